// Table handling on whole matrices: cutting a matrix into blocks of rows, stacking a list of
// matrices, and ordering the rows of a table by the value of one of its cells. The structure
// file reader uses them to order atom records, held as a text matrix, by residue number.
#ifndef VEXA_MATH_MATRIXUTILITES_H
#define VEXA_MATH_MATRIXUTILITES_H

#include <algorithm>
#include <functional>
#include <iterator>
#include <type_traits>
#include <vector>

#include "vexa/Definitions/Types.h"
#include "vexa/Exception/Throwable.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Util/Conversion.h"
#include "vexa/Util/Iterator.h"
#include "vexa/Util/RString.h"

namespace vexa {

/// Orders two matrices by one cell each, (row, col), converted to a key of type T and compared
/// with `comp`. Reading the cell is checked: a cell past the end raises
/// IndexOutOfBoundsException, a text that does not convert the conversion's exception.
template <class T, class Cmp = std::less<T>>
class CompareMatricies {
public:
    UWord row = 0;  ///< row of the key cell
    UWord col = 0;  ///< column of the key cell
    Cmp comp;       ///< the key order

    CompareMatricies() = default;
    CompareMatricies(UWord keyRow, UWord keyCol) : row(keyRow), col(keyCol) {}
    CompareMatricies(UWord keyRow, UWord keyCol, const Cmp& order)
        : row(keyRow), col(keyCol), comp(order) {}
    CompareMatricies(const CompareMatricies&) = default;
    CompareMatricies(CompareMatricies&&) = default;
    CompareMatricies& operator=(const CompareMatricies&) = default;
    CompareMatricies& operator=(CompareMatricies&&) = default;
    virtual ~CompareMatricies() = default;

    /// True when the key of m1 comes before the key of m2.
    template <class E>
    bool compare(const Matrix<E>& m1, const Matrix<E>& m2) const {
        return comp(key(m1(row, col)), key(m2(row, col)));
    }
    template <class E>
    bool operator()(const Matrix<E>& m1, const Matrix<E>& m2) const {
        return compare(m1, m2);
    }

private:
    template <class E>
    static T key(const E& cell) {
        if constexpr (std::is_convertible<const E&, const RString&>::value) {
            return convert<T>(static_cast<const RString&>(cell));
        } else {
            return static_cast<T>(cell);
        }
    }
};

/// Blocks of `num` consecutive rows (the last one possibly shorter); none for a matrix
/// without rows. IllegalArgumentException when `num` is 0.
template <class T>
std::vector<Matrix<T>> splitMatrixByRow(const Matrix<T>& m, SizeType num) {
    // Blocks of no rows would never get through the matrix.
    if (num == 0) {
        throw IllegalArgumentException("splitMatrixByRow: blocks need at least one row", "", "");
    }
    std::vector<Matrix<T>> blocks;
    blocks.reserve(m.rows() / num + 1);
    for (SizeType i = 0; i < m.rows(); i += num) {
        blocks.push_back(m.subMatrixRows(i, std::min(i + num, m.rows())));
    }
    return blocks;
}

/// The matrices from the adaptor's cursor to its end, stacked: as many rows as they have
/// together and as many columns as the widest, the cells right of a narrower matrix left at
/// the element type's default value. The cursor ends at the end of the range.
template <class Iter>
typename std::iterator_traits<Iter>::value_type augmentMatriciesByRow(
    const Iterator<Iter, std::forward_iterator_tag>& iter) {
    typedef typename std::iterator_traits<Iter>::value_type MatrixType;
    typedef typename std::remove_cv<
        typename std::remove_reference<decltype(*std::declval<MatrixType>().getData())>::type>::type
        ElementType;

    // Both passes start where the cursor stands, so that they visit the same matrices.
    const Iter start = iter.position();
    SizeType rows = 0;
    SizeType cols = 0;
    while (iter.hasNext()) {
        const MatrixType& m = iter.value();
        rows += m.rows();
        cols = std::max(cols, m.cols());
        iter++;
    }
    MatrixType out(rows, cols);
    out.fill(ElementType());
    iter.setPosition(start);
    SizeType row = 0;
    while (iter.hasNext()) {
        const MatrixType& m = iter.value();
        out.importMatrix(m, row, 0);
        row += m.rows();
        iter++;
    }
    return out;
}

/// `m` with its rows ordered by the cell in column `col`, read as a key of type E and compared
/// with `comp`. Rows with equal keys keep their order. The exception of the key conversion, or
/// IndexOutOfBoundsException for a column past the end, propagates.
template <class E, class T, class Cmp = std::less<E>>
Matrix<T> sortMatrixByRow(const Matrix<T>& m, UWord col, const Cmp& comp = Cmp()) {
    std::vector<Matrix<T>> rows = splitMatrixByRow(m, 1);
    // Stable, so that records with the same key stay in the order of the table.
    std::stable_sort(rows.begin(), rows.end(), CompareMatricies<E, Cmp>(0, col, comp));
    return augmentMatriciesByRow(get_Iterator(rows));
}

}  // namespace vexa

#endif  // VEXA_MATH_MATRIXUTILITES_H
