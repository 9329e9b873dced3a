// Residue labels of a cut and the multi-model motion file (see the header). Every model is a
// copy of the cut given the coordinates of its structure, written by the library's PDB
// writer, so that the motion's records are those of any other PDB file the library writes.
#include "vexa/Molecular/PDB/LAPACK/PCAMeaningPDB.h"

#include <cstdio>
#include <string>

#include "vexa/Exception/Throwable.h"
#include "vexa/Molecular/PDB/PDBUtil.h"

namespace vexa {
namespace LAPACK {

std::vector<ResidueLabel> atomResidueLabels(const ProteinMolecule& cut) {
    std::vector<ResidueLabel> labels;
    labels.reserve(cut.numAtoms());
    for (const ProteinResidue& r : cut) {
        const ResidueLabel label{cut.chain(), r.getResidueNumber(), r.getName()};
        for (SizeType a = 0; a < r.size(); ++a) labels.push_back(label);
    }
    return labels;
}

std::vector<ResidueLoading> residueLoadings(const PCABasisSet& basis, SizeType components,
                                            const ProteinMolecule& cut) {
    return residueLoadings(basis, components, atomResidueLabels(cut));
}

std::ostream& writeModelsPDB(std::ostream& out, const ProteinMolecule& cut,
                             const Matrix<double>& coords) {
    if (coords.rows() != 3 * cut.numAtoms()) {
        throw IllegalArgumentException("Models of " + std::to_string(coords.rows()) +
                                           " coordinates for " + cut.name() + ", " +
                                           std::to_string(cut.numAtoms()) + " atoms",
                                       "", "");
    }
    ProteinMolecule model(cut);
    for (SizeType j = 0; j < coords.cols(); ++j) {
        model.importCoords(coords.beginCol(j), coords.endCol(j));
        // "MODEL" in columns 1-5, the serial right-aligned in columns 11-14.
        char record[32];
        std::snprintf(record, sizeof record, "MODEL     %4zu\n", static_cast<std::size_t>(j + 1));
        out << record;
        writePDB(out, model);
        out << "ENDMDL\n";
    }
    out << "END\n";
    return out;
}

std::ostream& writeMotionPDB(std::ostream& out, const PCABasisSet& basis, SizeType pc,
                             SizeType steps, const ProteinMolecule& cut) {
    return writeModelsPDB(out, cut, motionCoordinates(basis, pc, steps));
}

}  // namespace LAPACK
}  // namespace vexa
