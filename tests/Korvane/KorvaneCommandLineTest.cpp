// The command line around a run of the Korvane executable: usage and version, warnings for
// keys it does not know, the whole numbers of options, the filter patterns that choose the files,
// the lines that tell what a run found, and the progress line, shown only when the error stream is
// a terminal.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/StructureFixtures.h"
#include "support/TestSupport.h"

namespace {

// The three paths below are built from this one, and objects of one source file are initialised in
// the order of their definitions, so it must stay above them. The std::string around the macro is
// what lets + join two literals.
const std::string c_example = std::string(KORVANE_SOURCE_DIR) + "/example";
const std::string c_ensemble = c_example + "/ensemble";
const std::string c_decoys = c_example + "/decoys";
const std::string c_scores = c_example + "/scores.sc";

// Every key the program reads, and those it accepts for the stages beside the run.
const std::vector<std::string> c_knownKeys = {"PCA::files",
                                              "PCA::filter",
                                              "PCA::basis",
                                              "PCA::dim",
                                              "PCA::results_file",
                                              "data::dir",
                                              "data::filter",
                                              "output::dir",
                                              "protein::start",
                                              "protein::end",
                                              "protein::residues",
                                              "protein::chain",
                                              "protein::rosetta::score_file",
                                              "run::threads",
                                              "run::shard",
                                              "plot::file"};

using test::lines;

// A plain substring search without regard to line borders, so callers that need a whole line put
// the "\n" into `part`. An empty `part` is found in every text.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

using test::caChain;

// Builds a score file from (score, name) pairs under one header line. The score stays text, so
// {"-10.5", "S_0001"} becomes "SCORE: -10.5 S_0001" digit for digit. No pairs give the header
// alone.
std::string scoreFile(const std::vector<std::pair<std::string, std::string>>& records) {
    std::string text = "SCORE: total_score description\n";
    for (const auto& r : records) text += "SCORE: " + r.first + " " + r.second + "\n";
    return text;
}

class KorvaneCommandLineTest : public ::testing::Test {
protected:
    // `args` is taken by value, so putting the executable in front leaves the caller's vector as
    // it was, and one list can serve several runs.
    test::ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), KORVANE_EXECUTABLE);
        return test::runProcess(args, work.path());
    }

    // The example's basis from CA atoms, without projection: a short run that reads keys.
    std::vector<std::string> basisRun() const {
        // Callers append to this list: a key under test, an argument file, or data::dir and
        // output::dir, which turn the same run into one that also projects.
        return {"--PCA::files", c_ensemble, "--protein::residues", "CA"};
    }

    // GoogleTest builds a new fixture object for every test and every parameter, so each has a
    // directory of its own and a file left by one case cannot satisfy a check of another.
    test::TempDir work;
};

// --------------------------------------------------------------------------- usage, version

struct RequestCase {
    // Shown by PrintTo in the test listing and in failures. The suites name no generator for their
    // test names, so the names themselves end in the case's index, and reordering the cases
    // renumbers them.
    const char* label;
    // "@W" stands for the test's work directory, which does not exist yet when the cases are
    // built. The test body puts in the real path.
    std::vector<std::string> args;
    int exitStatus;
    bool usageOnStdout;  // else on the error stream
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.label; }

// The parameter comes in through WithParamInterface because the fixture is already a
// ::testing::Test. TestWithParam would bring in that base class a second time.
class KorvaneRequestTest : public KorvaneCommandLineTest,
                           public ::testing::WithParamInterface<RequestCase> {};

// Checks both streams of one run: the usage must stand in the one the case names, and the other
// must be empty, so a usage printed to both or a stray warning fails as well.
TEST_P(KorvaneRequestTest, UsageGoesToTheRightStreamWithTheRightStatusAndNothingRuns) {
    const RequestCase& c = GetParam();
    std::vector<std::string> args = c.args;
    // Only an argument that is exactly "@W" is replaced. The loop works on a copy because
    // GetParam() returns a const reference.
    for (std::string& a : args) {
        if (a == "@W") a = work.path();
    }
    test::ProcessResult r = run(args);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    // References, not copies: the two names are views of `r`, swapped by the case's flag, so the
    // checks below are written once for both streams.
    const std::string& usage = c.usageOnStdout ? r.out : r.err;
    const std::string& other = c.usageOnStdout ? r.err : r.out;
    EXPECT_EQ(other, "");
    EXPECT_EQ(lines(usage).front().rfind("Korvane: principal component analysis", 0), 0u) << usage;
    // This is a message of the run itself. In the case that mixes --help with a full set of run
    // keys, its absence shows that the request for help is answered before any stage starts.
    EXPECT_FALSE(contains(usage, "Getting Basis Data")) << usage;
    // Nothing was computed or written.
    EXPECT_FALSE(std::ifstream(work.file("PCA_Projection_Results.csv")).good());
}
// Usage that was asked for goes to standard output with status 0. Usage shown because no argument
// was given goes to the error stream with status 2, so a script that calls the program wrongly
// sees a failure. The last case gives both requests, version first, and help still wins, so the
// order on the command line does not decide.
INSTANTIATE_TEST_SUITE_P(
    Cases, KorvaneRequestTest,
    ::testing::Values(RequestCase{"noArguments", {}, 2, false},
                      RequestCase{"help", {"--help"}, 0, true},
                      RequestCase{"shortHelp", {"-h"}, 0, true},
                      RequestCase{"helpAmongRunKeys",
                                  {"--PCA::files", c_ensemble, "--protein::residues", "CA",
                                   "--data::dir", c_decoys, "--output::dir", "@W", "--help"},
                                  0,
                                  true},
                      RequestCase{"helpWinsOverVersion", {"--version", "-h"}, 0, true}));

// Ties the help text to c_knownKeys and to the README. A key added to that list without a usage
// entry fails here, and so does a changed example that was not carried over to the README.
TEST_F(KorvaneCommandLineTest, UsageGivesEveryKeyWithMeaningAndDefaultInputsOutputsAndExample) {
    test::ProcessResult r = run({"--help"});
    ASSERT_EQ(r.exitStatus, 0);
    const std::vector<std::string> text = lines(r.out);
    for (const std::string& key : c_knownKeys) {
        // The blank at the end keeps a key from matching a longer one that begins with it, and the
        // two blanks in front pin the entry to its column, so a key mentioned inside another
        // entry's text does not count.
        const std::string head = "  --" + key + " ";
        std::size_t at = 0;
        while (at < text.size() && text[at].rfind(head, 0) != 0) ++at;
        // One condition for two things: the key was found, and a line follows it. It has to be an
        // ASSERT, since the checks below read text[at] and text[at + 1], which would lie past the
        // end otherwise.
        ASSERT_LT(at + 1, text.size()) << key << " missing:\n" << r.out;
        // The meaning beside the key, the default on the next line.
        EXPECT_NE(text[at].find_first_not_of(' ', head.size()), std::string::npos) << text[at];
        // Looks for the word anywhere in the line after the key, so an entry whose meaning runs
        // over to a second line would fail: the default must be the very next line.
        EXPECT_NE(text[at + 1].find("default: "), std::string::npos) << key << ": " << text[at + 1];
    }
    for (const char* part : {"Inputs:", "Outputs:", "PCA_Projection_Results.csv", "Example:"})
        EXPECT_TRUE(contains(r.out, part)) << part;
    // The example is the README's, line for line.
    const std::string readme = test::readFile(std::string(KORVANE_SOURCE_DIR) + "/README.md");
    // The example has to be the last part of the usage, because everything from here to the end is
    // taken as its command.
    const std::size_t example = r.out.find("Example:\n");
    ASSERT_NE(example, std::string::npos);
    // 9 is the length of "Example:\n", eight characters and the line end, so `command` starts at
    // the first line of the example.
    std::string command = r.out.substr(example + 9);
    // substr(2) drops the indentation of the usage, as the README may indent differently. It
    // throws for a line shorter than two characters, so the example must hold no blank line. Each
    // line is searched on its own, so the order of the lines in the README is not checked.
    for (const std::string& line : lines(command))
        EXPECT_TRUE(contains(readme, line.substr(2))) << "README lacks: " << line;
}

// Both streams are compared whole, so one more line, such as a build note after the version, fails
// the test.
TEST_F(KorvaneCommandLineTest, VersionIsTheProjectVersion) {
    test::ProcessResult r = run({"--version"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, std::string("Korvane ") + KORVANE_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

// --------------------------------------------------------------------------- unknown keys

struct UnknownKeyCase {
    // The key without its leading "--". The test adds the dashes, and PrintTo uses the bare key as
    // the label.
    const char* key;
    // The complete warning line without its line end, including the suggestion when one is
    // expected.
    const char* warning;
};
void PrintTo(const UnknownKeyCase& c, std::ostream* os) { *os << c.key; }

class KorvaneUnknownKeyTest : public KorvaneCommandLineTest,
                              public ::testing::WithParamInterface<UnknownKeyCase> {};

// Appends one unknown key to a run that is otherwise complete, then asks for the warning and for
// the normal end of the run, so an unknown key costs a warning and not the result.
TEST_P(KorvaneUnknownKeyTest, IsWarnedAboutOnceAndTheRunGoesOn) {
    std::vector<std::string> args = basisRun();
    args.push_back(std::string("--") + GetParam().key);
    // The key gets a value, as a mistyped real key would have. The value must not bring a message
    // of its own.
    args.push_back("x");
    test::ProcessResult r = run(args);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // Comparing the whole error stream is what proves "once": a second copy of the warning, or any
    // other message, makes it unequal.
    EXPECT_EQ(r.err, std::string(GetParam().warning) + "\n");
    EXPECT_TRUE(contains(r.out, "Done!\n"));
    EXPECT_FALSE(contains(r.out, "Unknown"));
}
// The suggestion tolerates small slips. "data::filtre" is two edits from data::filter and gets
// one, while "PCA::size" is three edits from PCA::dim (s to d, z to m, e dropped) and three from
// PCA::files, and gets none. "pca::DIM" differs from its key in six letters, but only in case, and
// is still matched, so case hardly counts against a key. A change of the tolerance shows at this
// border first.
INSTANTIATE_TEST_SUITE_P(
    Cases, KorvaneUnknownKeyTest,
    ::testing::Values(
        UnknownKeyCase{"PCA::file", "Unknown option PCA::file (did you mean PCA::files?)"},
        UnknownKeyCase{"pca::DIM", "Unknown option pca::DIM (did you mean PCA::dim?)"},
        UnknownKeyCase{"data::filtre", "Unknown option data::filtre (did you mean data::filter?)"},
        UnknownKeyCase{"protein::rosetta::scorefile",
                       "Unknown option protein::rosetta::scorefile (did you mean "
                       "protein::rosetta::score_file?)"},
        UnknownKeyCase{"run:threads", "Unknown option run:threads (did you mean run::threads?)"},
        // Too far from every key: no guess.
        UnknownKeyCase{"in:file:s", "Unknown option in:file:s"},
        UnknownKeyCase{"PCA::size", "Unknown option PCA::size"}));

// The file gives the keys as zz, PCA, AA and the warnings come as AA, PCA, zz, so neither the
// order of reading nor its reverse by chance decides: capitals come before small letters in byte
// order.
TEST_F(KorvaneCommandLineTest, UnknownKeysOfAnArgumentFileAreWarnedInByteOrder) {
    std::vector<std::string> args = basisRun();
    // "@" before a path makes the program read options from that file. They join those of the
    // command line, so the run still has its ensemble and atoms from basisRun().
    args.push_back("@" + work.write("other.args", "--zz::tool 1\n--PCA::dims 3\n--AA 2\n"));
    test::ProcessResult r = run(args);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // The 3 given to the misspelt PCA::dims is not used as PCA::dim. The suggestion is only text,
    // and the run goes on as if the key had not been given.
    EXPECT_EQ(r.err,
              "Unknown option AA\n"
              "Unknown option PCA::dims (did you mean PCA::dim?)\n"
              "Unknown option zz::tool\n");
}

// --------------------------------------------------------------------------- filters

class KorvaneFilterTest : public KorvaneCommandLineTest {
protected:
    // A decoy folder as Rosetta writes it, with a file that is not a structure.
    std::string writeRosettaFolder() {
        // Each structure gets a seed of its own, 41 to 44, the same in every run of the test. The
        // files are written with S_0002 before S_0001 and 3PBL after both, so a listing in order
        // of creation would not pass for the sorted one.
        std::uint64_t seed = 40;
        for (const char* name : {"S_0002.pdb", "S_0001.pdb", "3PBL_ETQ_0001.pdb", "S_0010.pdb"})
            work.write(std::string("run/") + name, caChain(6, ++seed));
        // Neither this name nor score.sc ends in ".pdb", and no name in the folder contains
        // "output". The empty listing cases rest on the second point: without a pattern the folder
        // has nothing to offer.
        work.write("run/notes.txt", "not a structure\n");
        work.write(
            "run/score.sc",
            scoreFile({{"-10.5", "S_0001"}, {"-20.25", "S_0002"}, {"-30", "3PBL_ETQ_0001"}}));
        // S_0010 was given no record in the score file above. It is the structure whose score the
        // run has to report as missing.
        return work.file("run");
    }

    // One folder serves as ensemble and as data, told apart by the patterns alone: "*.pdb" takes
    // all four structures for the basis, "S_*.pdb" three of them for the projection. The score
    // file lies in the same folder and must be passed over by both.
    std::vector<std::string> filteredRun(const std::string& dir) {
        return {"--PCA::files",
                dir,
                "--PCA::filter",
                "*.pdb",
                "--protein::residues",
                "CA",
                "--data::dir",
                dir,
                "--data::filter",
                "S_*.pdb",
                "--PCA::results_file",
                work.file("report.csv"),
                "--output::dir",
                work.path(),
                "--protein::rosetta::score_file",
                dir + "/score.sc"};
    }

    // Reads the names back from a table, with `from` as the number of heading lines to skip. A row
    // without a comma is taken whole, since find() then gives npos, and a table with no more than
    // `from` lines gives an empty list.
    std::vector<std::string> firstFields(const std::string& path, SizeType from) const {
        std::vector<std::string> names;
        std::vector<std::string> rows = lines(test::readFile(path));
        for (SizeType i = from; i < rows.size(); ++i)
            names.push_back(rows[i].substr(0, rows[i].find(',')));
        return names;
    }
};

// Follows the two patterns through to the tables, the messages and the score lookup in one run, so
// a file wrongly taken or left out shows in several places.
TEST_F(KorvaneFilterTest, PatternsChooseRosettaNamedFilesInByteOrderAndTheirScoresAreFound) {
    const std::string dir = writeRosettaFolder();
    test::ProcessResult r = run(filteredRun(dir));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // Two lines precede the names in this report and one in the projection table, hence the
    // different start. "3PBL_ETQ_0001" comes first because the byte of "3" is lower than that of
    // "S".
    EXPECT_EQ(firstFields(work.file("report.csv"), 2),
              (std::vector<std::string>{"3PBL_ETQ_0001", "S_0001", "S_0002", "S_0010"}));
    // The fourth structure is missing here although it helped to build the basis: PCA::filter and
    // data::filter must not leak into each other.
    EXPECT_EQ(firstFields(work.file("PCA_Projection_Results.csv"), 1),
              (std::vector<std::string>{"S_0001", "S_0002", "S_0010"}));
    EXPECT_TRUE(contains(r.out, ">>Total Score Copied for S_0001\n")) << r.out;
    // Counts are taken over the projected structures. The score file has three records, but the
    // one for 3PBL_ETQ_0001 belongs to no projected file, so two scores are found.
    EXPECT_TRUE(contains(r.out,
                         "Projected 3 of 3 structures\nScores found for 2 of 3 structures\n"
                         "Done!\n"))
        << r.out;
    // The whole error stream: a missing score is a warning for that one structure, while the exit
    // status stays 0 and S_0010 keeps its row in the table.
    EXPECT_EQ(r.err, ">>WARNING: Could not find score for S_0010\n");
}

struct EmptyListingCase {
    const char* label;
    std::vector<std::string> extra;  // added to a run of the Rosetta folder as ensemble and data
    const char* message;             // after "No entry of <dir> has a name that "
};
void PrintTo(const EmptyListingCase& c, std::ostream* os) { *os << c.label; }

// Built on KorvaneFilterTest for its folder, in which each listing can be made empty or not by the
// keys a case adds.
class KorvaneEmptyListingTest : public KorvaneFilterTest,
                                public ::testing::WithParamInterface<EmptyListingCase> {};

// An empty listing is an error that ends the run, and the message must name both the directory and
// the rule that rejected its names, since the same folder is listed twice under different rules.
TEST_P(KorvaneEmptyListingTest, EndsTheRunNamingDirectoryAndRuleBeforeAnythingIsComputed) {
    const std::string dir = writeRosettaFolder();
    std::vector<std::string> args = {"--PCA::files", dir, "--protein::residues", "CA",
                                     "--data::dir",  dir, "--output::dir",       work.path()};
    // The base arguments hold no filter key, so a listing for which the case adds none falls back
    // on the rule that looks for a fixed text in the name.
    args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
    test::ProcessResult r = run(args);
    // The exception is not caught, so the process is ended by abort(). SIGABRT is signal 6 on
    // Linux.
    EXPECT_EQ(r.exitStatus, 6) << r.err;
    EXPECT_TRUE(contains(r.err, "what():  IllegalArgumentException: No entry of " + dir +
                                    " has a name that " + GetParam().message + "\n"))
        << r.err;
    // The first output of the reading stage. Its absence shows that both listings are settled
    // before any structure is opened, so a wrong pattern is reported without waiting for a basis.
    EXPECT_FALSE(contains(r.out, "Reading PDB Files")) << r.out;
    EXPECT_FALSE(std::ifstream(work.file("PCA_Projection_Results.csv")).good());
}
// The fixed texts differ: "output" for the data and ".output", with its dot, for the ensemble. In
// "dataDirByAPattern" both listings would be empty, and the message speaks of data::filter, which
// shows the order. The ensemble cases therefore need a data::filter that matches, or the run would
// stop before reaching them. "s_*" would match three files if case were ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, KorvaneEmptyListingTest,
    ::testing::Values(
        // The data directory is listed first, before the basis.
        EmptyListingCase{"dataDirByTheTextRule",
                         {"--PCA::filter", "*.pdb"},
                         "contains \"output\" (data::filter chooses the files by a pattern "
                         "instead)"},
        EmptyListingCase{"dataDirByAPattern",
                         {"--data::filter", "*.pdb.gz"},
                         "matches the pattern \"*.pdb.gz\" of data::filter"},
        EmptyListingCase{"ensembleByTheTextRule",
                         {"--data::filter", "*.pdb"},
                         "contains \".output\" (PCA::filter chooses the files by a pattern "
                         "instead)"},
        EmptyListingCase{"ensembleByAPatternThatIsCaseSensitive",
                         {"--data::filter", "*.pdb", "--PCA::filter", "s_*"},
                         "matches the pattern \"s_*\" of PCA::filter"}));

// --------------------------------------------------------------------------- number options

// Every key that holds a whole number, with the texts it takes and refuses and the words of
// each refusal: the options share one reader, so a change to one key's form would show here as
// another key's text taken or refused, or a message changed. A text taken shows as the run
// going on to its next stage (a missing directory or basis file, or a finished run), a text
// refused as the stage and the message of the refusal.
struct NumberOptionCase {
    const char* label;
    // The cases for PCA::dim name the real ensemble, because its upper limit is the number of
    // components of the basis, known only after that is computed. Those for the other keys can do
    // with paths that do not exist.
    std::vector<std::string> args;
    std::string stage;     // the line that says where the run stopped; "" when it finished
    std::string headline;  // the uncaught exception's headline; "" when the run finished
    // 0 for a finished run and 6 for one ended by the uncaught exception. The status alone cannot
    // tell a refused number from a missing directory, which is why stage and headline are compared
    // too.
    int exitStatus;
};
void PrintTo(const NumberOptionCase& c, std::ostream* os) { *os << c.label; }

class KorvaneNumberOptionTest : public KorvaneCommandLineTest,
                                public ::testing::WithParamInterface<NumberOptionCase> {};

// Reduces the error stream to the two lines that matter, the stage and the exception's headline,
// and compares them exactly, so a change of one word in a refusal is noticed.
TEST_P(KorvaneNumberOptionTest, TakesItsFormsAndRefusesTheOthersInItsOwnWords) {
    const NumberOptionCase& c = GetParam();
    const test::ProcessResult r = run(c.args);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    std::string stage;
    std::string headline;
    // Only the first line of each kind is kept. Other lines, such as the one that begins
    // "terminate called", are passed over, so the test does not depend on them.
    for (const std::string& line : lines(r.err)) {
        if (stage.empty() && line.rfind("Korvane: stopped", 0) == 0) stage = line;
        // 11 is the length of "  what():  ": two blanks, seven characters, two blanks. What
        // remains begins with the name of the exception.
        if (headline.empty() && line.rfind("  what():  ", 0) == 0) headline = line.substr(11);
    }
    // These two run for accepted values as well. Both expected texts are then empty, so a finished
    // run that still printed a stop line or an exception would fail.
    EXPECT_EQ(stage, c.stage);
    EXPECT_EQ(headline, c.headline);
}

// PCA::dim, protein::start and protein::end share one form: 0x10 is 16 and so above an end of 15,
// "08" fails as 8 is no octal digit, and 0x10000000000000000 is 2^64, one more than 64 bits hold.
// run::threads and run::shard take plain decimal digits: "0004" passes, "0x4" and "+2" do not. A
// shard number may have 18 digits but not 19, leading zeros counted. Values such as "-1" and ""
// must be taken as the key's value and refused there, not read as another option or as none.
INSTANTIATE_TEST_SUITE_P(
    Keys, KorvaneNumberOptionTest,
    ::testing::Values(
        NumberOptionCase{
            "dimLeadingZeroIsOctalWithoutEight",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::dim", "08"},
            "Korvane: stopped while reading the option PCA::dim",
            "IllegalArgumentException: PCA::dim must be a whole number (a leading 0 reads octal, "
            "0x hexadecimal), not \"08\"",
            6},
        NumberOptionCase{
            "dimTrailingText",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::dim", "3x"},
            "Korvane: stopped while reading the option PCA::dim",
            "IllegalArgumentException: PCA::dim must be a whole number (a leading 0 reads octal, "
            "0x hexadecimal), not \"3x\"",
            6},
        NumberOptionCase{
            "dimFraction",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::dim", "2.5"},
            "Korvane: stopped while reading the option PCA::dim",
            "IllegalArgumentException: PCA::dim must be a whole number (a leading 0 reads octal, "
            "0x hexadecimal), not \"2.5\"",
            6},
        NumberOptionCase{
            "dimHexadecimalWithoutDigits",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::dim", "0x"},
            "Korvane: stopped while reading the option PCA::dim",
            "IllegalArgumentException: PCA::dim must be a whole number (a leading 0 reads octal, "
            "0x hexadecimal), not \"0x\"",
            6},
        NumberOptionCase{
            "dimTooLarge",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::dim",
             "99999999999999999999999"},
            "Korvane: stopped while reading the option PCA::dim",
            "IllegalArgumentException: PCA::dim is too large a number: \"99999999999999999999999\"",
            6},
        NumberOptionCase{"dimTooLargeBeforeTrailingText",
                         {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::dim",
                          "99999999999999999999999x"},
                         "Korvane: stopped while reading the option PCA::dim",
                         "IllegalArgumentException: PCA::dim is too large a number: "
                         "\"99999999999999999999999x\"",
                         6},
        NumberOptionCase{
            "dimNegativeIsItsValue",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::dim", "-1"},
            "Korvane: stopped while reading the option PCA::dim",
            "IllegalArgumentException: PCA::dim must be a whole number (a leading 0 reads octal, "
            "0x hexadecimal), not \"-1\"",
            6},
        NumberOptionCase{
            "dimEmptyIsItsValue",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::dim", ""},
            "Korvane: stopped while reading the option PCA::dim",
            "IllegalArgumentException: PCA::dim must be a whole number (a leading 0 reads octal, "
            "0x hexadecimal), not \"\"",
            6},
        NumberOptionCase{
            "dimAboveTheComponents",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::dim", "99"},
            "Korvane: stopped while reading the option PCA::dim",
            "IllegalArgumentException: PCA::dim 99 is above the 20 components of the basis",
            6},
        NumberOptionCase{
            "dimAtTheComponents",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::dim", "20"},
            "",
            "",
            0},
        NumberOptionCase{
            "dimHexadecimal",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::dim", "0x2"},
            "",
            "",
            0},
        NumberOptionCase{
            "dimOctal",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::dim", "02"},
            "",
            "",
            0},
        NumberOptionCase{
            "dimPlusSign",
            {"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::dim", "+2"},
            "",
            "",
            0},
        NumberOptionCase{
            "startZero",
            {"--PCA::files", "/nonexistent", "--protein::start", "0"},
            "Korvane: stopped while reading the options protein::residues, protein::start and "
            "protein::end",
            "IllegalArgumentException: protein::start must be 1 or more: residues count from 1",
            6},
        NumberOptionCase{"startFraction",
                         {"--PCA::files", "/nonexistent", "--protein::start", "1.5"},
                         "Korvane: stopped while reading the options protein::residues, "
                         "protein::start and protein::end",
                         "IllegalArgumentException: protein::start must be a whole number (a "
                         "leading 0 reads octal, 0x hexadecimal), not \"1.5\"",
                         6},
        NumberOptionCase{"startWord",
                         {"--PCA::files", "/nonexistent", "--protein::start", "first"},
                         "Korvane: stopped while reading the options protein::residues, "
                         "protein::start and protein::end",
                         "IllegalArgumentException: protein::start must be a whole number (a "
                         "leading 0 reads octal, 0x hexadecimal), not \"first\"",
                         6},
        NumberOptionCase{
            "startTooLarge",
            {"--PCA::files", "/nonexistent", "--protein::start", "99999999999999999999"},
            "Korvane: stopped while reading the options protein::residues, protein::start and "
            "protein::end",
            "IllegalArgumentException: protein::start is too large a number: "
            "\"99999999999999999999\"",
            6},
        NumberOptionCase{"startOctal",
                         {"--PCA::files", "/nonexistent", "--protein::start", "010"},
                         "Korvane: stopped while listing the ensemble directory /nonexistent",
                         "IllegalStateException: Directory does not exist",
                         6},
        NumberOptionCase{"startHexadecimal",
                         {"--PCA::files", "/nonexistent", "--protein::start", "0x1A"},
                         "Korvane: stopped while listing the ensemble directory /nonexistent",
                         "IllegalStateException: Directory does not exist",
                         6},
        NumberOptionCase{
            "startAboveEnd",
            {"--PCA::files", "/nonexistent", "--protein::start", "0x10", "--protein::end", "15"},
            "Korvane: stopped while reading the options protein::residues, protein::start and "
            "protein::end",
            "IllegalArgumentException: protein::start 16 is above protein::end 15",
            6},
        NumberOptionCase{"endTrailingText",
                         {"--PCA::files", "/nonexistent", "--protein::end", "5x"},
                         "Korvane: stopped while reading the options protein::residues, "
                         "protein::start and protein::end",
                         "IllegalArgumentException: protein::end must be a whole number (a leading "
                         "0 reads octal, 0x hexadecimal), not \"5x\"",
                         6},
        NumberOptionCase{"endEightIsNoOctalDigit",
                         {"--PCA::files", "/nonexistent", "--protein::end", "09"},
                         "Korvane: stopped while reading the options protein::residues, "
                         "protein::start and protein::end",
                         "IllegalArgumentException: protein::end must be a whole number (a leading "
                         "0 reads octal, 0x hexadecimal), not \"09\"",
                         6},
        NumberOptionCase{
            "endTooLarge",
            {"--PCA::files", "/nonexistent", "--protein::end", "0x10000000000000000"},
            "Korvane: stopped while reading the options protein::residues, protein::start and "
            "protein::end",
            "IllegalArgumentException: protein::end is too large a number: \"0x10000000000000000\"",
            6},
        NumberOptionCase{"endHexadecimal",
                         {"--PCA::files", "/nonexistent", "--protein::end", "0x3"},
                         "Korvane: stopped while listing the ensemble directory /nonexistent",
                         "IllegalStateException: Directory does not exist",
                         6},
        NumberOptionCase{"endZeroBelowStart",
                         {"--PCA::files", "/nonexistent", "--protein::end", "0"},
                         "Korvane: stopped while reading the options protein::residues, "
                         "protein::start and protein::end",
                         "IllegalArgumentException: protein::start 1 is above protein::end 0",
                         6},
        NumberOptionCase{"threadsZero",
                         {"--PCA::files", "/nonexistent", "--run::threads", "0"},
                         "Korvane: stopped while reading the option run::threads",
                         "IllegalArgumentException: run::threads must be a whole number of threads "
                         "from 1 to 1024, not \"0\"",
                         6},
        NumberOptionCase{"threadsPlusSign",
                         {"--PCA::files", "/nonexistent", "--run::threads", "+2"},
                         "Korvane: stopped while reading the option run::threads",
                         "IllegalArgumentException: run::threads must be a whole number of threads "
                         "from 1 to 1024, not \"+2\"",
                         6},
        NumberOptionCase{"threadsHexadecimal",
                         {"--PCA::files", "/nonexistent", "--run::threads", "0x4"},
                         "Korvane: stopped while reading the option run::threads",
                         "IllegalArgumentException: run::threads must be a whole number of threads "
                         "from 1 to 1024, not \"0x4\"",
                         6},
        NumberOptionCase{"threadsFraction",
                         {"--PCA::files", "/nonexistent", "--run::threads", "1.5"},
                         "Korvane: stopped while reading the option run::threads",
                         "IllegalArgumentException: run::threads must be a whole number of threads "
                         "from 1 to 1024, not \"1.5\"",
                         6},
        NumberOptionCase{"threadsAboveTheMost",
                         {"--PCA::files", "/nonexistent", "--run::threads", "1025"},
                         "Korvane: stopped while reading the option run::threads",
                         "IllegalArgumentException: run::threads must be a whole number of threads "
                         "from 1 to 1024, not \"1025\"",
                         6},
        NumberOptionCase{
            "threadsFarAboveTheMost",
            {"--PCA::files", "/nonexistent", "--run::threads", "99999999999999999999999"},
            "Korvane: stopped while reading the option run::threads",
            "IllegalArgumentException: run::threads must be a whole number of threads from 1 to "
            "1024, not \"99999999999999999999999\"",
            6},
        NumberOptionCase{"threadsTheMost",
                         {"--PCA::files", "/nonexistent", "--run::threads", "1024"},
                         "Korvane: stopped while listing the ensemble directory /nonexistent",
                         "IllegalStateException: Directory does not exist",
                         6},
        NumberOptionCase{"threadsLeadingZeros",
                         {"--PCA::files", "/nonexistent", "--run::threads", "0004"},
                         "Korvane: stopped while listing the ensemble directory /nonexistent",
                         "IllegalStateException: Directory does not exist",
                         6},
        NumberOptionCase{"threadsLeadingZerosAboveTheMost",
                         {"--PCA::files", "/nonexistent", "--run::threads", "01025"},
                         "Korvane: stopped while reading the option run::threads",
                         "IllegalArgumentException: run::threads must be a whole number of threads "
                         "from 1 to 1024, not \"01025\"",
                         6},
        NumberOptionCase{"shardIndexAtCount",
                         {"--PCA::basis", "/nonexistent.txt", "--run::shard", "3/3"},
                         "Korvane: stopped while reading the option run::shard",
                         "IllegalArgumentException: run::shard must be i/n with decimal integers 0 "
                         "<= i < n (for example 3/16), not \"3/3\"",
                         6},
        NumberOptionCase{"shardNegativeIsItsValue",
                         {"--PCA::basis", "/nonexistent.txt", "--run::shard", "-1/3"},
                         "Korvane: stopped while reading the option run::shard",
                         "IllegalArgumentException: run::shard must be i/n with decimal integers 0 "
                         "<= i < n (for example 3/16), not \"-1/3\"",
                         6},
        NumberOptionCase{"shardEmptyIsItsValue",
                         {"--PCA::basis", "/nonexistent.txt", "--run::shard", ""},
                         "Korvane: stopped while reading the option run::shard",
                         "IllegalArgumentException: run::shard must be i/n with decimal integers 0 "
                         "<= i < n (for example 3/16), not \"\"",
                         6},
        NumberOptionCase{"shardWithoutSlash",
                         {"--PCA::basis", "/nonexistent.txt", "--run::shard", "3"},
                         "Korvane: stopped while reading the option run::shard",
                         "IllegalArgumentException: run::shard must be i/n with decimal integers 0 "
                         "<= i < n (for example 3/16), not \"3\"",
                         6},
        NumberOptionCase{"shardWithoutIndex",
                         {"--PCA::basis", "/nonexistent.txt", "--run::shard", "/3"},
                         "Korvane: stopped while reading the option run::shard",
                         "IllegalArgumentException: run::shard must be i/n with decimal integers 0 "
                         "<= i < n (for example 3/16), not \"/3\"",
                         6},
        NumberOptionCase{"shardWithoutCount",
                         {"--PCA::basis", "/nonexistent.txt", "--run::shard", "1/"},
                         "Korvane: stopped while reading the option run::shard",
                         "IllegalArgumentException: run::shard must be i/n with decimal integers 0 "
                         "<= i < n (for example 3/16), not \"1/\"",
                         6},
        NumberOptionCase{"shardPlusSign",
                         {"--PCA::basis", "/nonexistent.txt", "--run::shard", "+1/3"},
                         "Korvane: stopped while reading the option run::shard",
                         "IllegalArgumentException: run::shard must be i/n with decimal integers 0 "
                         "<= i < n (for example 3/16), not \"+1/3\"",
                         6},
        NumberOptionCase{"shardHexadecimal",
                         {"--PCA::basis", "/nonexistent.txt", "--run::shard", "0x1/3"},
                         "Korvane: stopped while reading the option run::shard",
                         "IllegalArgumentException: run::shard must be i/n with decimal integers 0 "
                         "<= i < n (for example 3/16), not \"0x1/3\"",
                         6},
        NumberOptionCase{"shardBlankInside",
                         {"--PCA::basis", "/nonexistent.txt", "--run::shard", "1 /3"},
                         "Korvane: stopped while reading the option run::shard",
                         "IllegalArgumentException: run::shard must be i/n with decimal integers 0 "
                         "<= i < n (for example 3/16), not \"1 /3\"",
                         6},
        NumberOptionCase{"shardTwoSlashes",
                         {"--PCA::basis", "/nonexistent.txt", "--run::shard", "1/3/4"},
                         "Korvane: stopped while reading the option run::shard",
                         "IllegalArgumentException: run::shard must be i/n with decimal integers 0 "
                         "<= i < n (for example 3/16), not \"1/3/4\"",
                         6},
        NumberOptionCase{
            "shardNineteenDigits",
            {"--PCA::basis", "/nonexistent.txt", "--run::shard", "0000000000000000001/3"},
            "Korvane: stopped while reading the option run::shard",
            "IllegalArgumentException: run::shard must be i/n with decimal integers 0 <= i < n "
            "(for example 3/16), not \"0000000000000000001/3\"",
            6},
        NumberOptionCase{
            "shardEighteenDigits",
            {"--PCA::basis", "/nonexistent.txt", "--run::shard", "000000000000000001/3"},
            "Korvane: stopped while loading the basis file /nonexistent.txt",
            "IllegalArgumentException: File /nonexistent.txt does not exist",
            6},
        NumberOptionCase{"shardLargest",
                         {"--PCA::basis", "/nonexistent.txt", "--run::shard",
                          "999999999999999998/999999999999999999"},
                         "Korvane: stopped while loading the basis file /nonexistent.txt",
                         "IllegalArgumentException: File /nonexistent.txt does not exist",
                         6},
        NumberOptionCase{
            "shardWithoutABasisToLoad",
            {"--PCA::files", "/nonexistent", "--run::shard", "1/3"},
            "Korvane: stopped while reading the option run::shard",
            "IllegalArgumentException: run::shard needs a saved basis to load: give PCA::basis and "
            "no PCA::files. Shards must share one basis, so compute and save it once first (a run "
            "with PCA::files and PCA::basis), then project the shards onto it",
            6}));

// --------------------------------------------------------------------------- what the run found

// "Variance explained: ..." as an independent computation of the example's singular values
// gives it: shares of the sum over all of them.
std::string varianceLine(const std::vector<double>& sigma, SizeType shown) {
    // The total runs over all singular values, not the `shown` ones, so the shares stay the same
    // however many components are kept and add up to 100% only when all are shown.
    double total = 0;
    for (double s : sigma) total += s * s;
    std::string line = "Variance explained: ";
    // Adds the shares before they are rounded, so the closing figure can differ from the sum of
    // the printed ones: three equal values print 33.3% each, and 100.0% for the first three.
    double sum = 0;
    char share[400];
    // `shown` must not be greater than the number of values in `sigma`, which is not checked here.
    for (SizeType i = 0; i < shown; ++i) {
        // The variance along a component goes with the square of its singular value. With values 2
        // and 1 the total is 5, the shares are 80.0% and 20.0%, and for `shown` 1 the line ends
        // "PC1 80.0%; first 1: 80.0%".
        sum += 100 * sigma[i] * sigma[i] / total;
        // The first %s is the separator, empty before the first component, so no comma is left
        // over at either end. Components are counted from 1 in the text and from 0 in the loop.
        std::snprintf(share, sizeof share, "%s%s%zu %.1f%%", i > 0 ? ", " : "", "PC", i + 1,
                      100 * sigma[i] * sigma[i] / total);
        line += share;
    }
    std::snprintf(share, sizeof share, "; first %zu: %.1f%%", shown, sum);
    return line + share;
}

// Gives the first line that begins with `head`, or "" when there is none, so a missing line shows
// up as an unequal comparison in the caller.
std::string lineStartingWith(const std::string& text, const std::string& head) {
    for (const std::string& line : lines(text)) {
        if (line.rfind(head, 0) == 0) return line;
    }
    return "";
}

// Saves a basis with the first run and loads it with different values of PCA::dim in the others,
// comparing each printed line with one worked out here from the singular values in the example's
// expected results.
TEST_F(KorvaneCommandLineTest, VarianceSharesAreOfTheWholeBasisWhateverTheComponentsKept) {
    std::vector<double> sigma;
    std::stringstream in(lines(test::readFile(c_example + "/expected/singular_values.csv"))[0]);
    // The values stand in one line of the file, separated by commas. All of them are needed, not
    // just those shown, because varianceLine() takes its total over the vector.
    for (std::string v; std::getline(in, v, ',');) sigma.push_back(std::stod(v));
    const std::vector<std::string> cut = test::exampleCut();
    struct Case {
        std::vector<std::string> args;
        // How many components the line should list, which is not always PCA::dim.
        SizeType shown;
    };
    // Only this run gets PCA::files and the options of exampleCut(). It writes basis.txt, and the
    // others are given nothing but that file and a dimension.
    std::vector<std::string> save = {"--PCA::files", c_ensemble, "--PCA::basis",
                                     work.file("basis.txt")};
    save.insert(save.end(), cut.begin(), cut.end());
    // The saving run must stay first, as the other cases load what it writes. The line lists five
    // components at most: a dimension of 2 shows two, but 7 shows five, as does leaving the key
    // out.
    const std::vector<Case> cases = {
        {save, 5},
        {{"--PCA::basis", work.file("basis.txt"), "--PCA::dim", "2"}, 2},
        {{"--PCA::basis", work.file("basis.txt"), "--PCA::dim", "7"}, 5},
        {{"--PCA::basis", work.file("basis.txt")}, 5}};
    for (const Case& c : cases) {
        test::ProcessResult r = run(c.args);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        // With a dimension of 2 the shares of PC1 and PC2 must equal those of the full run. A
        // total taken over the two kept components would make them larger and add up to 100%.
        EXPECT_EQ(lineStartingWith(r.out, "Variance explained"), varianceLine(sigma, c.shown))
            << c.args.back();
        EXPECT_TRUE(contains(r.out, "Loaded Basis Data\nVariance explained")) << r.out;
    }
    // Zero is a number the option accepts, but it leaves nothing to list, so the line has a
    // wording of its own in place of an empty list and "first 0".
    test::ProcessResult none = run({"--PCA::basis", work.file("basis.txt"), "--PCA::dim", "0"});
    EXPECT_EQ(lineStartingWith(none.out, "Variance explained"),
              "Variance explained: no components kept");
}

// The counterpart of the filter test, which gives a score file and expects the line with the
// scores between the count and "Done!".
TEST_F(KorvaneCommandLineTest, ProjectionCountsLeaveOutTheScoreLineWithoutAScoreFile) {
    std::vector<std::string> args = basisRun();
    // These two keys add the projection stage to the basis run. protein::rosetta::score_file is
    // left out on purpose of the check below.
    args.insert(args.end(), {"--data::dir", c_decoys, "--output::dir", work.path()});
    test::ProcessResult r = run(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // 30 listed, the one with missing residues skipped.
    EXPECT_TRUE(contains(r.out, "\nProjected 29 of 30 structures\nDone!\n")) << r.out;
    // Without a score file there is nothing to look up, so the line must be absent and not say
    // that no scores were found.
    EXPECT_FALSE(contains(r.out, "Scores found")) << r.out;
}

// --------------------------------------------------------------------------- progress

// Runs `argv` with its error stream on a pseudo-terminal (raw, so that the bytes arrive as
// written) and its standard output on a pipe.
test::ProcessResult runWithTerminalErrorStream(const std::vector<std::string>& argv,
                                               const std::string& workDir) {
    // `master` is the end this process reads, and `slave` is the terminal that the child gets as
    // its error stream. A pipe would not do, since the program shows its progress only on a
    // terminal.
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty");
    // A terminal normally turns each "\n" written to it into "\r\n". The extra "\r" would mix with
    // those the progress line uses, so output processing is switched off, and this is done before
    // the fork so that the child never writes in the default mode.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    // outPipe[0] is the reading end, kept by the parent, and outPipe[1] the writing end, which
    // becomes the child's standard output.
    int outPipe[2];
    if (::pipe(outPipe) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    // In the child, the two descriptors are first copied onto the standard streams and then all
    // the originals are closed, so the program starts with no second handle on the pipe or the
    // terminal.
    if (pid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        ::close(master);
        ::close(slave);
        // The child must not come back from this call, because what follows the block is the
        // parent's part.
        test::execInChild(argv, workDir);
    }
    ::close(outPipe[1]);
    ::close(slave);
    // The parent has closed its writing end and its slave by now. Were they still open, the end of
    // the child's output would never be seen, as a pipe reports its end only when the last writer
    // is gone.
    return test::collectChild(pid, outPipe[0], master);
}

// What a terminal shows of `bytes`: "\r" goes back to the start of the line, characters
// overwrite, "\n" ends the line. Trailing blanks are not seen and are left out.
std::vector<std::string> screen(const std::string& bytes) {
    // Begins with one empty line so that back() is valid from the first byte on. For the same
    // reason text that ends in "\n" gives an empty last entry, the line on which the cursor
    // stands.
    std::vector<std::string> shown(1);
    SizeType column = 0;
    for (char c : bytes) {
        std::string& line = shown.back();
        if (c == '\r') {
            // Only the position changes, and the characters already shown stay until others are
            // written over them: "abc\rX" shows "Xbc". That is how a progress line not fully wiped
            // would be found.
            column = 0;
        } else if (c == '\n') {
            shown.emplace_back();
            column = 0;
        } else {
            // `column` is never beyond the end of the line, since it either returns to 0 or moves
            // on by one after a character, so a character is either replaced or appended and no
            // gap can arise.
            if (column < line.size()) {
                line[column] = c;
            } else {
                line.push_back(c);
            }
            ++column;
        }
    }
    // For a line of blanks find_last_not_of() gives npos, and npos + 1 wraps to 0, so the whole
    // line is erased. "12345\r     \rok\n" thus gives "ok" and an empty line.
    for (std::string& line : shown) line.erase(line.find_last_not_of(' ') + 1);
    return shown;
}

// Runs the same command twice, once with the error stream captured without a terminal and once on
// a pseudo-terminal, and takes the first as the measure: apart from the progress line, the two
// must say the same.
TEST_F(KorvaneCommandLineTest, ProgressLineIsShownOnATerminalAndLeavesTheMessagesAsTheyAre) {
    const std::vector<std::string> args = {KORVANE_EXECUTABLE,
                                           "--PCA::files",
                                           c_ensemble,
                                           "--protein::residues",
                                           "CA",
                                           "--data::dir",
                                           c_decoys,
                                           "--output::dir",
                                           work.path(),
                                           "--protein::rosetta::score_file",
                                           c_scores};
    // One thread and several, because structures can then finish in another order, and neither the
    // messages nor the drawing of the line may depend on that.
    for (const char* threads : {"1", "3"}) {
        std::vector<std::string> withThreads = args;
        withThreads.insert(withThreads.end(), {"--run::threads", threads});
        const test::ProcessResult plain = test::runProcess(withThreads, work.path());
        const test::ProcessResult tty = runWithTerminalErrorStream(withThreads, work.path());
        ASSERT_EQ(plain.exitStatus, 0) << plain.err;
        ASSERT_EQ(tty.exitStatus, 0) << tty.err;
        // Without a terminal, nothing is added.
        EXPECT_FALSE(contains(plain.err, "\r")) << plain.err;
        // The rate is a part only the progress line has, so this catches one printed without any
        // "\r".
        EXPECT_FALSE(contains(plain.err, "structures/s")) << plain.err;
        // Progress belongs to the error stream alone. Standard output must be the same to the byte
        // whether or not a terminal is watching.
        EXPECT_EQ(tty.out, plain.out);
        // Both stages drew their line, in place.
        EXPECT_TRUE(contains(tty.err, "\rReading the ensemble: 1/20, ")) << tty.err;
        // The count runs over the 30 listed files, including the one that is skipped later, so the
        // total here is not the number of structures projected.
        EXPECT_TRUE(contains(tty.err, "\rProjecting: 1/30, ")) << tty.err;
        EXPECT_TRUE(contains(tty.err, " structures/s, ")) << tty.err;
        EXPECT_TRUE(contains(tty.err, " left")) << tty.err;
        // What the terminal shows: the warnings whole, and no progress line left at the end.
        std::vector<std::string> expected = lines(plain.err);
        // After the last message the cursor stands at the start of an empty line, which screen()
        // returns as an entry and lines() does not, so it is added to the expected side.
        expected.push_back("");
        // Compares what is left on the screen, not the bytes. A message printed over a longer
        // progress line without wiping it first would keep the tail of that line and fail here.
        EXPECT_EQ(screen(tty.err), expected) << tty.err;
    }
}

}  // namespace
