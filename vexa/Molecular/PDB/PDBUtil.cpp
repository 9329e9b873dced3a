// The PDB reader. A block of atom records is read in one pass into a table of text fields
// (fixed columns of the PDB format), then walked once: consecutive records of one residue
// number form a residue, and the residues go into the chain in order. What the files of
// real users contain, and how it is taken:
// - Rosetta decoys, PDB entries and molecular dynamics output alike: header lines, HETATM,
//   TER, MODEL/ENDMDL and END records. Lines before the first atom record are passed over;
//   the first other line after it ends the block.
// - CRLF line ends and lines cut short before column 80: every field is trimmed, and a
//   field past the end of a line is empty.
// - Four-character residue names that molecular dynamics tools write into columns 18-21
//   (HISE, NALA) are read whole; they are no standard amino acid and get the code 'X'.
// - Insertion codes (52, 52A) are not looked at: such records share one residue, and of two
//   atoms of the same name the first stays. What that drops, and the atom records that a
//   HETATM in the middle of a chain cuts off, is counted for the reading of a whole file, so
//   that the program can say it once per file.
// - Docking and interface outputs hold several chains separated by TER records, Rosetta
//   antibody models and MDAnalysis frames hold them back to back without TER; the reading of
//   a whole file can take chosen chains, each the run of its own records, one after the other.
//   What the file holds beside the structure (other chains, later models) is counted for the
//   warning of what a reading leaves out.
// - Hydrogens can be left out, by element or, with a blank element, by name.
// - Gzip-compressed files (names ending ".gz") are read decompressed.
// - Alternate locations: per residue, the first alternate location met stays, together with
//   every atom that has none.
// - An empty element column gives an atom without symbol.
// A numeric field that is not a number ends the read with the standard invalid-argument
// error (out-of-range for a number too large), whose message names the structure, the
// field, its text and the record.
//
// The writer produces the columns the reader takes (the segment and charge columns stay
// blank) with the C format of atom records. It departs from the format's usual alignment
// only where the format has no room: coordinates beyond +-999 are written as 0.
//
// Bare-coordinate files are read against a template molecule: one structure per row, its
// values in the order of the coordinate view (residue by residue, atoms in name order,
// x, y, z). List files and directories are read entry by entry; a list that leads back to
// itself is refused rather than read without end.
#include "vexa/Molecular/PDB/PDBUtil.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

#include "vexa/InputOutput/IOUtilities.h"
#include "vexa/Math/MatrixUtilites.h"
#include "vexa/Molecular/PDB/PDBFastRead.h"
#include "vexa/Molecular/PDB/PDBRules.h"
#include "vexa/Util/Conversion.h"

namespace vexa {

namespace {

// Field widths of an atom record in column order; they add up to the 80 columns of a line.
constexpr unsigned int c_atomFieldWidths[] = {6, 6, 4, 1, 4, 1, 4, 4, 8, 8, 8, 6, 12, 4, 2, 2};

// Table columns that the reader uses.
constexpr SizeType c_colSerial = 1;
constexpr SizeType c_colAtom = 2;
constexpr SizeType c_colAltLoc = 3;
constexpr SizeType c_colResidueName = 4;
constexpr SizeType c_colChain = 5;
constexpr SizeType c_colResNum = 6;
constexpr SizeType c_colInsertion = 7;
constexpr SizeType c_colX = 8;
constexpr SizeType c_colY = 9;
constexpr SizeType c_colZ = 10;
constexpr SizeType c_colElement = 14;

bool startsWith(const std::string& line, const char* prefix, SizeType n) {
    return line.compare(0, n, prefix) == 0;
}

/// Where a table row comes from, for messages: "atom CA of residue 5 (serial 17)", leaving
/// out what the record leaves blank.
std::string describeRow(const Matrix<RString>& data, SizeType row) {
    const RString& atom = data(row, c_colAtom);
    const RString& residue = data(row, c_colResNum);
    const RString& serial = data(row, c_colSerial);
    std::string where = atom.empty() ? std::string("unnamed atom") : "atom " + atom;
    if (!residue.empty()) where += " of residue " + residue;
    if (!serial.empty()) where += " (serial " + serial + ")";
    return where;
}

[[noreturn]] void badNumber(const std::string& context, const char* field, const std::string& text,
                            const std::string& where, const std::exception& e, bool range) {
    std::string message = context.empty() ? std::string() : context + ": ";
    message += field;
    message += " \"" + text + "\"";
    if (!where.empty()) message += " of " + where;
    if (range) {
        message += " is out of range (" + std::string(e.what()) + ")";
        throw std::out_of_range(message);
    }
    message += text.empty() ? " is blank" : " is not a number";
    message += " (" + std::string(e.what()) + ")";
    throw std::invalid_argument(message);
}

/// `convert<T>` of a table field, with a message that says which field of which record
/// failed; the error types stay those of the conversion.
template <class T>
T tableNumber(const Matrix<RString>& data, SizeType row, SizeType col, const char* field,
              const std::string& context) {
    const RString& text = data(row, col);
    try {
        return convert<T>(text);
    } catch (const std::invalid_argument& e) {
        badNumber(context, field, text, describeRow(data, row), e, false);
    } catch (const std::out_of_range& e) {
        badNumber(context, field, text, describeRow(data, row), e, true);
    }
}

/// `convert<T>` of a field of a single line; `line` is quoted in the message.
template <class T>
T lineNumber(const String& text, const char* field, const String& line) {
    try {
        return convert<T>(text);
    } catch (const std::invalid_argument& e) {
        badNumber("PDB atom line \"" + line + "\"", field, text, "", e, false);
    } catch (const std::out_of_range& e) {
        badNumber("PDB atom line \"" + line + "\"", field, text, "", e, true);
    }
}

Atom atomFromRow(const Matrix<RString>& data, SizeType row, const std::string& context) {
    Atom a(data(row, c_colAtom));
    a.setSymbol(data(row, c_colElement));
    a.setX(tableNumber<double>(data, row, c_colX, "x coordinate", context));
    a.setY(tableNumber<double>(data, row, c_colY, "y coordinate", context));
    a.setZ(tableNumber<double>(data, row, c_colZ, "z coordinate", context));
    return a;
}

/// Counts the record `row` into `dropped` when the residue already keeps an atom of its name
/// (one of `kept`); otherwise it joins `kept`. A record without atom name is never held.
void noteRecord(const Matrix<RString>& data, SizeType row, long fileNumber,
                std::vector<SizeType>& kept, PDBDropped& dropped) {
    const RString& atom = data(row, c_colAtom);
    if (atom.empty()) return;
    for (SizeType k : kept) {
        if (data(k, c_colAtom) != atom) continue;
        pdbrules::countDropped(dropped, atom, fileNumber, convert<char>(data(row, c_colInsertion)),
                               convert<char>(data(k, c_colInsertion)));
        return;
    }
    kept.push_back(row);
}

/// The residue of rows `rowStart` to `rowEnd` - 1, numbered `number`. With `checkNumbers`
/// every row must carry that number (IllegalArgumentException otherwise); the caller that
/// grouped the rows by number already knows they do. With `dropped`, the records left out
/// for a name the residue already holds are counted there (`fileNumber` is the number the
/// file gives the residue).
ProteinResidue residueFromRows(const Matrix<RString>& data, SizeType rowStart, SizeType rowEnd,
                               SizeType number, const std::string& context, bool checkNumbers,
                               long fileNumber = 0, PDBDropped* dropped = nullptr) {
    ProteinResidue residue;
    residue.setName(data(rowStart, c_colResidueName));
    residue.setResidueNumber(number);
    pdbrules::FirstAltLoc altLocs;
    std::vector<SizeType> kept;
    for (SizeType row = rowStart; row < rowEnd; ++row) {
        if (checkNumbers && tableNumber<unsigned long>(data, row, c_colResNum, "residue number",
                                                       context) != number) {
            throw IllegalArgumentException("", "", "");
        }
        const RString& altLoc = data(row, c_colAltLoc);
        if (!altLoc.empty() && !altLocs.keeps(altLoc[0])) continue;
        residue.addAtom(atomFromRow(data, row, context));
        if (dropped != nullptr) noteRecord(data, row, fileNumber, kept, *dropped);
    }
    return residue;
}

}  // namespace

PDBAtomData::~PDBAtomData() = default;

namespace {

/// Where the reading of a stream stands: the lines read so far, and whether the line that
/// ended the last block is a HETATM record.
struct BlockReading {
    SizeType line = 0;
    bool endedByHetatm = false;
};

Matrix<RString> readBlock(std::istream& inp, BlockReading& at) {
    std::vector<RString> lines;
    std::string line;
    bool started = false;
    at.endedByHetatm = false;
    while (inp.good()) {
        std::getline(inp, line);
        ++at.line;
        if (startsWith(line, "ATOM", 4)) {
            lines.emplace_back(line);
            started = true;
        } else if (startsWith(line, "ANISOU", 6)) {
            continue;
        } else if (started) {
            at.endedByHetatm = startsWith(line, "HETATM", 6);
            break;
        }
    }
    return readFixedWidth(lines.begin(), lines.end(), std::begin(c_atomFieldWidths),
                          std::end(c_atomFieldWidths));
}

/// The atom records after a block ended by HETATM, up to the first line that is none of
/// ATOM, HETATM and ANISOU: the rest of a chain that a hetero residue cut off.
SizeType countAfterHetatm(std::istream& inp, BlockReading& at) {
    SizeType atoms = 0;
    std::string line;
    while (inp.good()) {
        std::getline(inp, line);
        ++at.line;
        if (startsWith(line, "ATOM", 4)) {
            ++atoms;
        } else if (!startsWith(line, "HETATM", 6) && !startsWith(line, "ANISOU", 6)) {
            break;
        }
    }
    return atoms;
}

}  // namespace

Matrix<RString> readPDBData(std::istream& inp) {
    BlockReading at;
    return readBlock(inp, at);
}

Atom buildAtom(const Matrix<RString>& data, SizeType row) { return atomFromRow(data, row, ""); }

PDBAtomData readPDBAtomData(const String& l) {
    PDBAtomData d;
    const String t = StringUtil::trim(l);
    const SizeType len = t.size();
    if (len < 6 || len > 80) return d;
    // Columns count from 1 and both ends are included, as in the format's description.
    auto text = [&t](SizeType first, SizeType last) {
        return StringUtil::trim(RString(t, first - 1, last - first + 1));
    };
    d.record = text(1, 6);
    if (len >= 11) d.serial = lineNumber<int>(text(7, 11), "serial number", t);
    if (len >= 16) d.atom = text(13, 16);
    if (len >= 17) d.altLoc = t[16];
    if (len >= 20) d.residueName = text(18, 20);
    if (len >= 22) d.chain = t[21];
    if (len >= 26) d.resNum = lineNumber<int>(text(23, 26), "residue number", t);
    if (len >= 27) d.insertionCode = t[26];
    if (len >= 38) d.x = lineNumber<double>(text(31, 38), "x coordinate", t);
    if (len >= 46) d.y = lineNumber<double>(text(39, 46), "y coordinate", t);
    if (len >= 54) d.z = lineNumber<double>(text(47, 54), "z coordinate", t);
    if (len >= 60) d.occupancy = lineNumber<double>(text(55, 60), "occupancy", t);
    if (len >= 66) d.tempFactor = lineNumber<double>(text(61, 66), "temperature factor", t);
    if (len >= 76) d.segmentIdentifier = text(73, 76);
    if (len >= 78) d.elementSymbol = text(77, 78);
    if (len == 80) d.atomCharge = text(79, 80);
    return d;
}

Atom buildAtom(const PDBAtomData& d) {
    Atom a(d.atom);
    a.setSymbol(d.elementSymbol);
    a.setX(d.x);
    a.setY(d.y);
    a.setZ(d.z);
    return a;
}

Atom readPDBAtom(const String& line) { return buildAtom(readPDBAtomData(line)); }

namespace {

ProteinMolecule moleculeFromTable(Matrix<RString> data, const String& name, bool resetResNum,
                                  bool sort, PDBDropped* dropped) {
    const SizeType rows = data.rows();
    if (rows == 0) return ProteinMolecule(name);

    if (sort) {
        // Every residue number is read once up front, so that a bad one is reported by field
        // and record rather than from inside the sort. The sort is stable: the order of a
        // residue's records decides which alternate location and which of two equally named
        // atoms stay, and it must remain the file's.
        for (SizeType r = 0; r < rows; ++r) {
            tableNumber<long>(data, r, c_colResNum, "residue number", name);
        }
        data = sortMatrixByRow<long>(data, c_colResNum, std::less<long>());
    }
    auto residueNumber = [&](SizeType r) {
        return tableNumber<long>(data, r, c_colResNum, "residue number", name);
    };

    const char chain = convert<char>(data(0, c_colChain));
    ProteinMolecule molecule(name, chain);
    molecule.setName(pdbrules::moleculeName(name, chain, resetResNum));

    const long first = residueNumber(0);
    const long offset = resetResNum ? first - 1 : 0;
    SizeType resStart = 0;
    long resNum = first;
    auto addResidue = [&](SizeType rowEnd) {
        molecule.addResidue(
            residueFromRows(data, resStart, rowEnd, static_cast<SizeType>(resNum - offset), name,
                            /*checkNumbers=*/false, resNum, dropped),
            false);
    };
    for (SizeType r = 0; r < rows; ++r) {
        const long curResNum = residueNumber(r);
        if (convert<char>(data(r, c_colChain)) != chain) {
            throw IllegalArgumentException("Non-matching Chains", "", "");
        }
        if (curResNum != resNum) {
            addResidue(r);
            resStart = r;
            resNum = curResNum;
        }
        // Residue numbers count from 1. A negative number is refused here, with the record
        // that carries it; 0 passes and is refused by addResidue as out of order. Renumbering
        // takes the first number to 1 whatever it is, 0 and negative ones included, so a
        // renumbered number falls below 1 only when the numbers went down.
        if (curResNum - offset < 0) {
            if (resetResNum) throw IllegalArgumentException("residue num out of order", "", "");
            throw IllegalArgumentException(
                "Negative residue number " + std::to_string(curResNum) + " in " + name + ", " +
                    describeRow(data, r) + ": residue numbers below 1 need renumbering on reading",
                "", "");
        }
        if (r + 1 == rows) addResidue(rows);
    }
    return molecule;
}

}  // namespace

ProteinMolecule readPDB(std::istream& pdb, const String& name, bool resetResNum, bool sort) {
    return moleculeFromTable(readPDBData(pdb), name, resetResNum, sort, nullptr);
}

bool PDBDropped::operator==(const PDBDropped& o) const {
    return mergedAtoms == o.mergedAtoms && mergedFirst == o.mergedFirst &&
           sameNameAtoms == o.sameNameAtoms && sameNameFirst == o.sameNameFirst &&
           hetatmLine == o.hetatmLine && afterHetatm == o.afterHetatm &&
           chainsRead == o.chainsRead && atomsRead == o.atomsRead && aminoAcids == o.aminoAcids &&
           chainsLeft == o.chainsLeft && atomsLeft == o.atomsLeft && models == o.models;
}

namespace {

std::string atomRecords(SizeType n) {
    return std::to_string(n) + (n == 1 ? " atom record" : " atom records");
}

}  // namespace

namespace {

/// n with a comma every three digits, as "4,729".
std::string grouped(SizeType n) {
    std::string digits = std::to_string(n);
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

std::string chainList(const std::string& chains) {
    std::string list;
    for (char c : chains) {
        if (!list.empty()) list += ", ";
        list += c == '\0' ? std::string("(blank)") : std::string(1, c);
    }
    return (chains.size() == 1 ? "chain " : "chains ") + list;
}

std::string atoms(SizeType n) { return grouped(n) + (n == 1 ? " atom" : " atoms"); }

}  // namespace

String describeLeftOut(const String& file, const PDBDropped& dropped) {
    if (!dropped.leftOut()) return String();
    std::string line =
        file + ": " + chainList(dropped.chainsRead) + " read (" + atoms(dropped.atomsRead) + ")";
    if (!dropped.aminoAcids) line += ", which holds no amino acid residue";
    if (!dropped.chainsLeft.empty()) {
        line += "; " + chainList(dropped.chainsLeft) + " not read (" + atoms(dropped.atomsLeft) +
                "); protein::chain chooses chains";
    }
    if (dropped.models > 1) {
        line += "; model";
        line += dropped.models == 2 ? std::string(" 2") : "s 2-" + std::to_string(dropped.models);
        line += " not read; protein::models chooses models";
    }
    return line;
}

String describeDropped(const String& file, const PDBDropped& dropped) {
    std::vector<std::string> parts;
    if (dropped.mergedAtoms > 0) {
        parts.push_back("residues with insertion codes merged into the residue of their number (" +
                        dropped.mergedFirst + "); " + atomRecords(dropped.mergedAtoms) +
                        " of names the residue already had not read");
    }
    if (dropped.sameNameAtoms > 0) {
        parts.push_back("second atoms of the same name in a residue (" + dropped.sameNameFirst +
                        "); " + atomRecords(dropped.sameNameAtoms) + " not read");
    }
    if (dropped.afterHetatm > 0) {
        parts.push_back("block ended by HETATM at line " + std::to_string(dropped.hetatmLine) +
                        "; " + atomRecords(dropped.afterHetatm) + " after it not read");
    }
    if (parts.empty()) return String();
    String line = file + ": " + parts[0];
    for (SizeType i = 1; i < parts.size(); ++i) line += "; " + parts[i];
    return line;
}

namespace {

/// The rows of `data` that are no hydrogen records.
Matrix<RString> withoutHydrogens(const Matrix<RString>& data) {
    std::vector<SizeType> kept;
    for (SizeType r = 0; r < data.rows(); ++r) {
        if (!pdbrules::isHydrogenRecord(data(r, c_colAtom), data(r, c_colElement))) {
            kept.push_back(r);
        }
    }
    Matrix<RString> rows(kept.size(), data.cols());
    for (SizeType k = 0; k < kept.size(); ++k) {
        for (SizeType c = 0; c < data.cols(); ++c) rows(k, c) = data(kept[k], c);
    }
    return rows;
}

/// Notes into `dropped` the records `data` of a chain of the structure (hydrogens dropped
/// already): their count, and whether one of them is of an amino acid, into `amino`.
void noteRead(const Matrix<RString>& data, PDBDropped& dropped, bool& amino) {
    dropped.atomsRead += data.rows();
    for (SizeType r = 0; r < data.rows() && !amino; ++r) {
        amino = pdbrules::isAminoAcid(data(r, c_colResidueName));
    }
}

/// The chain identifier of an atom record line, as the table has it.
char lineChain(const std::string& line) {
    if (line.size() <= 21) return '\0';
    return convert<char>(StringUtil::trim(RString(line.substr(21, 1))));
}

/// The records of chain `chain` in `text`: the ATOM records of that chain from its first one
/// up to the first line that is neither such a record nor ANISOU. With `dropped`, a run ended
/// by HETATM has that line (the first of the structure) and the records of the chain after it,
/// up to the first line that is none of ATOM, HETATM and ANISOU or a record of another chain,
/// counted there.
Matrix<RString> chainRecords(const std::string& text, char chain, PDBDropped* dropped) {
    std::istringstream in(text);
    std::vector<RString> lines;
    std::string line;
    SizeType number = 0;
    enum { before, inside, after } state = before;
    while (std::getline(in, line)) {
        ++number;
        const bool atom = startsWith(line, "ATOM", 4);
        if (state == before) {
            if (atom && lineChain(line) == chain) {
                lines.emplace_back(line);
                state = inside;
            }
        } else if (state == inside) {
            if (atom && lineChain(line) == chain) {
                lines.emplace_back(line);
            } else if (startsWith(line, "ANISOU", 6)) {
                continue;
            } else if (dropped != nullptr && startsWith(line, "HETATM", 6)) {
                if (dropped->hetatmLine == 0) dropped->hetatmLine = number;
                state = after;
            } else {
                break;
            }
        } else if (atom) {
            if (lineChain(line) != chain) break;
            ++dropped->afterHetatm;
        } else if (!startsWith(line, "HETATM", 6) && !startsWith(line, "ANISOU", 6)) {
            break;
        }
    }
    return readFixedWidth(lines.begin(), lines.end(), std::begin(c_atomFieldWidths),
                          std::end(c_atomFieldWidths));
}

bool isPlaceholder(const ProteinResidue& r) { return r.size() == 0 && r.getName() == "Xaa"; }

/// The structure of the chains `selection.chains` of `text`, chain after chain.
ProteinMolecule chosenChains(const std::string& text, const String& name, bool resetResNum,
                             bool sort, const PDBSelection& selection, PDBDropped* dropped) {
    const std::string& chains = selection.chains;
    ProteinMolecule all(pdbrules::moleculeName(name, chains, resetResNum), chains[0]);
    bool amino = false;
    if (dropped != nullptr) dropped->chainsRead = chains;
    for (char chain : chains) {
        Matrix<RString> data = chainRecords(text, chain, dropped);
        if (selection.dropHydrogens) data = withoutHydrogens(data);
        if (data.rows() == 0) pdbrules::throwNoSuchChain(name, chain);
        if (dropped != nullptr) {
            noteRead(data, *dropped, amino);
            dropped->aminoAcids = amino;
        }
        const ProteinMolecule m =
            moleculeFromTable(std::move(data), name, resetResNum, sort, dropped);
        if (chains.size() == 1) return m;
        SizeType first = 1;
        while (first < m.length() && isPlaceholder(m.getResidue(first))) ++first;
        const long offset = pdbrules::chainOffset(static_cast<long>(first), all.length());
        for (SizeType n = first; n <= m.length(); ++n) {
            ProteinResidue r = m.getResidue(n);
            if (isPlaceholder(r)) continue;
            r.setResidueNumber(n + static_cast<SizeType>(offset));
            all.addResidue(std::move(r), false);
        }
    }
    return all;
}

}  // namespace

ProteinMolecule readPDBStructure(std::istream& pdb, const String& name, bool resetResNum, bool sort,
                                 char chain, PDBDropped* dropped) {
    PDBSelection selection;
    if (chain != '\0') selection.chains = std::string(1, chain);
    return readPDBStructure(pdb, name, resetResNum, sort, selection, dropped);
}

ProteinMolecule readPDBStructure(std::istream& pdb, const String& name, bool resetResNum, bool sort,
                                 const PDBSelection& selection, PDBDropped* dropped) {
    if (dropped != nullptr) *dropped = PDBDropped();
    if (!selection.chains.empty() || dropped != nullptr) {
        // The whole text: the chains are looked for anywhere in it, and what it holds beside
        // the structure is surveyed.
        const std::string text{std::istreambuf_iterator<char>(pdb),
                               std::istreambuf_iterator<char>()};
        ProteinMolecule molecule;
        if (selection.chains.empty()) {
            std::istringstream again(text);
            BlockReading at;
            Matrix<RString> data = readBlock(again, at);
            if (data.rows() > 0) dropped->chainsRead = convert<char>(data(0, c_colChain));
            if (selection.dropHydrogens) data = withoutHydrogens(data);
            bool amino = false;
            noteRead(data, *dropped, amino);
            dropped->aminoAcids = amino || data.rows() == 0;
            molecule = moleculeFromTable(std::move(data), name, resetResNum, sort, dropped);
            if (at.endedByHetatm) {
                dropped->hetatmLine = at.line;
                dropped->afterHetatm = countAfterHetatm(again, at);
            }
        } else {
            molecule = chosenChains(text, name, resetResNum, sort, selection, dropped);
        }
        if (dropped != nullptr) pdbrules::surveyLeftOut(text, 0, 0, *dropped);
        return molecule;
    }
    BlockReading at;
    Matrix<RString> data = readBlock(pdb, at);
    if (selection.dropHydrogens) data = withoutHydrogens(data);
    return moleculeFromTable(std::move(data), name, resetResNum, sort, nullptr);
}

std::vector<ProteinMolecule> scanPDB(std::istream& pdb, const String& name, bool resetResNum,
                                     bool sort) {
    std::vector<ProteinMolecule> molecules;
    while (pdb.good()) {
        ProteinMolecule m = readPDB(pdb, name, resetResNum, sort);
        if (m.length() != 0) molecules.push_back(std::move(m));
    }
    return molecules;
}

ProteinResidue buildProteinResidue(const Matrix<RString>& data, SizeType rowStart,
                                   SizeType rowEnd) {
    const SizeType number =
        tableNumber<unsigned long>(data, rowStart, c_colResNum, "residue number", "");
    return residueFromRows(data, rowStart, rowEnd, number, "", /*checkNumbers=*/true);
}

// ---------------------------------------------------------------------------------------------
// Writing PDB atom records.

namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

/// The character as a text of one, upper-cased; code 0 gives the empty text, which the
/// format's %1.1s writes as a blank.
String oneCharacter(char c) { return c == '\0' ? String() : String(1, upper(c)); }

/// Eight columns with three decimals hold -999.999 to 9999.999; beyond +-999 the value is
/// replaced by 0 so that the columns of the line stay in place.
Double fitCoordinate(Double v) { return (v > 999.0 || v < -999.0) ? 0.0 : v; }

/// The atom name as columns 13-16 take it. A one-letter element sits in column 14, so a
/// shorter name starting with a letter gets a blank before it; a name starting with a
/// digit (1HB) starts in column 13. So does a name of four characters: a blank would cut
/// its last character and make HD11, HD12 and HD13 all HD1, of which a reader keeps one.
String atomColumns(const String& atom) {
    String name = StringUtil::toUpper(atom);
    const bool digitFirst = !name.empty() && std::isdigit(static_cast<unsigned char>(name[0]));
    if (!digitFirst && name.size() < 4) name = " " + name;
    return name;
}

}  // namespace

std::ostream& writePDB(std::ostream& out, const ProteinMolecule& mol) {
    UInt atomNum = 1;
    for (const ProteinResidue& r : mol) {
        // Placeholders only keep the numbering dense; they stand for no residue of the file.
        if (r.getName() == "Xaa") continue;
        atomNum = writePDBResidue(out, r, atomNum, mol.chain());
    }
    out << "TER\n";
    return out;
}

UInt writePDBResidue(std::ostream& out, const ProteinResidue& pr, UInt startAtomNum, char chain) {
    UInt n = startAtomNum;
    const UInt resNum = static_cast<UInt>(pr.getResidueNumber());
    for (const auto& entry : pr) {
        writePDBAtom(out, entry.second, n, pr.getName(), chain, resNum, 1.0, 0.0);
        ++n;
    }
    return n;
}

void writePDBAtom(std::ostream& out, const Atom& a, UInt atomNum, const String& res, char chain,
                  UInt resNum, Double occu, Double temp) {
    const char element = a.getSymbol().empty() ? '\0' : a.getSymbol()[0];
    out << writePDBAtom(atomNum, a.getID(), res, chain, resNum, a.getX(), a.getY(), a.getZ(),
                        element, occu, temp);
}

String writePDBAtom(UInt atomNum, const String& atom, const String& res, char chain, UInt resNum,
                    Double x, Double y, Double z, char atomType, Double occu, Double temp) {
    const String name = atomColumns(atom);
    const String residue = StringUtil::toUpper(RString(res, 0, 3));
    const String chainText = oneCharacter(chain);
    const String element = oneCharacter(atomType);
    x = fitCoordinate(x);
    y = fitCoordinate(y);
    z = fitCoordinate(z);
    // %u for the unsigned serial and residue number: the same text as %d wherever %d is
    // defined for them. The first call measures, since occupancy and temperature factor are
    // not bounded.
    auto format = [&](char* buffer, std::size_t size) {
        return std::snprintf(
            buffer, size,
            "ATOM  %5u %-4.4s %3.3s %1.1s%4u    %8.3f%8.3f%8.3f%6.2f%6.2f           %1.1s\n",
            atomNum, name.c_str(), residue.c_str(), chainText.c_str(), resNum, x, y, z, occu, temp,
            element.c_str());
    };
    const int length = format(nullptr, 0);
    if (length <= 0) return String();
    std::string line(static_cast<std::size_t>(length) + 1, '\0');
    format(&line[0], line.size());
    line.resize(static_cast<std::size_t>(length));
    return line;
}

String writePDBAtom(UInt atomNum, const String& atom, char res, char chain, UInt resNum, Double x,
                    Double y, Double z, char atomType, Double occu, Double temp) {
    return writePDBAtom(atomNum, atom, threeLetterProteinCode(res), chain, resNum, x, y, z,
                        atomType, occu, temp);
}

// ---------------------------------------------------------------------------------------------
// CRD files, molecules rebuilt from coordinates, and reading whatever a path names.

namespace {

/// A copy of `tmp` named `name` whose coordinates are the values of the range.
template <class It>
ProteinMolecule rebuilt(const ProteinMolecule& tmp, SizeType name, It b, It e) {
    ProteinMolecule m(tmp);
    m.setName(StringUtil::toString(name));
    m.importCoords(b, e);
    return m;
}

/// Closes the file's stream when the reading of it ends, also by an exception.
struct CloseOnExit {
    const File& file;
    ~CloseOnExit() { file.closeFile(); }
};

/// IOException when `reading` found `f` on the chain of the lists and directories being read.
void refuseLoop(const File::Chain::Guard& reading, const File& f) {
    if (reading.alreadyOn()) {
        throw IOException("Structure list " + f.getPath() +
                              " names itself, directly or through other lists or directories",
                          "", "");
    }
}

void readProteinDataInto(const File& file, bool scan, bool renum, bool sort,
                         const ProteinMolecule& tmp, File::Chain& chain,
                         std::list<ProteinMolecule>& out) {
    if (!file.exists()) {
        throw IllegalArgumentException("File " + file.getPath() + " does not exit", "", "");
    }
    const String ext = StringUtil::toLower(file.getExtension());
    if (ext == "gz" &&
        StringUtil::toLower(File::getExtension(file.getUncompressedName())) == "pdb") {
        std::istringstream in(readFileContent(file));
        const String name = file.getUncompressedNameNoExt();
        if (scan) {
            for (ProteinMolecule& m : scanPDB(in, name, renum, sort)) out.push_back(std::move(m));
        } else {
            out.push_back(readPDB(in, name, renum, sort));
        }
    } else if (ext == "pdb") {
        std::istream& in = openForReading(file);
        const CloseOnExit close{file};
        const String name = file.getFileNameNoExt();
        if (scan) {
            for (ProteinMolecule& m : scanPDB(in, name, renum, sort)) out.push_back(std::move(m));
        } else {
            out.push_back(readPDB(in, name, renum, sort));
        }
    } else if (ext == "crd" && !tmp.empty()) {
        std::istream& in = openForReading(file);
        const CloseOnExit close{file};
        for (ProteinMolecule& m : readCRDFile(in, tmp, 0)) out.push_back(std::move(m));
    } else if (ext == "lst") {
        const File::Chain::Guard reading(chain, file);
        refuseLoop(reading, file);
        std::vector<RString> lines;
        {
            std::istream& in = openForReading(file);
            const CloseOnExit close{file};
            lines = readLines(in);
        }
        for (const RString& line : lines) {
            // A line of blanks (or the carriage return of a CRLF file) names no path; taken
            // as one it would be the working directory, read whole.
            if (StringUtil::trim(line).empty()) continue;
            readProteinDataInto(File(line), scan, renum, sort, tmp, chain, out);
        }
    } else if (file.isDirectory()) {
        const File::Chain::Guard reading(chain, file);
        refuseLoop(reading, file);
        for (const File& entry : file.listFiles("", /*caseI=*/false, /*contain=*/true)) {
            if (entry.isDirectory()) continue;
            readProteinDataInto(entry, scan, renum, sort, tmp, chain, out);
        }
    }
}

}  // namespace

std::vector<ProteinMolecule> readCRDFile(std::istream& crd, const ProteinMolecule& tmp,
                                         SizeType indexStart) {
    const Matrix<double> m = readMatrixDataFile<double>(crd, "\t");
    if (m.cols() != 3 * tmp.numAtoms()) {
        throw IllegalArgumentException("Atoms to rebuild CRD don't match. Wrong tmp File?", "", "");
    }
    std::vector<ProteinMolecule> molecules;
    molecules.reserve(m.rows());
    for (SizeType r = 0; r < m.rows(); ++r) {
        molecules.push_back(rebuilt(tmp, indexStart + r, m.beginRow(r), m.endRow(r)));
    }
    return molecules;
}

std::vector<ProteinMolecule> readCRDFile(std::istream& crd, std::istream& tmpPDB,
                                         SizeType indexStart) {
    const ProteinMolecule tmp = readPDB(tmpPDB, "tmp.pdb", false, false);
    return readCRDFile(crd, tmp, indexStart);
}

std::vector<ProteinMolecule> rebuildProteinMoleculesFromCol(const Matrix<double>& m,
                                                            const ProteinMolecule& tmp) {
    if (m.rows() != 3 * tmp.numAtoms()) throw IllegalArgumentException("", "", "");
    std::vector<ProteinMolecule> molecules;
    molecules.reserve(m.cols());
    for (SizeType c = 0; c < m.cols(); ++c) {
        // A template without atoms takes no values, and a matrix without rows has no column
        // positions to give.
        if (m.rows() == 0) {
            molecules.push_back(rebuilt(tmp, c, m.begin(), m.begin()));
        } else {
            molecules.push_back(rebuilt(tmp, c, m.beginCol(c), m.endCol(c)));
        }
    }
    return molecules;
}

std::vector<ProteinMolecule> rebuildProteinMoleculesFromRow(const Matrix<double>& m,
                                                            const ProteinMolecule& tmp) {
    if (m.cols() != 3 * tmp.numAtoms()) throw IllegalArgumentException("", "", "");
    std::vector<ProteinMolecule> molecules;
    molecules.reserve(m.rows());
    for (SizeType r = 0; r < m.rows(); ++r) {
        if (m.cols() == 0) {
            molecules.push_back(rebuilt(tmp, r, m.begin(), m.begin()));
        } else {
            molecules.push_back(rebuilt(tmp, r, m.beginRow(r), m.endRow(r)));
        }
    }
    return molecules;
}

std::list<ProteinMolecule> readProteinData(const File& file, bool scan, bool renum, bool sort,
                                           const ProteinMolecule& tmp) {
    std::list<ProteinMolecule> molecules;
    File::Chain chain;
    readProteinDataInto(file, scan, renum, sort, tmp, chain, molecules);
    return molecules;
}

std::list<ProteinMolecule> readProteinData(const File& file, const ProteinMolecule& tmp) {
    return readProteinData(file, /*scan=*/true, /*renum=*/false, /*sort=*/false, tmp);
}

}  // namespace vexa
