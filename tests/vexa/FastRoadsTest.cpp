// The table of the fast roads: every road that the program takes for speed, beside the plain
// road whose results it must give, and the differential test that holds the two equal. A
// fast road without a row, or a row whose test was renamed or removed, is a road nobody
// checks any more, so the table is checked too: this file is built into every test program
// that holds one of the tests, and each program finds the tests of its own rows among the
// tests it has registered (which a --gtest_filter does not change). A row that names a
// program which does not build this file would go unchecked; the table refuses such a row.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct FastRoad {
    const char* fast;     // the function of the fast road
    const char* plain;    // the road it must equal
    const char* program;  // the test program of the differential test
    const char* test;     // the differential test, as Suite.Name
};

// The programs that build this file (tests/CMakeLists.txt).
const std::set<std::string> c_programs = {"vexa-math-test", "vexa-molecular-test",
                                          "vexa-rosetta-test", "vexa-util-test", "korvane-test"};

const FastRoad c_fastRoads[] = {
    // The PDB reader over a file's bytes, and its cut straight into a column.
    {"readPDBText (PDBFastRead)", "readPDB and readPDBStructure over a stream (PDBUtil)",
     "vexa-molecular-test", "ReadPDBText.EqualsTheStreamReaderOnEveryRuleOfTheReader"},
    {"readPDBText (PDBFastRead)", "readPDBStructure over a stream, chain and dropped atoms",
     "vexa-molecular-test",
     "ReadPDBText.ChosenChainAndDroppedAtomsEqualTheStreamReaderOnEveryRule"},
    {"readPDBText (PDBFastRead): chosen chains, hydrogens dropped, and what the file holds "
     "beside the structure surveyed past the block walked",
     "readPDBStructure over a stream with a PDBSelection, the whole text surveyed",
     "vexa-molecular-test",
     "ReadPDBText.ChosenChainAndDroppedAtomsEqualTheStreamReaderOnEveryRule"},
    {"readPDBText (PDBFastRead)", "readPDB over a stream", "vexa-molecular-test",
     "ReadPDBText.EqualsTheStreamReaderOnThousandsOfDamagedTexts"},
    {"readPDBCutColumn (PDBFastRead)", "readPDB, then ProteinMolecule::extractData",
     "vexa-molecular-test", "ReadPDBCut.EqualsExtractDataOnThousandsOfDamagedTexts"},
    // Silent files: blocks read at their spans by each thread, and cut straight into columns.
    {"SilentSpanReader::read (a block at its span in the file)",
     "SilentReader::next, the blocks in file order", "vexa-rosetta-test",
     "SilentSpanTest.BlockReadAtItsSpanIsTheBlockReadInOrder"},
    {"SilentColumnCutter::cut", "decodeSilentStructure, then ProteinMolecule::extractData",
     "vexa-rosetta-test",
     "SilentColumnCutterTest.EqualsTheMoleculesCutOnThousandsOfStructuresAndCuts"},
    {"the names of a silent structure's atoms checked once per SilentColumnCutter::atomsKey",
     "the names of every structure's atoms checked", "vexa-rosetta-test",
     "SilentColumnCutterTest.StructuresOfOneKeyKeepAtomsOfTheSameNames"},
    // Numbers as text.
    {"textToDouble, std::from_chars where it agrees (the score reader's numbers)", "std::stod",
     "vexa-rosetta-test", "FixedOrderHeaderTest.ReadsEveryRecordAsAFileWithoutHeaderDoes"},
    {"textToDouble (NumberText: the basis file's and the PDB reader's numbers)",
     "the library's conversion (std::stod)", "vexa-util-test",
     "NumberTextTest.FastReadingAgreesOnManyRandomAndMutatedTexts"},
    {"formatNumber (NumberText: the basis file's numbers)",
     "a stream in the \"C\" locale, precision 18", "vexa-util-test",
     "NumberTextTest.FastWritingGivesTheStreamsText"},
    {"formatNumber, its integer digit road", "std::to_chars, precision 18", "vexa-util-test",
     "NumberTextTest.FastWritingAgreesWithToCharsOverTheWholeRangeOfItsIntegerRoad"},
    // The pre-scan of a silent file on threads.
    {"detail::scanSilentBytesInChunks, chunks of any size on any threads",
     "scanSilentBytes (SilentReader::nextTag, one thread)", "vexa-rosetta-test",
     "SilentScanThreadsTest.ChunksOnManyThreadsGiveTheSequentialScan"},
    {"scanSilentFile in chunks read with pread (detail::scanSilentFileInChunks)",
     "detail::scanSilentFileInOrder", "vexa-rosetta-test",
     "SilentScanThreadsTest.FileInChunksIsTheFileInOrder"},
    {"the scan in chunks, lines too long", "the sequential scan's refusal", "vexa-rosetta-test",
     "SilentScanThreadsTest.TooLongLineIsRefusedAsTheSequentialScanRefusesIt"},
    {"the scan in chunks, a failing read", "the sequential scan's failure", "vexa-rosetta-test",
     "SilentScanThreadsTest.ReadFailureIsTheSequentialScansFailure"},
    // The basis file on threads.
    {"detail::loadBasisInPieces on many threads", "detail::loadBasisByLines, one thread",
     "vexa-math-test", "BasisFileThreadsTest.PiecesAndThreadsLoadSmallFilesAsTheLineReadingDoes"},
    {"detail::loadBasisInPieces on many threads, failures", "detail::loadBasisByLines",
     "vexa-math-test",
     "BasisFileThreadsTest.LargeDamagedFilesOnManyThreadsFailAtTheFirstFailureInFileOrder"},
    {"writePCAResults on many threads", "writePCAResults on one thread, and the stream",
     "vexa-math-test", "BasisFileThreadsTest.WritingOnManyThreadsGivesTheBytesOfOneAndOfTheStream"},
    // The PCA and the projection.
    {"pcaSingularValueDecomposition (divide and conquer, axes by QR)",
     "singularValueDecompositionDGE (dgesvd, full)", "vexa-math-test",
     "PCADecompositionTest.AgreesWithTheFullDecompositionOnManyRandomInputs"},
    {"pcaByRow", "the plain PCA of dgesvd", "vexa-math-test",
     "PCADecompositionTest.ScoresAndAxesOfEnsemblesAgreeWithThePlainPCA"},
    {"superpositionRotation (3 x 3 without LAPACK)", "the singular value form of the fit",
     "vexa-math-test",
     "SuperpositionRotationTest.AgreesWithTheSingularValueFormOnManyRandomCorrelations"},
    {"PCABasisSet::plotColumn (one pass)", "PCABasisSet::plot", "vexa-math-test",
     "PCABasisSetPlotColumnTest.EqualsPlotBitForBitOnManyBasesAndStructures"},
    // The program's own roads.
    {"the program's basis, files read straight into the coordinate matrix",
     "readListOfPDBs, massSubsetProteinMol, computePCA", "korvane-test",
     "BasisRoadTest.ProgramsBasisEqualsTheLibrarysRoadOfWholeMolecules"},
    {"the program on many threads (run::threads)", "the program on one thread", "korvane-test",
     "KorvaneThreadsTest.ExampleRunIsTheSameOnAnyNumberOfThreads"},
};

/// Suite.Name of every test registered in this program; a parameterised test is known by its
/// suite without the instantiation's prefix and its name without the parameter's index.
std::set<std::string> registeredTests() {
    std::set<std::string> names;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        std::string suiteName = suite.name();
        suiteName = suiteName.substr(suiteName.rfind('/') + 1);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const std::string name = suite.GetTestInfo(j)->name();
            names.insert(suiteName + "." + name.substr(0, name.find('/')));
        }
    }
    return names;
}

TEST(FastRoadsTest, EveryRowNamesAProgramThatChecksIt) {
    ASSERT_EQ(c_programs.count(KORVANE_TEST_PROGRAM), 1u)
        << KORVANE_TEST_PROGRAM << " builds the table but is not among its programs";
    for (const FastRoad& road : c_fastRoads) {
        EXPECT_EQ(c_programs.count(road.program), 1u) << road.fast << ": " << road.program;
    }
}

TEST(FastRoadsTest, EveryDifferentialTestOfThisProgramExists) {
    const std::set<std::string> tests = registeredTests();
    int rows = 0;
    for (const FastRoad& road : c_fastRoads) {
        if (std::string(road.program) != KORVANE_TEST_PROGRAM) continue;
        ++rows;
        EXPECT_EQ(tests.count(road.test), 1u)
            << road.fast << " against " << road.plain << ": no test " << road.test << " in "
            << road.program;
    }
    // A program builds the table only to check rows of its own.
    EXPECT_GT(rows, 0) << KORVANE_TEST_PROGRAM;
}

}  // namespace
