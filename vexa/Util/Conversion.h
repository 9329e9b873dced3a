// The one way in which text becomes a value and a value becomes text. Text to value goes
// through StringUtil::convertTo (standard numeric conversions with their prefix rules and
// exceptions, or the object's own scan); value to text through StringUtil::toString ("%f"
// for floating point).
#ifndef VEXA_UTIL_CONVERSION_H
#define VEXA_UTIL_CONVERSION_H

#include <type_traits>

#include "vexa/InputOutput/Scannable.h"
#include "vexa/Util/RString.h"

namespace vexa {

/// Text to value; with `objOut`, the value is also stored there.
template <class Tout>
Tout convert(const RString& objIn, Tout* objOut = nullptr) {
    if (objOut) {
        StringUtil::convertTo(objIn, objOut);
        return *objOut;
    }
    Tout value{};
    StringUtil::convertTo(objIn, &value);
    return value;
}

// A string literal would otherwise convert to bool before it converts to a text.
template <class Tout>
Tout convert(const char* objIn, Tout* objOut = nullptr) {
    return convert<Tout>(RString(objIn), objOut);
}

/// Value to text; with `objOut`, the text is also stored there.
template <class T, class = std::enable_if_t<!std::is_same<T, RString>::value>>
RString convert(const T& objIn, RString* objOut = nullptr) {
    RString text = StringUtil::toString(objIn);
    if (objOut) *objOut = text;
    return text;
}

// The built-in types whose conversions are compiled once, in Conversion.cpp, rather than in
// every file that converts: X is applied to each type in turn.
#define VEXA_CONVERT_BUILTIN_TYPES(X) \
    X(double)                         \
    X(float)                          \
    X(long double)                    \
    X(int)                            \
    X(long)                           \
    X(long long)                      \
    X(unsigned int)                   \
    X(unsigned long)                  \
    X(unsigned long long)             \
    X(bool)                           \
    X(char)                           \
    X(std::string)

#define VEXA_CONVERT_DECLARE(T)                       \
    extern template T convert<T>(const RString&, T*); \
    extern template RString convert<T>(const T&, RString*);
VEXA_CONVERT_BUILTIN_TYPES(VEXA_CONVERT_DECLARE)
#undef VEXA_CONVERT_DECLARE

}  // namespace vexa

#endif  // VEXA_UTIL_CONVERSION_H
