// Numbers as text: the value of a decimal exactly as std::stod reads it, the 18 significant
// digits that the basis file writes, and the whole numbers of options. The readers of
// numbers in the library and the program go through these, so that one text always means one
// value and one value is always written as one text, whichever file it is in. Options differ
// in the whole numbers they take (prefixes, blanks, limits) and in their messages, which are
// the options' own: the reader takes the form as a parameter and reports the fault, and each
// option words it.
#ifndef VEXA_UTIL_NUMBERTEXT_H
#define VEXA_UTIL_NUMBERTEXT_H

#include <cstddef>
#include <limits>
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

/// How an option writes a whole number.
struct WholeNumberForm {
    /// std::stoul's text in base 0: a sign ('-' wraps around, as there), then "0x"
    /// hexadecimal, a leading 0 octal, or decimal. Otherwise decimal digits and nothing else.
    bool cPrefixes = false;
    /// The "C" locale's blanks before and after the number are passed over.
    bool blanksAround = false;
    /// With decimal digits only: the most digits a number may have (0: no limit).
    std::size_t digitsMax = 0;
    /// The largest value; a larger one is too large.
    unsigned long long largest = std::numeric_limits<unsigned long>::max();
};

/// What readWholeNumber found.
struct WholeNumber {
    enum Fault {
        none,      // `value` is the number
        notWhole,  // the text is not a whole number of the form
        tooLarge   // a whole number, but above the form's largest
    };
    Fault fault = notWhole;
    unsigned long long value = 0;
};

/// The whole number `text` holds, in `form`. With C prefixes a number whose digits std::stoul
/// cannot hold is too large even with text after it, as std::stoul reports it first; with
/// decimal digits only a text is first a whole number (digits, at most digitsMax of them) and
/// then too large or not.
WholeNumber readWholeNumber(const std::string& text, const WholeNumberForm& form);

}  // namespace vexa

#endif  // VEXA_UTIL_NUMBERTEXT_H
