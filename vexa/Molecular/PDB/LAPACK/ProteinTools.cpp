// PCA basis of a coordinate matrix and the RMSD of two protein molecules.
#include "vexa/Molecular/PDB/LAPACK/ProteinTools.h"

#include <utility>

namespace vexa {
namespace LAPACK {

PCABasisSet computePCA(Matrix<double> coords, bool thin) {
    // One superposition on the first structure; it is not repeated against the mean.
    coords = alignMatrixCol(coords, 0);
    Matrix<double> reference = coords.subMatrixOneCol(0);
    PCAResults<double> pca = pcaByRow(std::move(coords), thin);
    return PCABasisSet(std::move(pca), std::move(reference));
}

double proteinRMSD(const ProteinMolecule& p1, const ProteinMolecule& p2) {
    Matrix<double> a = p1.extractData();
    Matrix<double> b = p2.extractData();
    return rmsd(a.getData(), a.getData() + a.size(), b.getData(), b.getData() + b.size());
}

}  // namespace LAPACK
}  // namespace vexa
