// What the components of a PCA basis mean in terms a user can look at: how much of each
// component every residue carries and how much each residue moves (per-residue loadings and
// RMSF), the structures a component moves through (the mean moved along its axis), and the
// projected structures that lie at the two ends of each component (extreme decoys).
//
// Everything is read off the basis as it is: the axes are the columns of u with the
// coordinates x, y, z of each atom of the cut in turn, the singular values give the spread of
// the scores, s_k = sigma_k / sqrt(N - 1) over the N structures the basis was computed from
// (the rows of its scores). A residue's share of component k is the sum of the squares of its
// atoms' elements of axis k, so that the shares of a unit axis add up to 1 over the residues
// and do not depend on the sign the decomposition gave the axis. The RMSF of a residue is the
// root mean square, over its atoms, of the spread of the atoms that the first d components
// explain: sqrt((1/n_r) sum_atoms sum_k sigma_k^2 / (N - 1) |u_ik|^2); with every component it
// is the plain RMSF of the superposed ensemble.
//
// The tables are text for spreadsheets and scripts: numbers with 18 significant digits, as the
// program's other tables, and names written as they are, without quotes.
#ifndef VEXA_MATH_LAPACK_PCAMEANING_H
#define VEXA_MATH_LAPACK_PCAMEANING_H

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "vexa/Definitions/Types.h"
#include "vexa/InputOutput/SVGFigure.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"
#include "vexa/Math/Matrix.h"

namespace vexa {
namespace LAPACK {

// ---------------------------------------------------------------------------------------------
// Per-residue loadings and RMSF.

/// The components the loadings table covers when the user names none: at most this many.
constexpr SizeType c_loadingComponents = 10;

/// One residue as the tables name it: its chain (code 0: none), its number and its name.
struct ResidueLabel {
    char chain = '\0';
    SizeType number = 0;
    std::string name;

    bool operator==(const ResidueLabel& o) const {
        return chain == o.chain && number == o.number && name == o.name;
    }
    bool operator!=(const ResidueLabel& o) const { return !(*this == o); }
};

/// One row of the loadings table.
struct ResidueLoading {
    ResidueLabel residue;
    SizeType atoms = 0;          ///< the residue's atoms in the cut
    std::vector<double> shares;  ///< the share of each component, PC1 first
    double rmsf = 0.0;           ///< over the components of `shares`
};

/// The components the basis has: its singular values, as far as its axes reach.
SizeType basisComponents(const PCABasisSet& basis);

/// min(c_loadingComponents, basisComponents(basis)).
SizeType defaultLoadingComponents(const PCABasisSet& basis);

/// One row per residue of the first `components` components of `basis`, the residues in the
/// order their first atom comes. `atomResidues` gives the residue of each atom of the cut in
/// the coordinate order; atoms of equal labels make one residue, so each residue's atoms need
/// not be adjacent. IllegalArgumentException unless the axes have 3 rows per label, and when
/// the basis holds the scores of fewer than 2 structures (the spread of the scores is then not
/// defined); IndexOutOfBoundsException when `components` exceeds basisComponents(basis).
std::vector<ResidueLoading> residueLoadings(const PCABasisSet& basis, SizeType components,
                                            const std::vector<ResidueLabel>& atomResidues);

/// Writes the table: the header "chain,residue,resname,PC1,...,PC<components>,RMSF", then one
/// line per row; a chain of code 0 is an empty field. Every row must hold `components` shares
/// (IllegalArgumentException otherwise, before anything is written).
void writeResidueLoadings(std::ostream& out, const std::vector<ResidueLoading>& rows,
                          SizeType components);

// ---------------------------------------------------------------------------------------------
// Motion along a component.

/// The structures of a motion when the user names no count.
constexpr SizeType c_motionSteps = 11;

/// The position of structure `j` of `steps` on the component, in standard deviations of its
/// scores: -2 + 4 j / (steps - 1), from -2 for the first to exactly 2 for the last.
double motionPosition(SizeType j, SizeType steps);

/// The spread of the scores on component `pc` (1 for PC1): sigma / sqrt(N - 1).
/// IndexOutOfBoundsException for `pc` 0 or above basisComponents(basis),
/// IllegalArgumentException when the basis holds the scores of fewer than 2 structures.
double scoreSpread(const PCABasisSet& basis, SizeType pc);

/// The coordinates of the motion along component `pc` (1 for PC1): one column per structure,
/// column j the mean + motionPosition(j, steps) * scoreSpread(basis, pc) * axis `pc`.
/// IllegalArgumentException for fewer than 2 steps, and as scoreSpread refuses `pc`.
Matrix<double> motionCoordinates(const PCABasisSet& basis, SizeType pc, SizeType steps);

/// The file of the motion along component `pc` beside the file `name`: "_PC<pc>" before its
/// extension ("motion.pdb" gives "motion_PC1.pdb"), at the end of a name without one. Only the
/// last part of a path counts, and a dot that begins it starts no extension.
std::string componentFileName(const std::string& name, SizeType pc);

// ---------------------------------------------------------------------------------------------
// Extreme decoys.

/// The name of the extremes table.
constexpr const char* c_extremesTableName = "PCA_Extremes.csv";

/// The rows (indices into the projected rows) at the ends of one component; c_noRow for none.
struct ComponentExtremes {
    static constexpr SizeType c_noRow = std::numeric_limits<SizeType>::max();
    SizeType lowest = c_noRow;
    SizeType highest = c_noRow;
    SizeType bestNearLowest = c_noRow;  ///< lowest score within a tenth of the range of the low end
    SizeType bestNearHighest = c_noRow;  ///< the same at the high end
};

/// For each of the first `components` components: the rows of the lowest and of the highest
/// value, and of the lowest score among the rows whose value lies within a tenth of the
/// range (max - min) of either end, inclusive. Ties go to the first row. A row takes part in a
/// component when it has a finite value for it, and in the best-scored choice only when it has
/// a score that is finite (hasScore); a component that no row takes part in has no rows, and
/// an end without a scored row near it has no best row.
std::vector<ComponentExtremes> componentExtremes(const std::vector<FigureRow>& rows,
                                                 SizeType components);

/// Writes the table: the header "PC,lowest,highest,best_near_lowest,best_near_highest", then
/// one line per component ("PC1", ...) with the names of its rows, an empty field for none.
/// IllegalArgumentException, before anything is written, for an index past `rows`.
void writeComponentExtremes(std::ostream& out, const std::vector<FigureRow>& rows,
                            const std::vector<ComponentExtremes>& extremes);

}  // namespace LAPACK
}  // namespace vexa

#endif  // VEXA_MATH_LAPACK_PCAMEANING_H
