// The extremes gathered row by row (see Extremes.h). Each staircase is a map from the value of
// a row to the row, ordered from the end outwards: along it the scores never rise, so the row
// that could make a new one needless is the one just nearer the end, and the rows a new one
// makes needless follow it at once. Every row goes in and out at most once, in logarithmic
// time, and the comparisons are those of componentExtremes, so that the rows named are its
// rows even on ties and at the limits of the range.
#include "Korvane/Extremes.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace vexa;

namespace korvane {

using LAPACK::ComponentExtremes;

ExtremeRows::ExtremeRows(SizeType count) : components(count) {}

template <class Nearer>
void ExtremeRows::keepIfBest(Staircase<Nearer>& stairs, double value, SizeType index, double score,
                             const std::string& name) {
    // The rows at least as near the end: the last of them has the lowest score of all, and
    // was listed earlier.
    auto beyond = stairs.upper_bound(value);
    if (beyond != stairs.begin() && std::prev(beyond)->second.score <= score) return;
    // The rows no nearer the end with a higher score than this one's, from the nearest on.
    auto first = stairs.lower_bound(value);
    auto last = first;
    while (last != stairs.end() && last->second.score > score) ++last;
    stairs.erase(first, last);
    stairs.emplace(value, Row{index, score, name});
}

template <class Nearer>
const ExtremeRows::Row* ExtremeRows::bestWithin(const Staircase<Nearer>& stairs, double limit) {
    // The rows within the limit come first; the last of them has the lowest score, and of
    // rows of one score it is the one listed first.
    const auto beyond = stairs.upper_bound(limit);
    if (beyond == stairs.begin()) return nullptr;
    return &std::prev(beyond)->second;
}

void ExtremeRows::add(const std::string& name, const double* values, SizeType count, double score,
                      bool hasScore) {
    const SizeType index = rows++;
    const bool scored = hasScore && std::isfinite(score);
    const SizeType kept = std::min(count, components.size());
    for (SizeType k = 0; k < kept; ++k) {
        const double v = values[k];
        if (!std::isfinite(v)) continue;
        Component& c = components[k];
        if (!c.lowest.given || v < c.lowest.value) c.lowest = End{true, v, Row{index, score, name}};
        if (!c.highest.given || v > c.highest.value) {
            c.highest = End{true, v, Row{index, score, name}};
        }
        if (scored) {
            keepIfBest(c.nearLowest, v, index, score, name);
            keepIfBest(c.nearHighest, v, index, score, name);
        }
    }
}

void ExtremeRows::result(std::vector<FigureRow>& named,
                         std::vector<ComponentExtremes>& extremes) const {
    // The rows chosen, by their places in the table, renumbered in table order at the end.
    std::vector<const Row*> chosen;
    std::vector<std::vector<const Row*>> perComponent(components.size());
    for (SizeType k = 0; k < components.size(); ++k) {
        const Component& c = components[k];
        std::vector<const Row*>& ends = perComponent[k];
        ends.assign(4, nullptr);
        if (!c.lowest.given) continue;
        const double low = c.lowest.value;
        const double high = c.highest.value;
        const double near = (high - low) / 10.0;
        ends = {&c.lowest.row, &c.highest.row, bestWithin(c.nearLowest, low + near),
                bestWithin(c.nearHighest, high - near)};
        for (const Row* r : ends) {
            if (r) chosen.push_back(r);
        }
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const Row* a, const Row* b) { return a->index < b->index; });
    chosen.erase(std::unique(chosen.begin(), chosen.end(),
                             [](const Row* a, const Row* b) { return a->index == b->index; }),
                 chosen.end());
    named.clear();
    for (const Row* r : chosen) named.push_back(FigureRow{r->name, {}, 0.0, false});
    const auto placeOf = [&chosen](const Row* r) {
        if (!r) return ComponentExtremes::c_noRow;
        const auto at =
            std::lower_bound(chosen.begin(), chosen.end(), r,
                             [](const Row* a, const Row* b) { return a->index < b->index; });
        return static_cast<SizeType>(at - chosen.begin());
    };
    extremes.assign(components.size(), ComponentExtremes());
    for (SizeType k = 0; k < components.size(); ++k) {
        const std::vector<const Row*>& ends = perComponent[k];
        extremes[k].lowest = placeOf(ends[0]);
        extremes[k].highest = placeOf(ends[1]);
        extremes[k].bestNearLowest = placeOf(ends[2]);
        extremes[k].bestNearHighest = placeOf(ends[3]);
    }
}

}  // namespace korvane
