#include "vexa/Util/Conversion.h"

namespace vexa {

#define VEXA_CONVERT_BUILTIN(T)                \
    template T convert<T>(const RString&, T*); \
    template RString convert<T>(const T&, RString*)
VEXA_CONVERT_BUILTIN(double);
VEXA_CONVERT_BUILTIN(float);
VEXA_CONVERT_BUILTIN(long double);
VEXA_CONVERT_BUILTIN(int);
VEXA_CONVERT_BUILTIN(long);
VEXA_CONVERT_BUILTIN(long long);
VEXA_CONVERT_BUILTIN(unsigned int);
VEXA_CONVERT_BUILTIN(unsigned long);
VEXA_CONVERT_BUILTIN(unsigned long long);
VEXA_CONVERT_BUILTIN(bool);
VEXA_CONVERT_BUILTIN(char);
VEXA_CONVERT_BUILTIN(std::string);
#undef VEXA_CONVERT_BUILTIN

}  // namespace vexa
