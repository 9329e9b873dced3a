// End-to-end runs on structure files in the shapes Rosetta writes them: decoys and ensembles
// compressed with gzip (-out:pdb_gz), docking outputs with chains A and B separated by TER read
// by "protein::chain", and files from which the reader's rules drop atoms (a selenomethionine
// HETATM in the middle of a chain, insertion codes), said once per file in listing order.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string c_example = std::string(KORVANE_SOURCE_DIR) + "/example";

// The entries of an example directory whose names contain "output", sorted.
std::vector<std::string> outputs(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(c_example + "/" + dir)) {
        const std::string n = e.path().filename().string();
        if (n.find("output") != std::string::npos) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string exampleFile(const std::string& dir, const std::string& name) {
    return test::readFile(c_example + "/" + dir + "/" + name);
}

// `text` with the chain column of every atom record set to `chain`.
std::string relabelled(const std::string& text, char chain) {
    std::string out;
    for (const std::string& line : test::lines(text)) {
        std::string l = line;
        if (l.rfind("ATOM", 0) == 0 && l.size() > 21) l[21] = chain;
        out += l + "\n";
    }
    return out;
}

// The report line of the exception that ended the run.
std::string uncaughtHeadline(const std::string& err) {
    const std::string tag = "what():  ";
    const std::size_t at = err.find(tag);
    return at == std::string::npos ? "" : test::firstLine(err.substr(at + tag.size()));
}

class KorvaneRosettaOutputsTest : public ::testing::Test {
protected:
    struct Run {
        test::ProcessResult process;
        std::string table;
        std::string basis;
        std::string report;
    };

    // The example's run on the ensemble and decoy directories given, its outputs in `out`.
    Run run(const std::string& ensemble, const std::string& decoys, const std::string& out,
            std::vector<std::string> extra = {}) {
        fs::create_directories(work.file(out));
        test::ExampleRun example;
        example.ensemble = work.file(ensemble);
        example.basis = work.file(out + "/basis.txt");
        example.dim = "";
        example.resultsFile = work.file(out + "/report.csv");
        example.decoys = work.file(decoys);
        example.outputDir = work.file(out);
        std::vector<std::string> args = test::exampleArgs(example);
        args.insert(args.begin(), KORVANE_EXECUTABLE);
        args.insert(args.end(), extra.begin(), extra.end());
        Run r;
        r.process = test::runProcess(args, work.path());
        r.table = test::readFile(work.file(out + "/PCA_Projection_Results.csv"));
        r.basis = test::readFile(work.file(out + "/basis.txt"));
        r.report = test::readFile(work.file(out + "/report.csv"));
        return r;
    }

    // Copies of the example's ensemble and decoys, each file's text passed through `shape`
    // and written under the name `rename` gives it.
    template <class Shape, class Rename>
    void copyExample(const std::string& ensemble, const std::string& decoys, Shape shape,
                     Rename rename) {
        for (const std::string& n : outputs("ensemble")) {
            work.write(ensemble + "/" + rename(n), shape(exampleFile("ensemble", n)));
        }
        for (const std::string& n : outputs("decoys")) {
            work.write(decoys + "/" + rename(n), shape(exampleFile("decoys", n)));
        }
    }

    void copyPlain() {
        copyExample(
            "ens", "dec", [](const std::string& t) { return t; },
            [](const std::string& n) { return n; });
    }

    test::TempDir work;
};

TEST_F(KorvaneRosettaOutputsTest, CompressedFilesGiveTheTableOfTheirUncompressedSelves) {
    copyPlain();
    copyExample("ens_gz", "dec_gz", test::gzipped, [](const std::string& n) { return n + ".gz"; });
    const Run plain = run("ens", "dec", "plain");
    ASSERT_EQ(plain.process.exitStatus, 0) << plain.process.err;
    const Run gz = run("ens_gz", "dec_gz", "gz");
    ASSERT_EQ(gz.process.exitStatus, 0) << gz.process.err;
    // Names without ".gz" join their scores: the table, basis and report are the same.
    EXPECT_NE(plain.table.find("\ndecoy_01.output,"), std::string::npos);
    EXPECT_EQ(gz.table, plain.table);
    EXPECT_EQ(gz.basis, plain.basis);
    EXPECT_EQ(gz.report, plain.report);
    EXPECT_EQ(gz.process.out.find("Could not find score"), std::string::npos);
}

TEST_F(KorvaneRosettaOutputsTest, InvalidGzipFailsLikeAnUnreadableStructureSayingSo) {
    copyPlain();
    // An ensemble file named .gz that is not compressed: the run ends naming it.
    work.write("ens/ens_05.output.pdb.gz", exampleFile("ensemble", "ens_05.output.pdb"));
    const std::string bad = work.file("ens/ens_05.output.pdb.gz");
    Run r = run("ens", "dec", "out1");
    EXPECT_EQ(r.process.exitStatus, 6);
    EXPECT_NE(r.process.err.find("Korvane: stopped while reading the ensemble file " + bad + "\n"),
              std::string::npos)
        << r.process.err;
    EXPECT_EQ(uncaughtHeadline(r.process.err),
              "IOException: Cannot read " + bad + ": not a valid gzip file (no gzip header)");
    fs::remove(bad);

    // A decoy cut short: it gets no row, and the file and the reason are on the error stream.
    const std::string gz = test::gzipped(exampleFile("decoys", "decoy_03.output.pdb"));
    work.write("dec/decoy_03.output.pdb.gz", gz.substr(0, gz.size() / 2));
    const std::string badDecoy = work.file("dec/decoy_03.output.pdb.gz");
    r = run("ens", "dec", "out2");
    EXPECT_NE(r.process.err.find(badDecoy), std::string::npos) << r.process.err;
    EXPECT_NE(r.process.err.find("Cannot read " + badDecoy +
                                 ": not a valid gzip file (corrupt or truncated data)"),
              std::string::npos)
        << r.process.err;
    // The uncompressed decoy_03 has its row; the compressed one adds none.
    EXPECT_EQ(r.table.find("\ndecoy_03.output,", r.table.find("\ndecoy_03.output,") + 1),
              std::string::npos);
}

TEST_F(KorvaneRosettaOutputsTest, ChosenChainOfDockingOutputsGivesTheRunOfThatChainAlone) {
    copyPlain();
    // Docking outputs: a partner chain A first, TER, then the example's structure as chain B.
    const std::string partner =
        relabelled(exampleFile("decoys", "decoy_01.output.pdb"), 'A').substr(0, 81 * 40);
    copyExample(
        "dock_ens", "dock_dec",
        [&](const std::string& t) { return partner + "TER\n" + relabelled(t, 'B') + "END\n"; },
        [](const std::string& n) { return n; });
    const Run plain = run("ens", "dec", "plain");
    ASSERT_EQ(plain.process.exitStatus, 0) << plain.process.err;
    const Run dock = run("dock_ens", "dock_dec", "dock", {"--protein::chain", "B"});
    ASSERT_EQ(dock.process.exitStatus, 0) << dock.process.err;
    EXPECT_EQ(dock.table, plain.table);
    EXPECT_EQ(dock.basis, plain.basis);
    EXPECT_EQ(dock.report, plain.report);
}

TEST_F(KorvaneRosettaOutputsTest, StructureWithoutTheChosenChainFailsNamingTheFile) {
    copyPlain();
    // Every file chain B, except one of each set.
    copyExample(
        "b_ens", "b_dec", [](const std::string& t) { return relabelled(t, 'B'); },
        [](const std::string& n) { return n; });
    work.write("b_dec/decoy_04.output.pdb", exampleFile("decoys", "decoy_04.output.pdb"));
    const std::string decoy = work.file("b_dec/decoy_04.output.pdb");
    Run r = run("b_ens", "b_dec", "out1", {"--protein::chain", "B"});
    EXPECT_NE(r.process.err.find(decoy), std::string::npos) << r.process.err;
    EXPECT_NE(r.process.err.find("No atom records of chain B in decoy_04.output"),
              std::string::npos)
        << r.process.err;
    EXPECT_EQ(r.table.find("decoy_04.output,"), std::string::npos);

    work.write("b_ens/ens_07.output.pdb", exampleFile("ensemble", "ens_07.output.pdb"));
    const std::string ens = work.file("b_ens/ens_07.output.pdb");
    r = run("b_ens", "b_dec", "out2", {"--protein::chain", "B"});
    EXPECT_EQ(r.process.exitStatus, 6);
    EXPECT_NE(r.process.err.find("Korvane: stopped while reading the ensemble file " + ens + "\n"),
              std::string::npos)
        << r.process.err;
    EXPECT_EQ(uncaughtHeadline(r.process.err),
              "IllegalArgumentException: No atom records of chain B in ens_07.output");
}

TEST_F(KorvaneRosettaOutputsTest, ChainValueThatIsNoListOfOneCharacterIdsIsRefusedNamingTheKey) {
    copyPlain();
    for (const char* value : {"AB", "true", " ", "A,,B", "A,A", "H, LL"}) {
        std::vector<std::string> extra = {"--protein::chain"};
        if (std::string(value) != "true") extra.push_back(value);
        const Run r = run("ens", "dec", "out", extra);
        if (std::string(value) == " ") {
            // A blank is one character: chain " " exists in no example file.
            EXPECT_EQ(r.process.exitStatus, 6);
            continue;
        }
        EXPECT_EQ(r.process.exitStatus, 6) << value;
        EXPECT_EQ(uncaughtHeadline(r.process.err),
                  std::string("IllegalArgumentException: protein::chain must be chain "
                              "identifiers of one character each, separated by commas (\"A\" or "
                              "\"H,L\"), each once, not \"") +
                      value + "\"");
        EXPECT_EQ(r.process.out.find("Reading PDB Files"), std::string::npos) << value;
    }
}

TEST_F(KorvaneRosettaOutputsTest, NonMatchingChainsNamesTheFileOnTheLineBefore) {
    copyPlain();
    // Chain A and chain B with no TER between them.
    const std::string text = exampleFile("ensemble", "ens_02.output.pdb");
    work.write("ens/ens_02.output.pdb",
               text.substr(0, text.find("TER")) + relabelled(text, 'B').substr(0, 81 * 8));
    const Run r = run("ens", "dec", "out");
    EXPECT_EQ(r.process.exitStatus, 6);
    const std::string line =
        "Korvane: stopped while reading the ensemble file " + work.file("ens/ens_02.output.pdb");
    // The line after it names the chains the file holds and the key that chooses them.
    const std::string note = work.file("ens/ens_02.output.pdb") +
                             " holds chains A, B one after the other without TER; protein::chain "
                             "chooses chains: --protein::chain A reads chain A, --protein::chain "
                             "A,B reads them together";
    EXPECT_NE(r.process.err.find(line + "\n" + note + "\nterminate called"), std::string::npos)
        << r.process.err;
    EXPECT_EQ(uncaughtHeadline(r.process.err), "IllegalArgumentException: Non-matching Chains");
}

// `text` with the records of residue `number` turned into HETATM records of a
// selenomethionine; the line of the first of them, and the atom records after them.
std::string withSelenomethionine(const std::string& text, int number, std::size_t& line,
                                 std::size_t& after) {
    std::string out;
    line = 0;
    after = 0;
    std::size_t i = 0;
    bool past = false;
    for (std::string l : test::lines(text)) {
        ++i;
        const bool atom = l.rfind("ATOM", 0) == 0;
        if (atom && std::stoi(l.substr(22, 4)) == number) {
            l.replace(0, 6, "HETATM");
            l.replace(17, 3, "MSE");
            if (line == 0) line = i;
            past = true;
        } else if (atom && past) {
            ++after;
        }
        out += l + "\n";
    }
    return out;
}

TEST_F(KorvaneRosettaOutputsTest, DroppedAtomsAreSaidOncePerFileInListingOrder) {
    copyPlain();
    // Residue 58 lies beyond the cut (26-57): the structures still project.
    std::size_t line = 0;
    std::size_t after = 0;
    const std::string mse =
        withSelenomethionine(exampleFile("decoys", "decoy_02.output.pdb"), 58, line, after);
    work.write("dec/decoy_02.output.pdb", mse);
    work.write("ens/ens_04.output.pdb",
               withSelenomethionine(exampleFile("ensemble", "ens_04.output.pdb"), 58, line, after));
    // A repeated atom with an insertion code in residue 59 of a decoy.
    std::string icode = exampleFile("decoys", "decoy_05.output.pdb");
    const std::size_t at = icode.find(" CA  ", icode.find("A  59 "));
    const std::size_t begin = icode.rfind('\n', at) + 1;
    std::string extra = icode.substr(begin, icode.find('\n', at) + 1 - begin);
    extra[26] = 'A';
    icode.insert(icode.find('\n', at) + 1, extra);
    work.write("dec/decoy_05.output.pdb", icode);

    const Run one = run("ens", "dec", "one", {"--run::threads", "1"});
    ASSERT_EQ(one.process.exitStatus, 0) << one.process.err;
    const std::string decoyWarning =
        work.file("dec/decoy_02.output.pdb") + ": block ended by HETATM at line " +
        std::to_string(line) + "; " + std::to_string(after) + " atom records after it not read\n";
    const std::string ensWarning =
        work.file("ens/ens_04.output.pdb") + ": block ended by HETATM at line " +
        std::to_string(line) + "; " + std::to_string(after) + " atom records after it not read\n";
    const std::string icodeWarning =
        work.file("dec/decoy_05.output.pdb") +
        ": residues with insertion codes merged into the residue of their number (59A into 59); "
        "1 atom record of names the residue already had not read\n";
    const std::string& err = one.process.err;
    for (const std::string& w : {decoyWarning, ensWarning, icodeWarning}) {
        EXPECT_NE(err.find(w), std::string::npos) << w << " in\n" << err;
        EXPECT_EQ(err.find(w), err.rfind(w)) << "said more than once: " << w;
    }
    EXPECT_LT(err.find(decoyWarning), err.find(icodeWarning));
    EXPECT_NE(one.table.find("\ndecoy_02.output,"), std::string::npos);

    for (const char* threads : {"3", "8"}) {
        const Run many =
            run("ens", "dec", std::string("many") + threads, {"--run::threads", threads});
        EXPECT_EQ(many.process.err, one.process.err) << threads;
        EXPECT_EQ(many.table, one.table) << threads;
    }
}

}  // namespace
