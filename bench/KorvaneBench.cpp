// What a user waits for on a large decoy set: reading and cutting one decoy (from its PDB
// file, or from a block of a silent file), projecting it, writing and loading a basis file,
// and computing a basis. Each costly step runs beside a floor measured in the same run (a bare
// line scan of the same text, the bare product of one structure with the axes), so the figures
// read as ratios that hold on a shared or slower machine.
//
//     cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_BENCH=ON
//     cmake --build build/bench --target korvane-bench && build/bench/bench/korvane-bench
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/Math/LAPACK/LinearAlgebraIO.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Math/Statistics/KMeans.h"
#include "vexa/Molecular/Molecule.h"
#include "vexa/Molecular/PDB/LAPACK/ProteinTools.h"
#include "vexa/Molecular/PDB/PDBFastRead.h"
#include "vexa/Molecular/PDB/PDBUtil.h"
#include "vexa/ROSETTA/Silent.h"
#include "vexa/System/Gzip.h"
#include "vexa/Util/Iterator.h"

namespace {

using namespace vexa;

// 176 residues of alternating LEU and GLU make 1,496 atoms and 119 kB of text: the size of a
// decoy of 1TII chain A (186 residues, 1,479 heavy atoms, 120 kB), which bench/run measures.
constexpr int c_residues = 176;

// A decoy of `c_residues` residues on an ideal helix, with a small deformation that depends on
// `seed`.
std::string decoyText(unsigned seed) {
    static const char* const leu[] = {"N", "CA", "C", "O", "CB", "CG", "CD1", "CD2"};
    static const char* const glu[] = {"N", "CA", "C", "O", "CB", "CG", "CD", "OE1", "OE2"};
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::string text;
    char line[96];
    int serial = 1;
    for (int r = 0; r < c_residues; ++r) {
        const bool isLeu = r % 2 == 0;
        const int count = isLeu ? 8 : 9;
        for (int a = 0; a < count; ++a) {
            const double angle = (r * 100.0 + a * 35.0) * M_PI / 180.0;
            const double radius = 2.3 + 0.4 * a;
            const double bend = 0.002 * seed * r * r / c_residues;
            std::snprintf(line, sizeof line,
                          "ATOM  %5d %-4s %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00           %c  \n",
                          serial++, (std::string(" ") + (isLeu ? leu[a] : glu[a])).c_str(),
                          isLeu ? "LEU" : "GLU", r + 1,
                          radius * std::cos(angle) + bend + noise(rng),
                          radius * std::sin(angle) + noise(rng), 1.5 * r + 0.3 * a + noise(rng),
                          (isLeu ? leu[a] : glu[a])[0]);
            text += line;
        }
    }
    text += "TER\nEND\n";
    return text;
}

const std::string& oneDecoy() {
    static const std::string text = decoyText(7);
    return text;
}

// Throughput in bytes of decoy text, so that the reading figures show as MB/s.
void countDecoyBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(oneDecoy().size()));
}

void ScanDecoyLines(benchmark::State& state) {
    for (auto _ : state) {
        std::istringstream in(oneDecoy());
        std::string line;
        std::size_t n = 0;
        while (std::getline(in, line)) n += line.size();
        benchmark::DoNotOptimize(n);
    }
    countDecoyBytes(state);
}
BENCHMARK(ScanDecoyLines);

void ReadDecoy(benchmark::State& state) {
    for (auto _ : state) {
        std::istringstream in(oneDecoy());
        ProteinMolecule pm = readPDB(in, "decoy", false, false);
        benchmark::DoNotOptimize(pm.length());
    }
    countDecoyBytes(state);
}
BENCHMARK(ReadDecoy);

void ReadAndCutDecoy(benchmark::State& state) {
    for (auto _ : state) {
        std::istringstream in(oneDecoy());
        ProteinMolecule pm = readPDB(in, "decoy", false, false);
        Matrix<double> coords = pm.extractData(1, pm.length(), "N, CA, C, O");
        coords.resizeCol(1);
        benchmark::DoNotOptimize(coords.getData());
    }
    countDecoyBytes(state);
}
BENCHMARK(ReadAndCutDecoy);

// The same read and cut on the fast road: the bytes in memory, fields as views, the cut
// written straight into the column.
void FastReadAndCutDecoy(benchmark::State& state) {
    const CutRange backbone{1, CutRange::c_toLastResidue, "N, CA, C, O"};
    std::vector<double> column;
    for (auto _ : state) {
        readPDBCutColumn(oneDecoy(), "decoy", backbone, column);
        benchmark::DoNotOptimize(column.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(oneDecoy().size()));
}
BENCHMARK(FastReadAndCutDecoy);

// A real protein chain: the atom records of chain A of 1TII (1,479 atoms, about 120 kB) from
// Debian's pymol-data, when installed; the benchmarks on it are skipped otherwise.
const std::string& chainA1TII() {
    static const std::string text = [] {
        std::ifstream in("/usr/share/pymol/data/demo/1tii.pdb");
        std::string line;
        std::string atoms;
        while (std::getline(in, line)) {
            if (line.compare(0, 4, "ATOM") == 0 && line.size() > 21 && line[21] == 'A') {
                atoms += line + "\n";
            }
        }
        return atoms.empty() ? atoms : atoms + "TER\nEND\n";
    }();
    return text;
}

void ReadAndCut1TII(benchmark::State& state) {
    if (chainA1TII().empty()) return state.SkipWithError("pymol-data's 1tii.pdb not found");
    for (auto _ : state) {
        std::istringstream in(chainA1TII());
        Matrix<double> coords =
            readPDB(in, "1tii", false, false).extractData(1, 100000, "N, CA, C, O");
        coords.resizeCol(1);
        benchmark::DoNotOptimize(coords.getData());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(chainA1TII().size()));
}
BENCHMARK(ReadAndCut1TII);

void FastReadAndCut1TII(benchmark::State& state) {
    if (chainA1TII().empty()) return state.SkipWithError("pymol-data's 1tii.pdb not found");
    const CutRange backbone{1, CutRange::c_toLastResidue, "N, CA, C, O"};
    std::vector<double> column;
    for (auto _ : state) {
        readPDBCutColumn(chainA1TII(), "1tii", backbone, column);
        benchmark::DoNotOptimize(column.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(chainA1TII().size()));
}
BENCHMARK(FastReadAndCut1TII);

// The driver's road: the same read and cut, with what the reader's rules drop counted.
void FastReadAndCut1TIICounted(benchmark::State& state) {
    if (chainA1TII().empty()) return state.SkipWithError("pymol-data's 1tii.pdb not found");
    const CutRange backbone{1, CutRange::c_toLastResidue, "N, CA, C, O"};
    std::vector<double> column;
    PDBDropped dropped;
    for (auto _ : state) {
        readPDBCutColumn(chainA1TII(), "1tii", false, false, backbone, column, '\0', &dropped);
        benchmark::DoNotOptimize(column.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(chainA1TII().size()));
}
BENCHMARK(FastReadAndCut1TIICounted);

// Decompressing chain A of 1TII as gzip -6 leaves it; bytes are those of the content.
void Gunzip1TII(benchmark::State& state) {
    if (chainA1TII().empty()) return state.SkipWithError("pymol-data's 1tii.pdb not found");
    static const std::string compressed = [] {
        const std::string plain = "/tmp/korvane-bench-1tii.pdb";
        std::ofstream(plain) << chainA1TII();
        std::string bytes;
        if (std::FILE* p = ::popen(("gzip -c -n " + plain).c_str(), "r")) {
            char b[65536];
            for (std::size_t n; (n = std::fread(b, 1, sizeof b, p)) > 0;) bytes.append(b, n);
            ::pclose(p);
        }
        std::remove(plain.c_str());
        return bytes;
    }();
    for (auto _ : state) {
        std::string text = gunzip(compressed, "1tii.pdb.gz");
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(chainA1TII().size()));
}
BENCHMARK(Gunzip1TII);

void FastReadMolecule1TII(benchmark::State& state) {
    if (chainA1TII().empty()) return state.SkipWithError("pymol-data's 1tii.pdb not found");
    for (auto _ : state) {
        ProteinMolecule pm = readPDBText(chainA1TII(), "1tii", false, false);
        benchmark::DoNotOptimize(pm.length());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(chainA1TII().size()));
}
BENCHMARK(FastReadMolecule1TII);

// A binary silent file of decoys of `c_residues` residues, 16 atoms a residue (a full-atom line
// of 256 characters), encoded as Rosetta writes it: the reading of its blocks against the bare
// line scan above, and the decoding and backbone cut of one block against the PDB road.
std::string silentText(int structures) {
    static const char* const alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text = "SEQUENCE: " + std::string(c_residues, 'L') +
                       "\nSCORE: score fa_atr description\nREMARK BINARY SILENTFILE\n";
    for (int s = 0; s < structures; ++s) {
        const std::string tag = "S_" + std::to_string(s + 1);
        text += "SCORE: -100.5 -3.25 " + tag +
                "\nANNOTATED_SEQUENCE: " + std::string(c_residues, 'L') + " " + tag + "\n";
        for (int r = 0; r < c_residues; ++r) {
            std::string bytes;
            for (int a = 0; a < 16; ++a) {
                const float xyz[3] = {static_cast<float>(r) * 1.5f, static_cast<float>(a) * 0.5f,
                                      static_cast<float>(s) * 0.25f};
                bytes.append(reinterpret_cast<const char*>(xyz), sizeof xyz);
            }
            text += 'L';
            for (std::size_t k = 0; k < bytes.size(); k += 3) {
                const unsigned b0 = static_cast<unsigned char>(bytes[k]);
                const unsigned b1 = static_cast<unsigned char>(bytes[k + 1]);
                const unsigned b2 = static_cast<unsigned char>(bytes[k + 2]);
                text += alphabet[b0 & 63];
                text += alphabet[(b0 >> 6 | b1 << 2) & 63];
                text += alphabet[(b1 >> 4 | b2 << 4) & 63];
                text += alphabet[b2 >> 2];
            }
            text += " " + tag + "\n";
        }
    }
    return text;
}

const std::string& silentFile() {
    static const std::string text = silentText(20);
    return text;
}

void ReadSilentBlocks(benchmark::State& state) {
    for (auto _ : state) {
        ROSETTA::SilentReader reader(silentFile(), "bench.silent", false);
        ROSETTA::SilentBlock block;
        std::size_t n = 0;
        while (reader.next(block)) n += block.lines.size();
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(silentFile().size()));
}
BENCHMARK(ReadSilentBlocks);

void DecodeAndCutSilentBlock(benchmark::State& state) {
    static const ROSETTA::SilentBlock block = [] {
        ROSETTA::SilentReader reader(silentFile(), "bench.silent", false);
        ROSETTA::SilentBlock b;
        reader.next(b);
        return b;
    }();
    for (auto _ : state) {
        ProteinMolecule pm = ROSETTA::decodeSilentStructure(block);
        Matrix<double> coords = pm.extractData(1, pm.length(), "N, CA, C, O");
        benchmark::DoNotOptimize(coords.getData());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.text.size()));
}
BENCHMARK(DecodeAndCutSilentBlock);

std::vector<ProteinMolecule> backboneEnsemble(int n) {
    std::vector<ProteinMolecule> mols;
    for (int i = 0; i < n; ++i) {
        std::istringstream in(decoyText(static_cast<unsigned>(i + 1)));
        mols.push_back(readPDB(in, "m" + std::to_string(i), false, false));
    }
    massSubsetProteinMol(get_Iterator(mols), 1, c_residues, "N, CA, C, O");
    return mols;
}

const LAPACK::PCABasisSet& basisOf20() {
    static const LAPACK::PCABasisSet basis = [] {
        std::vector<ProteinMolecule> mols = backboneEnsemble(20);
        return LAPACK::computePCA(get_Iterator(mols));
    }();
    return basis;
}

Matrix<double> decoyColumn() {
    std::istringstream in(oneDecoy());
    Matrix<double> coords =
        readPDB(in, "decoy", false, false).extractData(1, c_residues, "N, CA, C, O");
    coords.resizeCol(1);
    return coords;
}

// Projection with all axes of the basis (704 backbone atoms: 2,112 coordinates and axes) and
// with three kept axes, as after "PCA::dim 3".
void ProjectDecoy(benchmark::State& state) {
    LAPACK::PCABasisSet basis = basisOf20();
    if (state.range(0) > 0) basis.reduceDimensionality(static_cast<SizeType>(state.range(0)));
    Matrix<double> column = decoyColumn();
    for (auto _ : state) {
        Matrix<double> scores = basis.plot(column);
        benchmark::DoNotOptimize(scores.getData());
    }
}
BENCHMARK(ProjectDecoy)->Arg(3)->Arg(0);

// The floor of a projection: the product of the centred row with the kept axes alone.
void ProjectionProductOnly(benchmark::State& state) {
    LAPACK::PCABasisSet basis = basisOf20();
    if (state.range(0) > 0) basis.reduceDimensionality(static_cast<SizeType>(state.range(0)));
    const Matrix<double>& axes = basis.getBasisData().svd.u;
    Matrix<double> row = transpose(decoyColumn());
    for (auto _ : state) {
        Matrix<double> scores = row * axes;
        benchmark::DoNotOptimize(scores.getData());
    }
}
BENCHMARK(ProjectionProductOnly)->Arg(3)->Arg(0);

// The basis file is dominated by the full M x M axes, whatever the number of structures: the
// file of the 20-structure basis is as large as that of a 500-structure one (about 100 MB).
std::string basisText() {
    std::ostringstream out;
    setDecimalPrecisionMax(out);
    LAPACK::writePCAResultsWithAlignment(out, basisOf20());
    return out.str();
}

void WriteBasisFile(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        setDecimalPrecisionMax(out);
        LAPACK::writePCAResultsWithAlignment(out, basisOf20());
        bytes = out.str().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}
BENCHMARK(WriteBasisFile)->Unit(benchmark::kMillisecond);

void LoadBasisFile(benchmark::State& state) {
    const std::string text = basisText();
    for (auto _ : state) {
        std::istringstream in(text);
        LAPACK::PCABasisSet basis = LAPACK::loadPCAResultsWithAlignment(in);
        benchmark::DoNotOptimize(basis.dimensionality());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(LoadBasisFile)->Unit(benchmark::kMillisecond);

// 20 structures, and 500 as bench/run's basis: superpositions and the full decomposition with
// its 2,112 x 2,112 axes. One iteration per repetition keeps the larger one to seconds.
void ComputeBasis(benchmark::State& state) {
    std::vector<ProteinMolecule> mols = backboneEnsemble(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        LAPACK::PCABasisSet basis = LAPACK::computePCA(get_Iterator(mols));
        benchmark::DoNotOptimize(basis.dimensionality());
    }
}
BENCHMARK(ComputeBasis)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(ComputeBasis)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);

// Groups of a million decoys projected on 3 components: k-means with k = 10 from its fixed
// seed, on 1 thread and on 8 (the same groups, bit for bit). Ten overlapping blobs, so that
// Lloyd's iterations run as long as on real projections (their count is a counter).
void GroupProjections(benchmark::State& state) {
    const SizeType n = 1000000;
    std::vector<double> x(3 * n);
    SplitMix64 random(5);
    for (SizeType i = 0; i < n; ++i) {
        const double b = static_cast<double>(i % 10);
        const double centre[3] = {3.0 * b, -2.0 * b, b};
        for (SizeType j = 0; j < 3; ++j) x[3 * i + j] = centre[j] + 6.0 * (random.uniform() - 0.5);
    }
    KMeansSettings settings;
    settings.threads = static_cast<SizeType>(state.range(0));
    SizeType iterations = 0;
    for (auto _ : state) {
        const KMeansGroups groups = kMeans(x.data(), n, 3, 10, {}, settings);
        iterations = groups.iterations;
        benchmark::DoNotOptimize(groups.sizes.data());
    }
    state.counters["lloyd_iterations"] = static_cast<double>(iterations);
}
BENCHMARK(GroupProjections)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
