// Rosetta score files ("score.sc", silent-file ".fsc" scores). A record is a line that begins
// with "SCORE:"; a header record names the columns ("SCORE: total_score ... description", or
// "SCORE: score ..." in silent files). After a header, records are read by its column names;
// without one, in the fixed order of Score's members. Records that cannot be read are skipped
// with a warning that names their line.
#ifndef VEXA_ROSETTA_SCORE_H
#define VEXA_ROSETTA_SCORE_H

#include <iostream>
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
/// The readable records from the current position to the end, in file order, without those
/// whose total score is NaN.
std::vector<Score> readAllScores(std::istream& i, std::ostream& warnings = std::cerr,
                                 const String& source = String());

}  // namespace ROSETTA
}  // namespace vexa

#endif  // VEXA_ROSETTA_SCORE_H
