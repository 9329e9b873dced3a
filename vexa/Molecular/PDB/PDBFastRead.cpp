// The fast road to the PDB reader's results. One pass over the bytes finds the first block
// of atom records (or, per chosen chain, the run of that chain's records) and keeps, per
// record, where its line starts and its residue number; a second pass walks the runs of
// equal residue number, chain after chain, converts the coordinates of the
// records that stay and hands each residue to a sink: one that builds the ProteinMolecule,
// or one that writes the cut straight into a column of coordinates.
//
// The road never decides a failure itself. Whenever the table road would raise (a number
// that the conversion refuses, a second chain, residue numbers out of order, a negative
// one, a cut from residue 0), the fast road stops and the whole text goes through readPDB,
// which raises its own exception. The fast road thus only has to know that something fails,
// not which failure comes first, and every message stays the table road's. The rules that
// do not depend on the road (the block of a chain, the molecule's name, the alternate location
// kept, the count of dropped atoms, which record is a hydrogen, the numbering of a later chain,
// the survey of what the file holds beside the structure) are the table road's own, from
// PDBRules.h. The survey passes over the block just walked, which holds nothing it counts:
// for the common file, one chain then TER and END, it reads only the few lines after it.
#include "vexa/Molecular/PDB/PDBFastRead.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "vexa/Exception/Throwable.h"
#include "vexa/Molecular/PDB/PDBRules.h"
#include "vexa/Molecular/PDB/PDBUtil.h"
#include "vexa/Util/Conversion.h"
#include "vexa/Util/NumberText.h"

namespace vexa {

namespace {

// First column (from 0) and width of the fields of an atom record, as the table road cuts
// them (widths 6, 6, 4, 1, 4, 1, 4, 4, 8, 8, 8, 6, 12, 4, 2, 2); only the used ones.
struct Column {
    std::uint32_t offset;
    std::uint32_t width;
};
constexpr Column c_atomName{12, 4};
constexpr Column c_altLoc{16, 1};
constexpr Column c_residueName{17, 4};
constexpr Column c_chain{21, 1};
constexpr Column c_resNum{22, 4};
constexpr Column c_insertion{26, 4};
constexpr Column c_x{30, 8};
constexpr Column c_y{38, 8};
constexpr Column c_z{46, 8};
constexpr Column c_element{76, 2};
// Nothing after column 80 belongs to any field.
constexpr std::size_t c_recordWidth = 80;

/// Raised inside the fast road when the table road would raise: that road then runs and
/// raises its own exception.
struct TakeTableRoad {};

constexpr bool isCSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
constexpr bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

/// One atom record of the block: its line (cut at column 80) and its residue number.
struct Record {
    const char* line;
    std::uint32_t length;
    long number;
};

/// The field as the table road has it: the columns that the line reaches, trimmed of white
/// space at both ends; empty when the line ends before the field.
std::string_view field(const Record& r, Column c) {
    if (c.offset >= r.length) return {};
    std::size_t first = c.offset;
    std::size_t last = std::min<std::size_t>(c.offset + c.width, r.length);
    while (first < last && isCSpace(r.line[first])) ++first;
    while (last > first && isCSpace(r.line[last - 1])) --last;
    return std::string_view(r.line + first, last - first);
}

/// convert<char> of a field: its first character, code 0 when empty.
char firstChar(std::string_view s) { return s.empty() ? '\0' : s[0]; }

/// firstChar(field(r, c_chain)), read on every record: the column's character unless the
/// line ends before it or it is white space.
char chainOf(const Record& r) {
    static_assert(c_chain.width == 1, "one column wide");
    if (c_chain.offset >= r.length) return '\0';
    const char ch = r.line[c_chain.offset];
    return isCSpace(ch) ? '\0' : ch;
}

// Powers of ten that a double holds exactly.
constexpr double c_exactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

/// convert<double> of a field. Plain decimals of at most 15 digits ("-12.345", "7", ".5")
/// are converted here: the digits form an integer that a double holds exactly, and so does
/// the power of ten of the decimals, and one division of the two rounds as the conversion
/// rounds the decimal text (the sign is applied after, which rounding does not see). Anything
/// else (longer decimals, a "+", an exponent, hexadecimal, inf or nan, trailing text, a zero
/// byte, a blank field) goes through textToDouble, the library's reading of std::stod's value.
double toDouble(std::string_view s) {
    const bool negative = !s.empty() && s[0] == '-';
    std::size_t i = negative ? 1 : 0;
    std::uint64_t mantissa = 0;
    std::size_t digits = 0;
    std::size_t decimals = 0;
    bool point = false;
    bool plain = i < s.size();
    for (; plain && i < s.size(); ++i) {
        const char c = s[i];
        if (isDigit(c)) {
            if (digits < 19) mantissa = 10 * mantissa + static_cast<std::uint64_t>(c - '0');
            ++digits;
            if (point) ++decimals;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            plain = false;
        }
    }
    if (plain && digits > 0 && digits <= 15) {
        const double v = static_cast<double>(mantissa) / c_exactPowersOfTen[decimals];
        return negative ? -v : v;
    }
    try {
        return textToDouble(s.data(), s.data() + s.size());
    } catch (const std::invalid_argument&) {
        throw TakeTableRoad{};
    } catch (const std::out_of_range&) {
        throw TakeTableRoad{};
    }
}

/// Whether the eight columns at `p` hold a coordinate as almost every PDB file writes it,
/// "%8.3f": spaces, an optional "-", up to four digits, the point in the fifth column of the
/// field and three decimals.
bool isFixedCoordinate(const char* p) {
    if (p[4] != '.' || !isDigit(p[5]) || !isDigit(p[6]) || !isDigit(p[7])) return false;
    std::size_t j = 0;
    while (j < 4 && p[j] == ' ') ++j;
    if (j < 4 && p[j] == '-') ++j;
    while (j < 4 && isDigit(p[j])) ++j;
    return j == 4;
}

/// The value of a field that isFixedCoordinate takes, exactly what toDouble gives of its text:
/// the same integer of digits over 1e3, the sign applied after.
double fixedCoordinate(const char* p) {
    std::size_t j = 0;
    while (p[j] == ' ') ++j;
    const bool negative = p[j] == '-';
    if (negative) ++j;
    std::uint64_t whole = 0;
    for (; j < 4; ++j) whole = 10 * whole + static_cast<unsigned>(p[j] - '0');
    const std::uint64_t mantissa = 1000 * whole + 100 * static_cast<unsigned>(p[5] - '0') +
                                   10 * static_cast<unsigned>(p[6] - '0') +
                                   static_cast<unsigned>(p[7] - '0');
    const double v = static_cast<double>(mantissa) / 1e3;
    return negative ? -v : v;
}

/// toDouble(field(r, c)) of a coordinate: a "%8.3f" field converted in place, any other text
/// (a field cut short by the end of its line included) through toDouble.
double coordinate(const Record& r, Column c) {
    if (r.length >= c.offset + 8 && isFixedCoordinate(r.line + c.offset)) {
        return fixedCoordinate(r.line + c.offset);
    }
    return toDouble(field(r, c));
}

/// convert<long> of a field. Plain decimal integers without a leading zero (which would make
/// the conversion read octal) go through std::from_chars; anything else through the
/// conversion.
long toLong(std::string_view s) {
    const std::size_t sign = (!s.empty() && s[0] == '-') ? 1 : 0;
    const std::size_t n = s.size() - sign;
    bool plain = n > 0 && n <= 9 && (s[sign] != '0' || n == 1);
    for (std::size_t i = sign; plain && i < s.size(); ++i) plain = isDigit(s[i]);
    if (plain) {
        long v = 0;
        const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
        if (res.ec == std::errc() && res.ptr == s.data() + s.size()) return v;
    }
    try {
        return convert<long>(RString(s.data(), s.size()));
    } catch (const std::invalid_argument&) {
        throw TakeTableRoad{};
    } catch (const std::out_of_range&) {
        throw TakeTableRoad{};
    }
}

/// a == b for the few bytes of a field, without a call to memcmp.
bool sameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

bool startsWith(const char* line, std::size_t length, const char* prefix, std::size_t n) {
    return length >= n && std::memcmp(line, prefix, n) == 0;
}

/// The block of atom records that readPDBStructure takes from `text`, read line by line as
/// std::getline reads the stream: lines start with "ATOM", ANISOU lines inside are passed
/// over, and the first other line after the first atom record ends the block. With `chain`
/// other than 0, blocks whose first record is of another chain are passed over. With
/// `dropped`, a block ended by HETATM has the line of that record and the atom records after
/// it counted there. Every residue number of the block taken is converted here.
/// Whether the record `r` is a hydrogen by the rules' test.
bool isHydrogen(const Record& r) {
    return pdbrules::isHydrogenRecord(field(r, c_atomName), field(r, c_element));
}

/// Converts the residue numbers of records[from..]. The records of a residue repeat the
/// columns of its number: converted once per run.
void numberRecords(std::vector<Record>& records, std::size_t from) {
    std::string_view previous;
    long number = 0;
    bool converted = false;
    Record* const end = records.data() + records.size();
    for (Record* it = records.data() + from; it != end; ++it) {
        Record& r = *it;
        const std::string_view columns =
            c_resNum.offset >= r.length
                ? std::string_view()
                : std::string_view(
                      r.line + c_resNum.offset,
                      std::min<std::size_t>(c_resNum.width, r.length - c_resNum.offset));
        if (!converted || !sameBytes(columns, previous)) {
            number = toLong(field(r, c_resNum));
            previous = columns;
            converted = true;
        }
        r.number = number;
    }
}

/// Where the block taken lies in the text: from the line of its first record up to the line
/// that ended it, and the chain of its first record, hydrogens or not.
struct BlockPlace {
    std::size_t begin = 0;
    std::size_t end = 0;
    char chain = '\0';
};

void collectBlock(std::string_view text, char chain, std::vector<Record>& records,
                  PDBDropped* dropped, bool dropHydrogens = false, BlockPlace* place = nullptr) {
    records.clear();
    bool started = false;
    bool counting = false;  // past the HETATM record that ended the block taken
    char blockChain = '\0';
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    const char* blockBegin = nullptr;
    const char* blockEnd = text.data() + text.size();
    while (pos <= text.size()) {
        const char* begin = text.data() + pos;
        const std::size_t rest = text.size() - pos;
        const void* nl = rest == 0 ? nullptr : std::memchr(begin, '\n', rest);
        const std::size_t length =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : rest;
        pos = nl ? pos + length + 1 : text.size() + 1;
        ++lineNumber;
        const bool atom = startsWith(begin, length, "ATOM", 4);
        if (counting) {
            if (atom) {
                ++dropped->afterHetatm;
            } else if (!startsWith(begin, length, "HETATM", 6) &&
                       !startsWith(begin, length, "ANISOU", 6)) {
                break;
            }
        } else if (atom) {
            records.push_back(
                Record{begin, static_cast<std::uint32_t>(std::min(length, c_recordWidth)), 0});
            if (!started) {
                blockChain = chainOf(records.back());
                blockBegin = begin;
            }
            started = true;
            if (dropHydrogens && isHydrogen(records.back())) records.pop_back();
        } else if (startsWith(begin, length, "ANISOU", 6)) {
            continue;
        } else if (started) {
            if (pdbrules::takesBlock(chain, blockChain)) {
                blockEnd = begin;
                if (dropped == nullptr || !startsWith(begin, length, "HETATM", 6)) break;
                dropped->hetatmLine = lineNumber;
                counting = true;
            } else {
                records.clear();
                started = false;
            }
        }
    }
    if (!pdbrules::takesBlock(chain, blockChain)) records.clear();
    if (place != nullptr) {
        place->begin = started ? static_cast<std::size_t>(blockBegin - text.data()) : 0;
        place->end = started ? static_cast<std::size_t>(blockEnd - text.data()) : 0;
        place->chain = blockChain;
    }
    numberRecords(records, 0);
}

/// Appends to `records` the records of chain `chain` as the rules of a chosen chain take them
/// (PDBSelection): the ATOM records of the chain from its first one up to the first line that
/// is neither such a record nor ANISOU. With `dropped`, a run ended by HETATM has that line
/// (the first of the structure) and the records of the chain after it, up to the first line
/// that is none of ATOM, HETATM and ANISOU or a record of another chain, counted there.
void collectChain(std::string_view text, char chain, std::vector<Record>& records,
                  PDBDropped* dropped, bool dropHydrogens) {
    const std::size_t from = records.size();
    enum { before, inside, after } state = before;
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char* begin = text.data() + pos;
        const std::size_t rest = text.size() - pos;
        const void* nl = std::memchr(begin, '\n', rest);
        const std::size_t length =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : rest;
        pos += length + 1;
        ++lineNumber;
        const bool atom = startsWith(begin, length, "ATOM", 4);
        const Record r{begin, static_cast<std::uint32_t>(std::min(length, c_recordWidth)), 0};
        if (state == before) {
            if (!atom || chainOf(r) != chain) continue;
            state = inside;
        }
        if (state == inside) {
            if (atom && chainOf(r) == chain) {
                if (!dropHydrogens || !isHydrogen(r)) records.push_back(r);
            } else if (startsWith(begin, length, "ANISOU", 6)) {
                continue;
            } else if (dropped != nullptr && startsWith(begin, length, "HETATM", 6)) {
                if (dropped->hetatmLine == 0) dropped->hetatmLine = lineNumber;
                state = after;
            } else {
                break;
            }
        } else if (atom) {
            if (chainOf(r) != chain) break;
            ++dropped->afterHetatm;
        } else if (!startsWith(begin, length, "HETATM", 6) &&
                   !startsWith(begin, length, "ANISOU", 6)) {
            break;
        }
    }
    numberRecords(records, from);
}

/// A name of at most four bytes (an atom name field) as one number: its bytes from the first,
/// high to low, then its length. Equal names have equal keys, and keys order as the names in
/// byte order, a name before any longer one that it begins.
std::uint64_t nameKey(std::string_view name) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        key = (key << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    }
    return (key << 3) | name.size();
}

/// The columns of the three coordinates of a record, together: x, y and z in turn.
constexpr std::size_t c_coordinatesEnd = c_z.offset + c_z.width;
static_assert(c_y.offset == c_x.offset + 8 && c_z.offset == c_y.offset + 8, "adjacent fields");

/// An atom of a residue that the reader keeps (the alternate locations not chosen are gone).
/// Its coordinates are converted when a sink asks for them: a cut keeps only some of the
/// atoms. Whether they convert at all is known as soon as the atom is kept, for the table
/// road refuses a number of any atom: three "%8.3f" fields always convert; any other text is
/// converted at once, raising TakeTableRoad where the conversion refuses it.
struct KeptAtom {
    const Record* record;
    std::string_view name;
    std::uint64_t key;  // nameKey(name)
    bool fixed;         // the three fields are "%8.3f": x, y and z below are not yet set
    double x;
    double y;
    double z;

    KeptAtom(const Record& r, std::string_view atomName)
        : record(&r), name(atomName), key(nameKey(atomName)), fixed(false), x(0), y(0), z(0) {
        const char* p = r.line + c_x.offset;
        fixed = r.length >= c_coordinatesEnd && isFixedCoordinate(p) && isFixedCoordinate(p + 8) &&
                isFixedCoordinate(p + 16);
        if (!fixed) {
            x = coordinate(r, c_x);
            y = coordinate(r, c_y);
            z = coordinate(r, c_z);
        }
    }

    /// Writes x, y and z to `out`.
    void coordinates(double* out) const {
        if (fixed) {
            const char* p = record->line + c_x.offset;
            out[0] = fixedCoordinate(p);
            out[1] = fixedCoordinate(p + 8);
            out[2] = fixedCoordinate(p + 16);
        } else {
            out[0] = x;
            out[1] = y;
            out[2] = z;
        }
    }

    std::string_view element() const { return field(*record, c_element); }
    char insertionCode() const { return firstChar(field(*record, c_insertion)); }
};

/// Counts into `dropped` the atoms of a residue that a first atom of their name keeps out,
/// as the table road does: by the insertion-code rule when their insertion codes differ.
void noteDropped(const std::vector<KeptAtom>& atoms, long fileNumber, PDBDropped& dropped) {
    for (std::size_t i = 1; i < atoms.size(); ++i) {
        const KeptAtom& a = atoms[i];
        if (a.name.empty()) continue;
        for (std::size_t k = 0; k < i; ++k) {
            if (atoms[k].key != a.key) continue;
            pdbrules::countDropped(dropped, a.name, fileNumber, a.insertionCode(),
                                   atoms[k].insertionCode());
            break;
        }
    }
}

/// The memory of a reading, kept by each thread from file to file so that reading thousands
/// of them allocates once.
struct Scratch {
    std::vector<Record> records;
    std::vector<std::size_t> chainEnds;  // where the records of each chain end, in order
    std::vector<KeptAtom> atoms;
};

/// Walks the residues of records[b..e) of one chain, numbered on after `last` by the rules
/// (pdbrules::chainOffset); the last residue number of the structure after it.
template <class Sink>
SizeType walkChain(Scratch& scratch, std::size_t b, std::size_t e, bool resetResNum, bool sort,
                   SizeType last, Sink& sink, PDBDropped* dropped) {
    std::vector<Record>& records = scratch.records;
    if (sort) {
        std::stable_sort(records.begin() + static_cast<std::ptrdiff_t>(b),
                         records.begin() + static_cast<std::ptrdiff_t>(e),
                         [](const Record& x, const Record& y) { return x.number < y.number; });
    }
    const long offset = resetResNum ? records[b].number - 1 : 0;
    const long shift = pdbrules::chainOffset(records[b].number - offset, last);
    SizeType count = 0;
    std::vector<KeptAtom>& atoms = scratch.atoms;
    for (std::size_t s = b; s < e;) {
        const long resNum = records[s].number;
        std::size_t t = s + 1;
        while (t < e && records[t].number == resNum) ++t;
        // Below 1 a residue has no place in the chain, and numbers must go up.
        if (resNum - offset <= 0) throw TakeTableRoad{};
        const SizeType number = static_cast<SizeType>(resNum - offset);
        if (number <= count) throw TakeTableRoad{};
        count = number;

        atoms.clear();
        pdbrules::FirstAltLoc altLoc;
        for (std::size_t r = s; r < t; ++r) {
            const Record& rec = records[r];
            // A zero byte in the column is a location too, unlike white space.
            if (c_altLoc.offset < rec.length && !isCSpace(rec.line[c_altLoc.offset]) &&
                !altLoc.keeps(rec.line[c_altLoc.offset])) {
                continue;
            }
            atoms.emplace_back(rec, field(rec, c_atomName));
        }
        if (dropped != nullptr) noteDropped(atoms, resNum, *dropped);
        sink.residue(number + static_cast<SizeType>(shift), field(records[s], c_residueName),
                     atoms);
        s = t;
    }
    return count + static_cast<SizeType>(shift);
}

/// The records of the structure that `selection` chooses into `scratch`, their numbers
/// converted, with what the reading notes in `dropped`: the first block for no chains,
/// otherwise the chains in turn. Whether any record is taken; a chain that the text does not
/// hold raises TakeTableRoad, whose reading names it after any failure before it.
bool collect(std::string_view text, const PDBSelection& selection, Scratch& scratch,
             PDBDropped* dropped, BlockPlace& place) {
    scratch.chainEnds.clear();
    if (selection.chains.empty()) {
        collectBlock(text, '\0', scratch.records, dropped, selection.dropHydrogens, &place);
        scratch.chainEnds.push_back(scratch.records.size());
        if (dropped != nullptr && place.end > place.begin) dropped->chainsRead = place.chain;
    } else {
        scratch.records.clear();
        for (char c : selection.chains) {
            const std::size_t before = scratch.records.size();
            collectChain(text, c, scratch.records, dropped, selection.dropHydrogens);
            // No record of the chain: the table road names it, after any failure before it.
            if (scratch.records.size() == before) throw TakeTableRoad{};
            scratch.chainEnds.push_back(scratch.records.size());
        }
        if (dropped != nullptr) dropped->chainsRead = selection.chains;
    }
    if (dropped != nullptr) {
        dropped->atomsRead = scratch.records.size();
        bool amino = scratch.records.empty();
        for (std::size_t i = 0; i < scratch.records.size() && !amino; ++i) {
            amino = pdbrules::isAminoAcid(field(scratch.records[i], c_residueName));
        }
        dropped->aminoAcids = amino;
    }
    return !scratch.records.empty();
}

/// Walks the residues of the chains collected as readPDB builds them, and hands the sink the
/// chains (`begin(chains)`) and then every residue in order (`residue(number, name, atoms)`,
/// with the number it has in the structure and its atoms in record order). Raises
/// TakeTableRoad where readPDB raises.
template <class Sink>
void walkBlock(Scratch& scratch, const PDBSelection& selection, bool resetResNum, bool sort,
               Sink& sink, PDBDropped* dropped) {
    std::vector<Record>& records = scratch.records;
    if (selection.chains.empty()) {
        const char chain = chainOf(records[0]);
        for (const Record& r : records) {
            if (chainOf(r) != chain) throw TakeTableRoad{};
        }
        sink.begin(std::string(1, chain));
    } else {
        sink.begin(selection.chains);
    }
    SizeType last = 0;  // the last residue number of the chains walked
    std::size_t chainBegin = 0;
    for (const std::size_t chainEnd : scratch.chainEnds) {
        last = walkChain(scratch, chainBegin, chainEnd, resetResNum, sort, last, sink, dropped);
        chainBegin = chainEnd;
    }
}

RString text(std::string_view s) { return RString(s.data(), s.size()); }

/// Builds the molecule as readPDB does.
class MoleculeSink {
public:
    MoleculeSink(const String& baseName, bool renumber) : name(baseName), resetResNum(renumber) {}

    void begin(const std::string& chains) {
        molecule = ProteinMolecule(pdbrules::moleculeName(name, chains, resetResNum), chains[0]);
    }

    void residue(SizeType number, std::string_view residueName,
                 const std::vector<KeptAtom>& atoms) {
        ProteinResidue residue;
        residue.setName(text(residueName));
        residue.setResidueNumber(number);
        for (const KeptAtom& k : atoms) {
            Atom a(text(k.name));
            a.setSymbol(text(k.element()));
            double xyz[3];
            k.coordinates(xyz);
            a.setX(xyz[0]);
            a.setY(xyz[1]);
            a.setZ(xyz[2]);
            residue.addAtom(a);
        }
        molecule.addResidue(std::move(residue), false);
    }

    ProteinMolecule molecule;

private:
    const String& name;
    bool resetResNum;
};

/// Writes the atoms of the cut straight into the column: residues in the range, of each
/// the listed atoms in byte order of their names, the first record of a name winning, as
/// the atom map of a residue keeps them.
class CutSink {
public:
    CutSink(const CutRange& cut, std::vector<double>& column)
        : start(cut.start), end(cut.end), allAtoms(cut.atoms.empty()), out(column) {
        for (int c = 0; c < 256; ++c) lower[c] = static_cast<unsigned char>(std::tolower(c));
        if (allAtoms) return;
        for (const RString& p :
             StringUtil::split<RString>(cut.atoms, ", ", /*ch=*/true, /*repeats=*/false)) {
            // A name field holds at most four bytes: a longer piece names no atom.
            if (p.size() <= 4) listedKeys.push_back(loweredKey(p));
        }
    }

    void begin(const std::string&) {}

    void residue(SizeType number, std::string_view, const std::vector<KeptAtom>& atoms) {
        // Residue numbers only go up, and the last one is the chain's length: a residue
        // at most `end` lies within the clipped range.
        if (number < start || number > end) return;
        chosen.clear();
        for (const KeptAtom& a : atoms) {
            // An atom without a name is never held by a residue.
            if (!a.name.empty() && (allAtoms || listed(a.name))) chosen.push_back(&a);
        }
        sortByName();
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            if (i > 0 && chosen[i]->key == chosen[i - 1]->key) continue;
            double xyz[3];
            chosen[i]->coordinates(xyz);
            out.insert(out.end(), xyz, xyz + 3);
        }
    }

private:
    /// The key of a name of at most four bytes with every byte as std::tolower has it: two
    /// names of one length are equal ignoring case exactly when these keys are equal.
    std::uint64_t loweredKey(std::string_view name) const {
        char bytes[4] = {};
        for (std::size_t i = 0; i < name.size(); ++i) {
            bytes[i] = static_cast<char>(lower[static_cast<unsigned char>(name[i])]);
        }
        return nameKey(std::string_view(bytes, name.size()));
    }

    // Called for every atom of every residue cut.
    bool listed(std::string_view name) const {
        const std::uint64_t key = loweredKey(name);
        return std::find(listedKeys.begin(), listedKeys.end(), key) != listedKeys.end();
    }

    /// Stable, so that of equal names the first record comes first. A residue holds a
    /// handful of atoms, for which insertion needs no buffer.
    void sortByName() {
        auto less = [](const KeptAtom* a, const KeptAtom* b) { return a->key < b->key; };
        if (chosen.size() > 32) {
            std::stable_sort(chosen.begin(), chosen.end(), less);
            return;
        }
        for (std::size_t i = 1; i < chosen.size(); ++i) {
            const KeptAtom* a = chosen[i];
            std::size_t j = i;
            for (; j > 0 && less(a, chosen[j - 1]); --j) chosen[j] = chosen[j - 1];
            chosen[j] = a;
        }
    }

    SizeType start;
    SizeType end;
    bool allAtoms;
    unsigned char lower[256];               // std::tolower of every byte
    std::vector<std::uint64_t> listedKeys;  // loweredKey of every listed name that can match
    std::vector<double>& out;
    std::vector<const KeptAtom*> chosen;
};

ProteinMolecule readByTable(std::string_view text, const String& name, bool resetResNum, bool sort,
                            const PDBSelection& selection, PDBDropped* dropped) {
    std::istringstream in{std::string(text)};
    return readPDBStructure(in, name, resetResNum, sort, selection, dropped);
}

void cutByTable(std::string_view text, const String& name, bool resetResNum, bool sort,
                const CutRange& cut, const PDBSelection& selection, PDBDropped* dropped,
                std::vector<double>& out) {
    const Matrix<double> m = readByTable(text, name, resetResNum, sort, selection, dropped)
                                 .extractData(cut.start, cut.end, cut.atoms);
    out.assign(m.getData(), m.getData() + m.size());
}

PDBSelection selectionOf(char chain) {
    PDBSelection selection;
    if (chain != '\0') selection.chains = std::string(1, chain);
    return selection;
}

/// What the file holds beside the structure, once it is read: the block walked is passed
/// over, so that the common file costs only the lines after it.
void survey(std::string_view text, const PDBSelection& selection, const BlockPlace& place,
            PDBDropped* dropped) {
    if (dropped == nullptr) return;
    if (selection.chains.empty()) {
        pdbrules::surveyLeftOut(text, place.begin, place.end, *dropped);
    } else {
        pdbrules::surveyLeftOut(text, 0, 0, *dropped);
    }
}

}  // namespace

ProteinMolecule readPDBText(std::string_view text, const String& name, bool resetResNum, bool sort,
                            char chain, PDBDropped* dropped) {
    return readPDBText(text, name, resetResNum, sort, selectionOf(chain), dropped);
}

ProteinMolecule readPDBText(std::string_view text, const String& name, bool resetResNum, bool sort,
                            const PDBSelection& selection, PDBDropped* dropped) {
    if (dropped != nullptr) *dropped = PDBDropped();
    try {
        thread_local Scratch scratch;
        BlockPlace place;
        if (!collect(text, selection, scratch, dropped, place)) {
            survey(text, selection, place, dropped);
            return ProteinMolecule(name);
        }
        MoleculeSink sink(name, resetResNum);
        walkBlock(scratch, selection, resetResNum, sort, sink, dropped);
        survey(text, selection, place, dropped);
        return std::move(sink.molecule);
    } catch (const TakeTableRoad&) {
        return readByTable(text, name, resetResNum, sort, selection, dropped);
    }
}

void readPDBCutColumn(std::string_view text, const String& name, bool resetResNum, bool sort,
                      const CutRange& cut, std::vector<double>& out, char chain,
                      PDBDropped* dropped) {
    readPDBCutColumn(text, name, resetResNum, sort, cut, out, selectionOf(chain), dropped);
}

void readPDBCutColumn(std::string_view text, const String& name, bool resetResNum, bool sort,
                      const CutRange& cut, std::vector<double>& out, const PDBSelection& selection,
                      PDBDropped* dropped) {
    out.clear();
    if (dropped != nullptr) *dropped = PDBDropped();
    // Residue 0 does not exist: extractData refuses it, after the read itself.
    if (cut.start == 0) {
        return cutByTable(text, name, resetResNum, sort, cut, selection, dropped, out);
    }
    try {
        thread_local Scratch scratch;
        BlockPlace place;
        if (!collect(text, selection, scratch, dropped, place)) {
            survey(text, selection, place, dropped);
            return;
        }
        CutSink sink(cut, out);
        walkBlock(scratch, selection, resetResNum, sort, sink, dropped);
        survey(text, selection, place, dropped);
    } catch (const TakeTableRoad&) {
        out.clear();
        cutByTable(text, name, resetResNum, sort, cut, selection, dropped, out);
    }
}

void readPDBCutColumn(std::string_view text, const String& name, const CutRange& cut,
                      std::vector<double>& out) {
    readPDBCutColumn(text, name, /*resetResNum=*/false, /*sort=*/false, cut, out);
}

Matrix<double> readPDBCut(std::string_view text, const String& name, bool resetResNum, bool sort,
                          const CutRange& cut, char chain, PDBDropped* dropped) {
    return readPDBCut(text, name, resetResNum, sort, cut, selectionOf(chain), dropped);
}

Matrix<double> readPDBCut(std::string_view text, const String& name, bool resetResNum, bool sort,
                          const CutRange& cut, const PDBSelection& selection, PDBDropped* dropped) {
    std::vector<double> values;
    readPDBCutColumn(text, name, resetResNum, sort, cut, values, selection, dropped);
    Matrix<double> m(values.empty() ? 0 : values.size(), values.empty() ? 3 : 1);
    if (!values.empty()) m.importData(values.begin(), values.end());
    return m;
}

}  // namespace vexa
