// Writing and reading the basis file.
//
// A basis of 500 structures is a file of some 130 MB, nearly all of it numbers, so both
// directions work on the text directly: numbers are written with std::to_chars, which gives
// exactly the text of the stream's 18-digit general notation, and read with std::from_chars
// where that gives exactly what the library's number conversion (std::stod) gives; any other
// field (blanks, signs, hexadecimal, infinities, values out of range or subnormal, text after
// the number) goes to std::stod itself, with its errors.
//
// Reading is strict. A damaged file must not load and then project wrongly, so every block
// must be there, each of its lines must hold the same number of values, none empty and all
// finite, and the blocks' shapes must fit one another; the refusal names the line.
#include "vexa/Math/LAPACK/LinearAlgebraIO.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ios>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "vexa/Exception/Throwable.h"
#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/InputOutput/IOUtilities.h"

namespace vexa {
namespace LAPACK {

namespace detail {

char* formatNumber(char* first, double v) {
    return std::to_chars(first, first + c_numberTextMax, v, std::chars_format::general, 18).ptr;
}

namespace {

// True when the text before any exponent has no digit but 0: a zero that no rounding made.
bool exactZero(const char* first, const char* last) {
    for (const char* p = first; p != last && *p != 'e' && *p != 'E'; ++p) {
        if (*p != '0' && *p != '.' && *p != '-') return false;
    }
    return true;
}

}  // namespace

double parseNumber(const char* first, const char* last) {
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(first, last, value);
    // std::stod refuses what underflows (a subnormal result, or zero from non-zero digits)
    // and reads what from_chars does not take whole; both go the slow road.
    if (r.ec == std::errc() && r.ptr == last && std::isfinite(value) &&
        (std::isnormal(value) || (value == 0.0 && exactZero(first, last)))) {
        return value;
    }
    return std::stod(std::string(first, last));
}

}  // namespace detail

namespace {

[[noreturn]] void refuse(const std::string& what) {
    throw IllegalArgumentException("Basis file does not fit together: " + what, "", "");
}

[[noreturn]] void refuseAt(SizeType line, const std::string& what) {
    refuse("line " + std::to_string(line) + ": " + what);
}

// The blocks in their order, with the verb that goes with each name.
struct BlockName {
    const char* name;
    const char* is;
};
const BlockName c_blocks[] = {{"the mean (first block)", "is"},
                              {"the scores (second block)", "are"},
                              {"the singular values (third block)", "are"},
                              {"the principal axes (fourth block)", "are"},
                              {"v (fifth block)", "is"},
                              {"the alignment reference (sixth block)", "is"}};

struct Block {
    Matrix<double> m;
    SizeType firstLine = 0;     // the line of its first row, or where it should have begun
    bool endedByEmpty = false;  // its empty line was read
    bool atEnd = false;         // the input ended inside it, or before it began
};

// Reads the lines of one block up to its empty line, counting the lines in `line`.
class BlockReader {
public:
    explicit BlockReader(std::istream& in) : input(in) {}

    Block read() {
        Block b;
        b.firstLine = line + 1;
        values.clear();
        SizeType rows = 0;
        SizeType cols = 0;
        while (true) {
            if (!input.good() || !std::getline(input, text)) {
                b.atEnd = true;
                break;
            }
            ++line;
            if (text.empty()) {
                b.endedByEmpty = true;
                break;
            }
            const SizeType count = parseLine();
            if (rows == 0) {
                cols = count;
            } else if (count != cols) {
                refuseAt(line, std::to_string(count) + " values, but the block's first line (" +
                                   std::to_string(b.firstLine) + ") has " + std::to_string(cols));
            }
            ++rows;
        }
        b.m = Matrix<double>(rows, cols);
        std::copy(values.begin(), values.end(), b.m.begin());
        return b;
    }

    SizeType lines() const { return line; }

private:
    // Appends the values of the current line; returns how many it holds.
    SizeType parseLine() {
        const char* p = text.data();
        const char* const end = p + text.size();
        SizeType count = 0;
        while (true) {
            const char* comma = std::find(p, end, ',');
            if (comma == p)
                refuseAt(line, "an empty field (value " + std::to_string(count + 1) + ")");
            const double v = detail::parseNumber(p, comma);
            if (!std::isfinite(v)) {
                refuseAt(line, "value " + std::to_string(count + 1) + " is not finite");
            }
            values.push_back(v);
            ++count;
            if (comma == end) return count;
            p = comma + 1;
        }
    }

    std::istream& input;
    std::string text;
    std::vector<double> values;
    SizeType line = 0;
};

// One of the first five blocks, which must be there and end with its empty line.
Block requiredBlock(BlockReader& reader, SizeType k) {
    Block b = reader.read();
    if (b.m.rows() == 0) {
        refuseAt(b.firstLine, std::string(c_blocks[k].name) + " " + c_blocks[k].is + " missing");
    }
    if (!b.endedByEmpty) {
        refuseAt(reader.lines(), "the file ends inside " + std::string(c_blocks[k].name) +
                                     ", before its empty line");
    }
    return b;
}

PCAResults<double> loadBlocks(BlockReader& reader) {
    Block avg = requiredBlock(reader, 0);
    Block results = requiredBlock(reader, 1);
    Block sDiag = requiredBlock(reader, 2);
    Block u = requiredBlock(reader, 3);
    Block v = requiredBlock(reader, 4);

    const SizeType m = avg.m.rows();
    if (avg.m.cols() != 1) {
        refuseAt(avg.firstLine,
                 "the mean has " + std::to_string(avg.m.cols()) + " values on a line, not one");
    }
    if (u.m.rows() != m) {
        refuseAt(u.firstLine, "the principal axes have " + std::to_string(u.m.rows()) +
                                  " coordinates but the mean has " + std::to_string(m));
    }
    if (results.m.cols() != u.m.cols()) {
        refuseAt(results.firstLine, "the scores have " + std::to_string(results.m.cols()) +
                                        " values on a line but there are " +
                                        std::to_string(u.m.cols()) + " axes");
    }
    if (v.m.rows() != results.m.rows()) {
        refuseAt(v.firstLine, "v has " + std::to_string(v.m.rows()) +
                                  " lines but the scores have " + std::to_string(results.m.rows()));
    }
    if (sDiag.m.rows() != 1) {
        refuseAt(sDiag.firstLine,
                 "the singular values take " + std::to_string(sDiag.m.rows()) + " lines, not one");
    }
    if (sDiag.m.cols() != std::min(u.m.cols(), v.m.cols())) {
        refuseAt(sDiag.firstLine, "there are " + std::to_string(sDiag.m.cols()) +
                                      " singular values for " + std::to_string(u.m.cols()) +
                                      " axes and " + std::to_string(v.m.cols()) + " columns of v");
    }
    PCAResults<double> p;
    p.avg = std::move(avg.m);
    p.results = std::move(results.m);
    p.svd.sDiag = std::move(sDiag.m);
    p.svd.u = std::move(u.m);
    p.svd.v = std::move(v.m);
    return p;
}

// The stream writes a double as "%.18g" would: the fast writer gives the same text only for
// a stream in that state.
bool plainNumberStream(std::ostream& out) {
    const std::ios_base::fmtflags looked = std::ios_base::floatfield | std::ios_base::showpos |
                                           std::ios_base::showpoint | std::ios_base::uppercase;
    return out.precision() == 18 && (out.flags() & looked) == 0 && out.width() == 0 &&
           out.getloc() == std::locale::classic();
}

void writeBlock(std::ostream& out, const Matrix<double>& m) {
    // A matrix with rows but no columns is refused by the row access, as the general writer
    // refuses it.
    if (!plainNumberStream(out) || (m.rows() > 0 && m.cols() == 0)) {
        writeDSV(out, m, ",");
        return;
    }
    constexpr SizeType chunk = 1 << 20;
    std::string text;
    text.reserve(chunk + detail::c_numberTextMax + 2);
    char number[detail::c_numberTextMax];
    for (SizeType r = 0; r < m.rows(); ++r) {
        const double* row = m[r];
        for (SizeType c = 0; c < m.cols(); ++c) {
            if (c > 0) text.push_back(',');
            text.append(number, detail::formatNumber(number, row[c]));
            if (text.size() >= chunk) {
                out.write(text.data(), static_cast<std::streamsize>(text.size()));
                text.clear();
            }
        }
        text.push_back('\n');
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

void writePCAResults(std::ostream& out, const PCAResults<double>& p) {
    setDecimalPrecisionMax(out);
    for (const Matrix<double>* m : {&p.avg, &p.results, &p.svd.sDiag, &p.svd.u, &p.svd.v}) {
        writeBlock(out, *m);
        out << "\n";
    }
    out.flush();
}

std::ostream& writePCAResultsWithAlignment(std::ostream& out, const PCAResults<double>& p,
                                           const Matrix<double>& a) {
    writePCAResults(out, p);
    writeBlock(out, a);
    out.flush();
    return out;
}

std::ostream& writePCAResultsWithAlignment(std::ostream& out, const PCABasisSet& b) {
    return writePCAResultsWithAlignment(out, b.getBasisData(), b.getAligmentData());
}

PCAResults<double> loadPCAResults(std::istream& in) {
    BlockReader reader(in);
    return loadBlocks(reader);
}

PCABasisSet loadPCAResultsWithAlignment(std::istream& in) {
    BlockReader reader(in);
    PCAResults<double> results = loadBlocks(reader);
    Block alignment = reader.read();
    // Absent only when the file ends right after the fifth block's empty line: a basis
    // written without superposition.
    if (alignment.m.rows() == 0 && !alignment.atEnd) {
        refuseAt(alignment.firstLine,
                 std::string(c_blocks[5].name) + " " + c_blocks[5].is + " missing");
    }
    if (alignment.m.rows() > 0) {
        const SizeType m = results.avg.rows();
        if (alignment.m.cols() != 1) {
            refuseAt(alignment.firstLine, "the alignment reference has " +
                                              std::to_string(alignment.m.cols()) +
                                              " values on a line, not one");
        }
        if (alignment.m.rows() != m) {
            refuseAt(alignment.firstLine, "the alignment reference has " +
                                              std::to_string(alignment.m.rows()) +
                                              " coordinates but the mean has " + std::to_string(m));
        }
        if (m % 3 != 0) {
            refuseAt(alignment.firstLine, "the alignment reference has " + std::to_string(m) +
                                              " coordinates, not three per atom");
        }
    }
    return PCABasisSet(std::move(results), std::move(alignment.m));
}

}  // namespace LAPACK
}  // namespace vexa
