// The text of numbers: the 18-digit writer against the stream and std::to_chars, the reading
// of a decimal against std::stod, and the whole numbers of options in each of their forms.
#include "vexa/Util/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vexa/Definitions/Types.h"
#include "vexa/Util/RString.h"

namespace vexa {
namespace {

// The reference text: the stream's default notation with up to 18 significant digits, which drops
// trailing zeros and changes to an exponent for very large or small values.
std::string streamText(double v) {
    std::ostringstream out;
    out.precision(18);
    out << v;
    return out.str();
}

// The buffer is not read as a zero-terminated text; the result of formatNumber bounds it.
// c_numberTextMax must therefore hold the longest text the writer can produce, sign and exponent
// included.
std::string fastText(double v) {
    char buf[c_numberTextMax];
    return std::string(buf, formatNumber(buf, v));
}

const double c_max = std::numeric_limits<double>::max();
// For a floating-point type min() is the smallest positive normal value, not the most negative
// one. c_min / 2 in the table is thus subnormal, and the lowest finite value is -c_max.
const double c_min = std::numeric_limits<double>::min();
const double c_denormMin = std::numeric_limits<double>::denorm_min();
const double c_inf = std::numeric_limits<double>::infinity();
const double c_nan = std::numeric_limits<double>::quiet_NaN();

// Values at the edges of the notation. With 18 digits 1e17 is still written out and 1e18 takes an
// exponent; at the small end 1e-4 is written out and 1e-5 is not. Some literals are not
// representable: 9007199254740993 is 2^53 + 1 and becomes 2^53, and 999999999999999999.0 becomes
// 1e18. Both zeros and both signs of NaN are listed because the sign belongs to the text. The
// reading test uses the same table.
const std::vector<double> c_valueTable = {0.0,
                                          -0.0,
                                          1.0,
                                          -1.0,
                                          2.0,
                                          10.0,
                                          100.0,
                                          123456789.0,
                                          1e15,
                                          1e16,
                                          1e17,
                                          -1e17,
                                          1e18,
                                          -1e18,
                                          1e19,
                                          123456789012345678.0,
                                          999999999999999999.0,
                                          0.1,
                                          0.5,
                                          1.0 / 3.0,
                                          2.0 / 3.0,
                                          1e-4,
                                          1e-5,
                                          -1e-5,
                                          0.0001,
                                          0.00012345,
                                          9.99999999999999999e-5,
                                          2.5e-7,
                                          1e-300,
                                          c_max,
                                          -c_max,
                                          c_min,
                                          -c_min,
                                          c_min / 2,
                                          c_denormMin,
                                          -c_denormMin,
                                          4.9406564584124654e-324,
                                          c_inf,
                                          -c_inf,
                                          c_nan,
                                          -c_nan,
                                          3.14159265358979312,
                                          6.02214076e23,
                                          1.7976931348623157e308,
                                          42.0,
                                          -42.5,
                                          9007199254740993.0,
                                          0.30000000000000004};

// Random doubles over the whole range: random bit patterns, and values of the size of
// coordinates and axes.
std::vector<double> randomValues(SizeType count, std::uint64_t seed) {
    // The seed is fixed by the caller, so a failure comes back on the next run.
    std::mt19937_64 gen(seed);
    std::vector<double> values;
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (SizeType i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            // Any bit pattern is allowed here, so infinities, NaNs and subnormals can occur too.
            // memcpy turns the bits into a double without breaking the aliasing rules.
            const std::uint64_t bits = gen();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            values.push_back(v);
        } else {
            // Only odd i come here, so i % 40 runs through 1, 3, ..., 39 and the scale through
            // powers of ten from 1e-19 to 1e19.
            values.push_back(unit(gen) * std::pow(10.0, static_cast<double>(i % 40) - 20.0));
        }
    }
    return values;
}

TEST(NumberTextTest, FastWritingGivesTheStreamsText) {
    std::vector<double> values = c_valueTable;
    const std::vector<double> random = randomValues(200000, 81);
    values.insert(values.end(), random.begin(), random.end());
    // ASSERT stops at the first difference, which avoids a flood of messages from some 200000
    // values. The expected text is printed to name the value.
    for (double v : values) ASSERT_EQ(fastText(v), streamText(v)) << streamText(v);
}

// The general format with precision 18 follows the same rules as the stream, but without its cost.
// to_chars writes no terminating zero; ptr is one past the last character and closes the string.
std::string toCharsText(double v) {
    char buf[c_numberTextMax];
    return std::string(buf,
                       std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 18).ptr);
}

double withBits(std::uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The writer takes most values by integer arithmetic of its own and the others by
// std::to_chars, which the test above holds to the stream. Both must give the same text for
// every value: random significands in every binade of that road's range and a little beyond
// it, significands of few bits (their exact decimals end in a 5 just past the 18th digit, so
// the rounding of halves is seen), the doubles around every power of ten (rounding up to the
// next power), and the doubles at the ends of the range.
TEST(NumberTextTest, FastWritingAgreesWithToCharsOverTheWholeRangeOfItsIntegerRoad) {
    std::vector<double> values;
    std::mt19937_64 gen(2026);
    // The low 52 bits of a double, its stored significand. Bit 63 is the sign and the eleven bits
    // between them are the exponent.
    const std::uint64_t significand = (std::uint64_t(1) << 52) - 1;
    for (int e = -20; e <= 60; ++e) {
        // The exponent field is stored with 1023 added: e = 0 gives 1023 and values from 1 up to,
        // but not including, 2.
        const std::uint64_t exponent = static_cast<std::uint64_t>(e + 1023) << 52;
        for (int i = 0; i < 20000; ++i) {
            // Keeps the random sign and significand and puts the chosen exponent in place of the
            // random one, so every value lands in the binade of e.
            values.push_back(
                withBits((gen() & (significand | (std::uint64_t(1) << 63))) | exponent));
        }
        for (int keep = 0; keep <= 52; ++keep) {
            // Marks the low 52 - keep bits, which are cleared below. keep = 0 clears the whole
            // significand and gives exactly 2^e; keep = 52 clears nothing. In between, only the
            // leading keep bits are random.
            const std::uint64_t cleared = significand >> keep;
            for (int i = 0; i < 20; ++i) {
                values.push_back(withBits(((gen() & significand) & ~cleared) | exponent));
            }
        }
    }
    for (int n = 0; n <= 72; ++n) {
        // m stays odd so that m / 2^n cannot be reduced: its exact decimal then has n places and,
        // for n above 0, ends in 5, as 1 / 4 = 0.25 does.
        for (std::uint64_t m = 1; m < 4096; m += 2) {
            values.push_back(std::ldexp(static_cast<double>(m), -n));
            // Adding 2^40 keeps the number odd but gives it many more digits before the rounding
            // place. The minus sign covers negative values on the way.
            values.push_back(-std::ldexp(static_cast<double>(m + (std::uint64_t(1) << 40)), -n));
        }
    }
    for (int k = -8; k <= 19; ++k) {
        const double power = std::pow(10.0, k);
        double below = power;
        double above = power;
        values.push_back(power);
        // Takes the eight nearest doubles on each side of the power. Those below stay positive and
        // those above are negated, so both signs are covered without doubling the work.
        for (int i = 0; i < 8; ++i) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, c_inf);
            values.push_back(below);
            values.push_back(-above);
        }
        // 18 nines and more round up to the next power of ten.
        values.push_back(power * 0.999999999999999999);
        values.push_back(power * 0.9999999999999999995);
    }
    for (const int e : {-17, -16, 55, 56}) {
        double v = std::ldexp(1.0, e);
        // Starts on the power of two itself and then takes the seven doubles below it, which lie
        // in the next lower binade. The step toward 0.0 comes last so that the power itself is
        // included.
        for (int i = 0; i < 8; ++i) {
            values.push_back(v);
            values.push_back(-v);
            v = std::nextafter(v, 0.0);
        }
    }
    SizeType failures = 0;
    for (double v : values) {
        const std::string fast = fastText(v);
        const std::string expected = toCharsText(v);
        // The order of the condition matters: && lets the counter rise only on a difference, and
        // each difference is counted though only the first ten are printed. The total is checked
        // after the loop.
        if (fast != expected && ++failures <= 10) {
            std::uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            // The bits identify the double exactly, which neither text does when the texts are in
            // dispute; withBits turns them back into the value.
            ADD_FAILURE() << "bits " << std::hex << bits << ": " << fast << " instead of "
                          << expected;
        }
    }
    EXPECT_EQ(failures, 0u) << "of " << values.size() << " values";
}

// The slow road: the library's conversion of a field. The outcome is the value's bits, or the
// exception's type and message.
std::string outcome(const std::function<double()>& read) {
    try {
        const double v = read();
        // NaNs are compared by sign only, since their other bits may differ between two readers
        // without changing the meaning.
        if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof v);
        // Comparing bits instead of values keeps 0 and -0 apart and allows no tolerance: a reading
        // that is off by one unit in the last place fails.
        return "value " + std::to_string(bits);
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument ") + e.what();
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range ") + e.what();
    }
}

void expectSameReading(const std::string& text) {
    double described = 0.0;
    // convertTo stores through the pointer, so the lambda returns the variable afterwards. If it
    // raises, that return is not reached and the outcome is the exception.
    const std::string slow = outcome([&] {
        StringUtil::convertTo(RString(text), &described);
        return described;
    });
    // The text goes in as a pair of pointers, so a zero byte inside it does not end the range.
    const std::string fast =
        outcome([&] { return textToDouble(text.data(), text.data() + text.size()); });
    EXPECT_EQ(fast, slow) << "\"" << text << "\"";
}

TEST(NumberTextTest, FastReadingGivesTheLibrarysConversion) {
    // No expected values are listed, because the library's conversion decides each one. The texts
    // cover incomplete exponents ("1e" reads as 1), signs, blanks, hexadecimal, names of infinity
    // and NaN, and the limits of overflow and underflow. The text with a zero byte needs its
    // length of 3, as the constructor would otherwise stop at the zero; its literal is written in
    // two pieces because "\05" would be a single octal escape.
    const std::vector<std::string> texts = {"0",
                                            "-0",
                                            "0.0",
                                            "-0.000",
                                            "0e0",
                                            "0e-400",
                                            "00",
                                            ".5",
                                            "5.",
                                            "-.5",
                                            "1e5",
                                            "1E5",
                                            "1e+5",
                                            "1e-5",
                                            "1e",
                                            "1e+",
                                            "+1",
                                            "+0",
                                            " 1",
                                            "\t2.5",
                                            "1 ",
                                            "2.5e3xyz",
                                            "1,",
                                            "abc",
                                            "",
                                            "-",
                                            "+",
                                            ".",
                                            "e5",
                                            "0x10",
                                            "0X1p-3",
                                            "-0x1.8p1",
                                            "010",
                                            "inf",
                                            "-inf",
                                            "INF",
                                            "infinity",
                                            "-Infinity",
                                            "nan",
                                            "-nan",
                                            "NAN",
                                            "nan(123)",
                                            "1e308",
                                            "1e309",
                                            "-1e309",
                                            "1e-307",
                                            "1e-308",
                                            "2.2250738585072014e-308",
                                            "2.2250738585072011e-308",
                                            "1e-320",
                                            "4.9406564584124654e-324",
                                            "1e-400",
                                            "-1e-400",
                                            "1.7976931348623157e308",
                                            "1.7976931348623158e308",
                                            "1.7976931348623159e308",
                                            "123456789012345678901234567890",
                                            "0.000000000000000000000000000001",
                                            std::string("1\0"
                                                        "5",
                                                        3),
                                            "1\r",
                                            "\r",
                                            "1.5.5",
                                            "1e5e5",
                                            "--1",
                                            "-+1",
                                            "1_000",
                                            "１"};
    for (const std::string& t : texts) expectSameReading(t);
    // Adds what the writer produces for the table, up to 18 digits and with "inf" and "nan", so
    // that written values are read back by the same rules.
    for (double v : c_valueTable) expectSameReading(streamText(v));
}

TEST(NumberTextTest, FastReadingAgreesOnManyRandomAndMutatedTexts) {
    std::mt19937_64 gen(82);
    // Characters that mean something to a number's syntax, so that a change is likely to give a
    // near-valid text. The braces add no terminating zero, so sizeof is exactly the number of
    // characters.
    const char extras[] = {' ', '+', '-', 'e', 'x', '0', '.', ',', '\r', 'n'};
    for (double v : randomValues(100000, 83)) {
        const std::string text = streamText(v);
        expectSameReading(text);
        // The text with one character changed, inserted or removed.
        std::string mutated = text;
        // The position may equal the length, which lets an insertion append at the end. For a
        // change or a removal there is no character there; the guards below then leave the text as
        // it is.
        const SizeType at = static_cast<SizeType>(gen() % (text.size() + 1));
        // Drawn even when the removal will not use it, so each round takes the same number of
        // values from the generator.
        const char extra = extras[gen() % sizeof extras];
        switch (gen() % 3) {
            case 0:
                mutated.insert(at, 1, extra);
                break;
            case 1:
                if (at < mutated.size()) mutated[at] = extra;
                break;
            default:
                if (at < mutated.size()) mutated.erase(at, 1);
        }
        expectSameReading(mutated);
        // expectSameReading records a failure without stopping, so the loop ends here after the
        // first bad text instead of reporting thousands.
        if (::testing::Test::HasFailure()) return;
    }
}

// --- Whole numbers of options ---------------------------------------------------------------

// The forms of the options: PCA::dim and the residue range, run::threads, a half of
// run::shard.
WholeNumberForm prefixedForm() {
    // The only form here that accepts 0x, a leading 0 for octal, and a sign. Its upper limit stays
    // at the default, so 18446744073709551615 is still read and one more is too large.
    WholeNumberForm form;
    form.cPrefixes = true;
    form.blanksAround = true;
    return form;
}
WholeNumberForm threadsForm() {
    WholeNumberForm form;
    form.blanksAround = true;
    // The limit is inclusive: 1024 is read and 1025 is tooLarge. It bounds the top only, so 0 is
    // read as a number.
    form.largest = 1024;
    return form;
}
WholeNumberForm shardForm() {
    WholeNumberForm form;
    // Counts the digits as written, leading zeros included: nineteen digits spelling 1 are refused
    // as notWhole. The largest text allowed, eighteen nines, is below 2^64, so a value in this
    // form cannot overflow.
    form.digitsMax = 18;
    return form;
}

struct WholeNumberCase {
    const char* label;
    // A pointer to one of the functions above; the test calls it to build a fresh form for each
    // case.
    WholeNumberForm (*form)();
    // A std::string and not a literal pointer, because one case holds a zero byte and needs its
    // length kept.
    std::string text;
    WholeNumber::Fault fault;
    unsigned long long value;  // when read
};
void PrintTo(const WholeNumberCase& c, std::ostream* os) { *os << c.label; }

class ReadWholeNumberTest : public ::testing::TestWithParam<WholeNumberCase> {};

TEST_P(ReadWholeNumberTest, ReadsTheFormsTextAndTellsWhyAnotherIsRefused) {
    const WholeNumberCase& c = GetParam();
    const WholeNumber n = readWholeNumber(c.text, c.form());
    EXPECT_EQ(n.fault, c.fault);
    // The value is compared only after a successful reading; the 0 in the refused cases is a
    // filler and promises nothing about the result.
    if (c.fault == WholeNumber::none) {
        EXPECT_EQ(n.value, c.value);
    }
}

// What "-1" must give in the prefixed form: it wraps to the largest unsigned long, 2^64 - 1 where
// that type has 64 bits.
const unsigned long long c_ulongMax = std::numeric_limits<unsigned long>::max();

// The forms rank faults differently. The prefixed form reports twenty-three nines followed by x as
// tooLarge, while the threads form reports "99999x" as notWhole although 99999 exceeds 1024. "08"
// is refused because octal reading stops before the 8, and "0x" because no digit follows the
// prefix. The first twenty digits of the 39-digit threads case are 2^64, which plain 64-bit
// arithmetic would turn into 0; the reader must still answer tooLarge.
INSTANTIATE_TEST_SUITE_P(
    Forms, ReadWholeNumberTest,
    ::testing::Values(
        WholeNumberCase{"prefixedDecimal", prefixedForm, "3", WholeNumber::none, 3},
        WholeNumberCase{"prefixedHexadecimal", prefixedForm, "0x1f", WholeNumber::none, 31},
        WholeNumberCase{"prefixedOctal", prefixedForm, "010", WholeNumber::none, 8},
        WholeNumberCase{"prefixedPlus", prefixedForm, "+2", WholeNumber::none, 2},
        WholeNumberCase{"prefixedMinusWraps", prefixedForm, "-1", WholeNumber::none, c_ulongMax},
        WholeNumberCase{"prefixedBlanksAround", prefixedForm, " \t42 \n", WholeNumber::none, 42},
        WholeNumberCase{"prefixedLargest", prefixedForm, "18446744073709551615", WholeNumber::none,
                        18446744073709551615ull},
        WholeNumberCase{"prefixedEightIsNoOctalDigit", prefixedForm, "08", WholeNumber::notWhole,
                        0},
        WholeNumberCase{"prefixedHexadecimalWithoutDigits", prefixedForm, "0x",
                        WholeNumber::notWhole, 0},
        WholeNumberCase{"prefixedTrailingText", prefixedForm, "3 components", WholeNumber::notWhole,
                        0},
        WholeNumberCase{"prefixedEmpty", prefixedForm, "", WholeNumber::notWhole, 0},
        WholeNumberCase{"prefixedBlanksOnly", prefixedForm, "  ", WholeNumber::notWhole, 0},
        WholeNumberCase{"prefixedZeroByteInside", prefixedForm,
                        std::string("1\0"
                                    "2",
                                    3),
                        WholeNumber::notWhole, 0},
        WholeNumberCase{"prefixedAboveTheLargest", prefixedForm, "18446744073709551616",
                        WholeNumber::tooLarge, 0},
        WholeNumberCase{"prefixedTooLargeBeforeTrailingText", prefixedForm,
                        "99999999999999999999999x", WholeNumber::tooLarge, 0},
        WholeNumberCase{"threadsDecimal", threadsForm, "4", WholeNumber::none, 4},
        WholeNumberCase{"threadsLeadingZeros", threadsForm, "0004", WholeNumber::none, 4},
        WholeNumberCase{"threadsBlanksAround", threadsForm, " 8 ", WholeNumber::none, 8},
        WholeNumberCase{"threadsZeroIsANumber", threadsForm, "0", WholeNumber::none, 0},
        WholeNumberCase{"threadsTheLargest", threadsForm, "1024", WholeNumber::none, 1024},
        WholeNumberCase{"threadsAboveTheLargest", threadsForm, "1025", WholeNumber::tooLarge, 0},
        WholeNumberCase{"threadsFarAboveWithoutOverflow", threadsForm,
                        "184467440737095516161844674407370955161", WholeNumber::tooLarge, 0},
        WholeNumberCase{"threadsPlus", threadsForm, "+2", WholeNumber::notWhole, 0},
        WholeNumberCase{"threadsMinus", threadsForm, "-2", WholeNumber::notWhole, 0},
        WholeNumberCase{"threadsHexadecimal", threadsForm, "0x4", WholeNumber::notWhole, 0},
        WholeNumberCase{"threadsDigitsThenText", threadsForm, "99999x", WholeNumber::notWhole, 0},
        WholeNumberCase{"threadsEmpty", threadsForm, "", WholeNumber::notWhole, 0},
        WholeNumberCase{"shardDecimal", shardForm, "15", WholeNumber::none, 15},
        WholeNumberCase{"shardEighteenDigits", shardForm, "999999999999999999", WholeNumber::none,
                        999999999999999999ull},
        WholeNumberCase{"shardNineteenDigitsOfASmallNumber", shardForm, "0000000000000000001",
                        WholeNumber::notWhole, 0},
        WholeNumberCase{"shardBlank", shardForm, " 1", WholeNumber::notWhole, 0},
        WholeNumberCase{"shardEmpty", shardForm, "", WholeNumber::notWhole, 0}));

}  // namespace
}  // namespace vexa
