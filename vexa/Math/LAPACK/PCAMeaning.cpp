// The loadings, motions and extremes of a basis's components (see the header). The tables are
// formed in a stream of their own with the program's precision, so that the caller's stream
// keeps its settings and a table refused for its shape writes nothing.
#include "vexa/Math/LAPACK/PCAMeaning.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <tuple>

#include "vexa/Exception/Throwable.h"
#include "vexa/InputOutput/IOManipulations.h"

namespace vexa {
namespace LAPACK {

namespace {

// The N - 1 that the sample variance of the scores divides by.
double degreesOfFreedom(const PCABasisSet& basis) {
    // The count is tested before 1 is taken from it: SizeType is unsigned, so 0 rows would wrap
    // round to a huge divisor, and 1 row would give a division by zero in the callers.
    const SizeType n = basis.getBasisData().results.rows();
    if (n < 2) {
        throw IllegalArgumentException(
            "The spread of a component needs the scores of at least 2 structures; the basis "
            "holds " +
                std::to_string(n),
            "", "");
    }
    return static_cast<double>(n - 1);
}

// `components` is a count, so a value equal to the limit passes; scoreSpread can therefore hand in
// its one-based component number. 0 passes too, and a caller that cannot accept it must refuse it
// itself.
void checkComponents(const PCABasisSet& basis, SizeType components) {
    if (components > basisComponents(basis)) {
        throw IndexOutOfBoundsException("The basis has " + std::to_string(basisComponents(basis)) +
                                            " components, not " + std::to_string(components),
                                        "", "");
    }
}

// Streaming the code 0 as a char would put a NUL byte into the table instead of leaving the field
// empty.
void writeChain(std::ostream& out, char chain) {
    if (chain != '\0') out << chain;
}

// `row` is used as an index unchecked; writeComponentExtremes has compared every index with the
// row count before it calls this.
void writeName(std::ostream& out, const std::vector<FigureRow>& rows, SizeType row) {
    if (row != ComponentExtremes::c_noRow) out << rows[row].name;
}

}  // namespace

SizeType basisComponents(const PCABasisSet& basis) {
    const PCAResults<double>& b = basis.getBasisData();
    // The callers read both sigma[k] and column k of u without a bounds check, so the smaller
    // count is the limit: 5 singular values with 3 axes give 3 components.
    return std::min<SizeType>(b.svd.sDiag.size(), b.svd.u.cols());
}

SizeType defaultLoadingComponents(const PCABasisSet& basis) {
    return std::min(c_loadingComponents, basisComponents(basis));
}

// One pass over the atoms adds each atom's squares to the row of its residue; the RMSF has to wait
// for a second pass, because its divisor, the atom count, is final only when every atom has been
// seen.
std::vector<ResidueLoading> residueLoadings(const PCABasisSet& basis, SizeType components,
                                            const std::vector<ResidueLabel>& atomResidues) {
    const Matrix<double>& u = basis.getBasisData().svd.u;
    // operator[] of the matrix does not check its row, so this test is what keeps the reads of
    // rows 3 * atom to 3 * atom + 2 inside u.
    if (u.rows() != 3 * atomResidues.size()) {
        throw IllegalArgumentException("The basis has " + std::to_string(u.rows()) +
                                           " coordinates, the cut " +
                                           std::to_string(3 * atomResidues.size()) + " (" +
                                           std::to_string(atomResidues.size()) + " atoms)",
                                       "", "");
    }
    checkComponents(basis, components);
    const double dof = degreesOfFreedom(basis);
    const double* sigma = basis.getBasisData().svd.sDiag.begin();

    std::vector<ResidueLoading> rows;
    // The map only finds a residue's row again. Its own sorted order never reaches the result,
    // which keeps the order of first appearance.
    std::map<std::tuple<char, SizeType, std::string>, SizeType> rowOf;
    // The spread the components give each residue, summed over its atoms.
    std::vector<double> spread;
    for (SizeType atom = 0; atom < atomResidues.size(); ++atom) {
        const ResidueLabel& label = atomResidues[atom];
        // rows.size() is the index a new row is about to get; for a known label emplace changes
        // nothing and returns the stored index. Labels A1, A2, A1 thus give rows 0, 1, 0.
        const auto found =
            rowOf.emplace(std::make_tuple(label.chain, label.number, label.name), rows.size());
        // `rows` and `spread` grow together, so that one index serves both.
        if (found.second) {
            rows.push_back(ResidueLoading{label, 0, std::vector<double>(components, 0.0), 0.0});
            spread.push_back(0.0);
        }
        const SizeType r = found.first->second;
        // Taken after the push_back, which may move the rows to new memory; the reference must not
        // be kept into the next atom.
        ResidueLoading& row = rows[r];
        ++row.atoms;
        const double* x = u[3 * atom];
        const double* y = u[3 * atom + 1];
        const double* z = u[3 * atom + 2];
        for (SizeType k = 0; k < components; ++k) {
            // With elements 0.6, 0 and 0.8 the square is 1; sigma 4 and 5 structures (dof 4) then
            // add 16 / 4 * 1 = 4 to the spread. If that is the residue's only atom, its RMSF is 2.
            const double square = x[k] * x[k] + y[k] * y[k] + z[k] * z[k];
            row.shares[k] += square;
            spread[r] += sigma[k] * sigma[k] / dof * square;
        }
    }
    for (SizeType r = 0; r < rows.size(); ++r) {
        // A row exists only because an atom made it, so the divisor is at least 1.
        rows[r].rmsf = std::sqrt(spread[r] / static_cast<double>(rows[r].atoms));
    }
    return rows;
}

void writeResidueLoadings(std::ostream& out, const std::vector<ResidueLoading>& rows,
                          SizeType components) {
    // All rows are checked first because the header promises a fixed number of columns.
    for (const ResidueLoading& row : rows) {
        if (row.shares.size() != components) {
            throw IllegalArgumentException(
                "A loadings row of residue " + std::to_string(row.residue.number) + " holds " +
                    std::to_string(row.shares.size()) + " components, the table " +
                    std::to_string(components),
                "", "");
        }
    }
    std::ostringstream table;
    setDecimalPrecisionMax(table);
    table << "chain,residue,resname";
    for (SizeType k = 1; k <= components; ++k) table << ",PC" << k;
    table << ",RMSF\n";
    for (const ResidueLoading& row : rows) {
        writeChain(table, row.residue.chain);
        table << "," << row.residue.number << "," << row.residue.name;
        for (double share : row.shares) table << "," << share;
        table << "," << row.rmsf << "\n";
    }
    out << table.str();
}

double motionPosition(SizeType j, SizeType steps) {
    // Multiplying before dividing makes the last position exact: 4 (steps - 1) / (steps - 1) is 4.
    // Five steps give -2, -1, 0, 1, 2. `steps` must be at least 2, which motionCoordinates checks
    // before it calls this.
    return -2.0 + 4.0 * static_cast<double>(j) / static_cast<double>(steps - 1);
}

double scoreSpread(const PCABasisSet& basis, SizeType pc) {
    // checkComponents lets 0 through, and pc - 1 would then wrap round, so 0 is refused here
    // first.
    if (pc == 0) throw IndexOutOfBoundsException("Components count from 1 (PC1)", "", "");
    checkComponents(basis, pc);
    // A singular value of 6 over 10 structures gives 6 / sqrt(9) = 2.
    return basis.getBasisData().svd.sDiag.begin()[pc - 1] / std::sqrt(degreesOfFreedom(basis));
}

Matrix<double> motionCoordinates(const PCABasisSet& basis, SizeType pc, SizeType steps) {
    if (steps < 2) {
        throw IllegalArgumentException(
            "A motion needs at least 2 structures, not " + std::to_string(steps), "", "");
    }
    // This call also validates `pc`, on which the unchecked u[i][pc - 1] below relies.
    const double spread = scoreSpread(basis, pc);
    const PCAResults<double>& b = basis.getBasisData();
    const SizeType m = b.svd.u.rows();
    // The loop reads the mean by the row index of u, so both must have the same length.
    if (b.avg.size() != m) {
        throw IllegalArgumentException("The basis has " + std::to_string(b.avg.size()) +
                                           " mean coordinates and axes of " + std::to_string(m),
                                       "", "");
    }
    Matrix<double> coords(m, steps);
    const double* mean = b.avg.begin();
    for (SizeType j = 0; j < steps; ++j) {
        const double along = motionPosition(j, steps) * spread;
        // With mean 10, spread 2 and axis element 0.5, the coordinate runs from 10 - 4 * 0.5 = 8
        // to 12. An axis of opposite sign gives the same structures in reverse order.
        for (SizeType i = 0; i < m; ++i) coords[i][j] = mean[i] + along * b.svd.u[i][pc - 1];
    }
    return coords;
}

std::string componentFileName(const std::string& name, SizeType pc) {
    const std::string suffix = "_PC" + std::to_string(pc);
    const std::size_t slash = name.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.find_last_of('.');
    // One comparison covers two cases: a dot in a directory name ("run.1/motion" becomes
    // "run.1/motion_PC1") and a dot that begins the last part (".motion" becomes ".motion_PC1").
    if (dot == std::string::npos || dot <= base) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// Each component takes two passes over the rows, as the width of the end zones is known only once
// the first has found the whole range.
std::vector<ComponentExtremes> componentExtremes(const std::vector<FigureRow>& rows,
                                                 SizeType components) {
    std::vector<ComponentExtremes> extremes(components);
    for (SizeType k = 0; k < components; ++k) {
        ComponentExtremes& e = extremes[k];
        auto valueOf = [&](SizeType r, double& v) {
            // NaN must stay out: every comparison with it is false, so a NaN taken as the first
            // value could never be replaced as the low or high.
            if (rows[r].pcs.size() <= k || !std::isfinite(rows[r].pcs[k])) return false;
            v = rows[r].pcs[k];
            return true;
        };
        double low = 0.0;
        double high = 0.0;
        for (SizeType r = 0; r < rows.size(); ++r) {
            double v = 0.0;
            if (!valueOf(r, v)) continue;
            // The c_noRow test lets the first value in whatever it is; compared with the initial
            // 0.0, values 3 and 5 would never set a lowest row. The strict < keeps the earlier row
            // on a tie.
            if (e.lowest == ComponentExtremes::c_noRow || v < low) {
                e.lowest = r;
                low = v;
            }
            if (e.highest == ComponentExtremes::c_noRow || v > high) {
                e.highest = r;
                high = v;
            }
        }
        // The first value taken sets both ends, so testing one is enough.
        if (e.lowest == ComponentExtremes::c_noRow) continue;
        // The range over ten, the correctly rounded tenth; 0.1 times the range rounds twice.
        const double near = (high - low) / 10.0;
        double bestLow = 0.0;
        double bestHigh = 0.0;
        for (SizeType r = 0; r < rows.size(); ++r) {
            double v = 0.0;
            if (!valueOf(r, v) || !rows[r].hasScore || !std::isfinite(rows[r].score)) continue;
            const double score = rows[r].score;
            // With values from -2 to 8, `near` is 1, and this end takes rows up to -1, the other
            // those from 7. When all values are equal, `near` is 0 and a row counts for both ends,
            // hence two separate tests.
            if (v <= low + near &&
                (e.bestNearLowest == ComponentExtremes::c_noRow || score < bestLow)) {
                e.bestNearLowest = r;
                bestLow = score;
            }
            if (v >= high - near &&
                (e.bestNearHighest == ComponentExtremes::c_noRow || score < bestHigh)) {
                e.bestNearHighest = r;
                bestHigh = score;
            }
        }
    }
    return extremes;
}

void writeComponentExtremes(std::ostream& out, const std::vector<FigureRow>& rows,
                            const std::vector<ComponentExtremes>& extremes) {
    for (const ComponentExtremes& e : extremes) {
        for (SizeType row : {e.lowest, e.highest, e.bestNearLowest, e.bestNearHighest}) {
            // c_noRow is the largest SizeType and would fail the bound, so it is let through by
            // name as the mark of an empty field.
            if (row != ComponentExtremes::c_noRow && row >= rows.size()) {
                throw IllegalArgumentException("An extreme names row " + std::to_string(row) +
                                                   " of " + std::to_string(rows.size()),
                                               "", "");
            }
        }
    }
    std::ostringstream table;
    table << "PC,lowest,highest,best_near_lowest,best_near_highest\n";
    for (SizeType k = 0; k < extremes.size(); ++k) {
        const ComponentExtremes& e = extremes[k];
        table << "PC" << k + 1 << ",";
        writeName(table, rows, e.lowest);
        table << ",";
        writeName(table, rows, e.highest);
        table << ",";
        writeName(table, rows, e.bestNearLowest);
        table << ",";
        writeName(table, rows, e.bestNearHighest);
        table << "\n";
    }
    out << table.str();
}

}  // namespace LAPACK
}  // namespace vexa
