// Helpers shared by the test programs: checking an exception's headline, temporary
// directories and files, running a child process with its output captured, and the
// arguments of the bundled example's run, defined once so that every test that runs it
// means the same run.
#ifndef KORVANE_TESTS_SUPPORT_TESTSUPPORT_H
#define KORVANE_TESTS_SUPPORT_TESTSUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test {

/// The first line of a text (without its line end).
std::string firstLine(const std::string& text);

/// Passes when `f` throws an E whose report starts with the line `headline`.
template <class E>
::testing::AssertionResult throwsWithHeadline(const std::function<void()>& f,
                                              const std::string& headline) {
    try {
        f();
    } catch (const E& e) {
        std::string first = firstLine(e.what());
        if (first == headline) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "headline was \"" << first << "\", expected \"" << headline << "\"";
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "threw another exception: " << e.what();
    } catch (...) {
        return ::testing::AssertionFailure() << "threw a non-standard exception";
    }
    return ::testing::AssertionFailure() << "did not throw";
}

/// A fresh directory under the system's temporary directory, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return dir; }
    /// Path of `name` inside the directory.
    std::string file(const std::string& name) const { return dir + "/" + name; }
    /// Writes `content` to `name` (creating parent directories) and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string dir;
};

std::string readFile(const std::string& path);

/// `content` compressed by the system's gzip (one member, no name or time stamp in it).
std::string gzipped(const std::string& content);

/// The lines of a text, without their line ends.
std::vector<std::string> lines(const std::string& text);

/// Changes the working directory for one test and puts the old one back.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::string& dir);
    ~ScopedWorkingDirectory();
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

private:
    std::string old;
};

/// The bundled example's directory (example/ of the source tree).
std::string exampleDir();

/// The example's cut: residues 26 to 57, their backbone atoms N, CA, C and O.
std::vector<std::string> exampleCut();

/// A run of the bundled example (example/example.args): the example's ensemble, decoys and
/// score file unless others are given, 3 components kept, the outputs where the test says.
/// An empty field leaves its key out of the arguments.
struct ExampleRun {
    std::string ensemble = exampleDir() + "/ensemble";  ///< "PCA::files"; empty: basis loaded
    std::string basis;                                  ///< "PCA::basis"
    std::string dim = "3";                              ///< "PCA::dim"; empty: all components
    std::string resultsFile;                            ///< "PCA::results_file"
    std::string decoys = exampleDir() + "/decoys";      ///< "data::dir"
    std::string outputDir;                              ///< "output::dir"
    std::string scores = exampleDir() + "/scores.sc";   ///< "protein::rosetta::score_file"
};

/// The run's command-line arguments (without the program), in the order of example.args.
std::vector<std::string> exampleArgs(const ExampleRun& run);

struct ProcessResult {
    int exitStatus = -1;  ///< the exit status, or 128 + signal when killed by a signal
    std::string out;
    std::string err;
};

/// Looks at what a running child has written so far and gives a signal to send it, or 0.
/// Once a signal has been sent, it is not asked again.
using OutputWatch = std::function<int(const ProcessResult& soFar)>;

/// What the child of a run with a file-size limit does with SIGXFSZ before the program starts.
enum class FileSizeSignal {
    Ignored,  ///< ignored, as the program itself does: a write beyond the limit fails with EFBIG
    Default,  ///< the default disposition a shell's `ulimit -f` leaves, which kills the process
};

/// Runs `argv` (argv[0] is the program's path) in `workDir` (empty: the current one). A
/// `fileSizeLimit` above 0 caps the size of the files the child writes, as a full disk would:
/// writes beyond it fail with EFBIG. A `signalOnOutput` above 0 is sent to the child once its
/// first output arrives, as a user's interrupt reaches a running program.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& workDir = "",
                         long fileSizeLimit = 0, int signalOnOutput = 0);

/// The same, with `watch` deciding when to signal the child, and SIGXFSZ left to `fileSizeSignal`
/// under a file-size limit.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& workDir,
                         long fileSizeLimit, const OutputWatch& watch,
                         FileSizeSignal fileSizeSignal = FileSizeSignal::Ignored);

/// `text` with the part of every partial file's name that is its run's own
/// ("<name>.4242-k3x9q0.partial") replaced by "*" ("<name>.*.partial"), so that the messages
/// of two runs compare.
std::string maskPartialNames(const std::string& text);

/// The partial file of `target` that the error stream `err` names as left by the run
/// ("Korvane: incomplete output left in <target>.<pid>-<six letters>.partial"), or "".
std::string namedPartial(const std::string& err, const std::string& target);

/// The partial files of `target` in its directory, of any run, sorted.
std::vector<std::string> partialFilesOf(const std::string& target);

/// In a forked child: goes to `workDir` (unless empty) and executes `argv`; never returns.
[[noreturn]] void execInChild(const std::vector<std::string>& argv, const std::string& workDir);

/// Reads the child's standard output from `outFd` and its error stream from `errFd` (a pipe or
/// a pseudo-terminal's master) together until both end, closes them, waits for the child and
/// gives its exit status (128 + signal when it was killed). `watch` may be empty.
ProcessResult collectChild(int pid, int outFd, int errFd, const OutputWatch& watch = {});

}  // namespace test

#endif  // KORVANE_TESTS_SUPPORT_TESTSUPPORT_H
