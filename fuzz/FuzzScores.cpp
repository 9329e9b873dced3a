// readAllScores on arbitrary bytes: Rosetta score files as a modelling run leaves them,
// cut short, mixed with other output or hand-edited.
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
    return 0;
}
