// Linear algebra through the system's LAPACK library, and the superposition and PCA built on
// it.
//
// Two roads lead to a singular value decomposition. singularValueDecompositionDGE is the plain
// full decomposition by dgesvd, as LAPACK returns it. The PCA takes a faster road to the same
// factors. dgesvd spends most of its time rotating the axes beyond the N-th, whose singular
// values are zero and which change no score. For a tall matrix (more coordinates than
// structures, the usual ensemble) the PCA factors A = QR, decomposes the small triangle R by
// divide and conquer (dgesdd), and forms the square axes from Q in matrix products: Q's last
// columns are already a complement of A's columns. Q needs the reflectors only, so it is
// formed on several threads while one of them decomposes the triangle. A wide matrix takes
// the thin decomposition by dgesdd and completes v from a QR factorisation of its thin form.
// Only the first min(M, N) axes carry variance: on request (`thin`) the PCA stops there, which
// spares the M x M axes, by far the largest part of the work and memory of a tall matrix, and
// the completion of a wide one's v.
//
// After either road the PCA turns every pair of singular vectors so that the largest element
// of the axis is positive: the signs, and so the scores, then no longer depend on the LAPACK
// build.
//
// The 3 x 3 superposition does not call LAPACK. It runs once per projected structure, from
// many threads at once, and a threaded BLAS would send each of those tiny calls through its
// thread pool; its rotation comes from the quaternion of the largest eigenvalue of a symmetric
// 4 x 4 matrix (the same least-squares proper rotation as the singular value road, found by
// Jacobi rotations on stack data). The PCA's projection is the matrix product of Matrix, also
// outside BLAS.
#include "vexa/Math/LAPACK/LinearAlgebra.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vexa/Exception/Throwable.h"
#include "vexa/Math/Statistics/MatrixCalc.h"
#include "vexa/System/Memory.h"
#include "vexa/System/Threads.h"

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

void dgesdd_(const char* jobz, const int* m, const int* n, double* a, const int* lda, double* s,
             double* u, const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork,
             int* iwork, int* info, std::size_t jobzLength);
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work,
             const int* lwork, int* info);
void dlarft_(const char* direct, const char* storev, const int* n, const int* k, const double* v,
             const int* ldv, const double* tau, double* t, const int* ldt, std::size_t directLength,
             std::size_t storevLength);
void dtrmm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b,
            const int* ldb, std::size_t sideLength, std::size_t uploLength,
            std::size_t transaLength, std::size_t diagLength);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, std::size_t transaLength,
            std::size_t transbLength);
void dtrmv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a,
            const int* lda, double* x, const int* incx, std::size_t uploLength,
            std::size_t transLength, std::size_t diagLength);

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

/// The workspace LAPACK asked for in a query (LWORK = -1), which it returns as a double.
Int queriedWork(double query) {
    if (!(query < static_cast<double>(c_intMax))) {
        throw IllegalArgumentException("LAPACK workspace is too large for its 32-bit sizes", "",
                                       "");
    }
    return static_cast<Int>(query);
}

// The plain matrix products that form the axes from the QR factorisation have no
// step-by-step synchronisation and still gain up to 8 threads: with OpenBLAS's pool, 0.056 s
// with 4 and 0.033 s with 8 for the 2232 x 2232 axes of 500 structures.
constexpr SizeType c_productThreads = 8;

/// LAPACK's optimal workspace from a query that wrote it to `query`, at least `least`.
std::vector<double> workspace(double query, Int least) {
    return std::vector<double>(static_cast<SizeType>(std::max(queriedWork(query), least)));
}

/// The Householder QR of the n x k column-major array `a`, in place (dgeqrf): R on and above
/// the diagonal, the reflectors below it. Gives the reflectors' scalars.
std::vector<double> factorQR(Int n, Int k, double* a) {
    std::vector<double> tau(static_cast<SizeType>(k));
    Int info = 0;
    Int lwork = -1;
    double query = 0.0;
    dgeqrf_(&n, &k, a, &n, tau.data(), &query, &lwork, &info);
    checkInfo(info);
    std::vector<double> work = workspace(query, std::max(k, 1));
    lwork = static_cast<Int>(work.size());
    dgeqrf_(&n, &k, a, &n, tau.data(), work.data(), &lwork, &info);
    checkInfo(info);
    return tau;
}

/// The thin decomposition of the m x n column-major array `a` (destroyed) by divide and
/// conquer (dgesdd, JOBZ = "S"), with the optimal workspace LAPACK asks for: the min(m, n)
/// singular values into `s`, the thin left factor into `u` (leading dimension m) and the thin
/// V^T into `vt` (leading dimension `ldvt`).
void thinDivideAndConquer(Int m, Int n, double* a, double* s, double* u, double* vt, Int ldvt) {
    std::vector<Int> iwork(8 * static_cast<SizeType>(std::min(m, n)));
    Int info = 0;
    Int lwork = -1;
    double query = 0.0;
    dgesdd_("S", &m, &n, a, &m, s, u, &m, vt, &ldvt, &query, &lwork, iwork.data(), &info, 1);
    checkInfo(info);
    std::vector<double> work = workspace(query, 1);
    lwork = static_cast<Int>(work.size());
    dgesdd_("S", &m, &n, a, &m, s, u, &m, vt, &ldvt, work.data(), &lwork, iwork.data(), &info, 1);
    checkInfo(info);
}

/// Turns the column-major square array `a` of order n into its transpose in place, tile by
/// tile so that both sides of the diagonal stay in cache.
void transposeSquareInPlace(double* a, SizeType n) {
    constexpr SizeType tile = 32;
    for (SizeType i0 = 0; i0 < n; i0 += tile) {
        const SizeType i1 = std::min(n, i0 + tile);
        for (SizeType j0 = i0; j0 < n; j0 += tile) {
            const SizeType j1 = std::min(n, j0 + tile);
            for (SizeType i = i0; i < i1; ++i) {
                for (SizeType j = std::max(j0, i + 1); j < j1; ++j) {
                    std::swap(a[i * n + j], a[j * n + i]);
                }
            }
        }
    }
}

/// Completes the n x k column-major array `thin` (orthonormal columns, k <= n) to an
/// orthogonal n x n matrix, written column-major into `full`: its first k columns are `thin`
/// itself, the others an orthonormal basis of their complement. With thin = Q R (Householder
/// QR, Q = I - Y T Y^T) the last n - k columns of Q span the complement; they are formed by
/// one product rather than by applying the k reflectors column by column.
void completeOrthonormal(const double* thin, Int n, Int k, double* full) {
    const SizeType sn = static_cast<SizeType>(n);
    const SizeType sk = static_cast<SizeType>(k);
    std::fill(full, full + sn * sn, 0.0);
    if (k < n) {
        std::vector<double> y(thin, thin + sn * sk);
        const std::vector<double> tau = factorQR(n, k, y.data());
        // Y: the reflectors below the diagonal, a unit diagonal, zeros above.
        for (SizeType c = 0; c < sk; ++c) {
            for (SizeType r = 0; r < c; ++r) y[r + c * sn] = 0.0;
            y[c + c * sn] = 1.0;
        }
        std::vector<double> t(sk * sk);
        dlarft_("F", "C", &n, &k, y.data(), &n, tau.data(), t.data(), &k, 1, 1);
        std::vector<double> w(y);
        const double one = 1.0;
        const double minusOne = -1.0;
        dtrmm_("R", "U", "N", "N", &n, &k, &one, t.data(), &k, w.data(), &n, 1, 1, 1, 1);
        // Columns k.. of Q = I - W Y^T, W = Y T.
        double* rest = full + sk * sn;
        for (SizeType c = sk; c < sn; ++c) full[c + c * sn] = 1.0;
        const Int cols = n - k;
        dgemm_("N", "T", &n, &cols, &k, &minusOne, w.data(), &n, y.data() + sk, &n, &one, rest, &n,
               1, 1);
    }
    std::copy(thin, thin + sn * sk, full);
}

/// The threads that form the axes: the thread limit, at most c_productThreads.
SizeType productThreads() { return std::min(threadLimit(), c_productThreads); }

// Columns of the axes one task forms, and columns of the reflectors' Gram matrix: fixed, so
// that the numbers do not depend on the count of threads.
constexpr SizeType c_panelColumns = 64;

/// The triangular factor T of Q = I - Y T Y^T (what dlarft gives for forward, columnwise
/// reflectors) for the M x N reflectors `y` (unit diagonal, zeros above it) and their scalars.
/// dlarft takes one matrix-vector product over Y per column, bound by memory; here the
/// products Y^T Y are one matrix product, split over threads by columns, and the recurrence
/// on the small triangle follows: T(0:i, i) = -tau_i T(0:i, 0:i) (Y^T Y)(0:i, i), T(i, i) =
/// tau_i, and a zero column where tau_i is zero (the reflector is the identity).
std::vector<double> reflectorFactor(const double* y, Int M, Int N, const std::vector<double>& tau,
                                    SizeType threads) {
    const SizeType sn = static_cast<SizeType>(N);
    std::vector<double> gram(sn * sn, 0.0);
    const double one = 1.0;
    const double zero = 0.0;
    const SizeType panels = (sn + c_panelColumns - 1) / c_panelColumns;
    // Only the upper triangle is needed: panel p is rows 0..end of its columns.
    parallelFor(panels, threads, [&](SizeType p) {
        const SizeType c0 = p * c_panelColumns;
        const Int width = static_cast<Int>(std::min(sn, c0 + c_panelColumns) - c0);
        const Int rows = static_cast<Int>(c0) + width;
        dgemm_("T", "N", &rows, &width, &M, &one, y, &M, y + c0 * static_cast<SizeType>(M), &M,
               &zero, gram.data() + c0 * sn, &N, 1, 1);
    });
    std::vector<double> t(sn * sn, 0.0);
    const Int step = 1;
    for (SizeType i = 0; i < sn; ++i) {
        double* column = t.data() + i * sn;
        if (tau[i] == 0.0) continue;
        for (SizeType j = 0; j < i; ++j) column[j] = -tau[i] * gram[j + i * sn];
        const Int size = static_cast<Int>(i);
        if (size > 0) dtrmv_("U", "N", "N", &size, t.data(), &N, column, &step, 1, 1, 1);
        column[i] = tau[i];
    }
    return t;
}

/// The decomposition of the M x N column-major array `a` with M >= N (destroyed, then emptied
/// to free its memory early). A = Q R by Householder QR, R = Ur S V^T by divide and conquer;
/// the axes are Q diag(Ur, I): their first N columns are the thin axes, the others Q's own
/// last columns, which span the complement of A's columns. `thin` forms the first N only
/// (u M x N): each of their elements comes from the same products over the same terms as on
/// the full road, which only adds the rows of Q^T beyond the N-th. Q comes from its compact form
/// Q = I - Y T Y^T in matrix products. LAPACK's dgesdd takes the same first steps for a tall
/// matrix but forms only the thin Q; completing its thin axes afterwards would factor them
/// once more.
///
/// Q depends on the reflectors only, not on R's decomposition: the triangle is decomposed on
/// one thread while the others form Q, column panel by column panel, each with single-thread
/// BLAS calls (OpenBLAS's pool gains little on the triangle, whose steps are small, and would
/// run only one of the two at a time). Only the last step, Ur^T times Q^T's first N rows,
/// waits for the triangle.
SVDValues<double> tallDecomposition(Matrix<double>& a, SizeType rows, SizeType cols, bool thin) {
    // The products below form the whole M x M Q, whose element count LAPACK never sees; only
    // its leading dimension M does.
    const Int M = lapackSize(rows, 1);
    const Int N = lapackSize(cols, 8);
    const SizeType sm = rows;
    const SizeType sn = cols;
    std::vector<double> tau;
    {
        BlasThreads factorThreads;
        tau = factorQR(M, N, a.getData());
    }
    double* y = a.getData();

    // R, the upper triangle of the first N rows; Y, the reflectors below the diagonal with a
    // unit diagonal and zeros above.
    std::vector<double> r(sn * sn, 0.0);
    for (SizeType c = 0; c < sn; ++c) {
        for (SizeType i = 0; i <= c; ++i) r[i + c * sn] = y[i + c * sm];
        for (SizeType i = 0; i < c; ++i) y[i + c * sm] = 0.0;
        y[c + c * sm] = 1.0;
    }

    // From here on every BLAS call is made on one thread, from several threads at once.
    // OpenBLAS's own threads would spin beside the ones that form the axes, on cores and within
    // a thread limit that those need: they are stopped once the count is set, which would
    // start them again.
    BlasThreads oneEach(1);
    releaseIdleBlasThreads();
    const SizeType threads = productThreads();
    Matrix<double> s(1, sn);
    std::vector<double> ur(sn * sn);
    Matrix<double> vt(sn, sn);
    // The triangle on a thread of its own, beside the others; on the calling thread first when
    // there is no other (one thread, or the system refused it).
    WorkerPool triangle(threads > 1 ? 1 : 0);
    triangle.post(
        [&]() { thinDivideAndConquer(N, N, r.data(), s.getData(), ur.data(), vt.getData(), N); });
    const SizeType formers = triangle.size() > 0 ? threads - 1 : threads;

    // The axes row-major are U^T column-major, and U^T = diag(Ur^T, I) Q^T with
    // Q^T = I - Y W^T, W = Y T. Column c of U^T needs row c of W only: each panel of columns
    // forms its own rows of W, then its columns of Q^T. The products write every element: the
    // array is not cleared first, and its pages are first touched by the threads that fill
    // them. The thin axes are the first N rows of U^T. OpenBLAS's kernels work on tiles of
    // rows, and a tile cut short at the N-th row is summed by other instructions than the
    // full tile of the full road, which rounds otherwise: the thin road forms the rows up to
    // the next multiple of c_panelColumns (these tiles whole), and keeps the first N.
    const SizeType ld =
        thin ? std::min(sm, (sn + c_panelColumns - 1) / c_panelColumns * c_panelColumns) : sm;
    const Int LD = static_cast<Int>(ld);
    std::unique_ptr<double[]> ut;
    const SizeType panels = (sm + c_panelColumns - 1) / c_panelColumns;
    try {
        const std::vector<double> t = reflectorFactor(y, M, N, tau, formers);
        ut.reset(new double[ld * sm]);
        adviseHugePages(ut.get(), ld * sm * sizeof(double));
        const double one = 1.0;
        const double minusOne = -1.0;
        const double zero = 0.0;
        parallelFor(panels, formers, [&](SizeType p) {
            const SizeType c0 = p * c_panelColumns;
            const SizeType c1 = std::min(sm, c0 + c_panelColumns);
            const SizeType sw = c1 - c0;
            const Int width = static_cast<Int>(sw);
            std::vector<double> w(sw * sn);
            for (SizeType k = 0; k < sn; ++k) {
                std::copy(y + k * sm + c0, y + k * sm + c1, w.data() + k * sw);
            }
            dtrmm_("R", "U", "N", "N", &width, &N, &one, t.data(), &N, w.data(), &width, 1, 1, 1,
                   1);
            double* out = ut.get() + c0 * ld;
            dgemm_("N", "T", &LD, &width, &N, &minusOne, y, &M, w.data(), &width, &zero, out, &LD,
                   1, 1);
            for (SizeType c = c0; c < std::min(c1, ld); ++c) ut[c + c * ld] += 1.0;
        });
    } catch (...) {
        // The triangle's own failure comes second: the failure of the axes is raised.
        try {
            triangle.wait();
        } catch (...) {
        }
        throw;
    }
    triangle.wait();
    a = Matrix<double>();
    r = std::vector<double>();

    // The first N rows of each panel: Ur^T times the first N rows of Q^T.
    parallelFor(panels, threads, [&](SizeType p) {
        const SizeType c0 = p * c_panelColumns;
        const SizeType c1 = std::min(sm, c0 + c_panelColumns);
        const Int width = static_cast<Int>(c1 - c0);
        std::vector<double> top(sn * (c1 - c0));
        for (SizeType c = c0; c < c1; ++c) {
            std::copy(ut.get() + c * ld, ut.get() + c * ld + sn, top.data() + (c - c0) * sn);
        }
        const double one = 1.0;
        const double zero = 0.0;
        dgemm_("T", "N", &N, &width, &N, &one, ur.data(), &N, top.data(), &N, &zero,
               ut.get() + c0 * ld, &LD, 1, 1);
    });

    if (thin && ld > sn) {
        // The rows beyond the N-th go: each column of U^T is moved down to its thin place.
        for (SizeType c = 1; c < sm; ++c) {
            std::copy(ut.get() + c * ld, ut.get() + c * ld + sn, ut.get() + c * sn);
        }
    }
    SVDValues<double> result;
    result.sDiag = std::move(s);
    result.u.setData(std::move(ut), sm, thin ? sn : sm);
    // V^T column-major, read row-major, is V.
    result.v = std::move(vt);
    return result;
}

/// The decomposition of the M x N matrix whose column-major array is `a` (destroyed, then
/// emptied to free its memory early). A tall one takes tallDecomposition; a wide one is
/// decomposed thin by dgesdd, its factors then completed to square orthogonal matrices unless
/// `thin` (u M x M is already square; v stays N x M). The completion keeps the thin factors
/// as its first columns, so both give the same bits there.
SVDValues<double> fastDecomposition(Matrix<double>& a, SizeType rows, SizeType cols, bool thin) {
    if (rows >= cols) return tallDecomposition(a, rows, cols, thin);
    const Int M = lapackSize(rows, 5);
    const Int N = lapackSize(cols, 5);
    const Int K = std::min(M, N);
    const SizeType k = static_cast<SizeType>(K);
    BlasThreads threads;
    Matrix<double> s(1, k);
    std::vector<double> u(rows * k);
    std::vector<double> vt(k * cols);
    thinDivideAndConquer(M, N, a.getData(), s.getData(), u.data(), vt.data(), K);
    // LAPACK has destroyed the input; it is not needed any longer.
    a = Matrix<double>();

    SVDValues<double> result;
    result.sDiag = std::move(s);
    // U column-major completed, then turned in place into the row-major matrix.
    result.u = Matrix<double>(rows, rows);
    completeOrthonormal(u.data(), M, K, result.u.getData());
    transposeSquareInPlace(result.u.getData(), rows);
    u = std::vector<double>();
    if (thin) {
        // V^T (k x cols) column-major, read row-major, is the thin V (cols x k).
        result.v = Matrix<double>(cols, k);
        std::copy(vt.begin(), vt.end(), result.v.getData());
        return result;
    }
    result.v = Matrix<double>(cols, cols);
    if (k == cols) {
        // V^T column-major, read row-major, is V.
        std::copy(vt.begin(), vt.end(), result.v.getData());
    } else {
        // The thin V (cols x k) column-major, completed like U.
        std::vector<double> thinV(cols * k);
        for (SizeType j = 0; j < cols; ++j) {
            for (SizeType i = 0; i < k; ++i) thinV[j + i * cols] = vt[i + j * k];
        }
        completeOrthonormal(thinV.data(), N, K, result.v.getData());
        transposeSquareInPlace(result.v.getData(), cols);
    }
    return result;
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
    // The minimal workspace keeps dgesvd on its slow path for large matrices: ask for the
    // optimal one first, and take the larger of the two.
    Int lwork = 5 * std::max(M, N);
    Int info = 0;
    // All threads of OpenBLAS make a large dgesvd many times slower, not faster.
    BlasThreads threads;
    if (M > 0 && N > 0) {
        const Int queryWork = -1;
        double query = 0.0;
        dgesvd_("A", "A", &M, &N, mt.getData(), &M, s.getData(), u.getData(), &M, v.getData(), &N,
                &query, &queryWork, &info, 1, 1);
        checkInfo(info);
        lwork = std::max(lwork, queriedWork(query));
    }
    std::vector<double> work(static_cast<SizeType>(std::max(lwork, 1)));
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

SVDValues<double> pcaSingularValueDecomposition(const Matrix<double>& m, bool thin) {
    if (m.rows() == 0 || m.cols() == 0) return singularValueDecompositionDGE(m);
    checkFinite(m);
    Matrix<double> mt = transpose(m);
    return fastDecomposition(mt, m.rows(), m.cols(), thin);
}

void orientSingularVectors(SVDValues<double>& svd) {
    Matrix<double>& u = svd.u;
    Matrix<double>& v = svd.v;
    const SizeType n = u.cols();
    // Row by row, so that the square axes are read in memory order: the largest magnitude
    // of each column so far, and its sign; a later element must be larger to take over.
    std::vector<double> largest(n, -1.0);
    std::vector<char> negative(n, 0);
    for (SizeType i = 0; i < u.rows(); ++i) {
        const double* row = u[i];
        for (SizeType k = 0; k < n; ++k) {
            const double magnitude = std::fabs(row[k]);
            if (magnitude > largest[k]) {
                largest[k] = magnitude;
                negative[k] = row[k] < 0.0;
            }
        }
    }
    for (SizeType i = 0; i < u.rows(); ++i) {
        double* row = u[i];
        for (SizeType k = 0; k < n; ++k) {
            if (negative[k]) row[k] = -row[k];
        }
    }
    const SizeType paired = std::min(n, v.cols());
    for (SizeType j = 0; j < v.rows(); ++j) {
        double* row = v[j];
        for (SizeType k = 0; k < paired; ++k) {
            if (negative[k]) row[k] = -row[k];
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Optimal superposition and PCA.
// ---------------------------------------------------------------------------------------------

namespace detail {

void superpositionRotation(const double* corr, double* rot) {
    for (SizeType i = 0; i < 9; ++i) {
        // No rotation fits points that are not finite; report it as a decomposition that did
        // not converge.
        if (!std::isfinite(corr[i])) throw IncompatibleMatriciesException("", "", "");
    }
    // With S = corr (S(a, b) = sum of moving a times reference b), the proper rotation R that
    // maximises trace(R S) belongs to the unit quaternion that is the eigenvector of the
    // largest eigenvalue of this symmetric matrix (Horn's form).
    const double sxx = corr[0], sxy = corr[1], sxz = corr[2];
    const double syx = corr[3], syy = corr[4], syz = corr[5];
    const double szx = corr[6], szy = corr[7], szz = corr[8];
    double a[4][4] = {{sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
                      {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
                      {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
                      {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz}};
    double e[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // Cyclic Jacobi rotations until the off-diagonal part is gone: a rotation is skipped
    // once its element no longer changes the diagonal beside it.
    for (int sweep = 0; sweep < 64; ++sweep) {
        double off = 0.0;
        for (int p = 0; p < 3; ++p) {
            for (int q = p + 1; q < 4; ++q) off += std::fabs(a[p][q]);
        }
        if (off == 0.0) break;
        for (int p = 0; p < 3; ++p) {
            for (int q = p + 1; q < 4; ++q) {
                const double apq = a[p][q];
                if (apq == 0.0) continue;
                const double g = 100.0 * std::fabs(apq);
                if (sweep > 3 && std::fabs(a[p][p]) + g == std::fabs(a[p][p]) &&
                    std::fabs(a[q][q]) + g == std::fabs(a[q][q])) {
                    a[p][q] = a[q][p] = 0.0;
                    continue;
                }
                const double h = a[q][q] - a[p][p];
                double t;
                if (std::fabs(h) + g == std::fabs(h)) {
                    t = apq / h;
                } else {
                    const double theta = 0.5 * h / apq;
                    t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
                    if (theta < 0.0) t = -t;
                }
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double sn = t * c;
                for (int r = 0; r < 4; ++r) {
                    const double arp = a[r][p];
                    const double arq = a[r][q];
                    a[r][p] = c * arp - sn * arq;
                    a[r][q] = sn * arp + c * arq;
                }
                for (int r = 0; r < 4; ++r) {
                    const double apr = a[p][r];
                    const double aqr = a[q][r];
                    a[p][r] = c * apr - sn * aqr;
                    a[q][r] = sn * apr + c * aqr;
                }
                a[p][q] = a[q][p] = 0.0;
                for (int r = 0; r < 4; ++r) {
                    const double erp = e[r][p];
                    const double erq = e[r][q];
                    e[r][p] = c * erp - sn * erq;
                    e[r][q] = sn * erp + c * erq;
                }
            }
        }
    }
    int best = 0;
    for (int i = 1; i < 4; ++i) {
        if (a[i][i] > a[best][best]) best = i;
    }
    double q0 = e[0][best], q1 = e[1][best], q2 = e[2][best], q3 = e[3][best];
    const double norm = std::sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
    q0 /= norm;
    q1 /= norm;
    q2 /= norm;
    q3 /= norm;
    rot[0] = q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3;
    rot[1] = 2.0 * (q1 * q2 - q0 * q3);
    rot[2] = 2.0 * (q1 * q3 + q0 * q2);
    rot[3] = 2.0 * (q1 * q2 + q0 * q3);
    rot[4] = q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3;
    rot[5] = 2.0 * (q2 * q3 - q0 * q1);
    rot[6] = 2.0 * (q1 * q3 - q0 * q2);
    rot[7] = 2.0 * (q2 * q3 + q0 * q1);
    rot[8] = q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3;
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
    const SizeType rows = pdbCoords.rows();
    const SizeType cols = pdbCoords.cols();
    Matrix<double> result(rows, cols);
    // Out of range, the reference column is refused here as before.
    const auto refBegin = pdbCoords.beginCol(col);
    const auto refEnd = pdbCoords.endCol(col);
    // A column of the row-major matrix is strided: every pass of a superposition over it
    // would miss the cache at each coordinate. The reference and each block of columns are
    // copied into contiguous rows, superposed there and copied back, the superposition's own
    // operations and order unchanged.
    const std::vector<double> ref(refBegin, refEnd);
    std::vector<double> centredRef(rows);
    const double* const a = ref.data();
    constexpr SizeType block = 32;
    std::vector<double> in(block * rows);
    std::vector<double> out(block * rows);
    for (SizeType c0 = 0; c0 < cols; c0 += block) {
        const SizeType width = std::min(cols, c0 + block) - c0;
        for (SizeType r = 0; r < rows; ++r) {
            const double* row = pdbCoords[r] + c0;
            for (SizeType j = 0; j < width; ++j) in[j * rows + r] = row[j];
        }
        for (SizeType j = 0; j < width; ++j) {
            if (c0 + j == col) continue;
            const double* b = in.data() + j * rows;
            double* o = out.data() + j * rows;
            align(a, a + rows, b, b + rows, centredRef.data(), centredRef.data() + rows, o,
                  o + rows);
        }
        for (SizeType r = 0; r < rows; ++r) {
            double* row = result[r] + c0;
            for (SizeType j = 0; j < width; ++j) {
                if (c0 + j != col) row[j] = out[j * rows + r];
            }
        }
    }
    if (cols == 1) {
        // No other column to superpose: the reference is still centred into the result.
        std::vector<double> scratch(rows);
        align(a, a + rows, a, a + rows, centredRef.data(), centredRef.data() + rows, scratch.data(),
              scratch.data() + scratch.size());
    }
    for (SizeType r = 0; r < rows; ++r) result(r, col) = centredRef[r];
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

namespace {

// The PCA of `m`; `release`, when given, is the caller's matrix `m`, emptied once its centred
// copy exists.
PCAResults<double> pcaByRowOf(const Matrix<double>& m, Matrix<double>* release, bool thin) {
    const SizeType rows = m.rows();
    const SizeType cols = m.cols();
    PCAResults<double> pca;
    pca.avg = averageRowValue(m);
    if (rows == 0 || cols == 0) {
        // Refused as the plain decomposition refuses it.
        pca.svd = singularValueDecompositionDGE(m);
    } else {
        // The centred data, transposed: read row-major it is column-major for LAPACK. Tile by
        // tile, so that the writes across the rows of the transpose stay in cache.
        Matrix<double> centred(cols, rows);
        constexpr SizeType tile = 32;
        for (SizeType r0 = 0; r0 < rows; r0 += tile) {
            const SizeType r1 = std::min(rows, r0 + tile);
            for (SizeType c0 = 0; c0 < cols; c0 += tile) {
                const SizeType c1 = std::min(cols, c0 + tile);
                for (SizeType r = r0; r < r1; ++r) {
                    const double mean = pca.avg(r, 0);
                    const double* row = m[r];
                    for (SizeType c = c0; c < c1; ++c) centred(c, r) = row[c] - mean;
                }
            }
        }
        if (release != nullptr) *release = Matrix<double>();
        checkFinite(centred);
        pca.svd = fastDecomposition(centred, rows, cols, thin);
    }
    orientSingularVectors(pca.svd);
    // The scores V * transpose(D), D the rows x cols matrix with the singular values on its
    // diagonal: element (j, k) is V(j, k) * s_k, and 0 where k has no singular value; one
    // column per axis.
    // Starting each sum at +0.0, as the full product does, gives the same zeros' signs.
    const Matrix<double>& v = pca.svd.v;
    const double* s = pca.svd.sDiag.getData();
    const SizeType ns = pca.svd.sDiag.size();
    pca.results = Matrix<double>(cols, pca.svd.u.cols());
    pca.results.fill(0.0);
    for (SizeType j = 0; j < cols; ++j) {
        const double* vRow = v[j];
        double* out = pca.results[j];
        for (SizeType k = 0; k < ns; ++k) out[k] = 0.0 + vRow[k] * s[k];
    }
    return pca;
}

}  // namespace

PCAResults<double> pcaByRow(const Matrix<double>& m, bool thin) {
    return pcaByRowOf(m, nullptr, thin);
}

PCAResults<double> pcaByRow(Matrix<double>&& m, bool thin) { return pcaByRowOf(m, &m, thin); }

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
