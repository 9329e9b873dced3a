// Matrix<double>::scan on arbitrary bytes. A matrix it accepts is printed and scanned again:
// the text form is the library's own, so it must read back with the same shape.
#include "fuzz/FuzzSupport.h"

#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/Math/Matrix.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::text(data, size);
    fuzz::refusalAllowed([&] {
        std::istringstream in(input);
        vexa::Matrix<double> m;
        if (!m.scan(in) || m.size() == 0) return;
        std::ostringstream out;
        vexa::setDecimalPrecisionMax(out);
        out << m;
        vexa::Matrix<double> back;
        fuzz::check(back.scan(String(out.str())), "a printed matrix scans again");
        fuzz::check(back.rows() == m.rows() && back.cols() == m.cols(),
                    "a printed matrix keeps its shape");
    });
    return 0;
}
