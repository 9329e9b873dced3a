// A PCA basis as the program uses it: the PCA of an ensemble together with the superposition
// reference of its structures, so that new structures are projected in the frame the basis
// was computed in. Projection superposes every structure on the reference, subtracts the
// mean and takes the scores on the principal axes. The rules by which the blocks' shapes fit
// together are stated here once, for every loader of a basis, which words them for its file.
// A basis may also carry the names of its atoms (Labels), so that a file of it says which
// coordinates it was made of; they are optional, as older files do not hold them.
#ifndef VEXA_MATH_LAPACK_PCABASISSET_H
#define VEXA_MATH_LAPACK_PCABASISSET_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "vexa/Definitions/Types.h"
#include "vexa/Math/LAPACK/LinearAlgebra.h"
#include "vexa/Math/Matrix.h"

namespace vexa {
namespace LAPACK {

class PCABasisSet {
public:
    /// The names of the basis's atoms, one entry per atom (three coordinates) in the order of
    /// the coordinates, and the options of the cut that chose them as (key, value) pairs, the
    /// value empty where the option was not given. An insertion code is empty where the
    /// structure has none; so is a chain. Empty when nothing named the atoms.
    struct Labels {
        std::vector<std::string> chain, insertionCode, residueName, atomName;
        std::vector<std::int64_t> residueNumber;
        std::vector<std::pair<std::string, std::string>> cut;
        bool empty() const { return atomName.empty() && cut.empty(); }
    };
    /// The rows and columns of one block of a basis.
    struct BlockShape {
        SizeType rows = 0;
        SizeType cols = 0;
        bool empty() const { return rows == 0 || cols == 0; }
    };
    /// The shapes of the blocks of a basis: the mean, the scores, the singular values, the
    /// axes (u), v and the superposition reference.
    struct Shapes {
        BlockShape avg, results, sDiag, u, v, alignment;
    };
    /// The rules by which the shapes of a basis's blocks fit together, so that it can project
    /// and recover. A loader checks those its file needs, in the order its messages name them
    /// (firstBrokenRule), and words the broken one for its file. An empty block keeps every
    /// rule that relates it to others: a loader that needs the block demands it by its own
    /// rule.
    enum class ShapeRule {
        none,                       // no rule: what firstBrokenRule gives when all are kept
        meanNotEmpty,               // the mean has values
        meanOneColumn,              // the mean is one column, a value per coordinate
        axesNotEmpty,               // there are axes
        axesPerMean,                // the axes have as many coordinates (rows) as the mean
        scoresPerAxis,              // the scores have one column per axis
        singularValuesOneRow,       // the singular values are one row
        singularValuesAtMostAxes,   // there are no more singular values than axes
        singularValuesPerAxesAndV,  // one singular value per axis and column of v, the fewer
        vPerScores,                 // v has one row per row of the scores (per structure)
        referenceOneColumn,         // the reference is one column, a value per coordinate
        referencePerMean,           // the reference has as many coordinates as the mean
        referenceWholeAtoms         // the reference's (and the mean's) coordinates are three per
                                    // atom
    };
    /// The shapes of the blocks of `b` and of the reference `a`.
    static Shapes shapesOf(const PCAResults<double>& b, const Matrix<double>& a);
    /// Whether `s` keeps `rule` (none is always kept).
    static bool keeps(const Shapes& s, ShapeRule rule);
    /// The first of `rules`, in their order, that `s` breaks; ShapeRule::none when it keeps
    /// them all.
    static ShapeRule firstBrokenRule(const Shapes& s, std::initializer_list<ShapeRule> rules);

    PCABasisSet();
    /// `a` is the superposition reference (one column of coordinates); empty: no superposition.
    PCABasisSet(const PCAResults<double>& b, const Matrix<double>& a);
    /// As above, taking the matrices over: a freshly computed basis need not be copied.
    PCABasisSet(PCAResults<double>&& b, Matrix<double>&& a);
    PCABasisSet(const PCABasisSet& o);
    PCABasisSet(PCABasisSet&& o) noexcept;
    PCABasisSet& operator=(const PCABasisSet& o);
    PCABasisSet& operator=(PCABasisSet&& o) noexcept;
    virtual ~PCABasisSet();

    /// The scores of the structures in `p` (one per column): one row per structure, one
    /// column per kept component. Throws IllegalArgumentException when a structure has
    /// another coordinate count than the reference.
    Matrix<double> plot(const Matrix<double>& p) const;
    /// What plot gives of the one structure `first`..`last` (its coordinates as one column),
    /// to the last bit and with the same exceptions, without the copies of the structure:
    /// superposition, centring and the product with the axes are done in one pass over the
    /// coordinates, in the same operations and order. `scratch` holds the centred coordinates
    /// and keeps its memory from call to call. Safe to call from many threads at once with
    /// scratches of their own.
    Matrix<double> plotColumn(const double* first, const double* last,
                              std::vector<double>& scratch) const;
    /// Coordinates rebuilt from scores, in the superposed frame (the superposition is not
    /// undone).
    Matrix<double> recover(const Matrix<double>& c) const;
    /// The number of components: of singular values, or the `dim` of the last cut.
    UWord dimensionality() const;
    /// Keeps the first `dim` components; IndexOutOfBoundsException, and the basis unchanged,
    /// when there are fewer.
    void reduceDimensionality(SizeType dim);
    const PCAResults<double>& getBasisData() const;
    const Matrix<double>& getAligmentData() const;
    /// The names of the atoms; empty when the basis has none.
    const Labels& labels() const;
    void setLabels(Labels l);

private:
    PCAResults<double> basis;
    Matrix<double> alignment;
    Labels atomLabels;
    // Whether plot superposes the columns of its input (true) or its rows. Every constructor
    // sets it true and nothing sets it false: the projection that follows the superposition
    // fits structures in columns only, so the row road is not a working alternative yet.
    bool byCol;
};

}  // namespace LAPACK
}  // namespace vexa

#endif  // VEXA_MATH_LAPACK_PCABASISSET_H
