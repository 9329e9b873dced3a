// Text tables. Delimiter-separated values (DSV) are read into a Matrix block by block, where a
// block is a run of non-empty lines ended by an empty line or the end of the stream, and are
// written one matrix row per line. Fixed-width text (fields of given character widths, as in
// PDB atom records) is cut into a text matrix. Values are never quoted or escaped: a text
// cell that holds the delimiter or a line end is written as it is.
#ifndef VEXA_INPUTOUTPUT_IOUTILITIES_H
#define VEXA_INPUTOUTPUT_IOUTILITIES_H

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "vexa/Definitions/Types.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Util/RString.h"

namespace vexa {

/// Reads one DSV block: every line up to the next empty one (consumed) or the end of the
/// stream becomes a row. `ch` and `allowRep` are `split`'s `ch` and `repeats`; cells to the
/// right of a shorter row hold `fill`. A stream already at its end gives a 0 x 0 matrix.
/// A field that does not convert throws the conversion's exception.
template <class T>
Matrix<T> readDSV(std::istream& in, const RString& delm, bool ch, bool allowRep, const T& fill) {
    std::vector<std::vector<T>> rows;
    SizeType cols = 0;
    std::string line;
    while (in.good()) {
        std::getline(in, line);
        if (line.empty()) break;
        rows.push_back(StringUtil::split<T>(RString(std::move(line)), delm, ch, allowRep));
        line.clear();
        if (rows.back().size() > cols) cols = rows.back().size();
    }
    Matrix<T> m(rows.size(), cols);
    m.fill(fill);
    for (SizeType r = 0; r < rows.size(); ++r) {
        m.importDataRow(r, rows[r].begin(), rows[r].end());
    }
    return m;
}

/// Reads one line and splits it keeping empty fields (as value-initialised T). An empty line
/// gives one element; a stream that has no line left gives none.
template <class T>
std::vector<T> readDSVLine(std::istream& in, const String& delm, bool ch) {
    if (!in.good()) return std::vector<T>();
    std::string line;
    // When nothing at all could be read the input has ended; that is no line, not an empty
    // one, and must not turn into a value.
    if (!std::getline(in, line)) return std::vector<T>();
    return StringUtil::split<T>(RString(std::move(line)), delm, ch, true);
}

/// Writes the values with the stream's own `<<`, `delm` between two of them, no line end.
template <class const_Iter>
void writeDSVLine(std::ostream& out, const_Iter begin, const_Iter end, const String& delm) {
    for (const_Iter it = begin; it != end; ++it) {
        if (it != begin) out << delm;
        out << *it;
    }
}

/// Writes every row of `vals` as one line ended by "\n". A matrix that has rows but no
/// columns throws the row access's IndexOutOfBoundsException.
template <class T>
void writeDSV(std::ostream& out, const Matrix<T>& vals, const RString& delm) {
    for (SizeType r = 0; r < vals.rows(); ++r) {
        writeDSVLine(out, vals.beginRow(r), vals.endRow(r), delm);
        out << "\n";
    }
}

/// Cuts each line of `start`..`eol` into consecutive fields of the widths `begin`..`end`,
/// each trimmed; a field that starts past the line's end is empty, and characters past the
/// sum of the widths are ignored. One matrix row per line.
namespace detail {
/// White space of the "C" locale, the library's only one, tested without a library call.
inline bool isCSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
}  // namespace detail

template <class Lines, class const_Iter>
Matrix<RString> readFixedWidth(Lines start, Lines eol, const_Iter begin, const_Iter end) {
    const SizeType cols = static_cast<SizeType>(end - begin);
    const SizeType rows = static_cast<SizeType>(eol - start);
    Matrix<RString> m(rows, cols);
    if (cols == 0) return m;
    SizeType r = 0;
    for (Lines line = start; line != eol; ++line, ++r) {
        const std::string& text = *line;
        RString* cells = m[r];
        SizeType offset = 0;
        SizeType c = 0;
        for (const_Iter w = begin; w != end; ++w, ++c) {
            const SizeType width = static_cast<SizeType>(*w);
            if (offset < text.size()) {
                // Every structure file goes through here line by line, so the field is
                // trimmed in place and only what remains is copied. Cells past the end of
                // the line stay empty.
                SizeType first = offset;
                SizeType last = width < text.size() - offset ? offset + width : text.size();
                while (first < last && detail::isCSpace(text[first])) ++first;
                while (last > first && detail::isCSpace(text[last - 1])) --last;
                cells[c].assign(text, first, last - first);
            }
            offset += width;
        }
    }
    return m;
}

/// Every line of the stream; a stream that ends with "\n" gives a last, empty line, and an
/// empty stream one empty line.
std::vector<RString> readLines(std::istream& in);

/// The whole rest of the stream as one text, line ends included.
String readIStream(std::istream& in);

}  // namespace vexa

#endif  // VEXA_INPUTOUTPUT_IOUTILITIES_H
