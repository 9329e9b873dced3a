// The precision of numbers on the program's streams. Only the precision is set and the
// notation stays general, so the maximum of 18 means 18 significant digits: more than the 17
// that a double needs to read back as the same value.
#include "vexa/InputOutput/IOManipulations.h"

namespace vexa {

void setDecimalPrecision(std::ios_base& stream, Int n) { stream.precision(n); }

Int maxDecimalPrecision() { return 18; }

void setDecimalPrecisionMax(std::ios_base& stream) {
    setDecimalPrecision(stream, maxDecimalPrecision());
}

}  // namespace vexa
