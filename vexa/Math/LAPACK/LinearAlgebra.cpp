#include "vexa/Math/LAPACK/LinearAlgebra.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "vexa/Exception/Throwable.h"
#include "vexa/Math/Statistics/MatrixCalc.h"

// ---------------------------------------------------------------------------------------------
// LAPACK's calling interface: every argument by address, 32-bit integers, column-major arrays.
// The trailing lengths are the hidden lengths of the character arguments that Fortran
// compilers pass; callers built without them work with most compilers only by luck.

extern "C" {
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
             const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
             double* work, const int* lwork, int* info, std::size_t jobuLength,
             std::size_t jobvtLength);
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda,
            double* wr, double* wi, double* vl, const int* ldvl, double* vr, const int* ldvr,
            double* work, const int* lwork, int* info, std::size_t jobvlLength,
            std::size_t jobvrLength);

// LAPACK reports an illegal argument through XERBLA before it returns INFO < 0. The reference
// XERBLA prints a line and stops the process with exit status 0, so a bad call would end the
// run as if it had succeeded. This definition takes precedence over the library's: it returns
// quietly, and the wrappers below turn INFO into an exception.
void xerbla_(const char* srname, const int* info, std::size_t srnameLength);
void xerbla_(const char*, const int*, std::size_t) {}
}

namespace vexa {
namespace LAPACK {
namespace {

constexpr Int c_intMax = std::numeric_limits<Int>::max();

/// A dimension as LAPACK's 32-bit integer, or IllegalArgumentException; `factor` is the largest
/// multiple of it that is passed as well (a workspace size).
Int lapackSize(SizeType n, SizeType factor) {
    if (n > static_cast<SizeType>(c_intMax) / factor) {
        throw IllegalArgumentException(
            "Matrix dimension " + std::to_string(n) + " is too large for LAPACK", "", "");
    }
    return static_cast<Int>(n);
}

// LAPACK's iterations need not end on a NaN or an infinity: dgesvd's bidiagonal QR was seen
// looping without end on a 3 x 3 superposition with one NaN coordinate. Such a matrix is
// refused before the call; a structure with a bad coordinate is then an error, not a hang.
void checkFinite(const Matrix<double>& m) {
    const double* begin = m.getData();
    const double* end = begin + m.size();
    const double* bad = std::find_if(begin, end, [](double v) { return !std::isfinite(v); });
    if (bad == end) return;
    const SizeType at = static_cast<SizeType>(bad - begin);
    throw IllegalArgumentException(
        "Cannot decompose a matrix that holds a value that is not "
        "finite: " +
            std::to_string(*bad) + " at row " + std::to_string(at / m.cols()) + ", column " +
            std::to_string(at % m.cols()),
        "", "");
}

void checkInfo(Int info) {
    if (info < 0) {
        throw IllegalArgumentException("IllegalArgumentException " + std::to_string(info), "", "");
    }
    if (info > 0) throw IncompatibleMatriciesException("", "", "");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Decompositions

SVDValues<double> singularValueDecompositionDGE(const Matrix<double>& m) {
    const Int M = lapackSize(m.rows(), 5);
    const Int N = lapackSize(m.cols(), 5);
    checkFinite(m);
    // Read row-major, the transpose holds m in column-major order; LAPACK overwrites it.
    Matrix<double> mt = transpose(m);
    Matrix<double> u(m.rows(), m.rows());
    Matrix<double> s(1, std::min(m.rows(), m.cols()));
    Matrix<double> v(m.cols(), m.cols());
    const Int lwork = 5 * std::max(M, N);
    std::vector<double> work(static_cast<SizeType>(std::max(lwork, 1)));
    Int info = 0;
    dgesvd_("A", "A", &M, &N, mt.getData(), &M, s.getData(), u.getData(), &M, v.getData(), &N,
            work.data(), &lwork, &info, 1, 1);
    checkInfo(info);
    // LAPACK wrote U column-major, so read row-major it is U^T; it wrote V^T column-major,
    // which read row-major is V.
    SVDValues<double> result;
    result.sDiag = std::move(s);
    result.u = transpose(u);
    result.v = std::move(v);
    return result;
}

std::vector<EigenPair<double>> eigenValuesAndVectorsDGE(const Matrix<double>& m, const bool left) {
    if (m.rows() != m.cols()) throw IncompatibleMatriciesException("", "", "");
    const Int N = lapackSize(m.rows(), 4);
    checkFinite(m);
    Matrix<double> mt = transpose(m);
    Matrix<double> vl(m.rows(), m.rows());
    Matrix<double> vr(m.rows(), m.rows());
    std::vector<double> wr(m.rows());
    std::vector<double> wi(m.rows());
    const Int lwork = 4 * N;
    std::vector<double> work(static_cast<SizeType>(std::max(lwork, 1)));
    Int info = 0;
    dgeev_("V", "V", &N, mt.getData(), &N, wr.data(), wi.data(), vl.getData(), &N, vr.getData(), &N,
           work.data(), &lwork, &info, 1, 1);
    checkInfo(info);
    // The values come from WR rather than from the diagonal of the Schur form left in A: LAPACK
    // may have scaled A, and only WR is scaled back.
    const Matrix<double>& vectors = left ? vl : vr;
    std::vector<EigenPair<double>> pairs;
    pairs.reserve(m.rows());
    for (SizeType i = 0; i < m.rows(); ++i) {
        // Row i read row-major is column i of LAPACK's column-major array: eigenvector i.
        pairs.push_back(EigenPair<double>{wr[i], vectors.subMatrixOneRow(i)});
    }
    return pairs;
}

// ---------------------------------------------------------------------------------------------
// Optimal superposition and PCA.
// ---------------------------------------------------------------------------------------------

namespace detail {

void superpositionRotation(const double* corr, double* rot) {
    Matrix<double> c(3, 3);
    c.importData(corr, corr + 9);
    const SVDValues<double> svd = singularValueDecompositionDGE(c);
    const Matrix<double>& u = svd.u;
    const Matrix<double>& v = svd.v;
    auto det3 = [](const Matrix<double>& m) {
        return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
               m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
               m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
    };
    // det(U V^T) = det(U) det(V). When it is negative, V U^T would be a reflection; turning
    // the third singular pair (the smallest singular value) round gives the best proper
    // rotation instead.
    const double third = det3(u) * det3(v) < 0.0 ? -1.0 : 1.0;
    for (SizeType i = 0; i < 3; ++i) {
        for (SizeType j = 0; j < 3; ++j) {
            rot[3 * i + j] = v(i, 0) * u(j, 0) + v(i, 1) * u(j, 1) + third * v(i, 2) * u(j, 2);
        }
    }
}

IllegalArgumentException collectionSizeMismatch(SizeType a, SizeType b, SizeType aAlign,
                                                SizeType bAlign) {
    return IllegalArgumentException("Collections of different size: " + std::to_string(a) + ", " +
                                        std::to_string(b) + ", " + std::to_string(aAlign) + ", " +
                                        std::to_string(bAlign),
                                    "", "");
}

}  // namespace detail

Matrix<double> alignMatrixCol(const Matrix<double>& pdbCoords, const SizeType col) {
    Matrix<double> result(pdbCoords.rows(), pdbCoords.cols());
    const auto refBegin = pdbCoords.beginCol(col);
    const auto refEnd = pdbCoords.endCol(col);
    for (SizeType i = 0; i < pdbCoords.cols(); ++i) {
        if (i == col) continue;
        align(refBegin, refEnd, pdbCoords.beginCol(i), pdbCoords.endCol(i), result.beginCol(col),
              result.endCol(col), result.beginCol(i), result.endCol(i));
    }
    if (pdbCoords.cols() == 1) {
        // No other column to superpose: the reference is still centred into the result.
        std::vector<double> scratch(pdbCoords.rows());
        align(refBegin, refEnd, refBegin, refEnd, result.beginCol(col), result.endCol(col),
              scratch.data(), scratch.data() + scratch.size());
    }
    return result;
}

double matrixRMSDRow(const Matrix<double>& m, SizeType r1, SizeType r2) {
    return matrixRMSDRow(m, r1, m, r2);
}

double matrixRMSDRow(const Matrix<double>& m1, SizeType r1, const Matrix<double>& m2, SizeType r2) {
    return rmsd(m1.beginRow(r1), m1.endRow(r1), m2.beginRow(r2), m2.endRow(r2));
}

double matrixRMSDRow(const Matrix<double>& m1, const Matrix<double>& m2) {
    return matrixRMSDRow(m1, 0, m2, 0);
}

PCAResults<double> pcaByRow(const Matrix<double>& m) {
    const SizeType rows = m.rows();
    const SizeType cols = m.cols();
    PCAResults<double> pca;
    pca.avg = averageRowValue(m);
    Matrix<double> norm(m);
    for (SizeType r = 0; r < rows; ++r) {
        const double mean = pca.avg(r, 0);
        double* row = norm[r];
        for (SizeType c = 0; c < cols; ++c) row[c] -= mean;
    }
    pca.svd = singularValueDecompositionDGE(norm);
    // The scores V * transpose(D), D the rows x cols matrix with the singular values on its
    // diagonal: element (j, k) is V(j, k) * s_k, and 0 where k has no singular value.
    // Starting each sum at +0.0, as the full product does, gives the same zeros' signs.
    const Matrix<double>& v = pca.svd.v;
    const double* s = pca.svd.sDiag.getData();
    const SizeType ns = pca.svd.sDiag.size();
    pca.results = Matrix<double>(cols, rows);
    pca.results.fill(0.0);
    for (SizeType j = 0; j < cols; ++j) {
        const double* vRow = v[j];
        double* out = pca.results[j];
        for (SizeType k = 0; k < ns; ++k) out[k] = 0.0 + vRow[k] * s[k];
    }
    return pca;
}

PCAResults<double> pcaByCol(const Matrix<double>& m) {
    PCAResults<double> pca = pcaByRow(transpose(m));
    pca.results = transpose(pca.results);
    pca.avg = transpose(pca.avg);
    pca.svd.sDiag = transpose(pca.svd.sDiag);
    pca.svd.u = transpose(pca.svd.u);
    pca.svd.v = transpose(pca.svd.v);
    return pca;
}

namespace {

// The mean subtracted from element (r, c) of the points: a one-row mean holds one value per
// column, a column mean one per row.
double meanAt(const Matrix<double>& avg, SizeType r, SizeType c) {
    return avg.rows() == 1 ? avg(0, c) : avg(r, 0);
}

}  // namespace

Matrix<double> pcaBasisPlot(const PCAResults<double>& basis, const Matrix<double>& points) {
    const SizeType p = points.rows();
    const SizeType q = points.cols();
    // Checked before the mean is read, so that too many coordinates are reported like too few,
    // as the product with the axes would report them.
    if (p != basis.svd.u.rows()) {
        throw IncompatibleMatriciesException("(*) col_m1 != row_m2", "", "");
    }
    Matrix<double> normtrans(q, p);
    for (SizeType r = 0; r < p; ++r) {
        for (SizeType c = 0; c < q; ++c) normtrans(c, r) = points(r, c) - meanAt(basis.avg, r, c);
    }
    return normtrans * basis.svd.u;
}

Matrix<double> pcaBasisRecover(const PCAResults<double>& basis, const Matrix<double>& coords) {
    Matrix<double> p = basis.svd.u * transpose(coords);
    for (SizeType r = 0; r < p.rows(); ++r) {
        for (SizeType c = 0; c < p.cols(); ++c) p(r, c) += meanAt(basis.avg, r, c);
    }
    return p;
}

PCAResults<double> pcaReduceDim(const PCAResults<double>& basis, const SizeType dim) {
    // Braced initialisation runs left to right: the scores are cut before the decomposition.
    return PCAResults<double>{basis.results.subMatrix(0, basis.results.rows(), 0, dim),
                              Matrix<double>(basis.avg), svdReduceDim(basis.svd, dim)};
}

SVDValues<double> svdReduceDim(const SVDValues<double>& svd, const SizeType dim) {
    SVDValues<double> cut;
    cut.u = svd.u.subMatrix(0, svd.u.rows(), 0, dim);
    cut.v = svd.v.subMatrix(0, svd.v.rows(), 0, dim);
    cut.sDiag = svd.sDiag.subMatrix(0, svd.sDiag.rows(), 0, dim);
    return cut;
}

}  // namespace LAPACK
}  // namespace vexa
