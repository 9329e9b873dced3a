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
//   atoms of the same name the first stays.
// - Alternate locations: per residue, the first alternate location met stays, together with
//   every atom that has none.
// - An empty element column gives an atom without symbol.
// A numeric field that is not a number ends the read with the standard invalid-argument
// error (out-of-range for a number too large), whose message names the structure, the
// field, its text and the record.
#include "vexa/Molecular/PDB/PDBUtil.h"

#include <functional>
#include <stdexcept>
#include <string>

#include "vexa/InputOutput/IOUtilities.h"
#include "vexa/Math/MatrixUtilites.h"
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

/// The residue of rows `rowStart` to `rowEnd` - 1, numbered `number`. With `checkNumbers`
/// every row must carry that number (IllegalArgumentException otherwise); the caller that
/// grouped the rows by number already knows they do.
ProteinResidue residueFromRows(const Matrix<RString>& data, SizeType rowStart, SizeType rowEnd,
                               SizeType number, const std::string& context, bool checkNumbers) {
    ProteinResidue residue;
    residue.setName(data(rowStart, c_colResidueName));
    residue.setResidueNumber(number);
    char mark = '\0';
    for (SizeType row = rowStart; row < rowEnd; ++row) {
        if (checkNumbers && tableNumber<unsigned long>(data, row, c_colResNum, "residue number",
                                                       context) != number) {
            throw IllegalArgumentException("", "", "");
        }
        const RString& altLoc = data(row, c_colAltLoc);
        if (!altLoc.empty()) {
            if (mark == '\0') {
                mark = altLoc[0];
            } else if (altLoc[0] != mark) {
                continue;
            }
        }
        residue.addAtom(atomFromRow(data, row, context));
    }
    return residue;
}

/// Whether `name` already names chain `c`: it holds "_c." or "_c_", or ends with "_c".
bool carriesChain(const String& name, char c) {
    const std::string tag = std::string("_") + c;
    return name.find(tag + ".") != std::string::npos || name.find(tag + "_") != std::string::npos ||
           (name.size() >= 2 && name.compare(name.size() - 2, 2, tag) == 0);
}

}  // namespace

PDBAtomData::~PDBAtomData() = default;

Matrix<RString> readPDBData(std::istream& inp) {
    std::vector<RString> lines;
    std::string line;
    bool started = false;
    while (inp.good()) {
        std::getline(inp, line);
        if (startsWith(line, "ATOM", 4)) {
            lines.emplace_back(line);
            started = true;
        } else if (startsWith(line, "ANISOU", 6)) {
            continue;
        } else if (started) {
            break;
        }
    }
    return readFixedWidth(lines.begin(), lines.end(), std::begin(c_atomFieldWidths),
                          std::end(c_atomFieldWidths));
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

ProteinMolecule readPDB(std::istream& pdb, const String& name, bool resetResNum, bool sort) {
    Matrix<RString> data = readPDBData(pdb);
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
    // A blank chain is the character 0, and it is appended like any other.
    String moleculeName = name;
    if (!carriesChain(name, chain)) moleculeName += std::string("_") + chain;
    if (resetResNum && !moleculeName.containsIgnoreCase("_reNum")) moleculeName += "_reNum";
    molecule.setName(moleculeName);

    const long first = residueNumber(0);
    const long offset = resetResNum ? first - 1 : 0;
    SizeType resStart = 0;
    long resNum = first;
    auto addResidue = [&](SizeType rowEnd) {
        molecule.addResidue(
            residueFromRows(data, resStart, rowEnd, static_cast<SizeType>(resNum - offset), name,
                            /*checkNumbers=*/false),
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
        // Below 1 a residue has no place in the chain. A renumbered number falls below 1 only
        // when the numbers went down; one read as it stands may be negative in the file.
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

}  // namespace vexa
