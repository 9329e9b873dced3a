// Tests of the mmCIF reader: a hand-written mmCIF table against the PDB text of the same atoms,
// the naming, models and chains, a table of damaged files with their messages (and every cut of
// a valid file, which must never crash), and the differential check against the PDB readers
// over PDB files that gemmi's own converter turns into mmCIF: the example's structures and small
// fixtures with insertion codes, alternate locations, HETATM, several models and several chains.
// The converter's tests are skipped where the `gemmi` command is missing.
#include "vexa/Molecular/PDB/MMCIFRead.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vexa/Exception/Throwable.h"
#include "vexa/Molecular/PDB/PDBUtil.h"

namespace vexa {
namespace {

// ------------------------------------------------------------------------------------------
// Molecules and readings as comparable text.

void appendDouble(std::string& s, double v) {
    // The bits, so that -0.0 and 0.0 differ.
    std::uint64_t bits = 0;
    // Copying the bytes is the defined way to see a double as an integer; reading it through a
    // cast pointer would break the aliasing rules.
    std::memcpy(&bits, &v, sizeof bits);
    char buffer[64];
    // Seventeen significant digits identify a double and keep a failed comparison readable. The
    // longest text is 24 characters of number, the # and 16 hex digits, 41 in all, so the buffer
    // of 64 cannot cut it.
    std::snprintf(buffer, sizeof buffer, "%.17g#%016llx", v, static_cast<unsigned long long>(bits));
    s += buffer;
}

std::string describe(const ProteinMolecule& m) {
    // The chain is written as its character code, so 'A' appears as 65 and a chain of '\0' as 0
    // instead of an invisible byte in the text.
    std::string s = "molecule " + m.name() + " chain " + std::to_string(int(m.chain())) + " seq " +
                    m.sequence() + "\n";
    for (const ProteinResidue& r : m) {
        s += " residue " + std::to_string(r.getResidueNumber()) + " " + r.getName() + "\n";
        // A residue iterates over pairs of name and atom. Both the key and the atom's own
        // identifier are written, so that a reader filing an atom under a name other than its own
        // would be caught.
        for (const auto& entry : r) {
            const Atom& a = entry.second;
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

/// The counts of a reading's dropped records; the HETATM line is a line of its own file, and
/// compared apart.
std::string describe(const PDBDropped& d) {
    // The number of the HETATM line is reduced to whether there is one, because the same record
    // sits on different lines of the PDB and the mmCIF text. Including the number would make equal
    // readings compare as different.
    return "merged " + std::to_string(d.mergedAtoms) + " (" + d.mergedFirst + ") same name " +
           std::to_string(d.sameNameAtoms) + " (" + d.sameNameFirst + ") after HETATM " +
           std::to_string(d.afterHetatm) + (d.hetatmLine > 0 ? " ended by HETATM" : "");
}

/// The outcome of a reading: the molecule and what it dropped, or that it failed. Of the
/// failures only the missing chain has the same message in both readers.
std::string outcome(const std::function<ProteinMolecule(PDBDropped*)>& read) {
    // Turns a reading into one string, so that a single EXPECT_EQ compares molecule, drops and
    // failure at once. Since the other failures collapse to "fails", equality shows that both
    // readers refuse an input, not that they give the same reason; the wording is checked by the
    // damage table.
    try {
        PDBDropped dropped;
        const ProteinMolecule m = read(&dropped);
        return describe(m) + describe(dropped);
    } catch (const IllegalArgumentException& e) {
        const std::string first = test::firstLine(e.what());
        if (first.find("No atom records of chain") != std::string::npos) return first;
        return "fails";
    } catch (const std::exception&) {
        return "fails";
    }
}

std::string pdbOutcome(const std::string& pdb, const String& name, bool reset, bool sort,
                       char chain) {
    // The stream is made inside the callback because reading uses it up: each outcome needs one
    // that starts at the first record.
    return outcome([&](PDBDropped* dropped) {
        std::istringstream in(pdb);
        return readPDBStructure(in, name, reset, sort, chain, dropped);
    });
}

/// The message of a library exception, without the name of its class before it.
std::string message(const IllegalArgumentException& e) {
    // Only the first line of what() counts as the message. A line that does not start with the
    // class name is returned whole, so nothing is cut from an unexpected text.
    const std::string first = test::firstLine(e.what());
    const std::string name = "IllegalArgumentException: ";
    return first.compare(0, name.size(), name) == 0 ? first.substr(name.size()) : first;
}

/// The message of the IllegalArgumentException that `f` raises; "no exception" or the other
/// exception's text otherwise.
std::string failure(const std::function<void()>& f) {
    // Returning text in every case, even when nothing is thrown, lets the callers compare with
    // EXPECT_EQ and see in a failed test what really came out.
    try {
        f();
    } catch (const IllegalArgumentException& e) {
        return message(e);
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "no exception";
}

// ------------------------------------------------------------------------------------------
// A hand-written table and the PDB records of the same atoms.

const char* const c_handCif = R"(data_hand
#
loop_
_atom_site.group_PDB
_atom_site.id
_atom_site.type_symbol
_atom_site.label_atom_id
_atom_site.label_alt_id
_atom_site.label_comp_id
_atom_site.label_asym_id
_atom_site.label_seq_id
_atom_site.pdbx_PDB_ins_code
_atom_site.Cartn_x
_atom_site.Cartn_y
_atom_site.Cartn_z
_atom_site.auth_seq_id
_atom_site.auth_comp_id
_atom_site.auth_asym_id
_atom_site.auth_atom_id
_atom_site.pdbx_PDB_model_num
ATOM   1 N N   . MET A 1 ? 1.5    -2.25  3     10 MET A N   1
ATOM   2 C CA  A MET A 1 ? 2.125  -0.5   0.001 10 MET A CA  1
ATOM   3 C CA  B MET A 1 ? 9      9      9     10 MET A CA  1
ATOM   4 N N   . GLY A 2 ? -1.000 0.000  12.5  11 GLY A N   1
ATOM   5 N N   . SER A 3 A 4.25   5      6     11 SER A N   1
ATOM   6 C CA  . SER A 3 A 7      8      9.75  11 SER A CA  1
HETATM 7 SE SE . MSE A 4 ? 1      1      1     12 MSE A SE  1
ATOM   8 N N   . LYS A 5 ? 2      2      2     13 LYS A N   1
ATOM   9 N N   . ALA B 1 ? 3      3      3     1  ALA B N   1
#
)";

// The same atoms as PDB records, with TER where the chain ends.
const char* const c_handPdb =
    "ATOM      1  N   MET A  10       1.500  -2.250   3.000  1.00  0.00           N\n"
    "ATOM      2  CA AMET A  10       2.125  -0.500   0.001  1.00  0.00           C\n"
    "ATOM      3  CA BMET A  10       9.000   9.000   9.000  1.00  0.00           C\n"
    "ATOM      4  N   GLY A  11      -1.000   0.000  12.500  1.00  0.00           N\n"
    "ATOM      5  N   SER A  11A      4.250   5.000   6.000  1.00  0.00           N\n"
    "ATOM      6  CA  SER A  11A      7.000   8.000   9.750  1.00  0.00           C\n"
    "HETATM    7 SE   MSE A  12       1.000   1.000   1.000  1.00  0.00          SE\n"
    "ATOM      8  N   LYS A  13       2.000   2.000   2.000  1.00  0.00           N\n"
    "TER\n"
    "ATOM      9  N   ALA B   1       3.000   3.000   3.000  1.00  0.00           N\n"
    "TER\n"
    "END\n";

// The second argument is the name that messages and drop reports use for the source, here
// "hand.cif"; the third is the stem of the molecule's name, which gives "hand_A" once chain A is
// read.
MMCIFStructure handTable() { return MMCIFStructure(c_handCif, "hand.cif", "hand"); }

TEST(MMCIFReadTest, HandWrittenTableGivesThePDBReadersMolecule) {
    const MMCIFStructure cif = handTable();
    for (bool reset : {false, true}) {
        for (bool sort : {false, true}) {
            // '\0' leaves the choice of the chain to the reader, which takes A here. C is in
            // neither text, so both readers must end in the same message about the missing chain.
            // With both flags this makes 2 x 2 x 4 = 16 comparisons.
            for (char chain : {'\0', 'A', 'B', 'C'}) {
                SCOPED_TRACE(std::string("reset ") + (reset ? "1" : "0") + " sort " +
                             (sort ? "1" : "0") + " chain " + std::to_string(int(chain)));
                EXPECT_EQ(pdbOutcome(c_handPdb, "hand", reset, sort, chain),
                          outcome([&](PDBDropped* d) { return cif.read(reset, sort, chain, d); }));
            }
        }
    }
}

TEST(MMCIFReadTest, HandWrittenTableKeepsTheRulesOfThePDBReaders) {
    PDBDropped dropped;
    const ProteinMolecule m = handTable().read(false, false, '\0', &dropped);
    EXPECT_EQ(m.name(), "hand_A");
    EXPECT_EQ(m.chain(), 'A');
    // Residues 10 and 11 (11A merged into it) before the HETATM; 1 to 9 are placeholders.
    ASSERT_EQ(m.length(), 11u);
    // Without renumbering a residue sits at the place of its number, so residue n is at index n -
    // 1: residue 10 at 9 and residue 11 at 10.
    const ProteinResidue& met = *(m.begin() + 9);
    EXPECT_EQ(met.getName(), "MET");
    EXPECT_EQ(met.getAtom("CA").getX(), 2.125);  // the first alternate location
    const ProteinResidue& gly = *(m.begin() + 10);
    EXPECT_EQ(gly.getName(), "GLY");
    EXPECT_TRUE(gly.containsAtom("CA"));  // from 11A, a name 11 did not have
    EXPECT_EQ(gly.getAtom("N").getX(), -1.0);
    // 11A brings N and CA. Residue 11 already has an N, so that one is dropped and counted, while
    // its CA is taken in: one dropped atom, although two rows carry the insertion code.
    EXPECT_EQ(dropped.mergedAtoms, 1u);
    EXPECT_EQ(dropped.mergedFirst, "11A into 11");
    // The HETATM row is on line 27 of the text; one atom row of chain A follows it.
    EXPECT_EQ(dropped.hetatmLine, 27u);
    // The row counted is LYS 13. The ALA row after it belongs to chain B and so is no loss of
    // chain A.
    EXPECT_EQ(dropped.afterHetatm, 1u);
    EXPECT_EQ(describeDropped("hand.cif", dropped),
              "hand.cif: residues with insertion codes merged into the residue of their number "
              "(11A into 11); 1 atom record of names the residue already had not read; block "
              "ended by HETATM at line 27; 1 atom record after it not read");
}

TEST(MMCIFReadTest, LabelColumnsStandInForMissingAuthorColumns) {
    // A table with neither author columns nor group_PDB nor model number: atom, residue, chain and
    // number have to come from the label columns, and the rows count as atom records.
    const std::string cif =
        "data_x\nloop_\n_atom_site.label_atom_id\n_atom_site.label_comp_id\n"
        "_atom_site.label_asym_id\n_atom_site.label_seq_id\n_atom_site.Cartn_x\n"
        "_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
        "CA ALA B 2 1 2 3\n\"O5'\" ALA B 2 4 5 6\nCA GLY B 3 7 8 9\n";
    const ProteinMolecule m = MMCIFStructure(cif, "x.cif", "x").read(false, false);
    EXPECT_EQ(m.name(), "x_B");
    // The first residue has number 2, so place 1 is filled by a placeholder, written X, before ALA
    // and GLY.
    EXPECT_EQ(m.sequence(), "XAG");
    // In the text the name stands in double quotes because it holds an apostrophe. The outer
    // quotes must go and the apostrophe must stay.
    EXPECT_TRUE((m.begin() + 1)->containsAtom("O5'"));
    EXPECT_EQ((m.begin() + 2)->getAtom("CA").getZ(), 9.0);
}

TEST(MMCIFReadTest, OneAtomWrittenAsItemsIsATableOfOneRow) {
    // mmCIF allows a category with one row to be written as tag and value pairs without loop_. The
    // reader has to treat this form as a table, or a file with a single atom would seem to have
    // none.
    const std::string cif =
        "data_x\n_atom_site.group_PDB ATOM\n_atom_site.auth_atom_id CA\n"
        "_atom_site.auth_comp_id ALA\n_atom_site.auth_asym_id A\n_atom_site.auth_seq_id 1\n"
        "_atom_site.Cartn_x 1.25\n_atom_site.Cartn_y 2\n_atom_site.Cartn_z -3\n";
    const ProteinMolecule m = MMCIFStructure(cif, "x.cif", "x").read(false, false);
    EXPECT_EQ(m.name(), "x_A");
    ASSERT_EQ(m.numAtoms(), 1u);
    EXPECT_EQ(m.begin()->getAtom("CA").getX(), 1.25);
}

// ------------------------------------------------------------------------------------------
// Files: names, compression, models and chains.

struct NameCase {
    // Joined to a directory in the test; it is a name and not the path of a file that the test
    // creates.
    const char* file;
    bool mmcif;
};

class IsMMCIFFileTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(IsMMCIFFileTest, ByTheNameAlone) {
    // Nothing is written to this path first, so the answer has to come from the name. The cases
    // fix the rules: letter case does not matter, a final .gz is looked through, and the extension
    // must be the last one, so "1abc.cif.bak" and a bare "cif" are refused.
    EXPECT_EQ(isMMCIFFile(File(std::string("/nowhere/") + GetParam().file)), GetParam().mmcif);
}

INSTANTIATE_TEST_SUITE_P(
    Names, IsMMCIFFileTest,
    ::testing::Values(NameCase{"1abc.cif", true}, NameCase{"1abc.CIF", true},
                      NameCase{"1abc.mmcif", true}, NameCase{"1abc.cif.gz", true},
                      NameCase{"1abc.mmCIF.gz", true}, NameCase{"1abc.pdb", false},
                      NameCase{"1abc.pdb.gz", false}, NameCase{"cif", false},
                      NameCase{"1abc.cif.bak", false}, NameCase{"1abc.gz", false}));

TEST(MMCIFReadTest, FilesAreNamedAsThePDBReadersNameThem) {
    const test::TempDir dir;
    const std::string chainB = std::string(c_handCif).replace(0, 9, "data_b");
    // Each case pairs a file name with the molecule name expected from it. The format's extension
    // goes, with .gz if present, but earlier dots stay, as in "s.output_A"; a stem that already
    // ends in the chain, "decoy_A", does not get a second _A.
    struct Case {
        std::string file;
        std::string content;
        std::string name;
    } cases[] = {
        {"s.cif", c_handCif, "s_A"},
        {"s.output.mmcif", c_handCif, "s.output_A"},
        {"s.cif.gz", test::gzipped(c_handCif), "s_A"},
        {"decoy_A.cif", c_handCif, "decoy_A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const File f(dir.write(c.file, c.content));
        EXPECT_EQ(readMMCIF(f, false, false).name(), c.name);
        // Beyond the name, the whole molecule must equal the one parsed directly from the text,
        // which for the .gz case shows that decompression changes nothing. The source name "x" is
        // free here, as it does not enter the description.
        EXPECT_EQ(
            describe(readMMCIF(f, false, false)),
            describe(
                MMCIFStructure(c_handCif, "x", f.getUncompressedNameNoExt()).read(false, false)));
    }
}

// The model numbers 3 and 7 neither start at 1 nor follow each other, so taking a number for a
// position would fail. Each row has its own x from 1 to 5, which tells from one coordinate the row
// that was read, and chain C exists in model 7 alone.
const char* const c_models = R"(data_m
loop_
_atom_site.group_PDB
_atom_site.auth_atom_id
_atom_site.auth_comp_id
_atom_site.auth_asym_id
_atom_site.auth_seq_id
_atom_site.Cartn_x
_atom_site.Cartn_y
_atom_site.Cartn_z
_atom_site.pdbx_PDB_model_num
ATOM CA ALA A 1 1 0 0 3
ATOM CA GLY B 1 2 0 0 3
ATOM CA ALA A 1 3 0 0 7
ATOM CA GLY B 1 4 0 0 7
ATOM CA SER C 1 5 0 0 7
)";

TEST(MMCIFReadTest, ModelsAreListedAndReadByTheirNumbers) {
    const test::TempDir dir;
    const File f(dir.write("m.cif", c_models));
    EXPECT_EQ(listMMCIFModels(f), (std::vector<long>{3, 7}));
    // The first model by default, and a chosen chain in the first model that has it.
    EXPECT_EQ(readMMCIF(f, false, false).begin()->getAtom("CA").getX(), 1.0);
    EXPECT_EQ(readMMCIF(f, false, false, 'B').begin()->getAtom("CA").getX(), 2.0);
    // Without a model number the search for C passes model 3, which lacks it, and goes on to model
    // 7. When a model is named, as with readMMCIFModel and 3 below, the search stays in it and the
    // missing chain is an error.
    EXPECT_EQ(readMMCIF(f, false, false, 'C').begin()->getAtom("CA").getX(), 5.0);
    EXPECT_EQ(readMMCIFModel(f, 7, false, false).begin()->getAtom("CA").getX(), 3.0);
    EXPECT_EQ(readMMCIFModel(f, 7, false, false, 'B').begin()->getAtom("CA").getX(), 4.0);
    EXPECT_EQ(failure([&] { readMMCIFModel(f, 3, false, false, 'C'); }),
              "No atom records of chain C in m");
    EXPECT_EQ(failure([&] { readMMCIFModel(f, 5, false, false); }),
              f.getPath() + ": no model 5; its models are 3, 7");
}

TEST(MMCIFReadTest, TableWithoutModelColumnIsModelOne) {
    const MMCIFStructure cif(std::string(c_handCif), "hand.cif", "hand");
    EXPECT_EQ(cif.models(), (std::vector<long>{1}));
    // The rows of c_handCif all carry model number 1, so choosing that model must give the same
    // molecule as leaving the choice to the reader.
    EXPECT_EQ(describe(cif.readModel(1, false, false)), describe(cif.read(false, false)));
}

TEST(MMCIFReadTest, ChainsOfLongerNamesAreRefusedOnlyWhenRead) {
    const std::string cif =
        "data_x\nloop_\n_atom_site.auth_atom_id\n_atom_site.auth_comp_id\n"
        "_atom_site.auth_asym_id\n_atom_site.auth_seq_id\n_atom_site.Cartn_x\n"
        "_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
        "CA ALA AB 1 1 2 3\nCA GLY B 1 4 5 6\n";
    // Building the table must succeed although it holds the chain "AB": the length of a chain name
    // is checked when that chain is read, so that one long name does not block the others in the
    // file.
    const MMCIFStructure table(cif, "x.cif", "x");
    EXPECT_EQ(failure([&] { table.read(false, false); }),
              "x.cif: line 10: chain \"AB\" of atom CA of residue 1 has a name of 2 characters, "
              "and a chain is named by one here");
    EXPECT_EQ(table.read(false, false, 'B').name(), "x_B");
    // A must not match "AB" by its first letter; the chain counts as absent.
    EXPECT_EQ(failure([&] { table.read(false, false, 'A'); }), "No atom records of chain A in x");
}

// ------------------------------------------------------------------------------------------
// Damaged files: a message naming the file and the line, never a crash.

const char* const c_header =
    "data_d\nloop_\n_atom_site.group_PDB\n_atom_site.auth_atom_id\n_atom_site.auth_comp_id\n"
    "_atom_site.auth_asym_id\n_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
    "_atom_site.Cartn_z\n";

// One damaged text with the exact message it must give. The label doubles as the name under which
// a failure is reported.
struct DamageCase {
    const char* label;
    std::string text;
    std::string message;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to print the parameter.
// Without it the report would show the bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

class MMCIFDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(MMCIFDamageTest, EndsInAMessageNamingTheFileAndTheLine) {
    // Construction and reading are in one callback because the damage comes to light at different
    // stages: broken syntax on parsing, a bad coordinate or residue number not until the rows are
    // read.
    EXPECT_EQ(failure([] { MMCIFStructure(GetParam().text, "d.cif", "d").read(false, false); }),
              GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MMCIFDamageTest,
    ::testing::Values(
        DamageCase{"EmptyFile", "", "d.cif: no mmCIF data block (a line data_...)"},
        DamageCase{"PDBText", c_handPdb, "d.cif: line 1: expected block header (data_)"},
        DamageCase{"TruncatedLoop", std::string(c_header) + "ATOM CA ALA A 1 1 2 3\nATOM CA\n",
                   "d.cif: line 2: Wrong number of values in the loop"},
        DamageCase{"UnterminatedQuote", std::string(c_header) + "ATOM 'CA ALA A 1 1 2 3\n",
                   "d.cif: line 11: unterminated 'string'"},
        DamageCase{"DuplicateTag", std::string(c_header) + "_atom_site.Cartn_x\n",
                   "d.cif: line 2: in data_d: duplicate tag _atom_site.Cartn_x"},
        DamageCase{"DuplicateBlock", "data_d\n_entry.id d\ndata_d\n_entry.id e\n",
                   "d.cif: duplicate block name: d"},
        DamageCase{"NoAtomTable", "data_d\n_entry.id d\n",
                   "d.cif: no _atom_site table: the file holds no atoms"},
        DamageCase{"MissingCoordinateColumn",
                   "data_d\nloop_\n_atom_site.auth_atom_id\n_atom_site.auth_comp_id\n"
                   "_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
                   "CA ALA 1 1 2\n",
                   "d.cif: line 2: the _atom_site table has no _atom_site.Cartn_z column"},
        DamageCase{"MissingResidueNumberColumns",
                   "data_d\nloop_\n_atom_site.auth_atom_id\n_atom_site.auth_comp_id\n"
                   "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\nCA ALA 1 2 3\n",
                   "d.cif: line 2: the _atom_site table has neither an _atom_site.auth_seq_id "
                   "nor an _atom_site.label_seq_id column"},
        DamageCase{"NonNumericCoordinate",
                   std::string(c_header) + "ATOM N ALA A 1 1 2 3\nATOM CA ALA A 1 1 2x 3\n",
                   "d.cif: line 12: y coordinate (_atom_site.Cartn_y) \"2x\" of atom CA of "
                   "residue 1 is not a number"},
        DamageCase{"UnknownCoordinate", std::string(c_header) + "ATOM CA ALA A 1 ? 2 3\n",
                   "d.cif: line 11: x coordinate (_atom_site.Cartn_x) \"?\" of atom CA of "
                   "residue 1 is not a number"},
        DamageCase{"NonNumericResidueNumber", std::string(c_header) + "ATOM N ALA A 'E A' 1 2 3\n",
                   "d.cif: line 11: residue number (_atom_site.auth_seq_id) \"'E A'\" of atom N "
                   "of residue E A is not a number"},
        DamageCase{"ResidueNumbersGoingDown",
                   std::string(c_header) + "ATOM N ALA A 5 1 2 3\nATOM N GLY A 4 1 2 3\n",
                   "d.cif: line 12: residue 4 of chain \"A\" comes after residue 5: residue "
                   "numbers must go up within a chain"},
        DamageCase{"ResidueNumberZero", std::string(c_header) + "ATOM N ALA A 0 1 2 3\n",
                   "d.cif: line 11: residue number 0 of atom N of residue 0: residue numbers "
                   "below 1 need renumbering on reading"},
        DamageCase{"HugeResidueNumber", std::string(c_header) + "ATOM N ALA A 123456789012 1 2 3\n",
                   "d.cif: line 11: residue number 123456789012 of atom N of residue "
                   "123456789012 puts the residue at place 123456789012 of the chain, beyond the "
                   "999999 that a chain holds"},
        DamageCase{"ResidueNumberOutOfRange",
                   std::string(c_header) + "ATOM N ALA A -99999999999999999999 1 2 3\n",
                   "d.cif: line 11: residue number (_atom_site.auth_seq_id) "
                   "\"-99999999999999999999\" of atom N of residue -99999999999999999999 is not a "
                   "number"}));

TEST(MMCIFReadTest, BadModelNumberIsNamedWhenTheTableIsRead) {
    const std::string cif =
        std::string(c_header).replace(std::strlen(c_header), 0, "_atom_site.pdbx_PDB_model_num\n") +
        "ATOM N ALA A 1 1 2 3 one\n";
    // No read is called: the constructor already needs the model numbers in order to list the
    // models, so a bad one ends the parsing of the table.
    EXPECT_EQ(failure([&] { MMCIFStructure(cif, "d.cif", "d"); }),
              "d.cif: line 12: model number (_atom_site.pdbx_PDB_model_num) \"one\" of atom N of "
              "residue 1 is not a number");
}

TEST(MMCIFReadTest, EveryCutOfAValidFileReadsOrFailsWithTheReadersException) {
    // Cut short at every byte, and with one byte changed at every place: only a molecule or
    // the reader's IllegalArgumentException may come out, never a crash or another exception.
    const std::string text = c_handCif;
    // For a text of n bytes this makes n + 1 cuts, from the empty text to the whole one, and 8n
    // changed copies. The byte '\0' is among the changes, so the texts must travel as std::string
    // and not as C strings.
    std::vector<std::string> inputs;
    for (std::size_t n = 0; n <= text.size(); ++n) inputs.push_back(text.substr(0, n));
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (char c : {'\'', '"', ';', '\n', '_', '#', '\0', '-'}) {
            std::string t = text;
            t[i] = c;
            inputs.push_back(t);
        }
    }
    for (const std::string& t : inputs) {
        try {
            const MMCIFStructure cif(t, "f.cif", "f");
            // Each model that the table lists is read with renumbering and sorting and without a
            // drop report, and then chain A with neither flag and with a report, so that both ways
            // through the reader meet every damaged text.
            for (long model : cif.models()) cif.readModel(model, true, true, '\0', nullptr);
            PDBDropped dropped;
            cif.read(false, false, 'A', &dropped);
        } catch (const IllegalArgumentException& e) {
            const std::string m = message(e);
            // A message must start with the source name or be the one about the missing chain,
            // which names the structure instead. An exception of another type is not caught here
            // and fails the test.
            ASSERT_TRUE(m.compare(0, 7, "f.cif: ") == 0 || m == "No atom records of chain A in f")
                << m;
        }
    }
}

// ------------------------------------------------------------------------------------------
// The differential check against the PDB readers, through gemmi's converter.

/// The path of the `gemmi` command, or empty when the PATH has none.
std::string gemmiCommand() {
    // getenv gives a null pointer when PATH is not set. An empty text is searched then, which
    // yields no directory and thus no command.
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path == nullptr ? "" : path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry in PATH stands for the current directory.
        const std::string candidate = (dir.empty() ? "." : dir) + "/gemmi";
        struct stat st {};
        // The mode test accepts an execute bit of owner, group or others. The test for a regular
        // file keeps out a directory of that name, which usually has these bits too.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111)) {
            return candidate;
        }
    }
    return "";
}

/// The values of one row of gemmi's output, quoted ones whole.
std::vector<std::string> tokens(const std::string& line) {
    // Splits at blanks, but keeps a quoted value in one piece with its quotes. The quotes are left
    // on so that the positions of the values follow the columns; unquoted takes them off where the
    // text itself matters.
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        std::size_t j = i + 1;
        if (line[i] == '\'' || line[i] == '"') {
            while (j < line.size() &&
                   !(line[j] == line[i] && (j + 1 == line.size() || line[j + 1] == ' '))) {
                // A quote closes the value only before a blank or at the end of the line, as in
                // CIF. In 'O5'' the second quote is followed by the third, so it belongs to the
                // value, and the third ends it.
                ++j;
            }
            // Steps over the closing quote. If there was none, j ends one past the length; substr
            // cuts the count to what is left, and the loop then stops.
            ++j;
        } else {
            while (j < line.size() && line[j] != ' ') ++j;
        }
        out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

/// A value without the quotes around it.
std::string unquoted(const std::string& v) {
    // The length check leaves a single quote character as it is. Only the first character is
    // tested, which relies on tokens having ended the value at its matching quote.
    if (v.size() >= 2 && (v[0] == '\'' || v[0] == '"')) return v.substr(1, v.size() - 2);
    return v;
}

/// gemmi 0.5.7's converter writes no _atom_site.group_PDB column, so that its mmCIF cannot tell
/// HETATM from ATOM. This adds the column, in the form the PDB archive's files have it, from
/// the records of the same atoms in the PDB text, which the converter writes in file order: the
/// atom names of the rows and of the records are checked to pair up.
std::string withGroupColumn(const std::string& cif, const std::string& pdb) {
    // Works in two passes: the record kinds and atom names are gathered from the PDB text, then
    // the mmCIF text is copied line by line with the kind put before each atom row. The pairing is
    // by position alone, which is why names and counts are checked on the way.
    std::vector<std::string> records;
    std::vector<std::string> names;
    for (const std::string& l : test::lines(pdb)) {
        if (l.compare(0, 4, "ATOM") == 0 || l.compare(0, 6, "HETATM") == 0) {
            records.push_back(l.compare(0, 4, "ATOM") == 0 ? "ATOM" : "HETATM");
            std::string name = l.size() >= 16 ? l.substr(12, 4) : "";
            // Columns 13 to 16 are padded with blanks on either side. For a field of blanks
            // find_first_not_of gives npos, the whole name is erased, and the next line works on
            // an empty string without harm.
            name.erase(0, name.find_first_not_of(' '));
            name.erase(name.find_last_not_of(' ') + 1);
            names.push_back(name);
        }
    }
    std::string out;
    std::size_t atom = 0;
    int nameColumn = -1;
    // Counts the tags of the converter's own table, without the added one. The rows are split
    // before the kind is put in front, so this index fits their values.
    int column = 0;
    bool inTags = false;
    bool inRows = false;
    for (const std::string& l : test::lines(cif)) {
        // The dot is part of the comparison, so that tags of categories such as
        // _atom_site_anisotrop are not taken for columns of this table.
        if (l.compare(0, 11, "_atom_site.") == 0) {
            // The new tag goes before the first one, to match the rows, where the kind is written
            // before the first value.
            if (!inTags) out += "_atom_site.group_PDB\n";
            inTags = true;
            if (l == "_atom_site.label_atom_id") nameColumn = column;
            ++column;
        } else if (inTags) {
            // The first line after the tags is already a row, so the state changes here and the
            // same line goes on to the checks below.
            inTags = false;
            inRows = true;
        }
        if (inRows && (l.empty() || l[0] == '#' || l[0] == '_' || l.compare(0, 5, "loop_") == 0)) {
            inRows = false;
        }
        if (inRows) {
            EXPECT_LT(atom, records.size());
            // EXPECT_LT reports but does not stop, and the stopping ASSERT macros cannot be used
            // in a function that returns a value. This return keeps records[atom] and names[atom]
            // within their ranges.
            if (atom >= records.size()) return cif;
            const std::vector<std::string> values = tokens(l);
            EXPECT_GE(nameColumn, 0);
            if (nameColumn >= 0 && static_cast<std::size_t>(nameColumn) < values.size()) {
                EXPECT_EQ(unquoted(values[static_cast<std::size_t>(nameColumn)]), names[atom])
                    << "row " << atom;
            }
            out += records[atom++] + " " + l + "\n";
        } else {
            out += l + "\n";
        }
    }
    // Catches the opposite mismatch: records left over mean that the converter wrote fewer rows
    // than the PDB has atoms, or that the end of the table was seen too early.
    EXPECT_EQ(atom, records.size());
    return out;
}

/// A PDB record of an atom: "%8.3f" coordinates, element in columns 77-78.
std::string record(const char* kind, int serial, const char* atom, char alt, const char* res,
                   char chain, int number, char code, double x, double y, double z,
                   const char* element) {
    // With fields that keep their widths the record has 78 columns and a line feed, well within
    // the buffer. The atom name starts at index 12 and the chain is at index 21, where
    // withGroupColumn and chainsToRead look for them.
    char line[100];
    std::snprintf(line, sizeof line,
                  "%-6s%5d %-4s%c%-3s %c%4d%c   %8.3f%8.3f%8.3f  1.00  0.00"
                  "          %2s\n",
                  kind, serial, atom, alt, res, chain, number, code, x, y, z, element);
    return line;
}

std::string atomRecord(int serial, const char* atom, const char* res, char chain, int number,
                       double x, char alt = ' ', char code = ' ') {
    // The element is the first letter of the atom name, so "CA" gives C; names of two-letter
    // elements go through record instead. y and z follow from x, for instance x = 3 gives -1 and
    // -5.5, so one number per atom is enough to tell atoms and axes apart.
    const char element[2] = {atom[0], '\0'};
    return record("ATOM", serial, atom[0] == ' ' ? atom + 1 : atom, alt, res, chain, number, code,
                  x, -x / 3, x * 0.5 - 7, element);
}

/// Small PDB files, each showing one rule of the reader.
struct Fixture {
    // Serves as the stem of the converted files and as the structure name in both readings, so it
    // must be usable as a file name.
    const char* name;
    std::string pdb;
};

std::vector<Fixture> fixtures() {
    // The order matters: tests pick entries by position, 2 for the HETATM file and 3 for the
    // models. A new fixture belongs after these, or those indices must move with it.
    std::vector<Fixture> f;
    {
        // Insertion codes: 52A and 52B share residue 52, names it has are dropped.
        std::string p;
        int n = 1;
        p += atomRecord(n++, "N", "GLY", 'A', 51, 1.1);
        p += atomRecord(n++, "CA", "GLY", 'A', 51, 2.2);
        p += atomRecord(n++, "N", "ALA", 'A', 52, 3.3);
        p += atomRecord(n++, "CA", "ALA", 'A', 52, 4.4);
        p += atomRecord(n++, "N", "SER", 'A', 52, 5.5, ' ', 'A');
        p += atomRecord(n++, "CB", "SER", 'A', 52, 6.6, ' ', 'A');
        p += atomRecord(n++, "N", "THR", 'A', 52, 7.7, ' ', 'B');
        p += atomRecord(n++, "N", "LEU", 'A', 53, 8.8);
        p += atomRecord(n++, "CA", "LEU", 'A', 53, 9.9);
        // Repeats CA within residue 53 itself, without an insertion code or an alternate location,
        // which is a different case from the repeated names of 52A and 52B above.
        p += atomRecord(n++, "CA", "LEU", 'A', 53, 10.1);
        f.push_back({"insertion_codes", p + "TER\nEND\n"});
    }
    {
        // Alternate locations: the first met per residue, B in the second residue.
        std::string p;
        int n = 1;
        p += atomRecord(n++, "N", "SER", 'A', 1, -1.25);
        p += atomRecord(n++, "CA", "SER", 'A', 1, -2.5, 'A');
        p += atomRecord(n++, "CA", "SER", 'A', 1, -3.75, 'B');
        p += atomRecord(n++, "CB", "SER", 'A', 1, -4.0, 'A');
        p += atomRecord(n++, "CB", "SER", 'A', 1, -5.125, 'B');
        p += atomRecord(n++, "N", "VAL", 'A', 2, 6.0);
        p += atomRecord(n++, "CA", "VAL", 'A', 2, 7.5, 'B');
        p += atomRecord(n++, "CA", "VAL", 'A', 2, 8.5, 'C');
        p += atomRecord(n++, "CB", "VAL", 'A', 2, 9.5, 'C');
        f.push_back({"alternate_locations", p + "TER\nEND\n"});
    }
    {
        // A HETATM in the chain ends the block; a second chain; waters after the chains.
        std::string p;
        int n = 1;
        p += atomRecord(n++, "N", "MET", 'A', 1, 0.5);
        p += atomRecord(n++, "CA", "MET", 'A', 1, 1.5);
        p += record("HETATM", n++, "N", ' ', "MSE", 'A', 2, ' ', 2, 3, 4, "N");
        p += record("HETATM", n++, "SE", ' ', "MSE", 'A', 2, ' ', 2, 3, 4, "SE");
        // These two atoms follow the HETATM records but come before TER, so they are atoms of
        // chain A that a reading of the chain loses and has to count.
        p += atomRecord(n++, "N", "LYS", 'A', 3, 3.5);
        p += atomRecord(n++, "CA", "LYS", 'A', 3, 4.5);
        p += "TER\n";
        p += atomRecord(n++, "N", "GLU", 'B', 7, 5.5);
        p += atomRecord(n++, "CA", "GLU", 'B', 7, 6.5);
        p += "TER\n";
        // The waters reuse the letters A and B after both chains have ended with TER, so neither
        // letter is new to the file when they appear.
        p += record("HETATM", n++, "O", ' ', "HOH", 'A', 101, ' ', 9, 9, 9, "O");
        p += record("HETATM", n++, "O", ' ', "HOH", 'B', 102, ' ', 8, 8, 8, "O");
        f.push_back({"hetatm", p + "END\n"});
    }
    {
        // Several models of two chains.
        std::string p;
        // The coordinates carry the model and the residue: N of residue 5 in model 2 has x = 20 +
        // 5 + 0.125 = 25.125. An atom taken from the wrong model therefore shows as a different
        // number. The layout of the MODEL line is searched for again by the test of the single
        // models.
        for (int model = 1; model <= 3; ++model) {
            p += "MODEL     " + std::to_string(model) + "\n";
            int n = 1;
            for (int r = 4; r <= 6; ++r) {
                p += atomRecord(n++, "N", "ALA", 'A', r, model * 10 + r + 0.125);
                p += atomRecord(n++, "CA", "ALA", 'A', r, model * 10 + r + 0.25);
            }
            p += "TER\n";
            p += atomRecord(n++, "CA", "GLY", 'C', 1, model - 0.001);
            p += "TER\nENDMDL\n";
        }
        f.push_back({"models", p + "END\n"});
    }
    {
        // Three chains, the middle one starting late, and renumbered ones below 1.
        std::string p;
        int n = 1;
        // Residues -2 to 0 are refused unless numbers are reset, so chain A gives a failure in one
        // half of the readings and a molecule in the other; both readers must agree on both.
        for (int r = -2; r <= 1; ++r) p += atomRecord(n++, "CA", "ALA", 'A', r, r * 1.5);
        p += "TER\n";
        // Starting at 20 puts 19 placeholders before the first residue when the numbers are kept.
        for (int r = 20; r <= 22; ++r) p += atomRecord(n++, "CA", "GLY", 'B', r, r * 0.75);
        p += "TER\n";
        for (int r = 1; r <= 2; ++r) p += atomRecord(n++, "CA", "TRP", 'D', r, -r * 2.5);
        f.push_back({"chains", p + "TER\nEND\n"});
    }
    {
        // A chain without identifier.
        std::string p;
        // The chain column is blank. chainsToRead leaves a blank out, so this file is read with
        // the reader's own choice and with the absent chain Z.
        p += atomRecord(1, "N", "PRO", ' ', 1, 1.0);
        p += atomRecord(2, "CA", "PRO", ' ', 1, 2.0);
        p += atomRecord(3, "CA", "GLY", ' ', 2, 3.0);
        f.push_back({"blank_chain", p + "TER\nEND\n"});
    }
    return f;
}

/// The chains that the PDB text names, and one that it does not.
std::vector<char> chainsToRead(const std::string& pdb) {
    std::vector<char> chains{'\0', 'Z'};
    for (const std::string& l : test::lines(pdb)) {
        // The length check comes before l[21] is read, so a short record cannot be indexed past
        // its end. HETATM lines do not match, hence a letter found on them alone is not added.
        if (l.compare(0, 4, "ATOM") != 0 || l.size() < 22 || l[21] == ' ') continue;
        if (std::find(chains.begin(), chains.end(), l[21]) == chains.end()) {
            chains.push_back(l[21]);
        }
    }
    return chains;
}

class MMCIFConverterTest : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so the tests below may take the
    // path of the command as given.
    void SetUp() override {
        gemmi = gemmiCommand();
        if (gemmi.empty()) GTEST_SKIP() << "the gemmi command is not installed";
    }

    /// `pdb` converted by gemmi, as written to `<stem>.pdb` and `<stem>.cif`.
    std::string convert(const std::string& stem, const std::string& pdb) {
        const std::string in = dir.write(stem + ".pdb", pdb);
        const std::string out = dir.file(stem + ".cif");
        // The exit status is expected, not asserted, since the function returns a value. After a
        // failed conversion the test goes on and the error output of the command is in its report.
        const test::ProcessResult r = test::runProcess({gemmi, "convert", in, out});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return test::readFile(out);
    }

    /// Every reading of the PDB text equals that of the mmCIF text, for both forms of the
    /// converter's output (as written, when the PDB has no HETATM, and with group_PDB).
    void expectSameReadings(const std::string& stem, const std::string& pdb) {
        SCOPED_TRACE(stem);
        const std::string converted = convert(stem, pdb);
        std::vector<std::string> forms{withGroupColumn(converted, pdb)};
        // The line feed in the search ties the word to the start of a line, so that a remark
        // mentioning it does not count. The first line has no line feed before it and needs its
        // own comparison.
        if (pdb.find("\nHETATM") == std::string::npos && pdb.compare(0, 6, "HETATM") != 0) {
            forms.push_back(converted);
        }
        for (const std::string& form : forms) {
            const MMCIFStructure cif(form, stem + ".cif", stem);
            for (bool reset : {false, true}) {
                for (bool sort : {false, true}) {
                    for (char chain : chainsToRead(pdb)) {
                        SCOPED_TRACE(std::string("reset ") + (reset ? "1" : "0") + " sort " +
                                     (sort ? "1" : "0") + " chain " + std::to_string(int(chain)));
                        EXPECT_EQ(pdbOutcome(pdb, stem, reset, sort, chain),
                                  outcome([&](PDBDropped* d) {
                                      return cif.read(reset, sort, chain, d);
                                  }));
                    }
                }
            }
            PDBDropped dropped;
            try {
                cif.read(false, false, '\0', &dropped);
            } catch (const IllegalArgumentException&) {
                // A file whose numbers go below 1 cannot be read without a reset, so there is no
                // HETATM line to check; that both readers refuse it was compared above. The loop
                // goes on with the next form.
                continue;
            }
            if (dropped.hetatmLine > 0) {
                // The line of the HETATM row in the mmCIF text.
                const std::vector<std::string> lines = test::lines(form);
                // Line numbers count from 1, so the last valid one equals the number of lines.
                // Asserting it first protects the index below.
                ASSERT_LE(dropped.hetatmLine, lines.size());
                EXPECT_EQ(lines[dropped.hetatmLine - 1].compare(0, 7, "HETATM "), 0);
            }
        }
    }

    test::TempDir dir;
    std::string gemmi;
};

TEST_F(MMCIFConverterTest, FixturesReadAsTheirPDBForms) {
    for (const Fixture& f : fixtures()) expectSameReadings(f.name, f.pdb);
}

TEST_F(MMCIFConverterTest, ModelsReadAsTheModelsOfThePDBForm) {
    const std::string pdb = fixtures()[3].pdb;
    const MMCIFStructure cif(convert("models", pdb), "models.cif", "models");
    // Asserted because the loop below would otherwise run over a wrong or empty list, and an empty
    // one would pass without comparing anything.
    ASSERT_EQ(cif.models(), (std::vector<long>{1, 2, 3}));
    for (long model : cif.models()) {
        // The PDB text of the model alone.
        const std::string begin = "MODEL     " + std::to_string(model) + "\n";
        const std::size_t from = pdb.find(begin);
        // Takes the text from the MODEL line up to its own ENDMDL, searched from that position on,
        // because a search from the start would find the end of model 1 for every model.
        const std::string part = pdb.substr(from, pdb.find("ENDMDL", from) - from);
        for (char chain : {'\0', 'A', 'C'}) {
            EXPECT_EQ(pdbOutcome(part, "models", false, false, chain), outcome([&](PDBDropped* d) {
                          return cif.readModel(model, false, false, chain, d);
                      }));
        }
    }
}

TEST_F(MMCIFConverterTest, TheExamplesStructuresReadAsTheirPDBForms) {
    SizeType files = 0;
    for (const char* sub : {"/example/ensemble/", "/example/decoys/"}) {
        const std::string path = std::string(KORVANE_SOURCE_DIR) + sub;
        DIR* d = ::opendir(path.c_str());
        // Stops before a null handle reaches readdir, and names the directory that could not be
        // opened.
        ASSERT_NE(d, nullptr) << path;
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            // Asking for more than four characters leaves out a file called just ".pdb", whose
            // stem would be empty.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdb") == 0) {
                names.push_back(name);
            }
        }
        ::closedir(d);
        for (const std::string& name : names) {
            const std::string stem = name.substr(0, name.size() - 4);
            expectSameReadings(stem, test::readFile(path + name));
            ++files;
        }
    }
    // Guards against passing on nothing: without a lower bound, directories that hold no PDB files
    // would make the loops do no comparison at all.
    EXPECT_GE(files, 50u);
}

TEST_F(MMCIFConverterTest, CompressedConversionReadsAsTheFileItCompresses) {
    const std::string pdb = fixtures()[2].pdb;
    const std::string cif = withGroupColumn(convert("het", pdb), pdb);
    // The two files share the stem het_plain, so the molecules must agree in name as well as in
    // content; the compressed one differs by its extra .gz alone.
    const File plain(dir.write("het_plain.cif", cif));
    const File packed(dir.write("het_plain.cif.gz", test::gzipped(cif)));
    PDBDropped a;
    PDBDropped b;
    EXPECT_EQ(describe(readMMCIF(packed, true, false, 'B', &a)),
              describe(readMMCIF(plain, true, false, 'B', &b)));
    EXPECT_EQ(describe(readMMCIF(packed, false, false, '\0', &a)),
              describe(readMMCIF(plain, false, false, '\0', &b)));
    // Both reports went through the same two readings, B first and then the chain the reader
    // picks. The check after it makes sure that the equality is not that of two empty reports:
    // chain A is ended by a HETATM and so leaves something to report.
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.any());
}

}  // namespace
}  // namespace vexa
