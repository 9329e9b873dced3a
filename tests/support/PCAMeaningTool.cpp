// A helper for the Python check of the per-residue loadings and of the motion file:
//   ensemble DIR   builds a small ensemble of 8 structures of one chain (4 residues of 4 to
//                  6 atoms, rotated and shifted apart), computes its basis as the program
//                  does, and writes into DIR: coords.csv (the coordinates, one structure per
//                  column, 17 significant digits), loadings_all.csv (every component),
//                  loadings_3.csv (the first 3) and loadings.csv (the default count), and the
//                  motions along PC1 and PC2 in 7 structures (motion_PC1.pdb, motion_PC2.pdb)
// The check then does the superposition and the decomposition itself and reads the residues
// of the atoms from the motion file's records.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/StructureFixtures.h"
#include "vexa/Math/LAPACK/PCAMeaning.h"
#include "vexa/Molecular/Molecule.h"
#include "vexa/Molecular/PDB/LAPACK/PCAMeaningPDB.h"
#include "vexa/Molecular/PDB/LAPACK/ProteinTools.h"

namespace {

using vexa::LAPACK::PCABasisSet;

// Chain C: SER 1 (6 atoms), GLY 2 (4), ALA 4 after a gap (5), THR 5 (7).
vexa::ProteinMolecule chain() {
    struct Residue {
        const char* name;
        SizeType number;
        std::vector<const char*> atoms;
    };
    const std::vector<Residue> residues = {{"SER", 1, {"N", "CA", "C", "O", "CB", "OG"}},
                                           {"GLY", 2, {"N", "CA", "C", "O"}},
                                           {"ALA", 4, {"N", "CA", "C", "O", "CB"}},
                                           {"THR", 5, {"N", "CA", "C", "O", "CB", "OG1", "CG2"}}};
    vexa::ProteinMolecule m("ensemble", 'C');
    for (const Residue& r : residues) {
        vexa::ProteinResidue residue{String(r.name)};
        for (const char* a : r.atoms) {
            vexa::Atom atom{String(a)};
            atom.setSymbol(String(a).substr(0, 1));
            residue.addAtom(atom);
        }
        residue.setResidueNumber(r.number);
        m.addResidue(residue, false);
    }
    return m;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

int makeEnsemble(const std::string& dir) {
    const vexa::ProteinMolecule cut = chain();
    const vexa::Matrix<double> coords = test::columns(test::ensemble(8, cut.numAtoms(), 1.5, 71));
    const PCABasisSet basis = vexa::LAPACK::computePCA(coords);

    std::string csv;
    char number[40];
    for (SizeType i = 0; i < coords.rows(); ++i) {
        for (SizeType j = 0; j < coords.cols(); ++j) {
            std::snprintf(number, sizeof number, "%s%.17g", j > 0 ? "," : "", coords(i, j));
            csv += number;
        }
        csv += "\n";
    }
    bool ok = writeFile(dir + "/coords.csv", csv);

    const SizeType all = vexa::LAPACK::basisComponents(basis);
    const SizeType counts[] = {all, 3, vexa::LAPACK::defaultLoadingComponents(basis)};
    const char* names[] = {"loadings_all.csv", "loadings_3.csv", "loadings.csv"};
    for (int t = 0; t < 3; ++t) {
        std::ofstream out(dir + "/" + names[t]);
        vexa::LAPACK::writeResidueLoadings(
            out, vexa::LAPACK::residueLoadings(basis, counts[t], cut), counts[t]);
        out.close();
        ok = ok && static_cast<bool>(out);
    }
    for (SizeType pc = 1; pc <= 2; ++pc) {
        std::ofstream out(dir + "/" + vexa::LAPACK::componentFileName("motion.pdb", pc));
        vexa::LAPACK::writeMotionPDB(out, basis, pc, 7, cut);
        out.close();
        ok = ok && static_cast<bool>(out);
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "ensemble") return makeEnsemble(args[1]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    std::cerr << "usage: ensemble DIR\n";
    return 64;
}
