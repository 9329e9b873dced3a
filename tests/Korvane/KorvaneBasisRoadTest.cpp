// The program computes its basis by reading every ensemble file straight into the column of
// one coordinate matrix. That road must give what the library's road of whole molecules gives
// (readListOfPDBs, massSubsetProteinMol with the first structure's length as the default end,
// computePCA): here both run over many ensembles made from the bundled one (gaps, alternate
// locations, line ends, a second chain, bad numbers, sizes that differ), several cuts and
// thread counts, and the basis files must be the same bytes, or both roads must fail with the
// same exception headline.
#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/Math/LAPACK/LinearAlgebra.h"
#include "vexa/Math/LAPACK/LinearAlgebraIO.h"
#include "vexa/Molecular/PDB/LAPACK/ProteinTools.h"
#include "vexa/Molecular/PDB/PDBUtil.h"
#include "vexa/System/File.h"
#include "vexa/System/Threads.h"
#include "vexa/Util/Iterator.h"

namespace {

using namespace vexa;

const std::string c_ensemble = std::string(KORVANE_SOURCE_DIR) + "/example/ensemble";

std::vector<std::string> ensembleTexts() {
    std::vector<std::string> texts;
    for (const File& f : File(c_ensemble).listFiles(".output", false, true))
        texts.push_back(test::readFile(f.getPath()));
    return texts;
}

bool isAtom(const std::string& line) { return line.compare(0, 4, "ATOM") == 0; }

std::string residueOf(const std::string& line) {
    std::string n = line.substr(22, 4);
    n.erase(0, n.find_first_not_of(' '));
    return n;
}

// The text with `change` applied to every line (lines keep their "\n").
template <class Change>
std::string eachLine(const std::string& text, Change change) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) out += change(line);
    return out;
}

std::string withoutResidue(const std::string& text, int residue) {
    return eachLine(text, [&](const std::string& l) {
        return isAtom(l) && residueOf(l) == std::to_string(residue) ? std::string() : l + "\n";
    });
}

// Residue 30 written twice, as conformers A and B at other places.
std::string withAlternateLocations(const std::string& text) {
    return eachLine(text, [&](const std::string& l) {
        if (!isAtom(l) || residueOf(l) != "30" || l.size() < 54) return l + "\n";
        std::string a = l, b = l;
        a[16] = 'A';
        b[16] = 'B';
        b.replace(30, 8, "  99.000");
        return a + "\n" + b + "\n";
    });
}

std::string withBadNumber(const std::string& text) {
    bool done = false;
    return eachLine(text, [&](const std::string& l) {
        if (done || !isAtom(l) || l.size() < 38) return l + "\n";
        done = true;
        return l.substr(0, 30) + "    abc " + l.substr(38) + "\n";
    });
}

// The atom records again as chain B, right after chain A without a TER between them.
std::string withSecondChain(const std::string& text) {
    std::string chainB;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (isAtom(l) && l.size() > 21) chainB += l.substr(0, 21) + "B" + l.substr(22) + "\n";
    }
    std::string atomsOnly;
    std::istringstream again(text);
    for (std::string l; std::getline(again, l);) {
        if (isAtom(l)) atomsOnly += l + "\n";
    }
    return atomsOnly + chainB;
}

std::string withCrlf(const std::string& text) {
    return eachLine(text, [](const std::string& l) { return l + "\r\n"; });
}

struct Ensemble {
    std::string label;
    std::vector<std::string> texts;
};

std::vector<Ensemble> ensembles() {
    const std::vector<std::string> base = ensembleTexts();
    std::vector<Ensemble> all;
    all.push_back({"plain", base});
    auto changed = [&](const std::string& label, auto change, std::vector<std::size_t> which) {
        Ensemble e{label, base};
        for (std::size_t i : which) e.texts[i] = change(e.texts[i]);
        all.push_back(e);
    };
    auto gap = [](int residue) {
        return [residue](const std::string& t) { return withoutResidue(t, residue); };
    };
    changed("gapInAll", gap(28),
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
    changed("gapInOne", gap(44), {3});
    changed("firstShorter", gap(59), {0});
    changed("firstWithGap", gap(32), {0});
    changed("alternateLocations", withAlternateLocations, {1, 4, 7, 10});
    changed("crlf", withCrlf, {0, 5, 6});
    changed("secondChainWithoutTer", withSecondChain, {6});
    changed("badNumberLate", withBadNumber, {12});
    changed("badNumberFirst", withBadNumber, {0});
    changed("sizeDiffersThenBadNumber", gap(27), {2});
    all.back().texts[9] = withBadNumber(all.back().texts[9]);

    // Random gaps from a fixed seed: the same residues missing in every structure (a basis
    // with placeholders), and gaps in random structures (sizes that differ for most cuts).
    std::mt19937 rng(20261220);
    for (int k = 0; k < 8; ++k) {
        Ensemble e{"randomGaps" + std::to_string(k), base};
        const bool everywhere = k % 2 == 0;
        const int changes = 1 + static_cast<int>(rng() % 3);
        for (int c = 0; c < changes; ++c) {
            const int residue = 24 + static_cast<int>(rng() % 36);
            for (std::size_t i = 0; i < e.texts.size(); ++i) {
                if (everywhere || i == rng() % e.texts.size())
                    e.texts[i] = withoutResidue(e.texts[i], residue);
            }
        }
        all.push_back(e);
    }
    return all;
}

struct Cut {
    std::vector<std::string> args;
    unsigned long start;
    long end;  // -1: the first structure's length
    std::string atoms;
};

const std::vector<Cut> c_cuts = {
    {{}, 1, -1, ""},
    {{"--protein::residues", "N, CA, C, O"}, 1, -1, "N, CA, C, O"},
    {{"--protein::start", "3", "--protein::end", "9", "--protein::residues", "CA"}, 3, 9, "CA"},
    {{"--protein::start", "2", "--protein::end", "1000"}, 2, 1000, ""},
    {{"--protein::start", "30", "--protein::residues", "ca,c"}, 30, -1, "ca,c"},
};

// The library's road: whole molecules, cut alike, then the basis; its file text, or the
// headline of the failure.
std::string libraryRoad(const std::string& dir, const Cut& cut, bool& failed) {
    try {
        std::vector<File> files = File(dir).listFiles(".output", false, true);
        std::vector<ProteinMolecule> mols =
            readListOfPDBs(get_Iterator(files), /*scan=*/false, /*renum=*/false, /*sort=*/false);
        const unsigned long end =
            cut.end < 0 ? mols.at(0).length() : static_cast<unsigned long>(cut.end);
        massSubsetProteinMol(get_Iterator(mols), cut.start, end, cut.atoms);
        LAPACK::PCABasisSet basis = LAPACK::computePCA(get_Iterator(mols));
        std::ostringstream out;
        setDecimalPrecisionMax(out);
        LAPACK::writePCAResultsWithAlignment(out, basis);
        failed = false;
        return out.str();
    } catch (const std::exception& e) {
        failed = true;
        return test::firstLine(e.what());
    }
}

// The headline of the exception that ended a run, as the runtime reports it.
std::string uncaughtHeadline(const std::string& err) {
    const std::string tag = "what():  ";
    const std::size_t at = err.find(tag);
    if (at == std::string::npos) return "";
    return test::firstLine(err.substr(at + tag.size()));
}

TEST(BasisRoadTest, ProgramsBasisEqualsTheLibrarysRoadOfWholeMolecules) {
    // The program holds OpenBLAS's pool to the decomposition's threads, and a product split
    // over another number of threads may round its last bit otherwise: the library's road is
    // taken on the same pool.
    limitBlasPool(c_decompositionThreads);
    SizeType compared = 0, failures = 0;
    for (const Ensemble& e : ensembles()) {
        test::TempDir work;
        for (std::size_t i = 0; i < e.texts.size(); ++i) {
            char name[48];
            std::snprintf(name, sizeof name, "s_%02zu.output.pdb", i);
            work.write(std::string("ensemble/") + name, e.texts[i]);
        }
        const std::string dir = work.file("ensemble");
        for (const Cut& cut : c_cuts) {
            bool libraryFailed = false;
            const std::string expected = libraryRoad(dir, cut, libraryFailed);
            for (int threads : {1, 4}) {
                std::vector<std::string> args = {
                    KORVANE_EXECUTABLE,     "--PCA::files",         dir,
                    "--PCA::basis",         work.file("basis.txt"), "--run::threads",
                    std::to_string(threads)};
                args.insert(args.end(), cut.args.begin(), cut.args.end());
                std::remove(work.file("basis.txt").c_str());
                const test::ProcessResult r = test::runProcess(args, work.path());
                const std::string what = e.label + " " + std::to_string(&cut - &c_cuts[0]) +
                                         " threads " + std::to_string(threads);
                ++compared;
                if (libraryFailed) {
                    ++failures;
                    EXPECT_EQ(r.exitStatus, 6) << what;
                    // The program's mismatch of atoms goes on after the library's words with
                    // the residue that differs.
                    const std::string headline = uncaughtHeadline(r.err);
                    EXPECT_TRUE(headline == expected || headline.rfind(expected + ": ", 0) == 0)
                        << what << "\n"
                        << headline << "\n"
                        << expected;
                } else {
                    ASSERT_EQ(r.exitStatus, 0) << what << "\n" << r.err;
                    EXPECT_TRUE(test::readFile(work.file("basis.txt")) == expected) << what;
                }
            }
        }
    }
    // Both outcomes are well represented, or the comparison proves little.
    EXPECT_GT(failures, 10u);
    EXPECT_GT(compared - failures, 50u) << failures << " of " << compared << " failed";
}

}  // namespace
