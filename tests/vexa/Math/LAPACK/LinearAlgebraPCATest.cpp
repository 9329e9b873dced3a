// PCA of coordinate matrices: the shapes of the record, the singular values against an
// independent eigen-decomposition of the covariance, projection and back-projection, the
// transposed orientation and the cut to fewer components.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "support/StructureFixtures.h"
#include "support/TestSupport.h"
#include "vexa/Math/LAPACK/LinearAlgebra.h"
#include "vexa/Math/Matrix.h"

namespace vexa {
namespace LAPACK {
namespace {

using test::Coords;
using test::expectMatrixNear;

// Four superposed structures of ten atoms: the coordinate matrix is 30 x 4.
Matrix<double> superposedEnsemble(SizeType count = 4, SizeType atoms = 10) {
    // One structure per column and three rows per atom, so (6, 5) gives a 15 x 6 matrix. The last
    // two arguments are fixed: a test may call this twice and compare results of both calls, as
    // the reduction test does.
    return alignMatrixCol(test::columns(test::ensemble(count, atoms, 1.5, 21)), 0);
}

// `what` names the matrix in the message, since the line reported is the same for each caller. A
// wrong shape does not stop the test that called.
void expectShape(const Matrix<double>& m, SizeType rows, SizeType cols, const char* what) {
    EXPECT_EQ(m.rows(), rows) << what;
    EXPECT_EQ(m.cols(), cols) << what;
}

// --- pcaByRow --------------------------------------------------------------------------------

TEST(PCAByRowTest, ShapesForFourStructuresOfTenAtoms) {
    // With m = 30 coordinates and n = 4 structures, u is the full square m x m and the scores have
    // a column for each of its axes, though there are only min(m, n) = 4 singular values.
    const PCAResults<double> pca = pcaByRow(superposedEnsemble());
    expectShape(pca.results, 4, 30, "results");
    expectShape(pca.avg, 30, 1, "avg");
    expectShape(pca.svd.sDiag, 1, 4, "sDiag");
    expectShape(pca.svd.u, 30, 30, "u");
    expectShape(pca.svd.v, 4, 4, "v");
}

TEST(PCAByRowTest, MeanIsTheRowMeanAndTheAxesRebuildTheCentredData) {
    const Matrix<double> x = superposedEnsemble();
    const PCAResults<double> pca = pcaByRow(x);
    for (SizeType i = 0; i < x.rows(); ++i) {
        double mean = 0.0;
        for (SizeType j = 0; j < x.cols(); ++j) mean += x(i, j);
        // The 4.0 is the column count of the default ensemble and must change with it.
        EXPECT_NEAR(pca.avg(i, 0), mean / 4.0, 1e-12) << i;
    }
    // x - avg = u * transpose(results): every structure is the mean plus its scores times the
    // axes.
    for (SizeType i = 0; i < x.rows(); ++i) {
        for (SizeType j = 0; j < x.cols(); ++j) {
            double rebuilt = pca.avg(i, 0);
            // The sum runs over all 30 axes, which the full u and the 4 x 30 scores allow. Axes
            // from 4 on add nothing, because their scores are zero.
            for (SizeType k = 0; k < x.rows(); ++k) rebuilt += pca.svd.u(i, k) * pca.results(j, k);
            EXPECT_NEAR(rebuilt, x(i, j), 1e-9) << "(" << i << ", " << j << ")";
        }
    }
}

TEST(PCAByRowTest, ScoresAreVTimesTheSingularValues) {
    const PCAResults<double> pca = pcaByRow(superposedEnsemble());
    for (SizeType j = 0; j < 4; ++j) {
        for (SizeType k = 0; k < 30; ++k) {
            // v and sDiag have only four columns, so the test on k also keeps the indexing in
            // range. The comparison is exact: the scores must be this very product, and the
            // columns from 4 on plain zeros.
            const double expected = k < 4 ? pca.svd.v(j, k) * pca.svd.sDiag(0, k) : 0.0;
            EXPECT_EQ(pca.results(j, k), expected) << "(" << j << ", " << k << ")";
        }
    }
}

TEST(PCAByRowTest, SquaredSingularValuesOverNMinusOneAreTheCovarianceEigenvalues) {
    // Five atoms give m = 15 coordinates, more than the six structures, so that there is a
    // remainder of the spectrum to check below.
    const SizeType n = 6;
    const Matrix<double> x = superposedEnsemble(n, 5);
    const SizeType m = x.rows();
    // The covariance of the coordinates over the structures, computed here from scratch.
    std::vector<double> mean(m, 0.0);
    for (SizeType i = 0; i < m; ++i) {
        for (SizeType j = 0; j < n; ++j) mean[i] += x(i, j) / static_cast<double>(n);
    }
    Matrix<double> cov(m, m);
    for (SizeType a = 0; a < m; ++a) {
        for (SizeType b = 0; b < m; ++b) {
            double sum = 0.0;
            for (SizeType j = 0; j < n; ++j) sum += (x(a, j) - mean[a]) * (x(b, j) - mean[b]);
            cov(a, b) = sum / static_cast<double>(n - 1);
        }
    }
    // The comparisons below pair entry k with singular value k, so they need the eigenvalues in
    // descending order and the eigenvector of value k in column k.
    const test::SymmetricEigen eigen = test::jacobiEigen(cov);
    const PCAResults<double> pca = pcaByRow(x);
    // A failure must stop the test here, as the loop below reads n singular values.
    ASSERT_EQ(pca.svd.sDiag.cols(), n);
    for (SizeType k = 0; k < n; ++k) {
        const double s = pca.svd.sDiag(0, k);
        // The centred data is u * S * transpose(v), so its covariance is u * S^2 * transpose(u) /
        // (n - 1). Hence each squared singular value over n - 1 is an eigenvalue.
        EXPECT_NEAR(s * s / static_cast<double>(n - 1), eigen.values[k], 1e-8) << k;
    }
    // n structures span n - 1 directions; the rest of the spectrum is zero.
    EXPECT_NEAR(pca.svd.sDiag(0, n - 1), 0.0, 1e-8);
    for (SizeType k = n; k < m; ++k) EXPECT_NEAR(eigen.values[k], 0.0, 1e-8) << k;
    // The principal axes are the covariance's eigenvectors, up to sign.
    for (SizeType k = 0; k + 1 < n; ++k) {
        // The last of the n axes is left out. Its eigenvalue is zero like those after it, so its
        // direction within that space is arbitrary and two methods need not agree on it. For the
        // others, unit vectors along the same line have a dot product of 1 or -1.
        double dot = 0.0;
        for (SizeType i = 0; i < m; ++i) dot += pca.svd.u(i, k) * eigen.vectors(i, k);
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-6) << "axis " << k;
    }
}

TEST(PCAByRowTest, SingularValuesComeInNonIncreasingOrder) {
    const PCAResults<double> pca = pcaByRow(superposedEnsemble(8, 6));
    for (SizeType k = 1; k < pca.svd.sDiag.cols(); ++k) {
        // Equal neighbours are allowed; only a rise fails.
        EXPECT_GE(pca.svd.sDiag(0, k - 1), pca.svd.sDiag(0, k));
    }
}

TEST(PCAByRowTest, IdenticalColumnsGiveZeroSingularValuesAndScores) {
    const Coords s = test::randomStructure(4, 31);
    // Three equal columns have that column as their mean, so the centred matrix is zero up to
    // rounding, and with it the singular values and scores.
    const PCAResults<double> pca = pcaByRow(test::columns({s, s, s}));
    for (SizeType k = 0; k < 3; ++k) EXPECT_NEAR(pca.svd.sDiag(0, k), 0.0, 1e-12);
    for (double v : pca.results) EXPECT_NEAR(v, 0.0, 1e-12);
    for (SizeType i = 0; i < s.size(); ++i) EXPECT_NEAR(pca.avg(i, 0), s[i], 1e-12);
}

// --- pcaByCol --------------------------------------------------------------------------------

TEST(PCAByColTest, IsTheByRowPCAOfTheTransposeWithEveryMatrixTransposed) {
    const Matrix<double> x = superposedEnsemble();
    // The transpose is 4 x 30, with a structure in each row, which is the orientation this variant
    // takes.
    const PCAResults<double> byCol = pcaByCol(transpose(x));
    const PCAResults<double> byRow = pcaByRow(x);
    EXPECT_TRUE(byCol.results.equals(transpose(byRow.results)));
    EXPECT_TRUE(byCol.avg.equals(transpose(byRow.avg)));
    EXPECT_TRUE(byCol.svd.sDiag.equals(transpose(byRow.svd.sDiag)));
    EXPECT_TRUE(byCol.svd.u.equals(transpose(byRow.svd.u)));
    EXPECT_TRUE(byCol.svd.v.equals(transpose(byRow.svd.v)));
    expectShape(byCol.avg, 1, 30, "avg");
    expectShape(byCol.svd.sDiag, 4, 1, "sDiag");
}

// --- pcaBasisPlot, pcaBasisRecover -----------------------------------------------------------

TEST(PCABasisPlotTest, ProjectingTheBasisStructuresReproducesTheirScores) {
    const Matrix<double> x = superposedEnsemble();
    const PCAResults<double> pca = pcaByRow(x);
    const Matrix<double> scores = pcaBasisPlot(pca, x);
    expectShape(scores, 4, 30, "scores");
    expectMatrixNear(scores, pca.results, 1e-9);
}

TEST(PCABasisPlotTest, OneStructureGivesOneRowOfScores) {
    const Matrix<double> x = superposedEnsemble();
    const PCAResults<double> pca = pcaByRow(x);
    // Column 2 of the data must come back as row 2 of the stored scores: structures are columns on
    // the way in and rows on the way out.
    const Matrix<double> scores = pcaBasisPlot(pca, x.subMatrixOneCol(2));
    expectShape(scores, 1, 30, "scores");
    expectMatrixNear(scores, pca.results.subMatrixOneRow(2), 1e-9);
}

TEST(PCABasisPlotTest, ScoreIsTheCentredStructureDottedWithTheAxis) {
    const Matrix<double> x = superposedEnsemble();
    const PCAResults<double> pca = pcaByRow(x);
    // This structure is not one of the basis, so the stored scores cannot serve as the answer. The
    // step of 7 samples axis 0 and axes past the fourth, where a foreign structure may have scores
    // other than zero.
    const Coords y = test::randomStructure(10, 41);
    const Matrix<double> scores = pcaBasisPlot(pca, test::columns({y}));
    for (SizeType k = 0; k < 30; k += 7) {
        double expected = 0.0;
        for (SizeType i = 0; i < 30; ++i) expected += (y[i] - pca.avg(i, 0)) * pca.svd.u(i, k);
        EXPECT_NEAR(scores(0, k), expected, 1e-9) << k;
    }
}

TEST(PCABasisPlotTest, OneRowMeanIsTakenPerColumnOfThePoints) {
    // Only the mean and u are filled in, and u is the identity, so the scores are the centred
    // points themselves, transposed.
    PCAResults<double> basis;
    basis.avg = Matrix<double>(1, 2);
    basis.avg(0, 0) = 10;
    basis.avg(0, 1) = 20;
    basis.svd.u = Matrix<double>(2, 2);
    basis.svd.u.fill(0.0);
    basis.svd.u(0, 0) = 1;
    basis.svd.u(1, 1) = 1;
    Matrix<double> points(2, 2);
    points(0, 0) = 11;
    points(1, 0) = 12;
    points(0, 1) = 23;
    points(1, 1) = 24;
    const Matrix<double> scores = pcaBasisPlot(basis, points);
    // Row c of the scores is column c of the points less the mean's value c.
    EXPECT_EQ(scores(0, 0), 1);
    // This is 12 - 10. A mean taken per coordinate would give 12 - 20 = -8 here, so the value
    // tells the two readings apart.
    EXPECT_EQ(scores(0, 1), 2);
    EXPECT_EQ(scores(1, 0), 3);
    EXPECT_EQ(scores(1, 1), 4);
}

TEST(PCABasisPlotTest, PointsWithAnotherCoordinateCountThrow) {
    const Matrix<double> x = superposedEnsemble();
    const PCAResults<double> pca = pcaByRow(x);
    // The basis has 30 coordinates; the two cases below have one atom fewer (27) and one more
    // (33).
    const std::string headline = "IncompatibleMatriciesException: (*) col_m1 != row_m2";
    EXPECT_TRUE(test::throwsWithHeadline<IncompatibleMatriciesException>(
        [&] { pcaBasisPlot(pca, x.subMatrix(0, 27, 0, 1)); }, headline));
    EXPECT_TRUE(test::throwsWithHeadline<IncompatibleMatriciesException>(
        [&] { pcaBasisPlot(pca, Matrix<double>(33, 1)); }, headline));
}

TEST(PCABasisRecoverTest, RecoversTheSuperposedCoordinatesFromTheirScores) {
    const Matrix<double> x = superposedEnsemble();
    const PCAResults<double> pca = pcaByRow(x);
    // Nothing is lost on the way, since the scores cover all 30 orthonormal axes; the mean is
    // taken off by the first call and added back by the second.
    const Matrix<double> back = pcaBasisRecover(pca, pcaBasisPlot(pca, x));
    expectMatrixNear(back, x, 1e-9);
}

// --- pcaReduceDim, svdReduceDim --------------------------------------------------------------

TEST(PCAReduceDimTest, KeepsTheFirstComponents) {
    const PCAResults<double> pca = pcaByRow(superposedEnsemble());
    // The mean has no column per component, so it alone keeps its shape.
    const PCAResults<double> cut = pcaReduceDim(pca, 2);
    expectShape(cut.results, 4, 2, "results");
    expectShape(cut.avg, 30, 1, "avg");
    expectShape(cut.svd.sDiag, 1, 2, "sDiag");
    expectShape(cut.svd.u, 30, 2, "u");
    expectShape(cut.svd.v, 4, 2, "v");
    EXPECT_TRUE(cut.avg.equals(pca.avg));
    EXPECT_TRUE(cut.results.equals(pca.results.subMatrix(0, 4, 0, 2)));
    EXPECT_TRUE(cut.svd.u.equals(pca.svd.u.subMatrix(0, 30, 0, 2)));
    EXPECT_TRUE(cut.svd.v.equals(pca.svd.v.subMatrix(0, 4, 0, 2)));
    EXPECT_TRUE(cut.svd.sDiag.equals(pca.svd.sDiag.subMatrix(0, 1, 0, 2)));
    // Projecting on the cut basis gives the first scores of the full one.
    const Matrix<double> x = superposedEnsemble();
    // A score depends on the mean and its own axis only, so dropping later axes leaves it
    // unchanged.
    expectMatrixNear(pcaBasisPlot(cut, x), pca.results.subMatrix(0, 4, 0, 2), 1e-9);
}

TEST(PCAReduceDimTest, MoreComponentsThanStructuresThrow) {
    const PCAResults<double> pca = pcaByRow(superposedEnsemble());
    // Four is the limit set by v and sDiag; u and the scores have 30 columns and could give more.
    EXPECT_NO_THROW(pcaReduceDim(pca, 4));
    // v, 4 x 4, is the first matrix too narrow.
    EXPECT_TRUE(test::throwsWithHeadline<IndexOutOfBoundsException>(
        [&] { pcaReduceDim(pca, 5); },
        "IndexOutOfBoundsException: Row 4 or Col 5 out of bound for Matrix of size 4x4"));
}

TEST(SVDReduceDimTest, CutsEveryMatrixToItsFirstColumns) {
    const PCAResults<double> pca = pcaByRow(superposedEnsemble());
    const SVDValues<double> cut = svdReduceDim(pca.svd, 3);
    expectShape(cut.sDiag, 1, 3, "sDiag");
    expectShape(cut.u, 30, 3, "u");
    expectShape(cut.v, 4, 3, "v");
    // Index 2 is the last column kept by a cut to three.
    EXPECT_EQ(cut.sDiag(0, 2), pca.svd.sDiag(0, 2));
}

}  // namespace
}  // namespace LAPACK
}  // namespace vexa
