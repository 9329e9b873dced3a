#include "vexa/ROSETTA/Score.h"

#include <cmath>
#include <limits>
#include <string>

#include "vexa/Util/Conversion.h"

namespace vexa {
namespace ROSETTA {

namespace {

const char* const c_recordMark = "SCORE:";
const char* const c_headerMark = "total_score";

Score noScore() {
    const Double nan = std::numeric_limits<Double>::quiet_NaN();
    Score s;
    Double* numbers[] = {&s.total_score, &s.dslf_ca_dih, &s.dslf_cs_ang, &s.dslf_ss_dih,
                         &s.dslf_ss_dst, &s.fa_atr,      &s.fa_dun,      &s.fa_intra_rep,
                         &s.fa_pair,     &s.fa_rep,      &s.fa_sol,      &s.hbond_bb_sc,
                         &s.hbond_lr_bb, &s.hbond_sc,    &s.hbond_sr_bb, &s.omega,
                         &s.p_aa_pp,     &s.pro_close,   &s.rama,        &s.ref};
    for (Double* d : numbers) *d = nan;
    s.description = "No Score Found";
    return s;
}

}  // namespace

Score readNextScore(std::istream& i) {
    Score s = noScore();
    std::string word;
    while (i.good()) {
        if (!(i >> word)) break;
        if (word != c_recordMark) continue;
        if (!(i >> word)) return s;
        // A header record: skip its column names up to the next record.
        while (word == c_headerMark) {
            do {
                if (!(i >> word)) return s;
            } while (word != c_recordMark);
            if (!(i >> word)) return s;
        }
        s.total_score = convert<double>(RString(word));
        Double* rest[] = {&s.dslf_ca_dih, &s.dslf_cs_ang, &s.dslf_ss_dih, &s.dslf_ss_dst,
                          &s.fa_atr,      &s.fa_dun,      &s.fa_intra_rep, &s.fa_pair,
                          &s.fa_rep,      &s.fa_sol,      &s.hbond_bb_sc, &s.hbond_lr_bb,
                          &s.hbond_sc,    &s.hbond_sr_bb, &s.omega,       &s.p_aa_pp,
                          &s.pro_close,   &s.rama,        &s.ref};
        for (Double* d : rest) i >> *d;
        std::string description;
        if (i >> description) s.description = description;
        return s;
    }
    return s;
}

std::vector<Score> readAllScores(std::istream& i) {
    std::vector<Score> scores;
    while (i.good()) {
        Score s = readNextScore(i);
        if (!std::isnan(s.total_score)) scores.push_back(std::move(s));
    }
    return scores;
}

}  // namespace ROSETTA
}  // namespace vexa
