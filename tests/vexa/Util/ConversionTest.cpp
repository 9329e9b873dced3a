// Text to value and back, with the standard conversions' prefix rules and exceptions, and
// typed splitting.
#include "vexa/Util/Conversion.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "vexa/Util/RString.h"

namespace vexa {
namespace {

// Runs f and returns the what() text of an E it throws. An exception of an unrelated type is not
// caught here and fails the calling test, and a normal return gives a text that matches no
// expected message.
template <class E>
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "<no exception>";
}

// Leading blanks are skipped and the longest numeric prefix counts: "  2.5e3xyz" reads 2.5e3 and
// drops "xyz". The prefix may also be hexadecimal, so "0x10" is 16.
TEST(ConvertNumberTest, FloatingPointUsesThePrefixRule) {
    EXPECT_DOUBLE_EQ(convert<double>(String("  2.5e3xyz")), 2500.0);
    EXPECT_TRUE(std::isnan(convert<double>(String("nan"))));
    EXPECT_TRUE(std::isinf(convert<double>(String("-Infinity"))));
    EXPECT_DOUBLE_EQ(convert<double>(String("0x10")), 16.0);
    EXPECT_FLOAT_EQ(convert<float>(String("1.25")), 1.25f);
    // A carriage return left at the end of a field is trailing text.
    EXPECT_DOUBLE_EQ(convert<double>(String("3.5\r")), 3.5);
}

// int reads base 10 only, while the long types take the base from the prefix. So "010" is 10 as
// int but 8 as long, and "0x1F" as int stops at the x and yields 0.
TEST(ConvertNumberTest, IntegerTypesReadTheirOwnBases) {
    EXPECT_EQ(convert<int>(String("010")), 10);
    EXPECT_EQ(convert<long>(String("010")), 8);
    EXPECT_EQ(convert<long long>(String("010")), 8);
    EXPECT_EQ(convert<int>(String("0x1F")), 0);
    EXPECT_EQ(convert<long>(String("0x1F")), 31);
    EXPECT_EQ(convert<unsigned long>(String("0x10")), 16u);
    EXPECT_EQ(convert<unsigned long>(String("3 components")), 3u);
    // One above the largest 32-bit int, so the value must not pass through int; the expectation
    // needs a 64-bit long.
    EXPECT_EQ(convert<long>(String("2147483648")), 2147483648L);
}

TEST(ConvertNumberTest, UnsignedTypesWrapNegativeValues) {
    // The minus sign negates modulo 2^64, so -1 becomes 2^64 - 1 and raises nothing.
    EXPECT_EQ(convert<unsigned long>(String("-1")), 18446744073709551615UL);
    EXPECT_EQ(convert<unsigned long long>(String("-1")), 18446744073709551615ULL);
    EXPECT_EQ(convert<unsigned int>(String("-1")), std::numeric_limits<UInt>::max());
    // 4294967297 is 2^32 + 1; narrowing to 32 bits keeps the remainder 1 instead of raising
    // out_of_range.
    EXPECT_EQ(convert<unsigned int>(String("4294967297")), 1u);
}

struct FailureCase {
    const char* label;
    std::function<void()> call;
    bool outOfRange;
    const char* message;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class ConvertFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ConvertFailureTest, RaisesTheStandardExceptionNamingTheConversion) {
    const FailureCase& c = GetParam();
    // The two exception types are siblings, so neither handler catches the other; a case with the
    // wrong flag fails through the escaping exception.
    if (c.outOfRange) {
        EXPECT_EQ(messageOf<std::out_of_range>(c.call), c.message);
    } else {
        EXPECT_EQ(messageOf<std::invalid_argument>(c.call), c.message);
    }
}
// The invalid cases hold no digit to read, even after a sign or blank. The range cases lie just
// outside: 2147483648 is 2^31, 1e-400 is below the smallest subnormal double, and twenty nines
// exceed 2^64 - 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertFailureTest,
    ::testing::Values(
        FailureCase{"emptyDouble", [] { convert<double>(String("")); }, false, "stod"},
        FailureCase{"lettersFloat", [] { convert<float>(String("abc")); }, false, "stof"},
        FailureCase{"signOnlyLongDouble", [] { convert<long double>(String("-")); }, false,
                    "stold"},
        FailureCase{"blankThenLetterInt", [] { convert<int>(String(" x1")); }, false, "stoi"},
        FailureCase{"emptyLong", [] { convert<long>(String("")); }, false, "stol"},
        FailureCase{"wordUnsignedLong", [] { convert<unsigned long>(String("dim")); }, false,
                    "stoul"},
        FailureCase{"intAboveRange", [] { convert<int>(String("2147483648")); }, true, "stoi"},
        FailureCase{"doubleUnderflow", [] { convert<double>(String("1e-400")); }, true, "stod"},
        FailureCase{"unsignedLongTooBig",
                    [] { convert<unsigned long>(String("99999999999999999999")); }, true,
                    "stoul"}));

TEST(ConvertNumberTest, FailureLeavesTheOutputUnchanged) {
    // A nonzero start value shows up a failed conversion that stores 0.
    double x = 7.0;
    EXPECT_THROW(convert<double>(String("bad"), &x), std::invalid_argument);
    EXPECT_EQ(x, 7.0);
    long y = 0;
    EXPECT_EQ(convert<long>(String("7"), &y), 7);
    EXPECT_EQ(y, 7);
    StringUtil::convertTo(String("5"), static_cast<int*>(nullptr));  // does nothing
}

TEST(ConvertTextTest, BoolCharAndStrings) {
    for (const char* t : {"True", "t", "tomato", "TRUE"})
        EXPECT_TRUE(convert<bool>(String(t))) << t;
    // The first character decides: " true" starts with a blank and is false, while "tomato" above
    // is true.
    for (const char* f : {"False", "1", "yes", " true", ""})
        EXPECT_FALSE(convert<bool>(String(f))) << f;
    EXPECT_TRUE(convert<bool>("true"));  // a literal is a text, not a pointer to test
    EXPECT_EQ(convert<char>(String("")), '\0');
    EXPECT_EQ(convert<char>(String("xy")), 'x');
    EXPECT_EQ(convert<RString>(String(" a b ")), " a b ");
    EXPECT_EQ(convert<std::string>(String("abc")), "abc");
}

TEST(ConvertValueToTextTest, UsesSixDecimals) {
    EXPECT_EQ(convert(0.1), "0.100000");
    // 1e-7 vanishes at six decimals, so this text does not always read back as the same number.
    EXPECT_EQ(convert(1e-7), "0.000000");
    EXPECT_EQ(convert<double>(0.1), "0.100000");
    EXPECT_EQ(convert(42), "42");
    EXPECT_EQ(convert(true), "true");
    RString out;
    EXPECT_EQ(convert(2.5, &out), "2.500000");
    EXPECT_EQ(out, "2.500000");
}

TEST(SplitTest, TextFieldsWithAndWithoutRepeats) {
    using V = std::vector<RString>;
    // The first flag makes each character of the delimiter a separator of its own; the second
    // keeps empty fields, including the one after a trailing delimiter.
    EXPECT_EQ(StringUtil::split<RString>("a,,b,", ",", false, false), (V{"a", "b"}));
    EXPECT_EQ(StringUtil::split<RString>("a,,b,", ",", false, true), (V{"a", "", "b", ""}));
    EXPECT_EQ(StringUtil::split<RString>("N, CA", ", ", true, false), (V{"N", "CA"}));
    EXPECT_EQ(StringUtil::split<RString>("N, CA", ", ", false, false), (V{"N", "CA"}));
    // Taken as a whole, ", " does not occur in "N,CA", so the text stays one field.
    EXPECT_EQ(StringUtil::split<RString>("N,CA", ", ", false, false), (V{"N,CA"}));
    EXPECT_EQ(StringUtil::split<RString>("", ",", false, true), (V{""}));
    EXPECT_EQ(StringUtil::split<RString>("", ",", false, false), V{});
    EXPECT_EQ(StringUtil::split<RString>("/a//b/", "/", true, false), (V{"a", "b"}));
    // Without flags the delimiter is matched whole; as single characters it would also strip the
    // outer brackets.
    EXPECT_EQ(RString("[1],[2]").split<RString>("],["), (V{"[1", "2]"}));
    // An empty whole-text delimiter separates nothing instead of looping.
    EXPECT_EQ(StringUtil::split<RString>("abc", "", false, false), (V{"abc"}));
}

TEST(SplitTest, NumericFieldsAreConverted) {
    EXPECT_EQ(StringUtil::split<double>("1, 2.5", ",", false, false),
              (std::vector<double>{1, 2.5}));
    // An empty field becomes 0 here, although converting an empty text to double by itself raises
    // invalid_argument.
    EXPECT_EQ(StringUtil::split<double>("1,,2", ",", false, true), (std::vector<double>{1, 0, 2}));
    EXPECT_EQ(StringUtil::split<unsigned long>("2 3", " ", true, false),
              (std::vector<unsigned long>{2, 3}));
    EXPECT_THROW(StringUtil::split<double>("1,x", ",", false, false), std::invalid_argument);
}

}  // namespace
}  // namespace vexa
