// Scanning protocol: a Scannable reads its own text form back from a stream. A failed scan
// returns false, sets the stream's fail state and leaves the object as it was.
#ifndef VEXA_INPUTOUTPUT_SCANNABLE_H
#define VEXA_INPUTOUTPUT_SCANNABLE_H

#include <istream>

#include "vexa/Util/RString.h"

namespace vexa {

class Scannable {
public:
    Scannable() = default;
    Scannable(const Scannable&) = default;
    Scannable(Scannable&&) = default;
    Scannable& operator=(const Scannable&) = default;
    Scannable& operator=(Scannable&&) = default;
    virtual ~Scannable() = default;
    virtual bool scan(std::istream& in) = 0;
    /// Scans a copy of `s` through a text stream.
    virtual bool scan(const String& s);
};

/// Calls scan and ignores its result: the stream's state tells the caller.
std::istream& operator>>(std::istream& o, Scannable& m);

namespace StringUtil {
/// Hands the text to the object's scan; the result of the scan is not looked at.
void convertTo(const RString& s, Scannable* val);
}  // namespace StringUtil

}  // namespace vexa

#endif  // VEXA_INPUTOUTPUT_SCANNABLE_H
