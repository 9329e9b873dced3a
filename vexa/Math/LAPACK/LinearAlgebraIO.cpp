// Writing and reading the basis file.
//
// A basis of 500 structures is a file of some 130 MB, nearly all of it numbers, so both
// directions work on the text directly: numbers are written with exactly the text of the
// stream's 18-digit general notation (formatNumber, of the library's number text), and read
// with std::from_chars where that gives exactly what the library's number conversion
// (std::stod) gives; any other field (blanks, signs, hexadecimal, infinities, values out of
// range or subnormal, text after the number) goes to textToDouble, with std::stod's errors.
//
// Reading is strict. A damaged file must not load and then project wrongly, so every block
// must be there, each of its lines must hold the same number of values, none empty and all
// finite, and the blocks' shapes must fit one another; the refusal names the line. Every line
// ends with its line end: a file cut inside its last line, whose number may then read as
// another number, is refused rather than loaded.
//
// Both directions may be split over threads by lines. The loader reads the stream in large
// pieces, places every complete line in its block and row in file order (cheap: a basis has a
// few thousand lines), converts the lines of a piece on several threads straight into the
// blocks' arrays while it reads and places the next piece, and then raises, in file order,
// the first failure a line-by-line reading would have met: a line's own failure, or a missing
// block or a misfit of shapes at the point where that reading would have noticed it. The
// writer formats pieces of rows on several threads while the pieces before them are written,
// in order. Numbers and bytes are those of one thread.
#include "vexa/Math/LAPACK/LinearAlgebraIO.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <ios>
#include <limits>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vexa/Exception/Throwable.h"
#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/InputOutput/IOUtilities.h"
#include "vexa/Math/LAPACK/LinearAlgebraInternal.h"
#include "vexa/System/Memory.h"
#include "vexa/System/Threads.h"
#include "vexa/Util/NumberText.h"

namespace vexa {
namespace LAPACK {

namespace {

// Pieces of the stream the loader reads at once, and the text one writing thread formats at
// once: large enough that the threads' start is paid rarely, small enough to stay a sliver of
// the basis in memory.
constexpr SizeType c_loadPieceBytes = SizeType(8) << 20;
constexpr SizeType c_writePieceBytes = SizeType(512) << 10;
// Below this much text one thread does the work: starting threads would cost more.
constexpr SizeType c_parallelBytesMin = SizeType(256) << 10;
// The most elements reserved for a block ahead of its lines, from the shape it should have.
constexpr SizeType c_reserveMax = SizeType(1) << 24;

// The threads of a count given as 0: the run's thread limit.
SizeType resolvedThreads(SizeType threads) { return threads > 0 ? threads : threadLimit(); }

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

[[noreturn]] void refuseMissing(SizeType line, SizeType k) {
    refuseAt(line, std::string(c_blocks[k].name) + " " + c_blocks[k].is + " missing");
}

[[noreturn]] void refuseEndsInside(SizeType line, SizeType k) {
    refuseAt(line,
             "the file ends inside " + std::string(c_blocks[k].name) + ", before its empty line");
}

[[noreturn]] void refuseWidth(SizeType line, SizeType count, SizeType firstLine, SizeType cols) {
    refuseAt(line, std::to_string(count) + " values, but the block's first line (" +
                       std::to_string(firstLine) + ") has " + std::to_string(cols));
}

// A field as a message quotes it: at most 40 bytes, a carriage return as \r and other control
// bytes as '?'.
std::string fieldText(const char* first, const char* last) {
    std::string text = "\"";
    for (const char* p = first; p != last && p - first < 40; ++p) {
        if (*p == '\r') {
            text += "\\r";
        } else {
            text += static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f ? '?' : *p;
        }
    }
    return text + (last - first > 40 ? "...\"" : "\"");
}

// The value of field `index` (from 0) of line `line`, `first`..`last`: not empty, a number,
// finite.
double fieldValue(const char* first, const char* last, SizeType line, SizeType index) {
    if (first == last) refuseAt(line, "an empty field (value " + std::to_string(index + 1) + ")");
    // Most values: a finite number that from_chars takes whole, which is what the number
    // conversion reads. A subnormal one (4.94e-324) is taken too, although the conversion
    // refuses it as out of range: the writer gives it, and a file this program wrote must load
    // again. Anything else takes the conversion's own road, with its errors.
    double fast = 0.0;
    const std::from_chars_result r = std::from_chars(first, last, fast);
    if (r.ec == std::errc() && r.ptr == last &&
        (std::isnormal(fast) || std::fpclassify(fast) == FP_SUBNORMAL))
        return fast;
    double v = 0.0;
    try {
        v = textToDouble(first, last);
    } catch (const std::out_of_range&) {
        refuseAt(line, "value " + std::to_string(index + 1) + " (" + fieldText(first, last) +
                           ") is out of the range of a double");
    } catch (const std::invalid_argument&) {
        const bool crlf = std::find(first, last, '\r') != last;
        refuseAt(line, "value " + std::to_string(index + 1) + " (" + fieldText(first, last) +
                           ") is not a number" +
                           (crlf ? ": the file has Windows line ends (CRLF), not \\n alone" : ""));
    }
    if (!std::isfinite(v)) refuseAt(line, "value " + std::to_string(index + 1) + " is not finite");
    return v;
}

// The last line of the file, which ends without its line end: cut short.
[[noreturn]] void refuseUnended(SizeType line) {
    refuseAt(line, "the file ends inside this line, before its line end: it was cut short");
}

// True when the field `first`..`last` is a plain decimal that fieldValue takes without a
// failure: an optional '-', digits with an optional point followed by digits, an optional
// exponent of at most four digits, and a value that is zero or between 1e-300 and 1e301 in
// magnitude, far from where the conversion overflows or underflows. Every number the writer
// gives that is not subnormal is such a text. False says nothing about the field.
bool plainFiniteField(const char* first, const char* last) {
    const char* p = first;
    if (p != last && *p == '-') ++p;
    long lead = 0;  // the power of ten of the first non-zero digit, before the exponent
    bool nonZero = false;
    const char* const intFirst = p;
    const char* firstNonZero = nullptr;
    while (p != last && *p >= '0' && *p <= '9') {
        if (firstNonZero == nullptr && *p != '0') firstNonZero = p;
        ++p;
    }
    if (p == intFirst) return false;
    if (firstNonZero != nullptr) {
        nonZero = true;
        lead = static_cast<long>(p - firstNonZero) - 1;
    }
    if (p != last && *p == '.') {
        ++p;
        const char* const fracFirst = p;
        while (p != last && *p >= '0' && *p <= '9') {
            if (!nonZero && *p != '0') {
                nonZero = true;
                lead = -static_cast<long>(p - fracFirst) - 1;
            }
            ++p;
        }
        if (p == fracFirst) return false;
    }
    long exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p != last && (*p == '-' || *p == '+')) negative = *p++ == '-';
        const char* const expFirst = p;
        while (p != last && *p >= '0' && *p <= '9' && p - expFirst < 4) {
            exponent = 10 * exponent + (*p - '0');
            ++p;
        }
        if (p == expFirst) return false;
        if (negative) exponent = -exponent;
    }
    if (p != last) return false;
    return !nonZero || (lead + exponent >= -300 && lead + exponent <= 300);
}

// Field `index` of line `line` checked as fieldValue checks it, for a value that is not kept:
// the plain decimals most fields are need no conversion.
void checkField(const char* first, const char* last, SizeType line, SizeType index) {
    if (!plainFiniteField(first, last)) fieldValue(first, last, line, index);
}

// The fields of the line `first`..`last` converted in turn; the first `room` of them are
// stored at `out` (which may be null when `room` is 0), the others only checked. Returns how
// many fields the line holds.
SizeType parseFields(const char* first, const char* last, SizeType line, double* out,
                     SizeType room) {
    const char* p = first;
    SizeType count = 0;
    while (true) {
        const char* comma =
            static_cast<const char*>(std::memchr(p, ',', static_cast<SizeType>(last - p)));
        if (comma == nullptr) comma = last;
        if (count < room) {
            out[count] = fieldValue(p, comma, line, count);
        } else {
            checkField(p, comma, line, count);
        }
        ++count;
        if (comma == last) return count;
        p = comma + 1;
    }
}

// The shape of a block as it was read, with the line of its first row (or where it should
// have begun).
struct Shape {
    SizeType rows = 0;
    SizeType cols = 0;
    SizeType firstLine = 0;
};

PCABasisSet::BlockShape blockShape(const Shape& s) {
    return PCABasisSet::BlockShape{s.rows, s.cols};
}

// The shapes of the first five blocks, which must fit one another by the basis's rules; the
// refusal names the line of the block that breaks the first of them, in this order. Every
// block has lines here (a missing one was refused first), so the rules that let an archive
// leave a block empty hold each block to its shape.
void checkShapes(const Shape& avg, const Shape& results, const Shape& sDiag, const Shape& u,
                 const Shape& v) {
    using Rule = PCABasisSet::ShapeRule;
    const PCABasisSet::Shapes s{blockShape(avg), blockShape(results), blockShape(sDiag),
                                blockShape(u),   blockShape(v),       PCABasisSet::BlockShape{}};
    const SizeType m = avg.rows;
    switch (PCABasisSet::firstBrokenRule(
        s, {Rule::meanOneColumn, Rule::axesPerMean, Rule::scoresPerAxis, Rule::vPerScores,
            Rule::singularValuesOneRow, Rule::singularValuesPerAxesAndV})) {
        case Rule::meanOneColumn:
            refuseAt(avg.firstLine,
                     "the mean has " + std::to_string(avg.cols) + " values on a line, not one");
        case Rule::axesPerMean:
            refuseAt(u.firstLine, "the principal axes have " + std::to_string(u.rows) +
                                      " coordinates but the mean has " + std::to_string(m));
        case Rule::scoresPerAxis:
            refuseAt(results.firstLine, "the scores have " + std::to_string(results.cols) +
                                            " values on a line but there are " +
                                            std::to_string(u.cols) + " axes");
        case Rule::vPerScores:
            refuseAt(v.firstLine, "v has " + std::to_string(v.rows) +
                                      " lines but the scores have " + std::to_string(results.rows));
        case Rule::singularValuesOneRow:
            refuseAt(sDiag.firstLine,
                     "the singular values take " + std::to_string(sDiag.rows) + " lines, not one");
        case Rule::singularValuesPerAxesAndV:
            refuseAt(sDiag.firstLine, "there are " + std::to_string(sDiag.cols) +
                                          " singular values for " + std::to_string(u.cols) +
                                          " axes and " + std::to_string(v.cols) + " columns of v");
        default:
            return;
    }
}

// The reference block beside a mean of `m` coordinates; an absent block (no rows) fits.
void checkAlignment(const Shape& a, SizeType m) {
    using Rule = PCABasisSet::ShapeRule;
    PCABasisSet::Shapes s;
    s.avg = PCABasisSet::BlockShape{m, 1};
    s.alignment = blockShape(a);
    switch (PCABasisSet::firstBrokenRule(
        s, {Rule::referenceOneColumn, Rule::referencePerMean, Rule::referenceWholeAtoms})) {
        case Rule::referenceOneColumn:
            refuseAt(a.firstLine, "the alignment reference has " + std::to_string(a.cols) +
                                      " values on a line, not one");
        case Rule::referencePerMean:
            refuseAt(a.firstLine, "the alignment reference has " + std::to_string(a.rows) +
                                      " coordinates but the mean has " + std::to_string(m));
        case Rule::referenceWholeAtoms:
            refuseAt(a.firstLine, "the alignment reference has " + std::to_string(m) +
                                      " coordinates, not three per atom");
        default:
            return;
    }
}

// --- The line-by-line road ----------------------------------------------------------------

struct Block {
    Matrix<double> m;
    SizeType firstLine = 0;     // the line of its first row, or where it should have begun
    bool endedByEmpty = false;  // its empty line was read
    bool atEnd = false;         // the input ended inside it, or before it began

    Shape shape() const { return Shape{m.rows(), m.cols(), firstLine}; }
};

// Reads the lines of one block up to its empty line, counting the lines in `line`.
class BlockReader {
public:
    explicit BlockReader(std::istream& in) : input(in) {}

    // `last`: the sixth block, which the file's end may end without its empty line, but not
    // inside a line.
    Block read(bool last = false) {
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
            if (last && input.eof()) refuseUnended(line);
            const SizeType count = parseLine();
            if (rows == 0) {
                cols = count;
            } else if (count != cols) {
                refuseWidth(line, count, b.firstLine, cols);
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
            values.push_back(fieldValue(p, comma, line, count));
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
    if (b.m.rows() == 0) refuseMissing(b.firstLine, k);
    if (!b.endedByEmpty) refuseEndsInside(reader.lines(), k);
    return b;
}

PCAResults<double> loadBlocks(BlockReader& reader) {
    Block avg = requiredBlock(reader, 0);
    Block results = requiredBlock(reader, 1);
    Block sDiag = requiredBlock(reader, 2);
    Block u = requiredBlock(reader, 3);
    Block v = requiredBlock(reader, 4);
    checkShapes(avg.shape(), results.shape(), sDiag.shape(), u.shape(), v.shape());
    PCAResults<double> p;
    p.avg = std::move(avg.m);
    p.results = std::move(results.m);
    p.svd.sDiag = std::move(sDiag.m);
    p.svd.u = std::move(u.m);
    p.svd.v = std::move(v.m);
    return p;
}

// --- The road of pieces and threads ---------------------------------------------------------

// Loads the six blocks from pieces of the stream. Every line is placed in file order, with the
// checks a line-by-line reading makes when a block ends; the lines of a piece are then
// converted on the threads into their rows, and the failures raised in file order.
class PieceLoader {
public:
    // `kept`: the columns kept of the scores, u and v (all of a block that has fewer);
    // the columns beyond are checked and dropped.
    PieceLoader(std::istream& in, SizeType threadCount, SizeType pieceBytes, SizeType kept)
        : input(in), threads(std::max<SizeType>(threadCount, 1)), components(kept) {
        buffers[0].resize(std::max<SizeType>(pieceBytes, 1));
        blocks[0].shape.firstLine = 1;
    }

    // The input is read and its lines placed one piece ahead of the conversion: while the
    // threads convert the lines of one piece, the calling thread reads and places the next
    // into the other buffer.
    PCABasisSet load() {
        SizeType held = 0;  // bytes in the buffer: the unfinished line of the last piece first
        SizeType at = 0;    // the buffer and batch being filled
        for (;;) {
            std::vector<char>& buffer = buffers[at];
            if (held == buffer.size()) buffer.resize(2 * buffer.size());  // a very long line
            const SizeType want = buffer.size() - held;
            SizeType got = 0;
            if (input.good()) {
                input.read(buffer.data() + held, static_cast<std::streamsize>(want));
                got = static_cast<SizeType>(input.gcount());
            }
            held += got;
            const bool atEnd = got < want;
            const SizeType used = placeLines(buffer, held, atEnd, batches[at]);
            if (atEnd && !finished) endBlock(/*atEnd=*/true);
            checkConverted();
            startConversion(at);
            if (atEnd || finished) break;
            // The unfinished last line moves to the front of the other buffer.
            std::vector<char>& other = buffers[1 - at];
            if (other.size() < buffer.size()) other.resize(buffer.size());
            std::copy(buffer.data() + used, buffer.data() + held, other.data());
            held -= used;
            at = 1 - at;
        }
        checkConverted();
        if (pending) std::rethrow_exception(pending);
        return assemble();
    }

private:
    // A block being filled: its rows' array grows as lines arrive.
    struct Target {
        Shape shape;
        bool endedByEmpty = false;
        bool atEnd = false;
        std::unique_ptr<double[]> data;
        SizeType keep = 0;  // the columns stored of each row
        SizeType capacityRows = 0;
        bool storing = true;  // false once a line found no room: the file cannot be sound
    };
    // A line placed in its block: row `row` of block `block`, or no row (npos) when it has no
    // room.
    struct Line {
        const char* first;
        const char* last;
        SizeType number;
        SizeType block;
        SizeType row;
        bool unended;  // a line of the sixth block that the file's end cuts
    };
    static constexpr SizeType c_noRow = static_cast<SizeType>(-1);
    static constexpr SizeType c_none = static_cast<SizeType>(-1);
    // The lines of one piece and what their conversion found.
    struct Batch {
        std::vector<Line> lines;
        std::vector<std::exception_ptr> failures;
        std::atomic<SizeType> next{0};  // the next line a converting thread takes
    };

    // Places the complete lines of buffer[0, held) (and the last unfinished one at the end of
    // the input) in `batch`; returns the bytes they take.
    SizeType placeLines(const std::vector<char>& buffer, SizeType held, bool atEnd, Batch& batch) {
        const char* const base = buffer.data();
        SizeType start = 0;
        while (!finished && start < held) {
            const char* nl =
                static_cast<const char*>(std::memchr(base + start, '\n', held - start));
            if (nl == nullptr) {
                if (!atEnd) break;
                placeLine(base + start, base + held, held - start, batch);
                start = held;
                break;
            }
            const SizeType next = static_cast<SizeType>(nl - base) + 1;
            placeLine(base + start, nl, next - start, batch);
            start = next;
        }
        return start;
    }

    // The shape block k should have, in rows, from the blocks before it; 0 when unknown.
    SizeType expectedRows(SizeType k, SizeType cols) const {
        const SizeType m = blocks[0].shape.rows;
        const SizeType n = blocks[1].shape.rows;
        switch (k) {
            case 1:
                return cols == m ? 64 : 0;
            case 2:
                return 1;
            case 3:
                return cols == m ? m : 0;
            case 4:
                return cols == n ? n : 0;
            case 5:
                return cols == 1 ? m : 0;
            default:
                return 256;
        }
    }

    void placeLine(const char* first, const char* last, SizeType bytes, Batch& batch) {
        ++lineCount;
        bytesPlaced += bytes;
        Target& b = blocks[current];
        if (first == last) {
            b.endedByEmpty = true;
            endBlock(/*atEnd=*/false);
            return;
        }
        SizeType row = c_noRow;
        if (b.shape.rows == 0) {
            b.shape.cols = static_cast<SizeType>(std::count(first, last, ',')) + 1;
            const SizeType cols = b.shape.cols;
            const bool cut = current == 1 || current == 3 || current == 4;
            b.keep = cut ? std::min(cols, components) : cols;
            const SizeType rows =
                std::max<SizeType>(1, std::min(std::max<SizeType>(expectedRows(current, cols), 1),
                                               c_reserveMax / std::max<SizeType>(b.keep, 1)));
            b.data.reset(new double[rows * b.keep]);
            adviseHugePages(b.data.get(), rows * b.keep * sizeof(double));
            b.capacityRows = rows;
        }
        if (b.storing && b.shape.rows == b.capacityRows) {
            // Growing moves the rows: the conversion that may be writing them ends first.
            waitForConversion();
            grow(b);
        }
        if (b.storing) row = b.shape.rows;
        const bool unended = current == 5 && bytes == static_cast<SizeType>(last - first);
        batch.lines.push_back(Line{first, last, lineCount, current, row, unended});
        ++b.shape.rows;
    }

    // Room for more rows. A sound file holds at least two bytes per value, so its rows never
    // need more elements than the bytes read; a block that would is refused by one of its
    // lines, and its further lines are converted without being kept.
    void grow(Target& b) {
        const SizeType limit = bytesPlaced / b.shape.cols;
        const SizeType rows = std::min(2 * b.capacityRows, limit);
        if (rows <= b.capacityRows) {
            b.storing = false;
            return;
        }
        std::unique_ptr<double[]> bigger(new double[rows * b.keep]);
        adviseHugePages(bigger.get(), rows * b.keep * sizeof(double));
        std::copy(b.data.get(), b.data.get() + b.shape.rows * b.keep, bigger.get());
        b.data = std::move(bigger);
        b.capacityRows = rows;
    }

    // The checks a line-by-line reading makes when block `current` ends, kept to be raised
    // after the lines before this point.
    void endBlock(bool inputEnded) {
        Target& b = blocks[current];
        b.atEnd = inputEnded;
        try {
            if (current < 5) {
                if (b.shape.rows == 0) refuseMissing(b.shape.firstLine, current);
                if (!b.endedByEmpty) refuseEndsInside(lineCount, current);
                if (current == 4) {
                    checkShapes(blocks[0].shape, blocks[1].shape, blocks[2].shape, blocks[3].shape,
                                blocks[4].shape);
                }
                ++current;
                blocks[current].shape.firstLine = lineCount + 1;
                return;
            }
            // Absent only when the file ends right after the fifth block's empty line.
            if (b.shape.rows == 0 && !b.atEnd) refuseMissing(b.shape.firstLine, 5);
            checkAlignment(b.shape, blocks[0].shape.rows);
        } catch (...) {
            pending = std::current_exception();
        }
        finished = true;
    }

    void convertLine(Batch& batch, SizeType i) {
        const Line& line = batch.lines[i];
        const Target& b = blocks[line.block];
        const SizeType cols = b.shape.cols;
        double* out = line.row == c_noRow ? nullptr : b.data.get() + line.row * b.keep;
        try {
            if (line.unended) refuseUnended(line.number);
            const SizeType count =
                parseFields(line.first, line.last, line.number, out, out ? b.keep : 0);
            if (count != cols) refuseWidth(line.number, count, b.shape.firstLine, cols);
        } catch (...) {
            batch.failures[i] = std::current_exception();
        }
    }

    // Converts the lines of batch k: on the calling thread when they are few, otherwise on
    // the pool while the calling thread goes on.
    void startConversion(SizeType k) {
        Batch& batch = batches[k];
        const SizeType n = batch.lines.size();
        batch.failures.assign(n, nullptr);
        unchecked = k;
        SizeType bytes = 0;
        for (const Line& line : batch.lines) bytes += static_cast<SizeType>(line.last - line.first);
        if (threads <= 1 || n <= 1 || bytes < c_parallelBytesMin) {
            for (SizeType i = 0; i < n; ++i) convertLine(batch, i);
            return;
        }
        // Started at the first piece worth threads, with the threads any piece may use.
        if (!pool) pool.reset(new WorkerPool(threads));
        batch.next = 0;
        converting = true;
        pool->post([this, &batch, n]() {
            for (SizeType i = batch.next++; i < n; i = batch.next++) convertLine(batch, i);
        });
    }

    void waitForConversion() {
        if (!converting) return;
        pool->wait();
        converting = false;
    }

    // Waits for the batch last started and raises its first failure in file order.
    void checkConverted() {
        waitForConversion();
        if (unchecked == c_none) return;
        Batch& batch = batches[unchecked];
        unchecked = c_none;
        for (const std::exception_ptr& failure : batch.failures) {
            if (failure) std::rethrow_exception(failure);
        }
        batch.lines.clear();
        batch.failures.clear();
    }

    Matrix<double> take(Target& b) {
        Matrix<double> m;
        if (b.shape.rows == 0) return m;
        // Every line was kept: a block that lost one was refused by that line.
        if (!b.storing) refuseAt(b.shape.firstLine, "a block without room for its lines");
        m.setData(std::move(b.data), b.shape.rows, b.keep);
        return m;
    }

    PCABasisSet assemble() {
        PCAResults<double> p;
        p.avg = take(blocks[0]);
        p.results = take(blocks[1]);
        p.svd.sDiag = take(blocks[2]);
        p.svd.u = take(blocks[3]);
        p.svd.v = take(blocks[4]);
        Matrix<double> alignment = take(blocks[5]);
        return PCABasisSet(std::move(p), std::move(alignment));
    }

    std::istream& input;
    const SizeType threads;
    const SizeType components;
    std::vector<char> buffers[2];
    Target blocks[6];
    SizeType current = 0;        // the block being read
    SizeType lineCount = 0;      // lines placed
    SizeType bytesPlaced = 0;    // their bytes, line ends included
    bool finished = false;       // the sixth block ended, or a block-level failure was found
    std::exception_ptr pending;  // that failure, raised after the lines before it
    Batch batches[2];
    SizeType unchecked = c_none;  // the batch converted or converting, its failures not raised
    bool converting = false;      // the pool is converting a batch
    // Last, so that it is destroyed first: its threads end before the batches and blocks
    // their job uses.
    std::unique_ptr<WorkerPool> pool;
};

// The stream writes a double as "%.18g" would: the fast writer gives the same text only for
// a stream in that state.
bool plainNumberStream(std::ostream& out) {
    const std::ios_base::fmtflags looked = std::ios_base::floatfield | std::ios_base::showpos |
                                           std::ios_base::showpoint | std::ios_base::uppercase;
    return out.precision() == 18 && (out.flags() & looked) == 0 && out.width() == 0 &&
           out.getloc() == std::locale::classic();
}

// The text of some rows, in a buffer that only grows: each piece is formatted over the
// previous one's text, without clearing the buffer first.
struct RowText {
    std::unique_ptr<char[]> buffer;
    SizeType capacity = 0;
    SizeType size = 0;  // the characters of the text
};

// Rows `first`..`last` of `m` as text, in `text`.
void formatRows(const Matrix<double>& m, SizeType first, SizeType last, RowText& text) {
    const SizeType cols = m.cols();
    // Every number writes within c_numberTextMax characters of its start, and is followed by a
    // comma or the end of its line.
    const SizeType room = (last - first) * (cols * (c_numberTextMax + 1) + 1);
    if (text.capacity < room) {
        text.buffer.reset(new char[room]);
        text.capacity = room;
    }
    char* const begin = text.buffer.get();
    char* p = begin;
    for (SizeType r = first; r < last; ++r) {
        const double* row = m[r];
        for (SizeType c = 0; c < cols; ++c) {
            if (c > 0) *p++ = ',';
            p = formatNumber(p, row[c]);
        }
        *p++ = '\n';
    }
    text.size = static_cast<SizeType>(p - begin);
}

void writeText(std::ostream& out, const RowText& text) {
    out.write(text.buffer.get(), static_cast<std::streamsize>(text.size));
}

// Writes the blocks of one file, formatting on one pool of threads for them all: starting and
// ending threads for every block would cost more than a small block's formatting, and each
// ending thread's stack is given back to the system, which stops every core the process runs.
//
// A block is written in pieces of whole rows through an ordered window: the workers format
// the pieces ahead while the calling thread writes the finished ones in order, so the
// stream's writing, which runs on one thread, overlaps the formatting of the pieces after it,
// and the text held at once stays a few pieces whatever the matrix. A block too small for
// threads, or a run on one thread, is formatted by the calling thread itself, piece by piece.
class BlockWriter {
public:
    explicit BlockWriter(SizeType threadCount) : threads(threadCount) {}

    void write(std::ostream& out, const Matrix<double>& m) {
        // A matrix with rows but no columns is refused by the row access, as the general
        // writer refuses it.
        if (!plainNumberStream(out) || (m.rows() > 0 && m.cols() == 0)) {
            writeDSV(out, m, ",");
            return;
        }
        const SizeType rows = m.rows();
        if (rows == 0) return;
        // Pieces of whole rows of about c_writePieceBytes of text (a number takes some 24
        // characters).
        const SizeType rowBytes = 24 * m.cols() + 1;
        const SizeType pieceRows = std::max<SizeType>(1, c_writePieceBytes / rowBytes);
        const SizeType pieces = (rows + pieceRows - 1) / pieceRows;
        // As many formatting threads as the caller's count, beside the writing thread: the
        // writing mostly waits in the system, and with one formatting thread fewer a two-core
        // machine would format on one core.
        const bool worthThreads =
            threads > 1 && pieces > 1 && rows * rowBytes >= c_parallelBytesMin;
        if (worthThreads && !pool) pool.reset(new WorkerPool(threads));
        WorkerPool* const workers = worthThreads && pool->size() > 0 ? pool.get() : nullptr;
        // Two pieces beyond one per worker: one being written, one ready for the writer.
        OrderedWindow<RowText> window(
            pieces, workers ? workers->size() + 2 : 1, [&](SizeType i, RowText& text) {
                const SizeType first = i * pieceRows;
                formatRows(m, first, std::min(rows, first + pieceRows), text);
            });
        if (workers) workers->post([&]() { window.work(); });
        // The workers use the window: they are stopped and waited for before it goes, also
        // when the stream throws.
        struct Finish {
            OrderedWindow<RowText>& window;
            WorkerPool* workers;
            ~Finish() {
                window.stop();
                // The workers' job keeps every failure in the window: none is raised here.
                try {
                    if (workers) workers->wait();
                } catch (...) {
                }
            }
        } finish{window, workers};
        for (SizeType i = 0; i < pieces; ++i) {
            window.take(i, [&](RowText& text) { writeText(out, text); });
        }
    }

private:
    const SizeType threads;
    std::unique_ptr<WorkerPool> pool;  // started by the first block worth threads
};

void writeBlocks(std::ostream& out, const PCAResults<double>& p, const Matrix<double>* alignment,
                 SizeType threads) {
    setDecimalPrecisionMax(out);
    BlockWriter writer(threads);
    for (const Matrix<double>* m : {&p.avg, &p.results, &p.svd.sDiag, &p.svd.u, &p.svd.v}) {
        writer.write(out, *m);
        out << "\n";
    }
    if (alignment != nullptr) writer.write(out, *alignment);
    out.flush();
}

}  // namespace

void writePCAResults(std::ostream& out, const PCAResults<double>& p, SizeType threads) {
    writeBlocks(out, p, nullptr, resolvedThreads(threads));
}

std::ostream& writePCAResultsWithAlignment(std::ostream& out, const PCAResults<double>& p,
                                           const Matrix<double>& a, SizeType threads) {
    writeBlocks(out, p, &a, resolvedThreads(threads));
    return out;
}

std::ostream& writePCAResultsWithAlignment(std::ostream& out, const PCABasisSet& b) {
    return writePCAResultsWithAlignment(out, b.getBasisData(), b.getAligmentData());
}

PCAResults<double> loadPCAResults(std::istream& in) {
    BlockReader reader(in);
    return loadBlocks(reader);
}

PCABasisSet loadPCAResultsWithAlignment(std::istream& in, SizeType threads) {
    return detail::loadBasisInPieces(in, resolvedThreads(threads), c_loadPieceBytes);
}

PCABasisSet loadPCAResultsForProjection(std::istream& in, SizeType components, SizeType threads) {
    return detail::loadBasisInPieces(in, resolvedThreads(threads), c_loadPieceBytes, components);
}

namespace detail {

PCABasisSet loadBasisInPieces(std::istream& in, SizeType threads, SizeType pieceBytes,
                              SizeType components) {
    return PieceLoader(in, threads, pieceBytes, components).load();
}

PCABasisSet loadBasisByLines(std::istream& in) {
    BlockReader reader(in);
    PCAResults<double> results = loadBlocks(reader);
    Block alignment = reader.read(/*last=*/true);
    // Absent only when the file ends right after the fifth block's empty line: a basis
    // written without superposition.
    if (alignment.m.rows() == 0 && !alignment.atEnd) refuseMissing(alignment.firstLine, 5);
    checkAlignment(alignment.shape(), results.avg.rows());
    return PCABasisSet(std::move(results), std::move(alignment.m));
}

}  // namespace detail

}  // namespace LAPACK
}  // namespace vexa
