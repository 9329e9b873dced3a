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
