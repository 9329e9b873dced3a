// What the fuzz targets share: the input bytes as text and as a stream, and the outcomes
// that count as a reader's normal refusal of bad input. Any other exception leaves the target
// uncaught and ends it with an abort, which libFuzzer reports as a finding, as it does for
// crashes, leaks, hangs and sanitizer reports.
#ifndef KORVANE_FUZZ_FUZZSUPPORT_H
#define KORVANE_FUZZ_FUZZSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "vexa/Exception/Throwable.h"

namespace fuzz {

inline std::string text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

/// Runs `f`, accepting the library's exceptions and the number conversion's as the normal
/// answer to bad input.
template <class F>
void refusalAllowed(F&& f) {
    try {
        f();
    } catch (const vexa::Throwable&) {
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
}

/// A broken promise of the reader: reported and ended like a crash.
inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace fuzz

#endif  // KORVANE_FUZZ_FUZZSUPPORT_H
