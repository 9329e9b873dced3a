// The basis file's two loading roads, for the tests that prove them equal: the load in pieces
// of a chosen size, and the plain load line by line. Not part of the installed library (the
// install rule leaves out *Internal.h): the program and its users load through
// loadPCAResultsWithAlignment and loadPCAResultsForProjection.
#ifndef VEXA_MATH_LAPACK_LINEARALGEBRAINTERNAL_H
#define VEXA_MATH_LAPACK_LINEARALGEBRAINTERNAL_H

#include <istream>

#include "vexa/Definitions/Types.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"

namespace vexa {
namespace LAPACK {
namespace detail {

/// Every column of a block: loadBasisInPieces without a cut.
constexpr SizeType c_allComponents = static_cast<SizeType>(-1);

/// loadPCAResultsWithAlignment on `threads` threads (at least one), reading the stream in
/// pieces of `pieceBytes` (grown for a longer line): small pieces put lines across their ends.
/// `components` as in loadPCAResultsForProjection.
PCABasisSet loadBasisInPieces(std::istream& in, SizeType threads, SizeType pieceBytes,
                              SizeType components = c_allComponents);
/// The same load one line at a time with std::getline, reading nothing beyond the sixth
/// block: the plain road that the one in pieces must equal.
PCABasisSet loadBasisByLines(std::istream& in);

}  // namespace detail
}  // namespace LAPACK
}  // namespace vexa

#endif  // VEXA_MATH_LAPACK_LINEARALGEBRAINTERNAL_H
