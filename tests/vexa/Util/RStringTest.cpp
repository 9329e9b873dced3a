// Strings: hashing, trimming, case mapping, searching, replacing and rendering values as text.
#include "vexa/Util/RString.h"

#include <limits>
#include <random>
#include <stdexcept>
#include <unordered_map>

#include <gtest/gtest.h>

namespace vexa {
namespace {

// With seed 0, MurmurHash64A of the empty text would be 0, so the first value also fixes a seed
// other than 0.
TEST(RStringHashTest, MatchesMurmurHash64AReferenceValues) {
    EXPECT_EQ(RString("").hashCode(), 0x553e93901e462a6eULL);
    EXPECT_EQ(RString("abc").hashCode(), 0x32d82bf8ed3dba39ULL);
}

TEST(RStringHashTest, EqualTextsHashAlikeWhateverTheirHistory) {
    RString built;
    // Growing the text one character at a time would expose a hash that depended on spare capacity
    // or on a value kept from a shorter text.
    for (char c : std::string("protein::rosetta::score_file")) built += c;
    RString direct("protein::rosetta::score_file");
    EXPECT_EQ(built.hashCode(), direct.hashCode());
    // Lengths around the 8-byte blocks and tails with high bytes.
    for (const char* s : {"12345678", "123456789", "\xff\xfe", "abcdefghijklmnop"}) {
        // The same bytes arrive once as a C string and once through std::string. Lengths 8 and 16
        // fill whole blocks, 9 leaves a tail of one byte, and 2 is all tail.
        RString a(s);
        RString b{std::string(s)};
        EXPECT_EQ(a.hashCode(), b.hashCode()) << s;
    }
    // For a single 8-byte block each step of MurmurHash64A can be inverted, so two different texts
    // of that length cannot collide and the inequality does not rest on luck.
    EXPECT_NE(RString("12345678").hashCode(), RString("12345679").hashCode());
}

TEST(RStringHashTest, KeysAnUnorderedMapThroughHasher) {
    // Hasher takes a Hashable reference, so the map reaches the text's hash through the virtual
    // hashCode.
    std::unordered_map<RString, double, Hasher> scores;
    scores["model_1"] = -301.75;
    scores[RString("model_2")] = 4.0;
    EXPECT_EQ(scores.count(RString("model_1")), 1u);
    EXPECT_DOUBLE_EQ(scores.at("model_1"), -301.75);
    // Looking up with count leaves the map as it is, where operator[] would insert the missing
    // key.
    EXPECT_EQ(scores.count("model_3"), 0u);
}

struct TrimCase {
    const char* label;
    const char* input;
    const char* expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TrimCase; without it a failing case would be shown as raw bytes.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.label; }

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

// Each case goes through both the StringUtil function and the member, so the two cannot drift
// apart.
TEST_P(TrimTest, RemovesWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(StringUtil::trim(GetParam().input), GetParam().expected);
    RString s(GetParam().input);
    EXPECT_EQ(s.trim(), GetParam().expected);
}
// Where char is signed, 0xe9 is a negative value, which isspace may not be given without a cast to
// unsigned char; the last case covers such a byte.
INSTANTIATE_TEST_SUITE_P(Cases, TrimTest,
                         ::testing::Values(TrimCase{"empty", "", ""},
                                           TrimCase{"onlyWhiteSpace", " \t\r\n\v\f", ""},
                                           TrimCase{"innerBlankKept", "  \ta b \r\n", "a b"},
                                           TrimCase{"nothingToTrim", "CA", "CA"},
                                           TrimCase{"byteAbove0x7f", "\xe9 ", "\xe9"}));

// A Latin-1 mapping would turn 0xe9 into 0xc9 and back; here both must stay, so that the result
// does not depend on the locale.
TEST(RStringCaseTest, MapsOnlyAsciiLetters) {
    EXPECT_EQ(StringUtil::toUpper("aZ9_\xe9\xff"), "AZ9_\xe9\xff");
    EXPECT_EQ(StringUtil::toLower("Ab-CD\xc9"), "ab-cd\xc9");
    RString s("Hsd");
    s.toUpper();
    EXPECT_EQ(s, "HSD");
}

TEST(RStringCaseTest, ComparesIgnoringCase) {
    EXPECT_TRUE(StringUtil::equalIgnoreCase("CA", "ca"));
    EXPECT_FALSE(StringUtil::equalIgnoreCase("CA", "CB"));
    EXPECT_GT(StringUtil::compareIgnoreCase("b", "A"), 0);
    // By raw codes 'a' (97) would come after 'B' (66); only folding the case puts it first.
    EXPECT_LT(RString("a").compareIgnoreCase("B"), 0);
    EXPECT_TRUE(RString("x").equal("x"));
    EXPECT_FALSE(RString("x").equal("X"));
    EXPECT_TRUE(RString("PCA::Files").containsIgnoreCase("files"));
}

// std::string::compare promises just the sign of its result, so both sides are reduced to -1, 0 or
// 1 before they are compared: 32 gives 1 - 0 = 1, and -7 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

// The direction of folding matters for the order: 'B' against '[' is 98 against 91 when lowered,
// but 66 against 91 when raised. The lowered copies serve as the reference.
TEST(RStringCaseTest, ComparisonsWithoutCopiesAgreeWithTheLoweredCopies) {
    // Letters of both cases beside their neighbours in the code table ('@', '[', '`', '{'),
    // bytes above 127 and the zero byte; short texts, so that equal ones and prefixes are common.
    const std::string alphabet("aAzZbB@[`{9\xc9\xe9\xff", 15);
    // The seed is fixed and the standard defines the generator's output, so a failing pair comes
    // up again on the next run.
    std::mt19937 random(20240611);
    auto text = [&] {
        std::string t(random() % 5, ' ');
        // The alphabet's length of 15 counts 14 written characters and the literal's closing zero,
        // which is how the zero byte gets in.
        for (char& c : t) c = alphabet[random() % alphabet.size()];
        return RString(t);
    };
    for (int i = 0; i < 20000; ++i) {
        const RString a = text();
        const RString b = text();
        const std::string la = StringUtil::toLower(a);
        const std::string lb = StringUtil::toLower(b);
        ASSERT_EQ(StringUtil::equalIgnoreCase(a, b), la == lb) << a << "|" << b;
        ASSERT_EQ(sign(StringUtil::compareIgnoreCase(a, b)), sign(la.compare(lb))) << a << "|" << b;
        // A C string ends at its first zero byte, so a text holding one would be compared by its
        // beginning only and could rightly differ from the reference.
        if (b.find('\0') == std::string::npos) {
            ASSERT_EQ(StringUtil::equalIgnoreCase(a, b.c_str()), la == lb) << a << "|" << b;
        }
    }
}

TEST(RStringSearchTest, FindsCharactersOrWholeText) {
    RString s("N CA");
    // With true, any single character of the first argument matches, here the blank at index 1;
    // with false the whole ", " must occur, and it does not.
    EXPECT_EQ(s.findIndexOf(", ", 0, true), 1u);
    EXPECT_EQ(s.findIndexOf(", ", 0, false), std::string::npos);
    EXPECT_EQ(s.findIndexOf("CA"), 2u);
    EXPECT_TRUE(s.contains(""));
    // An empty text is found at each start up to the length, 4 included, but not beyond it.
    EXPECT_TRUE(s.contains("", 4));
    EXPECT_FALSE(s.contains("", 5));
    EXPECT_TRUE(RString("x.output.pdb").contains(".output"));
}

TEST(RStringSubStringTest, TakesRangeAndRefusesStartPastEnd) {
    RString s("abcdef");
    EXPECT_EQ(s.subString(1, 3), "bc");
    // The end is exclusive: 1 to 3 takes the characters at 1 and 2. A start equal to the length,
    // 6, is still valid and gives the empty text.
    EXPECT_EQ(s.subString(4), "ef");
    EXPECT_EQ(s.subString(4, 2), "ef");  // an end before the start runs to the end
    EXPECT_EQ(s.subString(6), "");
    EXPECT_THROW(s.subString(7), std::out_of_range);
}

struct ReplaceCase {
    const char* label;
    const char* text;
    const char* o;
    const char* n;
    SizeType start;
    UInt num;
    const char* expected;
};
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.label; }

class ReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTest, FollowsTheSearchFromTheBeginningRule) {
    const ReplaceCase& c = GetParam();
    // The results differ from one pass from left to right: that would leave "a//b" of "a///b",
    // where "a/b" is expected, and would remove both "ab" of "xabab", where one stays. Yet a
    // replacement that holds the pattern is not matched again: "a-b-c" gives "a--b--c".
    EXPECT_EQ(StringUtil::replace(c.text, c.o, c.n, c.start, c.num), c.expected);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTest,
    ::testing::Values(ReplaceCase{"tripleSlash", "a///b", "//", "/", 0,
                                  std::numeric_limits<UInt>::max(), "a/b"},
                      ReplaceCase{"fourSlashesEndEarly", "////", "//", "/", 0,
                                  std::numeric_limits<UInt>::max(), "//"},
                      ReplaceCase{"removeEndsBehindLast", "xabab", "ab", "", 0,
                                  std::numeric_limits<UInt>::max(), "xab"},
                      ReplaceCase{"optionLines", "--a 1 --b 2 ", " -", "\n-", 0,
                                  std::numeric_limits<UInt>::max(), "--a 1\n--b 2 "},
                      ReplaceCase{"startAtLengthUnchanged", "abc", "b", "x", 3,
                                  std::numeric_limits<UInt>::max(), "abc"},
                      ReplaceCase{"countLimits", "aaaa", "a", "b", 0, 2, "bbaa"},
                      ReplaceCase{"emptyPatternUnchanged", "abc", "", "x", 0,
                                  std::numeric_limits<UInt>::max(), "abc"},
                      ReplaceCase{"replacementHoldsPattern", "a-b-c", "-", "--", 0,
                                  std::numeric_limits<UInt>::max(), "a--b--c"}));

TEST(RStringReplaceTest, MemberReplacesInPlace) {
    RString s("--x 1 @f");
    s.replace(" @", "\n@");
    EXPECT_EQ(s, "--x 1\n@f");
}

TEST(RStringToStringTest, RendersValuesInTheirFixedFormats) {
    EXPECT_EQ(StringUtil::toString(1.5), "1.500000");
    EXPECT_EQ(StringUtil::toString(-2.25), "-2.250000");
    // The second argument counts significant digits here, and the exponent 6 is not below 3, so
    // the scientific form is chosen, as with printf's %g. For the integer below, the 99 has no
    // effect.
    EXPECT_EQ(StringUtil::toString(1234567.0, 3), "1.23e+06");
    EXPECT_EQ(StringUtil::toString(true), "true");
    EXPECT_EQ(StringUtil::toString(false), "false");
    EXPECT_EQ(StringUtil::toString(-42, 99), "-42");
    // This is 2^64 - 1, which would come out as -1 if it passed through a signed type.
    EXPECT_EQ(StringUtil::toString(18446744073709551615UL), "18446744073709551615");
    EXPECT_EQ(StringUtil::toString(static_cast<long double>(0.5)), "0.500000");
    EXPECT_EQ(StringUtil::toString('c'), "c");
    EXPECT_EQ(StringUtil::toString("text"), "text");
    EXPECT_EQ(StringUtil::toString(1e300).size(), 308u);  // 301 digits, point, six decimals
}

}  // namespace
}  // namespace vexa
