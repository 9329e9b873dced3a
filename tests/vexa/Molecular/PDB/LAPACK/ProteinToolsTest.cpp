// PCA bases of protein ensembles and the RMSD of two molecules: the basis of a set of
// molecules is that of their coordinate matrix, superposed once on the first structure;
// rigid copies add no variance; mismatched molecules are refused.
#include "vexa/Molecular/PDB/LAPACK/ProteinTools.h"

#include <vector>

#include <gtest/gtest.h>

#include "support/StructureFixtures.h"
#include "support/TestSupport.h"

namespace vexa {
namespace LAPACK {
namespace {

using test::Coords;
using test::expectMatrixNear;

// Five residues of two atoms each: ten atoms, thirty coordinates.
ProteinMolecule molecule(const String& name, const Coords& coords) {
    // The sequence and the atom list fix the size at 5 x 2 = 10 atoms, so callers pass structures
    // of 10 atoms. importCoords then fills in the coordinates x, y, z atom by atom, which lets a
    // test compare the molecule with the flat vector it came from.
    ProteinMolecule m = createProteinMolecule(name, "GAVLI", "N, CA");
    m.importCoords(coords.begin(), coords.end());
    return m;
}

// The names count up from decoy0 in the order of the structures. The refusal test relies on this:
// its expected message names decoy0 as the molecule that set the atom count.
std::vector<ProteinMolecule> molecules(const std::vector<Coords>& structures) {
    std::vector<ProteinMolecule> out;
    for (SizeType j = 0; j < structures.size(); ++j) {
        out.push_back(molecule("decoy" + std::to_string(j), structures[j]));
    }
    return out;
}

void expectShape(const Matrix<double>& m, SizeType rows, SizeType cols, const char* what) {
    EXPECT_EQ(m.rows(), rows) << what;
    EXPECT_EQ(m.cols(), cols) << what;
}

// --- computePCA ------------------------------------------------------------------------------

TEST(ComputePCATest, BasisOfFourMoleculesOfTenAtoms) {
    // Four molecules of 10 atoms give a 30 x 4 coordinate matrix. Results hold one row per
    // molecule and one column per component direction (4 x 30), u is the full 30 x 30 matrix, and
    // the singular values number min(30, 4) = 4, which is also the dimensionality.
    const std::vector<Coords> structures = test::ensemble(4, 10, 1.5, 71);
    std::vector<ProteinMolecule> mols = molecules(structures);
    const PCABasisSet b = computePCA(get_Iterator(mols));
    const PCAResults<double>& p = b.getBasisData();
    expectShape(p.results, 4, 30, "results");
    expectShape(p.avg, 30, 1, "avg");
    expectShape(p.svd.sDiag, 1, 4, "sDiag");
    expectShape(p.svd.u, 30, 30, "u");
    expectShape(p.svd.v, 4, 4, "v");
    expectShape(b.getAligmentData(), 30, 1, "alignment");
    EXPECT_EQ(b.dimensionality(), 4u);

    // The same as the basis of their coordinate matrix, which superposes on the first.
    const PCABasisSet fromMatrix = computePCA(test::columns(structures));
    // The comparison is exact, with no tolerance: the way through molecules has to hand the same
    // numbers in the same order to the same computation. A change in atom order or a second
    // superposition on one of the ways would show here.
    EXPECT_TRUE(p.svd.u.equals(fromMatrix.getBasisData().svd.u));
    EXPECT_TRUE(p.results.equals(fromMatrix.getBasisData().results));
    // Repeats the superposition step by hand. Column 0 of the aligned matrix must be what the
    // basis keeps as its alignment data, and the mean must be that of the aligned columns, not of
    // the raw ones.
    const Matrix<double> aligned = alignMatrixCol(test::columns(structures), 0);
    EXPECT_TRUE(b.getAligmentData().equals(aligned.subMatrixOneCol(0)));
    EXPECT_TRUE(p.avg.equals(pcaByRow(aligned).avg));
}

TEST(ComputePCATest, EachMoleculeProjectsOntoItsOwnScores) {
    const std::vector<Coords> structures = test::ensemble(5, 10, 2.0, 72);
    std::vector<ProteinMolecule> mols = molecules(structures);
    const PCABasisSet b = computePCA(get_Iterator(mols));
    for (SizeType j = 0; j < mols.size(); ++j) {
        Matrix<double> column = mols[j].extractData();
        // plot is given one structure as one column, so the extracted coordinates are reshaped
        // first. The assertion stops the test if the reshaping is refused, before a matrix of the
        // wrong shape reaches plot.
        ASSERT_TRUE(column.resizeCol(1));
        // No superposition is done here on the column, so plot has to bring it onto the basis's
        // alignment structure and subtract the mean itself to land on row j of the scores.
        expectMatrixNear(b.plot(column), b.getBasisData().results.subMatrixOneRow(j), 1e-8);
    }
}

TEST(ComputePCATest, LeavesTheCallersMatrixUnchanged) {
    const Matrix<double> coords = test::columns(test::ensemble(3, 4, 1.0, 73));
    const Matrix<double> copy(coords);
    computePCA(coords);
    EXPECT_TRUE(coords.equals(copy));
}

TEST(ComputePCATest, IdenticalStructuresGiveZeroSpreadAndTheirCentredSelfAsMean) {
    const Coords s = test::randomStructure(10, 74);
    const PCABasisSet b = computePCA(test::columns({s, s, s}));
    const PCAResults<double>& p = b.getBasisData();
    // Three equal columns equal their mean, so the centred matrix is zero up to rounding. That is
    // why a tolerance is used here, while the test with a single structure asks for exact zeros.
    for (SizeType k = 0; k < 3; ++k) EXPECT_NEAR(p.svd.sDiag(0, k), 0.0, 1e-9);
    for (double v : p.results) EXPECT_NEAR(v, 0.0, 1e-9);
    const Coords c = test::centred(s);
    for (SizeType i = 0; i < c.size(); ++i) EXPECT_NEAR(p.avg(i, 0), c[i], 1e-9);
}

TEST(ComputePCATest, SingleStructureGivesOneZeroSingularValue) {
    const Coords s = test::randomStructure(10, 75);
    const PCABasisSet b = computePCA(test::columns({s}));
    const PCAResults<double>& p = b.getBasisData();
    expectShape(p.svd.sDiag, 1, 1, "sDiag");
    // A lone structure is its own mean, so the subtraction gives exact zeros and the values can be
    // compared with EXPECT_EQ. The mean itself goes through centring, hence the small tolerance
    // below.
    EXPECT_EQ(p.svd.sDiag(0, 0), 0.0);
    expectShape(p.results, 1, 30, "results");
    for (double v : p.results) EXPECT_EQ(v, 0.0);
    const Coords c = test::centred(s);
    for (SizeType i = 0; i < c.size(); ++i) {
        EXPECT_NEAR(p.avg(i, 0), c[i], 1e-12);
        EXPECT_NEAR(b.getAligmentData()(i, 0), c[i], 1e-12);
    }
}

TEST(ComputePCATest, RigidCopiesGiveZeroScores) {
    const Coords s = test::randomStructure(10, 76);
    // The copies differ from s by a rotation and a shift alone, so superposing them on the first
    // removes the whole difference. Any score left above the tolerance would mean that position or
    // orientation leaks into the variance.
    const std::vector<Coords> copies{s, test::moved(s, test::rotation(1, 0, 0, 1.3), 10, 0, 0),
                                     test::moved(s, test::rotation(0, 1, 2, -2.2), -3, 8, 1),
                                     test::moved(s, test::rotation(5, 1, 1, M_PI), 0, 0, 40)};
    std::vector<ProteinMolecule> mols = molecules(copies);
    const PCABasisSet b = computePCA(get_Iterator(mols));
    for (double v : b.getBasisData().results) EXPECT_NEAR(v, 0.0, 1e-8);
    for (double v : b.getBasisData().svd.sDiag) EXPECT_NEAR(v, 0.0, 1e-8);
}

TEST(ComputePCATest, MoleculeWithAnotherAtomCountIsRefusedByName) {
    std::vector<ProteinMolecule> mols = molecules(test::ensemble(3, 10, 1.0, 77));
    // Four residues of two atoms make 8 atoms against the 10 of the others. It is put last, so the
    // check has to reach beyond the first molecules, and the message must name both the odd
    // molecule and the reference.
    mols.push_back(createProteinMolecule("short_one", "GAVL", "N, CA"));
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { computePCA(get_Iterator(mols)); },
        "IllegalArgumentException: Atom sizes do not match for short_one: 8 atoms, 10 in decoy0"));
}

TEST(ComputePCATest, NoMoleculesIsRefused) {
    std::vector<ProteinMolecule> none;
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { computePCA(get_Iterator(none)); }, "IllegalArgumentException: "));
}

// --- proteinRMSD -----------------------------------------------------------------------------

TEST(ProteinRMSDTest, RigidCopyHasZeroRMSD) {
    const Coords s = test::randomStructure(10, 78);
    const ProteinMolecule a = molecule("a", s);
    const ProteinMolecule b = molecule("b", test::moved(s, test::rotation(1, 2, 3, 0.8), 4, 5, 6));
    EXPECT_NEAR(proteinRMSD(a, b), 0.0, 1e-8);
}

TEST(ProteinRMSDTest, IsTheSuperposedRMSDOfTheCoordinates) {
    const Coords s = test::randomStructure(10, 79);
    // A mirror image cannot be turned onto the original by a rotation. An RMSD that let a
    // reflection through would come out near 0, so the bound of 0.5 on the expected value makes
    // sure that this pair can tell the two apart.
    const Coords mirror = test::mirroredX(s);
    const double expected = test::quaternionRMSD(s, mirror);
    EXPECT_GT(expected, 0.5);
    EXPECT_NEAR(proteinRMSD(molecule("a", s), molecule("b", mirror)), expected, 1e-8);
}

TEST(ProteinRMSDTest, DifferentAtomCountsAreRefused) {
    const ProteinMolecule a = molecule("a", test::randomStructure(10, 80));
    // Three residues of two atoms make 6 atoms, thus 18 coordinates against 30. The expected
    // message counts coordinates, not atoms.
    const ProteinMolecule b = createProteinMolecule("b", "GAV", "N, CA");
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { proteinRMSD(a, b); },
        "IllegalArgumentException: Collections of different size: 30, 18, 30, 30"));
}

}  // namespace
}  // namespace LAPACK
}  // namespace vexa
