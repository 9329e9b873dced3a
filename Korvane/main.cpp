// Korvane: PCA of protein structure ensembles. One batch run in a fixed order: crash reports
// on, configuration read, basis computed (and saved) or loaded, the PCA results report on
// request, then every structure of "data::dir" projected onto the basis and written to
// "PCA_Projection_Results.csv" with its Rosetta total score.
//
// Failures end the run through the uncaught-exception path (exit status 6), except for the
// projection of one structure, which is reported as SKIPPED and the run goes on. An output
// file that cannot be created or written ends the run with an IOException naming it, so that
// a missing table is never reported as a finished run.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <unordered_map>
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

LAPACK::PCABasisSet getBasisSet(const CLargs& args) {
    LAPACK::PCABasisSet basisSet;
    std::cout << "Getting Basis Data...\n";
    if (args.contains("PCA::files")) {
        File pcaDir = args.optionVal<File>("PCA::files");
        std::vector<File> listOfFiles =
            pcaDir.listFiles(".output", /*caseI=*/false, /*contain=*/true);
        std::cout << "Reading PDB Files...\n";
        std::vector<ProteinMolecule> mols =
            readListOfPDBs(get_Iterator(listOfFiles), /*scan=*/false,
                           /*renum=*/false, /*sort=*/false);
        std::cout << "Stripping PDB Files...\n";
        String res = args.optionVal("protein::residues", "");
        unsigned long end = args.optionVal<unsigned long>("protein::end", mols.at(0).length());
        unsigned long start = args.optionVal<unsigned long>("protein::start", 1);
        massSubsetProteinMol(get_Iterator(mols), start, end, res);
        std::cout << "Calculating Basis...\n";
        basisSet = LAPACK::computePCA(get_Iterator(mols));
        if (args.contains("PCA::basis")) {
            std::cout << "Saving Basis File...\n";
            File basisFile = args.optionVal<File>("PCA::basis");
            std::fstream& basisOut = openForWriting(basisFile);
            setDecimalPrecisionMax(basisOut);
            LAPACK::writePCAResultsWithAlignment(basisOut, basisSet);
            finishWriting(basisFile, basisOut);
            std::cout << "SAVED Basis File: " << basisFile << "\n";
        }
    } else {
        File basisFile = args.optionVal<File>("PCA::basis");
        std::fstream& basisIn = basisFile.openFile(std::ios_base::in);
        basisSet = LAPACK::loadPCAResultsWithAlignment(basisIn);
    }
    std::cout << "Loaded Basis Data\n";
    if (args.contains("PCA::dim")) {
        basisSet.reduceDimensionality(args.optionVal<unsigned long>("PCA::dim"));
    }
    return basisSet;
}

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
        for (SizeType i = 0; i < files.size(); ++i) data(i + 2, 0) = files[i].getFileNameNoExt();
    } else {
        for (SizeType i = 0; i < n; ++i) data(i + 2, 0) = std::to_string(i);
    }
    std::cout << "Finished Recording PCA Results\n";
    std::fstream& out = openForWriting(pcaResultsFile);
    writeDSV(out, data, ",");
    finishWriting(pcaResultsFile, out);
}

ScoreTable readScores(const CLargs& args) {
    ScoreTable scores;
    if (args.contains("protein::rosetta::score_file")) {
        File scoreFile = args.optionVal<File>("protein::rosetta::score_file");
        std::fstream& in = scoreFile.openFile(std::ios_base::in);
        for (const ROSETTA::Score& s : ROSETTA::readAllScores(in))
            scores[s.description] = s.total_score;
    }
    return scores;
}

int main(int argc, char** argv) {
    enableStackTrace();
    CLargs args(argc, argv);
    const Shard shard = parseShard(args);
    LAPACK::PCABasisSet basisSet = getBasisSet(args);
    if (args.contains("PCA::results_file")) recordPCAResults(args, basisSet);
    if (!args.contains("data::dir")) {
        std::cout << "Done!\n";
        return 0;
    }

    std::cout << "Reading in PDBs to Plot...\n";
    File dataDir = args.optionVal<File>("data::dir");
    std::vector<File> dataFiles =
        shard.slice(dataDir.listFiles("output", /*caseI=*/false, /*contain=*/true));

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
    const bool withScores = args.contains("protein::rosetta::score_file");
    const SizeType d = basisSet.dimensionality();

    out << "filename,";
    for (SizeType i = 1; i <= d; ++i) out << "PC" << i << ",";
    out << "Score\n";
    checkWritten(pcaResults, out);

    for (const File& f : dataFiles) {
        const String name = f.getFileNameNoExt();
        ProteinMolecule pm = readPDB(f.openFile(std::ios_base::in), name, false, false);
        f.closeFile();
        String res = args.optionVal("protein::residues", "");
        unsigned long end = args.optionVal<unsigned long>("protein::end", pm.length());
        unsigned long start = args.optionVal<unsigned long>("protein::start", 1);
        Matrix<double> tmp = pm.extractData(start, end, res);
        tmp.resizeCol(1);
        try {
            tmp = basisSet.plot(tmp);
            std::cout << "ploted: " << f << "\n";
            // Only the components that have singular values, so that every row matches the
            // header whatever the number of axes.
            const SizeType kept = std::min<SizeType>(d, tmp.size());
            out << name;
            if (kept > 0) {
                out << ",";
                writeDSVLine(out, tmp.begin(), tmp.begin() + kept, ",");
            }
            if (withScores) {
                out << ",";
                auto score = scores.find(name);
                if (score != scores.end()) {
                    out << score->second;
                    std::cout << ">>Total Score Copied for " << name << "\n";
                } else {
                    out << std::numeric_limits<double>::quiet_NaN();
                    std::cerr << ">>WARNING: Could not find score for " << name << "\n";
                }
            }
            out << "\n";
        } catch (...) {
            std::cerr << "SKIPPED: " << f << "\n";
        }
        checkWritten(pcaResults, out);
    }
    finishWriting(pcaResults, out);
    std::cout << "Done!\n";
    return 0;
}
