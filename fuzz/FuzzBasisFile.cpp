// loadPCAResultsWithAlignment on arbitrary bytes; a basis it accepts must then project,
// rebuild and cut without a crash, since the program does all three with a loaded basis.
#include "fuzz/FuzzSupport.h"

#include "vexa/Math/LAPACK/LinearAlgebraIO.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::text(data, size);
    fuzz::refusalAllowed([&] {
        std::istringstream in(input);
        vexa::LAPACK::PCABasisSet basis = vexa::LAPACK::loadPCAResultsWithAlignment(in);
        const SizeType coordinates = basis.getBasisData().avg.size();
        vexa::Matrix<double> structure(coordinates, 1);
        for (SizeType i = 0; i < coordinates; ++i) {
            structure(i, 0) = static_cast<double>(i % 7) - 3.0;
        }
        fuzz::refusalAllowed([&] {
            const vexa::Matrix<double> scores = basis.plot(structure);
            (void)basis.recover(scores);
        });
        fuzz::refusalAllowed([&] { basis.reduceDimensionality(1); });
        fuzz::refusalAllowed([&] { (void)basis.plot(structure); });
    });
    return 0;
}
