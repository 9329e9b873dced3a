// The library's dense two-dimensional array, for numbers (coordinates, bases, projections) and
// for text cells (tables of record fields). Storage is row-major and owned by the matrix alone:
// a row is contiguous, the elements of a column lie cols() apart. The guarded accessors refuse
// indices past the end with IndexOutOfBoundsException; operator[] and the raw data do not check.
//
// Text form (print and scan): "[" rows "]", each row "[" cells separated by ", " "]", rows
// separated by ",\n". Scanning drops all white space, so a cell can hold neither blanks,
// commas nor brackets.
//
// Also here, because the class itself needs them: transpose, the product, stacking two
// matrices (augmentRow) and the conversion of a matrix element by element (convert).
#ifndef VEXA_MATH_MATRIX_H
#define VEXA_MATH_MATRIX_H

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <istream>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vexa/AbstractData/Comparable.h"
#include "vexa/AbstractData/Hashable.h"
#include "vexa/Definitions/Types.h"
#include "vexa/Exception/Throwable.h"
#include "vexa/InputOutput/Printable.h"
#include "vexa/InputOutput/Scannable.h"
#include "vexa/Util/Cloneable.h"
#include "vexa/Util/Conversion.h"
#include "vexa/Util/RString.h"

namespace vexa {

template <class T>
class Matrix;

// Declared ahead because the member augmentRow is defined through it.
template <class T>
Matrix<T> augmentRow(const Matrix<T>& m1, const Matrix<T>& m2);

template <class T>
class Matrix : public virtual Printable,
               public virtual Scannable,
               public virtual relational::Equivalence,
               public virtual Copyable,
               public virtual Hashable {
public:
    /// A random-access position in one column: every step moves `col` elements (one row) on.
    /// Its difference type is unsigned: `a - b` is meant for a position at or after `b`.
    template <class U>
    class ColumnIteratorPosition {
    public:
        typedef std::random_access_iterator_tag iterator_category;
        typedef typename std::remove_const<U>::type value_type;
        typedef unsigned long difference_type;
        typedef U* pointer;
        typedef U& reference;

        U* loc = nullptr;  ///< the current element
        SizeType col = 0;  ///< the stride: the column count of the matrix

        ColumnIteratorPosition() = default;
        ColumnIteratorPosition(U* location, SizeType stride) : loc(location), col(stride) {}
        /// A writable column position also serves where a read-only one is asked for.
        template <class V, class = std::enable_if_t<std::is_convertible<V*, U*>::value>>
        ColumnIteratorPosition(const ColumnIteratorPosition<V>& o) : loc(o.loc), col(o.col) {}

        U& operator*() const { return *loc; }
        U* operator->() const { return loc; }
        U& operator[](difference_type i) const { return loc[i * col]; }

        ColumnIteratorPosition& operator++() {
            loc += col;
            return *this;
        }
        ColumnIteratorPosition operator++(int) {
            ColumnIteratorPosition old(*this);
            loc += col;
            return old;
        }
        ColumnIteratorPosition& operator--() {
            loc -= col;
            return *this;
        }
        ColumnIteratorPosition operator--(int) {
            ColumnIteratorPosition old(*this);
            loc -= col;
            return old;
        }
        ColumnIteratorPosition& operator+=(difference_type n) {
            loc += n * col;
            return *this;
        }
        ColumnIteratorPosition& operator-=(difference_type n) {
            loc -= n * col;
            return *this;
        }
        ColumnIteratorPosition operator+(difference_type n) const {
            return ColumnIteratorPosition(loc + n * col, col);
        }
        ColumnIteratorPosition operator-(difference_type n) const {
            return ColumnIteratorPosition(loc - n * col, col);
        }
        /// Rows from `o` to this position.
        difference_type operator-(const ColumnIteratorPosition& o) const {
            // A default position has no stride; dividing by it would be undefined.
            if (col == 0) return 0;
            return static_cast<difference_type>((loc - o.loc) / static_cast<std::ptrdiff_t>(col));
        }

        bool operator==(const ColumnIteratorPosition& o) const { return loc == o.loc; }
        bool operator!=(const ColumnIteratorPosition& o) const { return loc != o.loc; }
        bool operator<(const ColumnIteratorPosition& o) const { return loc < o.loc; }
        bool operator<=(const ColumnIteratorPosition& o) const { return loc <= o.loc; }
        bool operator>(const ColumnIteratorPosition& o) const { return loc > o.loc; }
        bool operator>=(const ColumnIteratorPosition& o) const { return loc >= o.loc; }
    };

    typedef T* IteratorPosition;
    typedef const T* const_IteratorPosition;
    typedef T* RowIteratorPosition;
    typedef const T* const_RowIteratorPosition;
    typedef ColumnIteratorPosition<T> ColIteratorPosition;
    typedef ColumnIteratorPosition<const T> const_ColIteratorPosition;

    /// 0x0, without an array.
    Matrix() = default;
    /// rows x cols; numeric elements start at 0, text elements empty.
    Matrix(SizeType nRows, SizeType nCols)
        : r(nRows), c(nCols), data(allocate(nRows, nCols, /*clear=*/true)) {}
    Matrix(const Matrix& m)
        : Printable(),
          Scannable(),
          Equivalence(),
          Copyable(),
          Hashable(),
          r(m.r),
          c(m.c),
          data(allocate(m.r, m.c)) {
        std::copy(m.begin(), m.end(), begin());
    }
    /// Takes over the array; `m` is left 0x0 without an array.
    Matrix(Matrix&& m) noexcept
        : Printable(),
          Scannable(),
          Equivalence(),
          Copyable(),
          Hashable(),
          r(m.r),
          c(m.c),
          data(std::move(m.data)) {
        m.r = 0;
        m.c = 0;
    }
    ~Matrix() override = default;

    // Printable: toString is inherited.
    void print(std::ostream& o) const override;

    SizeType rows() const { return r; }
    SizeType cols() const { return c; }
    SizeType size() const { return r * c; }
    bool empty() const { return size() == 0; }

    /// Reads the same elements in the same order as `col` columns. False, and nothing
    /// changes, when `col` is 0, larger than size() or does not divide it.
    bool resizeCol(UWord col) {
        const SizeType n = size();
        if (col == 0 || col > n || n % col != 0) return false;
        c = col;
        r = n / col;
        return true;
    }

    T* getData() { return data.get(); }
    const T* getData() const { return data.get(); }
    /// Hands the array to the caller; the matrix is left 0x0 without an array.
    virtual std::unique_ptr<T[]> releaseData() {
        r = 0;
        c = 0;
        return std::move(data);
    }
    /// Adopts `array` as the elements of a nRows x nCols matrix; its length must be at least
    /// nRows * nCols. The previous array is freed.
    virtual void setData(std::unique_ptr<T[]> array, SizeType nRows, SizeType nCols) {
        r = nRows;
        c = nCols;
        // An empty matrix holds no array.
        data = (nRows == 0 || nCols == 0) ? nullptr : std::move(array);
    }

    /// First element of `row`; not checked.
    T* operator[](SizeType row) { return data.get() + row * c; }
    const T* operator[](SizeType row) const { return data.get() + row * c; }

    T& at(SizeType row, SizeType col) {
        rangeCheck(row, col, false);
        return data[row * c + col];
    }
    const T& at(SizeType row, SizeType col) const {
        rangeCheck(row, col, false);
        return data[row * c + col];
    }
    T& operator()(SizeType row, SizeType col) { return at(row, col); }
    const T& operator()(SizeType row, SizeType col) const { return at(row, col); }

    Matrix& fill(const T& v) {
        std::fill(begin(), end(), v);
        return *this;
    }

    /// Writes the whole matrix in row-major order from the sequence; see the block form.
    template <class const_Iter>
    Matrix& importData(const_Iter b, const_Iter e) {
        return importData(0, r, 0, c, b, e);
    }
    /// Writes rows rb..re-1 by columns cb..ce-1 in row-major order from the sequence. When the
    /// sequence runs out the remaining elements keep their values; a surplus is ignored.
    template <class const_Iter>
    Matrix& importData(SizeType rb, SizeType re, SizeType cb, SizeType ce, const_Iter b,
                       const_Iter e) {
        rangeCheck(re, ce, true);
        for (SizeType i = rb; i < re; ++i) {
            for (SizeType j = cb; j < ce; ++j) {
                if (b == e) return *this;
                (*this)(i, j) = *b;
                ++b;
            }
        }
        return *this;
    }
    template <class const_Iter>
    Matrix& importDataRow(SizeType row, const_Iter b, const_Iter e) {
        return importData(row, row + 1, 0, c, b, e);
    }
    /// Fills the column from top to bottom.
    template <class const_Iter>
    Matrix& importDataCol(SizeType col, const_Iter b, const_Iter e) {
        return importData(0, r, col, col + 1, b, e);
    }
    /// Copies `m` with its upper left corner at (row, col); what falls outside is skipped.
    Matrix& importMatrix(const Matrix& m, SizeType row, SizeType col) {
        if (row >= r || col >= c) return *this;
        const SizeType nr = std::min(m.r, r - row);
        const SizeType nc = std::min(m.c, c - col);
        for (SizeType i = 0; i < nr; ++i) {
            const T* from = m.data.get() + i * m.c;
            std::copy(from, from + nc, data.get() + (row + i) * c + col);
        }
        return *this;
    }

    // Whole matrix in row-major order.
    virtual IteratorPosition begin() { return data.get(); }
    virtual IteratorPosition end() { return data.get() + size(); }
    virtual const_IteratorPosition begin() const { return data.get(); }
    virtual const_IteratorPosition end() const { return data.get() + size(); }
    virtual const_IteratorPosition cbegin() const { return data.get(); }
    virtual const_IteratorPosition cend() const { return data.get() + size(); }

    // One row; each refuses a row past the end and any row of a matrix without columns.
    RowIteratorPosition beginRow(SizeType row) {
        rangeCheck(row, 0, false);
        return data.get() + row * c;
    }
    RowIteratorPosition endRow(SizeType row) {
        rangeCheck(row, 0, false);
        return data.get() + (row + 1) * c;
    }
    const_RowIteratorPosition beginRow(SizeType row) const { return cbeginRow(row); }
    const_RowIteratorPosition endRow(SizeType row) const { return cendRow(row); }
    const_RowIteratorPosition cbeginRow(SizeType row) const {
        rangeCheck(row, 0, false);
        return data.get() + row * c;
    }
    const_RowIteratorPosition cendRow(SizeType row) const {
        rangeCheck(row, 0, false);
        return data.get() + (row + 1) * c;
    }

    // One column, top to bottom; the end lies one stride past the last row. Each refuses a
    // column past the end and any column of a matrix without rows.
    ColIteratorPosition beginCol(SizeType col) {
        rangeCheck(0, col, false);
        return ColIteratorPosition(data.get() + col, c);
    }
    ColIteratorPosition endCol(SizeType col) {
        rangeCheck(0, col, false);
        return ColIteratorPosition(data.get() + r * c + col, c);
    }
    const_ColIteratorPosition beginCol(SizeType col) const { return cbeginCol(col); }
    const_ColIteratorPosition endCol(SizeType col) const { return cendCol(col); }
    const_ColIteratorPosition cbeginCol(SizeType col) const {
        rangeCheck(0, col, false);
        return const_ColIteratorPosition(data.get() + col, c);
    }
    const_ColIteratorPosition cendCol(SizeType col) const {
        rangeCheck(0, col, false);
        return const_ColIteratorPosition(data.get() + r * c + col, c);
    }

    /// Rows from rowStart toward rowEnd (excluded), columns likewise; a descending range is
    /// read in reverse order and its start must lie inside the matrix.
    Matrix subMatrix(SizeType rowStart, SizeType rowEnd, SizeType colStart, SizeType colEnd) const;
    Matrix subMatrixOneRow(SizeType row) const { return subMatrix(row, row + 1, 0, c); }
    Matrix subMatrixOneCol(SizeType col) const { return subMatrix(0, r, col, col + 1); }
    Matrix subMatrixRows(SizeType rowStart, SizeType rowEnd) const {
        return subMatrix(rowStart, rowEnd, 0, c);
    }

    /// The matrix product in place; IncompatibleMatriciesException unless cols() == m.rows().
    Matrix& operator*=(const Matrix& m) {
        *this = product(*this, m);
        return *this;
    }
    /// Appends the rows of `m` below; IncompatibleMatriciesException when the column counts
    /// differ.
    Matrix& augmentRow(const Matrix& m) {
        *this = vexa::augmentRow(*this, m);
        return *this;
    }

    /// ClassCastException unless `o` is a Matrix<T>.
    Matrix& operator=(const Copyable& o) override { return *this = copyableCast<Matrix>(o); }
    virtual Matrix& operator=(const Matrix& m) {
        if (this == &m) return *this;
        // Allocate before changing anything, so that a failed allocation leaves *this intact.
        std::unique_ptr<T[]> fresh = allocate(m.r, m.c);
        std::copy(m.begin(), m.end(), fresh.get());
        data = std::move(fresh);
        r = m.r;
        c = m.c;
        return *this;
    }
    /// ClassCastException unless `o` is a Matrix<T>.
    Matrix& operator=(Copyable&& o) override { return *this = std::move(copyableCast<Matrix>(o)); }
    virtual Matrix& operator=(Matrix&& m) noexcept {
        if (this == &m) return *this;
        data = std::move(m.data);
        r = m.r;
        c = m.c;
        m.r = 0;
        m.c = 0;
        return *this;
    }

    using Scannable::scan;
    /// Reads the text form. Malformed text: false, the stream's fail state set, its position
    /// restored where the stream allows it, the matrix unchanged. A cell that does not convert
    /// to T lets the conversion's exception through, the matrix unchanged.
    bool scan(std::istream& in) override;

    bool equals(const relational::Equivalence& o) const override {
        return relational::equalsAs(*this, o);
    }
    /// Same shape and equal elements (numbers by exact ==, so a NaN is never equal).
    virtual bool equals(const Matrix& m) const {
        return r == m.r && c == m.c && std::equal(begin(), end(), m.begin());
    }
    /// The hash of the printed text form.
    SizeType hashCode() const override { return this->toString().hashCode(); }

protected:
    /// IndexOutOfBoundsException when `row` or `col` lies past the end; with
    /// `allowEqualToSize`, an index equal to the size is accepted.
    void rangeCheck(SizeType row, SizeType col, bool allowEqualToSize) const {
        if (row > r || col > c || (!allowEqualToSize && (row == r || col == c))) {
            throw IndexOutOfBoundsException("Row " + std::to_string(row) + " or Col " +
                                                std::to_string(col) +
                                                " out of bound for Matrix of size " +
                                                std::to_string(r) + "x" + std::to_string(c),
                                            "", "");
        }
    }

private:
    /// An array for nRows x nCols elements, none for an empty shape. Without `clear` numbers
    /// are left unset, for callers that write every element; with it they start at 0.
    static std::unique_ptr<T[]> allocate(SizeType nRows, SizeType nCols, bool clear = false) {
        if (nRows == 0 || nCols == 0) return nullptr;
        // The element count must not wrap around, or the array would be shorter than the shape.
        if (nRows > std::numeric_limits<SizeType>::max() / sizeof(T) / nCols) {
            throw std::bad_array_new_length();
        }
        const SizeType n = nRows * nCols;
        return std::unique_ptr<T[]>(clear ? new T[n]() : new T[n]);
    }

    /// a * b into a new matrix; neither is changed, so a matrix may be multiplied by itself.
    static Matrix product(const Matrix& a, const Matrix& b);

    template <class Tx>
    friend Matrix<Tx> transpose(const Matrix<Tx>& m);
    template <class Tx>
    friend Matrix<Tx> operator*(const Matrix<Tx>& m1, const Matrix<Tx>& m2);

    SizeType r = 0;
    SizeType c = 0;
    std::unique_ptr<T[]> data;
};

// ---------------------------------------------------------------------------------------------
// Member definitions

template <class T>
void Matrix<T>::print(std::ostream& o) const {
    o << "[";
    for (SizeType i = 0; i < r; ++i) {
        if (i != 0) o << ",\n";
        o << "[";
        const T* row = data.get() + i * c;
        for (SizeType j = 0; j < c; ++j) {
            if (j != 0) o << ", ";
            o << row[j];
        }
        o << "]";
    }
    o << "]";
}

template <class T>
Matrix<T> Matrix<T>::subMatrix(SizeType rowStart, SizeType rowEnd, SizeType colStart,
                               SizeType colEnd) const {
    rangeCheck(rowStart, colStart, true);
    rangeCheck(rowEnd, colEnd, true);
    const bool rowsUp = rowStart <= rowEnd;
    const bool colsUp = colStart <= colEnd;
    // A descending range reads its start index itself, which must therefore exist.
    if ((!rowsUp && rowStart == r) || (!colsUp && colStart == c)) {
        rangeCheck(rowStart, colStart, false);
    }
    const SizeType nr = rowsUp ? rowEnd - rowStart : rowStart - rowEnd;
    const SizeType nc = colsUp ? colEnd - colStart : colStart - colEnd;
    Matrix out;
    out.data = allocate(nr, nc);
    out.r = nr;
    out.c = nc;
    if (!out.data) return out;
    T* to = out.data.get();
    for (SizeType k = 0; k < nr; ++k) {
        const SizeType i = rowsUp ? rowStart + k : rowStart - k;
        const T* row = data.get() + i * c;
        if (colsUp) {
            to = std::copy(row + colStart, row + colEnd, to);
        } else {
            for (SizeType j = colStart; j > colEnd; --j) *to++ = row[j];
        }
    }
    return out;
}

template <class T>
Matrix<T> Matrix<T>::product(const Matrix& a, const Matrix& b) {
    if (a.c != b.r) throw IncompatibleMatriciesException("(*) col_m1 != row_m2", "", "");
    Matrix out;
    out.data = allocate(a.r, b.c, /*clear=*/true);
    out.r = a.r;
    out.c = b.c;
    if (!out.data) return out;
    const SizeType n = a.c;
    const SizeType k = b.c;
    // Row by row with the inner loop along a row of b: every pass runs over contiguous memory,
    // and each element (i, j) still adds its products in the order k = 0, 1, ...
    for (SizeType i = 0; i < a.r; ++i) {
        T* outRow = out.data.get() + i * k;
        const T* aRow = a.data.get() + i * n;
        for (SizeType p = 0; p < n; ++p) {
            const T f = aRow[p];
            const T* bRow = b.data.get() + p * k;
            for (SizeType j = 0; j < k; ++j) outRow[j] += f * bRow[j];
        }
    }
    return out;
}

template <class T>
bool Matrix<T>::scan(std::istream& in) {
    const std::istream::sentry ok(in);
    if (!ok) {
        in.setstate(std::ios_base::failbit);
        return false;
    }
    const std::istream::pos_type pos = in.tellg();
    auto refuse = [&]() {
        in.clear();
        if (pos != std::istream::pos_type(-1)) in.seekg(pos);
        in.setstate(std::ios_base::failbit);
        return false;
    };

    RString text;
    int depth = 0;
    char ch = 0;
    do {
        if (!in.get(ch)) break;
        if (ch == '[') {
            if (++depth > 2) return refuse();
        } else if (ch == ']') {
            --depth;
        }
        if (!std::isspace(static_cast<unsigned char>(ch))) text.push_back(ch);
    } while (depth != 0 && in.good());
    if (in.fail()) return refuse();

    // An empty matrix prints as "[]": read it back as one.
    if (text == "[]") {
        *this = Matrix();
        return true;
    }
    text.replace("[[", "");
    text.replace("]]", "");
    const std::vector<RString> rowTexts = text.split<RString>("],[");
    if (rowTexts.empty()) {
        *this = Matrix();
        return true;
    }
    const std::vector<RString> firstRow = rowTexts[0].split<RString>(",");
    Matrix m(rowTexts.size(), firstRow.size());
    for (SizeType i = 0; i < rowTexts.size(); ++i) {
        const std::vector<RString> cells = i == 0 ? firstRow : rowTexts[i].split<RString>(",");
        if (cells.size() != m.c) return refuse();
        for (SizeType j = 0; j < m.c; ++j) StringUtil::convertTo(cells[j], &m.data[i * m.c + j]);
    }
    *this = std::move(m);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Whole-matrix functions

/// The cols() x rows() matrix whose element (j, i) is m(i, j).
template <class T>
Matrix<T> transpose(const Matrix<T>& m) {
    const SizeType nr = m.r;
    const SizeType nc = m.c;
    Matrix<T> out;
    out.data = Matrix<T>::allocate(nc, nr);
    out.r = nc;
    out.c = nr;
    if (!out.data) return out;
    const T* from = m.data.get();
    T* to = out.data.get();
    if (nr == 1 || nc == 1) {
        // A vector keeps its storage order.
        std::copy(from, from + m.size(), to);
        return out;
    }
    // In square tiles, so that both the reads and the writes stay within a few cache lines.
    constexpr SizeType tile = 32;
    for (SizeType i0 = 0; i0 < nr; i0 += tile) {
        const SizeType i1 = std::min(nr, i0 + tile);
        for (SizeType j0 = 0; j0 < nc; j0 += tile) {
            const SizeType j1 = std::min(nc, j0 + tile);
            for (SizeType i = i0; i < i1; ++i) {
                for (SizeType j = j0; j < j1; ++j) to[j * nr + i] = from[i * nc + j];
            }
        }
    }
    return out;
}

/// The product m1 * m2; IncompatibleMatriciesException "(*) col_m1 != row_m2" unless
/// m1.cols() == m2.rows().
template <class T>
Matrix<T> operator*(const Matrix<T>& m1, const Matrix<T>& m2) {
    return Matrix<T>::product(m1, m2);
}

/// The rows of m1 followed by the rows of m2; IncompatibleMatriciesException (empty message)
/// when the column counts differ.
template <class T>
Matrix<T> augmentRow(const Matrix<T>& m1, const Matrix<T>& m2) {
    if (m1.cols() != m2.cols()) throw IncompatibleMatriciesException("", "", "");
    Matrix<T> out(m1.rows() + m2.rows(), m1.cols());
    std::copy(m2.begin(), m2.end(), std::copy(m1.begin(), m1.end(), out.begin()));
    return out;
}

/// Element by element conversion (numbers become "%f" text). With `mIn` the result is also
/// stored there, and IllegalArgumentException is raised when its shape differs from `m`'s.
template <class Tout, class Tin>
Matrix<Tout> convert(const Matrix<Tin>& m, Matrix<Tout>* mIn = nullptr) {
    if (mIn && (mIn->rows() != m.rows() || mIn->cols() != m.cols())) {
        throw IllegalArgumentException("Matricies of different sizes are incompatible", "", "");
    }
    Matrix<Tout> out(m.rows(), m.cols());
    std::transform(m.begin(), m.end(), out.begin(), [](const Tin& v) -> Tout {
        if constexpr (std::is_same<Tout, Tin>::value) {
            return v;
        } else if constexpr (std::is_same<Tout, RString>::value) {
            return convert(v);  // value to text
        } else {
            return convert<Tout>(RString(v));  // text to value
        }
    });
    if (mIn) {
        *mIn = std::move(out);
        return *mIn;
    }
    return out;
}

}  // namespace vexa

#endif  // VEXA_MATH_MATRIX_H
