// End-to-end runs on files of several models and on mmCIF files. Under protein::models "all"
// each model of a file is a structure of its own, named "<file's name>_m<model number>", in
// file order then model order: it gives the row its coordinates give as a file of its own, on
// one thread or several and in any shard, and an ensemble of models gives the basis of its
// files. An mmCIF file gives the rows and the basis of the PDB form of the same structure (the
// forms are written by gemmi, and those tests skip without it); a damaged one is skipped with
// the reader's reason, naming the file and the line, and ends the run in the ensemble. A value
// of protein::models other than "first" or "all" is refused before any work.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/SilentFixtures.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

using test::SilentStructure;

// Builds `count` structures tagged by their variant number: structures(3, 2) gives s2, s3 and s4.
// Equal numbers give equal structures, so a decoy s2 is also member s2 of the ensemble. The
// numbers used here have one digit, which keeps name order and variant order the same; s10 would
// sort before s2.
std::vector<SilentStructure> structures(int count, int firstVariant) {
    std::vector<SilentStructure> s;
    for (int v = 0; v < count; ++v)
        s.push_back({"s" + std::to_string(firstVariant + v), firstVariant + v});
    return s;
}

// One PDB text of `models`, each between its MODEL record (numbered from `first`) and ENDMDL.
std::string modelsFile(const std::vector<SilentStructure>& models, int first = 1) {
    std::string text = "REMARK models\n";
    for (std::size_t k = 0; k < models.size(); ++k) {
        std::string pdb = models[k].pdb();
        // Cuts exactly four characters, "END" and its newline, so pdb() must end in them. Left in,
        // an END record would stand inside the model, ahead of its ENDMDL.
        pdb.erase(pdb.size() - 4);  // its END record
        // The number follows from the place in `models`: with `first` 4, the second structure (k =
        // 1) becomes MODEL 5. The tests later look for that number in the row names.
        text +=
            "MODEL     " + std::to_string(first + static_cast<int>(k)) + "\n" + pdb + "ENDMDL\n";
    }
    return text + "END\n";
}

// The table's lines without its header, so that rows of different runs can be compared. An empty
// table gives no rows, hence the check before the erase.
std::vector<std::string> rowsOf(const std::string& table) {
    std::vector<std::string> rows = test::lines(table);
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
}

// A row with its name (the first field) replaced.
std::string renamed(const std::string& row, const std::string& name) {
    // The comma stays with the rest of the row: "s2,1.5" renamed to "three_m4" gives
    // "three_m4,1.5". A row without a comma would make substr throw std::out_of_range, so this
    // takes table rows, not free text.
    return name + row.substr(row.find(','));
}

// Debian's gemmi command, empty when it is not installed.
std::string gemmiPath() {
    // Looks in these two places without searching PATH; a gemmi installed elsewhere counts as
    // absent, and the tests that need it are skipped.
    for (const char* path : {"/usr/bin/gemmi", "/usr/local/bin/gemmi"})
        if (fs::exists(path)) return path;
    return "";
}

// Runs the real executable in a temporary directory. SetUp leaves a basis in basis.txt, project()
// puts a folder of decoys on it, and basisOf() computes a new basis from a folder; both go through
// run(), which adds the shared options and collects the results.
class KorvaneModelsTest : public ::testing::Test {
protected:
    // What one run left behind. The table and the basis are read from files that run() deletes
    // first, so an empty string means that this run wrote none, and the refusal tests rest on
    // that.
    struct Run {
        test::ProcessResult process;
        std::string table;
        std::string basis;
    };

    // Writes the ensemble s0 to s7 and computes the three-dimensional basis that project() uses by
    // default. A failed assertion here makes GoogleTest skip the test's body, so no test goes on
    // without its basis.
    void SetUp() override {
        for (const SilentStructure& s : structures(8, 0))
            work.write("ens/" + s.tag + ".pdb", s.pdb());
        const Run r = run({"--PCA::files", work.file("ens"), "--PCA::filter", "*.pdb",
                           "--PCA::basis", work.file("basis.txt"), "--PCA::dim", "3"});
        ASSERT_EQ(r.process.exitStatus, 0) << r.process.err;
    }

    // Runs the program on `args`, taken by value because the program's path goes in front and the
    // shared options at the end. Every run gets the same backbone cut, as a basis and the
    // structures projected on it must have the same atoms.
    Run run(std::vector<std::string> args) {
        // A test may call run() several times on the same directory. Without these removals a
        // refused run would appear to have written the table or basis of the run before it.
        // Removing a file that does not exist is no error.
        fs::remove(work.file("out/PCA_Projection_Results.csv"));
        fs::remove(work.file("run-basis.txt"));
        fs::create_directories(work.file("out"));
        args.insert(args.begin(), KORVANE_EXECUTABLE);
        // The last entry is an option still waiting for its value, which the push after the loop
        // supplies; nothing may be added between the two.
        for (const char* a : {"--protein::residues", "N, CA, C, O", "--output::dir"})
            args.push_back(a);
        args.push_back(work.file("out"));
        Run r;
        r.process = test::runProcess(args, work.path());
        r.table = test::readFile(work.file("out/PCA_Projection_Results.csv"));
        // Reads the one path that basisOf() gives by default. A run told to write its basis
        // elsewhere leaves this string empty.
        r.basis = test::readFile(work.file("run-basis.txt"));
        return r;
    }

    // Projects the files of `dir` that match `filter` on SetUp's basis. `more` goes after the
    // defaults, and a test that names another basis there relies on the later --PCA::basis taking
    // effect.
    Run project(const std::string& dir, const std::string& filter,
                std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--PCA::basis", work.file("basis.txt"), "--data::dir",
                                         work.file(dir), "--data::filter",       filter};
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    }

    // Computes a basis from the files of `dir` without projecting decoys, and writes it apart from
    // basis.txt so that SetUp's basis stays as it was for later projections.
    Run basisOf(const std::string& dir, const std::string& filter,
                std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--PCA::files",  work.file(dir),
                                         "--PCA::filter", filter,
                                         "--PCA::basis",  work.file("run-basis.txt")};
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    }

    // The mmCIF form of PDB file `from`, written by gemmi to `to`.
    void convert(const std::string& from, const std::string& to) {
        // The target folder may not exist yet, since nothing but converted files goes into folders
        // such as cif/ and enscif/.
        fs::create_directories(fs::path(work.file(to)).parent_path());
        const test::ProcessResult c = test::runProcess(
            {gemmiPath(), "convert", "--to=mmcif", work.file(from), work.file(to)});
        // A fatal assertion in a helper returns from the helper alone. The calling test goes on
        // after a failed conversion, though it is already marked as failed.
        ASSERT_EQ(c.exitStatus, 0) << c.err;
    }

    // GoogleTest builds a new fixture object for each test, so each starts with its own directory
    // and no files pass from one test to another.
    test::TempDir work;
};

// The models are numbered from 4 rather than 1, so a name built from a model's place in the file
// (three_m1) would fail where the MODEL record's number (three_m4) passes.
TEST_F(KorvaneModelsTest, EachModelGivesTheRowOfItsOwnFileOnOneAndManyThreads) {
    const std::vector<SilentStructure> three = structures(3, 2);
    for (const SilentStructure& s : three) work.write("single/" + s.tag + ".pdb", s.pdb());
    work.write("multi/three.pdb", modelsFile(three, 4));
    // The same structures as separate files give the reference rows, in the order s2, s3, s4. The
    // comparisons below replace the name and leave the coordinates as text, so they must agree to
    // the last digit.
    const Run single = project("single", "*.pdb");
    ASSERT_EQ(single.process.exitStatus, 0) << single.process.err;
    const std::vector<std::string> rows = rowsOf(single.table);
    ASSERT_EQ(rows.size(), 3u);
    // The rows are compared in order, so the run on three threads must also write them in model
    // order, whichever model is finished first.
    for (const std::string threads : {"1", "3"}) {
        SCOPED_TRACE("threads " + threads);
        const Run all =
            project("multi", "*.pdb", {"--protein::models", "all", "--run::threads", threads});
        ASSERT_EQ(all.process.exitStatus, 0) << all.process.err;
        EXPECT_EQ(rowsOf(all.table), (std::vector<std::string>{renamed(rows[0], "three_m4"),
                                                               renamed(rows[1], "three_m5"),
                                                               renamed(rows[2], "three_m6")}));
        EXPECT_NE(all.process.out.find("ploted: " + work.file("multi/three.pdb") + ":model 5\n"),
                  std::string::npos)
            << all.process.out;
    }
    // The default reads the first model only, under the file's name, as before.
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{}, std::vector<std::string>{"--protein::models", "first"}}) {
        const Run first = project("multi", "*.pdb", more);
        ASSERT_EQ(first.process.exitStatus, 0) << first.process.err;
        // One row, that of s2, the first model, and its name has no "_m4" suffix although the
        // model's number is 4.
        EXPECT_EQ(rowsOf(first.table), std::vector<std::string>{renamed(rows[0], "three")});
    }
}

TEST_F(KorvaneModelsTest, BasisThatNamesItsAtomsTakesModelsCutFromALaterResidue) {
    // The archive basis names its atoms by the files' residue numbers, from residue 2 on: a
    // model's cut is compared by those numbers too, not by its place in the cut.
    const std::vector<SilentStructure> three = structures(3, 2);
    for (const SilentStructure& s : three) work.write("single/" + s.tag + ".pdb", s.pdb());
    work.write("multi/three.pdb", modelsFile(three));
    // The later --PCA::basis sends this basis to named.npz, so `basis.basis` is empty here and the
    // exit status is what tells whether the run succeeded.
    const Run basis =
        basisOf("ens", "*.pdb", {"--PCA::basis", work.file("named.npz"), "--protein::start", "2"});
    ASSERT_EQ(basis.process.exitStatus, 0) << basis.process.err;
    // Both projections need the basis and the cut together: the start at residue 2 has to be given
    // again, or the decoys would have atoms that the basis lacks.
    const std::vector<std::string> cut = {"--PCA::basis", work.file("named.npz"),
                                          "--protein::start", "2"};
    const Run single = project("single", "*.pdb", cut);
    ASSERT_EQ(single.process.exitStatus, 0) << single.process.err;
    const std::vector<std::string> rows = rowsOf(single.table);
    ASSERT_EQ(rows.size(), 3u);
    std::vector<std::string> more = cut;
    more.insert(more.end(), {"--protein::models", "all"});
    const Run all = project("multi", "*.pdb", more);
    ASSERT_EQ(all.process.exitStatus, 0) << all.process.err;
    // A structure whose atoms do not match the basis is skipped with a message on this stream, so
    // an empty one shows that no model was taken for a mismatch.
    EXPECT_EQ(all.process.err, "");
    EXPECT_EQ(rowsOf(all.table),
              (std::vector<std::string>{renamed(rows[0], "three_m1"), renamed(rows[1], "three_m2"),
                                        renamed(rows[2], "three_m3")}));
}

// The eight structures are split five and three, and a.pdb comes before b.pdb, so the models come
// in the same order as the files s0 to s7. Keep that order when changing the split, as the two
// bases are compared as text.
TEST_F(KorvaneModelsTest, AnEnsembleOfModelsGivesTheBasisOfItsFiles) {
    const std::vector<SilentStructure> all = structures(8, 0);
    work.write("models/a.pdb", modelsFile({all.begin(), all.begin() + 5}));
    work.write("models/b.pdb", modelsFile({all.begin() + 5, all.end()}));
    const Run files = basisOf("ens", "*.pdb");
    const Run models = basisOf("models", "*.pdb", {"--protein::models", "all"});
    ASSERT_EQ(files.process.exitStatus, 0) << files.process.err;
    ASSERT_EQ(models.process.exitStatus, 0) << models.process.err;
    // Guards the comparison below: two runs that wrote no basis would both give an empty string
    // and compare equal.
    EXPECT_FALSE(files.basis.empty());
    EXPECT_EQ(models.basis, files.basis);
}

TEST_F(KorvaneModelsTest, ShardsSliceTheModelsAcrossFiles) {
    const std::vector<SilentStructure> all = structures(5, 1);
    work.write("multi/a.pdb", modelsFile({all[0], all[1], all[2]}));
    work.write("multi/b.pdb", modelsFile({all[3], all[4]}));
    const std::vector<std::string> models = {"--protein::models", "all"};
    const Run whole = project("multi", "*.pdb", models);
    ASSERT_EQ(whole.process.exitStatus, 0) << whole.process.err;
    const std::vector<std::string> rows = rowsOf(whole.table);
    ASSERT_EQ(rows.size(), 5u);
    // Row 3 is the first model of the second file: the rows follow the files and then their
    // models, and the numbers start again in b.pdb.
    EXPECT_EQ(rows[3].substr(0, 5), "b_m1,");
    // 5 models in 3 slices: 2, 2 and 1, the second across the two files.
    const std::vector<std::vector<std::string>> expected = {
        {rows[0], rows[1]}, {rows[2], rows[3]}, {rows[4]}};
    // Shards count from 0, so the runs are 0/3, 1/3 and 2/3. The middle one must give a_m3 and
    // b_m1, which slicing by whole files could not.
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> more = models;
        more.push_back("--run::shard");
        more.push_back(std::to_string(i) + "/3");
        const Run shard = project("multi", "*.pdb", more);
        ASSERT_EQ(shard.process.exitStatus, 0) << shard.process.err;
        EXPECT_EQ(rowsOf(shard.table), expected[static_cast<std::size_t>(i)]) << i;
    }
}

// "First" is among the refused values because the key's values are compared with their case. The
// message must name the option and quote the value as it was given.
TEST_F(KorvaneModelsTest, AnotherValueOfTheModelsKeyIsRefusedBeforeAnyWork) {
    work.write("multi/three.pdb", modelsFile(structures(3, 2)));
    for (const std::string value : {"every", "First"}) {
        SCOPED_TRACE("value \"" + value + "\"");
        const Run r = project("multi", "*.pdb", {"--protein::models", value});
        EXPECT_NE(r.process.exitStatus, 0);
        EXPECT_NE(r.process.err.find("stopped while reading the option protein::models"),
                  std::string::npos)
            << r.process.err;
        EXPECT_NE(r.process.err.find("protein::models must be \"first\" or \"all\", not \"" +
                                     value + "\""),
                  std::string::npos)
            << r.process.err;
        // run() deleted any earlier table, so an empty string shows that the refused run wrote no
        // results.
        EXPECT_EQ(r.table, "");
    }
    // The usage gives the key with its default.
    const test::ProcessResult help = test::runProcess({KORVANE_EXECUTABLE, "--help"});
    EXPECT_NE(help.out.find("  --protein::models "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("default: first\n"), std::string::npos) << help.out;
}

TEST_F(KorvaneModelsTest, MMCIFFilesGiveTheRowsAndTheBasisOfTheirPdbForms) {
    // GTEST_SKIP returns from the test, so none of the conversions below is tried with an empty
    // program path.
    if (gemmiPath().empty()) GTEST_SKIP() << "gemmi is not installed";
    const std::vector<SilentStructure> decoys = structures(3, 2);
    for (const SilentStructure& s : decoys) {
        work.write("pdb/" + s.tag + ".pdb", s.pdb());
        convert("pdb/" + s.tag + ".pdb", "cif/" + s.tag + ".cif");
    }
    // Covers the .mmcif ending, with a file made from an mmCIF file instead of a PDB file. Its PDB
    // twin below has the same stem, because the tables are compared whole, names included.
    convert("cif/" + decoys[0].tag + ".cif", "cif/" + decoys[0].tag + "-again.mmcif");
    work.write("pdb/" + decoys[0].tag + "-again.pdb", decoys[0].pdb());
    // A gzipped mmCIF file; its twin is a plain "-gz.pdb", so the row's name must come out without
    // either ending, .cif or .gz.
    work.write("cif/" + decoys[1].tag + "-gz.cif.gz",
               test::gzipped(test::readFile(work.file("cif/" + decoys[1].tag + ".cif"))));
    work.write("pdb/" + decoys[1].tag + "-gz.pdb", decoys[1].pdb());
    work.write("multi/three.pdb", modelsFile(decoys));
    convert("multi/three.pdb", "multicif/three.cif");
    for (const SilentStructure& s : structures(8, 0))
        convert("ens/" + s.tag + ".pdb", "enscif/" + s.tag + ".cif");

    for (const std::string threads : {"1", "3"}) {
        SCOPED_TRACE("threads " + threads);
        const std::vector<std::string> t = {"--run::threads", threads};
        // The filter is "*" because the cif folder mixes .cif, .mmcif and .cif.gz files, which a
        // single ending would not match.
        const Run pdb = project("pdb", "*", t);
        const Run cif = project("cif", "*", t);
        ASSERT_EQ(pdb.process.exitStatus, 0) << pdb.process.err;
        ASSERT_EQ(cif.process.exitStatus, 0) << cif.process.err;
        // Three decoys, the "-again" copy and the "-gz" copy make five rows. The count keeps the
        // equality below from passing on two empty tables.
        EXPECT_EQ(rowsOf(pdb.table).size(), 5u);
        EXPECT_EQ(cif.table, pdb.table);
        std::vector<std::string> all = {"--protein::models", "all", "--run::threads", threads};
        const Run models = project("multi", "*", all);
        const Run cifModels = project("multicif", "*", all);
        ASSERT_EQ(cifModels.process.exitStatus, 0) << cifModels.process.err;
        EXPECT_EQ(rowsOf(cifModels.table).size(), 3u);
        EXPECT_EQ(cifModels.table, models.table);
    }
    const Run files = basisOf("ens", "*.pdb");
    const Run cif = basisOf("enscif", "*.cif");
    ASSERT_EQ(cif.process.exitStatus, 0) << cif.process.err;
    EXPECT_FALSE(files.basis.empty());
    // The bases are compared as text, so the coordinates read from mmCIF must give the same digits
    // as those read from PDB.
    EXPECT_EQ(cif.basis, files.basis);
    // A chain chosen from mmCIF files as from PDB files.
    const Run chainPdb = project("pdb", "*", {"--protein::chain", "A"});
    const Run chainCif = project("cif", "*", {"--protein::chain", "A"});
    ASSERT_EQ(chainCif.process.exitStatus, 0) << chainCif.process.err;
    EXPECT_EQ(chainCif.table, chainPdb.table);
}

// The same folder, two good files and a damaged one, is used in both roles: as decoys the bad file
// costs its own row, as an ensemble it stops the run.
TEST_F(KorvaneModelsTest, ADamagedMMCIFFileIsSkippedWithItsReasonAndEndsAnEnsemble) {
    const std::vector<SilentStructure> decoys = structures(2, 2);
    for (const SilentStructure& s : decoys) work.write("mixed/" + s.tag + ".pdb", s.pdb());
    // A row of the atom table cut short: the loop's values do not fill its columns.
    const std::string damaged =
        "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.Cartn_x\n"
        "ATOM 1 1.0\nATOM 2\n";
    // Three columns and five values: the second row lacks its Cartn_x.
    work.write("mixed/bad.cif", damaged);
    const Run r = project("mixed", "*");
    // The run still succeeds, since s2 and s3 were projected.
    ASSERT_EQ(r.process.exitStatus, 0) << r.process.err;
    EXPECT_EQ(rowsOf(r.table).size(), 2u);
    const std::string path = work.file("mixed/bad.cif");
    const std::string skipped =
        "SKIPPED: " + path + "\nIllegalArgumentException: " + path + ": line ";
    // The two streams are joined, so this check does not depend on which of them carries the
    // message. The expected text stops after "line ", leaving the line's number open.
    EXPECT_NE((r.process.out + r.process.err).find(skipped), std::string::npos)
        << r.process.out << r.process.err;

    const Run e = basisOf("mixed", "*");
    EXPECT_NE(e.process.exitStatus, 0);
    EXPECT_NE(e.process.err.find("stopped while reading the ensemble file " + path),
              std::string::npos)
        << e.process.err;
    EXPECT_NE(e.process.err.find("IllegalArgumentException: " + path + ": line "),
              std::string::npos)
        << e.process.err;
    // The run stopped while reading the ensemble, so there must be no basis file, not even one
    // made from the two good structures.
    EXPECT_EQ(e.basis, "");
}

TEST_F(KorvaneModelsTest, SelectionsTheMMCIFReaderCannotMakeAreRefusedBeforeAnyWork) {
    // The table has no coordinate columns. The expected messages concern the options and this
    // path, so they have to come before any coordinates are needed.
    work.write("cif/x.cif", "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\nATOM 1\n");
    const std::string path = work.file("cif/x.cif");
    // Each case pairs the options with the message they must cause. The messages repeat the value
    // given and the file's path, so that a user can tell which file of the folder rules the
    // selection out.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--protein::chain", "A,B"},
         "protein::chain \"A,B\" names several chains, and the mmCIF file " + path +
             " is read by one chain at a time: choose one"},
        {{"--protein::hydrogens", "drop"},
         "protein::hydrogens \"drop\" is not applied to the mmCIF file " + path},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        const Run r = project("cif", "*", c.first);
        EXPECT_NE(r.process.exitStatus, 0);
        EXPECT_NE(r.process.err.find(c.second), std::string::npos) << r.process.err;
        // A refusal must leave no table, not even one holding just the header.
        EXPECT_EQ(r.table, "");
    }
}

}  // namespace
