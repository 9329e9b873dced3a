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
//
// This file holds the run sequence and its stages. The pieces around them live beside it:
// the command line before and around a run (CommandLine), the progress line (Progress), and
// the outputs written beside their final name with the line that says where a run stopped
// (Outputs).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <fnmatch.h>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Korvane/CommandLine.h"
#include "Korvane/Outputs.h"
#include "Korvane/Progress.h"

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
#include "vexa/System/Threads.h"
#include "vexa/Util/Iterator.h"

using namespace vexa;
using namespace korvane;

namespace {

const char* const c_resultsTableName = "PCA_Projection_Results.csv";
const char* const c_chainKey = "protein::chain";

// Structures read, cut and projected ahead of the one being written, per thread: enough to
// keep every thread busy when some structures take longer than others or a thread loses its
// core for a few milliseconds, few enough that the memory of a run does not grow with the
// number of decoys (a structure waiting in the window holds only its few scores).
constexpr SizeType c_windowPerThread = 64;

// The most structures whose rows and messages are gathered before they are written.
constexpr SizeType c_rowsPerWrite = 256;

// The reader's options on every path of the run: residue numbers as the file gives them,
// records in file order, one block per file.
constexpr bool c_resetResNum = false;
constexpr bool c_sortRecords = false;
constexpr bool c_scanAllBlocks = false;

typedef std::unordered_map<RString, double, Hasher> ScoreTable;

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
// Threads.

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

// The content of a structure file, read into `buffer`, which keeps its memory for the next
// file of the thread: what readStructureBytes gives, without a copy or an allocation for a
// plain file and with one open for the checks and the reading. Anything else (a compressed
// file, one that does not open or is not a regular file) takes readStructureBytes' road,
// with its failures.
std::string_view readStructureBytes(const File& file, std::string& buffer) {
    if (!file.isGzipped()) {
        if (const std::optional<std::string_view> bytes = readRegularFileBytes(file, buffer))
            return *bytes;
    }
    buffer = readStructureBytes(file);
    return buffer;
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

// Reads, cuts and projects the structures to plot, one after the other on one thread, with
// the cut made ready once and the memory of one structure kept for the next.
class StructureProjector {
public:
    StructureProjector(const StructureCut& structureCut, const LAPACK::PCABasisSet& basis)
        : cut(structureCut), basisSet(basis) {
        range.start = cut.start;
        range.end = cut.endGiven ? cut.end : CutRange::c_toLastResidue;
        range.atoms = cut.atoms;
    }

    // The scores of the structure of `file`, named `name`; `warning` gets the line that says
    // what the reader's rules dropped from it, empty when nothing.
    Matrix<double> project(const File& file, const String& name, String& warning) {
        readAndCut(file, name, warning);
        return projectColumn();
    }

private:
    // The structure of `file`, cut, into `column`: x, y, z of every kept atom in the system's
    // coordinate order. The one place where a structure to plot is read.
    // The file is read in one piece and cut straight from its text, which gives the same
    // column and the same failures as readPDB followed by extractData. A structure without
    // atom records and a range above its last residue are refused as such; both leave the cut
    // empty, and only then is the structure read whole to tell which it is.
    void readAndCut(const File& file, const String& name, String& warning) {
        const std::string_view text = readStructureBytes(file, bytes);
        PDBDropped dropped;
        readPDBCutColumn(text, name, c_resetResNum, c_sortRecords, range, column, cut.chain,
                         &dropped);
        warning = describeDropped(file.getPath(), dropped);
        if (column.empty()) {
            const ProteinMolecule whole =
                readPDBText(text, name, c_resetResNum, c_sortRecords, cut.chain);
            checkHasAtoms(whole, file);
            cut.endFor(name, whole.length());
        }
        checkFinite(column.begin(), column.end(), file);
    }

    // The projection of the column, refused when it is not finite: coordinates so large that
    // the superposition overflows would give a row of nan. An empty cut is the matrix of no
    // atoms that the reader gives it.
    Matrix<double> projectColumn() {
        Matrix<double> p =
            column.empty()
                ? basisSet.plot(Matrix<double>(0, 3))
                : basisSet.plotColumn(column.data(), column.data() + column.size(), centred);
        if (!std::all_of(p.begin(), p.end(), [](double v) { return std::isfinite(v); })) {
            throw IllegalArgumentException(
                "The projection is not a finite number: the coordinates are too large", "", "");
        }
        return p;
    }

    const StructureCut& cut;
    const LAPACK::PCABasisSet& basisSet;
    CutRange range;
    std::string bytes;            // the file's content
    std::vector<double> column;   // its cut
    std::vector<double> centred;  // the superposition's scratch
};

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

    CutRange range;
    range.start = cut.start;
    range.atoms = cut.atoms;
    SizeType rows = 0;
    std::vector<double> first;
    std::exception_ptr rangeFailure;  // the range holds none of the first structure's residues
    {
        String warning;
        enterStage("reading the ensemble file " + files[0].getPath());
        ProteinMolecule m = readEnsembleFile(files[0], cut.chain, warning);
        warnDropped(warning);
        progress.step();
        range.end = cut.endGiven ? cut.end : m.length();
        try {
            cut.endFor(m.name(), m.length());
        } catch (...) {
            rangeFailure = std::current_exception();
        }
        const Matrix<double> kept = m.extractData(range.start, range.end, range.atoms);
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
        readPDBCutColumn(text, structureName(files[i]), c_resetResNum, c_sortRecords, range, buffer,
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
        m.subset(range.start, range.end, range.atoms, false);
        ProteinMolecule firstCut = readEnsembleFile(files[0], cut.chain, ignored);
        firstCut.subset(range.start, range.end, range.atoms, false);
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
    LAPACK::PCABasisSet basisSet = LAPACK::computePCA(
        readEnsembleCut(listOfFiles, threads, cut, args.optionVal<File>("PCA::files").getPath()));
    // OpenBLAS's workers spin for a while after the decomposition: they would take the cores
    // of the threads that write the basis file.
    releaseIdleBlasThreads();
    return basisSet;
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
    // A run that keeps "PCA::dim" components needs no more of the axes, scores and v than
    // those: the rest (nearly all of a large basis's text) is checked, not converted or held.
    // A value that does not read loads the whole basis, to be refused where the option is
    // read, after the file's own checks, as always.
    std::optional<unsigned long> dim;
    if (args.contains("PCA::dim")) {
        try {
            dim = wholeNumberOption(args, "PCA::dim");
        } catch (const IllegalArgumentException&) {
        }
    }
    if (dim) return LAPACK::loadPCAResultsForProjection(openForReading(basisFile), *dim);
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

// The rows of the projected structures and the messages of the projection, in listing order.
// Rows are gathered and written to the table together, then announced together: a write per
// line would cost the one thread that writes more than many workers take to read the
// structures. Each line still comes in its place: a message to the error stream first lets
// out what was gathered before it, so that on a shared terminal or file the lines come in the
// order of a run that wrote them one at a time. A row is announced only once the table holds
// it, so that every structure announced by "ploted: " has its whole row in the table, even in
// a run stopped right after; and when a write of the table fails part way, the rows that
// reached it whole are kept and announced, as when each was written on its own.
class RowWriter {
public:
    RowWriter(const ResultsTable& resultsTable, ProjectionTally& projectionTally)
        : table(resultsTable), tally(projectionTally) {
        setDecimalPrecisionMax(row);
    }

    // The row of structure `f`, with its announcement.
    void projected(const File& f, const String& name, const Matrix<double>& projection) {
        row.str("");
        // Only the components that have singular values, so that every row matches the
        // header whatever the number of axes.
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
        rows += row.str();
        rowEnds.push_back(rows.size());
        announcements += "ploted: " + f.getPath() + "\n";
        if (table.withScores && hasScore)
            announcements += ">>Total Score Copied for " + name + "\n";
        announcementEnds.push_back(announcements.size());
        if (table.figureRows) {
            table.figureRows->push_back(
                FigureRow{name, std::vector<double>(projection.begin(), projection.begin() + kept),
                          score, table.withScores && hasScore});
        }
        tally.rowWritten(table, name);
        if (table.withScores && !hasScore)
            toErrorStream(">>WARNING: Could not find score for " + name);
        ++steps;
    }

    // Structure `f`, which could not be read, cut or projected.
    void skipped(const File& f, const std::string& reason) {
        toErrorStream("SKIPPED: " + f.getPath() + "\n" + reason);
        ++steps;
    }

    // What the reader's rules dropped from a structure, before its row.
    void warnDropped(const String& warning) {
        if (!warning.empty()) toErrorStream(warning);
    }

    // The structures whose lines are gathered and not yet written.
    SizeType gathered() const { return steps; }

    // Writes the gathered rows to the table, then their announcements.
    void flush() {
        if (!rows.empty()) {
            std::size_t whole = 0;
            try {
                table.out.writePieces(rows, rowEnds, whole);
            } catch (...) {
                if (whole > 0) announce(announcementEnds[whole - 1]);
                throw;
            }
        }
        announce(announcements.size());
        rows.clear();
        rowEnds.clear();
        announcements.clear();
        announcementEnds.clear();
        for (; steps > 0; --steps) tally.structureDone();
    }

private:
    void announce(std::size_t bytes) {
        std::cout.write(announcements.data(), static_cast<std::streamsize>(bytes));
    }

    void toErrorStream(const std::string& line) {
        flush();
        std::cerr << line << "\n";
    }

    const ResultsTable& table;
    ProjectionTally& tally;
    std::ostringstream row;            // one row's text, the stream kept for its settings
    std::string rows;                  // the gathered rows
    std::vector<std::size_t> rowEnds;  // where each gathered row ends in `rows`
    std::string announcements;
    std::vector<std::size_t> announcementEnds;
    SizeType steps = 0;  // structures done since the last flush
};

// One structure on one thread: read, cut and projected, row and messages in turn. A structure
// that cannot be read, cut or projected is skipped with its reason.
void projectInOrder(RowWriter& writer, const std::vector<File>& files, const StructureCut& cut,
                    const LAPACK::PCABasisSet& basisSet) {
    StructureProjector projector(cut, basisSet);
    for (const File& f : files) {
        const String name = structureName(f);
        String warning;
        Matrix<double> values;
        try {
            values = projector.project(f, name, warning);
        } catch (...) {
            writer.warnDropped(warning);
            writer.skipped(f, reasonOf(std::current_exception()));
            writer.flush();
            continue;
        }
        writer.warnDropped(warning);
        writer.projected(f, name, values);
        writer.flush();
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
//
// Every sleep and wake-up of a thread costs far more than the bookkeeping of a structure, so
// the pipeline avoids them: the window is wide enough that a worker held up on one structure
// (or put off its core by the scheduler) does not stop the others, the writer is woken only
// by the structure it waits for, and the workers that ran out of room are woken together once
// a good part of the window is free again, rather than one at every structure taken.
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

    // Whether take(i) would return without waiting.
    bool isReady(SizeType i) {
        std::lock_guard<std::mutex> lock(mutex);
        return ready[i % window];
    }

    Projection take(SizeType i) {
        std::unique_lock<std::mutex> lock(mutex);
        const SizeType slot = i % window;
        if (!ready[slot]) {
            awaited = i;
            writerWaits = true;
            done.wait(lock, [&]() { return ready[slot]; });
            writerWaits = false;
        }
        Projection p = std::move(slots[slot]);
        ready[slot] = false;
        taken = i + 1;
        const bool wake = idleWorkers > 0 && taken + window - next >= window / 4;
        lock.unlock();
        if (wake) roomFreed.notify_all();
        return p;
    }

private:
    void work() {
        StructureProjector projector(cut, basisSet);
        for (;;) {
            SizeType i = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (!roomFor(next)) {
                    ++idleWorkers;
                    roomFreed.wait(lock, [&]() { return roomFor(next); });
                    --idleWorkers;
                }
                if (stopping || next >= files.size()) return;
                i = next++;
            }
            Projection p = project(projector, files[i]);
            bool wake = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                slots[i % window] = std::move(p);
                ready[i % window] = true;
                wake = writerWaits && awaited == i;
            }
            if (wake) done.notify_one();  // only the writer waits for it
        }
    }

    // Whether a worker may start structure i, or has to stop.
    bool roomFor(SizeType i) const { return stopping || i >= files.size() || i < taken + window; }

    static Projection project(StructureProjector& projector, const File& f) {
        Projection p;
        try {
            p.values = projector.project(f, structureName(f), p.warning);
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
    std::condition_variable done;       // the structure the writer waits for is ready
    std::condition_variable roomFreed;  // room in the window again, or the run stops
    std::vector<Projection> slots;      // structure i in slot i % window
    std::vector<bool> ready;
    SizeType next = 0;         // the next structure to start
    SizeType taken = 0;        // the structures handed to the writer
    SizeType awaited = 0;      // the structure the writer waits for, while it waits
    bool writerWaits = false;  // the writer sleeps until structure `awaited` is ready
    SizeType idleWorkers = 0;  // workers that wait for room
    bool stopping = false;
    std::vector<std::thread> workers;
};

// The structures read, cut and projected on `threads` threads, rows and messages written here
// in listing order, a skipped structure with its reason in its place. What is gathered is
// written before the writer would wait for the next structure, and at least every
// c_rowsPerWrite structures.
void projectInParallel(RowWriter& writer, const std::vector<File>& files, const StructureCut& cut,
                       const LAPACK::PCABasisSet& basisSet, SizeType threads) {
    ProjectionPipeline pipeline(files, cut, basisSet, threads);
    for (SizeType i = 0; i < files.size(); ++i) {
        const File& f = files[i];
        if (writer.gathered() >= c_rowsPerWrite || !pipeline.isReady(i)) writer.flush();
        const Projection p = pipeline.take(i);
        writer.warnDropped(p.warning);
        if (p.projected) {
            writer.projected(f, structureName(f), p.values);
        } else {
            writer.skipped(f, p.reason);
        }
    }
    writer.flush();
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
    RowWriter writer(table, tally);
    if (threads <= 1) {
        projectInOrder(writer, dataFiles, cut, basisSet);
    } else {
        projectInParallel(writer, dataFiles, cut, basisSet, threads);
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
    setThreadLimit(threads);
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
    // The run's own threads need the cores; OpenBLAS's start again when the basis needs them,
    // and only as many as its decomposition uses: the others of a pool of one per core would
    // spin beside them, taking cores from the working ones on a shared machine (500
    // structures on 15 busy cores: 0.78 s with a pool of 15, 0.64 s with a pool of 4, medians
    // of 9 runs), unless the user chose OpenBLAS's count.
    if (!limitBlasPool(c_decompositionThreads)) releaseIdleBlasThreads();
    installStopNotice();
    try {
        return run(argc, argv);
    } catch (...) {
        // The exception goes on to end the run as an uncaught one, with its report.
        reportStop();
        throw;
    }
}
