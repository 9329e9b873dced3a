// Korvane: PCA of protein structure ensembles. One batch run in a fixed order: crash reports
// on, configuration read, basis computed (and saved) or loaded, the PCA results report, the
// per-residue loadings table and the motion files on request, then every structure of
// "data::dir" projected onto the basis and written to "PCA_Projection_Results.csv" with its
// Rosetta total score (or the score file's column that "protein::rosetta::score_column"
// names), and the structures at the ends of each component to "PCA_Extremes.csv"; with
// "cluster::k", the groups of the projected structures to "PCA_Groups.csv" and the group of
// each to "PCA_Group_Members.csv".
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
// Every output (the tables, the basis file, the report, the motion files) is locked against
// other runs when it is checked, written under "<name>.<pid>-<six letters>.partial" and renamed
// into place when complete: a run that fails or is stopped by a signal leaves the previous file
// untouched, and the error stream names the partial file, which holds whole rows only (each is
// flushed before it is announced).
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
// This file holds the run sequence: the order of the stages, the options each reads and the
// messages that announce them, so that the whole course of a run reads in one place. What the
// stages do lives beside it: the reading of the structures and of the ensemble (Ensemble), the
// listings of structures, a Rosetta silent file giving one entry per structure it holds, with
// their reading (Listing), the projection and its results table (Projection), the groups of the
// projected structures (Groups), the command line before and around a run (CommandLine), the
// progress line (Progress), and the outputs written beside their final name with the line that
// says where a run stopped (Outputs).
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Korvane/CommandLine.h"
#include "Korvane/Ensemble.h"
#include "Korvane/Groups.h"
#include "Korvane/Listing.h"
#include "Korvane/Outputs.h"
#include "Korvane/Projection.h"

#include "vexa/Exception/Throwable.h"
#include "vexa/InputOutput/CLInterface.h"
#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/InputOutput/IOUtilities.h"
#include "vexa/InputOutput/SVGFigure.h"
#include "vexa/Math/LAPACK/LinearAlgebra.h"
#include "vexa/Math/LAPACK/LinearAlgebraIO.h"
#include "vexa/Math/LAPACK/PCABasisNPZ.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"
#include "vexa/Math/LAPACK/PCAMeaning.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Molecular/Molecule.h"
#include "vexa/Molecular/PDB/LAPACK/PCAMeaningPDB.h"
#include "vexa/Molecular/PDB/LAPACK/ProteinTools.h"
#include "vexa/ROSETTA/Score.h"
#include "vexa/System/File.h"
#include "vexa/System/Memory.h"
#include "vexa/System/Threads.h"

using namespace vexa;
using namespace korvane;

namespace {

const char* const c_resultsTableName = "PCA_Projection_Results.csv";

// ---------------------------------------------------------------------------------------------
// Choosing the files.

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

// The keys of what the components mean (below), which the basis needs to know of.
const char* const c_loadingsKey = "PCA::loadings";
const char* const c_motionKey = "PCA::motion";
const char* const c_motionStepsKey = "PCA::motion_steps";

// The components whose motion is written, at most.
constexpr SizeType c_motionComponents = 3;

// ---------------------------------------------------------------------------------------------
// Basis.

// Whether the run needs more than the `carried` = min(M, N) axes that carry variance, and so
// the full M x M axes: the text basis file holds them all, and without "PCA::dim" the report
// and the projection table have a column for every axis (the loadings table its first ten,
// the motion its first three). Otherwise the thin basis is all any output reads, the archive
// basis included. A "PCA::dim" above `carried` takes the full road too, to be refused as it
// always was where the basis is cut.
bool needsAllAxes(const CLargs& args, SizeType carried) {
    if (args.contains("PCA::basis") &&
        !LAPACK::isNPZPath(args.optionVal<File>("PCA::basis").getPath())) {
        return true;
    }
    if (args.contains("PCA::dim")) return wholeNumberOption(args, "PCA::dim") > carried;
    if (args.contains("PCA::results_file") || args.contains("data::dir")) return true;
    SizeType wanted = 0;
    if (args.contains(c_loadingsKey)) wanted = std::max(wanted, LAPACK::c_loadingComponents);
    if (args.contains(c_motionKey)) wanted = std::max(wanted, c_motionComponents);
    return wanted > carried;
}

// The names of the atoms of `atoms` (a cut structure), and the options of the cut as given.
LAPACK::PCABasisSet::Labels basisLabels(const CLargs& args, const ProteinMolecule& atoms) {
    LAPACK::PCABasisSet::Labels labels;
    const std::string chain = atoms.chain() == '\0' ? "" : std::string(1, atoms.chain());
    for (const ProteinResidue& r : atoms) {
        for (const auto& atom : r) {
            labels.chain.push_back(chain);
            labels.residueNumber.push_back(static_cast<std::int64_t>(r.getResidueNumber()));
            // The structures carry no insertion codes.
            labels.insertionCode.emplace_back();
            labels.residueName.push_back(r.getName());
            labels.atomName.push_back(atom.first);
        }
    }
    for (const char* key :
         {"protein::start", "protein::end", "protein::residues", "protein::chain"}) {
        labels.cut.emplace_back(key,
                                args.contains(key) ? std::string(args.optionVal(key, "")) : "");
    }
    return labels;
}

LAPACK::PCABasisSet computeBasis(const CLargs& args, const StructureCut& cut, SizeType threads) {
    const std::vector<Entry> listOfFiles = listStructures(listEnsemble(args), cut);
    if (listOfFiles.empty()) {
        // Silent files without any structure: there is nothing to compute a basis of.
        throw IllegalArgumentException("The ensemble of " +
                                           args.optionVal<File>("PCA::files").getPath() +
                                           " holds no structure: its silent files are empty",
                                       "", "");
    }
    std::cout << "Reading PDB Files...\n";
    bool thin = false;
    Matrix<double> coords = readEnsembleCut(
        listOfFiles, threads, cut, args.optionVal<File>("PCA::files").getPath(), std::cout,
        [&](SizeType carried) { return !needsAllAxes(args, carried); }, &thin);
    LAPACK::PCABasisSet basisSet = LAPACK::computePCA(std::move(coords), thin);
    // OpenBLAS's workers spin for a while after the decomposition: they would take the cores
    // of the threads that write the basis file.
    releaseIdleBlasThreads();
    if (args.contains("PCA::basis") &&
        LAPACK::isNPZPath(args.optionVal<File>("PCA::basis").getPath())) {
        // The archive names the atoms of its coordinates, as the first structure's cut holds
        // them with its file's residue numbers, and the options of the cut.
        enterStage("reading the names of the basis's atoms from " + entryPath(listOfFiles[0]));
        basisSet.setLabels(basisLabels(args, readCutEntry(listOfFiles[0], cut)));
    }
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

// A thin basis (an archive's: only its min(M, N) axes that carry variance) holds no component
// beyond those; "PCA::dim" asking for more is refused with the reason.
void checkThinBasisHolds(const LAPACK::PCABasisSet& basisSet, unsigned long dim) {
    const LAPACK::PCAResults<double>& b = basisSet.getBasisData();
    const SizeType axes = b.svd.u.cols();
    if (axes >= b.svd.u.rows() || dim <= axes) return;
    throw IllegalArgumentException(
        "PCA::dim " + std::to_string(dim) +
            " asks for more components than the thin basis holds: " + "a basis of " +
            std::to_string(b.results.rows()) + " structures of " + std::to_string(b.svd.u.rows()) +
            " coordinates has min(M, N) = " + std::to_string(axes) +
            " components that carry variance, and an .npz basis keeps only those (the text "
            "basis file keeps all the axes)",
        "", "");
}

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
        checkThinBasisHolds(basisSet, dim);
        // The components a cut can keep: those of the block that has the fewest.
        const LAPACK::PCAResults<double>& b = basisSet.getBasisData();
        const SizeType components =
            std::min({b.results.cols(), b.svd.u.cols(), b.svd.v.cols(), b.svd.sDiag.cols()});
        if (dim > components) {
            throw IllegalArgumentException("PCA::dim " + std::to_string(dim) + " is above the " +
                                               std::to_string(components) +
                                               " components of the basis",
                                           "", "");
        }
        enterStage("cutting the basis to PCA::dim " + std::to_string(dim) + " components");
        basisSet.reduceDimensionality(dim);
    }
    reportVarianceExplained(basisSet, totalVariance);
    return basisSet;
}

// ---------------------------------------------------------------------------------------------
// Report.

void recordPCAResults(const CLargs& args, const StructureCut& cut,
                      const LAPACK::PCABasisSet& basisSet) {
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
        std::vector<Entry> files = listStructures(listEnsemble(args), cut);
        for (SizeType i = 0; i < files.size(); ++i) data(i + 2, 0) = entryName(files[i]);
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
// What the components mean: the loadings table and the motion files, which name the basis's
// atoms by their residues.

// More structures than a viewer plays smoothly; a slip such as -1 (which wraps around) would
// otherwise ask for a file of billions of models.
constexpr unsigned long c_maxMotionSteps = 1000;

bool needsBasisAtoms(const CLargs& args) {
    return args.contains(c_loadingsKey) || args.contains(c_motionKey);
}

// "PCA::loadings needs" / "PCA::loadings and PCA::motion need": the keys given that name the
// basis's atoms, for the messages that refuse them.
std::string atomKeysNeed(const CLargs& args) {
    if (!args.contains(c_motionKey)) return std::string(c_loadingsKey) + " needs";
    if (!args.contains(c_loadingsKey)) return std::string(c_motionKey) + " needs";
    return std::string(c_loadingsKey) + " and " + c_motionKey + " need";
}

// "PCA::motion_steps": the structures of each motion, 2 to c_maxMotionSteps.
SizeType readMotionSteps(const CLargs& args) {
    const unsigned long steps = wholeNumberOption(args, c_motionStepsKey, LAPACK::c_motionSteps);
    if (steps < 2 || steps > c_maxMotionSteps) {
        throw IllegalArgumentException(std::string(c_motionStepsKey) + " must be from 2 to " +
                                           std::to_string(c_maxMotionSteps) +
                                           " (the structures from -2 to +2 standard "
                                           "deviations), not \"" +
                                           args.optionVal(c_motionStepsKey) + "\"",
                                       "", "");
    }
    return steps;
}

// The motion files: "_PC1" to "_PC3" before the extension of "PCA::motion", as many as the
// components kept (all three when the count is not known before the basis).
std::vector<File> motionFiles(const CLargs& args, SizeType components) {
    const String name = args.optionVal<File>(c_motionKey).getPath();
    std::vector<File> files;
    for (SizeType pc = 1; pc <= std::min(components, c_motionComponents); ++pc)
        files.emplace_back(LAPACK::componentFileName(name, pc));
    return files;
}

// The options of the loadings and the motion and their files, before any structure is read.
// A loaded basis names no atoms: without data::dir there is no structure to name them, which
// the command line alone tells, so that is refused here rather than after the basis is loaded.
void checkMeaningOutputs(const CLargs& args) {
    if (args.contains(c_motionStepsKey)) {
        enterStage(std::string("reading the option ") + c_motionStepsKey);
        readMotionSteps(args);
    }
    if (needsBasisAtoms(args))
        enterStage("checking where the residues of the basis's atoms come from");
    if (needsBasisAtoms(args) && !args.contains("PCA::files") && !args.contains("data::dir")) {
        throw IllegalArgumentException(
            atomKeysNeed(args) +
                " the residues of the basis's atoms, which a basis file does not hold: give "
                "data::dir, whose first structure with the basis's atoms names them, or compute "
                "the basis with PCA::files",
            "", "");
    }
    if (args.contains(c_loadingsKey)) {
        const File table = args.optionVal<File>(c_loadingsKey);
        enterStage("checking that the loadings table " + table.getPath() + " can be created");
        checkCanCreate(table);
    }
    if (args.contains(c_motionKey)) {
        const SizeType components =
            args.contains("PCA::dim") ? wholeNumberOption(args, "PCA::dim") : c_motionComponents;
        for (const File& f : motionFiles(args, components)) {
            enterStage("checking that the motion file " + f.getPath() + " can be created");
            checkCanCreate(f);
        }
    }
}

// The cut structure whose atoms are the basis's coordinates: for a computed basis the first
// ensemble structure's cut; a loaded basis's file names no atoms, so the first structure to
// plot whose cut has as many atoms as the basis names them.
ProteinMolecule basisAtoms(const CLargs& args, const StructureCut& cut,
                           const ProjectionInputs& inputs, const LAPACK::PCABasisSet& basisSet) {
    if (args.contains("PCA::files")) {
        const Entry first = listStructures(listEnsemble(args), cut).front();
        enterStage("reading the residues of the basis's atoms from " + entryPath(first));
        return readCutEntry(first, cut);
    }
    const SizeType atoms = basisSet.getBasisData().svd.u.rows() / 3;
    const std::vector<Entry> files =
        inputs.wholeListing ? inputs.dataFiles : listStructures(listDataFiles(args), cut);
    const String dir = args.optionVal<File>("data::dir").getPath();
    enterStage("finding the residues of the basis's atoms in data::dir " + dir);
    for (const Entry& f : files) {
        try {
            ProteinMolecule m = readCutEntry(f, cut);
            if (m.numAtoms() == atoms) return m;
        } catch (const std::exception&) {
            // A structure that cannot be read or cut names no atoms; the projection tells why.
        }
    }
    throw IllegalArgumentException(atomKeysNeed(args) + " the residues of the basis's " +
                                       std::to_string(atoms) +
                                       " atoms: no structure of data::dir " + dir +
                                       " has a cut of " + std::to_string(atoms) + " atoms",
                                   "", "");
}

// The components the loadings table shows: those kept by "PCA::dim", otherwise the first ten.
// With `figure`, its rows go to the figure's loadings panel too.
void writeLoadings(const CLargs& args, const LAPACK::PCABasisSet& basisSet,
                   const ProteinMolecule& atoms, std::vector<FigureResidue>* figure) {
    const File table = args.optionVal<File>(c_loadingsKey);
    enterStage("writing the loadings table " + table.getPath());
    const SizeType components = args.contains("PCA::dim")
                                    ? LAPACK::basisComponents(basisSet)
                                    : LAPACK::defaultLoadingComponents(basisSet);
    const std::vector<LAPACK::ResidueLoading> rows =
        LAPACK::residueLoadings(basisSet, components, atoms);
    OutputBeside out(table);
    LAPACK::writeResidueLoadings(out.stream(), rows, components);
    out.commit();
    std::cout << "Loadings: " << table << "\n";
    if (figure == nullptr) return;
    for (const LAPACK::ResidueLoading& row : rows) {
        figure->push_back({row.residue.chain, row.residue.number, row.shares});
    }
}

void writeMotion(const CLargs& args, const LAPACK::PCABasisSet& basisSet,
                 const ProteinMolecule& atoms) {
    const SizeType steps = readMotionSteps(args);
    const std::vector<File> files = motionFiles(args, LAPACK::basisComponents(basisSet));
    for (SizeType pc = 1; pc <= files.size(); ++pc) {
        const File& file = files[pc - 1];
        enterStage("writing the motion along PC" + std::to_string(pc) + " " + file.getPath());
        const Matrix<double> coords = LAPACK::motionCoordinates(basisSet, pc, steps);
        OutputBeside out(file);
        LAPACK::writeModelsPDB(out.stream(), atoms, coords);
        out.commit();
        std::cout << "Motion: " << file << "\n";
    }
}

// ---------------------------------------------------------------------------------------------
// Projection.

// The total scores of the score file, or the numbers of the column "score_column" names, whose
// absence from a header ends the run here, before the basis.
ScoreTable readScores(const CLargs& args, const String& column) {
    ScoreTable scores;
    if (args.contains("protein::rosetta::score_file")) {
        File scoreFile = args.optionVal<File>("protein::rosetta::score_file");
        if (column.empty()) {
            enterStage("reading the score file " + scoreFile.getPath());
        } else {
            enterStage("reading the column " + column +
                       " (protein::rosetta::score_column) of the score file " +
                       scoreFile.getPath());
        }
        std::fstream& in = openForReading(scoreFile);
        if (column.empty()) {
            ROSETTA::readAllScores(
                in, std::cerr, scoreFile.getPath(),
                [&](const ROSETTA::Score& s) { scores.add(s.description, s.total_score); });
        } else {
            for (const ROSETTA::ColumnScore& s :
                 ROSETTA::readScoreColumn(in, column, std::cerr, scoreFile.getPath()))
                scores.add(s.description, s.value);
        }
    }
    return scores;
}

// The data directory listed (a directory without structures to project ends the run here),
// the output directory found writable and the score file read: before the basis, the longest
// stage, so that a mistake costs seconds.
ProjectionInputs checkProjectionInputs(const CLargs& args, const Shard& shard,
                                       const StructureCut& cut) {
    ProjectionInputs inputs;
    const String column = args.contains("protein::rosetta::score_column")
                              ? args.optionVal("protein::rosetta::score_column")
                              : String();
    std::vector<Entry> listing = listStructures(listDataFiles(args), cut, /*scored=*/true, column);
    inputs.silentScores = anySilent(listing);
    // A whole run's listing is its slice: not copied, since it may hold millions of entries.
    inputs.dataFiles = shard.count == 1 ? std::move(listing) : shard.slice(listing);
    inputs.wholeListing = shard.count == 1;
    const File outputDir = args.optionVal<File>("output::dir", File());
    enterStage("checking the output directory " + outputDir.getPath());
    if (outputDir.exists() && !outputDir.isDirectory()) {
        throw IllegalArgumentException("output::dir " + outputDir.getPath() + " is not a directory",
                                       "", "");
    }
    inputs.table = outputDir.cd(c_resultsTableName);
    checkCanCreate(inputs.table);
    inputs.extremesTable = outputDir.cd(LAPACK::c_extremesTableName);
    checkCanCreate(inputs.extremesTable);
    inputs.scoreFileGiven = args.contains("protein::rosetta::score_file");
    inputs.withScores = inputs.scoreFileGiven || inputs.silentScores;
    if (inputs.withScores) inputs.scoreColumn = column;
    inputs.scores.file = readScores(args, inputs.scoreColumn);
    return inputs;
}

// The projection stage with its messages: "Projected N of M structures", and with a score file
// "Scores found for K of N structures", followed by " (column C)" when a column was chosen and
// ", J of them by a record named <name>_NNNN" when some joined that way, so that a run of the
// total score and exact names keeps its line. False when no structure of the listing could be
// projected (see projectStructures).
bool projectAndTell(const ProjectionInputs& inputs, const StructureCut& cut,
                    const LAPACK::PCABasisSet& basisSet, SizeType threads,
                    std::vector<FigureRow>* figureRows, ExtremeRows* extremes) {
    std::cout << "Reading in PDBs to Plot...\n";
    std::cout << "Creating Results file...\n";
    std::cout << "output: " << inputs.table << "\n";
    const ProjectionCounts counts =
        projectStructures(inputs, cut, basisSet, threads, figureRows, extremes);
    std::cout << "Projected " << counts.projected << " of " << counts.listed << " structures\n";
    if (inputs.withScores) {
        std::cout << "Scores found for " << counts.scored << " of " << counts.projected
                  << " structures";
        if (!inputs.scoreColumn.empty()) std::cout << " (column " << inputs.scoreColumn << ")";
        if (counts.bySuffix > 0)
            std::cout << ", " << counts.bySuffix << " of them by a record named <name>_NNNN";
        if (inputs.silentScores && inputs.scoreFileGiven) {
            std::cout << " (" << inputs.scores.fromFile()
                      << " from the score file, the others from the silent files)";
        } else if (inputs.silentScores) {
            std::cout << " (from the silent files)";
        }
        std::cout << "\n";
    }
    return counts.tableKept;
}

// The extremes table beside the results table, of the rows it holds: written whenever the
// results table is, and so by a shard of its slice.
void writeExtremes(const ProjectionInputs& inputs, const ExtremeRows& extremes) {
    enterStage("writing the extremes table " + inputs.extremesTable.getPath());
    std::vector<FigureRow> rows;
    std::vector<LAPACK::ComponentExtremes> ends;
    extremes.result(rows, ends);
    OutputBeside out(inputs.extremesTable);
    LAPACK::writeComponentExtremes(out.stream(), rows, ends);
    out.commit();
}

// The figure of the run: the projected structures by their first components and their total
// scores, and the shares of the variance of the basis.
void writeFigure(const CLargs& args, FigureData& figure, bool silentScores) {
    File figureFile = args.optionVal<File>("plot::file");
    enterStage("writing the figure " + figureFile.getPath());
    figure.scoresGiven = args.contains("protein::rosetta::score_file") || silentScores;
    if (args.contains("protein::rosetta::score_column"))
        figure.scoreName = args.optionVal("protein::rosetta::score_column");
    // Beside its final name, as the other outputs: a failed write keeps the previous figure.
    OutputBeside out(figureFile);
    writeSVGFigure(out.stream(), figure);
    out.commit();
    std::cout << "Figure: " << figureFile << "\n";
}

// The structures of a basis computed in this run, on its kept components: the basis's scores
// of the ensemble, which the figure draws behind the decoys. A loaded basis's file may not
// hold them for every structure, so its figure has no such layer.
std::vector<std::vector<double>> ensembleOnComponents(const LAPACK::PCABasisSet& basisSet) {
    const Matrix<double>& scores = basisSet.getBasisData().results;
    std::vector<std::vector<double>> points(scores.rows());
    for (SizeType i = 0; i < scores.rows(); ++i)
        points[i].assign(scores.beginRow(i), scores.endRow(i));
    return points;
}

// The best-scored structures named in the figure when there are scores.
constexpr SizeType c_namedBestStructures = 3;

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
    checkMeaningOutputs(args);
}

int run(int argc, char** argv) {
    enterStage("reading the command line and its argument files");
    CLargs args(argc, argv);
    warnUnknownKeys(args);
    warnMistypedForms(argc, argv);
    enterStage("reading the option run::threads");
    const SizeType threads = readThreadCount(args);
    setStructureContentLimit(
        structureContentLimitFor(physicalMemoryBytes(), threads, structureContentLimit()));
    enterStage("reading the option run::shard");
    const Shard shard = parseShard(args);
    const SizeType groupCount = readGroupCount(args, shard);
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
    if (project) inputs = checkProjectionInputs(args, shard, cut);
    const GroupTables groupTables =
        groupCount > 0 ? checkGroupTables(args, groupCount, inputs.dataFiles.size())
                       : GroupTables();
    setThreadLimit(threads);
    FigureData figure;
    const LAPACK::PCABasisSet basisSet =
        getBasisSet(args, cut, threads, withFigure ? &figure.singularValues : nullptr);
    if (args.contains("PCA::results_file")) recordPCAResults(args, cut, basisSet);
    if (needsBasisAtoms(args)) {
        const ProteinMolecule atoms = basisAtoms(args, cut, inputs, basisSet);
        if (args.contains(c_loadingsKey)) {
            writeLoadings(args, basisSet, atoms, withFigure ? &figure.loadings : nullptr);
        }
        if (args.contains(c_motionKey)) writeMotion(args, basisSet, atoms);
    }
    ExtremeRows extremes(basisSet.dimensionality());
    // The rows are kept for the groups too: k-means needs every row's components.
    const bool keepRows = withFigure || groupCount > 0;
    if (project && !projectAndTell(inputs, cut, basisSet, threads,
                                   keepRows ? &figure.rows : nullptr, &extremes)) {
        std::cerr << "No structure could be projected\n";
        return 1;
    }
    if (project) writeExtremes(inputs, extremes);
    if (groupCount > 0)
        figure.groups = writeGroups(groupTables, figure.rows, groupCount, inputs.withScores);
    if (withFigure && args.contains("PCA::files")) figure.ensemble = ensembleOnComponents(basisSet);
    if (withFigure && (args.contains("protein::rosetta::score_file") || inputs.silentScores))
        figure.namedBest = c_namedBestStructures;
    if (withFigure) writeFigure(args, figure, inputs.silentScores);
    std::cout << "Done!\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) would kill the run at the write beyond it, silently and
    // with the row cut; ignored, the write fails with EFBIG ("File too large") and ends as a
    // full disk does: the partial file cut back to its last whole row and named.
    std::signal(SIGXFSZ, SIG_IGN);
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
        if (!stopNote().empty()) std::cerr << StringUtil::forTerminalLines(stopNote()) << "\n";
        throw;
    }
}