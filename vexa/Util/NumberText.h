// Numbers as text: the value of a decimal exactly as std::stod reads it, and the 18
// significant digits that the basis file writes. The readers of numbers in the library go
// through these, so that one text always means one value and one value is always written as
// one text, whichever file it is in.
#ifndef VEXA_UTIL_NUMBERTEXT_H
#define VEXA_UTIL_NUMBERTEXT_H

#include <cstddef>
#include <string>

namespace vexa {

/// The value of the text `first`..`last` exactly as the conversion to double (std::stod)
/// reads it, with its exceptions (std::invalid_argument, std::out_of_range, both "stod"): by
/// std::from_chars, without a copy of the text, where that gives the same value, which is
/// so for most numbers as programs write them; otherwise by std::stod itself. Both read the
/// "C" locale's numbers, the only locale the library runs in.
double textToDouble(const char* first, const char* last);

/// Room enough for the text of any double that formatNumber writes.
constexpr std::size_t c_numberTextMax = 32;

/// Writes `v` at `first` exactly as a stream in the "C" locale with precision 18 and the
/// default notation writes it ("%.18g"); returns the end of the text. `first` must have
/// c_numberTextMax characters of room.
char* formatNumber(char* first, double v);

}  // namespace vexa

#endif  // VEXA_UTIL_NUMBERTEXT_H
