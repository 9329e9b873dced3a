// The extremes of each component over the rows of the results table, gathered as the rows are
// written rather than from a copy of every row: a run of a million decoys on a basis of a few
// hundred components would otherwise hold gigabytes of values only to name a handful of
// structures. What it gives is what vexa::LAPACK::componentExtremes gives over all the rows.
//
// The lowest and highest value of a component are running minima and maxima. The best-scored
// row near an end is the row of the lowest score (the first such row on a tie) among those
// within a tenth of the range of that end, and the range is known only once the last row is
// in. No row is kept that cannot be that row whatever the range turns out to be: a row is
// dropped once another row lies at least as near the end with a lower score, or an equal
// score and an earlier place. What is left is, per end, a staircase of rows whose scores fall
// as they lie farther from the end; the best row for any range is on it. Its size is a few
// rows for scores that are noisy along the component; in the worst case (scores that fall
// steadily towards one end along the listing) it is every scored row.
#ifndef KORVANE_EXTREMES_H
#define KORVANE_EXTREMES_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vexa/Definitions/Types.h"
#include "vexa/InputOutput/SVGFigure.h"
#include "vexa/Math/LAPACK/PCAMeaning.h"

namespace korvane {

class ExtremeRows {
public:
    // The extremes of the first `components` components.
    explicit ExtremeRows(SizeType components);

    // The next row of the table: its name, its `count` values (PC1 first; the components
    // beyond them have none), and its score, which counts only when `hasScore` and finite.
    void add(const std::string& name, const double* values, SizeType count, double score,
             bool hasScore);

    // The rows the extremes name (their names only), in table order, and the extremes as
    // indices into them: componentExtremes(every row added, components) with the rows it does
    // not name left out, for writeComponentExtremes.
    void result(std::vector<vexa::FigureRow>& rows,
                std::vector<vexa::LAPACK::ComponentExtremes>& extremes) const;

private:
    struct Row {
        SizeType index = 0;  // its place in the table
        double score = 0.0;
        std::string name;
    };
    struct End {
        bool given = false;
        double value = 0.0;
        Row row;
    };
    // The scored rows that may be the best near one end, by their value. `Nearer`(a, b): a
    // lies nearer the end than b.
    template <class Nearer>
    using Staircase = std::map<double, Row, Nearer>;

    struct Component {
        End lowest;
        End highest;
        Staircase<std::less<double>> nearLowest;
        Staircase<std::greater<double>> nearHighest;
    };

    template <class Nearer>
    static void keepIfBest(Staircase<Nearer>& stairs, double value, SizeType index, double score,
                           const std::string& name);

    template <class Nearer>
    static const Row* bestWithin(const Staircase<Nearer>& stairs, double limit);

    std::vector<Component> components;
    SizeType rows = 0;
};

}  // namespace korvane

#endif  // KORVANE_EXTREMES_H
