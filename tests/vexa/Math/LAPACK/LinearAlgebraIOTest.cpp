// The basis file: its block layout, a saved basis loading back equal element for element and
// projecting alike, and files whose blocks do not fit together being refused on loading.
#include "vexa/Math/LAPACK/LinearAlgebraIO.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/StructureFixtures.h"
#include "support/TestSupport.h"
#include "vexa/InputOutput/IOUtilities.h"
#include "vexa/Util/RString.h"

namespace vexa {
namespace LAPACK {
namespace {

using test::basisOf;
using test::Coords;

// Gives the whole text of a basis in the six-block form, reference included, so that tests can
// look at the text or feed it back to the loader.
std::string written(const PCABasisSet& b) {
    std::ostringstream out;
    writePCAResultsWithAlignment(out, b);
    return out.str();
}

// Splits a text into lines but keeps the empty lines between blocks, because the layout test finds
// the blocks by line index. At most one empty entry is dropped, so a file that ended in an extra
// empty line would still show it here.
std::vector<RString> linesOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<RString> lines = readLines(in);
    // readLines gives the empty text after the final line end as a line of its own.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// A line with n values has n - 1 commas, so 0 means either a single value or an empty line. The
// layout test therefore checks for emptiness separately.
SizeType commas(const std::string& line) {
    return static_cast<SizeType>(std::count(line.begin(), line.end(), ','));
}

// Two atoms give 6 coordinates, so the mean and the reference take 6 lines each and the axes are 6
// by 6, while the scores and v have one line per structure.
TEST(BasisFileTest, LayoutForTwoStructuresOfTwoAtoms) {
    const PCABasisSet b = basisOf(test::columns(test::ensemble(2, 2, 1.0, 61)));
    const std::vector<RString> lines = linesOf(written(b));
    ASSERT_EQ(lines.size(), 28u);
    // Blocks: avg 6 lines, results 2, sDiag 1, u 6, v 2, each followed by an empty line, then
    // the reference's 6 lines.
    const SizeType blockStart[] = {0, 7, 10, 12, 19, 22};
    // Each start above is the previous start plus that block's lines plus one for the empty line,
    // for example 12 + 6 + 1 = 19 for v.
    const SizeType blockLines[] = {6, 2, 1, 6, 2, 6};
    // One less than the values per line: the mean and the reference have one value per line, the
    // scores and axes have six, and the singular values and v have two, one per structure.
    const SizeType blockCommas[] = {0, 5, 1, 5, 1, 0};
    for (SizeType k = 0; k < 6; ++k) {
        for (SizeType l = 0; l < blockLines[k]; ++l) {
            const RString& line = lines[blockStart[k] + l];
            EXPECT_FALSE(line.empty()) << "block " << k << " line " << l;
            EXPECT_EQ(commas(line), blockCommas[k]) << "block " << k << " line " << l;
        }
        // The reference is the last block and has no empty line after it. For k = 5 the index
        // would be 22 + 6 = 28, one past the end.
        if (k < 5) {
            EXPECT_TRUE(lines[blockStart[k] + blockLines[k]].empty()) << "after block " << k;
        }
    }
    const std::string text = written(b);
    EXPECT_EQ(text.back(), '\n');
    // The line count alone would not show how the file ends, because linesOf drops a final empty
    // entry. These two checks pin it to exactly one line end after the last value.
    EXPECT_NE(text.substr(text.size() - 2), "\n\n");
}

// Seventeen significant digits are enough to restore a double exactly, so eighteen lose nothing.
// 2.5e-7 appears with an exponent because general notation switches to one below 1e-4. The four
// matrices left unset add no text of their own, so only the five empty lines that follow the
// blocks remain after the mean.
TEST(BasisFileTest, NumbersAreWrittenWithEighteenDigitsInGeneralNotation) {
    PCAResults<double> p;
    p.avg = Matrix<double>(3, 1);
    p.avg(0, 0) = 0.1;
    p.avg(1, 0) = 1.0 / 3.0;
    p.avg(2, 0) = 2.5e-7;
    std::ostringstream out;
    writePCAResults(out, p);
    EXPECT_EQ(out.str(),
              "0.100000000000000006\n0.333333333333333315\n2.49999999999999989e-07\n"
              "\n\n\n\n\n");
    // A new stream has precision 6, so this shows that the writer leaves its own setting on the
    // caller's stream. Whatever the caller prints there afterwards uses 18 digits too.
    EXPECT_EQ(out.precision(), 18);
}

TEST(BasisFileTest, SavedBasisLoadsBackEqualAndProjectsAlike) {
    const std::vector<Coords> structures = test::ensemble(5, 12, 2.0, 62);
    const PCABasisSet b = basisOf(test::columns(structures));
    std::istringstream in(written(b));
    const PCABasisSet loaded = loadPCAResultsWithAlignment(in);
    const PCAResults<double>& x = b.getBasisData();
    const PCAResults<double>& y = loaded.getBasisData();
    EXPECT_TRUE(y.avg.equals(x.avg));
    EXPECT_TRUE(y.results.equals(x.results));
    EXPECT_TRUE(y.svd.sDiag.equals(x.svd.sDiag));
    EXPECT_TRUE(y.svd.u.equals(x.svd.u));
    EXPECT_TRUE(y.svd.v.equals(x.svd.v));
    EXPECT_TRUE(loaded.getAligmentData().equals(b.getAligmentData()));
    EXPECT_EQ(loaded.dimensionality(), b.dimensionality());

    // A changed copy of a known structure, rotated and shifted, gives the superposition real work
    // to do, so a reference that loaded wrongly would show up in the projection.
    const Coords newcomer =
        test::moved(test::perturbed(structures[2], 1.0, 9), test::rotation(1, 2, 3, 0.5), 4, 5, 6);
    const Matrix<double> p = test::columns({newcomer});
    // Exact equality is expected, not closeness: both bases hold the same doubles and go through
    // the same computation.
    EXPECT_TRUE(loaded.plot(p).equals(b.plot(p)));
}

TEST(BasisFileTest, FormWithoutAlignmentRoundTripsAndLoadsWithoutSuperposition) {
    const PCABasisSet b = basisOf(test::columns(test::ensemble(3, 4, 1.0, 63)));
    std::stringstream io;
    writePCAResults(io, b.getBasisData());
    // Taking the text does not move the stream's read position, so the load below and the second
    // load further down both see the complete file.
    const std::string text = io.str();
    const PCAResults<double> back = loadPCAResults(io);
    EXPECT_TRUE(back.svd.u.equals(b.getBasisData().svd.u));
    EXPECT_TRUE(back.results.equals(b.getBasisData().results));

    // Read as a basis set, the absent last block means: project without superposition.
    std::istringstream in(text);
    const PCABasisSet loaded = loadPCAResultsWithAlignment(in);
    EXPECT_TRUE(loaded.getAligmentData().empty());
    const Matrix<double> p = test::columns({test::randomStructure(4, 5)});
    // pcaBasisPlot gets only the five matrices and no reference, so it serves as the measure for a
    // projection without superposition.
    EXPECT_TRUE(loaded.plot(p).equals(pcaBasisPlot(b.getBasisData(), p)));
}

TEST(BasisFileTest, EmptyMatricesAreLoneEmptyLinesAndAreRefusedWhenRead) {
    PCAResults<double> p;
    p.avg = test::columns({{1, 2, 3}});
    p.svd.u = Matrix<double>(3, 3);
    p.svd.u.fill(0.5);
    std::stringstream io;
    writePCAResults(io, p);
    EXPECT_EQ(io.str(), "1\n2\n3\n\n\n\n0.5,0.5,0.5\n0.5,0.5,0.5\n0.5,0.5,0.5\n\n\n");
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { loadPCAResults(io); },
        "IllegalArgumentException: Basis file does not fit together: line 5: the scores "
        "(second block) are missing"));
}

TEST(BasisFileTest, EveryWrittenBasisLoadsBackEqual) {
    // Ensembles of every small size, full and cut to fewer components, with and without the
    // reference.
    for (SizeType count : {1u, 2u, 3u, 5u, 9u}) {
        for (SizeType atoms : {1u, 2u, 4u}) {
            PCABasisSet b = basisOf(test::columns(test::ensemble(count, atoms, 1.0, 70 + count)));
            // The uncut pass has to come first, because reduceDimensionality changes b in place
            // and the full basis is gone afterwards.
            for (bool cut : {false, true}) {
                if (cut) b.reduceDimensionality(1);
                std::istringstream in(written(b));
                const PCABasisSet loaded = loadPCAResultsWithAlignment(in);
                EXPECT_TRUE(loaded.getBasisData().svd.u.equals(b.getBasisData().svd.u));
                EXPECT_TRUE(loaded.getBasisData().results.equals(b.getBasisData().results));
                EXPECT_TRUE(loaded.getAligmentData().equals(b.getAligmentData()));
                std::stringstream bare;
                writePCAResults(bare, b.getBasisData());
                const PCAResults<double> back = loadPCAResults(bare);
                EXPECT_TRUE(back.svd.v.equals(b.getBasisData().svd.v)) << count << " " << atoms;
            }
        }
    }
}

// A small hand-written basis of two atoms and one structure, block by block.
const char* const c_mean = "1\n2\n3\n4\n5\n6\n";
// One line for the one structure, with one value per axis.
const char* const c_scores = "0,0,0,0,0,0\n";
// There may not be more singular values than columns of v, so a single one goes with the single
// column below.
const char* const c_singular = "0\n";
// The identity matrix: projecting onto these axes leaves the coordinates, less the mean, as they
// are, which makes the expected scores easy to work out by hand.
const char* const c_axes =
    "1,0,0,0,0,0\n0,1,0,0,0,0\n0,0,1,0,0,0\n0,0,0,1,0,0\n0,0,0,0,1,0\n0,0,0,0,0,1\n";
const char* const c_v = "1\n";
const char* const c_reference = "-1.5\n-1.5\n-1.5\n1.5\n1.5\n1.5\n";

// Puts the empty line between parts only, never after the last one. A five-block file that ends
// properly therefore needs a final empty part; without it the text stops right after v, before the
// empty line that closes that block.
std::string blocks(const std::vector<std::string>& parts) {
    std::string text;
    for (SizeType i = 0; i < parts.size(); ++i) {
        if (i > 0) text += "\n";
        text += parts[i];
    }
    return text;
}

TEST(BasisFileTest, HandWrittenBasisProjectsWithSuperposition) {
    std::istringstream in(blocks({c_mean, c_scores, c_singular, c_axes, c_v, c_reference}));
    const PCABasisSet b = loadPCAResultsWithAlignment(in);
    // The dimensionality is 1 although there are six axes and plot returns six scores per
    // structure.
    EXPECT_EQ(b.dimensionality(), 1u);
    // The reference itself, shifted: superposed it is the reference, less the mean.
    const Matrix<double> scores = b.plot(test::columns({{8.5, 8.5, 8.5, 11.5, 11.5, 11.5}}));
    // The structure's centre is at 10, so centring gives -1.5 three times and 1.5 three times,
    // which is the reference. Less the mean, that is -1.5 - 1 = -2.5 for the first value and 1.5 -
    // 4 = -2.5 for the fourth.
    const double expected[] = {-2.5, -3.5, -4.5, -2.5, -3.5, -4.5};
    ASSERT_EQ(scores.cols(), 6u);
    for (SizeType k = 0; k < 6; ++k) EXPECT_NEAR(scores(0, k), expected[k], 1e-12) << k;
}

TEST(BasisFileTest, FieldThatIsNotANumberIsRefusedNamingItsLineAndText) {
    // This text also lacks the empty line after v, but the bad field comes earlier and is the one
    // reported. Lines and values both count from 1.
    std::istringstream in(blocks({c_mean, "0,x,0,0,0,0\n", c_singular, c_axes, c_v}));
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { loadPCAResultsWithAlignment(in); },
        "IllegalArgumentException: Basis file does not fit together: line 8: value 2 (\"x\") is "
        "not a number"));
}

TEST(BasisFileTest, WindowsLineEndsFailAtTheFirstSeparatingLine) {
    std::string text = blocks({c_mean, c_scores, c_singular, c_axes, c_v, c_reference});
    std::string crlf;
    for (char ch : text) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    std::istringstream in(crlf);
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { loadPCAResultsWithAlignment(in); },
        "IllegalArgumentException: Basis file does not fit together: line 7: value 1 (\"\\r\") "
        "is not a number: the file has Windows line ends (CRLF), not \\n alone"));
}

struct MisfitCase {
    const char* label;
    // Joined by blocks in file order: mean, scores, singular values, axes, v, reference. An empty
    // part in the middle leaves an empty block, and leaving parts off the end cuts the file short.
    std::vector<std::string> parts;
    const char* headline;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MisfitCase. It makes a failing case show its label instead of raw bytes.
void PrintTo(const MisfitCase& c, std::ostream* os) { *os << c.label; }

class BasisFileMisfitTest : public ::testing::TestWithParam<MisfitCase> {};

TEST_P(BasisFileMisfitTest, IsRefusedWhenLoaded) {
    const std::string text = blocks(GetParam().parts);
    std::istringstream in(text);
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { loadPCAResultsWithAlignment(in); }, GetParam().headline));
}

// A macro and not a constant, because only adjacent string literals are joined at compile time.
#define VEXA_MISFIT "IllegalArgumentException: Basis file does not fit together: "

// Several cases break more than one rule and so fix the order of the checks: v's line count is
// reported before the singular values' layout, and the axes' length before the number of scores. A
// cut last line needs its own check because "1." still reads as a number, so only the absent line
// end gives it away. In referenceNotWholeAtoms the mean also has 4 coordinates, so the lengths
// agree and only the rule of three per atom fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, BasisFileMisfitTest,
    ::testing::Values(
        MisfitCase{"emptyFile", {""}, VEXA_MISFIT "line 1: the mean (first block) is missing"},
        MisfitCase{"endsInsideTheThirdBlock",
                   {c_mean, c_scores, c_singular},
                   VEXA_MISFIT "line 10: the file ends inside the singular values (third block), "
                               "before its empty line"},
        MisfitCase{"endsBeforeTheAxes",
                   {c_mean, c_scores, c_singular, ""},
                   VEXA_MISFIT "line 12: the principal axes (fourth block) are missing"},
        MisfitCase{"axesBlockEmpty",
                   {c_mean, c_scores, c_singular, "", c_v, c_reference},
                   VEXA_MISFIT "line 12: the principal axes (fourth block) are missing"},
        MisfitCase{"cutAfterTheFourthBlock",
                   {c_mean, c_scores, c_singular, c_axes, ""},
                   VEXA_MISFIT "line 19: v (fifth block) is missing"},
        MisfitCase{"fifthBlockWithoutItsEmptyLine",
                   {c_mean, c_scores, c_singular, c_axes, c_v},
                   VEXA_MISFIT "line 19: the file ends inside v (fifth block), before its empty "
                               "line"},
        MisfitCase{"emptyLineWhereTheReferenceBelongs",
                   {c_mean, c_scores, c_singular, c_axes, c_v, "\n"},
                   VEXA_MISFIT "line 21: the alignment reference (sixth block) is missing"},
        MisfitCase{"shortLine",
                   {c_mean, c_scores, c_singular,
                    "1,0,0,0,0,0\n0,1\n0,0,1,0,0,0\n0,0,0,1,0,0\n0,0,0,0,1,0\n0,0,0,0,0,1\n", c_v,
                    c_reference},
                   VEXA_MISFIT "line 13: 2 values, but the block's first line (12) has 6"},
        MisfitCase{"wideLine",
                   {c_mean, c_scores, c_singular,
                    "1,0,0,0,0,0\n0,1,0,0,0,0\n0,0,1,0,0,0,0\n0,0,0,1,0,0\n0,0,0,0,1,0\n"
                    "0,0,0,0,0,1\n",
                    c_v, c_reference},
                   VEXA_MISFIT "line 14: 7 values, but the block's first line (12) has 6"},
        MisfitCase{"cutInsideTheLastNumber",
                   {c_mean, c_scores, c_singular, c_axes, c_v, "-1.5\n-1.5\n-1.5\n1.5\n1.5\n1."},
                   VEXA_MISFIT "line 26: the file ends inside this line, before its line end: it "
                               "was cut short"},
        MisfitCase{"cutInsideTheLastLineOfManyValues",
                   {c_mean, c_scores, c_singular, c_axes, c_v, "-1.5\n-1.5\n-1.5\n1.5\n1.5,2"},
                   VEXA_MISFIT "line 25: the file ends inside this line, before its line end: it "
                               "was cut short"},
        MisfitCase{"numberOutOfRange",
                   {"1\n2\n1e999\n4\n5\n6\n", c_scores, c_singular, c_axes, c_v, c_reference},
                   VEXA_MISFIT "line 3: value 1 (\"1e999\") is out of the range of a double"},
        MisfitCase{"emptyFieldInside",
                   {c_mean, "0,,0,0,0,0\n", c_singular, c_axes, c_v, c_reference},
                   VEXA_MISFIT "line 8: an empty field (value 2)"},
        MisfitCase{"emptyFieldAtTheEnd",
                   {c_mean, "0,0,0,0,0,0,\n", c_singular, c_axes, c_v, c_reference},
                   VEXA_MISFIT "line 8: an empty field (value 7)"},
        MisfitCase{"emptyFieldAtTheStart",
                   {"1\n2\n,3\n4\n5\n6\n", c_scores, c_singular, c_axes, c_v, c_reference},
                   VEXA_MISFIT "line 3: an empty field (value 1)"},
        MisfitCase{"nanInTheMean",
                   {"1\n2\nnan\n4\n5\n6\n", c_scores, c_singular, c_axes, c_v, c_reference},
                   VEXA_MISFIT "line 3: value 1 is not finite"},
        MisfitCase{"infinityInTheAxes",
                   {c_mean, c_scores, c_singular,
                    "1,0,0,0,0,0\n0,1,0,0,0,0\n0,0,1,0,0,0\n0,0,0,1,-inf,0\n0,0,0,0,1,0\n"
                    "0,0,0,0,0,1\n",
                    c_v, c_reference},
                   VEXA_MISFIT "line 15: value 5 is not finite"},
        MisfitCase{"overflowingInfinityInTheReference",
                   {c_mean, c_scores, c_singular, c_axes, c_v, "-1.5\n-1.5\n-1.5\n1.5\n1.5\nINF\n"},
                   VEXA_MISFIT "line 26: value 1 is not finite"},
        MisfitCase{"axesOfAnotherLength",
                   {c_mean, c_scores, c_singular, "1,0,0\n0,1,0\n0,0,1\n", c_v, c_reference},
                   VEXA_MISFIT "line 12: the principal axes have 3 coordinates but the mean has 6"},
        MisfitCase{"scoresNotOnePerAxis",
                   {c_mean, "0,0,0,0,0\n", c_singular, c_axes, c_v, c_reference},
                   VEXA_MISFIT "line 8: the scores have 5 values on a line but there are 6 axes"},
        MisfitCase{"vNotOneLinePerStructure",
                   {c_mean, c_scores, c_singular, c_axes, "1\n0\n", c_reference},
                   VEXA_MISFIT "line 19: v has 2 lines but the scores have 1"},
        MisfitCase{"vNamedBeforeTheSingularValues",
                   {c_mean, c_scores, "0\n0\n", c_axes, "1\n0\n", c_reference},
                   VEXA_MISFIT "line 20: v has 2 lines but the scores have 1"},
        MisfitCase{"singularValuesOnTwoLines",
                   {c_mean, c_scores, "0\n0\n", c_axes, c_v, c_reference},
                   VEXA_MISFIT "line 10: the singular values take 2 lines, not one"},
        MisfitCase{"tooManySingularValues",
                   {c_mean, c_scores, "0,0\n", c_axes, c_v, c_reference},
                   VEXA_MISFIT
                   "line 10: there are 2 singular values for 6 axes and 1 columns of v"},
        MisfitCase{"referenceOfAnotherLength",
                   {c_mean, c_scores, c_singular, c_axes, c_v, "1\n2\n3\n"},
                   VEXA_MISFIT "line 21: the alignment reference has 3 coordinates but the mean "
                               "has 6"},
        MisfitCase{"referenceTwoValuesPerLine",
                   {c_mean, c_scores, c_singular, c_axes, c_v, "-1.5,-1.5\n-1.5,1.5\n1.5,1.5\n"},
                   VEXA_MISFIT "line 21: the alignment reference has 2 values on a line, not one"},
        MisfitCase{"meanWithTwoValuesPerLine",
                   {"1,2\n3,4\n5,6\n", c_scores, c_singular, "1,0,0\n0,1,0\n0,0,1\n", c_v, ""},
                   VEXA_MISFIT "line 1: the mean has 2 values on a line, not one"},
        MisfitCase{"referenceNotWholeAtoms",
                   {"1\n2\n3\n4\n", "0,0,0,0\n", c_singular, "1,0,0,0\n0,1,0,0\n0,0,1,0\n0,0,0,1\n",
                    c_v, "1\n2\n3\n4\n"},
                   VEXA_MISFIT "line 17: the alignment reference has 4 coordinates, not three per "
                               "atom"}));

#undef VEXA_MISFIT

}  // namespace
}  // namespace LAPACK
}  // namespace vexa
