// The PCA basis set: projection with superposition on the basis reference, back-projection
// and the cut to fewer components.
#include "vexa/Math/LAPACK/PCABasisSet.h"

#include <utility>

namespace vexa {
namespace LAPACK {

PCABasisSet::PCABasisSet() : basis(), alignment(), byCol(true) {}

PCABasisSet::PCABasisSet(const PCAResults<double>& b, const Matrix<double>& a)
    : basis(b), alignment(a), byCol(true) {}

PCABasisSet::PCABasisSet(PCAResults<double>&& b, Matrix<double>&& a)
    : basis(std::move(b)), alignment(std::move(a)), byCol(true) {}

PCABasisSet::PCABasisSet(const PCABasisSet& o) = default;

PCABasisSet::PCABasisSet(PCABasisSet&& o) noexcept
    : basis(std::move(o.basis)), alignment(std::move(o.alignment)), byCol(o.byCol) {}

PCABasisSet& PCABasisSet::operator=(const PCABasisSet& o) = default;

PCABasisSet& PCABasisSet::operator=(PCABasisSet&& o) noexcept {
    basis = std::move(o.basis);
    alignment = std::move(o.alignment);
    byCol = o.byCol;
    return *this;
}

PCABasisSet::~PCABasisSet() = default;

Matrix<double> PCABasisSet::plot(const Matrix<double>& p) const {
    if (alignment.empty()) return pcaBasisPlot(basis, p);
    if (byCol) return pcaBasisPlot(basis, alignMatrixCol(p, alignment.begin(), alignment.end()));
    return pcaBasisPlot(basis, alignMatrixRow(p, alignment.begin(), alignment.end()));
}

Matrix<double> PCABasisSet::recover(const Matrix<double>& c) const {
    return pcaBasisRecover(basis, c);
}

UWord PCABasisSet::dimensionality() const { return basis.svd.sDiag.cols(); }

void PCABasisSet::reduceDimensionality(SizeType dim) { basis = pcaReduceDim(basis, dim); }

const PCAResults<double>& PCABasisSet::getBasisData() const { return basis; }

const Matrix<double>& PCABasisSet::getAligmentData() const { return alignment; }

}  // namespace LAPACK
}  // namespace vexa
