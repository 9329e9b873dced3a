#include "vexa/ROSETTA/Score.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "vexa/Util/Conversion.h"

namespace vexa {
namespace ROSETTA {

namespace {

const char* const c_recordMark = "SCORE:";
const char* const c_headerMark = "total_score";

// The 20 numbers of a record in file order, total_score first.
std::array<Double*, 20> numbersOf(Score& s) {
    return {&s.total_score, &s.dslf_ca_dih, &s.dslf_cs_ang,  &s.dslf_ss_dih, &s.dslf_ss_dst,
            &s.fa_atr,      &s.fa_dun,      &s.fa_intra_rep, &s.fa_pair,     &s.fa_rep,
            &s.fa_sol,      &s.hbond_bb_sc, &s.hbond_lr_bb,  &s.hbond_sc,    &s.hbond_sr_bb,
            &s.omega,       &s.p_aa_pp,     &s.pro_close,    &s.rama,        &s.ref};
}

Score noScore() {
    Score s;
    for (Double* d : numbersOf(s)) *d = std::numeric_limits<Double>::quiet_NaN();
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
        const std::array<Double*, 20> numbers = numbersOf(s);
        for (std::size_t k = 1; k < numbers.size(); ++k) i >> *numbers[k];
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
