// The basis as a NumPy archive. The zip container is libzip's; the .npy entries inside are
// written and parsed here. Only what the basis needs is read: format versions 1.0 to 3.0,
// dtype '<f8' (and '=f8' / 'f8' on a little-endian machine), C order, one or two dimensions.
// Matrix data goes straight between the matrix's own storage and the archive, so neither
// writing nor reading holds a second copy of the axes; only a basis that holds more axes than
// carry variance has its first ones copied out, the thin form being the smaller. An archive is
// judged before any memory is given to it: its names must be unique (numpy would take the last
// of two, libzip the first), every entry's header is read first and the shapes checked against
// each other by the basis's rules, the sizes that the zip directory claims against the
// archive's real size (deflate expands by at most 1032:1) and what the arrays need against the
// machine's memory; only then are the arrays read.
//
// The atoms' names are 1-D arrays beside the matrices: strings as NumPy's fixed-width unicode
// ('<U' and the width, UTF-32 code points, each byte of a name one code point so that any
// name comes back as it was), residue numbers as '<i8', the cut as a (n, 2) array of keys and
// values. They are read whole (a few bytes per atom) and only when present: an archive
// without them is a basis without names.
#include "vexa/Math/LAPACK/PCABasisNPZ.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

#include "vexa/Exception/Throwable.h"
#include "vexa/Math/Matrix.h"
#include "vexa/System/Memory.h"

namespace vexa {
namespace LAPACK {

namespace {

constexpr const char c_magic[] = "\x93NUMPY";
constexpr SizeType c_magicLength = 6;
// The arrays in the order of the text file's blocks.
constexpr const char* c_arrayNames[] = {"avg", "results", "sDiag", "u", "v", "alignment"};

bool hostIsLittleEndian() {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// The doubles of `m` in little-endian byte order, swapped into `scratch` only where the host
// is big-endian.
const void* littleEndianBytes(const Matrix<double>& m, std::vector<unsigned char>& scratch) {
    if (m.empty()) return nullptr;
    if (hostIsLittleEndian()) return &*m.begin();
    scratch.resize(m.size() * sizeof(double));
    SizeType k = 0;
    for (const double& v : m) {
        unsigned char bytes[sizeof(double)];
        std::memcpy(bytes, &v, sizeof(double));
        std::reverse_copy(bytes, bytes + sizeof(double), scratch.data() + k);
        k += sizeof(double);
    }
    return scratch.data();
}

void swapToHost(Matrix<double>& m) {
    if (hostIsLittleEndian()) return;
    for (double& v : m) {
        unsigned char bytes[sizeof(double)];
        std::memcpy(bytes, &v, sizeof(double));
        std::reverse(bytes, bytes + sizeof(double));
        std::memcpy(&v, bytes, sizeof(double));
    }
}

// The version 1.0 preamble and header of an array of dtype `descr` and shape `shape` (the
// tuple's text): the header dictionary is padded with blanks to a line end that makes the
// data start at a multiple of 64 bytes.
std::string npyHeader(const std::string& descr, const std::string& shape) {
    std::string dict =
        "{'descr': '" + descr + "', 'fortran_order': False, 'shape': (" + shape + "), }";
    const SizeType unpadded = c_magicLength + 4 + dict.size() + 1;
    dict.append((64 - unpadded % 64) % 64, ' ');
    dict += '\n';
    std::string out(c_magic, c_magicLength);
    out += '\x01';
    out += '\x00';
    out += static_cast<char>(dict.size() & 0xff);
    out += static_cast<char>((dict.size() >> 8) & 0xff);
    return out + dict;
}

// The header of a rows x cols float64 array.
std::string npyHeader(const Matrix<double>& m) {
    return npyHeader("<f8", std::to_string(m.rows()) + ", " + std::to_string(m.cols()));
}

// Label entries: the names of the atoms and the cut.
constexpr const char* c_chainEntry = "atom_chain";
constexpr const char* c_residueNumberEntry = "atom_resnum";
constexpr const char* c_insertionCodeEntry = "atom_icode";
constexpr const char* c_residueNameEntry = "atom_resname";
constexpr const char* c_atomNameEntry = "atom_name";
constexpr const char* c_cutEntry = "cut";

// The strings as the data of a '<U' array of their largest width (at least one, as NumPy
// gives an array of empty strings): four little-endian bytes per code point, zeros after a
// shorter string. Gives the width.
SizeType unicodeBytes(const std::vector<std::string>& strings, std::vector<unsigned char>& out) {
    SizeType width = 1;
    for (const std::string& t : strings) width = std::max(width, t.size());
    out.assign(strings.size() * width * 4, 0);
    for (SizeType i = 0; i < strings.size(); ++i) {
        for (SizeType c = 0; c < strings[i].size(); ++c) {
            out[(i * width + c) * 4] = static_cast<unsigned char>(strings[i][c]);
        }
    }
    return width;
}

// The first `k` columns of `m` when it has more (and k > 0), else `m` itself; `copy` holds the
// cut.
const Matrix<double>& firstColumns(const Matrix<double>& m, SizeType k, Matrix<double>& copy) {
    if (k == 0 || m.cols() <= k) return m;
    copy = m.subMatrix(0, m.rows(), 0, k);
    return copy;
}

class Archive {
public:
    explicit Archive(zip_t* z) : handle(z) {}
    ~Archive() {
        if (handle) zip_discard(handle);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    zip_t* get() const { return handle; }
    /// Closes the archive (which writes it); the error text, empty on success.
    std::string close() {
        zip_t* z = handle;
        handle = nullptr;
        if (zip_close(z) == 0) return "";
        std::string why = zip_strerror(z);
        zip_discard(z);
        return why;
    }

private:
    zip_t* handle;
};

struct EntryClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using EntryFile = std::unique_ptr<zip_file_t, EntryClose>;

// Deflate expands by at most this factor, which bounds what an entry's size can truthfully be
// beside its compressed size.
constexpr std::uint64_t c_maxRatio = 1032;

// One array of the archive with its header read: the entry open at the first byte of its data.
struct OpenArray {
    std::string entry;
    EntryFile file;
    PCABasisSet::BlockShape shape;
};

// The parsed header of one .npy entry.
struct NpyHeader {
    std::string descr;
    bool fortranOrder = false;
    std::vector<std::uint64_t> shape;
};

// Reads the header dictionary, a Python literal such as
// {'descr': '<f8', 'fortran_order': False, 'shape': (3, 1), }. Returns the fault, or "".
std::string parseHeaderDict(const std::string& dict, NpyHeader& h) {
    auto valueAfter = [&](const char* key, SizeType& pos) {
        for (const char quote : {'\'', '"'}) {
            const std::string quoted = std::string(1, quote) + key + quote;
            SizeType at = dict.find(quoted);
            if (at == std::string::npos) continue;
            at = dict.find(':', at + quoted.size());
            if (at == std::string::npos) return false;
            pos = at + 1;
            while (pos < dict.size() && std::isspace(static_cast<unsigned char>(dict[pos]))) ++pos;
            return pos < dict.size();
        }
        return false;
    };
    SizeType pos = 0;
    if (!valueAfter("descr", pos)) return "its header has no 'descr'";
    const char quote = dict[pos];
    if (quote != '\'' && quote != '"') return "its 'descr' is not a simple dtype";
    const SizeType close = dict.find(quote, pos + 1);
    if (close == std::string::npos) return "its header is cut short";
    h.descr = dict.substr(pos + 1, close - pos - 1);

    if (!valueAfter("fortran_order", pos)) return "its header has no 'fortran_order'";
    if (dict.compare(pos, 4, "True") == 0) {
        h.fortranOrder = true;
    } else if (dict.compare(pos, 5, "False") == 0) {
        h.fortranOrder = false;
    } else {
        return "its 'fortran_order' is neither True nor False";
    }

    if (!valueAfter("shape", pos) || dict[pos] != '(') return "its header has no 'shape' tuple";
    ++pos;
    for (;;) {
        while (pos < dict.size() &&
               (std::isspace(static_cast<unsigned char>(dict[pos])) || dict[pos] == ',')) {
            ++pos;
        }
        if (pos >= dict.size()) return "its 'shape' is cut short";
        if (dict[pos] == ')') break;
        if (!std::isdigit(static_cast<unsigned char>(dict[pos]))) {
            return "its 'shape' holds something other than sizes";
        }
        std::uint64_t n = 0;
        while (pos < dict.size() && std::isdigit(static_cast<unsigned char>(dict[pos]))) {
            const auto digit = static_cast<std::uint64_t>(dict[pos] - '0');
            if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                return "its 'shape' holds a size too large";
            }
            n = n * 10 + digit;
            ++pos;
        }
        h.shape.push_back(n);
    }
    return "";
}

bool isLittleEndianFloat64(const std::string& descr) {
    if (descr == "<f8") return true;
    return hostIsLittleEndian() && (descr == "=f8" || descr == "f8" || descr == "float64");
}

std::string shapeText(const PCABasisSet::BlockShape& m) {
    return "(" + std::to_string(m.rows) + ", " + std::to_string(m.cols) + ")";
}

[[noreturn]] void throwIOFault(const std::string& path, const std::string& what) {
    throw IOException(path + ": " + what, "", "");
}

zip_t* openForReading(const std::string& path) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (z) return z;
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    const std::string why = zip_error_strerror(&e);
    zip_error_fini(&e);
    if (error == ZIP_ER_NOENT || error == ZIP_ER_OPEN || error == ZIP_ER_READ) {
        throwIOFault(path, "cannot be read: " + why);
    }
    throwIOFault(path, "is not a readable zip archive: " + why);
}

class Reader {
public:
    explicit Reader(const std::string& p) : path(p), archive(openForReading(p)) {
        struct stat st {};
        archiveBytes = ::stat(p.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        std::set<std::string> names;
        const zip_int64_t n = zip_get_num_entries(archive.get(), 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
            if (name && !names.insert(name).second) {
                contentFault(std::string("holds two entries named \"") + name +
                             "\": numpy would read the last, so which one is meant is unclear");
            }
        }
    }

    /// The array `name` with its header read and checked, and its size checked against what
    /// the archive holds; its data is left for `read`.
    OpenArray open(const char* name, bool oneDimensionIsColumn) {
        const std::string entry = std::string(name) + ".npy";
        const zip_int64_t index = zip_name_locate(archive.get(), entry.c_str(), 0);
        if (index < 0) contentFault(std::string("has no array \"") + name + "\" (" + entry + ")");
        const auto uindex = static_cast<zip_uint64_t>(index);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), uindex, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            ioFault("entry " + entry + " cannot be read: " + zip_strerror(archive.get()));
        }
        if ((st.valid & ZIP_STAT_COMP_SIZE) && archiveBytes > 0) {
            if (st.comp_size > archiveBytes) {
                ioFault("entry " + entry + " is damaged: its " + std::to_string(st.comp_size) +
                        " compressed bytes are more than the archive's " +
                        std::to_string(archiveBytes));
            }
            if (st.size / c_maxRatio > st.comp_size) {
                ioFault("entry " + entry + " is damaged: " + std::to_string(st.size) +
                        " bytes from " + std::to_string(st.comp_size) +
                        " compressed are more than deflate can give (1032 to 1)");
            }
        }
        OpenArray a{entry, EntryFile(zip_fopen_index(archive.get(), uindex, 0)), {}};
        zip_file_t* file = a.file.get();
        if (!file) ioFault("entry " + entry + " cannot be read: " + zip_strerror(archive.get()));
        auto entryFault = [&](const std::string& what) { contentFault(entry + " " + what); };
        auto readExactly = [&](void* into, std::uint64_t n, const char* part) {
            readEntry(file, entry, into, n, part);
        };

        unsigned char preamble[c_magicLength + 2];
        if (st.size < sizeof preamble) entryFault("is too short for a .npy array");
        readExactly(preamble, sizeof preamble, "header");
        if (std::memcmp(preamble, c_magic, c_magicLength) != 0) {
            entryFault("is not a .npy array (no \\x93NUMPY at its start)");
        }
        const unsigned major = preamble[c_magicLength];
        if (major < 1 || major > 3) {
            entryFault("has .npy format version " + std::to_string(major) + ", not 1 to 3");
        }
        // Version 1.0 gives the header's length in two bytes, later versions in four.
        unsigned char lengthBytes[4] = {0, 0, 0, 0};
        const std::uint64_t lengthSize = major == 1 ? 2 : 4;
        readExactly(lengthBytes, lengthSize, "header");
        const std::uint64_t headerLength =
            std::uint64_t{lengthBytes[0]} | std::uint64_t{lengthBytes[1]} << 8 |
            std::uint64_t{lengthBytes[2]} << 16 | std::uint64_t{lengthBytes[3]} << 24;
        const std::uint64_t dataStart = sizeof preamble + lengthSize + headerLength;
        if (st.size < dataStart) ioFault("entry " + entry + " ends inside its header");
        std::string dict(static_cast<SizeType>(headerLength), '\0');
        readExactly(&dict[0], headerLength, "header");

        NpyHeader h;
        const std::string headerFault = parseHeaderDict(dict, h);
        if (!headerFault.empty()) entryFault("is not a readable .npy array: " + headerFault);
        if (!isLittleEndianFloat64(h.descr)) {
            entryFault("has dtype '" + h.descr + "', not little-endian float64 ('<f8')");
        }
        if (h.fortranOrder) entryFault("is in Fortran order, not C order");
        std::uint64_t rows = 0;
        std::uint64_t cols = 0;
        if (h.shape.size() == 2) {
            rows = h.shape[0];
            cols = h.shape[1];
        } else if (h.shape.size() == 1 && oneDimensionIsColumn) {
            rows = h.shape[0];
            cols = 1;
        } else if (h.shape.size() == 1) {
            rows = 1;
            cols = h.shape[0];
        } else {
            entryFault("has " + std::to_string(h.shape.size()) + " dimensions, not 2");
        }
        if (h.shape.size() == 1 && rows * cols == 0) rows = cols = 0;
        const std::uint64_t dataBytes = st.size - dataStart;
        if (cols != 0 && rows > std::numeric_limits<std::uint64_t>::max() / sizeof(double) / cols) {
            entryFault("has a shape too large for any file");
        }
        const std::uint64_t count = rows * cols;
        if (dataBytes != count * sizeof(double)) {
            entryFault("holds " + std::to_string(dataBytes) + " data bytes, not the " +
                       std::to_string(count * sizeof(double)) + " of its shape");
        }
        a.shape = {static_cast<SizeType>(rows), static_cast<SizeType>(cols)};
        return a;
    }

    /// The data of an array that `open` gave.
    Matrix<double> read(OpenArray& a) {
        Matrix<double> m(a.shape.rows, a.shape.cols);
        if (!m.empty())
            readEntry(a.file.get(), a.entry, &*m.begin(), m.size() * sizeof(double), "data");
        // libzip compares the checksum once the entry has been read to its end.
        unsigned char beyond = 0;
        if (zip_fread(a.file.get(), &beyond, 1) != 0) {
            ioFault("entry " + a.entry + " is damaged: " + zip_file_strerror(a.file.get()));
        }
        swapToHost(m);
        return m;
    }

    /// The whole entry `name`.npy into `bytes`, or false when the archive has none. One that
    /// claims more than `limit` bytes is refused before anything is read.
    bool wholeEntry(const char* name, std::uint64_t limit, std::vector<unsigned char>& bytes) {
        const std::string entry = std::string(name) + ".npy";
        const zip_int64_t index = zip_name_locate(archive.get(), entry.c_str(), 0);
        if (index < 0) return false;
        const auto uindex = static_cast<zip_uint64_t>(index);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), uindex, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            ioFault("entry " + entry + " cannot be read: " + zip_strerror(archive.get()));
        }
        if (st.size > limit) {
            contentFault(entry + " holds " + std::to_string(st.size) +
                         " bytes, more than names of the basis's atoms take");
        }
        EntryFile file(zip_fopen_index(archive.get(), uindex, 0));
        if (!file.get()) {
            ioFault("entry " + entry + " cannot be read: " + zip_strerror(archive.get()));
        }
        bytes.resize(static_cast<SizeType>(st.size));
        SizeType at = 0;
        while (at < bytes.size()) {
            const zip_int64_t got = zip_fread(file.get(), bytes.data() + at, bytes.size() - at);
            if (got <= 0) {
                ioFault("entry " + entry + " is damaged: " + zip_file_strerror(file.get()));
            }
            at += static_cast<SizeType>(got);
        }
        unsigned char beyond = 0;
        if (zip_fread(file.get(), &beyond, 1) != 0) {
            ioFault("entry " + entry + " is damaged: " + zip_file_strerror(file.get()));
        }
        return true;
    }

    [[noreturn]] void ioFault(const std::string& what) const { throwIOFault(path, what); }
    [[noreturn]] void contentFault(const std::string& what) const {
        throw IllegalArgumentException(path + ": " + what, "", "");
    }

private:
    void readEntry(zip_file_t* file, const std::string& entry, void* into, std::uint64_t n,
                   const char* part) const {
        auto* out = static_cast<unsigned char*>(into);
        while (n > 0) {
            const zip_int64_t got = zip_fread(file, out, n);
            if (got < 0) ioFault("entry " + entry + " is damaged: " + zip_file_strerror(file));
            if (got == 0) ioFault("entry " + entry + " ends inside its " + part);
            out += got;
            n -= static_cast<std::uint64_t>(got);
        }
    }

    std::string path;
    Archive archive;
    std::uint64_t archiveBytes = 0;
};

// One label entry read whole: its header and its data, checked to be a C-order array of
// `dimensions` dimensions.
struct LabelArray {
    NpyHeader header;
    std::vector<unsigned char> bytes;
    SizeType dataStart = 0;
    SizeType count = 0;  // the elements of the shape
};

bool readLabelArray(Reader& reader, const char* name, std::uint64_t limit, SizeType dimensions,
                    LabelArray& a) {
    if (!reader.wholeEntry(name, limit, a.bytes)) return false;
    const std::string entry = std::string(name) + ".npy";
    const auto fault = [&](const std::string& what) { reader.contentFault(entry + " " + what); };
    const std::vector<unsigned char>& b = a.bytes;
    if (b.size() < c_magicLength + 4 || std::memcmp(b.data(), c_magic, c_magicLength) != 0) {
        fault("is not a .npy array");
    }
    const unsigned major = b[c_magicLength];
    if (major < 1 || major > 3) fault("has .npy format version " + std::to_string(major));
    const SizeType lengthSize = major == 1 ? 2 : 4;
    if (b.size() < c_magicLength + 2 + lengthSize) fault("ends inside its header");
    SizeType length = 0;
    for (SizeType i = 0; i < lengthSize; ++i) {
        length |= SizeType{b[c_magicLength + 2 + i]} << (8 * i);
    }
    a.dataStart = c_magicLength + 2 + lengthSize + length;
    if (b.size() < a.dataStart) fault("ends inside its header");
    const std::string dict(reinterpret_cast<const char*>(b.data()) + c_magicLength + 2 + lengthSize,
                           length);
    const std::string why = parseHeaderDict(dict, a.header);
    if (!why.empty()) fault("is not a readable .npy array: " + why);
    if (a.header.fortranOrder) fault("is in Fortran order, not C order");
    if (a.header.shape.size() != dimensions) {
        fault("has " + std::to_string(a.header.shape.size()) + " dimensions, not " +
              std::to_string(dimensions));
    }
    a.count = 1;
    for (const std::uint64_t n : a.header.shape) {
        if (n > limit) fault("has a shape larger than its bytes");
        a.count *= static_cast<SizeType>(n);
    }
    return true;
}

// The strings of a '<U' entry, each code point one byte.
std::vector<std::string> labelStrings(Reader& reader, const char* name, const LabelArray& a) {
    const std::string& d = a.header.descr;
    const auto fault = [&](const std::string& what) {
        reader.contentFault(std::string(name) + ".npy " + what);
    };
    if (d.size() < 3 || d.compare(0, 2, "<U") != 0 ||
        d.find_first_not_of("0123456789", 2) != std::string::npos || d.size() > 8) {
        fault("has dtype '" + d + "', not little-endian unicode ('<U')");
    }
    const SizeType width = static_cast<SizeType>(std::stoul(d.substr(2)));
    if (a.bytes.size() - a.dataStart != a.count * width * 4) {
        fault("holds " + std::to_string(a.bytes.size() - a.dataStart) + " data bytes, not the " +
              std::to_string(a.count * width * 4) + " of its shape");
    }
    std::vector<std::string> out(a.count);
    const unsigned char* data = a.bytes.data() + a.dataStart;
    for (SizeType i = 0; i < a.count; ++i) {
        for (SizeType c = 0; c < width; ++c) {
            const unsigned char* p = data + (i * width + c) * 4;
            if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) break;
            if (p[1] != 0 || p[2] != 0 || p[3] != 0) fault("holds a character beyond one byte");
            out[i].push_back(static_cast<char>(p[0]));
        }
    }
    return out;
}

// The names of the atoms of a basis of `atoms` atoms, when the archive holds them: all five
// arrays of the atoms or none, each of one entry per atom, and the cut.
PCABasisSet::Labels readLabels(Reader& reader, SizeType atoms) {
    PCABasisSet::Labels labels;
    // A name of up to 64 characters per atom, and the header.
    const std::uint64_t limit = 4096 + std::uint64_t{atoms} * 64 * 4;
    const char* const stringEntries[] = {c_chainEntry, c_insertionCodeEntry, c_residueNameEntry,
                                         c_atomNameEntry};
    std::vector<std::string>* const targets[] = {&labels.chain, &labels.insertionCode,
                                                 &labels.residueName, &labels.atomName};
    SizeType present = 0;
    for (SizeType k = 0; k < 4; ++k) {
        LabelArray a;
        if (!readLabelArray(reader, stringEntries[k], limit, 1, a)) continue;
        ++present;
        *targets[k] = labelStrings(reader, stringEntries[k], a);
    }
    LabelArray numbers;
    if (readLabelArray(reader, c_residueNumberEntry, limit, 1, numbers)) {
        ++present;
        if (numbers.header.descr != "<i8" ||
            numbers.bytes.size() - numbers.dataStart != numbers.count * 8) {
            reader.contentFault(std::string(c_residueNumberEntry) +
                                ".npy is not one little-endian int64 ('<i8') per atom");
        }
        for (SizeType i = 0; i < numbers.count; ++i) {
            std::uint64_t n = 0;
            for (SizeType byte = 0; byte < 8; ++byte) {
                n |= std::uint64_t{numbers.bytes[numbers.dataStart + i * 8 + byte]} << (8 * byte);
            }
            labels.residueNumber.push_back(static_cast<std::int64_t>(n));
        }
    }
    if (present != 0) {
        const std::vector<SizeType> sizes = {labels.chain.size(), labels.insertionCode.size(),
                                             labels.residueName.size(), labels.atomName.size(),
                                             labels.residueNumber.size()};
        if (present != 5 ||
            std::any_of(sizes.begin(), sizes.end(), [&](SizeType n) { return n != atoms; })) {
            reader.contentFault(
                "the atoms' names (atom_chain, atom_resnum, atom_icode, "
                "atom_resname, atom_name) are not all there with one entry for "
                "each of the basis's " +
                std::to_string(atoms) + " atoms");
        }
    }
    LabelArray cut;
    if (readLabelArray(reader, c_cutEntry, limit, 2, cut)) {
        if (cut.header.shape[1] != 2) {
            reader.contentFault(std::string(c_cutEntry) +
                                ".npy is not a (n, 2) array of keys "
                                "and values");
        }
        const std::vector<std::string> pairs = labelStrings(reader, c_cutEntry, cut);
        for (SizeType i = 0; i + 1 < pairs.size(); i += 2) {
            labels.cut.emplace_back(pairs[i], pairs[i + 1]);
        }
    }
    return labels;
}

}  // namespace

bool isNPZPath(const std::string& path) {
    const std::string ending = ".npz";
    return path.size() >= ending.size() &&
           path.compare(path.size() - ending.size(), ending.size(), ending) == 0;
}

void writePCABasisNPZ(const std::string& path, const PCABasisSet& b, bool compress) {
    auto fault = [&](const std::string& what) {
        throw IOException(path + ": the basis archive cannot be written: " + what, "", "");
    };
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        fault(why);
    }
    Archive archive(z);
    const PCAResults<double>& p = b.getBasisData();
    // Only the axes with a singular value carry variance: the others, and their scores and
    // columns of v, are left out.
    const SizeType carried = p.svd.sDiag.size();
    Matrix<double> thinResults, thinU, thinV;
    const Matrix<double>* arrays[] = {&p.avg,
                                      &firstColumns(p.results, carried, thinResults),
                                      &p.svd.sDiag,
                                      &firstColumns(p.svd.u, carried, thinU),
                                      &firstColumns(p.svd.v, carried, thinV),
                                      &b.getAligmentData()};
    // libzip reads the fragments only when the archive is closed: they live until then.
    std::deque<std::string> headers;
    std::deque<std::vector<unsigned char>> buffers;
    const auto add = [&](const std::string& name, std::string header, const void* data,
                         SizeType bytes) {
        headers.push_back(std::move(header));
        zip_buffer_fragment_t fragments[2];
        fragments[0].data = reinterpret_cast<zip_uint8_t*>(&headers.back()[0]);
        fragments[0].length = headers.back().size();
        fragments[1].data = static_cast<zip_uint8_t*>(const_cast<void*>(data));
        fragments[1].length = bytes;
        zip_source_t* source =
            zip_source_buffer_fragment(archive.get(), fragments, bytes == 0 ? 1 : 2, 0);
        if (!source) fault(zip_strerror(archive.get()));
        const std::string entry = name + ".npy";
        const zip_int64_t index =
            zip_file_add(archive.get(), entry.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fault(zip_strerror(archive.get()));
        }
        if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index),
                                     compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0) {
            fault(zip_strerror(archive.get()));
        }
    };
    for (SizeType k = 0; k < 6; ++k) {
        const Matrix<double>& m = *arrays[k];
        buffers.emplace_back();
        add(c_arrayNames[k], npyHeader(m), littleEndianBytes(m, buffers.back()),
            m.size() * sizeof(double));
    }
    const PCABasisSet::Labels& labels = b.labels();
    const auto addStrings = [&](const char* name, const std::vector<std::string>& strings,
                                const std::string& shape) {
        buffers.emplace_back();
        const SizeType width = unicodeBytes(strings, buffers.back());
        add(name, npyHeader("<U" + std::to_string(width), shape), buffers.back().data(),
            buffers.back().size());
    };
    if (!labels.atomName.empty()) {
        const std::string atoms = std::to_string(labels.atomName.size()) + ",";
        addStrings(c_chainEntry, labels.chain, atoms);
        buffers.emplace_back();
        for (const std::int64_t n : labels.residueNumber) {
            for (SizeType byte = 0; byte < 8; ++byte) {
                buffers.back().push_back(
                    static_cast<unsigned char>(static_cast<std::uint64_t>(n) >> (8 * byte)));
            }
        }
        add(c_residueNumberEntry, npyHeader("<i8", atoms), buffers.back().data(),
            buffers.back().size());
        addStrings(c_insertionCodeEntry, labels.insertionCode, atoms);
        addStrings(c_residueNameEntry, labels.residueName, atoms);
        addStrings(c_atomNameEntry, labels.atomName, atoms);
    }
    if (!labels.cut.empty()) {
        std::vector<std::string> pairs;
        for (const auto& option : labels.cut) {
            pairs.push_back(option.first);
            pairs.push_back(option.second);
        }
        addStrings(c_cutEntry, pairs, std::to_string(labels.cut.size()) + ", 2");
    }
    const std::string why = archive.close();
    if (!why.empty()) fault(why);
}

PCABasisSet loadPCABasisNPZ(const std::string& path) {
    Reader reader(path);
    OpenArray arrays[] = {reader.open("avg", /*oneDimensionIsColumn=*/true),
                          reader.open("results", false),
                          reader.open("sDiag", /*oneDimensionIsColumn=*/false),
                          reader.open("u", false),
                          reader.open("v", false),
                          reader.open("alignment", /*oneDimensionIsColumn=*/true)};
    const PCABasisSet::Shapes shapes{arrays[0].shape, arrays[1].shape, arrays[2].shape,
                                     arrays[3].shape, arrays[4].shape, arrays[5].shape};

    // The basis's rules of shape that make a basis able to project, and those that the shapes
    // of a computed or cut basis always meet, in the order of the messages.
    using Rule = PCABasisSet::ShapeRule;
    std::string what;
    const std::string mText = std::to_string(shapes.avg.rows);
    switch (PCABasisSet::firstBrokenRule(
        shapes, {Rule::meanNotEmpty, Rule::meanOneColumn, Rule::axesNotEmpty, Rule::axesPerMean,
                 Rule::scoresPerAxis, Rule::singularValuesOneRow, Rule::singularValuesAtMostAxes,
                 Rule::vPerScores, Rule::referenceOneColumn, Rule::referencePerMean,
                 Rule::referenceWholeAtoms})) {
        case Rule::meanNotEmpty:
            what = "the mean (avg) is empty";
            break;
        case Rule::meanOneColumn:
            what = "the mean (avg) has shape " + shapeText(shapes.avg) + ", not (M, 1)";
            break;
        case Rule::axesNotEmpty:
            what = "the principal axes (u) are empty";
            break;
        case Rule::axesPerMean:
            what = "the principal axes (u) have shape " + shapeText(shapes.u) +
                   " but the mean has " + mText + " coordinates";
            break;
        case Rule::scoresPerAxis:
            what = "the scores (results) have shape " + shapeText(shapes.results) +
                   " but there are " + std::to_string(shapes.u.cols) + " axes";
            break;
        case Rule::singularValuesOneRow:
        case Rule::singularValuesAtMostAxes:
            what = "the singular values (sDiag) have shape " + shapeText(shapes.sDiag) +
                   ", not one row of at most " + std::to_string(shapes.u.cols);
            break;
        case Rule::vPerScores:
            what = "v has shape " + shapeText(shapes.v) + " but there are " +
                   std::to_string(shapes.results.rows) + " structures";
            break;
        case Rule::referenceOneColumn:
        case Rule::referencePerMean:
            what = "the alignment reference has shape " + shapeText(shapes.alignment) +
                   " but the mean has " + mText + " coordinates";
            break;
        case Rule::referenceWholeAtoms:
            what = "the alignment reference has " + mText + " coordinates, not three per atom";
            break;
        default:
            break;
    }
    if (!what.empty()) reader.contentFault("the basis does not fit together: " + what);

    double needed = 0;
    for (const OpenArray& a : arrays) {
        needed +=
            static_cast<double>(a.shape.rows) * static_cast<double>(a.shape.cols) * sizeof(double);
    }
    const double physical = physicalMemoryBytes();
    if (physical > 0 && needed > physical) {
        std::ostringstream text;
        text.precision(1);
        text << std::fixed << "its arrays need " << needed / 1e9 << " GB of memory, more than the "
             << physical / 1e9 << " GB of this machine";
        reader.contentFault(text.str());
    }

    PCAResults<double> p;
    p.avg = reader.read(arrays[0]);
    p.results = reader.read(arrays[1]);
    p.svd.sDiag = reader.read(arrays[2]);
    p.svd.u = reader.read(arrays[3]);
    p.svd.v = reader.read(arrays[4]);
    Matrix<double> alignment = reader.read(arrays[5]);
    PCABasisSet::Labels labels = readLabels(reader, p.avg.rows() / 3);
    PCABasisSet basis(std::move(p), std::move(alignment));
    basis.setLabels(std::move(labels));
    return basis;
}

}  // namespace LAPACK
}  // namespace vexa
