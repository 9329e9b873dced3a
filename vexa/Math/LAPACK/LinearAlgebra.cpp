#include "vexa/Math/LAPACK/LinearAlgebra.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "vexa/Exception/Throwable.h"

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

}  // namespace LAPACK
}  // namespace vexa
