// The conversions of the built-in types, instantiated here once for the whole library; the
// header declares them extern, so that no other file compiles them again.
#include "vexa/Util/Conversion.h"

namespace vexa {

#define VEXA_CONVERT_DEFINE(T)                 \
    template T convert<T>(const RString&, T*); \
    template RString convert<T>(const T&, RString*);
VEXA_CONVERT_BUILTIN_TYPES(VEXA_CONVERT_DEFINE)
#undef VEXA_CONVERT_DEFINE

}  // namespace vexa
