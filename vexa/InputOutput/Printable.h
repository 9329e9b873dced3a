// Printing protocol: a Printable writes itself to a text stream; operator<< and toString are
// built on its print.
#ifndef VEXA_INPUTOUTPUT_PRINTABLE_H
#define VEXA_INPUTOUTPUT_PRINTABLE_H

#include <ostream>

#include "vexa/Util/RString.h"

namespace vexa {

class Printable {
public:
    Printable() = default;
    Printable(const Printable&) = default;
    Printable(Printable&&) = default;
    Printable& operator=(const Printable&) = default;
    Printable& operator=(Printable&&) = default;
    virtual ~Printable() = default;
    /// The object printed to a fresh stream with default settings (six significant digits).
    virtual String toString() const;
    virtual void print(std::ostream& o) const = 0;
};

std::ostream& operator<<(std::ostream& o, const Printable& m);

namespace StringUtil {
RString toString(const Printable& p);
/// The object printed to a fresh stream whose precision is `precision`.
RString toString(const Printable& p, Int precision);
}  // namespace StringUtil

}  // namespace vexa

#endif  // VEXA_INPUTOUTPUT_PRINTABLE_H
