// Korvane: PCA of protein structure ensembles. One batch run in a fixed order: crash reports
// on, configuration read, basis computed (and saved) or loaded, the PCA results report on
// request, then every structure of "data::dir" projected onto the basis and written to
// "PCA_Projection_Results.csv" with its Rosetta total score.
//
// Failures end the run through the uncaught-exception path (exit status 6), after one line
// on the error stream that says which stage stopped and on which file or option. A structure
// to plot that cannot be read, cut or projected is reported as SKIPPED with its reason and the
// run goes on; when none of a non-empty listing could be projected the run ends with status 1.
// An input that cannot be read or an output file that cannot be created or written ends the
// run with an IOException naming it, so that a missing table is never reported as a finished
// run. The inputs and output places the projection needs are checked before the basis is
// computed, so that a mistake costs seconds rather than the whole computation.
//
// The results table, the basis file and the report are written under "<name>.partial" and
// renamed into place when complete: a run that fails or is stopped by a signal leaves the
// previous file untouched, and the error stream names the partial file, which holds whole
// rows only (each is flushed before it is announced).
//
// "run::threads" threads (all the cores the process may use by default) read the ensemble and
// read, cut and project the structures to plot. Everything the run writes stays on the main
// thread, in listing order, so the table and the messages are those of a one-thread run; a
// failure that ends the run is raised on the main thread at the file where a one-thread run
// would have met it, and a structure skipped on a worker is reported in its place in the
// listing.
//
// Before a run: "--help" or "-h" prints the usage, "--version" the version, and no arguments at
// all print the usage on the error stream with status 2. A key the program does not know is
// warned about (argument files may hold keys of other tools) and the run goes on. When the
// error stream is a terminal, the two long stages show a progress line there.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fnmatch.h>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <sched.h>
#include <sstream>
#include <streambuf>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vexa/Exception/Throwable.h"
#include "vexa/InputOutput/CLInterface.h"
#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/InputOutput/IOUtilities.h"
#include "vexa/InputOutput/SVGFigure.h"
#include "vexa/Math/LAPACK/LinearAlgebraIO.h"
#include "vexa/Math/LAPACK/PCABasisNPZ.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Molecular/Molecule.h"
#include "vexa/Molecular/PDB/LAPACK/ProteinTools.h"
#include "vexa/Molecular/PDB/PDBFastRead.h"
#include "vexa/Molecular/PDB/PDBUtil.h"
#include "vexa/ROSETTA/Score.h"
#include "vexa/System/File.h"
#include "vexa/Util/Iterator.h"

using namespace vexa;

namespace {

const char* const c_resultsTableName = "PCA_Projection_Results.csv";
const char* const c_threadsKey = "run::threads";
const char* const c_chainKey = "protein::chain";

// More threads than this gain nothing on any machine the program runs on, and a typing slip
// such as 40000 would otherwise end the run when the system refuses to start them.
constexpr unsigned long c_maxThreads = 1024;

// Structures read, cut and projected ahead of the one being written, per thread: enough to
// keep every thread busy when some structures take longer than others, few enough that the
// memory of a run does not grow with the number of decoys.
constexpr SizeType c_windowPerThread = 4;

// The reader's options on every path of the run: residue numbers as the file gives them,
// records in file order, one block per file.
constexpr bool c_resetResNum = false;
constexpr bool c_sortRecords = false;
constexpr bool c_scanAllBlocks = false;

typedef std::unordered_map<RString, double, Hasher> ScoreTable;

// The stream of `file` opened for writing, or an IOException naming the file and the reason.
std::fstream& openForWriting(const File& file) {
    errno = 0;
    std::fstream& out = file.openFile(std::ios_base::out);
    if (!out.is_open() || !out.good()) {
        throw IOException("Could not create " + file.getPath() + ": " +
                              (errno ? std::strerror(errno) : "the file cannot be opened"),
                          "", "");
    }
    return out;
}

// A stream that has failed since it was opened: the write did not reach the file.
void checkWritten(const File& file, const std::ostream& out) {
    if (!out.good()) {
        throw IOException("Could not write " + file.getPath() + ": " +
                              (errno ? std::strerror(errno) : "the write failed"),
                          "", "");
    }
}

// Flushes and closes a stream opened with openForWriting; a write that did not reach the
// file is reported instead of being lost.
void finishWriting(const File& file, std::fstream& out) {
    // A stream that failed already keeps the reason of its failed write in errno.
    if (out.good()) {
        errno = 0;
        out.flush();
        if (out.good()) out.close();
    }
    checkWritten(file, out);
}

// ---------------------------------------------------------------------------------------------
// Where the run stopped.

// What the run is doing, in the words of the line that says where a failure stopped it
// ("reading the ensemble file ens/model_3.pdb"). Set on the main thread only.
std::string g_stage = "starting";

void enterStage(std::string what) { g_stage = std::move(what); }

// The partial file being written, or left behind by a failure, as the line that names it. The
// signal handler reads it, so it is a fixed buffer, filled before the flag is raised.
char g_partialNotice[8192];
std::atomic<bool> g_partialNoted{false};

void notePartial(const String& path) {
    g_partialNoted = false;
    std::snprintf(g_partialNotice, sizeof g_partialNotice,
                  "Korvane: incomplete output left in %s\n", path.c_str());
    g_partialNoted = true;
}

void forgetPartial() { g_partialNoted = false; }

// Names the partial file of a run ended by a crash signal or an interrupt, then hands over to
// the library's crash handler. Only calls that are safe in signal context.
extern "C" void stopOnSignal(int sig) {
    if (g_partialNoted.exchange(false)) {
        const char* text = g_partialNotice;
        std::size_t left = std::strlen(text);
        while (left > 0) {
            const ssize_t n = ::write(STDERR_FILENO, text, left);
            if (n <= 0) break;
            text += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    SIGhandler(sig);
}

void installStopNotice() {
    for (int sig : {SIGABRT, SIGFPE, SIGILL, SIGINT, SIGSEGV, SIGTERM})
        std::signal(sig, stopOnSignal);
}

// The line before the exception report of a failure that ends the run, and the partial file
// it leaves, if any.
void reportStop() {
    std::cout.flush();
    std::cerr << "Korvane: stopped while " << g_stage << "\n";
    if (g_partialNoted.exchange(false)) std::cerr << g_partialNotice;
    std::cerr.flush();
}

// The first line of a failure's report: its class and message.
std::string reasonOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        const std::string what = e.what();
        std::string first = what.substr(0, what.find('\n'));
        // A message may quote the bytes of a binary file; they must not reach the terminal.
        for (char& c : first) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        }
        return first.empty() ? std::string("an exception without a message") : first;
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

// ---------------------------------------------------------------------------------------------
// Outputs written beside their final name.

// An output file written as "<name>.partial" and renamed into place by commit(). Until then
// a previous file of the name stays as it was; a failure leaves the partial file, which the
// line of the stop names.
class OutputBeside {
public:
    explicit OutputBeside(const File& target)
        : finalFile(target), partial(target.getPath() + ".partial"), out(openForWriting(partial)) {
        notePartial(partial.getPath());
    }
    OutputBeside(const OutputBeside&) = delete;
    OutputBeside& operator=(const OutputBeside&) = delete;

    std::ostream& stream() { return out; }
    const File& file() const { return partial; }

    // What was written so far reaches the file: a run stopped after this keeps it. A write
    // that failed part way (a full disk) is cut off again, so that the partial file holds
    // only what was whole at the last flush.
    void flush() {
        errno = 0;
        out.flush();
        if (out.good()) {
            flushed = static_cast<off_t>(out.tellp());
            return;
        }
        const int error = errno;
        if (::truncate(partial.getPath().c_str(), flushed) != 0) {
            // The reason of the failed write is what the user needs to hear.
        }
        errno = error;
        checkWritten(partial, out);
    }

    // Drops the partial file: nothing of it is worth keeping.
    void discard() {
        partial.closeFile();
        partial.deleteFile();
        forgetPartial();
    }

    void commit() {
        finishWriting(partial, out);
        errno = 0;
        if (std::rename(partial.getPath().c_str(), finalFile.getPath().c_str()) != 0) {
            throw IOException("Could not rename " + partial.getPath() + " to " +
                                  finalFile.getPath() + ": " + std::strerror(errno),
                              "", "");
        }
        forgetPartial();
    }

private:
    File finalFile;
    File partial;
    std::fstream& out;
    off_t flushed = 0;  // the bytes of the file at the last flush that succeeded
};

// `target` can be created: its directory exists and may be written, and it is not itself a
// directory. Raised as the creation itself would fail, before any long computation.
void checkCanCreate(const File& target) {
    if (target.isDirectory()) {
        throw IOException("Could not create " + target.getPath() + ": " + std::strerror(EISDIR), "",
                          "");
    }
    const File dir = target.getEnclosingDirectory();
    errno = 0;
    if (::access(dir.getPath().c_str(), W_OK | X_OK) != 0) {
        throw IOException("Could not create " + target.getPath() + ": " + std::strerror(errno), "",
                          "");
    }
}

// ---------------------------------------------------------------------------------------------
// Command line: the keys, the usage text, the version, mistyped keys.

// The project's version, given by the build.
#ifndef KORVANE_VERSION
#error "KORVANE_VERSION is defined by the build (CMake's project version)"
#endif

// Every key the program knows: the one table behind the usage text and the check for
// mistyped keys.
struct KeyInfo {
    const char* key;
    const char* meaning;
    const char* byDefault;
};

const KeyInfo c_keys[] = {
    {"PCA::files", "directory of the ensemble the basis is computed from",
     "the basis is loaded from PCA::basis"},
    {"PCA::filter", "shell pattern the names of the ensemble's files match, \"S_*.pdb\"",
     "names that contain \".output\""},
    {"PCA::basis", "basis file: written when the basis is computed, read otherwise",
     "with PCA::files: not saved; otherwise required"},
    {"PCA::dim", "number of principal components kept", "all components"},
    {"PCA::results_file", "where the PCA results report is written", "no report"},
    {"data::dir", "directory of the structures to project", "no projection"},
    {"data::filter", "shell pattern the names of the structures to project match",
     "names that contain \"output\""},
    {"output::dir", "directory in which PCA_Projection_Results.csv is written",
     "the working directory"},
    {"protein::start", "first residue number kept", "1"},
    {"protein::end", "last residue number kept (inclusive)", "the last residue"},
    {"protein::residues", "names of the atoms kept in every residue (\"N, CA, C, O\")",
     "all atoms"},
    {"protein::chain", "the one chain id read from every structure", "the first chain"},
    {"protein::rosetta::score_file", "Rosetta score file whose total scores join the rows",
     "no score column"},
    {"run::threads", "threads that read and project the structures, 1 to 1024",
     "the cores the process may use"},
    {"run::shard", "\"i/n\": project only slice i of n of the data listing", "all structures"},
    {"plot::file", "SVG figure of the projection written to this path", "no figure"},
};

const char* const c_exampleCommand =
    "Korvane --PCA::files ensemble --PCA::basis basis.txt --PCA::dim 3 \\\n"
    "          --data::dir decoys --protein::rosetta::score_file decoys/score.sc";

void writeUsage(std::ostream& out) {
    out << "Korvane: principal component analysis of protein structure ensembles; projects\n"
           "structures (Rosetta decoys) onto the basis and writes them with their total scores.\n"
           "\n"
           "Usage: Korvane --key value ... [@argument-file ...]\n"
           "       Korvane --help | -h | --version\n"
           "\n"
           "Keys:\n";
    // The meaning beside the key, the default below the meaning.
    const String indent(34, ' ');
    for (const KeyInfo& k : c_keys) {
        String key = String("  --") + k.key;
        key.resize(indent.size(), ' ');
        out << key << k.meaning << "\n" << indent << "default: " << k.byDefault << "\n";
    }
    out << "\n"
           "Inputs:\n"
           "  structures     PDB files of PCA::files and data::dir\n"
           "  basis file     PCA::basis, saved by an earlier run, when PCA::files is not given\n"
           "  score file     protein::rosetta::score_file, Rosetta's SCORE: lines\n"
           "  argument file  @path: one option per line, \"#\" starts a comment\n"
           "Outputs:\n"
           "  results table  PCA_Projection_Results.csv in output::dir: name, PC1..PCd, score\n"
           "  basis file     PCA::basis, when the basis is computed\n"
           "  report         PCA::results_file: singular values and the ensemble's scores\n"
           "  figure         plot::file: SVG figure of the projection\n"
           "\n"
           "Example:\n"
           "  "
        << c_exampleCommand << "\n";
}

// What the command line asks for before anything is read.
enum class Request { RUN, HELP, VERSION, NOTHING };

// "--help" and "-h" anywhere ask for the usage, "--version" for the version; the usage wins
// when both are given.
Request requestOf(int argc, char** argv) {
    if (argc <= 1) return Request::NOTHING;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") return Request::HELP;
        if (word == "--version") version = true;
    }
    return version ? Request::VERSION : Request::RUN;
}

// The answer to a request other than a run, and the exit status.
int answer(Request request) {
    switch (request) {
        case Request::HELP:
            writeUsage(std::cout);
            return 0;
        case Request::VERSION:
            std::cout << "Korvane " << KORVANE_VERSION << "\n";
            return 0;
        case Request::NOTHING:
        case Request::RUN:
            break;
    }
    writeUsage(std::cerr);
    return 2;
}

// The number of single-character insertions, deletions and substitutions that turn `a` into
// `b`, case ignored.
SizeType editDistanceIgnoringCase(const String& a, const String& b) {
    std::vector<SizeType> previous(b.size() + 1);
    std::vector<SizeType> current(b.size() + 1);
    for (SizeType j = 0; j <= b.size(); ++j) previous[j] = j;
    for (SizeType i = 1; i <= a.size(); ++i) {
        current[0] = i;
        const int ca = std::tolower(static_cast<unsigned char>(a[i - 1]));
        for (SizeType j = 1; j <= b.size(); ++j) {
            const int cb = std::tolower(static_cast<unsigned char>(b[j - 1]));
            const SizeType substitution = previous[j - 1] + (ca == cb ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// The known key that `key` is most likely a slip for, or empty. Close means at most two edits,
// or one in five characters of the known key for the long ones: near enough for a typing
// slip or a dropped letter, far enough that the keys of other tools are not "corrected".
String closestKey(const String& key) {
    String best;
    SizeType bestDistance = std::numeric_limits<SizeType>::max();
    for (const KeyInfo& k : c_keys) {
        const String known = k.key;
        const SizeType distance = editDistanceIgnoringCase(key, known);
        const SizeType allowed = std::max<SizeType>(2, known.size() / 5);
        if (distance <= allowed && distance < bestDistance) {
            best = known;
            bestDistance = distance;
        }
    }
    return best;
}

bool isKnownKey(const String& key) {
    for (const KeyInfo& k : c_keys) {
        if (key == k.key) return true;
    }
    return false;
}

// One warning per key that the program does not read; the run goes on, since argument files
// may be shared with other tools.
void warnUnknownKeys(const CLargs& args) {
    for (const String& key : args.optionNames()) {
        if (isKnownKey(key)) continue;
        std::cerr << "Unknown option " << key;
        const String suggestion = closestKey(key);
        if (!suggestion.empty()) std::cerr << " (did you mean " << suggestion << "?)";
        std::cerr << "\n";
    }
}

// ---------------------------------------------------------------------------------------------
// Choosing the files.

const char* const c_ensembleRule = ".output";
const char* const c_dataRule = "output";

// The entries of `dir` that the run takes, in byte order of their paths: those whose names
// match the shell pattern of `filterKey` when it is given, otherwise those whose names contain
// `rule`. A directory without any ends the run here, before anything is computed from it, and
// so does one that cannot be listed, which would otherwise look empty.
std::vector<File> listEntries(const CLargs& args, const File& dir, const char* filterKey,
                              const char* rule) {
    std::vector<File> files;
    String wanted;
    if (args.contains(filterKey)) {
        const String pattern = args.optionVal(filterKey);
        for (const File& f : listReadableDirectory(dir, "", /*caseI=*/false, /*contain=*/true)) {
            if (::fnmatch(pattern.c_str(), f.getFileName().c_str(), 0) == 0) files.push_back(f);
        }
        wanted = "matches the pattern \"" + pattern + "\" of " + filterKey;
    } else {
        files = listReadableDirectory(dir, rule, /*caseI=*/false, /*contain=*/true);
        wanted = String("contains \"") + rule + "\" (" + filterKey +
                 " chooses the files by a pattern instead)";
    }
    if (files.empty()) {
        throw IllegalArgumentException(
            "No entry of " + dir.getPath() + " has a name that " + wanted, "", "");
    }
    return files;
}

std::vector<File> listEnsemble(const CLargs& args) {
    const File dir = args.optionVal<File>("PCA::files");
    enterStage("listing the ensemble directory " + dir.getPath());
    return listEntries(args, dir, "PCA::filter", c_ensembleRule);
}

// The structures to project; none without "data::dir".
std::vector<File> listDataFiles(const CLargs& args) {
    if (!args.contains("data::dir")) return {};
    const File dir = args.optionVal<File>("data::dir");
    enterStage("listing the data directory " + dir.getPath());
    return listEntries(args, dir, "data::filter", c_dataRule);
}

// ---------------------------------------------------------------------------------------------
// Progress.

class ProgressLine;

// The line being shown, for the terminate handler: a run that ends with an uncaught exception
// does not unwind, and its report should not begin behind the progress line.
std::atomic<ProgressLine*> g_shownProgress{nullptr};
std::terminate_handler g_previousTerminate = nullptr;

// A stream buffer that removes the progress line before anything else reaches the terminal,
// so that messages are never written over it.
class ClearingBuffer : public std::streambuf {
public:
    ClearingBuffer(std::streambuf* target, ProgressLine& line) : inner(target), progress(line) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override { return inner->pubsync(); }

private:
    std::streambuf* inner;
    ProgressLine& progress;
};

// One line on the error stream, redrawn in place: structures done of the total, structures per
// second and the time left. Only when the error stream is a terminal: logs, pipes and files see
// exactly the output of a run without it. The figures change at most four times a second; the
// line is removed when the stage ends. step() may be called from any thread.
class ProgressLine {
public:
    ProgressLine(const char* stageName, SizeType count)
        : stage(stageName),
          total(count),
          enabled(count > 0 && ::isatty(STDERR_FILENO) == 1),
          start(std::chrono::steady_clock::now()),
          errBuffer(std::cerr.rdbuf(), *this),
          outBuffer(std::cout.rdbuf(), *this) {
        if (!enabled) return;
        previousErr = std::cerr.rdbuf(&errBuffer);
        if (::isatty(STDOUT_FILENO) == 1) {
            std::cout.flush();
            previousOut = std::cout.rdbuf(&outBuffer);
        }
        g_previousTerminate = std::set_terminate(clearThenTerminate);
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    ~ProgressLine() { finish(); }

    void step() {
        if (!enabled) return;
        std::lock_guard<std::mutex> lock(mutex);
        ++done;
        const auto now = std::chrono::steady_clock::now();
        if (text.empty() || now - lastText >= std::chrono::milliseconds(250)) {
            text = describe(now);
            lastText = now;
        } else if (shown) {
            return;
        }
        draw();
    }

    // Removes the line for good; the streams are as before.
    void finish() {
        if (!enabled) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            clear();
        }
        std::cerr.rdbuf(previousErr);
        if (previousOut != nullptr) std::cout.rdbuf(previousOut);
        std::set_terminate(g_previousTerminate);
        enabled = false;
    }

    // Removes the line while other output is written; the next step draws it again.
    void hide() {
        std::lock_guard<std::mutex> lock(mutex);
        clear();
    }

private:
    String describe(std::chrono::steady_clock::time_point now) const {
        const double seconds = std::chrono::duration<double>(now - start).count();
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
        char line[160];
        if (rate > 0) {
            const auto left = static_cast<unsigned long>(static_cast<double>(total - done) / rate);
            std::snprintf(line, sizeof line, "%s %lu/%lu, %.1f structures/s, %lu:%02lu left", stage,
                          static_cast<unsigned long>(done), static_cast<unsigned long>(total), rate,
                          left / 60, left % 60);
        } else {
            std::snprintf(line, sizeof line, "%s %lu/%lu", stage, static_cast<unsigned long>(done),
                          static_cast<unsigned long>(total));
        }
        return line;
    }

    // Writes straight to the terminal, past the streams whose output clears the line.
    static void writeRaw(const String& bytes) {
        SizeType written = 0;
        while (written < bytes.size()) {
            const ssize_t n =
                ::write(STDERR_FILENO, bytes.data() + written, bytes.size() - written);
            if (n <= 0 && errno != EINTR) return;
            if (n > 0) written += static_cast<SizeType>(n);
        }
    }

    void draw() {
        String line = "\r" + text;
        // Blanks over what a longer earlier line left.
        if (text.size() < width) line.append(width - text.size(), ' ');
        writeRaw(line);
        width = std::max(width, text.size());
        shown = true;
        g_shownProgress = this;
    }

    void clear() {
        if (!shown) return;
        writeRaw("\r" + String(width, ' ') + "\r");
        shown = false;
        g_shownProgress = nullptr;
    }

    static void clearThenTerminate() {
        ProgressLine* line = g_shownProgress.exchange(nullptr);
        if (line != nullptr) writeRaw("\r" + String(line->width, ' ') + "\r");
        if (g_previousTerminate != nullptr) g_previousTerminate();
        std::abort();
    }

    const char* stage;
    const SizeType total;
    bool enabled;
    const std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastText;
    std::mutex mutex;
    SizeType done = 0;
    String text;
    SizeType width = 0;
    bool shown = false;
    ClearingBuffer errBuffer;
    ClearingBuffer outBuffer;
    std::streambuf* previousErr = nullptr;
    std::streambuf* previousOut = nullptr;
};

ClearingBuffer::int_type ClearingBuffer::overflow(int_type c) {
    progress.hide();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return inner->sputc(traits_type::to_char_type(c));
}

std::streamsize ClearingBuffer::xsputn(const char* s, std::streamsize n) {
    progress.hide();
    return inner->sputn(s, n);
}

// ---------------------------------------------------------------------------------------------
// Threads.

// The cores this process may run on; the machine's count when the affinity mask cannot be
// read, and 1 when neither is known.
unsigned long availableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
        const int count = CPU_COUNT(&cores);
        if (count > 0) return static_cast<unsigned long>(count);
    }
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? machine : 1;
}

// "run::threads": a decimal count from 1 to c_maxThreads, blanks around it allowed. The number
// conversion of the other keys would take "-1", "0x10" or "4 cores"; a thread count is read
// strictly, since a wrapped or partly read count would silently change the run.
unsigned long readThreadCount(const CLargs& args) {
    if (!args.contains(c_threadsKey)) return std::min(availableCores(), c_maxThreads);
    const String text = args.optionVal(c_threadsKey);
    const String digits = StringUtil::trim(text);
    unsigned long count = 0;
    bool valid = !digits.empty();
    for (char c : digits) {
        if (c < '0' || c > '9' || count > c_maxThreads) {
            valid = false;
            break;
        }
        count = 10 * count + static_cast<unsigned long>(c - '0');
    }
    if (!valid || count < 1 || count > c_maxThreads) {
        throw IllegalArgumentException(std::string(c_threadsKey) +
                                           " must be a whole number of threads from 1 to " +
                                           std::to_string(c_maxThreads) + ", not \"" + text + "\"",
                                       "", "");
    }
    return count;
}

// Runs `work` on `threads` threads and waits for all of them.
template <class Work>
void runOnThreads(SizeType threads, const Work& work) {
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (SizeType t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
}

// ---------------------------------------------------------------------------------------------
// The cut of every structure.

// The residue range, atoms and chain that every structure is cut to, read from the
// configuration once, before any structure is read: a range that cannot hold a residue fails
// at once.
struct StructureCut {
    char chain = '\0';        // "protein::chain"; 0: the first block of every file
    String atoms;             // "protein::residues"
    unsigned long start = 1;  // "protein::start"
    bool endGiven = false;    // "protein::end" given; otherwise the structure's length
    unsigned long end = 0;

    // The last residue kept of structure `name` of `length` residues; IllegalArgumentException
    // when the range holds none of its residues.
    unsigned long endFor(const String& name, SizeType length) const {
        const unsigned long last = endGiven ? std::min<unsigned long>(end, length) : length;
        if (start > last) {
            throw IllegalArgumentException("protein::start " + std::to_string(start) +
                                               " is above the last residue kept of " + name + ", " +
                                               std::to_string(last),
                                           "", "");
        }
        return endGiven ? end : length;
    }
};

// "protein::chain": one chain identifier, or 0 when the key is not given. Refused at once,
// since every structure is read by it.
char readChain(const CLargs& args) {
    if (!args.contains(c_chainKey)) return '\0';
    const String text = args.optionVal(c_chainKey);
    if (text.size() != 1) {
        throw IllegalArgumentException(std::string(c_chainKey) +
                                           " must be one chain identifier (one character), not \"" +
                                           text + "\"",
                                       "", "");
    }
    return text[0];
}

StructureCut readCut(const CLargs& args) {
    StructureCut cut;
    enterStage("reading the option protein::chain");
    cut.chain = readChain(args);
    enterStage("reading the options protein::residues, protein::start and protein::end");
    cut.atoms = args.optionVal("protein::residues", "");
    cut.endGiven = args.contains("protein::end");
    if (cut.endGiven) cut.end = wholeNumberOption(args, "protein::end");
    cut.start = wholeNumberOption(args, "protein::start", 1);
    if (cut.start == 0) {
        throw IllegalArgumentException("protein::start must be 1 or more: residues count from 1",
                                       "", "");
    }
    if (cut.endGiven && cut.start > cut.end) {
        throw IllegalArgumentException("protein::start " + std::to_string(cut.start) +
                                           " is above protein::end " + std::to_string(cut.end),
                                       "", "");
    }
    return cut;
}

// The content of a structure file (decompressed when it ends ".gz"). An entry that is missing
// or not a regular file is refused by the File, as when opened.
std::string readStructureBytes(const File& file) {
    if (!file.exists() || !file.isFile()) file.openFile(std::ios_base::in);
    return readStructureFileText(file);
}

// The name of the structure of `file`: its file name without extension, and without ".gz"
// first, so that a compressed decoy joins the score of its uncompressed name.
String structureName(const File& file) { return file.getUncompressedNameNoExt(); }

// A structure without any atom record would otherwise surface later as an unrelated mismatch
// of sizes.
void checkHasAtoms(const ProteinMolecule& m, const File& file) {
    if (m.length() == 0) {
        throw IllegalArgumentException(file.getPath() + " holds no ATOM records", "", "");
    }
}

// No coordinate of a PDB file reaches this magnitude in its eight columns; far larger ones
// ("1e308") overflow the superposition, and LAPACK does not return on the nan that follows.
constexpr double c_maxCoordinate = 1e8;

// Coordinates "nan", "inf" or "1e308" read as numbers, but no basis can take them in.
template <class It>
void checkFinite(It begin, It end, const File& file) {
    if (!std::all_of(begin, end, [](double v) { return std::fabs(v) < c_maxCoordinate; })) {
        throw IllegalArgumentException(file.getPath() +
                                           " holds a coordinate that is not a number within "
                                           "+-1e8 (\"nan\", \"inf\" or too large)",
                                       "", "");
    }
}

// The structure of `file`, cut, as one column: x, y, z of every kept atom in the system's
// coordinate order. The one place where a structure to plot is read. `warning` gets the line
// that says what the reader's rules dropped from it, empty when nothing.
// The file is read in one piece and cut straight from its text, which gives the same column
// and the same failures as readPDB followed by extractData. A structure without atom records
// and a range above its last residue are refused as such; both leave the cut empty, and only
// then is the structure read whole to tell which it is.
Matrix<double> readAndCut(const File& file, const String& name, const StructureCut& cut,
                          String& warning) {
    const std::string text = readStructureBytes(file);
    PDBDropped dropped;
    CutSpec spec;
    spec.start = cut.start;
    spec.end = cut.endGiven ? cut.end : CutSpec::c_toLastResidue;
    spec.atoms = cut.atoms;
    Matrix<double> column =
        readPDBCut(text, name, c_resetResNum, c_sortRecords, spec, cut.chain, &dropped);
    warning = describeDropped(file.getPath(), dropped);
    if (column.empty()) {
        const ProteinMolecule whole =
            readPDBText(text, name, c_resetResNum, c_sortRecords, cut.chain);
        checkHasAtoms(whole, file);
        cut.endFor(name, whole.length());
    }
    checkFinite(column.begin(), column.end(), file);
    return column;
}

// The projection of a column, refused when it is not finite: coordinates so large that the
// superposition overflows would give a row of nan.
Matrix<double> projectColumn(const LAPACK::PCABasisSet& basisSet, const Matrix<double>& column) {
    Matrix<double> p = basisSet.plot(column);
    if (!std::all_of(p.begin(), p.end(), [](double v) { return std::isfinite(v); })) {
        throw IllegalArgumentException(
            "The projection is not a finite number: the coordinates are too large", "", "");
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Basis.

// The structure of one ensemble file, as readListOfPDBs reads it (or the first block of the
// chosen chain), with the line that says what the reader's rules dropped from it.
ProteinMolecule readEnsembleFile(const File& file, char chain, String& warning) {
    const std::string text = readStructureBytes(file);
    PDBDropped dropped;
    ProteinMolecule m =
        readPDBText(text, structureName(file), c_resetResNum, c_sortRecords, chain, &dropped);
    warning = describeDropped(file.getPath(), dropped);
    checkHasAtoms(m, file);
    return m;
}

void warnDropped(const String& warning) {
    if (!warning.empty()) std::cerr << warning << "\n";
}

// The memory that the decomposition of `structures` columns of `coordinates` numbers takes at
// its peak, in bytes: the full square axes twice (as LAPACK writes them and turned into rows),
// the coordinate matrix four times (read, superposed, centred, and LAPACK's copy), the
// structures' own axes and LAPACK's workspace.
double decompositionBytes(double coordinates, double structures) {
    return sizeof(double) * (2 * coordinates * coordinates + 4 * coordinates * structures +
                             structures * structures + 5 * std::max(coordinates, structures));
}

double physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<double>(pages) * static_cast<double>(pageSize);
}

std::string gigabytes(double bytes) {
    std::ostringstream text;
    text.precision(bytes < 1e8 ? 2 : 1);
    text << std::fixed << bytes / 1e9 << " GB";
    return text.str();
}

// A basis that cannot fit ends here, with the figure and the way out, rather than in a bare
// bad_alloc or the machine's swap after the structures have been read.
void checkBasisFits(SizeType structures, SizeType atoms) {
    const double needed =
        decompositionBytes(3 * static_cast<double>(atoms), static_cast<double>(structures));
    const double physical = physicalMemoryBytes();
    if (physical > 0 && needed > physical) {
        std::ostringstream text;
        text << "The basis of " << structures << " structures of " << atoms << " atoms needs about "
             << gigabytes(needed) << " of memory (the " << 3 * atoms << " x " << 3 * atoms
             << " axes and their decomposition), more than the " << gigabytes(physical)
             << " of this machine: keep fewer atoms with protein::residues (for example "
                "\"N, CA, C, O\") or fewer residues with protein::start and protein::end";
        throw IllegalArgumentException(text.str(), "", "");
    }
}

// The coordinates of the ensemble, cut, one structure per column, read straight from the
// files' text so that no whole molecule is held beyond the first. The first structure is read
// whole, for its length gives the default end of the cut of all of them. Failures keep the
// order of a reading of whole molecules followed by the cut: the first file in listing order
// that cannot be read; then a range that holds none of the first structure's residues; then
// the first structure with a coordinate that is not finite; then a basis too large for the
// machine; then the first structure whose atom count differs from the first one's.
Matrix<double> readEnsembleCut(const std::vector<File>& files, SizeType threads,
                               const StructureCut& cut, const String& ensembleDir) {
    static_assert(!c_scanAllBlocks, "an ensemble file is one structure");
    const SizeType n = files.size();
    ProgressLine progress("Reading the ensemble:", n);
    threads = std::min(threads, n);

    CutSpec spec;
    spec.start = cut.start;
    spec.atoms = cut.atoms;
    SizeType rows = 0;
    std::vector<double> first;
    std::exception_ptr rangeFailure;  // the range holds none of the first structure's residues
    {
        String warning;
        enterStage("reading the ensemble file " + files[0].getPath());
        ProteinMolecule m = readEnsembleFile(files[0], cut.chain, warning);
        warnDropped(warning);
        progress.step();
        spec.end = cut.endGiven ? cut.end : m.length();
        try {
            cut.endFor(m.name(), m.length());
        } catch (...) {
            rangeFailure = std::current_exception();
        }
        const Matrix<double> kept = m.extractData(spec.start, spec.end, spec.atoms);
        first.assign(kept.getData(), kept.getData() + kept.size());
        rows = first.size();
    }
    Matrix<double> coords(rows, n);
    const auto store = [&coords, rows](SizeType col, const std::vector<double>& values) {
        for (SizeType r = 0; r < rows; ++r) coords(r, col) = values[r];
    };

    std::vector<String> warnings(n);
    std::vector<SizeType> atomsOf(n, rows / 3);
    std::vector<std::exception_ptr> notFinite(n);
    try {
        checkFinite(first.begin(), first.end(), files[0]);
    } catch (...) {
        notFinite[0] = std::current_exception();
    }
    store(0, first);
    first = std::vector<double>();

    // Reads file i into its column, or notes how many atoms it has when they are not the
    // first one's. An empty cut may be a file without atom records, which is a failure of the
    // reading: only then is the structure read whole to tell.
    const auto readOne = [&](SizeType i, std::vector<double>& buffer) {
        const std::string text = readStructureBytes(files[i]);
        PDBDropped dropped;
        readPDBCutColumn(text, structureName(files[i]), c_resetResNum, c_sortRecords, spec, buffer,
                         cut.chain, &dropped);
        warnings[i] = describeDropped(files[i].getPath(), dropped);
        if (buffer.empty()) {
            checkHasAtoms(
                readPDBText(text, structureName(files[i]), c_resetResNum, c_sortRecords, cut.chain),
                files[i]);
        }
        try {
            checkFinite(buffer.begin(), buffer.end(), files[i]);
        } catch (...) {
            notFinite[i] = std::current_exception();
        }
        atomsOf[i] = buffer.size() / 3;
        if (buffer.size() == rows) store(i, buffer);
    };
    if (threads <= 1) {
        std::vector<double> buffer;
        for (SizeType i = 1; i < n; ++i) {
            enterStage("reading the ensemble file " + files[i].getPath());
            readOne(i, buffer);
            warnDropped(warnings[i]);
            progress.step();
        }
    } else {
        std::vector<std::exception_ptr> failures(n);
        std::atomic<SizeType> next{1};
        std::atomic<SizeType> firstFailure{n};
        runOnThreads(threads, [&]() {
            std::vector<double> buffer;
            for (;;) {
                const SizeType i = next++;
                // Indices are taken in order, so every file before a failure is read by someone.
                if (i >= n || i > firstFailure.load()) return;
                try {
                    readOne(i, buffer);
                    progress.step();
                } catch (...) {
                    failures[i] = std::current_exception();
                    SizeType seen = firstFailure.load();
                    while (i < seen && !firstFailure.compare_exchange_weak(seen, i)) {
                    }
                }
            }
        });
        for (SizeType i = 1; i < n; ++i) {
            if (failures[i]) {
                enterStage("reading the ensemble file " + files[i].getPath());
                std::rethrow_exception(failures[i]);
            }
            warnDropped(warnings[i]);
        }
    }
    progress.finish();

    std::cout << "Stripping PDB Files...\n";
    enterStage("cutting the ensemble structures");
    if (rangeFailure) std::rethrow_exception(rangeFailure);
    for (const std::exception_ptr& failure : notFinite) {
        if (failure) std::rethrow_exception(failure);
    }
    std::cout << "Calculating Basis...\n";
    enterStage("computing the basis of the " + std::to_string(n) + " structures of " + ensembleDir);
    checkBasisFits(n, rows / 3);
    for (SizeType i = 1; i < n; ++i) {
        if (atomsOf[i] == rows / 3) continue;
        // Named as its cut molecule is named: the molecule is read again, whole, and cut.
        String ignored;
        ProteinMolecule m = readEnsembleFile(files[i], cut.chain, ignored);
        m.subset(spec.start, spec.end, spec.atoms, false);
        ProteinMolecule firstCut = readEnsembleFile(files[0], cut.chain, ignored);
        firstCut.subset(spec.start, spec.end, spec.atoms, false);
        throw IllegalArgumentException("Atom sizes do not match for " + m.name() + ": " +
                                           std::to_string(atomsOf[i]) + " atoms, " +
                                           std::to_string(rows / 3) + " in " + firstCut.name(),
                                       "", "");
    }
    return coords;
}

LAPACK::PCABasisSet computeBasis(const CLargs& args, const StructureCut& cut, SizeType threads) {
    const std::vector<File> listOfFiles = listEnsemble(args);
    std::cout << "Reading PDB Files...\n";
    return LAPACK::computePCA(
        readEnsembleCut(listOfFiles, threads, cut, args.optionVal<File>("PCA::files").getPath()));
}

void saveBasis(const CLargs& args, const LAPACK::PCABasisSet& basisSet) {
    std::cout << "Saving Basis File...\n";
    File basisFile = args.optionVal<File>("PCA::basis");
    enterStage("saving the basis file " + basisFile.getPath());
    if (LAPACK::isNPZPath(basisFile.getPath())) {
        // The archive is written under a temporary name and renamed into place by libzip: a
        // failed write leaves the previous file as it was.
        LAPACK::writePCABasisNPZ(basisFile.getPath(), basisSet);
    } else {
        OutputBeside basisOut(basisFile);
        setDecimalPrecisionMax(basisOut.stream());
        LAPACK::writePCAResultsWithAlignment(basisOut.stream(), basisSet);
        basisOut.commit();
    }
    std::cout << "SAVED Basis File: " << basisFile << "\n";
}

LAPACK::PCABasisSet loadBasis(const CLargs& args) {
    enterStage("reading the option PCA::basis");
    File basisFile = args.optionVal<File>("PCA::basis");
    enterStage("loading the basis file " + basisFile.getPath());
    if (LAPACK::isNPZPath(basisFile.getPath())) return LAPACK::loadPCABasisNPZ(basisFile.getPath());
    return LAPACK::loadPCAResultsWithAlignment(openForReading(basisFile));
}

// The sum of the squared singular values: the variance of the ensemble about its mean, up to
// the factor of the number of structures that every share divides away.
double varianceOf(const LAPACK::PCABasisSet& basisSet) {
    double total = 0;
    for (double sigma : basisSet.getBasisData().svd.sDiag) total += sigma * sigma;
    return total;
}

// "Variance explained: PC1 41.2%, PC2 18.9%; first 2: 60.1%": the shares of the first kept
// components (up to five) in `total`, the variance of the basis as computed or as its file
// holds it, before any cut to "PCA::dim".
void reportVarianceExplained(const LAPACK::PCABasisSet& basisSet, double total) {
    const Matrix<double>& sDiag = basisSet.getBasisData().svd.sDiag;
    const SizeType shown = std::min<SizeType>(sDiag.size(), 5);
    std::cout << "Variance explained: ";
    if (shown == 0) {
        std::cout << "no components kept\n";
        return;
    }
    if (!(total > 0)) {
        std::cout << "none, the structures do not differ\n";
        return;
    }
    double sum = 0;
    char share[32];
    const double* sigma = sDiag.begin();
    for (SizeType i = 0; i < shown; ++i) {
        const double part = 100 * sigma[i] * sigma[i] / total;
        sum += part;
        std::snprintf(share, sizeof share, "%.1f%%", part);
        std::cout << (i > 0 ? ", " : "") << "PC" << i + 1 << " " << share;
    }
    std::snprintf(share, sizeof share, "%.1f%%", sum);
    std::cout << "; first " << shown << ": " << share << "\n";
}

// The slice of a listing that one shard of a run projects: "run::shard" = "i/n" takes the
// i-th of n contiguous slices, whole runs take everything. The first M mod n slices get one
// file more, so that slice sizes differ by at most one and every file is in exactly one slice.
struct Shard {
    SizeType index = 0;
    SizeType count = 1;

    std::vector<File> slice(const std::vector<File>& files) const {
        const SizeType quot = files.size() / count, rem = files.size() % count;
        const SizeType begin = index * quot + std::min(index, rem);
        const SizeType size = quot + (index < rem ? 1 : 0);
        return std::vector<File>(files.begin() + static_cast<std::ptrdiff_t>(begin),
                                 files.begin() + static_cast<std::ptrdiff_t>(begin + size));
    }
};

// "run::shard" read and checked before any work: a malformed value is refused naming the
// key, and so is a shard that would compute its own basis, since the rows of shards are
// only comparable when every shard projects onto one saved basis.
Shard parseShard(const CLargs& args) {
    Shard shard;
    if (!args.contains("run::shard")) return shard;
    const String text = args.optionVal("run::shard");
    const std::string::size_type slash = text.find('/');
    auto decimal = [](const std::string& digits, SizeType& value) {
        if (digits.empty() || digits.size() > 18 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = static_cast<SizeType>(std::stoull(digits));
        return true;
    };
    if (slash == std::string::npos || !decimal(text.substr(0, slash), shard.index) ||
        !decimal(text.substr(slash + 1), shard.count) || shard.index >= shard.count) {
        throw IllegalArgumentException(
            "run::shard must be i/n with decimal integers 0 <= i < n "
            "(for example 3/16), not \"" +
                text + "\"",
            "", "");
    }
    if (args.contains("PCA::files") || !args.contains("PCA::basis")) {
        throw IllegalArgumentException(
            "run::shard needs a saved basis to load: give PCA::basis and no PCA::files. Shards "
            "must share one basis, so compute and save it once first (a run with PCA::files "
            "and PCA::basis), then project the shards onto it",
            "", "");
    }
    return shard;
}

}  // namespace

LAPACK::PCABasisSet getBasisSet(const CLargs& args, const StructureCut& cut, SizeType threads,
                                std::vector<double>* allSigmas) {
    std::cout << "Getting Basis Data...\n";
    const bool compute = args.contains("PCA::files");
    LAPACK::PCABasisSet basisSet = compute ? computeBasis(args, cut, threads) : loadBasis(args);
    if (compute && args.contains("PCA::basis")) saveBasis(args, basisSet);
    std::cout << "Loaded Basis Data\n";
    if (allSigmas) {
        // Kept before "PCA::dim" cuts them: shares of the variance are of the whole basis.
        const Matrix<double>& sDiag = basisSet.getBasisData().svd.sDiag;
        allSigmas->assign(sDiag.begin(), sDiag.end());
    }
    const double totalVariance = varianceOf(basisSet);
    if (args.contains("PCA::dim")) {
        enterStage("reading the option PCA::dim");
        const unsigned long dim = wholeNumberOption(args, "PCA::dim");
        enterStage("cutting the basis to PCA::dim " + std::to_string(dim) + " components");
        basisSet.reduceDimensionality(dim);
    }
    reportVarianceExplained(basisSet, totalVariance);
    return basisSet;
}

// ---------------------------------------------------------------------------------------------
// Report.

void recordPCAResults(const CLargs& args, const LAPACK::PCABasisSet& basisSet) {
    std::cout << "Recording PCA Results...\n";
    File pcaResultsFile = args.optionVal<File>("PCA::results_file");
    const LAPACK::PCAResults<double>& basis = basisSet.getBasisData();
    const SizeType n = basis.results.rows();
    const SizeType k = basis.results.cols();
    Matrix<RString> data(n + 2, k + 1);
    data.importMatrix(convert<RString, double>(basis.results), 2, 1);
    data.importMatrix(convert<RString, double>(basis.svd.sDiag), 1, 1);
    data(0, 0) = "Name";
    for (SizeType i = 1; i <= k; ++i) data(0, i) = "PC" + std::to_string(i);
    data(1, 0) = "sDiag Values";
    if (args.contains("PCA::files")) {
        std::vector<File> files = listEnsemble(args);
        for (SizeType i = 0; i < files.size(); ++i) data(i + 2, 0) = structureName(files[i]);
    } else {
        for (SizeType i = 0; i < n; ++i) data(i + 2, 0) = std::to_string(i);
    }
    std::cout << "Finished Recording PCA Results\n";
    enterStage("writing the PCA results report " + pcaResultsFile.getPath());
    OutputBeside out(pcaResultsFile);
    writeDSV(out.stream(), data, ",");
    out.commit();
}

// ---------------------------------------------------------------------------------------------
// Projection.

ScoreTable readScores(const CLargs& args) {
    ScoreTable scores;
    if (args.contains("protein::rosetta::score_file")) {
        File scoreFile = args.optionVal<File>("protein::rosetta::score_file");
        enterStage("reading the score file " + scoreFile.getPath());
        std::fstream& in = openForReading(scoreFile);
        for (const ROSETTA::Score& s : ROSETTA::readAllScores(in, std::cerr, scoreFile.getPath()))
            scores[s.description] = s.total_score;
    }
    return scores;
}

namespace {

// What the projection needs from outside, found before the basis is computed.
struct ProjectionInputs {
    std::vector<File> dataFiles;  // this shard's slice of the listing of "data::dir"
    bool wholeListing = true;     // no "run::shard": the slice is the whole listing
    File table;                   // "PCA_Projection_Results.csv" in "output::dir"
    ScoreTable scores;
    bool withScores = false;
};

// The data directory listed (a directory without structures to project ends the run here),
// the output directory found writable and the score file read: before the basis, the longest
// stage, so that a mistake costs seconds.
ProjectionInputs checkProjectionInputs(const CLargs& args, const Shard& shard) {
    ProjectionInputs inputs;
    inputs.dataFiles = shard.slice(listDataFiles(args));
    inputs.wholeListing = shard.count == 1;
    const File outputDir = args.optionVal<File>("output::dir", File());
    enterStage("checking the output directory " + outputDir.getPath());
    if (outputDir.exists() && !outputDir.isDirectory()) {
        throw IllegalArgumentException("output::dir " + outputDir.getPath() + " is not a directory",
                                       "", "");
    }
    inputs.table = outputDir.cd(c_resultsTableName);
    checkCanCreate(inputs.table);
    inputs.withScores = args.contains("protein::rosetta::score_file");
    inputs.scores = readScores(args);
    return inputs;
}

// The open results table and what every row is joined with.
struct ResultsTable {
    OutputBeside& out;
    SizeType dimensionality;
    const ScoreTable& scores;
    bool withScores;
    std::vector<FigureRow>* figureRows;  // each row also kept for the figure, when one is drawn
};

// The row of one projected structure: on the table's disk first, then announced, so that
// every structure announced by "ploted: " has its whole row in the table, even in one stopped
// right after.
void writeRow(const ResultsTable& table, const File& f, const String& name,
              const Matrix<double>& projection) {
    std::ostringstream row;
    setDecimalPrecisionMax(row);
    // Only the components that have singular values, so that every row matches the header
    // whatever the number of axes.
    const SizeType kept = std::min<SizeType>(table.dimensionality, projection.size());
    row << name;
    if (kept > 0) {
        row << ",";
        writeDSVLine(row, projection.begin(), projection.begin() + kept, ",");
    }
    double score = std::numeric_limits<double>::quiet_NaN();
    const auto found = table.scores.find(name);
    const bool hasScore = found != table.scores.end();
    if (hasScore) score = found->second;
    if (table.withScores) row << "," << score;
    row << "\n";
    table.out.stream() << row.str();
    table.out.flush();
    std::cout << "ploted: " << f << "\n";
    if (table.withScores) {
        if (hasScore) {
            std::cout << ">>Total Score Copied for " << name << "\n";
        } else {
            std::cerr << ">>WARNING: Could not find score for " << name << "\n";
        }
    }
    if (table.figureRows) {
        table.figureRows->push_back(
            FigureRow{name, std::vector<double>(projection.begin(), projection.begin() + kept),
                      score, table.withScores && hasScore});
    }
}

void skipped(const File& f, const std::string& reason) {
    std::cerr << "SKIPPED: " << f << "\n" << reason << "\n";
}

// What the projection loop did, told when it ends, with its progress line while it runs.
class ProjectionTally {
public:
    explicit ProjectionTally(SizeType count) : listed(count), progress("Projecting:", count) {}

    void rowWritten(const ResultsTable& table, const String& name) {
        ++rows;
        if (table.scores.count(name) != 0) ++scored;
    }
    // One more structure of the listing is done, written or skipped.
    void structureDone() { progress.step(); }

    SizeType rowsWritten() const { return rows; }

    // "Projected N of M structures", and with a score file "Scores found for K of N
    // structures".
    void report(const ResultsTable& table) {
        progress.finish();
        std::cout << "Projected " << rows << " of " << listed << " structures\n";
        if (table.withScores) {
            std::cout << "Scores found for " << scored << " of " << rows << " structures\n";
        }
    }

private:
    const SizeType listed;
    SizeType rows = 0;
    SizeType scored = 0;
    ProgressLine progress;
};

// One structure on one thread: read, cut and projected, row and messages in turn. A structure
// that cannot be read, cut or projected is skipped with its reason.
void projectInOrder(const ResultsTable& table, const std::vector<File>& files,
                    const StructureCut& cut, const LAPACK::PCABasisSet& basisSet,
                    ProjectionTally& tally) {
    for (const File& f : files) {
        const String name = structureName(f);
        String warning;
        Matrix<double> values;
        try {
            values = projectColumn(basisSet, readAndCut(f, name, cut, warning));
        } catch (...) {
            warnDropped(warning);
            skipped(f, reasonOf(std::current_exception()));
            tally.structureDone();
            continue;
        }
        warnDropped(warning);
        writeRow(table, f, name, values);
        tally.rowWritten(table, name);
        tally.structureDone();
    }
}

// What became of one structure on a worker thread.
struct Projection {
    bool projected = false;
    Matrix<double> values;  // projected: the structure's scores
    std::string reason;     // skipped: why
    String warning;         // what the reader's rules dropped, empty when nothing
};

// Worker threads that read, cut and project the structures of `files` ahead of the writer,
// at most a window of structures beyond the one the writer waits for. take(i) hands over
// structure i, for i = 0, 1, 2, ... in turn.
class ProjectionPipeline {
public:
    ProjectionPipeline(const std::vector<File>& toProject, const StructureCut& structureCut,
                       const LAPACK::PCABasisSet& basis, SizeType threads)
        : files(toProject),
          cut(structureCut),
          basisSet(basis),
          window(c_windowPerThread * threads),
          slots(window),
          ready(window, false) {
        workers.reserve(threads);
        for (SizeType t = 0; t < threads; ++t) workers.emplace_back([this]() { work(); });
    }
    ProjectionPipeline(const ProjectionPipeline&) = delete;
    ProjectionPipeline& operator=(const ProjectionPipeline&) = delete;

    ~ProjectionPipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        roomFreed.notify_all();
        for (std::thread& t : workers) t.join();
    }

    Projection take(SizeType i) {
        std::unique_lock<std::mutex> lock(mutex);
        const SizeType slot = i % window;
        done.wait(lock, [&]() { return ready[slot]; });
        Projection p = std::move(slots[slot]);
        ready[slot] = false;
        taken = i + 1;
        lock.unlock();
        // One slot came free: one worker can start one more structure. Waking them all costs
        // the writer more than the work of a structure.
        roomFreed.notify_one();
        return p;
    }

private:
    void work() {
        for (;;) {
            SizeType i = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                roomFreed.wait(lock, [&]() {
                    return stopping || next >= files.size() || next < taken + window;
                });
                if (stopping || next >= files.size()) return;
                i = next++;
            }
            Projection p = project(files[i]);
            {
                std::lock_guard<std::mutex> lock(mutex);
                slots[i % window] = std::move(p);
                ready[i % window] = true;
            }
            done.notify_one();  // only the writer waits for it
        }
    }

    Projection project(const File& f) const {
        Projection p;
        try {
            p.values = projectColumn(basisSet, readAndCut(f, structureName(f), cut, p.warning));
            p.projected = true;
        } catch (...) {
            p.reason = reasonOf(std::current_exception());
        }
        return p;
    }

    const std::vector<File>& files;
    const StructureCut& cut;
    const LAPACK::PCABasisSet& basisSet;
    const SizeType window;

    std::mutex mutex;
    std::condition_variable done;       // a structure is ready
    std::condition_variable roomFreed;  // the writer took one, or the run stops
    std::vector<Projection> slots;      // structure i in slot i % window
    std::vector<bool> ready;
    SizeType next = 0;   // the next structure to start
    SizeType taken = 0;  // the structures handed to the writer
    bool stopping = false;
    std::vector<std::thread> workers;
};

// The structures read, cut and projected on `threads` threads, rows and messages written here
// in listing order, a skipped structure with its reason in its place.
void projectInParallel(const ResultsTable& table, const std::vector<File>& files,
                       const StructureCut& cut, const LAPACK::PCABasisSet& basisSet,
                       SizeType threads, ProjectionTally& tally) {
    ProjectionPipeline pipeline(files, cut, basisSet, threads);
    for (SizeType i = 0; i < files.size(); ++i) {
        const File& f = files[i];
        const Projection p = pipeline.take(i);
        warnDropped(p.warning);
        if (p.projected) {
            writeRow(table, f, structureName(f), p.values);
            tally.rowWritten(table, structureName(f));
        } else {
            skipped(f, p.reason);
        }
        tally.structureDone();
    }
}

}  // namespace

// The projection stage; false when the listing held structures and none could be projected,
// in which case the previous table is left as it was. A shard cannot tell that of the whole
// listing: its slice may be all skipped while the others project, so it writes its table of
// no rows like an empty slice, for the merge. With `figureRows`, every row is also kept there
// for the figure.
bool projectStructures(const ProjectionInputs& inputs, const StructureCut& cut,
                       const LAPACK::PCABasisSet& basisSet, SizeType threads,
                       std::vector<FigureRow>* figureRows) {
    std::cout << "Reading in PDBs to Plot...\n";
    std::cout << "Creating Results file...\n";
    std::cout << "output: " << inputs.table << "\n";
    enterStage("writing the results table " + inputs.table.getPath());
    OutputBeside out(inputs.table);
    const ResultsTable table{out, basisSet.dimensionality(), inputs.scores, inputs.withScores,
                             figureRows};

    std::ostream& header = out.stream();
    header << "filename,";
    for (SizeType i = 1; i <= table.dimensionality; ++i) header << "PC" << i << ",";
    header << "Score\n";
    out.flush();

    const std::vector<File>& dataFiles = inputs.dataFiles;
    threads = std::min(threads, dataFiles.size());
    ProjectionTally tally(dataFiles.size());
    if (threads <= 1) {
        projectInOrder(table, dataFiles, cut, basisSet, tally);
    } else {
        projectInParallel(table, dataFiles, cut, basisSet, threads, tally);
    }
    const bool none = tally.rowsWritten() == 0 && !dataFiles.empty() && inputs.wholeListing;
    if (none) {
        out.discard();
    } else {
        out.commit();
    }
    tally.report(table);
    return !none;
}

namespace {

// The figure of the run: the projected structures by their first components and their total
// scores, and the shares of the variance of the basis.
void writeFigure(const CLargs& args, FigureData& figure) {
    File figureFile = args.optionVal<File>("plot::file");
    enterStage("writing the figure " + figureFile.getPath());
    figure.scoresGiven = args.contains("protein::rosetta::score_file");
    // Beside its final name, as the other outputs: a failed write keeps the previous figure.
    OutputBeside out(figureFile);
    writeSVGFigure(out.stream(), figure);
    out.commit();
    std::cout << "Figure: " << figureFile << "\n";
}

// The options and output places that the run will need, checked before any structure is
// read.
void checkOptionsAndOutputs(const CLargs& args) {
    if (args.contains("PCA::dim")) {
        enterStage("reading the option PCA::dim");
        wholeNumberOption(args, "PCA::dim");
    }
    if (args.contains("PCA::files") && args.contains("PCA::basis")) {
        const File basisFile = args.optionVal<File>("PCA::basis");
        enterStage("checking that the basis file " + basisFile.getPath() + " can be created");
        checkCanCreate(basisFile);
    }
    if (args.contains("PCA::results_file")) {
        const File report = args.optionVal<File>("PCA::results_file");
        enterStage("checking that the PCA results report " + report.getPath() + " can be created");
        checkCanCreate(report);
    }
    if (args.contains("plot::file")) {
        const File figure = args.optionVal<File>("plot::file");
        enterStage("checking that the figure " + figure.getPath() + " can be created");
        checkCanCreate(figure);
    }
}

int run(int argc, char** argv) {
    enterStage("reading the command line and its argument files");
    CLargs args(argc, argv);
    warnUnknownKeys(args);
    enterStage("reading the option run::threads");
    const SizeType threads = readThreadCount(args);
    enterStage("reading the option run::shard");
    const Shard shard = parseShard(args);
    const bool withFigure = args.contains("plot::file");
    if (withFigure) {
        enterStage("reading the option plot::file");
        checkFigurePath("plot::file", args.optionVal<File>("plot::file").getPath());
    }
    const bool cutsStructures = args.contains("PCA::files") || args.contains("data::dir");
    const StructureCut cut = cutsStructures ? readCut(args) : StructureCut();
    checkOptionsAndOutputs(args);
    // Listed, checked and read before the basis, so that a directory without structures to
    // project, an output directory that cannot be written or a bad score file ends the run
    // before its longest stage.
    const bool project = args.contains("data::dir");
    ProjectionInputs inputs;
    if (project) inputs = checkProjectionInputs(args, shard);
    LAPACK::setBasisFileThreads(threads);
    FigureData figure;
    const LAPACK::PCABasisSet basisSet =
        getBasisSet(args, cut, threads, withFigure ? &figure.singularValues : nullptr);
    if (args.contains("PCA::results_file")) recordPCAResults(args, basisSet);
    if (project &&
        !projectStructures(inputs, cut, basisSet, threads, withFigure ? &figure.rows : nullptr)) {
        std::cerr << "No structure could be projected\n";
        return 1;
    }
    if (withFigure) writeFigure(args, figure);
    std::cout << "Done!\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    enableStackTrace();
    const Request request = requestOf(argc, argv);
    if (request != Request::RUN) return answer(request);
    installStopNotice();
    try {
        return run(argc, argv);
    } catch (...) {
        // The exception goes on to end the run as an uncaught one, with its report.
        reportStop();
        throw;
    }
}
