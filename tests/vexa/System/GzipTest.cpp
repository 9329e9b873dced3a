// Tests of gzip decompression against the system's gzip: one member and several, padding, and
// every kind of damaged data refused with a message that says so; and the names that
// compressed files go by.
#include "vexa/System/Gzip.h"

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
