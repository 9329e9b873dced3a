// Tests of the bare-coordinate readers: matrix data files, CRD files against a template,
// molecules rebuilt from coordinate matrices, and readProteinData choosing its reader by
// extension for PDB, CRD and list files and for directories.
#include <cstdio>
#include <iterator>
#include <list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vexa/Exception/Throwable.h"
#include "vexa/Molecular/Molecule.h"
#include "vexa/Molecular/PDB/PDBUtil.h"

namespace vexa {
namespace {

// ---------------------------------------------------------------------------------------------
// Matrix data files

struct MDFCase {
    const char* label;
    const char* text;
    const char* delm;
    SizeType rows, cols;
    std::vector<double> values;  // row by row
    const char* nextLine;        // what the stream still holds after the matrix
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// MDFCase. Without it a failing case would be shown as a dump of the struct's bytes instead of its
// label.
void PrintTo(const MDFCase& c, std::ostream* os) { *os << c.label; }

class MatrixDataFileTest : public ::testing::TestWithParam<MDFCase> {};

// Checks the shape, the values and how far the stream was consumed. The last part matters to
// callers that go on reading the same stream after the matrix.
TEST_P(MatrixDataFileTest, ReadsRowsFromLinesOfWholeRows) {
    const MDFCase& c = GetParam();
    std::istringstream in(c.text);
    const Matrix<double> m = readMatrixDataFile<double>(in, c.delm);
    ASSERT_EQ(m.rows(), c.rows);
    ASSERT_EQ(m.cols(), c.cols);
    // Iterating the matrix yields it row by row, the order in which the cases list their values.
    // Exact comparison works because every expected number is exactly representable as a double.
    EXPECT_EQ(std::vector<double>(m.begin(), m.end()), c.values);
    std::string rest;
    // If the stream is already exhausted, getline fails and rest stays empty, so an empty nextLine
    // also stands for input that ended with the matrix.
    std::getline(in, rest);
    EXPECT_EQ(rest, c.nextLine);
}

// A line may hold several rows as long as its field count is a multiple of the column count: in
// mixedLines the first line gives rows 1 2 and 3 4, the second gives 5 6. In delimiterIsWholeText
// the delimiter is comma plus blank, so "3,4" stays one field and its conversion stops at the
// comma, giving 3. An empty line is one empty field, which makes a whole row only when there is
// one column.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixDataFileTest,
    ::testing::Values(
        MDFCase{"oneRowPerLine", "2\t3\n1\t2\t3\n4\t5\t6\n", "\t", 2, 3, {1, 2, 3, 4, 5, 6}, ""},
        MDFCase{"twoRowsOnOneLine", "2\t3\n1\t2\t3\t4\t5\t6\n", "\t", 2, 3, {1, 2, 3, 4, 5, 6}, ""},
        MDFCase{"mixedLines", "3 2\n1 2 3 4\n5 6\n", " ", 3, 2, {1, 2, 3, 4, 5, 6}, ""},
        MDFCase{"emptyFieldReadsZero", "1\t3\n1\t\t-2.5\n", "\t", 1, 3, {1, 0, -2.5}, ""},
        MDFCase{"emptyLineIsOneZeroInOneColumn", "2\t1\n\n7\n", "\t", 2, 1, {0, 7}, ""},
        MDFCase{"valuesAndLinesAfterLastRowNotRead",
                "1\t2\n1\t2\t3\t4\nnot read\n",
                "\t",
                1,
                2,
                {1, 2},
                "not read"},
        MDFCase{"delimiterIsWholeText", "2, 2\n1.5, 2, 3,4, 5\n", ", ", 2, 2, {1.5, 2, 3, 5}, ""},
        MDFCase{"lastLineWithoutLineEnd", "1\t2\n8\t9", "\t", 1, 2, {8, 9}, ""},
        MDFCase{"noRows", "0\t4\nnext\n", "\t", 0, 4, {}, "next"}));

struct BadMDFCase {
    const char* label;
    const char* text;
    // Exception class name, a colon and the message, in the form throwsWithHeadline compares.
    const char* headline;
};
void PrintTo(const BadMDFCase& c, std::ostream* os) { *os << c.label; }

class BadMatrixDataFileTest : public ::testing::TestWithParam<BadMDFCase> {};

TEST_P(BadMatrixDataFileTest, RaisesIOException) {
    std::istringstream in(GetParam().text);
    EXPECT_TRUE(test::throwsWithHeadline<IOException>([&] { readMatrixDataFile<double>(in, "\t"); },
                                                      GetParam().headline));
}

// The number after "Improper MDF file:" is the field count of the refused line, not its line
// number: four fields against three columns report 4, and an empty line reports 1. The delimiter
// here is a tab, so the header "3 2" is a single field and lacks a column count. When data runs
// out, the message counts the rows already read, including one from a last line without a line
// end.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadMatrixDataFileTest,
    ::testing::Values(
        BadMDFCase{"lineNotWholeRows", "2\t3\n1\t2\t3\t4\n", "IOException: Improper MDF file:4"},
        BadMDFCase{"emptyLineInSeveralColumns", "1\t3\n\n1\t2\t3\n",
                   "IOException: Improper MDF file:1"},
        BadMDFCase{"badLineAfterGoodRows", "3\t2\n1\t2\n1\t2\t3\n",
                   "IOException: Improper MDF file:3"},
        BadMDFCase{"headerOfOneValue", "3\n1\t2\n",
                   "IOException: Improper MDF header: expected a row count and a column count "
                   "above 0, read \"3\""},
        BadMDFCase{"headerOtherDelimiter", "3 2\n1\t2\n",
                   "IOException: Improper MDF header: expected a row count and a column count "
                   "above 0, read \"3 2\""},
        BadMDFCase{"headerNoColumns", "3\t0\n\n",
                   "IOException: Improper MDF header: expected a row count and a column count "
                   "above 0, read \"3\t0\""},
        BadMDFCase{"emptyInput", "",
                   "IOException: Improper MDF header: expected a row count and a column count "
                   "above 0, read \"\""},
        BadMDFCase{"endsBeforeRowCount", "3\t2\n1\t2\n",
                   "IOException: Improper MDF file: the data ends after 1 of 3 rows"},
        BadMDFCase{"endsWithoutLineEnd", "2\t2\n1\t2",
                   "IOException: Improper MDF file: the data ends after 1 of 2 rows"},
        BadMDFCase{"headerOnly", "2\t2\n",
                   "IOException: Improper MDF file: the data ends after 0 of 2 rows"},
        // A header of -1 wraps to the largest count; no memory is claimed for it.
        BadMDFCase{"hugeRowCount", "-1\t3\n1\t2\t3\n",
                   "IOException: Improper MDF file: the data ends after 1 of "
                   "18446744073709551615 rows"}));

// An empty field reads as zero, but text that is no number lets std::invalid_argument from the
// conversion through, not an IOException. Callers that catch only IOException will miss it.
TEST(BadMatrixDataFileTest, FieldThatIsNoNumberFailsInConversion) {
    std::istringstream in("1\t2\n1\tx\n");
    EXPECT_THROW(readMatrixDataFile<double>(in, "\t"), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------
// CRD files and rebuilt molecules

// Residues 2 and 3 (1 is a placeholder), three atoms in all; in the coordinate view the
// order is C, CA of residue 2, then N of residue 3.
constexpr const char* c_template =
    "ATOM      1  CA  GLY A   2       1.000   2.000   3.000  1.00  0.00           C\n"
    "ATOM      2  C   GLY A   2       4.000   5.000   6.000  1.00  0.00           C\n"
    "ATOM      3  N   ALA A   3       7.000   8.000   9.000  1.00  0.00           N\n"
    "TER\n";

// Parses the template anew for each test, so no test depends on what another did with it.
ProteinMolecule readTemplate() {
    std::istringstream in(c_template);
    return readPDB(in, "tmp", false, false);
}

// Flattens a molecule to x, y, z per atom in coordinate view order, which can differ from file
// order. The template gives 4 5 6 1 2 3 7 8 9, because C comes before CA although CA is written
// first.
std::vector<double> coordinates(const ProteinMolecule& m) {
    return std::vector<double>(m.beginCoord(), m.endCoord());
}

// Builds a CRD text whose values tell their own place: value i of row r is 10 * (r + 1) + i, so
// row 0 holds 10 to 18 and row 1 holds 20 to 28. The nine columns are fixed to fit the template's
// three atoms with three coordinates each.
std::string crdText(SizeType rows) {
    std::string text = std::to_string(rows) + "\t9\n";
    for (SizeType r = 0; r < rows; ++r) {
        for (int i = 0; i < 9; ++i) {
            text += std::to_string(10 * (r + 1) + static_cast<SizeType>(i));
            text += i < 8 ? "\t" : "\n";
        }
    }
    return text;
}

TEST(CRDFileTest, RowsBecomeCopiesOfTemplateNamedFromIndexStart) {
    const ProteinMolecule tmp = readTemplate();
    ASSERT_EQ(tmp.numAtoms(), 3u);
    std::istringstream crd(crdText(3));
    const std::vector<ProteinMolecule> ms = readCRDFile(crd, tmp, 100);
    ASSERT_EQ(ms.size(), 3u);
    for (SizeType r = 0; r < 3; ++r) {
        // Names are the start index plus the row, here 100, 101 and 102.
        EXPECT_EQ(ms[r].name(), std::to_string(100 + r));
        // This holds although the coordinates differ from the template's, so equals can't be used
        // to tell rebuilt molecules apart.
        EXPECT_TRUE(ms[r].equals(tmp));
        EXPECT_EQ(ms[r].chain(), 'A');
        // Two residues carry atoms, but the placeholder for residue 1 counts towards the length as
        // well.
        EXPECT_EQ(ms[r].length(), 3u);
        EXPECT_EQ(ms[r].getResidue(2).getName(), "GLY");
        std::vector<double> expected;
        for (SizeType i = 0; i < 9; ++i) expected.push_back(static_cast<double>(10 * (r + 1) + i));
        // Row values are assigned in coordinate view order, so 10, 11, 12 go to C of residue 2 and
        // not to CA, the first atom in the file.
        EXPECT_EQ(coordinates(ms[r]), expected);
    }
    // Coordinate view order: C before CA in residue 2.
    EXPECT_EQ(ms[0].getResidue(2).begin()->first, "C");
    // The template still has its own coordinates after three molecules were built from it, which
    // shows that the rows were written into copies.
    EXPECT_EQ(coordinates(tmp), (std::vector<double>{4, 5, 6, 1, 2, 3, 7, 8, 9}));
}

TEST(CRDFileTest, TemplateFromPDBStreamIsItsFirstBlock) {
    std::istringstream crd(crdText(2));
    std::istringstream pdb(c_template);
    const std::vector<ProteinMolecule> ms = readCRDFile(crd, pdb, 0);
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(ms[0].name(), "0");
    EXPECT_EQ(ms[1].name(), "1");
    EXPECT_EQ(coordinates(ms[1]), (std::vector<double>{20, 21, 22, 23, 24, 25, 26, 27, 28}));
}

// The row is complete by its own header, so the matrix reader accepts it. The refusal comes from
// the rebuild step, where six values meet a template that needs nine.
TEST(CRDFileTest, RowsOfOtherLengthThanTemplateAreRefused) {
    const ProteinMolecule tmp = readTemplate();
    std::istringstream crd("1\t6\n1\t2\t3\t4\t5\t6\n");
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { readCRDFile(crd, tmp, 0); },
        "IllegalArgumentException: Atoms to rebuild CRD don't match. Wrong tmp File?"));
}

// Builds the same two molecules from columns and, after a transpose, from rows, so both functions
// must agree on value order and naming.
TEST(RebuildTest, ColumnsAndRowsBecomeMoleculesNamedByPosition) {
    const ProteinMolecule tmp = readTemplate();
    Matrix<double> byCol(9, 2);
    for (SizeType r = 0; r < 9; ++r) {
        byCol(r, 0) = static_cast<double>(r);
        // Row 0 stores negative zero here. It compares equal to the plain 0 expected below.
        byCol(r, 1) = -static_cast<double>(r);
    }
    const std::vector<ProteinMolecule> cols = rebuildProteinMoleculesFromCol(byCol, tmp);
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].name(), "0");
    EXPECT_EQ(cols[1].name(), "1");
    EXPECT_EQ(coordinates(cols[0]), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(coordinates(cols[1]), (std::vector<double>{0, -1, -2, -3, -4, -5, -6, -7, -8}));

    Matrix<double> byRow = transpose(byCol);
    const std::vector<ProteinMolecule> rows = rebuildProteinMoleculesFromRow(byRow, tmp);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].name(), "1");
    EXPECT_EQ(coordinates(rows[1]), coordinates(cols[1]));
    EXPECT_TRUE(rows[0].equals(tmp));
}

TEST(RebuildTest, ShapeNotMatchingTemplateIsRefused) {
    const ProteinMolecule tmp = readTemplate();
    // Nine is the template's coordinate count, so this matrix fits only when its six rows are the
    // molecules. Read by column, or transposed and read by row, each molecule would get six
    // values.
    const Matrix<double> m(6, 9);
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { rebuildProteinMoleculesFromCol(m, tmp); }, "IllegalArgumentException: "));
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { rebuildProteinMoleculesFromRow(transpose(m), tmp); }, "IllegalArgumentException: "));
    // The same matrix in its fitting direction, proving that the refusals above come from the
    // orientation and not from the matrix itself.
    EXPECT_NO_THROW(rebuildProteinMoleculesFromRow(m, tmp));
}

// Zero coordinates match a template without atoms. The molecule count comes from the other
// dimension, so a 0 by 3 matrix still gives three molecules and a 2 by 0 matrix gives two.
TEST(RebuildTest, TemplateWithoutAtomsTakesNoValues) {
    const ProteinMolecule none("none", 'A');
    const std::vector<ProteinMolecule> cols =
        rebuildProteinMoleculesFromCol(Matrix<double>(0, 3), none);
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[2].name(), "2");
    EXPECT_EQ(rebuildProteinMoleculesFromRow(Matrix<double>(2, 0), none).size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// readProteinData

constexpr const char* c_twoChains =
    "ATOM      1  CA  GLY A   1       1.000   2.000   3.000  1.00  0.00           C\n"
    "TER\n"
    "ATOM      2  CA  GLY B   1       4.000   5.000   6.000  1.00  0.00           C\n"
    "TER\n";

// Formats one ATOM record in the fixed columns of the PDB format. The residue number must fit four
// characters and x eight, or later fields shift; with such values the line is 79 characters
// including its line end, well inside the buffer. No TER record follows, so calls can be joined
// into one chain.
std::string oneAtom(char chain, int resNum, double x) {
    char line[100];
    std::snprintf(line, sizeof line,
                  "ATOM      1  CA  GLY %c%4d    %8.3f   0.000   0.000  1.00  0.00           C\n",
                  chain, resNum, x);
    return line;
}

// Keeps the list order, so comparing the result checks both which molecules were read and in what
// sequence.
std::vector<std::string> names(const std::list<ProteinMolecule>& ms) {
    std::vector<std::string> out;
    for (const ProteinMolecule& m : ms) out.push_back(m.name());
    return out;
}

// A directory with PDB files (one in capitals), a CRD file, a list file, a file of another
// kind and a subdirectory.
class ProteinDataDirTest : public ::testing::Test {
protected:
    // The list file names x.pdb outside the set directory, so an x_X in the results can only have
    // come through the list. It may be written before x.pdb exists because its paths are looked up
    // only when a test reads it.
    void SetUp() override {
        tmp.write("set/a.pdb", oneAtom('A', 1, 1.0));
        tmp.write("set/b.PDB", c_twoChains);
        tmp.write("set/c.crd", "2\t3\n1\t2\t3\n4\t5\t6\n");
        tmp.write("set/d.lst", tmp.file("x.pdb") + "\n");
        tmp.write("set/notes.txt", "ATOM not a structure\n");
        tmp.write("set/sub/e.pdb", oneAtom('A', 1, 2.0));
        tmp.write("x.pdb", oneAtom('X', 1, 3.0));
    }
    // GoogleTest creates a new fixture object per test, so each test works in its own directory.
    test::TempDir tmp;
};

// Molecules are named by file stem and chain. The two-argument call reads both chains of b.PDB,
// while the CRD file is passed over for lack of a template, and neither notes.txt nor the
// subdirectory's e.pdb contributes.
TEST_F(ProteinDataDirTest, DirectoryReadsItsPDBAndListFilesInListingOrder) {
    const std::list<ProteinMolecule> ms = readProteinData(File(tmp.file("set")), ProteinMolecule());
    EXPECT_EQ(names(ms), (std::vector<std::string>{"a_A", "b_A", "b_B", "x_X"}));
}

TEST_F(ProteinDataDirTest, DirectoryWithTemplateReadsCRDFilesToo) {
    std::istringstream in(oneAtom('T', 1, 0.0));
    const ProteinMolecule t = readPDB(in, "t", false, false);
    const std::list<ProteinMolecule> ms =
        readProteinData(File(tmp.file("set")), false, false, false, t);
    EXPECT_EQ(names(ms), (std::vector<std::string>{"a_A", "b_A", "0", "1", "x_X"}));
    auto it = ms.begin();
    // Steps over a_A, b_A and "0" to reach "1", built from the second CRD row.
    std::advance(it, 3);
    EXPECT_EQ(coordinates(*it), (std::vector<double>{4, 5, 6}));
}

// Neither a CRD file without a template nor an unknown extension is an error: both give an empty
// list.
TEST_F(ProteinDataDirTest, CRDFileWithoutTemplateAddsNothing) {
    EXPECT_TRUE(readProteinData(File(tmp.file("set/c.crd")), ProteinMolecule()).empty());
    EXPECT_TRUE(readProteinData(File(tmp.file("set/notes.txt")), ProteinMolecule()).empty());
}

TEST(ProteinDataTest, PDBFileReadWholeOrFirstBlockWithFlagsPassedOn) {
    test::TempDir tmp;
    const File f(tmp.write("two.pdb", c_twoChains));
    EXPECT_EQ(names(readProteinData(f, true, false, false, ProteinMolecule())),
              (std::vector<std::string>{"two_A", "two_B"}));
    EXPECT_EQ(names(readProteinData(f, false, false, false, ProteinMolecule())),
              (std::vector<std::string>{"two_A"}));

    // Residues 10 and 12 leave a gap at 11. With renumbering the length is 3, so the gap is kept
    // but the leading numbers are not; without it, placeholders from 1 on bring the length to 12.
    const File late(tmp.write("late.pdb", oneAtom('A', 10, 1.0) + oneAtom('A', 12, 2.0)));
    const std::list<ProteinMolecule> renum =
        readProteinData(late, false, /*renum=*/true, false, ProteinMolecule());
    ASSERT_EQ(renum.size(), 1u);
    EXPECT_EQ(renum.front().name(), "late_A_reNum");
    EXPECT_EQ(renum.front().length(), 3u);
    const std::list<ProteinMolecule> plain = readProteinData(late, ProteinMolecule());
    EXPECT_EQ(plain.front().length(), 12u);

    const File unsorted(tmp.write("unsorted.pdb", oneAtom('A', 2, 1.0) + oneAtom('A', 1, 2.0)));
    EXPECT_EQ(
        readProteinData(unsorted, false, false, /*sort=*/true, ProteinMolecule()).front().length(),
        2u);
}

// The extension is matched regardless of case. The molecules are named by row index from 0, and
// the file stem "ens" does not appear.
TEST(ProteinDataTest, CRDFileReadAgainstTemplate) {
    test::TempDir tmp;
    const File f(tmp.write("ens.CRD", crdText(2)));
    const std::list<ProteinMolecule> ms = readProteinData(f, readTemplate());
    EXPECT_EQ(names(ms), (std::vector<std::string>{"0", "1"}));
}

// Order and repetition follow the list: b.pdb comes first and is read a second time at the end,
// with no sorting and no removal of duplicates.
TEST(ProteinDataTest, ListFileReadsItsPathsInOrderSkippingBlankLines) {
    test::TempDir tmp;
    const std::string b = tmp.write("b.pdb", oneAtom('B', 1, 1.0));
    const std::string a = tmp.write("a.pdb", oneAtom('A', 1, 2.0));
    // Blank lines, a CRLF line end and a line of blanks name nothing.
    const File list(tmp.write("set.LST", b + "\n\n" + a + "\r\n\r\n   \n" + b + "\n"));
    EXPECT_EQ(names(readProteinData(list, ProteinMolecule())),
              (std::vector<std::string>{"b_B", "a_A", "b_B"}));
}

// A repeated list is no cycle. The inner list has been read to its end before it is named again,
// so it is simply read twice; only a list reached from within itself is refused.
TEST(ProteinDataTest, ListMayNameAnotherListTwice) {
    test::TempDir tmp;
    const std::string a = tmp.write("a.pdb", oneAtom('A', 1, 2.0));
    const std::string inner = tmp.write("inner.lst", a + "\n");
    const File outer(tmp.write("outer.lst", inner + "\n" + inner + "\n"));
    EXPECT_EQ(names(readProteinData(outer, ProteinMolecule())),
              (std::vector<std::string>{"a_A", "a_A"}));
}

TEST(ProteinDataTest, MissingPathIsRefused) {
    test::TempDir tmp;
    const File missing(tmp.file("none.pdb"));
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { readProteinData(missing, ProteinMolecule()); },
        "IllegalArgumentException: File " + missing.getPath() + " does not exit"));

    // The list itself exists, but the file it names does not. The message must give the missing
    // entry's path, not the list's.
    const File list(tmp.write("l.lst", tmp.file("a.pdb") + "\n"));
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { readProteinData(list, ProteinMolecule()); },
        "IllegalArgumentException: File " + tmp.file("a.pdb") + " does not exit"));
}

TEST(ProteinDataTest, FailureInOneFileEndsWholeCall) {
    test::TempDir tmp;
    const std::string good = tmp.write("good.pdb", oneAtom('A', 1, 1.0));
    std::string bad = oneAtom('A', 1, 1.0);
    // Overwrites the eight characters of the x coordinate, offsets 30 to 37. The replacement has
    // the same length, so the other columns stay in place and only the number conversion can fail.
    bad.replace(30, 8, "   x.yz ");
    const std::string badPath = tmp.write("bad.pdb", bad);
    const File list(tmp.write("l.lst", good + "\n" + badPath + "\n"));
    // The good file comes first in the list, yet its molecule is not returned, since the exception
    // leaves the whole call.
    EXPECT_THROW(readProteinData(list, ProteinMolecule()), std::invalid_argument);
}

TEST(ProteinDataTest, UnreadableFileIsAnIOException) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    test::TempDir tmp;
    const std::string path = tmp.write("locked.pdb", oneAtom('A', 1, 1.0));
    // Takes away all permissions. The file still exists, so the failure is an IOException with the
    // system's reason rather than the refusal given for a missing path.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { readProteinData(File(path), ProteinMolecule()); },
        "IOException: Could not read " + path + ": Permission denied"));
}

struct CycleCase {
    const char* label;
    // Files to write: name and content, where "@name" stands for the path of name.
    std::vector<std::pair<std::string, std::string>> files;
    const char* start;
    // Names the list or directory the message must give. In otherSpellingOfItself the entry is
    // "./self.lst" but self.lst is reported, so recognition does not depend on how the path is
    // spelled.
    const char* reported;
};
void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.label; }

class ListCycleTest : public ::testing::TestWithParam<CycleCase> {};

TEST_P(ListCycleTest, ListLeadingBackToItselfIsRefused) {
    const CycleCase& c = GetParam();
    test::TempDir tmp;
    // Gives the lists a real structure to read, so a cycle is also met after a good entry.
    tmp.write("a.pdb", oneAtom('A', 1, 1.0));
    for (const auto& [name, content] : c.files) {
        std::string text = content;
        // Turns each "@name" into a path, up to but not including the line end: for "@a.pdb" the
        // range is 0 to 6 and the name is the five characters after the sign. The search restarts
        // from the front each time, so it relies on the temporary path holding no "@".
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@')) {
            const std::size_t end = text.find('\n', at);
            text.replace(at, end - at, tmp.file(text.substr(at + 1, end - at - 1)));
        }
        tmp.write(name, text);
    }
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { readProteinData(File(tmp.file(c.start)), ProteinMolecule()); },
        "IOException: Structure list " + tmp.file(c.reported) +
            " names itself, directly or through other lists or directories"));
}

// The cycles close directly, through a second list, or through a directory. The last two cases use
// the same files but start at different points, and the path reported is the one where the reading
// began.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListCycleTest,
    ::testing::Values(
        CycleCase{"namesItself", {{"self.lst", "@a.pdb\n@self.lst\n"}}, "self.lst", "self.lst"},
        CycleCase{"otherSpellingOfItself", {{"self.lst", "@./self.lst\n"}}, "self.lst", "self.lst"},
        CycleCase{"throughAnotherList",
                  {{"one.lst", "@two.lst\n"}, {"two.lst", "@a.pdb\n@one.lst\n"}},
                  "one.lst",
                  "one.lst"},
        CycleCase{"throughItsDirectory", {{"d/in.lst", "@d\n"}}, "d", "d"},
        CycleCase{"listNamingItsDirectory", {{"d/in.lst", "@d\n"}}, "d/in.lst", "d/in.lst"}));

}  // namespace
}  // namespace vexa
