// The PCA basis set: structures are superposed on the basis reference before they are
// projected, so a basis structure gives its own scores in any position; recover undoes the
// projection in the superposed frame; the cut keeps the first components.
#include "vexa/Math/LAPACK/PCABasisSet.h"

#include <cmath>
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

class PCABasisSetTest : public ::testing::Test {
protected:
    std::vector<Coords> structures = test::ensemble(4, 10, 1.5, 51);
    Matrix<double> coords = test::columns(structures);
    PCABasisSet basis = basisOf(coords);
};

TEST(PCABasisSetDefaultTest, IsEmpty) {
    const PCABasisSet b;
    EXPECT_EQ(b.dimensionality(), 0u);
    EXPECT_TRUE(b.getAligmentData().empty());
    EXPECT_TRUE(b.getBasisData().results.empty());
    EXPECT_TRUE(b.getBasisData().svd.u.empty());
}

TEST_F(PCABasisSetTest, KeepsItsPartsAndCountsTheComponents) {
    EXPECT_EQ(basis.dimensionality(), 4u);
    const Matrix<double>& ref = basis.getAligmentData();
    ASSERT_EQ(ref.rows(), 30u);
    ASSERT_EQ(ref.cols(), 1u);
    const Coords centredFirst = test::centred(structures[0]);
    for (SizeType i = 0; i < 30; ++i) EXPECT_NEAR(ref(i, 0), centredFirst[i], 1e-12);
}

struct PositionCase {
    const char* label;
    SizeType structure;
    double axis[3];
    double angle;
    double shift[3];
};
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.label; }

class PCABasisSetPositionTest : public PCABasisSetTest,
                                public ::testing::WithParamInterface<PositionCase> {};

TEST_P(PCABasisSetPositionTest, BasisStructureInAnyPositionGivesItsRowOfScores) {
    const PositionCase& c = GetParam();
    const Coords placed = test::moved(structures[c.structure],
                                      test::rotation(c.axis[0], c.axis[1], c.axis[2], c.angle),
                                      c.shift[0], c.shift[1], c.shift[2]);
    const Matrix<double> scores = basis.plot(test::columns({placed}));
    ASSERT_EQ(scores.rows(), 1u);
    ASSERT_EQ(scores.cols(), 30u);
    expectMatrixNear(scores, basis.getBasisData().results.subMatrixOneRow(c.structure), 1e-8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PCABasisSetPositionTest,
    ::testing::Values(PositionCase{"referenceAsGiven", 0, {1, 0, 0}, 0.0, {0, 0, 0}},
                      PositionCase{"referenceTurnedAndShifted", 0, {0, 1, 1}, 2.5, {30, -4, 8}},
                      PositionCase{"secondTurnedAboutZ", 1, {0, 0, 1}, M_PI / 2, {1, 1, 1}},
                      PositionCase{"lastTurnedAboutOblique", 3, {-1, 2, 0.5}, -1.2, {0, 0, -50}}));

TEST_F(PCABasisSetTest, PlotsSeveralStructuresAtOnceOneRowEach) {
    const Matrix<double> scores = basis.plot(coords);
    expectMatrixNear(scores, basis.getBasisData().results, 1e-8);
}

TEST_F(PCABasisSetTest, RecoverOfPlotGivesTheSuperposedCoordinates) {
    const Matrix<double> back = basis.recover(basis.plot(coords));
    expectMatrixNear(back, alignMatrixCol(coords, 0), 1e-8);
}

TEST_F(PCABasisSetTest, RigidCopyOfTheReferenceHasTheReferencesScores) {
    const Coords copy = test::moved(structures[0], test::rotation(3, 1, -2, 0.9), -7, 2, 11);
    expectMatrixNear(basis.plot(test::columns({copy})), basis.plot(test::columns({structures[0]})),
                     1e-8);
}

TEST_F(PCABasisSetTest, ReduceDimensionalityKeepsTheFirstScoresAndTheReference) {
    const Matrix<double> fullScores = basis.plot(test::columns({structures[2]}));
    const Matrix<double> reference = basis.getAligmentData();
    basis.reduceDimensionality(2);
    EXPECT_EQ(basis.dimensionality(), 2u);
    EXPECT_TRUE(basis.getAligmentData().equals(reference));
    const Matrix<double> scores = basis.plot(test::columns({structures[2]}));
    ASSERT_EQ(scores.rows(), 1u);
    ASSERT_EQ(scores.cols(), 2u);
    EXPECT_NEAR(scores(0, 0), fullScores(0, 0), 1e-9);
    EXPECT_NEAR(scores(0, 1), fullScores(0, 1), 1e-9);
}

TEST_F(PCABasisSetTest, ReduceDimensionalityBeyondTheComponentsThrowsAndKeepsTheBasis) {
    EXPECT_THROW(basis.reduceDimensionality(5), IndexOutOfBoundsException);
    EXPECT_EQ(basis.dimensionality(), 4u);
    EXPECT_EQ(basis.getBasisData().svd.u.cols(), 30u);
}

TEST_F(PCABasisSetTest, StructureWithOneAtomFewerIsRefusedBySuperposition) {
    const Coords shorter(structures[1].begin(), structures[1].end() - 3);
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { basis.plot(test::columns({shorter})); },
        "IllegalArgumentException: Collections of different size: 30, 27, 27, 27"));
}

TEST_F(PCABasisSetTest, WithoutReferenceTheInputIsProjectedAsItIs) {
    const PCABasisSet unaligned(basis.getBasisData(), Matrix<double>());
    const Coords moved = test::moved(structures[1], test::rotation(1, 0, 0, 1.0), 5, 5, 5);
    const Matrix<double> p = test::columns({moved});
    expectMatrixNear(unaligned.plot(p), pcaBasisPlot(basis.getBasisData(), p), 0.0);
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
    moved = std::move(copy);
    EXPECT_TRUE(moved.plot(p).equals(expected));
    EXPECT_EQ(moved.dimensionality(), 4u);
    PCABasisSet assigned;
    assigned = basis;
    EXPECT_TRUE(assigned.getAligmentData().equals(basis.getAligmentData()));
}

}  // namespace
}  // namespace LAPACK
}  // namespace vexa
