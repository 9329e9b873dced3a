// The fast roads of the linear algebra against the plain ones: the PCA's decomposition
// (divide and conquer, axes completed by QR) against dgesvd's full decomposition, the sign rule
// of the PCA, the thin PCA against the full one, and the 3 x 3 superposition without LAPACK against
// the singular value form of the same fit, also when many threads superpose at once.
#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/MatrixFixtures.h"
#include "support/StructureFixtures.h"
#include "support/TestSupport.h"
#include "vexa/Math/LAPACK/LinearAlgebra.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Math/MatrixUtilites.h"
#include "vexa/Math/Statistics/MatrixCalc.h"
#include "vexa/System/Threads.h"

namespace vexa {
namespace LAPACK {
namespace {

using test::Coords;

// --- Inputs ----------------------------------------------------------------------------------

struct Shape {
    SizeType rows, cols, rank;  // rank 0: full
    bool duplicated;            // the last column a copy of the first
};

Matrix<double> randomMatrix(const Shape& s, std::mt19937_64& gen) {
    std::normal_distribution<double> normal;
    Matrix<double> m(s.rows, s.cols);
    if (s.rank == 0) {
        for (double& x : m) x = normal(gen);
    } else {
        Matrix<double> a(s.rows, s.rank), b(s.rank, s.cols);
        for (double& x : a) x = normal(gen);
        for (double& x : b) x = normal(gen);
        m = a * b;
    }
    if (s.duplicated && s.cols > 1) {
        for (SizeType r = 0; r < s.rows; ++r) m(r, s.cols - 1) = m(r, 0);
    }
    return m;
}

const std::vector<Shape> c_shapes = {{1, 1, 0, false},   {3, 1, 0, false},   {1, 3, 0, false},
                                     {6, 2, 0, false},   {6, 3, 0, false},   {9, 3, 0, true},
                                     {30, 4, 0, false},  {4, 30, 0, false},  {12, 12, 0, false},
                                     {60, 20, 0, false}, {20, 60, 0, false}, {45, 15, 5, false},
                                     {15, 45, 5, false}, {30, 10, 0, true},  {10, 30, 0, true},
                                     {90, 7, 2, true},   {33, 33, 10, false}};

SVDValues<double> signed_(SVDValues<double> svd) {
    orientSingularVectors(svd);
    return svd;
}

// A singular value counts as zero at or below this fraction of the largest: rounding.
constexpr double c_zero = 1e-10;

// The relative gap of singular value k to its neighbours: a vector of a close pair is
// determined only to about rounding / gap.
double relativeGap(const Matrix<double>& s, SizeType k) {
    double gap = std::numeric_limits<double>::infinity();
    if (k > 0) gap = std::min(gap, s(0, k - 1) - s(0, k));
    if (k + 1 < s.cols()) gap = std::min(gap, s(0, k) - s(0, k + 1));
    return gap / s(0, 0);
}

void expectOrthogonal(const Matrix<double>& q, const char* what) {
    const Matrix<double> qtq = transpose(q) * q;
    for (SizeType i = 0; i < qtq.rows(); ++i) {
        for (SizeType j = 0; j < qtq.cols(); ++j) {
            ASSERT_NEAR(qtq(i, j), i == j ? 1.0 : 0.0,
                        1e-12 * static_cast<double>(q.rows()) + 1e-13)
                << what << " (" << i << ", " << j << ")";
        }
    }
}

// --- The PCA's decomposition -----------------------------------------------------------------

// The fast road against dgesvd on one input: singular values, orthogonal square factors that
// rebuild the input, and the axes of every clearly separated non-zero singular value. Gives
// the number of axes compared.
SizeType expectAgreement(const Matrix<double>& m) {
    const SVDValues<double> fast = signed_(pcaSingularValueDecomposition(m));
    const SVDValues<double> plain = signed_(singularValueDecompositionDGE(m));
    const std::string shape = std::to_string(m.rows()) + " x " + std::to_string(m.cols());
    const SizeType k = std::min(m.rows(), m.cols());
    EXPECT_EQ(fast.sDiag.rows(), 1u);
    EXPECT_EQ(fast.sDiag.cols(), k);
    EXPECT_EQ(fast.u.rows(), m.rows());
    EXPECT_EQ(fast.u.cols(), m.rows());
    EXPECT_EQ(fast.v.rows(), m.cols());
    EXPECT_EQ(fast.v.cols(), m.cols());
    if (::testing::Test::HasFailure()) return 0;
    const double top = plain.sDiag(0, 0);
    for (SizeType c = 0; c < k; ++c) {
        EXPECT_NEAR(fast.sDiag(0, c), plain.sDiag(0, c), 1e-13 * (top + 1.0)) << shape << " " << c;
    }
    expectOrthogonal(fast.u, "u");
    expectOrthogonal(fast.v, "v");
    // The factors rebuild the input, the completed axes included.
    for (SizeType i = 0; i < m.rows(); ++i) {
        for (SizeType j = 0; j < m.cols(); ++j) {
            double x = 0.0;
            for (SizeType c = 0; c < k; ++c) x += fast.u(i, c) * fast.sDiag(0, c) * fast.v(j, c);
            EXPECT_NEAR(x, m(i, j), 1e-12 * (top + 1.0)) << shape;
        }
    }
    SizeType compared = 0;
    for (SizeType c = 0; c < k; ++c) {
        if (!(plain.sDiag(0, c) > c_zero * top) || relativeGap(plain.sDiag, c) < 1e-6) continue;
        const double tol = 1e-12 / relativeGap(plain.sDiag, c) + 1e-12;
        for (SizeType i = 0; i < m.rows(); ++i) {
            EXPECT_NEAR(fast.u(i, c), plain.u(i, c), tol) << shape << " axis " << c << " row " << i;
        }
        for (SizeType j = 0; j < m.cols(); ++j) {
            EXPECT_NEAR(fast.v(j, c), plain.v(j, c), tol) << shape << " axis " << c << " row " << j;
        }
        ++compared;
    }
    return compared;
}

TEST(PCADecompositionTest, AgreesWithTheFullDecompositionOnManyRandomInputs) {
    std::mt19937_64 gen(91);
    SizeType compared = 0;
    for (int round = 0; round < 12 && !HasFailure(); ++round) {
        for (const Shape& shape : c_shapes) compared += expectAgreement(randomMatrix(shape, gen));
    }
    EXPECT_GT(compared, 1000u);
}

TEST(PCADecompositionTest, AgreesWithTheFullDecompositionOnInputsOfBlockedSizes) {
    // Wide enough that LAPACK factors in blocks and divides and conquers rather than taking
    // its unblocked small-matrix roads.
    const std::vector<Shape> shapes = {
        {300, 140, 0, false}, {260, 130, 40, true}, {160, 160, 0, false}, {130, 260, 0, false}};
    std::mt19937_64 gen(92);
    SizeType compared = 0;
    for (const Shape& shape : shapes) compared += expectAgreement(randomMatrix(shape, gen));
    EXPECT_GT(compared, 400u);
}

TEST(PCADecompositionTest, AgreesWhereReflectorsAreTheIdentity) {
    // Columns with nothing below the diagonal need no reflection: LAPACK's scalar is zero
    // there, and the axes are formed from the other reflectors alone. Upper triangles whole
    // (every reflector the identity) and in their first columns only, over several panels of
    // columns.
    std::mt19937_64 gen(94);
    std::normal_distribution<double> normal;
    SizeType compared = 0;
    for (const SizeType rows : {5u, 70u, 150u}) {
        for (const SizeType cols : {1u, 4u, 40u}) {
            for (const SizeType triangular : {cols, std::min<SizeType>(cols, 3u)}) {
                Matrix<double> m(rows, cols);
                for (SizeType i = 0; i < rows; ++i) {
                    for (SizeType j = 0; j < cols; ++j) {
                        m(i, j) = (j < triangular && i > j) ? 0.0 : normal(gen);
                    }
                }
                compared += expectAgreement(m);
            }
        }
    }
    EXPECT_GT(compared, 100u);
}

TEST(PCADecompositionTest, AgreesWhenOpenBLASsPoolIsHeldToFewerThreads) {
    // The program holds OpenBLAS's pool to the decomposition's threads before any threaded
    // call; the calls that follow start that smaller pool, held again to one in between.
    if (!limitBlasPool(2)) GTEST_SKIP() << "not OpenBLAS, or its count set in the environment";
    const std::vector<Shape> shapes = {{300, 140, 0, false}, {130, 260, 0, false}};
    std::mt19937_64 gen(93);
    SizeType compared = 0;
    for (const Shape& shape : shapes) compared += expectAgreement(randomMatrix(shape, gen));
    ASSERT_TRUE(limitBlasPool(1));
    for (const Shape& shape : shapes) compared += expectAgreement(randomMatrix(shape, gen));
    releaseIdleBlasThreads();
    EXPECT_GT(compared, 200u);
}

// The PCA as it was built on the full decomposition, with the sign rule after it.
PCAResults<double> plainPCA(const Matrix<double>& m) {
    PCAResults<double> pca;
    pca.avg = averageRowValue(m);
    Matrix<double> norm(m);
    for (SizeType r = 0; r < m.rows(); ++r) {
        for (SizeType c = 0; c < m.cols(); ++c) norm(r, c) -= pca.avg(r, 0);
    }
    pca.svd = signed_(singularValueDecompositionDGE(norm));
    pca.results = pca.svd.v * transpose(diagonalize(pca.svd.sDiag, 0.0, m.rows(), m.cols()));
    return pca;
}

TEST(PCADecompositionTest, ScoresAndAxesOfEnsemblesAgreeWithThePlainPCA) {
    // Ensembles as the program meets them: 1 to 3 structures, duplicates, more structures
    // than coordinates and fewer.
    struct Ensemble {
        SizeType count, atoms;
        bool duplicate;
    };
    // The last one spans several panels of the axes' columns and of the reflectors.
    const Ensemble ensembles[] = {{1, 5, false},  {2, 5, false},   {3, 4, false},
                                  {3, 4, true},   {8, 3, false},   {12, 20, true},
                                  {40, 6, false}, {25, 25, false}, {100, 250, false}};
    for (const Ensemble& e : ensembles) {
        for (std::uint64_t seed = 0; seed < (e.count > 50 ? 2u : 6u); ++seed) {
            std::vector<Coords> structures = test::ensemble(e.count, e.atoms, 1.0, 100 + seed);
            if (e.duplicate) structures.back() = structures.front();
            const Matrix<double> coords = alignMatrixCol(test::columns(structures), 0);
            const PCAResults<double> fast = pcaByRow(coords);
            const PCAResults<double> plain = plainPCA(coords);
            ASSERT_TRUE(fast.avg.equals(plain.avg));
            const double top = plain.svd.sDiag(0, 0);
            for (SizeType c = 0; c < plain.svd.sDiag.cols(); ++c) {
                ASSERT_NEAR(fast.svd.sDiag(0, c), plain.svd.sDiag(0, c), 1e-12 * (top + 1.0));
                if (!(plain.svd.sDiag(0, c) > c_zero * top) ||
                    relativeGap(plain.svd.sDiag, c) < 1e-6) {
                    continue;
                }
                const double tol = 1e-11 * (top + 1.0) / relativeGap(plain.svd.sDiag, c);
                for (SizeType j = 0; j < e.count; ++j) {
                    ASSERT_NEAR(fast.results(j, c), plain.results(j, c), tol)
                        << e.count << " structures, score " << j << " on axis " << c;
                }
                for (SizeType i = 0; i < coords.rows(); ++i) {
                    ASSERT_NEAR(fast.svd.u(i, c), plain.svd.u(i, c), tol / (top + 1.0));
                }
            }
        }
    }
}

// --- The thin PCA ----------------------------------------------------------------------------

// The thin PCA of `m` against the full one: the min(M, N) axes, singular values, v and scores
// of the full PCA, and the same projection of other points on them, within 1e-12 of the
// largest score. Gives the scores compared.
SizeType expectThinAgreesWithFull(const Matrix<double>& m, std::mt19937_64& gen) {
    const PCAResults<double> full = pcaByRow(m);
    const PCAResults<double> thin = pcaByRow(m, /*thin=*/true);
    const SizeType k = std::min(m.rows(), m.cols());
    EXPECT_EQ(thin.svd.u.rows(), m.rows());
    EXPECT_EQ(thin.svd.u.cols(), k);
    EXPECT_EQ(thin.svd.v.rows(), m.cols());
    EXPECT_EQ(thin.svd.v.cols(), k);
    EXPECT_EQ(thin.results.rows(), m.cols());
    EXPECT_EQ(thin.results.cols(), k);
    EXPECT_TRUE(thin.avg.equals(full.avg));
    EXPECT_TRUE(thin.svd.sDiag.equals(full.svd.sDiag));
    if (::testing::Test::HasFailure()) return 0;
    const PCAResults<double> fullCut = pcaReduceDim(full, k);
    double scale = 1.0;
    for (const double x : m) scale = std::max(scale, std::fabs(x));
    const double tol = 1e-12 * scale * static_cast<double>(m.rows());
    for (SizeType i = 0; i < m.rows(); ++i) {
        for (SizeType c = 0; c < k; ++c) {
            EXPECT_NEAR(thin.svd.u(i, c), full.svd.u(i, c), 1e-12) << "axis " << c;
        }
    }
    for (SizeType j = 0; j < m.cols(); ++j) {
        for (SizeType c = 0; c < k; ++c) {
            EXPECT_NEAR(thin.svd.v(j, c), full.svd.v(j, c), 1e-12) << "v column " << c;
            EXPECT_NEAR(thin.results(j, c), full.results(j, c), tol) << "score " << j;
        }
    }
    // New points, shifted and spread unlike the data, projected through both (a mean of one
    // value would be read as a one-row mean, one per point).
    if (m.rows() == 1) return thin.results.size();
    std::normal_distribution<double> normal(3.0, 5.0);
    Matrix<double> points(m.rows(), 7);
    for (double& x : points) x = normal(gen);
    const Matrix<double> a = pcaBasisPlot(thin, points);
    const Matrix<double> b = pcaBasisPlot(fullCut, points);
    EXPECT_EQ(a.cols(), k);
    double largest = 1.0;
    for (const double x : b) largest = std::max(largest, std::fabs(x));
    for (SizeType j = 0; j < a.rows(); ++j) {
        for (SizeType c = 0; c < k; ++c) {
            EXPECT_NEAR(a(j, c), b(j, c), 1e-12 * largest) << "projection " << j << ", " << c;
        }
    }
    return a.size() + thin.results.size();
}

TEST(ThinPCATest, ProjectsAsTheFullPCAOnManyRandomInputs) {
    std::mt19937_64 gen(95);
    SizeType compared = 0;
    for (int round = 0; round < 6 && !HasFailure(); ++round) {
        for (const Shape& shape : c_shapes) {
            compared += expectThinAgreesWithFull(randomMatrix(shape, gen), gen);
        }
    }
    // Blocked sizes, several panels of the axes' columns, and a rank below the structures.
    const std::vector<Shape> blocked = {{300, 140, 0, false},
                                        {260, 130, 40, true},
                                        {160, 160, 0, false},
                                        {130, 260, 0, false},
                                        {700, 65, 0, false}};
    for (const Shape& shape : blocked) {
        compared += expectThinAgreesWithFull(randomMatrix(shape, gen), gen);
    }
    EXPECT_GT(compared, 5000u);
}

TEST(ThinPCATest, AxesAreTheFullPCAsFirstAxesBitForBit) {
    // The tables projected through an archive basis are those of the full basis: the thin
    // axes are formed by the same products, tiles of rows included, also where the structures
    // are not a multiple of the kernels' tiles and the products leave BLAS's small-matrix road.
    const std::vector<Shape> shapes = {
        {300, 140, 0, false}, {700, 65, 0, false}, {1100, 250, 0, false}, {130, 129, 0, false}};
    std::mt19937_64 gen(96);
    for (const Shape& shape : shapes) {
        const Matrix<double> m = randomMatrix(shape, gen);
        const PCAResults<double> full = pcaByRow(m);
        const PCAResults<double> thin = pcaByRow(m, /*thin=*/true);
        const SizeType k = thin.svd.u.cols();
        ASSERT_EQ(k, shape.cols);
        SizeType differ = 0;
        for (SizeType i = 0; i < m.rows(); ++i) {
            for (SizeType c = 0; c < k; ++c) differ += thin.svd.u(i, c) != full.svd.u(i, c);
        }
        EXPECT_EQ(differ, 0u) << shape.rows << " x " << shape.cols;
        EXPECT_TRUE(thin.results.equals(pcaReduceDim(full, k).results));
    }
}

// --- The sign rule ---------------------------------------------------------------------------

TEST(SignRuleTest, LargestElementOfEveryAxisIsPositiveAndTheProductIsKept) {
    std::mt19937_64 gen(92);
    for (const Shape& shape : c_shapes) {
        const Matrix<double> m = randomMatrix(shape, gen);
        const PCAResults<double> pca = pcaByRow(m);
        const SVDValues<double>& svd = pca.svd;
        for (SizeType c = 0; c < svd.u.cols(); ++c) {
            SizeType best = 0;
            for (SizeType i = 1; i < svd.u.rows(); ++i) {
                if (std::fabs(svd.u(i, c)) > std::fabs(svd.u(best, c))) best = i;
            }
            EXPECT_GT(svd.u(best, c), 0.0) << "axis " << c;
        }
        // Scores come from the turned v.
        for (SizeType j = 0; j < svd.v.rows(); ++j) {
            for (SizeType c = 0; c < svd.sDiag.cols(); ++c) {
                EXPECT_EQ(pca.results(j, c), 0.0 + svd.v(j, c) * svd.sDiag(0, c));
            }
        }
    }
}

TEST(SignRuleTest, TurnsPairsAndTakesTheFirstOfTiedElements) {
    // Columns of u: largest element negative; a tie whose first element is positive; a tie
    // whose first element is negative.
    SVDValues<double> svd;
    svd.u = test::fromRows(3, 3,
                           {-0.8, 0.5, -0.5,  //
                            0.6, -0.5, 0.5,   //
                            0.0, 0.1, 0.2});
    svd.v = test::fromRows(2, 2, {1, 2, 3, 4});
    svd.sDiag = test::fromRows(1, 2, {2, 1});
    orientSingularVectors(svd);
    EXPECT_TRUE(
        svd.u.equals(test::fromRows(3, 3, {0.8, 0.5, 0.5, -0.6, -0.5, -0.5, -0.0, 0.1, -0.2})));
    // v turns with the first column only; the third axis has no partner in v.
    EXPECT_TRUE(svd.v.equals(test::fromRows(2, 2, {-1, 2, -3, 4})));
    EXPECT_TRUE(svd.sDiag.equals(test::fromRows(1, 2, {2, 1})));
}

// --- The 3 x 3 superposition -----------------------------------------------------------------

// The rotation as the singular value form gives it: rot = V U^T, with the third pair turned
// round when that would be a reflection.
void kabschRotation(const double* corr, double* rot) {
    Matrix<double> c(3, 3);
    c.importData(corr, corr + 9);
    const SVDValues<double> svd = singularValueDecompositionDGE(c);
    auto det3 = [](const Matrix<double>& m) {
        return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
               m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
               m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
    };
    const double third = det3(svd.u) * det3(svd.v) < 0.0 ? -1.0 : 1.0;
    for (SizeType i = 0; i < 3; ++i) {
        for (SizeType j = 0; j < 3; ++j) {
            rot[3 * i + j] = svd.v(i, 0) * svd.u(j, 0) + svd.v(i, 1) * svd.u(j, 1) +
                             third * svd.v(i, 2) * svd.u(j, 2);
        }
    }
}

TEST(SuperpositionRotationTest, AgreesWithTheSingularValueFormOnManyRandomCorrelations) {
    std::mt19937_64 gen(93);
    std::normal_distribution<double> normal;
    SizeType compared = 0;
    for (int round = 0; round < 20000; ++round) {
        double corr[9];
        const double scale = std::pow(10.0, static_cast<double>(round % 13) - 6.0);
        for (double& x : corr) x = scale * normal(gen);
        if (round % 5 == 1) {
            // Rank two: planar point sets.
            for (SizeType r = 0; r < 3; ++r) corr[3 * r + 2] = 0.3 * corr[3 * r] - corr[3 * r + 1];
        }
        Matrix<double> c(3, 3);
        c.importData(corr, corr + 9);
        const Matrix<double> s = singularValueDecompositionDGE(c).sDiag;
        double mine[9], theirs[9];
        detail::superpositionRotation(corr, mine);
        kabschRotation(corr, theirs);
        // Both are rotations.
        double det = mine[0] * (mine[4] * mine[8] - mine[5] * mine[7]) -
                     mine[1] * (mine[3] * mine[8] - mine[5] * mine[6]) +
                     mine[2] * (mine[3] * mine[7] - mine[4] * mine[6]);
        ASSERT_NEAR(det, 1.0, 1e-12);
        // The fit is determined to about rounding over the smallest gap of the 4 x 4 problem,
        // s2 + s3 or s2 - s3 (the latter when the fit turns the third pair round).
        const double gap = std::min(s(0, 1) + s(0, 2), s(0, 1) - s(0, 2)) / s(0, 0);
        if (gap < 1e-4) continue;
        for (SizeType i = 0; i < 9; ++i) {
            ASSERT_NEAR(mine[i], theirs[i], 1e-13 / gap) << "round " << round << " element " << i;
        }
        ++compared;
    }
    EXPECT_GT(compared, 15000u);
}

TEST(SuperpositionRotationTest, DegenerateSetsAreSuperposedAlike) {
    // Where the rotation is not unique the superposed points still are: a single point, a
    // line of points, two points, identical points.
    const Coords line = {0, 0, 0, 1, 2, 3, 2, 4, 6, -1, -2, -3};
    const Coords pair = {1, 2, 3, 4, 5, 7};
    const std::vector<std::pair<Coords, Coords>> cases = {
        {{1, 2, 3}, {4, 5, 6}},
        {line, test::moved(line, test::rotation(1, 1, 0, 0.7), 3, 2, 1)},
        {pair, test::moved(pair, test::rotation(0, 1, 0, 2.0), -1, 0, 1)},
        {{2, 2, 2, 2, 2, 2}, {5, 5, 5, 5, 5, 5}}};
    for (const auto& c : cases) {
        const Coords& a = c.first;
        const Coords& b = c.second;
        Coords aOut(a.size()), bOut(b.size());
        align(a.data(), a.data() + a.size(), b.data(), b.data() + b.size(), aOut.data(),
              aOut.data() + aOut.size(), bOut.data(), bOut.data() + bOut.size());
        for (SizeType i = 0; i < a.size(); ++i) EXPECT_NEAR(bOut[i], aOut[i], 1e-12) << i;
    }
}

TEST(SuperpositionRotationTest, ManyThreadsAtOnceGiveTheOneThreadResults) {
    const SizeType count = 64;
    const Coords reference = test::randomStructure(300, 94);
    std::vector<Coords> moving;
    for (SizeType i = 0; i < count; ++i) {
        moving.push_back(test::moved(
            test::perturbed(reference, 1.5, 200 + i),
            test::rotation(1, static_cast<double>(i), 2, 0.1 * static_cast<double>(i)), 1, 2, 3));
    }
    auto superpose = [&](SizeType i) {
        Coords aOut(reference.size()), bOut(reference.size());
        align(reference.data(), reference.data() + reference.size(), moving[i].data(),
              moving[i].data() + moving[i].size(), aOut.data(), aOut.data() + aOut.size(),
              bOut.data(), bOut.data() + bOut.size());
        return bOut;
    };
    std::vector<Coords> serial;
    for (SizeType i = 0; i < count; ++i) serial.push_back(superpose(i));
    std::vector<Coords> parallel(count);
    std::vector<std::thread> threads;
    for (SizeType t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int rep = 0; rep < 5; ++rep) {
                for (SizeType i = t; i < count; i += 8) parallel[i] = superpose(i);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (SizeType i = 0; i < count; ++i) EXPECT_EQ(parallel[i], serial[i]) << i;
}

}  // namespace
}  // namespace LAPACK
}  // namespace vexa
