// readAllScores and readScoreColumn on arbitrary bytes: Rosetta score files as a modelling run
// leaves them, cut short, mixed with other output or hand-edited; and the join of the names
// read, each with and without Rosetta's model suffix.
#include <cmath>

#include "fuzz/FuzzSupport.h"

#include "vexa/ROSETTA/Score.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::text(data, size);
    fuzz::refusalAllowed([&] {
        std::istringstream in(input);
        const std::vector<vexa::ROSETTA::Score> scores = vexa::ROSETTA::readAllScores(in);
        for (const vexa::ROSETTA::Score& s : scores) {
            fuzz::check(!std::isnan(s.total_score), "records without a total score are dropped");
        }
    });
    fuzz::refusalAllowed([&] {
        std::istringstream in(input);
        vexa::ROSETTA::ScoreJoin join;
        const std::vector<vexa::ROSETTA::ColumnScore> column =
            vexa::ROSETTA::readScoreColumn(in, "fa_atr");
        for (const vexa::ROSETTA::ColumnScore& s : column) {
            fuzz::check(!std::isnan(s.value), "records without the column's number are dropped");
            join.add(s.description, s.value);
        }
        for (const vexa::ROSETTA::ColumnScore& s : column) {
            fuzz::check(join.find(s.description).match == vexa::ROSETTA::ScoreJoin::Match::EXACT,
                        "a record's own name joins it");
            if (s.description.size() > 5)
                join.find(s.description.substr(0, s.description.size() - 5));
        }
    });
    return 0;
}
