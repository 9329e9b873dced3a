// What the components of a basis mean: per-residue loadings and RMSF worked by hand on a
// two-residue basis and checked on a computed basis against the plain RMSF of the superposed
// ensemble; the structures of a motion along a component; the motion file's name; the
// extreme structures of each component on rows whose order, ties and missing scores are known.
#include "vexa/Math/LAPACK/PCAMeaning.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/StructureFixtures.h"
#include "support/TestSupport.h"
#include "vexa/Math/LAPACK/LinearAlgebra.h"

namespace vexa {
namespace LAPACK {
namespace {

// A basis of 3 atoms and 2 components with every axis element 0 or +-0.5, so that shares and
// variances are exact: sigma 4 and 2 over N = 3 structures give score variances 8 and 2.
// PC1: atoms (0.5, 0.5, 0), (0, 0, 0.5), (0.5, 0, 0); PC2: (0.5, -0.5, 0), (0, 0, 0),
// (0, 0.5, 0.5).
PCABasisSet handBasis() {
    PCAResults<double> b;
    b.avg = Matrix<double>(9, 1);
    for (SizeType i = 0; i < 9; ++i) b.avg(i, 0) = static_cast<double>(i);
    b.results = Matrix<double>(3, 2);
    b.results.fill(0.0);
    b.svd.sDiag = Matrix<double>(1, 2);
    b.svd.sDiag(0, 0) = 4.0;
    b.svd.sDiag(0, 1) = 2.0;
    b.svd.u = Matrix<double>(9, 2);
    const double u[9][2] = {{0.5, 0.5}, {0.5, -0.5}, {0, 0},   {0, 0},  {0, 0},
                            {0.5, 0},   {0.5, 0},    {0, 0.5}, {0, 0.5}};
    for (SizeType i = 0; i < 9; ++i) {
        for (SizeType k = 0; k < 2; ++k) b.svd.u(i, k) = u[i][k];
    }
    return PCABasisSet(b, Matrix<double>());
}

// Two atoms in residue 7, one in residue 8, whose name keeps its case.
const std::vector<ResidueLabel> c_handLabels = {{'A', 7, "ALA"}, {'A', 7, "ALA"}, {'A', 8, "Hsd"}};

TEST(ResidueLoadingsTest, HandWorkedTwoResidues) {
    const std::vector<ResidueLoading> rows = residueLoadings(handBasis(), 2, c_handLabels);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].residue, (ResidueLabel{'A', 7, "ALA"}));
    EXPECT_EQ(rows[0].atoms, 2u);
    EXPECT_EQ(rows[0].shares, (std::vector<double>{0.75, 0.5}));
    // (8 * 0.75 + 2 * 0.5) / 2 atoms.
    EXPECT_DOUBLE_EQ(rows[0].rmsf, std::sqrt(3.5));
    EXPECT_EQ(rows[1].residue, (ResidueLabel{'A', 8, "Hsd"}));
    EXPECT_EQ(rows[1].atoms, 1u);
    EXPECT_EQ(rows[1].shares, (std::vector<double>{0.25, 0.5}));
    EXPECT_DOUBLE_EQ(rows[1].rmsf, std::sqrt(3.0));

    // Over PC1 alone: 8 * 0.75 / 2 and 8 * 0.25.
    const std::vector<ResidueLoading> first = residueLoadings(handBasis(), 1, c_handLabels);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].shares, (std::vector<double>{0.75}));
    EXPECT_DOUBLE_EQ(first[0].rmsf, std::sqrt(3.0));
    EXPECT_DOUBLE_EQ(first[1].rmsf, std::sqrt(2.0));
}

TEST(ResidueLoadingsTest, TableHasTheHeaderEighteenDigitsAndNamesAsTheyAre) {
    std::ostringstream out;
    out.precision(3);  // the caller's stream settings take no part
    writeResidueLoadings(out, residueLoadings(handBasis(), 2, c_handLabels), 2);
    EXPECT_EQ(out.str(),
              "chain,residue,resname,PC1,PC2,RMSF\n"
              "A,7,ALA,0.75,0.5,1.87082869338697066\n"
              "A,8,Hsd,0.25,0.5,1.73205080756887719\n");
    EXPECT_EQ(out.precision(), 3);

    // Without a chain the field is empty; with no components only the RMSF, which is 0.
    std::ostringstream none;
    writeResidueLoadings(
        none,
        residueLoadings(handBasis(), 0, {{'\0', 1, "gly"}, {'\0', 1, "gly"}, {'\0', 2, "x,y"}}), 0);
    EXPECT_EQ(none.str(), "chain,residue,resname,RMSF\n,1,gly,0\n,2,x,y,0\n");
}

TEST(ResidueLoadingsTest, AtomsOfOneLabelMakeOneResidueWhereverTheyStand) {
    // Atoms 0 and 2 share a label: one row in the place of its first atom.
    const std::vector<ResidueLoading> rows =
        residueLoadings(handBasis(), 2, {{'B', 1, "GLY"}, {'C', 1, "GLY"}, {'B', 1, "GLY"}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].residue.chain, 'B');
    EXPECT_EQ(rows[0].atoms, 2u);
    EXPECT_EQ(rows[0].shares, (std::vector<double>{0.75, 1.0}));
    EXPECT_EQ(rows[1].residue.chain, 'C');
    EXPECT_EQ(rows[1].shares, (std::vector<double>{0.25, 0.0}));
}

// A computed basis of 6 structures of 7 atoms in residues of 3, 1 and 3 atoms.
class ComputedLoadingsTest : public ::testing::Test {
protected:
    Matrix<double> coords = test::columns(test::ensemble(6, 7, 1.5, 91));
    PCABasisSet basis = test::basisOf(coords);
    std::vector<ResidueLabel> labels = {{'A', 1, "SER"}, {'A', 1, "SER"}, {'A', 1, "SER"},
                                        {'A', 2, "GLY"}, {'A', 3, "LYS"}, {'A', 3, "LYS"},
                                        {'A', 3, "LYS"}};
};

TEST_F(ComputedLoadingsTest, SharesOfEveryComponentAddUpToOne) {
    const SizeType d = basisComponents(basis);
    ASSERT_EQ(d, 6u);
    const std::vector<ResidueLoading> rows = residueLoadings(basis, d, labels);
    ASSERT_EQ(rows.size(), 3u);
    for (SizeType k = 0; k < d; ++k) {
        double sum = 0.0;
        for (const ResidueLoading& r : rows) {
            EXPECT_GE(r.shares[k], 0.0);
            sum += r.shares[k];
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << "PC" << k + 1;
    }
}

TEST_F(ComputedLoadingsTest, RMSFOverEveryComponentIsThatOfTheSuperposedEnsemble) {
    // The spread of each coordinate about its mean, straight from the superposed structures.
    const Matrix<double> aligned = alignMatrixCol(coords, 0);
    const SizeType n = aligned.cols();
    std::vector<double> sum(3, 0.0);
    std::vector<double> count(3, 0.0);
    const SizeType residueOf[7] = {0, 0, 0, 1, 2, 2, 2};
    for (SizeType atom = 0; atom < 7; ++atom) {
        for (SizeType c = 0; c < 3; ++c) {
            const SizeType i = 3 * atom + c;
            double mean = 0.0;
            for (SizeType j = 0; j < n; ++j) mean += aligned(i, j);
            mean /= static_cast<double>(n);
            for (SizeType j = 0; j < n; ++j) {
                sum[residueOf[atom]] +=
                    (aligned(i, j) - mean) * (aligned(i, j) - mean) / static_cast<double>(n - 1);
            }
        }
        count[residueOf[atom]] += 1.0;
    }
    const std::vector<ResidueLoading> rows = residueLoadings(basis, basisComponents(basis), labels);
    ASSERT_EQ(rows.size(), 3u);
    for (SizeType r = 0; r < 3; ++r) {
        EXPECT_NEAR(rows[r].rmsf, std::sqrt(sum[r] / count[r]), 1e-10) << "residue " << r + 1;
        EXPECT_EQ(static_cast<double>(rows[r].atoms), count[r]);
    }
    // Fewer components explain less of the spread.
    const std::vector<ResidueLoading> two = residueLoadings(basis, 2, labels);
    for (SizeType r = 0; r < 3; ++r) EXPECT_LE(two[r].rmsf, rows[r].rmsf + 1e-12);
}

TEST_F(ComputedLoadingsTest, DefaultComponentsAreTenOrAllThereAre) {
    EXPECT_EQ(defaultLoadingComponents(basis), 6u);
    const PCABasisSet wide = test::basisOf(test::columns(test::ensemble(14, 7, 1.5, 92)));
    EXPECT_EQ(basisComponents(wide), 14u);
    EXPECT_EQ(defaultLoadingComponents(wide), 10u);
    PCABasisSet cut(basis);
    cut.reduceDimensionality(2);
    EXPECT_EQ(defaultLoadingComponents(cut), 2u);
}

TEST_F(ComputedLoadingsTest, RefusesWhatDoesNotFit) {
    EXPECT_TRUE(test::throwsWithHeadline<IndexOutOfBoundsException>(
        [&] { residueLoadings(basis, 7, labels); },
        "IndexOutOfBoundsException: The basis has 6 components, not 7"));
    labels.pop_back();
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { residueLoadings(basis, 2, labels); },
        "IllegalArgumentException: The basis has 21 coordinates, the cut 18 (6 atoms)"));
    std::ostringstream out;
    std::vector<ResidueLoading> rows = residueLoadings(handBasis(), 2, c_handLabels);
    EXPECT_THROW(writeResidueLoadings(out, rows, 1), IllegalArgumentException);
    EXPECT_EQ(out.str(), "");
}

TEST(PCAMeaningSpreadTest, FewerThanTwoStructuresHaveNoSpread) {
    PCAResults<double> b = handBasis().getBasisData();
    b.results = Matrix<double>(1, 2);
    const PCABasisSet one(b, Matrix<double>());
    const std::string headline =
        "IllegalArgumentException: The spread of a component needs the scores of at least 2 "
        "structures; the basis holds 1";
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { residueLoadings(one, 1, c_handLabels); }, headline));
    EXPECT_TRUE(
        test::throwsWithHeadline<IllegalArgumentException>([&] { scoreSpread(one, 1); }, headline));
}

// ---------------------------------------------------------------------------------------------
// Motion along a component

struct MotionCase {
    const char* label;
    SizeType steps;
    std::vector<double> positions;
};
void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.label; }

class MotionTest : public ::testing::TestWithParam<MotionCase> {};

TEST_P(MotionTest, MeanMovedAlongTheAxisByStandardDeviationsOfTheScores) {
    const MotionCase& c = GetParam();
    const PCABasisSet basis = handBasis();
    for (SizeType pc = 1; pc <= 2; ++pc) {
        // sigma / sqrt(N - 1): 4 / sqrt(2) and 2 / sqrt(2).
        const double s = (pc == 1 ? 4.0 : 2.0) / std::sqrt(2.0);
        EXPECT_DOUBLE_EQ(scoreSpread(basis, pc), s);
        const Matrix<double> m = motionCoordinates(basis, pc, c.steps);
        ASSERT_EQ(m.rows(), 9u);
        ASSERT_EQ(m.cols(), c.steps);
        for (SizeType j = 0; j < c.steps; ++j) {
            EXPECT_DOUBLE_EQ(motionPosition(j, c.steps), c.positions[j]) << j;
            for (SizeType i = 0; i < 9; ++i) {
                EXPECT_NEAR(m(i, j),
                            static_cast<double>(i) +
                                c.positions[j] * s * basis.getBasisData().svd.u(i, pc - 1),
                            1e-14)
                    << "PC" << pc << " structure " << j << " coordinate " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MotionTest,
    ::testing::Values(MotionCase{"twoEnds", 2, {-2, 2}}, MotionCase{"five", 5, {-2, -1, 0, 1, 2}},
                      MotionCase{
                          "eleven", 11, {-2, -1.6, -1.2, -0.8, -0.4, 0, 0.4, 0.8, 1.2, 1.6, 2}}));

TEST(MotionTest, DefaultIsElevenAndTheMiddleIsTheMean) {
    EXPECT_EQ(c_motionSteps, 11u);
    const Matrix<double> m = motionCoordinates(handBasis(), 1, c_motionSteps);
    for (SizeType i = 0; i < 9; ++i) EXPECT_EQ(m(i, 5), static_cast<double>(i));
}

TEST(MotionTest, RefusesTooFewStepsAndComponentsItDoesNotHave) {
    const PCABasisSet basis = handBasis();
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { motionCoordinates(basis, 1, 1); },
        "IllegalArgumentException: A motion needs at least 2 structures, not 1"));
    EXPECT_TRUE(test::throwsWithHeadline<IndexOutOfBoundsException>(
        [&] { motionCoordinates(basis, 0, 5); },
        "IndexOutOfBoundsException: Components count from 1 (PC1)"));
    EXPECT_TRUE(test::throwsWithHeadline<IndexOutOfBoundsException>(
        [&] { motionCoordinates(basis, 3, 5); },
        "IndexOutOfBoundsException: The basis has 2 components, not 3"));
}

struct FileNameCase {
    const char* name;
    SizeType pc;
    const char* expected;
};
void PrintTo(const FileNameCase& c, std::ostream* os) { *os << c.name << " PC" << c.pc; }

class ComponentFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(ComponentFileNameTest, ComponentBeforeTheExtension) {
    const FileNameCase& c = GetParam();
    EXPECT_EQ(componentFileName(c.name, c.pc), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComponentFileNameTest,
                         ::testing::Values(FileNameCase{"motion.pdb", 1, "motion_PC1.pdb"},
                                           FileNameCase{"motion", 3, "motion_PC3"},
                                           FileNameCase{"a.b.pdb", 12, "a.b_PC12.pdb"},
                                           FileNameCase{"/tmp/out.d/motion", 2,
                                                        "/tmp/out.d/motion_PC2"},
                                           FileNameCase{"out.d/m.PDB", 2, "out.d/m_PC2.PDB"},
                                           FileNameCase{"dir/.motion", 1, "dir/.motion_PC1"},
                                           FileNameCase{".pdb", 1, ".pdb_PC1"}));

// ---------------------------------------------------------------------------------------------
// Extreme decoys

constexpr double c_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double c_inf = std::numeric_limits<double>::infinity();

// PC1 runs from 0 to 10, so the ends take values up to 1 and from 9. b and c tie at the low
// end (b first), d and e at the high end (d first); a lies right on the edge of the low end
// and ties g on score (a first); d would be best at the high end had it a score, b with its
// NaN score, h with its infinite values. PC2 runs from 5 to 7; f has no value for it and e,
// alone at the high end, no score. No row reaches PC3.
const std::vector<FigureRow> c_rows = {
    {"a", {1.0, 5.0}, -10.0, true}, {"b", {0.0, c_nan}, c_nan, true},
    {"c", {0.0, 5.0}, -5.0, true},  {"d", {10.0, 5.0}, -100.0, false},
    {"e", {10.0, 7.0}, 3.0, false}, {"f", {9.5}, 1.0, true},
    {"g", {0.5, 5.0}, -10.0, true}, {"h", {-c_inf, c_inf}, -1000.0, true},
    {"i", {5.0, 6.0}, -c_inf, true}};

TEST(ComponentExtremesTest, EndsTiesAndBestScoredNearThem) {
    const std::vector<ComponentExtremes> e = componentExtremes(c_rows, 3);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].lowest, 1u);
    EXPECT_EQ(e[0].highest, 3u);
    EXPECT_EQ(e[0].bestNearLowest, 0u);
    EXPECT_EQ(e[0].bestNearHighest, 5u);
    EXPECT_EQ(e[1].lowest, 0u);
    EXPECT_EQ(e[1].highest, 4u);
    EXPECT_EQ(e[1].bestNearLowest, 0u);
    EXPECT_EQ(e[1].bestNearHighest, ComponentExtremes::c_noRow);
    EXPECT_EQ(e[2].lowest, ComponentExtremes::c_noRow);
    EXPECT_EQ(e[2].bestNearLowest, ComponentExtremes::c_noRow);

    std::ostringstream out;
    writeComponentExtremes(out, c_rows, e);
    EXPECT_EQ(out.str(),
              "PC,lowest,highest,best_near_lowest,best_near_highest\n"
              "PC1,b,d,a,f\n"
              "PC2,a,e,a,\n"
              "PC3,,,,\n");
}

TEST(ComponentExtremesTest, EqualValuesAreNearBothEnds) {
    const std::vector<FigureRow> rows = {
        {"x", {2.0}, 4.0, true}, {"y", {2.0}, -1.0, true}, {"z", {2.0}, 0.0, true}};
    std::ostringstream out;
    writeComponentExtremes(out, rows, componentExtremes(rows, 1));
    EXPECT_EQ(out.str(), "PC,lowest,highest,best_near_lowest,best_near_highest\nPC1,x,x,y,y\n");
}

TEST(ComponentExtremesTest, NoRowsNoNamesAndForeignIndicesRefused) {
    std::ostringstream out;
    writeComponentExtremes(out, {}, componentExtremes({}, 2));
    EXPECT_EQ(out.str(),
              "PC,lowest,highest,best_near_lowest,best_near_highest\nPC1,,,,\nPC2,,,,\n");
    std::ostringstream refused;
    ComponentExtremes foreign;
    foreign.highest = 3;
    EXPECT_THROW(writeComponentExtremes(refused, {{"a", {1.0}, 0.0, false}}, {foreign}),
                 IllegalArgumentException);
    EXPECT_EQ(refused.str(), "");
}

}  // namespace
}  // namespace LAPACK
}  // namespace vexa
