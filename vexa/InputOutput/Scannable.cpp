// Values from text for anything Scannable: a string is scanned through a stream over it, so
// that an object parses a text and a stream by the same scan. convertTo reports no failure:
// when the scan fails, the object keeps the value it had.
#include "vexa/InputOutput/Scannable.h"

#include <sstream>

namespace vexa {

bool Scannable::scan(const String& s) {
    std::stringstream in(s, std::ios_base::in | std::ios_base::out);
    return scan(in);
}

std::istream& operator>>(std::istream& o, Scannable& m) {
    m.scan(o);
    return o;
}

namespace StringUtil {

void convertTo(const RString& s, Scannable* val) {
    if (val) val->scan(s);
}

}  // namespace StringUtil
}  // namespace vexa
