// End-to-end runs of the Korvane executable on the bundled example and on small variations of
// it: console messages, the results table, the PCA results report, exit statuses, and the
// numbers against an independent computation (example/check_example.py, committed with its
// output in example/expected/).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/StructureFixtures.h"
#include "support/TestSupport.h"

namespace {

// KORVANE_SOURCE_DIR is a string literal supplied by the build. The three paths below are built
// from c_example at start-up, in order of definition, so it has to stay ahead of them.
const std::string c_example = std::string(KORVANE_SOURCE_DIR) + "/example";
const std::string c_ensemble = c_example + "/ensemble";
const std::string c_decoys = c_example + "/decoys";
const std::string c_scores = c_example + "/scores.sc";

using test::lines;

// Splits a line at its commas, with no notion of quoting. Empty cells in the middle survive as
// empty strings, and an empty line gives an empty vector, so callers that use front() or index 0
// need a non-empty line.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) out.push_back(field);
    // getline reports no further field once the text after the last comma is empty, so "a,b,"
    // would come back as two fields. The added empty string makes it three, which the tests that
    // count columns rely on.
    if (!line.empty() && line.back() == ',') out.push_back("");
    return out;
}

// The decoys that are projected, in the table's order: every entry whose name contains
// "output", sorted by path, without the one with missing residues.
const std::vector<std::string>& projectedDecoys() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid and callers can index it repeatedly at no cost.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        // The zero-padded number makes the numeric order the same as the path order: decoy_02
        // comes before decoy_10, as it does in the sorted listing.
        for (int i = 1; i <= 26; ++i) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "decoy_%02d.output", i);
            n.push_back(buffer);
        }
        // "moved" sorts after "decoy", so these go last. With the 26 above they make the 29
        // structures of the console summary.
        for (const char* m : {"moved_ens_03.output", "moved_ens_11.output", "moved_ens_17.output"})
            n.push_back(m);
        return n;
    }();
    return names;
}

using test::caChain;

// The score file's header with the columns in the order the reader takes them.
const std::string c_scoreHeader =
    "SCORE: total_score dslf_ca_dih dslf_cs_ang dslf_ss_dih dslf_ss_dst fa_atr fa_dun "
    "fa_intra_rep fa_pair fa_rep fa_sol hbond_bb_sc hbond_lr_bb hbond_sc hbond_sr_bb omega "
    "p_aa_pp pro_close rama ref description\n";

// A record with the given total, 19 constant values for the columns between total_score and
// description in c_scoreHeader, and the name. Adding a column to one means adding it to the other.
// The total is taken as text so that a test states exactly what the file holds.
std::string scoreRecord(const std::string& total, const std::string& name) {
    return "SCORE: " + total +
           " 0.0 0.0 0.0 0.0 -120.5 30.25 0.5 -4.0 12.0 60.0 -1.0 -2.0 -3.0 -4.5 1.5 -2.5 0.25 "
           "-5.0 8.0 " +
           name + "\n";
}

// googletest builds a new fixture object for each test, so each one starts with its own work
// directory. Within a test, however, several runs share that directory, and a later run replaces
// the table of an earlier one.
class KorvaneRunTest : public ::testing::Test {
protected:
    // Takes the arguments by value because the executable's path is put in front of them. The
    // indices that tests use to edit an argument list therefore count without the executable.
    test::ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), KORVANE_EXECUTABLE);
        return test::runProcess(args, work.path());
    }

    // The example's full run: compute, save, cut to 3 components, report, project, score.
    std::vector<std::string> fullRunArgs() const {
        // Tests edit the resulting list by position: they expect "--PCA::dim" and its value at
        // indices 4 and 5, and the score file option and its path as the last two entries. A
        // change to the order in test::exampleArgs has to be followed there.
        test::ExampleRun example;
        example.basis = work.file("basis.txt");
        example.resultsFile = work.file("report.csv");
        example.outputDir = work.path();
        return test::exampleArgs(example);
    }

    // Reads the file anew on every call. A test that compares two runs has to keep the first text
    // in a variable before starting the second.
    std::string table() const { return test::readFile(work.file("PCA_Projection_Results.csv")); }

    test::TempDir work;
};

// Compares both streams as whole strings, so an additional, missing or reordered message fails the
// test, not just a changed one.
TEST_F(KorvaneRunTest, FullRunWritesTheExactConsoleMessagesInOrder) {
    test::ProcessResult r = run(fullRunArgs());
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::string expected =
        "Getting Basis Data...\n"
        "Reading PDB Files...\n"
        "Stripping PDB Files...\n"
        "Calculating Basis...\n"
        "Saving Basis File...\n"
        "SAVED Basis File: " +
        work.file("basis.txt") +
        "\n"
        "Loaded Basis Data\n"
        "Variance explained: PC1 78.6%, PC2 16.3%, PC3 3.3%; first 3: 98.2%\n"
        "Recording PCA Results...\n"
        "Finished Recording PCA Results\n"
        "Reading in PDBs to Plot...\n"
        "Creating Results file...\n"
        "output: " +
        work.file("PCA_Projection_Results.csv") + "\n";
    // The messages of one structure stay together: its "ploted" line, then the line about its
    // score. decoy_13 has no score, so it contributes the first line alone, and its warning is
    // expected on the error stream instead.
    for (const std::string& name : projectedDecoys()) {
        expected += "ploted: " + c_decoys + "/" + name + ".pdb\n";
        if (name != "decoy_13.output") expected += ">>Total Score Copied for " + name + "\n";
    }
    // 30 entries were taken and gap_decoy was refused, which leaves 29. The second count is
    // relative to those 29, and decoy_13 brings it down to 28.
    expected +=
        "Projected 29 of 30 structures\n"
        "Scores found for 28 of 29 structures\n"
        "Done!\n";
    EXPECT_EQ(r.out, expected);
    // The order follows the listing: decoy_13 is reached before gap_decoy. Three coordinates per
    // atom give 120 * 3 = 360 against 128 * 3 = 384, so the structure lacks eight atoms, as many
    // as two residues of N, CA, C and O have.
    EXPECT_EQ(
        r.err,
        ">>WARNING: Could not find score for decoy_13.output\n"
        "SKIPPED: " +
            c_decoys +
            "/gap_decoy.output.pdb\n"
            "IllegalArgumentException: gap_decoy.output: 360 coordinates (120 atoms), the basis "
            "has 384 (128 atoms); the basis names no atoms to compare (a text basis records none): "
            "check protein::residues, protein::start, protein::end and "
            "protein::hydrogens against the basis's run, and that the structure is "
            "of the basis's protein\n");
}

TEST_F(KorvaneRunTest, TableHasHeaderScoresAndNanForTheMissingScore) {
    ASSERT_EQ(run(fullRunArgs()).exitStatus, 0);
    std::vector<std::string> rows = lines(table());
    // Has to be an ASSERT: the loop below indexes rows by the list of decoys and would read past
    // the end of a shorter table.
    ASSERT_EQ(rows.size(), projectedDecoys().size() + 1);
    EXPECT_EQ(rows[0], "filename,PC1,PC2,PC3,Score");
    for (std::size_t i = 0; i < projectedDecoys().size(); ++i) {
        std::vector<std::string> f = fields(rows[i + 1]);
        ASSERT_EQ(f.size(), 5u) << rows[i + 1];
        EXPECT_EQ(f[0], projectedDecoys()[i]);
    }
    // decoy_01's total score is the first record of the score file.
    EXPECT_EQ(fields(rows[1])[4], "-92.8010000000000019");
    // Row 0 is the header, so decoy_NN stands at row NN. A missing score is written as "nan" and
    // the row still has five fields.
    EXPECT_EQ(fields(rows[13])[0], "decoy_13.output");
    EXPECT_EQ(fields(rows[13])[4], "nan");
    // gap_decoy has "output" in its name and is therefore picked up for projection, but a
    // structure that is refused leaves no row behind, not even one with empty cells.
    EXPECT_EQ(table().find("gap_decoy"), std::string::npos);
    EXPECT_EQ(table().find("reference"), std::string::npos);
}

// Every component agrees with the independent computation up to its sign.
void expectEqualUpToSign(const std::vector<std::vector<double>>& actual,
                         const std::vector<std::vector<double>>& expected, double tolerance) {
    // A failed ASSERT leaves this function only, and the calling test goes on. The loop below also
    // needs at least one expected row, because it takes the number of components from the first.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < expected.front().size(); ++k) {
        // A principal axis is defined only up to its direction, so two correct computations may
        // differ by the sign of a whole column. One sign is chosen per component and then kept for
        // the remaining rows, so a sign that changes from row to row still fails.
        double sign = 0.0;
        for (std::size_t j = 0; j < expected.size(); ++j) {
            // The sign is taken from a row whose expected value is clearly away from zero, since
            // rounding could flip a tiny one. With 2.0 expected and -2.0 found the product is
            // negative, the sign becomes -1, and a later 0.5 is compared as -0.5.
            if (sign == 0.0 && std::abs(expected[j][k]) > 1e-3) {
                sign = (actual[j][k] * expected[j][k] < 0) ? -1.0 : 1.0;
            }
            EXPECT_NEAR(sign * actual[j][k], expected[j][k], tolerance)
                << "row " << j << " PC" << k + 1;
        }
    }
}

// Converts `count` cells of every row, starting at cell `first`; passing 1 and 3 skips the name
// and takes PC1 to PC3. A row that is too short throws from at() and a cell that is no number
// throws from stod, so bad output ends the test as a failure instead of being read as zero.
std::vector<std::vector<double>> numbers(const std::vector<std::string>& rows, std::size_t first,
                                         std::size_t count) {
    std::vector<std::vector<double>> out;
    for (const std::string& row : rows) {
        std::vector<std::string> f = fields(row);
        std::vector<double> v;
        for (std::size_t i = first; i < first + count; ++i) v.push_back(std::stod(f.at(i)));
        out.push_back(v);
    }
    return out;
}

TEST_F(KorvaneRunTest, ProjectionsAndSingularValuesMatchAnIndependentComputation) {
    ASSERT_EQ(run(fullRunArgs()).exitStatus, 0);
    std::vector<std::string> expectedRows =
        lines(test::readFile(c_example + "/expected/projections.csv"));
    std::vector<std::string> actualRows = lines(table());
    // Both files begin with a header, which has to go before the conversion because stod throws on
    // "PC1".
    expectedRows.erase(expectedRows.begin());
    actualRows.erase(actualRows.begin());
    expectEqualUpToSign(numbers(actualRows, 1, 3), numbers(expectedRows, 1, 3), 1e-6);
    // Rigidly moved copies of ensemble members project like the members themselves.
    std::vector<std::string> report = lines(test::readFile(work.file("report.csv")));
    // The header, the row of singular values and one row for each of the 20 ensemble members.
    ASSERT_EQ(report.size(), 22u);
    EXPECT_EQ(report[0], "Name,PC1,PC2,PC3");
    std::vector<double> expectedSingular;
    // The file's first line holds nothing but numbers, with no label in front. The loop runs over
    // the vector that fields returns by value, which lives until the loop ends even though the
    // text it was split from does not.
    for (const std::string& v :
         fields(lines(test::readFile(c_example + "/expected/singular_values.csv"))[0]))
        expectedSingular.push_back(std::stod(v));
    std::vector<std::string> sDiag = fields(report[1]);
    ASSERT_EQ(sDiag.size(), 4u);
    EXPECT_EQ(sDiag[0], "sDiag Values");
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(std::stod(sDiag[k + 1]), expectedSingular[k], 1e-6);
    // Looks a row up by its name and returns its three components. An ASSERT cannot be used in a
    // lambda that returns a value, so a missing name is recorded with ADD_FAILURE and zeros are
    // returned to let the comparison go on.
    auto rowOf = [&](const std::vector<std::string>& rows, const std::string& name) {
        for (const std::string& row : rows)
            if (fields(row)[0] == name) return numbers({row}, 1, 3)[0];
        ADD_FAILURE() << name << " not found";
        return std::vector<double>(3, 0.0);
    };
    // Both rows come from the same run and thus the same axes, so they are compared directly,
    // without settling a sign first. The moved copy is looked up in the projection table and the
    // original in the basis report.
    for (const char* member : {"03", "11", "17"}) {
        std::vector<double> moved =
            rowOf(actualRows, std::string("moved_ens_") + member + ".output");
        std::vector<double> original = rowOf(report, std::string("ens_") + member + ".output");
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(moved[k], original[k], 5e-3) << member;  // files keep 3 decimals
    }
}

// The comparison is of the table's text, so the saved basis has to carry its numbers precisely
// enough for every printed digit to come out the same.
TEST_F(KorvaneRunTest, SecondRunWithTheSavedBasisWritesTheSameTable) {
    ASSERT_EQ(run(fullRunArgs()).exitStatus, 0);
    // Copied before the second run, which writes its table to the same path.
    std::string first = table();
    test::ExampleRun loaded;
    loaded.ensemble = "";
    loaded.basis = work.file("basis.txt");
    test::ProcessResult r = run(test::exampleArgs(loaded));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // The first two messages follow each other directly, with nothing about reading PDB files or
    // calculating in between: the basis came from the file.
    EXPECT_EQ(lines(r.out)[0], "Getting Basis Data...");
    EXPECT_EQ(lines(r.out)[1], "Loaded Basis Data");
    EXPECT_EQ(table(), first);
}

TEST_F(KorvaneRunTest, DamagedScoreRecordIsWarnedAboutOnceAndTheOtherScoresJoinTheirRows) {
    // The first record's total score made unreadable: its decoy has no score, the others do.
    std::string scores = test::readFile(c_scores);
    // The match starts at the newline. One newline, six characters of "SCORE:" and four spaces
    // make 11, so first + 11 is the minus sign of "-92.801", which is seven characters long. The
    // replacement has seven as well, so nothing after it on the line moves.
    const std::size_t first = scores.find("\nSCORE:    -92.801");
    ASSERT_NE(first, std::string::npos);
    scores.replace(first + 11, 7, "  bad  ");
    const std::string damaged = work.file("damaged.sc");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program reads it.
    std::ofstream(damaged) << scores;
    std::vector<std::string> args = fullRunArgs();
    // The score file's path is the last argument of the full run.
    args.back() = damaged;
    const test::ProcessResult r = run(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string warning = "total_score \"bad\" is not a number; record skipped";
    const std::size_t at = r.err.find(warning);
    ASSERT_NE(at, std::string::npos) << r.err;
    // A second search from just behind the first match has to find nothing; together the two
    // searches show that the warning appears exactly once.
    EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(">>WARNING: Could not find score for decoy_01.output\n"),
              std::string::npos)
        << r.err;
    const std::vector<std::string> rows = lines(table());
    ASSERT_GT(rows.size(), 2u);
    // rfind with position 0 can match at the start of the string only, so this is a prefix test.
    EXPECT_EQ(rows[1].rfind("decoy_01.output,", 0), 0u) << rows[1];
    EXPECT_EQ(fields(rows[1]).back(), "nan");
    EXPECT_NE(fields(rows[2]).back(), "nan");
}

TEST_F(KorvaneRunTest, WithoutScoreFileRowsHaveNoScoreField) {
    std::vector<std::string> args = fullRunArgs();
    // Drops the score file option together with its path, the last two arguments.
    args.resize(args.size() - 2);
    ASSERT_EQ(run(args).exitStatus, 0);
    std::vector<std::string> rows = lines(table());
    EXPECT_EQ(rows[0], "filename,PC1,PC2,PC3,Score");
    // The header keeps its Score column, but the rows stop after PC3: one name and three values.
    // An empty cell for the score would show up as a fifth field, because fields counts a trailing
    // one.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(fields(rows[i]).size(), 4u) << rows[i];
        EXPECT_NE(rows[i].back(), ',');
    }
}

TEST_F(KorvaneRunTest, FullBasisRowsCarryOneValuePerSingularValue) {
    // 20 structures of 128 backbone atoms: 20 singular values but 384 axes.
    std::vector<std::string> args = fullRunArgs();
    // Removes the option and its value in one step. Leaving either behind would change how the
    // rest of the list is read.
    args.erase(args.begin() + 4, args.begin() + 6);  // no PCA::dim
    ASSERT_EQ(run(args).exitStatus, 0);
    std::vector<std::string> rows = lines(table());
    std::vector<std::string> header = fields(rows[0]);
    // The file name, 20 components and the score. Index 0 is the file name, so index 20 is PC20.
    ASSERT_EQ(header.size(), 22u);
    EXPECT_EQ(header[20], "PC20");
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(fields(rows[i]).size(), 22u) << rows[i];
    // The report of the full basis carries all 20 singular values, then empty cells up to K.
    std::vector<std::string> sDiag = fields(lines(test::readFile(work.file("report.csv")))[1]);
    std::vector<std::string> expected =
        fields(lines(test::readFile(c_example + "/expected/singular_values.csv"))[0]);
    ASSERT_EQ(expected.size(), 20u);
    // The report is as wide as the coordinates, 128 * 3 = 384, plus the label, although there are
    // only 20 values to put in it. The count depends on fields adding the empty cell after the
    // last comma.
    ASSERT_EQ(sDiag.size(), 1u + 384u);
    for (std::size_t k = 0; k < 20; ++k)
        EXPECT_NEAR(std::stod(sDiag[k + 1]), std::stod(expected[k]), 1e-6);
    // The label is at 0 and the values at 1 to 20, so this is the first cell after the last
    // singular value.
    EXPECT_EQ(sDiag[21], "");
}

TEST_F(KorvaneRunTest, NoComponentsLeavesNameAndScoreUnderTheirHeaders) {
    std::vector<std::string> args = fullRunArgs();
    // Index 5 is the value that follows the option. The assertion after it confirms that the
    // option is where this edit assumes, so a reordered argument list stops the test before the
    // run.
    args[5] = "0";  // PCA::dim
    ASSERT_EQ(args[4], "--PCA::dim");
    ASSERT_EQ(run(args).exitStatus, 0);
    std::vector<std::string> rows = lines(table());
    // With no components the PC columns vanish altogether instead of leaving empty cells, and the
    // score moves up to directly follow the name.
    EXPECT_EQ(rows[0], "filename,Score");
    EXPECT_EQ(rows[1], "decoy_01.output,-92.8010000000000019");
}

TEST_F(KorvaneRunTest, WithoutDataDirTheRunEndsAfterTheBasis) {
    // The basis is built from CA atoms here, so the shares of variance differ from those of the
    // full run. No basis file is named either, and the expected output accordingly has no lines
    // about saving one.
    test::ProcessResult r = run({"--PCA::files", c_ensemble, "--protein::residues", "CA"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out,
              "Getting Basis Data...\nReading PDB Files...\nStripping PDB Files...\n"
              "Calculating Basis...\nLoaded Basis Data\n"
              "Variance explained: PC1 80.0%, PC2 15.3%, PC3 2.8%, PC4 1.0%, PC5 0.4%; first 5: "
              "99.5%\n"
              "Done!\n");
    // A stream opened on a file that does not exist is not good(), so this checks that no table
    // was created.
    EXPECT_FALSE(std::ifstream(work.file("PCA_Projection_Results.csv")).good());
}

TEST_F(KorvaneRunTest, ArgumentFileGivesTheSameRunAsTheCommandLine) {
    // The text covers what a file allows beyond the command line: a comment on its own line, a
    // comment behind a value, and blanks after the commas of a list. It names no output::dir, and
    // the table is still found in the work directory.
    std::string argsFile = work.write("run.args",
                                      "# the example, from a file\n"
                                      "--PCA::files " +
                                          c_ensemble +
                                          "\n"
                                          "--PCA::dim 3\n"
                                          "--protein::start 26\n--protein::end 57\n"
                                          "--protein::residues N, CA, C, O   # backbone\n"
                                          "--data::dir " +
                                          c_decoys +
                                          "\n"
                                          "--protein::rosetta::score_file " +
                                          c_scores + "\n");
    ASSERT_EQ(run({"@" + argsFile}).exitStatus, 0);
    // Kept now because the run from the command line overwrites the table.
    std::string fromFile = table();
    ASSERT_EQ(run(fullRunArgs()).exitStatus, 0);
    EXPECT_EQ(fromFile, table());
}

// The parameters are shared by all tests of the suite and exist independently of a fixture, so
// they cannot contain the path of a work directory that is created per test. "@W" stands in for it
// until the test body runs.
struct FailureCase {
    const char* label;
    std::vector<std::string> args;  // "@W" is replaced by the work directory
    const char* headline;           // first line of the report on the error stream
};
// googletest finds this overload through the namespace of FailureCase, so it has to stay beside
// the type. Failures then show the label instead of a dump of the object's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

// Takes run() and the work directory from the fixture and GetParam() from the interface.
class KorvaneFailureTest : public KorvaneRunTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(KorvaneFailureTest, EndsWithStatus6AndTheExceptionsReport) {
    std::vector<std::string> args = GetParam().args;
    std::string headline = GetParam().headline;
    // In an argument the marker counts at the very beginning only, so "@W/none.txt" becomes a path
    // below the work directory and an "@" elsewhere is left alone.
    for (std::string& a : args) {
        if (a.compare(0, 2, "@W") == 0) a = work.path() + a.substr(2);
    }
    // In a headline the marker may stand anywhere, as in "File @W/none.txt does not exist", but
    // one occurrence is replaced. A headline that names the directory twice would need a loop.
    std::size_t at = headline.find("@W");
    if (at != std::string::npos) headline.replace(at, 2, work.path());
    test::ProcessResult r = run(args);
    EXPECT_EQ(r.exitStatus, 6) << r.out << r.err;
    // The prefix and the newline enclose the headline, so the message has to match to its last
    // character and not merely begin the same way.
    EXPECT_NE(r.err.find("what():  " + headline + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Done!"), std::string::npos);
}
// From the fourth case on, the arguments name an ensemble that exists, so that the run can fail at
// nothing but the path or value the label names. The 21 of the last case is the smallest dimension
// above the 20 components. Headlines are plain C strings, so a path in one is joined from the
// KORVANE_SOURCE_DIR literal instead of from the string constants above.
INSTANTIATE_TEST_SUITE_P(
    Cases, KorvaneFailureTest,
    ::testing::Values(
        FailureCase{"noBasisAtAll", {"--PCA::dim", "3"}, "IllegalArgumentException: PCA::basis"},
        FailureCase{"missingBasisFile",
                    {"--PCA::basis", "@W/none.txt"},
                    "IllegalArgumentException: File @W/none.txt does not exist"},
        FailureCase{"missingEnsembleDir",
                    {"--PCA::files", "@W/none"},
                    "IllegalStateException: Directory does not exist"},
        FailureCase{
            "missingDataDir",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--data::dir", "@W/none"},
            "IllegalStateException: Directory does not exist"},
        FailureCase{
            "missingScoreFile",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--data::dir", c_decoys,
             "--output::dir", "@W", "--protein::rosetta::score_file", "@W/none.sc"},
            "IllegalArgumentException: File @W/none.sc does not exist"},
        FailureCase{
            "missingOutputDir",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--data::dir", c_decoys,
             "--output::dir", "@W/none"},
            "IOException: Could not create @W/none/PCA_Projection_Results.csv: No such file "
            "or directory"},
        FailureCase{"outputDirIsAFile",
                    {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--data::dir",
                     c_decoys, "--output::dir", c_scores},
                    "IllegalArgumentException: output::dir " KORVANE_SOURCE_DIR
                    "/example/scores.sc is not a directory"},
        FailureCase{"reportInMissingDir",
                    {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::results_file",
                     "@W/none/report.csv"},
                    "IOException: Could not create @W/none/report.csv: No such file or directory"},
        FailureCase{"basisInMissingDir",
                    {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::basis",
                     "@W/none/basis.txt"},
                    "IOException: Could not create @W/none/basis.txt: No such file or directory"},
        FailureCase{
            "dimAboveComponents",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::dim", "21"},
            "IllegalArgumentException: PCA::dim 21 is above the 20 components of the basis"}));

TEST_F(KorvaneRunTest, TableThatCannotBeWrittenIsReported) {
    // A cap on the size of written files makes the table's writes fail as a full disk does.
    test::ProcessResult r =
        test::runProcess({KORVANE_EXECUTABLE, "--PCA::files", c_ensemble, "--protein::residues",
                          "CA", "--data::dir", c_decoys, "--output::dir", work.path()},
                         work.path(), /*fileSizeLimit=*/300);
    // The failed write has to end the run with the same status as the other failures and without
    // "Done!", although the basis was computed successfully.
    EXPECT_EQ(r.exitStatus, 6) << r.err;
    EXPECT_EQ(r.out.find("Done!"), std::string::npos);
    // The table is written under a temporary name ending in ".partial", part of which varies.
    // maskPartialNames puts "*" in its place so that the message can be compared as constant text.
    EXPECT_NE(test::maskPartialNames(r.err).find("IOException: Could not write " +
                                                 work.file("PCA_Projection_Results.csv") +
                                                 ".*.partial: File too large\n"),
              std::string::npos)
        << r.err;
}

// --------------------------------------------------------------------------- small runs
// Runs on a handful of tiny structures written for the test, each showing one rule of the
// driver that the bundled example cannot isolate.

class KorvaneSmallRunTest : public KorvaneRunTest {
protected:
    // Three structures of six residues, all of them ensemble members and projected alike.
    std::string writeThreeStructures() {
        // The first letter's character code serves as the seed, so the three chains get different
        // seeds and the same ones on every run.
        for (const char* name : {"a.output.pdb", "b.output.pdb", "c.output.pdb"})
            work.write(std::string("set/") + name, caChain(6, static_cast<std::uint64_t>(name[0])));
        return work.file("set");
    }

    // The basis of `dir` computed from CA atoms and `dir` projected, optionally with scores
    // and further options.
    test::ProcessResult runOn(const std::string& dir, const std::string& scoreFile = "",
                              const std::vector<std::string>& more = {}) {
        // The directory serves both as the ensemble and as the data to project, so every score
        // test gets by with one small set of files. The report always goes to the place where
        // reportLabels looks for it.
        std::vector<std::string> args = {
            "--PCA::files",  dir,        "--protein::residues", "CA",
            "--data::dir",   dir,        "--PCA::results_file", work.file("report.csv"),
            "--output::dir", work.path()};
        // An empty path leaves the option out altogether, which is a run without scores, not a run
        // with an unreadable score file.
        if (!scoreFile.empty()) {
            args.push_back("--protein::rosetta::score_file");
            args.push_back(scoreFile);
        }
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    }

    // The last field of each data row, by the row's name.
    std::vector<std::pair<std::string, std::string>> scoreColumn() const {
        // Takes the last cell of a row, which is the score only if the run was given a score file.
        // Without one the rows end after the components, and this would return the last of them.
        std::vector<std::pair<std::string, std::string>> out;
        std::vector<std::string> rows = lines(table());
        for (std::size_t i = 1; i < rows.size(); ++i) {
            std::vector<std::string> f = fields(rows[i]);
            out.emplace_back(f.front(), f.back());
        }
        return out;
    }

    std::vector<std::string> tableNames() const {
        std::vector<std::string> names;
        std::vector<std::string> rows = lines(table());
        for (std::size_t i = 1; i < rows.size(); ++i) names.push_back(fields(rows[i]).front());
        return names;
    }

    std::vector<std::string> reportLabels() const {
        std::vector<std::string> labels;
        std::vector<std::string> rows = lines(test::readFile(work.file("report.csv")));
        // Starts at 2 because the report has two rows ahead of the members: the header and the
        // singular values.
        for (std::size_t i = 2; i < rows.size(); ++i) labels.push_back(fields(rows[i]).front());
        return labels;
    }
};

using ScoreColumn = std::vector<std::pair<std::string, std::string>>;

// b.output is listed with -1.5 and later with -2.5, and the later one has to win. The records are
// not in the order of the rows, so a join by position would fail as well. The scores are exact
// binary fractions and print as written, unlike -92.801, which appears with its rounding digits.
TEST_F(KorvaneSmallRunTest, LaterRecordOfANameInTheScoreFileCounts) {
    const std::string dir = writeThreeStructures();
    const std::string scores = work.write(
        "twice.sc", c_scoreHeader + scoreRecord("-1.5", "b.output") +
                        scoreRecord("-7.25", "a.output") + scoreRecord("-2.5", "b.output") +
                        scoreRecord("-3.75", "c.output"));
    test::ProcessResult r = runOn(dir, scores);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(scoreColumn(),
              (ScoreColumn{{"a.output", "-7.25"}, {"b.output", "-2.5"}, {"c.output", "-3.75"}}));
    // A repeated name is accepted silently, without a warning.
    EXPECT_EQ(r.err, "");
}

// The second header must not be taken for a record, which would produce a warning about its
// total_score not being a number; the exact comparison of the error stream below would show it.
TEST_F(KorvaneSmallRunTest, TwoHeaderRecordsInARowThenARecordGiveExactlyThatRecord) {
    const std::string dir = writeThreeStructures();
    const std::string scores =
        work.write("headers.sc", "SEQUENCE: GGGGGG\n" + c_scoreHeader + c_scoreHeader +
                                     scoreRecord("-4.5", "b.output"));
    test::ProcessResult r = runOn(dir, scores);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // The structures without a record keep their rows, with nan and a warning each.
    EXPECT_EQ(scoreColumn(),
              (ScoreColumn{{"a.output", "nan"}, {"b.output", "-4.5"}, {"c.output", "nan"}}));
    EXPECT_EQ(r.err,
              ">>WARNING: Could not find score for a.output\n"
              ">>WARNING: Could not find score for c.output\n");
    EXPECT_NE(r.out.find(">>Total Score Copied for b.output\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(">>Total Score Copied for a.output"), std::string::npos) << r.out;
}

// An interface analysis's columns, and records named as a re-scoring run names them: b's one
// re-scored record joins it, c's two join none, and a's own record wins over its re-scored one.
const std::string c_rescored =
    "SEQUENCE: \n"
    "SCORE: total_score dG_separated I_sc description\n"
    "SCORE: -101.5 -21.25 -4.5 a.output\n"
    "SCORE: -102.5 -22.25 -5.5 a.output_0001\n"
    "SCORE: -103.5 -23.25 -6.5 b.output_0001\n"
    "SCORE: -104.5 -24.25 -7.5 c.output_0001\n"
    "SCORE: -105.5 -25.25 -8.5 c.output_0002\n";

TEST_F(KorvaneSmallRunTest, ChosenColumnAndReScoredNamesJoinAndTheSummarySaysHow) {
    const std::string dir = writeThreeStructures();
    const std::string scores = work.write("rescored.sc", c_rescored);
    // Both runs expect the same warning: whether c.output finds a record depends on the names
    // alone and not on the chosen column.
    const std::string ambiguous =
        ">>WARNING: Could not find score for c.output (2 records are named c.output_ and four "
        "digits; none is taken)\n";

    test::ProcessResult r =
        runOn(dir, scores, {"--protein::rosetta::score_column", "dG_separated"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(lines(table())[0], "filename,PC1,PC2,PC3,Score");
    // a.output takes its own record, -21.25, and not the -22.25 of a.output_0001. b.output has a
    // single re-scored record and takes its -23.25. c.output has two candidates, so neither is
    // used and it gets nan.
    EXPECT_EQ(scoreColumn(),
              (ScoreColumn{{"a.output", "-21.25"}, {"b.output", "-23.25"}, {"c.output", "nan"}}));
    EXPECT_EQ(r.err, ambiguous);
    // a and b make the 2 of 3, and b alone was found through a numbered name. The newline in front
    // makes sure that the message starts its own line.
    EXPECT_NE(r.out.find("\nScores found for 2 of 3 structures (column dG_separated), 1 of them by "
                         "a record named <name>_NNNN\n"),
              std::string::npos)
        << r.out;

    // The total, as without the option; the summary names no column.
    r = runOn(dir, scores);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // The same joins as before, now with the values of total_score: -101.5 from a's own record and
    // -103.5 from b.output_0001.
    EXPECT_EQ(scoreColumn(),
              (ScoreColumn{{"a.output", "-101.5"}, {"b.output", "-103.5"}, {"c.output", "nan"}}));
    EXPECT_EQ(r.err, ambiguous);
    EXPECT_NE(r.out.find("\nScores found for 2 of 3 structures, 1 of them by a record named "
                         "<name>_NNNN\n"),
              std::string::npos)
        << r.out;
}

// dG_sep is the beginning of the existing column dG_separated, so this also shows that a shortened
// name is not accepted as a match.
TEST_F(KorvaneSmallRunTest, ColumnTheHeaderLacksIsRefusedBeforeTheBasisListingItsNames) {
    const std::string dir = writeThreeStructures();
    const std::string scores = work.write("rescored.sc", c_rescored);
    test::ProcessResult r = runOn(dir, scores, {"--protein::rosetta::score_column", "dG_sep"});
    EXPECT_EQ(r.exitStatus, 6) << r.err;
    // The missing message shows that the column is checked before the costly part of the run, so a
    // misspelt name is reported early.
    EXPECT_EQ(r.out.find("Calculating Basis"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Korvane: stopped while reading the column dG_sep "
                         "(protein::rosetta::score_column) of the score file " +
                         scores + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("what():  IllegalArgumentException: " + scores +
                         ", line 2: the header has no column \"dG_sep\"; its columns: "
                         "total_score, dG_separated, I_sc, description\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::ifstream(work.file("PCA_Projection_Results.csv")).good());
}

TEST_F(KorvaneSmallRunTest, ScoreFileWithoutScorePrefixIsSaidOnceBeforeTheMissingScores) {
    const std::string dir = writeThreeStructures();
    const std::string scores = work.write(
        "bare.sc", "total_score description\n-1.5 a.output\n-2.5 b.output\n-3.5 c.output\n");
    test::ProcessResult r = runOn(dir, scores);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // The cause is stated first and once, followed by a warning per structure. The file still
    // counts as readable: the run succeeds and projects all three.
    EXPECT_EQ(r.err, ">>WARNING: " + scores +
                         ": no line begins with \"SCORE:\", so no score was read; a table of "
                         "scores needs \"SCORE:\" at the start of each line, its header's "
                         "included\n"
                         ">>WARNING: Could not find score for a.output\n"
                         ">>WARNING: Could not find score for b.output\n"
                         ">>WARNING: Could not find score for c.output\n");
}

TEST_F(KorvaneSmallRunTest, WithoutEndTheBasisEndsAtTheFirstStructuresLastResidue) {
    // The first structure in byte order is one residue shorter than the others.
    work.write("ens/a.output.pdb", caChain(5, 1));
    // These have six residues against the five of a.output.pdb. Since a.output.pdb comes first,
    // its last residue sets the end, and the sixth residue of the others is left out instead of
    // making the structures incompatible.
    for (const char* name : {"b.output.pdb", "c.output.pdb", "d.output.pdb"})
        work.write(std::string("ens/") + name, caChain(6, static_cast<std::uint64_t>(name[0])));
    test::ProcessResult r = run({"--PCA::files", work.file("ens"), "--protein::residues", "CA",
                                 "--PCA::results_file", work.file("report.csv")});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("Loaded Basis Data\n"), std::string::npos);
    // Five CA atoms of every structure: 15 coordinates, so 15 columns after the label.
    std::vector<std::string> report = lines(test::readFile(work.file("report.csv")));
    // Two leading rows and four members: the longer structures were cut to the common range, not
    // skipped.
    ASSERT_EQ(report.size(), 2u + 4u);
    // One column per coordinate, 5 * 3 = 15, even though four structures cannot give that many
    // singular values.
    EXPECT_EQ(fields(report[0]).size(), 1u + 15u);
    EXPECT_EQ(fields(report[0]).back(), "PC15");
}

class KorvaneListingRunTest : public KorvaneSmallRunTest {
protected:
    // Names whose byte order differs from a numeric, case-blind or extension-blind order;
    // "m_output" is one residue short and cannot be projected onto the basis.
    std::string writeMixedNames() {
        // Incremented before each use, so every file gets a different seed, from 21 to 28.
        std::uint64_t seed = 20;
        for (const char* name : {"Z.output.pdb", "a.output.pdb", "10.output.pdb", "9.output.pdb",
                                 "run_output", "a.pdb", "A.OUTPUT"})
            work.write(std::string("mixed/") + name, caChain(6, ++seed));
        // Matches the data directory's rule through "output", but not the ensemble's, which asks
        // for ".output". It therefore never influences the basis and turns up as a structure that
        // does not fit.
        work.write("mixed/m_output", caChain(5, ++seed));
        return work.file("mixed");
    }
};

TEST_F(KorvaneListingRunTest, DataDirTakesNamesWithOutputTheEnsembleOnlyNamesWithDotOutput) {
    const std::string dir = writeMixedNames();
    test::ProcessResult r = runOn(dir);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::vector<std::string> projected = tableNames();
    // Sorted here so that this test judges the selection alone; the order of the rows has a test
    // of its own.
    std::sort(projected.begin(), projected.end());
    // run_output is projected but is no ensemble member, since it lacks the dot. a.pdb and
    // A.OUTPUT appear in neither list, which shows that the match distinguishes upper and lower
    // case. m_output is selected but skipped for its size.
    EXPECT_EQ(projected, (std::vector<std::string>{"10.output", "9.output", "Z.output", "a.output",
                                                   "run_output"}));
    std::vector<std::string> ensemble = reportLabels();
    std::sort(ensemble.begin(), ensemble.end());
    EXPECT_EQ(ensemble,
              (std::vector<std::string>{"10.output", "9.output", "Z.output", "a.output"}));
}

TEST_F(KorvaneListingRunTest, RowsAndReportLabelsFollowTheByteOrderOfTheNames) {
    const std::string dir = writeMixedNames();
    ASSERT_EQ(runOn(dir).exitStatus, 0);
    // Digits come before capitals and capitals before small letters. A numeric order would put 9
    // ahead of 10, and one that ignores case would put Z behind a and run_output.
    EXPECT_EQ(tableNames(), (std::vector<std::string>{"10.output", "9.output", "Z.output",
                                                      "a.output", "run_output"}));
    // The report labels its rows with the file names without their last extension.
    EXPECT_EQ(reportLabels(),
              (std::vector<std::string>{"10.output", "9.output", "Z.output", "a.output"}));
}

TEST_F(KorvaneListingRunTest, RowsOfASmallBasisCarryOneValuePerEnsembleStructure) {
    // Four structures of 18 coordinates: four singular values, so four values per row.
    const std::string dir = writeMixedNames();
    ASSERT_EQ(runOn(dir).exitStatus, 0);
    std::vector<std::string> rows = lines(table());
    // 6 CA atoms give 18 axes, but four members yield four values, and the table's header follows
    // the smaller number.
    EXPECT_EQ(rows[0], "filename,PC1,PC2,PC3,PC4,Score");
    ASSERT_EQ(rows.size(), 1u + 5u);
    // The name and four values. The run has no score file, so the cell under Score is absent.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(fields(rows[i]).size(), 5u) << rows[i];
}

TEST_F(KorvaneListingRunTest, StructureThatDoesNotFitIsSkippedOnTheErrorStreamOnly) {
    const std::string dir = writeMixedNames();
    test::ProcessResult r = runOn(dir);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // Compares the whole stream, so it also shows that a run without a score file gives no
    // warnings about scores. 5 * 3 = 15 coordinates stand against 6 * 3 = 18.
    EXPECT_EQ(
        r.err,
        "SKIPPED: " + dir +
            "/m_output\n"
            "IllegalArgumentException: m_output: 15 coordinates (5 atoms), the basis has 18 (6 "
            "atoms); the basis names no atoms to compare (a text basis records none): "
            "check protein::residues, protein::start, protein::end and "
            "protein::hydrogens against the basis's run, and that the structure is "
            "of the basis's protein\n");
    EXPECT_EQ(r.out.find("SKIPPED"), std::string::npos) << r.out;
    // The structure after it in the listing is still projected.
    EXPECT_NE(r.out.find("ploted: " + dir + "/run_output\n"), std::string::npos) << r.out;
    // A structure that is skipped must not be announced as plotted either.
    EXPECT_EQ(r.out.find("ploted: " + dir + "/m_output"), std::string::npos) << r.out;
}

}  // namespace
