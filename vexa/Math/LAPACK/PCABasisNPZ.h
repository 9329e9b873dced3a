// The basis in NumPy's archive format (.npz): a zip of .npy arrays, one per matrix of the
// basis, so that other tools read it without a parser of their own and it loads far faster
// than the text file. The arrays are "avg", "results", "sDiag", "u", "v" and "alignment",
// each little-endian float64 in C order, holding the very same doubles as the basis: avg
// M x 1, sDiag 1 x K, alignment M x 1, and of the others only the K = min(M, N) axes that
// carry variance, the thin basis (u M x K with one axis per column, results N x K, v N x K;
// the text file holds all M axes): `numpy.load(path)["u"][:, :3]` are the first three axes.
// Beside them, when the basis names its atoms, one entry per atom: "atom_chain",
// "atom_resnum" (int64), "atom_icode", "atom_resname" and "atom_name", and "cut", the cut's
// options as (key, value) rows; the names are NumPy unicode arrays ('<U'), which numpy.load
// reads without allow_pickle. Entries are stored uncompressed unless asked otherwise.
#ifndef VEXA_MATH_LAPACK_PCABASISNPZ_H
#define VEXA_MATH_LAPACK_PCABASISNPZ_H

#include <string>

#include "vexa/Math/LAPACK/PCABasisSet.h"

namespace vexa {
namespace LAPACK {

/// True when `path` ends in ".npz" (case-sensitively): such a basis file is an archive.
bool isNPZPath(const std::string& path);

/// Writes the basis to the archive `path` (replaced when it exists; a failed write leaves the
/// old file as it was). `compress` deflates the entries. IOException naming the file when
/// it cannot be written.
void writePCABasisNPZ(const std::string& path, const PCABasisSet& b, bool compress = false);

/// Reads a basis archive, as written above or by numpy.savez / savez_compressed, with a full
/// or a thin basis, with the atoms' names or without. 1-D arrays are taken for avg and
/// alignment as columns and for sDiag as a row. Nothing is allocated for the arrays before
/// every header has been read and checked. IOException when the file cannot be read as a zip
/// archive or an entry is damaged (also one whose size, as the zip directory claims it, is
/// more than the archive's bytes could give); IllegalArgumentException when two entries have
/// the same name, an array is missing, not float64, in Fortran order, or of a shape that does
/// not fit the others, when the arrays need more than the machine's memory, or when the atoms'
/// names are not one of each per atom. Every message starts with the file's path.
PCABasisSet loadPCABasisNPZ(const std::string& path);

}  // namespace LAPACK
}  // namespace vexa

#endif  // VEXA_MATH_LAPACK_PCABASISNPZ_H
