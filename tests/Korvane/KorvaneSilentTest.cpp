// End-to-end runs on Rosetta silent files: each structure of a silent file is one structure of
// the run, named by its tag, projected to the very row its coordinates give as a PDB file, and
// scored by its own SCORE: record unless a score file holds its name. The ensemble read from a
// silent file gives the basis its PDB files give; shards slice the structures, not the files;
// a bad or truncated structure is skipped with its reason while the others go on; a cut that
// names atoms a silent file cannot give is refused before any work. The fixtures' coordinates
// are multiples of 1/8, which both forms hold exactly.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/SilentFixtures.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

using test::SilentStructure;

// The report line of the exception that ended the run.
std::string uncaughtHeadline(const std::string& err) {
    const std::string tag = "what():  ";
    const std::size_t at = err.find(tag);
    return at == std::string::npos ? "" : test::firstLine(err.substr(at + tag.size()));
}

std::vector<SilentStructure> ensembleStructures() {
    std::vector<SilentStructure> s;
    for (int v = 0; v < 8; ++v) s.push_back({"s" + std::to_string(v), v});
    return s;
}

// Five decoys d1 ... d5, each with its own total score.
std::vector<SilentStructure> decoys() {
    std::vector<SilentStructure> s;
    for (int v = 1; v <= 5; ++v)
        s.push_back({"d" + std::to_string(v), 10 + 3 * v, 6, "-1" + std::to_string(v) + ".25"});
    return s;
}

// The score file of `structures`, their total scores under their tags.
std::string scoreFileOf(const std::vector<SilentStructure>& structures) {
    std::string text = "SCORE: total_score description\n";
    for (const SilentStructure& s : structures) text += "SCORE: " + s.score + " " + s.tag + "\n";
    return text;
}

// Rows of a table without its header.
std::vector<std::string> rowsOf(const std::string& table) {
    std::vector<std::string> rows = test::lines(table);
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
}

class KorvaneSilentTest : public ::testing::Test {
protected:
    struct Run {
        test::ProcessResult process;
        std::string table;
        std::string basis;
        std::string report;
    };

    void SetUp() override {
        for (const SilentStructure& s : ensembleStructures())
            work.write("ens/" + s.tag + ".pdb", s.pdb());
        work.write("enssilent/ens.silent", test::silentFileOf(ensembleStructures()));
        // The basis the projections are compared on, computed once from the PDB files.
        const Run r = run({"--PCA::files", work.file("ens"), "--PCA::filter", "*.pdb",
                           "--PCA::basis", work.file("basis.txt"), "--PCA::dim", "3"});
        ASSERT_EQ(r.process.exitStatus, 0) << r.process.err;
    }

    // A run in the work directory with the backbone cut (an empty `residues` leaves the key
    // out: every atom), its outputs there.
    Run run(std::vector<std::string> args, const std::string& residues = "N, CA, C, O") {
        fs::remove(work.file("out/PCA_Projection_Results.csv"));
        fs::remove(work.file("run-basis.txt"));
        fs::remove(work.file("report.csv"));
        fs::create_directories(work.file("out"));
        args.insert(args.begin(), KORVANE_EXECUTABLE);
        if (!residues.empty()) {
            args.push_back("--protein::residues");
            args.push_back(residues);
        }
        args.push_back("--output::dir");
        args.push_back(work.file("out"));
        Run r;
        r.process = test::runProcess(args, work.path());
        r.table = test::readFile(work.file("out/PCA_Projection_Results.csv"));
        r.basis = test::readFile(work.file("run-basis.txt"));
        r.report = test::readFile(work.file("report.csv"));
        return r;
    }

    // The decoys projected onto the saved basis from `dir`, its files chosen by `filter`.
    Run project(const std::string& dir, const std::string& filter,
                std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--PCA::basis", work.file("basis.txt"), "--data::dir",
                                         work.file(dir), "--data::filter",       filter};
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    }

    // `structures` with a second chain, A of residues 1-3 and B of 4-6.
    static std::vector<SilentStructure> twoChains(std::vector<SilentStructure> structures) {
        for (SilentStructure& s : structures) s.chainEnd = 3;
        return structures;
    }

    // The ensemble of two chains as PDB files in ens2, the decoys of two chains as PDB files
    // with their score file in pdb and as one silent file in sil.
    void writeTwoChainSets() {
        for (const SilentStructure& s : twoChains(ensembleStructures()))
            work.write("ens2/" + s.tag + ".pdb", s.pdb());
        const std::vector<SilentStructure> structures = twoChains(decoys());
        for (const SilentStructure& s : structures) work.write("pdb/" + s.tag + ".pdb", s.pdb());
        work.write("pdb/score.sc", scoreFileOf(structures));
        work.write("sil/decoys.silent", test::silentFileOf(structures));
    }

    test::TempDir work;
};

TEST_F(KorvaneSilentTest, SilentRecordsGiveThePdbFilesRowsOnOneAndManyThreads) {
    for (const SilentStructure& s : decoys()) work.write("pdb/" + s.tag + ".pdb", s.pdb());
    work.write("pdb/score.sc", scoreFileOf(decoys()));
    const std::string silent = test::silentFileOf(decoys());
    work.write("sil/decoys.silent", silent);
    work.write("gz/decoys.out.gz", test::gzipped(silent));
    // A plain file and a gzipped one in one listing: the feed of the gzipped one passes the
    // plain one's structures by, which the threads read at their spans.
    const std::vector<SilentStructure> five = decoys();
    work.write("both/decoys1.silent", test::silentFileOf({five.begin(), five.begin() + 3}));
    work.write("both/decoys2.silent.gz",
               test::gzipped(test::silentFileOf({five.begin() + 3, five.end()})));

    for (const std::string threads : {"1", "4"}) {
        SCOPED_TRACE("threads " + threads);
        const Run pdb = project("pdb", "*.pdb",
                                {"--protein::rosetta::score_file", work.file("pdb/score.sc"),
                                 "--run::threads", threads});
        ASSERT_EQ(pdb.process.exitStatus, 0) << pdb.process.err;
        ASSERT_EQ(rowsOf(pdb.table).size(), 5u);
        for (const std::string& dir :
             {std::string("sil"), std::string("gz"), std::string("both")}) {
            SCOPED_TRACE(dir);
            const Run r = project(dir, "decoys*", {"--run::threads", threads});
            ASSERT_EQ(r.process.exitStatus, 0) << r.process.err;
            EXPECT_EQ(r.table, pdb.table);
            EXPECT_EQ(r.process.err, "");
            const std::string path = work.file(dir == "sil"  ? "sil/decoys.silent"
                                               : dir == "gz" ? "gz/decoys.out.gz"
                                                             : "both/decoys1.silent");
            EXPECT_NE(r.process.out.find("ploted: " + path +
                                         ":d1\n>>Total Score Copied for d1\n"
                                         "ploted: " +
                                         path + ":d2\n"),
                      std::string::npos)
                << r.process.out;
            EXPECT_NE(r.process.out.find("Projected 5 of 5 structures\nScores found for 5 of 5 "
                                         "structures (from the silent files)\n"),
                      std::string::npos)
                << r.process.out;
        }
    }
}

TEST_F(KorvaneSilentTest, ChainsAndRangeCutASilentStructureAsTheyCutItsPdbFile) {
    // Two chains, A of residues 1-3 and B of 4-6.
    writeTwoChainSets();
    // Chain B cut to residues 5 and 6; chains B then A, which A goes on after (B 4-6, A 7-9),
    // cut to 5-8.
    const std::vector<std::vector<std::string>> cuts = {
        {"--protein::chain", "B", "--protein::start", "5", "--protein::end", "6"},
        {"--protein::chain", "B,A", "--protein::start", "5", "--protein::end", "8"}};
    for (const std::vector<std::string>& cut : cuts) {
        SCOPED_TRACE(cut[1]);
        const auto runOf = [&](const std::string& dir, const std::string& filter,
                               std::vector<std::string> more) {
            std::vector<std::string> args = {
                "--PCA::files", work.file("ens2"), "--PCA::filter",  "*.pdb",
                "--data::dir",  work.file(dir),    "--data::filter", filter};
            args.insert(args.end(), cut.begin(), cut.end());
            args.insert(args.end(), more.begin(), more.end());
            return run(args);
        };
        const Run pdb =
            runOf("pdb", "*.pdb", {"--protein::rosetta::score_file", work.file("pdb/score.sc")});
        const Run silent = runOf("sil", "*.silent", {});
        ASSERT_EQ(pdb.process.exitStatus, 0) << pdb.process.err;
        ASSERT_EQ(silent.process.exitStatus, 0) << silent.process.err;
        EXPECT_EQ(rowsOf(pdb.table).size(), 5u);
        EXPECT_EQ(silent.table, pdb.table);
    }
}

TEST_F(KorvaneSilentTest, BasisThatNamesItsAtomsTakesSilentStructuresCutFromALaterResidue) {
    // The archive basis names its atoms by the file's residue numbers (5 and 6 of chain B):
    // a silent structure's cut is compared by those numbers too, not by its place in the cut.
    writeTwoChainSets();
    work.write("ens2sil/ens.silent", test::silentFileOf(twoChains(ensembleStructures())));
    const std::vector<std::string> cut = {"--protein::chain", "B", "--protein::start", "5",
                                          "--protein::end",   "6"};
    const auto withCut = [&](std::vector<std::string> args) {
        args.insert(args.end(), cut.begin(), cut.end());
        return run(args);
    };
    for (const std::string& ensembleDir : {std::string("ens2"), std::string("ens2sil")}) {
        SCOPED_TRACE(ensembleDir);
        const Run basis = withCut({"--PCA::files", work.file(ensembleDir), "--PCA::filter",
                                   ensembleDir == "ens2" ? "*.pdb" : "*.silent", "--PCA::basis",
                                   work.file("named.npz")});
        ASSERT_EQ(basis.process.exitStatus, 0) << basis.process.err;
        const auto projectOn = [&](const std::string& dir, const std::string& filter,
                                   std::vector<std::string> more) {
            std::vector<std::string> args = {"--PCA::basis", work.file("named.npz"), "--data::dir",
                                             work.file(dir), "--data::filter",       filter};
            args.insert(args.end(), more.begin(), more.end());
            return withCut(args);
        };
        const Run pdb = projectOn("pdb", "*.pdb",
                                  {"--protein::rosetta::score_file", work.file("pdb/score.sc")});
        const Run silent = projectOn("sil", "*.silent", {});
        ASSERT_EQ(pdb.process.exitStatus, 0) << pdb.process.err;
        ASSERT_EQ(silent.process.exitStatus, 0) << silent.process.err;
        EXPECT_EQ(rowsOf(pdb.table).size(), 5u);
        EXPECT_EQ(silent.table, pdb.table);
        EXPECT_EQ(silent.process.err, "");
    }
}

TEST_F(KorvaneSilentTest, EnsembleFromASilentFileGivesTheBasisOfItsPdbFilesOnOneAndManyThreads) {
    const std::vector<SilentStructure> all = ensembleStructures();
    work.write("ensgz/ens.silent.gz", test::gzipped(test::silentFileOf(all)));
    // The first four as PDB files, the others from a silent file after them.
    for (std::size_t k = 0; k < 4; ++k) work.write("mixed/" + all[k].tag + ".pdb", all[k].pdb());
    work.write("mixed/t.silent", test::silentFileOf({all.begin() + 4, all.end()}));
    const auto basisOf = [&](const std::string& dir, const std::string& filter,
                             const std::string& threads) {
        return run({"--PCA::files", work.file(dir), "--PCA::filter", filter, "--PCA::basis",
                    work.file("run-basis.txt"), "--PCA::results_file", work.file("report.csv"),
                    "--run::threads", threads});
    };
    const Run pdb = basisOf("ens", "*.pdb", "1");
    ASSERT_EQ(pdb.process.exitStatus, 0) << pdb.process.err;
    EXPECT_FALSE(pdb.basis.empty());
    for (const std::string threads : {"1", "4"}) {
        for (const auto& set : std::vector<std::pair<std::string, std::string>>{
                 {"enssilent", "*.silent"}, {"ensgz", "*.gz"}, {"mixed", "*.*"}}) {
            SCOPED_TRACE(set.first + ", threads " + threads);
            const Run silent = basisOf(set.first, set.second, threads);
            ASSERT_EQ(silent.process.exitStatus, 0) << silent.process.err;
            EXPECT_EQ(silent.basis, pdb.basis);
            // The structures named by their tags, in file order.
            EXPECT_EQ(silent.report, pdb.report);
        }
    }
}

TEST_F(KorvaneSilentTest, EnsembleStructureOfAnotherSizeEndsTheRunAsItsPdbFileDoesOnAnyThreads) {
    // The fourth structure is one residue short: the message names it and the residue it
    // lacks, as for the PDB files of the same structures, on one thread and several.
    std::vector<SilentStructure> all = ensembleStructures();
    all[3].residues = 5;
    for (const SilentStructure& s : all) work.write("short/" + s.tag + ".pdb", s.pdb());
    work.write("shortsil/ens.silent", test::silentFileOf(all));
    const auto headlineOf = [&](const std::string& dir, const std::string& filter,
                                const std::string& threads) {
        const Run r = run(
            {"--PCA::files", work.file(dir), "--PCA::filter", filter, "--run::threads", threads});
        EXPECT_EQ(r.process.exitStatus, 6) << r.process.err;
        return uncaughtHeadline(r.process.err);
    };
    const std::string pdb = headlineOf("short", "*.pdb", "1");
    EXPECT_NE(pdb.find("it ends at residue A 5 PHE"), std::string::npos) << pdb;
    // A silent structure is named by its tag alone, a PDB file's molecule by its chain too.
    std::string expected = pdb;
    for (std::size_t at = expected.find("_A_"); at != std::string::npos;
         at = expected.find("_A_", at))
        expected.erase(at, 2);
    for (const std::string threads : {"1", "4"})
        EXPECT_EQ(headlineOf("shortsil", "*.silent", threads), expected) << threads;
}

TEST_F(KorvaneSilentTest, ShardsSliceTheStructuresAcrossSilentFiles) {
    const std::vector<SilentStructure> all = decoys();
    work.write("sil/a.silent", test::silentFileOf({all[0], all[1], all[2]}));
    work.write("sil/b.silent", test::silentFileOf({all[3], all[4]}));
    const Run whole = project("sil", "*.silent");
    ASSERT_EQ(whole.process.exitStatus, 0) << whole.process.err;
    const std::vector<std::string> rows = rowsOf(whole.table);
    ASSERT_EQ(rows.size(), 5u);
    // 5 structures in 3 slices: 2, 2 and 1, the second across the two files.
    const std::vector<std::vector<std::string>> expected = {
        {rows[0], rows[1]}, {rows[2], rows[3]}, {rows[4]}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Run shard = project("sil", "*.silent", {"--run::shard", std::to_string(i) + "/3"});
        ASSERT_EQ(shard.process.exitStatus, 0) << shard.process.err;
        EXPECT_EQ(rowsOf(shard.table), expected[i]);
        EXPECT_NE(
            shard.process.out.find("Projected " + std::to_string(expected[i].size()) + " of " +
                                   std::to_string(expected[i].size()) + " structures\n"),
            std::string::npos);
    }
}

TEST_F(KorvaneSilentTest, ScoreFileWinsForTheNamesItHolds) {
    work.write("sil/decoys.silent", test::silentFileOf(decoys()));
    work.write("score.sc", "SCORE: total_score description\nSCORE: -99.5 d2\n");
    const Run r =
        project("sil", "*.silent", {"--protein::rosetta::score_file", work.file("score.sc")});
    ASSERT_EQ(r.process.exitStatus, 0) << r.process.err;
    const std::vector<std::string> rows = rowsOf(r.table);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].substr(rows[0].rfind(',')), ",-11.25");
    EXPECT_EQ(rows[1].substr(rows[1].rfind(',')), ",-99.5");
    EXPECT_EQ(rows[2].substr(rows[2].rfind(',')), ",-13.25");
    EXPECT_NE(r.process.out.find("Scores found for 5 of 5 structures (1 from the score file, the "
                                 "others from the silent files)\n"),
              std::string::npos)
        << r.process.out;

    // A column chosen by name is read from the silent file's own header.
    const Run column = project("sil", "*.silent", {"--protein::rosetta::score_column", "fa_atr"});
    ASSERT_EQ(column.process.exitStatus, 0) << column.process.err;
    for (const std::string& row : rowsOf(column.table))
        EXPECT_EQ(row.substr(row.rfind(',')), ",-3.25");
}

TEST_F(KorvaneSilentTest, TheLaterStructureOfATagCounts) {
    std::vector<SilentStructure> s = decoys();
    SilentStructure again = s[3];
    again.tag = "d1";
    again.score = "-7.5";
    work.write("sil/decoys.silent", test::silentFileOf({s[0], s[1], again}));
    // The later d1 is the coordinates of d4 under its name, in its own place.
    work.write("pdb/d2.pdb", s[1].pdb());
    work.write("pdb/d1.pdb", again.pdb());
    work.write("pdb/score.sc",
               "SCORE: total_score description\nSCORE: -12.25 d2\nSCORE: -7.5 d1\n");
    const Run silent = project("sil", "*.silent");
    const Run pdb =
        project("pdb", "*.pdb", {"--protein::rosetta::score_file", work.file("pdb/score.sc")});
    ASSERT_EQ(silent.process.exitStatus, 0) << silent.process.err;
    ASSERT_EQ(pdb.process.exitStatus, 0) << pdb.process.err;
    const std::vector<std::string> rows = rowsOf(silent.table);
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<std::string> pdbRows = rowsOf(pdb.table);  // d1, d2 by file name
    ASSERT_EQ(pdbRows.size(), 2u);
    EXPECT_EQ(rows[0], pdbRows[1]);
    EXPECT_EQ(rows[1], pdbRows[0]);
    EXPECT_NE(silent.process.out.find("Projected 2 of 2 structures\n"), std::string::npos);
}

TEST_F(KorvaneSilentTest, BadOrTruncatedStructureIsSkippedWithItsReason) {
    const std::vector<SilentStructure> s = decoys();
    std::string bad = s[1].silentBlock();
    bad[bad.find("\nL") + 5] = '*';  // outside the alphabet, in d2's first residue line
    const std::string good = test::silentTop(s[0].sequence()) + s[0].silentBlock();
    work.write("bad/decoys.silent", good + bad + s[2].silentBlock());
    const std::string last = s[2].silentBlock();
    work.write("cut/decoys.silent", good + last.substr(0, last.size() - 40));

    const Run r = project("bad", "*.silent");
    ASSERT_EQ(r.process.exitStatus, 0) << r.process.err;
    EXPECT_EQ(rowsOf(r.table).size(), 2u);
    const std::string path = work.file("bad/decoys.silent");
    EXPECT_EQ(r.process.err.find("SKIPPED: " + path + ":d2\nIllegalArgumentException: " + path +
                                 ", line 14, structure d2: encoded text has '*'"),
              0u)
        << r.process.err;
    EXPECT_NE(r.process.out.find("Projected 2 of 3 structures\n"), std::string::npos);

    const Run truncated = project("cut", "*.silent");
    ASSERT_EQ(truncated.process.exitStatus, 0) << truncated.process.err;
    EXPECT_EQ(rowsOf(truncated.table).size(), 1u);
    EXPECT_EQ(truncated.process.err.find("SKIPPED: " + work.file("cut/decoys.silent") + ":d3\n"),
              0u)
        << truncated.process.err;

    work.write("allbad/decoys.silent", test::silentTop(s[1].sequence()) + bad);
    const Run none = project("allbad", "*.silent");
    EXPECT_EQ(none.process.exitStatus, 1);
    EXPECT_NE(none.process.err.find("No structure could be projected\n"), std::string::npos);
}

// A silent structure that does not fit the basis is skipped with the reason a PDB file gets:
// here a text basis, which names no atoms, so what the counts tell.
TEST_F(KorvaneSilentTest, StructureOfAnotherSizeIsSkippedWithWhatTheCountsTell) {
    const std::vector<SilentStructure> s = {{"d1", 13}, {"long", 16, 7}};
    work.write("size/decoys.silent", test::silentFileOf(s));
    const Run r = project("size", "*.silent");
    ASSERT_EQ(r.process.exitStatus, 0) << r.process.err;
    EXPECT_EQ(rowsOf(r.table).size(), 1u);
    const std::string path = work.file("size/decoys.silent");
    EXPECT_EQ(r.process.err.find("SKIPPED: " + path +
                                 ":long\nIllegalArgumentException: long: 84 coordinates (28 "
                                 "atoms), the basis has 72 (24 atoms)"),
              0u)
        << r.process.err;
}

TEST_F(KorvaneSilentTest, EnsembleStructureThatIsBadEndsTheRunNamingFileAndTag) {
    std::vector<SilentStructure> s = ensembleStructures();
    std::string text = test::silentFileOf({s[0], s[1], s[2]});
    std::string bad = s[3].silentBlock();
    bad[bad.find("\nL") + 5] = '*';
    work.write("badens/ens.silent", text + bad + s[4].silentBlock());
    const Run r = run({"--PCA::files", work.file("badens"), "--PCA::filter", "*.silent"});
    EXPECT_EQ(r.process.exitStatus, 6);  // the uncaught-exception path
    const std::string path = work.file("badens/ens.silent");
    EXPECT_NE(r.process.err.find("stopped while reading the ensemble file " + path + ":s3\n"),
              std::string::npos)
        << r.process.err;
    EXPECT_NE(uncaughtHeadline(r.process.err).find(path + ", line "), std::string::npos)
        << r.process.err;
    EXPECT_NE(uncaughtHeadline(r.process.err).find("structure s3"), std::string::npos);

    // A silent file of no structure is an ensemble of none.
    work.write("emptyens/ens.silent", test::silentTop("ACDEFG"));
    const Run empty = run({"--PCA::files", work.file("emptyens"), "--PCA::filter", "*.silent"});
    EXPECT_EQ(empty.process.exitStatus, 6);
    EXPECT_EQ(uncaughtHeadline(empty.process.err),
              "IllegalArgumentException: The ensemble of " + work.file("emptyens") +
                  " holds no structure: its silent files are empty");
}

// The first structure of the run is read as a PDB file to warn of atoms no residue has: a
// silent file without a line that begins "ATOM" holds none and is not read for it, one with
// such a line is read and warned about as before.
TEST_F(KorvaneSilentTest, FirstSilentFileIsCheckedForAtomNamesOnlyWhenALineBeginsAsAnAtom) {
    const std::string silent = test::silentFileOf(decoys());
    const std::string atom =
        "ATOM      1  N   ALA A   1       0.000   0.000   0.000  1.00  0.00           N\n";
    // After the first line, which tells a ".out" file for a silent file.
    const std::size_t second = silent.find('\n') + 1;
    const std::string withAtom = silent.substr(0, second) + atom + silent.substr(second);
    struct Case {
        std::string file;
        std::string text;
        bool warned;
    };
    const std::vector<Case> cases = {
        {"plain/decoys.silent", silent, false},
        {"atom/decoys.silent", withAtom, true},
        {"atomgz/decoys.out.gz", test::gzipped(withAtom), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        work.write(c.file, c.text);
        const std::string dir = c.file.substr(0, c.file.find('/'));
        const Run r = project(dir, "decoys*");
        ASSERT_EQ(r.process.exitStatus, 0) << r.process.err;
        EXPECT_EQ(rowsOf(r.table).size(), 5u);
        const std::string warning =
            "Warning: protein::residues names atoms CA, C, O, which no "
            "residue of " +
            work.file(c.file) + " has\n";
        EXPECT_EQ(r.process.err, c.warned ? warning : "");
    }
}

TEST_F(KorvaneSilentTest, CutOfAtomsASilentFileCannotGiveIsRefusedBeforeAnyWork) {
    work.write("sil/decoys.silent", test::silentFileOf(decoys()));
    work.write("prot/decoys.silent",
               "SEQUENCE: MK\nSCORE: score description\nREMARK PROTEIN SILENTFILE\n"
               "SCORE: -7.25 S_0001\nANNOTATED_SEQUENCE: MK S_0001\n"
               "   1 L     0.000  123.500  179.250    1.500   -0.125    0.250 S_0001\n"
               "   2 H   -58.500  -49.250  180.000    4.750    5.875    6.750 S_0001\n");
    struct Case {
        std::string dir;
        std::string residues;
        std::string headline;
    };
    const std::string binary = work.file("sil/decoys.silent");
    const std::string protein = work.file("prot/decoys.silent");
    const std::vector<Case> cases = {
        {"sil", "N, CA, CB",
         "protein::residues \"N, CA, CB\" names CB, which the silent file " + binary +
             " cannot give; it is a binary silent file, which gives N, CA, C and O of each "
             "amino acid: protein::residues names some of those"},
        {"sil", "",
         "protein::residues is empty (every atom of each residue), which the silent file " +
             binary +
             " cannot give; it is a binary silent file, which gives N, CA, C and O of "
             "each amino acid: protein::residues names some of those"},
        {"prot", "N, CA",
         "protein::residues \"N, CA\" names N, which the silent file " + protein +
             " cannot give; it is a protein silent file, which gives CA positions only: "
             "protein::residues \"CA\" cuts it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir + " \"" + c.residues + "\"");
        const Run r = run({"--PCA::files", work.file("ens"), "--PCA::filter", "*.pdb",
                           "--data::dir", work.file(c.dir), "--data::filter", "*.silent"},
                          c.residues);
        EXPECT_EQ(r.process.exitStatus, 6);
        EXPECT_EQ(uncaughtHeadline(r.process.err), "IllegalArgumentException: " + c.headline);
        EXPECT_EQ(r.process.out.find("Getting Basis Data"), std::string::npos);  // before the basis
    }
    // CA alone is what a protein silent file gives.
    const Run ca = run({"--PCA::files", work.file("ens"), "--PCA::filter", "*.pdb", "--data::dir",
                        work.file("prot"), "--data::filter", "*.silent"},
                       "CA");
    EXPECT_EQ(ca.process.exitStatus, 1);  // its two residues do not fit the basis of six
    EXPECT_NE(ca.process.err.find("SKIPPED: " + protein + ":S_0001\n"), std::string::npos)
        << ca.process.err;
}

}  // namespace
