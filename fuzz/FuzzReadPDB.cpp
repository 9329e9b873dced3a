// readPDB on arbitrary bytes, with every combination of renumbering and sorting, and the
// molecule's sequence and coordinates taken afterwards, since the reader's placeholders and
// residue numbers only show there.
#include "fuzz/FuzzSupport.h"

#include "vexa/Molecular/PDB/PDBUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::text(data, size);
    for (int mode = 0; mode < 4; ++mode) {
        fuzz::refusalAllowed([&] {
            std::istringstream in(input);
            const vexa::ProteinMolecule pm =
                vexa::readPDB(in, "1abc_A", /*resetResNum=*/(mode & 1) != 0,
                              /*sort=*/(mode & 2) != 0);
            const String seq = pm.sequence();
            fuzz::check(seq.size() == pm.length(), "one sequence letter per residue");
            const vexa::Matrix<double> xyz = pm.extractData();
            fuzz::check(xyz.cols() == 3 || xyz.size() == 0, "three coordinates per atom");
        });
    }
    return 0;
}
