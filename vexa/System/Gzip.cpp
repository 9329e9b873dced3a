// Whole-buffer decompression with libdeflate: a structure file is read in one piece anyway,
// and libdeflate inflates a buffer two to three times as fast as zlib's streaming inflate,
// which counts when thousands of decoys are read. libdeflate wants room for the whole output
// up front; the size that a gzip member records in its last four bytes gives it for the usual
// single-member file, never more than the content limit of a structure file (File.h). When
// that room does not hold the content (a file of several members, or a size record that lies),
// the content is first measured with zlib's streaming inflate through a small window, refused
// as soon as it passes the limit, and then inflated once more into a buffer of exactly its
// size: a decompression bomb costs no more memory than the limit, and a growing buffer never
// holds its old and its new copy at once. libdeflate skips the header's CRC-16 unchecked, so
// it is checked here, as gzip -t and zlib do.
#include "vexa/System/Gzip.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <libdeflate.h>
#include <memory>
#include <new>
#include <zlib.h>

#include "vexa/Exception/Throwable.h"
#include "vexa/System/File.h"

namespace vexa {

namespace {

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

unsigned byteAt(std::string_view data, std::size_t i) {
    return static_cast<unsigned char>(data[i]);
}

/// Where the deflate data of the member at `pos` begins, past its header; std::string_view::npos
/// when the header is cut short or not one that libdeflate takes (for libdeflate to refuse).
/// A header that carries a CRC-16 (FHCRC) whose value is wrong is refused.
std::size_t headerEnd(std::string_view data, std::size_t pos, const std::string& source) {
    constexpr std::size_t none = std::string_view::npos;
    if (data.size() - pos < 10 || byteAt(data, pos + 2) != 8) return none;
    const unsigned flags = byteAt(data, pos + 3);
    if ((flags & 0xe0) != 0) return none;
    std::size_t p = pos + 10;
    if (flags & 0x04) {  // FEXTRA: a length of two bytes, then as many bytes
        if (data.size() - p < 2) return none;
        const std::size_t length = byteAt(data, p) | std::size_t{byteAt(data, p + 1)} << 8;
        p += 2;
        if (data.size() - p < length) return none;
        p += length;
    }
    for (const unsigned text : {0x08u, 0x10u}) {  // FNAME, FCOMMENT: ended by a zero byte
        if (flags & text) {
            const std::size_t end = data.find('\0', p);
            if (end == std::string_view::npos) return none;
            p = end + 1;
        }
    }
    if (flags & 0x02) {  // FHCRC: the low half of the CRC-32 of the header before it
        if (data.size() - p < 2) return none;
        const std::uint32_t crc = libdeflate_crc32(0, data.data() + pos, p - pos) & 0xffffu;
        if (crc != (byteAt(data, p) | std::uint32_t{byteAt(data, p + 1)} << 8)) {
            invalid(source, "wrong header check sum");
        }
        p += 2;
    }
    return p;
}

/// Checks that a member may begin at `pos`, as the loops over the members demand.
void checkMemberStart(std::string_view data, std::size_t pos, const std::string& source) {
    if (data.size() - pos < c_minMember) {
        invalid(source, pos == 0 ? "truncated data" : "trailing bytes after the compressed data");
    }
    if (!gzipMagic(data, pos)) invalid(source, "trailing bytes after the compressed data");
}

/// Whether the members end at `pos`: at the end of the data or at zero bytes of padding.
bool membersEnd(std::string_view data, std::size_t pos) {
    return pos == data.size() || (pos > 0 && onlyZeros(data, pos));
}

[[noreturn]] void beyondLimit(const std::string& source, std::size_t limit) {
    throw IOException(source + ": content beyond " + byteCountText(limit) +
                          " once decompressed: not a structure file",
                      "", "");
}

/// Inflates every member in turn into `out` from its start; the bytes filled, or npos as soon as
/// a member does not fit in the room that is left.
std::size_t inflateMembers(libdeflate_decompressor* decompressor, std::string_view data,
                           const std::string& source, std::string& out) {
    std::size_t filled = 0;
    std::size_t pos = 0;
    while (!membersEnd(data, pos)) {
        checkMemberStart(data, pos, source);
        headerEnd(data, pos, source);
        std::size_t used = 0;
        std::size_t got = 0;
        const libdeflate_result r =
            libdeflate_gzip_decompress_ex(decompressor, data.data() + pos, data.size() - pos,
                                          &out[0] + filled, out.size() - filled, &used, &got);
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return std::string::npos;
        if (r != LIBDEFLATE_SUCCESS) invalid(source, "corrupt or truncated data");
        pos += used;
        filled += got;
    }
    return filled;
}

struct InflateEnd {
    void operator()(z_stream* z) const { inflateEnd(z); }
};

/// The size of the content of every member, measured by zlib's streaming inflate through a
/// small window without keeping it; refused as soon as it passes `limit`. The check sums are
/// left for the inflation that follows.
std::size_t contentSize(std::string_view data, const std::string& source, std::size_t limit) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) throw std::bad_alloc();
    const std::unique_ptr<z_stream, InflateEnd> guard(&stream);
    unsigned char window[65536];
    std::size_t total = 0;
    std::size_t pos = 0;
    while (!membersEnd(data, pos)) {
        checkMemberStart(data, pos, source);
        std::size_t in = headerEnd(data, pos, source);
        if (in == std::string_view::npos) invalid(source, "corrupt or truncated data");
        inflateReset(&stream);
        int r = Z_OK;
        while (r != Z_STREAM_END) {
            if (stream.avail_in == 0) {
                if (in == data.size()) invalid(source, "corrupt or truncated data");
                const std::size_t piece = std::min<std::size_t>(data.size() - in, UINT_MAX);
                stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + in));
                stream.avail_in = static_cast<uInt>(piece);
                in += piece;
            }
            stream.next_out = window;
            stream.avail_out = sizeof window;
            r = inflate(&stream, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
                invalid(source, "corrupt or truncated data");
            }
            total += sizeof window - stream.avail_out;
            if (total > limit) beyondLimit(source, limit);
        }
        // Past the deflate data and the member's trailer of eight bytes.
        const std::size_t end = in - stream.avail_in + 8;
        stream.avail_in = 0;
        if (end > data.size()) invalid(source, "corrupt or truncated data");
        pos = end;
    }
    return total;
}

}  // namespace

std::string gunzip(std::string_view data, const std::string& source) {
    if (data.empty()) invalid(source, "the file is empty");
    if (!gzipMagic(data, 0)) invalid(source, "no gzip header");
    // One decompressor per thread: it is not safe to share, and cheap to keep.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) throw std::bad_alloc();

    const std::size_t limit = structureContentLimit();
    std::string out;
    if (data.size() >= c_minMember) {
        out.resize(std::min({recordedSize(data) + 1, c_maxRatio * data.size(), limit}));
    }
    std::size_t filled = inflateMembers(decompressor.get(), data, source, out);
    if (filled == std::string::npos) {
        // The first room was too small: the old buffer goes before the one of the measured size
        // comes.
        std::string().swap(out);
        out.resize(contentSize(data, source, limit));
        filled = inflateMembers(decompressor.get(), data, source, out);
        if (filled == std::string::npos) invalid(source, "corrupt or truncated data");
    }
    out.resize(filled);
    return out;
}

}  // namespace vexa
