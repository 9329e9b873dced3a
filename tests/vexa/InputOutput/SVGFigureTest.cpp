// The figure: points where their data puts them through the panel's map, round ticks, the
// shares of the scree plot, hollow points for structures without a score, and every awkward
// input (no rows, one component, no scores, non-finite values) giving a complete file
// without a non-finite number in it.
#include "vexa/InputOutput/SVGFigure.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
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
                 "2 structures", "No score file given", 2},
        EdgeCase{"nonFiniteValues",
                 withRows({row("a", {c_nan, 2.0}, -1.0), row("b", {1.0, c_inf}, -2.0),
                           row("c", {1.0, 2.0}, c_inf), row("d", {3.0, 1.0}, -4.0),
                           row("e", {1e300, 1.0}, -4.0), row("f & <g>", {2.0, 2.0}, c_nan)},
                          true),
                 "6 structures", "3 not drawn (coordinates missing or not finite)", 4},
        EdgeCase{"allPointsEqual",
                 withRows({row("a", {1.0, 1.0}, -3.0), row("b", {1.0, 1.0}, -3.0)}, true),
                 "2 structures", "", 4}));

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

}  // namespace
}  // namespace vexa
