// The reasons of structures whose cut does not match the basis's or the ensemble's first
// structure's, run end to end on small chains of named residues: each cause of a mismatch (a
// point mutant, hydrogens on one side, a longer decoy, a reloaded basis whose cut was not
// given again, atoms of other names at the same count) is told by the residue and atoms that
// differ and the option to check, and a decoy whose atoms differ by name from a basis that
// names its atoms is skipped rather than projected.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/StructureFixtures.h"
#include "support/TestSupport.h"

namespace {

// A residue of a fixture: its name and its atoms' names, in file order.
struct Residue {
    std::string name;
    std::vector<std::string> atoms;
};

const Residue c_gly{"GLY", {"N", "CA", "C", "O"}};
const Residue c_ala{"ALA", {"N", "CA", "C", "O", "CB"}};
const Residue c_leu{"LEU", {"N", "CA", "C", "O", "CB", "CG", "CD1", "CD2"}};
const Residue c_ile{"ILE", {"N", "CA", "C", "O", "CB", "CG1", "CG2", "CD1"}};

// The six residues of the ensemble's structures: LEU at residue 3.
std::vector<Residue> chain() { return {c_gly, c_ala, c_leu, c_gly, c_ala, c_gly}; }

// The atom records of `residues`, numbered from 1, the coordinates a perturbed copy of one
// fixed set so that structures of one chain are alike.
std::string pdbOf(const std::vector<Residue>& residues, std::uint64_t seed) {
    SizeType atoms = 0;
    for (const Residue& r : residues) atoms += r.atoms.size();
    const test::Coords xyz = test::perturbed(test::randomStructure(atoms, 3), 0.5, seed);
    std::string text;
    SizeType k = 0;
    for (SizeType i = 0; i < residues.size(); ++i) {
        for (const std::string& atom : residues[i].atoms) {
            char line[96];
            std::snprintf(
                line, sizeof line,
                "ATOM  %5d  %-3s %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00           %c  \n",
                static_cast<int>(k + 1), atom.c_str(), residues[i].name.c_str(),
                static_cast<int>(i + 1), xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2], atom[0]);
            text += line;
            ++k;
        }
    }
    return text + "TER\nEND\n";
}

class KorvaneMismatchTest : public ::testing::Test {
protected:
    // An ensemble of five structures of chain(), in ens/.
    void writeEnsemble() {
        for (std::uint64_t i = 0; i < 5; ++i)
            work->write("ens/s" + std::to_string(i) + ".output.pdb", pdbOf(chain(), 10 + i));
    }
    // The ensemble computed into `basis`, and the decoy of `residues` projected on it.
    test::ProcessResult runOnDecoy(const std::vector<Residue>& residues, const std::string& basis,
                                   std::vector<std::string> extra = {}) {
        writeEnsemble();
        work->write("decoys/d.output.pdb", pdbOf(residues, 99));
        work->write("out/.keep", "");
        std::vector<std::string> args = {KORVANE_EXECUTABLE,
                                         "--PCA::files",
                                         work->file("ens"),
                                         "--PCA::basis",
                                         work->file(basis),
                                         "--PCA::dim",
                                         "2",
                                         "--data::dir",
                                         work->file("decoys"),
                                         "--output::dir",
                                         work->file("out")};
        args.insert(args.end(), extra.begin(), extra.end());
        return test::runProcess(args);
    }
    std::string skipped(const std::string& reason) const {
        return "SKIPPED: " + work->file("decoys/d.output.pdb") +
               "\nIllegalArgumentException: " + reason + "\n";
    }
    std::unique_ptr<test::TempDir> work = std::make_unique<test::TempDir>();
};

// Against a basis that names its atoms (an archive), each cause is told by its first residue.
TEST_F(KorvaneMismatchTest, EachCauseIsToldByTheFirstResidueThatDiffers) {
    std::vector<Residue> mutant = chain();
    mutant[2] = c_ala;
    std::vector<Residue> hydrogens = chain();
    hydrogens[0].atoms.push_back("H");
    std::vector<Residue> longer = chain();
    longer.push_back(c_gly);
    std::vector<Residue> sameCount = chain();
    sameCount[2] = c_ile;
    const std::vector<std::pair<std::vector<Residue>, std::string>> cases = {
        {mutant,
         "d.output: residue A 3 ALA is LEU in the basis: it lacks CD1, CD2, CG (a mutant: "
         "protein::residues \"N, CA, C, O\" keeps the atoms both have)"},
        {hydrogens, "d.output: residue A 1 GLY has H that the basis lacks (protein::hydrogens)"},
        {longer,
         "d.output: it has residues past 6, from residue A 7 GLY on, that the basis lacks "
         "(protein::end)"},
        // The same number of atoms, which was projected before the names were compared.
        {sameCount,
         "d.output: residue A 3 ILE is LEU in the basis: it has CG1, CG2 and lacks CD2, "
         "CG (a mutant: protein::residues \"N, CA, C, O\" keeps the atoms both have)"},
    };
    for (const auto& c : cases) {
        work = std::make_unique<test::TempDir>();  // a directory of its own for every case
        const test::ProcessResult r = runOnDecoy(c.first, "basis.npz");
        // Its one structure skipped, the run projected none.
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_EQ(r.err, skipped(c.second) + "No structure could be projected\n") << c.second;
    }
}

// The cut given again, the mutant's backbone is projected.
TEST_F(KorvaneMismatchTest, TheBackboneOfAMutantIsProjected) {
    std::vector<Residue> mutant = chain();
    mutant[2] = c_ala;
    const test::ProcessResult r =
        runOnDecoy(mutant, "basis.npz", {"--protein::residues", "N, CA, C, O"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Projected 1 of 1 structures"), std::string::npos) << r.out;
}

// A decoy whose text is the last matching one's but for its coordinates is not read again for
// its names; one that differs from it only in an atom's name is still compared and skipped.
TEST_F(KorvaneMismatchTest, ADecoyLikeTheLastMatchingOneButForANameIsStillSkipped) {
    writeEnsemble();
    std::vector<Residue> sameCount = chain();
    sameCount[2] = c_ile;
    work->write("decoys/d1.output.pdb", pdbOf(chain(), 50));
    work->write("decoys/d2.output.pdb", pdbOf(chain(), 51));
    work->write("decoys/d3.output.pdb", pdbOf(sameCount, 51));
    work->write("decoys/d4.output.pdb", pdbOf(chain(), 52));
    work->write("out/.keep", "");
    const test::ProcessResult r = test::runProcess(
        {KORVANE_EXECUTABLE, "--PCA::files", work->file("ens"), "--PCA::basis",
         work->file("basis.npz"), "--PCA::dim", "2", "--data::dir", work->file("decoys"),
         "--output::dir", work->file("out"), "--run::threads", "1"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "SKIPPED: " + work->file("decoys/d3.output.pdb") +
                         "\nIllegalArgumentException: d3.output: residue A 3 ILE is LEU in the "
                         "basis: it has CG1, CG2 and lacks CD2, CG (a mutant: protein::residues "
                         "\"N, CA, C, O\" keeps the atoms both have)\n");
    EXPECT_NE(r.out.find("Projected 3 of 4 structures"), std::string::npos) << r.out;
}

// A text basis names no atoms: its mismatch says what the counts tell, here of a basis of the
// backbone reloaded without its cut.
TEST_F(KorvaneMismatchTest, AReloadedTextBasisWhoseCutWasForgottenIsToldByTheCounts) {
    std::vector<Residue> backbone = chain();
    const test::ProcessResult computed =
        runOnDecoy(backbone, "basis.txt", {"--protein::residues", "N, CA, C, O"});
    ASSERT_EQ(computed.exitStatus, 0) << computed.err;
    const test::ProcessResult r = test::runProcess(
        {KORVANE_EXECUTABLE, "--PCA::basis", work->file("basis.txt"), "--PCA::dim", "2",
         "--data::dir", work->file("decoys"), "--output::dir", work->file("out")});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.err, skipped("d.output: 90 coordinates (30 atoms), the basis has 72 (24 atoms); "
                             "the basis names no atoms to compare (a text basis records none): "
                             "check protein::residues, protein::start, protein::end and "
                             "protein::hydrogens against the basis's run, and that the "
                             "structure is of the basis's protein") +
                         "No structure could be projected\n");
}

// The ensemble's first structure is the reference of the others.
TEST_F(KorvaneMismatchTest, TheEnsembleNamesTheResidueThatDiffersFromItsFirstStructure) {
    writeEnsemble();
    std::vector<Residue> hydrogens = chain();
    hydrogens[1].atoms.push_back("HA");
    work->write("ens/s9.output.pdb", pdbOf(hydrogens, 40));
    const test::ProcessResult r =
        test::runProcess({KORVANE_EXECUTABLE, "--PCA::files", work->file("ens")});
    EXPECT_NE(r.exitStatus, 0);
    EXPECT_NE(r.err.find("IllegalArgumentException: Atom sizes do not match for s9.output_A: 31 "
                         "atoms, 30 in s0.output_A: residue A 2 ALA has HA that s0.output_A lacks "
                         "(protein::hydrogens)\n"),
              std::string::npos)
        << r.err;
}

}  // namespace
