// The reading of structures (see Ensemble.h). The ensemble is read on the run's threads, each
// file into its own column of one matrix, and every failure is kept by the file it belongs to
// and raised on the main thread in listing order, so that a run on many threads stops where a
// run on one would. The first file whose atom count differs is read whole from the text in
// hand as it is read, so that its mismatch is named as its cut molecule is without opening a
// file again after the reading.
#include "Korvane/Ensemble.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>

#include "Korvane/Outputs.h"
#include "Korvane/Progress.h"

#include "vexa/Molecular/Molecule.h"
#include "vexa/Molecular/PDB/PDBUtil.h"
#include "vexa/System/File.h"

using namespace vexa;

namespace korvane {

namespace {

const char* const c_chainKey = "protein::chain";

// The reader's options on every path of the run: residue numbers as the file gives them,
// records in file order, one block per file.
constexpr bool c_resetResNum = false;
constexpr bool c_sortRecords = false;
constexpr bool c_scanAllBlocks = false;

// Runs `work` on `threads` threads and waits for all of them.
template <class Work>
void runOnThreads(SizeType threads, const Work& work) {
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (SizeType t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
}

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

}  // namespace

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

namespace {

// The content of a structure file (decompressed when it ends ".gz"). An entry that is missing
// or not a regular file is refused by the File, as when opened.
std::string readStructureBytes(const File& file) {
    if (!file.exists() || !file.isFile()) file.openFile(std::ios_base::in);
    return readFileContent(file);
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

}  // namespace

String structureName(const File& file) { return file.getUncompressedNameNoExt(); }

namespace {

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

}  // namespace

void StructureProjector::readAndCut(const File& file, const String& name, String& warning) {
    const std::string_view text = readStructureBytes(file, bytes);
    PDBDropped dropped;
    readPDBCutColumn(text, name, c_resetResNum, c_sortRecords, range, column, cut.chain, &dropped);
    warning = describeDropped(file.getPath(), dropped);
    if (column.empty()) {
        const ProteinMolecule whole =
            readPDBText(text, name, c_resetResNum, c_sortRecords, cut.chain);
        checkHasAtoms(whole, file);
        cut.endFor(name, whole.length());
    }
    checkFinite(column.begin(), column.end(), file);
}

Matrix<double> StructureProjector::projectColumn() {
    Matrix<double> p =
        column.empty() ? basisSet.plot(Matrix<double>(0, 3))
                       : basisSet.plotColumn(column.data(), column.data() + column.size(), centred);
    if (!std::all_of(p.begin(), p.end(), [](double v) { return std::isfinite(v); })) {
        throw IllegalArgumentException(
            "The projection is not a finite number: the coordinates are too large", "", "");
    }
    return p;
}

namespace {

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

}  // namespace

ProteinMolecule readCutStructure(const File& file, const StructureCut& cut) {
    String ignored;
    ProteinMolecule m = readEnsembleFile(file, cut.chain, ignored);
    const unsigned long end = cut.endFor(m.name(), m.length());
    m.subset(cut.start, end, cut.atoms, false);
    // The cut numbers its residues from 1; the residue at place i of the cut is the file's
    // residue start + i - 1, as residue numbers are the places of the residues in the chain.
    for (ProteinResidue& r : m) r.setResidueNumber(r.getResidueNumber() + cut.start - 1);
    return m;
}

namespace {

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

// The same for the thin axes: at most two M x N matrices at any time (the structures read and
// superposed, then superposed and centred, then the reflectors and the thin axes), and five
// square matrices of the min(M, N) axes that carry variance (the triangle, its two factors,
// the reflectors' Gram matrix and their triangular factor; or the divide and conquer
// workspace of a wide matrix) and LAPACK's workspace.
double thinDecompositionBytes(double coordinates, double structures) {
    const double k = std::min(coordinates, structures);
    return sizeof(double) *
           (2 * coordinates * structures + 5 * k * k + 5 * std::max(coordinates, structures));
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

}  // namespace

double basisDecompositionBytes(SizeType structures, SizeType atoms, bool thin) {
    const double coordinates = 3 * static_cast<double>(atoms);
    const double n = static_cast<double>(structures);
    return thin ? thinDecompositionBytes(coordinates, n) : decompositionBytes(coordinates, n);
}

void checkBasisFits(SizeType structures, SizeType atoms, bool thin) {
    const double needed = basisDecompositionBytes(structures, atoms, thin);
    const double physical = physicalMemoryBytes();
    if (physical > 0 && needed > physical) {
        std::ostringstream text;
        text << "The basis of " << structures << " structures of " << atoms << " atoms needs about "
             << gigabytes(needed) << " of memory (the " << 3 * atoms << " x "
             << (thin ? std::min<SizeType>(3 * atoms, structures) : 3 * atoms)
             << " axes and their decomposition), more than the " << gigabytes(physical)
             << " of this machine: keep fewer atoms with protein::residues (for example "
                "\"N, CA, C, O\") or fewer residues with protein::start and protein::end";
        throw IllegalArgumentException(text.str(), "", "");
    }
}

EnsembleReading readEnsemble(const std::vector<File>& files, SizeType threads,
                             const StructureCut& cut) {
    static_assert(!c_scanAllBlocks, "an ensemble file is one structure");
    const SizeType n = files.size();
    ProgressLine progress("Reading the ensemble:", n);
    threads = std::min(threads, n);
    EnsembleReading reading;
    reading.files.resize(n);
    std::vector<EnsembleFile>& outcomes = reading.files;

    CutRange range;
    range.start = cut.start;
    range.atoms = cut.atoms;
    SizeType rows = 0;
    std::vector<double> first;
    {
        String warning;
        enterStage("reading the ensemble file " + files[0].getPath());
        ProteinMolecule m;
        try {
            m = readEnsembleFile(files[0], cut.chain, warning);
        } catch (...) {
            outcomes[0].failure = std::current_exception();
            return reading;
        }
        warnDropped(warning);
        progress.step();
        range.end = cut.endGiven ? cut.end : m.length();
        try {
            cut.endFor(m.name(), m.length());
        } catch (...) {
            reading.rangeFailure = std::current_exception();
        }
        const Matrix<double> kept = m.extractData(range.start, range.end, range.atoms);
        first.assign(kept.getData(), kept.getData() + kept.size());
        rows = first.size();
        // Named as the cut molecule is: the message of a mismatch names both cuts.
        m.subset(range.start, range.end, range.atoms, false);
        outcomes[0].cutName = m.name();
    }
    reading.coords = Matrix<double>(rows, n);
    Matrix<double>& coords = reading.coords;
    const auto store = [&coords, rows](SizeType col, const std::vector<double>& values) {
        for (SizeType r = 0; r < rows; ++r) coords(r, col) = values[r];
    };

    for (EnsembleFile& outcome : outcomes) outcome.atoms = rows / 3;
    try {
        checkFinite(first.begin(), first.end(), files[0]);
    } catch (...) {
        outcomes[0].notFinite = std::current_exception();
    }
    store(0, first);
    first = std::vector<double>();

    // Reads file i into its column, or notes how many atoms it has when they are not the
    // first one's. An empty cut may be a file without atom records, which is a failure of the
    // reading: only then is the structure read whole to tell. The first file whose atoms
    // differ is also read whole from the text in hand, for the name of its cut molecule, so
    // that the mismatch that ends the run is worded without reading a file again; the later
    // ones are not, since only the first one is told.
    std::atomic<SizeType> firstMismatch{n};
    const auto readOne = [&](SizeType i, std::vector<double>& buffer) {
        EnsembleFile& outcome = outcomes[i];
        const std::string text = readStructureBytes(files[i]);
        PDBDropped dropped;
        readPDBCutColumn(text, structureName(files[i]), c_resetResNum, c_sortRecords, range, buffer,
                         cut.chain, &dropped);
        outcome.warning = describeDropped(files[i].getPath(), dropped);
        if (buffer.empty()) {
            checkHasAtoms(
                readPDBText(text, structureName(files[i]), c_resetResNum, c_sortRecords, cut.chain),
                files[i]);
        }
        try {
            checkFinite(buffer.begin(), buffer.end(), files[i]);
        } catch (...) {
            outcome.notFinite = std::current_exception();
        }
        outcome.atoms = buffer.size() / 3;
        if (buffer.size() == rows) {
            store(i, buffer);
        } else if (i < firstMismatch.load()) {
            PDBDropped ignored;
            ProteinMolecule m = readPDBText(text, structureName(files[i]), c_resetResNum,
                                            c_sortRecords, cut.chain, &ignored);
            m.subset(range.start, range.end, range.atoms, false);
            outcome.cutName = m.name();
            SizeType seen = firstMismatch.load();
            while (i < seen && !firstMismatch.compare_exchange_weak(seen, i)) {
            }
        }
    };
    if (threads <= 1) {
        std::vector<double> buffer;
        for (SizeType i = 1; i < n; ++i) {
            enterStage("reading the ensemble file " + files[i].getPath());
            try {
                readOne(i, buffer);
            } catch (...) {
                outcomes[i].failure = std::current_exception();
                break;
            }
            warnDropped(outcomes[i].warning);
            progress.step();
        }
    } else {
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
                    outcomes[i].failure = std::current_exception();
                    SizeType seen = firstFailure.load();
                    while (i < seen && !firstFailure.compare_exchange_weak(seen, i)) {
                    }
                }
            }
        });
        for (SizeType i = 1; i < n && !outcomes[i].failure; ++i) warnDropped(outcomes[i].warning);
    }
    progress.finish();
    return reading;
}

void raiseFirstFailure(const std::vector<File>& files, const EnsembleReading& reading) {
    for (SizeType i = 0; i < reading.files.size(); ++i) {
        if (reading.files[i].failure) {
            enterStage("reading the ensemble file " + files[i].getPath());
            std::rethrow_exception(reading.files[i].failure);
        }
    }
}

void checkEnsembleCut(const EnsembleReading& reading) {
    if (reading.rangeFailure) std::rethrow_exception(reading.rangeFailure);
    for (const EnsembleFile& outcome : reading.files) {
        if (outcome.notFinite) std::rethrow_exception(outcome.notFinite);
    }
}

namespace {

// "Atom sizes do not match for <name>: <atoms> atoms, <firstAtoms> in <firstName>".
std::string atomMismatchMessage(const String& name, SizeType atoms, const String& firstName,
                                SizeType firstAtoms) {
    return "Atom sizes do not match for " + name + ": " + std::to_string(atoms) + " atoms, " +
           std::to_string(firstAtoms) + " in " + firstName;
}

}  // namespace

void checkAtomCounts(const EnsembleReading& reading) {
    const std::vector<EnsembleFile>& outcomes = reading.files;
    for (SizeType i = 1; i < outcomes.size(); ++i) {
        if (outcomes[i].atoms == outcomes[0].atoms) continue;
        throw IllegalArgumentException(atomMismatchMessage(outcomes[i].cutName, outcomes[i].atoms,
                                                           outcomes[0].cutName, outcomes[0].atoms),
                                       "", "");
    }
}

}  // namespace korvane
