// The extremes gathered row by row name the rows that componentExtremes names over all of them:
// on many random tables whose values and scores repeat (ties at every end and at the limit of
// a tenth of the range), with values and scores that are not finite, rows without a score or
// with fewer values, and on the tables that keep the most rows, whose scores fall steadily
// towards an end.
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Korvane/Extremes.h"
#include <gtest/gtest.h>

#include "vexa/InputOutput/SVGFigure.h"
#include "vexa/Math/LAPACK/PCAMeaning.h"

namespace {

using vexa::FigureRow;

// The extremes table of `rows` as componentExtremes finds it over all of them.
std::string plainTable(const std::vector<FigureRow>& rows, SizeType components) {
    std::ostringstream out;
    vexa::LAPACK::writeComponentExtremes(out, rows,
                                         vexa::LAPACK::componentExtremes(rows, components));
    return out.str();
}

// The same table gathered row by row.
std::string gatheredTable(const std::vector<FigureRow>& rows, SizeType components) {
    korvane::ExtremeRows extremes(components);
    for (const FigureRow& r : rows)
        extremes.add(r.name, r.pcs.data(), r.pcs.size(), r.score, r.hasScore);
    std::vector<FigureRow> named;
    std::vector<vexa::LAPACK::ComponentExtremes> ends;
    extremes.result(named, ends);
    std::ostringstream out;
    vexa::LAPACK::writeComponentExtremes(out, named, ends);
    return out.str();
}

const double c_nan = std::numeric_limits<double>::quiet_NaN();
const double c_inf = std::numeric_limits<double>::infinity();

TEST(ExtremeRows, NameTheRowsOfComponentExtremesOnRandomTablesWithTies) {
    // Few distinct values, so that ends, scores and the limits of the tenth of the range tie;
    // 0 and -0 are one value to every comparison.
    const std::vector<double> values = {-3, -2, -1, -0.0, 0, 0.5, 1, 1.3, 2, 7, c_nan, c_inf};
    const std::vector<double> scores = {-5, -4, -4, -1, 0, 2, c_nan, c_inf, -c_inf};
    std::mt19937 random(20261221);
    for (int t = 0; t < 3000; ++t) {
        const SizeType components = random() % 5;
        const SizeType count = random() % 40;
        // One table in four draws from the whole real line, with no ties.
        const bool spread = random() % 4 == 0;
        std::normal_distribution<double> normal(0.0, 10.0);
        std::vector<FigureRow> rows;
        for (SizeType i = 0; i < count; ++i) {
            FigureRow r;
            r.name = "row" + std::to_string(i);
            // Most rows have every value, a few fewer, as a basis without all singular values.
            const SizeType n = random() % 8 == 0 ? random() % (components + 1) : components;
            for (SizeType k = 0; k < n; ++k)
                r.pcs.push_back(spread ? normal(random) : values[random() % values.size()]);
            r.hasScore = random() % 5 != 0;
            r.score =
                r.hasScore ? (spread ? normal(random) : scores[random() % scores.size()]) : c_nan;
            rows.push_back(r);
        }
        ASSERT_EQ(gatheredTable(rows, components), plainTable(rows, components)) << "table " << t;
    }
}

TEST(ExtremeRows, NameTheRowsOfComponentExtremesWhenScoresFallTowardsAnEnd) {
    // Every scored row stays a candidate near one end: values falling with falling scores,
    // values rising with falling scores, and one score for all as the values fall.
    for (int shape = 0; shape < 3; ++shape) {
        std::vector<FigureRow> rows;
        for (int i = 0; i < 500; ++i) {
            const double v = shape == 1 ? i : -i;
            const double score = shape == 2 ? 1.0 : -i;
            rows.push_back(FigureRow{"row" + std::to_string(i), {v, -v}, score, true});
        }
        EXPECT_EQ(gatheredTable(rows, 2), plainTable(rows, 2)) << "shape " << shape;
    }
}

TEST(ExtremeRows, TableWithoutRowsHasEmptyFields) {
    EXPECT_EQ(gatheredTable({}, 2),
              "PC,lowest,highest,best_near_lowest,best_near_highest\nPC1,,,,\nPC2,,,,\n");
}

}  // namespace
