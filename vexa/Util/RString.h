// The library's string: a standard string that is also Hashable, so that it can key the
// hashed option and score tables. StringUtil holds the free text functions: case-insensitive
// comparison, trimming, case mapping in the "C" locale, replacing, rendering values as text,
// parsing text into values (convertTo), typed splitting and text made safe for a terminal.
#ifndef VEXA_UTIL_RSTRING_H
#define VEXA_UTIL_RSTRING_H

#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "vexa/AbstractData/Hashable.h"
#include "vexa/Definitions/Types.h"

namespace vexa {

class RString : public std::string, public virtual Hashable {
public:
    RString() = default;
    RString(const RString& s) : Hashable(), std::string(s) {}
    RString(RString&& s) noexcept : Hashable(), std::string(std::move(s)) {}
    RString(const std::string& s) : std::string(s) {}
    RString(std::string&& s) : std::string(std::move(s)) {}
    RString(const RString& s, std::size_t pos, std::size_t n) : std::string(s, pos, n) {}
    RString(const char* s) : std::string(s) {}
    RString(const char* s, std::size_t n) : std::string(s, n) {}
    RString(std::size_t n, char c) : std::string(n, c) {}
    RString(std::initializer_list<char> l) : std::string(l) {}
    /// As the standard range constructor; two integers give `first` copies of `last`.
    template <class Iter>
    RString(Iter first, Iter last) : std::string(first, last) {}
    ~RString() override = default;

    RString& operator=(const RString& s) {
        std::string::operator=(s);
        return *this;
    }
    RString& operator=(RString&& s) noexcept {
        std::string::operator=(std::move(s));
        return *this;
    }
    using std::string::operator=;

    int compareIgnoreCase(const RString& s) const;
    bool equalIgnoreCase(const RString& s) const;
    bool equal(const RString& s) const;
    bool contains(const RString& s, SizeType p = 0, bool ch = false) const;
    bool containsIgnoreCase(const RString& s, SizeType p = 0, bool ch = false) const;
    /// With `ch`, the first position at or after `i` of any character of `s`; otherwise of
    /// the whole of `s`. npos when there is none.
    SizeType findIndexOf(const RString& s, SizeType i = 0, bool ch = false) const;
    RString& trim();
    RString& toUpper();
    RString& toLower();
    /// Characters from `s` up to, not including, `e`; throws std::out_of_range past the end.
    RString subString(SizeType s, SizeType e) const;
    RString subString(SizeType s) const;
    SizeType hashCode() const override;
    using std::string::replace;
    RString& replace(const RString& o, RString n, SizeType pos = 0,
                     UInt num = std::numeric_limits<UInt>::max());

    template <class T>
    std::vector<T> split(const RString& delm, bool ch = false, bool repeats = false) const;
};

}  // namespace vexa

typedef vexa::RString String;

namespace vexa {
namespace StringUtil {

/// toLower(s1) compared with toLower(s2) by the standard comparison (negative, zero or
/// positive), without making the lowered copies.
int compareIgnoreCase(const RString& s1, const RString& s2);
/// toLower(s1) == toLower(s2), without making the lowered copies.
bool equalIgnoreCase(const RString& s1, const RString& s2);
/// As above, with a C string that need not become an RString first.
bool equalIgnoreCase(const RString& s1, const char* s2);
bool equal(const RString& s1, const RString& s2);
RString trim(const RString& s);
RString toUpper(const RString& s);
RString toLower(const RString& s);
/// Replaces up to `num` occurrences of `o` by `n`; each search starts at the beginning of
/// the text, and the loop ends once the position behind a replacement reaches the end.
RString replace(const RString& str, const RString& o, RString n, SizeType start = 0,
                UInt num = std::numeric_limits<UInt>::max());

RString toString(const bool& b);
RString toString(const double& d);
RString toString(const float& d);
RString toString(const long double& d);
RString toString(const double& d, int p);
RString toString(const float& d, int p);
RString toString(const long double& d, int p);
RString toString(const int& v, int = 0);
RString toString(const long& v, int = 0);
RString toString(const long long& v, int = 0);
RString toString(const unsigned int& v, int = 0);
RString toString(const unsigned long& v, int = 0);
RString toString(const unsigned long long& v, int = 0);
RString toString(const RString& s, int = 0);
RString toString(std::string s, int = 0);
RString toString(const char* s, int = 0);
RString toString(char c, int = 0);

// Text to value. Numbers use the standard conversions and let their std::invalid_argument
// and std::out_of_range through; `*val` is unchanged on failure; a null `val` does nothing.
void convertTo(const RString& s, double* val);
void convertTo(const RString& s, float* val);
void convertTo(const RString& s, long double* val);
void convertTo(const RString& s, int* val);
void convertTo(const RString& s, long* val);
void convertTo(const RString& s, long long* val);
void convertTo(const RString& s, unsigned int* val);
void convertTo(const RString& s, unsigned long* val);
void convertTo(const RString& s, unsigned long long* val);
void convertTo(const RString& s, bool* val);
void convertTo(const RString& s, char* val);
void convertTo(const RString& s, RString* val);
void convertTo(const RString& s, std::string* val);

/// Cuts `str` at `delm` (any one of its characters when `ch`) and converts every field;
/// `repeats` keeps empty fields as value-initialised elements.
template <class V>
std::vector<V> split(const RString& str, const RString& delm, bool ch = false,
                     bool repeats = false) {
    std::vector<V> out;
    const SizeType w = ch ? 1 : delm.size();
    // An empty whole-text delimiter would never advance; it separates nothing.
    const bool noSeparator = !ch && delm.empty();
    SizeType f = 0;
    while (f != std::string::npos && f <= str.size()) {
        const SizeType p = f;
        if (noSeparator) {
            f = std::string::npos;
        } else {
            f = ch ? str.find_first_of(delm, p) : str.find(delm, p);
        }
        const SizeType fieldEnd = (f == std::string::npos) ? str.size() : f;
        if (fieldEnd > p) {
            V v{};
            convertTo(RString(str, p, fieldEnd - p), &v);
            out.push_back(std::move(v));
        } else if (repeats) {
            out.push_back(V{});
        }
        if (f != std::string::npos) f += w;
    }
    return out;
}

/// `s` as it may be shown on a terminal: each control byte (below 0x20, and 0x7f) written as
/// "?", so that a name or a file's bytes cannot move the cursor, recolour or retitle it, nor
/// split one message line in two. Other bytes are kept.
std::string forTerminal(const std::string& s);
/// forTerminal of each line of `s`, the line ends ("\n") kept: for messages of several lines.
std::string forTerminalLines(const std::string& s);

}  // namespace StringUtil

template <class T>
std::vector<T> RString::split(const RString& delm, bool ch, bool repeats) const {
    return StringUtil::split<T>(*this, delm, ch, repeats);
}

}  // namespace vexa

#endif  // VEXA_UTIL_RSTRING_H
