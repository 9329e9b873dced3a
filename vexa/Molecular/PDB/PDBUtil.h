// Reading protein structures from PDB text. Only atom coordinate records count: a line is
// one when it starts with "ATOM" (HETATM lines deliberately are not), and ANISOU lines inside
// a run of atom records are passed over. A run of atom records (a block) ends at the first
// other line, typically TER, HETATM, ENDMDL or END; each block becomes one ProteinMolecule
// with consecutive records of equal residue number grouped into residues. Also here: the
// single-line record reader, and the ensemble helpers that cut a list of molecules alike and
// gather their coordinates into one matrix, one structure per column.
//
// Beside the reader: the PDB writer (atom records and a closing TER record, nothing else),
// and the readers of structures stored as bare coordinates against a template molecule:
// matrix data files (MDF) and their tab-separated form, CRD files, one structure per row.
#ifndef VEXA_MOLECULAR_PDB_PDBUTIL_H
#define VEXA_MOLECULAR_PDB_PDBUTIL_H

#include <algorithm>
#include <cstddef>
#include <istream>
#include <iterator>
#include <list>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vexa/Exception/Throwable.h"
#include "vexa/InputOutput/IOUtilities.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Molecular/Molecule.h"
#include "vexa/System/File.h"
#include "vexa/Util/Iterator.h"
#include "vexa/Util/RString.h"

namespace vexa {

/// The fields of one atom record line, as the single-line reader fills them. Fields past
/// the end of a short line keep these defaults.
class PDBAtomData {
public:
    PDBAtomData() = default;
    PDBAtomData(const PDBAtomData&) = default;
    PDBAtomData(PDBAtomData&&) = default;
    PDBAtomData& operator=(const PDBAtomData&) = default;
    PDBAtomData& operator=(PDBAtomData&&) = default;
    virtual ~PDBAtomData();

    String record;              ///< columns 1-6
    Int serial = 0;             ///< 7-11
    String atom;                ///< 13-16
    Char altLoc = '\0';         ///< 17
    String residueName;         ///< 18-20
    Char chain = '\0';          ///< 22
    Int resNum = 0;             ///< 23-26
    Char insertionCode = '\0';  ///< 27
    Double x = 0.0;             ///< 31-38, Angstrom
    Double y = 0.0;             ///< 39-46
    Double z = 0.0;             ///< 47-54
    Double occupancy = 0.0;     ///< 55-60
    Double tempFactor = 0.0;    ///< 61-66
    String segmentIdentifier;   ///< 73-76
    String elementSymbol;       ///< 77-78
    String atomCharge;          ///< 79-80
};

/// The next block of atom records of the stream as a table of 16 trimmed text fields per
/// record (record name, serial, atom name, alternate location, residue name, chain, residue
/// number, insertion code, x, y, z, occupancy, temperature factor, segment, element,
/// charge), in file order. The line that ends the block is consumed. No rows at the end of
/// the stream or when the rest of it holds no atom record.
Matrix<RString> readPDBData(std::istream& inp);

/// The atom of table row `row`: its name, element symbol and x, y, z. A coordinate that is
/// not a number raises std::invalid_argument (std::out_of_range when out of range) naming
/// the field and the record.
Atom buildAtom(const Matrix<RString>& data, SizeType row);

/// One atom record line, trimmed first, so that columns count from its first non-blank
/// character. A line shorter than 6 or longer than 80 characters gives the default record;
/// otherwise every field that the line reaches is read. A numeric field that is not a
/// number raises std::invalid_argument (std::out_of_range when out of range).
PDBAtomData readPDBAtomData(const String& l);

/// The atom of a record: its name, element symbol and coordinates.
Atom buildAtom(const PDBAtomData& d);

/// buildAtom(readPDBAtomData(line)).
Atom readPDBAtom(const String& line);

/// The next block of the stream as one chain. It is named `name` + "_" + its chain
/// identifier, unless `name` already names that chain ("_A." or "_A_" inside it, or "_A" at
/// its end, for chain A); a blank chain is the character 0. With `resetResNum` the residues are
/// renumbered from 1 keeping the gaps, and
/// "_reNum" is added to the name; with `sort` the records are first ordered by residue
/// number, records of equal number keeping their file order. A block of more than one
/// chain raises IllegalArgumentException "Non-matching Chains"; residue numbers that go
/// down or come back raise "residue num out of order"; a negative residue number without
/// renumbering raises IllegalArgumentException naming it. No residues when the stream holds
/// no further atom record.
ProteinMolecule readPDB(std::istream& pdb, const String& name, bool resetResNum, bool sort);

/// What the reader's rules left out of one structure, so that a reading can say it once.
/// Records with insertion codes (52, 52A) share the residue of their number and, like any
/// second atom of a name a residue already holds, are not read when their atom name is taken;
/// a block ends at the first HETATM record, so that a selenomethionine in the middle of a
/// chain cuts it there. Atoms without a name and alternate locations not chosen are not
/// counted: those are the reader's choices, not losses of a rule.
struct PDBDropped {
    SizeType mergedAtoms = 0;    ///< records whose insertion code differs from that of the
                                 ///< record of the same atom name that the residue kept
    String mergedFirst;          ///< the first of them, as "52A into 52"
    SizeType sameNameAtoms = 0;  ///< other records of an atom name that the residue kept
    String sameNameFirst;        ///< the first of them, as "CA of residue 17"
    SizeType hetatmLine = 0;     ///< line (from 1) of the HETATM record that ended the block
    SizeType afterHetatm = 0;    ///< atom records after it, up to the first record that is
                                 ///< none of ATOM, HETATM and ANISOU (TER, ENDMDL, END)

    // What the structure is, and what the file holds beside it that was not read: chains of
    // the first model with amino-acid records and later models.
    std::string chainsRead;  ///< the chains of the structure, in its order
    SizeType atomsRead = 0;  ///< its atom records, hydrogens that the reading drops left out
    bool aminoAcids = true;  ///< whether a residue of it is an amino acid (singleLetterProteinCode)
    std::string chainsLeft;  ///< chains of the first model, not read, with an ATOM record of an
                             ///< amino acid, in file order
    SizeType atomsLeft = 0;  ///< their ATOM records
    SizeType models = 0;     ///< MODEL records of the file

    /// Whether any atom record was left out.
    bool any() const { return mergedAtoms + sameNameAtoms + afterHetatm > 0; }
    /// Whether the structure holds no amino acid or the file holds chains or models not read.
    bool leftOut() const {
        return atomsRead > 0 && (!aminoAcids || !chainsLeft.empty() || models > 1);
    }
    bool operator==(const PDBDropped& o) const;
};

/// Which atoms of a file make its structure. Without chains: the first block of atom records,
/// of one chain. With chains: every chain of the list in its order, each the run of ATOM
/// records of that chain from its first record in the file up to the first line that is not an
/// ATOM (or ANISOU) record of it (another chain's record, TER, HETATM, ENDMDL, END), whether or
/// not TER records separate the chains. The residues of a later chain keep their numbers when
/// its first number is above the last residue number of the chains before it; otherwise they
/// are numbered on after them (its number n becomes that last number + n). With
/// `dropHydrogens`, hydrogen atom records (isHydrogenRecord in the reader's rules: element
/// "H", or a blank element and a name whose first character other than a digit is "H") are
/// not read, as if absent.
struct PDBSelection {
    std::string chains;  ///< chain identifiers, in the order the structure takes them
    bool dropHydrogens = false;
};

/// One warning line for the file `file` (without a line end), naming every rule that dropped
/// atoms and how many, e.g. "1A8O.pdb: block ended by HETATM at line 412; 268 atom records
/// after it not read"; empty when nothing was dropped.
String describeDropped(const String& file, const PDBDropped& dropped);

/// The structure of a whole file's stream as the program takes it: with `chain` 0 the first
/// block, as readPDB reads it; otherwise the records of chain `chain` as PDBSelection takes a
/// chain (the run of its ATOM records from its first one, read as readPDB reads a block).
/// IllegalArgumentException "No atom records of chain " + `chain` + " in " + `name` when the
/// stream holds none. With `dropped`, what the rules left out of the structure is put there,
/// and what the stream holds beside it; the stream is read to its end.
ProteinMolecule readPDBStructure(std::istream& pdb, const String& name, bool resetResNum, bool sort,
                                 char chain, PDBDropped* dropped);

/// The structure of a whole file's stream as `selection` chooses it (PDBSelection): with no
/// chains and without dropping hydrogens, readPDBStructure(pdb, name, resetResNum, sort, 0,
/// dropped). IllegalArgumentException "No atom records of chain " + c + " in " + `name` for the
/// first chain c of the list that the file does not hold. With `dropped`, the stream is read to
/// its end, for what it holds beside the structure.
ProteinMolecule readPDBStructure(std::istream& pdb, const String& name, bool resetResNum, bool sort,
                                 const PDBSelection& selection, PDBDropped* dropped);

/// One warning line for the file `file` (without a line end) when dropped.leftOut(): what was
/// read and what was not, e.g. "1tii.pdb: chain A read (740 atoms); chains B, C not read (1,429
/// atoms); protein::chain chooses chains; models 2-20 not read; protein::models chooses
/// models"; empty otherwise.
String describeLeftOut(const String& file, const PDBDropped& dropped);

/// Every block of the stream that holds atoms, each as readPDB reads it, in stream order.
std::vector<ProteinMolecule> scanPDB(std::istream& pdb, const String& name, bool resetResNum,
                                     bool sort);

/// One residue from the table rows `rowStart` to `rowEnd` - 1, which must share one residue
/// number (IllegalArgumentException otherwise). Of the alternate locations only the one met
/// first stays, with every atom that has none; of two atoms of the same name the first.
ProteinResidue buildProteinResidue(const Matrix<RString>& data, SizeType rowStart, SizeType rowEnd);

/// The whole content of a structure file, decompressed when its name ends ".gz": what
/// readFileContent (File.h) gives, with its failures.
inline std::string readStructureFileText(const File& file) { return readFileContent(file); }

/// One molecule per File of the range (every block of each file with `scan`), each named
/// after its file name without extension (and without ".gz" before it), in file order. A
/// failure in any file ends the call with that failure (openForReading's for a file that
/// cannot be opened); the file is closed either way.
template <class It>
std::vector<ProteinMolecule> readListOfPDBs(const Iterator<It, std::forward_iterator_tag>& it,
                                            bool scan, bool renum, bool sort) {
    std::vector<ProteinMolecule> molecules;
    for (; it.hasNext(); it++) {
        const File& f = it.value();
        const String name = f.getUncompressedNameNoExt();
        std::istringstream uncompressed;
        if (f.isGzipped()) uncompressed.str(readFileContent(f));
        // A file that exists but cannot be opened (no permission) would read as a structure
        // without atoms and surface much later as an unrelated mismatch.
        std::istream& in =
            f.isGzipped() ? static_cast<std::istream&>(uncompressed) : openForReading(f);
        try {
            if (scan) {
                for (ProteinMolecule& m : scanPDB(in, name, renum, sort)) {
                    molecules.push_back(std::move(m));
                }
            } else {
                molecules.push_back(readPDB(in, name, renum, sort));
            }
        } catch (...) {
            f.closeFile();
            throw;
        }
        f.closeFile();
    }
    return molecules;
}

/// Cuts every molecule of the range alike: residues `start` to `end`, then the atoms of
/// the list `res` (ProteinMolecule::subset).
template <class It>
void massSubsetProteinMol(const Iterator<It, std::forward_iterator_tag>& it, UWord start, UWord end,
                          const String& res) {
    for (; it.hasNext(); it++) it.value().subset(start, end, res, false);
}

/// The names of the molecules of the range and their coordinate matrix: one column per
/// molecule, filled from its coordinate view, so that row k holds the same coordinate of
/// the k-th atom of every structure. An empty range raises IllegalArgumentException, and so
/// does a molecule whose atom count differs from the first one's ("Atom sizes do not match
/// for " and its name, then its count of atoms and that of the first molecule).
template <class Iter>
std::pair<std::vector<RString>, Matrix<double>> buildCoordMatrixByCol(
    const Iterator<Iter, std::forward_iterator_tag>& it) {
    if (it.empty()) throw IllegalArgumentException("", "", "");
    const SizeType structures = it.size();
    const SizeType coordinates = 3 * it.value().numAtoms();
    const String first = it.value().name();
    Matrix<double> coords(coordinates, structures);
    coords.fill(0.0);
    std::vector<RString> names;
    names.reserve(structures);
    for (SizeType i = 0; it.hasNext(); ++i, it++) {
        const ProteinMolecule& m = it.value();
        if (3 * m.numAtoms() != coordinates) {
            throw IllegalArgumentException("Atom sizes do not match for " + m.name() + ": " +
                                               std::to_string(m.numAtoms()) + " atoms, " +
                                               std::to_string(coordinates / 3) + " in " + first,
                                           "", "");
        }
        coords.importDataCol(i, m.beginCoord(), m.endCoord());
        names.push_back(m.name());
    }
    return std::make_pair(std::move(names), std::move(coords));
}

// ---------------------------------------------------------------------------------------------
// Writing PDB atom records.

/// Writes every residue of `mol` that is not a placeholder (named "Xaa") as atom records,
/// serials counting from 1, then "TER\n"; returns `out`.
std::ostream& writePDB(std::ostream& out, const ProteinMolecule& mol);

/// Writes the atoms of `pr` in name order, serials from `startAtomNum`, with occupancy 1 and
/// temperature factor 0; returns the serial after the last one used.
UInt writePDBResidue(std::ostream& out, const ProteinResidue& pr, UInt startAtomNum, char chain);

/// Writes the record of `a`; its element column is the first character of its symbol.
void writePDBAtom(std::ostream& out, const Atom& a, UInt atomNum, const String& res, char chain,
                  UInt resNum, Double occu, Double temp);

/// One atom record with its line end. A coordinate beyond +-999 is written as 0 so that it
/// keeps its eight columns; names are upper-cased, the residue name cut to three characters,
/// the atom name to four. A chain or element of code 0 is written as a blank. Numbers wider
/// than their columns widen the line.
String writePDBAtom(UInt atomNum, const String& atom, const String& res, char chain, UInt resNum,
                    Double x, Double y, Double z, char atomType, Double occu, Double temp);

/// The same with the residue given by its one-letter code (threeLetterProteinCode).
String writePDBAtom(UInt atomNum, const String& atom, char res, char chain, UInt resNum, Double x,
                    Double y, Double z, char atomType, Double occu, Double temp);

// ---------------------------------------------------------------------------------------------
// Matrix data files, CRD files and molecules rebuilt from coordinates.

/// Reads a matrix data file: a header line with the row count R and the column count C, then
/// data lines of k * C values each (k >= 1), which fill k rows; reading stops after R rows.
/// Fields are cut at the whole text `delm`, and an empty field reads as 0. IOException
/// "Improper MDF file:" + the count for a data line whose value count is not a multiple of
/// C; IOException for a header that gives no R and C above 0, and for data that ends before
/// R rows. A field that is not a number fails with the conversion's exception.
template <class T>
Matrix<T> readMatrixDataFile(std::istream& inp, const String& delm) {
    std::string header;
    if (inp.good()) std::getline(inp, header);
    const std::vector<SizeType> shape = StringUtil::split<SizeType>(header, delm, false, true);
    if (shape.size() < 2 || shape[1] == 0) {
        throw IOException(
            "Improper MDF header: expected a row count and a column count above 0, read \"" +
                header + "\"",
            "", "");
    }
    const SizeType rows = shape[0];
    const SizeType cols = shape[1];
    // The values are gathered before the matrix is made, so that a header promising more
    // than the data holds fails on the data instead of claiming its memory up front.
    std::vector<T> values;
    SizeType filled = 0;
    while (filled < rows) {
        if (!inp.good()) {
            throw IOException("Improper MDF file: the data ends after " +
                                  StringUtil::toString(filled) + " of " +
                                  StringUtil::toString(rows) + " rows",
                              "", "");
        }
        std::vector<T> line = readDSVLine<T>(inp, delm, false);
        if (line.size() % cols != 0) {
            throw IOException("Improper MDF file:" + StringUtil::toString(line.size()), "", "");
        }
        const SizeType take = std::min(line.size() / cols, rows - filled);
        values.insert(values.end(), line.begin(),
                      line.begin() + static_cast<std::ptrdiff_t>(take * cols));
        filled += take;
    }
    Matrix<T> m(rows, cols);
    m.importData(values.begin(), values.end());
    return m;
}

/// One molecule per row of the CRD stream (an MDF separated by tabs): a copy of `tmp` named
/// `indexStart` + the row number, with the row's values as coordinates in the order of the
/// coordinate view. IllegalArgumentException "Atoms to rebuild CRD don't match. Wrong tmp
/// File?" unless every row holds 3 values per atom of `tmp`.
std::vector<ProteinMolecule> readCRDFile(std::istream& crd, const ProteinMolecule& tmp,
                                         SizeType indexStart);

/// The same with the template read from the PDB stream `tmpPDB` (its first block).
std::vector<ProteinMolecule> readCRDFile(std::istream& crd, std::istream& tmpPDB,
                                         SizeType indexStart);

/// One copy of `tmp` per column of `m`, named by the column number from 0, with the column
/// as coordinates. IllegalArgumentException unless `m` has 3 rows per atom of `tmp`.
std::vector<ProteinMolecule> rebuildProteinMoleculesFromCol(const Matrix<double>& m,
                                                            const ProteinMolecule& tmp);

/// One copy of `tmp` per row of `m`, named by the row number from 0, with the row as
/// coordinates. IllegalArgumentException unless `m` has 3 columns per atom of `tmp`.
std::vector<ProteinMolecule> rebuildProteinMoleculesFromRow(const Matrix<double>& m,
                                                            const ProteinMolecule& tmp);

/// The structures that `file` holds, by its extension (ignoring case): ".pdb" read with
/// scanPDB (`scan`) or readPDB, named after the file without extension; ".crd" read against
/// `tmp` unless `tmp` is empty; ".lst" a list of paths, one per line, each read by this
/// function; a directory has every entry that is not a directory read by this function.
/// Anything else adds nothing. IllegalArgumentException "File " + path + " does not exit"
/// for a missing path, IOException for a file that cannot be opened and for a list that
/// leads back to itself; the readers' failures end the whole call.
std::list<ProteinMolecule> readProteinData(const File& file, bool scan, bool renum, bool sort,
                                           const ProteinMolecule& tmp);

/// readProteinData(file, true, false, false, tmp).
std::list<ProteinMolecule> readProteinData(const File& file, const ProteinMolecule& tmp);

}  // namespace vexa

#endif  // VEXA_MOLECULAR_PDB_PDBUTIL_H
