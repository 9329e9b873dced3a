// Text functions of the library. Case mapping and white space follow the "C" locale byte by
// byte; no encoding is interpreted.
#include "vexa/Util/RString.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace vexa {

namespace {

// The multiplier is odd, so multiplying by it modulo 2^64 maps distinct values to distinct values
// and loses nothing. Changing any of the three constants changes the hash codes.
constexpr std::uint64_t c_murmurMultiplier = 0xc6a4a7935bd1e995ULL;
constexpr std::uint64_t c_murmurSeed = 0xc70f6907ULL;
constexpr int c_murmurShift = 47;

// Takes an unsigned char because std::isspace is undefined for negative values other than EOF,
// which a plain char above 0x7f can be.
bool isCSpace(unsigned char c) { return std::isspace(c) != 0; }

// The cast keeps the result in 0..255, so comparing two results orders bytes as unsigned: 0xE9
// counts as 233 and sorts after 'z' (122).
int lowered(char c) { return std::tolower(static_cast<unsigned char>(c)); }

// `format` must hold one conversion that matches T exactly, since a variadic call does not check
// it.
template <class T>
RString printfText(const char* format, T value) {
    // Enough for any "%f" of a double (up to 309 integer digits) and of a long double.
    char buffer[5000];
    // snprintf returns the full length without the terminator even when it had to cut the text, so
    // `n` below the buffer size means that nothing was lost, and otherwise gives the size for a
    // second pass.
    int n = std::snprintf(buffer, sizeof buffer, format, value);
    if (n < 0) return RString();
    if (static_cast<std::size_t>(n) < sizeof buffer)
        return RString(buffer, static_cast<std::size_t>(n));
    // One character more than the text, for the terminator that snprintf writes; the resize below
    // drops it again.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(&big[0], big.size(), format, value);
    big.resize(static_cast<std::size_t>(n));
    return RString(big);
}

template <class T>
RString streamText(const T& value, int precision) {
    std::ostringstream o;
    o.precision(precision);
    o << value;
    return RString(o.str());
}

}  // namespace

int RString::compareIgnoreCase(const RString& s) const {
    return StringUtil::compareIgnoreCase(*this, s);
}

bool RString::equalIgnoreCase(const RString& s) const {
    return StringUtil::equalIgnoreCase(*this, s);
}

bool RString::equal(const RString& s) const { return StringUtil::equal(*this, s); }

// An empty `s` is found as a whole text at any `p` within the string, but as a set of characters
// it matches nothing.
bool RString::contains(const RString& s, SizeType p, bool ch) const {
    return findIndexOf(s, p, ch) != npos;
}

// Lowering maps byte for byte and keeps the length, so `p` means the same position in the lowered
// copy.
bool RString::containsIgnoreCase(const RString& s, SizeType p, bool ch) const {
    return StringUtil::toLower(*this).findIndexOf(StringUtil::toLower(s), p, ch) != npos;
}

SizeType RString::findIndexOf(const RString& s, SizeType i, bool ch) const {
    return ch ? find_first_of(s, i) : find(s, i);
}

// The qualified name is needed: inside the class a plain trim would find this member. The same
// holds for toUpper and toLower.
RString& RString::trim() {
    *this = StringUtil::trim(*this);
    return *this;
}

RString& RString::toUpper() {
    *this = StringUtil::toUpper(*this);
    return *this;
}

RString& RString::toLower() {
    *this = StringUtil::toLower(*this);
    return *this;
}

// "abcdef" with 2 and 4 gives "cd". substr clips the count, so an `e` past the end gives the rest
// of the text; it is an `s` past the end that throws.
RString RString::subString(SizeType s, SizeType e) const { return RString(substr(s, e - s)); }

RString RString::subString(SizeType s) const { return RString(substr(s)); }

// Hashes the bytes as they are, without case folding, so texts that are equal() have equal codes
// while "CA" and "ca" are hashed as different texts.
SizeType RString::hashCode() const {
    const std::uint64_t m = c_murmurMultiplier;
    const std::size_t len = size();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data());
    // The length enters the starting state because the tail below cannot show it: "a" and "a"
    // followed by a zero byte both give the tail value 0x61.
    std::uint64_t h = c_murmurSeed ^ (static_cast<std::uint64_t>(len) * m);
    const std::size_t blocks = len / 8;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint64_t k = 0;
        // Building the word from the last byte down puts the first byte lowest on any machine,
        // whatever its byte order, and needs no aligned read: "ABCDEFGH" gives 0x4847464544434241.
        for (int i = 7; i >= 0; --i) k = (k << 8) | bytes[b * 8 + static_cast<std::size_t>(i)];
        k *= m;
        // A product carries bits only upwards; the shift brings the high ones back down before the
        // next multiplication.
        k ^= k >> c_murmurShift;
        k *= m;
        h ^= k;
        h *= m;
    }
    // The 1 to 7 bytes behind the last full block: 19 bytes make two blocks and a rest of 3. With
    // no rest this step is skipped, multiplication included.
    const std::size_t rest = len & 7u;
    if (rest != 0) {
        std::uint64_t t = 0;
        for (std::size_t i = rest; i-- > 0;) t = (t << 8) | bytes[blocks * 8 + i];
        h ^= t;
        h *= m;
    }
    // Final mixing, so that the high bits, where the last bytes had most effect, also reach the
    // low bits of the code.
    h ^= h >> c_murmurShift;
    h *= m;
    h ^= h >> c_murmurShift;
    return static_cast<SizeType>(h);
}

// The result is built apart and assigned at the end, so `o` may be this very string.
RString& RString::replace(const RString& o, RString n, SizeType pos, UInt num) {
    *this = StringUtil::replace(*this, o, std::move(n), pos, num);
    return *this;
}

namespace StringUtil {

// The comparisons walk the bytes as toLower would map them instead of building lowered copies:
// they run for every atom and residue name of every structure read and cut.

int compareIgnoreCase(const RString& s1, const RString& s2) {
    // The order of the standard comparison: bytes as unsigned values, then the length.
    const SizeType n = std::min(s1.size(), s2.size());
    for (SizeType i = 0; i < n; ++i) {
        // "Ca" against "CB1" is decided at index 1, 97 against 98, giving -1, though the raw bytes
        // would put 'B' first.
        const int a = lowered(s1[i]);
        const int b = lowered(s2[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    if (s1.size() == s2.size()) return 0;
    return s1.size() < s2.size() ? -1 : 1;
}

bool equalIgnoreCase(const RString& s1, const RString& s2) {
    if (s1.size() != s2.size()) return false;
    for (SizeType i = 0; i < s1.size(); ++i) {
        if (lowered(s1[i]) != lowered(s2[i])) return false;
    }
    return true;
}

// `s2` must not be null. Its terminator is tested before the byte is used, so the loop never reads
// past a shorter `s2`; the last test rejects a longer one, as in "CA" against "CA1".
bool equalIgnoreCase(const RString& s1, const char* s2) {
    SizeType i = 0;
    for (; i < s1.size(); ++i) {
        if (s2[i] == '\0' || lowered(s1[i]) != lowered(s2[i])) return false;
    }
    return s2[i] == '\0';
}

bool equal(const RString& s1, const RString& s2) {
    return static_cast<const std::string&>(s1) == static_cast<const std::string&>(s2);
}

RString trim(const RString& s) {
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && isCSpace(static_cast<unsigned char>(s[first]))) ++first;
    while (last > first && isCSpace(static_cast<unsigned char>(s[last - 1]))) --last;
    // For an empty or all-blank text `first` has met `last`, and the result is empty.
    return RString(s, first, last - first);
}

RString toUpper(const RString& s) {
    RString out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

RString toLower(const RString& s) {
    RString out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

RString replace(const RString& str, const RString& o, RString n, SizeType start, UInt num) {
    RString result(str);
    // An empty `o` would be found at every position and never used up.
    if (o.empty()) return result;
    if (n.find(o) != std::string::npos) {
        // Searching from the beginning again would find the inserted text on every pass, so
        // such a replacement goes left to right, resuming behind each inserted text.
        SizeType at = 0;
        // "aba" with "a" replaced by "aa" becomes "aaba", resumes at 2, becomes "aabaa" and ends
        // at 5, the new size.
        while (start < result.size() && num != 0) {
            at = result.find(o, at);
            if (at == std::string::npos) break;
            result.std::string::replace(at, o.size(), n);
            --num;
            at += n.size();
            start = at;
        }
        return result;
    }
    while (start < result.size() && num != 0) {
        // Searching from the beginning also finds an `o` formed where the text closed up: removing
        // "ab" from "aabbcc" gives "abcc", then "cc".
        start = result.find(o);
        if (start == std::string::npos) break;
        result.std::string::replace(start, o.size(), n);
        --num;
        start += o.size();
    }
    return result;
}

RString toString(const bool& b) { return b ? RString("true") : RString("false"); }
// Six decimals, never an exponent: 1e-7 becomes "0.000000".
RString toString(const double& d) { return printfText("%f", d); }
RString toString(const float& d) { return printfText("%f", static_cast<double>(d)); }
RString toString(const long double& d) { return printfText("%Lf", d); }
// Here `p` counts significant digits and large or small values take an exponent: 1234.5 with 3
// gives "1.23e+03".
RString toString(const double& d, int p) { return streamText(d, p); }
RString toString(const float& d, int p) { return streamText(d, p); }
RString toString(const long double& d, int p) { return streamText(d, p); }
// The ignored second parameter lets generic code pass a precision for any type.
RString toString(const int& v, int) { return printfText("%d", v); }
RString toString(const long& v, int) { return printfText("%ld", v); }
RString toString(const long long& v, int) { return printfText("%lld", v); }
RString toString(const unsigned int& v, int) { return printfText("%u", v); }
RString toString(const unsigned long& v, int) { return printfText("%lu", v); }
RString toString(const unsigned long long& v, int) { return printfText("%llu", v); }
RString toString(const RString& s, int) { return s; }
RString toString(std::string s, int) { return RString(std::move(s)); }
RString toString(const char* s, int) { return RString(s); }
RString toString(char c, int) { return RString(1, c); }

// Text after the number is ignored: "1.5A" gives 1.5, while "A" throws.
void convertTo(const RString& s, double* val) {
    if (val) *val = std::stod(s);
}
void convertTo(const RString& s, float* val) {
    if (val) *val = std::stof(s);
}
void convertTo(const RString& s, long double* val) {
    if (val) *val = std::stold(s);
}
// Base 10 here, but base 0 for the other integer types: "010" is 10 as an int and 8 as a long, and
// "0x10" is 0 as an int, since reading stops at the x, and 16 as a long.
void convertTo(const RString& s, int* val) {
    if (val) *val = std::stoi(s, nullptr, 10);
}
void convertTo(const RString& s, long* val) {
    if (val) *val = std::stol(s, nullptr, 0);
}
void convertTo(const RString& s, long long* val) {
    if (val) *val = std::stoll(s, nullptr, 0);
}
void convertTo(const RString& s, unsigned int* val) {
    // Only the low 32 bits are kept, without a range test.
    if (val) *val = static_cast<unsigned int>(std::stoul(s, nullptr, 0));
}
void convertTo(const RString& s, unsigned long* val) {
    if (val) *val = std::stoul(s, nullptr, 0);
}
void convertTo(const RString& s, unsigned long long* val) {
    if (val) *val = std::stoull(s, nullptr, 0);
}
// Only the first character counts and nothing throws: "True" and "t" are true; "1", "yes" and the
// empty text are false.
void convertTo(const RString& s, bool* val) {
    if (val) *val = !s.empty() && std::tolower(static_cast<unsigned char>(s[0])) == 't';
}
void convertTo(const RString& s, char* val) {
    if (val) *val = s.empty() ? '\0' : s[0];
}
void convertTo(const RString& s, RString* val) {
    if (val) *val = s;
}
void convertTo(const RString& s, std::string* val) {
    if (val) *val = s;
}

std::string forTerminal(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // replaced too, spoiling UTF-8 text. Tabs and line ends do become "?".
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return out;
}

std::string forTerminalLines(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        // Only "\n" is spared: a "\r\n" line end comes out as "?\n".
        if (c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)) c = '?';
    }
    return out;
}

}  // namespace StringUtil
}  // namespace vexa
