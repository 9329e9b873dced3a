// Reading PDB structures from a file's bytes held in memory, for the paths that read
// thousands of decoys. The reader's rules are those of readPDB (PDBUtil.h) without exception:
// the first block of atom records, ANISOU passed over, fields cut and trimmed in the fixed
// columns, one chain (or the chosen chains one after the other), hydrogens dropped on request,
// residues as runs of equal residue number, placeholders for gaps, the first alternate location
// per residue, atoms in name order, numbers with the prefix rules of the library's conversion,
// the naming by chain and the survey of what the file holds beside the structure. Only the road
// differs: no stream, no text table, fields as views into the buffer, plain decimal numbers
// converted in place. Any number the fast road does not take exactly (a sign "+", an exponent, a
// prefix "0x" or "0", "inf", text after the number, a zero byte) goes through the library's
// conversion, and any input that the table road refuses is handed to that road, so that the
// exception, its type and its message are exactly the table road's.
//
// All functions are reentrant: they keep no state between calls and may run on many threads
// at once.
#ifndef VEXA_MOLECULAR_PDB_PDBFASTREAD_H
#define VEXA_MOLECULAR_PDB_PDBFASTREAD_H

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "vexa/Math/Matrix.h"
#include "vexa/Molecular/Molecule.h"
#include "vexa/Molecular/PDB/PDBUtil.h"
#include "vexa/System/File.h"
#include "vexa/Util/RString.h"

namespace vexa {

// The bytes of a file come from readFileBytes and readRegularFileBytes (File.h), and the
// decompressed content of a structure file from readFileContent.

/// What readPDB(stream over `text`, name, resetResNum, sort) returns, or the exception it
/// raises, of the same type and with the same message. With a `chain` other than 0 or with
/// `dropped`: what readPDBStructure(stream over `text`, name, resetResNum, sort, chain,
/// dropped) returns and puts in `dropped`, or the exception it raises.
ProteinMolecule readPDBText(std::string_view text, const String& name, bool resetResNum, bool sort,
                            char chain = '\0', PDBDropped* dropped = nullptr);

/// What readPDBStructure(stream over `text`, name, resetResNum, sort, selection, dropped)
/// returns and puts in `dropped`, or the exception it raises.
ProteinMolecule readPDBText(std::string_view text, const String& name, bool resetResNum, bool sort,
                            const PDBSelection& selection, PDBDropped* dropped);

/// A cut of a structure as ProteinMolecule::extractData(start, end, atoms) makes it.
struct CutRange {
    /// `end` for a cut that runs to the last residue, whatever the chain's length.
    static constexpr SizeType c_toLastResidue = std::numeric_limits<SizeType>::max();

    SizeType start = 1;              ///< first residue, counted from 1
    SizeType end = c_toLastResidue;  ///< last residue, inclusive, clipped to the chain
    String atoms;                    ///< atom list as "protein::residues" gives it; empty: all
};

/// Into `out` (replacing its content): the coordinates x, y, z of every atom that
/// readPDB(stream over `text`, name, resetResNum, sort).extractData(cut.start, cut.end,
/// cut.atoms) keeps, in its order, which is the column that resizeCol(1) makes of that
/// matrix. Raises what that chain of calls raises, with the same message. `out` may be
/// reused from call to call to keep its memory. With a `chain` other than 0 or with
/// `dropped`, the structure is that of readPDBStructure(stream over `text`, name,
/// resetResNum, sort, chain, dropped), as in readPDBText.
void readPDBCutColumn(std::string_view text, const String& name, bool resetResNum, bool sort,
                      const CutRange& cut, std::vector<double>& out, char chain = '\0',
                      PDBDropped* dropped = nullptr);

/// The same for the structure that `selection` chooses, as in readPDBText.
void readPDBCutColumn(std::string_view text, const String& name, bool resetResNum, bool sort,
                      const CutRange& cut, std::vector<double>& out, const PDBSelection& selection,
                      PDBDropped* dropped);

/// The same as the projection loop reads a decoy: without renumbering and without sorting.
void readPDBCutColumn(std::string_view text, const String& name, const CutRange& cut,
                      std::vector<double>& out);

/// The same as a matrix, exactly as extractData then resizeCol(1) leave it: one column of
/// 3 values per kept atom, or a 0 x 3 matrix when no atom is kept.
Matrix<double> readPDBCut(std::string_view text, const String& name, bool resetResNum, bool sort,
                          const CutRange& cut, char chain = '\0', PDBDropped* dropped = nullptr);
Matrix<double> readPDBCut(std::string_view text, const String& name, bool resetResNum, bool sort,
                          const CutRange& cut, const PDBSelection& selection, PDBDropped* dropped);

}  // namespace vexa

#endif  // VEXA_MOLECULAR_PDB_PDBFASTREAD_H
