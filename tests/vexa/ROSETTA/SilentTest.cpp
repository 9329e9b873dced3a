// Rosetta silent files: the blocks in file order whatever the piece size or compression, the
// score headers in force and the records read by them, duplicates, the decoding of binary and
// protein residue lines into the molecule that a PDB file of the same coordinates gives, chains,
// and a table of bad blocks each refused with the file, line and tag. The fixtures are encoded here
// by the inverse of the decoding, from coordinates that both a float and a PDB column hold exactly.
#include "vexa/ROSETTA/Silent.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "support/SilentFixtures.h"
#include "support/TestSupport.h"
#include "vexa/Exception/Throwable.h"
#include "vexa/Molecular/PDB/PDBFastRead.h"
#include "vexa/Molecular/PDB/PDBUtil.h"
#include "vexa/ROSETTA/SilentInternal.h"

namespace vexa {
namespace ROSETTA {
namespace {

// Single precision, because the binary lines store four bytes for a coordinate. An atom is
// therefore 12 bytes, or 16 characters once encoded.
typedef std::array<float, 3> XYZ;

/// The encoded text of `bytes` (a multiple of 3): every three bytes give four characters.
std::string encode(const std::string& bytes) { return test::silentEncode(bytes); }

std::string littleEndian(float f) {
    std::uint32_t bits;
    // The bits are copied, since reading a float through an integer pointer is undefined behaviour
    // in C++.
    std::memcpy(&bits, &f, sizeof bits);
    std::string b(4, '\0');
    // Shifting the value, and not copying its bytes, gives the same text on a machine of either
    // byte order. 1.0f has the bits 3F800000, so the bytes come out as 00 00 80 3F.
    for (int k = 0; k < 4; ++k) b[static_cast<std::size_t>(k)] = static_cast<char>(bits >> (8 * k));
    return b;
}

// Writes x, y, z of one atom after the other without any separator. The 12 bytes of an atom are a
// multiple of 3, so the encoder's condition holds for any number of atoms: six atoms make 72 bytes
// and 96 characters.
std::string encodeAtoms(const std::vector<XYZ>& atoms) {
    std::string bytes;
    for (const XYZ& a : atoms) {
        for (float v : a) bytes += littleEndian(v);
    }
    return encode(bytes);
}

/// Atom `a` of residue `r` (from 0): multiples of 1/8, within the columns of a PDB file.
XYZ coordinate(int r, int a) {
    // Residue 1, atom 2 gives 0.125 * 10 - 3.5 = -2.25, 1.25 - 0.75 = 0.5 and -20 + 1 + 2 = -17.
    // An eighth needs three decimals at most, which is what a PDB column prints, so both roads can
    // be compared for equality without a tolerance.
    return {0.125f * static_cast<float>(8 * r + a) - 3.5f,
            1.25f * static_cast<float>(r) - 0.375f * static_cast<float>(a),
            -20.0f + 0.5f * static_cast<float>(a) + 2.0f * static_cast<float>(r)};
}

/// A residue line of `atoms` atoms (the first four the backbone).
std::string binaryResidue(int r, int atoms, const std::string& tag) {
    std::vector<XYZ> xyz;
    for (int a = 0; a < atoms; ++a) xyz.push_back(coordinate(r, a));
    // Odd residues get the letter H and even ones L, directly before the encoded text. The tag is
    // the last word of the line, by which the line is known to belong to its structure.
    return std::string(r % 2 ? "H" : "L") + encodeAtoms(xyz) + " " + tag + "\n";
}

const char* const c_top =
    "SEQUENCE: ACDE\n"
    "SCORE: score fa_atr description\n"
    "REMARK BINARY SILENTFILE\n";

/// A binary structure of the annotated sequence `seq` with `residues` residue lines of six
/// atoms each, and the lines `extra` before them.
std::string binaryStructure(const std::string& tag, const std::string& seq, int residues,
                            const std::string& extra = "", const std::string& score = "-10.5") {
    // `score` is put in as text and may hold more than one value: "-1.5 0.75" gives a record of
    // three numbers for a header with one column more.
    std::string s = "SCORE: " + score + " -3.25 " + tag + "\n";
    s += "ANNOTATED_SEQUENCE: " + seq + " " + tag + "\n";
    // The fold tree speaks of residues 1 to 4 whatever the length of `seq`; structures of two,
    // three or six residues decode with it all the same. It takes a line, so without `extra` the
    // residues start three lines after the record.
    s += "FOLD_TREE  EDGE 1 4 -1  " + tag + "\n";
    s += extra;
    // The number of residue lines is given apart from `seq` and is not checked against it here;
    // the caller has to make the two agree.
    for (int r = 0; r < residues; ++r) s += binaryResidue(r, 6, tag);
    return s;
}

std::string pdbAtom(int serial, const std::string& name, const std::string& residue, char chain,
                    int number, const XYZ& c) {
    char line[96];
    // The blank put before the name moves N or CA to the second of the four name columns, as PDB
    // files have it for elements of one letter. The widths are those of the format, so the reader
    // finds residue, chain, number and coordinates by their columns.
    std::snprintf(line, sizeof line, "ATOM  %5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f  1.00  0.00\n",
                  serial, (" " + name).c_str(), residue.c_str(), chain, number,
                  static_cast<double>(c[0]), static_cast<double>(c[1]), static_cast<double>(c[2]));
    return line;
}

/// The PDB text of residues `first` to `last` (from 1) of the fixture's coordinates, N, CA,
/// C, O each, in chain `chain`.
std::string pdbOf(const std::vector<std::string>& names, int first, int last, char chain) {
    // The first four atoms of a residue line, in the order in which the decoding takes them. The
    // fifth and sixth atom of the binary fixtures have no counterpart here, because the decoded
    // molecule does not keep them.
    static const char* const atoms[4] = {"N", "CA", "C", "O"};
    std::string pdb;
    int serial = 1;
    for (int r = first; r <= last; ++r) {
        for (int a = 0; a < 4; ++a) {
            // `r` counts from 1, like residue numbers, while `names` and coordinate() count from
            // 0. Printing `r` itself lets a chain begin at 3, as chain B of the dimer does.
            pdb += pdbAtom(serial++, atoms[a], names[static_cast<std::size_t>(r - 1)], chain, r,
                           coordinate(r - 1, a));
        }
    }
    return pdb + "TER\n";
}

std::vector<SilentBlock> readAll(const std::string& bytes, bool gzipped = false,
                                 SizeType piece = c_silentPieceSize) {
    // The reader takes the bytes in portions of `piece`. A small value puts the borders inside
    // words and line ends, and the blocks must not show it. "mem.silent" is the name that the
    // expected messages repeat.
    SilentReader reader(bytes, "mem.silent", gzipped, piece);
    std::vector<SilentBlock> blocks;
    SilentBlock b;
    while (reader.next(b)) blocks.push_back(b);
    return blocks;
}

SilentBlock onlyBlock(const std::string& bytes) {
    std::vector<SilentBlock> blocks = readAll(bytes);
    // A wrong count is noted without ending the test, since a function that returns a value cannot
    // use ASSERT. An empty block is then handed on in place of a missing one.
    EXPECT_EQ(blocks.size(), 1u);
    return blocks.empty() ? SilentBlock() : blocks[0];
}

void expectSameBlocks(const std::vector<SilentBlock>& a, const std::vector<SilentBlock>& b) {
    // An ASSERT leaves this function only, not the calling test, but it keeps the loop from
    // running past the end of the shorter list.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].tag, b[k].tag);
        EXPECT_EQ(a[k].line, b[k].line);
        EXPECT_EQ(a[k].kind, b[k].kind);
        EXPECT_EQ(a[k].text, b[k].text);
        EXPECT_EQ(a[k].fault, b[k].fault);
        EXPECT_EQ(a[k].faultLine, b[k].faultLine);
        EXPECT_EQ(a[k].fileBegin, b[k].fileBegin);
        EXPECT_EQ(a[k].fileEnd, b[k].fileEnd);
        ASSERT_EQ(a[k].lines.size(), b[k].lines.size());
        for (std::size_t l = 0; l < a[k].lines.size(); ++l) {
            EXPECT_EQ(a[k].lines[l].number, b[k].lines[l].number);
            EXPECT_EQ(a[k].lineText(l), b[k].lineText(l));
        }
        // Two readers own different header objects, so the pointers cannot be compared. Either
        // both blocks have no header or both have one with the same text.
        ASSERT_EQ(a[k].header == nullptr, b[k].header == nullptr);
        if (a[k].header) {
            EXPECT_EQ(a[k].header->text, b[k].header->text);
        }
    }
}

void expectEqualMatrices(const Matrix<double>& a, const Matrix<double>& b) {
    ASSERT_EQ(a.rows(), b.rows());
    ASSERT_EQ(a.cols(), b.cols());
    for (SizeType r = 0; r < a.rows(); ++r) {
        // Exact equality is meant. The fixtures' coordinates lose nothing in a float or in a PDB
        // column, so a difference in the last bit is a real one.
        for (SizeType c = 0; c < a.cols(); ++c) EXPECT_EQ(a(r, c), b(r, c)) << r << ", " << c;
    }
}

// ----------------------------------------------------------------------------- decoding

TEST(SilentDecodeTest, HandEncodedTripleGivesItsFloats) {
    // 1.0f, 2.0f, -0.5f are 00 00 80 3F, 00 00 00 40, 00 00 00 BF; in groups of three bytes
    // 00 00 80 | 3F 00 00 | 00 40 00 | 00 00 BF, which give AAAg, /AAA, AAEA and AAwv.
    std::string bytes;
    // The first character of a group holds its lowest six bits, not the highest as in common
    // base64. 00 00 80 is the number 800000 in hexadecimal; its top six bits are 32, and "g", the
    // 33rd letter of the alphabet, comes last in AAAg.
    ASSERT_TRUE(decodeSilentBytes("AAAg/AAAAAEAAAwv", bytes));
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(bytes, littleEndian(1.0f) + littleEndian(2.0f) + littleEndian(-0.5f));
    EXPECT_EQ(encodeAtoms({{1.0f, 2.0f, -0.5f}}), "AAAg/AAAAAEAAAwv");
}

TEST(SilentDecodeTest, ShortLastGroupAndAlphabet) {
    std::string bytes;
    // Two characters: 12 bits, one whole byte; three: 18 bits, two bytes; the missing values
    // count as 0.
    ASSERT_TRUE(decodeSilentBytes("/A", bytes));
    // "/" is 63 and "A" is 0, so the twelve bits make one byte 3F and the four left over are
    // dropped.
    EXPECT_EQ(bytes, std::string(1, '\x3F'));
    ASSERT_TRUE(decodeSilentBytes("//D", bytes));
    // "/", "/" and "D" are 63, 63 and 3: 63 + 63 * 64 + 3 * 4096 = 16383, or 3FFF, which gives FF
    // and then 3F with the low byte first.
    EXPECT_EQ(bytes, std::string("\xFF\x3F", 2));
    // `bytes` still holds the two bytes of the call before. Decoding an empty text succeeds and
    // has to clear them.
    ASSERT_TRUE(decodeSilentBytes("", bytes));
    EXPECT_TRUE(bytes.empty());
    // The "=" that pads common base64 is refused here too, also when it is the last but one
    // character. A blank and the bytes of a letter beyond ASCII are refused like any other foreign
    // character.
    for (const char* bad : {"AA=A", "AAA*", "AB C", "\xC3\xA9"}) {
        EXPECT_FALSE(decodeSilentBytes(bad, bytes)) << bad;
    }
    // The length is given by hand, because a view made from the literal alone would end before the
    // zero byte and leave just "AB".
    EXPECT_FALSE(decodeSilentBytes(std::string_view("AB\0D", 4), bytes));
}

TEST(SilentDecodeTest, BinaryStructureIsThePdbStructureForEveryCut) {
    const std::string tag = "S_00000001";
    // D-alanine, a cysteine named by its bracket, a histidine variant: all amino acids.
    const std::string text =
        std::string(c_top) + binaryStructure(tag, "A[DALA]X[CYS:disulfide]H[HIS_D]W", 4);
    const ProteinMolecule m = decodeSilentStructure(onlyBlock(text));
    EXPECT_EQ(m.name(), tag);
    EXPECT_EQ(m.chain(), 'A');
    ASSERT_EQ(m.length(), 4u);
    EXPECT_EQ(m.sequence(), "ACHW");
    const std::vector<std::string> names = {"ALA", "CYS", "HIS", "TRP"};
    // The same coordinates, written as a PDB file and read by the PDB reader, are the reference
    // for names, numbers and cuts.
    std::istringstream pdb(pdbOf(names, 1, 4, 'A'));
    const ProteinMolecule p = readPDB(pdb, tag, false, false);
    ASSERT_EQ(p.length(), 4u);
    for (SizeType r = 1; r <= 4; ++r) {
        EXPECT_EQ(m.getResidue(r).getName(), p.getResidue(r).getName());
        EXPECT_EQ(m.getResidue(r).getResidueNumber(), p.getResidue(r).getResidueNumber());
        // Each residue line holds six atoms, of which four are kept.
        EXPECT_EQ(m.getResidue(r).size(), 4u);
    }
    expectEqualMatrices(m.extractData(), p.extractData());
    expectEqualMatrices(m.extractData(1, 4, "N, CA, C, O"), p.extractData(1, 4, "N, CA, C, O"));
    expectEqualMatrices(m.extractData(2, 3, "CA"), p.extractData(2, 3, "CA"));
    // The end 99 lies beyond the last residue. Both molecules must treat it alike and give the
    // atoms of residues 3 and 4.
    expectEqualMatrices(m.extractData(3, 99, "C,O"), p.extractData(3, 99, "C,O"));
}

TEST(SilentDecodeTest, ChainEndingsSplitTheChainsNumberedInSequenceOrder) {
    const std::string tag = "dimer_0001";
    const std::string text =
        std::string(c_top) + binaryStructure(tag, "ACDEFG", 6, "CHAIN_ENDINGS 2 5 " + tag + "\n");
    const SilentBlock b = onlyBlock(text);
    const std::vector<std::string> names = {"ALA", "CYS", "ASP", "GLU", "PHE", "GLY"};
    const ProteinMolecule a = decodeSilentStructure(b);
    EXPECT_EQ(a.chain(), 'A');
    EXPECT_EQ(a.length(), 2u);
    const ProteinMolecule chainB = decodeSilentStructure(b, 'B');
    EXPECT_EQ(chainB.chain(), 'B');
    // Residues 3 to 5, after the placeholders 1 and 2, as a PDB file of chain B numbered 3 to
    // 5 gives them.
    std::istringstream pdb(pdbOf(names, 3, 5, 'B'));
    const ProteinMolecule p = readPDB(pdb, tag, false, false);
    // Chain B has three residues, yet the length is 5, because the numbers go on along the
    // sequence and places 1 and 2 are filled without atoms.
    ASSERT_EQ(chainB.length(), 5u);
    EXPECT_EQ(chainB.sequence(), p.sequence());
    expectEqualMatrices(chainB.extractData(1, 5, "N, CA, C, O"),
                        p.extractData(1, 5, "N, CA, C, O"));
    const ProteinMolecule c = decodeSilentStructure(b, 'C');
    EXPECT_EQ(c.length(), 6u);
    // Five of the six places are placeholders, so the four atoms are all those of residue 6.
    EXPECT_EQ(c.numAtoms(), 4u);
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { decodeSilentStructure(b, 'D'); },
        "IllegalArgumentException: mem.silent, line 4, structure dimer_0001: no chain D"));
}

TEST(SilentDecodeTest, SeveralChainsAreTheMoleculeThePdbReaderMakesOfThem) {
    // Chains A 1-2, B 3-5 and C 6, as a PDB file numbering them so gives them: a chain listed
    // after others keeps its numbers when they go on above theirs, else is numbered on.
    const std::string tag = "trimer_0001";
    const std::string text =
        std::string(c_top) + binaryStructure(tag, "ACDEFG", 6, "CHAIN_ENDINGS 2 5 " + tag + "\n");
    const SilentBlock b = onlyBlock(text);
    const std::vector<std::string> names = {"ALA", "CYS", "ASP", "GLU", "PHE", "GLY"};
    const std::string pdb =
        pdbOf(names, 1, 2, 'A') + pdbOf(names, 3, 5, 'B') + pdbOf(names, 6, 6, 'C');
    // The lists take chains alone, in order and out of order. The order given matters, since it
    // decides which chain comes first in the molecule and whether the numbers of the next can stay
    // as they are.
    for (const std::string chains : {"A", "B", "AB", "BA", "CA", "ACB", "CBA"}) {
        SCOPED_TRACE(chains);
        PDBSelection selection;
        selection.chains = chains;
        const ProteinMolecule p = readPDBText(pdb, tag, false, false, selection, nullptr);
        const ProteinMolecule m = decodeSilentStructure(b, chains);
        // The molecule carries the letter of the first chain asked for, not of the first in the
        // file.
        EXPECT_EQ(m.chain(), chains[0]);
        ASSERT_EQ(m.length(), p.length());
        for (SizeType r = 1; r <= m.length(); ++r) {
            EXPECT_EQ(m.getResidue(r).getName(), p.getResidue(r).getName()) << r;
            EXPECT_EQ(m.getResidue(r).size(), p.getResidue(r).size()) << r;
        }
        expectEqualMatrices(m.extractData(), p.extractData());
    }
    // B exists, while D and E do not; the message names D, the first one missing.
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { decodeSilentStructure(b, std::string("BDE")); },
        "IllegalArgumentException: mem.silent, line 4, structure trimer_0001: no chain D"));
}

TEST(SilentDecodeTest, ResidueThatIsNoAminoAcidKeepsItsNumberWithoutAtoms) {
    const std::string tag = "lig_1";
    // The heme has one atom (any whole number of atoms is fine for it).
    std::string s = std::string(c_top) + "SCORE: -1 -2 lig_1\nANNOTATED_SEQUENCE: AZ[HEM]C lig_1\n";
    // The second line holds a single atom, 16 characters, which would be too few for an amino
    // acid. It still has to be there, because the residue lines are matched to the sequence one by
    // one.
    s += binaryResidue(0, 6, tag) + "L" + encodeAtoms({coordinate(7, 7)}) + " lig_1\n" +
         binaryResidue(2, 5, tag);
    const ProteinMolecule m = decodeSilentStructure(onlyBlock(s));
    ASSERT_EQ(m.length(), 3u);
    EXPECT_EQ(m.sequence(), "AXC");
    EXPECT_EQ(m.getResidue(2).getName(), "HEM");
    // The heme keeps place 2 with no atoms. Dropping the place would turn the cysteine after it
    // into residue 2.
    EXPECT_EQ(m.getResidue(2).size(), 0u);
    EXPECT_EQ(m.getResidue(3).getResidueNumber(), 3u);
    // Three residues are asked for and two rows come back, so a place without atoms adds no row.
    EXPECT_EQ(m.extractData(1, 3, "CA").rows(), 2u);
}

TEST(SilentDecodeTest, ProteinSilentFileGivesCaOnly) {
    const std::string text =
        "SEQUENCE: MK\n"
        "SCORE: score description\n"
        "REMARK PROTEIN SILENTFILE\n"
        "SCORE: -7.25 S_0001\n"
        "ANNOTATED_SEQUENCE: M[MET:NtermProteinFull]K S_0001\n"
        "   1 L     0.000  123.500  179.250    1.500   -0.125    0.250 S_0001\r\n"
        "   2 H   -58.500  -49.250  180.000    4.750    5.875    6.750 -182.25  179.0  "
        "174.0 -177.75 S_0001\n";
    // The first residue line has no numbers after x, y, z and ends in "\r\n"; the second has four
    // more before its tag. Both are complete, so the angles after the coordinates may be absent.
    const ProteinMolecule m = decodeSilentStructure(onlyBlock(text));
    ASSERT_EQ(m.length(), 2u);
    EXPECT_EQ(m.sequence(), "MK");
    EXPECT_EQ(m.numAtoms(), 2u);
    // The first number after the coordinates. -182.25 is kept as written and is not turned into
    // the range of -180 to 180.
    EXPECT_EQ(m.getResidue(2).getChi(0), -182.25);
    EXPECT_EQ(m.getResidue(2).getPhi(), -58.5);
    std::istringstream pdb(pdbAtom(1, "CA", "MET", 'A', 1, {1.5f, -0.125f, 0.25f}) +
                           pdbAtom(2, "CA", "LYS", 'A', 2, {4.75f, 5.875f, 6.75f}));
    const ProteinMolecule p = readPDB(pdb, "S_0001", false, false);
    expectEqualMatrices(m.extractData(1, 2, "CA"), p.extractData(1, 2, "CA"));
}

TEST(SilentDecodeTest, AtomNamesEachKindCanGive) {
    // Receives the first name that the kind of file cannot give. Names are matched without regard
    // to case and may be parted by commas or blanks.
    String missing;
    EXPECT_TRUE(silentGivesAtoms(SilentKind::binary, "N, CA, C, O", missing));
    EXPECT_TRUE(silentGivesAtoms(SilentKind::binary, "ca,o", missing));
    EXPECT_FALSE(silentGivesAtoms(SilentKind::binary, "CA, CB", missing));
    EXPECT_EQ(missing, "CB");
    EXPECT_TRUE(silentGivesAtoms(SilentKind::protein, "CA", missing));
    EXPECT_FALSE(silentGivesAtoms(SilentKind::protein, "CA N", missing));
    EXPECT_EQ(missing, "N");
    // An empty list is refused as well, but then there is no name to report and `missing` is
    // emptied. A caller cannot tell success from failure by `missing` alone.
    EXPECT_FALSE(silentGivesAtoms(SilentKind::binary, "", missing));
    EXPECT_EQ(missing, "");
    EXPECT_EQ(silentAtomNames(SilentKind::binary).size(), 4u);
    EXPECT_EQ(silentAtomNames(SilentKind::protein).size(), 1u);
}

// ---------------------------------------------------------------------------- bad blocks

struct BadCase {
    const char* what;
    std::string text;  // the whole file
    // The headline without the name of the exception type, which the test puts before it.
    std::string message;
};

std::vector<BadCase> badCases() {
    const std::string top = c_top;
    const std::string head = "SCORE: -1 -2 T\nANNOTATED_SEQUENCE: AC T\n";
    // Four atoms are the fewest an amino acid may have, so these lines are complete; the change
    // made in a case is the single thing wrong with it.
    const std::string good0 = binaryResidue(0, 4, "T");
    const std::string good1 = binaryResidue(1, 4, "T");
    const std::string protein =
        "SCORE: score description\nREMARK PROTEIN SILENTFILE\nSCORE: -1 P\n"
        "ANNOTATED_SEQUENCE: A P\n";
    // The line named is the one to look at: the residue line for a bad text or tag, the sequence
    // line when the counts disagree, and the start of the structure when a line is absent.
    // Positions count from 1 within the encoded text, so the "*" of "AAAA*" is at 5. A quoted word
    // is cut to 64 characters: L with 99 Q is shown as L, 63 Q and three dots, while the 30
    // characters of the cut line are shown whole.
    return {
        {"character outside the alphabet", top + head + good0 + "LAAAA*AAAAAAAAAAAAAA T\n",
         "mem.silent, line 7, structure T: encoded text has '*' at position 5, outside the "
         "alphabet A-Z a-z 0-9 + /"},
        {"not whole atoms", top + head + good0 + "LAAAAAAAA T\n",
         "mem.silent, line 7, structure T: encoded text of 8 characters gives 6 bytes, not a "
         "whole number of atoms (12 bytes each)"},
        {"fewer than four atoms",
         top + head + good0 + "L" + encodeAtoms({coordinate(0, 0), coordinate(0, 1)}) + " T\n",
         "mem.silent, line 7, structure T: residue CYS has 2 atoms, fewer than the four of N, "
         "CA, C, O"},
        {"tag changes", top + head + good0 + binaryResidue(1, 4, "U"),
         "mem.silent, line 7, structure T: the line ends with \"U\", not with the structure's "
         "tag"},
        {"long word shown shortened", top + head + good0 + "L" + std::string(99, 'Q') + "\n",
         "mem.silent, line 7, structure T: the line ends with \"L" + std::string(63, 'Q') +
             "...\", not with the structure's tag"},
        {"no sequence", top + "SCORE: -1 -2 T\n" + good0,
         "mem.silent, line 4, structure T: no ANNOTATED_SEQUENCE: line"},
        {"more residue lines", top + head + good0 + good1 + good1,
         "mem.silent, line 5, structure T: the sequence has 2 residues, the structure 3 residue "
         "lines"},
        {"fewer residue lines (file cut between lines)", top + head + good0,
         "mem.silent, line 5, structure T: the sequence has 2 residues, the structure 1 residue "
         "lines"},
        {"file cut in a line", top + head + good0 + good1.substr(0, 30),
         "mem.silent, line 7, structure T: the line ends with \"" + good1.substr(0, 30) +
             "\", not with the structure's tag"},
        {"no kind", "SCORE: score description\nSCORE: -1 T\nANNOTATED_SEQUENCE: A T\n" + good0,
         "mem.silent, line 2, structure T: no REMARK BINARY SILENTFILE or REMARK PROTEIN "
         "SILENTFILE line before the structure"},
        {"unclosed bracket", top + "SCORE: -1 -2 T\nANNOTATED_SEQUENCE: AC[CYS T\n" + good0 + good1,
         "mem.silent, line 5, structure T: annotated sequence has a bracket that is not closed "
         "at position 3"},
        {"chain ending out of range", top + head + "CHAIN_ENDINGS 3 T\n" + good0 + good1,
         "mem.silent, line 6, structure T: CHAIN_ENDINGS \"3\" is not a residue number above "
         "the previous one and within the 2 residues"},
        {"protein line cut short", protein + "   1 L 0.0 120.0 180.0 1.0 2.0 P\n",
         "mem.silent, line 5, structure P: residue line cut short: 8 fields, at least 9 wanted "
         "(number, secondary structure, phi, psi, omega, x, y, z, tag)"},
        {"protein coordinate not a number", protein + "   1 L 0.0 120.0 180.0 1.0 2.0 x3 P\n",
         "mem.silent, line 5, structure P: z \"x3\" is not a number"},
        {"protein residue misnumbered", protein + "   2 L 0.0 120.0 180.0 1.0 2.0 3.0 P\n",
         "mem.silent, line 5, structure P: residue line numbered 2 where residue 1 comes"},
        {"record without tag", top + "SCORE:\n" + good0,
         "mem.silent, line 4, structure : SCORE: record without a tag"},
    };
}

TEST(SilentBadBlockTest, EachIsRefusedNamingFileLineAndTag) {
    for (const BadCase& c : badCases()) {
        SCOPED_TRACE(c.what);
        const std::vector<SilentBlock> blocks = readAll(c.text);
        // Reading itself does not fail: the block comes out in one piece, a line with a foreign
        // tag included, and the error is raised when it is decoded.
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
            [&] { decodeSilentStructure(blocks[0]); }, "IllegalArgumentException: " + c.message));
    }
}

// The word end and the alphabet are found in one pass, several characters at a time: a
// character outside the alphabet is named at its own position wherever it stands in the
// text, the first of two is the one named, and the plain decoding refuses the same text.
TEST(SilentBadBlockTest, CharacterOutsideTheAlphabetIsNamedAtEveryPosition) {
    const std::string good = std::string(c_top) + binaryStructure("T", "AC", 2);
    const std::string line = binaryResidue(0, 6, "T");
    const std::size_t at = good.find(line) + 1;  // the encoded text, after its letter
    // The line less its letter and less the blank, tag and line end: 100 - 1 - 3 = 96 characters,
    // the six atoms.
    const std::size_t length = line.size() - 1 - std::string(" T\n").size();
    struct Bad {
        char c;
        const char* shown;
    };
    // A printable character is shown in quotes and any other as its hexadecimal byte, so that the
    // message stays readable and a zero byte cannot cut it off.
    const Bad bads[] = {{'!', "'!'"}, {'=', "'='"}, {'\x80', "byte 0x80"}, {'\0', "byte 0x00"}};
    for (std::size_t p = 0; p < length; ++p) {
        for (const Bad& bad : bads) {
            SCOPED_TRACE("position " + std::to_string(p + 1) + ", " + bad.shown);
            std::string text = good;
            text[at + p] = bad.c;
            // A second foreign character nine places on, which may fall into the same group of
            // characters checked together or a later one. The message must still name the first.
            if (p + 9 < length) text[at + p + 9] = '*';
            std::string bytes;
            // The length of the view counts the zero byte in, so the plain decoding sees the same
            // 96 characters as the structure's.
            EXPECT_FALSE(decodeSilentBytes(std::string_view(text).substr(at, length), bytes));
            const std::vector<SilentBlock> blocks = readAll(text);
            ASSERT_EQ(blocks.size(), 1u);
            EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
                [&] { decodeSilentStructure(blocks[0]); },
                "IllegalArgumentException: mem.silent, line 7, structure T: encoded text has " +
                    std::string(bad.shown) + " at position " + std::to_string(p + 1) +
                    ", outside the alphabet A-Z a-z 0-9 + /"));
        }
    }
}

TEST(SilentBadBlockTest, ReadingGoesOnAfterABadBlock) {
    // Structure "b" has a second residue line that ends with "x". The line stays in its block,
    // since a new block begins at a "SCORE:" record and not at a change of tag.
    const std::string text = std::string(c_top) + binaryStructure("a", "AC", 2) +
                             "SCORE: 1 2 b\nANNOTATED_SEQUENCE: AC b\n" + binaryResidue(0, 4, "b") +
                             binaryResidue(1, 4, "x") + binaryStructure("c", "AC", 2);
    const std::vector<SilentBlock> blocks = readAll(text);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(decodeSilentStructure(blocks[0]).length(), 2u);
    EXPECT_THROW(decodeSilentStructure(blocks[1]), IllegalArgumentException);
    EXPECT_EQ(decodeSilentStructure(blocks[2]).length(), 2u);
    // The scan lists the bad structure and marks it, where decoding would throw. The entries so
    // keep the same places as the blocks.
    const SilentScan scan = scanSilentBytes(text, "mem.silent", false);
    ASSERT_EQ(scan.entries.size(), 3u);
    EXPECT_FALSE(scan.entries[0].bad);
    EXPECT_TRUE(scan.entries[1].bad);
    EXPECT_FALSE(scan.entries[2].bad);
}

// ------------------------------------------------------------------------------ reading

std::string threeStructures() {
    return std::string(c_top) + binaryStructure("S_1", "ACD", 3) + "\n" +
           binaryStructure("S_2", "ACD", 3, "REMARK extra words S_2\r\n") +
           // A second run appended: its top lines again, a header with another column.
           "SEQUENCE: ACD\nSCORE: score fa_atr rms description\nREMARK BINARY SILENTFILE\n" +
           binaryStructure("S_3", "ACD", 3, "", "-1.5 0.75");
}

TEST(SilentReaderTest, PiecesAndCompressionGiveTheSameBlocks) {
    const std::string text = threeStructures();
    const std::vector<SilentBlock> whole = readAll(text);
    ASSERT_EQ(whole.size(), 3u);
    // With pieces of one byte every word, tag and line end is cut, and with 2 and 7 the borders
    // fall elsewhere in each line. The default size takes this small text at once and serves as
    // the reference.
    for (SizeType piece : {SizeType(1), SizeType(2), SizeType(7), SizeType(64)}) {
        SCOPED_TRACE(piece);
        expectSameBlocks(readAll(text, false, piece), whole);
        expectSameBlocks(readAll(test::gzipped(text), true, piece), whole);
    }
    // Two gzip members one after the other, then zero padding.
    const std::string half = text.substr(0, text.size() / 2);
    // The content of the members is one text, and zero bytes after the last are allowed as
    // padding. Other bytes there are refused, as the test of damaged files shows.
    expectSameBlocks(readAll(test::gzipped(half) + test::gzipped(text.substr(half.size())) +
                                 std::string(5, '\0'),
                             true, 16),
                     whole);
}

TEST(SilentReaderTest, BlocksCarryTheirLinesKindAndHeaderInForce) {
    const std::vector<SilentBlock> blocks = readAll(threeStructures());
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].tag, "S_1");
    EXPECT_EQ(blocks[0].line, 4u);
    EXPECT_EQ(blocks[0].kind, SilentKind::binary);
    // The record, the sequence, the fold tree and three residues.
    ASSERT_EQ(blocks[0].lines.size(), 6u);
    EXPECT_EQ(blocks[0].lineText(0), "SCORE: -10.5 -3.25 S_1");
    EXPECT_EQ(blocks[0].lines[5].number, 9u);
    // The blank line is no line of a block; "\r\n" ends a line like "\n".
    EXPECT_EQ(blocks[1].line, 11u);
    // The fourth line of S_2, without the "\r" that stands before its line end. Left in, it would
    // make the last word differ from the tag.
    EXPECT_EQ(blocks[1].lineText(3), "REMARK extra words S_2");
    ASSERT_TRUE(blocks[1].header);
    EXPECT_EQ(blocks[1].header->text, "SCORE: score fa_atr description");
    EXPECT_EQ(blocks[1].header->line, 2u);
    ASSERT_TRUE(blocks[2].header);
    EXPECT_EQ(blocks[2].header->text, "SCORE: score fa_atr rms description");
    EXPECT_EQ(blocks[2].header->line, 19u);
    EXPECT_EQ(blocks[2].line, 21u);
    for (const SilentBlock& b : blocks) EXPECT_EQ(decodeSilentStructure(b).length(), 3u);
}

TEST(SilentReaderTest, ScanListsTheBlocksWithTheirRecordsAndHeaders) {
    const std::string text = threeStructures();
    const SilentScan scan = scanSilentBytes(text, "mem.silent", false, 5);
    const std::vector<SilentBlock> blocks = readAll(text);
    ASSERT_EQ(scan.entries.size(), blocks.size());
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        EXPECT_EQ(scan.entries[k].tag, blocks[k].tag);
        EXPECT_EQ(scan.entries[k].line, blocks[k].line);
        EXPECT_EQ(scan.entries[k].score, blocks[k].lineText(0));
        // An entry names its header by a number that counts from 1, hence the subtraction before
        // the lookup.
        EXPECT_EQ(scan.headers.at(scan.entries[k].header - 1).text, blocks[k].header->text);
    }
    ASSERT_EQ(scan.headers.size(), 2u);
    EXPECT_EQ(scan.entries[2].header, 2u);
}

TEST(SilentReaderTest, ScanTellsWhetherALineBeginsAsAPdbAtomRecord) {
    const std::string block = binaryStructure("S_1", "AC", 2);
    // An ordinary atom line of a PDB file. A silent file that holds one is probably mixed up with
    // another format, so the scan has to notice it wherever it stands.
    const std::string atom = "ATOM      1  N   ALA A   1       0.000   0.000   0.000  1.00  0.00\n";
    struct Case {
        const char* what;
        std::string text;
        bool atomRecords;
    };
    // Four letters at the very start of a line decide: "ATOMS" counts and so does "ATOM" at the
    // end of the file, but a line indented by a blank or the shorter "ATO" does not. Lines inside
    // a structure are looked at like those outside.
    const std::vector<Case> cases = {
        {"none", std::string(c_top) + block, false},
        {"before the first record", std::string(c_top) + atom + block, true},
        {"after the last block, no line end", std::string(c_top) + block + "ATOM", true},
        {"in a block, ending with the tag", std::string(c_top) + block + "ATOM x S_1\n", true},
        {"in a block of CRLF lines", std::string(c_top) + block + "ATOMS S_1\r\n", true},
        {"after a blank", std::string(c_top) + " " + atom + block, false},
        {"shorter than the word", std::string(c_top) + block + "ATO\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pieces of seven bytes let the four letters fall across a border, both in plain and in
        // compressed input.
        EXPECT_EQ(scanSilentBytes(c.text, "mem.silent", false, 7).atomRecords, c.atomRecords);
        EXPECT_EQ(scanSilentBytes(test::gzipped(c.text), "mem.silent.gz", true, 7).atomRecords,
                  c.atomRecords);
    }
}

TEST(SilentScoresTest, AreWhatTheScoreReaderReadsOfTheSameLines) {
    const std::string text = threeStructures();
    const SilentScan scan = scanSilentBytes(text, "mem.silent", false);
    std::ostringstream warnings;
    const std::vector<Score> scores = readSilentScores(scan, warnings);
    // The score reader goes over the whole text, sequence and residue lines included, and must
    // pick out the same records as the scan.
    std::istringstream in(text);
    const std::vector<Score> direct = readAllScores(in);
    ASSERT_EQ(scores.size(), 3u);
    ASSERT_EQ(direct.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(scores[k].description, direct[k].description);
        EXPECT_EQ(scores[k].total_score, direct[k].total_score);
        EXPECT_EQ(scores[k].fa_atr, direct[k].fa_atr);
    }
    EXPECT_EQ(scores[2].total_score, -1.5);
    // The header in force for S_3 has an rms column, so its record reads -1.5 as score, 0.75 as
    // fa_atr and -3.25 as rms. Read by the first header it would have one field too many.
    EXPECT_EQ(scores[2].fa_atr, 0.75);
    EXPECT_EQ(warnings.str(), "");
}

TEST(SilentScoresTest, UnreadableRecordKeepsItsPlaceAndIsNamedByItsLine) {
    std::string text = threeStructures();
    const std::string record = "SCORE: -10.5 -3.25 S_2";
    text.replace(text.find(record), record.size(), "SCORE: x -3.25 S_2");
    std::ostringstream warnings;
    const std::vector<Score> scores =
        readSilentScores(scanSilentBytes(text, "mem.silent", false), warnings);
    // Unlike readAllScores(), this keeps a place for the record it could not read, so that score k
    // belongs to entry k of the scan. The place is filled with the values that stand for "no
    // score".
    ASSERT_EQ(scores.size(), 3u);
    EXPECT_EQ(scores[0].description, "S_1");
    EXPECT_TRUE(std::isnan(scores[1].total_score));
    EXPECT_EQ(scores[1].description, "No Score Found");
    EXPECT_EQ(scores[2].description, "S_3");
    EXPECT_EQ(warnings.str(),
              ">>WARNING: mem.silent, line 11: score \"x\" is not a number; record skipped\n");
}

TEST(SilentReaderTest, LaterStructureOfATagCounts) {
    // The tags come as a, b, a, c, b.
    const std::string text = std::string(c_top) + binaryStructure("a", "AC", 2) +
                             binaryStructure("b", "AC", 2) + binaryStructure("a", "AC", 2) +
                             binaryStructure("c", "AC", 2) + binaryStructure("b", "AC", 2);
    const SilentScan scan = scanSilentBytes(text, "mem.silent", false);
    // Of each tag the last entry counts: the third for a, the fourth for c and the fifth for b.
    // The answer has one flag per entry, in file order, and is empty for a scan without entries.
    EXPECT_EQ(countedSilentEntries(scan), (std::vector<bool>{false, false, true, true, true}));
    EXPECT_TRUE(countedSilentEntries(SilentScan()).empty());
}

TEST(SilentReaderTest, FilesAreReadFromDiskPlainAndGzipped) {
    test::TempDir dir;
    const std::string text = threeStructures();
    const File plain(dir.write("run.silent", text));
    const File packed(dir.write("run.silent.gz", test::gzipped(text)));
    const std::vector<SilentBlock> whole = readAll(text);
    // The reader is given just the file, without a word about compression, and has to treat the
    // two alike. Pieces of three bytes again put borders inside the lines.
    for (const File& f : {plain, packed}) {
        SilentReader reader(f, 3);
        std::vector<SilentBlock> blocks;
        SilentBlock b;
        while (reader.next(b)) blocks.push_back(b);
        for (SilentBlock& bl : blocks) bl.source = "mem.silent";
        expectSameBlocks(blocks, whole);
        EXPECT_EQ(scanSilentFile(f).entries.size(), 3u);
    }
    // A file that cannot be opened fails with the system's own reason after its path, not as an
    // empty scan.
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { scanSilentFile(File(dir.file("absent.silent"))); },
        "IOException: Could not read " + dir.file("absent.silent") +
            ": No such file or directory"));
}

TEST(SilentReaderTest, DamagedGzipIsRefusedAfterTheBlocksBeforeIt) {
    const std::string packed = test::gzipped(threeStructures());
    // A gzip file ends with eight bytes of check sum and length, so taking off twelve also cuts
    // into the compressed data. Zero padding is allowed only up to the end: an "x" behind three
    // zero bytes is refused like "junk". An empty input counts as damaged because it was said to
    // be compressed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "the file is empty"},
        {"SEQUENCE: A\n", "no gzip header"},
        {packed.substr(0, packed.size() - 12), "corrupt or truncated data"},
        {packed + "junk", "trailing bytes after the compressed data"},
        {packed + std::string(3, '\0') + "x", "trailing bytes after the compressed data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        EXPECT_TRUE(test::throwsWithHeadline<IOException>(
            [&] { scanSilentBytes(c.first, "x.silent.gz", true, 64); },
            "IOException: Cannot read x.silent.gz: not a valid gzip file (" + c.second + ")"));
    }
}

TEST(SilentReaderTest, BlocksBeforeDamagedGzipDoNotDependOnThePieceSize) {
    // A wrong check sum: the whole content comes out, then the failure. The blocks ended
    // before it (all but the last, which ends only at the end of the file) are read whatever
    // the piece size, also when one piece takes in the whole file.
    std::string packed = test::gzipped(threeStructures());
    // The check sum is the first half of the last eight bytes, so the sixth byte from the end
    // belongs to it. Flipping some of its bits leaves the data and the length whole.
    packed[packed.size() - 6] = static_cast<char>(packed[packed.size() - 6] ^ 0x55);
    for (SizeType piece : {SizeType(7), c_silentPieceSize}) {
        SCOPED_TRACE(piece);
        SilentReader reader(packed, "x.silent.gz", true, piece);
        // Declared outside the statement that throws, so the tags gathered up to the failure are
        // still there to be compared.
        std::vector<std::string> tags;
        SilentBlock b;
        EXPECT_THROW(
            {
                while (reader.next(b)) tags.push_back(b.tag);
            },
            IOException);
        // S_3 is missing although all its bytes came out: nothing but the end of the file could
        // end it, and the failure came in its place.
        EXPECT_EQ(tags, (std::vector<std::string>{"S_1", "S_2"}));
    }
}

// ------------------------------------------------------------------ column cutter

/// A binary structure drawn at random: residues of the twenty letters, bracketed types
/// (variants, D-amino acids, a ligand, a metal, an unknown letter), chain endings, and now and
/// then a fault (an atom short, a character outside the alphabet, a text that is no whole
/// number of atoms, a line of another tag, no sequence, a residue line more or less). With
/// `sequences`, the sequence and chain endings are one of that many, as in a run of decoys.
std::string randomBinaryStructure(std::mt19937& random, const std::string& tag,
                                  unsigned sequences = 0) {
    // Plain remainders of the generator and no distribution from the library. The numbers of
    // std::mt19937 are fixed by the standard, while those of the distributions may differ between
    // libraries.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // A second generator draws what belongs to the sequence. With `sequences` at 12 its seed is
    // one of 0 to 11, so the same sequence and chain endings come back again and again, while
    // atoms and faults still come from `random`. With 0 it gets a seed of its own.
    std::mt19937 shape(sequences > 0 ? static_cast<unsigned>(pick(sequences)) : random());
    auto pickShape = [&](std::size_t n) { return static_cast<std::size_t>(shape() % n); };
    // The flag tells whether the entry is an amino acid, which needs four atoms or more.
    static const std::vector<std::pair<std::string, bool>> entries = {
        {"A", true},
        {"C", true},
        {"G", true},
        {"W", true},
        {"E[GLU_p:NtermProteinFull]", true},
        {"H[HIS_D]", true},
        {"A[DALA]", true},
        {"X[CYS:disulfide]", true},
        {"Z[ZN]", false},
        {"X[HEM]", false},
        {"B", false}};
    // From 0 to 6 residues, so an empty sequence is drawn as well.
    const std::size_t n = pickShape(7);
    std::string sequence;
    std::vector<bool> amino;
    for (std::size_t r = 0; r < n; ++r) {
        const auto& e = entries[pickShape(entries.size())];
        sequence += e.first;
        amino.push_back(e.second);
    }
    // A quarter of the structures may have faults. Each fault has a further draw of its own, so
    // one of these can still come out whole and another can have several at once.
    const bool faulty = pick(4) == 0;
    std::string s = "SCORE: -1.5 -3.25 " + tag + "\n";
    if (!(faulty && pick(8) == 0)) s += "ANNOTATED_SEQUENCE: " + sequence + " " + tag + "\n";
    if (n > 1 && pickShape(2)) {
        std::string endings = "CHAIN_ENDINGS";
        // Starts at 1 or 2 and goes up by 1 to 3, so the endings rise and stay below n, as a valid
        // line needs. With n = 2 and a start of 2 the loop does not run, and the line lists no
        // ending at all.
        for (std::size_t r = 1 + pickShape(2); r < n; r += 1 + pickShape(3))
            endings += " " + std::to_string(r);
        s += endings + " " + tag + "\n";
    }
    std::size_t lines = n;
    if (faulty && pick(8) == 0) lines = n + 1;
    // Drawn after the line too many, which it overrides. The test for n > 0 keeps the unsigned
    // count from going below zero.
    if (faulty && n > 0 && pick(8) == 0) lines = n - 1;
    for (std::size_t r = 0; r < lines; ++r) {
        const bool isAmino = r < n && amino[r];
        // Four to seven atoms for an amino acid and one to three for the rest, where any whole
        // number will do.
        int atoms = isAmino ? 4 + static_cast<int>(pick(4)) : 1 + static_cast<int>(pick(3));
        // One atom too few for an amino acid, but quite in order for a ligand or metal, so this
        // draw does not spoil each line it meets.
        if (faulty && pick(6) == 0) atoms = 3;
        std::string line = binaryResidue(static_cast<int>(r), atoms, tag);
        // Places 1 to 8 are within the encoded text, since a single atom already gives 16
        // characters after the letter.
        if (faulty && pick(6) == 0) line[1 + pick(8)] = "=#\x01"[pick(3)];
        // Two characters more decode to one more byte, which leaves the length no multiple of the
        // 12 bytes of an atom.
        if (faulty && pick(8) == 0) line.insert(1, "AB");
        // The tag is the last word before the line end; another word there makes the line one of a
        // foreign structure.
        if (faulty && pick(10) == 0) line.replace(line.size() - 1 - tag.size(), tag.size(), "x");
        s += line;
    }
    return s;
}

/// What a cut gives: its length and column, or the type and message of its failure.
struct CutOutcome {
    SizeType length = 0;
    std::vector<double> column;
    std::string failure;
};

bool operator==(const CutOutcome& a, const CutOutcome& b) {
    // Failures must agree in type and text, and successes in each number. Values are compared
    // exactly, because the fast road has to give the same numbers and not close ones.
    return a.failure == b.failure && a.length == b.length && a.column == b.column;
}

std::ostream& operator<<(std::ostream& o, const CutOutcome& c) {
    // The numbers themselves are left out of the message, as a column can be long; their count
    // helps to see what kind of difference it is.
    return o << "failure \"" << c.failure << "\", length " << c.length << ", " << c.column.size()
             << " numbers";
}

template <class Cut>
CutOutcome outcomeOf(Cut&& cut) {
    CutOutcome c;
    try {
        c.length = cut(c.column);
    } catch (const std::exception& e) {
        // A cut that fails halfway may have filled the column in part. Starting afresh removes
        // this, so that two failures compare equal by their type and headline alone.
        c = CutOutcome();
        // The headline: the rest of a report is where it was raised.
        const std::string what = e.what();
        c.failure = std::string(typeid(e).name()) + ": " + what.substr(0, what.find('\n'));
    }
    return c;
}

TEST(SilentColumnCutterTest, EqualsTheMoleculesCutOnThousandsOfStructuresAndCuts) {
    // A fixed seed, so a failing structure comes back on the next run.
    std::mt19937 random(2626);
    std::vector<SilentBlock> blocks;
    for (int k = 0; k < 1000; ++k) {
        // Mostly structures of a few sequences, as in real files, so that the cutter meets a
        // sequence again after others; some of their own.
        const std::string text =
            std::string(c_top) +
            randomBinaryStructure(random, "t" + std::to_string(k), k % 5 == 0 ? 0 : 12);
        // The blocks are kept for the whole test, because each setting of the cutter goes over
        // some of them.
        for (SilentBlock& b : readAll(text)) blocks.push_back(std::move(b));
    }
    // A protein structure goes the molecule's own road, with the same outcome.
    const std::string protein =
        "SEQUENCE: AC\nREMARK PROTEIN SILENTFILE\nSCORE: 1 p\nANNOTATED_SEQUENCE: AC p\n"
        "1 L -60 140 180 1.5 2.25 3 p\n2 H -60 140 180 4.5 5.25 6 p\n";
    for (SilentBlock& b : readAll(protein)) blocks.push_back(std::move(b));

    // Chains alone and together, in sequence order and not.
    const std::vector<std::string> chainLists = {"", "A", "B", "C", "Z", "BA", "AC", "CAB"};
    // Starts of 0 and ends before the start are among the pairs. What they give is whatever the
    // molecule's own cut gives, be it an empty column or an error.
    const std::vector<SizeType> starts = {0, 1, 2, 3, 5};
    const std::vector<SizeType> ends = {1, 2, 4, 6, std::numeric_limits<SizeType>::max()};
    const std::vector<std::string> atomLists = {"N, CA, C, O", "CA", "ca",    "C,O",
                                                "CB",          "",   "O o N", "N,CB"};
    std::size_t cuts = 0, decoded = 0;
    for (const std::string& chains : chainLists) {
        for (SizeType start : starts) {
            for (SizeType end : ends) {
                for (const std::string& atoms : atomLists) {
                    // Each cut over a run of the structures, one after the other on one
                    // cutter, as a thread meets them.
                    SilentColumnCutter cutter(chains, start, end, atoms);
                    const std::size_t from = random() % blocks.size();
                    for (std::size_t k = 0; k < 24; ++k) {
                        // The run starts at a random block and wraps around at the end of the
                        // list.
                        const SilentBlock& b = blocks[(from + k) % blocks.size()];
                        const CutOutcome fast =
                            outcomeOf([&](std::vector<double>& out) { return cutter.cut(b, out); });
                        // The reference: the structure is decoded in full and then cut by the
                        // molecule. Both roads return the length of the molecule besides the
                        // column.
                        const CutOutcome plain = outcomeOf([&](std::vector<double>& out) {
                            const ProteinMolecule m = decodeSilentStructure(b, chains);
                            const Matrix<double> kept = m.extractData(start, end, atoms);
                            out.assign(kept.getData(), kept.getData() + kept.size());
                            return m.length();
                        });
                        ASSERT_EQ(fast, plain) << b.text << "\nchains " << chains << ", start "
                                               << start << ", end " << end << ", atoms " << atoms;
                        ++cuts;
                        if (fast.failure.empty() && !fast.column.empty()) ++decoded;
                    }
                }
            }
        }
    }
    // The structures drawn hold cuts enough of every kind: failures and columns.
    EXPECT_GT(decoded, cuts / 20);
    EXPECT_LT(decoded, cuts / 2);
}

TEST(SilentColumnCutterTest, StructuresOfOneKeyKeepAtomsOfTheSameNames) {
    std::mt19937 random(77);
    std::vector<SilentBlock> blocks;
    for (int k = 0; k < 300; ++k) {
        // 300 structures over at most 40 shapes, so many of them share a sequence and chain
        // endings.
        const std::string text = std::string(c_top) + randomBinaryStructure(random, "k", 40);
        for (SilentBlock& b : readAll(text)) blocks.push_back(std::move(b));
    }
    for (const std::string& chains : {std::string(), std::string("B"), std::string("BA")}) {
        SilentColumnCutter cutter(chains, 2, 5, "CA, O");
        std::map<std::string, std::vector<std::string>> namesOfKey;
        std::size_t shared = 0;
        for (const SilentBlock& b : blocks) {
            std::vector<double> column;
            try {
                cutter.cut(b, column);
            } catch (const std::exception&) {
                // A structure that cannot be cut gives no key to compare and is passed over.
                continue;
            }
            ProteinMolecule m = decodeSilentStructure(b, chains);
            // The molecule is cut by the same limits as the cutter, so the atoms left in it are
            // those whose coordinates the column holds. The names are gathered from it in that
            // order.
            m.subset(2, 5, "CA, O", false);
            std::vector<std::string> names;
            for (const ProteinResidue& r : m) {
                for (const auto& atom : r)
                    names.push_back(r.getName() + " " + std::to_string(r.getResidueNumber()) + " " +
                                    atom.first + " " + m.chain());
            }
            // An empty sequence has no key; its structures keep no atoms.
            if (cutter.atomsKey().empty()) {
                EXPECT_TRUE(column.empty());
                continue;
            }
            // The first structure with a key sets the names, since emplace() does not replace an
            // entry. Later ones with the same key must have the same list, or a caller that reuses
            // names by key would label numbers wrongly.
            const auto found = namesOfKey.emplace(cutter.atomsKey(), names);
            if (!found.second) {
                EXPECT_EQ(found.first->second, names) << cutter.atomsKey();
                ++shared;
            }
        }
        // These two bounds show that keys were both shared and different; without them the loop
        // could pass without having compared anything.
        EXPECT_GT(shared, 20u);
        EXPECT_GT(namesOfKey.size(), 8u);
    }
    // One sequence split into chains elsewhere keeps other residues of a chain: other keys.
    std::set<std::string> keys;
    SilentColumnCutter cutter("", 1, 9, "CA");
    // The same four residues as one chain, split after the second and split after the third. The
    // letters of the sequence are equal, so a key made from them alone would come out the same for
    // all three.
    for (const char* endings : {"", "CHAIN_ENDINGS 2 k\n", "CHAIN_ENDINGS 3 k\n"}) {
        std::vector<double> column;
        cutter.cut(onlyBlock(std::string(c_top) + binaryStructure("k", "ACGW", 4, endings)),
                   column);
        keys.insert(cutter.atomsKey());
    }
    EXPECT_EQ(keys.size(), 3u);
}

// ------------------------------------------------------------------------ spans

/// A text of lines drawn at random from the shapes silent files have and the ways they go
/// wrong: records, headers, SEQUENCE: and REMARK lines, residue lines of the tag or another,
/// long residue lines, lines that end with the tag and blanks or with a word that only ends
/// like the tag, blank lines, "\r\n", PDB atom records, and a last line with or without its
/// line end.
std::string randomSilentText(std::mt19937& random) {
    // "a" stands twice, which makes structures that repeat a tag more frequent.
    const std::vector<std::string> tags = {"a", "b", "S_1", "a"};
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::string text;
    // The tag of the latest record. Most lines drawn after it end with this tag and so belong to
    // the structure, while some take another on purpose.
    std::string tag = "a";
    const std::size_t count = 1 + pick(40);
    for (std::size_t k = 0; k < count; ++k) {
        std::string line;
        // Cases 0 to 13 have one chance in 18 each and the default the other four, so ordinary
        // residue lines are the most frequent shape.
        switch (pick(18)) {
            case 0:
                tag = tags[pick(tags.size())];
                line = "SCORE: " + std::to_string(pick(9)) + " -1.5 " + tag;
                break;
            case 1:
                line = pick(2) ? "SCORE: score fa_atr description"
                               : "SCORE: total_score x description";
                break;
            case 2:
                line = "SEQUENCE: AC";
                break;
            case 3:
                line = pick(2) ? "REMARK BINARY SILENTFILE" : "REMARK PROTEIN SILENTFILE";
                break;
            case 4:
                line = "";
                break;
            case 5:
                line = "ATOM      1  N   ALA A   1       0.000   0.000   0.000";
                break;
            case 6:
                line = "ANNOTATED_SEQUENCE: AC " + tag;
                break;
            case 7:
                line = "REMARK note " + tags[pick(tags.size())];
                break;
            case 8:
                line = "   ";
                break;
            case 9:
                line = "SCORE:";
                break;
            case 10:
                // 20 to 59 atoms make 320 to 944 characters, longer than the smaller chunk sizes
                // and than the limit of 300 that a test below sets for long lines.
                line = binaryResidue(static_cast<int>(pick(3)), 20 + static_cast<int>(pick(40)),
                                     pick(4) ? tag : "b");
                // binaryResidue() brings its own line end, which is taken off because the end is
                // chosen for all shapes together further down.
                line.pop_back();
                break;
            case 11:
                line = "REMARK note " + tag + (pick(2) ? "  " : "\t");
                break;
            case 12:
                // The last word only ends like the tag. A comparison of the final characters
                // without the blank before them would take the line for one of the structure.
                line = "FOLD_TREE x" + tag;
                break;
            case 13:
                tag = tags[pick(tags.size())];
                line = "SCORE:  " + std::to_string(pick(9)) + "\t2 " + tag + " ";
                break;
            default: {
                const int r = static_cast<int>(pick(3));
                line = binaryResidue(r, 4, pick(6) ? tag : "x");
                line.pop_back();
                break;
            }
        }
        // One line in five ends with "\r\n".
        text += line + (pick(5) ? "\n" : "\r\n");
    }
    // One text in three loses its last character. After "\r\n" this leaves a lone "\r" at the end
    // of the file. At least one line was added, so the text is not empty here.
    if (pick(3) == 0) text.pop_back();
    return text;
}

std::vector<SilentBlock> readAllFromFile(const File& f) {
    SilentReader reader(f);
    std::vector<SilentBlock> blocks;
    SilentBlock b;
    while (reader.next(b)) blocks.push_back(b);
    return blocks;
}

TEST(SilentSpanTest, BlockReadAtItsSpanIsTheBlockReadInOrder) {
    test::TempDir dir;
    std::mt19937 random(26);
    // Two known texts come first, the second of them without any structure.
    std::vector<std::string> texts = {threeStructures(), std::string(c_top)};
    for (int k = 0; k < 400; ++k) texts.push_back(randomSilentText(random));
    std::size_t blocks = 0;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        SCOPED_TRACE("text " + std::to_string(t) + ":\n" + texts[t]);
        // The file is written anew under the same name for each text, so the readers below have to
        // be made after it.
        const File f(dir.write("run.silent", texts[t]));
        std::vector<SilentBlock> inOrder = readAllFromFile(f);
        // The scan uses pieces of 1 to 7 bytes, whereas the blocks in order are read with the
        // default size; the places they report in the file must agree.
        const SilentScan scan = scanSilentFile(f, 1 + t % 7);
        ASSERT_EQ(scan.entries.size(), inOrder.size());
        SilentSpanReader spans(f);
        // In reverse, so that no read can lean on the one before it.
        std::vector<SilentBlock> atSpans(inOrder.size());
        for (std::size_t k = inOrder.size(); k-- > 0;) {
            const SilentEntry& e = scan.entries[k];
            EXPECT_EQ(e.fileBegin, inOrder[k].fileBegin);
            EXPECT_EQ(e.fileEnd, inOrder[k].fileEnd);
            // A span starts at the "SCORE:" of its record, so a reader that goes there needs
            // nothing from the lines above.
            EXPECT_EQ(texts[t].compare(e.fileBegin, 6, "SCORE:"), 0);
            spans.read(e.tag, spanOf(e), atSpans[k]);
        }
        // A span does not cover the header, which stands further up in the file, so the block read
        // there has none. All else, the line numbers included, must be equal.
        for (SilentBlock& b : inOrder) b.header = nullptr;
        expectSameBlocks(atSpans, inOrder);
        blocks += inOrder.size();
    }
    // The texts hold blocks enough to have met every shape.
    EXPECT_GT(blocks, 1000u);
}

TEST(SilentSpanTest, FileThatChangedSinceTheScanIsRefusedNamingTheStructure) {
    test::TempDir dir;
    const std::string text = threeStructures();
    const File f(dir.write("run.silent", text));
    const SilentScan scan = scanSilentFile(f);
    ASSERT_EQ(scan.entries.size(), 3u);
    // One message for all kinds of change. It names the path and the structure asked for, so the
    // user knows which file to list again.
    const std::string changed = "IllegalArgumentException: " + f.getPath() +
                                " no longer holds structure S_2: it changed since it was listed";
    // The first case ends the file five bytes before the structure does, and the second moves
    // everything by one byte, so that the old place points at the line end before the record.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cut short", text.substr(0, scan.entries[1].fileEnd - 5)},
        {"a line more before it", "\n" + text},
        {"its tag renamed",
         [&] {
             std::string t = text;
             // "SCORE: -10.5 -3.25 " is 19 characters, so this writes over the tag. The new one is
             // as long as the old, and the offsets still fit: only the tag itself can give the
             // change away.
             t.replace(scan.entries[1].fileBegin + 19, 3, "S_9");
             return t;
         }()},
        {"a record inside it",
         [&] {
             std::string t = text;
             t.insert(t.find('\n', scan.entries[1].fileBegin) + 1, "SCORE: 1 2 S_2\n");
             // Cut back to the old size, so the length of the file does not tell that a line was
             // put in. The structure now has a second record within its span.
             return t.substr(0, text.size());
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        dir.write("run.silent", c.second);
        SilentSpanReader spans(f);
        SilentBlock b;
        EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
            [&] { spans.read("S_2", spanOf(scan.entries[1]), b); }, changed));
    }
    // A compressed file is refused when the reader is made, before any span is asked for.
    EXPECT_THROW(SilentSpanReader(File(dir.write("run.silent.gz", test::gzipped(text)))),
                 IllegalArgumentException);
}

// ------------------------------------------------------------------------ scan in chunks

void expectSameScans(const SilentScan& a, const SilentScan& b) {
    // The headers are compared as a list and by the number each entry has for its own, so a scan
    // that finds the right headers but assigns them wrongly still fails.
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.atomRecords, b.atomRecords);
    ASSERT_EQ(a.headers.size(), b.headers.size());
    for (std::size_t k = 0; k < a.headers.size(); ++k) {
        EXPECT_EQ(a.headers[k].text, b.headers[k].text);
        EXPECT_EQ(a.headers[k].line, b.headers[k].line);
    }
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (std::size_t k = 0; k < a.entries.size(); ++k) {
        SCOPED_TRACE("entry " + std::to_string(k));
        const SilentEntry& x = a.entries[k];
        const SilentEntry& y = b.entries[k];
        EXPECT_EQ(x.tag, y.tag);
        EXPECT_EQ(x.line, y.line);
        EXPECT_EQ(x.kind, y.kind);
        EXPECT_EQ(x.score, y.score);
        EXPECT_EQ(x.header, y.header);
        EXPECT_EQ(x.bad, y.bad);
        EXPECT_EQ(x.fileBegin, y.fileBegin);
        EXPECT_EQ(x.fileEnd, y.fileEnd);
    }
}

/// The texts of the scans in chunks: the fixtures, texts of a few bytes, and random ones, in a
/// third of which some lines begin with blanks (a record, a header, a REMARK of the kind).
std::vector<std::string> chunkTexts(unsigned seed, int random) {
    // Short texts whose borders are easy to get wrong: nothing at all, a lone line end of either
    // kind, a record without its line end or with just the "\r" of it, and a line before the first
    // record.
    std::vector<std::string> texts = {
        threeStructures(), std::string(c_top),  "", "\n", "\r\n", "SCORE: 1 a",
        "SCORE: 1 a\r",    "x\nSCORE: 1 a\nL a"};
    std::mt19937 generator(seed);
    for (int k = 0; k < random; ++k) {
        std::string text = randomSilentText(generator);
        if (k % 3 == 0) {
            std::string indented;
            for (std::size_t b = 0; b < text.size();) {
                // The end of the line with its "\n" included. Without one, find() gives the
                // largest number there is and min() takes the last character instead; adding 1 to
                // that largest number would wrap to 0, and the loop would not end.
                const std::size_t e = std::min(text.find('\n', b), text.size() - 1) + 1;
                // About a third of the lines are moved in by a blank, or by a tab and a blank. The
                // scans must agree on whether such a line still is a record or a header.
                if (generator() % 3 == 0) indented += generator() % 2 ? " " : "\t ";
                indented.append(text, b, e - b);
                b = e;
            }
            text = indented;
        }
        texts.push_back(text);
    }
    return texts;
}

// Chunks of a few bytes put their borders everywhere: in a line end "\r\n", in a record, in a
// tag, between the lines of a run whose tag changes; blocks and long lines span many chunks.
// A short longest line sends some texts down the sequential road, which must give the same.
TEST(SilentScanThreadsTest, ChunksOnManyThreadsGiveTheSequentialScan) {
    const std::vector<std::string> texts = chunkTexts(41, 300);
    const SizeType pieces[] = {1, 3, 64, c_silentPieceSize};
    const SizeType threads[] = {1, 2, 5};
    const SizeType longLines[] = {detail::c_silentChunkLongLine, 300};
    std::size_t entries = 0;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        SCOPED_TRACE("text " + std::to_string(t) + ":\n" + texts[t]);
        const SizeType piece = pieces[t % 4];
        // The reference is made once for each text, with one of four piece sizes in turn.
        const SilentScan inOrder = scanSilentBytes(texts[t], "mem.silent", false, piece);
        entries += inOrder.entries.size();
        // Counts on through the six chunk sizes from a start that differs with the text. Six steps
        // pass through all pairs of the three thread counts and the two limits, and over the texts
        // each pair meets other chunk sizes.
        std::size_t k = t;
        for (SizeType chunk : {SizeType(1), SizeType(2), SizeType(3), SizeType(7), SizeType(64),
                               std::max<SizeType>(texts[t].size(), 1)}) {
            detail::SilentChunks how;
            how.chunkBytes = chunk;
            how.threads = threads[k % 3];
            // Raised here, after the thread count was taken with the same value.
            how.longLine = longLines[k++ % 2];
            SCOPED_TRACE("chunks of " + std::to_string(chunk) + " bytes on " +
                         std::to_string(how.threads) + " threads");
            expectSameScans(detail::scanSilentBytesInChunks(texts[t], "mem.silent", piece, how),
                            inOrder);
        }
    }
    // The comparison means little without structures in the texts, so their number is checked too.
    EXPECT_GT(entries, 1000u);
}

TEST(SilentScanThreadsTest, FileInChunksIsTheFileInOrder) {
    test::TempDir dir;
    const std::vector<std::string> texts = chunkTexts(43, 40);
    for (std::size_t t = 0; t < texts.size(); ++t) {
        SCOPED_TRACE("text " + std::to_string(t) + ":\n" + texts[t]);
        const File f(dir.write("run.silent", texts[t]));
        // The scan that goes through the file from start to end, against which each chunk size is
        // held.
        const SilentScan inOrder = detail::scanSilentFileInOrder(f, 5);
        for (SizeType chunk : {SizeType(1), SizeType(16), SizeType(1000)}) {
            detail::SilentChunks how;
            how.chunkBytes = chunk;
            how.threads = 4;
            expectSameScans(detail::scanSilentFileInChunks(f, 5, how), inOrder);
        }
        // A large file of one text again and again, as the program's own road cuts it.
        if (t % 24 == 0 && !texts[t].empty()) {
            std::string large;
            while (large.size() < (SizeType(8) << 20)) large += texts[t];
            const File big(dir.write("big.silent", large));
            // Here the program chooses chunks and threads itself. The file has at least 8 MiB,
            // made of whole copies; where a text lacks its last line end, the copies run together
            // in one line.
            expectSameScans(scanSilentFile(big), detail::scanSilentFileInOrder(big));
        }
    }
}

// Turns an error into the first line of its text and success into a set phrase, so that two scans
// can be compared by one string whether they fail or not.
std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return test::lines(e.what()).at(0);
    }
    return "no failure";
}

// A line is measured whole wherever the chunks cut it; its line end "\r\n" counts its "\r". A
// reader refuses lines of its piece size or more, so the pieces are smaller than the limit here.
TEST(SilentScanThreadsTest, TooLongLineIsRefusedAsTheSequentialScanRefusesIt) {
    // Brings the limit down to 50 bytes, so that short texts can reach it. It has to stay in place
    // during all scans of this test. The message still speaks of 256 MiB, as its wording does not
    // follow the number set here.
    const detail::SilentLineLimit limit(50);
    const std::string top = c_top;
    // 7 + 38 + 4 = 49 bytes, the longest line that still passes. One more character, or a "\r"
    // before the line end, makes it 50, which is refused.
    const std::string line49 = "REMARK " + std::string(38, 'x') + " S_1";
    ASSERT_EQ(line49.size(), 49u);
    const std::string block = "SCORE: 1 2 S_1\n";
    struct Case {
        const char* what;
        std::string text;
        std::string failure;
    };
    const std::string refused = "IOException: Cannot read mem.silent: line ";
    const std::vector<Case> cases = {
        {"49 bytes", top + block + line49 + "\n" + block, "no failure"},
        {"50 bytes", top + block + line49 + "x\n" + block, refused + "5 is longer than 256 MiB"},
        {"49 bytes and \"\\r\\n\"", top + block + line49 + "\r\n" + block,
         refused + "5 is longer than 256 MiB"},
        {"last line without its end", top + block + line49 + "x",
         refused + "5 is longer than 256 MiB"},
        {"49 bytes without its end", top + block + line49, "no failure"},
        {"the first of two", top + "\n" + std::string(60, ' ') + "\n" + block + line49 + "xx\n",
         refused + "5 is longer than 256 MiB"},
        {"a long record", top + "SCORE: " + std::string(100, '1') + " S_1\n",
         refused + "4 is longer than 256 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string inOrder =
            failureOf([&] { scanSilentBytes(c.text, "mem.silent", false, 8); });
        // The sequential scan is first held against the text expected, then serves as the measure
        // for the chunks. So both cannot be wrong in the same way unnoticed.
        EXPECT_EQ(inOrder, c.failure);
        // Chunks of 1 and 7 bytes cut the long line many times, and no single chunk then holds
        // enough of it to reach the limit. The last size takes the whole text as one chunk.
        for (SizeType chunk : {SizeType(1), SizeType(7), SizeType(64), c.text.size()}) {
            for (SizeType threads : {SizeType(1), SizeType(3)}) {
                detail::SilentChunks how;
                how.chunkBytes = chunk;
                how.threads = threads;
                EXPECT_EQ(failureOf([&] {
                              detail::scanSilentBytesInChunks(c.text, "mem.silent", 8, how);
                          }),
                          inOrder)
                    << chunk << " " << threads;
            }
        }
    }
}

TEST(SilentScanThreadsTest, ReadFailureIsTheSequentialScansFailure) {
    test::TempDir dir;
    // A directory opens and fails at its first read; one entry in it gives it a size.
    dir.write("run.silent/entry", "x");
    // The path names the directory just made, not the entry in it.
    const File f(dir.file("run.silent"));
    const std::string failure = "IOException: Could not read " + f.getPath() + ": Is a directory";
    EXPECT_EQ(failureOf([&] { detail::scanSilentFileInOrder(f, 5); }), failure);
    // With several threads more than one may meet the failure; a single error, worded like that of
    // the sequential scan, has to come out.
    for (SizeType chunk : {SizeType(1), SizeType(7)}) {
        detail::SilentChunks how;
        how.chunkBytes = chunk;
        how.threads = 3;
        EXPECT_EQ(failureOf([&] { detail::scanSilentFileInChunks(f, 5, how); }), failure);
    }
    EXPECT_EQ(failureOf([&] { scanSilentFile(f); }), failure);
    const File absent(dir.file("absent.silent"));
    // For an absent file the two are compared with each other, without a fixed text.
    EXPECT_EQ(failureOf([&] { detail::scanSilentFileInChunks(absent, 5, detail::SilentChunks()); }),
              failureOf([&] { detail::scanSilentFileInOrder(absent, 5); }));
}

// A pipe is no plain file: it is opened once, by the sequential reader, which takes all that
// the writer writes.
TEST(SilentScanThreadsTest, PipeIsOpenedOnceAndReadInOrder) {
    test::TempDir dir;
    const std::string path = dir.file("run.silent");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string text = threeStructures();
    // Opening a pipe for writing waits until someone opens it for reading, so the writer needs a
    // thread of its own; on this one it would block before the scan could start.
    std::thread writer([&] { std::ofstream(path, std::ios::binary) << text; });
    // If the scan opened the pipe a first time to look at it and again to read, the text could be
    // lost with the first or the second opening could wait forever.
    const SilentScan scan = scanSilentFile(File(path));
    writer.join();
    // The scan of the same bytes in memory is given the pipe's path as its name, because the
    // source is compared as well.
    expectSameScans(scan, scanSilentBytes(text, File(path).getPath(), false));
}

TEST(SilentFileTest, TellsSilentFilesByNameAndFirstLine) {
    test::TempDir dir;
    const std::string text = threeStructures();
    // The endings .silent and .silent.gz are enough by themselves, whatever the file holds. A file
    // ending in .out or .out.gz has to begin with a SEQUENCE: or "SCORE:" line, in the second case
    // after decompression.
    const std::vector<std::pair<std::string, std::string>> yes = {
        {"a.silent", "anything"},
        {"b.silent.gz", "not even gzip"},
        {"c.out", text},
        {"d.out", "SCORE: score description\n"},
        {"e.out.gz", test::gzipped(text)},
    };
    // A log that has "SEQUENCE:" further along its first line does not count, nor does plain text
    // under a .gz name. Other endings are refused even with the right content, and "silent"
    // without a dot is a name and not an ending.
    const std::vector<std::pair<std::string, std::string>> no = {
        {"f.out", "Rosetta log: SEQUENCE: A\n"},
        {"g.out", ""},
        {"h.out.gz", text},
        {"i.pdb", text},
        {"silent", text},
        {"j.silent.txt", text},
    };
    for (const auto& f : yes)
        EXPECT_TRUE(isSilentFile(File(dir.write(f.first, f.second)))) << f.first;
    for (const auto& f : no)
        EXPECT_FALSE(isSilentFile(File(dir.write(f.first, f.second)))) << f.first;
    // A file that does not exist gives false and no exception, so the question can be asked before
    // anything is known about the path.
    EXPECT_FALSE(isSilentFile(File(dir.file("missing.out"))));
}

}  // namespace
}  // namespace ROSETTA
}  // namespace vexa
