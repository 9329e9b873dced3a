// readMatrixDataFile on arbitrary bytes, with the delimiters the data files use. A header
// that promises more rows or columns than the data holds must fail on the data, not claim
// the memory it promises.
#include "fuzz/FuzzSupport.h"

#include "vexa/Molecular/PDB/PDBUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::text(data, size);
    for (const char* delimiter : {",", " ", "\t"}) {
        fuzz::refusalAllowed([&] {
            std::istringstream in(input);
            const vexa::Matrix<double> m = vexa::readMatrixDataFile<double>(in, delimiter);
            // A row count of 0 reads as an empty matrix of its columns; a column count of 0
            // is refused.
            fuzz::check(m.cols() > 0, "an accepted file has a column");
        });
    }
    return 0;
}
