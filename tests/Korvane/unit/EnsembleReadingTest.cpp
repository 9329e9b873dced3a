// The reading of the ensemble as its parts: one outcome per file, the failure raised at the
// first file in listing order whichever thread met it, and the mismatch of atom counts worded
// from what the reading kept, so that it needs none of the files again; the warnings of what
// readings leave out, once per pattern of a set, and the note that names a file's chains; and
// the memory that the decomposition of the basis read takes on each road.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "Korvane/Ensemble.h"
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vexa/Exception/Throwable.h"
#include "vexa/System/File.h"

namespace {

using korvane::basisDecompositionBytes;
using korvane::checkBasisFits;
using korvane::EnsembleReading;
using vexa::File;

// A chain of `residues` CA atoms of chain A, each a little off a line.
std::string caChain(int residues) {
    std::string text;
    for (int i = 1; i <= residues; ++i) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "ATOM  %5d  CA  GLY A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C  \n", i,
                      i, 3.8 * i, 0.5 * (i % 3), 0.25 * (i % 2));
        text += line;
    }
    return text + "TER\nEND\n";
}

// The files of an ensemble written in `dir`, in listing order, from their contents.
std::vector<File> writeEnsemble(const test::TempDir& dir, const std::vector<std::string>& pdbs) {
    std::vector<File> files;
    for (std::size_t i = 0; i < pdbs.size(); ++i) {
        files.emplace_back(dir.write(std::string(1, static_cast<char>('a' + i)) + ".pdb", pdbs[i]));
    }
    return files;
}

// The message of the exception that `f` raises, or "" when it raises none.
template <class F>
std::string raised(F f) {
    try {
        f();
    } catch (const std::exception& e) {
        return test::firstLine(e.what());
    }
    return "";
}

// A reading whose files `failing` could not be read, the failure of file i saying "file i".
EnsembleReading failingAt(std::size_t count, const std::vector<std::size_t>& failing) {
    EnsembleReading reading;
    reading.files.resize(count);
    for (std::size_t i : failing) {
        reading.files[i].failure =
            std::make_exception_ptr(std::runtime_error("file " + std::to_string(i)));
    }
    return reading;
}

struct FailureCase {
    std::vector<std::size_t> failing;  // in the order the threads met them
    std::string raised;
};

TEST(EnsembleReadingTest, TheFirstFileInListingOrderThatCouldNotBeReadIsRaised) {
    const std::vector<File> files = {File("/e/a.pdb"), File("/e/b.pdb"), File("/e/c.pdb"),
                                     File("/e/d.pdb")};
    const FailureCase cases[] = {
        {{}, ""},
        {{0}, "file 0"},
        {{3, 1}, "file 1"},
        {{2, 3}, "file 2"},
    };
    for (const FailureCase& c : cases) {
        const EnsembleReading reading = failingAt(files.size(), c.failing);
        EXPECT_EQ(raised([&] { korvane::raiseFirstFailure(files, reading); }), c.raised);
    }
}

class EnsembleReadingThreadsTest : public ::testing::TestWithParam<SizeType> {};

TEST_P(EnsembleReadingThreadsTest, AFileWithoutAtomsEndsTheReadingAtTheFirstSuchFile) {
    const test::TempDir dir;
    const std::vector<File> files =
        writeEnsemble(dir, {caChain(6), caChain(6), "REMARK none\n", caChain(6), "END\n"});
    const EnsembleReading reading =
        korvane::readEnsemble(files, GetParam(), korvane::StructureCut());
    EXPECT_EQ(raised([&] { korvane::raiseFirstFailure(files, reading); }),
              "IllegalArgumentException: " + files[2].getPath() + " holds no ATOM records");
}

// The cut of c.pdb ends at its own last residue, 4, not at the first structure's 6: its name
// comes from the molecule the reading made of it, not from the options.
TEST_P(EnsembleReadingThreadsTest, TheMismatchIsWordedFromTheReadingWithoutTheFiles) {
    const test::TempDir dir;
    const std::vector<File> files =
        writeEnsemble(dir, {caChain(6), caChain(6), caChain(4), caChain(3), caChain(6)});
    korvane::StructureCut cut;
    cut.start = 2;
    const EnsembleReading reading = korvane::readEnsemble(files, GetParam(), cut);
    for (const File& f : files) std::remove(f.getPath().c_str());
    EXPECT_EQ(raised([&] { korvane::raiseFirstFailure(files, reading); }), "");
    EXPECT_EQ(raised([&] { korvane::checkEnsembleCut(reading); }), "");
    EXPECT_EQ(raised([&] { korvane::checkAtomCounts(reading); }),
              "IllegalArgumentException: Atom sizes do not match for c_A_2-4: 3 atoms, 5 in "
              "a_A_2-6: it ends at residue A 4 GLY, a_A_2-6 goes on to residue A 6 GLY "
              "(protein::end)");
}

INSTANTIATE_TEST_SUITE_P(Threads, EnsembleReadingThreadsTest, ::testing::Values(1, 3));

// The memory of the decomposition on each road: an all-atom basis of 500 structures of a
// 10,000-atom protein (M = 30,000) takes a few hundred MB thin, some 15 GB with the M x M axes;
// a thin basis of more coordinates than structures (every protein ensemble) never needs more
// than the full one.
TEST(BasisMemoryTest, ThinBasisNeedsTheCoordinatesTwiceNotTheSquareAxes) {
    const double thin = basisDecompositionBytes(500, 10000, true);
    EXPECT_GT(thin, 2.0 * 30000 * 500 * 8);
    EXPECT_LT(thin, 3.0e8);
    EXPECT_GT(basisDecompositionBytes(500, 10000, false), 1.4e10);
    for (const SizeType atoms : {1u, 100u, 744u, 1479u}) {
        for (const SizeType structures : {1u, 3u, 50u, 300u, 500u, 4437u}) {
            if (structures > 3 * atoms) continue;
            EXPECT_LE(basisDecompositionBytes(structures, atoms, true),
                      basisDecompositionBytes(structures, atoms, false))
                << structures << " structures of " << atoms << " atoms";
        }
    }
    EXPECT_NO_THROW(checkBasisFits(500, 10000, true));
}

}  // namespace

namespace {

// The left-out warnings of a set: the first file of each pattern says it, whatever its counts
// of atoms; the others of the pattern are counted for the line at the end, in the order the
// patterns came.
TEST(LeftOutNotesTest, TheFirstFileOfEachPatternSaysItAndTheOthersAreCounted) {
    korvane::LeftOutNotes notes;
    const std::string dropped =
        "a.pdb: block ended by HETATM at line 9; 3 atom records after "
        "it not read";
    EXPECT_EQ(notes.filter(dropped + "\na.pdb: chain A read (10 atoms); chain B not read (4 "
                                     "atoms); protein::chain chooses chains",
                           "a.pdb"),
              dropped +
                  "\na.pdb: chain A read (10 atoms); chain B not read (4 atoms); "
                  "protein::chain chooses chains");
    // Other counts, the same chains: counted; the warning of what the rules dropped stays.
    EXPECT_EQ(notes.filter("b.pdb: chain A read (11 atoms); chain B not read (1 atom); "
                           "protein::chain chooses chains",
                           "b.pdb"),
              "");
    EXPECT_EQ(notes.filter("c.pdb: residues with insertion codes merged", "c.pdb"),
              "c.pdb: residues with insertion codes merged");
    EXPECT_EQ(notes.filter("d.pdb: chain A read (10 atoms); models 2-5 not read; "
                           "protein::models chooses models",
                           "d.pdb"),
              "d.pdb: chain A read (10 atoms); models 2-5 not read; protein::models chooses "
              "models");
    EXPECT_EQ(notes.finish(),
              "... and 1 more file alike: chain A read; chain B not read; "
              "protein::chain chooses chains");
    notes.filter(
        "e.pdb: chain A read (9 atoms); models 2-5 not read; protein::models chooses "
        "models",
        "e.pdb");
    notes.filter(
        "f.pdb: chain A read (9 atoms); models 2-5 not read; protein::models chooses "
        "models",
        "f.pdb");
    EXPECT_EQ(notes.finish(),
              "... and 1 more file alike: chain A read; chain B not read; protein::chain "
              "chooses chains\n... and 2 more files alike: chain A read; models 2-5 not read; "
              "protein::models chooses models");
}

// The note after "Non-matching Chains": the chains of the first model in file order, for no
// other failure and for no file of fewer than two named chains.
TEST(ChainsNoteTest, NamesTheChainsOfTheFirstModelForNonMatchingChainsOnly) {
    const std::string twoChains = caChain(2) +
                                  "ATOM      3  CA  GLY B   3       1.000   2.000   "
                                  "3.000  1.00  0.00           C  \nENDMDL\n"
                                  "ATOM      4  CA  GLY C   3       1.000   2.000   "
                                  "3.000  1.00  0.00           C  \n";
    const auto failure = [](const char* message) {
        return std::make_exception_ptr(vexa::IllegalArgumentException(message, "", ""));
    };
    EXPECT_EQ(korvane::chainsNote(failure("Non-matching Chains"), twoChains, "x.pdb"),
              "x.pdb holds chains A, B one after the other without TER; protein::chain chooses "
              "chains: --protein::chain A reads chain A, --protein::chain A,B reads them "
              "together");
    EXPECT_EQ(korvane::chainsNote(failure("residue num out of order"), twoChains, "x.pdb"), "");
    EXPECT_EQ(korvane::chainsNote(failure("Non-matching Chains"), caChain(3), "x.pdb"), "");
}

// Every reading thread may hold a structure's content and as much again of compressed bytes:
// the limit leaves room for all of them at once in the machine's memory.
TEST(StructureContentLimit, LeavesRoomForEveryReadingThread) {
    const std::size_t mib = std::size_t(1) << 20, gib = std::size_t(1) << 30;
    struct Case {
        double physical;
        SizeType threads;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {64.0 * gib, 8, gib},         // room for all: the limit stays
        {64.0 * gib, 32, gib},        // exactly room: 32 x 2 GiB
        {24.0 * gib, 15, 819 * mib},  // 24 GiB / 30, down to whole MiB
        {1.0 * gib, 1024, mib},       // never below one MiB
        {0.0, 8, gib},                // memory unknown: nothing to weigh
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.physical) + " bytes, " + std::to_string(c.threads));
        const std::size_t limit = korvane::structureContentLimitFor(c.physical, c.threads, gib);
        EXPECT_EQ(limit, c.expected);
        if (c.physical > 0 && limit > mib) {
            EXPECT_LE(2.0 * static_cast<double>(c.threads) * static_cast<double>(limit),
                      c.physical);
        }
    }
}

}  // namespace
