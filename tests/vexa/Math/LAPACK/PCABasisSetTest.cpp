// The PCA basis set: structures are superposed on the basis reference before they are
// projected, so a basis structure gives its own scores in any position; recover undoes the
// projection in the superposed frame; the cut keeps the first components; the rules of how
// the blocks' shapes fit together, which the loaders share.
#include "vexa/Math/LAPACK/PCABasisSet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/StructureFixtures.h"
#include "support/TestSupport.h"

namespace vexa {
namespace LAPACK {
namespace {

using test::basisOf;
using test::Coords;
using test::expectMatrixNear;

// Members are initialised in the order they are declared, and each is built from the one above it,
// so they can't be reordered. GoogleTest builds a new fixture for every test, so a test may cut or
// replace `basis` without touching the others. The ensemble has 4 structures of 10 atoms, which
// makes each column 30 coordinates long.
class PCABasisSetTest : public ::testing::Test {
protected:
    std::vector<Coords> structures = test::ensemble(4, 10, 1.5, 51);
    Matrix<double> coords = test::columns(structures);
    PCABasisSet basis = basisOf(coords);
};

// An empty basis also serves as the target of the assignments in CopiesAndMovesCarryTheWholeBasis,
// so it must be constructible with no parts at all.
TEST(PCABasisSetDefaultTest, IsEmpty) {
    const PCABasisSet b;
    EXPECT_EQ(b.dimensionality(), 0u);
    EXPECT_TRUE(b.getAligmentData().empty());
    EXPECT_TRUE(b.getBasisData().results.empty());
    EXPECT_TRUE(b.getBasisData().svd.u.empty());
}

TEST_F(PCABasisSetTest, KeepsItsPartsAndCountsTheComponents) {
    // Four structures give four components, although the matrix of axes itself has 30 columns. The
    // two numbers differ until the basis is cut.
    EXPECT_EQ(basis.dimensionality(), 4u);
    const Matrix<double>& ref = basis.getAligmentData();
    ASSERT_EQ(ref.rows(), 30u);
    ASSERT_EQ(ref.cols(), 1u);
    const Coords centredFirst = test::centred(structures[0]);
    // The reference is the first structure moved to its own centre, not the coordinates as they
    // were passed in.
    for (SizeType i = 0; i < 30; ++i) EXPECT_NEAR(ref(i, 0), centredFirst[i], 1e-12);
}

// One rigid placement of one basis structure: a turn by `angle` about `axis`, and a shift.
// `structure` selects both the column to move and the row of stored scores to expect.
struct PositionCase {
    const char* label;
    SizeType structure;
    double axis[3];
    double angle;
    double shift[3];
};
// GoogleTest finds this overload by argument lookup and prints the label in place of the raw bytes
// of the struct.
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.label; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one inherited from the fixture.
class PCABasisSetPositionTest : public PCABasisSetTest,
                                public ::testing::WithParamInterface<PositionCase> {};

TEST_P(PCABasisSetPositionTest, BasisStructureInAnyPositionGivesItsRowOfScores) {
    const PositionCase& c = GetParam();
    const Coords placed = test::moved(structures[c.structure],
                                      test::rotation(c.axis[0], c.axis[1], c.axis[2], c.angle),
                                      c.shift[0], c.shift[1], c.shift[2]);
    // Structures go in as columns and come out as rows, so one column of 30 coordinates becomes a
    // 1x30 row, with one score for each axis of the uncut basis.
    const Matrix<double> scores = basis.plot(test::columns({placed}));
    ASSERT_EQ(scores.rows(), 1u);
    ASSERT_EQ(scores.cols(), 30u);
    // The turn and the shift cost some rounding in the superposition, hence a tolerance of 1e-8
    // and not equality.
    expectMatrixNear(scores, basis.getBasisData().results.subMatrixOneRow(c.structure), 1e-8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PCABasisSetPositionTest,
    ::testing::Values(PositionCase{"referenceAsGiven", 0, {1, 0, 0}, 0.0, {0, 0, 0}},
                      PositionCase{"referenceTurnedAndShifted", 0, {0, 1, 1}, 2.5, {30, -4, 8}},
                      PositionCase{"secondTurnedAboutZ", 1, {0, 0, 1}, M_PI / 2, {1, 1, 1}},
                      PositionCase{"lastTurnedAboutOblique", 3, {-1, 2, 0.5}, -1.2, {0, 0, -50}}));

TEST_F(PCABasisSetTest, PlotsSeveralStructuresAtOnceOneRowEach) {
    // The columns are passed as they were generated, not superposed beforehand, so a match with
    // the stored scores shows that plot superposes each column by itself.
    const Matrix<double> scores = basis.plot(coords);
    expectMatrixNear(scores, basis.getBasisData().results, 1e-8);
}

TEST_F(PCABasisSetTest, RecoverOfPlotGivesTheSuperposedCoordinates) {
    const Matrix<double> back = basis.recover(basis.plot(coords));
    // What comes back is each structure as it lies on the first one, so the comparison is with the
    // aligned matrix. The original positions are lost in plot and can't be recovered from the
    // scores.
    expectMatrixNear(back, alignMatrixCol(coords, 0), 1e-8);
}

TEST_F(PCABasisSetTest, RigidCopyOfTheReferenceHasTheReferencesScores) {
    // Both sides go through plot here, so the test does not depend on the scores stored in the
    // basis.
    const Coords copy = test::moved(structures[0], test::rotation(3, 1, -2, 0.9), -7, 2, 11);
    expectMatrixNear(basis.plot(test::columns({copy})), basis.plot(test::columns({structures[0]})),
                     1e-8);
}

TEST_F(PCABasisSetTest, ReduceDimensionalityKeepsTheFirstScoresAndTheReference) {
    const Matrix<double> fullScores = basis.plot(test::columns({structures[2]}));
    // This has to be a copy. getAligmentData returns a reference into the basis, and after the cut
    // a bound reference would be compared with itself.
    const Matrix<double> reference = basis.getAligmentData();
    basis.reduceDimensionality(2);
    EXPECT_EQ(basis.dimensionality(), 2u);
    EXPECT_TRUE(basis.getAligmentData().equals(reference));
    const Matrix<double> scores = basis.plot(test::columns({structures[2]}));
    // The cut narrows the row of scores from 30 columns to 2, because plot yields one score for
    // each axis still held.
    ASSERT_EQ(scores.rows(), 1u);
    ASSERT_EQ(scores.cols(), 2u);
    EXPECT_NEAR(scores(0, 0), fullScores(0, 0), 1e-9);
    EXPECT_NEAR(scores(0, 1), fullScores(0, 1), 1e-9);
}

TEST_F(PCABasisSetTest, ReduceDimensionalityBeyondTheComponentsThrowsAndKeepsTheBasis) {
    // The limit is the 4 components, not the 30 columns of axes: 5 would still fit the matrix but
    // is refused.
    EXPECT_THROW(basis.reduceDimensionality(5), IndexOutOfBoundsException);
    EXPECT_EQ(basis.dimensionality(), 4u);
    // The full width of the axes shows that the refusal came before anything was trimmed.
    EXPECT_EQ(basis.getBasisData().svd.u.cols(), 30u);
}

TEST_F(PCABasisSetTest, StructureWithOneAtomFewerIsRefusedBySuperposition) {
    // Three doubles make one atom, so 27 coordinates remain against the 30 of the reference. The
    // superposition compares the sizes before any product is formed, which decides the exception
    // type expected below.
    const Coords shorter(structures[1].begin(), structures[1].end() - 3);
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { basis.plot(test::columns({shorter})); },
        "IllegalArgumentException: Collections of different size: 30, 27, 27, 27"));
}

TEST_F(PCABasisSetTest, WithoutReferenceTheInputIsProjectedAsItIs) {
    // An empty reference matrix is what switches the superposition off.
    const PCABasisSet unaligned(basis.getBasisData(), Matrix<double>());
    // The structure is turned and shifted on purpose: had plot superposed it after all, the scores
    // would differ from those of the plain projection.
    const Coords moved = test::moved(structures[1], test::rotation(1, 0, 0, 1.0), 5, 5, 5);
    const Matrix<double> p = test::columns({moved});
    // A tolerance of zero is right because both sides run the same projection on the same numbers.
    expectMatrixNear(unaligned.plot(p), pcaBasisPlot(basis.getBasisData(), p), 0.0);
    // With no superposition to compare sizes, a column of 27 gets as far as the matrix product,
    // and the product's own exception comes out.
    EXPECT_TRUE(test::throwsWithHeadline<IncompatibleMatriciesException>(
        [&] { unaligned.plot(Matrix<double>(27, 1)); },
        "IncompatibleMatriciesException: (*) col_m1 != row_m2"));
}

TEST_F(PCABasisSetTest, CopiesAndMovesCarryTheWholeBasis) {
    const Matrix<double> p = test::columns({structures[3]});
    const Matrix<double> expected = basis.plot(p);
    PCABasisSet copy(basis);
    EXPECT_TRUE(copy.plot(p).equals(expected));
    PCABasisSet moved;
    // `copy` is not read after this line, since its parts may have gone to `moved`. The expected
    // scores were computed beforehand from `basis`, which stays intact.
    moved = std::move(copy);
    EXPECT_TRUE(moved.plot(p).equals(expected));
    EXPECT_EQ(moved.dimensionality(), 4u);
    PCABasisSet assigned;
    assigned = basis;
    EXPECT_TRUE(assigned.getAligmentData().equals(basis.getAligmentData()));
}

// ---------------------------------------------------------------------------------------------
// plotColumn: the one-pass road gives plot's scores to the last bit, or plot's exception.

/// The scores as the bits of their doubles, or the exception's type and headline.
template <class Plot>
std::string outcomeOf(const Plot& plot) {
    // Turning a failure into text lets one string comparison cover both results, including the
    // case where one road throws and the other returns scores.
    try {
        const Matrix<double> scores = plot();
        std::ostringstream text;
        // The shape is written first, so matrices with the same values but different dimensions
        // don't compare equal. std::hex comes after it and affects just the bit patterns.
        text << scores.rows() << "x" << scores.cols() << std::hex;
        for (double v : scores) {
            std::uint64_t bits = 0;
            // Bits are stricter than == on doubles: 0.0 prints as 0 and -0.0 as 8000000000000000,
            // while a NaN matches a NaN with the same bits. memcpy reads them without breaking the
            // aliasing rules.
            std::memcpy(&bits, &v, sizeof bits);
            text << " " << bits;
        }
        return text.str();
    } catch (const std::exception& e) {
        // The report's first line: the stack below it differs from road to road.
        const std::string report = e.what();
        // The exception is caught by reference, so typeid yields its dynamic type. The spelling of
        // the name depends on the compiler, which does no harm as both roads are compared within
        // one run.
        return std::string("throws ") + typeid(e).name() + ": " +
               report.substr(0, report.find('\n'));
    }
}

/// plot of `column` and plotColumn of its values, on one reused scratch.
void expectSameRoads(const PCABasisSet& b, const Coords& column, std::vector<double>& scratch,
                     const std::string& label) {
    Matrix<double> m(column.size(), 1);
    std::copy(column.begin(), column.end(), m.begin());
    const std::string plain = outcomeOf([&] { return b.plot(m); });
    // `scratch` arrives with whatever the previous call left in it, perhaps of another length or
    // from a call that threw, so the comparison also shows that old contents don't leak into the
    // scores.
    const std::string fused = outcomeOf(
        [&] { return b.plotColumn(column.data(), column.data() + column.size(), scratch); });
    // A failed ASSERT leaves only this helper. The caller's loops go on, and the label tells which
    // case failed.
    ASSERT_EQ(fused, plain) << label;
}

TEST(PCABasisSetPlotColumnTest, EqualsPlotBitForBitOnManyBasesAndStructures) {
    // The seed is fixed, so a failure can be reproduced by running the test again.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> scratch;
    int compared = 0;
    for (int b = 0; b < 40; ++b) {
        // Sizes run from 3 atoms to 63 in steps of 5, and counts from 2 structures to 7. The
        // cycles of 13 and 6 have no common factor, so the 40 rounds give 40 different pairs: b =
        // 14 gives 8 atoms and 4 structures.
        const SizeType atoms = 3 + static_cast<SizeType>(b % 13) * 5;
        const SizeType count = 2 + static_cast<SizeType>(b % 6);
        const std::vector<Coords> ensemble =
            test::ensemble(count, atoms, 0.5 + b % 4, 100 + static_cast<unsigned>(b));
        PCABasisSet full = basisOf(test::columns(ensemble));
        // Every number of kept axes, and the basis without its reference.
        std::vector<PCABasisSet> bases{full};
        // The count can be as low as 2, and a cut to 3 would then throw, hence the min. A cut to 0
        // is included as the edge case with no axes left.
        for (SizeType dim : {SizeType(0), SizeType(1), std::min<SizeType>(3, count)}) {
            // Each cut starts from a new copy of the full basis, because the axes that a cut drops
            // can't be brought back.
            PCABasisSet cut = full;
            cut.reduceDimensionality(dim);
            bases.push_back(cut);
        }
        bases.emplace_back(full.getBasisData(), Matrix<double>());
        for (const PCABasisSet& basis : bases) {
            // Twelve rounds exceed the largest count of 7, so every structure of the ensemble is
            // used at least once.
            for (int s = 0; s < 12; ++s) {
                const Coords& base = ensemble[static_cast<SizeType>(s) % count];
                // Rounds 4 and 9 shift by up to a million along each axis, where centring loses
                // many more digits and a different order of operations would show in the last
                // bits.
                const double scale = s % 5 == 4 ? 1e6 : 30.0;
                Coords c = test::moved(
                    base, test::rotation(unit(rng), unit(rng), unit(rng), 3 * unit(rng)),
                    scale * unit(rng), scale * unit(rng), scale * unit(rng));
                // The noise makes the column more than a rigid copy of a basis structure, so the
                // superposition can't fit it exactly.
                for (double& v : c) v += 0.3 * unit(rng);
                expectSameRoads(basis, c, scratch,
                                "basis " + std::to_string(b) + ", structure " + std::to_string(s));
                ++compared;
            }
        }
    }
    // The factor 5 is the full basis, its three cuts and the one without a reference. The total
    // guards against a loop that silently runs fewer rounds.
    EXPECT_EQ(compared, 40 * 5 * 12);
}

TEST(PCABasisSetPlotColumnTest, RefusesAsPlotDoes) {
    const std::vector<Coords> ensemble = test::ensemble(4, 10, 1.5, 51);
    const PCABasisSet aligned = basisOf(test::columns(ensemble));
    const PCABasisSet unaligned(aligned.getBasisData(), Matrix<double>());
    PCAResults<double> oneRowMean = aligned.getBasisData();
    // The transposed mean has the right number of values in the wrong shape, 1x30 in place of
    // 30x1, so a road that looked only at the element count would behave differently from plot.
    oneRowMean.avg = transpose(oneRowMean.avg);
    PCAResults<double> shortMean = aligned.getBasisData();
    shortMean.avg = shortMean.avg.subMatrix(0, 20, 0, 1);
    // Each odd mean is tried with and without a reference, because the superposition may refuse a
    // column before the mean is reached.
    const PCABasisSet oddMeans[] = {PCABasisSet(oneRowMean, aligned.getAligmentData()),
                                    PCABasisSet(shortMean, aligned.getAligmentData()),
                                    PCABasisSet(oneRowMean, Matrix<double>()),
                                    PCABasisSet(shortMean, Matrix<double>())};
    const Coords& good = ensemble[2];
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        Coords column;
    };
    // 27 and 33 values are still whole atoms, while 29 are not, so the lengths fail in different
    // ways. The last three cases have the right length and probe the arithmetic instead.
    const std::vector<Case> cases = {
        {"as it is", good},
        {"one atom fewer", Coords(good.begin(), good.end() - 3)},
        {"one atom more",
         [&] {
             Coords c = good;
             c.insert(c.end(), {1, 2, 3});
             return c;
         }()},
        {"one value fewer", Coords(good.begin(), good.end() - 1)},
        {"a single atom", Coords(good.begin(), good.begin() + 3)},
        {"a nan",
         [&] {
             Coords c = good;
             // Index 4 is the second coordinate of the second atom. One NaN is enough to spread
             // through the centring sums, and both roads must then end in the same bits or the
             // same exception.
             c[4] = nan;
             return c;
         }()},
        {"an infinity",
         [&] {
             Coords c = good;
             c[9] = -inf;
             return c;
         }()},
        {"overflowing values",
         [&] {
             Coords c = good;
             // A coordinate of 2 becomes 2e300, which is still finite, but its square of 4e600
             // does not fit a double. The overflow therefore arises inside the calculation and not
             // in the input.
             for (double& v : c) v *= 1e300;
             return c;
         }()},
    };
    std::vector<double> scratch;
    for (const Case& c : cases) {
        expectSameRoads(aligned, c.column, scratch, std::string("aligned, ") + c.label);
        expectSameRoads(unaligned, c.column, scratch, std::string("unaligned, ") + c.label);
        for (const PCABasisSet& b : oddMeans) {
            expectSameRoads(b, c.column, scratch, std::string("odd mean, ") + c.label);
        }
    }
    // The messages are those of the superposition and of the product.
    Coords shorter(good.begin(), good.end() - 3);
    // Comparing the roads with each other would also pass if both reported the same wrong error,
    // so the type and text are pinned here for the aligned and the unaligned basis.
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { aligned.plotColumn(shorter.data(), shorter.data() + shorter.size(), scratch); },
        "IllegalArgumentException: Collections of different size: 30, 27, 27, 27"));
    EXPECT_TRUE(test::throwsWithHeadline<IncompatibleMatriciesException>(
        [&] { unaligned.plotColumn(shorter.data(), shorter.data() + shorter.size(), scratch); },
        "IncompatibleMatriciesException: (*) col_m1 != row_m2"));
}

// --- The rules of how the blocks' shapes fit together ----------------------------------------

using Rule = PCABasisSet::ShapeRule;
using Shape = PCABasisSet::BlockShape;

// Rule::none is left out because it stands for no broken rule and is checked separately. A new
// rule has to be added here, or the tests that loop over this array won't cover it.
const Rule c_allRules[] = {Rule::meanNotEmpty,
                           Rule::meanOneColumn,
                           Rule::axesNotEmpty,
                           Rule::axesPerMean,
                           Rule::scoresPerAxis,
                           Rule::singularValuesOneRow,
                           Rule::singularValuesAtMostAxes,
                           Rule::singularValuesPerAxesAndV,
                           Rule::vPerScores,
                           Rule::referenceOneColumn,
                           Rule::referencePerMean,
                           Rule::referenceWholeAtoms};

// A basis of 2 atoms and 3 structures with 2 components, as computed.
PCABasisSet::Shapes fittingShapes() {
    // Shapes are rows, then columns. The 6 rows of avg, u and alignment are 2 atoms of 3
    // coordinates; results, sDiag and u share the 2 columns of the components; results and v share
    // the 3 rows of the structures. The cases below disturb these ties.
    PCABasisSet::Shapes s;
    s.avg = Shape{6, 1};
    s.results = Shape{3, 2};
    s.sDiag = Shape{1, 2};
    s.u = Shape{6, 2};
    s.v = Shape{3, 2};
    s.alignment = Shape{6, 1};
    return s;
}

// `change` edits the fitting shapes in place. It is a plain function pointer, so the lambdas given
// to it can't capture anything.
struct ShapeRuleCase {
    const char* label;
    void (*change)(PCABasisSet::Shapes&);
    std::vector<Rule> broken;  // every rule the changed shapes break
};
void PrintTo(const ShapeRuleCase& c, std::ostream* os) { *os << c.label; }

class PCABasisShapeRuleTest : public ::testing::TestWithParam<ShapeRuleCase> {};

TEST_P(PCABasisShapeRuleTest, BreaksExactlyTheRulesItsShapesDoNotKeep) {
    PCABasisSet::Shapes s = fittingShapes();
    GetParam().change(s);
    const std::vector<Rule>& broken = GetParam().broken;
    for (const Rule rule : c_allRules) {
        // True when the rule is not listed, that is, when it should be kept. Rules missing from
        // the list are thus tested as well, and a case fails if its change breaks one rule more
        // than it names.
        const bool expected = std::find(broken.begin(), broken.end(), rule) == broken.end();
        EXPECT_EQ(PCABasisSet::keeps(s, rule), expected) << "rule " << static_cast<int>(rule);
    }
    EXPECT_TRUE(PCABasisSet::keeps(s, Rule::none));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PCABasisShapeRuleTest,
    ::testing::Values(
        ShapeRuleCase{"computedBasis", [](PCABasisSet::Shapes&) {}, {}},
        ShapeRuleCase{"emptyMean",
                      [](PCABasisSet::Shapes& s) {
                          // Zero rows no longer match the 6 of the axes and of the reference, so
                          // two rules fail along with the mean's own. The single column still
                          // satisfies meanOneColumn.
                          s.avg = Shape{0, 1};
                      },
                      {Rule::meanNotEmpty, Rule::axesPerMean, Rule::referencePerMean}},
        ShapeRuleCase{"meanOfTwoColumns",
                      [](PCABasisSet::Shapes& s) {
                          s.avg = Shape{6, 2};
                      },
                      {Rule::meanOneColumn}},
        ShapeRuleCase{"noAxes",
                      [](PCABasisSet::Shapes& s) {
                          // With no axes, the 2 columns of scores and the 2 singular values have
                          // nothing to belong to, so the rules that tie them to the axes fail too.
                          s.u = Shape{6, 0};
                      },
                      {Rule::axesNotEmpty, Rule::scoresPerAxis, Rule::singularValuesAtMostAxes,
                       Rule::singularValuesPerAxesAndV}},
        ShapeRuleCase{"axesOfAnotherLength",
                      [](PCABasisSet::Shapes& s) {
                          s.u = Shape{5, 2};
                      },
                      {Rule::axesPerMean}},
        ShapeRuleCase{"scoresOnOtherAxes",
                      [](PCABasisSet::Shapes& s) {
                          s.results = Shape{3, 3};
                      },
                      {Rule::scoresPerAxis}},
        ShapeRuleCase{"noScoresFitAnyAxesButNotV",
                      [](PCABasisSet::Shapes& s) {
                          // Empty scores are exempt from matching the axes, but v still has 3 rows
                          // against their 0.
                          s.results = Shape{0, 0};
                      },
                      {Rule::vPerScores}},
        ShapeRuleCase{"singularValuesOnTwoRows",
                      [](PCABasisSet::Shapes& s) {
                          s.sDiag = Shape{2, 2};
                      },
                      {Rule::singularValuesOneRow}},
        ShapeRuleCase{"moreSingularValuesThanAxes",
                      [](PCABasisSet::Shapes& s) {
                          s.sDiag = Shape{1, 3};
                      },
                      {Rule::singularValuesAtMostAxes, Rule::singularValuesPerAxesAndV}},
        ShapeRuleCase{"fewerSingularValuesThanAxesAndV",
                      [](PCABasisSet::Shapes& s) {
                          // One value is within the limit of 2 axes, so only the stricter rule
                          // fails.
                          s.sDiag = Shape{1, 1};
                      },
                      {Rule::singularValuesPerAxesAndV}},
        ShapeRuleCase{"noSingularValues",
                      [](PCABasisSet::Shapes& s) {
                          // Having no singular values at all does not count against
                          // singularValuesOneRow, though the block has no row.
                          s.sDiag = Shape{0, 0};
                      },
                      {Rule::singularValuesPerAxesAndV}},
        ShapeRuleCase{"vOfOtherStructures",
                      [](PCABasisSet::Shapes& s) {
                          s.v = Shape{2, 2};
                      },
                      {Rule::vPerScores}},
        ShapeRuleCase{"referenceOfTwoColumns",
                      [](PCABasisSet::Shapes& s) {
                          s.alignment = Shape{6, 2};
                      },
                      {Rule::referenceOneColumn}},
        ShapeRuleCase{"referenceOfAnotherLength",
                      [](PCABasisSet::Shapes& s) {
                          // Three rows are one whole atom, so referenceWholeAtoms holds and only
                          // the length against the mean is wrong.
                          s.alignment = Shape{3, 1};
                      },
                      {Rule::referencePerMean}},
        ShapeRuleCase{"referenceNotWholeAtoms",
                      [](PCABasisSet::Shapes& s) {
                          // Mean, axes and reference all change to 4 rows so that they still agree
                          // with each other. What remains is that 4 is not a multiple of 3.
                          s.avg = Shape{4, 1};
                          s.u = Shape{4, 2};
                          s.alignment = Shape{4, 1};
                      },
                      {Rule::referenceWholeAtoms}},
        ShapeRuleCase{"notWholeAtomsWithoutReference",
                      [](PCABasisSet::Shapes& s) {
                          s.avg = Shape{4, 1};
                          s.u = Shape{4, 2};
                          // An empty reference satisfies all three reference rules, and the same 4
                          // rows that failed in the case above are then accepted.
                          s.alignment = Shape{0, 0};
                      },
                      {}}));

TEST(PCABasisShapeRuleTest, FirstBrokenRuleIsTheFirstInTheCallersOrder) {
    PCABasisSet::Shapes s = fittingShapes();
    EXPECT_EQ(PCABasisSet::firstBrokenRule(s, {Rule::meanOneColumn, Rule::vPerScores}), Rule::none);
    s.sDiag = Shape{2, 2};
    s.v = Shape{2, 2};
    // Both shapes are broken by now. The same two rules in the opposite order give the other
    // answer below, so a caller's order decides which fault is reported.
    EXPECT_EQ(PCABasisSet::firstBrokenRule(s, {Rule::vPerScores, Rule::singularValuesOneRow}),
              Rule::vPerScores);
    EXPECT_EQ(PCABasisSet::firstBrokenRule(s, {Rule::singularValuesOneRow, Rule::vPerScores}),
              Rule::singularValuesOneRow);
    // Two rules are broken, yet the answer is none, because only the rules passed in are looked
    // at.
    EXPECT_EQ(PCABasisSet::firstBrokenRule(s, {Rule::meanOneColumn}), Rule::none);
}

TEST_F(PCABasisSetTest, ShapesOfAComputedAndACutBasisKeepTheirRules) {
    const PCABasisSet::Shapes s =
        PCABasisSet::shapesOf(basis.getBasisData(), basis.getAligmentData());
    EXPECT_EQ(s.avg.rows, basis.getBasisData().avg.rows());
    EXPECT_EQ(s.u.cols, basis.getBasisData().svd.u.cols());
    EXPECT_EQ(s.v.rows, basis.getBasisData().svd.v.rows());
    EXPECT_EQ(s.alignment.rows, basis.getAligmentData().rows());
    // The uncut basis keeps every rule in the array, including singularValuesPerAxesAndV, although
    // it has 30 axes for 4 components.
    for (const Rule rule : c_allRules) EXPECT_TRUE(PCABasisSet::keeps(s, rule));
    // A cut basis, which an archive may hold, keeps the rules the archive's loader checks.
    PCABasisSet cut = basis;
    cut.reduceDimensionality(1);
    const PCABasisSet::Shapes c = PCABasisSet::shapesOf(cut.getBasisData(), cut.getAligmentData());
    // singularValuesPerAxesAndV is the one rule of the array not listed, so nothing is claimed
    // about it for a cut basis.
    EXPECT_EQ(PCABasisSet::firstBrokenRule(
                  c, {Rule::meanNotEmpty, Rule::meanOneColumn, Rule::axesNotEmpty,
                      Rule::axesPerMean, Rule::scoresPerAxis, Rule::singularValuesOneRow,
                      Rule::singularValuesAtMostAxes, Rule::vPerScores, Rule::referenceOneColumn,
                      Rule::referencePerMean, Rule::referenceWholeAtoms}),
              Rule::none);
}

}  // namespace
}  // namespace LAPACK
}  // namespace vexa
