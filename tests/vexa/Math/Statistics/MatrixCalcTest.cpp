// Tests of the row means and of laying a vector on a diagonal.
#include "vexa/Math/Statistics/MatrixCalc.h"

#include <vector>

#include <gtest/gtest.h>

#include "support/MatrixFixtures.h"
#include "support/TestSupport.h"

namespace vexa {
namespace {

using test::elements;
using test::fromRows;

// Each mean is taken along one row: (1 + 2 + 3) / 3 = 2 and (4 + 5 + 6) / 3 = 5. With a single
// column every value is its own mean, so the input comes back unchanged.
TEST(AverageRowValueTest, GivesTheColumnOfRowMeans) {
    const Matrix<double> avg = averageRowValue(fromRows(2, 3, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(avg.rows(), 2u);
    EXPECT_EQ(avg.cols(), 1u);
    EXPECT_EQ(elements(avg), (std::vector<double>{2, 5}));
    EXPECT_EQ(elements(averageRowValue(fromRows(3, 1, {1, -2, 0.5}))),
              (std::vector<double>{1, -2, 0.5}));
}

// Two rows of width 0 would need a division by zero and must throw, while a matrix without rows
// asks for no mean and gives an empty result.
TEST(AverageRowValueTest, RowsWithoutColumnsHaveNoMean) {
    EXPECT_THROW(averageRowValue(Matrix<double>(2, 0)), IllegalArgumentException);
    EXPECT_TRUE(averageRowValue(Matrix<double>()).empty());
}

TEST(DiagonalizeTest, PlacesTheVectorAsFarAsTheDiagonalReaches) {
    const Matrix<double> row = fromRows(1, 2, {7, 8});
    // The elements are listed row by row, so in three rows of four the 8 at (1, 1) is entry 1 * 4
    // + 1 = 5.
    EXPECT_EQ(elements(diagonalize(row, 0.0, 3, 4)),
              (std::vector<double>{7, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0}));
    // A single row has one diagonal cell, so the 8 is dropped without an error.
    EXPECT_EQ(elements(diagonalize(row, 0.0, 1, 4)), (std::vector<double>{7, 0, 0, 0}));
    const Matrix<double> col = fromRows(3, 1, {1, 2, 3});
    // A column is accepted like a row. The 2 x 2 diagonal takes 1 and 2, the 3 is dropped, and the
    // other cells hold the fill -1.
    EXPECT_EQ(elements(diagonalize(col, -1.0, 2, 2)), (std::vector<double>{1, -1, -1, 2}));
}

TEST(DiagonalizeTest, OnlyVectorsAreAccepted) {
    EXPECT_TRUE(test::throwsWithHeadline<IncompatibleMatriciesException>(
        [] { diagonalize(Matrix<double>(2, 2), 0.0, 2, 2); }, "IncompatibleMatriciesException: "));
    // A matrix of 0 x 0 is refused, unlike the 1 x 0 matrix in the next test, which still counts
    // as a vector.
    EXPECT_THROW(diagonalize(Matrix<double>(), 0.0, 2, 2), IncompatibleMatriciesException);
}

TEST(DiagonalizeTest, VectorWithoutElementsLeavesTheFill) {
    // One row but no column: there is nothing to place, although the longer side is 1.
    EXPECT_EQ(elements(diagonalize(Matrix<double>(1, 0), 4.0, 2, 2)),
              (std::vector<double>{4, 4, 4, 4}));
}

}  // namespace
}  // namespace vexa
