// Runs of the Korvane executable with the figure and the NumPy basis archive: "plot::file"
// writes a figure whose points are the rows of the table, a name not ending in ".svg" is
// refused before any work, the loadings panel is drawn from the rows of the loadings table
// only when the run writes one, and a basis saved as ".npz" and loaded again projects exactly
// as the run that computed it, and refuses more components than its thin axes hold.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

const std::string c_example = std::string(KORVANE_SOURCE_DIR) + "/example";

std::vector<std::string> exampleArgs(const test::TempDir& work, const std::string& basis) {
    test::ExampleRun example;
    example.basis = basis;
    example.outputDir = work.path();
    std::vector<std::string> args = test::exampleArgs(example);
    args.insert(args.begin(), KORVANE_EXECUTABLE);
    return args;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(KorvaneFigureTest, FigureHoldsOnePointPerRowAndIsAnnounced) {
    test::TempDir work;
    std::vector<std::string> args = exampleArgs(work, work.file("basis.txt"));
    args.push_back("--plot::file");
    args.push_back(work.file("figure.svg"));
    const test::ProcessResult r = test::runProcess(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::vector<std::string> rows =
        test::lines(test::readFile(work.file("PCA_Projection_Results.csv")));
    ASSERT_GT(rows.size(), 2u);
    const std::string svg = test::readFile(work.file("figure.svg"));
    ASSERT_FALSE(svg.empty());
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    // Every structure of the table is drawn in the PC1-PC2 panel, and those with a score in
    // the score panel too.
    std::size_t withoutScore = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].size() >= 4 && rows[i].compare(rows[i].size() - 4, 4, ",nan") == 0)
            ++withoutScore;
    }
    ASSERT_GT(withoutScore, 0u);
    EXPECT_NE(svg.find(std::to_string(rows.size() - 1) + " structures"), std::string::npos);
    EXPECT_EQ(count(svg, "<circle"), 2 * (rows.size() - 1) - withoutScore);
    const std::vector<std::string> out = test::lines(r.out);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], "Figure: " + work.file("figure.svg"));
    EXPECT_EQ(out.back(), "Done!");
}

// The value of the attribute `name` of the first element at or after `from`.
double attributeAfter(const std::string& text, const std::string& name, std::size_t from) {
    const std::size_t at = text.find(" " + name + "=\"", from);
    if (at == std::string::npos) return -1.0;
    return std::stod(text.substr(at + name.size() + 3));
}

TEST(KorvaneFigureTest, LoadingsPanelIsDrawnFromTheLoadingsTableOnlyWhenOneIsWritten) {
    for (const bool loadings : {false, true}) {
        SCOPED_TRACE(loadings ? "with PCA::loadings" : "without PCA::loadings");
        test::TempDir work;
        std::vector<std::string> args = exampleArgs(work, work.file("basis.txt"));
        args.insert(args.end(), {"--plot::file", work.file("figure.svg")});
        if (loadings) args.insert(args.end(), {"--PCA::loadings", work.file("loadings.csv")});
        const test::ProcessResult r = test::runProcess(args);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        const std::string svg = test::readFile(work.file("figure.svg"));
        const std::size_t panel = svg.find("<g class=\"panel\" id=\"loadings\"");
        if (!loadings) {
            EXPECT_EQ(panel, std::string::npos);
            EXPECT_NE(svg.find(" height=\"560\" "), std::string::npos);
            continue;
        }
        ASSERT_NE(panel, std::string::npos);
        EXPECT_NE(svg.find(" height=\"1000\" "), std::string::npos);
        // PC1's line holds one point per row of the table, at the row's share.
        const std::vector<std::string> table =
            test::lines(test::readFile(work.file("loadings.csv")));
        ASSERT_GT(table.size(), 2u);
        ASSERT_EQ(table[0].rfind("chain,residue,resname,PC1,PC2,PC3,RMSF", 0), 0u) << table[0];
        EXPECT_EQ(count(svg, "<polyline class=\"loading\""), 3u);
        const double ay = attributeAfter(svg, "data-ay", panel);
        const double by = attributeAfter(svg, "data-by", panel);
        const std::size_t line = svg.find("<polyline class=\"loading\"", panel);
        const std::size_t from = svg.find("points=\"", line) + 8;
        std::istringstream points(svg.substr(from, svg.find('"', from) - from));
        std::string point;
        std::size_t row = 1;
        for (; points >> point; ++row) {
            ASSERT_LT(row, table.size());
            std::vector<std::string> cells;
            std::istringstream fields(table[row]);
            for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
            ASSERT_GE(cells.size(), 4u);
            EXPECT_NEAR(std::stod(point.substr(point.find(',') + 1)), ay + by * std::stod(cells[3]),
                        0.051)
                << table[row];
        }
        EXPECT_EQ(row, table.size());
    }
}

TEST(KorvaneFigureTest, FigureNameNotEndingInSvgIsRefusedBeforeTheBasis) {
    test::TempDir work;
    std::vector<std::string> args = exampleArgs(work, work.file("basis.txt"));
    args.push_back("--plot::file");
    args.push_back(work.file("figure.png"));
    const test::ProcessResult r = test::runProcess(args);
    EXPECT_EQ(r.exitStatus, 6);
    EXPECT_NE(r.err.find("plot::file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Getting Basis Data"), std::string::npos) << r.out;
    EXPECT_FALSE(test::readFile(work.file("basis.txt")).size() > 0);
}

TEST(KorvaneFigureTest, FigureThatCannotBeWrittenWholeLeavesThePreviousOne) {
    test::TempDir work;
    const std::string figure = work.write("figure.svg", "previous figure");
    // Only the figure is written (the basis is not saved): a full disk meets it alone.
    const std::vector<std::string> args = {
        KORVANE_EXECUTABLE, "--PCA::files", c_example + "/ensemble", "--PCA::dim", "3",
        "--plot::file",     figure};
    const test::ProcessResult r = test::runProcess(args, work.path(), /*fileSizeLimit=*/2000);
    EXPECT_EQ(r.exitStatus, 6) << r.err;
    EXPECT_NE(r.err.find("Korvane: stopped while writing the figure " + figure), std::string::npos)
        << r.err;
    EXPECT_EQ(test::readFile(figure), "previous figure");
    EXPECT_EQ(r.out.find("Figure: "), std::string::npos) << r.out;
}

TEST(KorvaneFigureTest, BasisSavedAsNpzProjectsAsTheRunThatComputedIt) {
    test::TempDir work;
    const std::string archive = work.file("basis.npz");
    const test::ProcessResult computed = test::runProcess(exampleArgs(work, archive));
    ASSERT_EQ(computed.exitStatus, 0) << computed.err;
    const std::string computedTable = test::readFile(work.file("PCA_Projection_Results.csv"));
    ASSERT_FALSE(computedTable.empty());
    // The archive is a zip of .npy arrays, not the text format.
    ASSERT_EQ(test::readFile(archive).substr(0, 2), "PK");

    std::vector<std::string> loadArgs = exampleArgs(work, archive);
    loadArgs.erase(loadArgs.begin() + 1, loadArgs.begin() + 3);  // no "PCA::files": load it
    const test::ProcessResult loaded = test::runProcess(loadArgs);
    ASSERT_EQ(loaded.exitStatus, 0) << loaded.err;
    EXPECT_EQ(test::readFile(work.file("PCA_Projection_Results.csv")), computedTable);
}

TEST(KorvaneFigureTest, ThinArchiveRefusesMoreComponentsThanItHolds) {
    // The example's 20 structures of 384 coordinates: an archive holds their 20 axes only.
    test::TempDir work;
    const std::string archive = work.file("basis.npz");
    ASSERT_EQ(test::runProcess(exampleArgs(work, archive)).exitStatus, 0);
    std::vector<std::string> loadArgs = exampleArgs(work, archive);
    loadArgs.erase(loadArgs.begin() + 1, loadArgs.begin() + 3);
    for (const char* dim : {"20", "21"}) {
        std::vector<std::string> args = loadArgs;
        const auto key = std::find(args.begin(), args.end(), "--PCA::dim");
        ASSERT_NE(key, args.end());
        *(key + 1) = dim;
        const test::ProcessResult r = test::runProcess(args);
        if (std::string(dim) == "20") {
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.exitStatus, 6);
        EXPECT_NE(r.err.find("PCA::dim 21 asks for more components than the thin basis holds: a "
                             "basis of 20 structures of 384 coordinates has min(M, N) = 20 "
                             "components that carry variance"),
                  std::string::npos)
            << r.err;
    }
}

}  // namespace
