// The basis file: a PCA basis as plain text, so that later runs project structures without
// recomputing it. The file is a sequence of comma-separated blocks, one matrix row per line,
// each block ended by an empty line: the mean, the scores, the singular values, the axes
// (u), v and, last and without an empty line after it, the superposition reference. The
// blocks carry no names or counts; their order gives their meaning and their lines their
// shapes. Numbers are written with 18 significant digits, so every double reads back equal.
#ifndef VEXA_MATH_LAPACK_LINEARALGEBRAIO_H
#define VEXA_MATH_LAPACK_LINEARALGEBRAIO_H

#include <istream>
#include <ostream>

#include "vexa/Math/LAPACK/LinearAlgebra.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"
#include "vexa/Math/Matrix.h"

namespace vexa {
namespace LAPACK {

/// Writes the mean, scores, singular values, u and v, each block followed by an empty line,
/// and flushes. Leaves the stream's precision at 18 digits.
void writePCAResults(std::ostream& out, const PCAResults<double>& p);
/// `writePCAResults`, then the reference `a` as the last block.
std::ostream& writePCAResultsWithAlignment(std::ostream& out, const PCAResults<double>& p,
                                           const Matrix<double>& a);
std::ostream& writePCAResultsWithAlignment(std::ostream& out, const PCABasisSet& b);

/// Reads the five blocks of a PCA. Blocks missing at the end of the file read as empty
/// matrices, but a basis that cannot project is refused with IllegalArgumentException:
/// axes missing, or not one axis coordinate per value of the mean. A field that is not a
/// number throws the number conversion's exception.
PCAResults<double> loadPCAResults(std::istream& in);
/// `loadPCAResults`, then the reference block. Without that block the basis set projects
/// without superposition; a reference whose length is not the mean's is refused with
/// IllegalArgumentException.
PCABasisSet loadPCAResultsWithAlignment(std::istream& in);

}  // namespace LAPACK
}  // namespace vexa

#endif  // VEXA_MATH_LAPACK_LINEARALGEBRAIO_H
