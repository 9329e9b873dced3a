// The molecule side of what a basis's components mean: the residue of every atom of the cut a
// basis was computed on, for the per-residue loadings, and the motion along a component as a
// multi-model PDB file. The atoms of a cut come in the order of its coordinate view (residues
// in order, the atoms of a residue in byte order of their names), the order of the basis's
// coordinates, so the cut itself names every coordinate of the axes and of the mean.
//
// The motion file is what molecular viewers play as a movie (PyMOL, VMD and ChimeraX read
// each MODEL as a frame): one "MODEL" record per structure with its number in columns 11-14,
// the structure's atom records as the library's writer writes them, closed by TER, then
// "ENDMDL"; "END" after the last one.
#ifndef VEXA_MOLECULAR_PDB_LAPACK_PCAMEANINGPDB_H
#define VEXA_MOLECULAR_PDB_LAPACK_PCAMEANINGPDB_H

#include <ostream>
#include <vector>

#include "vexa/Definitions/Types.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"
#include "vexa/Math/LAPACK/PCAMeaning.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Molecular/Molecule.h"

namespace vexa {
namespace LAPACK {

/// The residue of every atom of `cut`, in the order of its coordinate view: its chain, its
/// residue number and its residue name as the molecule holds them. Placeholders hold no atoms
/// and so name none.
std::vector<ResidueLabel> atomResidueLabels(const ProteinMolecule& cut);

/// residueLoadings(basis, components, atomResidueLabels(cut)).
std::vector<ResidueLoading> residueLoadings(const PCABasisSet& basis, SizeType components,
                                            const ProteinMolecule& cut);

/// Writes one model per column of `coords` (numbered from 1): `cut` with the column as its
/// coordinates, in the order of the coordinate view; then "END". IllegalArgumentException,
/// before anything is written, unless `coords` has 3 rows per atom of `cut`.
std::ostream& writeModelsPDB(std::ostream& out, const ProteinMolecule& cut,
                             const Matrix<double>& coords);

/// Writes the motion along component `pc` (1 for PC1) in `steps` structures
/// (motionCoordinates) with the atoms, residues and chain of `cut`, the cut the basis was
/// computed on; refused as motionCoordinates and writeModelsPDB refuse.
std::ostream& writeMotionPDB(std::ostream& out, const PCABasisSet& basis, SizeType pc,
                             SizeType steps, const ProteinMolecule& cut);

}  // namespace LAPACK
}  // namespace vexa

#endif  // VEXA_MOLECULAR_PDB_LAPACK_PCAMEANINGPDB_H
