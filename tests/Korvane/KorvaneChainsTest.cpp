// End-to-end runs on structure files that hold more than the one chain a structure is made of:
// chains back to back without TER (Rosetta antibody models, L then H, numbered on or each from
// 1 as MDAnalysis writes them) read together by "protein::chain", a DNA chain before the
// protein, several models, hydrogens left out by "protein::hydrogens", and the warnings of what
// a reading leaves out (once per set of files alike) and of command lines the program does not
// read as the user meant.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string c_example = std::string(KORVANE_SOURCE_DIR) + "/example";

std::vector<std::string> outputs(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(c_example + "/" + dir)) {
        const std::string n = e.path().filename().string();
        if (n.find("output") != std::string::npos) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool isAtom(const std::string& line) { return line.rfind("ATOM", 0) == 0 && line.size() > 26; }

int residueNumber(const std::string& line) { return std::stoi(line.substr(22, 4)); }

// `text` with the residues up to 40 as chain L and the others as chain H, back to back without
// TER; with `fromOne` the residues of H are numbered from 1.
std::string antibody(const std::string& text, bool fromOne) {
    std::string out;
    for (std::string l : test::lines(text)) {
        if (isAtom(l)) {
            const int n = residueNumber(l);
            l[21] = n <= 40 ? 'L' : 'H';
            if (n > 40 && fromOne) {
                char number[16];
                std::snprintf(number, sizeof number, "%4d", n - 40);
                l.replace(22, 4, number);
            }
        }
        out += l + "\n";
    }
    return out;
}

// A DNA chain X of two nucleotides, TER, then `text`.
std::string dnaFirst(const std::string& text) {
    return "ATOM      1  P    DA X   1      1.000   2.000   3.000  1.00  0.00           P\n"
           "ATOM      2  P    DT X   2      4.000   5.000   6.000  1.00  0.00           P\n"
           "TER\n" +
           text;
}

// `text` as model 1 and model 2 of a file.
std::string twoModels(const std::string& text) {
    return "MODEL        1\n" + text + "ENDMDL\nMODEL        2\n" + text + "ENDMDL\nEND\n";
}

// `text` with a hydrogen after every N (element "H") and every CA (named "1HA", element
// column blank, as older files write them).
std::string withHydrogens(const std::string& text) {
    std::string out;
    for (const std::string& l : test::lines(text)) {
        out += l + "\n";
        if (!isAtom(l)) continue;
        const std::string name = l.substr(12, 4);
        if (name == " N  ") out += l.substr(0, 12) + " H  " + l.substr(16, 60) + " H\n";
        if (name == " CA ") out += l.substr(0, 12) + "1HA " + l.substr(16, 50) + "\n";
    }
    return out;
}

class KorvaneChainsTest : public ::testing::Test {
protected:
    struct Run {
        test::ProcessResult process;
        std::string table;
        std::string basis;
    };

    // A run computing the basis of `ensemble` and projecting `decoys`, outputs in `out`.
    Run run(const std::string& ensemble, const std::string& decoys, const std::string& out,
            std::vector<std::string> extra = {}) {
        fs::create_directories(work.file(out));
        std::vector<std::string> args = {KORVANE_EXECUTABLE,
                                         "--PCA::files",
                                         work.file(ensemble),
                                         "--PCA::basis",
                                         work.file(out + "/basis.txt"),
                                         "--PCA::dim",
                                         "3",
                                         "--data::dir",
                                         work.file(decoys),
                                         "--output::dir",
                                         work.file(out)};
        args.insert(args.end(), extra.begin(), extra.end());
        Run r;
        r.process = test::runProcess(args, work.path());
        r.table = test::readFile(work.file(out + "/PCA_Projection_Results.csv"));
        r.basis = test::readFile(work.file(out + "/basis.txt"));
        return r;
    }

    // Copies of the example's ensemble and decoys into `ensemble` and `decoys`, each file's
    // text passed through `shape`.
    template <class Shape>
    void copyExample(const std::string& ensemble, const std::string& decoys, Shape shape) {
        for (const std::string& n : outputs("ensemble")) {
            work.write(ensemble + "/" + n, shape(test::readFile(c_example + "/ensemble/" + n)));
        }
        for (const std::string& n : outputs("decoys")) {
            work.write(decoys + "/" + n, shape(test::readFile(c_example + "/decoys/" + n)));
        }
    }

    void copyPlain() {
        copyExample("ens", "dec", [](const std::string& t) { return t; });
    }

    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    }

    test::TempDir work;
};

TEST_F(KorvaneChainsTest, ChainsBackToBackWithoutTerReadTogetherGiveThePlainRun) {
    copyPlain();
    const Run plain = run("ens", "dec", "plain");
    ASSERT_EQ(plain.process.exitStatus, 0) << plain.process.err;
    for (const bool fromOne : {false, true}) {
        const std::string tag = fromOne ? "mda" : "rosetta";
        copyExample(tag + "_ens", tag + "_dec",
                    [fromOne](const std::string& t) { return antibody(t, fromOne); });
        // L then H in the key's order is the file's order and, numbered on after L, the
        // plain numbering: the same basis and table.
        const Run both = run(tag + "_ens", tag + "_dec", tag, {"--protein::chain", "L, H"});
        ASSERT_EQ(both.process.exitStatus, 0) << tag << both.process.err;
        EXPECT_EQ(both.basis, plain.basis) << tag;
        EXPECT_EQ(both.table, plain.table) << tag;
        EXPECT_EQ(both.process.err.find("not read"), std::string::npos) << both.process.err;
        // One chain of them, the other said to be left out.
        const Run h = run(tag + "_ens", tag + "_dec", tag + "_h", {"--protein::chain", "H"});
        ASSERT_EQ(h.process.exitStatus, 0) << tag << h.process.err;
        EXPECT_NE(h.process.err.find("chain H read ("), std::string::npos) << h.process.err;
        EXPECT_NE(h.process.err.find("chain L not read ("), std::string::npos) << h.process.err;
    }
    // Without the key the block of two chains is refused, and the line after the stop names
    // them and the key.
    const Run none = run("rosetta_ens", "rosetta_dec", "none");
    EXPECT_EQ(none.process.exitStatus, 6);
    EXPECT_NE(none.process.err.find(" holds chains L, H one after the other without TER; "
                                    "protein::chain chooses chains: --protein::chain L reads "
                                    "chain L, --protein::chain L,H reads them together\n"
                                    "terminate called"),
              std::string::npos)
        << none.process.err;
}

TEST_F(KorvaneChainsTest, DecoyOfTwoChainsWithoutTheKeyIsSkippedWithTheChainsAfterItsReason) {
    copyPlain();
    const std::string decoy = "dec/" + outputs("decoys")[0];
    work.write(decoy,
               antibody(test::readFile(c_example + "/decoys/" + outputs("decoys")[0]), false));
    const Run r = run("ens", "dec", "out");
    ASSERT_EQ(r.process.exitStatus, 0) << r.process.err;
    EXPECT_NE(r.process.err.find("SKIPPED: " + work.file(decoy) +
                                 "\nIllegalArgumentException: Non-matching Chains\n" +
                                 work.file(decoy) + " holds chains L, H one after the other"),
              std::string::npos)
        << r.process.err;
}

TEST_F(KorvaneChainsTest, LeftOutChainsAndModelsAreSaidOnceForASetOfFilesAlike) {
    copyPlain();
    const Run plain = run("ens", "dec", "plain");
    ASSERT_EQ(plain.process.exitStatus, 0) << plain.process.err;
    const std::vector<std::string> decoys = outputs("decoys");
    const std::vector<std::string> ensemble = outputs("ensemble");

    // Two models: the first read, the table the plain one; one warning and a count.
    copyExample("m_ens", "m_dec", twoModels);
    const Run models = run("ens", "m_dec", "models");
    ASSERT_EQ(models.process.exitStatus, 0) << models.process.err;
    EXPECT_EQ(models.table, plain.table);
    EXPECT_EQ(count(models.process.err, "chain A read ("), 1u) << models.process.err;
    EXPECT_NE(models.process.err.find(work.file("m_dec/" + decoys[0]) + ": chain A read ("),
              std::string::npos)
        << models.process.err;
    EXPECT_NE(models.process.err.find("... and " + std::to_string(decoys.size() - 1) +
                                      " more files alike: chain A read; model 2 not read; "
                                      "protein::models chooses models\n"),
              std::string::npos)
        << models.process.err;

    // A DNA chain first: without the key it is the structure, which holds no amino acid, and
    // the protein after it is said not to be read; the key takes the protein.
    copyExample("d_ens", "d_dec", dnaFirst);
    const Run dna = run("d_ens", "dec", "dna", {"--protein::residues", "P"});
    EXPECT_NE(dna.process.err.find(work.file("d_ens/" + ensemble[0]) +
                                   ": chain X read (2 atoms), which holds no amino acid "
                                   "residue; chain A not read ("),
              std::string::npos)
        << dna.process.err;
    EXPECT_NE(dna.process.err.find("... and " + std::to_string(ensemble.size() - 1) +
                                   " more files alike: chain X read, which holds no amino acid "
                                   "residue; chain A not read; protein::chain chooses chains\n"),
              std::string::npos)
        << dna.process.err;
    const Run protein = run("d_ens", "d_dec", "protein", {"--protein::chain", "A"});
    ASSERT_EQ(protein.process.exitStatus, 0) << protein.process.err;
    EXPECT_EQ(protein.basis, plain.basis);
    EXPECT_EQ(protein.table, plain.table);
    EXPECT_EQ(protein.process.err.find("not read"), std::string::npos) << protein.process.err;
}

TEST_F(KorvaneChainsTest, DroppedHydrogensProjectOntoTheBasisOfFilesWithoutThem) {
    copyPlain();
    copyExample("h_ens", "h_dec", withHydrogens);
    const Run plain = run("ens", "dec", "plain");
    ASSERT_EQ(plain.process.exitStatus, 0) << plain.process.err;
    // Decoys with hydrogens on the basis without them: refused unless they are dropped.
    const Run kept = run("ens", "h_dec", "kept");
    EXPECT_NE(plain.table, kept.table);
    const Run dropped = run("ens", "h_dec", "dropped", {"--protein::hydrogens", "drop"});
    ASSERT_EQ(dropped.process.exitStatus, 0) << dropped.process.err;
    EXPECT_EQ(dropped.table, plain.table);
    // Both sides with hydrogens, dropped: the plain basis.
    const Run both = run("h_ens", "h_dec", "both", {"--protein::hydrogens", "drop"});
    ASSERT_EQ(both.process.exitStatus, 0) << both.process.err;
    EXPECT_EQ(both.basis, plain.basis);
    const Run bad = run("ens", "dec", "bad", {"--protein::hydrogens", "yes"});
    EXPECT_EQ(bad.process.exitStatus, 6);
    EXPECT_NE(bad.process.err.find("protein::hydrogens must be \"keep\" or \"drop\", not \"yes\""),
              std::string::npos)
        << bad.process.err;
}

TEST_F(KorvaneChainsTest, CommandLinesReadOtherwiseThanMeantAreWarnedOf) {
    copyPlain();
    const struct {
        std::vector<std::string> args;
        std::string warning;
    } cases[] = {
        {{"-PCA::dim", "2"}, "Unknown option -PCA::dim (the program reads --PCA::dim)"},
        {{"--PCA::dim=2"}, "Unknown option PCA::dim=2 (the program reads --PCA::dim 2)"},
        {{"--protein::residues", "N, CA, CX, C, QQ"},
         "Warning: protein::residues names atoms CX, QQ, which no residue of " +
             work.file("ens/" + outputs("ensemble")[0]) + " has"},
    };
    int i = 0;
    // Without the ensemble, the first structure is the first one projected; with it, only
    // the ensemble's first is checked.
    {
        const Run computed = run("ens", "dec", "computed", {"--protein::residues", "N, CX"});
        ASSERT_EQ(computed.process.exitStatus, 0) << computed.process.err;
        EXPECT_EQ(count(computed.process.err, "which no residue of"), 1u) << computed.process.err;
        const test::ProcessResult loaded =
            test::runProcess({KORVANE_EXECUTABLE, "--PCA::basis", work.file("computed/basis.txt"),
                              "--PCA::dim", "3", "--protein::residues", "N, CX", "--data::dir",
                              work.file("dec"), "--output::dir", work.file("computed")},
                             work.path());
        EXPECT_EQ(loaded.exitStatus, 0) << loaded.err;
        EXPECT_NE(loaded.err.find("Warning: protein::residues names atom CX, which no residue of " +
                                  work.file("dec/" + outputs("decoys")[0]) + " has\n"),
                  std::string::npos)
            << loaded.err;
    }
    for (const auto& c : cases) {
        const Run r = run("ens", "dec", "out" + std::to_string(i++), c.args);
        EXPECT_EQ(r.process.exitStatus, 0) << r.process.err;
        const std::vector<std::string> lines = test::lines(r.process.err);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.warning), lines.end()) << r.process.err;
    }
}

}  // namespace
