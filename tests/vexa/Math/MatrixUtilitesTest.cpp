// Tests of the table functions: blocks of rows, stacking a list of matrices, and ordering
// rows by a numeric key held as text.
#include "vexa/Math/MatrixUtilites.h"

#include <functional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "support/MatrixFixtures.h"
#include "support/TestSupport.h"

namespace vexa {
namespace {

using test::counting;

/// A text table from its rows.
Matrix<RString> table(const std::vector<std::vector<RString>>& rows) {
    // The width comes from the first row, and the check for an empty list keeps rows[0] from being
    // read when there is none, which gives a 0 by 0 table.
    Matrix<RString> m(rows.size(), rows.empty() ? 0 : rows[0].size());
    for (SizeType i = 0; i < rows.size(); ++i) m.importDataRow(i, rows[i].begin(), rows[i].end());
    return m;
}

// Copies the cells from top to bottom, so that one comparison checks the order of all rows.
std::vector<RString> column(const Matrix<RString>& m, SizeType col) {
    return {m.beginCol(col), m.endCol(col)};
}

TEST(SplitMatrixByRowTest, CutsBlocksWithAShorterLastOne) {
    const std::vector<Matrix<double>> blocks = splitMatrixByRow(counting(5, 2), 2);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].rows(), 2u);
    EXPECT_EQ(blocks[1].rows(), 2u);
    EXPECT_EQ(blocks[2].rows(), 1u);
    // counting fills row by row from 0, so the fifth row holds 8 and 9 and becomes row 0 of the
    // last block.
    EXPECT_EQ(blocks[2](0, 1), 9.0);
    // No rows give an empty list, not a list with one empty block.
    EXPECT_TRUE(splitMatrixByRow(Matrix<double>(0, 3), 2).empty());
}

TEST(SplitMatrixByRowTest, BlocksOfNoRowsAreRefused) {
    EXPECT_THROW(splitMatrixByRow(counting(2, 2), 0), IllegalArgumentException);
}

TEST(AugmentMatriciesByRowTest, StacksAndPadsNarrowerMatrices) {
    std::vector<Matrix<RString>> parts{table({{"a", "b", "c"}}), table({{"d", "e"}, {"f", "g"}})};
    const Matrix<RString> m = augmentMatriciesByRow(get_Iterator(parts));
    ASSERT_EQ(m.rows(), 3u);
    ASSERT_EQ(m.cols(), 3u);
    EXPECT_EQ(m(0, 2), "c");
    EXPECT_EQ(m(1, 0), "d");
    EXPECT_EQ(m(2, 1), "g");
    // The second matrix has two columns and the result three, so its rows end in an empty text.
    EXPECT_EQ(m(1, 2), "");
    EXPECT_EQ(m(2, 2), "");
}

TEST(AugmentMatriciesByRowTest, StacksFromTheCursorOn) {
    std::vector<Matrix<double>> parts{counting(1, 2), counting(2, 2), counting(1, 3)};
    // The iterator is const, yet both the increment and the stacking move its cursor.
    const auto it = get_Iterator(parts);
    it++;
    const Matrix<double> m = augmentMatriciesByRow(it);
    // Only the second and third matrix, each once.
    ASSERT_EQ(m.rows(), 3u);
    ASSERT_EQ(m.cols(), 3u);
    // {0, 1} and {0, 1, 2, 3} are two wide, so each of their rows gains a 0 to reach the width of
    // {0, 1, 2}.
    EXPECT_EQ(std::vector<double>(m.begin(), m.end()),
              (std::vector<double>{0, 1, 0, 2, 3, 0, 0, 1, 2}));
    // Stacking uses up the caller's own iterator, so a second call would need a new one.
    EXPECT_FALSE(it.hasNext());
}

TEST(AugmentMatriciesByRowTest, NothingToStackGivesAnEmptyMatrix) {
    std::vector<Matrix<double>> none;
    EXPECT_TRUE(augmentMatriciesByRow(get_Iterator(none)).empty());
}

TEST(SortMatrixByRowTest, OrdersByTheNumberNotTheText) {
    const Matrix<RString> m = table({{"x", "10"}, {"y", "9"}, {"z", "11"}});
    const Matrix<RString> sorted = sortMatrixByRow<long>(m, 1, std::less<long>());
    // As text, "9" would come after "10" and "11".
    EXPECT_EQ(column(sorted, 1), (std::vector<RString>{"9", "10", "11"}));
    // Whole rows move with their key, so the letters follow the numbers.
    EXPECT_EQ(column(sorted, 0), (std::vector<RString>{"y", "x", "z"}));
    const Matrix<RString> down = sortMatrixByRow<long>(m, 1, std::greater<long>());
    EXPECT_EQ(column(down, 1), (std::vector<RString>{"11", "10", "9"}));
}

TEST(SortMatrixByRowTest, RowsWithEqualKeysKeepTheirOrder) {
    const Matrix<RString> m = table({{"N", "2"}, {"CA", "1"}, {"C", "2"}, {"O", "1"}, {"CB", "2"}});
    // Without a comparator the order is ascending. Key 1 is held by CA then O, key 2 by N, C, CB,
    // and each run stays as it was in the input.
    const Matrix<RString> sorted = sortMatrixByRow<long>(m, 1);
    EXPECT_EQ(column(sorted, 0), (std::vector<RString>{"CA", "O", "N", "C", "CB"}));
}

TEST(SortMatrixByRowTest, KeyThatIsNotANumberOrPastTheEndThrows) {
    const Matrix<RString> m = table({{"a", "3"}, {"b", "x"}});
    EXPECT_THROW(sortMatrixByRow<long>(m, 1), std::invalid_argument);
    // The table has columns 0 and 1, so 2 is the first index out of range.
    EXPECT_THROW(sortMatrixByRow<long>(m, 2), IndexOutOfBoundsException);
}

TEST(CompareMatriciesTest, ComparesTheKeyCells) {
    const Matrix<RString> a = table({{"1", "0x10"}});
    const Matrix<RString> b = table({{"2", "9"}});
    // The arguments are the row and then the column of the key cell, here "1" against "2".
    const CompareMatricies<long> byFirst(0, 0);
    EXPECT_TRUE(byFirst(a, b));
    EXPECT_FALSE(byFirst.compare(b, a));
    // Keys read as long take the hexadecimal prefix: 16 > 9.
    const CompareMatricies<long, std::less<long>> bySecond(0, 1, std::less<long>());
    // Reading "0x10" only up to the x would give 0, and 9 < 0 would fail here.
    EXPECT_TRUE(bySecond(b, a));
    // Both tables have a single row, so row 1 is missing although column 0 exists. The constructor
    // accepts it, and the comparison throws.
    const CompareMatricies<long> pastTheEnd(1, 0);
    EXPECT_THROW(pastTheEnd(a, b), IndexOutOfBoundsException);
}

}  // namespace
}  // namespace vexa
