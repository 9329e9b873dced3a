// The text of numbers, both ways. Reading takes std::from_chars where it gives std::stod's
// value, since it needs no copy of the text and no locale; writing 18 digits takes integer
// arithmetic for the usual sizes, since std::to_chars with a precision costs some 100 ns a
// number and the axes of a basis of 500 structures are 5 million numbers, and std::to_chars
// for the others. Whole numbers in std::stoul's form are read by std::stoul itself, the rule
// they follow; decimal digits alone by a loop that stops growing at the form's largest value,
// so that no text of digits overflows.
#include "vexa/Util/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "vexa/Util/RString.h"

namespace vexa {

namespace {

// True when the text before any exponent has no digit but 0: a zero that no rounding made.
bool exactZero(const char* first, const char* last) {
    for (const char* p = first; p != last && *p != 'e' && *p != 'E'; ++p) {
        if (*p != '0' && *p != '.' && *p != '-') return false;
    }
    return true;
}

// The 18 significant digits of a number, by integer arithmetic.
//
// std::to_chars with a precision gives the stream's text, but it takes some 100 ns a number,
// and the axes of a basis of 500 structures are 5 million numbers. For a value v = f 2^e2 (f
// the 53-bit significand) of moderate size, the digits are round(|v| 10^p) for p = 17 - k, k
// the decimal exponent, and f 10^p is exact in 128 bits while p <= 22. The quotient by 2^-e2,
// rounded half to even on the exact remainder, is then the correctly rounded value that the
// stream prints. Outside 2^-16 <= |v| < 2^56 (and for zero, which is quick) the caller uses
// std::to_chars.

__extension__ typedef unsigned __int128 Wide;

struct PowersOfTen {
    Wide exact[23];
    constexpr PowersOfTen() : exact() {
        Wide x = 1;
        for (Wide& p : exact) {
            p = x;
            x *= 10;
        }
    }
};
constexpr PowersOfTen c_powersOfTen;

// 10^k as doubles for k = -6..17, to tell the decimal exponent from floor(e log10 2) or one
// more. Each of them that the range uses is 10^k itself or the smallest double above it, so a
// double is at least the entry exactly when it is at least 10^k: the exponent is exact.
constexpr double c_powerGuess[] = {1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,
                                   1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                   1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

// round(f 2^e2 10^p), halves to even, for f < 2^53, 0 <= p <= 22 and a result below 2^64.
std::uint64_t scaledDigits(std::uint64_t f, int e2, int p) {
    const Wide n = static_cast<Wide>(f) * c_powersOfTen.exact[p];
    if (e2 >= 0) return static_cast<std::uint64_t>(n << e2);
    const int shift = -e2;
    const Wide quotient = n >> shift;
    const Wide remainder = n - (quotient << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    std::uint64_t d = static_cast<std::uint64_t>(quotient);
    if (remainder > half || (remainder == half && (d & 1) != 0)) ++d;
    return d;
}

constexpr char c_digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The nine digits of x < 10^9 at `out`.
void nineDigits(char* out, std::uint32_t x) {
    const std::uint32_t rest = x % 100000000;
    const std::uint32_t high = rest / 10000;
    const std::uint32_t low = rest % 10000;
    out[0] = static_cast<char>('0' + x / 100000000);
    std::memcpy(out + 1, c_digitPairs + 2 * (high / 100), 2);
    std::memcpy(out + 3, c_digitPairs + 2 * (high % 100), 2);
    std::memcpy(out + 5, c_digitPairs + 2 * (low / 100), 2);
    std::memcpy(out + 7, c_digitPairs + 2 * (low % 100), 2);
}

// The stream's text of `v` (precision 18, default notation) at `first`, which has
// c_numberTextMax characters of room; nullptr, and nothing written, when `v` is not zero and
// outside the range above.
char* formatEighteenDigits(char* first, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int e = static_cast<int>((bits >> 52) & 0x7ff) - 1023;  // floor(log2 |v|)
    const std::uint64_t negative = bits >> 63;
    if (e < -16 || e > 55) {
        if ((bits << 1) != 0) return nullptr;
        first[0] = '-';
        first[negative] = '0';
        return first + negative + 1;
    }
    const std::uint64_t f = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int e2 = e - 52;
    // floor(e log10 2), then k = floor(log10 |v|) and the digits, 10^17 <= d < 10^18. They
    // cannot round up to 10^18: that would take a double within a relative 5e-19 below a power
    // of ten, and the doubles of this range lie at least 5e-17 from every one.
    int k = (e * 78913) >> 18;
    k += std::fabs(v) >= c_powerGuess[k + 7];
    const std::uint64_t d = scaledDigits(f, e2, 17 - k);
    char digits[40];
    nineDigits(digits, static_cast<std::uint32_t>(d / 1000000000));
    nineDigits(digits + 9, static_cast<std::uint32_t>(d % 1000000000));
    int n = 18;  // the significant digits without trailing zeros; digits[0] is not '0'
    while (digits[n - 1] == '0') --n;

    // Composed with copies of fixed length, which may write beyond the text's end, then
    // copied out whole: the text itself is at most 25 characters.
    char text[64];
    text[0] = '-';
    char* p = text + negative;
    if (k >= 0) {
        // k <= 17: the integer part, then the fraction's significant digits, if any.
        std::memcpy(p, digits, 18);
        if (n <= k + 1) {
            p += k + 1;
        } else {
            p[k + 1] = '.';
            std::memcpy(p + k + 2, digits + k + 1, 17);
            p += n + 1;
        }
    } else if (k >= -4) {
        std::memcpy(p, "0.0000", 6);
        p += 1 - k;
        std::memcpy(p, digits, 18);
        p += n;
    } else {
        // k == -5: the scientific notation, with an exponent of two digits.
        p[0] = digits[0];
        p[1] = '.';
        std::memcpy(p + 2, digits + 1, 17);
        p += n > 1 ? n + 1 : 1;
        std::memcpy(p, "e-05", 4);
        p += 4;
    }
    std::memcpy(first, text, c_numberTextMax);
    return first + (p - text);
}

}  // namespace

double textToDouble(const char* first, const char* last) {
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(first, last, value);
    // std::stod refuses what underflows (a subnormal result, or zero from non-zero digits)
    // and reads what from_chars does not take whole; both go the slow road.
    if (r.ec == std::errc() && r.ptr == last && std::isfinite(value) &&
        (std::isnormal(value) || (value == 0.0 && exactZero(first, last)))) {
        return value;
    }
    return std::stod(std::string(first, last));
}

char* formatNumber(char* first, double v) {
    if (char* end = formatEighteenDigits(first, v)) return end;
    return std::to_chars(first, first + c_numberTextMax, v, std::chars_format::general, 18).ptr;
}

WholeNumber readWholeNumber(const std::string& text, const WholeNumberForm& form) {
    const std::string number = form.blanksAround ? std::string(StringUtil::trim(text)) : text;
    WholeNumber out;
    if (form.cPrefixes) {
        std::size_t used = 0;
        try {
            out.value = std::stoul(number, &used, 0);
        } catch (const std::invalid_argument&) {
            return out;
        } catch (const std::out_of_range&) {
            out.fault = WholeNumber::tooLarge;
            return out;
        }
        // stoul skips leading blanks by itself: with blanksAround there are none, and `used`
        // counts from the text's first character either way.
        if (number.empty() || used != number.size()) return out;
    } else {
        if (number.empty()) return out;
        if (form.digitsMax > 0 && number.size() > form.digitsMax) return out;
        bool above = false;
        for (const char c : number) {
            if (c < '0' || c > '9') return out;
            const auto digit = static_cast<unsigned long long>(c - '0');
            // Stops growing once above the largest: the text may hold any number of digits.
            if (above || digit > form.largest || out.value > (form.largest - digit) / 10) {
                above = true;
            } else {
                out.value = 10 * out.value + digit;
            }
        }
        if (above) {
            out.fault = WholeNumber::tooLarge;
            return out;
        }
    }
    out.fault = out.value > form.largest ? WholeNumber::tooLarge : WholeNumber::none;
    return out;
}

}  // namespace vexa
