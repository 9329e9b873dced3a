// What a user sees when the run meets bad input: the first line on the error stream, the exit
// status, and what became of the results table (and of a previous table, basis file and
// report, which a failed run must leave as they were). Each row of the table below is one
// input. Also: permission cases run as an unprivileged user, a run stopped by a signal, and
// argument files nested without end.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/StructureFixtures.h"
#include "support/TestSupport.h"

namespace {

using test::lines;

// SetUp puts this text in the three earlier outputs, and the tests compare whole files with it, so
// one changed or missing byte shows. It cannot pass for a new table, whose header row begins with
// "filename,".
const char* const c_previous = "previous\n";

// One ATOM record of a CA atom with the coordinate fields as given.
std::string caRecord(int serial, int residue, char chain, const std::string& x,
                     const std::string& y, const std::string& z) {
    // The printed line is 80 characters and x, y and z start at offsets 30, 38 and 46, eight wide
    // each. Other code counts on this: withX overwrites offset 30, and the decoy cases cut or
    // replace at multiples of 81, a record and its newline. The widths are minimums, so a field of
    // more than 8 characters would push the later ones out of their columns.
    char line[96];
    std::snprintf(line, sizeof line,
                  "ATOM  %5d  CA  GLY %c%4d    %8s%8s%8s  1.00  0.00           C  ", serial, chain,
                  residue, x.c_str(), y.c_str(), z.c_str());
    return line;
}

std::string number(double v) {
    // Three decimals fill the 8-wide coordinate field from -999.999 to 9999.999, and a value
    // outside that range would widen it and move the fields after it.
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// A chain of `residues` CA atoms, a perturbed copy of one fixed chain; `lineEnd` ends every
// line.
std::string caChain(int residues, std::uint64_t seed, const std::string& lineEnd = "\n") {
    // The coordinates are drawn whole and the loop takes the first `residues` atoms, so for one
    // seed a shorter chain is the beginning of the longer one. The callers ask for 4 to 6
    // residues, and the base structure is the same on every call, so chains of different seeds are
    // noisy copies of one shape and can be superposed.
    const test::Coords xyz = test::perturbed(test::randomStructure(8, 7), 0.8, seed);
    std::string text;
    for (int i = 0; i < residues; ++i) {
        // The coordinates lie flat as x, y, z of each atom in turn: the third atom, i = 2, takes
        // elements 6, 7 and 8.
        const std::size_t at = 3 * static_cast<std::size_t>(i);
        text +=
            caRecord(i + 1, i + 1, 'A', number(xyz[at]), number(xyz[at + 1]), number(xyz[at + 2])) +
            lineEnd;
    }
    // Some cases look for this TER line to put a further atom in its place, which leaves two
    // chains, or a residue out of order, with no break between them.
    return text + "TER" + lineEnd + "END" + lineEnd;
}

// The chain with the x coordinate of its fourth atom replaced by `x`.
std::string withX(const std::string& x) {
    // Six atoms, TER and END give eight rows, so rows[3] is an atom in the middle of the chain,
    // with good records on both sides.
    std::vector<std::string> rows = lines(caChain(6, 9));
    // The value is padded on the left to fill its field: "nan" gets five spaces, "1e308" three,
    // "********" none. The line thus keeps its 80 characters and y and z their columns, so x alone
    // is bad. A value above 8 characters would get no padding and shift the rest.
    rows[3].replace(30, 8, std::string(8 - std::min<std::size_t>(8, x.size()), ' ') + x);
    std::string text;
    for (const std::string& r : rows) text += r + "\n";
    return text;
}

// googletest builds a new fixture for each test and each row of the table, so a test may overwrite
// or lock files in `work` without touching the next one. Tests take baseArgs, append their own
// options, put the program's path in front and run it on the directory that SetUp filled.
class KorvaneBadInputTest : public ::testing::Test {
protected:
    // Three good structures as the ensemble and as decoys, and a previous table, basis file
    // and report that a failed run must leave alone.
    void SetUp() override {
        for (const char* name : {"a", "b", "c"}) {
            // The letter's character code is the seed, 97, 98 and 99, so the three structures
            // differ from one another. The same text goes to ens and dec, so without further
            // changes every decoy fits the basis and a run writes three rows.
            const std::string pdb = caChain(6, static_cast<std::uint64_t>(name[0]));
            work.write(std::string("ens/") + name + ".output.pdb", pdb);
            work.write(std::string("dec/") + name + ".output.pdb", pdb);
        }
        // The table stands where baseArgs sends the output, so any run that succeeds with these
        // arguments replaces it. The basis file and the report come into play only when a test
        // names them in an option.
        for (const char* f : {"PCA_Projection_Results.csv", "basis.txt", "report.csv"})
            work.write(f, c_previous);
    }

    // The program's path is left out: callers insert it at the front, and runUnprivileged does so
    // itself. Tests may append an option that is here already, such as a second --PCA::files or
    // --output::dir, and expect the later value to be the one used.
    std::vector<std::string> baseArgs() const {
        return {"--PCA::files", work.file("ens"), "--protein::residues", "CA",
                "--data::dir",  work.file("dec"), "--output::dir",       work.path()};
    }

    // The table's rows are built before any test has its directory, so they write @W for it and
    // this fills in the path at run time. Each search starts again at the front, so the path
    // itself must not hold "@W". In "@@W/run.args" the first @ stays, as the mark of an argument
    // file.
    std::string w(std::string text) const {
        for (std::size_t at = text.find("@W"); at != std::string::npos; at = text.find("@W"))
            text.replace(at, 2, work.path());
        return text;
    }

    test::TempDir work;
};

// Rows are filled by position, so a new field belongs at the end with a default, as fileSizeLimit
// has. That limit goes to test::runProcess and plays the full disk; rows that leave it out pass 0.
struct BadInput {
    const char* label;
    // Writes the input into the work directory (@W in paths) and gives the extra arguments.
    std::function<std::vector<std::string>(const test::TempDir&)> setup;
    const char* firstErrLine;  // exact; "" for an empty error stream
    // The whole line is compared, not a part of it, so the two spaces before "what():" belong to
    // the expected text.
    const char* errHas;        // a line the error stream also holds, partial names masked
                               // (test::maskPartialNames); "" for none
    int exitStatus;
    // Three means the good decoys alone were projected, four that the added one was projected too.
    int rows;  // data rows of the new table; -1: the previous table is left as it was
    long fileSizeLimit = 0;
};
// googletest finds this by the type's namespace, so it has to stay beside BadInput. Without it a
// failing row would be printed as the raw bytes of the struct instead of its label.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.label; }

// Every ".partial" file left in the work directory is one that the error stream names as
// the incomplete output of a stopped run: a road that drops an output (every structure
// skipped) or commits it must leave nothing beside it.
void expectOnlyNamedPartialFiles(const test::TempDir& work, const std::string& err) {
    // The walk goes into ens and dec as well, so an output left beside an input is found too.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work.path())) {
        if (entry.path().extension() != ".partial") continue;
        // The name must make up a full line of the error stream; a path that only turns up inside
        // another message does not count.
        const std::string named = "Korvane: incomplete output left in " + entry.path().string();
        const std::vector<std::string> errLines = lines(err);
        EXPECT_NE(std::find(errLines.begin(), errLines.end(), named), errLines.end())
            << entry.path() << " is left and not named:\n"
            << err;
    }
}

// The inherited SetUp runs for every row, and WithParamInterface adds GetParam, so each row starts
// from the three good structures and the three previous outputs.
class KorvaneBadInputTableTest : public KorvaneBadInputTest,
                                 public ::testing::WithParamInterface<BadInput> {};

TEST_P(KorvaneBadInputTableTest, UserSeesWhatWentWrongAndNothingIsLost) {
    const BadInput& c = GetParam();
    std::vector<std::string> args = baseArgs();
    // The setup runs after SetUp and may therefore overwrite a good file. Its arguments go behind
    // the base ones, which is how a row replaces an option that baseArgs has set.
    for (const std::string& a : c.setup(work)) args.push_back(w(a));
    args.insert(args.begin(), KORVANE_EXECUTABLE);
    const test::ProcessResult r = test::runProcess(args, work.path(), c.fileSizeLimit);

    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    EXPECT_EQ(test::firstLine(r.err), w(c.firstErrLine)) << r.err;
    // An empty errHas skips this check, for rows where the first line tells enough or where the
    // rest of the message is not pinned down.
    if (*c.errHas) {
        const std::vector<std::string> errLines = lines(r.err);
        EXPECT_NE(std::find_if(errLines.begin(), errLines.end(),
                               [&](const std::string& line) {
                                   // Only the program's line is masked, for the expected one
                                   // already has a * in place of the changing part of a partial
                                   // file's name.
                                   return test::maskPartialNames(line) == w(c.errHas);
                               }),
                  errLines.end())
            << r.err;
    }
    // "Done!" and status 0 must come together. A run that stops with 6, or ends with 1 because
    // nothing could be projected, must not print it.
    EXPECT_EQ(r.out.find("Done!") != std::string::npos, c.exitStatus == 0) << r.out;
    expectOnlyNamedPartialFiles(work, r.err);
    const std::string table = test::readFile(work.file("PCA_Projection_Results.csv"));
    if (c.rows < 0) {
        EXPECT_EQ(table, c_previous);
    } else {
        const std::vector<std::string> rows = lines(table);
        // This has to be an ASSERT: the next line calls front(), which is undefined on an empty
        // vector.
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().rfind("filename,", 0), 0u) << table;
        // The 1 is the header row, so a run that projects the three good decoys and skips a bad
        // one gives 4 lines.
        EXPECT_EQ(rows.size(), 1u + static_cast<std::size_t>(c.rows)) << table;
        EXPECT_EQ(test::partialFilesOf(work.file("PCA_Projection_Results.csv")),
                  std::vector<std::string>{});
    }
}

using Dir = const test::TempDir&;
using Args = std::vector<std::string>;

// A decoy "x.output.pdb" with the given text beside the three good ones.
std::function<Args(Dir)> decoy(const std::string& text) {
    // The text is captured by value because the lambda runs long after the temporary string it was
    // made from is gone. No arguments are needed, as baseArgs already points at dec. Among the
    // texts, 5 * 81 + 40 characters are five whole records and a sixth that breaks off inside its
    // y field, and the binary one gives its length, 19, since a plain literal would end at its
    // first NUL.
    return [text](Dir d) {
        d.write("dec/x.output.pdb", text);
        return Args{};
    };
}

// The expected status sorts the rows. Status 6 is a stopped run, whose first error line names the
// stage, and the previous table stays. Status 0 with "SKIPPED:" is a run that passed over one bad
// decoy and wrote the rest. Status 1 is a run with no decoy left to write. A bad ensemble file
// stops the run because the basis depends on all of them, while a decoy costs only its own row.
INSTANTIATE_TEST_SUITE_P(
    Cases, KorvaneBadInputTableTest,
    ::testing::Values(
        // Options.
        BadInput{"emptyEnsembleDir",
                 [](Dir d) {
                     std::filesystem::create_directories(d.file("empty"));
                     return Args{"--PCA::files", "@W/empty"};
                 },
                 "Korvane: stopped while listing the ensemble directory @W/empty", "", 6, -1},
        BadInput{"startZero",
                 [](Dir) {
                     return Args{"--protein::start", "0"};
                 },
                 "Korvane: stopped while reading the options protein::residues, protein::start "
                 "and protein::end",
                 "  what():  IllegalArgumentException: protein::start must be 1 or more: "
                 "residues count from 1",
                 6, -1},
        BadInput{"startAboveEnd",
                 [](Dir) {
                     // Both numbers lie within the six residues, so only their order is wrong, and
                     // it is refused while the options are read, before a structure is needed.
                     return Args{"--protein::start", "5", "--protein::end", "3"};
                 },
                 "Korvane: stopped while reading the options protein::residues, protein::start "
                 "and protein::end",
                 "  what():  IllegalArgumentException: protein::start 5 is above protein::end 3", 6,
                 -1},
        BadInput{"startAboveTheStructures",
                 [](Dir) {
                     // Seven is one past the last residue. The option is valid in itself and can
                     // be refused only once the structures are read, hence the later stage in the
                     // message.
                     return Args{"--protein::start", "7"};
                 },
                 "Korvane: stopped while cutting the ensemble structures",
                 "  what():  IllegalArgumentException: protein::start 7 is above the last residue "
                 "kept of a.output_A, 6",
                 6, -1},
        BadInput{"dimWithLeadingZero",
                 [](Dir) {
                     // A leading 0 makes the number octal, and 8 is no octal digit, so the text is
                     // refused rather than read as 0 or 8.
                     return Args{"--PCA::dim", "08"};
                 },
                 "Korvane: stopped while reading the option PCA::dim",
                 "  what():  IllegalArgumentException: PCA::dim must be a whole number (a leading "
                 "0 reads octal, 0x hexadecimal), not \"08\"",
                 6, -1},
        BadInput{"dimWithTrailingText",
                 [](Dir) {
                     return Args{"--PCA::dim", "3x"};
                 },
                 "Korvane: stopped while reading the option PCA::dim", "", 6, -1},
        BadInput{"dimInHexadecimalIsANumber",
                 [](Dir) {
                     // This reads as 2, so the run succeeds with an empty error stream and a row
                     // for each of the three decoys.
                     return Args{"--PCA::dim", "0x2"};
                 },
                 "", "", 0, 3},
        BadInput{"outputDirIsAFile",
                 [](Dir) {
                     return Args{"--output::dir", "@W/basis.txt"};
                 },
                 "Korvane: stopped while checking the output directory @W/basis.txt",
                 "  what():  IllegalArgumentException: output::dir @W/basis.txt is not a "
                 "directory",
                 6, -1},
        BadInput{"missingScoreFileFoundBeforeTheBasis",
                 [](Dir) {
                     return Args{"--protein::rosetta::score_file", "@W/none.sc"};
                 },
                 "Korvane: stopped while reading the score file @W/none.sc", "", 6, -1},
        // The ensemble: its files end the run, naming the file.
        BadInput{
            "ensembleAtomCountsDiffer",
            [](Dir d) {
                // The second ensemble file gets five atoms while its neighbours keep six. The
                // message measures it against the first file, a, and names the residue where each
                // one stands.
                d.write("ens/b.output.pdb", caChain(5, 2));
                return Args{};
            },
            "Korvane: stopped while computing the basis of the 3 structures of @W/ens",
            "  what():  IllegalArgumentException: Atom sizes do not match for b.output_A_CA: "
            "5 atoms, 6 in a.output_A_CA: it ends at residue A 5 GLY, a.output_A_CA goes on to "
            "residue A 6 GLY (protein::end)",
            6, -1},
        BadInput{"ensembleChainsWithoutTer",
                 [](Dir d) {
                     std::string pdb = caChain(6, 2);
                     // The four characters replaced are TER and its newline. The chain B atom then
                     // follows chain A directly, with nothing to end A.
                     pdb.replace(pdb.find("TER\n"), 4,
                                 caRecord(7, 7, 'B', "1.0", "2.0", "3.0") + "\n");
                     d.write("ens/b.output.pdb", pdb);
                     return Args{};
                 },
                 "Korvane: stopped while reading the ensemble file @W/ens/b.output.pdb",
                 "  what():  IllegalArgumentException: Non-matching Chains", 6, -1},
        BadInput{"ensembleResiduesOutOfOrder",
                 [](Dir d) {
                     std::string pdb = caChain(6, 2);
                     // The new atom says residue 2 after residue 6, in the same chain.
                     pdb.replace(pdb.find("TER\n"), 4,
                                 caRecord(7, 2, 'A', "1.0", "2.0", "3.0") + "\n");
                     d.write("ens/b.output.pdb", pdb);
                     return Args{};
                 },
                 "Korvane: stopped while reading the ensemble file @W/ens/b.output.pdb",
                 "  what():  IllegalArgumentException: residue num out of order", 6, -1},
        BadInput{"ensembleCoordinateNan",
                 [](Dir d) {
                     // The file can be read, so the bad coordinate comes to light in the next
                     // stage, the cutting, and the message has to name the file itself.
                     d.write("ens/b.output.pdb", withX("nan"));
                     return Args{};
                 },
                 "Korvane: stopped while cutting the ensemble structures",
                 "  what():  IllegalArgumentException: @W/ens/b.output.pdb holds a coordinate "
                 "that is not a number within +-1e8 (\"nan\", \"inf\" or too large)",
                 6, -1},
        // Decoys: skipped with their reason, the run goes on.
        BadInput{"decoyIsADirectory",
                 [](Dir d) {
                     // A name that contains "output" is enough for the data directory's listing to
                     // take the entry, so the directory reaches the projection and is skipped
                     // there.
                     std::filesystem::create_directories(d.file("dec/x.output"));
                     return Args{};
                 },
                 "SKIPPED: @W/dec/x.output", "IllegalArgumentException: x.output is not a File", 0,
                 3},
        BadInput{"decoyIsADanglingLink",
                 [](Dir d) {
                     std::filesystem::create_symlink(d.file("nowhere"), d.file("dec/x.output.pdb"));
                     return Args{};
                 },
                 "SKIPPED: @W/dec/x.output.pdb",
                 "IllegalArgumentException: File @W/dec/x.output.pdb does not exist", 0, 3},
        BadInput{"decoyWithoutAtomRecords", decoy("REMARK nothing here\nEND\n"),
                 "SKIPPED: @W/dec/x.output.pdb",
                 "IllegalArgumentException: @W/dec/x.output.pdb holds no ATOM records", 0, 3},
        BadInput{"decoyTruncatedLine", decoy(caChain(6, 9).substr(0, 5 * 81 + 40)),
                 "SKIPPED: @W/dec/x.output.pdb", "", 0, 3},
        BadInput{"decoyBinaryAndNulBytes",
                 decoy(std::string("ATOM  \0\x01\x02\xff\xfe garbage", 19) + "\n" +
                       std::string(200, '\0') + "\n"),
                 "SKIPPED: @W/dec/x.output.pdb", "", 0, 3},
        BadInput{"decoyCoordinateNan", decoy(withX("nan")), "SKIPPED: @W/dec/x.output.pdb",
                 "IllegalArgumentException: @W/dec/x.output.pdb holds a coordinate that is not a "
                 "number within +-1e8 (\"nan\", \"inf\" or too large)",
                 0, 3},
        BadInput{"decoyCoordinateInf", decoy(withX("-inf")), "SKIPPED: @W/dec/x.output.pdb",
                 "IllegalArgumentException: @W/dec/x.output.pdb holds a coordinate that is not a "
                 "number within +-1e8 (\"nan\", \"inf\" or too large)",
                 0, 3},
        BadInput{"decoyCoordinateHuge", decoy(withX("1e308")), "SKIPPED: @W/dec/x.output.pdb",
                 "IllegalArgumentException: @W/dec/x.output.pdb holds a coordinate that is not a "
                 "number within +-1e8 (\"nan\", \"inf\" or too large)",
                 0, 3},
        BadInput{"decoyCoordinateStars", decoy(withX("********")), "SKIPPED: @W/dec/x.output.pdb",
                 "", 0, 3},
        BadInput{"decoyTwoChainsWithoutTer",
                 decoy(caChain(6, 9).replace(6 * 81, 4,
                                             caRecord(7, 7, 'B', "1.0", "2.0", "3.0") + "\n")),
                 "SKIPPED: @W/dec/x.output.pdb", "IllegalArgumentException: Non-matching Chains", 0,
                 3},
        BadInput{"decoyWithCrlfLineEndsIsRead", decoy(caChain(6, 9, "\r\n")), "", "", 0, 4},
        BadInput{"everyDecoySkipped",
                 [](Dir d) {
                     // Four atoms cannot be projected on a basis of six, so all three good decoys
                     // are replaced by ones that fail. The run then ends with 1 and must not put a
                     // table without rows in the place of the previous one.
                     for (const char* name : {"a", "b", "c"})
                         d.write(std::string("dec/") + name + ".output.pdb", caChain(4, 3));
                     return Args{};
                 },
                 "SKIPPED: @W/dec/a.output.pdb", "No structure could be projected", 1, -1},
        // A full disk while each output is written.
        BadInput{"diskFullWhileSavingTheBasis",
                 [](Dir) {
                     // As --PCA::files is given too, the basis is computed and saved to this path.
                     // The file there holds only the placeholder text of SetUp, which must survive
                     // the failed save.
                     return Args{"--PCA::basis", "@W/basis.txt"};
                 },
                 "Korvane: stopped while saving the basis file @W/basis.txt",
                 "Korvane: incomplete output left in @W/basis.txt.*.partial", 6, -1, 300},
        BadInput{"diskFullWhileWritingTheReport",
                 [](Dir) {
                     return Args{"--PCA::results_file", "@W/report.csv"};
                 },
                 "Korvane: stopped while writing the PCA results report @W/report.csv",
                 "Korvane: incomplete output left in @W/report.csv.*.partial", 6, -1, 300},
        BadInput{"diskFullWhileWritingTheTable", [](Dir) { return Args{}; },
                 "Korvane: stopped while writing the results table "
                 "@W/PCA_Projection_Results.csv",
                 "Korvane: incomplete output left in @W/PCA_Projection_Results.csv.*.partial", 6,
                 -1, 150}));

TEST_F(KorvaneBadInputTest, FailedRunsLeaveThePreviousBasisAndReportAsTheyWere) {
    // The first round names both outputs and the basis meets the limit. The second leaves the
    // basis out, so that the report is the first output to meet it, which the last check confirms
    // by the stage named.
    for (const char* limited : {"basis", "report"}) {
        SCOPED_TRACE(limited);
        // What the run before left, named by it.
        for (const char* f : {"basis.txt", "report.csv"})
            for (const std::string& partial : test::partialFilesOf(work.file(f)))
                std::filesystem::remove(partial);
        std::vector<std::string> args = baseArgs();
        args.insert(args.begin(), KORVANE_EXECUTABLE);
        // The basis is saved before the report is written.
        if (std::string(limited) == "basis") {
            args.push_back("--PCA::basis");
            args.push_back(work.file("basis.txt"));
        }
        args.push_back("--PCA::results_file");
        args.push_back(work.file("report.csv"));
        const long limit = 300;
        const test::ProcessResult r = test::runProcess(args, work.path(), limit);
        EXPECT_EQ(r.exitStatus, 6) << r.err;
        expectOnlyNamedPartialFiles(work, r.err);
        EXPECT_EQ(test::readFile(work.file("report.csv")), c_previous);
        EXPECT_EQ(test::readFile(work.file("PCA_Projection_Results.csv")), c_previous);
        if (std::string(limited) == "basis") {
            EXPECT_EQ(test::readFile(work.file("basis.txt")), c_previous);
        } else {
            EXPECT_NE(r.err.find("Korvane: stopped while writing the PCA results report"),
                      std::string::npos)
                << r.err;
        }
    }
}

// A shard sees only its slice: one whose structures are all skipped writes its table of no
// rows and succeeds, since the other shards may project theirs; the merge is the judge. The
// same decoys in a whole run end it with status 1 (the table case everyDecoySkipped).
TEST_F(KorvaneBadInputTest, ShardWhoseSliceIsAllSkippedWritesAnEmptyTableAndSucceeds) {
    std::vector<std::string> compute = baseArgs();
    compute.insert(compute.begin(), KORVANE_EXECUTABLE);
    compute.push_back("--PCA::basis");
    compute.push_back(work.file("basis.txt"));
    // The whole run makes the basis for the shard and also writes a table of three rows. The
    // single line expected at the end therefore shows that the shard replaced that table.
    ASSERT_EQ(test::runProcess(compute, work.path()).exitStatus, 0);
    // Slice 0 of 3 is a.output.pdb alone; two residues short, it cannot be projected.
    work.write("dec/a.output.pdb", caChain(4, 3));
    // The list is written out instead of taken from baseArgs because --PCA::files must be absent:
    // with only --PCA::basis the file is loaded, not computed and saved.
    const std::vector<std::string> shard = {KORVANE_EXECUTABLE,
                                            "--PCA::basis",
                                            work.file("basis.txt"),
                                            "--protein::residues",
                                            "CA",
                                            "--data::dir",
                                            work.file("dec"),
                                            "--output::dir",
                                            work.path(),
                                            "--run::shard",
                                            "0/3"};
    const test::ProcessResult r = test::runProcess(shard, work.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(test::firstLine(r.err), "SKIPPED: " + work.file("dec/a.output.pdb")) << r.err;
    EXPECT_EQ(r.err.find("No structure could be projected"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Projected 0 of 1 structures\n"), std::string::npos) << r.out;
    EXPECT_EQ(lines(test::readFile(work.file("PCA_Projection_Results.csv"))).size(), 1u);
    expectOnlyNamedPartialFiles(work, r.err);
}

// The archive basis is written under libzip's own temporary name and renamed into place: a
// full disk leaves the previous file as it was and nothing beside it.
TEST_F(KorvaneBadInputTest, FullDiskWhileSavingAnArchiveBasisLeavesThePreviousOne) {
    work.write("basis.npz", c_previous);
    std::vector<std::string> args = baseArgs();
    args.insert(args.begin(), KORVANE_EXECUTABLE);
    args.push_back("--PCA::basis");
    args.push_back(work.file("basis.npz"));
    const test::ProcessResult r = test::runProcess(args, work.path(), 300);
    EXPECT_EQ(r.exitStatus, 6) << r.err;
    EXPECT_EQ(test::firstLine(r.err),
              "Korvane: stopped while saving the basis file " + work.file("basis.npz"));
    EXPECT_EQ(test::readFile(work.file("basis.npz")), c_previous);
    EXPECT_EQ(test::readFile(work.file("PCA_Projection_Results.csv")), c_previous);
    // The temporary name need not end in ".partial", so the test compares the full listing of the
    // directory instead of looking for partial files.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(work.path()))
        left.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order. Sorting is by byte, which puts the capital P of the
    // table's name first.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"PCA_Projection_Results.csv", "basis.npz",
                                              "basis.txt", "dec", "ens", "report.csv"}));
}

TEST_F(KorvaneBadInputTest, PartialTableOfAFullDiskHoldsEveryAnnouncedRowWhole) {
    // With the three good ones this makes 43 decoys, enough for the table to outgrow the limit of
    // 1500 after some rows are down. Counting from 100 keeps the names equally long, so byte order
    // is number order.
    for (int i = 0; i < 40; ++i)
        work.write("dec/d" + std::to_string(100 + i) + ".output.pdb",
                   caChain(6, static_cast<std::uint64_t>(50 + i)));
    std::vector<std::string> args = baseArgs();
    args.insert(args.begin(), KORVANE_EXECUTABLE);
    const test::ProcessResult r = test::runProcess(args, work.path(), 1500);
    ASSERT_EQ(r.exitStatus, 6) << r.err;
    const std::string partial = test::namedPartial(r.err, work.file("PCA_Projection_Results.csv"));
    // The one partial file on disk must be the one the error stream named.
    ASSERT_EQ(test::partialFilesOf(work.file("PCA_Projection_Results.csv")),
              std::vector<std::string>{partial})
        << r.err;
    const std::vector<std::string> rows = lines(test::readFile(partial));
    std::size_t announced = 0;
    for (const std::string& line : lines(r.out)) announced += line.rfind("ploted: ", 0) == 0;
    // Without one announced row the checks below would compare a header with nothing and still
    // pass.
    ASSERT_GT(announced, 0u);
    // Equality works both ways: no row was announced that is missing from the file, and no
    // unannounced or broken piece of a row follows the last one.
    EXPECT_EQ(rows.size(), 1u + announced);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(std::count(rows[i].begin(), rows[i].end(), ','), 3) << rows[i];
    EXPECT_EQ(test::readFile(work.file("PCA_Projection_Results.csv")), c_previous);
}

// Runs the program and sends it `sig` once its standard output has announced `rows` rows.
test::ProcessResult runAndSignalAfterRows(const std::vector<std::string>& argv,
                                          const std::string& dir, int rows, int sig) {
    // runProcess calls the function with the output so far; a return of 0 lets the program run on,
    // and any other value is the signal to send. The count starts afresh on each call, so text
    // that arrived in pieces is still counted right.
    return test::runProcess(argv, dir, 0, [rows, sig](const test::ProcessResult& soFar) {
        std::size_t announced = 0;
        for (std::size_t at = soFar.out.find("ploted: "); at != std::string::npos;
             at = soFar.out.find("ploted: ", at + 1))
            ++announced;
        return announced >= static_cast<std::size_t>(rows) ? sig : 0;
    });
}

TEST_F(KorvaneBadInputTest, RunStoppedBySignalNamesThePartialTableOfWholeAnnouncedRows) {
    // Thousands of decoys on a single thread keep the program busy long after the 20th row, so the
    // signal finds it still writing.
    for (int i = 0; i < 5000; ++i)
        work.write("dec/d" + std::to_string(10000 + i) + ".output.pdb",
                   caChain(6, static_cast<std::uint64_t>(50 + i)));
    std::vector<std::string> args = baseArgs();
    args.insert(args.begin(), KORVANE_EXECUTABLE);
    args.push_back("--run::threads");
    args.push_back("1");
    const test::ProcessResult r = runAndSignalAfterRows(args, work.path(), 20, SIGTERM);
    // On a fast machine the run may finish before the signal arrives. Then there is no partial
    // table to examine, and the test is skipped rather than failed.
    if (r.out.find("Done!") != std::string::npos) GTEST_SKIP() << "the run ended first";
    EXPECT_EQ(r.exitStatus, SIGTERM) << r.err;
    const std::string partial = test::namedPartial(r.err, work.file("PCA_Projection_Results.csv"));
    ASSERT_NE(partial, "") << r.err;
    EXPECT_EQ(test::firstLine(r.err), "Korvane: incomplete output left in " + partial) << r.err;
    EXPECT_EQ(test::readFile(work.file("PCA_Projection_Results.csv")), c_previous);
    const std::vector<std::string> rows = lines(test::readFile(partial));
    std::size_t announced = 0;
    for (const std::string& line : lines(r.out)) announced += line.rfind("ploted: ", 0) == 0;
    // Every announced row is in the table whole; at most the one being written when the
    // signal came is there unannounced.
    ASSERT_GE(rows.size(), 1u + announced);
    // With 20 rows announced the file may hold 21 or 22 lines: the header, the 20, and perhaps one
    // written but not yet announced.
    EXPECT_LE(rows.size(), 2u + announced);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(std::count(rows[i].begin(), rows[i].end(), ','), 3) << rows[i];
}

TEST_F(KorvaneBadInputTest, ArgumentFilesNestedTooDeepAreRefusedNamingTheFile) {
    // Each file holds nothing but a reference to the next, so 0.args leads through 1.args and so
    // on to 150.args.
    for (int i = 0; i < 150; ++i)
        work.write("args/" + std::to_string(i) + ".args",
                   "@" + work.file("args/" + std::to_string(i + 1) + ".args") + "\n");
    // The chain ends in a real file with a valid option, so depth alone can be the reason for the
    // refusal, not a missing file or a loop. Files 0 to 99 make up the hundred allowed, and
    // 100.args is the one named.
    work.write("args/150.args", "--PCA::dim 2\n");
    const test::ProcessResult r =
        test::runProcess({KORVANE_EXECUTABLE, "@" + work.file("args/0.args")}, work.path());
    EXPECT_EQ(r.exitStatus, 6);
    EXPECT_EQ(test::firstLine(r.err),
              "Korvane: stopped while reading the command line and its argument files");
    EXPECT_NE(r.err.find("what():  IOException: Argument files nested deeper than 100 at " +
                         work.file("args/100.args") + "\n"),
              std::string::npos)
        << r.err;
}

TEST_F(KorvaneBadInputTest, BasisLargerThanTheMachinesMemoryIsRefusedWithTheCutToMake) {
    // Two structures just large enough that their axes alone exceed the physical memory: the
    // text basis file holds all the axes (the thin ones would fit).
    const double physical = static_cast<double>(::sysconf(_SC_PHYS_PAGES)) *
                            static_cast<double>(::sysconf(_SC_PAGESIZE));
    // With n = 3 * atoms coordinates, n * n entries at 16 bytes each come to about 1.21 times the
    // physical memory, the square of the factor 1.1. On a machine of 16 GiB the root is 32768, a
    // third of it 10922.7, and 1.1 times that gives 12014, plus 10 makes 12024 atoms.
    const int atoms = static_cast<int>(std::sqrt(physical / 16.0) / 3.0 * 1.1) + 10;
    // Ten atoms share a residue, so 99990 atoms end at residue 9999, the last that fits its four
    // columns. The bound is reached at about 1.1 TiB of memory.
    if (atoms > 99990)
        GTEST_SKIP() << "this machine's memory needs more atoms than PDB numbers hold";
    for (const char* name : {"a", "b"}) {
        std::string pdb;
        for (int i = 0; i < atoms; ++i) {
            // The names C0 to C9 repeat with each residue of ten atoms, so no residue holds the
            // same name twice.
            const std::string atom = "C" + std::to_string(i % 10);
            char line[96];
            // The letter's code shifts x, 97 for a and 98 for b, so the second structure is the
            // first moved by 1. The divisors 997, 89 and 13 share no factor, so no two atoms of a
            // structure fall on the same point, and x stays below 108, well within its field.
            std::snprintf(line, sizeof line,
                          "ATOM  %5d %-4s GLY A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C  \n",
                          i % 100000, atom.c_str(), i / 10 + 1, 0.01 * (i % 997) + name[0],
                          0.02 * (i % 89), 0.03 * (i % 13));
            pdb += line;
        }
        work.write(std::string("big/") + name + ".output.pdb", pdb + "TER\n");
    }
    const test::ProcessResult r =
        test::runProcess({KORVANE_EXECUTABLE, "--PCA::files", work.file("big"), "--PCA::basis",
                          work.file("basis.txt")},
                         work.path());
    EXPECT_EQ(r.exitStatus, 6) << r.err;
    EXPECT_EQ(test::firstLine(r.err),
              "Korvane: stopped while computing the basis of the 2 "
              "structures of " +
                  work.file("big"));
    // The text stops before the amount, which depends on the machine's memory; the advice that
    // follows is checked in pieces for the same reason.
    const std::string headline =
        "  what():  IllegalArgumentException: The basis of 2 structures of " +
        std::to_string(atoms) + " atoms needs about ";
    EXPECT_NE(r.err.find(headline), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("keep fewer atoms with protein::residues"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("protein::start and protein::end"), std::string::npos) << r.err;
}

// --------------------------------------------------------------------------- permissions

// Runs the program as a user without special rights: as it is when the tests are not run by
// the superuser, through setpriv as "nobody" when they are. Empty when neither can be done.
bool canRunUnprivileged(std::string& why) {
    if (::geteuid() != 0) return true;
    // The superuser may read a file whatever its mode, so the locked cases would succeed and prove
    // nothing. Without setpriv to give up that right, `why` is filled in for the skip message.
    if (::access("/usr/bin/setpriv", X_OK) != 0) {
        why = "run as the superuser, whom file modes do not bind, and setpriv is not there";
        return false;
    }
    return true;
}

test::ProcessResult runUnprivileged(std::vector<std::string> args, const std::string& dir) {
    args.insert(args.begin(), KORVANE_EXECUTABLE);
    if (::geteuid() == 0) {
        // These words go in front of the program's path, so setpriv starts the program. The groups
        // are cleared so that none of the superuser's own still opens a file, and "--" ends
        // setpriv's options, leaving the program's to the program.
        args.insert(args.begin(),
                    {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    return test::runProcess(args, dir);
}

class KorvanePermissionTest : public KorvaneBadInputTest {
protected:
    void SetUp() override {
        // The files have to exist before they can be opened to all, so the base SetUp comes first.
        // A skip here also keeps the test body from running.
        KorvaneBadInputTest::SetUp();
        std::string why;
        if (!canRunUnprivileged(why)) GTEST_SKIP() << why;
        // Everything the unprivileged run needs is open to it; the cases lock one thing.
        std::filesystem::permissions(work.path(), std::filesystem::perms::all);
        // When the superuser runs the tests the files belong to it, and the program running as
        // another user could neither read the inputs nor write the table.
        for (const auto& e : std::filesystem::recursive_directory_iterator(work.path())) {
            std::filesystem::permissions(e.path(), std::filesystem::perms::all);
        }
    }
};

TEST_F(KorvanePermissionTest, UnreadableInputsEndTheRunNamingTheFileAndTheReason) {
    // Each case locks one path, runs the program and expects the run to stop at `stage` with
    // `headline` as its reason. The texts hold @W, which w fills in when they are used.
    struct Case {
        const char* label;
        const char* locked;  // relative to the work directory
        std::vector<std::string> extra;
        const char* stage;
        const char* headline;
    };
    work.write("run.args", "--protein::residues CA\n");
    work.write("scores.sc", "SCORE: total_score description\nSCORE: -1.0 a.output\n");
    const std::vector<Case> cases = {
        {"argumentFile",
         "run.args",
         {"@@W/run.args"},
         "reading the command line and its argument files",
         "IOException: Could not read @W/run.args: Permission denied"},
        {"ensembleFile",
         "ens/b.output.pdb",
         {},
         "reading the ensemble file @W/ens/b.output.pdb",
         "IOException: Could not read @W/ens/b.output.pdb: Permission denied"},
        {"ensembleDir",
         "ens",
         {},
         "listing the ensemble directory @W/ens",
         "IOException: Could not list @W/ens: Permission denied"},
        {"dataDir",
         "dec",
         {},
         "listing the data directory @W/dec",
         "IOException: Could not list @W/dec: Permission denied"},
        {"scoreFile",
         "scores.sc",
         {"--protein::rosetta::score_file", "@W/scores.sc"},
         "reading the score file @W/scores.sc",
         "IOException: Could not read @W/scores.sc: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string locked = work.file(c.locked);
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        std::vector<std::string> args = baseArgs();
        for (const std::string& a : c.extra) args.push_back(w(a));
        const test::ProcessResult r = runUnprivileged(args, work.path());
        // The lock is taken off before the checks, so the next case starts with everything open
        // again and the directory can be listed and removed at the end.
        std::filesystem::permissions(locked, std::filesystem::perms::all);
        EXPECT_EQ(r.exitStatus, 6) << r.err;
        EXPECT_EQ(test::firstLine(r.err), w(std::string("Korvane: stopped while ") + c.stage))
            << r.err;
        EXPECT_NE(r.err.find("what():  " + w(c.headline) + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(test::readFile(work.file("PCA_Projection_Results.csv")), c_previous);
    }
}

TEST_F(KorvanePermissionTest, UnreadableDecoyIsSkippedWithItsReason) {
    std::filesystem::permissions(work.file("dec/b.output.pdb"), std::filesystem::perms::none);
    const test::ProcessResult r = runUnprivileged(baseArgs(), work.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // The whole stream is compared, so the two lines about this decoy must be all that the run
    // reports.
    EXPECT_EQ(r.err, "SKIPPED: " + work.file("dec/b.output.pdb") +
                         "\nIOException: Could not read " + work.file("dec/b.output.pdb") +
                         ": Permission denied\n");
    // The header and the rows of a and c.
    EXPECT_EQ(lines(test::readFile(work.file("PCA_Projection_Results.csv"))).size(), 3u);
}

TEST_F(KorvanePermissionTest, OutputDirThatCannotBeWrittenIsFoundBeforeTheBasis) {
    // The directory is made after SetUp has opened everything, so it gets only the modes set
    // below. The owner's bits apply when an ordinary user runs the tests, the others' bits when
    // the program runs through setpriv; neither set allows writing.
    std::filesystem::create_directories(work.file("locked"));
    // Readable and searchable by all, writable by none but the superuser.
    std::filesystem::permissions(work.file("locked"), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec |
                                                          std::filesystem::perms::others_read |
                                                          std::filesystem::perms::others_exec);
    std::vector<std::string> args = baseArgs();
    // This second --output::dir takes the place of the one in baseArgs.
    args.push_back("--output::dir");
    args.push_back(work.file("locked"));
    const test::ProcessResult r = runUnprivileged(args, work.path());
    EXPECT_EQ(r.exitStatus, 6) << r.err;
    EXPECT_EQ(test::firstLine(r.err),
              "Korvane: stopped while checking the output directory " + work.file("locked"));
    EXPECT_NE(r.err.find("what():  IOException: Could not create " +
                         work.file("locked/PCA_Projection_Results.csv") + ": Permission denied\n"),
              std::string::npos)
        << r.err;
    // Nothing of the basis stage ran.
    EXPECT_EQ(r.out, "");
}

}  // namespace
