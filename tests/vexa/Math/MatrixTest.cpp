// Tests of the dense matrix: shape, guarded access, filling, iteration, sub-matrices, the
// product, the copy protocol, the text form, equality and hashing, and the whole-matrix
// functions that live beside the class.
#include "vexa/Math/Matrix.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/MatrixFixtures.h"
#include "support/TestSupport.h"
#include "vexa/InputOutput/IOManipulations.h"

namespace vexa {
namespace {

using test::counting;
using test::elements;

// ---------------------------------------------------------------------------------------------
// Shape

TEST(MatrixShapeTest, DefaultMatrixIsEmptyAndPrintsAsBrackets) {
    Matrix<double> m;
    EXPECT_EQ(m.rows(), 0u);
    EXPECT_EQ(m.cols(), 0u);
    EXPECT_TRUE(m.empty());
    // With no array behind the matrix, both ends still have to compare equal, so that a range loop
    // over an empty matrix runs zero times.
    EXPECT_EQ(m.begin(), m.end());
    EXPECT_EQ(m.getData(), nullptr);
    // An empty matrix prints one pair of brackets, not two. The scan reads this same text back as
    // an empty matrix.
    EXPECT_EQ(m.toString(), "[]");
}

TEST(MatrixShapeTest, SizedMatricesStartAtZeroOrEmptyText) {
    Matrix<double> d(2, 3);
    EXPECT_EQ(d.size(), 6u);
    for (double x : d) EXPECT_EQ(x, 0.0);
    Matrix<RString> s(2, 2);
    for (const RString& x : s) EXPECT_TRUE(x.empty());
    // The shape keeps its 3 rows, but 3 * 0 elements need no array. Emptiness therefore goes by
    // the element count and not by the row count.
    Matrix<double> noCols(3, 0);
    EXPECT_TRUE(noCols.empty());
    EXPECT_EQ(noCols.getData(), nullptr);
}

TEST(MatrixShapeTest, ShapeWhoseElementCountWouldWrapIsRefused) {
    // Half the largest SizeType times 4 is about twice what the type can hold, so rows * cols
    // cannot be represented. Allocating the wrapped product would leave a matrix whose shape
    // promises more elements than its array has.
    const SizeType big = std::numeric_limits<SizeType>::max() / 2;
    EXPECT_THROW((Matrix<double>(big, 4)), std::bad_alloc);
}

TEST(MatrixShapeTest, ResizeColKeepsRowMajorOrder) {
    Matrix<double> m = counting(4, 3);
    // The elements stay where they are and only the shape changes: the row count becomes 12 /
    // columns. With 1 column, element i is row i; with 6 columns, (1, 0) is position 1 * 6 + 0 =
    // 6.
    ASSERT_TRUE(m.resizeCol(1));
    EXPECT_EQ(m.rows(), 12u);
    EXPECT_EQ(m.cols(), 1u);
    for (SizeType i = 0; i < 12; ++i) EXPECT_EQ(m(i, 0), static_cast<double>(i));
    ASSERT_TRUE(m.resizeCol(6));
    EXPECT_EQ(m.rows(), 2u);
    EXPECT_EQ(m(1, 0), 6.0);
}

TEST(MatrixShapeTest, ResizeColRefusesZeroNonDivisorsAndTooManyColumns) {
    Matrix<double> m = counting(4, 3);
    // The column count must divide the 12 elements. 5 leaves a remainder, 0 has no quotient, and
    // 24 would leave less than one full row. A refusal is reported by the return value, and the
    // shape stays 4x3.
    EXPECT_FALSE(m.resizeCol(5));
    EXPECT_FALSE(m.resizeCol(0));
    EXPECT_FALSE(m.resizeCol(24));
    EXPECT_EQ(m.rows(), 4u);
    EXPECT_EQ(m.cols(), 3u);
    Matrix<double> none;
    // A matrix without elements cannot be reshaped, not even to the 1 column that divides every
    // count.
    EXPECT_FALSE(none.resizeCol(1));
}

// ---------------------------------------------------------------------------------------------
// Raw data

TEST(MatrixDataTest, ReleaseAndSetDataHandTheArrayOver) {
    Matrix<double> m = counting(2, 2);
    // The address is noted so that the checks below can tell a handover from a copy: the same
    // pointer must come out of the release and end up in the second matrix.
    const double* array = m.getData();
    // Releasing also resets the shape to 0x0. Otherwise the matrix would go on describing elements
    // it no longer owns, and the bounds checks would let reads through to a null array.
    std::unique_ptr<double[]> taken = m.releaseData();
    EXPECT_EQ(taken.get(), array);
    EXPECT_EQ(m.rows(), 0u);
    EXPECT_EQ(m.cols(), 0u);
    EXPECT_EQ(m.getData(), nullptr);

    Matrix<double> n = counting(3, 3);
    // A bare array does not know its length, so the caller states the shape, and rows * columns
    // must match what was allocated. The four elements released from the 2x2 matrix are read here
    // as 1x4, in the same row-major order.
    n.setData(std::move(taken), 1, 4);
    EXPECT_EQ(n.rows(), 1u);
    EXPECT_EQ(n.cols(), 4u);
    EXPECT_EQ(n.getData(), array);
    EXPECT_EQ(elements(n), (std::vector<double>{0, 1, 2, 3}));
}

// ---------------------------------------------------------------------------------------------
// Guarded access

struct AccessCase {
    const char* label;
    // The shape of the matrix, then the position asked for, which lies outside that shape in each
    // case.
    SizeType rows, cols, row, col;
};
// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case.
// Without it the report would show the raw bytes of the struct.
void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.label; }

class MatrixAccessRefusedTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(MatrixAccessRefusedTest, AtThrowsWithRowColAndSize) {
    const AccessCase& p = GetParam();
    Matrix<double> m(p.rows, p.cols);
    // The message names the requested position first and the matrix size after it, both as plain
    // decimal numbers.
    const std::string headline = "IndexOutOfBoundsException: Row " + std::to_string(p.row) +
                                 " or Col " + std::to_string(p.col) +
                                 " out of bound for Matrix of size " + std::to_string(p.rows) +
                                 "x" + std::to_string(p.cols);
    EXPECT_TRUE(
        test::throwsWithHeadline<IndexOutOfBoundsException>([&] { m.at(p.row, p.col); }, headline));
    // The const reference selects the const call operator, while the check above went through at()
    // on a writable matrix. Both have to refuse with the same headline.
    const Matrix<double>& cm = m;
    EXPECT_TRUE(
        test::throwsWithHeadline<IndexOutOfBoundsException>([&] { cm(p.row, p.col); }, headline));
}

// Row and column have to be checked one by one. In colEqualToSize, (0, 2) of a 2x2 matrix is array
// position 0 * 2 + 2 = 2, which lies inside the four elements, so a check of the position alone
// would return element (1, 0). In noColumns, row 1 exists, but no column does.
INSTANTIATE_TEST_SUITE_P(Cases, MatrixAccessRefusedTest,
                         ::testing::Values(AccessCase{"rowEqualToSize", 2, 2, 2, 0},
                                           AccessCase{"colEqualToSize", 2, 2, 0, 2},
                                           AccessCase{"farPastTheEnd", 2, 3, 7, 9},
                                           AccessCase{"emptyMatrix", 0, 0, 0, 0},
                                           AccessCase{"noColumns", 3, 0, 1, 0}));

TEST(MatrixAccessTest, AtAndCallOperatorReachTheSameElement) {
    Matrix<double> m = counting(2, 3);
    // Row-major position 1 * 3 + 2 = 5, and the fixture stores each element's position as its
    // value.
    EXPECT_EQ(m.at(1, 2), 5.0);
    m(1, 2) = 42;
    EXPECT_EQ(m.at(1, 2), 42.0);
    EXPECT_EQ(m[1][2], 42.0);
    // operator[] does not check: one row past the end is only a position.
    EXPECT_EQ(m[2], m.getData() + 6);
}

// ---------------------------------------------------------------------------------------------
// Filling

TEST(MatrixImportTest, ShortSequenceLeavesTheRestAndSurplusIsIgnored) {
    Matrix<double> m(2, 2);
    m.fill(9);
    const std::vector<double> shortSeq{1, 2, 3};
    // Filling starts at the first element and ends with whichever runs out first, the sequence or
    // the matrix. Three values leave the 9 at (1, 1) standing; the six below fill four places and
    // drop 10 and 11.
    m.importData(shortSeq.begin(), shortSeq.end());
    EXPECT_EQ(elements(m), (std::vector<double>{1, 2, 3, 9}));
    const double longSeq[] = {5, 6, 7, 8, 10, 11};
    m.importData(std::begin(longSeq), std::end(longSeq));
    EXPECT_EQ(elements(m), (std::vector<double>{5, 6, 7, 8}));
}

TEST(MatrixImportTest, RowAndColumnFormsFillOneLine) {
    Matrix<double> m(3, 3);
    const std::vector<double> v{1, 2, 3};
    m.importDataRow(1, v.begin(), v.end());
    // The column comes second and overwrites the crossing element (1, 2): the row import left 3
    // there, the column import puts 2. Reversing the two calls would change the expected result.
    m.importDataCol(2, v.begin(), v.end());
    EXPECT_EQ(elements(m), (std::vector<double>{0, 0, 1, 1, 2, 2, 0, 0, 3}));
}

TEST(MatrixImportTest, BlockPastTheEndIsRefused) {
    Matrix<double> m(2, 2);
    const std::vector<double> v{1, 2, 3};
    // The headline names the exclusive end of the target block and not the row asked for: row 2
    // alone ends at row 3, and its columns end at 2.
    EXPECT_TRUE(test::throwsWithHeadline<IndexOutOfBoundsException>(
        [&] { m.importDataRow(2, v.begin(), v.end()); },
        "IndexOutOfBoundsException: Row 3 or Col 2 out of bound for Matrix of size 2x2"));
    EXPECT_THROW(m.importDataCol(5, v.begin(), v.end()), IndexOutOfBoundsException);
}

TEST(MatrixImportTest, ImportMatrixIsClippedToTheTarget) {
    Matrix<double> target(4, 4);
    Matrix<double> source(3, 3);
    source.fill(1);
    // Starting at (2, 2), only a 2x2 corner of the 3x3 source fits into the 4x4 target. The
    // overhang is dropped without an error, unlike in the row and column imports, which throw when
    // the line is missing.
    target.importMatrix(source, 2, 2);
    EXPECT_EQ(elements(target), (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0,  //
                                                     0, 0, 1, 1, 0, 0, 1, 1}));
    target.importMatrix(source, 4, 0);  // entirely outside: nothing happens
    EXPECT_EQ(target(3, 0), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Iteration

TEST(MatrixIterationTest, ColumnVisitsEveryRowTopToBottom) {
    const Matrix<double> m = counting(4, 3);
    // A column position moves by a whole row, 3 elements here, so column 1 visits array positions
    // 1, 4, 7 and 10.
    std::vector<double> col(m.beginCol(1), m.endCol(1));
    EXPECT_EQ(col, (std::vector<double>{1, 4, 7, 10}));
    EXPECT_EQ(m.cendCol(1) - m.cbeginCol(1), 4u);
    Matrix<double>::const_ColIteratorPosition it = m.beginCol(2);
    // Indexing counts rows from the current position: 2 + 3 * 3 = 11. It does not move the
    // position, so the dereference that follows still gives 2, and one increment leads to 2 + 3 =
    // 5.
    EXPECT_EQ(it[3], 11.0);
    EXPECT_EQ(*it, 2.0);
    it++;
    EXPECT_EQ(*it, 5.0);
}

TEST(MatrixIterationTest, WritableColumnPositionsChangeTheMatrix) {
    Matrix<double> m(3, 2);
    // Array positions 1, 3 and 5 are written, and column 0 keeps the zeros it was created with.
    for (auto it = m.beginCol(1); it != m.endCol(1); ++it) *it = 7;
    EXPECT_EQ(elements(m), (std::vector<double>{0, 7, 0, 7, 0, 7}));
}

TEST(MatrixIterationTest, RowIsContiguous) {
    const Matrix<double> m = counting(3, 2);
    EXPECT_EQ(std::vector<double>(m.beginRow(2), m.endRow(2)), (std::vector<double>{4, 5}));
}

TEST(MatrixIterationTest, RowAndColumnPositionsRefuseMissingLines) {
    Matrix<double> noCols(3, 0);
    // Row 0 exists in a 3x0 matrix but has no element to point at, so asking for its start is
    // refused too. The same holds for column 0 of a 0x3 matrix.
    EXPECT_THROW(noCols.beginRow(0), IndexOutOfBoundsException);
    Matrix<double> noRows(0, 3);
    EXPECT_THROW(noRows.beginCol(0), IndexOutOfBoundsException);
    const Matrix<double> m = counting(2, 2);
    EXPECT_THROW(m.endRow(2), IndexOutOfBoundsException);
    EXPECT_THROW(m.cendCol(2), IndexOutOfBoundsException);
}

// ---------------------------------------------------------------------------------------------
// Sub-matrices

TEST(MatrixSubMatrixTest, AscendingRangeCopiesTheBlock) {
    const Matrix<double> m = counting(4, 3);
    // The arguments are row start, row end, column start and column end, with both ends exclusive.
    // Rows 0 and 1 with all three columns give the first six elements.
    Matrix<double> s = m.subMatrix(0, 2, 0, 3);
    EXPECT_EQ(s.rows(), 2u);
    EXPECT_EQ(elements(s), (std::vector<double>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(elements(m.subMatrix(1, 3, 1, 2)), (std::vector<double>{4, 7}));
    EXPECT_EQ(elements(m.subMatrixOneCol(2)), (std::vector<double>{2, 5, 8, 11}));
    EXPECT_EQ(elements(m.subMatrixOneRow(3)), (std::vector<double>{9, 10, 11}));
}

TEST(MatrixSubMatrixTest, DescendingRangeReadsInReverseFromItsStart) {
    const Matrix<double> m = counting(4, 3);
    // A start above the end reads backwards. The start is still included and the end still
    // excluded, so 3 to 0 gives rows 3, 2 and 1 and leaves out row 0.
    Matrix<double> s = m.subMatrix(3, 0, 0, 3);
    EXPECT_EQ(s.rows(), 3u);
    EXPECT_EQ(elements(s), (std::vector<double>{9, 10, 11, 6, 7, 8, 3, 4, 5}));
    EXPECT_EQ(elements(m.subMatrix(2, 0, 0, 3)), (std::vector<double>{6, 7, 8, 3, 4, 5}));
    // Columns 2 then 1 of rows 0 and 1.
    EXPECT_EQ(elements(m.subMatrix(0, 2, 2, 0)), (std::vector<double>{2, 1, 5, 4}));
}

TEST(MatrixSubMatrixTest, RangesPastTheEndAreRefused) {
    const Matrix<double> m = counting(4, 3);
    // An ascending end may equal the size, since it is exclusive; 5 is one beyond that for 4 rows.
    EXPECT_TRUE(test::throwsWithHeadline<IndexOutOfBoundsException>(
        [&] { m.subMatrix(0, 5, 0, 1); },
        "IndexOutOfBoundsException: Row 5 or Col 1 out of bound for Matrix of size 4x3"));
    // A descending range starting at the size would read the missing row 4.
    EXPECT_TRUE(test::throwsWithHeadline<IndexOutOfBoundsException>(
        [&] { m.subMatrix(4, 0, 0, 3); },
        "IndexOutOfBoundsException: Row 4 or Col 0 out of bound for Matrix of size 4x3"));
    // For descending columns the start is the largest index read, and column 3 does not exist in a
    // matrix of three.
    EXPECT_THROW(m.subMatrix(0, 1, 3, 0), IndexOutOfBoundsException);
    // Equal bounds read nothing, so a start at the size is accepted here, and the result is empty.
    EXPECT_TRUE(m.subMatrix(4, 4, 0, 3).empty());
}

// ---------------------------------------------------------------------------------------------
// Product

TEST(MatrixProductTest, InPlaceProductHasTheOuterShape) {
    Matrix<double> a = counting(2, 3);  // [0 1 2; 3 4 5]
    Matrix<double> b = counting(3, 2);  // [0 1; 2 3; 4 5]
    // The result is 2x2 while the left operand was 2x3, so its array and shape are both replaced.
    // Element (0, 0) is 0 * 0 + 1 * 2 + 2 * 4 = 10, and (1, 1) is 3 * 1 + 4 * 3 + 5 * 5 = 40.
    a *= b;
    EXPECT_EQ(a.rows(), 2u);
    EXPECT_EQ(a.cols(), 2u);
    EXPECT_EQ(elements(a), (std::vector<double>{10, 13, 28, 40}));
}

TEST(MatrixProductTest, MismatchedShapesAreRefusedAndLeaveTheMatrix) {
    Matrix<double> a = counting(2, 3);
    const Matrix<double> copy = a;
    EXPECT_TRUE(test::throwsWithHeadline<IncompatibleMatriciesException>(
        [&] { a *= counting(2, 3); }, "IncompatibleMatriciesException: (*) col_m1 != row_m2"));
    // The shapes have to be compared before anything is written, so that a refused product leaves
    // the left operand as it was.
    EXPECT_TRUE(a.equals(copy));
}

TEST(MatrixProductTest, SquareMatrixTimesItself) {
    Matrix<double> a = counting(2, 2);  // [0 1; 2 3]
    // Both operands are the same object, so the result must not overwrite elements that are still
    // to be read. Storing (0, 0) = 2 straight away would turn (0, 1) into 2 * 1 + 1 * 3 = 5
    // instead of 0 * 1 + 1 * 3 = 3.
    a *= a;
    EXPECT_EQ(elements(a), (std::vector<double>{2, 3, 6, 11}));
}

TEST(MatrixProductTest, FreeProductLeavesItsOperands) {
    const Matrix<double> row = counting(1, 3);  // [0 1 2]
    const Matrix<double> m = counting(3, 2);
    const Matrix<double> p = row * m;
    EXPECT_EQ(elements(p), (std::vector<double>{10, 13}));
    EXPECT_EQ(elements(row), (std::vector<double>{0, 1, 2}));
    // A 3x2 matrix cannot be multiplied by itself: its 2 columns do not meet 3 rows. The free
    // operator refuses this with the same exception type as the in-place one.
    EXPECT_THROW(m * m, IncompatibleMatriciesException);
}

// ---------------------------------------------------------------------------------------------
// Copy protocol

class NotAMatrix : public Copyable {
public:
    // Neither assignment does anything. The class only supplies a Copyable that is not a matrix,
    // for the assignment test below to hand over and see refused.
    NotAMatrix& operator=(const Copyable&) override { return *this; }
    NotAMatrix& operator=(Copyable&&) override { return *this; }
};

TEST(MatrixCopyTest, CopiesAreDeepAndMovesEmptyTheSource) {
    Matrix<double> a = counting(2, 2);
    Matrix<double> b(a);
    b(0, 0) = 5;
    EXPECT_EQ(a(0, 0), 0.0);
    Matrix<double> c(std::move(a));
    // Reading the source after the move is intended: the matrix promises a 0x0 shape and a null
    // array then, not just some valid state.
    EXPECT_EQ(a.rows(), 0u);
    EXPECT_EQ(a.getData(), nullptr);
    EXPECT_EQ(c(1, 1), 3.0);
    b = std::move(c);
    EXPECT_EQ(c.cols(), 0u);
    EXPECT_EQ(b(1, 1), 3.0);
    Matrix<double> empty;
    // Copying has to cope with a source that has no array at all.
    Matrix<double> emptyCopy(empty);
    EXPECT_TRUE(emptyCopy.empty());
}

TEST(MatrixCopyTest, SelfAssignmentChangesNothing) {
    Matrix<double> a = counting(2, 3);
    Matrix<double>& alias = a;
    a = alias;
    EXPECT_EQ(elements(a), elements(counting(2, 3)));
    // Source and target are one object. A move that first dropped the target's array, or emptied
    // the source last, would lose the elements.
    a = std::move(alias);
    EXPECT_EQ(elements(a), elements(counting(2, 3)));
}

TEST(MatrixCopyTest, CopyableAssignmentAcceptsOnlyMatricesOfTheSameType) {
    Matrix<double> a;
    const Matrix<double> b = counting(2, 2);
    // Through the base reference the assignment takes a Copyable, so the type of the right-hand
    // side is known only at run time and has to be checked there.
    Copyable& target = a;
    target = static_cast<const Copyable&>(b);
    EXPECT_TRUE(a.equals(b));
    Matrix<double> moved = counting(1, 3);
    target = static_cast<Copyable&&>(moved);
    EXPECT_EQ(a.cols(), 3u);

    NotAMatrix other;
    // The message is the type name of the target. Its spelling depends on the compiler, so the
    // expected text is built from typeid and not written out.
    EXPECT_TRUE(test::throwsWithHeadline<ClassCastException>(
        [&] { target = static_cast<const Copyable&>(other); },
        std::string("ClassCastException: ") + typeid(Matrix<double>).name()));
    // Matrices of another element type are separate classes and are refused as well. The column
    // count of 3 afterwards shows that neither refused assignment touched the target.
    Matrix<RString> text(1, 1);
    EXPECT_THROW(target = static_cast<Copyable&&>(text), ClassCastException);
    EXPECT_EQ(a.cols(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Text form

TEST(MatrixPrintTest, RowsAreBracketedAndSeparatedByLines) {
    Matrix<double> m(2, 2);
    const double v[] = {1, 2, 3, 4.5};
    m.importData(std::begin(v), std::end(v));
    EXPECT_EQ(m.toString(), "[[1, 2],\n[3, 4.5]]");
    // A single row still gets both pairs of brackets, which sets it apart from the empty matrix.
    EXPECT_EQ(counting(1, 3).toString(), "[[0, 1, 2]]");
    Matrix<RString> s(1, 2);
    s(0, 0) = "N";
    s(0, 1) = "CA";
    EXPECT_EQ(s.toString(), "[[N, CA]]");
}

TEST(MatrixPrintTest, StreamPrecisionApplies) {
    Matrix<double> m(1, 1);
    m(0, 0) = 1.0 / 3.0;
    // toString() prints with the stream default of six significant digits, so it can lose digits.
    // Inserting into a stream follows that stream's own precision, as the next lines show with 18
    // digits.
    EXPECT_EQ(m.toString(), "[[0.333333]]");
    std::ostringstream out;
    setDecimalPrecisionMax(out);
    out << m;
    EXPECT_EQ(out.str(), "[[0.333333333333333315]]");
}

TEST(MatrixScanTest, PrintedMatrixScansBackEqual) {
    Matrix<double> m(3, 2);
    const double v[] = {1.0 / 3.0, -2.5e-9, 1e300, 0, -7, 123456.789};
    m.importData(std::begin(v), std::end(v));
    std::stringstream io;
    // A double needs 17 significant digits to be read back exactly. With the default six, 1.0 /
    // 3.0 would return as 0.333333 and the equality below would fail.
    setDecimalPrecisionMax(io);
    io << m << " tail";
    Matrix<double> back;
    ASSERT_TRUE(back.scan(io));
    EXPECT_TRUE(back.equals(m));
    std::string rest;
    io >> rest;
    // The scan stops right after the closing bracket, so whatever follows the matrix stays in the
    // stream for the next read.
    EXPECT_EQ(rest, "tail");
}

TEST(MatrixScanTest, TextWithoutBlanksReadsAlikeAndCellSpacesAreLost) {
    Matrix<double> m;
    ASSERT_TRUE(m.scan(String("[[1,2,3],[4,5,6]]")));
    EXPECT_EQ(m.rows(), 2u);
    EXPECT_EQ(elements(m), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    Matrix<RString> s;
    ASSERT_TRUE(s.scan(String("  [[a b, c],\n [d, e]]")));
    // Blanks are dropped inside a cell as well as around it, so text cells that contain spaces do
    // not survive printing and scanning.
    EXPECT_EQ(s(0, 0), "ab");
    EXPECT_EQ(s(1, 1), "e");
}

TEST(MatrixScanTest, EmptyMatrixTextReadsBackEmpty) {
    Matrix<double> m = counting(2, 2);
    // A successful scan replaces the old content and shape, here 2x2, even when the text holds no
    // elements.
    ASSERT_TRUE(m.scan(Matrix<double>().toString()));
    EXPECT_TRUE(m.empty());
    Matrix<RString> s(1, 1);
    ASSERT_TRUE(s.scan(String("[]")));
    EXPECT_TRUE(s.empty());
}

struct ScanRefusalCase {
    const char* label;
    const char* text;
};
void PrintTo(const ScanRefusalCase& c, std::ostream* os) { *os << c.label; }

class MatrixScanRefusedTest : public ::testing::TestWithParam<ScanRefusalCase> {};

TEST_P(MatrixScanRefusedTest, FailsAndRestoresTheStreamAndKeepsTheMatrix) {
    std::istringstream in(std::string("  ") + GetParam().text);
    in.get();  // the position to restore lies inside the stream
    Matrix<double> m = counting(1, 2);
    EXPECT_FALSE(m.scan(in));
    EXPECT_TRUE(in.fail());
    EXPECT_TRUE(m.equals(counting(1, 2)));
    // The failure flag has to go first, because tellg() returns -1 on a failed stream.
    in.clear();
    // One blank was taken by get() and the scan skips the second before it notes its place. The
    // stream therefore returns to position 2, the first bracket, and not to 1, where the call
    // began.
    EXPECT_EQ(in.tellg(), std::streampos(2));
}

// The first row fixes the column count, and a later row that is shorter or longer is refused. The
// unclosed case has two complete rows and lacks only the outer bracket, so nothing may be stored
// before that bracket is seen.
INSTANTIATE_TEST_SUITE_P(Cases, MatrixScanRefusedTest,
                         ::testing::Values(ScanRefusalCase{"secondRowShort", "[[1, 2],\n[3]]"},
                                           ScanRefusalCase{"secondRowLong", "[[1],[2,3]]"},
                                           ScanRefusalCase{"thirdNestedBracket", "[[[1]]]"},
                                           ScanRefusalCase{"unclosed", "[[1, 2],\n[3, 4]"}));

TEST(MatrixScanTest, ThirdBracketIsRefusedAtThatBracket) {
    // The reading stops at the third "[", so text after it is never consumed.
    std::istringstream in("[[[");
    Matrix<double> m;
    EXPECT_FALSE(m.scan(in));
    in.clear();
    EXPECT_EQ(in.tellg(), std::streampos(0));
}

TEST(MatrixScanTest, EmptyStreamFails) {
    std::istringstream in("   ");
    Matrix<double> m = counting(1, 1);
    EXPECT_FALSE(m.scan(in));
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(m.size(), 1u);
}

TEST(MatrixScanTest, CellThatIsNotANumberThrowsAndKeepsTheMatrix) {
    Matrix<double> m = counting(1, 2);
    // The brackets and shape are in order here, so this is not the false return of malformed text:
    // the conversion of the cell throws. The matrix holds 0 and 1 beforehand, and storing the
    // leading 1 as soon as it was read would show in the check below.
    EXPECT_THROW(m.scan(String("[[1, x]]")), std::invalid_argument);
    EXPECT_TRUE(m.equals(counting(1, 2)));
}

TEST(MatrixScanTest, StreamOperatorReadsAMatrix) {
    std::istringstream in("[[1, 2]] [[3]]");
    Matrix<double> a, b;
    in >> a >> b;
    // The first read has to leave the stream usable for the second, which skips the blank between
    // the two matrices.
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(elements(a), (std::vector<double>{1, 2}));
    EXPECT_EQ(elements(b), (std::vector<double>{3}));
}

// ---------------------------------------------------------------------------------------------
// Equality and hashing

TEST(MatrixEqualityTest, ShapeAndEveryElementMustMatch) {
    const Matrix<double> a = counting(2, 3);
    const Matrix<double> b = counting(3, 2);
    // Both hold 0 to 5 in the same order, so only the shape tells them apart.
    EXPECT_FALSE(a.equals(b));
    EXPECT_TRUE(a.equals(counting(2, 3)));
    Matrix<double> z(1, 1), nz(1, 1);
    nz(0, 0) = -0.0;
    // Elements are compared by value, where -0.0 equals 0.0, although their bytes differ. By the
    // same rule NaN is unequal to itself, so a matrix holding one does not even equal its own
    // copy.
    EXPECT_TRUE(z.equals(nz));
    Matrix<double> nan(1, 1);
    nan(0, 0) = std::nan("");
    EXPECT_FALSE(nan.equals(Matrix<double>(nan)));
}

TEST(MatrixEqualityTest, EquivalenceIsFalseForAnotherClass) {
    const Matrix<double> a = counting(1, 1);
    Matrix<RString> s(1, 1);
    // The text cell prints just like the number 0 in the other matrix, so the two differ in class
    // and not in printed form.
    s(0, 0) = "0";
    // The base references select the comparison operators of Equivalence, which have to find out
    // the class of the other side at run time.
    const relational::Equivalence& ea = a;
    const relational::Equivalence& es = s;
    EXPECT_FALSE(ea == es);
    EXPECT_TRUE(ea != es);
    // Binding the temporary to a const reference keeps it alive until the end of the test.
    const relational::Equivalence& eb = counting(1, 1);
    EXPECT_TRUE(ea == eb);
}

TEST(MatrixEqualityTest, HashIsThatOfThePrintedText) {
    const Matrix<double> a = counting(2, 2);
    EXPECT_EQ(a.hashCode(), a.toString().hashCode());
    EXPECT_EQ(a.hashCode(), counting(2, 2).hashCode());
    // The same four numbers in another shape print with other brackets, and through the text the
    // shape enters the hash.
    EXPECT_NE(a.hashCode(), counting(1, 4).hashCode());
}

// ---------------------------------------------------------------------------------------------
// Whole-matrix functions

struct TransposeCase {
    const char* label;
    SizeType rows, cols;
};
void PrintTo(const TransposeCase& c, std::ostream* os) { *os << c.label; }

class TransposeTest : public ::testing::TestWithParam<TransposeCase> {};

TEST_P(TransposeTest, ElementJIIsElementIJ) {
    const Matrix<double> m = counting(GetParam().rows, GetParam().cols);
    const Matrix<double> t = transpose(m);
    // The shape is asserted first because the loops below index the transposed matrix by it.
    ASSERT_EQ(t.rows(), m.cols());
    ASSERT_EQ(t.cols(), m.rows());
    for (SizeType i = 0; i < m.rows(); ++i) {
        for (SizeType j = 0; j < m.cols(); ++j) ASSERT_EQ(t(j, i), m(i, j));
    }
}

// 37 and 70 have no common divisor above 1, so a transpose working in square blocks meets a
// partial block along at least one edge, whatever the block size.
INSTANTIATE_TEST_SUITE_P(Cases, TransposeTest,
                         ::testing::Values(TransposeCase{"wide2x3", 2, 3},
                                           TransposeCase{"empty", 0, 0}, TransposeCase{"row", 1, 5},
                                           TransposeCase{"column", 4, 1},
                                           TransposeCase{"acrossSeveralTiles", 37, 70}));

TEST(AugmentRowTest, AppendsTheRowsOfTheSecondMatrix) {
    const Matrix<double> a = counting(2, 3);
    Matrix<double> b(1, 3);
    b.fill(9);
    const Matrix<double> s = augmentRow(a, b);
    EXPECT_EQ(s.rows(), 3u);
    EXPECT_EQ(elements(s), (std::vector<double>{0, 1, 2, 3, 4, 5, 9, 9, 9}));
    Matrix<double> grown = a;
    // The member form changes the matrix itself and returns it, which allows the chain: 2 + 1 + 1
    // = 4 rows. The free function above builds a new matrix and leaves its operands.
    grown.augmentRow(b).augmentRow(b);
    EXPECT_EQ(grown.rows(), 4u);
    EXPECT_EQ(grown(3, 2), 9.0);
}

TEST(AugmentRowTest, DifferentColumnCountsAreRefused) {
    Matrix<double> a = counting(2, 3);
    // This exception carries no text of its own, so the headline ends after the colon.
    EXPECT_TRUE(test::throwsWithHeadline<IncompatibleMatriciesException>(
        [&] { augmentRow(a, counting(2, 2)); }, "IncompatibleMatriciesException: "));
    EXPECT_THROW(a.augmentRow(counting(2, 2)), IncompatibleMatriciesException);
    EXPECT_EQ(a.rows(), 2u);
}

TEST(ConvertMatrixTest, NumbersBecomeFixedPointText) {
    Matrix<double> m(1, 3);
    const double v[] = {0.1, -2, 1e-7};
    m.importData(std::begin(v), std::end(v));
    // The target type comes first in the template arguments. Numbers are written with six decimals
    // whatever their size, so 1e-7 becomes 0.000000 and cannot be recovered from the text.
    const Matrix<RString> t = convert<RString, double>(m);
    EXPECT_EQ(t.rows(), 1u);
    EXPECT_EQ(t(0, 0), "0.100000");
    EXPECT_EQ(t(0, 1), "-2.000000");
    EXPECT_EQ(t(0, 2), "0.000000");
}

TEST(ConvertMatrixTest, OutputMatrixMustHaveTheSameShape) {
    const Matrix<double> m = counting(2, 2);
    Matrix<RString> out(2, 2);
    // The optional second argument receives the same result that is returned. It has to have the
    // right shape already: the 2x3 matrix below is refused and not resized.
    const Matrix<RString> t = convert<RString, double>(m, &out);
    EXPECT_EQ(out(1, 1), "3.000000");
    EXPECT_TRUE(t.equals(out));
    Matrix<RString> wrong(2, 3);
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { convert<RString, double>(m, &wrong); },
        "IllegalArgumentException: Matricies of different sizes are incompatible"));
}

TEST(TextMatrixTest, PrintsAndScansBackCells) {
    Matrix<RString> m(2, 2);
    m(0, 0) = "ATOM";
    m(0, 1) = "CA";
    m(1, 0) = "-1.5";
    m(1, 1) = "x";
    Matrix<RString> back;
    // The cells contain no blanks, so the text comes back unchanged, and -1.5 stays text instead
    // of being read as a number.
    ASSERT_TRUE(back.scan(m.toString()));
    EXPECT_TRUE(back.equals(m));
    EXPECT_EQ(back.hashCode(), m.hashCode());
    Matrix<RString> copy;
    copy = m;
    // Changing the copy must not reach the source, so the assignment has to duplicate the text
    // cells too.
    copy(1, 1) = "y";
    EXPECT_EQ(m(1, 1), "x");
}

}  // namespace
}  // namespace vexa
