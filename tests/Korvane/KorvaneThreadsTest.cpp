// Runs of the Korvane executable with several threads against the same runs on one thread: the
// table, the basis file, the report and both console streams are byte for byte the same, also
// when structures are skipped, scores are missing, or an ensemble structure ends the run.
// And "run::threads" takes only a positive whole number, a run on one core starts no more
// threads than its limit allows, and the projection that the threads share is safe to run at
// the same time on one basis.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/StructureFixtures.h"
#include "support/TestSupport.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"
#include "vexa/Molecular/PDB/LAPACK/ProteinTools.h"

namespace {

const std::string c_example = std::string(KORVANE_SOURCE_DIR) + "/example";

// Thread counts compared with the one-thread run: a few, more than the window of structures
// in flight on a small set, and the default (all cores, marked 0 here).
const std::vector<int> c_threadCounts = {2, 3, 8, 0};

struct RunOutcome {
    test::ProcessResult process;
    std::string table;
    std::string partialTable;  // the table a failed run left beside its name
    std::string basis;
    std::string report;
};

// Everything the console streams hold before the runtime's report of an uncaught exception:
// the report itself carries a stack trace, whose frames differ with the thread that raised it.
std::string beforeUncaughtReport(const std::string& err) {
    return err.substr(0, err.find("terminate called"));
}

// The line of the report that names the exception and its message.
std::string uncaughtHeadline(const std::string& err) {
    const std::string tag = "what():  ";
    const std::size_t at = err.find(tag);
    if (at == std::string::npos) return "";
    return test::firstLine(err.substr(at + tag.size()));
}

class KorvaneThreadsTest : public ::testing::Test {
protected:
    // A run in the one work directory, so that the paths in the messages are the same for
    // every thread count; `threads` 0 leaves "run::threads" out.
    // A `fileSizeLimit` above 0 caps the files the run writes, as a full disk does.
    RunOutcome run(std::vector<std::string> args, int threads, long fileSizeLimit = 0) {
        std::filesystem::remove(work.file("PCA_Projection_Results.csv"));
        for (const std::string& partial :
             test::partialFilesOf(work.file("PCA_Projection_Results.csv")))
            std::filesystem::remove(partial);
        std::filesystem::remove(work.file("basis.txt"));
        std::filesystem::remove(work.file("report.csv"));
        args.insert(args.begin(), KORVANE_EXECUTABLE);
        if (threads > 0) {
            args.push_back("--run::threads");
            args.push_back(std::to_string(threads));
        }
        RunOutcome r;
        r.process = test::runProcess(args, work.path(), fileSizeLimit);
        r.table = test::readFile(work.file("PCA_Projection_Results.csv"));
        // The partial table of this run, the only one after the removal above.
        const std::vector<std::string> partials =
            test::partialFilesOf(work.file("PCA_Projection_Results.csv"));
        EXPECT_LE(partials.size(), 1u);
        if (!partials.empty()) r.partialTable = test::readFile(partials.front());
        r.basis = test::readFile(work.file("basis.txt"));
        r.report = test::readFile(work.file("report.csv"));
        return r;
    }

    // The example's full run: compute, save, report, cut to 3 components, project, score.
    std::vector<std::string> exampleArgs(const std::string& ensemble, const std::string& decoys,
                                         const std::string& scores) const {
        test::ExampleRun example;
        example.ensemble = ensemble;
        example.basis = work.file("basis.txt");
        example.resultsFile = work.file("report.csv");
        example.decoys = decoys;
        example.outputDir = work.path();
        example.scores = scores;
        return test::exampleArgs(example);
    }

    // `count` decoys named "set_000.output.pdb" on, taken in turn from the example's decoys
    // (the one with missing residues among them, so some are skipped), and a score file that
    // lacks every third of them.
    void writeDecoySet(int count) {
        std::vector<std::string> sources;
        for (const auto& e : std::filesystem::directory_iterator(c_example + "/decoys")) {
            if (e.path().filename().string().find("output") != std::string::npos)
                sources.push_back(e.path().string());
        }
        std::sort(sources.begin(), sources.end());
        std::string scores =
            "SCORE: total_score dslf_ca_dih dslf_cs_ang dslf_ss_dih dslf_ss_dst fa_atr fa_dun "
            "fa_intra_rep fa_pair fa_rep fa_sol hbond_bb_sc hbond_lr_bb hbond_sc hbond_sr_bb omega "
            "p_aa_pp pro_close rama ref description\n";
        for (int i = 0; i < count; ++i) {
            const std::string name = setName(i);
            work.write("set/" + name + ".pdb",
                       test::readFile(sources[static_cast<std::size_t>(i) % sources.size()]));
            if (i % 3 == 0) continue;
            scores += "SCORE: " + std::to_string(-100.0 - 0.25 * i);
            for (int t = 1; t < 20; ++t) scores += " 0.0";
            scores += " " + name + "\n";
        }
        work.write("set.sc", scores);
    }

    static std::string setName(int i) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "set_%03d.output", i);
        return buffer;
    }

    // Every thread count gives the one-thread run's files and console streams.
    void expectSameAsOneThread(const std::vector<std::string>& args) {
        const RunOutcome one = run(args, 1);
        ASSERT_EQ(one.process.exitStatus, 0) << one.process.err;
        for (int threads : c_threadCounts) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const RunOutcome many = run(args, threads);
            EXPECT_EQ(many.process.exitStatus, 0) << many.process.err;
            EXPECT_EQ(many.table, one.table);
            EXPECT_EQ(many.basis, one.basis);
            EXPECT_EQ(many.report, one.report);
            EXPECT_EQ(many.process.out, one.process.out);
            EXPECT_EQ(many.process.err, one.process.err);
        }
    }

    test::TempDir work;
};

TEST_F(KorvaneThreadsTest, ExampleRunIsTheSameOnAnyNumberOfThreads) {
    expectSameAsOneThread(
        exampleArgs(c_example + "/ensemble", c_example + "/decoys", c_example + "/scores.sc"));
}

TEST_F(KorvaneThreadsTest, SkippedStructuresAndMissingScoresComeInListingOrder) {
    writeDecoySet(70);
    const std::vector<std::string> args =
        exampleArgs(c_example + "/ensemble", work.file("set"), work.file("set.sc"));
    expectSameAsOneThread(args);

    // The set holds what the comparison is about: skips and warnings among the rows.
    const RunOutcome one = run(args, 1);
    EXPECT_NE(one.process.err.find("SKIPPED: " + work.file("set/set_026.output.pdb") + "\n"),
              std::string::npos)
        << one.process.err;
    EXPECT_NE(one.process.err.find(">>WARNING: Could not find score for set_069.output\n"),
              std::string::npos)
        << one.process.err;
}

// A structure whose last record names another chain fails reading.
std::string withForeignChain(std::string pdb) {
    const std::size_t last = pdb.rfind("\nATOM");
    pdb[last + 1 + 21] = 'B';
    return pdb;
}

TEST_F(KorvaneThreadsTest, StructuresThatFailReadingAreSkippedWithTheirReasonInListingOrder) {
    writeDecoySet(300);
    const std::vector<std::string> args =
        exampleArgs(c_example + "/ensemble", work.file("set"), work.file("set.sc"));
    const RunOutcome whole = run(args, 1);
    ASSERT_EQ(whole.process.exitStatus, 0) << whole.process.err;

    // Between set_200 and set_201, and an entry that is not a file further on.
    work.write("set/set_200b.output.pdb",
               withForeignChain(test::readFile(work.file("set/set_200.output.pdb"))));
    std::filesystem::create_directories(work.file("set/set_250.output.dir"));

    const RunOutcome one = run(args, 1);
    ASSERT_EQ(one.process.exitStatus, 0) << one.process.err;
    EXPECT_NE(one.process.err.find("SKIPPED: " + work.file("set/set_200b.output.pdb") +
                                   "\nIllegalArgumentException: Non-matching Chains\n"),
              std::string::npos)
        << one.process.err;
    EXPECT_NE(
        one.process.err.find("SKIPPED: " + work.file("set/set_250.output.dir") +
                             "\nIllegalArgumentException: set_250.output.dir is not a File\n"),
        std::string::npos)
        << one.process.err;
    // The rows of the others are those of the run without them.
    EXPECT_EQ(one.table, whole.table);
    for (int threads : c_threadCounts) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const RunOutcome many = run(args, threads);
        EXPECT_EQ(many.process.exitStatus, 0) << many.process.err;
        EXPECT_EQ(many.table, one.table);
        EXPECT_EQ(many.process.out, one.process.out);
        EXPECT_EQ(many.process.err, one.process.err);
    }
}

// The lines of `text` that lie whole within its first `bytes` bytes.
std::string wholeLinesWithin(const std::string& text, std::size_t bytes) {
    const std::size_t end = text.rfind('\n', bytes == 0 ? std::string::npos : bytes - 1);
    return bytes == 0 || end == std::string::npos ? "" : text.substr(0, end + 1);
}

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(KorvaneThreadsTest, TableThatCannotGrowKeepsAndAnnouncesTheRowsThatFitWhole) {
    // Rows are written to the table many at a time; a write that fails part way must leave
    // what writing them one at a time leaves: the rows that fit whole, each announced, and no
    // other.
    writeDecoySet(300);
    std::vector<std::string> args =
        exampleArgs(c_example + "/ensemble", work.file("set"), work.file("set.sc"));
    const RunOutcome whole = run(args, 1);
    ASSERT_EQ(whole.process.exitStatus, 0) << whole.process.err;
    // From here the basis is loaded, so that the table is the only file written.
    std::filesystem::rename(work.file("basis.txt"), work.file("saved-basis.txt"));
    test::ExampleRun loaded;
    loaded.ensemble = "";
    loaded.basis = work.file("saved-basis.txt");
    loaded.decoys = work.file("set");
    loaded.outputDir = work.path();
    loaded.scores = work.file("set.sc");
    args = test::exampleArgs(loaded);
    const std::size_t header = whole.table.find('\n') + 1;
    const std::size_t row = whole.table.find('\n', header) + 1;
    const std::size_t rowsSize = whole.table.size();
    // Within the header, at the end of the first row and just after it, in the middle of the
    // table (inside a row), and one byte short of the whole table.
    for (const std::size_t limit : {std::size_t{5}, row, row + 1, rowsSize / 2, rowsSize - 1}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const std::string kept = wholeLinesWithin(whole.table, limit);
        const RunOutcome one = run(args, 1, static_cast<long>(limit));
        ASSERT_EQ(one.process.exitStatus, 6) << one.process.err;
        EXPECT_EQ(test::maskPartialNames(uncaughtHeadline(one.process.err)),
                  "IOException: Could not write " + work.file("PCA_Projection_Results.csv") +
                      ".*.partial: File too large");
        EXPECT_EQ(one.partialTable, kept);
        const std::size_t rows = countOf(kept, "\n") - (kept.empty() ? 0 : 1);
        EXPECT_EQ(countOf(one.process.out, "ploted: "), rows);
        for (int threads : c_threadCounts) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const RunOutcome many = run(args, threads, static_cast<long>(limit));
            EXPECT_EQ(many.process.exitStatus, 6) << many.process.err;
            EXPECT_EQ(many.partialTable, one.partialTable);
            EXPECT_EQ(many.process.out, one.process.out);
            // The partial names differ by their runs' own parts only.
            EXPECT_EQ(test::maskPartialNames(beforeUncaughtReport(many.process.err)),
                      test::maskPartialNames(beforeUncaughtReport(one.process.err)));
            EXPECT_EQ(test::maskPartialNames(uncaughtHeadline(many.process.err)),
                      test::maskPartialNames(uncaughtHeadline(one.process.err)));
        }
    }
}

// A write that stops exactly at the end of a row keeps that row: it reached the file whole.
// Rows are gathered many at a time when no structure is skipped and no score is missing, so
// the row that ends at the limit is mostly followed by others in the same write, the case in
// which the boundary decides.
TEST_F(KorvaneThreadsTest, TableThatStopsAtTheEndOfARowKeepsAndAnnouncesThatRow) {
    std::vector<std::string> sources;
    for (const auto& e : std::filesystem::directory_iterator(c_example + "/decoys")) {
        const std::string name = e.path().filename().string();
        if (name.find("output") != std::string::npos && name.find("gap") == std::string::npos)
            sources.push_back(e.path().string());
    }
    std::sort(sources.begin(), sources.end());
    for (int i = 0; i < 400; ++i) {
        work.write("set/" + setName(i) + ".pdb",
                   test::readFile(sources[static_cast<std::size_t>(i) % sources.size()]));
    }
    const std::vector<std::string> cut = {"--PCA::dim",          "3",
                                          "--protein::start",    "26",
                                          "--protein::end",      "57",
                                          "--protein::residues", "N, CA, C, O",
                                          "--data::dir",         work.file("set"),
                                          "--output::dir",       work.path()};
    std::vector<std::string> args = {"--PCA::files", c_example + "/ensemble", "--PCA::basis",
                                     work.file("basis.txt")};
    args.insert(args.end(), cut.begin(), cut.end());
    const RunOutcome whole = run(args, 4);
    ASSERT_EQ(whole.process.exitStatus, 0) << whole.process.err;
    ASSERT_EQ(whole.process.err, "");
    // From here the basis is loaded, so that the table is the only file written.
    std::filesystem::rename(work.file("basis.txt"), work.file("saved-basis.txt"));
    args = {"--PCA::basis", work.file("saved-basis.txt")};
    args.insert(args.end(), cut.begin(), cut.end());
    for (const std::size_t k : {std::size_t{40}, std::size_t{151}, std::size_t{333}}) {
        std::size_t end = 0;  // the end of the header and k rows
        for (std::size_t line = 0; line <= k; ++line) end = whole.table.find('\n', end) + 1;
        for (int repeat = 0; repeat < 3; ++repeat) {
            SCOPED_TRACE("rows " + std::to_string(k) + ", run " + std::to_string(repeat));
            const RunOutcome stopped = run(args, 4, static_cast<long>(end));
            ASSERT_EQ(stopped.process.exitStatus, 6) << stopped.process.err;
            EXPECT_EQ(stopped.partialTable, whole.table.substr(0, end));
            EXPECT_EQ(countOf(stopped.process.out, "ploted: "), k);
        }
    }
}

TEST_F(KorvaneThreadsTest, EnsembleFailureIsThatOfTheFirstFailingFile) {
    for (const auto& e : std::filesystem::directory_iterator(c_example + "/ensemble")) {
        work.write("ens/" + e.path().filename().string(), test::readFile(e.path().string()));
    }
    const std::string source = test::readFile(work.file("ens/ens_05.output.pdb"));
    work.write("ens/ens_05b.output.pdb", withForeignChain(source));
    // A later entry that cannot be opened as a file: another failure, not to be reported.
    std::filesystem::create_directories(work.file("ens/ens_15b.output"));
    const std::vector<std::string> args = {"--PCA::files", work.file("ens")};

    const RunOutcome one = run(args, 1);
    ASSERT_EQ(one.process.exitStatus, 6) << one.process.err;
    EXPECT_EQ(uncaughtHeadline(one.process.err), "IllegalArgumentException: Non-matching Chains");
    for (int threads : c_threadCounts) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const RunOutcome many = run(args, threads);
        EXPECT_EQ(many.process.exitStatus, 6) << many.process.err;
        EXPECT_EQ(many.process.out, one.process.out);
        EXPECT_EQ(beforeUncaughtReport(many.process.err), beforeUncaughtReport(one.process.err));
        EXPECT_EQ(uncaughtHeadline(many.process.err), uncaughtHeadline(one.process.err));
    }
}

TEST_F(KorvaneThreadsTest, ThreadCountOtherThanAPositiveWholeNumberIsRefused) {
    const std::string basisArgs[] = {"--PCA::files", c_example + "/ensemble"};
    for (const char* value :
         {"0", "abc", "4x", "0x4", "1.5", "+2", "1025", "99999999999999999999999"}) {
        SCOPED_TRACE(value);
        test::ProcessResult r = test::runProcess(
            {KORVANE_EXECUTABLE, basisArgs[0], basisArgs[1], "--run::threads", value}, work.path());
        EXPECT_EQ(r.exitStatus, 6) << r.err;
        EXPECT_EQ(uncaughtHeadline(r.err),
                  std::string("IllegalArgumentException: run::threads must be a whole number of "
                              "threads from 1 to 1024, not \"") +
                      value + "\"");
        EXPECT_EQ(r.out, "");
    }
    // A "-" and a digit is a value, refused for what it is.
    {
        test::ProcessResult r = test::runProcess(
            {KORVANE_EXECUTABLE, basisArgs[0], basisArgs[1], "--run::threads", "-1"}, work.path());
        EXPECT_EQ(r.exitStatus, 6);
        EXPECT_EQ(uncaughtHeadline(r.err),
                  "IllegalArgumentException: run::threads must be a whole number of threads "
                  "from 1 to 1024, not \"-1\"");
    }
    // Given without a value (an option after it is not taken as one), the option's text is
    // "true".
    for (const char* value : {"--PCA::dim"}) {
        SCOPED_TRACE(value);
        test::ProcessResult r = test::runProcess(
            {KORVANE_EXECUTABLE, basisArgs[0], basisArgs[1], "--run::threads", value, "2"},
            work.path());
        EXPECT_EQ(r.exitStatus, 6);
        EXPECT_EQ(uncaughtHeadline(r.err),
                  "IllegalArgumentException: run::threads must be a whole number of threads "
                  "from 1 to 1024, not \"true\"");
    }

    for (const char* value : {"1", "4", "1024"}) {
        SCOPED_TRACE(value);
        test::ProcessResult r = test::runProcess(
            {KORVANE_EXECUTABLE, basisArgs[0], basisArgs[1], "--run::threads", value}, work.path());
        EXPECT_EQ(r.exitStatus, 0) << r.err;
    }
}

// The threads a process has now: the entries of /proc/<pid>/task (0 once it is gone).
std::size_t threadsOf(pid_t pid) {
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (dir == nullptr) return 0;
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    return count;
}

struct CountedRun {
    test::ProcessResult process;
    std::size_t peak = 0;  // the most threads the program had at once, OpenBLAS's included
};

// Runs Korvane on one core (an affinity mask of one CPU, set in the child before the exec, as
// a batch system's allocation gives), its threads counted from outside while it runs.
CountedRun runOnOneCore(std::vector<std::string> args, const std::string& workDir) {
    args.insert(args.begin(), KORVANE_EXECUTABLE);
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) throw std::runtime_error("no mask");
    std::size_t first = 0;
    while (!CPU_ISSET(first, &mask)) ++first;
    CPU_ZERO(&mask);
    CPU_SET(first, &mask);
    int outPipe[2];
    int errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
        if (sched_setaffinity(0, sizeof mask, &mask) != 0) ::_exit(127);
        test::execInChild(args, workDir);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    CountedRun r;
    std::atomic<bool> ended{false};
    std::thread sampler([&]() {
        while (!ended) r.peak = std::max(r.peak, threadsOf(pid));
    });
    r.process = test::collectChild(pid, outPipe[0], errPipe[0]);
    ended = true;
    sampler.join();
    return r;
}

// "run::threads" counts the threads that compute at once, OpenBLAS's included; the main
// thread comes on top of them while it only reads, writes in order or waits. A run held to
// one core by its mask takes one thread by default, whatever the machine's count: the
// decomposition, OpenBLAS's pool, the basis file's writing and loading, the reading of the
// ensemble and the projection all keep to the limit.
TEST(KorvaneThreadCountTest, RunOnOneCoreKeepsToItsThreadLimit) {
    test::TempDir work;
    const std::vector<std::string> compute = {
        "--PCA::files", c_example + "/ensemble", "--PCA::basis",  work.file("basis.txt"),
        "--data::dir",  c_example + "/decoys",   "--output::dir", work.path()};
    const std::vector<std::string> load = {"--PCA::basis",  work.file("basis.txt"),
                                           "--data::dir",   c_example + "/decoys",
                                           "--output::dir", work.path()};
    // 0: "run::threads" left out, the limit then the one core of the mask.
    for (int threads : {1, 3, 0}) {
        for (const std::vector<std::string>* args : {&compute, &load}) {
            SCOPED_TRACE((args == &compute ? "computing, threads " : "projecting, threads ") +
                         std::to_string(threads));
            std::vector<std::string> a = *args;
            if (threads > 0) {
                a.push_back("--run::threads");
                a.push_back(std::to_string(threads));
            }
            const std::size_t limit = threads > 0 ? static_cast<std::size_t>(threads) : 1;
            std::size_t peak = 0;
            // A few runs, since a thread that lives only briefly may fall between two looks.
            for (int repeat = 0; repeat < 3; ++repeat) {
                const CountedRun r = runOnOneCore(a, work.path());
                ASSERT_EQ(r.process.exitStatus, 0) << r.process.err;
                peak = std::max(peak, r.peak);
            }
            EXPECT_GE(peak, 1u);
            EXPECT_LE(peak, limit + 1);
            // One thread is only the main one.
            if (limit == 1) {
                EXPECT_EQ(peak, 1u);
            }
        }
    }
}

// The threads of a run share one basis: plot on a const basis, with its superposition and the
// 3 x 3 decomposition inside it, gives on many threads at once exactly the scores it gives
// alone.
TEST(KorvaneThreadsSharedBasisTest, ConcurrentPlotsEqualOnePlotAtATime) {
    using Values = std::vector<double>;
    auto plot = [](const vexa::LAPACK::PCABasisSet& b, const test::Coords& c) {
        const vexa::Matrix<double> p = b.plot(test::columns({c}));
        return Values(p.begin(), p.end());
    };
    const vexa::LAPACK::PCABasisSet basis =
        vexa::LAPACK::computePCA(test::columns(test::ensemble(12, 40, 1.5, 7)));
    const std::vector<test::Coords> structures = test::ensemble(64, 40, 2.5, 99);
    std::vector<Values> alone;
    for (const test::Coords& c : structures) alone.push_back(plot(basis, c));

    const unsigned threads = 8;
    std::vector<std::vector<Values>> together(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t]() {
            // Every thread goes through all structures many times, each from another start.
            for (int round = 0; round < 20; ++round) {
                for (std::size_t k = 0; k < structures.size(); ++k) {
                    const std::size_t i = (k + 8 * t) % structures.size();
                    Values p = plot(basis, structures[i]);
                    if (round == 0) {
                        together[t].push_back(std::move(p));
                    } else if (p != together[t][k]) {
                        together[t][k].clear();  // marks the difference
                    }
                }
            }
        });
    }
    for (std::thread& t : pool) t.join();
    for (unsigned t = 0; t < threads; ++t) {
        for (std::size_t k = 0; k < structures.size(); ++k) {
            const std::size_t i = (k + 8 * t) % structures.size();
            EXPECT_EQ(together[t][k], alone[i]) << "thread " << t << ", structure " << i;
        }
    }
}

}  // namespace
