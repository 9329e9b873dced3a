// Tests of the fast PDB road: the reader and the cut over bytes in memory, each checked against
// the stream reader and extractData on many texts (the example decoys, generated chains, and
// thousands of randomly damaged copies) for identical molecules and columns, or the same
// exception type and message.
#include "vexa/Molecular/PDB/PDBFastRead.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vexa/Exception/Throwable.h"
#include "vexa/Molecular/PDB/PDBUtil.h"

namespace vexa {
namespace {

// ------------------------------------------------------------------------------------------
// Outcomes of both roads in one comparable text.

void appendDouble(std::string& s, double v) {
    // The bits, so that -0.0 and 0.0 or two NaNs of other payloads differ.
    std::uint64_t bits = 0;
    // Copying the bytes is the defined way to see a double's bit pattern; reading it through a
    // pointer of another type would break the aliasing rules.
    std::memcpy(&bits, &v, sizeof bits);
    char buffer[64];
    // Seventeen significant digits bring a double back exactly, and the hex after the # settles
    // what the digits can't show. The longest text is about 41 characters, well inside the buffer.
    std::snprintf(buffer, sizeof buffer, "%.17g#%016llx", v, static_cast<unsigned long long>(bits));
    s += buffer;
}

// The text follows the iteration order of residues and atoms, so two molecules with the same atoms
// in another order compare unequal. It opens with "molecule", which several tests look for to make
// sure the reader succeeded and did not throw.
std::string describe(const ProteinMolecule& m) {
    // The chain goes in as its character code, so a blank (32) and a NUL (0) stay visible and
    // distinct in a failure message.
    std::string s = "molecule " + m.name() + " chain " + std::to_string(int(m.chain())) + " seq " +
                    m.sequence() + "\n";
    for (const ProteinResidue& r : m) {
        s += " residue " + std::to_string(r.getResidueNumber()) + " " + r.getName() + " " +
             r.getID() + "\n";
        for (const auto& entry : r) {
            const Atom& a = entry.second;
            // Both the key under which the residue holds the atom and the atom's own ID are
            // written, so a mismatch between the two on one road shows up.
            s += "  " + entry.first + "/" + a.getID() + " [" + a.getSymbol() + "] ";
            appendDouble(s, a.getX());
            s += " ";
            appendDouble(s, a.getY());
            s += " ";
            appendDouble(s, a.getZ());
            s += "\n";
        }
    }
    return s;
}

std::string describe(const Matrix<double>& m) {
    // The dimensions come first, so an empty matrix still gives a comparable text and two matrices
    // with equal values but different shapes differ.
    std::string s = "matrix " + std::to_string(m.rows()) + "x" + std::to_string(m.cols()) + ":";
    for (SizeType i = 0; i < m.size(); ++i) {
        s += " ";
        // Values are taken in storage order straight from the data pointer, and by their bits, so
        // a last-digit rounding difference between the roads fails the comparison.
        appendDouble(s, m.getData()[i]);
    }
    return s;
}

/// The result of `f` as text, or the exception's dynamic type and message (the report's
/// first line for the library's exceptions, whose further lines are the stack).
std::string outcome(const std::function<std::string()>& f) {
    // The call runs inside the try block, which is why callers pass a lambda and not a finished
    // value: a throw while reading becomes text that can be compared. Something thrown that fits
    // neither handler leaves this function and fails the test.
    try {
        return f();
    } catch (const Throwable& e) {
        // typeid on a reference gives the dynamic type, so a derived exception on one road does
        // not equal its base on the other. The name may be mangled, which does no harm as both
        // sides come from the same program. The "throws" prefix is what the damage test counts as
        // a refusal.
        return std::string("throws ") + typeid(e).name() + ": " + test::firstLine(e.what());
    } catch (const std::exception& e) {
        return std::string("throws ") + typeid(e).name() + ": " + e.what();
    }
}

// Each value has a label beside it, so a failure message tells which count or first-atom text
// differs. This text is appended to the molecule's or matrix's, and one comparison covers both.
std::string describe(const PDBDropped& d) {
    return " dropped " + std::to_string(d.mergedAtoms) + " [" + d.mergedFirst + "] " +
           std::to_string(d.sameNameAtoms) + " [" + d.sameNameFirst + "] HETATM line " +
           std::to_string(d.hetatmLine) + " after " + std::to_string(d.afterHetatm) + " read [" +
           std::string(d.chainsRead) + "] " + std::to_string(d.atomsRead) +
           (d.aminoAcids ? " amino" : " none") + " left [" + d.chainsLeft + "] " +
           std::to_string(d.atomsLeft) + " models " + std::to_string(d.models);
}

std::string describe(const PDBSelection& s) {
    std::string text = "chains \"";
    // A NUL is spelled out as \0, since the raw byte would be invisible in the failure messages
    // this text is made for.
    for (char c : s.chains) text += c == '\0' ? std::string("\\0") : std::string(1, c);
    return text + "\"" + (s.dropHydrogens ? " without hydrogens" : "");
}

// A whole file's structure by the chain chosen, with what the rules dropped, on both roads.
std::string structureByTable(const std::string& text, const String& name, bool renum, bool sort,
                             const PDBSelection& chain) {
    return outcome([&] {
        // The stream is made inside the lambda, so each call reads from the start of the text and
        // a failed stream can't carry over into another case.
        std::istringstream in(text);
        PDBDropped d;
        const ProteinMolecule m = readPDBStructure(in, name, renum, sort, chain, &d);
        // The drop report is described only when the read succeeds. If it throws, the outcome is
        // the exception's text alone and whatever was already written to the report is not
        // compared.
        return describe(m) + describe(d);
    });
}

std::string structureByBytes(const std::string& text, const String& name, bool renum, bool sort,
                             const PDBSelection& chain) {
    return outcome([&] {
        PDBDropped d;
        d.mergedAtoms = 99;  // a reading starts from nothing dropped
        const ProteinMolecule m = readPDBText(text, name, renum, sort, chain, &d);
        return describe(m) + describe(d);
    });
}

// The reference for a cut takes the long way: build the whole molecule, then let extractData pick
// the range and atoms. An exception from either step becomes the expected outcome, so the direct
// cut must also refuse what the full reading refuses.
std::string structureCutByTable(const std::string& text, const String& name, bool renum, bool sort,
                                const PDBSelection& chain, const CutRange& cut) {
    return outcome([&] {
        std::istringstream in(text);
        PDBDropped d;
        Matrix<double> m = readPDBStructure(in, name, renum, sort, chain, &d)
                               .extractData(cut.start, cut.end, cut.atoms);
        // The column count is part of the described text, so the reference is brought to one
        // column before it is compared with the cut made from the bytes.
        m.resizeCol(1);
        return describe(m) + describe(d);
    });
}

// The cut goes before the chain selection in this call, unlike in the helper's own parameters,
// where it comes last. No molecule is returned here, only the matrix and the drop report.
std::string structureCutByBytes(const std::string& text, const String& name, bool renum, bool sort,
                                const PDBSelection& chain, const CutRange& cut) {
    return outcome([&] {
        PDBDropped d;
        const Matrix<double> m = readPDBCut(text, name, renum, sort, cut, chain, &d);
        return describe(m) + describe(d);
    });
}

// The chains asked for: none (the first block), the usual A and B, one no text has, a blank,
// two together in either order (A and B, and L and H as antibody models have them), and some of
// these without hydrogens.
const std::vector<PDBSelection> c_chains = {
    {"", false},   {"A", false},  {"B", false},  {"Q", false},  {" ", false},
    {"AB", false}, {"BA", false}, {"LH", false}, {"HL", false}, {"AQ", false},
    {"", true},    {"A", true},   {"LH", true},  {"BA", true}};

// Plain reading without a selection or a drop report. It goes through a different entry point from
// the structure helpers above, so the two pairs of helpers are compared separately.
std::string byTable(const std::string& text, const String& name, bool renum, bool sort) {
    return outcome([&] {
        std::istringstream in(text);
        return describe(readPDB(in, name, renum, sort));
    });
}

std::string byBytes(const std::string& text, const String& name, bool renum, bool sort) {
    return outcome([&] { return describe(readPDBText(text, name, renum, sort)); });
}

// The same long way as the structure version but through the plain reader, so there is no chain
// selection and no drop report in the text.
std::string cutByTable(const std::string& text, const String& name, bool renum, bool sort,
                       const CutRange& cut) {
    return outcome([&] {
        std::istringstream in(text);
        Matrix<double> m =
            readPDB(in, name, renum, sort).extractData(cut.start, cut.end, cut.atoms);
        m.resizeCol(1);
        return describe(m);
    });
}

std::string cutByBytes(const std::string& text, const String& name, bool renum, bool sort,
                       const CutRange& cut) {
    return outcome([&] { return describe(readPDBCut(text, name, renum, sort, cut)); });
}

// ------------------------------------------------------------------------------------------
// Texts: fixtures, generated chains and damaged copies.

std::string atomLine(int serial, const char* name, char alt, const char* res, char chain,
                     const std::string& num, char icode, double x, double y, double z,
                     const char* element) {
    // Counted from zero, the format puts the name at 12, the alternate location at 16, the residue
    // name at 17, the chain at 21, the number at 22, the insertion code at 26, the coordinates at
    // 30, 38 and 46 and the element at 76. Tests overwrite fields at these offsets, so a change to
    // the format must be carried over to them.
    char buffer[128];
    // The widths are minimums, not limits. A residue number longer than four characters or a
    // coordinate wider than eight would push every later column to the right, so callers keep to
    // values that fit. The result is 80 characters and a newline.
    std::snprintf(buffer, sizeof buffer,
                  "ATOM  %5d %-4s%c%-4s%c%4s%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s  \n",
                  serial, name, alt, res, chain, num.c_str(), icode, x, y, z, 1.0, 0.0, element);
    return buffer;
}

/// A chain of `residues` residues with side chains, as the example decoys and PDB entries
/// have them, with the features the generator is asked for here and there.
std::string generatedChain(std::mt19937& rng, int residues) {
    // The first four are the backbone atoms and the last two are hydrogen names that begin with a
    // digit or fill all four columns. A residue takes them in this order from the start, so four
    // atoms give exactly N, CA, C and O unless a shift occurs.
    static const char* const names[] = {" N  ", " CA ", " C  ", " O  ", " CB ",
                                        " CG ", " OD1", " ND2", "1HB ", "HD11"};
    // HISE fills all four characters of the residue name field, while the others leave its last
    // column blank.
    static const char* const resNames[] = {"ALA", "GLY", "ASN", "LEU", "HISE", "SER"};
    std::uniform_real_distribution<double> coord(-99.0, 99.0);
    std::uniform_int_distribution<int> pct(0, 99);
    std::string text = "HEADER    GENERATED\nREMARK   1 test chain\n";
    // About one text in five has a HETATM record before its first ATOM, so the readers meet one
    // when no chain has begun yet.
    if (pct(rng) < 20) text += "HETATM    1  O   HOH W   1      1.000   2.000   3.000\n";
    // A tenth of the chains have a blank identifier; the rest are A, B or C, as the remainder by 3
    // keeps the index within the literal.
    const char chain = pct(rng) < 10 ? ' ' : "ABC"[pct(rng) % 3];
    // Roughly a third of the chains start at a number from 1 to 20, which lets renumbering and
    // cuts by residue range meet chains that don't begin at 1.
    int num = pct(rng) < 30 ? 1 + pct(rng) % 20 : 1;
    int serial = 1;
    for (int r = 0; r < residues; ++r) {
        // Gives 4 to 10 atoms, so without shifts the ten names are enough for a residue to have no
        // repeated name.
        const int atoms = 4 + pct(rng) % 7;
        const char* res = resNames[pct(rng) % 6];
        const bool alternates = pct(rng) < 10;
        const char icode = pct(rng) < 5 ? 'A' : ' ';
        for (int a = 0; a < atoms; ++a) {
            // One atom in ten has its index shifted, which can repeat a name within the residue.
            // With a = 2 and a shift of 9, (2 + 9) % 10 is 1, so a second CA follows the one
            // written at a = 1.
            const char* name = names[(a + (pct(rng) < 10 ? pct(rng) : 0)) % 10];
            char alt = ' ';
            // Only atoms from the fifth on get a letter, so the first four keep a blank alternate
            // location even in a residue with alternates.
            if (alternates && a >= 4) alt = pct(rng) < 50 ? 'A' : 'B';
            text += atomLine(serial++, name, alt, res, chain, std::to_string(num), icode,
                             coord(rng), coord(rng), coord(rng), pct(rng) < 10 ? "" : " C");
            // The ANISOU record has fixed contents that need not match the atom before it; what it
            // tests is a record of another type between two atoms of one residue.
            if (pct(rng) < 3) text += "ANISOU    1  N   ALA A   1     1000   2000   3000\n";
        }
        // One step in ten is 2 to 4, which leaves a gap of one to three missing residue numbers.
        num += pct(rng) < 10 ? 2 + pct(rng) % 3 : 1;
    }
    if (pct(rng) < 30) text += "TER\n";
    // A single atom of chain B, numbered 1, is added after the chain. As TER is drawn separately,
    // it sometimes follows without one, and when the chain is itself B the number falls back
    // within the same chain.
    if (pct(rng) < 20) text += atomLine(serial, " N  ", ' ', "ALA", 'B', "1", ' ', 1, 2, 3, " N");
    text += "END\n";
    // A fifth of the texts get \r\n line ends throughout. The damage function adds a \r to single
    // lines instead, so mixed line ends occur as well.
    if (pct(rng) < 20) {
        std::string crlf;
        for (char c : text) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        text = crlf;
    }
    return text;
}

/// Number texts that the fast road must hand to the conversion, and plain ones it takes.
const std::vector<std::string>& numberTokens() {
    // Users cut a token to the width of the field it goes into, so 4294967297 becomes 4294 in a
    // residue number and 42949672 in a coordinate. The two texts with a NUL need an explicit
    // length, as a plain literal would end at that byte, and are split in two because \01 and \02
    // would be read as single octal escapes.
    static const std::vector<std::string> tokens = {"",
                                                    " ",
                                                    "-",
                                                    "+",
                                                    ".",
                                                    "+1.5",
                                                    "1e3",
                                                    "1E-2",
                                                    "-1e+2",
                                                    "0x1A",
                                                    "0X1p3",
                                                    "inf",
                                                    "-inf",
                                                    "nan",
                                                    "NaN",
                                                    "INFINITY",
                                                    "1.5abc",
                                                    "12-3",
                                                    "1..2",
                                                    "010",
                                                    "0x10",
                                                    "-010",
                                                    "-0",
                                                    "0",
                                                    "-0.000",
                                                    "1e-400",
                                                    "1e400",
                                                    "007",
                                                    "08",
                                                    "9999",
                                                    "-999",
                                                    "1.",
                                                    ".5",
                                                    "-.5",
                                                    "3,5",
                                                    "\t2.5",
                                                    "1 2",
                                                    "abc",
                                                    "x1",
                                                    "0.1",
                                                    "12.345",
                                                    "-7.125",
                                                    "1e",
                                                    "1e+",
                                                    "--1",
                                                    "+-1",
                                                    std::string("\0"
                                                                "1",
                                                                2),
                                                    std::string("1\0"
                                                                "2",
                                                                3),
                                                    "4294967297",
                                                    "99999999"};
    return tokens;
}

/// `text` with `count` random damages: bytes overwritten, lines cut short, dropped, doubled
/// or swapped, fields replaced by odd number texts, TER, HETATM and ANISOU lines inserted,
/// alternate locations, insertion codes and chains changed, line ends turned to CRLF.
std::string mutated(const std::string& text, std::mt19937& rng, int count) {
    std::vector<std::string> ls;
    {
        std::string line;
        for (char c : text) {
            if (c == '\n') {
                ls.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        // The rest after the last newline is kept even when empty. Thus "a\nb\n" becomes "a", "b"
        // and "", and joining with newlines only between lines gives back the same text: what
        // changes is the damage alone.
        ls.push_back(line);
    }
    // A newline is not among these bytes, so overwriting one can't split a line; the number of
    // lines changes only through the erasing and inserting cases.
    static const char bytes[] = {' ',  '-', '+', 'e', 'x', '0',  '9', '.', '\r',
                                 '\t', 'A', 'B', 'n', 'i', '\0', 'Z', '_', '1'};
    // Zero-based offsets and widths of the fields that atomLine writes: serial, atom name,
    // alternate location, residue name, chain, residue number, insertion code, the three
    // coordinates and the element.
    static const struct {
        std::size_t offset;
        std::size_t width;
    } fields[] = {{6, 5},  {12, 4}, {16, 1}, {17, 4}, {21, 1}, {22, 4},
                  {26, 1}, {30, 8}, {38, 8}, {46, 8}, {76, 2}};
    // Draws an index from 0 to n - 1. n must be at least 1, since 0 - 1 wraps to the largest size;
    // this is why the loop stops on an empty list and the byte case tests for an empty line first.
    auto pick = [&rng](std::size_t n) {
        return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng));
    };
    // Erasing can remove the last line, after which there is nothing left to damage and the result
    // is an empty text.
    for (int k = 0; k < count && !ls.empty(); ++k) {
        // This reference points into the vector, so an insert or erase below may invalidate it.
        // Each case therefore ends right after changing the list, and the next round takes a new
        // reference.
        std::string& line = ls[pick(ls.size())];
        // Of eleven equal draws, 0 and 1 both overwrite a byte, which makes that damage twice as
        // likely as each of the others; 10 falls to the default.
        switch (pick(11)) {
            case 0:
            case 1:
                if (!line.empty()) line[pick(line.size())] = bytes[pick(sizeof bytes)];
                break;
            case 2:
                // The bound of size + 1 makes every length from 0 to the full one possible, so a
                // line can become empty or stay as it was.
                line.resize(pick(line.size() + 1));
                break;
            case 3: {
                const auto& f = fields[pick(sizeof fields / sizeof fields[0])];
                const std::string& t = numberTokens()[pick(numberTokens().size())];
                // The token is cut to the field and then padded on the left, so -7.125 at offset
                // 30 becomes two blanks and the six characters, while in a one-column field only
                // the minus sign is left. An empty token blanks the field.
                std::string value = t.substr(0, f.width);
                value.insert(0, f.width - value.size(), ' ');
                // A line that ends before or inside the field is first filled with blanks, because
                // replace throws when its position lies past the end of the string.
                if (line.size() < f.offset + f.width) line.resize(f.offset + f.width, ' ');
                line.replace(f.offset, f.width, value);
                break;
            }
            case 4:
                ls.erase(ls.begin() + static_cast<std::ptrdiff_t>(pick(ls.size())));
                break;
            case 5:
                // Inserting an element of the vector into that same vector is allowed: the
                // standard library's insert must cope with a reference to one of its own elements.
                ls.insert(ls.begin() + static_cast<std::ptrdiff_t>(pick(ls.size())), line);
                break;
            case 6:
                // The second pick may be the same line, in which case nothing changes.
                std::swap(line, ls[pick(ls.size())]);
                break;
            case 7: {
                static const char* const inserted[] = {
                    "TER",
                    "HETATM  999  O   HOH A 500      1.000   2.000   3.000",
                    "ANISOU    5  CA  ALA A   2     1000   2000   3000",
                    "ATOM",
                    "ATOMX",
                    "END",
                    ""};
                // The new line goes before an existing one, not after the last. The bound of 7 is
                // the length of the array above and must grow with it.
                ls.insert(ls.begin() + static_cast<std::ptrdiff_t>(pick(ls.size())),
                          inserted[pick(7)]);
                break;
            }
            case 8:
                // The length test covers both possible positions, the alternate location at 16 and
                // the insertion code at 26. The digit 1 is there as a value that is neither a
                // letter nor a blank.
                if (line.size() > 26) line[pick(2) == 0 ? 16 : 26] = "AB 1"[pick(4)];
                break;
            case 9:
                // Two of the four characters are blanks, so a blank chain turns up as often as A
                // and B together.
                if (line.size() > 21) line[21] = "AB  "[pick(4)];
                break;
            default:
                line += '\r';
                break;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < ls.size(); ++i) {
        out += ls[i];
        if (i + 1 < ls.size()) out += '\n';
    }
    return out;
}

std::vector<std::string> exampleTexts() {
    std::vector<std::string> texts;
    for (const char* dir : {"/example/ensemble", "/example/decoys"}) {
        const std::string path = std::string(KORVANE_SOURCE_DIR) + dir;
        DIR* d = opendir(path.c_str());
        // A missing directory is skipped and may leave the list empty. Tests that depend on the
        // example files assert that it isn't; the damage tests go on with their generated chains.
        if (!d) continue;
        std::vector<std::string> files;
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            // The length test comes first, so the subtraction can't wrap on a short name, and a
            // file called just ".pdb" is left out.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".pdb") == 0) files.push_back(n);
        }
        closedir(d);
        // readdir gives no particular order. The damage tests pick their base text by position, so
        // without the sort the same case number could mean another text on another machine.
        std::sort(files.begin(), files.end());
        for (const std::string& f : files) texts.push_back(test::readFile(path + "/" + f));
    }
    return texts;
}

/// Inline texts that show each rule of the reader once.
std::vector<std::string> ruleTexts() {
    // These pieces each end in a newline and can be joined directly. Despite its letter, b1
    // belongs to chain A, as its residue 2; c1 is the one from chain B, with residue number 3.
    const std::string a1 = atomLine(1, " N  ", ' ', "ALA", 'A', "1", ' ', 1, 2, 3, " N");
    const std::string a2 = atomLine(2, " CA ", ' ', "ALA", 'A', "1", ' ', 4, 5, 6, " C");
    const std::string b1 = atomLine(3, " N  ", ' ', "GLY", 'A', "2", ' ', 7, 8, 9, " N");
    const std::string c1 = atomLine(4, " N  ", ' ', "GLY", 'B', "3", ' ', 7, 8, 9, " N");
    // Both chains number their residues from 1, so l1 + l2 + h1 + h2 makes the number fall back
    // from 2 to 1 exactly where the chain letter changes.
    const std::string l1 = atomLine(1, " N  ", ' ', "ASP", 'L', "1", ' ', 1, 2, 3, " N");
    const std::string l2 = atomLine(2, " CA ", ' ', "ILE", 'L', "2", ' ', 4, 5, 6, " C");
    const std::string h1 = atomLine(3, " N  ", ' ', "GLU", 'H', "1", ' ', 7, 8, 9, " N");
    const std::string h2 = atomLine(4, " CA ", ' ', "VAL", 'H', "2", ' ', 1, 1, 2, " C");
    // Some texts are spliced by offset and need exact widths. substr(0, 12) + " CB " + substr(16,
    // 14) reaches offset 30, the next eight characters replace x, and substr(38) carries on. With
    // substr(16, 22) the text reaches 38 and y is replaced instead. b1.substr(0, 54) ends right
    // behind z, so the record has no occupancy or element.
    return {
        "",
        "\n",
        "HEADER only\nEND\n",
        a1 + a2 + b1,
        a1 + a2 + b1.substr(0, 54) + "\n",
        a1 + "ANISOU    1  N   ALA A   1     1000   2000   3000\n" + b1,
        a1 + "HETATM    1  O   HOH A   5      1.000   2.000   3.000\n" + b1,
        a1 + "TER\n" + c1,
        a1 + c1,
        b1 + a1,
        a1 + a1 + b1,
        atomLine(1, " N  ", ' ', "ALA", 'A', "5", ' ', 1, 2, 3, " N") + b1,
        atomLine(1, " N  ", ' ', "ALA", 'A', "-3", ' ', 1, 2, 3, " N") + b1,
        atomLine(1, " N  ", ' ', "ALA", 'A', "0", ' ', 1, 2, 3, " N") + b1,
        atomLine(1, " CB ", 'A', "ALA", 'A', "1", ' ', 1, 2, 3, " C") +
            atomLine(2, " CB ", 'B', "ALA", 'A', "1", ' ', 4, 5, 6, " C") +
            atomLine(3, " CA ", 'B', "ALA", 'A', "1", ' ', 7, 8, 9, " C") +
            atomLine(4, " N  ", ' ', "ALA", 'A', "1", ' ', 1, 1, 1, " N"),
        atomLine(1, " N  ", ' ', "ALA", 'A', "52", ' ', 1, 2, 3, " N") +
            atomLine(2, " N  ", ' ', "ALA", 'A', "52", 'A', 4, 5, 6, " N") +
            atomLine(3, " CA ", ' ', "ALA", 'A', "52", 'A', 4, 5, 6, " C"),
        atomLine(1, "    ", ' ', "ALA", 'A', "1", ' ', 1, 2, 3, "") + a2,
        "ATOM  \nATOM      1  N   ALA A   1\n",
        "ATOM      1  N   ALA A   1      1.5e1   +2.0  0x1p1\n",
        "ATOM      1  N   ALA A  010      1.000   2.000   3.000\n",
        "  ATOM    1  N   ALA A   1      1.000   2.000   3.000\nATOM\n",
        // Docking output: chains A and B separated by TER, B first in the second file.
        a1 + a2 + "TER\n" + c1 + "TER\nEND\n",
        c1 + "TER\n" + a1 + b1 + "TER\n",
        // A selenomethionine in the middle of a chain, and HETATM after the chain's end.
        a1 + "HETATM    2 SE   MSE A   2      1.000   2.000   3.000\n" + b1 + a2 + "TER\n" + b1,
        a1 + b1 + "HETATM    9  O   HOH A 100      1.000   2.000   3.000\nEND\n",
        a1 + "HETATM    2 SE   MSE A   2      1.000   2.000   3.000\n" +
            "ANISOU    2 SE   MSE A   2     1000   2000   3000\n" + b1 + "ENDMDL\n" + a1,
        // Insertion codes and a second atom of one name.
        atomLine(1, " N  ", ' ', "ALA", 'A', "52", ' ', 1, 2, 3, " N") +
            atomLine(2, " CA ", ' ', "ALA", 'A', "52", ' ', 1, 2, 3, " C") +
            atomLine(3, " N  ", ' ', "GLY", 'A', "52", 'A', 4, 5, 6, " N") +
            atomLine(4, " CA ", ' ', "GLY", 'A', "52", 'A', 4, 5, 6, " C") +
            atomLine(5, " CB ", ' ', "GLY", 'A', "52", 'A', 4, 5, 6, " C") +
            atomLine(6, " CA ", ' ', "GLY", 'A', "52", 'B', 4, 5, 6, " C") +
            atomLine(7, " N  ", ' ', "SER", 'A', "53", ' ', 4, 5, 6, " N") +
            atomLine(8, " N  ", ' ', "SER", 'A', "53", ' ', 7, 8, 9, " N"),
        // Numbers of an atom that a cut of the backbone leaves out: refused, or read on the
        // slow road, all the same.
        a1 + a2.substr(0, 12) + " CB " + a2.substr(16, 14) + "     abc" + a2.substr(38) + b1,
        a1 + a2.substr(0, 12) + " CB " + a2.substr(16, 14) + "  1.0e1 " + a2.substr(38) + b1,
        a1 + a2.substr(0, 12) + " CB " + a2.substr(16, 22) + " 12.5   " + a2.substr(46) + b1,
        // A chain B block ended by HETATM after a chain A block.
        a1 + "TER\n" + c1 + "HETATM    2 SE   MSE B   4      1.000   2.000   3.000\n" + c1 + c1,
        // Chains back to back without TER, as Rosetta antibody models and MDAnalysis write
        // them: L numbered from 1, then H numbered from 1 again or on above L.
        l1 + l2 + h1 + h2 + "TER\nEND\n",
        l1 + l2 + atomLine(7, " N  ", ' ', "SER", 'H', "10", ' ', 1, 1, 1, " N") + h2 + "END\n",
        l1 + h1 + l2 + "END\n",
        l1 + "HETATM    2 SE   MSE L   3      1.000   2.000   3.000\n" + l2 + h1 + l2 + "END\n",
        // A DNA chain first, the protein after it.
        atomLine(1, " P  ", ' ', " DA", 'A', "1", ' ', 1, 2, 3, " P") +
            atomLine(2, " P  ", ' ', " DT", 'A', "2", ' ', 1, 2, 3, " P") + "TER\n" + c1 + "END\n",
        // Models: the first one read, the others counted.
        "MODEL        1\n" + a1 + b1 + "TER\nENDMDL\nMODEL        2\n" + a1 + b1 +
            "ENDMDL\nMODEL        3\n" + a1 + b1 + "ENDMDL\nEND\n",
        "MODEL        1\n" + a1 + "TER\n" + c1 + "ENDMDL\nMODEL        2\n" + a1 + c1 + "ENDMDL\n",
        // Hydrogens by element and, with a blank element, by name.
        a1 + atomLine(2, " H  ", ' ', "ALA", 'A', "1", ' ', 1, 1, 1, " H") +
            atomLine(3, "1HB ", ' ', "ALA", 'A', "1", ' ', 2, 2, 2, "") +
            atomLine(4, "HG21", ' ', "ALA", 'A', "1", ' ', 3, 3, 3, "") +
            atomLine(5, " NH1", ' ', "ARG", 'A', "2", ' ', 4, 4, 4, "") +
            atomLine(6, " HA ", ' ', "ARG", 'A', "2", ' ', 4, 4, 4, " C") + b1,
        // A residue of hydrogens only, first of its chain, and a chain of hydrogens only.
        atomLine(1, " H1 ", ' ', "ALA", 'A', "1", ' ', 1, 1, 1, " H") + b1 + "TER\n" +
            atomLine(2, " H  ", ' ', "GLY", 'B', "1", ' ', 1, 1, 1, " H") + "END\n",
    };
}

// Each pair is the renumber flag and then the sort flag, in the order in which the helpers take
// them.
constexpr bool c_flagSets[4][2] = {{false, false}, {true, false}, {false, true}, {true, true}};

// Each entry is first residue, last residue and atom list. Beside usual ranges there are a
// reversed one (6 to 4), one that starts at 0, one that runs far beyond short chains, a lower-case
// name, a list split by blanks and a list of separators only. No outcome is stated here, as
// extractData supplies it for each text.
const std::vector<CutRange>& cuts() {
    static const std::vector<CutRange> table = {
        {1, CutRange::c_toLastResidue, ""},
        {1, CutRange::c_toLastResidue, "N, CA, C, O"},
        {1, CutRange::c_toLastResidue, "ca"},
        {2, 5, "N,CA"},
        {3, 1000, "CB CG OD1"},
        {1, 1, ""},
        {6, 4, "N"},
        {0, 10, "N"},
        {1, 3, ", "},
        {50, CutRange::c_toLastResidue, "HD11, 1HB"},
    };
    return table;
}

// ------------------------------------------------------------------------------------------

TEST(ReadPDBText, EqualsTheStreamReaderOnEveryRuleOfTheReader) {
    // The names differ in how they use underscores, dots and suffixes. The molecule's name is part
    // of the described text, so any treatment of the name has to agree on both roads.
    for (const std::string& text : ruleTexts()) {
        for (const auto& f : c_flagSets) {
            for (const char* name :
                 {"1abc", "1abc_A", "x_reNum", "1abc_A.model", "1abc_A_relaxed", "_"}) {
                // EXPECT lets the loop go on, so one run lists all the rules that disagree; the
                // tests on random texts stop at the first mismatch instead.
                EXPECT_EQ(byBytes(text, name, f[0], f[1]), byTable(text, name, f[0], f[1]))
                    << "text:\n"
                    << text << "flags " << f[0] << f[1] << " name " << name;
            }
        }
    }
}

// Runs each rule text through all fourteen selections and four flag pairs, once as a whole
// structure and once for each cut. As the drop report is part of the text, a road that returns the
// right atoms but counts the dropped ones differently fails too.
TEST(ReadPDBText, ChosenChainAndDroppedAtomsEqualTheStreamReaderOnEveryRule) {
    for (const std::string& text : ruleTexts()) {
        for (const auto& f : c_flagSets) {
            for (const PDBSelection& chain : c_chains) {
                for (const char* name : {"1abc", "1abc_B", "1abc_H_L"}) {
                    EXPECT_EQ(structureByBytes(text, name, f[0], f[1], chain),
                              structureByTable(text, name, f[0], f[1], chain))
                        << "text:\n"
                        << text << "flags " << f[0] << f[1] << " " << describe(chain);
                }
                // The cuts stand beside the loop over names, not inside it, and use one fixed
                // name, which keeps the number of combinations down.
                for (const CutRange& cut : cuts()) {
                    EXPECT_EQ(structureCutByBytes(text, "c", f[0], f[1], chain, cut),
                              structureCutByTable(text, "c", f[0], f[1], chain, cut))
                        << "text:\n"
                        << text << describe(chain) << " cut " << cut.start;
                }
            }
        }
    }
}

TEST(ReadPDBText, EqualsTheStreamReaderOnTheExampleDecoys) {
    const std::vector<std::string> texts = exampleTexts();
    ASSERT_FALSE(texts.empty());
    for (const std::string& text : texts) {
        const std::string table = byTable(text, "decoy", false, false);
        // Requires a real molecule first. Otherwise two roads that refused a good file with the
        // same message would count as equal and the test would prove nothing.
        ASSERT_EQ(table.rfind("molecule", 0), 0u) << table;
        EXPECT_EQ(byBytes(text, "decoy", false, false), table);
        EXPECT_EQ(byBytes(text, "decoy", true, true), byTable(text, "decoy", true, true));
    }
}

TEST(ReadPDBText, EqualsTheStreamReaderOnNumberTextsOfEveryKind) {
    // Each token in every numeric column the reader converts, and random plain decimals of
    // every width, which the fast road converts itself.
    std::vector<std::string> values = numberTokens();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> mag(-4.0, 4.0);
    for (int i = 0; i < 3000; ++i) {
        char b[64];
        // The exponent runs from -4 to 4, so sizes go from 0.0001 to 10000. Sign and precision
        // both follow from i: odd cases are negative with 1, 3, 5 or 7 decimals, even ones
        // positive with 0, 2, 4 or 6.
        const double v = std::pow(10.0, mag(rng)) * (i % 2 ? -1 : 1);
        std::snprintf(b, sizeof b, "%.*f", i % 8, v);
        // Cut, not rounded, to eight characters, so -1234.56789 goes in as -1234.56.
        values.push_back(std::string(b).substr(0, 8));
    }
    for (const std::string& v : values) {
        // Offset 22 is the residue number, four columns wide; the other three are the coordinates
        // with eight.
        for (std::size_t offset : {22u, 30u, 38u, 46u}) {
            const std::size_t width = offset == 22 ? 4 : 8;
            std::string line = atomLine(1, " CA ", ' ', "ALA", 'A', "1", ' ', 1, 2, 3, " C");
            // In the residue number only the first four characters of a text fit, so 12.345 is
            // tried there as 12.3. The padding on the left keeps the line's length and all later
            // columns in place.
            std::string value = v.substr(0, width);
            value.insert(0, width - value.size(), ' ');
            line.replace(offset, width, value);
            // A sound record of residue 7 follows, so an accepted number has a neighbour to be
            // sorted, renumbered or compared against.
            const std::string text =
                line + atomLine(2, " N  ", ' ', "ALA", 'A', "7", ' ', 1, 2, 3, " N");
            for (const auto& f : c_flagSets) {
                ASSERT_EQ(byBytes(text, "n", f[0], f[1]), byTable(text, "n", f[0], f[1]))
                    << "number text \"" << v << "\" at column " << offset + 1;
            }
        }
    }
}

TEST(ReadPDBText, EqualsTheStreamReaderOnCoordinatesInAndNearTheirUsualColumns) {
    // Eight columns as "%8.3f" writes them, which the reader converts in place, and texts
    // that differ from that shape in one byte, which it must not take for it.
    const std::vector<std::string> fields = {
        "   1.000",  "  -0.000",  "   0.000", "-999.999", "9999.999", "    .123", "   -.123",
        "  12.345",  "  -1.005",  "   0.001", "0000.000", "-000.100", " 1 2.345", "- 12.345",
        "--12.345",  " -12-345",  "  12..34", "  12.34 ", "  12.3a5", "  +1.234", "\t 12.345",
        " \t12.345", "\r 12.345", "   .    ", "    -.  ", "12.345  ", "  1234.5", " -12e345",
        "1e12.345",  "  12,345",  "   -    ", "        ", " x12.345", "  12.345"};
    // The explicit length of 8 keeps the bytes after the NUL. The second literal is split before
    // its 5, since \05 would be a single octal escape and the field one byte short.
    const std::vector<std::string> odd = {std::string("\0 12.345", 8), std::string("  12.3\0"
                                                                                   "5",
                                                                                   8)};
    std::vector<std::string> all = fields;
    all.insert(all.end(), odd.begin(), odd.end());
    for (const std::string& v : all) {
        // A field of another width would shift every column after it, and the case would then test
        // something other than its text.
        ASSERT_EQ(v.size(), 8u);
        for (std::size_t offset : {30u, 38u, 46u}) {
            std::string line = atomLine(1, " CA ", ' ', "ALA", 'A', "1", ' ', 1, 2, 3, " C");
            line.replace(offset, 8, v);
            const std::string next = atomLine(2, " N  ", ' ', "ALA", 'A', "2", ' ', 4, 5, 6, " N");
            // The field whole, and cut short by the end of its line at every column of it.
            std::vector<std::string> texts = {line + next};
            // Nine cuts for each field: at the first the line ends before the field and no byte of
            // it is left, at the last the field is whole but nothing follows it. A conversion that
            // looks at eight bytes without checking the line's end would take in bytes of the next
            // record.
            for (std::size_t cut = offset; cut <= offset + 8; ++cut) {
                texts.push_back(line.substr(0, cut) + "\n" + next);
            }
            for (const std::string& text : texts) {
                ASSERT_EQ(byBytes(text, "n", false, false), byTable(text, "n", false, false))
                    << "coordinate text \"" << v << "\" at column " << offset + 1 << ":\n"
                    << text;
                // The same text also goes through the direct cut over all residues with an empty
                // atom list, so the conversion is checked on that path too.
                const CutRange whole{1, CutRange::c_toLastResidue, ""};
                ASSERT_EQ(cutByBytes(text, "n", false, false, whole),
                          cutByTable(text, "n", false, false, whole))
                    << "coordinate text \"" << v << "\" at column " << offset + 1;
            }
        }
    }
}

TEST(ReadPDBText, EqualsTheStreamReaderWhereResidueNumberColumnsChangeWithinARun) {
    // The number of a residue is read once for a run of records with the same four
    // columns; runs of equal numbers written differently, or cut short, must still be told
    // apart as the stream reader tells them.
    const std::vector<std::vector<std::string>> runs = {
        {"   1", "   1", "   2"},  {"   1", "  1 ", "   2"}, {"   1", " 01 ", "   2"},
        {"   1", "   1", "  01"},  {"   2", "   1", "   3"}, {"   1", "    ", "   2"},
        {"   1", "  +1", "   2"},  {"   1", "   1", "   x"}, {"   3", "   3", "   3"},
        {"   1", "\t  1", "   1"}, {"   1", "   2", "   1"}};
    // Every number is written on two records, an N and a CA, so even a number that occurs once in
    // the list forms a run of two. The serial doubles as the x coordinate, which shows in the
    // result which record an atom came from.
    for (const std::vector<std::string>& run : runs) {
        std::string text;
        int serial = 1;
        for (const std::string& number : run) {
            for (const char* name : {" N  ", " CA "}) {
                std::string line =
                    atomLine(serial, name, ' ', "GLY", 'A', "1", ' ', serial, 1, 2, " N");
                // The line is built with a valid number and the four raw characters are then put
                // over it, since the spacing and odd characters are the point here.
                line.replace(22, 4, number);
                text += line;
                ++serial;
            }
        }
        // And with a last record cut inside the number's columns.
        for (const std::string& t : {text, text + text.substr(0, 24) + "\n"}) {
            // The longer of the two texts ends in the first 24 characters of its first record,
            // which leaves just two of the number's four columns before the newline.
            for (const auto& f : c_flagSets) {
                ASSERT_EQ(byBytes(t, "r", f[0], f[1]), byTable(t, "r", f[0], f[1])) << t;
                // A cut that names atoms is compared as well, so the run logic is checked on the
                // path without a molecule.
                const CutRange backbone{1, CutRange::c_toLastResidue, "N, CA"};
                ASSERT_EQ(cutByBytes(t, "r", f[0], f[1], backbone),
                          cutByTable(t, "r", f[0], f[1], backbone))
                    << t;
            }
        }
    }
}

TEST(ReadPDBText, ConvertsFiftyThousandPlainDecimalsAsTheConversionDoes) {
    // Every shape of plain decimal that eight columns hold: signs, one to eight characters,
    // the point anywhere or absent, leading and trailing zeros.
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> length(1, 8);
    auto number = [&] {
        const int n = length(rng);
        // A sign needs a length of at least 2, so it is followed by at least one more character.
        std::string t = (n > 1 && digit(rng) < 4) ? "-" : "";
        // The position lies between the end of the sign and n; at n it is out of reach and the
        // text has no point. With n = 5, a sign and a draw of 7, it is 1 + 7 % 5 = 3, which gives
        // texts such as -12.3.
        const int point = static_cast<int>(t.size()) + digit(rng) % (n + 1 - int(t.size()));
        while (static_cast<int>(t.size()) < n) {
            // Each round adds one character, so this position is met at most once and the text has
            // at most one point. In three cases of ten a digit goes there instead.
            if (static_cast<int>(t.size()) == point && digit(rng) < 7) {
                t += '.';
            } else {
                t += static_cast<char>('0' + digit(rng));
            }
        }
        // "." and "-." are no numbers; the test is about the ones that are.
        if (t.find_first_of("0123456789") == std::string::npos) t.back() = '5';
        return std::string(8 - t.size(), ' ') + t;
    };
    for (int file = 0; file < 20; ++file) {
        std::string text;
        // 833 residues with three coordinates in 20 files make 49,980 numbers. The residue numbers
        // stay within three digits and so fit their four columns.
        for (int r = 1; r <= 833; ++r) {
            std::string line =
                atomLine(r, " CA ", ' ', "ALA", 'A', std::to_string(r), ' ', 0, 0, 0, " C");
            // The 24 characters from offset 30 are x, y and z together, each number being padded
            // to exactly eight.
            line.replace(30, 24, number() + number() + number());
            text += line;
        }
        const std::string table = byTable(text, "p", false, false);
        // Only the first 200 characters are printed on failure, as the full text has a line for
        // every atom.
        ASSERT_EQ(table.rfind("molecule", 0), 0u) << table.substr(0, 200);
        ASSERT_EQ(byBytes(text, "p", false, false), table);
    }
}

TEST(ReadPDBText, EqualsTheStreamReaderOnThousandsOfDamagedTexts) {
    std::vector<std::string> bases = exampleTexts();
    // The fixed seed repeats the same cases on each run with one toolchain. The standard leaves
    // the distributions' algorithms and the order in which arguments are evaluated open, so
    // another toolchain may draw other texts.
    std::mt19937 rng(2024);
    // The chains have 3 to 27 residues and are added to the example files, so there are bases to
    // damage even without those.
    for (int i = 0; i < 40; ++i) bases.push_back(generatedChain(rng, 3 + i % 25));
    int read = 0;
    int refused = 0;
    for (int i = 0; i < 6000; ++i) {
        const std::string& base = bases[static_cast<std::size_t>(i) % bases.size()];
        const std::string text = mutated(base, rng, 1 + i % 6);
        // The flags follow i and the chain further down follows i / 4, so over 56 cases each of
        // the fourteen selections meets all four flag pairs. Were both taken from i, even cases
        // would pair only even flag sets with even selections.
        const auto& f = c_flagSets[i % 4];
        const std::string table = byTable(text, "d_A", f[0], f[1]);
        ASSERT_EQ(byBytes(text, "d_A", f[0], f[1]), table) << "case " << i << ":\n" << text;
        (table.rfind("throws", 0) == 0 ? refused : read)++;
        // The same text read whole, by a chain, with what the rules dropped.
        const PDBSelection& chain = c_chains[static_cast<std::size_t>(i / 4) % c_chains.size()];
        // The structure readers are compared on the same damaged text, since a selection and the
        // drop report bring in rules that the plain reading above doesn't show.
        ASSERT_EQ(structureByBytes(text, "d", f[0], f[1], chain),
                  structureByTable(text, "d", f[0], f[1], chain))
            << "case " << i << ", " << describe(chain) << ":\n"
            << text;
    }
    // Both outcomes must be well represented, or the damage is too mild or too harsh.
    EXPECT_GT(read, 1500);
    // Every case counts as either read or refused, so the two add up to 6000. If the generator,
    // the damage or the seed changes, these lower bounds may have to be looked at again.
    EXPECT_GT(refused, 1000);
}

// Takes the full product of texts, ten cuts and four flag pairs. Texts that the reader refuses
// stay in, as the cut must then give the same exception.
TEST(ReadPDBCut, EqualsExtractDataForATableOfCuts) {
    std::vector<std::string> texts = exampleTexts();
    for (const std::string& t : ruleTexts()) texts.push_back(t);
    std::mt19937 rng(77);
    // The lengths run from 2 to 60 residues in steps of two, so the cut that starts at residue 50
    // finds atoms in some chains and lies beyond the end of others.
    for (int i = 0; i < 30; ++i) texts.push_back(generatedChain(rng, 2 + i * 2));
    for (const std::string& text : texts) {
        for (const CutRange& cut : cuts()) {
            for (const auto& f : c_flagSets) {
                ASSERT_EQ(cutByBytes(text, "c", f[0], f[1], cut),
                          cutByTable(text, "c", f[0], f[1], cut))
                    << "cut " << cut.start << "-" << cut.end << " \"" << cut.atoms << "\":\n"
                    << text;
            }
        }
    }
}

TEST(ReadPDBCut, EqualsExtractDataOnThousandsOfDamagedTexts) {
    std::vector<std::string> bases = exampleTexts();
    std::mt19937 rng(99);
    for (int i = 0; i < 40; ++i) bases.push_back(generatedChain(rng, 3 + i % 25));
    for (int i = 0; i < 4000; ++i) {
        const std::string text =
            mutated(bases[static_cast<std::size_t>(i) % bases.size()], rng, 1 + i % 5);
        const CutRange& cut = cuts()[static_cast<std::size_t>(i) % cuts().size()];
        // Dividing by 7 first loosens the flags from the cut's index. With i % 4 and ten cuts, an
        // even case would pair only even flag sets with even cuts; this way every cut meets all
        // four pairs.
        const auto& f = c_flagSets[(i / 7) % 4];
        ASSERT_EQ(cutByBytes(text, "c", f[0], f[1], cut), cutByTable(text, "c", f[0], f[1], cut))
            << "case " << i << ", cut " << cut.start << "-" << cut.end << " \"" << cut.atoms
            << "\":\n"
            << text;
        const PDBSelection& chain = c_chains[static_cast<std::size_t>(i) % c_chains.size()];
        // The same cut is repeated with a chain selection, which also compares the drop report of
        // a reading that builds no molecule.
        ASSERT_EQ(structureCutByBytes(text, "c", f[0], f[1], chain, cut),
                  structureCutByTable(text, "c", f[0], f[1], chain, cut))
            << "case " << i << ", " << describe(chain) << ":\n"
            << text;
    }
}

TEST(ReadPDBCut, ColumnFormMatchesTheMatrixAndReusesItsBuffer) {
    const std::vector<std::string> texts = exampleTexts();
    ASSERT_FALSE(texts.empty());
    const CutRange backbone{1, CutRange::c_toLastResidue, "N, CA, C, O"};
    // The buffer starts with a stray value and is then handed on from file to file. A reader that
    // appended to it, or left old values behind a shorter result, would fail on size or content.
    std::vector<double> column = {42.0};
    for (const std::string& text : texts) {
        readPDBCutColumn(text, "d", backbone, column);
        // The column form takes no flags, so it is compared with the matrix form with renumbering
        // and sorting both off.
        const Matrix<double> m = readPDBCut(text, "d", false, false, backbone);
        // This has to hold before the next check, since std::equal reads as many values from the
        // matrix as the column has.
        ASSERT_EQ(column.size(), m.size());
        EXPECT_TRUE(std::equal(column.begin(), column.end(), m.getData()));
    }
}

TEST(ReadPDBCut, GivesTheSameColumnsFromManyThreadsAtOnce) {
    std::vector<std::string> texts = exampleTexts();
    std::mt19937 rng(5);
    for (int i = 0; i < 8; ++i) texts.push_back(generatedChain(rng, 40));
    const CutRange backbone{1, CutRange::c_toLastResidue, "N, CA, C, O"};
    // The expected columns are worked out on the main thread before any other starts, so the
    // threads later only read them and need no lock.
    std::vector<std::vector<double>> expected(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        try {
            readPDBCutColumn(texts[i], "t", backbone, expected[i]);
        } catch (const std::exception&) {
            // A refused text is marked by a single -1.0, which replaces anything the failed call
            // may have left in the buffer. The threads use the same mark, so a text must be
            // refused in both places to count as equal.
            expected[i] = {-1.0};
        }
    }
    // Each thread has a counter of its own, so no two write the same element and no atomic is
    // needed. The test's own checks wait until the threads have ended.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // captured by reference and outlives them, as they are joined in this function.
        threads.emplace_back([&, t] {
            // Every thread reuses its own buffer across texts of different length, so what they
            // share is the input, the expected values and whatever state the reader keeps.
            std::vector<double> column;
            // Twenty rounds make it likelier that the threads are inside the reader at the same
            // time, as a single pass could end before the next thread has started.
            for (int round = 0; round < 20; ++round) {
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    try {
                        readPDBCutColumn(texts[i], "t", backbone, column);
                    } catch (const std::exception&) {
                        column = {-1.0};
                    }
                    if (column != expected[i]) ++mismatches[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    // The join must come before the counters are read: it orders the threads' writes before the
    // checks, and a thread still joinable when destroyed would end the program.
    for (std::thread& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace vexa
