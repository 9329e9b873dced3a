// scanPDB on arbitrary bytes: every block of the stream, as the reader of multi-chain and
// multi-model files sees them.
#include "fuzz/FuzzSupport.h"

#include "vexa/Molecular/PDB/PDBUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::text(data, size);
    for (int mode = 0; mode < 2; ++mode) {
        fuzz::refusalAllowed([&] {
            std::istringstream in(input);
            const std::vector<vexa::ProteinMolecule> mols =
                vexa::scanPDB(in, "model", /*resetResNum=*/mode != 0, /*sort=*/mode != 0);
            for (const vexa::ProteinMolecule& pm : mols) {
                fuzz::check(pm.length() != 0, "scanPDB keeps only molecules with residues");
                (void)pm.extractData("N, CA, C, O");
            }
        });
    }
    return 0;
}
