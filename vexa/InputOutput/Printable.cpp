// Text from anything Printable: every rendering goes through the object's own print, so an
// object written to a stream and turned into a string reads the same. The precision form sets
// the stream's precision first, for numbers inside the object's text.
#include "vexa/InputOutput/Printable.h"

#include <sstream>

#include "vexa/InputOutput/IOManipulations.h"

namespace vexa {

String Printable::toString() const {
    std::ostringstream o;
    print(o);
    return String(o.str());
}

std::ostream& operator<<(std::ostream& o, const Printable& m) {
    m.print(o);
    return o;
}

namespace StringUtil {

RString toString(const Printable& p) { return p.toString(); }

RString toString(const Printable& p, Int precision) {
    std::ostringstream o;
    setDecimalPrecision(o, precision);
    p.print(o);
    return RString(o.str());
}

}  // namespace StringUtil
}  // namespace vexa
