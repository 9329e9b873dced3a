// Optimal superposition: rigid copies fit exactly, mirror images are fitted by a proper
// rotation, the RMSD agrees with an independent (quaternion) computation, size mismatches are
// refused before anything is written, and the matrix and RMSD forms superpose column by
// column or row by row.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "support/StructureFixtures.h"
#include "support/TestSupport.h"
#include "vexa/Math/LAPACK/LinearAlgebra.h"
#include "vexa/Math/Matrix.h"

namespace vexa {
namespace LAPACK {
namespace {

using test::Coords;

// Checks the superposition functions against known answers, an independent RMSD and one another.
// alignPointers runs align on flat x, y, z lists and returns the RMSD with both outputs; that
// result then serves as the expected value for the matrix forms and for rmsd. Where two routes
// must do the same arithmetic the tests compare exactly; where the numbers come from different
// computations they allow a tolerance. The tests share no changing state, so they can run in any
// order.
constexpr double c_tol = 1e-9;

// The result of one align call: the returned RMSD, the reference moved to its centroid in a, and
// the second set fitted onto it in b.
struct Aligned {
    double rmsd;
    Coords a;
    Coords b;
};

// Passes whole vectors to align as four ranges: reference, moving set and one output for each.
// Each output takes the size of its own input, so a test of wrong output sizes has to call align
// directly, as AlignSizeTest does.
Aligned alignPointers(const Coords& a, const Coords& b) {
    // The fill of -99 makes a coordinate that align leaves unwritten show up as a wrong value. A
    // fill of zero would go unnoticed in the single-point test, which expects zeros.
    Aligned out{0.0, Coords(a.size(), -99.0), Coords(b.size(), -99.0)};
    const double* pa = a.data();
    const double* pb = b.data();
    out.rmsd = align(pa, pa + a.size(), pb, pb + b.size(), out.a.data(), out.a.data() + a.size(),
                     out.b.data(), out.b.data() + b.size());
    return out;
}

// Compares value by value. The fatal size check leaves this helper before the loop could read past
// the shorter list, but the calling test goes on.
void expectNear(const Coords& x, const Coords& y, double tol) {
    ASSERT_EQ(x.size(), y.size());
    for (SizeType i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], y[i], tol) << "value " << i;
}

// The signed volume spanned by the first three points seen from the fourth: a proper
// rotation keeps it, a reflection negates it.
double signedVolume(const Coords& c) {
    // Taking differences from the fourth point cancels any shift, so centred and uncentred sets
    // can be compared. The list must hold at least four points, as offsets 9 to 11 are read.
    double u[3], v[3], w[3];
    for (SizeType d = 0; d < 3; ++d) {
        u[d] = c[d] - c[9 + d];
        v[d] = c[3 + d] - c[9 + d];
        w[d] = c[6 + d] - c[9 + d];
    }
    // Triple product u . (v x w). With the fourth point at the origin and the others one unit
    // along x, y and z it is 1; negating every x turns it into -1.
    return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
           u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// --- align -----------------------------------------------------------------------------------

TEST(AlignTest, IdenticalSetsGiveZeroRMSDAndEqualCentredOutputs) {
    const Coords a = test::randomStructure(7, 1);
    const Aligned r = alignPointers(a, a);
    EXPECT_NEAR(r.rmsd, 0.0, c_tol);
    // The reference is shifted to its centroid but not rotated. The rotation is applied to the
    // second set alone.
    expectNear(r.a, test::centred(a), c_tol);
    expectNear(r.b, r.a, c_tol);
}

// One rigid motion: a turn by angle, in radians, about axis, together with a shift. The axis need
// not have unit length, as {1, 1, 1} shows.
struct RigidCase {
    const char* label;
    double axis[3];
    double angle;
    double shift[3];
};
// GoogleTest finds this overload through the namespace of RigidCase and prints the label instead
// of the raw bytes of the struct.
void PrintTo(const RigidCase& c, std::ostream* os) { *os << c.label; }

// Adds nothing to the GoogleTest base; it ties the parameter type to the suite name that the cases
// below are registered under.
class AlignRigidCopyTest : public ::testing::TestWithParam<RigidCase> {};

TEST_P(AlignRigidCopyTest, RotatedAndShiftedCopyFitsExactly) {
    const RigidCase& c = GetParam();
    const Coords a = test::randomStructure(12, 2);
    const Coords b = test::moved(a, test::rotation(c.axis[0], c.axis[1], c.axis[2], c.angle),
                                 c.shift[0], c.shift[1], c.shift[2]);
    const Aligned r = alignPointers(a, b);
    // Looser than c_tol because an RMSD is a square root, which magnifies rounding near zero: a
    // mean square off by 1e-16 already gives 1e-8.
    EXPECT_NEAR(r.rmsd, 0.0, 1e-8);
    expectNear(r.a, test::centred(a), c_tol);
    expectNear(r.b, r.a, 1e-8);
}

// The rotations cover a quarter turn about each coordinate axis, a half turn, an axis in no
// special direction and an angle close to no rotation at all. The shifts run from none to 1000
// along y, and centring has to remove them.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlignRigidCopyTest,
    ::testing::Values(RigidCase{"quarterTurnAboutX", {1, 0, 0}, M_PI / 2, {5, -3, 2}},
                      RigidCase{"quarterTurnAboutY", {0, 1, 0}, M_PI / 2, {0, 0, 0}},
                      RigidCase{"quarterTurnAboutZ", {0, 0, 1}, M_PI / 2, {-40, 7, 100}},
                      RigidCase{"halfTurnAboutDiagonal", {1, 1, 1}, M_PI, {1, 2, 3}},
                      RigidCase{"obliqueAxis", {0.3, -2, 0.7}, 2.1, {-8, 0.5, 12}},
                      RigidCase{"tinyAngle", {1, 2, 3}, 1e-6, {0, 1e3, 0}}));

TEST(AlignTest, MirrorImageIsFittedByAProperRotationWithPositiveRMSD) {
    const Coords a = test::randomStructure(9, 3);
    const Coords b = test::mirroredX(a);
    const Aligned r = alignPointers(a, b);
    // A reflection would fit exactly; the best proper rotation cannot.
    EXPECT_GT(r.rmsd, 0.5);
    // The reported number is checked from two sides: from the inputs by the quaternion method, and
    // from the written outputs below. A correct RMSD returned with coordinates that do not belong
    // to it would fail the second check.
    EXPECT_NEAR(r.rmsd, test::quaternionRMSD(a, b), 1e-8);
    EXPECT_NEAR(r.rmsd, test::plainRMSD(r.a, r.b), 1e-9);
    // The moved set is a rigid motion of b: same handedness as b, opposite to a.
    EXPECT_NEAR(signedVolume(r.b), signedVolume(b), 1e-6);
    // The product is negative when the two volumes have opposite signs, so the check does not
    // depend on which handedness the random structure happens to have.
    EXPECT_LT(signedVolume(r.b) * signedVolume(a), 0.0);
}

TEST(AlignTest, RMSDAgreesWithTheQuaternionMethodForUnrelatedSets) {
    // Ten pairs with ten different rotations: the angle 0.1 * seed runs from 1.0 to 1.9 radians.
    for (std::uint64_t seed = 10; seed < 20; ++seed) {
        const Coords a = test::randomStructure(15, seed);
        // Adding 100 keeps the seeds of the noise (110 to 119) apart from those the structures are
        // drawn from (10 to 19).
        const Coords b =
            test::moved(test::perturbed(a, 3.0, seed + 100),
                        test::rotation(1, -1, 2, 0.1 * static_cast<double>(seed)), 3, 4, 5);
        const Aligned r = alignPointers(a, b);
        EXPECT_NEAR(r.rmsd, test::quaternionRMSD(a, b), 1e-8) << "seed " << seed;
        EXPECT_NEAR(r.rmsd, test::plainRMSD(r.a, r.b), 1e-9) << "seed " << seed;
        // The moved set keeps its shape: its centred form differs from b's by a rotation.
        EXPECT_NEAR(test::quaternionRMSD(b, r.b), 0.0, 1e-6) << "seed " << seed;
        // Checks the handedness once more, on the first four points; the RMSD above takes in all
        // fifteen.
        EXPECT_NEAR(signedVolume(r.b), signedVolume(b), 1e-6) << "seed " << seed;
    }
}

TEST(AlignTest, InputsAreNotChanged) {
    const Coords a = test::randomStructure(5, 4);
    const Coords b = test::randomStructure(5, 5);
    // align gets the copies, so a and b remain as originals for an exact comparison afterwards.
    Coords aCopy(a), bCopy(b);
    alignPointers(aCopy, bCopy);
    EXPECT_EQ(aCopy, a);
    EXPECT_EQ(bCopy, b);
}

// A single point is its own centroid, so both sets end at the origin and nothing is left to fit.
TEST(AlignTest, SinglePointGoesToTheOriginWithZeroRMSD) {
    const Aligned r = alignPointers({1, 2, 3}, {-4, 5, 6});
    EXPECT_NEAR(r.rmsd, 0.0, c_tol);
    expectNear(r.a, {0, 0, 0}, c_tol);
    expectNear(r.b, {0, 0, 0}, c_tol);
}

TEST(AlignTest, EmptySetsGiveNaN) {
    // Four lengths of zero agree and divide by three, so no size error is expected here. A mean
    // over no points is undefined, and the NaN says so where a 0 would look like a perfect fit.
    const Aligned r = alignPointers({}, {});
    EXPECT_TRUE(std::isnan(r.rmsd));
}

TEST(AlignTest, NonFiniteCoordinateNeverGivesAFiniteRMSD) {
    const Coords a = test::randomStructure(4, 7);
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Coords b(a);
        // Index 4 is the y of the second point, 3 * 1 + 1.
        b[4] = bad;
        // The decomposition may refuse the correlation matrix; if it does not, the deviation
        // must not look like a fit.
        try {
            // Getting a value back is allowed as long as it is NaN or infinite. An exception that
            // is not a Throwable is not caught below and fails the test.
            const double r = rmsd(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
            EXPECT_FALSE(std::isfinite(r)) << bad;
        } catch (const Throwable&) {
        }
    }
}

// The lengths count coordinates, not points, and stand in the order in which the message lists
// them: reference, moving set, reference output, moved output.
struct SizeCase {
    const char* label;
    SizeType a, b, aAlign, bAlign;
    const char* headline;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.label; }

class AlignSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(AlignSizeTest, MismatchIsRefusedAndNothingIsWritten) {
    const SizeCase& c = GetParam();
    const Coords a(c.a, 1.0), b(c.b, 2.0);
    // The fill of -7 is compared over both whole outputs afterwards, so even a partial write
    // before the refusal is noticed, also in the output whose own length was right.
    Coords aOut(c.aAlign, -7.0), bOut(c.bAlign, -7.0);
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] {
            align(a.data(), a.data() + a.size(), b.data(), b.data() + b.size(), aOut.data(),
                  aOut.data() + aOut.size(), bOut.data(), bOut.data() + bOut.size());
        },
        c.headline));
    EXPECT_EQ(aOut, Coords(c.aAlign, -7.0));
    EXPECT_EQ(bOut, Coords(c.bAlign, -7.0));
}

// Equal lengths are not sufficient: 8, 8, 8, 8 agree with one another, but 8 is not a multiple of
// 3, so the last point would lack its z.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlignSizeTest,
    ::testing::Values(
        SizeCase{"outputShorter", 9, 9, 9, 6,
                 "IllegalArgumentException: Collections of different size: 9, 9, 9, 6"},
        SizeCase{"movingSetShorter", 9, 6, 9, 9,
                 "IllegalArgumentException: Collections of different size: 9, 6, 9, 9"},
        SizeCase{"referenceOutputLonger", 6, 6, 9, 6,
                 "IllegalArgumentException: Collections of different size: 6, 6, 9, 6"},
        SizeCase{"notWholePoints", 8, 8, 8, 8,
                 "IllegalArgumentException: Collections of different size: 8, 8, 8, 8"}));

TEST(AlignTest, AllIteratorCombinationsAgree) {
    const Coords a = test::randomStructure(6, 6);
    const Coords b = test::moved(test::perturbed(a, 1.0, 7), test::rotation(0, 1, 1, 1.0), 1, 1, 1);
    const Aligned viaPointers = alignPointers(a, b);

    // Reference and moving set as matrix columns, outputs as matrix columns.
    Matrix<double> in = test::columns({a, b});
    Matrix<double> out(a.size(), 2);
    // Reading through a const reference yields const column iterators for the inputs, while out
    // gives writable ones for the results.
    const Matrix<double>& cin = in;
    const double r1 = align(cin.beginCol(0), cin.endCol(0), cin.beginCol(1), cin.endCol(1),
                            out.beginCol(0), out.endCol(0), out.beginCol(1), out.endCol(1));
    // Compared without tolerance: the kind of iterator must not change the arithmetic.
    EXPECT_EQ(r1, viaPointers.rmsd);
    EXPECT_EQ(test::column(out, 0), viaPointers.a);
    EXPECT_EQ(test::column(out, 1), viaPointers.b);

    // Reference as a pointer, the rest as matrix columns.
    Matrix<double> out2(a.size(), 2);
    const double* pa = a.data();
    // The iterator kinds may differ between the reference and the moving set, not just between
    // inputs and outputs.
    const double r2 = align(pa, pa + a.size(), cin.beginCol(1), cin.endCol(1), out2.beginCol(0),
                            out2.endCol(0), out2.beginCol(1), out2.endCol(1));
    EXPECT_EQ(r2, viaPointers.rmsd);
    EXPECT_EQ(test::column(out2, 1), viaPointers.b);

    // Plain (non-const) pointers everywhere.
    Coords ma(a), mb(b), oa(a.size()), ob(b.size());
    // ma and mb are not const, so data() gives double* for the inputs as well, unlike in
    // alignPointers.
    const double r3 = align(ma.data(), ma.data() + ma.size(), mb.data(), mb.data() + mb.size(),
                            oa.data(), oa.data() + oa.size(), ob.data(), ob.data() + ob.size());
    EXPECT_EQ(r3, viaPointers.rmsd);
    EXPECT_EQ(ob, viaPointers.b);
}

// --- alignMatrixCol, alignMatrixRow ----------------------------------------------------------

TEST(AlignMatrixColTest, SingleColumnIsMovedToItsCentroid) {
    // Two points, (1, 2, 3) and (5, 6, 7), with centroid (3, 4, 5). Subtracting it leaves (-2, -2,
    // -2) and (2, 2, 2).
    Matrix<double> m = test::columns({{1, 2, 3, 5, 6, 7}});
    Matrix<double> r = alignMatrixCol(m, 0);
    ASSERT_EQ(r.rows(), 6u);
    ASSERT_EQ(r.cols(), 1u);
    expectNear(test::column(r, 0), {-2, -2, -2, 2, 2, 2}, c_tol);
}

TEST(AlignMatrixColTest, EveryColumnIsSuperposedOnTheReferenceColumn) {
    const Coords ref = test::randomStructure(8, 8);
    // The reference stands at index 1, among a noisy copy, an exact rigid copy and a mirrored
    // noisy copy, so a wrong choice of reference column changes the results.
    std::vector<Coords> structures{
        test::moved(test::perturbed(ref, 0.5, 1), test::rotation(1, 0, 0, 0.4), 1, 2, 3), ref,
        test::moved(ref, test::rotation(0, 0, 1, 2.0), -5, 5, 0),
        test::mirroredX(test::perturbed(ref, 0.5, 2))};
    const Matrix<double> m = test::columns(structures);
    const Matrix<double> r = alignMatrixCol(m, 1);
    ASSERT_EQ(r.rows(), m.rows());
    ASSERT_EQ(r.cols(), m.cols());
    expectNear(test::column(r, 1), test::centred(ref), c_tol);
    // The reference column is included: ref fitted onto itself gives its centred form, so
    // expected.b holds for it too.
    for (SizeType j = 0; j < structures.size(); ++j) {
        const Aligned expected = alignPointers(ref, structures[j]);
        expectNear(test::column(r, j), expected.b, 1e-10);
    }
    // The rigid copy lands on the reference.
    expectNear(test::column(r, 2), test::centred(ref), 1e-8);
}

TEST(AlignMatrixColTest, EqualsTheSuperpositionOfEachColumnBitForBit) {
    // Blocks of columns are superposed as contiguous copies: over several blocks, a partial
    // last one, and the reference inside, first and last.
    for (const SizeType count : {1u, 2u, 33u, 70u}) {
        std::vector<Coords> structures;
        const Coords ref = test::randomStructure(9, 40 + count);
        for (SizeType j = 0; j < count; ++j) {
            // Each column has its own noise seed, angle and x shift: column 10 is turned by 1
            // radian and shifted by 10. No column is ref itself; the reference is whichever column
            // col names.
            structures.push_back(test::moved(test::perturbed(ref, 0.6, j + 3),
                                             test::rotation(1, 2, 0, 0.1 * static_cast<double>(j)),
                                             1.0 * static_cast<double>(j), -2, 3));
        }
        const Matrix<double> m = test::columns(structures);
        // First, middle and last column: 0, 16 and 32 of 33, or 0, 35 and 69 of 70. With one
        // column all three are column 0. SizeType{0} gives the list a single element type, which a
        // plain 0 would prevent.
        for (const SizeType col : {SizeType{0}, count / 2, count - 1}) {
            const Matrix<double> r = alignMatrixCol(m, col);
            for (SizeType j = 0; j < count; ++j) {
                const Aligned expected = alignPointers(structures[col], structures[j]);
                // The reference column must equal align's first output, which is centred only. The
                // second output goes through a computed rotation and could differ in its last
                // digits, which this exact comparison would not forgive.
                EXPECT_EQ(test::column(r, j), j == col ? expected.a : expected.b)
                    << count << " columns, reference " << col << ", column " << j;
            }
        }
    }
}

TEST(AlignMatrixColTest, ReferenceColumnOutOfRangeThrows) {
    const Matrix<double> m = test::columns({test::randomStructure(2, 1)});
    // There is one column, so index 1 is the first one out of range.
    EXPECT_THROW(alignMatrixCol(m, 1), IndexOutOfBoundsException);
}

TEST(AlignMatrixColTest, OutsideReferenceSuperposesEveryColumn) {
    const Coords ref = test::randomStructure(5, 9);
    const std::vector<Coords> structures{test::moved(ref, test::rotation(2, 1, 0, -1.1), 9, 9, 9),
                                         test::perturbed(ref, 1.0, 3)};
    const Matrix<double> m = test::columns(structures);
    // The reference is not a column of m, so every column is fitted and the result has no merely
    // centred one.
    const Matrix<double> r = alignMatrixCol(m, ref.data(), ref.data() + ref.size());
    ASSERT_EQ(r.rows(), m.rows());
    ASSERT_EQ(r.cols(), 2u);
    expectNear(test::column(r, 0), test::centred(ref), 1e-8);
    expectNear(test::column(r, 1), alignPointers(ref, structures[1]).b, 1e-12);
}

TEST(AlignMatrixColTest, OutsideReferenceOfAnotherLengthThrows) {
    // Four points against columns of three. The message below therefore starts with 12 for the
    // reference, then 9 for the column and 9 for each of the two outputs.
    const Coords ref = test::randomStructure(4, 9);
    const Matrix<double> m = test::columns({test::randomStructure(3, 1)});
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { alignMatrixCol(m, ref.data(), ref.data() + ref.size()); },
        "IllegalArgumentException: Collections of different size: 12, 9, 9, 9"));
}

TEST(AlignMatrixRowTest, EveryRowIsSuperposedOnTheReference) {
    const Coords ref = test::randomStructure(4, 11);
    const Coords other = test::perturbed(ref, 2.0, 12);
    // Each structure lies in a row here, so four points make a 2 x 12 matrix.
    Matrix<double> m(2, ref.size());
    m.importDataRow(0, other.begin(), other.end());
    const Coords copy = test::moved(ref, test::rotation(1, 1, 0, 0.7), 0, -3, 1);
    m.importDataRow(1, copy.begin(), copy.end());
    const Matrix<double> r = alignMatrixRow(m, ref.data(), ref.data() + ref.size());
    ASSERT_EQ(r.rows(), 2u);
    ASSERT_EQ(r.cols(), ref.size());
    expectNear(Coords(r.beginRow(0), r.endRow(0)), alignPointers(ref, other).b, 1e-12);
    // Comparing with the centred reference checks this row without going through align a second
    // time.
    expectNear(Coords(r.beginRow(1), r.endRow(1)), test::centred(ref), 1e-8);
}

// --- rmsd, matrixRMSDRow ---------------------------------------------------------------------

TEST(RMSDTest, IsTheRMSDOfTheSuperposition) {
    const Coords a = test::randomStructure(10, 13);
    // A mirrored, slightly perturbed copy cannot be fitted exactly, so the equality below is not
    // just zero against zero.
    const Coords b = test::perturbed(test::mirroredX(a), 0.3, 14);
    EXPECT_EQ(rmsd(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()),
              alignPointers(a, b).rmsd);
    // The same call with vector iterators in place of pointers.
    EXPECT_NEAR(rmsd(a.begin(), a.end(), b.begin(), b.end()), test::quaternionRMSD(a, b), 1e-8);
}

TEST(RMSDTest, MatrixRowForms) {
    const Coords a = test::randomStructure(4, 15);
    const Coords b = test::perturbed(a, 1.0, 16);
    Matrix<double> m1(2, a.size());
    m1.importDataRow(0, a.begin(), a.end());
    m1.importDataRow(1, b.begin(), b.end());
    Matrix<double> m2(1, b.size());
    m2.importDataRow(0, b.begin(), b.end());
    const double expected = alignPointers(a, b).rmsd;
    EXPECT_EQ(matrixRMSDRow(m1, 0, 1), expected);
    EXPECT_EQ(matrixRMSDRow(m1, 0, m2, 0), expected);
    // Without row numbers, row 0 of each matrix is compared. Row 1 of m1 would give about zero,
    // since it holds the same b as m2.
    EXPECT_EQ(matrixRMSDRow(m1, m2), expected);
    EXPECT_NEAR(matrixRMSDRow(m1, 1, m2, 0), 0.0, c_tol);
}

TEST(RMSDTest, RowOutOfRangeThrows) {
    // Two rows of one point each, so row 2 lies just past the end.
    Matrix<double> m(2, 3);
    EXPECT_THROW(matrixRMSDRow(m, 0, 2), IndexOutOfBoundsException);
}

}  // namespace
}  // namespace LAPACK
}  // namespace vexa
