// A fuzzed structure through the program's projection road: read with readPDB, cut with
// extractData, turned into one column and plotted on a small basis. The basis is computed
// once from three variants of a four-residue backbone; the first byte of the input picks one
// of a few cuts (the driver's default, the backbone, and ranges that reach past the ends),
// the rest is the PDB text.
#include <cmath>

#include "fuzz/FuzzSupport.h"

#include "vexa/Math/LAPACK/PCABasisSet.h"
#include "vexa/Molecular/PDB/LAPACK/ProteinTools.h"
#include "vexa/Molecular/PDB/PDBUtil.h"
#include "vexa/Util/Iterator.h"

namespace {

struct Cut {
    unsigned long start;
    unsigned long end;  // 0: the structure's length, as the driver's default
    const char* atoms;
};

constexpr Cut c_cuts[] = {
    {1, 0, ""}, {1, 4, "N, CA, C, O"},      {2, 3, "CA"},          {0, 4, ""},
    {3, 2, ""}, {1, 100000, "N, CA, C, O"}, {4, 4, "N, CA, C, O"}, {1, 0, "CA, CA, XX"}};

// Four residues of backbone, bent so that no three atoms are in line; variant k moves each
// coordinate by a different small amount.
std::string structure(int k) {
    static const char* const c_names[] = {"N", "CA", "C", "O"};
    static const char* const c_residues[] = {"GLY", "ALA", "SER", "LYS"};
    std::string pdb;
    UInt serial = 1;
    for (UInt r = 0; r < 4; ++r) {
        for (UInt a = 0; a < 4; ++a, ++serial) {
            const double t = static_cast<double>(serial);
            const double wobble = 0.05 * k * std::sin(1.3 * t + k);
            pdb += vexa::writePDBAtom(serial, c_names[a], c_residues[r], 'A', r + 1,
                                      1.5 * t + wobble, 2.0 * std::sin(t) - wobble,
                                      1.7 * std::cos(0.7 * t) + 0.5 * wobble, c_names[a][0], 1.0,
                                      0.0) +
                   "\n";
        }
    }
    return pdb;
}

const vexa::LAPACK::PCABasisSet& basis() {
    static const vexa::LAPACK::PCABasisSet b = [] {
        std::vector<vexa::ProteinMolecule> mols;
        for (int k = 0; k < 3; ++k) {
            std::istringstream in(structure(k));
            mols.push_back(vexa::readPDB(in, "basis", false, false));
        }
        return vexa::LAPACK::computePCA(vexa::get_Iterator(mols));
    }();
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)basis();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Cut& cut = c_cuts[data[0] % (sizeof c_cuts / sizeof c_cuts[0])];
    const std::string input = fuzz::text(data + 1, size - 1);
    fuzz::refusalAllowed([&] {
        std::istringstream in(input);
        const vexa::ProteinMolecule pm = vexa::readPDB(in, "decoy", false, false);
        const unsigned long end = cut.end == 0 ? pm.length() : cut.end;
        vexa::Matrix<double> column = pm.extractData(cut.start, end, cut.atoms);
        column.resizeCol(1);
        const vexa::Matrix<double> scores = basis().plot(column);
        fuzz::check(scores.rows() == 1, "one row of scores per structure");
    });
    return 0;
}
