// Rosetta score files, read word by word: a record is "SCORE:" followed by the 20 energy
// terms in the fixed order of Score's members and the model's description. Header records
// ("SCORE: total_score ...") and every other word are skipped; the column names are never
// read, so the columns must come in this order.
#ifndef VEXA_ROSETTA_SCORE_H
#define VEXA_ROSETTA_SCORE_H

#include <istream>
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

/// The next score record of `i`; when there is none, all numbers NaN and the description
/// "No Score Found". A first number that is not a number raises std::invalid_argument.
Score readNextScore(std::istream& i);
/// The records from the current position to the end, in file order, without those whose
/// total score is NaN.
std::vector<Score> readAllScores(std::istream& i);

}  // namespace ROSETTA
}  // namespace vexa

#endif  // VEXA_ROSETTA_SCORE_H
