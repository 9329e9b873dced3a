// gunzip on arbitrary bytes against a reference decoder built on zlib: the gzip members are
// taken one after the other as RFC 1952 lays them out (header fields parsed here, the
// deflate data inflated raw by zlib, the CRC-32 and the size of the trailer checked), then
// zero bytes of padding to the end. gunzip must accept exactly what the reference accepts,
// with the same content; what both refuse must be refused with gunzip's IOException naming
// the source. The reference checks the header's CRC-16 when it has one, as zlib and gzip -t
// do. Fuzzed inputs are far too small to reach the content limit of a structure file.
#include <optional>
#include <zlib.h>

#include "fuzz/FuzzSupport.h"

#include "vexa/System/Gzip.h"

namespace {

// One member from `pos`: its content appended to `out` and `pos` moved past it, or false.
bool inflateMember(const std::string& data, std::size_t& pos, std::string& out) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    std::size_t p = pos;
    if (data.size() - p < 10 || byte(p) != 0x1f || byte(p + 1) != 0x8b || byte(p + 2) != 8)
        return false;
    const unsigned flags = byte(p + 3);
    if ((flags & 0xe0) != 0) return false;  // reserved flags
    p += 10;
    if (flags & 0x04) {  // FEXTRA
        if (data.size() - p < 2) return false;
        const std::size_t length = byte(p) | std::size_t(byte(p + 1)) << 8;
        p += 2;
        if (data.size() - p < length) return false;
        p += length;
    }
    for (const unsigned text : {0x08u, 0x10u}) {  // FNAME, FCOMMENT: zero-terminated
        if (flags & text) {
            const std::size_t end = data.find('\0', p);
            if (end == std::string::npos) return false;
            p = end + 1;
        }
    }
    if (flags & 0x02) {  // FHCRC: the low half of the CRC-32 of the header before it
        if (data.size() - p < 2) return false;
        const uLong crc =
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data() + pos),
                  static_cast<uInt>(p - pos));
        if ((crc & 0xffffu) != (byte(p) | uLong{byte(p + 1)} << 8)) return false;
        p += 2;
    }

    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + p));
    z.avail_in = static_cast<uInt>(data.size() - p);
    std::string content;
    char buffer[16384];
    int r = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        r = inflate(&z, Z_NO_FLUSH);
        content.append(buffer, sizeof buffer - z.avail_out);
    } while (r == Z_OK);
    const std::size_t used = z.total_in;
    inflateEnd(&z);
    if (r != Z_STREAM_END) return false;
    p += used;

    if (data.size() - p < 8) return false;
    const auto le32 = [&](std::size_t i) {
        return std::uint32_t(byte(i)) | std::uint32_t(byte(i + 1)) << 8 |
               std::uint32_t(byte(i + 2)) << 16 | std::uint32_t(byte(i + 3)) << 24;
    };
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.data()),
                            static_cast<uInt>(content.size()));
    if (le32(p) != std::uint32_t(crc) || le32(p + 4) != std::uint32_t(content.size())) return false;
    pos = p + 8;
    out += content;
    return true;
}

// The content of one member or more, then only zero bytes; nothing when that is not the data.
std::optional<std::string> reference(const std::string& data) {
    std::string out;
    std::size_t pos = 0;
    do {
        if (!inflateMember(data, pos, out)) return std::nullopt;
    } while (pos < data.size() && data.find_first_not_of('\0', pos) != std::string::npos);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::text(data, size);
    const std::optional<std::string> expected = reference(input);
    std::optional<std::string> got;
    bool refused = false;
    try {
        got = vexa::gunzip(input, "decoy.pdb.gz");
    } catch (const vexa::IOException& e) {
        const std::string what = e.what();
        fuzz::check(
            what.rfind("IOException: Cannot read decoy.pdb.gz: not a valid gzip file (", 0) == 0,
            "a refusal names the source and says the data is not valid gzip");
        refused = true;
    }
    if (expected && refused) std::fprintf(stderr, "refused data the reference decodes\n");
    fuzz::check(!(expected && refused), "gunzip accepts what the reference decodes");
    fuzz::check(!(got && !expected), "gunzip refuses what the reference refuses");
    fuzz::check(!got || *got == *expected, "gunzip gives the reference's content");
    return 0;
}
