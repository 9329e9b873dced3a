// The reader on structure files in the shapes Rosetta and the PDB write them: docking outputs
// with chains separated by TER, read by the chain chosen; selenomethionine HETATM records in
// the middle of a chain, insertion codes and repeated atom names, with what the rules drop
// said in one line; and compressed files read as their uncompressed selves.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vexa/Exception/Throwable.h"
#include "vexa/Molecular/PDB/PDBFastRead.h"
#include "vexa/Molecular/PDB/PDBUtil.h"

namespace vexa {
namespace {

// An atom record numbered `serial`, which moves on to the next number.
std::string atom(int& serial, const char* name, const char* res, char chain, int num, char icode,
                 double x, const char* record = "ATOM  ") {
    char b[128];
    std::snprintf(b, sizeof b,
                  "%s%5d %-4s %-3s %c%4d%c   %8.3f%8.3f%8.3f  1.00  0.00          %2s\n", record,
                  serial++, name, res, chain, num, icode, x, 1.0, 2.0,
                  std::string(1, name[1] == ' ' ? name[0] : name[1]).c_str());
    return b;
}

// A backbone residue N, CA, C, O of `chain`.
std::string residue(int& serial, const char* res, char chain, int num, char icode = ' ') {
    std::string t;
    for (const char* n : {" N  ", " CA ", " C  ", " O  "}) {
        t += atom(serial, n, res, chain, num, icode, num + 0.1 * serial);
    }
    return t;
}

std::string chainText(int& serial, char chain, int first, int count) {
    std::string t;
    for (int i = 0; i < count; ++i) t += residue(serial, "ALA", chain, first + i);
    return t;
}

// A docking output as Rosetta writes it: receptor chain A, TER, ligand chain B, TER, END.
std::string dockingOutput() {
    int serial = 1;
    std::string t = "REMARK   Rosetta docking\n" + chainText(serial, 'A', 1, 5) + "TER\n";
    t += chainText(serial, 'B', 101, 3) + "TER\nEND\n";
    return t;
}

ProteinMolecule structure(const std::string& text, const String& name, char chain,
                          PDBDropped* dropped = nullptr) {
    std::istringstream in(text);
    return readPDBStructure(in, name, false, false, chain, dropped);
}

TEST(ChosenChain, IsTheFirstBlockOfThatChain) {
    const std::string dock = dockingOutput();
    int serial = 1;
    const std::string noTer = chainText(serial, 'A', 1, 2) + chainText(serial, 'B', 3, 2);
    serial = 1;
    // Chain B in two blocks, cut by a TER: the first one is the structure.
    const std::string bTwice = chainText(serial, 'B', 1, 2) + "TER\n" +
                               chainText(serial, 'A', 1, 3) + "TER\n" +
                               chainText(serial, 'B', 10, 4) + "TER\n";
    const struct {
        const char* what;
        std::string text;
        char chain;
        const char* name;
        SizeType firstResidue;
        SizeType length;
    } cases[] = {
        {"no key: the first block", dock, '\0', "dock_A", 1, 5},
        {"chain A", dock, 'A', "dock_A", 1, 5},
        {"chain B after TER", dock, 'B', "dock_B", 101, 103},
        {"first block of B", bTwice, 'B', "dock_B", 1, 2},
        {"A between two B", bTwice, 'A', "dock_A", 1, 3},
    };
    for (const auto& c : cases) {
        const ProteinMolecule m = structure(c.text, "dock", c.chain);
        EXPECT_EQ(m.name(), c.name) << c.what;
        EXPECT_EQ(m.length(), c.length) << c.what;
        const ProteinResidue& first = m.getResidue(c.firstResidue);
        EXPECT_EQ(first.getName(), "ALA") << c.what;
        EXPECT_EQ(first.getAtom("CA").getY(), 1.0) << c.what;
    }
    // Without a TER a chosen chain is its own records all the same; without a chain the block
    // of both is refused.
    EXPECT_EQ(structure(noTer, "dock", 'A').length(), 2u);
    const ProteinMolecule b = structure(noTer, "dock", 'B');
    EXPECT_EQ(b.name(), "dock_B");
    EXPECT_EQ(b.length(), 4u);
    EXPECT_EQ(b.getResidue(3).getName(), "ALA");
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { structure(noTer, "dock", '\0'); }, "IllegalArgumentException: Non-matching Chains"));
}

// The x of the CA of every residue of `m` that is no placeholder, and the residue numbers.
void residuesOf(const ProteinMolecule& m, std::vector<SizeType>& numbers,
                std::vector<double>& caX) {
    for (const ProteinResidue& r : m) {
        if (r.size() == 0) continue;
        numbers.push_back(r.getResidueNumber());
        caX.push_back(r.getAtom("CA").getX());
    }
}

// An antibody model as Rosetta writes it: light chain L, then heavy chain H, without TER.
TEST(ChosenChain, SeveralChainsComeInTheKeysOrderNumberedOnAfterEachOther) {
    int serial = 1;
    const std::string fromOne = chainText(serial, 'L', 1, 3) + chainText(serial, 'H', 1, 2);
    serial = 1;
    const std::string onwards = chainText(serial, 'L', 1, 3) + chainText(serial, 'H', 10, 2);
    const struct {
        const char* what;
        std::string text;
        const char* chains;
        const char* name;
        std::vector<SizeType> numbers;  // of the residues that are no placeholders
    } cases[] = {
        {"L then H, H from 1", fromOne, "LH", "ab_L_H", {1, 2, 3, 4, 5}},
        {"H then L, H from 1", fromOne, "HL", "ab_H_L", {1, 2, 3, 4, 5}},
        {"L then H, H on above L", onwards, "LH", "ab_L_H", {1, 2, 3, 10, 11}},
        {"H then L, L after H", onwards, "HL", "ab_H_L", {10, 11, 12, 13, 14}},
        {"H alone", fromOne, "H", "ab_H", {1, 2}},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        PDBSelection selection;
        selection.chains = c.chains;
        const ProteinMolecule m = readPDBStructure(in, "ab", false, false, selection, nullptr);
        EXPECT_EQ(m.name(), c.name) << c.what;
        std::vector<SizeType> numbers;
        std::vector<double> caX;
        residuesOf(m, numbers, caX);
        EXPECT_EQ(numbers, c.numbers) << c.what;
        // The chains' records in the key's order, each in the order of its own reading.
        std::vector<double> expected;
        for (const char* p = c.chains; *p != '\0'; ++p) {
            std::vector<SizeType> ignored;
            residuesOf(structure(c.text, "ab", *p), ignored, expected);
        }
        EXPECT_EQ(caX, expected) << c.what;
        EXPECT_TRUE(readPDBText(c.text, "ab", false, false, selection, nullptr) == m) << c.what;
    }
}

TEST(ChosenChain, ThatNoBlockHasFailsNamingChainAndStructure) {
    for (const std::string& text : {dockingOutput(), std::string(), std::string("END\n")}) {
        EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
            [&] { structure(text, "S_0001", 'C'); },
            "IllegalArgumentException: No atom records of chain C in S_0001"));
        EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
            [&] { readPDBText(text, "S_0001", false, false, 'C'); },
            "IllegalArgumentException: No atom records of chain C in S_0001"));
    }
    // Without a chain a file without atoms is still an empty structure.
    EXPECT_EQ(structure("END\n", "S_0001", '\0').length(), 0u);
}

// Selenomethionine 3 of a chain of 6, as PDB entries of SeMet crystals have it.
std::string selenomethionineChain() {
    int serial = 1;
    std::string t = "HEADER    SEMET PROTEIN\n";                           // line 1
    t += residue(serial, "ALA", 'A', 1) + residue(serial, "GLY", 'A', 2);  // lines 2-9
    t += atom(serial, " N  ", "MSE", 'A', 3, ' ', 3.0, "HETATM");          // line 10
    t += atom(serial, "SE  ", "MSE", 'A', 3, ' ', 3.0, "HETATM");          // line 11
    t += "ANISOU   10 SE   MSE A   3     1000   2000   3000\n";            // line 12
    t += chainText(serial, 'A', 4, 3);                                     // 12 records
    t += "TER\n" + atom(serial, " O  ", "HOH", 'W', 1, ' ', 9.0, "HETATM") + "END\n";
    return t;
}

TEST(DroppedAtoms, AreSaidOncePerFileByRuleAndCount) {
    int s = 1;
    // Residue 52 with 52A and 52B after it, as antibody numbering has them.
    const std::string insertion = residue(s, "SER", 'H', 52) + residue(s, "GLY", 'H', 52, 'A') +
                                  atom(s, " CB ", "GLY", 'H', 52, 'A', 1.0) +
                                  residue(s, "TYR", 'H', 52, 'B') + residue(s, "ASP", 'H', 53);
    s = 1;
    const std::string sameName = residue(s, "ALA", 'A', 1) +
                                 atom(s, " CA ", "ALA", 'A', 1, ' ', 7.0) +
                                 residue(s, "ALA", 'A', 2);
    s = 1;
    const std::string ligandAfter = chainText(s, 'A', 1, 3) +
                                    atom(s, " C1 ", "LIG", 'X', 1, ' ', 1.0, "HETATM") +
                                    atom(s, " C2 ", "LIG", 'X', 1, ' ', 1.0, "HETATM") + "END\n";
    s = 1;
    const std::string alternates =
        "ATOM      1  CB AALA A   1       1.000   2.000   3.000\n"
        "ATOM      2  CB BALA A   1       1.500   2.000   3.000\n";
    std::string all = sameName;
    all += atom(s, " N  ", "ALA", 'A', 2, 'A', 1.0);
    all += atom(s, " CA ", "MSE", 'A', 3, ' ', 1.0, "HETATM");
    all += chainText(s, 'A', 4, 1);
    const struct {
        const char* what;
        std::string text;
        std::string warning;
        SizeType length;  // the structure as still read
    } cases[] = {
        {"selenomethionine", selenomethionineChain(),
         "1A8O.pdb: block ended by HETATM at line 10; 12 atom records after it not read", 2},
        {"insertion codes", insertion,
         "1A8O.pdb: residues with insertion codes merged into the residue of their number "
         "(52A into 52); 8 atom records of names the residue already had not read",
         53},
        {"same name", sameName,
         "1A8O.pdb: second atoms of the same name in a residue (CA of residue 1); 1 atom record "
         "not read",
         2},
        {"all three", all,
         "1A8O.pdb: residues with insertion codes merged into the residue of their number (2A "
         "into 2); 1 atom record of names the residue already had not read; second atoms of the "
         "same name in a residue (CA of residue 1); 1 atom record not read; block ended by HETATM "
         "at line 11; 4 atom records after it not read",
         2},
        {"ligand after the chain", ligandAfter, "", 3},
        {"alternate locations", alternates, "", 1},
        {"docking output", dockingOutput(), "", 5},
    };
    for (const auto& c : cases) {
        PDBDropped table;
        const ProteinMolecule m = structure(c.text, "1A8O", '\0', &table);
        EXPECT_EQ(describeDropped("1A8O.pdb", table), c.warning) << c.what;
        EXPECT_EQ(table.any(), !c.warning.empty()) << c.what;
        EXPECT_EQ(m.length(), c.length) << c.what;
        PDBDropped bytes;
        EXPECT_EQ(readPDBText(c.text, "1A8O", false, false, '\0', &bytes).length(), c.length);
        EXPECT_TRUE(bytes == table) << c.what;
    }
}

TEST(DroppedAtoms, AreThoseOfTheChosenChain) {
    int s = 1;
    // Chain A cut by a HETATM, then chain B whole: B drops nothing, A drops its second half.
    const std::string text = chainText(s, 'A', 1, 2) +
                             atom(s, " N  ", "MSE", 'A', 3, ' ', 1.0, "HETATM") +
                             chainText(s, 'A', 4, 2) + "TER\n" + chainText(s, 'B', 1, 3) + "TER\n";
    PDBDropped d;
    EXPECT_EQ(structure(text, "x", 'B', &d).length(), 3u);
    EXPECT_FALSE(d.any());
    EXPECT_EQ(structure(text, "x", 'A', &d).length(), 2u);
    EXPECT_EQ(describeDropped("x.pdb", d),
              "x.pdb: block ended by HETATM at line 9; 8 atom records after it not read");
}

TEST(CompressedFiles, ReadAsTheirUncompressedSelves) {
    test::TempDir dir;
    const std::string text = dockingOutput();
    dir.write("plain/S_0001.pdb", text);
    dir.write("gz/S_0001.pdb.gz", test::gzipped(text));
    const File plain(dir.file("plain/S_0001.pdb"));
    const File gz(dir.file("gz/S_0001.pdb.gz"));
    EXPECT_EQ(readStructureFileText(gz), text);
    EXPECT_EQ(readStructureFileText(plain), text);

    const std::vector<File> files = {gz, plain};
    const std::vector<ProteinMolecule> mols =
        readListOfPDBs(get_Iterator(files), false, false, false);
    ASSERT_EQ(mols.size(), 2u);
    EXPECT_EQ(mols[0].name(), "S_0001_A");
    EXPECT_TRUE(mols[0].equals(mols[1]));

    const std::list<ProteinMolecule> fromDir =
        readProteinData(File(dir.file("gz")), ProteinMolecule());
    ASSERT_EQ(fromDir.size(), 2u);  // scanned: both chains
    EXPECT_EQ(fromDir.back().name(), "S_0001_B");

    dir.write("bad/S_0002.pdb.gz", text);  // named .gz, not compressed
    const File bad(dir.file("bad/S_0002.pdb.gz"));
    const std::string headline =
        "IOException: Cannot read " + bad.getPath() + ": not a valid gzip file (no gzip header)";
    EXPECT_TRUE(
        test::throwsWithHeadline<IOException>([&] { readStructureFileText(bad); }, headline));
    const std::vector<File> badList = {bad};
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { readListOfPDBs(get_Iterator(badList), false, false, false); }, headline));
}

}  // namespace
}  // namespace vexa
