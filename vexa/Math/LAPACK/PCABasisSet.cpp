// The PCA basis set: projection with superposition on the basis reference, back-projection,
// the cut to fewer components, and the rules of how the blocks' shapes fit together.
#include "vexa/Math/LAPACK/PCABasisSet.h"

#include <algorithm>
#include <utility>

namespace vexa {
namespace LAPACK {

// Scores coordinates against the axes of a PCA basis and turns scores back into coordinates. Whole
// matrices go through plot, which first superposes them on the reference by column or by row as
// byCol says. A single structure can take plotColumn, which does the same work in one pass and
// hands whatever it does not take to plot. An empty alignment turns superposition off in both. The
// shape rules need only sizes: shapesOf extracts them, keeps judges one rule, and firstBrokenRule
// walks a list of them.
PCABasisSet::PCABasisSet() : basis(), alignment(), byCol(true) {}

PCABasisSet::PCABasisSet(const PCAResults<double>& b, const Matrix<double>& a)
    : basis(b), alignment(a), byCol(true) {}

PCABasisSet::PCABasisSet(PCAResults<double>&& b, Matrix<double>&& a)
    : basis(std::move(b)), alignment(std::move(a)), byCol(true) {}

PCABasisSet::PCABasisSet(const PCABasisSet& o) = default;

// Being noexcept lets std::vector move basis sets when it grows instead of copying their matrices.
PCABasisSet::PCABasisSet(PCABasisSet&& o) noexcept
    : basis(std::move(o.basis)),
      alignment(std::move(o.alignment)),
      atomLabels(std::move(o.atomLabels)),
      byCol(o.byCol) {}

PCABasisSet& PCABasisSet::operator=(const PCABasisSet& o) = default;

PCABasisSet& PCABasisSet::operator=(PCABasisSet&& o) noexcept {
    basis = std::move(o.basis);
    alignment = std::move(o.alignment);
    atomLabels = std::move(o.atomLabels);
    byCol = o.byCol;
    return *this;
}

PCABasisSet::~PCABasisSet() = default;

// The values are positional and all of one type, so two swapped entries would still compile but
// make the rules test the wrong block.
PCABasisSet::Shapes PCABasisSet::shapesOf(const PCAResults<double>& b, const Matrix<double>& a) {
    auto shape = [](const Matrix<double>& m) { return BlockShape{m.rows(), m.cols()}; };
    return Shapes{shape(b.avg),   shape(b.results), shape(b.svd.sDiag),
                  shape(b.svd.u), shape(b.svd.v),   shape(a)};
}

// Rules on results, sDiag, v and alignment mostly pass when that block is empty, which makes these
// blocks optional; singularValuesPerAxesAndV has no such exemption.
bool PCABasisSet::keeps(const Shapes& s, ShapeRule rule) {
    switch (rule) {
        case ShapeRule::none:
            return true;
        case ShapeRule::meanNotEmpty:
            return !s.avg.empty();
        case ShapeRule::meanOneColumn:
            return s.avg.cols == 1;
        case ShapeRule::axesNotEmpty:
            return !s.u.empty();
        case ShapeRule::axesPerMean:
            return s.u.rows == s.avg.rows;
        case ShapeRule::scoresPerAxis:
            return s.results.empty() || s.results.cols == s.u.cols;
        case ShapeRule::singularValuesOneRow:
            return s.sDiag.empty() || s.sDiag.rows == 1;
        case ShapeRule::singularValuesAtMostAxes:
            return s.sDiag.empty() || s.sDiag.cols <= s.u.cols;
        // With 9 axes in u and 5 columns in v, sDiag must have 5 columns; a thin u of 5 axes gives
        // the same answer.
        case ShapeRule::singularValuesPerAxesAndV:
            return s.sDiag.cols == std::min(s.u.cols, s.v.cols);
        case ShapeRule::vPerScores:
            return s.v.empty() || s.v.rows == s.results.rows;
        case ShapeRule::referenceOneColumn:
            return s.alignment.empty() || s.alignment.cols == 1;
        case ShapeRule::referencePerMean:
            return s.alignment.empty() || s.alignment.rows == s.avg.rows;
        // Three coordinates make an atom, so 9 rows pass and 10 fail. The mean's rows stand in for
        // the reference's, which referencePerMean holds equal.
        case ShapeRule::referenceWholeAtoms:
            return s.alignment.empty() || s.avg.rows % 3 == 0;
    }
    return true;
}

// The caller's order decides which rule is reported when several are broken; none means that all
// of them hold.
PCABasisSet::ShapeRule PCABasisSet::firstBrokenRule(const Shapes& s,
                                                    std::initializer_list<ShapeRule> rules) {
    for (const ShapeRule rule : rules) {
        if (!keeps(s, rule)) return rule;
    }
    return ShapeRule::none;
}

Matrix<double> PCABasisSet::plot(const Matrix<double>& p) const {
    if (alignment.empty()) return pcaBasisPlot(basis, p);
    if (byCol) return pcaBasisPlot(basis, alignMatrixCol(p, alignment.begin(), alignment.end()));
    return pcaBasisPlot(basis, alignMatrixRow(p, alignment.begin(), alignment.end()));
}

// Returns a 1 x k row of scores. The caller owns scratch and can pass it again to save
// allocations; its old contents are overwritten when superposing, so concurrent calls need one
// each.
Matrix<double> PCABasisSet::plotColumn(const double* first, const double* last,
                                       std::vector<double>& scratch) const {
    const SizeType n = static_cast<SizeType>(last - first);
    const Matrix<double>& axes = basis.svd.u;
    const Matrix<double>& avg = basis.avg;
    const bool superpose = !alignment.empty();
    // The mean of coordinate r as pcaBasisPlot reads it: one value for all of them from a
    // one-row mean, else one per row.
    const bool oneMean = avg.rows() == 1;
    const bool fits = n > 0 && n == axes.rows() && avg.cols() > 0 && (oneMean || avg.rows() >= n) &&
                      (!superpose || (byCol && alignment.size() == n && n % 3 == 0));
    if (!fits) {
        // Every failure, and every shape the pass below does not take, on the plain road.
        Matrix<double> column(n, 1);
        std::copy(first, last, column.begin());
        return plot(column);
    }
    const double* mean = avg.begin();
    // A stride of 0 makes every coordinate read the single mean value; otherwise each step skips
    // one whole row of avg and lands on its first column.
    const std::size_t meanStride = oneMean ? 0 : avg.cols();
    const SizeType k = axes.cols();
    const double* u = axes.begin();

    Matrix<double> scores(1, k);
    double* const out = scores.begin();
    std::fill(out, out + k, 0.0);
    // The centred coordinate i, as pcaBasisPlot forms it, added into the product with the
    // axes in the order of the coordinates, as Matrix::product adds it.
    const auto add = [&](SizeType i, double value) {
        const double centred = value - mean[i * meanStride];
        const double* axesRow = u + i * k;
        for (SizeType j = 0; j < k; ++j) out[j] += centred * axesRow[j];
    };
    if (!superpose) {
        for (SizeType i = 0; i < n; ++i) add(i, first[i]);
        return scores;
    }

    // align's steps, in its order: the centroids, the centred points with their correlation,
    // the rotation, the rotated moving points (the reference's centred copy and the RMSD are
    // not needed).
    const double* a = alignment.begin();
    double comx[3] = {0.0, 0.0, 0.0};
    double comy[3] = {0.0, 0.0, 0.0};
    for (SizeType i = 0; i < n; i += 3) {
        for (SizeType d = 0; d < 3; ++d) {
            comx[d] += a[i + d];
            comy[d] += first[i + d];
        }
    }
    // This is one over the number of atoms: 9 coordinates are 3 atoms, and 3.0 / 9 is 1/3.
    const double factor = 3.0 / static_cast<double>(n);
    for (SizeType d = 0; d < 3; ++d) {
        comx[d] *= factor;
        comy[d] *= factor;
    }
    scratch.resize(n);
    // Taken after the resize, which may move the buffer.
    double* const w = scratch.data();
    double corr[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (SizeType i = 0; i < n; i += 3) {
        double p[3];
        for (SizeType d = 0; d < 3; ++d) {
            p[d] = a[i + d] - comx[d];
            w[i + d] = first[i + d] - comy[d];
        }
        for (SizeType r = 0; r < 3; ++r) {
            // Rows belong to the moving structure and columns to the reference: corr[5] sums
            // moving y times reference z.
            for (SizeType s = 0; s < 3; ++s) corr[3 * r + s] += w[i + r] * p[s];
        }
    }
    double rot[9];
    detail::superpositionRotation(corr, rot);
    for (SizeType i = 0; i < n; i += 3) {
        for (SizeType r = 0; r < 3; ++r) {
            // The rotated values go straight into the scores and w stays unrotated, so all three
            // rows read the same point. The reference's centroid is not added back, leaving the
            // coordinates centred on the origin.
            add(i + r, rot[3 * r] * w[i] + rot[3 * r + 1] * w[i + 1] + rot[3 * r + 2] * w[i + 2]);
        }
    }
    return scores;
}

// The alignment plays no part here, so a superposition made by plot is not undone.
Matrix<double> PCABasisSet::recover(const Matrix<double>& c) const {
    return pcaBasisRecover(basis, c);
}

// Counts singular values, not columns of u: 9 axes with 5 singular values give 5.
UWord PCABasisSet::dimensionality() const { return basis.svd.sDiag.cols(); }

// The reference and the labels stay as they are, since they run over coordinates and atoms, not
// over axes.
void PCABasisSet::reduceDimensionality(SizeType dim) { basis = pcaReduceDim(basis, dim); }

const PCAResults<double>& PCABasisSet::getBasisData() const { return basis; }

const Matrix<double>& PCABasisSet::getAligmentData() const { return alignment; }

const PCABasisSet::Labels& PCABasisSet::labels() const { return atomLabels; }

// Taken by value and then moved, so a temporary is not copied; the number of labels is not checked
// here.
void PCABasisSet::setLabels(Labels l) { atomLabels = std::move(l); }

}  // namespace LAPACK
}  // namespace vexa
