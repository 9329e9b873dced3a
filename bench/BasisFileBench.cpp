// Saving and loading a large basis in both formats, and writing the figure of a large decoy
// set. The basis has the shapes of 500 structures of a 300-residue backbone (M = 3,600
// coordinates): the axes alone are 13 million doubles. Values are random, so the text file
// holds numbers of full length, as a real basis does. File sizes are reported as counters.
//
//     build/bench/bench/korvane-bench --benchmark_filter='Basis|Figure'
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/InputOutput/SVGFigure.h"
#include "vexa/Math/LAPACK/LinearAlgebraIO.h"
#include "vexa/Math/LAPACK/PCABasisNPZ.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"

namespace {

using namespace vexa;

constexpr SizeType c_coordinates = 3600;
constexpr SizeType c_structures = 500;

// Takes the generator by reference, so successive calls continue one random stream and matrices of
// equal shape still get different values.
Matrix<double> randomMatrix(SizeType rows, SizeType cols, std::mt19937_64& rng) {
    std::normal_distribution<double> value(0.0, 1.0);
    Matrix<double> m(rows, cols);
    for (double& v : m) v = value(rng);
    return m;
}

// Built on the first call and shared by the basis benchmarks afterwards. The fixed seed gives the
// same values in each run of a given build, but reordering the draws below would change them.
const LAPACK::PCABasisSet& largeBasis() {
    static const LAPACK::PCABasisSet basis = [] {
        std::mt19937_64 rng(500);
        LAPACK::PCAResults<double> p;
        p.avg = randomMatrix(c_coordinates, 1, rng);
        p.results = randomMatrix(c_structures, c_coordinates, rng);
        p.svd.sDiag = randomMatrix(1, c_structures, rng);
        // The square axes matrix dominates: 3600 × 3600 = 12,960,000 doubles, about 104 MB in
        // memory, against 1,800,000 doubles for the results matrix.
        p.svd.u = randomMatrix(c_coordinates, c_coordinates, rng);
        p.svd.v = randomMatrix(c_structures, c_structures, rng);
        return LAPACK::PCABasisSet(p, randomMatrix(c_coordinates, 1, rng));
    }();
    return basis;
}

// The process id keeps simultaneous runs from overwriting each other's files. /tmp is used when
// TMPDIR is unset.
std::string scratch(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/korvane-bench-" + std::to_string(getpid()) + name;
}

// Yields 0 when the file cannot be examined, so a missing output shows up as an MB counter of 0.
double fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0.0;
}

// The stream is closed on return, so flushing its buffer counts towards the save time and the file
// can be measured or loaded straight afterwards.
void saveText(const std::string& path) {
    std::ofstream out(path);
    setDecimalPrecisionMax(out);
    LAPACK::writePCAResultsWithAlignment(out, largeBasis());
}

void SaveBasisText(benchmark::State& state) {
    const std::string path = scratch("-basis.txt");
    // Builds the basis before the timed loop; otherwise the first iteration would also pay for
    // generating it.
    largeBasis();
    for (auto _ : state) saveText(path);
    state.counters["MB"] = fileSize(path) / 1e6;
    std::remove(path.c_str());
}

void LoadBasisText(benchmark::State& state) {
    const std::string path = scratch("-basis.txt");
    // Writing the input here keeps it out of the load time.
    saveText(path);
    for (auto _ : state) {
        // Reopened in each iteration so that every load starts at the beginning of the file.
        std::ifstream in(path);
        benchmark::DoNotOptimize(LAPACK::loadPCAResultsWithAlignment(in));
    }
    std::remove(path.c_str());
}

void SaveBasisNPZ(benchmark::State& state) {
    const std::string path = scratch("-basis.npz");
    const bool compress = state.range(0) != 0;
    largeBasis();
    for (auto _ : state) LAPACK::writePCABasisNPZ(path, largeBasis(), compress);
    state.counters["MB"] = fileSize(path) / 1e6;
    std::remove(path.c_str());
}

void LoadBasisNPZ(benchmark::State& state) {
    const std::string path = scratch("-basis.npz");
    LAPACK::writePCABasisNPZ(path, largeBasis(), state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(LAPACK::loadPCABasisNPZ(path));
    std::remove(path.c_str());
}

void WriteFigure(benchmark::State& state) {
    std::mt19937_64 rng(16);
    std::normal_distribution<double> value(0.0, 5.0);
    FigureData data;
    data.scoresGiven = true;
    for (SizeType k = 0; k < static_cast<SizeType>(state.range(0)); ++k) {
        FigureRow row;
        row.name = "decoy_" + std::to_string(k);
        // The spreads shrink along the components: standard deviations 5, 2.5 and 1.
        row.pcs = {value(rng), value(rng) * 0.5, value(rng) * 0.2};
        // The score follows the first component plus noise: a first component of 2 gives -294
        // before the noise is added.
        row.score = -300.0 + 3.0 * row.pcs[0] + value(rng);
        // Every fiftieth row, starting with row 0, is marked as having no score: 2,000 of 100,000.
        row.hasScore = k % 50 != 0;
        data.rows.push_back(row);
    }
    data.singularValues = {40, 25, 12, 8, 6, 5, 4, 3, 2, 1, 1, 1};
    SizeType bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        writeSVGFigure(out, data);
        bytes = out.str().size();
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// Each basis case runs a single iteration, so its time is one sample, not an average.
BENCHMARK(SaveBasisText)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LoadBasisText)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SaveBasisNPZ)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LoadBasisNPZ)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
// With no fixed iteration count, the library chooses how often to repeat the figure.
BENCHMARK(WriteFigure)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
