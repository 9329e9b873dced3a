#include "vexa/InputOutput/IOManipulations.h"

namespace vexa {

void setDecimalPrecision(std::ios_base& stream, Int n) { stream.precision(n); }

Int maxDecimalPrecision() { return 18; }

void setDecimalPrecisionMax(std::ios_base& stream) {
    setDecimalPrecision(stream, maxDecimalPrecision());
}

}  // namespace vexa
