// Tests of the PDB writer: the exact columns of an atom record, residues written in atom-name
// order, placeholders skipped, the closing TER record, and molecules that read back as they
// were written.
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vexa/Molecular/Molecule.h"
#include "vexa/Molecular/PDB/PDBUtil.h"

namespace vexa {
namespace {

// ---------------------------------------------------------------------------------------------
// One atom record

struct AtomLineCase {
    // Names the case in failure output through PrintTo below. The suite has no name generator, so
    // the label does not become part of the test name.
    const char* label;
    UInt atomNum;
    const char* atom;
    const char* res;
    // A '\0' stands for no chain and must come out as a blank in column 22, so the columns after
    // it keep their places. The element field works the same way for column 78.
    char chain;
    UInt resNum;
    Double x, y, z;
    char element;
    Double occu, temp;
    // The whole record including its line end, compared as one string, so a shift by a single
    // blank fails the case.
    const char* expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AtomLineCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const AtomLineCase& c, std::ostream* os) { *os << c.label; }

// Carries the table row for TEST_P. The plain TEST cases further down share the suite name but
// derive from testing::Test, so GetParam is not available in them.
class AtomLineTest : public ::testing::TestWithParam<AtomLineCase> {};

TEST_P(AtomLineTest, FormatsFixedColumns) {
    const AtomLineCase& c = GetParam();
    // The explicit String picks the form that takes a residue name. A single char in that position
    // is a one-letter residue code instead, which has its own test below.
    EXPECT_EQ(writePDBAtom(c.atomNum, c.atom, String(c.res), c.chain, c.resNum, c.x, c.y, c.z,
                           c.element, c.occu, c.temp),
              c.expected);
}

// Column ruler:    1         2         3         4         5         6         7         8
//         12345678901234567890123456789012345678901234567890123456789012345678901234567890
INSTANTIATE_TEST_SUITE_P(
    Cases, AtomLineTest,
    ::testing::Values(
        AtomLineCase{"alphaCarbon", 1, "CA", "ALA", 'A', 7, 11.104, 6.134, -6.504, 'C', 1.0, 0.0,
                     "ATOM      1  CA  ALA A   7      11.104   6.134  -6.504  1.00  0.00"
                     "           C\n"},
        AtomLineCase{"lowerCaseNamesUpperCased", 2, "ca", "Ala", 'b', 8, 0, 0, 0, 'c', 1.0, 0.0,
                     "ATOM      2  CA  ALA B   8       0.000   0.000   0.000  1.00  0.00"
                     "           C\n"},
        AtomLineCase{"residueNameCutToThree", 3, "N", "HSDX", 'A', 9, 0, 0, 0, 'N', 1.0, 0.0,
                     "ATOM      3  N   HSD A   9       0.000   0.000   0.000  1.00  0.00"
                     "           N\n"},
        AtomLineCase{"digitFirstNameFromColumn13", 12, "1HD1", "LEU", 'A', 5, 0, 0, 0, 'H', 1.0,
                     0.0,
                     "ATOM     12 1HD1 LEU A   5       0.000   0.000   0.000  1.00  0.00"
                     "           H\n"},
        AtomLineCase{"shortDigitFirstName", 13, "1HB", "ALA", 'A', 5, 0, 0, 0, 'H', 1.0, 0.0,
                     "ATOM     13 1HB  ALA A   5       0.000   0.000   0.000  1.00  0.00"
                     "           H\n"},
        // Four characters fill columns 13-16 whole, so that HD11 and HD12 stay apart.
        AtomLineCase{"fourLetterNameWhole", 14, "HD11", "LEU", 'A', 5, 0, 0, 0, 'H', 1.0, 0.0,
                     "ATOM     14 HD11 LEU A   5       0.000   0.000   0.000  1.00  0.00"
                     "           H\n"},
        AtomLineCase{"longNameCutToFour", 15, "HD111", "LEU", 'A', 5, 0, 0, 0, 'H', 1.0, 0.0,
                     "ATOM     15 HD11 LEU A   5       0.000   0.000   0.000  1.00  0.00"
                     "           H\n"},
        AtomLineCase{"noChainNoElementAreBlanks", 16, "CA", "GLY", '\0', 105, 1, 2, 3, '\0', 1.0,
                     0.0,
                     "ATOM     16  CA  GLY   105       1.000   2.000   3.000  1.00  0.00"
                     "            \n"},
        AtomLineCase{"coordinatesAtTheLimitKept", 17, "CA", "GLY", 'A', 1, 999.0, -999.0, -998.9994,
                     'C', 1.0, 0.0,
                     "ATOM     17  CA  GLY A   1     999.000-999.000-998.999  1.00  0.00"
                     "           C\n"},
        AtomLineCase{"coordinatesBeyondTheLimitAreZero", 18, "CA", "GLY", 'A', 1, 999.5, -999.01,
                     1.0e6, 'C', 1.0, 0.0,
                     "ATOM     18  CA  GLY A   1       0.000   0.000   0.000  1.00  0.00"
                     "           C\n"},
        AtomLineCase{"roundsToThreeDecimals", 19, "O", "SER", 'A', 2, 1.23449, -0.0004, 2.0006, 'O',
                     0.5, 12.25,
                     "ATOM     19  O   SER A   2       1.234  -0.000   2.001  0.50 12.25"
                     "           O\n"},
        AtomLineCase{"wideNumbersWidenTheLine", 123456, "CA", "LEU", 'B', 10000, 1, 2, 3, 'C', 1.0,
                     0.0,
                     "ATOM  123456  CA  LEU B10000       1.000   2.000   3.000  1.00  0.00"
                     "           C\n"}));

TEST(AtomLineTest, ColumnsAreThoseTheReaderCuts) {
    // The table above compares whole lines; this test cuts one line into fields. The substr
    // offsets count from 0, so offset 12 is column 13 of the ruler.
    const std::string line =
        writePDBAtom(7, "CB", String("ALA"), 'A', 42, -12.5, 3.25, 100.125, 'C', 1.0, 0.0);
    // An ASSERT and not an EXPECT, because substr throws when its start lies past the end of a
    // line that came out too short.
    ASSERT_EQ(line.size(), 79u);  // 78 columns and the line end
    EXPECT_EQ(line.substr(0, 6), "ATOM  ");
    EXPECT_EQ(line.substr(6, 5), "    7");
    // A name of up to three characters that starts with a letter begins in column 14, leaving
    // column 13 blank. Names that start with a digit or fill four characters begin in column 13.
    EXPECT_EQ(line.substr(12, 4), " CB ");
    EXPECT_EQ(line.substr(17, 3), "ALA");
    EXPECT_EQ(line.substr(21, 1), "A");
    EXPECT_EQ(line.substr(22, 4), "  42");
    // Coordinates are right-aligned in eight columns with three decimals: -12.5 becomes the seven
    // characters -12.500 behind one blank. A value such as -999.000 fills the field, and then
    // nothing separates it from its neighbour.
    EXPECT_EQ(line.substr(30, 8), " -12.500");
    EXPECT_EQ(line.substr(38, 8), "   3.250");
    EXPECT_EQ(line.substr(46, 8), " 100.125");
    EXPECT_EQ(line.substr(54, 6), "  1.00");
    EXPECT_EQ(line.substr(60, 6), "  0.00");
    EXPECT_EQ(line.substr(77, 1), "C");
}

// The code is given in lower case, so this also shows that 'w' is looked up without regard to case
// and gives TRP.
TEST(AtomLineTest, OneLetterResidueCodeIsWrittenAsThreeLetters) {
    EXPECT_EQ(writePDBAtom(5, "NE1", 'w', 'A', 3, 1, 2, 3, 'N', 0.25, 30.5),
              "ATOM      5  NE1 TRP A   3       1.000   2.000   3.000  0.25 30.50"
              "           N\n");
}

TEST(AtomLineTest, AtomFormWritesItsNameCoordinatesAndFirstSymbolCharacter) {
    Atom a("CA");
    a.setX(1.5);
    a.setY(-2.25);
    a.setZ(3.0);
    a.setSymbol("C");
    // Neither coordinates nor a symbol are set, so the expected line has 0.000 three times and a
    // blank in the element column.
    Atom bare("OXT");
    std::ostringstream out;
    writePDBAtom(out, a, 3, "GLY", 'A', 4, 0.75, 9.5);
    // Goes to the same stream as the call before. The expected text shows that each call appends
    // one complete line and that the serial is the caller's to advance.
    writePDBAtom(out, bare, 4, "GLY", 'A', 4, 1.0, 0.0);
    EXPECT_EQ(out.str(),
              "ATOM      3  CA  GLY A   4       1.500  -2.250   3.000  0.75  9.50           C\n"
              "ATOM      4  OXT GLY A   4       0.000   0.000   0.000  1.00  0.00            \n");
}

// ---------------------------------------------------------------------------------------------
// Residues and molecules

ProteinResidue residue(const String& name, SizeType number, const std::vector<std::string>& atoms,
                       double base) {
    // Builds a residue whose coordinates tell its atoms apart: atom i lies at (base + i, base -
    // 0.5 * i, -base). With base 2.0 the second atom is at (3.0, 1.5, -2.0), as in the expected
    // GLY line of the placeholder test.
    ProteinResidue r(name);
    r.setResidueNumber(number);
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        Atom a(atoms[i]);
        // Takes the first character of the name as the element, which fits names such as CA or OG.
        // A name that starts with a digit, such as 1HB, would get "1" as its symbol.
        a.setSymbol(atoms[i].substr(0, 1));
        a.setX(base + static_cast<double>(i));
        a.setY(base - 0.5 * static_cast<double>(i));
        a.setZ(-base);
        r.addAtom(a);
    }
    return r;
}

using test::lines;

TEST(PDBResidueWriterTest, WritesAtomsInNameOrderAndReturnsNextSerial) {
    // The atoms are added in backbone order, which differs from name order, so a writer that kept
    // the order of insertion would fail here.
    const ProteinResidue ala = residue("ALA", 7, {"N", "CA", "C", "O", "CB"}, 1.0);
    std::ostringstream out;
    // Five atoms starting at serial 1 use 1 to 5, and the call returns 6. Passing that result on
    // as the start for the next residue keeps the serials continuous.
    EXPECT_EQ(writePDBResidue(out, ala, 1, 'A'), 6u);
    const std::vector<std::string> written = lines(out.str());
    ASSERT_EQ(written.size(), 5u);
    // Plain character order: C comes before CA and CB because a shorter name sorts ahead of the
    // longer ones it begins.
    const char* names[] = {" C  ", " CA ", " CB ", " N  ", " O  "};
    for (std::size_t i = 0; i < written.size(); ++i) {
        // Four blanks and one digit fill the five serial columns. This holds only while the
        // residue has fewer than ten atoms.
        EXPECT_EQ(written[i].substr(6, 5), "    " + std::to_string(i + 1));
        EXPECT_EQ(written[i].substr(12, 4), names[i]);
        EXPECT_EQ(written[i].substr(17, 9), "ALA A   7");
        EXPECT_EQ(written[i].substr(54, 12), "  1.00  0.00");
    }
    std::ostringstream again;
    // A start other than 1 shows that the count begins at the argument: 40 plus five atoms gives
    // 45.
    EXPECT_EQ(writePDBResidue(again, ala, 40, 'A'), 45u);
    EXPECT_EQ(lines(again.str()).front().substr(6, 5), "   40");
}

TEST(PDBMoleculeWriterTest, SkipsPlaceholdersWithoutUsingSerials) {
    ProteinMolecule m("m", 'A');
    // Adding number 5 to an empty molecule fills positions 1 to 4 first. The next residue, 6,
    // follows directly, which gives the length of 6 asserted below.
    m.addResidue(residue("GLY", 5, {"N", "CA"}, 2.0), false);  // residues 1-4: placeholders
    m.addResidue(residue("SER", 6, {"OG"}, 3.0), false);
    ASSERT_EQ(m.length(), 6u);
    std::ostringstream out;
    // The addresses are compared to show that writePDB returns the very stream it was given, so
    // calls can be chained.
    EXPECT_EQ(&writePDB(out, m), &out);
    EXPECT_EQ(out.str(),
              "ATOM      1  CA  GLY A   5       3.000   1.500  -2.000  1.00  0.00           C\n"
              "ATOM      2  N   GLY A   5       2.000   2.000  -2.000  1.00  0.00           N\n"
              "ATOM      3  OG  SER A   6       3.000   3.000  -3.000  1.00  0.00           O\n"
              "TER\n");
}

TEST(PDBMoleculeWriterTest, MoleculeWithoutResiduesIsTerAlone) {
    std::ostringstream out;
    writePDB(out, ProteinMolecule("empty"));
    EXPECT_EQ(out.str(), "TER\n");
}

// ---------------------------------------------------------------------------------------------
// Reading back what was written

// Residues from 3 on (placeholders 1 and 2 before them), a gap at 5, hydrogens whose names
// differ only in their fourth character, coordinates with three decimals.
constexpr const char* c_chain =
    "ATOM      1  N   MET A   3      27.340  24.430   2.614  1.00  9.67           N\n"
    "ATOM      2  CA  MET A   3      26.266  25.413   2.842  1.00 10.38           C\n"
    "ATOM      3  C   MET A   3      26.913  26.639   3.531  1.00  9.62           C\n"
    "ATOM      4  O   MET A   3      27.886  26.463   4.263  1.00  9.62           O\n"
    "ATOM      5  N   LEU A   4      26.335  27.770   3.258  1.00  9.27           N\n"
    "ATOM      6  CA  LEU A   4      26.850  29.021   3.898  1.00  9.07           C\n"
    "ATOM      7 HD11 LEU A   4      -1.000 -22.500 100.125  1.00  0.00           H\n"
    "ATOM      8 HD12 LEU A   4      -2.000 -23.500 101.125  1.00  0.00           H\n"
    "ATOM      9 1HB  LEU A   4      -3.000 -24.500 102.125  1.00  0.00           H\n"
    "ATOM     10  N   GLY A   6    -998.999 999.000   0.000  1.00  0.00           N\n"
    "TER\n";

// Compares two molecules position by position, placeholders included. An ASSERT in here leaves
// only this function, so the calling test goes on to its next check.
void expectSameStructure(const ProteinMolecule& a, const ProteinMolecule& b) {
    EXPECT_EQ(a.chain(), b.chain());
    // Must hold before the loop, which uses the length of a to index both molecules. Residue
    // positions count from 1.
    ASSERT_EQ(a.length(), b.length());
    for (SizeType n = 1; n <= a.length(); ++n) {
        const ProteinResidue& ra = a.getResidue(n);
        const ProteinResidue& rb = b.getResidue(n);
        EXPECT_EQ(ra.getName(), rb.getName()) << "residue " << n;
        EXPECT_EQ(ra.getResidueNumber(), rb.getResidueNumber()) << "residue " << n;
        // The two iterators below advance together and only the end of ra is tested, so unequal
        // sizes would run ib past its end.
        ASSERT_EQ(ra.size(), rb.size()) << "residue " << n;
        for (auto ia = ra.begin(), ib = rb.begin(); ia != ra.end(); ++ia, ++ib) {
            EXPECT_EQ(ia->first, ib->first) << "residue " << n;
            // Half of the last written decimal, the most that rounding to three decimals can move
            // a coordinate.
            EXPECT_NEAR(ia->second.getX(), ib->second.getX(), 5e-4) << ia->first;
            EXPECT_NEAR(ia->second.getY(), ib->second.getY(), 5e-4) << ia->first;
            EXPECT_NEAR(ia->second.getZ(), ib->second.getZ(), 5e-4) << ia->first;
            EXPECT_EQ(ia->second.getSymbol(), ib->second.getSymbol()) << ia->first;
        }
    }
}

// The written text is not expected to equal c_chain: atoms are sorted by name, so 1HB leads
// residue 4, and occupancy and temperature factor become 1.00 and 0.00. The comparison is
// therefore made on the molecules, not on the text.
TEST(PDBRoundTripTest, ReadStructureReadsBackAsWritten) {
    std::istringstream in(c_chain);
    const ProteinMolecule original = readPDB(in, "1abc", false, false);
    // Residues 3, 4 and 6 hold 4, 5 and 1 atoms. Had HD11 and HD12 been merged on the first read,
    // the count would be 9 and the later comparison would hide the loss, since both sides would
    // lack the same atom.
    ASSERT_EQ(original.numAtoms(), 10u);
    std::stringstream written;
    writePDB(written, original);
    const ProteinMolecule back = readPDB(written, "1abc", false, false);
    // The chain read from the records is joined to the given identifier with an underscore.
    EXPECT_EQ(back.name(), "1abc_A");
    expectSameStructure(original, back);
    EXPECT_TRUE(back.equals(original));
    EXPECT_EQ(back.getResidue(4).size(), 5u);  // HD11 and HD12 both kept
}

TEST(PDBRoundTripTest, ComputedCoordinatesReadBackToThreeDecimals) {
    ProteinMolecule m = createProteinMolecule("model", "MKVLG", "N, CA, C, O");
    m.setChain('C');
    std::vector<double> values;
    // Five residues of four atoms need 60 values. They run from -900 to about 877.28, inside the
    // limit of 999 beyond which the writer puts zeros, and most have more decimals than a record
    // can hold.
    for (SizeType i = 0; i < 3 * m.numAtoms(); ++i) {
        values.push_back(-900.0 + 30.123456789 * static_cast<double>(i));
    }
    m.importCoords(values.begin(), values.end());
    std::stringstream written;
    writePDB(written, m);
    const ProteinMolecule back = readPDB(written, "model_C", false, false);
    // The identifier passed in already ends in the chain, and the name stays model_C instead of
    // growing to model_C_C.
    EXPECT_EQ(back.name(), "model_C");
    ASSERT_EQ(back.numAtoms(), m.numAtoms());
    const Matrix<double> a = m.extractData();
    const Matrix<double> b = back.extractData();
    for (SizeType r = 0; r < a.rows(); ++r) {
        for (SizeType c = 0; c < 3; ++c) EXPECT_NEAR(a(r, c), b(r, c), 5e-4) << r << "," << c;
    }
    // Reads the model through a const reference, so that the loop uses the const form of
    // getResidue on both molecules.
    const ProteinMolecule& model = m;
    for (SizeType n = 1; n <= m.length(); ++n) {
        EXPECT_EQ(back.getResidue(n).getID(), model.getResidue(n).getID());
        // The writer puts residue names in upper case, so the model's own name has to be raised
        // before the two can match.
        EXPECT_EQ(back.getResidue(n).getName(), StringUtil::toUpper(model.getResidue(n).getName()));
    }
}

// A bundled decoy written by the writer and read as records again: every atom record of the
// file comes back with the same fields, only renumbered and, within a residue, in atom-name
// order. Occupancy 1.00 and temperature factor 0.00 are what the writer always writes, and what
// these decoys hold.
class DecoyRoundTripTest : public ::testing::TestWithParam<const char*> {};

std::vector<PDBAtomData> atomRecords(const std::string& text) {
    std::vector<PDBAtomData> records;
    for (const std::string& line : test::lines(text)) {
        // With a start of 0, rfind matches only at the beginning of the line. This keeps TER and
        // other record types away from the record parser.
        if (line.rfind("ATOM", 0) == 0) records.push_back(readPDBAtomData(line));
    }
    return records;
}

// Checks at two levels: first the molecules read from the file and from the written text, then the
// single records of both texts, which also cover fields the molecule comparison does not look at.
TEST_P(DecoyRoundTripTest, AtomRecordsComeBackFieldByField) {
    // The path starts from a source directory set at build time, so the test does not depend on
    // the directory it is run from.
    const std::string path = std::string(KORVANE_SOURCE_DIR) + "/example/decoys/" + GetParam();
    const std::string file = test::readFile(path);
    std::istringstream in(file);
    const ProteinMolecule decoy = readPDB(in, "decoy", false, false);
    std::ostringstream written;
    writePDB(written, decoy);
    EXPECT_EQ(test::lines(written.str()).back(), "TER");
    std::istringstream writtenIn(written.str());
    const ProteinMolecule again = readPDB(writtenIn, "decoy", false, false);
    EXPECT_EQ(again.sequence(), decoy.sequence());
    EXPECT_TRUE(again.extractData().equals(decoy.extractData()));

    // Keyed by residue number and atom name, because serials and order change in writing. Of two
    // records with the same key the later one would replace the earlier, so the files must use
    // each pair once.
    std::map<std::pair<Int, std::string>, PDBAtomData> original;
    for (const PDBAtomData& d : atomRecords(file)) original[{d.resNum, d.atom}] = d;
    const std::vector<PDBAtomData> back = atomRecords(written.str());
    // Guards against an empty or nearly empty result, for which the loop below would check little
    // or nothing.
    ASSERT_GT(back.size(), 200u);
    // Together with the lookup in the loop, this rules out lost atoms: equal counts and a match
    // for each written record leave none over as long as no key is written twice.
    ASSERT_EQ(back.size(), original.size());
    for (SizeType i = 0; i < back.size(); ++i) {
        const PDBAtomData& b = back[i];
        const auto found = original.find({b.resNum, b.atom});
        // Stops the test before found is dereferenced, which would be undefined for the end
        // iterator.
        ASSERT_NE(found, original.end()) << b.resNum << " " << b.atom;
        const PDBAtomData& a = found->second;
        const std::string where = std::to_string(a.resNum) + " " + a.atom;
        // Serials run from 1 through the whole file without starting again at a new residue, so
        // they are checked against the position and not against the original record.
        EXPECT_EQ(b.serial, static_cast<Int>(i + 1)) << where;
        EXPECT_EQ(b.record, a.record) << where;
        EXPECT_EQ(b.altLoc, a.altLoc) << where;
        EXPECT_EQ(b.residueName, a.residueName) << where;
        EXPECT_EQ(b.chain, a.chain) << where;
        EXPECT_EQ(b.insertionCode, a.insertionCode) << where;
        // Exact equality works here, unlike for computed coordinates: a value read from three
        // decimals prints as the same three decimals and parses to the same double.
        EXPECT_EQ(b.x, a.x) << where;
        EXPECT_EQ(b.y, a.y) << where;
        EXPECT_EQ(b.z, a.z) << where;
        EXPECT_EQ(b.occupancy, a.occupancy) << where;
        EXPECT_EQ(b.tempFactor, a.tempFactor) << where;
        EXPECT_EQ(b.segmentIdentifier, a.segmentIdentifier) << where;
        EXPECT_EQ(b.elementSymbol, a.elementSymbol) << where;
        EXPECT_EQ(b.atomCharge, a.atomCharge) << where;
        // Name order is promised only within a residue, so the first atom of each new residue is
        // not compared with the one before it. The strict comparison also excludes a name written
        // twice in a row.
        if (i > 0 && back[i - 1].resNum == b.resNum) {
            EXPECT_LT(back[i - 1].atom, b.atom) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Decoys, DecoyRoundTripTest,
                         ::testing::Values("decoy_01.output.pdb", "gap_decoy.output.pdb",
                                           "reference.pdb"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             // GoogleTest parameter names may hold only letters, digits and
                             // underscores and must be unique, so the file name cannot serve as it
                             // is. For example, gap_decoy.output.pdb is cut at the first dot to
                             // gap_decoy and then becomes gapdecoy.
                             std::string label(i.param);
                             label = label.substr(0, label.find('.'));
                             // std::remove only moves the kept characters forward and returns
                             // their new end; erase then cuts off what is left behind it.
                             label.erase(std::remove(label.begin(), label.end(), '_'), label.end());
                             return label;
                         });

}  // namespace
}  // namespace vexa
