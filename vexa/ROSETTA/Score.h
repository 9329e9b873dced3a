// Rosetta score files ("score.sc", silent-file ".fsc" scores). A record is a line that begins
// with "SCORE:"; a header record names the columns ("SCORE: total_score ... description", or
// "SCORE: score ..." in silent files). After a header, records are read by its column names;
// without one, in the fixed order of Score's members. Records that cannot be read are skipped
// with a warning that names their line. One column chosen by its header name can be read in
// place of the total, and a structure's name joins its record, or the one record of the
// structure re-scored or re-run under the name followed by "_" and four digits.
#ifndef VEXA_ROSETTA_SCORE_H
#define VEXA_ROSETTA_SCORE_H

#include <functional>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "vexa/Util/RString.h"

namespace vexa {
namespace ROSETTA {

struct Score {
    Double total_score;
    Double dslf_ca_dih;
    Double dslf_cs_ang;
    Double dslf_ss_dih;
    Double dslf_ss_dst;
    Double fa_atr;
    Double fa_dun;
    Double fa_intra_rep;
    Double fa_pair;
    Double fa_rep;
    Double fa_sol;
    Double hbond_bb_sc;
    Double hbond_lr_bb;
    Double hbond_sc;
    Double hbond_sr_bb;
    Double omega;
    Double p_aa_pp;
    Double pro_close;
    Double rama;
    Double ref;
    String description;
};

/// The next readable score record of `i`; when there is none, all numbers NaN and the
/// description "No Score Found". Terms the current header lacks are NaN. Skipped records are
/// reported on `warnings`, each message starting with `source` (the file's name) when given.
/// The last header read and the line count stay with the stream, so that repeated calls on
/// one stream go on where the previous call ended.
Score readNextScore(std::istream& i, std::ostream& warnings = std::cerr,
                    const String& source = String());

/// Numbers the next line that readNextScore reads from `i` `line` + 1, as if the lines
/// between had been read: for records taken out of a longer file (a silent file's SCORE:
/// lines), so that the warnings name their lines in it.
void setScoreLineNumber(std::istream& i, SizeType line);
/// The readable records from the current position to the end, in file order, without those
/// whose total score is NaN.
std::vector<Score> readAllScores(std::istream& i, std::ostream& warnings = std::cerr,
                                 const String& source = String());
/// The same records handed to `each` in file order as they are read, none kept: a score file
/// of a million records costs the memory of one.
void readAllScores(std::istream& i, std::ostream& warnings, const String& source,
                   const std::function<void(const Score&)>& each);

/// A record's description and the number of the column chosen by name.
struct ColumnScore {
    String description;
    Double value;
};

/// The readable records from the current position to the end, in file order, each with the
/// number of the column named `column`, without those whose number is NaN. Every header must
/// have the column, and so must the fixed order when records come before any header: a header
/// (or headerless record) without it throws an IllegalArgumentException that names the line
/// and lists the names there are. A column that holds text skips its records as a term that is
/// not a number does.
std::vector<ColumnScore> readScoreColumn(std::istream& i, const String& column,
                                         std::ostream& warnings = std::cerr,
                                         const String& source = String());

/// The scores of a file by the names of the structures they belong to. A structure's name
/// joins the record of that description; when there is none, the one record named after it
/// followed by "_" and four digits (Rosetta's suffix for a re-scored or re-run model, S_0001
/// re-scored is S_0001_0001). Two or more such records join none: which one is meant cannot be
/// told. A description given twice keeps its later score, as the file's later record counts.
class ScoreJoin {
public:
    enum class Match { EXACT, SUFFIXED, NONE, AMBIGUOUS };
    struct Found {
        Match match;
        Double value;         // NaN unless EXACT or SUFFIXED
        SizeType candidates;  // AMBIGUOUS: the records named "<name>_dddd"
    };

    /// Adds the score of a record; a later one of the same description replaces it.
    void add(const String& description, Double value);
    Found find(const String& name) const;
    bool empty() const { return exact.empty(); }

private:
    struct Suffixed {
        Double value;
        SizeType count;
    };
    std::unordered_map<std::string, Double> exact;
    std::unordered_map<std::string, Suffixed> bySuffix;  // "<name>" of each "<name>_dddd"
};

}  // namespace ROSETTA
}  // namespace vexa

#endif  // VEXA_ROSETTA_SCORE_H
