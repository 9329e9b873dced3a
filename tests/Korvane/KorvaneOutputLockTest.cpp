// Two runs on one output directory, and a run under a file-size limit. Each run writes its
// outputs under partial names of its own and locks every output when it checks it, so that a
// second run started on the same outputs is refused at once, naming the first, and the first
// finishes with its whole table; a lock dies with its process, so the lock file a killed run
// leaves blocks no one. A file-size limit ends the run as a full disk does, whether or not the
// shell that started it ignored SIGXFSZ.
//
// The first run is held in the middle of its table without any timing: its standard output
// goes into a pipe of one page that the test stops reading after the first announced row, so
// that the run blocks on its next announcements, locks held, until the test reads again.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/StructureFixtures.h"
#include "support/TestSupport.h"

namespace {

using test::lines;

const std::string c_table = "PCA_Projection_Results.csv";

// A chain of six CA atoms, a perturbed copy of one fixed chain.
std::string caChain(std::uint64_t seed) {
    const test::Coords xyz = test::perturbed(test::randomStructure(6, 7), 0.8, seed);
    std::string text;
    for (int i = 0; i < 6; ++i) {
        const std::size_t at = 3 * static_cast<std::size_t>(i);
        char line[96];
        std::snprintf(line, sizeof line,
                      "ATOM  %5d  CA  GLY A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C  \n",
                      i + 1, i + 1, xyz[at], xyz[at + 1], xyz[at + 2]);
        text += line;
    }
    return text + "TER\nEND\n";
}

// A run started in the background whose standard output the test reads only when asked.
struct HeldRun {
    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    std::string out;  // what was read so far
};

// Starts `argv` with its standard output in a pipe of one page and reads it until the first
// row is announced: the run is then past its checks, holds its locks, and blocks as soon as
// its announcements fill the pipe.
HeldRun startAndHoldAfterFirstRow(const std::vector<std::string>& argv, const std::string& dir) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    // Far below what the run announces after its first row, so that it cannot end unread.
    if (::fcntl(outPipe[1], F_SETPIPE_SZ, 4096) < 0)
        throw std::runtime_error("F_SETPIPE_SZ failed");
    HeldRun run;
    run.pid = ::fork();
    if (run.pid < 0) throw std::runtime_error("fork failed");
    if (run.pid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
        test::execInChild(argv, dir);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    run.outFd = outPipe[0];
    run.errFd = errPipe[0];
    while (run.out.find("ploted: ") == std::string::npos) {
        char buffer[256];
        const ssize_t n = ::read(run.outFd, buffer, sizeof buffer);
        if (n <= 0) break;
        run.out.append(buffer, static_cast<std::size_t>(n));
    }
    return run;
}

// Lets the held run go on to its end.
test::ProcessResult finish(HeldRun& run) {
    test::ProcessResult r = test::collectChild(run.pid, run.outFd, run.errFd);
    r.out = run.out + r.out;
    return r;
}

std::string hostName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return "";
    return host;
}

class KorvaneOutputLockTest : public ::testing::Test {
protected:
    // An ensemble of three chains, and enough decoys that their announcements fill the pipe
    // of a held run many times over.
    void SetUp() override {
        for (int i = 0; i < 3; ++i)
            work.write("ens/e" + std::to_string(i) + ".output.pdb",
                       caChain(static_cast<unsigned>(i)));
        for (int i = 0; i < 400; ++i) {
            work.write("dec/d" + std::to_string(1000 + i) + ".output.pdb",
                       caChain(static_cast<unsigned>(50 + i)));
        }
    }

    std::vector<std::string> args(const std::string& outputDir) const {
        return {KORVANE_EXECUTABLE,
                "--PCA::files",
                work.file("ens"),
                "--protein::residues",
                "CA",
                "--data::dir",
                work.file("dec"),
                "--output::dir",
                outputDir,
                "--run::threads",
                "2"};
    }

    // The table of a run alone in a directory of its own.
    std::string tableAlone() const {
        const std::string dir = work.file("alone");
        std::filesystem::create_directory(dir);
        const test::ProcessResult r = test::runProcess(args(dir), work.path());
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return test::readFile(dir + "/" + c_table);
    }

    // The names in the output directory, which is the work directory.
    std::vector<std::string> namesLeft() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(work.path())) {
            const std::string name = e.path().filename().string();
            if (name != "ens" && name != "dec" && name != "alone") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir work;
};

TEST_F(KorvaneOutputLockTest, SecondRunOnTheSameOutputsIsRefusedAndTheFirstWritesItsWholeTable) {
    const std::string alone = tableAlone();
    HeldRun first = startAndHoldAfterFirstRow(args(work.path()), work.path());
    ASSERT_NE(first.out.find("ploted: "), std::string::npos) << first.out;
    // The first run is in the middle of its table: its partial file and its lock are there.
    const std::vector<std::string> partials = test::partialFilesOf(work.file(c_table));
    ASSERT_EQ(partials.size(), 1u);
    EXPECT_NE(partials.front().find("." + std::to_string(first.pid) + "-"), std::string::npos)
        << partials.front();

    const test::ProcessResult second = test::runProcess(args(work.path()), work.path());
    EXPECT_EQ(second.exitStatus, 6) << second.err;
    EXPECT_EQ(second.out.find("Done!"), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("ploted: "), std::string::npos) << second.out;
    EXPECT_EQ(test::firstLine(second.err),
              "Korvane: stopped while checking the output directory " + work.path())
        << second.err;
    const std::string table = work.file(c_table);
    const std::string pid = std::to_string(first.pid);
    const std::string host = hostName();
    EXPECT_NE(
        second.err.find("IOException: Could not create " + table + ": another run (process " + pid +
                        (host.empty() ? "" : " on " + host) + ") is writing it (its lock file " +
                        table + ".lock, its partial file " + table + "." + pid + "-*.partial)\n"),
        std::string::npos)
        << second.err;
    // The refused run wrote nothing, and left the first run's files as they were.
    EXPECT_EQ(test::partialFilesOf(table), partials);

    const test::ProcessResult done = finish(first);
    EXPECT_EQ(done.exitStatus, 0) << done.err;
    EXPECT_NE(done.out.find("Done!"), std::string::npos) << done.out;
    EXPECT_EQ(test::readFile(table), alone);
    // The run removed its lock files and left no partial file.
    EXPECT_EQ(namesLeft(), (std::vector<std::string>{"PCA_Extremes.csv", c_table}));
}

TEST_F(KorvaneOutputLockTest, LockFileOfAKilledRunBlocksNoOne) {
    const std::string alone = tableAlone();
    HeldRun killed = startAndHoldAfterFirstRow(args(work.path()), work.path());
    ASSERT_NE(killed.out.find("ploted: "), std::string::npos) << killed.out;
    ::kill(killed.pid, SIGKILL);
    EXPECT_EQ(finish(killed).exitStatus, 128 + SIGKILL);
    // SIGKILL cannot be answered: the lock files and the partial table stay, the locks do not.
    const std::string table = work.file(c_table);
    const std::string lock = test::readFile(table + ".lock");
    EXPECT_EQ(lock.substr(0, lock.find(' ')), std::to_string(killed.pid)) << lock;
    const std::vector<std::string> stale = test::partialFilesOf(table);
    ASSERT_EQ(stale.size(), 1u);

    const test::ProcessResult next = test::runProcess(args(work.path()), work.path());
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(test::readFile(table), alone);
    // The lock files are the next run's now, and it removed them; the killed run's partial
    // table is left for the user, unnamed as before.
    EXPECT_EQ(namesLeft(),
              (std::vector<std::string>{"PCA_Extremes.csv", c_table,
                                        std::filesystem::path(stale.front()).filename().string()}));
}

// Each run's partial file has a name of its own, "<name>.<pid>-<six letters>.partial": a second
// run stopped by a full disk leaves the first one's partial table as it was, beside its own.
TEST_F(KorvaneOutputLockTest, PartialFilesOfTwoRunsHaveNamesOfTheirOwn) {
    const std::string table = work.file(c_table);
    std::vector<std::string> named;
    std::vector<std::string> contents;
    for (int run = 0; run < 2; ++run) {
        const test::ProcessResult r = test::runProcess(args(work.path()), work.path(), 2000);
        ASSERT_EQ(r.exitStatus, 6) << r.err;
        named.push_back(test::namedPartial(r.err, table));
        // The table's name, then the run's own part: ".<pid>-<six letters or digits>.partial".
        ASSERT_EQ(test::maskPartialNames(named.back()), table + ".*.partial") << r.err;
        contents.push_back(test::readFile(named.back()));
        EXPECT_EQ(test::maskPartialNames(test::firstLine(r.err)),
                  "Korvane: stopped while writing the results table " + table);
    }
    EXPECT_NE(named[0], named[1]);
    EXPECT_EQ(
        test::partialFilesOf(table),
        (std::vector<std::string>{std::min(named[0], named[1]), std::max(named[0], named[1])}));
    EXPECT_EQ(test::readFile(named[0]), contents[0]);
    EXPECT_EQ(contents[0], contents[1]);
}

// A shell's `ulimit -f` leaves SIGXFSZ at its default, which would kill the run at the write
// beyond the limit with the row cut and nothing said. The program ignores it itself, so that
// both roads end as a full disk does: the same messages, the same partial table of whole rows.
TEST_F(KorvaneOutputLockTest, FileSizeLimitEndsAsAFullDiskWhateverTheSignalsDisposition) {
    const std::string whole = tableAlone();
    const std::string table = work.file(c_table);
    std::vector<test::ProcessResult> results;
    std::vector<std::string> partialTables;
    for (const test::FileSizeSignal disposition :
         {test::FileSizeSignal::Ignored, test::FileSizeSignal::Default}) {
        SCOPED_TRACE(disposition == test::FileSizeSignal::Ignored ? "ignored" : "default");
        for (const std::string& partial : test::partialFilesOf(table))
            std::filesystem::remove(partial);
        const test::ProcessResult r =
            test::runProcess(args(work.path()), work.path(), 2000, {}, disposition);
        EXPECT_EQ(r.exitStatus, 6) << r.err;
        EXPECT_NE(test::maskPartialNames(r.err).find("IOException: Could not write " + table +
                                                     ".*.partial: File too large\n"),
                  std::string::npos)
            << r.err;
        const std::string partial = test::namedPartial(r.err, table);
        ASSERT_NE(partial, "") << r.err;
        const std::string rows = test::readFile(partial);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back(), '\n');
        // Whole rows of the run's table only, and more than the header.
        EXPECT_EQ(whole.compare(0, rows.size(), rows), 0) << rows;
        EXPECT_GT(lines(rows).size(), 1u) << rows;
        results.push_back(r);
        partialTables.push_back(rows);
    }
    EXPECT_EQ(partialTables[1], partialTables[0]);
    EXPECT_EQ(results[1].out, results[0].out);
    EXPECT_EQ(test::maskPartialNames(results[1].err.substr(0, results[1].err.find("terminate"))),
              test::maskPartialNames(results[0].err.substr(0, results[0].err.find("terminate"))));
}

}  // namespace
