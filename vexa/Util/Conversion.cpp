// The conversions of the built-in types, instantiated here once for the whole library; the
// header declares them extern, so that no other file compiles them again.
#include "vexa/Util/Conversion.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace vexa {

namespace {

// True when the text before any exponent has no digit but 0: a zero that no rounding made.
bool exactZero(const char* first, const char* last) {
    for (const char* p = first; p != last && *p != 'e' && *p != 'E'; ++p) {
        if (*p != '0' && *p != '.' && *p != '-') return false;
    }
    return true;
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

#define VEXA_CONVERT_DEFINE(T)                 \
    template T convert<T>(const RString&, T*); \
    template RString convert<T>(const T&, RString*);
VEXA_CONVERT_BUILTIN_TYPES(VEXA_CONVERT_DEFINE)
#undef VEXA_CONVERT_DEFINE

}  // namespace vexa
