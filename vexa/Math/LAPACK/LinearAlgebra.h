// Linear algebra on numeric matrices through the system's LAPACK library.
//
// Decompositions: the full singular value decomposition (dgesvd) and the eigenvalues and
// eigenvectors of a general square matrix (dgeev). The wrappers translate between the
// row-major Matrix and LAPACK's column-major arrays, size the workspace and turn LAPACK's
// INFO into exceptions: IllegalArgumentException "IllegalArgumentException <INFO>" for an
// illegal argument (INFO < 0, for example a matrix without rows or columns), and
// IncompatibleMatriciesException with an empty message when the iteration did not converge.
//
// Superposition and PCA: the least-squares superposition of coordinate sets, the RMSD, and
// the PCA of coordinate matrices with its projection, back-projection and cut.
#ifndef VEXA_MATH_LAPACK_LINEARALGEBRA_H
#define VEXA_MATH_LAPACK_LINEARALGEBRA_H

#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "vexa/Definitions/Types.h"
#include "vexa/Exception/Throwable.h"
#include "vexa/Math/Matrix.h"

namespace vexa {
namespace LAPACK {

// ---------------------------------------------------------------------------------------------
// Decompositions

/// The singular value decomposition m = u * D * v^T of an M x N matrix, D being the M x N
/// matrix with sDiag on its diagonal.
template <class T>
struct SVDValues {
    Matrix<T> sDiag;  ///< 1 x min(M, N), the singular values, non-increasing
    Matrix<T> u;      ///< M x M, column k the k-th left singular vector
    Matrix<T> v;      ///< N x N, column k the k-th right singular vector (V itself, not V^T)
};

/// One eigenvalue with its eigenvector.
template <class T>
struct EigenPair {
    T value = T();     ///< the real part of the eigenvalue
    Matrix<T> vector;  ///< 1 x N, the eigenvector (of a complex pair: its real or imaginary part)
};

/// The full decomposition (all of u and v) by dgesvd, with the optimal workspace LAPACK asks
/// for (at least 5 max(M, N)), on at most four OpenBLAS threads like the PCA's. Also
/// IllegalArgumentException when the matrix is too large for LAPACK's 32-bit sizes, and when
/// it holds a NaN or an infinity.
SVDValues<double> singularValueDecompositionDGE(const Matrix<double>& m);

/// The decomposition the PCA uses: the same factors as singularValueDecompositionDGE, to
/// rounding, for every singular value that is not zero (an axis of a zero singular value is
/// arbitrary on any road), reached faster. With at least as many rows as columns: a QR
/// factorisation, the triangle decomposed by divide and conquer, and `u` formed from Q; with
/// fewer rows: the thin decomposition by divide and conquer, `v` then completed to a square
/// orthogonal matrix. The signs are LAPACK's; see orientSingularVectors. The factorisations
/// run on at most four OpenBLAS threads and the products that form `u` on at most eight,
/// unless OPENBLAS_NUM_THREADS or OMP_NUM_THREADS says otherwise, and never on more than the
/// thread limit (threadLimit, vexa/System/Threads.h); it must not run while other threads are
/// inside OpenBLAS. `thin` stops at the min(M, N) axes that carry variance: `u` M x min(M, N)
/// and `v` N x min(M, N), the same bits as the first columns of the full factors.
SVDValues<double> pcaSingularValueDecomposition(const Matrix<double>& m, bool thin = false);

/// The sign rule of the PCA: every column k of `u` for which the element of largest magnitude
/// (the first of them on a tie) is negative is negated, together with column k of `v` when `v`
/// has one. The product u * D * v^T is unchanged.
void orientSingularVectors(SVDValues<double>& svd);

/// One pair per eigenvalue of the square matrix `m`, in LAPACK's order; the left eigenvectors
/// (x^T m = value x^T) when `left`, else the right ones (m x = value x). A complex-conjugate
/// pair of eigenvalues gives two pairs, with the real and the imaginary part of the first
/// eigenvector of the two; the imaginary parts of the values are not returned.
/// IncompatibleMatriciesException (empty message) when `m` is not square;
/// IllegalArgumentException when it holds a NaN or an infinity.
std::vector<EigenPair<double>> eigenValuesAndVectorsDGE(const Matrix<double>& m, const bool left);

// ---------------------------------------------------------------------------------------------
// Optimal superposition and PCA.
//
// A coordinate set is a flat sequence x, y, z, x, y, z, ... of its points. `align` superposes
// a moving set on a reference by the least-squares proper rotation of their centred points,
// found from their 3 x 3 correlation matrix: a mirror image is never fitted by a reflection. A
// coordinate matrix holds one structure per column; its PCA by rows treats the coordinates as the
// variables and the structures as the observations.
// ---------------------------------------------------------------------------------------------

/// A PCA: the scores of the observations, the mean that was subtracted and the
/// decomposition of the centred data. By rows of an M x N matrix: `results` N x M (row j the
/// scores of column j), `avg` M x 1, `svd.u` M x M with the principal axes as columns. A thin
/// PCA holds only the K = min(M, N) axes that carry variance: `results` N x K, `svd.u` M x K.
template <class T>
struct PCAResults {
    Matrix<T> results;
    Matrix<T> avg;
    SVDValues<T> svd;
};

namespace detail {

/// The proper rotation `rot` (3 x 3, row-major) that best turns the centred moving points
/// onto the centred reference points, from their correlation `corr` (3 x 3, row-major,
/// rows the moving set's axes, columns the reference's). Own code on stack data, without
/// LAPACK or BLAS: safe to call from many threads at once. A correlation that is not finite
/// raises IncompatibleMatriciesException (empty message).
void superpositionRotation(const double* corr, double* rot);

/// The message of a superposition whose four ranges do not fit.
IllegalArgumentException collectionSizeMismatch(SizeType a, SizeType b, SizeType aAlign,
                                                SizeType bAlign);

// The element `k` places after `it`; iterators index with their signed difference type.
template <class It>
decltype(auto) elementAt(It it, SizeType k) {
    return it[static_cast<typename std::iterator_traits<It>::difference_type>(k)];
}

}  // namespace detail

/// Superposes b on a: `aAlign` receives a moved to its centroid, `bAlign` b moved to its
/// centroid and rotated onto the centred a; returns the RMSD between the two outputs. The
/// inputs are read only. All four ranges must have the same length, a multiple of 3, else
/// IllegalArgumentException "Collections of different size: " with the four lengths, and
/// nothing is written. Non-finite coordinates raise IncompatibleMatriciesException rather
/// than giving a rotation built from them. Thread-safe.
template <class iter1, class iter2, class iter3, class iter4>
double align(iter1 abegin, iter1 aend, iter2 bbegin, iter2 bend, iter3 aAlign, iter3 aAlignEnd,
             iter4 bAlign, iter4 bAlignEnd) {
    const SizeType n = static_cast<SizeType>(aend - abegin);
    const SizeType nb = static_cast<SizeType>(bend - bbegin);
    const SizeType na = static_cast<SizeType>(aAlignEnd - aAlign);
    const SizeType nbAlign = static_cast<SizeType>(bAlignEnd - bAlign);
    if (nb != n || na != n || nbAlign != n || n % 3 != 0) {
        throw detail::collectionSizeMismatch(n, nb, na, nbAlign);
    }

    double comx[3] = {0.0, 0.0, 0.0};
    double comy[3] = {0.0, 0.0, 0.0};
    for (SizeType i = 0; i < n; i += 3) {
        for (SizeType d = 0; d < 3; ++d) {
            comx[d] += detail::elementAt(abegin, i + d);
            comy[d] += detail::elementAt(bbegin, i + d);
        }
    }
    // For no points this is 3.0 / 0: the centroid, and with it the RMSD, is NaN.
    const double factor = 3.0 / static_cast<double>(n);
    for (SizeType d = 0; d < 3; ++d) {
        comx[d] *= factor;
        comy[d] *= factor;
    }

    // The centred moving points are kept apart: `bAlign` may not be written before the
    // rotation is known, and the input must stay untouched.
    std::vector<double> w(n);
    double corr[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (SizeType i = 0; i < n; i += 3) {
        double p[3];
        for (SizeType d = 0; d < 3; ++d) {
            p[d] = detail::elementAt(abegin, i + d) - comx[d];
            aAlign[i + d] = p[d];
            w[i + d] = detail::elementAt(bbegin, i + d) - comy[d];
        }
        for (SizeType r = 0; r < 3; ++r) {
            for (SizeType s = 0; s < 3; ++s) corr[3 * r + s] += w[i + r] * p[s];
        }
    }

    double rot[9];
    detail::superpositionRotation(corr, rot);

    double dist = 0.0;
    for (SizeType i = 0; i < n; i += 3) {
        double sq = 0.0;
        for (SizeType r = 0; r < 3; ++r) {
            const double v =
                rot[3 * r] * w[i] + rot[3 * r + 1] * w[i + 1] + rot[3 * r + 2] * w[i + 2];
            bAlign[i + r] = v;
            const double diff = v - aAlign[i + r];
            sq += diff * diff;
        }
        dist += sq;
    }
    if (dist > std::numeric_limits<double>::max()) return dist;
    return std::sqrt(3.0 * dist / static_cast<double>(n));
}

/// Every column of `pdbCoords` superposed on its column `col`; column `col` of the result is
/// the reference moved to its centroid.
Matrix<double> alignMatrixCol(const Matrix<double>& pdbCoords, const SizeType col);

/// Every column of `plotCoords` superposed on the reference `begin`..`end`, which must hold
/// as many values as a column.
template <class iter>
Matrix<double> alignMatrixCol(const Matrix<double>& plotCoords, iter begin, iter end) {
    Matrix<double> result(plotCoords.rows(), plotCoords.cols());
    std::vector<double> scratch(plotCoords.rows());
    double* const scratchBegin = scratch.data();
    double* const scratchEnd = scratchBegin + scratch.size();
    for (SizeType i = 0; i < plotCoords.cols(); ++i) {
        align(begin, end, plotCoords.beginCol(i), plotCoords.endCol(i), scratchBegin, scratchEnd,
              result.beginCol(i), result.endCol(i));
    }
    return result;
}

/// Every row of `plotCoords` superposed on the reference `begin`..`end`, which must hold as
/// many values as a row.
template <class iter>
Matrix<double> alignMatrixRow(const Matrix<double>& plotCoords, iter begin, iter end) {
    Matrix<double> result(plotCoords.rows(), plotCoords.cols());
    std::vector<double> scratch(plotCoords.cols());
    double* const scratchBegin = scratch.data();
    double* const scratchEnd = scratchBegin + scratch.size();
    for (SizeType i = 0; i < plotCoords.rows(); ++i) {
        align(begin, end, plotCoords.beginRow(i), plotCoords.endRow(i), scratchBegin, scratchEnd,
              result.beginRow(i), result.endRow(i));
    }
    return result;
}

/// The RMSD of b superposed on a (the sequences are not changed).
template <class iter1, class iter2>
double rmsd(iter1 abegin, iter1 aend, iter2 bbegin, iter2 bend) {
    const SizeType n = static_cast<SizeType>(aend - abegin);
    std::vector<double> aAlign(n);
    std::vector<double> bAlign(n);
    return align(abegin, aend, bbegin, bend, aAlign.data(), aAlign.data() + n, bAlign.data(),
                 bAlign.data() + n);
}

/// The RMSD of rows `r1` and `r2` of `m` superposed.
double matrixRMSDRow(const Matrix<double>& m, SizeType r1, SizeType r2);
/// The RMSD of row `r1` of `m1` and row `r2` of `m2` superposed.
double matrixRMSDRow(const Matrix<double>& m1, SizeType r1, const Matrix<double>& m2, SizeType r2);
/// The RMSD of the first rows of `m1` and `m2` superposed.
double matrixRMSDRow(const Matrix<double>& m1, const Matrix<double>& m2);

/// PCA with the rows of `m` as variables and its columns as observations. The decomposition is
/// pcaSingularValueDecomposition's, with the signs of orientSingularVectors; the scores are
/// formed from the turned `v`, one column per axis. `thin` keeps the min(M, N) axes that carry
/// variance (pcaSingularValueDecomposition's thin road): the same bits as the first columns
/// of the full PCA.
PCAResults<double> pcaByRow(const Matrix<double>& m, bool thin = false);
/// The same, releasing `m` as soon as its centred copy is made, so that the decomposition of a
/// large ensemble does not hold both.
PCAResults<double> pcaByRow(Matrix<double>&& m, bool thin = false);
/// PCA with the columns of `m` as variables: every matrix of the by-row PCA of the
/// transpose, transposed (a one-row mean, the axes as rows of `u`).
PCAResults<double> pcaByCol(const Matrix<double>& m);
/// The scores of the structures in the columns of `points` on the axes of `basis`: one row
/// per structure, one column per column of `basis.svd.u`. Throws
/// IncompatibleMatriciesException when `points` has another row count than the axes.
Matrix<double> pcaBasisPlot(const PCAResults<double>& basis, const Matrix<double>& points);
/// Coordinates rebuilt from scores (one row per structure): one column per structure.
Matrix<double> pcaBasisRecover(const PCAResults<double>& basis, const Matrix<double>& coords);
/// `basis` cut to its first `dim` components; IndexOutOfBoundsException when a matrix has
/// fewer columns than `dim`.
PCAResults<double> pcaReduceDim(const PCAResults<double>& basis, const SizeType dim);
/// `svd` cut to its first `dim` components (`u`, `v` and `sDiag` alike).
SVDValues<double> svdReduceDim(const SVDValues<double>& svd, const SizeType dim);

}  // namespace LAPACK
}  // namespace vexa

#endif  // VEXA_MATH_LAPACK_LINEARALGEBRA_H
