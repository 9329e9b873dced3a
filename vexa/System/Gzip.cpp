// Whole-buffer decompression with libdeflate: a structure file is read in one piece anyway,
// and libdeflate inflates a buffer two to three times as fast as zlib's streaming inflate,
// which counts when thousands of decoys are read. libdeflate wants room for the whole output
// up front; the size that a gzip member records in its last four bytes gives it for the usual
// single-member file, and the buffer grows when a file holds more than one member.
#include "vexa/System/Gzip.h"

#include <algorithm>
#include <cstdint>
#include <libdeflate.h>
#include <memory>
#include <new>

#include "vexa/Exception/Throwable.h"

namespace vexa {

namespace {

// No structure file comes near this; beyond it the data is taken to be a decompression bomb
// rather than a protein.
constexpr std::size_t c_maxContent = std::size_t(1) << 32;

// Deflate expands by at most this factor, which bounds what a size record can truthfully claim.
constexpr std::size_t c_maxRatio = 1032;

// The smallest gzip member: a 10-byte header, an empty deflate block, an 8-byte trailer.
constexpr std::size_t c_minMember = 18;

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

[[noreturn]] void invalid(const std::string& source, const std::string& what) {
    throw IOException("Cannot read " + source + ": not a valid gzip file (" + what + ")", "", "");
}

bool gzipMagic(std::string_view data, std::size_t pos) {
    return data.size() - pos >= 2 && static_cast<unsigned char>(data[pos]) == 0x1f &&
           static_cast<unsigned char>(data[pos + 1]) == 0x8b;
}

bool onlyZeros(std::string_view data, std::size_t pos) {
    return data.find_first_not_of('\0', pos) == std::string_view::npos;
}

/// The content size that the member ending the data records (modulo 2^32).
std::size_t recordedSize(std::string_view data) {
    const auto* end = reinterpret_cast<const unsigned char*>(data.data() + data.size());
    return static_cast<std::size_t>(end[-4]) | static_cast<std::size_t>(end[-3]) << 8 |
           static_cast<std::size_t>(end[-2]) << 16 | static_cast<std::size_t>(end[-1]) << 24;
}

}  // namespace

std::string gunzip(std::string_view data, const std::string& source) {
    if (data.empty()) invalid(source, "the file is empty");
    if (!gzipMagic(data, 0)) invalid(source, "no gzip header");
    // One decompressor per thread: it is not safe to share, and cheap to keep.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) throw std::bad_alloc();

    std::string out;
    std::size_t filled = 0;
    std::size_t pos = 0;
    if (data.size() >= c_minMember) {
        out.resize(std::min(recordedSize(data) + 1, c_maxRatio * data.size()));
    }
    while (pos < data.size()) {
        if (pos > 0 && onlyZeros(data, pos)) break;
        if (data.size() - pos < c_minMember) {
            invalid(source,
                    pos == 0 ? "truncated data" : "trailing bytes after the compressed data");
        }
        if (!gzipMagic(data, pos)) invalid(source, "trailing bytes after the compressed data");
        for (;;) {
            std::size_t used = 0;
            std::size_t got = 0;
            const libdeflate_result r = libdeflate_gzip_decompress_ex(
                decompressor.get(), data.data() + pos, data.size() - pos, &out[0] + filled,
                out.size() - filled, &used, &got);
            if (r == LIBDEFLATE_SUCCESS) {
                pos += used;
                filled += got;
                break;
            }
            if (r != LIBDEFLATE_INSUFFICIENT_SPACE) invalid(source, "corrupt or truncated data");
            if (out.size() >= c_maxContent) invalid(source, "content beyond 4 GiB");
            out.resize(std::min(c_maxContent, std::max<std::size_t>(2 * out.size(), 65536)));
        }
        // Room for the next member at least as large as this one, as concatenated files of
        // similar parts have them.
        if (pos < data.size() && out.size() - filled < filled) {
            out.resize(std::min(c_maxContent, 2 * filled + 1));
        }
    }
    out.resize(filled);
    return out;
}

}  // namespace vexa
