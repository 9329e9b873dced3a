// The basis file: a PCA basis as plain text, so that later runs project structures without
// recomputing it. The file is a sequence of comma-separated blocks, one matrix row per line,
// each block ended by an empty line: the mean, the scores, the singular values, the axes
// (u), v and, last and without an empty line after it, the superposition reference. The
// blocks carry no names or counts; their order gives their meaning and their lines their
// shapes. Numbers are written with 18 significant digits, so every double reads back equal.
//
// Writing and loading may be split over threads by lines; the bytes written, the values read
// and the failures raised are the same for every thread count.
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
/// and flushes. Leaves the stream's precision at 18 digits. With `threads` above one (0: the
/// thread limit, threadLimit() of vexa/System/Threads.h) the rows of a large block are
/// formatted on that many threads while the calling one writes; with one, the calling thread
/// does both. The bytes are those of one thread.
void writePCAResults(std::ostream& out, const PCAResults<double>& p, SizeType threads = 0);
/// `writePCAResults`, then the reference `a` as the last block.
std::ostream& writePCAResultsWithAlignment(std::ostream& out, const PCAResults<double>& p,
                                           const Matrix<double>& a, SizeType threads = 0);
/// The same for a basis set: its basis and its reference.
std::ostream& writePCAResultsWithAlignment(std::ostream& out, const PCABasisSet& b);

/// Reads the five blocks of a PCA, each ended by its empty line. Refused with
/// IllegalArgumentException "Basis file does not fit together: line N: ..." (N counted from
/// the first line read): a missing or empty block, the file ending inside a block, lines of
/// one block with different numbers of values, an empty field, a value that is not finite,
/// blocks whose shapes do not fit (a mean of one value per line, as many axis coordinates as
/// mean values, one score per axis, one line of v per line of scores, one line of
/// min(axes, columns of v) singular values), a field that is not a number or is out of the
/// range of a double ("line N: value K ("text") is not a number", with a word on Windows line
/// ends when the field holds a carriage return).
PCAResults<double> loadPCAResults(std::istream& in);
/// `loadPCAResults`, then the reference block, checked alike and one coordinate per line of
/// the mean, three per atom. The block may be absent only when the input ends right after
/// the fifth block's empty line; the basis set then projects without superposition. It may end
/// without its empty line, but its last line must end with a line end: "line N: the file ends
/// inside this line, before its line end: it was cut short".
/// The stream is read in large pieces, so it may be read beyond the end of the sixth block.
/// With `threads` above one (0: the thread limit) the lines are converted on that many threads
/// while the calling one reads; with one, the calling thread does both. The values and the
/// failure raised (the first in file order, with its line) are those of one thread.
PCABasisSet loadPCAResultsWithAlignment(std::istream& in, SizeType threads = 0);

/// The basis that `loadPCAResultsWithAlignment` loads, keeping of the scores, u and v only
/// their first `components` columns (all of a block that has fewer); the mean, the singular
/// values and the reference are whole. Every value is checked as the full load checks it, so
/// a file is refused alike, with the same failure; reduceDimensionality(components) then
/// gives the full load's cut basis. Meant for a projection that keeps `components`: the
/// values dropped (nearly all of a large basis's axes) are neither converted nor held. The
/// threads as in loadPCAResultsWithAlignment.
PCABasisSet loadPCAResultsForProjection(std::istream& in, SizeType components,
                                        SizeType threads = 0);

}  // namespace LAPACK
}  // namespace vexa

#endif  // VEXA_MATH_LAPACK_LINEARALGEBRAIO_H
