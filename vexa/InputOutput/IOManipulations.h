// Stream precision. The program's output streams use 18 significant digits, enough for every
// double to read back to the same value.
#ifndef VEXA_INPUTOUTPUT_IOMANIPULATIONS_H
#define VEXA_INPUTOUTPUT_IOMANIPULATIONS_H

#include <ios>

#include "vexa/Definitions/Types.h"

namespace vexa {

/// Sets only the precision; the floating-point notation stays as it was.
void setDecimalPrecision(std::ios_base& stream, Int n);
Int maxDecimalPrecision();
void setDecimalPrecisionMax(std::ios_base& stream);

}  // namespace vexa

#endif  // VEXA_INPUTOUTPUT_IOMANIPULATIONS_H
