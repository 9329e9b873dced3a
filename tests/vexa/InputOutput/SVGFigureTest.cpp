// The figure: points where their data puts them through the panel's map, round ticks, the
// shares of the scree plot and its legend clear of the running total, hollow points for
// structures without a score, the histogram of PC1 without a score file, the ensemble's layer,
// the groups' outlines, the named best structures and the per-residue loadings below (each only
// with its data, the loadings' lines where their shares put them), and every
// awkward input (no rows, one component, no scores, non-finite values) giving a complete file
// without a non-finite number in it.
#include "vexa/InputOutput/SVGFigure.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vexa/Exception/Throwable.h"

namespace vexa {
namespace {

const double c_nan = std::numeric_limits<double>::quiet_NaN();
const double c_inf = std::numeric_limits<double>::infinity();

std::string figure(const FigureData& d) {
    std::ostringstream out;
    writeSVGFigure(out, d);
    return out.str();
}

FigureRow row(const std::string& name, std::vector<double> pcs, double score = c_nan) {
    FigureRow r;
    r.name = name;
    r.pcs = std::move(pcs);
    r.score = score;
    r.hasScore = !std::isnan(score);
    return r;
}

SizeType count(const std::string& text, const std::string& what) {
    SizeType n = 0;
    for (SizeType at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The text of the panel `id`: from its opening tag to the next panel or the end.
std::string panel(const std::string& svg, const std::string& id) {
    const SizeType start = svg.find("<g class=\"panel\" id=\"" + id + "\"");
    if (start == std::string::npos) return "";
    const SizeType end = svg.find("<g class=\"panel\"", start + 1);
    return svg.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Every value of the attribute `name` in `text`, in order.
std::vector<std::string> attributes(const std::string& text, const std::string& name) {
    std::vector<std::string> out;
    const std::string key = " " + name + "=\"";
    for (SizeType at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const SizeType from = at + key.size();
        out.push_back(text.substr(from, text.find('"', from) - from));
    }
    return out;
}

double attribute(const std::string& element, const std::string& name) {
    const std::vector<std::string> values = attributes(element, name);
    return values.empty() ? c_nan : std::stod(values.front());
}

struct Circle {
    double cx;
    double cy;
};

// The named circles of a panel, by the name in their tooltip (before any ": score").
std::map<std::string, Circle> circles(const std::string& panelText) {
    std::map<std::string, Circle> out;
    for (SizeType at = panelText.find("<circle "); at != std::string::npos;
         at = panelText.find("<circle ", at + 1)) {
        const std::string element = panelText.substr(at, panelText.find("</circle>", at) - at);
        const SizeType title = element.find("<title>");
        if (title == std::string::npos) continue;
        const std::string name =
            element.substr(title + 7, element.find_first_of(":<", title + 7) - title - 7);
        out[name] = Circle{attribute(element, "cx"), attribute(element, "cy")};
    }
    return out;
}

FigureData scoredSet() {
    FigureData d;
    d.scoresGiven = true;
    d.rows = {row("a", {0.13, -2.0, 7.0}, -310.5), row("b", {9.7, 3.9, 1.0}, -250.0),
              row("c", {4.0, 0.5, 0.0}, -299.0), row("d", {1.0, 1.0, 0.0})};
    d.singularValues = {3.0, 2.0, 1.0};
    return d;
}

TEST(SVGFigureTest, PointsLieWhereTheirDataPutsThemThroughThePanelMap) {
    const FigureData d = scoredSet();
    const std::string svg = figure(d);
    const std::string projection = panel(svg, "projection");
    const std::string score = panel(svg, "score");
    ASSERT_FALSE(projection.empty());
    ASSERT_FALSE(score.empty());
    const std::map<std::string, Circle> onPCs = circles(projection);
    const std::map<std::string, Circle> onScore = circles(score);
    ASSERT_EQ(onPCs.size(), 4u);
    ASSERT_EQ(onScore.size(), 3u) << "d has no score";
    for (const FigureRow& r : d.rows) {
        const Circle c = onPCs.at(r.name);
        EXPECT_NEAR(c.cx,
                    attribute(projection, "data-ax") + attribute(projection, "data-bx") * r.pcs[0],
                    0.051)
            << r.name;
        EXPECT_NEAR(c.cy,
                    attribute(projection, "data-ay") + attribute(projection, "data-by") * r.pcs[1],
                    0.051)
            << r.name;
        if (!r.hasScore) continue;
        const Circle s = onScore.at(r.name);
        EXPECT_NEAR(s.cx, attribute(score, "data-ax") + attribute(score, "data-bx") * r.pcs[0],
                    0.051);
        EXPECT_NEAR(s.cy, attribute(score, "data-ay") + attribute(score, "data-by") * r.score,
                    0.051);
    }
    // Upwards on the page is up in the data.
    EXPECT_LT(attribute(projection, "data-by"), 0.0);
    EXPECT_GT(attribute(projection, "data-bx"), 0.0);
}

TEST(SVGFigureTest, AxesRunBetweenRoundTicks) {
    const std::string projection = panel(figure(scoredSet()), "projection");
    const double ax = attribute(projection, "data-ax");
    const double bx = attribute(projection, "data-bx");
    // PC1 from 0.13 to 9.7: ticks 0, 2, ..., 10 at the frame's edges.
    for (const char* label : {">0</text>", ">2</text>", ">10</text>"}) {
        EXPECT_NE(projection.find(label), std::string::npos) << label;
    }
    EXPECT_NEAR(ax + bx * 0.0, 80.0, 1e-9);
    EXPECT_NEAR(ax + bx * 10.0, 460.0, 1e-9);
    EXPECT_NE(projection.find("PC1 (&#197;)"), std::string::npos);
    EXPECT_NE(projection.find("PC2 (&#197;)"), std::string::npos);
    // PC2 from -2 to 3.9: steps of 1 (5.9 / 5 rounds to 1), from -2 to 4.
    for (const char* label : {">-2</text>", ">4</text>"}) {
        EXPECT_NE(projection.find(label), std::string::npos) << label;
    }
    EXPECT_EQ(projection.find(">-0</text>"), std::string::npos);
}

TEST(SVGFigureTest, ScreeBarsAreSharesOfTheSumOfSquaresWithTheirRunningTotal) {
    FigureData d = scoredSet();
    d.singularValues = {3.0, 2.0, 1.0};
    const std::string scree = panel(figure(d), "scree");
    std::vector<double> shares;
    for (const std::string& v : attributes(scree, "data-share")) shares.push_back(std::stod(v));
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_NEAR(shares[0], 900.0 / 14.0, 1e-9);
    EXPECT_NEAR(shares[1], 400.0 / 14.0, 1e-9);
    EXPECT_NEAR(shares[2], 100.0 / 14.0, 1e-9);
    // The running total ends at 100 %, the top of the frame.
    const SizeType running = scree.find("class=\"running\"");
    ASSERT_NE(running, std::string::npos);
    const std::string points = attributes(scree.substr(running), "points").at(0);
    const std::string last = points.substr(points.rfind(',') + 1);
    EXPECT_NEAR(std::stod(last), attribute(scree, "data-ay") + attribute(scree, "data-by") * 100.0,
                0.051);

    d.singularValues.assign(25, 1.0);
    const std::string many = panel(figure(d), "scree");
    EXPECT_EQ(count(many, "data-share="), c_screeComponents);
    EXPECT_NE(many.find("Component (of 25)"), std::string::npos);
}

TEST(SVGFigureTest, StructuresWithoutScoreAreHollowAndBestScoresDrawnLast) {
    const std::string projection = panel(figure(scoredSet()), "projection");
    const SizeType hollow = projection.find("class=\"points unscored\" fill=\"white\"");
    ASSERT_NE(hollow, std::string::npos);
    EXPECT_NE(projection.find("<title>d</title>", hollow), std::string::npos);
    // a (-310.5) is the lowest score: last of the points, in the darkest bin.
    const SizeType a = projection.find("<title>a:");
    const SizeType b = projection.find("<title>b:");
    const SizeType c = projection.find("<title>c:");
    EXPECT_GT(a, c);
    EXPECT_GT(c, b);
    EXPECT_GT(b, hollow);
    EXPECT_NE(projection.find("data-bin=\"0\""), std::string::npos);
    EXPECT_NE(projection.find("data-bin=\"31\""), std::string::npos);
    EXPECT_NE(projection.find("Hollow: 1 without a score"), std::string::npos);
    EXPECT_NE(projection.find("class=\"colourbar\""), std::string::npos);
}

// The titles name the score the points carry: the total score by default, the column chosen
// otherwise (escaped, and without the total score's unit, which the figure cannot know).
TEST(SVGFigureTest, TitlesNameTheScoreColumnChosen) {
    const std::string total = figure(scoredSet());
    EXPECT_NE(total.find(">PC1 vs PC2, coloured by total score<"), std::string::npos);
    EXPECT_NE(total.find(">Total score vs PC1<"), std::string::npos);
    EXPECT_NE(total.find(">Total score (REU)<"), std::string::npos);
    FigureData chosen = scoredSet();
    chosen.scoreName = "dG_cross/dSASA<x100>";
    const std::string named = figure(chosen);
    EXPECT_NE(named.find(">PC1 vs PC2, coloured by dG_cross/dSASA&lt;x100&gt;<"),
              std::string::npos);
    EXPECT_NE(named.find(">dG_cross/dSASA&lt;x100&gt; vs PC1<"), std::string::npos);
    EXPECT_EQ(named.find("Total score"), std::string::npos);
    EXPECT_EQ(named.find("total score"), std::string::npos);
}

struct EdgeCase {
    const char* label;
    FigureData data;
    const char* title;     // in the heading
    const char* message;   // a panel's explanation, or "" for none
    SizeType namedPoints;  // circles with a tooltip, over all panels
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.label; }

FigureData withRows(std::vector<FigureRow> rows, bool scores) {
    FigureData d;
    d.rows = std::move(rows);
    d.scoresGiven = scores;
    d.singularValues = {2.0, 1.0};
    return d;
}

class SVGFigureEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(SVGFigureEdgeTest, FileIsCompleteAndHoldsOnlyFiniteNumbers) {
    const std::string svg = figure(GetParam().data);
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    EXPECT_EQ(count(svg, "<g"), count(svg, "</g>"));
    EXPECT_EQ(count(svg, "<g class=\"panel\""), 3u);
    std::string lower(svg);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    EXPECT_EQ(lower.find("nan"), std::string::npos);
    EXPECT_EQ(lower.find("inf"), std::string::npos);
    EXPECT_NE(svg.find(GetParam().title), std::string::npos) << GetParam().title;
    if (*GetParam().message) {
        EXPECT_NE(svg.find(GetParam().message), std::string::npos) << GetParam().message;
    }
    EXPECT_EQ(count(svg, "\"><title>"), GetParam().namedPoints);
    // Without their data, none of the optional layers.
    for (const char* layer : {"class=\"ensemble\"", "class=\"group\"", "class=\"labels\"",
                              "class=\"label\"", "ensemble structure"}) {
        EXPECT_EQ(svg.find(layer), std::string::npos) << layer;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SVGFigureEdgeTest,
    ::testing::Values(
        EdgeCase{"noRows", withRows({}, true), "0 structures", "No structures projected", 0},
        EdgeCase{"oneComponent", withRows({row("a", {1.0}, -5.0), row("b", {2.0}, -6.0)}, true),
                 "2 structures", "PC2 not available: the basis has one component", 2},
        EdgeCase{"noComponents", withRows({row("a", {}, -5.0)}, true), "1 structure",
                 "No components in the basis", 0},
        EdgeCase{"allScoresMissing", withRows({row("a", {1.0, 2.0}), row("b", {2.0, 1.0})}, true),
                 "2 structures", "No structure has a score", 2},
        EdgeCase{"noScoreFile",
                 withRows({row("a", {1.0, 2.0}, -1.0), row("b", {2.0, 1.0}, -2.0)}, false),
                 "2 structures", "Distribution of PC1 (no score file given)", 2},
        EdgeCase{"nonFiniteValues",
                 withRows({row("a", {c_nan, 2.0}, -1.0), row("b", {1.0, c_inf}, -2.0),
                           row("c", {1.0, 2.0}, c_inf), row("d", {3.0, 1.0}, -4.0),
                           row("e", {1e300, 1.0}, -4.0), row("f & <g>", {2.0, 2.0}, c_nan)},
                          true),
                 "6 structures", "3 not drawn (coordinates missing or not finite)", 4},
        EdgeCase{"allPointsEqual",
                 withRows({row("a", {1.0, 1.0}, -3.0), row("b", {1.0, 1.0}, -3.0)}, true),
                 "2 structures", "", 4}));

// The first element `tag` after `from` in `text`, up to its end.
std::string element(const std::string& text, const std::string& tag, SizeType from = 0) {
    const SizeType at = text.find("<" + tag + " ", from);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('>', at) - at + 1);
}

// The points "x,y x,y ..." of a polyline.
std::vector<std::pair<double, double>> polylinePoints(const std::string& points) {
    std::vector<std::pair<double, double>> out;
    std::istringstream in(points);
    std::string pair;
    while (in >> pair) {
        const SizeType comma = pair.find(',');
        out.emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
    }
    return out;
}

class SVGFigureScreeLegendTest : public ::testing::TestWithParam<std::vector<double>> {};

TEST_P(SVGFigureScreeLegendTest, LegendStaysClearOfTheRunningTotal) {
    FigureData d = scoredSet();
    d.singularValues = GetParam();
    const std::string scree = panel(figure(d), "scree");
    const SizeType legend = scree.find("<g class=\"legend\">");
    ASSERT_NE(legend, std::string::npos);
    const std::string box = element(scree, "rect", legend);
    const double bx0 = attribute(box, "x");
    const double by0 = attribute(box, "y");
    const double bx1 = bx0 + attribute(box, "width");
    const double by1 = by0 + attribute(box, "height");
    // Inside the picture, below the frame: the map's y(0) is the frame's bottom.
    const double ay = attribute(scree, "data-ay");
    const double by = attribute(scree, "data-by");
    EXPECT_GT(by0, ay + by * 0.0);
    EXPECT_LE(by1, 560.0);
    // No point of the running total's segments falls in the box, traced at tenths of a pixel.
    const SizeType running = scree.find("class=\"running\"");
    ASSERT_NE(running, std::string::npos);
    const std::vector<std::pair<double, double>> line =
        polylinePoints(attributes(scree.substr(running), "points").at(0));
    ASSERT_EQ(line.size(), std::min(GetParam().size(), c_screeComponents));
    double total = 0.0;
    for (const double s : GetParam()) total += s * s;
    double sum = 0.0;
    for (SizeType k = 0; k < line.size(); ++k) {
        sum += 100.0 * GetParam()[k] * GetParam()[k] / total;
        EXPECT_NEAR(line[k].second, ay + by * sum, 0.051) << k;
        EXPECT_NEAR(
            line[k].first,
            attribute(scree, "data-ax") + attribute(scree, "data-bx") * static_cast<double>(k + 1),
            0.051);
    }
    for (SizeType k = 0; k + 1 < line.size() || k == 0; ++k) {
        const auto a = line[k];
        const auto b = k + 1 < line.size() ? line[k + 1] : line[k];
        for (int step = 0; step <= 1000; ++step) {
            const double t = step / 1000.0;
            const double px = a.first + t * (b.first - a.first);
            const double py = a.second + t * (b.second - a.second);
            EXPECT_FALSE(px >= bx0 && px <= bx1 && py >= by0 && py <= by1)
                << "segment " << k << " at (" << px << ", " << py << ")";
        }
    }
}

// One component (100 % at once), shares falling fast or slowly, more than are shown, and a
// flat spectrum whose running total climbs along the frame's top right, where the legend was.
INSTANTIATE_TEST_SUITE_P(Cases, SVGFigureScreeLegendTest,
                         ::testing::Values(std::vector<double>{1.0},
                                           std::vector<double>{3.0, 2.0, 1.0},
                                           std::vector<double>{10.0, 0.1},
                                           std::vector<double>(25, 1.0),
                                           std::vector<double>(10, 1.0)));

// The bars of the distribution panel: (from, to, count) each.
struct Bar {
    double from;
    double to;
    SizeType count;
    double x;
    double width;
};
std::vector<Bar> bars(const std::string& panelText) {
    std::vector<Bar> out;
    for (SizeType at = panelText.find("data-count="); at != std::string::npos;
         at = panelText.find("data-count=", at + 1)) {
        const SizeType start = panelText.rfind("<rect ", at);
        const std::string e = panelText.substr(start, panelText.find("/>", at) - start);
        out.push_back(Bar{attribute(e, "data-from"), attribute(e, "data-to"),
                          static_cast<SizeType>(attribute(e, "data-count")), attribute(e, "x"),
                          attribute(e, "width")});
    }
    return out;
}

TEST(SVGFigureTest, WithoutScoresTheMiddlePanelCountsTheStructuresAlongPC1) {
    // PC1 = 0 .. 99: the middle half is 49.5 wide, Freedman-Diaconis bins 2 * 49.5 / 100^(1/3)
    // = 21.3 wide, so ceil(99 / 21.3) = 5 bins of 19.8 with 20 structures each. One row
    // without coordinates is not counted.
    std::vector<FigureRow> rows;
    for (int k = 0; k < 100; ++k) rows.push_back(row("s" + std::to_string(k), {99.0 - k, 1.0}));
    rows.push_back(row("broken", {c_nan, 1.0}));
    const std::string svg = figure(withRows(rows, false));
    EXPECT_EQ(panel(svg, "score"), "");
    const std::string middle = panel(svg, "distribution");
    ASSERT_FALSE(middle.empty());
    EXPECT_NE(middle.find("Distribution of PC1 (no score file given)"), std::string::npos);
    const std::vector<Bar> b = bars(middle);
    ASSERT_EQ(b.size(), 5u);
    const double ax = attribute(middle, "data-ax");
    const double bx = attribute(middle, "data-bx");
    for (SizeType k = 0; k < b.size(); ++k) {
        EXPECT_EQ(b[k].count, 20u) << k;
        EXPECT_NEAR(b[k].from, 19.8 * static_cast<double>(k), 1e-9);
        EXPECT_NEAR(b[k].to, 19.8 * static_cast<double>(k + 1), 1e-9);
        EXPECT_NEAR(b[k].x, ax + bx * b[k].from, 0.051);
        EXPECT_NEAR(b[k].width, bx * (b[k].to - b[k].from), 0.11);
    }
    // A bar's top is its count through the map.
    const std::string first = middle.substr(middle.find("<rect ", middle.find("class=\"bars\"")));
    EXPECT_NEAR(attribute(first, "y"),
                attribute(middle, "data-ay") + attribute(middle, "data-by") * 20.0, 0.051);

    // All at one value: one bar holding them all, around the value.
    const std::string same = panel(
        figure(withRows({row("a", {2.5, 0.0}), row("b", {2.5, 1.0})}, false)), "distribution");
    const std::vector<Bar> one = bars(same);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].count, 2u);
    EXPECT_LT(one[0].from, 2.5);
    EXPECT_GT(one[0].to, 2.5);
}

TEST(SVGFigureTest, BinsFollowTheSquareRootWhenTheMiddleHalfHasNoWidthAndAreCapped) {
    // 30 structures at 0 and one at 10: no interquartile range, ceil(sqrt(31)) = 6 bins.
    std::vector<FigureRow> rows(30, row("z", {0.0, 0.0}));
    rows.push_back(row("far", {10.0, 0.0}));
    std::vector<Bar> b = bars(panel(figure(withRows(rows, false)), "distribution"));
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(b.front().count, 30u);
    EXPECT_EQ(b.back().count, 1u);
    // 998 structures evenly within 1 A and two 1,000 A away: bins of 0.1 A would be 10,000.
    rows.clear();
    for (int k = 0; k < 998; ++k) rows.push_back(row("s", {k * 0.001, 0.0}));
    rows.insert(rows.end(), 2, row("far", {1000.0, 0.0}));
    b = bars(panel(figure(withRows(rows, false)), "distribution"));
    EXPECT_EQ(b.size(), c_maxHistogramBins);
    EXPECT_EQ(b.front().count, 998u);
    EXPECT_EQ(b.back().count, 2u);
}

// The dots "M x y h0" of a path, as (x, y).
std::vector<std::pair<double, double>> dots(const std::string& path) {
    std::vector<std::pair<double, double>> out;
    for (SizeType at = path.find('M'); at != std::string::npos; at = path.find('M', at + 1)) {
        double x = 0;
        double y = 0;
        if (std::sscanf(path.c_str() + at, "M%lf %lfh0", &x, &y) == 2) out.emplace_back(x, y);
    }
    return out;
}

std::pair<double, double> mapped(const std::string& panelText, double x, double y) {
    return {attribute(panelText, "data-ax") + attribute(panelText, "data-bx") * x,
            attribute(panelText, "data-ay") + attribute(panelText, "data-by") * y};
}

bool near(const std::pair<double, double>& a, const std::pair<double, double>& b) {
    return std::fabs(a.first - b.first) < 0.051 && std::fabs(a.second - b.second) < 0.051;
}

TEST(SVGFigureTest, EnsembleIsAFaintLayerBehindTheDecoysWithinTheFrame) {
    FigureData d = scoredSet();
    // The last lies beyond every decoy: the axes widen to hold it. The broken ones are skipped.
    d.ensemble = {{1.0, 1.0, 5.0}, {-20.0, 30.0}, {c_nan, 1.0}, {2.0}};
    const std::string projection = panel(figure(d), "projection");
    const SizeType layer = projection.find("<g class=\"ensemble\">");
    ASSERT_NE(layer, std::string::npos);
    EXPECT_LT(layer, projection.find("<g class=\"points"));
    const std::vector<std::pair<double, double>> drawn =
        dots(attributes(projection.substr(layer), "d").at(0));
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_TRUE(near(drawn[0], mapped(projection, 1.0, 1.0)));
    EXPECT_TRUE(near(drawn[1], mapped(projection, -20.0, 30.0)));
    EXPECT_GE(drawn[1].first, 80.0);
    EXPECT_GE(drawn[1].second, 90.0);
    EXPECT_NE(projection.find("Grey: 2 ensemble structures"), std::string::npos);
    // The decoys are where the widened map puts them.
    const Circle a = circles(projection).at("a");
    EXPECT_TRUE(near({a.cx, a.cy}, mapped(projection, 0.13, -2.0)));
}

TEST(SVGFigureTest, GroupsAreOutlinedAndTheirBestAndTheBestScoredNamed) {
    FigureData d;
    d.scoresGiven = true;
    d.singularValues = {2.0, 1.0};
    d.rows = {row("g0-a", {0.0, 0.0}, -10.0),     row("g0-b", {1.0, 0.0}, -12.0),
              row("g1-a", {9.0, 9.0}, -30.0),     row("g1-b", {8.0, 9.0}, -31.0),
              row("g1-c <&>", {9.0, 8.0}, -40.0), row("g2-a", {0.0, 9.0}),
              row("none", {5.0, 5.0}, -50.0),     row("g3-a", {4.0, 4.0}, -5.0)};
    d.groups = {0, 0, 1, 1, 1, 2, c_noGroup, 3};
    d.namedBest = 2;
    const std::string projection = panel(figure(d), "projection");
    // One outline path per group, its dots the group's points, each group its own colour.
    std::map<std::string, std::vector<std::pair<double, double>>> byGroup;
    std::vector<std::string> colours;
    for (SizeType at = projection.find("<g class=\"group\""); at != std::string::npos;
         at = projection.find("<g class=\"group\"", at + 1)) {
        const std::string group = attributes(projection.substr(at), "data-group").at(0);
        const std::string path = element(projection, "path", at);
        byGroup[group] = dots(attributes(path, "d").at(0));
        colours.push_back(attributes(path, "stroke").at(0));
    }
    ASSERT_EQ(byGroup.size(), 4u);
    EXPECT_EQ(byGroup.at("0").size(), 2u);
    EXPECT_EQ(byGroup.at("1").size(), 3u);
    EXPECT_EQ(byGroup.at("2").size(), 1u);
    EXPECT_EQ(byGroup.at("3").size(), 1u);
    EXPECT_TRUE(near(byGroup.at("1")[2], mapped(projection, 9.0, 8.0)));
    EXPECT_EQ(std::set<std::string>(colours.begin(), colours.end()).size(), 4u);
    EXPECT_LT(projection.find("class=\"group\""), projection.find("<g class=\"points"));

    // Named: the two best scores (none, g1-c) and the best of groups 0, 1 and 3 (g0-b,
    // g1-c again, g3-a); group 2 has no score and so no name. Escaped, near their points.
    std::map<std::string, std::string> labels;  // name -> its element
    for (SizeType at = projection.find("class=\"label\""); at != std::string::npos;
         at = projection.find("class=\"label\"", at + 1)) {
        const SizeType open = projection.rfind("<text ", at);
        const SizeType close = projection.find("</text>", at);
        const SizeType gt = projection.find('>', at);
        labels[projection.substr(gt + 1, close - gt - 1)] = projection.substr(open, gt - open);
    }
    EXPECT_EQ(labels.size(), 4u);
    for (const char* name : {"none", "g1-c &lt;&amp;&gt;", "g0-b", "g3-a"}) {
        EXPECT_EQ(labels.count(name), 1u) << name;
    }
    EXPECT_EQ(attribute(labels.at("g1-c &lt;&amp;&gt;"), "data-group"), 1.0);
    EXPECT_TRUE(std::isnan(attribute(labels.at("none"), "data-group")));
    const auto at = mapped(projection, 4.0, 4.0);
    EXPECT_NEAR(attribute(labels.at("g3-a"), "x"), at.first, 12.0);
    EXPECT_NEAR(attribute(labels.at("g3-a"), "y"), at.second, 12.0);

    // Without scores nothing is named, and the outlines stay.
    for (FigureRow& r : d.rows) r.hasScore = false;
    const std::string unscored = panel(figure(d), "projection");
    EXPECT_EQ(unscored.find("class=\"label"), std::string::npos);
    EXPECT_EQ(count(unscored, "<g class=\"group\""), 4u);
}

TEST(SVGFigureTest, LargeSetsDrawEveryStructureAsADotOfAPath) {
    FigureData d;
    d.scoresGiven = true;
    for (SizeType k = 0; k < c_maxNamedPoints + 1; ++k) {
        const double t = static_cast<double>(k);
        d.rows.push_back(
            row("s" + std::to_string(k), {std::sin(t), std::cos(t)}, k % 10 == 0 ? c_nan : t));
    }
    d.singularValues = {1.0};
    const std::string svg = figure(d);
    EXPECT_EQ(count(svg, "<title>"), 1u) << "only the document's title";
    EXPECT_EQ(count(svg, "<circle "), 0u);
    // A dot per structure in the projection (the 201 hollow ones twice, ring and inside), and
    // the 1,800 scored ones against their score.
    EXPECT_EQ(count(svg, "h0"), (c_maxNamedPoints + 1) + 201 + 1800);
    EXPECT_NE(svg.find("2,001 structures"), std::string::npos);
    EXPECT_NE(svg.find("2nd to 98th percentile"), std::string::npos);
    // A dot lies where its structure's data puts it.
    const std::string projection = panel(svg, "projection");
    const double x =
        attribute(projection, "data-ax") + attribute(projection, "data-bx") * std::sin(1.0);
    const double y =
        attribute(projection, "data-ay") + attribute(projection, "data-by") * std::cos(1.0);
    char dot[64];
    std::snprintf(dot, sizeof dot, "M%.1f %.1fh0", x, y);
    EXPECT_NE(projection.find(dot), std::string::npos) << dot;
}

TEST(SVGFigureTest, NamesAreEscapedForXML) {
    const std::string svg = figure(withRows({row("a<&>\"\x01", {1.0, 2.0})}, false));
    EXPECT_NE(svg.find("<title>a&lt;&amp;&gt;&quot; </title>"), std::string::npos);
}

struct PathCase {
    const char* path;
    bool accepted;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.path; }

class SVGFigurePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SVGFigurePathTest, OnlySVGNamesAreAccepted) {
    const std::string path = GetParam().path;
    EXPECT_EQ(isSVGPath(path), GetParam().accepted);
    if (GetParam().accepted) {
        EXPECT_NO_THROW(checkFigurePath("plot::file", path));
    } else {
        EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
            [&] { checkFigurePath("plot::file", path); },
            "IllegalArgumentException: plot::file: the figure is written as SVG, so its file "
            "name must end in \".svg\": " +
                path));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SVGFigurePathTest,
                         ::testing::Values(PathCase{"figure.svg", true},
                                           PathCase{"out/run.1.svg", true},
                                           PathCase{"figure.png", false},
                                           PathCase{"figure.SVG", false},
                                           PathCase{"figure.svg.txt", false},
                                           PathCase{"svg", false}, PathCase{"", false}));

TEST(SVGFigureTest, SavingToAMissingDirectoryNamesTheFile) {
    test::TempDir dir;
    const std::string path = dir.file("no/such/figure.svg");
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { saveSVGFigure(path, FigureData()); },
        "IOException: " + path + ": the figure cannot be written: No such file or directory"));
    const std::string good = dir.file("figure.svg");
    saveSVGFigure(good, scoredSet());
    EXPECT_EQ(test::readFile(good), figure(scoredSet()));
}

// A loadings table of `residues` residues over `chains` (cut into even stretches, numbered
// from 10 again in each) with `components` shares each, of different shapes per component.
std::vector<FigureResidue> loadingRows(SizeType residues, SizeType components,
                                       const std::string& chains = "A") {
    std::vector<FigureResidue> out;
    for (SizeType i = 0; i < residues; ++i) {
        FigureResidue r;
        const SizeType stretch = (residues + chains.size() - 1) / chains.size();
        r.chain = chains[i / stretch];
        r.number = 10 + i % stretch;
        for (SizeType k = 0; k < components; ++k) {
            const double t = static_cast<double>(i) / static_cast<double>(residues);
            r.shares.push_back((1.0 + std::sin(7.0 * t * static_cast<double>(k + 1))) /
                               static_cast<double>(residues));
        }
        out.push_back(r);
    }
    return out;
}

struct LoadingsCase {
    const char* name;
    SizeType residues;
    SizeType components;
    std::string chains;
};
void PrintTo(const LoadingsCase& c, std::ostream* os) { *os << c.name; }

class SVGFigureLoadingsTest : public ::testing::TestWithParam<LoadingsCase> {};

TEST_P(SVGFigureLoadingsTest, LinesAreTheSharesThroughThePanelMapWithTheLegendClearOfThem) {
    const LoadingsCase& c = GetParam();
    FigureData d = scoredSet();
    d.loadings = loadingRows(c.residues, c.components, c.chains);
    const std::string svg = figure(d);
    EXPECT_NE(svg.find(" height=\"1000\" viewBox=\"0 0 1560 1000\""), std::string::npos);
    const std::string loadings = panel(svg, "loadings");
    ASSERT_FALSE(loadings.empty());
    const double ax = attribute(loadings, "data-ax");
    const double bx = attribute(loadings, "data-bx");
    const double ay = attribute(loadings, "data-ay");
    const double by = attribute(loadings, "data-by");
    // Below the first row of panels (whose frames end at 470), up in the data is up.
    EXPECT_GT(ay + by * 0.0, 470.0);
    EXPECT_LT(by, 0.0);
    const SizeType shown = std::min(c.components, c_loadingPanelComponents);
    std::vector<std::pair<double, double>> drawn;
    std::set<std::string> colours;
    SizeType lines = 0;
    for (SizeType at = loadings.find("<polyline "); at != std::string::npos;
         at = loadings.find("<polyline ", at + 1), ++lines) {
        const std::string line = element(loadings, "polyline", at);
        ASSERT_EQ(attribute(line, "data-component"), static_cast<double>(lines + 1));
        colours.insert(attributes(line, "stroke").at(0));
        const std::vector<std::pair<double, double>> points =
            polylinePoints(attributes(line, "points").at(0));
        ASSERT_EQ(points.size(), c.residues);
        for (SizeType i = 0; i < c.residues; ++i) {
            EXPECT_NEAR(points[i].first, ax + bx * static_cast<double>(i), 0.051) << i;
            EXPECT_NEAR(points[i].second, ay + by * d.loadings[i].shares[lines], 0.051) << i;
        }
        drawn.insert(drawn.end(), points.begin(), points.end());
    }
    EXPECT_EQ(lines, shown);
    EXPECT_EQ(colours.size(), shown) << "one colour per component";
    // The legend names each line, below the frame and inside the picture; no point of the
    // lines' segments falls in its box.
    const SizeType legend = loadings.find("<g class=\"legend\">");
    ASSERT_NE(legend, std::string::npos);
    const std::string box = element(loadings, "rect", legend);
    const double x0 = attribute(box, "x");
    const double y0 = attribute(box, "y");
    const double x1 = x0 + attribute(box, "width");
    const double y1 = y0 + attribute(box, "height");
    EXPECT_GT(y0, ay);
    EXPECT_LE(y1, 1000.0);
    EXPECT_EQ(count(loadings.substr(legend), ">PC"), shown);
    for (SizeType k = 0; k + 1 < drawn.size(); ++k) {
        for (int step = 0; step <= 100; ++step) {
            const double t = step / 100.0;
            const double px = drawn[k].first + t * (drawn[k + 1].first - drawn[k].first);
            const double py = drawn[k].second + t * (drawn[k + 1].second - drawn[k].second);
            EXPECT_FALSE(px >= x0 && px <= x1 && py >= y0 && py <= y1) << px << ", " << py;
        }
    }
    // The residue numbers under the axis stand apart, each under its residue.
    const SizeType residues = loadings.find("<g class=\"residues\">");
    ASSERT_NE(residues, std::string::npos);
    const std::string labels =
        loadings.substr(residues, loadings.find("</g>", residues) - residues);
    double last = -1e9;
    SizeType labelled = 0;
    for (SizeType at = labels.find("<text "); at != std::string::npos;
         at = labels.find("<text ", at + 1), ++labelled) {
        const std::string text = labels.substr(at, labels.find("</text>", at) - at);
        const double px = attribute(text, "x");
        EXPECT_GE(px - last, 36.0 - 0.051) << text;
        last = px;
        const auto i = static_cast<SizeType>(std::lround((px - ax) / bx));
        ASSERT_LT(i, c.residues);
        EXPECT_NEAR(px, ax + bx * static_cast<double>(i), 0.051);
        EXPECT_EQ(text.substr(text.find('>') + 1), std::to_string(d.loadings[i].number));
    }
    EXPECT_GE(labelled, std::min<SizeType>(c.residues, 5));
    // A dashed line between chains, each chain named at its start (escaped for XML).
    EXPECT_EQ(count(loadings, "stroke-dasharray"), c.chains.size() - 1);
    if (c.chains.size() > 1) {
        EXPECT_NE(loadings.find(">chain A<"), std::string::npos);
        EXPECT_NE(loadings.find(">chain &amp;<"), std::string::npos);
    } else {
        EXPECT_EQ(loadings.find(">chain "), std::string::npos);
    }
    EXPECT_EQ(svg.find("nan"), std::string::npos);
}

// Three components of a short cut, one or two kept, more than are drawn, two chains (one of
// them named by a character XML reserves) and a long cut whose numbers must be thinned.
INSTANTIATE_TEST_SUITE_P(
    Cases, SVGFigureLoadingsTest,
    ::testing::Values(LoadingsCase{"three", 12, 3, "A"}, LoadingsCase{"one", 12, 1, "A"},
                      LoadingsCase{"two", 30, 2, "A"}, LoadingsCase{"tenKept", 40, 10, "A"},
                      LoadingsCase{"twoChains", 60, 3, "A&"}, LoadingsCase{"long", 1500, 3, "A"}));

TEST(SVGFigureTest, WithoutLoadingsTheFigureIsTheSameAndTheirPanelOnlyAddsItsRow) {
    const std::string plain = figure(scoredSet());
    EXPECT_EQ(plain.find("loadings"), std::string::npos);
    EXPECT_NE(plain.find(" height=\"560\" viewBox=\"0 0 1560 560\""), std::string::npos);
    FigureData d = scoredSet();
    d.loadings = loadingRows(20, 3);
    std::string with = figure(d);
    // The panel, cut out with the row it adds, leaves the figure without it, byte for byte.
    const SizeType at = with.find("<g class=\"panel\" id=\"loadings\"");
    ASSERT_NE(at, std::string::npos);
    with.erase(at, with.rfind("</svg>") - at);
    const std::string tall = " height=\"1000\" viewBox=\"0 0 1560 1000\"";
    const SizeType size = with.find(tall);
    ASSERT_NE(size, std::string::npos);
    with.replace(size, tall.size(), " height=\"560\" viewBox=\"0 0 1560 560\"");
    EXPECT_EQ(with, plain);
}

TEST(SVGFigureTest, LoadingsWithoutComponentsOrWithBrokenSharesStillGiveACompleteFile) {
    FigureData d = scoredSet();
    d.loadings = loadingRows(5, 0);
    std::string svg = figure(d);
    EXPECT_NE(panel(svg, "loadings").find("No components in the loadings table"),
              std::string::npos);
    EXPECT_EQ(svg.find("<polyline class=\"loading\""), std::string::npos);
    d.loadings = loadingRows(5, 2);
    d.loadings[1].shares[0] = c_nan;
    d.loadings[2].shares[1] = c_inf;
    svg = figure(d);
    const std::string loadings = panel(svg, "loadings");
    EXPECT_EQ(polylinePoints(attributes(element(loadings, "polyline"), "points").at(0)).size(), 4u);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

}  // namespace
}  // namespace vexa
