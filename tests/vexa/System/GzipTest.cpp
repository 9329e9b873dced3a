// Tests of gzip decompression against the system's gzip: one member and several, padding, and
// every kind of damaged data refused with a message that says so; a decompression bomb
// refused within the content limit, with the reading's peak memory measured; the header's
// CRC-16; and the names that compressed files go by.
#include "vexa/System/Gzip.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vexa/Exception/Throwable.h"
#include "vexa/System/File.h"

namespace vexa {
namespace {

std::string pdbLikeText(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) {
        text += "ATOM  " + std::to_string(100000 + i).substr(1) + "  CA  ALA A" +
                std::to_string(1000 + i % 1000).substr(1) + "       1.000   2.000   3.000\n";
    }
    return text;
}

TEST(Gunzip, GivesWhatGzipCompressed) {
    for (const std::string& content : {std::string(), std::string("x"), pdbLikeText(3),
                                       pdbLikeText(40000), std::string("\0\x1f\x8b\0", 4)}) {
        EXPECT_EQ(gunzip(test::gzipped(content), "f.gz"), content) << content.size();
    }
}

TEST(Gunzip, DecompressesEveryMemberOfAConcatenatedFile) {
    // As "cat a.gz b.gz > c.gz" and parallel compressors make them; the later members larger,
    // so the output outgrows the size the last member records.
    const std::string a = pdbLikeText(5);
    const std::string b = pdbLikeText(30000);
    const std::string c = "END\n";
    EXPECT_EQ(gunzip(test::gzipped(a) + test::gzipped(b) + test::gzipped(c), "f.gz"), a + b + c);
    EXPECT_EQ(gunzip(test::gzipped(b) + test::gzipped(a), "f.gz"), b + a);
    EXPECT_EQ(gunzip(test::gzipped("") + test::gzipped(a), "f.gz"), a);
    // Zero bytes after the last member are padding, not data.
    EXPECT_EQ(gunzip(test::gzipped(a) + std::string(512, '\0'), "f.gz"), a);
}

TEST(Gunzip, RefusesDataThatIsNotValidGzipSayingSo) {
    const std::string good = test::gzipped(pdbLikeText(200));
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x55);
    std::string badCheckSum = good;
    badCheckSum[good.size() - 6] = static_cast<char>(badCheckSum[good.size() - 6] ^ 1);
    const struct {
        const char* what;
        std::string data;
        const char* reason;
    } cases[] = {
        {"empty", "", "the file is empty"},
        {"plain text", pdbLikeText(2), "no gzip header"},
        {"magic only", "\x1f\x8b", "truncated data"},
        {"cut short", good.substr(0, good.size() - 9), "corrupt or truncated data"},
        {"cut in the header", good.substr(0, 20), "corrupt or truncated data"},
        {"a byte changed", flipped, "corrupt or truncated data"},
        {"check sum changed", badCheckSum, "corrupt or truncated data"},
        {"text after it", good + "ATOM\n", "trailing bytes after the compressed data"},
        {"bytes after it", good + std::string("\x1f\x8b\x08", 3),
         "trailing bytes after the compressed data"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(test::throwsWithHeadline<IOException>(
            [&] { gunzip(c.data, "/d/S_0001.pdb.gz"); },
            std::string("IOException: Cannot read /d/S_0001.pdb.gz: not a valid gzip file (") +
                c.reason + ")"))
            << c.what;
    }
}

// The content limit lowered for a test, restored when it ends.
class LoweredContentLimit {
public:
    explicit LoweredContentLimit(std::size_t bytes) { setStructureContentLimit(bytes); }
    ~LoweredContentLimit() { setStructureContentLimit(0); }
    LoweredContentLimit(const LoweredContentLimit&) = delete;
    LoweredContentLimit& operator=(const LoweredContentLimit&) = delete;
};

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when there is none.
long statusKilobytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Resets the process's peak resident memory to its present size ("5" to clear_refs); false
// where the kernel does not offer it.
bool resetPeakMemory() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

TEST(Gunzip, ContentBeyondTheLimitIsRefusedWithoutTakingMoreMemoryThanTheLimit) {
    constexpr std::size_t limit = std::size_t(1) << 20;
    const LoweredContentLimit lowered(limit);
    EXPECT_EQ(structureContentLimit(), limit);
    // 256 MiB of zeros in one member (its size record truthful), and the same content in 256
    // members of 1 MiB: each some 250 kB compressed.
    std::string oneMember;
    std::string manyMembers;
    {
        const std::string zeros(std::size_t(256) << 20, '\0');
        oneMember = test::gzipped(zeros);
        const std::string part = test::gzipped(zeros.substr(0, limit));
        for (int i = 0; i < 256; ++i) manyMembers += part;
    }
    for (const std::string* data : {&oneMember, &manyMembers}) {
        SCOPED_TRACE(data == &oneMember ? "one member" : "many members");
        if (!resetPeakMemory()) GTEST_SKIP() << "/proc/self/clear_refs cannot reset the peak";
        const long before = statusKilobytes("VmRSS");
        EXPECT_TRUE(test::throwsWithHeadline<IOException>(
            [&] { gunzip(*data, "/d/bomb.pdb.gz"); },
            "IOException: /d/bomb.pdb.gz: content beyond 1 MiB once decompressed: not a "
            "structure file"));
        const long peak = statusKilobytes("VmHWM");
        ASSERT_GT(before, 0);
        // The limit and the measuring's small window, far from the 256 MiB of the content.
        EXPECT_LT(peak - before, 8 * 1024) << "kB above the resident size before the read";
    }
}

TEST(Gunzip, ContentUpToTheLimitIsGivenWholeInOneMemberOrSeveral) {
    const LoweredContentLimit lowered(std::size_t(1) << 16);
    const std::string text = pdbLikeText(2000).substr(0, std::size_t(1) << 16);
    ASSERT_EQ(text.size(), std::size_t(1) << 16);
    const std::string half = text.substr(0, text.size() / 2);
    EXPECT_EQ(gunzip(test::gzipped(text), "f.gz"), text);
    EXPECT_EQ(gunzip(test::gzipped(half) + test::gzipped(half), "f.gz"), half + half);
    // One byte more, in the last member, is beyond the limit.
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { gunzip(test::gzipped(half) + test::gzipped(half + "x"), "f.gz"); },
        "IOException: f.gz: content beyond 64 KiB once decompressed: not a structure file"));
}

// The bitwise CRC-32 of gzip (RFC 1952).
std::uint32_t crc32Of(const std::string& data) {
    std::uint32_t crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(Gunzip, HeaderCheckSumIsCheckedWhenTheHeaderCarriesOne) {
    const std::string text = pdbLikeText(20);
    std::string data = test::gzipped(text);       // gzip -n: a header of ten bytes, no name
    data[3] = static_cast<char>(data[3] | 0x02);  // FHCRC
    const std::uint32_t crc = crc32Of(data.substr(0, 10)) & 0xffffu;
    const std::string good = data.substr(0, 10) + static_cast<char>(crc & 0xff) +
                             static_cast<char>(crc >> 8) + data.substr(10);
    EXPECT_EQ(gunzip(good, "f.gz"), text);
    EXPECT_EQ(gunzip(test::gzipped("x") + good, "f.gz"), "x" + text);
    std::string bad = good;
    bad[10] = static_cast<char>(bad[10] ^ 1);
    for (const std::string& refused : {bad, test::gzipped("x") + bad}) {
        EXPECT_TRUE(test::throwsWithHeadline<IOException>(
            [&] { gunzip(refused, "/d/S_0001.pdb.gz"); },
            "IOException: Cannot read /d/S_0001.pdb.gz: not a valid gzip file (wrong header "
            "check sum)"));
    }
}

TEST(FileUncompressedName, DropsAFinalGzThenTheExtension) {
    const struct {
        const char* path;
        bool gzipped;
        const char* uncompressed;
        const char* noExt;
    } cases[] = {
        {"/d/S_0001.pdb.gz", true, "S_0001.pdb", "S_0001"},
        {"/d/model_1.output.pdb.gz", true, "model_1.output.pdb", "model_1.output"},
        {"/d/S_0001.pdb", false, "S_0001.pdb", "S_0001"},
        {"/d/run_output.gz", true, "run_output", "run_output"},
        {"/d/a.pdb.GZ", false, "a.pdb.GZ", "a.pdb"},
        {"/d/a.gz.pdb", false, "a.gz.pdb", "a.gz"},
        {"/d/.gz", false, ".gz", ""},
    };
    for (const auto& c : cases) {
        const File f(c.path);
        EXPECT_EQ(f.isGzipped(), c.gzipped) << c.path;
        EXPECT_EQ(f.getUncompressedName(), c.uncompressed) << c.path;
        EXPECT_EQ(f.getUncompressedNameNoExt(), c.noExt) << c.path;
    }
}

}  // namespace
}  // namespace vexa
