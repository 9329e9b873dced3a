// Linear algebra on numeric matrices through the system's LAPACK library.
//
// Decompositions: the full singular value decomposition (dgesvd) and the eigenvalues and
// eigenvectors of a general square matrix (dgeev). The wrappers translate between the
// row-major Matrix and LAPACK's column-major arrays, size the workspace and turn LAPACK's
// INFO into exceptions: IllegalArgumentException "IllegalArgumentException <INFO>" for an
// illegal argument (INFO < 0, for example a matrix without rows or columns), and
// IncompatibleMatriciesException with an empty message when the iteration did not converge.
#ifndef VEXA_MATH_LAPACK_LINEARALGEBRA_H
#define VEXA_MATH_LAPACK_LINEARALGEBRA_H

#include <vector>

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

/// The full decomposition (all of u and v) by dgesvd. Also IllegalArgumentException when the
/// matrix is too large for LAPACK's 32-bit sizes.
SVDValues<double> singularValueDecompositionDGE(const Matrix<double>& m);

/// One pair per eigenvalue of the square matrix `m`, in LAPACK's order; the left eigenvectors
/// (x^T m = value x^T) when `left`, else the right ones (m x = value x). A complex-conjugate
/// pair of eigenvalues gives two pairs, with the real and the imaginary part of the first
/// eigenvector of the two; the imaginary parts of the values are not returned.
/// IncompatibleMatriciesException (empty message) when `m` is not square.
std::vector<EigenPair<double>> eigenValuesAndVectorsDGE(const Matrix<double>& m, const bool left);

}  // namespace LAPACK
}  // namespace vexa

#endif  // VEXA_MATH_LAPACK_LINEARALGEBRA_H
