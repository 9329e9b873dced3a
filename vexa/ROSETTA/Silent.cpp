// Reader of Rosetta silent files. The file goes through three layers, each holding a fixed
// amount of memory: a source of bytes (the file's descriptor, or bytes in memory, under zlib's
// streaming inflate when gzipped), lines cut from a buffer of one piece (grown only for a line
// longer than a piece), and the blocks assembled from the lines. Only a block's own lines are
// copied, so a block is a value that leaves the reader and can be decoded on any thread. The
// pre-scan of a large plain file reads it in chunks on threads instead, and runs the same
// state machine over what the chunks kept (see the scan in chunks).
//
// Where real files depart from the plain shape:
// - Lines end "\n" or "\r\n"; blank lines are passed over; a last line without a line end
//   counts. A file cut in the middle of a line leaves a last word that is not the tag, and a
//   file cut between lines leaves fewer residue lines than the sequence has: either makes the
//   block bad.
// - Runs appended to one file repeat their top lines ("SEQUENCE:", the header, the REMARK of
//   the kind): a header or "SEQUENCE:" line ends the block before it, a later header replaces
//   the earlier one for the blocks after it, and the REMARK of the kind is taken wherever it
//   stands, as no structure's line.
// - Lines before the first SCORE: record that are none of those are passed over.
// - Residue lines are told from the other lines of a block by their shape: in binary files a
//   line of two words whose first begins with H, E or L; in protein files a line whose first
//   word is a number. Every other line (REMARK, FOLD_TREE, RT, JUMP, ...) is passed over.
//
// Which residues are amino acids, from the sequence's entries: a letter without a bracket is
// one when it is one of the twenty canonical codes; with a bracket, the residue type's base name
// (up to the first ':' or '_': "GLU_p:NtermProteinFull" gives GLU, "HIS_D" gives HIS) decides,
// as the three-letter code of a canonical amino acid, or "D" followed by one (DALA, a D-
// alanine). The amino acid of a bracket wins over its letter ("X[CYS:disulfide]" is a
// cysteine). Anything else (HEM, ZN, a nucleotide) is no amino acid: its residue keeps its
// number, holds no atoms, and its name is the base name, which gives the code 'X'.
//
// The score records are read by the score file reader itself, fed the scan's headers and
// records at their own line numbers, so that their reading and warnings are a score file's.
//
// Coordinates are kept as the file gives them: non-finite or huge ones are the caller's to
// refuse, as for PDB files.
#include "vexa/ROSETTA/Silent.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <istream>
#include <limits>
#include <new>
#include <stdexcept>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <zlib.h>

#include "vexa/Exception/Throwable.h"
#include "vexa/Molecular/Protein.h"
#include "vexa/ROSETTA/SilentInternal.h"
#include "vexa/System/Threads.h"
#include "vexa/Util/Conversion.h"
#include "vexa/Util/NumberText.h"

namespace vexa {
namespace ROSETTA {

namespace {

// No line of a real silent file comes near this; a longer one is taken for a file that is not
// text rather than grown into all of memory.
constexpr SizeType c_maxLine = SizeType(1) << 28;

// The longest line taken, c_maxLine but where a test lowers it (detail::SilentLineLimit).
std::atomic<SizeType> g_maxLine{c_maxLine};

// No structure comes near this either: a block that grows past it is bad, and its lines are
// no longer kept.
constexpr SizeType c_maxBlock = SizeType(1) << 28;

/// A word as a message shows it: its first 64 characters, "..." after them when it is longer.
std::string shortened(std::string_view word) {
    if (word.size() <= 64) return std::string(word);
    return std::string(word.substr(0, 64)) + "...";
}

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view firstWord(std::string_view line) {
    SizeType b = 0;
    while (b < line.size() && isBlank(line[b])) ++b;
    SizeType e = b;
    while (e < line.size() && !isBlank(line[e])) ++e;
    return line.substr(b, e - b);
}

std::string_view lastWord(std::string_view line) {
    SizeType e = line.size();
    while (e > 0 && isBlank(line[e - 1])) --e;
    SizeType b = e;
    while (b > 0 && !isBlank(line[b - 1])) --b;
    return line.substr(b, e - b);
}

/// lastWord(line) == word for a word (no blanks in it), from the line's end: most lines of a
/// block end with the tag, a few bytes to compare.
bool endsWithWord(std::string_view line, std::string_view word) {
    SizeType e = line.size();
    while (e > 0 && isBlank(line[e - 1])) --e;
    if (e < word.size() || line.compare(e - word.size(), word.size(), word) != 0) return false;
    const SizeType b = e - word.size();
    return b == 0 || isBlank(line[b - 1]);
}

std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    SizeType k = 0;
    while (k < line.size()) {
        while (k < line.size() && isBlank(line[k])) ++k;
        const SizeType start = k;
        while (k < line.size() && !isBlank(line[k])) ++k;
        if (k > start) words.push_back(line.substr(start, k - start));
    }
    return words;
}

// ------------------------------------------------------------------------- byte sources

class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// Up to `n` bytes into `out`; 0 only at the end.
    virtual SizeType read(char* out, SizeType n) = 0;
};

/// Up to `n` bytes of the open file `file` from offset `at` into `out`; 0 where it ends.
SizeType readAt(int fd, const File& file, char* out, SizeType n, SizeType at) {
    for (;;) {
        const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(at));
        if (got >= 0) return static_cast<SizeType>(got);
        if (errno != EINTR) throwCouldNotRead(file, errno);
    }
}

class DescriptorSource : public ByteSource {
public:
    explicit DescriptorSource(const File& f) : file(f), fd(openDescriptorForReading(f)) {}
    ~DescriptorSource() override { ::close(fd); }
    DescriptorSource(const DescriptorSource&) = delete;
    DescriptorSource& operator=(const DescriptorSource&) = delete;

    SizeType read(char* out, SizeType n) override {
        for (;;) {
            const ssize_t got = ::read(fd, out, n);
            if (got >= 0) return static_cast<SizeType>(got);
            if (errno != EINTR) throwCouldNotRead(file, errno);
        }
    }

private:
    File file;
    int fd;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view b) : bytes(b) {}
    SizeType read(char* out, SizeType n) override {
        const SizeType k = std::min(n, bytes.size() - pos);
        if (k > 0) std::memcpy(out, bytes.data() + pos, k);
        pos += k;
        return k;
    }

private:
    std::string_view bytes;
    SizeType pos = 0;
};

/// Gzip members one after the other, as gunzip (Gzip.h) takes them and with its messages:
/// zero bytes after the last member are passed over, anything else after it is refused.
class GzipSource : public ByteSource {
public:
    GzipSource(std::unique_ptr<ByteSource> compressed, const std::string& name, SizeType piece)
        : raw(std::move(compressed)), source(name), in(std::max<SizeType>(piece, 1), '\0') {
        if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::bad_alloc();
    }
    ~GzipSource() override { inflateEnd(&z); }
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;

    SizeType read(char* out, SizeType n) override {
        n = std::min<SizeType>(n, UINT_MAX);
        if (!failure.empty()) invalid(failure);
        for (;;) {
            if (z.avail_in == 0 && !rawEnd) refill();
            if (!inMember && !startMember()) return 0;
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = static_cast<uInt>(n);
            const int r = inflate(&z, Z_NO_FLUSH);
            const SizeType got = n - z.avail_out;
            if (r == Z_STREAM_END) {
                inMember = false;
                members = true;
            } else if (r == Z_MEM_ERROR) {
                throw std::bad_alloc();
            } else if (r != Z_OK && r != Z_BUF_ERROR) {
                // What came out before the damage is given first, so that the blocks read
                // before the failure do not depend on the piece size.
                if (got == 0) invalid("corrupt or truncated data");
                failure = "corrupt or truncated data";
            } else if (got == 0 && z.avail_in == 0 && rawEnd) {
                invalid("corrupt or truncated data");
            }
            if (got > 0) return got;
        }
    }

private:
    [[noreturn]] void invalid(const std::string& what) const {
        throw IOException("Cannot read " + source + ": not a valid gzip file (" + what + ")", "",
                          "");
    }

    void refill() {
        const SizeType got = raw->read(&in[0], in.size());
        if (got == 0) rawEnd = true;
        z.next_in = reinterpret_cast<Bytef*>(&in[0]);
        z.avail_in = static_cast<uInt>(got);
    }

    /// Begins the next member; false at the end of the data.
    bool startMember() {
        for (;;) {
            if (z.avail_in == 0) {
                if (rawEnd) {
                    if (!members) invalid("the file is empty");
                    return false;
                }
                refill();
                continue;
            }
            if (members && (padding || *z.next_in == 0)) {
                // Padding: zeros to the end, nothing else.
                padding = true;
                while (z.avail_in > 0 && *z.next_in == 0) {
                    ++z.next_in;
                    --z.avail_in;
                }
                if (z.avail_in > 0) invalid("trailing bytes after the compressed data");
                continue;
            }
            if (*z.next_in != 0x1f || (z.avail_in > 1 && z.next_in[1] != 0x8b)) {
                invalid(members ? "trailing bytes after the compressed data" : "no gzip header");
            }
            if (inflateReset(&z) != Z_OK) invalid("corrupt or truncated data");
            inMember = true;
            return true;
        }
    }

    std::unique_ptr<ByteSource> raw;
    std::string source;
    std::string in;
    z_stream z{};
    bool rawEnd = false;
    bool inMember = false;
    bool members = false;  // a member has ended
    bool padding = false;
    std::string failure;  // a failure met after the output that came before it
};

// -------------------------------------------------------------------------------- lines

class LineReader {
public:
    /// `firstOffset` and `firstLine` are where the source's bytes stand in the whole text:
    /// its first byte, and the number of the line before its first.
    LineReader(std::unique_ptr<ByteSource> s, const std::string& name, SizeType piece,
               SizeType firstOffset = 0, SizeType firstLine = 0)
        : src(std::move(s)),
          source(name),
          buf(std::max<SizeType>(piece, 1), '\0'),
          number(firstLine),
          base(firstOffset),
          offset(firstOffset),
          maxLine(g_maxLine.load(std::memory_order_relaxed)) {}

    /// The next line without its line end, valid until the next call; false at the end.
    bool next(std::string_view& line) {
        for (;;) {
            if (searchFrom < end) {
                const void* p = std::memchr(&buf[searchFrom], '\n', end - searchFrom);
                if (p != nullptr) {
                    const SizeType nl =
                        static_cast<SizeType>(static_cast<const char*>(p) - &buf[0]);
                    take(line, nl - begin);
                    begin = searchFrom = nl + 1;
                    return true;
                }
                searchFrom = end;
            }
            if (atEnd) {
                if (begin == end) return false;
                take(line, end - begin);
                begin = searchFrom = end;
                return true;
            }
            if (begin > 0) {
                std::memmove(&buf[0], &buf[begin], end - begin);
                end -= begin;
                searchFrom -= begin;
                base += begin;
                begin = 0;
            }
            if (end == buf.size()) {
                if (buf.size() >= maxLine) {
                    throw IOException("Cannot read " + source + ": line " +
                                          std::to_string(number + 1) + " is longer than 256 MiB",
                                      "", "");
                }
                buf.resize(std::min(2 * buf.size(), maxLine));
            }
            const SizeType got = src->read(&buf[end], buf.size() - end);
            if (got == 0) atEnd = true;
            end += got;
        }
    }

    SizeType lineNumber() const { return number; }
    /// Where the line given last begins in the text read.
    SizeType lineOffset() const { return offset; }
    /// Where the line after it begins, or the text's size after the last line.
    SizeType nextOffset() const { return base + begin; }

private:
    void take(std::string_view& line, SizeType length) {
        offset = base + begin;
        if (length > 0 && buf[begin + length - 1] == '\r') --length;
        line = std::string_view(&buf[begin], length);
        ++number;
    }

    std::unique_ptr<ByteSource> src;
    std::string source;
    std::string buf;
    SizeType begin = 0;
    SizeType end = 0;
    SizeType searchFrom = 0;
    bool atEnd = false;
    SizeType number = 0;
    SizeType base = 0;    // the text's bytes before buf[0]
    SizeType offset = 0;  // where the line given last begins
    SizeType maxLine;
};

std::unique_ptr<ByteSource> openSource(const File& file, SizeType piece) {
    std::unique_ptr<ByteSource> raw = std::make_unique<DescriptorSource>(file);
    if (!file.isGzipped()) return raw;
    return std::make_unique<GzipSource>(std::move(raw), file.getPath(), piece);
}

std::unique_ptr<ByteSource> memorySource(std::string_view bytes, const std::string& source,
                                         bool gzipped, SizeType piece) {
    std::unique_ptr<ByteSource> raw = std::make_unique<MemorySource>(bytes);
    if (!gzipped) return raw;
    return std::make_unique<GzipSource>(std::move(raw), source, piece);
}

// ----------------------------------------------------------------------- line classes

enum class LineClass { blank, sequence, header, record, kind, other };

/// Whether the line, from `k` on, begins with the word `word` (followed by a blank or the end).
bool wordAt(std::string_view line, SizeType k, std::string_view word) {
    return line.size() - k >= word.size() && line.compare(k, word.size(), word) == 0 &&
           (k + word.size() == line.size() || isBlank(line[k + word.size()]));
}

// Only the first bytes of a line are looked at: most lines are residue lines whose first word
// is a long encoded text, and no class begins with the letters they begin with.
LineClass classify(std::string_view line, SilentKind& kind) {
    SizeType k = 0;
    while (k < line.size() && isBlank(line[k])) ++k;
    if (k == line.size()) return LineClass::blank;
    if (line[k] != 'S' && line[k] != 'R') return LineClass::other;
    if (wordAt(line, k, "SEQUENCE:")) return LineClass::sequence;
    if (wordAt(line, k, "SCORE:")) {
        const std::string_view rest = line.substr(k + 6);
        const std::string_view second = firstWord(rest);
        if (second == "score" || second == "total_score") return LineClass::header;
        return LineClass::record;
    }
    if (wordAt(line, k, "REMARK")) {
        const std::vector<std::string_view> words = wordsOf(line);
        if (words.size() >= 3 && words[2] == "SILENTFILE") {
            if (words[1] == "BINARY") {
                kind = SilentKind::binary;
                return LineClass::kind;
            }
            if (words[1] == "PROTEIN") {
                kind = SilentKind::protein;
                return LineClass::kind;
            }
        }
    }
    return LineClass::other;
}

}  // namespace

// ------------------------------------------------------------------------------ reader

class SilentReader::Impl {
public:
    Impl(std::unique_ptr<ByteSource> s, const std::string& name, SizeType piece,
         SizeType firstOffset = 0, SizeType firstLine = 0,
         SilentKind firstKind = SilentKind::unknown)
        : source(name), lines(std::move(s), name, piece, firstOffset, firstLine), kind(firstKind) {}

    bool read(SilentBlock& b, std::string* score) {
        const bool more = readBlock(b, score);
        if (more && score == nullptr) {
            lastText = b.text.size();
            lastLines = b.lines.size();
        }
        return more;
    }

    bool atomRecords = false;
    bool endedAtEnd = false;  // the block read last ended at the end of the text

private:
    bool readBlock(SilentBlock& b, std::string* score) {
        std::string_view line;
        if (!hasPending) {
            for (;;) {
                if (!lines.next(line)) return false;
                noteAtomRecord(line);
                const LineClass c = classify(line, kind);
                if (c == LineClass::header) setHeader(line);
                if (c == LineClass::record) break;
            }
            start(b, line, lines.lineNumber(), score);
            b.fileBegin = lines.lineOffset();
        } else {
            hasPending = false;
            start(b, pending, pendingLine, score);
            b.fileBegin = pendingOffset;
        }
        endedAtEnd = false;
        for (;;) {
            if (!lines.next(line)) {
                b.fileEnd = lines.nextOffset();
                endedAtEnd = true;
                return true;
            }
            noteAtomRecord(line);
            SilentKind k = kind;
            const LineClass c = classify(line, k);
            switch (c) {
                case LineClass::blank:
                    continue;
                case LineClass::kind:
                    kind = k;
                    if (b.kind == SilentKind::unknown) b.kind = k;
                    continue;
                case LineClass::header:
                    setHeader(line);
                    b.fileEnd = lines.lineOffset();
                    return true;
                case LineClass::sequence:
                    b.fileEnd = lines.lineOffset();
                    return true;
                case LineClass::record:
                    pending.assign(line.data(), line.size());
                    pendingLine = lines.lineNumber();
                    pendingOffset = lines.lineOffset();
                    hasPending = true;
                    b.fileEnd = pendingOffset;
                    return true;
                case LineClass::other:
                    add(b, line, lines.lineNumber(), score == nullptr);
                    continue;
            }
        }
    }

    void noteAtomRecord(std::string_view line) {
        if (line.size() >= 4 && std::memcmp(line.data(), "ATOM", 4) == 0) atomRecords = true;
    }

    void setHeader(std::string_view line) {
        auto h = std::make_shared<SilentHeader>();
        h->text.assign(line.data(), line.size());
        h->line = lines.lineNumber();
        header = std::move(h);
    }

    void start(SilentBlock& b, std::string_view line, SizeType number, std::string* score) {
        b.source = source;
        // The record's last word after "SCORE:"; a record of no more than the mark has none.
        const std::string_view first = firstWord(line);
        const std::string_view rest =
            line.substr(static_cast<SizeType>(first.data() + first.size() - line.data()));
        b.tag.assign(lastWord(rest));
        b.line = number;
        b.kind = kind;
        b.header = header;
        b.text.clear();
        b.lines.clear();
        if (score == nullptr) {
            // The blocks of a file are mostly of one size: room for the last one's lines
            // saves growing a new block piece by piece, a copy of it each time.
            b.text.reserve(std::min(lastText, c_maxBlock));
            b.lines.reserve(lastLines);
        }
        b.fault.clear();
        b.faultLine = 0;
        if (b.tag.empty()) {
            b.fault = "SCORE: record without a tag";
            b.faultLine = number;
        }
        if (score != nullptr) {
            score->assign(line.data(), line.size());
        } else {
            add(b, line, number, true);
        }
    }

    void add(SilentBlock& b, std::string_view line, SizeType number, bool keep) {
        if (b.fault.empty() && !endsWithWord(line, b.tag)) {
            b.fault = "the line ends with \"" + shortened(lastWord(line)) +
                      "\", not with the structure's tag";
            b.faultLine = number;
        }
        if (!keep) return;
        if (b.text.size() + line.size() > c_maxBlock) {
            // Lines that never change tag nor meet the next record would otherwise gather
            // into all of memory.
            if (b.fault.empty()) {
                b.fault = "the structure's lines go on past 256 MiB";
                b.faultLine = number;
            }
            return;
        }
        SilentBlock::Line l;
        l.begin = b.text.size();
        l.length = line.size();
        l.number = number;
        b.text.append(line.data(), line.size());
        b.lines.push_back(l);
    }

    std::string source;
    LineReader lines;
    SilentKind kind = SilentKind::unknown;
    std::shared_ptr<const SilentHeader> header;
    SizeType lastText = 0;   // the size of the last block read with its lines
    SizeType lastLines = 0;  // and its number of lines
    std::string pending;     // the record that began the next block
    SizeType pendingLine = 0;
    SizeType pendingOffset = 0;
    bool hasPending = false;
};

SilentReader::SilentReader(const File& file, SizeType pieceSize)
    : impl(std::make_unique<Impl>(openSource(file, pieceSize), file.getPath(), pieceSize)) {}

SilentReader::SilentReader(std::string_view bytes, const std::string& source, bool gzipped,
                           SizeType pieceSize)
    : impl(std::make_unique<Impl>(memorySource(bytes, source, gzipped, pieceSize), source,
                                  pieceSize)) {}

SilentReader::~SilentReader() = default;

bool SilentReader::next(SilentBlock& block) { return impl->read(block, nullptr); }

bool SilentReader::nextTag(SilentBlock& block, std::string& score) {
    return impl->read(block, &score);
}

bool SilentReader::sawAtomRecords() const { return impl->atomRecords; }

// ------------------------------------------------------------------------- span reader

namespace {

/// The bytes [begin, end) of an open file; a file that ends before `end` is told by `cut`.
class RangeSource : public ByteSource {
public:
    RangeSource(int descriptor, const File& f, SizeType begin, SizeType end)
        : fd(descriptor), file(f), pos(begin), stop(end) {}

    SizeType read(char* out, SizeType n) override {
        if (pos >= stop) return 0;
        const SizeType got = readAt(fd, file, out, std::min(n, stop - pos), pos);
        if (got == 0) cut = true;
        pos += got;
        return got;
    }

    bool cut = false;

private:
    int fd;
    const File& file;
    SizeType pos;
    SizeType stop;
};

}  // namespace

SilentSpanReader::SilentSpanReader(const File& file) : source(file) {
    if (file.isGzipped()) {
        throw IllegalArgumentException(
            file.getPath() + " is compressed: its structures are read in file order", "", "");
    }
    fd = openDescriptorForReading(file);
}

SilentSpanReader::~SilentSpanReader() { ::close(fd); }

void SilentSpanReader::read(const std::string& tag, const SilentSpan& span, SilentBlock& block) {
    bool same = span.line > 0 && span.fileEnd > span.fileBegin;
    if (same) {
        auto range = std::make_unique<RangeSource>(fd, source, span.fileBegin, span.fileEnd);
        RangeSource& bytes = *range;
        // One piece holds a block of any usual size; a larger one is read as a file is.
        const SizeType piece = std::min(span.fileEnd - span.fileBegin + 1, c_silentPieceSize);
        SilentReader::Impl reader(std::move(range), source.getPath(), piece, span.fileBegin,
                                  span.line - 1, span.kind);
        // The block must be read from its record to the end of its span, as the scan read it.
        same = reader.read(block, nullptr) && reader.endedAtEnd && !bytes.cut &&
               block.line == span.line && block.fileBegin == span.fileBegin && block.tag == tag;
    }
    if (!same) {
        throw IllegalArgumentException(source.getPath() + " no longer holds structure " + tag +
                                           ": it changed since it was listed",
                                       "", "");
    }
}

// --------------------------------------------------------------------------- file tests

bool isSilentFile(const File& file) {
    const String name = file.getUncompressedName();
    auto endsWith = [&](const char* suffix) {
        const SizeType n = std::strlen(suffix);
        return name.size() > n && name.compare(name.size() - n, n, suffix) == 0;
    };
    if (endsWith(".silent")) return true;
    if (!endsWith(".out")) return false;
    try {
        LineReader lines(openSource(file, 4096), file.getPath(), 4096);
        std::string_view first;
        if (!lines.next(first)) return false;
        return first.substr(0, 9) == "SEQUENCE:" || first.substr(0, 6) == "SCORE:";
    } catch (const std::exception&) {
        return false;
    }
}

const std::vector<String>& silentAtomNames(SilentKind kind) {
    static const std::vector<String> backbone = {"N", "CA", "C", "O"};
    static const std::vector<String> alpha = {"CA"};
    static const std::vector<String> none;
    switch (kind) {
        case SilentKind::binary:
            return backbone;
        case SilentKind::protein:
            return alpha;
        case SilentKind::unknown:
            break;
    }
    return none;
}

bool silentGivesAtoms(SilentKind kind, const String& atoms, String& missing) {
    missing = String();
    const std::vector<RString> pieces = StringUtil::split<RString>(atoms, ", ", true, false);
    if (pieces.empty()) return false;
    const std::vector<String>& names = silentAtomNames(kind);
    for (const RString& p : pieces) {
        const bool given = std::any_of(names.begin(), names.end(), [&](const String& n) {
            return StringUtil::equalIgnoreCase(p, n);
        });
        if (!given) {
            missing = p;
            return false;
        }
    }
    return true;
}

// ------------------------------------------------------------------------------- scans

namespace {

SilentScan scanWith(SilentReader& reader, const std::string& source) {
    SilentScan scan;
    scan.source = source;
    SilentBlock block;
    SizeType lastHeader = 0;  // its line; headers are told apart by their lines
    std::string score;
    while (reader.nextTag(block, score)) {
        if (block.header && block.header->line != lastHeader) {
            scan.headers.push_back(*block.header);
            lastHeader = block.header->line;
        }
        SilentEntry e;
        e.tag = block.tag;
        e.line = block.line;
        e.kind = block.kind;
        e.fileBegin = block.fileBegin;
        e.fileEnd = block.fileEnd;
        e.score = score;
        e.header = block.header ? scan.headers.size() : 0;
        e.bad = !block.fault.empty();
        scan.entries.push_back(std::move(e));
    }
    scan.atomRecords = reader.sawAtomRecords();
    return scan;
}

}  // namespace

SilentScan scanSilentBytes(std::string_view bytes, const std::string& source, bool gzipped,
                           SizeType pieceSize) {
    SilentReader reader(bytes, source, gzipped, pieceSize);
    return scanWith(reader, source);
}

// ------------------------------------------------------------------------ scan in chunks
//
// The scan of a large plain file on the run's threads. The text is cut into chunks, and one
// thread reads the lines that begin in a chunk (the last of them may end in a later one) with
// pread, counts them and keeps only what the blocks depend on: the lines that begin, end or
// give a kind to a block (records, headers, "SEQUENCE:" lines, the REMARK of the kind), with
// their offsets, their numbers in the chunk and the text of records and headers; and, of each
// run of other lines between two such lines, the last word of its first line and whether a later
// line of it ends with another word. Those runs are all that makes a block bad, whichever
// chunk the block began in: a run makes the block of tag t bad when its first word is not t or
// when its words differ. One pass over the chunks in file order then runs the reader's state
// machine over what they kept, their line counts making the numbers whole: the entries,
// headers, kinds and faults of SilentReader::nextTag, in memory in proportion to the
// structures. A chunk keeps its failure, and the pass raises it when it comes to it: the first
// failure in file order is the one raised. A line too long for a chunk to hold (each chunk
// holds a line whole, and all of them at once must stay far below the one line of 256 MiB that
// the sequential reader may hold), or a text that ends before its size (a file cut while it is
// scanned), sends the whole scan down the sequential road, which gives what it gives for them.

namespace {

/// A chunk's note of one line, or of a run of other lines (`what` other).
///
/// Between two records the marks are few whatever the lines, so that a chunk's memory is in
/// proportion to its structures: one run of the lines before the block's end (kind lines do not
/// part it), the line that ends the block, the last header after it, and one note of the kind
/// lines (the first sets a block's unknown kind, the last is the kind in force); nothing else
/// counts until the next record.
struct ChunkMark {
    LineClass what = LineClass::other;
    SilentKind kind = SilentKind::unknown;      // of the first kind line
    SilentKind lastKind = SilentKind::unknown;  // of the last
    SizeType offset = 0;                        // the line's first byte in the text
    SizeType line = 0;     // its number among the lines that begin in the chunk, from 1
    std::string text;      // a record's or header's line; of a run, the last word of its first line
    bool differs = false;  // a later line of the run ends with another word
};

struct ChunkScan {
    SizeType lines = 0;  // the lines that begin in the chunk
    std::vector<ChunkMark> marks;
    bool atomRecords = false;
    bool inOrder = false;  // a line too long, or the text shorter than its size
    std::exception_ptr failure;
};

/// A text's bytes at any offset: a file's by pread, or bytes in memory.
struct TextBytes {
    const File* file = nullptr;
    int fd = -1;
    std::string_view memory;

    /// Up to `n` bytes from offset `at` into `out`; 0 where the text ends.
    SizeType read(char* out, SizeType n, SizeType at) const {
        if (file == nullptr) {
            if (at >= memory.size()) return 0;
            const SizeType k = std::min(n, memory.size() - at);
            std::memcpy(out, memory.data() + at, k);
            return k;
        }
        return readAt(fd, *file, out, n, at);
    }
};

/// The lines that begin in one chunk, read in pieces into a buffer that grows for a long line up
/// to `limit` bytes: a line of `limit` bytes or more is left to the sequential road.
class ChunkReader {
public:
    ChunkReader(const TextBytes& t, SizeType size, SizeType piece, SizeType longLine)
        : text(t),
          textSize(size),
          limit(longLine),
          buf(std::max<SizeType>(std::min(piece, longLine), 1), '\0') {}

    void scan(SizeType begin, SizeType end, ChunkScan& out) {
        base = begin > 0 ? begin - 1 : 0;
        have = 0;
        run = kinds = header = c_none;
        ended = false;
        SizeType p = 0;  // where the line in hand begins
        if (begin > 0) {
            // A line begins in the chunk after each line end in [begin - 1, end - 1).
            SizeType q = begin - 1;
            for (;;) {
                if (q + 1 >= end) return;
                if (q >= base + have) {
                    if (!more(q, out)) return;
                    continue;
                }
                const SizeType stop = std::min(base + have, end - 1);
                const void* nl = std::memchr(&buf[q - base], '\n', stop - q);
                if (nl != nullptr) {
                    p = base + static_cast<SizeType>(static_cast<const char*>(nl) - &buf[0]) + 1;
                    break;
                }
                q = stop;
            }
        }
        while (p < end) {
            SizeType from = p;  // the line's bytes before it hold no line end
            SizeType lineEnd = 0;
            for (;;) {
                if (from < base + have) {
                    const void* nl = std::memchr(&buf[from - base], '\n', base + have - from);
                    if (nl != nullptr) {
                        lineEnd =
                            base + static_cast<SizeType>(static_cast<const char*>(nl) - &buf[0]);
                        break;
                    }
                    from = base + have;
                }
                if (from - p >= limit) {
                    out.inOrder = true;
                    return;
                }
                if (!more(p, out)) {
                    if (out.inOrder) return;
                    lineEnd = textSize;
                    break;
                }
            }
            // The buffer holds no more than `limit` bytes: the line is shorter.
            std::string_view line(&buf[p - base], lineEnd - p);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            ++out.lines;
            take(line, p, out);
            p = lineEnd + 1;
        }
    }

private:
    /// Keeps the bytes from offset `keep` on at the buffer's start and reads more after them;
    /// false at the end of the text, or where it ends before its size (out.inOrder).
    bool more(SizeType keep, ChunkScan& out) {
        if (keep > base) {
            const SizeType drop = std::min(keep - base, have);
            std::memmove(&buf[0], &buf[drop], have - drop);
            have -= drop;
            base = keep;
        }
        const SizeType at = base + have;
        if (at >= textSize) return false;
        if (have == buf.size()) buf.resize(std::min(2 * buf.size(), limit));
        const SizeType got = text.read(&buf[have], std::min(buf.size() - have, textSize - at), at);
        if (got == 0) {
            out.inOrder = true;
            return false;
        }
        have += got;
        return true;
    }

    void take(std::string_view line, SizeType offset, ChunkScan& out) {
        if (line.size() >= 4 && std::memcmp(line.data(), "ATOM", 4) == 0) out.atomRecords = true;
        SizeType k = 0;
        while (k < line.size() && isBlank(line[k])) ++k;
        if (k == line.size()) return;
        LineClass c = LineClass::other;
        SilentKind kind = SilentKind::unknown;
        if (line[k] == 'S' || line[k] == 'R') c = classify(line, kind);
        std::vector<ChunkMark>& marks = out.marks;
        switch (c) {
            case LineClass::record:
                mark(c, offset, out).text.assign(line);
                run = kinds = header = c_none;
                ended = false;
                return;
            case LineClass::header:
                if (header != c_none) {
                    marks[header].text.assign(line);
                    marks[header].line = out.lines;
                    return;
                }
                header = marks.size();
                mark(c, offset, out).text.assign(line);
                break;
            case LineClass::sequence:
                if (ended) return;
                mark(c, offset, out);
                break;
            case LineClass::kind:
                if (kinds == c_none) {
                    kinds = marks.size();
                    mark(c, offset, out).kind = kind;
                }
                marks[kinds].lastKind = kind;
                return;
            case LineClass::blank:
            case LineClass::other:
                if (ended) return;
                if (run == c_none) {
                    run = marks.size();
                    mark(LineClass::other, offset, out).text.assign(lastWord(line));
                } else if (!marks[run].differs && !endsWithWord(line, marks[run].text)) {
                    marks[run].differs = true;
                }
                return;
        }
        // A header or "SEQUENCE:" line: no block is open after it until the next record.
        ended = true;
        run = c_none;
    }

    ChunkMark& mark(LineClass c, SizeType offset, ChunkScan& out) {
        out.marks.emplace_back();
        ChunkMark& m = out.marks.back();
        m.what = c;
        m.offset = offset;
        m.line = out.lines;
        return m;
    }

    static constexpr SizeType c_none = static_cast<SizeType>(-1);

    const TextBytes& text;
    SizeType textSize;
    SizeType limit;
    std::string buf;
    SizeType base = 0;  // the offset of buf[0]
    SizeType have = 0;  // the bytes in buf
    // Since the last record: the marks of the run, of the kind lines and of the last header
    // (c_none: none yet), and whether a header or "SEQUENCE:" line ended the block.
    SizeType run = c_none;
    SizeType kinds = c_none;
    SizeType header = c_none;
    bool ended = false;
};

/// The scan of what the chunks kept, in file order, as scanWith makes it of the sequential
/// reader's blocks; false in `inOrder` (and no scan) when a chunk left the text to that road.
SilentScan mergeChunks(std::vector<ChunkScan>& chunks, const std::string& source, SizeType textSize,
                       bool& inOrder) {
    SilentScan scan;
    scan.source = source;
    SilentKind kind = SilentKind::unknown;
    const ChunkMark* header = nullptr;  // the header in force
    SizeType headerLine = 0;
    SizeType lastHeader = 0;  // the line of the header listed last
    bool inBlock = false;
    SizeType before = 0;  // the lines of the chunks before
    for (ChunkScan& c : chunks) {
        for (ChunkMark& m : c.marks) {
            SilentEntry* open = inBlock ? &scan.entries.back() : nullptr;
            switch (m.what) {
                case LineClass::record: {
                    if (open != nullptr) open->fileEnd = m.offset;
                    SilentEntry e;
                    const std::string_view line(m.text);
                    const std::string_view first = firstWord(line);
                    const std::string_view rest = line.substr(
                        static_cast<SizeType>(first.data() + first.size() - line.data()));
                    e.tag.assign(lastWord(rest));
                    e.line = before + m.line;
                    e.kind = kind;
                    e.fileBegin = m.offset;
                    e.bad = e.tag.empty();
                    if (header != nullptr) {
                        if (headerLine != lastHeader) {
                            scan.headers.push_back(SilentHeader{header->text, headerLine});
                            lastHeader = headerLine;
                        }
                        e.header = scan.headers.size();
                    }
                    e.score = std::move(m.text);
                    scan.entries.push_back(std::move(e));
                    inBlock = true;
                    break;
                }
                case LineClass::header:
                    if (open != nullptr) open->fileEnd = m.offset;
                    inBlock = false;
                    header = &m;
                    headerLine = before + m.line;
                    break;
                case LineClass::sequence:
                    if (open != nullptr) open->fileEnd = m.offset;
                    inBlock = false;
                    break;
                case LineClass::kind:
                    if (open != nullptr && open->kind == SilentKind::unknown) open->kind = m.kind;
                    kind = m.lastKind;
                    break;
                case LineClass::other:
                    if (open != nullptr && !open->bad) {
                        open->bad = m.differs || m.text != open->tag;
                    }
                    break;
                case LineClass::blank:
                    break;
            }
        }
        if (c.inOrder) {
            inOrder = true;
            return SilentScan();
        }
        if (c.failure) std::rethrow_exception(c.failure);
        before += c.lines;
        scan.atomRecords = scan.atomRecords || c.atomRecords;
    }
    if (inBlock) scan.entries.back().fileEnd = textSize;
    inOrder = false;
    return scan;
}

/// The scan in chunks of a text of `size` bytes; false in `inOrder` when it must be read by the
/// sequential road instead.
SilentScan scanInChunks(const TextBytes& text, SizeType size, const std::string& source,
                        SizeType pieceSize, const detail::SilentChunks& how, bool& inOrder) {
    const SizeType chunkBytes = std::max<SizeType>(how.chunkBytes, 1);
    const SizeType count = size == 0 ? 0 : (size - 1) / chunkBytes + 1;
    const SizeType limit =
        std::max<SizeType>(std::min(how.longLine, g_maxLine.load(std::memory_order_relaxed)), 1);
    std::vector<ChunkScan> chunks(count);
    // The pass stops at the first chunk that failed or gave the text up: none after it is read.
    std::atomic<SizeType> stop{count};
    parallelFor(count, std::max<SizeType>(how.threads, 1), [&](SizeType i) {
        if (i > stop.load()) return;
        ChunkScan& chunk = chunks[i];
        try {
            const SizeType begin = i * chunkBytes;
            const SizeType bytes = std::min(chunkBytes, size - begin);
            // A piece need not be larger than the chunk and the byte before it; a line that
            // goes on past them grows it.
            ChunkReader reader(text, size, std::min(pieceSize, bytes + 1), limit);
            reader.scan(begin, begin + bytes, chunk);
        } catch (...) {
            chunk.failure = std::current_exception();
        }
        if (chunk.failure || chunk.inOrder) lowerTo(stop, i);
    });
    return mergeChunks(chunks, source, size, inOrder);
}

/// The scan in chunks of an open plain file, or the sequential one where a chunk gave it up.
SilentScan scanDescriptorInChunks(const File& file, int fd, SizeType size, SizeType pieceSize,
                                  const detail::SilentChunks& how) {
    TextBytes text;
    text.file = &file;
    text.fd = fd;
    bool inOrder = false;
    SilentScan scan = scanInChunks(text, size, file.getPath(), pieceSize, how, inOrder);
    if (inOrder) return detail::scanSilentFileInOrder(file, pieceSize);
    return scan;
}

/// The descriptor of a file open for reading, closed when it goes.
struct OpenFile {
    explicit OpenFile(const File& file) : fd(openDescriptorForReading(file)) {}
    ~OpenFile() { ::close(fd); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd;
};

// No chunk is smaller: a thread's start and the pass over its marks cost far less than the
// reading of this many bytes, and a small file is read sequentially sooner than threads start.
constexpr SizeType c_minChunk = SizeType(4) << 20;

}  // namespace

namespace {

/// Whether `status` is that of a plain file large enough for chunks.
bool chunksPay(const struct stat& status) {
    return S_ISREG(status.st_mode) && static_cast<SizeType>(status.st_size) >= 2 * c_minChunk;
}

}  // namespace

SilentScan scanSilentFile(const File& file, SizeType pieceSize) {
    const SizeType threads = threadLimit();
    struct stat status;
    // The file's status before it is opened: a pipe or a device is opened only once, by the
    // sequential reader.
    if (!file.isGzipped() && threads > 1 && ::stat(file.getPath().c_str(), &status) == 0 &&
        chunksPay(status)) {
        const OpenFile open(file);
        if (::fstat(open.fd, &status) == 0 && chunksPay(status)) {
            const SizeType size = static_cast<SizeType>(status.st_size);
            detail::SilentChunks how;
            how.threads = std::min(threads, size / c_minChunk);
            how.chunkBytes = (size - 1) / how.threads + 1;
            return scanDescriptorInChunks(file, open.fd, size, pieceSize, how);
        }
    }
    return detail::scanSilentFileInOrder(file, pieceSize);
}

namespace detail {

SilentScan scanSilentFileInOrder(const File& file, SizeType pieceSize) {
    SilentReader reader(file, pieceSize);
    return scanWith(reader, file.getPath());
}

SilentScan scanSilentFileInChunks(const File& file, SizeType pieceSize,
                                  const SilentChunks& chunks) {
    const OpenFile open(file);
    struct stat status;
    if (::fstat(open.fd, &status) != 0) return scanSilentFileInOrder(file, pieceSize);
    const SizeType size = static_cast<SizeType>(std::max<off_t>(status.st_size, 0));
    return scanDescriptorInChunks(file, open.fd, size, pieceSize, chunks);
}

SilentScan scanSilentBytesInChunks(std::string_view bytes, const std::string& source,
                                   SizeType pieceSize, const SilentChunks& chunks) {
    TextBytes text;
    text.memory = bytes;
    bool inOrder = false;
    SilentScan scan = scanInChunks(text, bytes.size(), source, pieceSize, chunks, inOrder);
    if (inOrder) return scanSilentBytes(bytes, source, false, pieceSize);
    return scan;
}

SilentLineLimit::SilentLineLimit(SizeType bytes) : previous(g_maxLine.exchange(bytes)) {}

SilentLineLimit::~SilentLineLimit() { g_maxLine.store(previous); }

}  // namespace detail

namespace {

/// One line at a time for the score reader: a header or a record, then the end, so that a
/// record the reader skips cannot draw it into the next one.
class OneLine : public std::streambuf {
public:
    void give(const std::string& line) {
        text = line + "\n";
        setg(&text[0], &text[0], &text[0] + text.size());
    }

private:
    std::string text;
};

}  // namespace

void readSilentScores(const SilentScan& scan, std::ostream& warnings,
                      const std::function<void(SizeType, const Score&)>& each) {
    // The score reader takes each header and record at its own line of the silent file,
    // without the lines between, so that its reading and warnings are a score file's.
    OneLine line;
    std::istream in(&line);
    SizeType header = 0;  // the header given last
    for (SizeType k = 0; k < scan.entries.size(); ++k) {
        const SilentEntry& e = scan.entries[k];
        if (e.header != 0 && e.header != header) {
            const SilentHeader& h = scan.headers[e.header - 1];
            line.give(h.text);
            in.clear();
            setScoreLineNumber(in, h.line - 1);
            readNextScore(in, warnings, scan.source);  // reads the header, finds no record
            header = e.header;
        }
        line.give(e.score);
        in.clear();
        setScoreLineNumber(in, e.line - 1);
        each(k, readNextScore(in, warnings, scan.source));
    }
}

std::vector<Score> readSilentScores(const SilentScan& scan, std::ostream& warnings) {
    std::vector<Score> scores;
    scores.reserve(scan.entries.size());
    readSilentScores(scan, warnings, [&](SizeType, const Score& s) { scores.push_back(s); });
    return scores;
}

std::vector<bool> countedSilentEntries(const SilentScan& scan) {
    std::vector<bool> counts(scan.entries.size(), false);
    std::unordered_map<std::string_view, SizeType> last;
    last.reserve(scan.entries.size());
    for (SizeType k = 0; k < scan.entries.size(); ++k) last[scan.entries[k].tag] = k;
    for (const auto& entry : last) counts[entry.second] = true;
    return counts;
}

// ---------------------------------------------------------------------------- decoding

namespace {

constexpr unsigned char c_notInAlphabet = 0xFF;

constexpr std::array<unsigned char, 256> alphabetTable() {
    std::array<unsigned char, 256> t{};
    for (auto& v : t) v = c_notInAlphabet;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[static_cast<SizeType>(c)] = static_cast<unsigned char>(c - 'A');
    for (int c = 'a'; c <= 'z'; ++c)
        t[static_cast<SizeType>(c)] = static_cast<unsigned char>(c - 'a' + 26);
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<SizeType>(c)] = static_cast<unsigned char>(c - '0' + 52);
    t[static_cast<unsigned char>('+')] = 62;
    t[static_cast<unsigned char>('/')] = 63;
    return t;
}

constexpr std::array<unsigned char, 256> c_alphabet = alphabetTable();

/// The position of the first character outside the alphabet, or the text's size.
SizeType firstOutsideAlphabet(std::string_view text) {
    unsigned char any = 0;
    for (char c : text) any |= c_alphabet[static_cast<unsigned char>(c)];
    if ((any & 0xC0) == 0) return text.size();
    for (SizeType k = 0; k < text.size(); ++k) {
        if (c_alphabet[static_cast<unsigned char>(text[k])] == c_notInAlphabet) return k;
    }
    return text.size();
}

/// The data bytes of `chars` characters of encoded text.
SizeType dataBytes(SizeType chars) { return chars / 4 * 3 + (chars % 4) * 6 / 8; }

/// The first `count` data bytes of `text` (all in the alphabet, enough of them) into `out`.
void decodeInto(std::string_view text, SizeType count, unsigned char* out) {
    const auto value = [&](SizeType k) -> unsigned {
        return k < text.size() ? c_alphabet[static_cast<unsigned char>(text[k])] : 0u;
    };
    SizeType o = 0;
    for (SizeType g = 0; o < count; g += 4) {
        const unsigned v0 = value(g), v1 = value(g + 1), v2 = value(g + 2), v3 = value(g + 3);
        const unsigned char b[3] = {static_cast<unsigned char>((v0 | v1 << 6) & 0xFF),
                                    static_cast<unsigned char>((v1 >> 2 | v2 << 4) & 0xFF),
                                    static_cast<unsigned char>((v2 >> 4 | v3 << 2) & 0xFF)};
        for (int i = 0; i < 3 && o < count; ++i) out[o++] = b[i];
    }
}

double floatAt(const unsigned char* p) {
    const std::uint32_t bits =
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return static_cast<double>(f);
}

std::string shown(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
    static const char* const hex = "0123456789ABCDEF";
    return std::string("byte 0x") + hex[u >> 4] + hex[u & 15];
}

[[noreturn]] void fail(const SilentBlock& b, SizeType line, const std::string& what) {
    throw IllegalArgumentException(
        b.source + ", line " + std::to_string(line) + ", structure " + b.tag + ": " + what, "", "");
}

constexpr const char* c_canonical = "ACDEFGHIKLMNPQRSTVWY";

bool canonicalCode(Char c) { return c != '\0' && std::strchr(c_canonical, c) != nullptr; }

struct ResidueType {
    std::string name;  ///< the residue name the molecule gets
    Char code = 'X';
    bool aminoAcid = false;
};

std::string upper(const String& s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

ResidueType typeOf(char letter, std::string_view bracket, bool hasBracket) {
    ResidueType t;
    if (!hasBracket) {
        if (canonicalCode(letter)) {
            t.code = letter;
            t.aminoAcid = true;
            t.name = upper(threeLetterProteinCode(letter));
        } else {
            t.name = std::string(1, letter);
        }
        return t;
    }
    std::string_view base = bracket.substr(0, bracket.find(':'));
    base = base.substr(0, base.find('_'));
    Char code = singleLetterProteinCode(String(std::string(base)));
    if (!canonicalCode(code) && base.size() == 4 && (base[0] == 'D' || base[0] == 'd')) {
        code = singleLetterProteinCode(String(std::string(base.substr(1))));
        if (!canonicalCode(code)) code = 'X';
    } else if (base.size() != 3) {
        // Full names ("alanine") are no residue type names.
        code = 'X';
    }
    if (canonicalCode(code)) {
        t.code = code;
        t.aminoAcid = true;
        t.name = upper(threeLetterProteinCode(code));
    } else {
        t.name = std::string(base.empty() ? std::string_view(&letter, 1) : base);
    }
    return t;
}

std::vector<ResidueType> sequenceOf(const SilentBlock& b, SizeType k) {
    const std::vector<std::string_view> words = wordsOf(b.lineText(k));
    const SizeType line = b.lines[k].number;
    if (words.size() > 3) fail(b, line, "ANNOTATED_SEQUENCE: line of more than one sequence");
    std::vector<ResidueType> types;
    if (words.size() < 3) return types;
    const std::string_view seq = words[1];
    SizeType i = 0;
    while (i < seq.size()) {
        const char letter = seq[i];
        if (letter == '[' || letter == ']') {
            fail(b, line,
                 "annotated sequence has a bracket without a residue letter before it at "
                 "position " +
                     std::to_string(i + 1));
        }
        ++i;
        std::string_view bracket;
        bool hasBracket = false;
        if (i < seq.size() && seq[i] == '[') {
            const SizeType close = seq.find(']', i);
            if (close == std::string_view::npos) {
                fail(b, line,
                     "annotated sequence has a bracket that is not closed at position " +
                         std::to_string(i + 1));
            }
            bracket = seq.substr(i + 1, close - i - 1);
            hasBracket = true;
            i = close + 1;
        }
        types.push_back(typeOf(letter, bracket, hasBracket));
    }
    return types;
}

std::vector<SizeType> chainEndingsOf(const SilentBlock& b, SizeType k, SizeType residues) {
    const std::vector<std::string_view> words = wordsOf(b.lineText(k));
    const SizeType line = b.lines[k].number;
    std::vector<SizeType> ends;
    for (SizeType w = 1; w + 1 < words.size(); ++w) {
        const std::string_view word = words[w];
        SizeType v = 0;
        bool ok = !word.empty() && word.size() <= 18;
        for (char c : word) {
            if (c < '0' || c > '9') ok = false;
            if (ok) v = v * 10 + static_cast<SizeType>(c - '0');
        }
        if (!ok || v == 0 || v > residues || (!ends.empty() && v <= ends.back())) {
            fail(b, line,
                 "CHAIN_ENDINGS \"" + shortened(word) +
                     "\" is not a residue number above the previous one and within the " +
                     std::to_string(residues) + " residues");
        }
        // An ending at the last residue begins no chain.
        if (v < residues) ends.push_back(v);
    }
    return ends;
}

/// Whether `line` is a binary residue line (two words, the first beginning with H, E or L),
/// with its first word in `word` and, in `alphabetEnd`, the position in the encoded text (the
/// word after its letter) of its first character outside the alphabet, or the text's size.
/// One pass over the line, which is mostly that word: the alphabet's table tells the word's
/// end as well, since no blank is in the alphabet, eight characters at a time.
bool binaryResidueLine(std::string_view line, std::string_view& word, SizeType& alphabetEnd) {
    SizeType k = 0;
    const SizeType n = line.size();
    while (k < n && isBlank(line[k])) ++k;
    if (k == n || (line[k] != 'H' && line[k] != 'E' && line[k] != 'L')) return false;
    const SizeType start = k++;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(line.data());
    while (k + 8 <= n) {
        const unsigned any = c_alphabet[p[k]] | c_alphabet[p[k + 1]] | c_alphabet[p[k + 2]] |
                             c_alphabet[p[k + 3]] | c_alphabet[p[k + 4]] | c_alphabet[p[k + 5]] |
                             c_alphabet[p[k + 6]] | c_alphabet[p[k + 7]];
        if ((any & 0xC0) != 0) break;
        k += 8;
    }
    while (k < n && c_alphabet[p[k]] != c_notInAlphabet) ++k;
    alphabetEnd = k - start - 1;
    while (k < n && !isBlank(line[k])) ++k;
    word = line.substr(start, k - start);
    while (k < n && isBlank(line[k])) ++k;
    if (k == n) return false;
    while (k < n && !isBlank(line[k])) ++k;
    while (k < n && isBlank(line[k])) ++k;
    return k == n;
}

/// Whether the first word of `line` is `word`, without a pass over a long first word.
bool firstWordIs(std::string_view line, std::string_view word) {
    SizeType k = 0;
    while (k < line.size() && isBlank(line[k])) ++k;
    return line.substr(k, word.size()) == word &&
           (k + word.size() == line.size() || isBlank(line[k + word.size()]));
}

bool proteinResidueLine(std::string_view line) {
    const std::string_view first = firstWord(line);
    return !first.empty() &&
           std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const char* const c_chainLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr SizeType c_chainCount = 62;

Atom atomAt(const char* name, const char* symbol, double x, double y, double z) {
    Atom a{String(name)};
    a.setSymbol(symbol);
    a.setX(x);
    a.setY(y);
    a.setZ(z);
    return a;
}

/// The residue of binary line `k`, with the first four atoms of an amino acid.
/// `bad` is the position of the encoded text's first character outside the alphabet, or its
/// size.
void decodeBinary(const SilentBlock& b, SizeType k, std::string_view word, SizeType bad,
                  const ResidueType& type, ProteinResidue* residue) {
    const SizeType number = b.lines[k].number;
    const std::string_view text = word.substr(1);
    if (bad < text.size()) {
        fail(b, number,
             "encoded text has " + shown(text[bad]) + " at position " + std::to_string(bad + 1) +
                 ", outside the alphabet A-Z a-z 0-9 + /");
    }
    const SizeType bytes = dataBytes(text.size());
    if (bytes % 12 != 0) {
        fail(b, number,
             "encoded text of " + std::to_string(text.size()) + " characters gives " +
                 std::to_string(bytes) + " bytes, not a whole number of atoms (12 bytes each)");
    }
    if (!type.aminoAcid) return;
    if (bytes < 48) {
        fail(b, number,
             "residue " + type.name + " has " + std::to_string(bytes / 12) +
                 (bytes == 12 ? " atom" : " atoms") + ", fewer than the four of N, CA, C, O");
    }
    if (residue == nullptr) return;
    unsigned char data[48];
    decodeInto(text, 48, data);
    static const char* const names[4] = {"N", "CA", "C", "O"};
    static const char* const symbols[4] = {"N", "C", "C", "O"};
    for (int a = 0; a < 4; ++a) {
        const unsigned char* p = data + 12 * a;
        residue->addAtom(atomAt(names[a], symbols[a], floatAt(p), floatAt(p + 4), floatAt(p + 8)));
    }
}

double numberField(const SilentBlock& b, SizeType line, std::string_view word, const char* what) {
    try {
        return textToDouble(word.data(), word.data() + word.size());
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    fail(b, line, std::string(what) + " \"" + shortened(word) + "\" is not a number");
}

/// The residue of protein line `k` (residue number `position`), with its CA and angles.
void decodeProtein(const SilentBlock& b, SizeType k, SizeType position, const ResidueType& type,
                   ProteinResidue* residue) {
    const std::vector<std::string_view> words = wordsOf(b.lineText(k));
    const SizeType line = b.lines[k].number;
    if (words.size() < 9) {
        fail(b, line,
             "residue line cut short: " + std::to_string(words.size()) +
                 " fields, at least 9 wanted (number, secondary structure, phi, psi, omega, x, "
                 "y, z, tag)");
    }
    if (words[0] != std::to_string(position)) {
        fail(b, line,
             "residue line numbered " + shortened(words[0]) + " where residue " +
                 std::to_string(position) + " comes");
    }
    static const char* const names[6] = {"phi", "psi", "omega", "x", "y", "z"};
    double v[6];
    for (SizeType f = 0; f < 6; ++f) v[f] = numberField(b, line, words[2 + f], names[f]);
    std::vector<double> chi;
    for (SizeType f = 8; f + 1 < words.size(); ++f)
        chi.push_back(numberField(b, line, words[f], "chi"));
    if (residue == nullptr || !type.aminoAcid) return;
    residue->setPhi(v[0]);
    residue->setPsi(v[1]);
    residue->setOmega(v[2]);
    for (SizeType c = 0; c < chi.size(); ++c) residue->setChi(c, chi[c]);
    residue->addAtom(atomAt("CA", "C", v[3], v[4], v[5]));
}

}  // namespace

bool decodeSilentBytes(std::string_view text, std::string& out) {
    if (firstOutsideAlphabet(text) < text.size()) return false;
    out.assign(dataBytes(text.size()), '\0');
    if (!out.empty()) decodeInto(text, out.size(), reinterpret_cast<unsigned char*>(&out[0]));
    return true;
}

namespace {

/// The lines of a block that decoding reads, found in one pass: its residue lines (for a
/// binary file with each one's encoded word and where that leaves the alphabet), its
/// ANNOTATED_SEQUENCE: and CHAIN_ENDINGS lines. A thread that decodes many blocks keeps one,
/// so that its vectors keep their memory.
struct BlockLines {
    SizeType sequenceLine = 0;  // a line's place in the block, or the block's line count
    SizeType endingsLine = 0;
    std::vector<SizeType> residueLines;
    std::vector<std::string_view> encoded;
    std::vector<SizeType> alphabetEnds;
};

/// The block's lines into `f`, with the failures of a block that cannot be decoded whatever
/// it holds: a fault, no kind, two sequences or none.
void findLines(const SilentBlock& b, BlockLines& f) {
    if (!b.fault.empty()) fail(b, b.faultLine, b.fault);
    if (b.kind == SilentKind::unknown) {
        fail(b, b.line,
             "no REMARK BINARY SILENTFILE or REMARK PROTEIN SILENTFILE line before the "
             "structure");
    }
    f.sequenceLine = b.lines.size();
    f.endingsLine = b.lines.size();
    f.residueLines.clear();
    f.encoded.clear();
    f.alphabetEnds.clear();
    f.residueLines.reserve(b.lines.size());
    if (b.kind == SilentKind::binary) {
        f.encoded.reserve(b.lines.size());
        f.alphabetEnds.reserve(b.lines.size());
    }
    for (SizeType k = 1; k < b.lines.size(); ++k) {
        const std::string_view line = b.lineText(k);
        std::string_view word;
        SizeType alphabetEnd = 0;
        if (b.kind == SilentKind::binary && binaryResidueLine(line, word, alphabetEnd)) {
            f.residueLines.push_back(k);
            f.encoded.push_back(word);
            f.alphabetEnds.push_back(alphabetEnd);
        } else if (firstWordIs(line, "ANNOTATED_SEQUENCE:")) {
            if (f.sequenceLine != b.lines.size()) {
                fail(b, b.lines[k].number, "a second ANNOTATED_SEQUENCE: line");
            }
            f.sequenceLine = k;
        } else if (firstWordIs(line, "CHAIN_ENDINGS")) {
            f.endingsLine = k;
        } else if (b.kind == SilentKind::protein && proteinResidueLine(line)) {
            f.residueLines.push_back(k);
        }
    }
    if (f.sequenceLine == b.lines.size()) fail(b, b.line, "no ANNOTATED_SEQUENCE: line");
}

/// The residues of one chain of a structure: [first, last) in sequence order, numbered
/// r + 1 + offset in the molecule, and its letter.
struct ChainResidues {
    SizeType first = 0;
    SizeType last = 0;
    SizeType offset = 0;
    char letter = 'A';
};

/// The residues of the chains `chains` in their order (the first chain for an empty list) of
/// a structure whose sequence has `types` residues and whose lines are `f`, with the failures
/// of a structure whose residue lines, chain endings or chains do not agree with its
/// sequence. A chain keeps the numbers of its place in the sequence when they go on above the
/// chains before it in the list, and is numbered on after them otherwise, as a PDB file's
/// later chain is; `last` gets the last number, the molecule's length.
std::vector<ChainResidues> chainsOf(const SilentBlock& b, const BlockLines& f, SizeType types,
                                    const std::string& chains, SizeType& last) {
    if (f.residueLines.size() != types) {
        fail(b, b.lines[f.sequenceLine].number,
             "the sequence has " + std::to_string(types) + " residues, the structure " +
                 std::to_string(f.residueLines.size()) + " residue lines");
    }
    std::vector<SizeType> ends;
    if (f.endingsLine != b.lines.size()) ends = chainEndingsOf(b, f.endingsLine, types);
    if (ends.size() >= c_chainCount) {
        fail(b, b.lines[f.endingsLine].number,
             "more than " + std::to_string(c_chainCount) + " chains");
    }
    std::vector<ChainResidues> found;
    last = 0;
    for (SizeType k = 0; k < std::max<SizeType>(chains.size(), 1); ++k) {
        SizeType wanted = 0;
        if (!chains.empty()) {
            const char chain = chains[k];
            const char* p = chain == '\0' ? nullptr : std::strchr(c_chainLetters, chain);
            wanted = p == nullptr ? c_chainCount : static_cast<SizeType>(p - c_chainLetters);
            if (wanted > ends.size()) fail(b, b.line, std::string("no chain ") + chain);
        }
        ChainResidues c;
        c.first = wanted == 0 ? 0 : ends[wanted - 1];
        c.last = wanted < ends.size() ? ends[wanted] : types;
        c.offset = c.first + 1 > last ? 0 : last;
        c.letter = c_chainLetters[wanted];
        last = c.last + c.offset;
        found.push_back(c);
    }
    return found;
}

}  // namespace

ProteinMolecule decodeSilentStructure(const SilentBlock& b, char chain) {
    return decodeSilentStructure(b, chain == '\0' ? std::string() : std::string(1, chain));
}

ProteinMolecule decodeSilentStructure(const SilentBlock& b, const std::string& chains) {
    BlockLines f;
    findLines(b, f);
    const std::vector<ResidueType> types = sequenceOf(b, f.sequenceLine);
    SizeType length = 0;
    const std::vector<ChainResidues> chosen = chainsOf(b, f, types.size(), chains, length);
    // Where each residue goes in the molecule, in the chains' order; none: in no chain.
    constexpr SizeType none = std::numeric_limits<SizeType>::max();
    std::vector<SizeType> number(types.size(), none);
    for (const ChainResidues& c : chosen) {
        for (SizeType r = c.first; r < c.last; ++r) number[r] = r + 1 + c.offset;
    }

    // One named residue per residue type, copied for each of its residues: naming looks the
    // code up in the amino-acid table, once per type rather than once per residue.
    std::vector<ProteinResidue> named;
    std::unordered_map<std::string, SizeType> byName;
    std::vector<SizeType> prototype(types.size());
    for (SizeType r = 0; r < types.size(); ++r) {
        const auto found = byName.emplace(types[r].name, named.size());
        if (found.second) {
            named.emplace_back();
            named.back().setName(types[r].name);
        }
        prototype[r] = found.first->second;
    }
    // Every residue is decoded in sequence order, so that the first bad one is the one told;
    // the residues of the chains are kept aside, then given to the molecule in its order.
    std::vector<ProteinResidue> residues(types.size());
    for (SizeType r = 0; r < types.size(); ++r) {
        ProteinResidue* residue = nullptr;
        if (number[r] != none) {
            residues[r] = named[prototype[r]];
            residue = &residues[r];
        }
        if (b.kind == SilentKind::binary) {
            decodeBinary(b, f.residueLines[r], f.encoded[r], f.alphabetEnds[r], types[r], residue);
        } else {
            decodeProtein(b, f.residueLines[r], r + 1, types[r], residue);
        }
    }
    ProteinMolecule molecule(b.tag, chosen.front().letter);
    for (const ChainResidues& c : chosen) {
        for (SizeType r = c.first; r < c.last; ++r) {
            residues[r].setResidueNumber(number[r]);
            molecule.addResidue(std::move(residues[r]), false);
        }
    }
    return molecule;
}

// ------------------------------------------------------------------------ column cutter

struct SilentColumnCutter::State {
    BlockLines lines;
    std::string sequence;  // the annotated sequence whose residue types are `types`, or empty
    std::vector<ResidueType> types;
};

namespace {

// The atoms of a binary residue in the order a molecule's residue holds them, by name (C, CA,
// N, O), and each one's place among the four of the residue line (N, CA, C, O).
constexpr const char* c_byName[4] = {"C", "CA", "N", "O"};
constexpr int c_linePlace[4] = {2, 1, 0, 3};

}  // namespace

SilentColumnCutter::SilentColumnCutter(const std::string& chainList, SizeType startResidue,
                                       SizeType endResidue, const String& atomList)
    : chains(chainList),
      start(startResidue),
      end(endResidue),
      atoms(atomList),
      state(std::make_unique<State>()) {
    const std::vector<RString> pieces = StringUtil::split<RString>(atoms, ", ", true, false);
    for (int a = 0; a < 4; ++a) {
        kept[a] = atoms.empty() || std::any_of(pieces.begin(), pieces.end(), [&](const RString& p) {
                      return StringUtil::equalIgnoreCase(p, String(c_byName[a]));
                  });
    }
}

SilentColumnCutter::~SilentColumnCutter() = default;

SizeType SilentColumnCutter::cut(const SilentBlock& b, std::vector<double>& out) {
    out.clear();
    if (b.kind != SilentKind::binary) {
        // Protein files, and blocks that fail as they are: the molecule's own road.
        const ProteinMolecule m = decodeSilentStructure(b, chains);
        const Matrix<double> column = m.extractData(start, end, atoms);
        out.assign(column.getData(), column.getData() + column.size());
        key.clear();
        return m.length();
    }
    BlockLines& f = state->lines;
    std::string& sequence = state->sequence;
    std::vector<ResidueType>& types = state->types;
    findLines(b, f);
    // The structures of one run share their sequence: its residue types are read once.
    const std::vector<std::string_view> words = wordsOf(b.lineText(f.sequenceLine));
    if (words.size() == 3 && words[1] == sequence && !sequence.empty()) {
        // The types of the last structure, whose sequence line was read without failure.
    } else {
        sequence.clear();
        types = sequenceOf(b, f.sequenceLine);
        if (words.size() == 3) sequence.assign(words[1].data(), words[1].size());
    }
    SizeType length = 0;
    const std::vector<ChainResidues> chosen = chainsOf(b, f, types.size(), chains, length);
    // Every residue is checked in sequence order, so that the first bad one is the one told;
    // then the kept ones are decoded in the molecule's order.
    for (SizeType r = 0; r < types.size(); ++r)
        decodeBinary(b, f.residueLines[r], f.encoded[r], f.alphabetEnds[r], types[r], nullptr);
    for (const ChainResidues& c : chosen) {
        for (SizeType r = c.first; r < c.last; ++r) {
            const SizeType number = r + 1 + c.offset;
            if (number < start || number > end || !types[r].aminoAcid) continue;
            unsigned char data[48];
            decodeInto(f.encoded[r].substr(1), 48, data);
            for (int a = 0; a < 4; ++a) {
                if (!kept[a]) continue;
                const unsigned char* p = data + 12 * c_linePlace[a];
                out.push_back(floatAt(p));
                out.push_back(floatAt(p + 4));
                out.push_back(floatAt(p + 8));
            }
        }
    }
    // As the molecule refuses a cut from residue 0, once the structure is decoded.
    if (start == 0) throw IllegalArgumentException("", "", "");
    key = sequence.empty() ? std::string() : "binary " + sequence;
    if (!key.empty() && f.endingsLine != b.lines.size()) {
        const std::vector<std::string_view> endings = wordsOf(b.lineText(f.endingsLine));
        for (SizeType w = 1; w + 1 < endings.size(); ++w) {
            key += ' ';
            key.append(endings[w].data(), endings[w].size());
        }
    }
    return length;
}

}  // namespace ROSETTA
}  // namespace vexa
