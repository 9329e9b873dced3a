// Tests of the LAPACK decompositions with numbers: the singular value decomposition restores
// its input and has the promised shapes and order, the eigen pairs satisfy their equations,
// and LAPACK's refusals arrive as exceptions rather than ending the process.
#include "vexa/Math/LAPACK/LinearAlgebra.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "support/MatrixFixtures.h"
#include "support/TestSupport.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Math/Statistics/MatrixCalc.h"

namespace vexa {
namespace LAPACK {
namespace {

using test::fromRows;

void expectNear(const Matrix<double>& a, const Matrix<double>& b, double tolerance) {
    ASSERT_EQ(a.rows(), b.rows());
    ASSERT_EQ(a.cols(), b.cols());
    for (SizeType i = 0; i < a.rows(); ++i) {
        for (SizeType j = 0; j < a.cols(); ++j) {
            EXPECT_NEAR(a(i, j), b(i, j), tolerance) << "at (" << i << ", " << j << ")";
        }
    }
}

Matrix<double> identity(SizeType n) {
    Matrix<double> one(1, n);
    one.fill(1.0);
    return diagonalize(one, 0.0, n, n);
}

// A reference LAPACK stops the whole process (with exit status 0) on an illegal argument
// unless its error handler is replaced. Turn such an exit into a failing status, so that the
// test cannot pass by quietly ending the test program.
bool g_insideLapack = false;
void failIfInsideLapack() {
    if (g_insideLapack) std::_Exit(1);
}
template <class F>
void guardedCall(F f) {
    static const bool registered = (std::atexit(failIfInsideLapack), true);
    (void)registered;
    g_insideLapack = true;
    try {
        f();
    } catch (...) {
        g_insideLapack = false;
        throw;
    }
    g_insideLapack = false;
}

// ---------------------------------------------------------------------------------------------
// Singular value decomposition

struct SvdCase {
    const char* label;
    SizeType rows, cols;
    std::vector<double> values;
};
void PrintTo(const SvdCase& c, std::ostream* os) { *os << c.label; }

class SvdRestoresInputTest : public ::testing::TestWithParam<SvdCase> {};

TEST_P(SvdRestoresInputTest, ShapesAndProductOfTheFactors) {
    const SvdCase& p = GetParam();
    const Matrix<double> m = fromRows(p.rows, p.cols, p.values);
    const Matrix<double> before = m;
    const SVDValues<double> svd = singularValueDecompositionDGE(m);
    const SizeType k = std::min(p.rows, p.cols);
    EXPECT_EQ(svd.sDiag.rows(), 1u);
    EXPECT_EQ(svd.sDiag.cols(), k);
    EXPECT_EQ(svd.u.rows(), p.rows);
    EXPECT_EQ(svd.u.cols(), p.rows);
    EXPECT_EQ(svd.v.rows(), p.cols);
    EXPECT_EQ(svd.v.cols(), p.cols);
    for (SizeType i = 1; i < k; ++i) EXPECT_GE(svd.sDiag(0, i - 1), svd.sDiag(0, i));

    const Matrix<double> d = diagonalize(svd.sDiag, 0.0, p.rows, p.cols);
    expectNear(svd.u * d * transpose(svd.v), m, 1e-12);
    // Both factors are orthogonal; v is V itself, its columns the right singular vectors.
    expectNear(transpose(svd.u) * svd.u, identity(p.rows), 1e-12);
    expectNear(transpose(svd.v) * svd.v, identity(p.cols), 1e-12);
    for (SizeType j = 0; j < k; ++j) {
        const Matrix<double> mv = m * svd.v.subMatrixOneCol(j);
        const Matrix<double> su = svd.u.subMatrixOneCol(j) * fromRows(1, 1, {svd.sDiag(0, j)});
        expectNear(mv, su, 1e-12);
    }
    EXPECT_TRUE(m.equals(before));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SvdRestoresInputTest,
    ::testing::Values(SvdCase{"tall3x2", 3, 2, {1, 2, 3, 4, 5, 6}},
                      SvdCase{"wide2x3", 2, 3, {3, -1, 2, 0.5, 4, -2}},
                      SvdCase{"square3x3", 3, 3, {2, -1, 0, -1, 2, -1, 0, -1, 2}},
                      SvdCase{"row1x4", 1, 4, {1, -2, 2, 4}},
                      SvdCase{"rankDeficient3x3", 3, 3, {1, 2, 3, 2, 4, 6, 1, 1, 1}}));

TEST(SvdTest, SingularValuesOfADiagonalMatrixAreSorted) {
    const Matrix<double> m = fromRows(3, 3, {1, 0, 0, 0, 3, 0, 0, 0, 2});
    const SVDValues<double> svd = singularValueDecompositionDGE(m);
    EXPECT_NEAR(svd.sDiag(0, 0), 3.0, 1e-14);
    EXPECT_NEAR(svd.sDiag(0, 1), 2.0, 1e-14);
    EXPECT_NEAR(svd.sDiag(0, 2), 1.0, 1e-14);
    // The strongest direction is the second axis, up to sign.
    EXPECT_NEAR(std::abs(svd.u(1, 0)), 1.0, 1e-14);
    EXPECT_NEAR(std::abs(svd.v(1, 0)), 1.0, 1e-14);
}

TEST(SvdTest, EmptyMatrixIsAnIllegalArgument) {
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [] { guardedCall([] { singularValueDecompositionDGE(Matrix<double>()); }); },
        "IllegalArgumentException: IllegalArgumentException -6"));
    EXPECT_THROW(guardedCall([] { singularValueDecompositionDGE(Matrix<double>(0, 3)); }),
                 IllegalArgumentException);
    EXPECT_THROW(guardedCall([] { singularValueDecompositionDGE(Matrix<double>(3, 0)); }),
                 IllegalArgumentException);
}

struct NonFiniteCase {
    const char* label;
    double value;
    SizeType row, col;
    const char* headline;
};
void PrintTo(const NonFiniteCase& c, std::ostream* os) { *os << c.label; }

class NonFiniteRefusedTest : public ::testing::TestWithParam<NonFiniteCase> {};

// LAPACK may iterate without end on such a value (a NaN in a superposition's correlation
// matrix did), so every decomposition refuses it before the call.
TEST_P(NonFiniteRefusedTest, EveryDecompositionRefusesTheValueAndSaysWhere) {
    const NonFiniteCase& c = GetParam();
    Matrix<double> m = fromRows(3, 3, {2, -1, 0.5, 0.25, 3, 1, 1, 0, 4});
    m(c.row, c.col) = c.value;
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { singularValueDecompositionDGE(m); }, c.headline));
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { eigenValuesAndVectorsDGE(m, false); }, c.headline));
    // The PCA's own road (divide and conquer, then the axes completed) refuses it too.
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { pcaSingularValueDecomposition(m); }, c.headline));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NonFiniteRefusedTest,
    ::testing::Values(
        NonFiniteCase{"nanFirst", std::nan(""), 0, 0,
                      "IllegalArgumentException: Cannot decompose a matrix that holds a value "
                      "that is not finite: nan at row 0, column 0"},
        NonFiniteCase{"infInside", HUGE_VAL, 1, 2,
                      "IllegalArgumentException: Cannot decompose a matrix that holds a value "
                      "that is not finite: inf at row 1, column 2"},
        NonFiniteCase{"minusInfLast", -HUGE_VAL, 2, 2,
                      "IllegalArgumentException: Cannot decompose a matrix that holds a value "
                      "that is not finite: -inf at row 2, column 2"}));

TEST(SvdTest, SizesBeyondLapacksIntegersAreRefusedBeforeTheCall) {
    // Without rows the matrix holds no array, yet its workspace of 5 * cols would not fit in
    // LAPACK's 32-bit integers.
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [] { singularValueDecompositionDGE(Matrix<double>(0, 500000000)); },
        "IllegalArgumentException: Matrix dimension 500000000 is too large for LAPACK"));
}

// ---------------------------------------------------------------------------------------------
// Eigen-decomposition

/// A x for the column x given as a 1 x N row.
Matrix<double> timesColumn(const Matrix<double>& a, const Matrix<double>& row) {
    return a * transpose(row);
}

void expectEigenPairs(const Matrix<double>& a, const std::vector<double>& values) {
    const std::vector<EigenPair<double>> right = eigenValuesAndVectorsDGE(a, false);
    const std::vector<EigenPair<double>> left = eigenValuesAndVectorsDGE(a, true);
    ASSERT_EQ(right.size(), a.rows());
    ASSERT_EQ(left.size(), a.rows());
    std::vector<double> found;
    for (SizeType i = 0; i < a.rows(); ++i) {
        const EigenPair<double>& r = right[i];
        ASSERT_EQ(r.vector.rows(), 1u);
        ASSERT_EQ(r.vector.cols(), a.cols());
        Matrix<double> scaled = transpose(r.vector);
        for (double& x : scaled) x *= r.value;
        expectNear(timesColumn(a, r.vector), scaled, 1e-12);

        const EigenPair<double>& l = left[i];
        EXPECT_NEAR(l.value, r.value, 1e-12);
        Matrix<double> lscaled = l.vector;
        for (double& x : lscaled) x *= l.value;
        expectNear(l.vector * a, lscaled, 1e-12);
        // Eigenvectors come normalised, so none of them is the trivial zero vector.
        double norm = 0;
        for (double x : r.vector) norm += x * x;
        EXPECT_NEAR(norm, 1.0, 1e-12);
        found.push_back(r.value);
    }
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found.size(), values.size());
    for (SizeType i = 0; i < values.size(); ++i) EXPECT_NEAR(found[i], values[i], 1e-12);
}

TEST(EigenTest, PairsOfASymmetricMatrixSatisfyBothEquations) {
    // Eigenvalues (5 -+ sqrt 5) / 2.
    expectEigenPairs(fromRows(2, 2, {2, 1, 1, 3}),
                     {(5 - std::sqrt(5.0)) / 2, (5 + std::sqrt(5.0)) / 2});
}

TEST(EigenTest, LeftAndRightVectorsDifferForANonSymmetricMatrix) {
    const Matrix<double> a = fromRows(2, 2, {1, 2, 0, 3});
    expectEigenPairs(a, {1, 3});
    const auto right = eigenValuesAndVectorsDGE(a, false);
    const auto left = eigenValuesAndVectorsDGE(a, true);
    EXPECT_GT(std::abs(std::abs(right[1].vector(0, 0)) - std::abs(left[1].vector(0, 0))), 0.1);
}

TEST(EigenTest, ComplexPairGivesItsRealPartTwice) {
    // A rotation by 60 degrees: eigenvalues cos 60 +- i sin 60.
    const double c = 0.5, s = std::sqrt(3.0) / 2;
    const auto pairs = eigenValuesAndVectorsDGE(fromRows(2, 2, {c, -s, s, c}), false);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_NEAR(pairs[0].value, c, 1e-14);
    EXPECT_NEAR(pairs[1].value, c, 1e-14);
}

TEST(EigenTest, EigenvaluesOfAScaledMatrixAreScaledBack) {
    // Entries this small make LAPACK scale the matrix before the iteration.
    const double tiny = 1e-300;
    const auto pairs = eigenValuesAndVectorsDGE(fromRows(2, 2, {2 * tiny, 0, 0, 5 * tiny}), false);
    std::vector<double> values{pairs[0].value / tiny, pairs[1].value / tiny};
    std::sort(values.begin(), values.end());
    EXPECT_NEAR(values[0], 2.0, 1e-12);
    EXPECT_NEAR(values[1], 5.0, 1e-12);
}

TEST(EigenTest, NonSquareAndEmptyMatricesAreRefused) {
    EXPECT_TRUE(test::throwsWithHeadline<IncompatibleMatriciesException>(
        [] { eigenValuesAndVectorsDGE(Matrix<double>(2, 3), true); },
        "IncompatibleMatriciesException: "));
    EXPECT_THROW(guardedCall([] { eigenValuesAndVectorsDGE(Matrix<double>(), false); }),
                 IllegalArgumentException);
}

}  // namespace
}  // namespace LAPACK
}  // namespace vexa
