// Korvane: PCA of protein structure ensembles. One batch run in a fixed order: crash reports
// on, configuration read, basis computed (and saved) or loaded, the PCA results report on
// request, then every structure of "data::dir" projected onto the basis and written to
// "PCA_Projection_Results.csv" with its Rosetta total score.
//
// Failures end the run through the uncaught-exception path (exit status 6), except for the
// projection of one structure, which is reported as SKIPPED and the run goes on. An output
// file that cannot be created or written ends the run with an IOException naming it, so that
// a missing table is never reported as a finished run.
//
// "run::threads" threads (all the cores the process may use by default) read the ensemble and
// read, cut and project the structures to plot. Everything the run writes stays on the main
// thread, in listing order, so the table and the messages are those of a one-thread run; a
// failure that ends the run is raised on the main thread at the structure where a one-thread
// run would have met it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <sched.h>
#include <thread>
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
    errno = 0;
    out.flush();
    if (out.good()) out.close();
    checkWritten(file, out);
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
// once. A value that does not convert is kept and raised where the cut is first applied, so
// that the run fails at the point, and with the exception, of a run that reads the keys there.
struct StructureCut {
    char chain = '\0';        // "protein::chain"; 0: the first block of every file
    String atoms;             // "protein::residues"
    unsigned long start = 1;  // "protein::start"
    bool endGiven = false;    // "protein::end" given; otherwise the structure's length
    unsigned long end = 0;
    std::exception_ptr error;  // a key whose text is not a number

    // The last residue kept of a structure of `length` residues.
    unsigned long endFor(SizeType length) const {
        if (error) std::rethrow_exception(error);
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
    cut.chain = readChain(args);
    try {
        cut.atoms = args.optionVal("protein::residues", "");
        cut.endGiven = args.contains("protein::end");
        if (cut.endGiven) cut.end = args.optionVal<unsigned long>("protein::end");
        cut.start = args.optionVal<unsigned long>("protein::start", 1);
    } catch (...) {
        cut.error = std::current_exception();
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

// The line written before the report of a failure that ends the run while `file` is read.
void stoppedReading(const char* what, const File& file) {
    std::cerr << "Korvane: stopped while reading the " << what << " " << file << "\n";
}

// The structure of `file`, cut, as one column: x, y, z of every kept atom in the system's
// coordinate order. The one place where a structure to plot is read. `warning` gets the line
// that says what the reader's rules dropped from it, empty when nothing.
// The file is read in one piece and cut straight from its text, which gives the same column
// and the same failures as readPDB followed by extractData.
Matrix<double> readAndCut(const File& file, const String& name, const StructureCut& cut,
                          String& warning) {
    const std::string text = readStructureBytes(file);
    PDBDropped dropped;
    if (cut.error) {
        // A failure of the reading comes before that of a cut key, as the reading comes first.
        readPDBText(text, name, c_resetResNum, c_sortRecords, cut.chain, &dropped);
        std::rethrow_exception(cut.error);
    }
    CutSpec spec;
    spec.start = cut.start;
    spec.end = cut.endGiven ? cut.end : CutSpec::c_toLastResidue;
    spec.atoms = cut.atoms;
    Matrix<double> column =
        readPDBCut(text, name, c_resetResNum, c_sortRecords, spec, cut.chain, &dropped);
    warning = describeDropped(file.getPath(), dropped);
    return column;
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
    return m;
}

void warnDropped(const String& warning) {
    if (!warning.empty()) std::cerr << warning << "\n";
}

// The molecules of `files`, in their order, as readListOfPDBs reads them. Several threads
// read files apart; a failure is that of the first failing file in listing order, as in a
// reading from first to last, and the files after it are not read. The warnings of the files
// and the line naming a failing one come in listing order, whatever the threads.
std::vector<ProteinMolecule> readEnsemble(const std::vector<File>& files, SizeType threads,
                                          char chain) {
    static_assert(!c_scanAllBlocks, "an ensemble file is one structure");
    const SizeType n = files.size();
    threads = std::min(threads, n);
    std::vector<ProteinMolecule> mols(n);
    std::vector<String> warnings(n);
    if (threads <= 1) {
        for (SizeType i = 0; i < n; ++i) {
            try {
                mols[i] = readEnsembleFile(files[i], chain, warnings[i]);
            } catch (...) {
                stoppedReading("ensemble file", files[i]);
                throw;
            }
            warnDropped(warnings[i]);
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
                mols[i] = readEnsembleFile(files[i], chain, warnings[i]);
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
            stoppedReading("ensemble file", files[i]);
            std::rethrow_exception(failures[i]);
        }
        warnDropped(warnings[i]);
    }
    return mols;
}

LAPACK::PCABasisSet computeBasis(const CLargs& args, SizeType threads) {
    File pcaDir = args.optionVal<File>("PCA::files");
    std::vector<File> listOfFiles = pcaDir.listFiles(".output", /*caseI=*/false, /*contain=*/true);
    // Read before the ensemble, which is read by its chain; a number that does not convert is
    // still raised where the cut is applied.
    const StructureCut cut = readCut(args);
    std::cout << "Reading PDB Files...\n";
    std::vector<ProteinMolecule> mols = readEnsemble(listOfFiles, threads, cut.chain);
    std::cout << "Stripping PDB Files...\n";
    // The default end is the first structure's length, and it applies to all of them.
    const unsigned long end = cut.endFor(mols.at(0).length());
    massSubsetProteinMol(get_Iterator(mols), cut.start, end, cut.atoms);
    std::cout << "Calculating Basis...\n";
    return LAPACK::computePCA(get_Iterator(mols));
}

void saveBasis(const CLargs& args, const LAPACK::PCABasisSet& basisSet) {
    std::cout << "Saving Basis File...\n";
    File basisFile = args.optionVal<File>("PCA::basis");
    std::fstream& basisOut = openForWriting(basisFile);
    setDecimalPrecisionMax(basisOut);
    LAPACK::writePCAResultsWithAlignment(basisOut, basisSet);
    finishWriting(basisFile, basisOut);
    std::cout << "SAVED Basis File: " << basisFile << "\n";
}

LAPACK::PCABasisSet loadBasis(const CLargs& args) {
    File basisFile = args.optionVal<File>("PCA::basis");
    return LAPACK::loadPCAResultsWithAlignment(basisFile.openFile(std::ios_base::in));
}

}  // namespace

LAPACK::PCABasisSet getBasisSet(const CLargs& args, SizeType threads) {
    std::cout << "Getting Basis Data...\n";
    const bool compute = args.contains("PCA::files");
    LAPACK::PCABasisSet basisSet = compute ? computeBasis(args, threads) : loadBasis(args);
    if (compute && args.contains("PCA::basis")) saveBasis(args, basisSet);
    std::cout << "Loaded Basis Data\n";
    if (args.contains("PCA::dim")) {
        basisSet.reduceDimensionality(args.optionVal<unsigned long>("PCA::dim"));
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
        std::vector<File> files = args.optionVal<File>("PCA::files")
                                      .listFiles(".output", /*caseI=*/false, /*contain=*/true);
        for (SizeType i = 0; i < files.size(); ++i) data(i + 2, 0) = structureName(files[i]);
    } else {
        for (SizeType i = 0; i < n; ++i) data(i + 2, 0) = std::to_string(i);
    }
    std::cout << "Finished Recording PCA Results\n";
    std::fstream& out = openForWriting(pcaResultsFile);
    writeDSV(out, data, ",");
    finishWriting(pcaResultsFile, out);
}

// ---------------------------------------------------------------------------------------------
// Projection.

ScoreTable readScores(const CLargs& args) {
    ScoreTable scores;
    if (args.contains("protein::rosetta::score_file")) {
        File scoreFile = args.optionVal<File>("protein::rosetta::score_file");
        std::fstream& in = scoreFile.openFile(std::ios_base::in);
        for (const ROSETTA::Score& s : ROSETTA::readAllScores(in, std::cerr, scoreFile.getPath()))
            scores[s.description] = s.total_score;
    }
    return scores;
}

namespace {

// The open results table and what every row is joined with.
struct ResultsTable {
    const File& file;
    std::ostream& out;
    SizeType dimensionality;
    const ScoreTable& scores;
    bool withScores;
};

// The row of one projected structure, with its messages. Runs under the handler that skips
// the structure, as the projection does.
void writeRow(const ResultsTable& table, const File& f, const String& name,
              const Matrix<double>& projection) {
    std::cout << "ploted: " << f << "\n";
    std::ostream& out = table.out;
    // Only the components that have singular values, so that every row matches the header
    // whatever the number of axes.
    const SizeType kept = std::min<SizeType>(table.dimensionality, projection.size());
    out << name;
    if (kept > 0) {
        out << ",";
        writeDSVLine(out, projection.begin(), projection.begin() + kept, ",");
    }
    if (table.withScores) {
        out << ",";
        auto score = table.scores.find(name);
        if (score != table.scores.end()) {
            out << score->second;
            std::cout << ">>Total Score Copied for " << name << "\n";
        } else {
            out << std::numeric_limits<double>::quiet_NaN();
            std::cerr << ">>WARNING: Could not find score for " << name << "\n";
        }
    }
    out << "\n";
}

void skipped(const File& f) { std::cerr << "SKIPPED: " << f << "\n"; }

// One structure on one thread: read, cut and projected, row and messages in turn.
void projectInOrder(const ResultsTable& table, const std::vector<File>& files,
                    const StructureCut& cut, const LAPACK::PCABasisSet& basisSet) {
    for (const File& f : files) {
        const String name = structureName(f);
        String warning;
        Matrix<double> column;
        try {
            column = readAndCut(f, name, cut, warning);
        } catch (...) {
            stoppedReading("data file", f);
            throw;
        }
        warnDropped(warning);
        try {
            writeRow(table, f, name, basisSet.plot(column));
        } catch (...) {
            skipped(f);
        }
        checkWritten(table.file, table.out);
    }
}

// What became of one structure on a worker thread.
struct Projection {
    enum Outcome { PROJECTED, SKIPPED, FAILED };
    Outcome outcome = FAILED;
    Matrix<double> values;     // PROJECTED: the structure's scores
    std::exception_ptr error;  // FAILED: the failure of reading or cutting, which ends the run
    String warning;            // what the reader's rules dropped, empty when nothing
};

// Worker threads that read, cut and project the structures of `files` ahead of the writer,
// at most a window of structures beyond the one the writer waits for. take(i) hands over
// structure i, for i = 0, 1, 2, ... in turn. After a failure the files behind it are not
// read: the run ends there.
class ProjectionPipeline {
public:
    ProjectionPipeline(const std::vector<File>& toProject, const StructureCut& structureCut,
                       const LAPACK::PCABasisSet& basis, SizeType threads)
        : files(toProject),
          cut(structureCut),
          basisSet(basis),
          window(c_windowPerThread * threads),
          slots(window),
          ready(window, false),
          stopAt(toProject.size()) {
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
                roomFreed.wait(
                    lock, [&]() { return stopping || next >= stopAt || next < taken + window; });
                if (stopping || next >= stopAt) return;
                i = next++;
            }
            Projection p = project(files[i]);
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (p.outcome == Projection::FAILED) stopAt = std::min(stopAt, i + 1);
                slots[i % window] = std::move(p);
                ready[i % window] = true;
            }
            done.notify_all();
        }
    }

    Projection project(const File& f) const {
        Projection p;
        Matrix<double> column;
        try {
            column = readAndCut(f, structureName(f), cut, p.warning);
        } catch (...) {
            p.error = std::current_exception();
            return p;
        }
        try {
            p.values = basisSet.plot(column);
            p.outcome = Projection::PROJECTED;
        } catch (...) {
            p.outcome = Projection::SKIPPED;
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
    SizeType stopAt;     // no structure from here on is started
    bool stopping = false;
    std::vector<std::thread> workers;
};

// The structures read, cut and projected on `threads` threads, rows and messages written here
// in listing order.
void projectInParallel(const ResultsTable& table, const std::vector<File>& files,
                       const StructureCut& cut, const LAPACK::PCABasisSet& basisSet,
                       SizeType threads) {
    std::exception_ptr failure;
    {
        ProjectionPipeline pipeline(files, cut, basisSet, threads);
        for (SizeType i = 0; i < files.size(); ++i) {
            const File& f = files[i];
            Projection p = pipeline.take(i);
            if (p.outcome == Projection::FAILED) {
                stoppedReading("data file", f);
                failure = p.error;
                break;
            }
            warnDropped(p.warning);
            if (p.outcome == Projection::SKIPPED) {
                skipped(f);
            } else {
                try {
                    writeRow(table, f, structureName(f), p.values);
                } catch (...) {
                    skipped(f);
                }
            }
            checkWritten(table.file, table.out);
        }
    }
    // Raised here, once the workers have stopped, so that it ends the run as a failure of the
    // main thread does.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

void projectStructures(const CLargs& args, const LAPACK::PCABasisSet& basisSet, SizeType threads) {
    const StructureCut cut = readCut(args);
    std::cout << "Reading in PDBs to Plot...\n";
    File dataDir = args.optionVal<File>("data::dir");
    std::vector<File> dataFiles = dataDir.listFiles("output", /*caseI=*/false, /*contain=*/true);

    std::cout << "Creating Results file...\n";
    File pcaResults = args.optionVal<File>("output::dir", File());
    if (pcaResults.exists() && !pcaResults.isDirectory()) {
        throw IllegalArgumentException(
            "output::dir " + pcaResults.getPath() + " is not a directory", "", "");
    }
    pcaResults = pcaResults.cd(c_resultsTableName);
    std::cout << "output: " << pcaResults << "\n";
    std::fstream& out = openForWriting(pcaResults);
    setDecimalPrecisionMax(out);

    const ScoreTable scores = readScores(args);
    const ResultsTable table{pcaResults, out, basisSet.dimensionality(), scores,
                             args.contains("protein::rosetta::score_file")};

    out << "filename,";
    for (SizeType i = 1; i <= table.dimensionality; ++i) out << "PC" << i << ",";
    out << "Score\n";
    checkWritten(pcaResults, out);

    threads = std::min(threads, dataFiles.size());
    if (threads <= 1) {
        projectInOrder(table, dataFiles, cut, basisSet);
    } else {
        projectInParallel(table, dataFiles, cut, basisSet, threads);
    }
    finishWriting(pcaResults, out);
}

int main(int argc, char** argv) {
    enableStackTrace();
    CLargs args(argc, argv);
    const SizeType threads = readThreadCount(args);
    const LAPACK::PCABasisSet basisSet = getBasisSet(args, threads);
    if (args.contains("PCA::results_file")) recordPCAResults(args, basisSet);
    if (args.contains("data::dir")) projectStructures(args, basisSet, threads);
    std::cout << "Done!\n";
    return 0;
}
