// Small statistics on whole matrices, as the PCA needs them: the mean of every row, and a
// vector laid out on the diagonal of a matrix of any shape.
#ifndef VEXA_MATH_STATISTICS_MATRIXCALC_H
#define VEXA_MATH_STATISTICS_MATRIXCALC_H

#include <algorithm>

#include "vexa/Definitions/Types.h"
#include "vexa/Exception/Throwable.h"
#include "vexa/Math/Matrix.h"

namespace vexa {

/// The rows() x 1 column of the row means. IllegalArgumentException when there is a row but
/// no column, since such a row has no mean.
template <class T>
Matrix<T> averageRowValue(const Matrix<T>& m) {
    const SizeType nr = m.rows();
    const SizeType nc = m.cols();
    if (nr != 0 && nc == 0) {
        throw IllegalArgumentException("averageRowValue: a matrix without columns has no row means",
                                       "", "");
    }
    Matrix<T> avg(nr, 1);
    for (SizeType i = 0; i < nr; ++i) {
        const T* row = m[i];
        T sum = row[0];
        for (SizeType j = 1; j < nc; ++j) sum += row[j];
        avg[i][0] = sum / static_cast<T>(nc);
    }
    return avg;
}

/// A row x col matrix of `fill` with the elements of the vector `m` on its diagonal, as far as
/// both the vector and the diagonal reach. IncompatibleMatriciesException (empty message)
/// unless `m` has one row or one column.
template <class T>
Matrix<T> diagonalize(const Matrix<T>& m, const T& fill, const SizeType row, const SizeType col) {
    if (m.rows() != 1 && m.cols() != 1) throw IncompatibleMatriciesException("", "", "");
    Matrix<T> out(row, col);
    out.fill(fill);
    // The vector's element count, not its longer side: a 1 x 0 vector has no element to place.
    const SizeType n = std::min({m.size(), row, col});
    const T* v = m.getData();
    for (SizeType i = 0; i < n; ++i) out[i][i] = v[i];
    return out;
}

}  // namespace vexa

#endif  // VEXA_MATH_STATISTICS_MATRIXCALC_H
