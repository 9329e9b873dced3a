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
// failure that ends the run is raised on the main thread at the structure where a one-thread
// run would have met it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <sched.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vexa/Exception/Throwable.h"
#include "vexa/InputOutput/CLInterface.h"
#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/InputOutput/IOUtilities.h"
#include "vexa/Math/LAPACK/LinearAlgebraIO.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Molecular/Molecule.h"
#include "vexa/Molecular/PDB/LAPACK/ProteinTools.h"
#include "vexa/Molecular/PDB/PDBUtil.h"
#include "vexa/ROSETTA/Score.h"
#include "vexa/System/File.h"
#include "vexa/Util/Iterator.h"

using namespace vexa;

namespace {

const char* const c_resultsTableName = "PCA_Projection_Results.csv";
const char* const c_threadsKey = "run::threads";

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

// The residue range and atoms that every structure is cut to, read from the configuration
// once, before any structure is read: a range that cannot hold a residue fails at once.
struct StructureCut {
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

StructureCut readCut(const CLargs& args) {
    enterStage("reading the options protein::residues, protein::start and protein::end");
    StructureCut cut;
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

// The structure of `file`, with a clear failure for a file without atom records, which
// would otherwise surface later as an unrelated mismatch of sizes.
ProteinMolecule readStructure(const File& file, const String& name) {
    ProteinMolecule pm = readPDB(openForReading(file), name, c_resetResNum, c_sortRecords);
    file.closeFile();
    if (pm.length() == 0) {
        throw IllegalArgumentException(file.getPath() + " holds no ATOM records", "", "");
    }
    return pm;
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
// coordinate order. The one place where a structure to plot is read.
Matrix<double> readAndCut(const File& file, const String& name, const StructureCut& cut) {
    const ProteinMolecule pm = readStructure(file, name);
    Matrix<double> column = pm.extractData(cut.start, cut.endFor(name, pm.length()), cut.atoms);
    column.resizeCol(1);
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

// The molecules of `files`, in their order, each read as readListOfPDBs reads it. Several
// threads read files apart; a failure is that of the first failing file in listing order, as
// in a reading from first to last, and the files after it are not read.
std::vector<ProteinMolecule> readEnsemble(const std::vector<File>& files, SizeType threads) {
    const SizeType n = files.size();
    threads = std::min(threads, n);
    std::vector<ProteinMolecule> mols(n);
    if (threads <= 1) {
        for (SizeType i = 0; i < n; ++i) {
            enterStage("reading the ensemble file " + files[i].getPath());
            mols[i] = readStructure(files[i], files[i].getFileNameNoExt());
        }
        return mols;
    }
    std::vector<std::exception_ptr> failures(n);
    std::atomic<SizeType> next{0};
    std::atomic<SizeType> firstFailure{n};
    runOnThreads(threads, [&]() {
        for (;;) {
            const SizeType i = next++;
            // Indices are taken in order, so every file before a failure is read by someone.
            if (i >= n || i > firstFailure.load()) return;
            try {
                mols[i] = readStructure(files[i], files[i].getFileNameNoExt());
            } catch (...) {
                failures[i] = std::current_exception();
                SizeType seen = firstFailure.load();
                while (i < seen && !firstFailure.compare_exchange_weak(seen, i)) {
                }
            }
        }
    });
    for (SizeType i = 0; i < n; ++i) {
        if (failures[i]) {
            enterStage("reading the ensemble file " + files[i].getPath());
            std::rethrow_exception(failures[i]);
        }
    }
    return mols;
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
void checkBasisFits(const std::vector<ProteinMolecule>& mols) {
    const double atoms = static_cast<double>(mols.front().numAtoms());
    const double needed = decompositionBytes(3 * atoms, static_cast<double>(mols.size()));
    const double physical = physicalMemoryBytes();
    if (physical > 0 && needed > physical) {
        std::ostringstream text;
        text << "The basis of " << mols.size() << " structures of " << mols.front().numAtoms()
             << " atoms needs about " << gigabytes(needed) << " of memory (the "
             << 3 * mols.front().numAtoms() << " x " << 3 * mols.front().numAtoms()
             << " axes and their decomposition), more than the " << gigabytes(physical)
             << " of this machine: keep fewer atoms with protein::residues (for example "
                "\"N, CA, C, O\") or fewer residues with protein::start and protein::end";
        throw IllegalArgumentException(text.str(), "", "");
    }
}

LAPACK::PCABasisSet computeBasis(const CLargs& args, const StructureCut& cut, SizeType threads) {
    File pcaDir = args.optionVal<File>("PCA::files");
    enterStage("listing the ensemble directory " + pcaDir.getPath());
    std::vector<File> listOfFiles =
        listReadableDirectory(pcaDir, ".output", /*caseI=*/false, /*contain=*/true);
    if (listOfFiles.empty()) {
        throw IllegalArgumentException(
            "PCA::files " + pcaDir.getPath() + " has no entries whose names contain \".output\"",
            "", "");
    }
    std::cout << "Reading PDB Files...\n";
    std::vector<ProteinMolecule> mols = readEnsemble(listOfFiles, threads);
    std::cout << "Stripping PDB Files...\n";
    enterStage("cutting the ensemble structures");
    // The default end is the first structure's length, and it applies to all of them.
    const unsigned long end = cut.endFor(mols.front().name(), mols.front().length());
    massSubsetProteinMol(get_Iterator(mols), cut.start, end, cut.atoms);
    for (SizeType i = 0; i < mols.size(); ++i) {
        checkFinite(mols[i].beginCoord(), mols[i].endCoord(), listOfFiles[i]);
    }
    std::cout << "Calculating Basis...\n";
    enterStage("computing the basis of the " + std::to_string(mols.size()) + " structures of " +
               pcaDir.getPath());
    checkBasisFits(mols);
    return LAPACK::computePCA(get_Iterator(mols));
}

void saveBasis(const CLargs& args, const LAPACK::PCABasisSet& basisSet) {
    std::cout << "Saving Basis File...\n";
    File basisFile = args.optionVal<File>("PCA::basis");
    enterStage("saving the basis file " + basisFile.getPath());
    OutputBeside basisOut(basisFile);
    setDecimalPrecisionMax(basisOut.stream());
    LAPACK::writePCAResultsWithAlignment(basisOut.stream(), basisSet);
    basisOut.commit();
    std::cout << "SAVED Basis File: " << basisFile << "\n";
}

LAPACK::PCABasisSet loadBasis(const CLargs& args) {
    enterStage("reading the option PCA::basis");
    File basisFile = args.optionVal<File>("PCA::basis");
    enterStage("loading the basis file " + basisFile.getPath());
    return LAPACK::loadPCAResultsWithAlignment(openForReading(basisFile));
}

}  // namespace

LAPACK::PCABasisSet getBasisSet(const CLargs& args, const StructureCut& cut, SizeType threads) {
    std::cout << "Getting Basis Data...\n";
    const bool compute = args.contains("PCA::files");
    LAPACK::PCABasisSet basisSet = compute ? computeBasis(args, cut, threads) : loadBasis(args);
    if (compute && args.contains("PCA::basis")) saveBasis(args, basisSet);
    std::cout << "Loaded Basis Data\n";
    if (args.contains("PCA::dim")) {
        enterStage("reading the option PCA::dim");
        const unsigned long dim = wholeNumberOption(args, "PCA::dim");
        enterStage("cutting the basis to PCA::dim " + std::to_string(dim) + " components");
        basisSet.reduceDimensionality(dim);
    }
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
        const File pcaDir = args.optionVal<File>("PCA::files");
        enterStage("listing the ensemble directory " + pcaDir.getPath());
        std::vector<File> files =
            listReadableDirectory(pcaDir, ".output", /*caseI=*/false, /*contain=*/true);
        for (SizeType i = 0; i < files.size(); ++i) data(i + 2, 0) = files[i].getFileNameNoExt();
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
    std::vector<File> dataFiles;
    File table;  // "PCA_Projection_Results.csv" in "output::dir"
    ScoreTable scores;
    bool withScores = false;
};

ProjectionInputs checkProjectionInputs(const CLargs& args) {
    ProjectionInputs inputs;
    const File dataDir = args.optionVal<File>("data::dir");
    enterStage("listing the data directory " + dataDir.getPath());
    inputs.dataFiles = listReadableDirectory(dataDir, "output", /*caseI=*/false, /*contain=*/true);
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
    auto score = table.scores.find(name);
    const bool scored = score != table.scores.end();
    if (table.withScores) {
        row << ",";
        if (scored) {
            row << score->second;
        } else {
            row << std::numeric_limits<double>::quiet_NaN();
        }
    }
    row << "\n";
    table.out.stream() << row.str();
    table.out.flush();
    std::cout << "ploted: " << f << "\n";
    if (table.withScores) {
        if (scored) {
            std::cout << ">>Total Score Copied for " << name << "\n";
        } else {
            std::cerr << ">>WARNING: Could not find score for " << name << "\n";
        }
    }
}

void skipped(const File& f, const std::string& reason) {
    std::cerr << "SKIPPED: " << f << "\n" << reason << "\n";
}

// One structure on one thread: read, cut and projected, row and messages in turn. Gives the
// number of structures projected.
SizeType projectInOrder(const ResultsTable& table, const std::vector<File>& files,
                        const StructureCut& cut, const LAPACK::PCABasisSet& basisSet) {
    SizeType projected = 0;
    for (const File& f : files) {
        const String name = f.getFileNameNoExt();
        Matrix<double> values;
        try {
            values = projectColumn(basisSet, readAndCut(f, name, cut));
        } catch (...) {
            skipped(f, reasonOf(std::current_exception()));
            continue;
        }
        writeRow(table, f, name, values);
        ++projected;
    }
    return projected;
}

// What became of one structure on a worker thread.
struct Projection {
    bool projected = false;
    Matrix<double> values;  // projected: the structure's scores
    std::string reason;     // skipped: why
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
        roomFreed.notify_all();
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
            done.notify_all();
        }
    }

    Projection project(const File& f) const {
        Projection p;
        try {
            p.values = projectColumn(basisSet, readAndCut(f, f.getFileNameNoExt(), cut));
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
// in listing order. Gives the number of structures projected.
SizeType projectInParallel(const ResultsTable& table, const std::vector<File>& files,
                           const StructureCut& cut, const LAPACK::PCABasisSet& basisSet,
                           SizeType threads) {
    SizeType projected = 0;
    ProjectionPipeline pipeline(files, cut, basisSet, threads);
    for (SizeType i = 0; i < files.size(); ++i) {
        const File& f = files[i];
        const Projection p = pipeline.take(i);
        if (!p.projected) {
            skipped(f, p.reason);
            continue;
        }
        writeRow(table, f, f.getFileNameNoExt(), p.values);
        ++projected;
    }
    return projected;
}

}  // namespace

// The projection stage; false when the listing held structures and none could be projected,
// in which case the previous table is left as it was.
bool projectStructures(const ProjectionInputs& inputs, const StructureCut& cut,
                       const LAPACK::PCABasisSet& basisSet, SizeType threads) {
    std::cout << "Reading in PDBs to Plot...\n";
    std::cout << "Creating Results file...\n";
    std::cout << "output: " << inputs.table << "\n";
    enterStage("writing the results table " + inputs.table.getPath());
    OutputBeside out(inputs.table);
    const ResultsTable table{out, basisSet.dimensionality(), inputs.scores, inputs.withScores};

    std::ostream& header = out.stream();
    header << "filename,";
    for (SizeType i = 1; i <= table.dimensionality; ++i) header << "PC" << i << ",";
    header << "Score\n";
    out.flush();

    const std::vector<File>& dataFiles = inputs.dataFiles;
    threads = std::min(threads, dataFiles.size());
    const SizeType projected = threads <= 1
                                   ? projectInOrder(table, dataFiles, cut, basisSet)
                                   : projectInParallel(table, dataFiles, cut, basisSet, threads);
    if (projected == 0 && !dataFiles.empty()) {
        out.discard();
        return false;
    }
    out.commit();
    return true;
}

namespace {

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
}

int run(int argc, char** argv) {
    enterStage("reading the command line and its argument files");
    CLargs args(argc, argv);
    enterStage("reading the option run::threads");
    const SizeType threads = readThreadCount(args);
    const bool cutsStructures = args.contains("PCA::files") || args.contains("data::dir");
    const StructureCut cut = cutsStructures ? readCut(args) : StructureCut();
    checkOptionsAndOutputs(args);
    const bool project = args.contains("data::dir");
    ProjectionInputs inputs;
    if (project) inputs = checkProjectionInputs(args);

    const LAPACK::PCABasisSet basisSet = getBasisSet(args, cut, threads);
    if (args.contains("PCA::results_file")) recordPCAResults(args, basisSet);
    if (project && !projectStructures(inputs, cut, basisSet, threads)) {
        std::cerr << "No structure could be projected\n";
        return 1;
    }
    std::cout << "Done!\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    enableStackTrace();
    installStopNotice();
    try {
        return run(argc, argv);
    } catch (...) {
        // The exception goes on to end the run as an uncaught one, with its report.
        reportStop();
        throw;
    }
}
