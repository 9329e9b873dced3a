// Tests of the PDB reader: the atom record table and the single-line reader, blocks of atom
// records, chain naming, residue numbering, insertion codes, alternate locations, sorting,
// bad input, and the ensemble helpers. Fixtures are small inline files in the styles that
// users feed the reader: Rosetta decoys, Protein Data Bank entries and molecular dynamics
// output.
#include "vexa/Molecular/PDB/PDBUtil.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace vexa {
namespace {

/// One atom record in the fixed columns; `name` is the four-column atom name field
/// (" CA ", "1HB ", "HD11") and `res` the residue name of columns 18-21.
std::string atomLine(const char* name, const char* res, char chain, const char* num, double x,
                     double y, double z, char alt = ' ', char icode = ' ',
                     const char* element = " C", int serial = 1) {
    // Fields that fit their widths give 80 columns and a newline, so 82 bytes with the terminating
    // zero. The widths are minimums: a longer name or number would push the later fields out of
    // their columns.
    char buffer[128];
    // Counted from column 1, the format puts the serial in 7-11, the name in 13-16, the alternate
    // location in 17, the residue in 18-21, the chain in 22, its number in 23-26 and the insertion
    // code in 27. The coordinates fill 31-38, 39-46 and 47-54, and the element sits in 77-78.
    // Tests that overwrite part of a line rely on these positions.
    std::snprintf(buffer, sizeof buffer,
                  "ATOM  %5d %-4s%c%-4s%c%4s%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s  \n",
                  serial, name, alt, res, chain, num, icode, x, y, z, 1.0, 0.0, element);
    return buffer;
}

/// A residue's backbone records N, CA, C, O, with x = 10 * residue + k for the k-th atom.
std::string backbone(const char* res, char chain, int num) {
    // atomLine takes the residue number as text, and this string has to outlive the loop because
    // only its character pointer is passed on.
    const std::string n = std::to_string(num);
    std::string text;
    int k = 0;
    for (const char* a : {" N  ", " CA ", " C  ", " O  "}) {
        // The x value identifies an atom in later checks: CA of residue 14 has 10 * 14 + 1 = 141,
        // C has 142. Serial and element keep their defaults, so the records share serial 1 and
        // element C, whatever their atom name.
        text += atomLine(a, res, chain, n.c_str(), 10.0 * num + k, 1.0, 2.0);
        ++k;
    }
    return text;
}

// Returns the names in the molecule's own iteration order. The expected lists in the tests are
// sorted by name, such as C, CA, N, O for records written as N, CA, C, O.
std::vector<std::string> atomNames(const Molecule& m) {
    std::vector<std::string> names;
    for (const auto& entry : m) names.push_back(entry.first);
    return names;
}

// Wraps the text in a new stream per call, so it yields the first block of atom records only.
// Tests that look at later blocks keep a stream of their own and call readPDB on it repeatedly.
ProteinMolecule read(const std::string& text, const char* name = "1abc", bool renum = false,
                     bool sort = false) {
    std::istringstream in(text);
    return readPDB(in, name, renum, sort);
}

// Returns the text of the exception so that a whole message can be compared. Something thrown that
// does not derive from std::exception passes through.
std::string exceptionMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    // A text that no expected message equals, so a call that fails to throw shows up as a readable
    // mismatch.
    return "(nothing thrown)";
}

// A Rosetta decoy as the modelling suite writes it: 80 columns with a blank charge field,
// hydrogens named 1HB and HD11, a TER record and the score table after it.
constexpr const char* c_rosettaDecoy =
    "ATOM      1  N   MET A   1      27.340  24.430   2.614  1.00  0.00           N  \n"
    "ATOM      2  CA  MET A   1      26.266  25.413   2.842  1.00  0.00           C  \n"
    "ATOM      3  C   MET A   1      26.913  26.639   3.531  1.00  0.00           C  \n"
    "ATOM      4  O   MET A   1      27.886  26.463   4.263  1.00  0.00           O  \n"
    "ATOM      5  CB  MET A   1      25.112  24.880   3.649  1.00  0.00           C  \n"
    "ATOM      6 1HB  MET A   1      24.880  23.900   3.300  1.00  0.00           H  \n"
    "ATOM      7  N   LYS A   2      26.335  27.770   3.258  1.00  0.00           N  \n"
    "ATOM      8  CA  LYS A   2      26.850  29.021   3.898  1.00  0.00           C  \n"
    "ATOM      9  C   LYS A   2      26.100  29.253   5.202  1.00  0.00           C  \n"
    "ATOM     10  O   LYS A   2      24.865  29.024   5.330  1.00  0.00           O  \n"
    "ATOM     11 HD11 LYS A   2      27.001  30.100   2.950  1.00  0.00           H  \n"
    "TER                                                                             \n"
    "# All scores below are weighted scores, not raw scores.\n"
    "#BEGIN_POSE_ENERGIES_TABLE decoy_0001.pdb\n"
    "label fa_atr fa_rep total\n"
    "pose -12.5 3.25 -9.25\n"
    "#END_POSE_ENERGIES_TABLE decoy_0001.pdb\n";

// ------------------------------------------------------------------- the record table

TEST(ReadPDBDataTest, CutsAFullLineIntoSixteenTrimmedFields) {
    // Name, alternate location and residue touch here (HD11, A, LEU), as do the residue number and
    // its insertion code (52, A). Only a cut by fixed columns separates them; splitting at blanks
    // would not.
    std::istringstream in(
        "ATOM    123 HD11ALEU B  52A     -1.234 567.890  -0.001  0.50 12.34      SEG1 H1-\n");
    const Matrix<RString> t = readPDBData(in);
    ASSERT_EQ(t.rows(), 1u);
    ASSERT_EQ(t.cols(), 16u);
    // This order fixes the column indexes that the other table tests use: 2 is the atom name, 4
    // the residue name, 5 the chain, 8 to 10 are the coordinates, 11 the occupancy, 14 the element
    // and 15 the charge.
    const std::vector<std::string> expected = {
        "ATOM",   "123",     "HD11",   "A",    "LEU",   "B",    "52", "A",
        "-1.234", "567.890", "-0.001", "0.50", "12.34", "SEG1", "H",  "1-"};
    for (SizeType c = 0; c < 16; ++c) EXPECT_EQ(t(0, c), expected[c]) << "column " << c;
}

TEST(ReadPDBDataTest, LineEndingAtColumn54HasEmptyTrailingFields) {
    // The line stops right after z, so table columns 11 to 15, from occupancy to charge, have no
    // characters behind them. They must come out empty instead of failing, and an atom can still
    // be built from the row.
    std::istringstream in("ATOM      1  CA  GLY A   1      11.104   6.134  -6.504\n");
    const Matrix<RString> t = readPDBData(in);
    ASSERT_EQ(t.rows(), 1u);
    for (SizeType c = 11; c < 16; ++c) EXPECT_EQ(t(0, c), "") << "column " << c;
    const Atom a = buildAtom(t, 0);
    EXPECT_EQ(a.getID(), "CA");
    EXPECT_EQ(a.getSymbol(), "");
    EXPECT_DOUBLE_EQ(a.getZ(), -6.504);
}

TEST(ReadPDBDataTest, CarriageReturnsAreIgnored) {
    const std::string lf = std::string(c_rosettaDecoy);
    std::string crlf;
    for (char c : lf) {
        // The decoy's atom lines are 80 columns wide, so the added carriage return lands in column
        // 81, past the charge field. The short line further down covers the case where it falls
        // inside a field.
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    std::istringstream a(lf);
    std::istringstream b(crlf);
    EXPECT_TRUE(readPDBData(a).equals(readPDBData(b)));
    // A short line too: the carriage return lands in the occupancy field.
    std::istringstream shortLine("ATOM      1  CA  GLY A   1      11.104   6.134  -6.504\r\n");
    const Matrix<RString> t = readPDBData(shortLine);
    // z ends at column 54, just before the carriage return in column 55, so both neighbours of
    // that boundary are checked.
    EXPECT_EQ(t(0, 10), "-6.504");
    EXPECT_EQ(t(0, 11), "");
}

TEST(ReadPDBDataTest, FourCharacterResidueNameIsReadWhole) {
    // GROMACS writes residue names such as HISE into columns 18-21 and leaves chain and
    // element blank.
    const std::string line = "ATOM      1  CA  HISE    1      11.104   6.134  -6.504  1.00  0.00\n";
    std::istringstream in(line);
    const Matrix<RString> t = readPDBData(in);
    EXPECT_EQ(t(0, 4), "HISE");
    EXPECT_EQ(t(0, 5), "");
    // The empty table field converts to character code zero, which is how a blank chain shows up
    // in molecules read from the table.
    EXPECT_EQ(convert<char>(t(0, 5)), '\0');
    // The single-line reader differs in two ways: it takes the residue name from columns 18-20
    // only, which loses the E of HISE, and it returns a blank chain as a space, not as code zero.
    const PDBAtomData d = readPDBAtomData(line);
    EXPECT_EQ(d.residueName, "HIS");
    EXPECT_EQ(d.chain, ' ');
}

struct RecordCase {
    const char* label;
    const char* prefix;  ///< replaces "ATOM  " in columns 1-6
    bool isAtom;
};
// GoogleTest finds this function through the namespace of its argument and prints the label for a
// failing case, instead of the raw bytes of the struct.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.label; }

class AtomRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(AtomRecordTest, OnlyLinesStartingWithATOMAreAtomRecords) {
    std::string line = atomLine(" CA ", "GLY", 'A', "1", 1.0, 2.0, 3.0);
    // The prefixes have six characters like the text they replace, so the remaining columns stay
    // in place and the record name alone decides the result. The cases show that the first four
    // characters count, in capitals and without a leading blank.
    line.replace(0, 6, GetParam().prefix);
    std::istringstream in("HEADER    TEST\n" + line);
    EXPECT_EQ(readPDBData(in).rows(), GetParam().isAtom ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Records, AtomRecordTest,
                         ::testing::Values(RecordCase{"atomWithBlanks", "ATOM  ", true},
                                           RecordCase{"atomFollowedByLetter", "ATOMXX", true},
                                           RecordCase{"lowerCase", "atom  ", false},
                                           RecordCase{"hetatm", "HETATM", false},
                                           RecordCase{"leadingBlank", " ATOM ", false}));

// --------------------------------------------------------------------------- blocks

TEST(ReadPDBTest, HeaderLinesAndHetatmBeforeTheAtomsAreSkipped) {
    // The water HETATM comes before the first ATOM record, where it is passed over. After atom
    // records have begun, the same kind of line ends the block, as the HETATM tests below show.
    const std::string file =
        "HEADER    HYDROLASE                               01-JAN-00   1ABC\n"
        "REMARK   2 RESOLUTION.    1.50 ANGSTROMS.\n"
        "HETATM    1  O   HOH A 101      10.000  10.000  10.000  1.00 20.00           O\n"
        "MODEL        1\n" +
        backbone("GLY", 'A', 1) + "ENDMDL\nEND\n";
    const ProteinMolecule m = read(file);
    EXPECT_EQ(m.sequence(), "G");
    // Four atoms are the backbone alone; the water oxygen would have made it five.
    EXPECT_EQ(m.numAtoms(), 4u);
}

TEST(ReadPDBTest, AnisouRecordsInsideABlockAreSkipped) {
    const std::string file =
        "ATOM      1  N   GLY A   1      10.000   1.000   2.000  1.00  0.00           N\n"
        "ANISOU    1  N   GLY A   1     1000   2000   3000    100    200    300       N\n"
        "ATOM      2  CA  GLY A   1      11.000   1.000   2.000  1.00  0.00           C\n"
        "ANISOU    2  CA  GLY A   1     1000   2000   3000    100    200    300       C\n" +
        backbone("ALA", 'A', 2);
    // If ANISOU ended a block as HETATM does, this read would stop after the N of residue 1 and
    // give the sequence G.
    const ProteinMolecule m = read(file);
    EXPECT_EQ(m.sequence(), "GA");
    EXPECT_EQ(atomNames(m.getResidue(1)), (std::vector<std::string>{"CA", "N"}));
}

TEST(ReadPDBTest, HetatmBetweenAtomRecordsEndsTheBlock) {
    const std::string file =
        backbone("GLY", 'A', 1) +
        "HETATM    5  C1  NAG A   2      10.000  10.000  10.000  1.00 20.00           C\n" +
        backbone("ALA", 'A', 3) + "END\n";
    // One stream serves the three reads: each call goes on where the one before it stopped, so the
    // text after the HETATM becomes the next molecule.
    std::istringstream in(file);
    const ProteinMolecule first = readPDB(in, "1abc", false, false);
    EXPECT_EQ(first.sequence(), "G");
    const ProteinMolecule second = readPDB(in, "1abc", false, false);
    // The second block holds only residue 3. Numbers are kept without renumbering, so residues 1
    // and 2 become placeholders, shown as X.
    EXPECT_EQ(second.sequence(), "XXA");
    // With the blocks used up, a further read returns a molecule of length zero and does not
    // throw.
    EXPECT_EQ(readPDB(in, "1abc", false, false).length(), 0u);
}

TEST(ReadPDBTest, HetatmInsideAResidueEndsTheBlockThere) {
    // A modified atom listed as HETATM in the middle of residue 1: the block stops at it,
    // even though the residue goes on after it.
    const std::string file =
        atomLine(" N  ", "CYS", 'A', "1", 1.0, 0, 0) +
        atomLine(" CA ", "CYS", 'A', "1", 2.0, 0, 0) +
        "HETATM    3  SG  CYS A   1      10.000  10.000  10.000  1.00 20.00           S\n" +
        atomLine(" C  ", "CYS", 'A', "1", 3.0, 0, 0) + atomLine(" O  ", "CYS", 'A', "1", 4.0, 0, 0);
    std::istringstream in(file);
    const ProteinMolecule first = readPDB(in, "1abc", false, false);
    EXPECT_EQ(first.sequence(), "C");
    EXPECT_EQ(atomNames(first.getResidue(1)), (std::vector<std::string>{"CA", "N"}));
    const ProteinMolecule rest = readPDB(in, "1abc", false, false);
    // Both molecules hold a residue 1, each with the atoms from its side of the HETATM. The SG
    // atom of that line is in neither.
    EXPECT_EQ(atomNames(rest.getResidue(1)), (std::vector<std::string>{"C", "O"}));
}

TEST(ReadPDBTest, ChainsSeparatedByTerAreReadOneAfterTheOther) {
    // Chain B starts again at number 1. That is accepted because TER ends the block of chain A,
    // and the order of residue numbers is checked within a block.
    const std::string file = backbone("GLY", 'A', 1) + "TER\n" + backbone("SER", 'B', 1) +
                             backbone("THR", 'B', 2) + "TER\nEND\n";
    std::istringstream in(file);
    const ProteinMolecule a = readPDB(in, "1abc", false, false);
    const ProteinMolecule b = readPDB(in, "1abc", false, false);
    EXPECT_EQ(a.name(), "1abc_A");
    EXPECT_EQ(a.chain(), 'A');
    EXPECT_EQ(a.sequence(), "G");
    EXPECT_EQ(b.name(), "1abc_B");
    EXPECT_EQ(b.chain(), 'B');
    EXPECT_EQ(b.sequence(), "ST");

    std::istringstream again(file);
    // scanPDB collects the blocks up to the end of the text. The empty result that marks the end
    // for readPDB is not added, hence two molecules and not three.
    const std::vector<ProteinMolecule> all = scanPDB(again, "1abc", false, false);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name(), "1abc_A");
    EXPECT_EQ(all[1].name(), "1abc_B");
}

TEST(ReadPDBTest, EveryModelOfATrajectoryIsABlock) {
    // ENDMDL closes a block just as TER does, so the repeated residue 1 of the second model is not
    // out of order.
    const std::string file = "MODEL        1\n" + backbone("GLY", 'A', 1) + "ENDMDL\n" +
                             "MODEL        2\n" + backbone("GLY", 'A', 1) + "ENDMDL\nEND\n";
    std::istringstream in(file);
    const std::vector<ProteinMolecule> models = scanPDB(in, "traj", false, false);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].name(), "traj_A");
    // Both models get the same name, since it is built from the given name and the chain. Callers
    // have to tell models apart by their position in the list.
    EXPECT_EQ(models[1].name(), "traj_A");
}

TEST(ReadPDBTest, StreamWithoutAtomRecordsGivesAnEmptyMolecule) {
    for (const char* file : {"", "HEADER    NOTHING\nEND\n",
                             "HETATM    1  O   HOH A 101      10.000  10.000  10.000\n"}) {
        // With no atom there is no chain, so the name stays as given, without an underscore and
        // chain suffix.
        const ProteinMolecule m = read(file);
        EXPECT_EQ(m.name(), "1abc") << file;
        EXPECT_EQ(m.length(), 0u) << file;
        EXPECT_EQ(m.chain(), '\0') << file;
        std::istringstream in(file);
        // For the same text scanPDB returns no molecules at all, where readPDB returns an empty
        // one.
        EXPECT_TRUE(scanPDB(in, "1abc", false, false).empty()) << file;
    }
}

// --------------------------------------------------------------------------- naming

struct NamingCase {
    const char* label;
    const char* name;
    char chain;
    bool renum;
    // A std::string and not a character pointer, because the blank chain case expects a name that
    // ends in a zero character, which a pointer comparison would cut off.
    std::string expected;
};
void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.label; }

class ChainNamingTest : public ::testing::TestWithParam<NamingCase> {};

TEST_P(ChainNamingTest, AppendsTheChainUnlessTheNameCarriesIt) {
    const NamingCase& c = GetParam();
    const ProteinMolecule m = read(backbone("GLY", c.chain, 1), c.name, c.renum);
    EXPECT_EQ(m.name(), c.expected);
}

// The chain counts as present when its tag, such as _A, stands at the end of the name or before an
// underscore or a dot; upper and lower case differ there. The _reNum suffix is left out if the
// name already has renum in either case: 1abc_RENUM with chain A becomes 1abc_RENUM_A.
INSTANTIATE_TEST_SUITE_P(
    Names, ChainNamingTest,
    ::testing::Values(
        NamingCase{"plainName", "1abc", 'A', false, "1abc_A"},
        NamingCase{"endsWithChain", "1abc_A", 'A', false, "1abc_A"},
        NamingCase{"chainBeforeUnderscore", "1abc_A_relaxed", 'A', false, "1abc_A_relaxed"},
        NamingCase{"chainBeforeDot", "1abc_A.model", 'A', false, "1abc_A.model"},
        NamingCase{"otherChain", "1abc_B", 'A', false, "1abc_B_A"},
        NamingCase{"caseSensitive", "1abc_a", 'A', false, "1abc_a_A"},
        NamingCase{"chainWithoutUnderscore", "1abcA", 'A', false, "1abcA_A"},
        NamingCase{"nameIsTheTag", "_A", 'A', false, "_A"},
        NamingCase{"oneCharacterName", "A", 'A', false, "A_A"},
        NamingCase{"emptyName", "", 'A', false, "_A"},
        NamingCase{"blankChainIsCodeZero", "md", ' ', false, std::string("md_") + '\0'},
        NamingCase{"renumbered", "1abc", 'A', true, "1abc_A_reNum"},
        NamingCase{"renumberedAlready", "1abc_RENUM", 'A', true, "1abc_RENUM_A"},
        NamingCase{"renumberedWithChain", "x_renum_A", 'A', true, "x_renum_A"}));

TEST(ReadPDBTest, BlankChainIsChainCodeZero) {
    const ProteinMolecule m = read(backbone("GLY", ' ', 1), "md");
    EXPECT_EQ(m.chain(), '\0');
    // An empty molecule also reports chain code zero, so the chain alone does not tell a blank
    // chain from missing atoms; empty() does.
    EXPECT_FALSE(m.empty());
}

// -------------------------------------------------------------------------- numbering

std::string gappedChain() {
    // Numbers 12 and 13 are missing, and the chain starts at 10, so the fixture has a gap inside
    // and one before its first residue.
    return backbone("GLY", 'A', 10) + backbone("ALA", 'A', 11) + backbone("SER", 'A', 14);
}

TEST(ReadPDBTest, RenumberingStartsAtOneAndKeepsGaps) {
    // Renumbering subtracts 9 throughout: 10, 11 and 14 become 1, 2 and 5. The gap stays as
    // placeholders 3 and 4, which hold no atoms.
    const ProteinMolecule m = read(gappedChain(), "1abc", /*renum=*/true);
    EXPECT_EQ(m.name(), "1abc_A_reNum");
    EXPECT_EQ(m.sequence(), "GAXXS");
    for (SizeType n = 1; n <= 5; ++n) EXPECT_EQ(m.getResidue(n).getResidueNumber(), n);
    EXPECT_EQ(m.getResidue(3).size(), 0u);
    // The x value still comes from the number in the file, 10 * 14 + 0 = 140, which shows that
    // residue 14 is the one now numbered 5.
    EXPECT_EQ(m.getResidue(5).getAtom("N").getX(), 140.0);
    // The coordinates of residue 14 follow those of residue 11 directly.
    const Matrix<double> xyz = m.extractData(2, 5, "N");
    // The range 2 to 5 spans four residues, but placeholders contribute no rows, so two N atoms
    // remain.
    ASSERT_EQ(xyz.rows(), 2u);
    EXPECT_EQ(xyz(0, 0), 110.0);
    EXPECT_EQ(xyz(1, 0), 140.0);
}

TEST(ReadPDBTest, WithoutRenumberingNumbersAreKeptWithPlaceholders) {
    const ProteinMolecule m = read(gappedChain());
    EXPECT_EQ(m.name(), "1abc_A");
    // Nine placeholders stand for 1 to 9 and two for 12 and 13, which makes 14 letters. A
    // residue's position in the sequence therefore equals its number.
    EXPECT_EQ(m.sequence(), "XXXXXXXXXGAXXS");
    // Three residues of four atoms each; the eleven placeholders add nothing.
    EXPECT_EQ(m.numAtoms(), 12u);
    EXPECT_EQ(m.getResidue(14).getName(), "SER");
    EXPECT_EQ(*m.cbeginCoord(), 102.0);  // C of residue 10 comes first
}

TEST(ReadPDBTest, ResidueNumbersThatGoDownOrComeBackAreOutOfOrder) {
    // The third file counts upwards but starts at 0. Without renumbering that is refused with the
    // same message as numbers that really go down.
    for (const std::string& file :
         {backbone("GLY", 'A', 2) + backbone("ALA", 'A', 1),
          backbone("GLY", 'A', 1) + backbone("ALA", 'A', 2) + backbone("SER", 'A', 1),
          backbone("GLY", 'A', 0) + backbone("ALA", 'A', 1)}) {
        EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
            [&] { read(file); }, "IllegalArgumentException: residue num out of order"));
    }
}

TEST(ReadPDBTest, RenumberingTakesResidueZeroAndNegativeNumbers) {
    // Here 0 becomes 1 and 1 becomes 2, so the file refused above for starting at 0 is readable
    // once renumbering is on.
    const ProteinMolecule zero = read(backbone("GLY", 'A', 0) + backbone("ALA", 'A', 1), "1abc",
                                      /*renum=*/true);
    EXPECT_EQ(zero.sequence(), "GA");
    const ProteinMolecule negative =
        read(backbone("GLY", 'A', -3) + backbone("ALA", 'A', -2) + backbone("SER", 'A', 1), "1abc",
             /*renum=*/true);
    // From -3, the numbers -3, -2 and 1 become 1, 2 and 5. The two placeholders are -1 and 0, so
    // zero counts as a number of its own in the gap.
    EXPECT_EQ(negative.sequence(), "GAXXS");
}

TEST(ReadPDBTest, NegativeResidueNumberWithoutRenumberingIsRefusedByNumber) {
    // A negative number gets a message of its own that names the first offending atom and points
    // to renumbering, while a residue 0 is reported as out of order.
    const std::string file = backbone("GLY", 'A', -3) + backbone("ALA", 'A', -2);
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { read(file); },
        "IllegalArgumentException: Negative residue number -3 in 1abc, atom N of residue -3 "
        "(serial 1): residue numbers below 1 need renumbering on reading"));
}

TEST(ReadPDBTest, RenumberedNumbersBelowTheFirstAreOutOfOrder) {
    // Renumbering shifts 5 to 1; a later 3 would become -1, which must not pass as a residue
    // without a number.
    for (int later : {3, 4}) {
        // With 5 shifted to 1, a later 3 would become -1 and a later 4 would become 0. Both lie
        // below the first residue and have to fail alike.
        const std::string file = backbone("GLY", 'A', 5) + backbone("ALA", 'A', later);
        EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
            [&] { read(file, "1abc", /*renum=*/true); },
            "IllegalArgumentException: residue num out of order"))
            << later;
    }
}

TEST(ReadPDBTest, InsertionCodesShareTheResidueAndTheFirstAtomOfANameStays) {
    const std::string file = atomLine(" N  ", "ALA", 'A', "52", 1.0, 0, 0) +
                             atomLine(" CA ", "ALA", 'A', "52", 2.0, 0, 0) +
                             atomLine(" N  ", "GLY", 'A', "52", 3.0, 0, 0, ' ', 'A') +
                             atomLine(" CA ", "GLY", 'A', "52", 4.0, 0, 0, ' ', 'A') +
                             atomLine(" C  ", "GLY", 'A', "52", 5.0, 0, 0, ' ', 'A');
    // Records 52 and 52A are joined by number alone. The residue takes its name from the first
    // record, ALA, and a later atom is added only if its name is not there yet.
    const ProteinMolecule m = read(file);
    // Residues 1 to 51 are placeholders before the one residue that has atoms.
    ASSERT_EQ(m.length(), 52u);
    const ProteinResidue& r = m.getResidue(52);
    EXPECT_EQ(r.getName(), "ALA");
    EXPECT_EQ(atomNames(r), (std::vector<std::string>{"C", "CA", "N"}));
    EXPECT_EQ(r.getAtom("N").getX(), 1.0);
    EXPECT_EQ(r.getAtom("CA").getX(), 2.0);
    // The C atom comes from the GLY records of 52A, so the merged residue mixes atoms of both.
    EXPECT_EQ(r.getAtom("C").getX(), 5.0);
}

TEST(ReadPDBTest, FirstAlternateLocationOfEachResidueStays) {
    // Residue 1 lists B before A, residue 2 A before B; atoms without one always stay.
    const std::string file = atomLine(" N  ", "SER", 'A', "1", 1.0, 0, 0) +
                             atomLine(" CA ", "SER", 'A', "1", 2.0, 0, 0, 'B') +
                             atomLine(" CA ", "SER", 'A', "1", 3.0, 0, 0, 'A') +
                             atomLine(" OG ", "SER", 'A', "1", 4.0, 0, 0, 'B') +
                             atomLine(" OG ", "SER", 'A', "1", 5.0, 0, 0, 'A') +
                             atomLine(" C  ", "SER", 'A', "1", 6.0, 0, 0) +
                             atomLine(" N  ", "VAL", 'A', "2", 7.0, 0, 0, 'A') +
                             atomLine(" N  ", "VAL", 'A', "2", 8.0, 0, 0, 'B') +
                             atomLine(" CB ", "VAL", 'A', "2", 9.0, 0, 0, 'B') +
                             atomLine(" CA ", "VAL", 'A', "2", 10.0, 0, 0);
    // The choice is made anew for each residue and follows the order in the file, not the
    // alphabet: B wins in residue 1 and A in residue 2.
    const ProteinMolecule m = read(file);
    const ProteinResidue& ser = m.getResidue(1);
    EXPECT_EQ(atomNames(ser), (std::vector<std::string>{"C", "CA", "N", "OG"}));
    EXPECT_EQ(ser.getAtom("CA").getX(), 2.0);
    EXPECT_EQ(ser.getAtom("OG").getX(), 4.0);
    const ProteinResidue& val = m.getResidue(2);
    // CB of residue 2 is listed only for location B. It is left out because A was met first there,
    // even though no CB for A exists to take its place.
    EXPECT_EQ(atomNames(val), (std::vector<std::string>{"CA", "N"}));
    EXPECT_EQ(val.getAtom("N").getX(), 7.0);
}

TEST(ReadPDBTest, OtherAlternateLocationsAreSkippedAsWholeConformers) {
    // Molecular dynamics style: numbered conformers listed one after the other, the first
    // one met ('2') starting after an atom without any. The atoms that only the later
    // conformers '1' and '3' have are skipped as well.
    const std::string file = atomLine(" N  ", "LEU", 'A', "1", 1.0, 0, 0) +
                             atomLine(" CA ", "LEU", 'A', "1", 2.0, 0, 0, '2') +
                             atomLine(" CB ", "LEU", 'A', "1", 3.0, 0, 0, '2') +
                             atomLine(" CA ", "LEU", 'A', "1", 4.0, 0, 0, '1') +
                             atomLine(" CB ", "LEU", 'A', "1", 5.0, 0, 0, '1') +
                             atomLine(" CD1", "LEU", 'A', "1", 5.5, 0, 0, '1') +
                             atomLine(" CG ", "LEU", 'A', "1", 6.0, 0, 0, '3') +
                             atomLine(" C  ", "LEU", 'A', "1", 7.0, 0, 0);
    const ProteinMolecule m = read(file);
    const ProteinResidue& leu = m.getResidue(1);
    // Dropping repeated names alone would have kept CD1 and CG, which appear once each. Their
    // absence shows that the location decides, while the final C stays because it has none.
    EXPECT_EQ(atomNames(leu), (std::vector<std::string>{"C", "CA", "CB", "N"}));
    EXPECT_EQ(leu.getAtom("CA").getX(), 2.0);
    EXPECT_EQ(leu.getAtom("CB").getX(), 3.0);
}

TEST(ReadPDBTest, SortingOrdersResiduesByNumberAndKeepsFileOrderWithinOne) {
    const std::string file = atomLine(" N  ", "GLY", 'A', "1", 1.0, 0, 0) +
                             atomLine(" CA ", "ALA", 'A', "3", 3.0, 0, 0, 'B') +
                             atomLine(" CA ", "SER", 'A', "10", 10.0, 0, 0) +
                             atomLine(" CA ", "ALA", 'A', "3", 4.0, 0, 0, 'A') +
                             atomLine(" CA ", "TRP", 'A', "2", 2.0, 0, 0) +
                             atomLine(" CB ", "ALA", 'A', "3", 5.0, 0, 0);
    // Unsorted, the second record of residue 3 comes after residue 10 and is out of order. Sorting
    // has to happen before that check for the file to be readable.
    EXPECT_THROW(read(file), IllegalArgumentException);
    const ProteinMolecule m = read(file, "1abc", false, /*sort=*/true);
    EXPECT_EQ(m.sequence(), "GWAXXXXXXS");  // 10 sorts after 3 as a number, not as text
    EXPECT_EQ(m.getResidue(3).getAtom("CA").getX(), 3.0);  // B came first in the file
    // The three records of residue 3 leave two atoms: CA of location B, and CB, which has no
    // location. CA of location A is dropped.
    EXPECT_EQ(m.getResidue(3).size(), 2u);
}

TEST(ReadPDBTest, SortingKeepsFileOrderAcrossManyRecordsOfOneResidue) {
    // Enough records for a sort to reorder equal keys if it could: residue 2's records,
    // alternate location B first, interleaved with residue 1's.
    std::string file;
    // The loop writes 48 records, 24 per residue, in turn. CA of residue 2 opens the file with
    // location B and comes back in the last round with location A, as far apart as the fixture
    // allows.
    for (int i = 0; i < 24; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, " H%02d", i);
        if (i == 0) {
            file += atomLine(" CA ", "ALA", 'A', "2", 1.0, 0, 0, 'B');
        } else if (i == 23) {
            file += atomLine(" CA ", "ALA", 'A', "2", 2.0, 0, 0, 'A');
        } else {
            file += atomLine(name, "ALA", 'A', "2", 0, 0, 0);
        }
        file += atomLine(name, "GLY", 'A', "1", 0, 0, 0);
    }
    const ProteinMolecule m = read(file, "1abc", false, /*sort=*/true);
    EXPECT_EQ(m.sequence(), "GA");
    EXPECT_EQ(m.getResidue(1).size(), 24u);
    // Residue 2 keeps one CA and the 22 hydrogens H01 to H22, which makes 23. An x of 1.0 for that
    // CA means the record of location B was still first after sorting.
    EXPECT_EQ(m.getResidue(2).size(), 23u);
    EXPECT_EQ(m.getResidue(2).getAtom("CA").getX(), 1.0);
}

TEST(ReadPDBTest, TwoChainsWithoutTerDoNotMatch) {
    // The residue numbers rise from 1 to 2 across the chains, so the number check has nothing to
    // object to and the change of chain is what fails.
    const std::string file = backbone("GLY", 'A', 1) + backbone("GLY", 'B', 2);
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { read(file); }, "IllegalArgumentException: Non-matching Chains"));
    // Sorting goes by residue number and does not separate the chains, so the mix is refused with
    // it as well.
    EXPECT_THROW(read(file, "1abc", false, true), IllegalArgumentException);
}

// ----------------------------------------------------------- coordinates and cuts

TEST(ReadPDBTest, RosettaDecoyGivesTheCoordinatesInResidueAndNameOrder) {
    // Not const, because the subset call at the end of the test changes the molecule itself.
    ProteinMolecule m = read(c_rosettaDecoy, "decoy_0001");
    EXPECT_EQ(m.name(), "decoy_0001_A");
    EXPECT_EQ(m.sequence(), "MK");
    // Atoms are held in name order, where digits come before letters: 1HB leads the list although
    // it is the last record of the residue.
    EXPECT_EQ(atomNames(m.getResidue(1)),
              (std::vector<std::string>{"1HB", "C", "CA", "CB", "N", "O"}));
    EXPECT_EQ(m.getResidue(1).getAtom("1HB").getSymbol(), "H");
    EXPECT_EQ(atomNames(m.getResidue(2)), (std::vector<std::string>{"C", "CA", "HD11", "N", "O"}));
    // Six atoms of MET and five of LYS. Reading ends at TER, so the score table after it has no
    // effect.
    EXPECT_EQ(m.numAtoms(), 11u);

    // The list selects atoms by name but does not set the row order. Rows come by residue and then
    // by name, so the expected values run C, CA, N, O for residue 1 and again for residue 2.
    const Matrix<double> xyz = m.extractData(1, 2, "N, CA, C, O");
    const double expected[8][3] = {{26.913, 26.639, 3.531}, {26.266, 25.413, 2.842},
                                   {27.340, 24.430, 2.614}, {27.886, 26.463, 4.263},
                                   {26.100, 29.253, 5.202}, {26.850, 29.021, 3.898},
                                   {26.335, 27.770, 3.258}, {24.865, 29.024, 5.330}};
    ASSERT_EQ(xyz.rows(), 8u);
    for (SizeType r = 0; r < 8; ++r) {
        for (SizeType c = 0; c < 3; ++c) EXPECT_NEAR(xyz(r, c), expected[r][c], 1e-12);
    }
    std::vector<double> view(m.cbeginCoord(), m.cendCoord());
    // The coordinate range is flat, with x, y and z of one atom after another: 33 values for 11
    // atoms.
    EXPECT_EQ(view.size(), 3 * m.numAtoms());

    // The cut works in place and writes the range and the atom names into the molecule's name, so
    // it has to come after the checks on the full structure.
    m.subset(2, 2, "N, CA, C, O", false);
    EXPECT_EQ(m.name(), "decoy_0001_A_2-2_N_CA_C_O");
    EXPECT_EQ(m.numAtoms(), 4u);
}

TEST(ReadPDBTest, ChainStartingLateBeginsWithPlaceholdersThatHoldNothing) {
    const ProteinMolecule m = read(backbone("GLY", 'A', 5) + backbone("ALA", 'A', 6));
    EXPECT_EQ(m.sequence(), "XXXXGA");
    EXPECT_EQ(m.length(), 6u);
    EXPECT_EQ(m.numAtoms(), 8u);
    EXPECT_EQ(*m.cbeginCoord(), 52.0);  // C of residue 5
    EXPECT_EQ(m.extractData().rows(), 8u);
    EXPECT_EQ(m.extractData(5, 6).rows(), 8u);
    // A range made up of placeholders gives a matrix without rows, not an error.
    EXPECT_EQ(m.extractData(1, 4).rows(), 0u);
}

// -------------------------------------------------------------------------- bad input

TEST(ReadPDBTest, NonNumericCoordinateIsNamed) {
    std::string line = atomLine(" CA ", "GLY", 'A', "1", 1.0, 2.0, 3.0, ' ', ' ', " C", 7);
    // Offset 38 is column 39, the start of the y field. The replacement is eight characters long,
    // so z stays in its columns and y is the only bad value.
    line.replace(38, 8, "   abc  ");
    EXPECT_EQ(exceptionMessage([&] { read(line); }),
              "1abc: y coordinate \"abc\" of atom CA of residue 1 (serial 7) is not a number "
              "(stod)");
    // The type is the one std::stod raises for text without a number, so callers can catch it as
    // such while the message adds structure, atom, residue and serial.
    EXPECT_THROW(read(line), std::invalid_argument);
}

TEST(ReadPDBTest, TruncatedLineNamesTheMissingField) {
    // Cutting after 46 characters ends the line with y. The record repeats CA of residue 1, a name
    // the backbone already supplied, and still fails: a repeated name does not excuse a field that
    // cannot be read.
    const std::string line = atomLine(" CA ", "GLY", 'A', "1", 1.0, 2.0, 3.0).substr(0, 46);
    EXPECT_EQ(exceptionMessage([&] { read(backbone("GLY", 'A', 1) + line + "\n"); }),
              "1abc: z coordinate \"\" of atom CA of residue 1 (serial 1) is blank (stod)");
    // The record name alone makes the line an atom record, so its blank number fields are an error
    // and the line is not passed over.
    EXPECT_THROW(read("ATOM\n"), std::invalid_argument);
}

TEST(ReadPDBTest, BlankOrNonNumericResidueNumberIsNamed) {
    std::string blank = atomLine(" CA ", "GLY", 'A', "1", 1.0, 2.0, 3.0);
    // Offset 22 is column 23, where the four-column residue number begins. Its message can name
    // the atom and serial but no residue, since the number is what is missing.
    blank.replace(22, 4, "    ");
    EXPECT_EQ(exceptionMessage([&] { read(blank); }),
              "1abc: residue number \"\" of atom CA (serial 1) is blank (stol)");
    std::string letters = blank;
    letters.replace(22, 4, "  xy");
    EXPECT_THROW(read(letters), std::invalid_argument);
    // Sorting needs the numbers as its key, so it meets the bad text too and has to raise the same
    // type of error.
    EXPECT_THROW(read(letters, "1abc", false, /*sort=*/true), std::invalid_argument);
}

TEST(ReadPDBTest, CoordinateOutOfRangeIsNamed) {
    std::string line = atomLine(" CA ", "GLY", 'A', "1", 1.0, 2.0, 3.0);
    // 1e999 is a well-formed number but too large for a double. That gives std::out_of_range, a
    // different type from the one for text that is no number.
    line.replace(30, 8, "  1e999 ");
    EXPECT_THROW(read(line), std::out_of_range);
}

// ----------------------------------------------------------------- single-line reader

TEST(ReadPDBAtomDataTest, ReadsEveryFieldOfAFullLine) {
    // The same line as in the table test, here as typed values: the numbers are converted at once,
    // and the one-column fields are characters instead of strings.
    const PDBAtomData d = readPDBAtomData(
        "ATOM    123 HD11ALEU B  52A     -1.234 567.890  -0.001  0.50 12.34      SEG1 H1-");
    EXPECT_EQ(d.record, "ATOM");
    EXPECT_EQ(d.serial, 123);
    EXPECT_EQ(d.atom, "HD11");
    EXPECT_EQ(d.altLoc, 'A');
    EXPECT_EQ(d.residueName, "LEU");
    EXPECT_EQ(d.chain, 'B');
    EXPECT_EQ(d.resNum, 52);
    EXPECT_EQ(d.insertionCode, 'A');
    EXPECT_DOUBLE_EQ(d.x, -1.234);
    EXPECT_DOUBLE_EQ(d.y, 567.890);
    EXPECT_DOUBLE_EQ(d.z, -0.001);
    EXPECT_DOUBLE_EQ(d.occupancy, 0.5);
    EXPECT_DOUBLE_EQ(d.tempFactor, 12.34);
    EXPECT_EQ(d.segmentIdentifier, "SEG1");
    EXPECT_EQ(d.elementSymbol, "H");
    EXPECT_EQ(d.atomCharge, "1-");
    const Atom a = readPDBAtom(
        "ATOM    123 HD11ALEU B  52A     -1.234 567.890  -0.001  0.50 12.34      SEG1 H1-");
    EXPECT_EQ(a.getID(), "HD11");
    EXPECT_EQ(a.getSymbol(), "H");
    EXPECT_DOUBLE_EQ(a.getY(), 567.890);
}

TEST(ReadPDBAtomDataTest, ReadsOnlyTheFieldsThatTheLineReaches) {
    const PDBAtomData d = readPDBAtomData("ATOM      1  CA  GLY A   1      11.104   6.134  -6.504");
    EXPECT_EQ(d.atom, "CA");
    EXPECT_DOUBLE_EQ(d.z, -6.504);
    EXPECT_EQ(d.occupancy, 0.0);
    EXPECT_EQ(d.tempFactor, 0.0);
    EXPECT_EQ(d.elementSymbol, "");
    // The charge is read only from a line of all 80 columns.
    const PDBAtomData noCharge = readPDBAtomData(
        "ATOM    123 HD11ALEU B  52A     -1.234 567.890  -0.001  0.50 12.34      SEG1 H1");
    // This line has 79 columns: the element ends at 78 and is read, while the 1 in column 79 is
    // only half of the two-column charge field and is ignored.
    EXPECT_EQ(noCharge.elementSymbol, "H");
    EXPECT_EQ(noCharge.atomCharge, "");
}

TEST(ReadPDBAtomDataTest, LinesOutsideTheLengthWindowGiveTheDefaultRecord) {
    // Lengths are judged after the blanks and the line end around the text are removed, so the
    // second line counts as 4 characters like the first. At the upper end, 81 characters are one
    // more than a full record.
    for (const std::string& line :
         {std::string("ATOM"), std::string("  ATOM  \r\n"), std::string(81, 'A')}) {
        // No exception here, unlike readPDB, which throws for a line holding only ATOM. Callers
        // have to recognise the default record by its empty record name.
        const PDBAtomData d = readPDBAtomData(line);
        EXPECT_EQ(d.record, "") << line;
        EXPECT_EQ(d.serial, 0) << line;
        EXPECT_EQ(d.chain, '\0') << line;
        EXPECT_EQ(d.x, 0.0) << line;
    }
    // Six characters fill the record name field exactly and are enough for it to be read.
    EXPECT_EQ(readPDBAtomData("ATOMXX").record, "ATOMXX");
}

TEST(ReadPDBAtomDataTest, ColumnsCountFromTheFirstCharacterAfterLeadingBlanks) {
    // The three blanks are removed before the columns are counted. The table reader does not do
    // this: a line that starts with a blank is no atom record there.
    const PDBAtomData d =
        readPDBAtomData("   ATOM      1  CA  GLY A   1      11.104   6.134  -6.504");
    EXPECT_EQ(d.record, "ATOM");
    EXPECT_EQ(d.atom, "CA");
    EXPECT_DOUBLE_EQ(d.z, -6.504);
    // A record name cut short moves every later field one column to the left.
    const PDBAtomData shifted =
        readPDBAtomData("ATOM     1  CA  GLY A   1      11.104   6.134  -6.504");
    // The serial field is one character short, so column 17 now holds the G of GLY and columns
    // 18-20 hold LY and a blank. Nothing throws, and the values are simply wrong.
    EXPECT_EQ(shifted.altLoc, 'G');
    EXPECT_EQ(shifted.residueName, "LY");
}

TEST(ReadPDBAtomDataTest, NonNumericFieldsRaiseTheConversionErrors) {
    EXPECT_THROW(readPDBAtomData("ATOM    xx  CA  GLY A   1"), std::invalid_argument);
    // Text after a leading number is ignored: 11.1x4 is 11.1.
    const std::string line = "ATOM      1  CA  GLY A   1      11.1x4   abc     3.000";
    // The message names y and not x because 11.1x4 got through as 11.1. Having no structure name
    // to give, this reader quotes the whole line instead.
    EXPECT_EQ(exceptionMessage([&] { readPDBAtomData(line); }),
              "PDB atom line \"" + line + "\": y coordinate \"abc\" is not a number (stod)");
    EXPECT_THROW(readPDBAtomData("ATOM      1  CA  GLY A   1      1e999    1.000   3.000"),
                 std::out_of_range);
}

// ------------------------------------------------------------------ residue building

TEST(BuildProteinResidueTest, BuildsOneResidueFromItsRows) {
    std::istringstream in(c_rosettaDecoy);
    const Matrix<RString> t = readPDBData(in);
    // The row range excludes its end: rows 0 to 5 are the six MET records, and row 6 is the first
    // of LYS.
    const ProteinResidue met = buildProteinResidue(t, 0, 6);
    EXPECT_EQ(met.getName(), "MET");
    EXPECT_EQ(met.getID(), 'M');
    EXPECT_EQ(met.getResidueNumber(), 1u);
    EXPECT_EQ(met.size(), 6u);
    // Rows 4 and 5 belong to MET, 6 and 7 to LYS. A range across two residues is refused instead
    // of being merged into one.
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { buildProteinResidue(t, 4, 8); }, "IllegalArgumentException: "));
}

// ------------------------------------------------------------------- lists of files

TEST(ReadListOfPDBsTest, ReadsOneMoleculePerFileInOrder) {
    const test::TempDir dir;
    dir.write("b_A.output.pdb", backbone("GLY", 'A', 1) + backbone("ALA", 'A', 2));
    dir.write("a.output.pdb", backbone("SER", 'A', 1) + "TER\n" + backbone("THR", 'B', 1));
    dir.write("none.pdb", "HEADER    EMPTY\nEND\n");
    std::vector<File> files = {File(dir.file("b_A.output.pdb")), File(dir.file("a.output.pdb")),
                               File(dir.file("none.pdb"))};
    const std::vector<ProteinMolecule> one =
        readListOfPDBs(get_Iterator(files), false, false, false);
    ASSERT_EQ(one.size(), 3u);
    // Only the last extension is removed from the file name. The chain tag before the remaining
    // dot already counts, so no second _A is added, while a.output below does get one.
    EXPECT_EQ(one[0].name(), "b_A.output");
    EXPECT_EQ(one[0].sequence(), "GA");
    EXPECT_EQ(one[1].name(), "a.output_A");
    EXPECT_EQ(one[2].name(), "none");
    // A file without atoms still yields an empty molecule here, so results and files match by
    // index.
    EXPECT_EQ(one[2].length(), 0u);

    const std::vector<ProteinMolecule> all = readListOfPDBs(get_Iterator(files), true, true, false);
    // Now one molecule comes from the first file, two from the second and none from the one
    // without atoms. The count is again three, but an index no longer tells the file.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name(), "b_A.output_reNum");
    EXPECT_EQ(all[1].name(), "a.output_A_reNum");
    EXPECT_EQ(all[2].name(), "a.output_B_reNum");
}

TEST(ReadListOfPDBsTest, AFailingFileEndsTheWholeCall) {
    const test::TempDir dir;
    dir.write("good.pdb", backbone("GLY", 'A', 1));
    dir.write("bad.pdb", backbone("GLY", 'A', 1) + backbone("GLY", 'B', 2));
    // The good file comes first, so its molecule has already been read when the second one fails.
    // The exception leaves the caller with no partial list.
    std::vector<File> files = {File(dir.file("good.pdb")), File(dir.file("bad.pdb"))};
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { readListOfPDBs(get_Iterator(files), false, false, false); },
        "IllegalArgumentException: Non-matching Chains"));
    // The failing file was closed: it can be replaced and read again.
    dir.write("bad.pdb", backbone("GLY", 'A', 1));
    EXPECT_EQ(readListOfPDBs(get_Iterator(files), false, false, false).size(), 2u);
}

TEST(ReadListOfPDBsTest, FileThatCannotBeOpenedIsAnError) {
    // The superuser can open a file whatever its mode, so the expected error would not occur
    // there.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const test::TempDir dir;
    const std::string path = dir.write("locked.pdb", backbone("GLY", 'A', 1));
    // A fatal assertion, because with the permissions unchanged the file would open and the check
    // below would mean nothing.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    std::vector<File> files = {File(path)};
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { readListOfPDBs(get_Iterator(files), false, false, false); },
        "IOException: Could not read " + path + ": Permission denied"));
}

// -------------------------------------------------------------------- ensemble helpers

TEST(EnsembleTest, MassSubsetCutsEveryMoleculeAlike) {
    std::vector<ProteinMolecule> mols = {
        read(backbone("GLY", 'A', 1) + backbone("ALA", 'A', 2) + backbone("SER", 'A', 3), "m1"),
        read(backbone("GLY", 'A', 1) + backbone("ALA", 'A', 2), "m2")};
    // The molecules are changed in place through the iterator. The second one ends at residue 2,
    // so its range is cut to 2-2 and its name records the range applied, not the one asked for.
    massSubsetProteinMol(get_Iterator(mols), 2, 3, "CA");
    EXPECT_EQ(mols[0].name(), "m1_A_2-3_CA");
    EXPECT_EQ(mols[0].numAtoms(), 2u);
    EXPECT_EQ(mols[1].name(), "m2_A_2-2_CA");
    EXPECT_EQ(mols[1].numAtoms(), 1u);
}

TEST(EnsembleTest, CoordinateMatrixHasOneColumnPerStructure) {
    // The residues are numbered 1 and 2 on purpose: columns are matched by atom count, and the
    // placeholder at the start of m2 adds no rows.
    std::vector<ProteinMolecule> mols = {read(backbone("GLY", 'A', 1), "m1"),
                                         read(backbone("GLY", 'A', 2), "m2")};
    const auto built = buildCoordMatrixByCol(get_Iterator(mols));
    EXPECT_EQ(built.first, (std::vector<RString>{"m1_A", "m2_A"}));
    const Matrix<double>& coords = built.second;
    // Four atoms with three coordinates each give 12 rows.
    ASSERT_EQ(coords.rows(), 12u);
    ASSERT_EQ(coords.cols(), 2u);
    // Rows x, y, z of C, CA, N, O: the x rows tell the residue and the atom.
    EXPECT_EQ(coords(0, 0), 12.0);
    // Row 3 is x of the second atom by name, CA: 10 * 1 + 1 = 11. Row 6 in the other column is x
    // of the third, N of residue 2: 10 * 2 + 0 = 20.
    EXPECT_EQ(coords(3, 0), 11.0);
    EXPECT_EQ(coords(6, 1), 20.0);
    EXPECT_EQ(coords(10, 1), 1.0);
    EXPECT_EQ(coords(11, 1), 2.0);
}

TEST(EnsembleTest, CoordinateMatrixNeedsEqualAtomCounts) {
    std::vector<ProteinMolecule> mols = {
        read(backbone("GLY", 'A', 1), "m1"),
        read(backbone("GLY", 'A', 1) + backbone("ALA", 'A', 2), "m2")};
    // The first molecule sets the expected count, and the message names the one that differs
    // together with both counts.
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { buildCoordMatrixByCol(get_Iterator(mols)); },
        "IllegalArgumentException: Atom sizes do not match for m2_A: 8 atoms, 4 in m1_A"));
    std::vector<ProteinMolecule> none;
    // With no molecule there is no row count to take, and the call throws instead of returning an
    // empty matrix.
    EXPECT_THROW(buildCoordMatrixByCol(get_Iterator(none)), IllegalArgumentException);
}

}  // namespace
}  // namespace vexa
