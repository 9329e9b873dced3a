// PCA and RMSD of protein structures. The basis of an ensemble is computed from its
// coordinate matrix (one structure per column): every structure is superposed once on the
// first, and one decomposition of the superposed, centred coordinates gives the axes. The
// first structure, centred, is kept as the reference that later structures are superposed on
// before they are projected.
#ifndef VEXA_MOLECULAR_PDB_LAPACK_PROTEINTOOLS_H
#define VEXA_MOLECULAR_PDB_LAPACK_PROTEINTOOLS_H

#include <iterator>
#include <utility>

#include "vexa/Math/LAPACK/LinearAlgebra.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Molecular/Molecule.h"
#include "vexa/Molecular/PDB/PDBUtil.h"
#include "vexa/Util/Iterator.h"

namespace vexa {
namespace LAPACK {

/// The basis of a coordinate matrix with one structure per column (taken by value: it is
/// superposed in place of the caller's copy). `thin` keeps only the min(M, N) axes that carry
/// variance (see pcaByRow).
PCABasisSet computePCA(Matrix<double> coords, bool thin = false);

/// The basis of the protein molecules of the range, from the current position on.
/// IllegalArgumentException for an empty range, and "Atom sizes do not match for " with
/// the name of a molecule whose atom count differs from the first one's.
template <class Iter>
PCABasisSet computePCA(const Iterator<Iter, std::forward_iterator_tag>& it) {
    return computePCA(std::move(buildCoordMatrixByCol(it).second));
}

/// The RMSD of the two molecules' coordinates after superposition; IllegalArgumentException
/// "Collections of different size: " when their atom counts differ.
double proteinRMSD(const ProteinMolecule& p1, const ProteinMolecule& p2);

}  // namespace LAPACK
}  // namespace vexa

#endif  // VEXA_MOLECULAR_PDB_LAPACK_PROTEINTOOLS_H
