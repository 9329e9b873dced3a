// The molecule side of a basis's meaning: the residue of every atom of a cut read from PDB
// text, in the order of its coordinates; and the motion file along a component, read back
// with the library's reader, model by model against mean + t s u within the three decimals of
// the PDB columns, with the records a viewer needs to play it (MODEL, TER, ENDMDL, END).
#include "vexa/Molecular/PDB/LAPACK/PCAMeaningPDB.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/StructureFixtures.h"
#include "support/TestSupport.h"
#include "vexa/Molecular/PDB/PDBUtil.h"

namespace vexa {
namespace LAPACK {
namespace {

// Chain B: residue 3 with its atoms out of name order, residue 5 after a gap; 5 atoms, in the
// coordinate order CA, CB, N of residue 3, then CA, N of residue 5.
ProteinMolecule cutMolecule() {
    const std::string text = writePDBAtom(1, "N", String("ALA"), 'B', 3, 1, 2, 3, 'N', 1, 0) +
                             writePDBAtom(2, "CA", String("ALA"), 'B', 3, 2, 2, 3, 'C', 1, 0) +
                             writePDBAtom(3, "CB", String("ALA"), 'B', 3, 3, 2, 3, 'C', 1, 0) +
                             writePDBAtom(4, "CA", String("GLY"), 'B', 5, 4, 2, 3, 'C', 1, 0) +
                             writePDBAtom(5, "N", String("GLY"), 'B', 5, 5, 2, 3, 'N', 1, 0) +
                             "TER\n";
    std::istringstream in(text);
    return readPDB(in, "cut", false, false);
}

// A basis of 6 structures of the cut's 5 atoms.
PCABasisSet basis5() { return test::basisOf(test::columns(test::ensemble(6, 5, 1.5, 33))); }

TEST(AtomResidueLabelsTest, OneLabelPerAtomInCoordinateOrder) {
    const ProteinMolecule cut = cutMolecule();
    const std::vector<ResidueLabel> labels = atomResidueLabels(cut);
    const ResidueLabel ala{'B', 3, "ALA"};
    const ResidueLabel gly{'B', 5, "GLY"};
    EXPECT_EQ(labels, (std::vector<ResidueLabel>{ala, ala, ala, gly, gly}));

    const std::vector<ResidueLoading> rows = residueLoadings(basis5(), 2, cut);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].residue, ala);
    EXPECT_EQ(rows[0].atoms, 3u);
    EXPECT_EQ(rows[1].residue, gly);
    EXPECT_EQ(rows[1].atoms, 2u);
}

TEST(MotionPDBTest, ModelsReadBackAsTheMeanMovedAlongTheAxis) {
    const ProteinMolecule cut = cutMolecule();
    const PCABasisSet basis = basis5();
    const PCAResults<double>& b = basis.getBasisData();
    const SizeType steps = 5;
    const SizeType pc = 2;
    const double s = b.svd.sDiag(0, pc - 1) / std::sqrt(5.0);
    std::stringstream file;
    writeMotionPDB(file, basis, pc, steps, cut);

    const std::vector<ProteinMolecule> models = scanPDB(file, "motion", false, false);
    ASSERT_EQ(models.size(), steps);
    for (SizeType j = 0; j < steps; ++j) {
        const double t = -2.0 + static_cast<double>(j);
        const ProteinMolecule& m = models[j];
        EXPECT_EQ(m.chain(), 'B');
        EXPECT_EQ(atomResidueLabels(m), atomResidueLabels(cut));
        const std::vector<double> xyz(m.beginCoord(), m.endCoord());
        ASSERT_EQ(xyz.size(), 15u);
        for (SizeType i = 0; i < 15; ++i) {
            EXPECT_NEAR(xyz[i], b.avg(i, 0) + t * s * b.svd.u(i, pc - 1), 5e-4 + 1e-9)
                << "model " << j + 1 << " coordinate " << i;
        }
        // The atom names in the cut's order.
        auto a = m.getResidue(3).begin();
        EXPECT_EQ((a++)->first, "CA");
        EXPECT_EQ((a++)->first, "CB");
        EXPECT_EQ(a->first, "N");
    }
}

TEST(MotionPDBTest, StandardModelRecordsAroundEachStructure) {
    std::ostringstream file;
    writeMotionPDB(file, basis5(), 1, 3, cutMolecule());
    // The kind of every line: the record name, with the MODEL records whole.
    std::istringstream lines(file.str());
    std::vector<std::string> kinds;
    for (std::string line; std::getline(lines, line);) {
        kinds.push_back(line.compare(0, 5, "MODEL") == 0 ? line : line.substr(0, 6));
    }
    std::vector<std::string> expected;
    for (const char* model : {"MODEL        1", "MODEL        2", "MODEL        3"}) {
        expected.push_back(model);
        for (int a = 0; a < 5; ++a) expected.push_back("ATOM  ");
        expected.push_back("TER");
        expected.push_back("ENDMDL");
    }
    expected.push_back("END");
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(file.str().back(), '\n');
}

TEST(MotionPDBTest, CoordinatesThatDoNotFitTheCutAreRefusedBeforeWriting) {
    std::ostringstream file;
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { writeModelsPDB(file, cutMolecule(), Matrix<double>(12, 2)); },
        "IllegalArgumentException: Models of 12 coordinates for cut_B, 5 atoms"));
    EXPECT_EQ(file.str(), "");
    // A basis of another atom count.
    const PCABasisSet other = test::basisOf(test::columns(test::ensemble(4, 6, 1.5, 34)));
    EXPECT_THROW(writeMotionPDB(file, other, 1, 3, cutMolecule()), IllegalArgumentException);
    EXPECT_EQ(file.str(), "");
}

}  // namespace
}  // namespace LAPACK
}  // namespace vexa
