// Delimited and fixed-width text tables: block-wise reading, line reading, writing with the
// stream's number format, and cutting fixed-width records.
#include "vexa/InputOutput/IOUtilities.h"

#include <limits>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "vexa/InputOutput/IOManipulations.h"

namespace vexa {
namespace {

// Runs the delimited and fixed-width text routines on in-memory string streams, so each expected
// value stands beside the text it comes from. The readers work from the stream's current position,
// and several tests call them repeatedly on one stream to check where each call stops.
// readCommaBlock holds the common settings and expectMatrix compares shape before elements; tests
// that need another delimiter, fill value or treatment of empty fields call readDSV directly. The
// writers are checked against exact text, and by reading their output back.
Matrix<double> readCommaBlock(std::istream& in) {
    return readDSV<double>(in, ",", /*ch=*/true, /*allowRep=*/false, 0.0);
}

// Element i of the list belongs to row i / cols and column i % cols: with 3 columns, i = 4 is m(1,
// 1). The loop runs over the list, so pass rows * cols values to have every element compared. A
// failed ASSERT leaves only this helper, before any element is accessed; the calling test goes on.
void expectMatrix(const Matrix<double>& m, SizeType rows, SizeType cols,
                  const std::vector<double>& rowMajor) {
    ASSERT_EQ(m.rows(), rows);
    ASSERT_EQ(m.cols(), cols);
    for (SizeType i = 0; i < rowMajor.size(); ++i) {
        EXPECT_EQ(m(i / cols, i % cols), rowMajor[i]) << "element " << i;
    }
}

// --- readDSV ---------------------------------------------------------------------------------

TEST(ReadDSVTest, ConsecutiveCallsReadConsecutiveBlocksAndPadShortRows) {
    // The empty line after "4,5" ends the first block, and the second call starts at "7". Each
    // block has its own width, so 7 comes back as 1 x 1 and is not padded to 3 columns.
    std::istringstream in("1,2,3\n4,5\n\n7\n");
    expectMatrix(readCommaBlock(in), 2, 3, {1, 2, 3, 4, 5, 0});
    expectMatrix(readCommaBlock(in), 1, 1, {7});
    // Nothing is left: the block is empty.
    Matrix<double> rest = readCommaBlock(in);
    EXPECT_EQ(rest.rows(), 0u);
    EXPECT_EQ(rest.cols(), 0u);
}

TEST(ReadDSVTest, PadsWithTheGivenFillValue) {
    // The short row comes first, so the width of 3 is known only after the second line, and row 0
    // must still be padded to it.
    std::istringstream in("1\n2,3,4\n");
    expectMatrix(readDSV<double>(in, ",", true, false, -1.5), 2, 3, {1, -1.5, -1.5, 2, 3, 4});
}

TEST(ReadDSVTest, BlockWithoutFinalLineEndEndsAtTheEndOfTheStream) {
    std::istringstream in("1,2\n3,4");
    expectMatrix(readCommaBlock(in), 2, 2, {1, 2, 3, 4});
}

TEST(ReadDSVTest, EmptyStreamGivesAnEmptyMatrix) {
    std::istringstream in("");
    Matrix<double> m = readCommaBlock(in);
    EXPECT_EQ(m.rows(), 0u);
    EXPECT_EQ(m.cols(), 0u);
}

TEST(ReadDSVTest, EmptyFieldsAreDroppedOrKeptAsZero) {
    std::istringstream dropped("1,,2\n");
    // With allowRep false the two adjacent commas act as one separator, which leaves two fields.
    expectMatrix(readCommaBlock(dropped), 1, 2, {1, 2});
    std::istringstream kept("1,,2\n");
    // The fill value 9.0 differs from 0 on purpose: it shows that an empty field reads as 0 and is
    // not treated as a missing one.
    expectMatrix(readDSV<double>(kept, ",", true, /*allowRep=*/true, 9.0), 1, 3, {1, 0, 2});
}

TEST(ReadDSVTest, AnyCharacterOfTheDelimiterSeparatesWhenCharacterWise) {
    std::istringstream in("1;2,3\n");
    expectMatrix(readDSV<double>(in, ",;", /*ch=*/true, false, 0.0), 1, 3, {1, 2, 3});
}

TEST(ReadDSVTest, WholeStringDelimiter) {
    std::istringstream in("1::2::3\n");
    expectMatrix(readDSV<double>(in, "::", /*ch=*/false, false, 0.0), 1, 3, {1, 2, 3});
}

TEST(ReadDSVTest, FieldThatIsNotANumberThrowsTheConversionError) {
    std::istringstream in("1,2\n1.5,abc\n");
    try {
        readCommaBlock(in);
        FAIL() << "did not throw";
    } catch (const std::invalid_argument& e) {
        // The standard leaves the wording of what() to the library; libstdc++ uses the bare
        // function name, so this check depends on the library in use.
        EXPECT_STREQ(e.what(), "stod");
    }
}

TEST(ReadDSVTest, BlankLineDoesNotEndABlockAndFailsAsANumber) {
    // The middle line holds one space. It is therefore not empty, does not separate blocks, and
    // its only field has no digits to convert.
    std::istringstream in("1,2\n \n3,4\n");
    EXPECT_THROW(readCommaBlock(in), std::invalid_argument);
}

TEST(ReadDSVTest, ValueOutOfRangeThrowsOutOfRange) {
    // The largest double is about 1.8e308, so 1e999 is well-formed but cannot be represented. That
    // gives a different exception type from text that is no number.
    std::istringstream in("1e999\n");
    EXPECT_THROW(readCommaBlock(in), std::out_of_range);
}

TEST(ReadDSVTest, CarriageReturnIsTrailingTextOfTheLastField) {
    // The last fields are "2\r" and "3\r". Conversion takes the leading number and ignores what
    // follows it, and the one-field second row is then padded with 0.
    std::istringstream in("1,2\r\n3\r\n");
    expectMatrix(readCommaBlock(in), 2, 2, {1, 2, 3, 0});
}

TEST(ReadDSVTest, CarriageReturnAloneIsNotAnEmptyLine) {
    // A Windows line end makes the separating line "\r", which is not a number.
    std::istringstream in("1\r\n\r\n2\r\n");
    EXPECT_THROW(readCommaBlock(in), std::invalid_argument);
}

// --- readDSVLine -----------------------------------------------------------------------------

TEST(ReadDSVLineTest, KeepsEmptyFieldsAsZero) {
    std::istringstream in("1,,2\n");
    EXPECT_EQ(readDSVLine<double>(in, ",", false), (std::vector<double>{1, 0, 2}));
}

TEST(ReadDSVLineTest, ReadsOneLineAtATime) {
    std::istringstream in("2\t3\n4\t5\t6\n");
    // Each call may choose its own value type, and lines are not padded to a common width: two
    // values here, three from the next line.
    EXPECT_EQ(readDSVLine<unsigned long>(in, "\t", false), (std::vector<unsigned long>{2, 3}));
    EXPECT_EQ(readDSVLine<double>(in, "\t", false), (std::vector<double>{4, 5, 6}));
}

TEST(ReadDSVLineTest, EmptyLineGivesOneZero) {
    std::istringstream in("\n5\n");
    // An empty line counts as one empty field, hence a single 0. Callers can tell it from the end
    // of input, which gives an empty vector.
    EXPECT_EQ(readDSVLine<double>(in, ",", false), (std::vector<double>{0}));
    EXPECT_EQ(readDSVLine<double>(in, ",", false), (std::vector<double>{5}));
}

TEST(ReadDSVLineTest, EndOfInputGivesNoValues) {
    // After the last line end nothing is left: that must not read as a line holding a 0.
    std::istringstream in("5\n");
    EXPECT_EQ(readDSVLine<double>(in, ",", false), (std::vector<double>{5}));
    EXPECT_TRUE(readDSVLine<double>(in, ",", false).empty());
    // Asked again once the input is exhausted, the result must stay empty, so a loop that reads
    // until it gets no values ends reliably.
    EXPECT_TRUE(readDSVLine<double>(in, ",", false).empty());
}

TEST(ReadDSVLineTest, FieldThatIsNotANumberThrows) {
    std::istringstream in("1,x\n");
    EXPECT_THROW(readDSVLine<double>(in, ",", false), std::invalid_argument);
}

// --- writing ---------------------------------------------------------------------------------

TEST(WriteDSVTest, LineUsesTheStreamsPrecisionAndNoLineEnd) {
    std::ostringstream out;
    // The precision has to be set before writing. The default notation drops trailing zeros, so
    // 2.5 stays "2.5" even at 18 digits.
    setDecimalPrecisionMax(out);
    const double values[] = {1, 2.5, -3};
    writeDSVLine(out, values, values + 3, ",");
    EXPECT_EQ(out.str(), "1,2.5,-3");
}

TEST(WriteDSVTest, EighteenDigitsReadBackToTheSameDouble) {
    std::ostringstream out;
    setDecimalPrecisionMax(out);
    // 17 significant digits identify any double, so 18 are enough. min() and max() are the normal
    // range's limits, where rounding in the text comes closest to leaving it.
    const double values[] = {0.1, 1.0 / 3.0, -2.0e-7, std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max()};
    writeDSVLine(out, values, values + 5, ",");
    std::istringstream in(out.str());
    std::vector<double> back = readDSVLine<double>(in, ",", false);
    ASSERT_EQ(back.size(), 5u);
    for (SizeType i = 0; i < 5; ++i) EXPECT_EQ(back[i], values[i]) << i;
}

TEST(WriteDSVTest, EmptyRangeWritesNothing) {
    std::ostringstream out;
    // A typed pointer is needed so the iterator type can be deduced; the range is empty because
    // both ends are equal, and nothing is dereferenced.
    const double* none = nullptr;
    writeDSVLine(out, none, none, ",");
    EXPECT_EQ(out.str(), "");
}

TEST(WriteDSVTest, TextIsWrittenWithoutQuoting) {
    std::ostringstream out;
    const RString cells[] = {"a,b", "", "c"};
    const RString* begin = cells;
    writeDSVLine(out, begin, begin + 3, ",");
    // The comma inside "a,b" is written as it stands, so these three cells would read back as four
    // fields. Callers must keep the delimiter out of their text.
    EXPECT_EQ(out.str(), "a,b,,c");
}

TEST(WriteDSVTest, MatrixWritesOneLineEndedByLineFeedPerRow) {
    Matrix<double> m(2, 2);
    m(0, 0) = 1;
    m(0, 1) = 2;
    m(1, 0) = 3.25;
    m(1, 1) = -4;
    std::ostringstream out;
    writeDSV(out, m, ",");
    EXPECT_EQ(out.str(), "1,2\n3.25,-4\n");
}

TEST(WriteDSVTest, TextMatrix) {
    Matrix<RString> m(1, 3);
    m(0, 0) = "name";
    m(0, 1) = "";
    m(0, 2) = "x";
    std::ostringstream out;
    writeDSV(out, m, ",");
    EXPECT_EQ(out.str(), "name,,x\n");
}

TEST(WriteDSVTest, MatrixWithoutRowsWritesNothing) {
    std::ostringstream out;
    writeDSV(out, Matrix<double>(), ",");
    writeDSV(out, Matrix<double>(0, 4), ",");
    EXPECT_EQ(out.str(), "");
}

TEST(WriteDSVTest, WrittenBlocksReadBackAsTheSameMatrices) {
    Matrix<double> a(2, 3);
    // The values run from 1/3 to 1/8. Those such as 1/3 and 1/7 have no finite decimal form, so
    // the round trip depends on the precision set below.
    for (SizeType i = 0; i < 6; ++i) a(i / 3, i % 3) = 1.0 / (static_cast<double>(i) + 3.0);
    Matrix<double> b(1, 1);
    b(0, 0) = -7.125;
    std::stringstream io;
    setDecimalPrecisionMax(io);
    writeDSV(io, a, ",");
    // This adds the empty line that ends the first block. Without it the row of b would join a and
    // be padded to three columns.
    io << "\n";
    writeDSV(io, b, ",");
    EXPECT_TRUE(readCommaBlock(io).equals(a));
    EXPECT_TRUE(readCommaBlock(io).equals(b));
}

// --- readFixedWidth --------------------------------------------------------------------------

struct FixedWidthCase {
    const char* label;
    const char* line;
    std::vector<RString> cells;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the label instead of the
// bytes of the struct.
void PrintTo(const FixedWidthCase& c, std::ostream* os) { *os << c.label; }

class ReadFixedWidthTest : public ::testing::TestWithParam<FixedWidthCase> {};

TEST_P(ReadFixedWidthTest, CutsTheLineIntoTrimmedFields) {
    // The cuts fall at characters 0-2, 3-4 and 5-8. "AB   X" gives "AB ", two blanks and "X",
    // which trim to "AB", "" and "X"; in "abcdefghiZZZ" the nine characters are used up before
    // ZZZ.
    const unsigned int widths[] = {3, 2, 4};
    std::vector<RString> lines{GetParam().line};
    Matrix<RString> m = readFixedWidth(lines.begin(), lines.end(), widths, widths + 3);
    ASSERT_EQ(m.rows(), 1u);
    ASSERT_EQ(m.cols(), 3u);
    for (SizeType c = 0; c < 3; ++c) EXPECT_EQ(m(0, c), GetParam().cells[c]) << "cell " << c;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFixedWidthTest,
    ::testing::Values(FixedWidthCase{"fieldCutWhereTheLineEnds", "ABCDEFG", {"ABC", "DE", "FG"}},
                      FixedWidthCase{"fieldsPastTheEndAreEmpty", "AB", {"AB", "", ""}},
                      FixedWidthCase{"blankFieldIsEmpty", "AB   X", {"AB", "", "X"}},
                      FixedWidthCase{
                          "charactersPastTheWidthsIgnored", "abcdefghiZZZ", {"abc", "de", "fghi"}},
                      FixedWidthCase{"carriageReturnTrimmed", "a  b \r", {"a", "b", ""}},
                      FixedWidthCase{"emptyLine", "", {"", "", ""}}));

// A plain TEST may share the name: the parameterised cases run as Cases/ReadFixedWidthTest, so a
// test filter needs to match both.
TEST(ReadFixedWidthTest, OneRowPerLineInOrder) {
    const unsigned int widths[] = {2, 2};
    std::vector<RString> lines{"aabb", "", "ccdd"};
    Matrix<RString> m = readFixedWidth(lines.begin(), lines.end(), widths, widths + 2);
    ASSERT_EQ(m.rows(), 3u);
    ASSERT_EQ(m.cols(), 2u);
    EXPECT_EQ(m(0, 1), "bb");
    EXPECT_EQ(m(1, 0), "");
    EXPECT_EQ(m(2, 0), "cc");
}

TEST(ReadFixedWidthTest, NoLinesGiveNoRows) {
    const unsigned int widths[] = {2, 2};
    std::vector<RString> lines;
    Matrix<RString> m = readFixedWidth(lines.begin(), lines.end(), widths, widths + 2);
    EXPECT_EQ(m.rows(), 0u);
}

// --- readLines, readIStream ------------------------------------------------------------------

TEST(ReadLinesTest, FinalLineEndGivesALastEmptyLine) {
    std::istringstream in("a\nb\n");
    // There is one line more than there are line feeds: two here give three lines, and an empty
    // stream still gives one.
    EXPECT_EQ(readLines(in), (std::vector<RString>{"a", "b", ""}));
}

TEST(ReadLinesTest, LastLineWithoutLineEnd) {
    std::istringstream in("a\n\nb");
    EXPECT_EQ(readLines(in), (std::vector<RString>{"a", "", "b"}));
}

TEST(ReadLinesTest, EmptyStreamGivesOneEmptyLine) {
    std::istringstream in("");
    EXPECT_EQ(readLines(in), (std::vector<RString>{""}));
}

TEST(ReadIStreamTest, ReturnsTheRestOfTheStreamWithLineEnds) {
    std::istringstream in("first\nsecond\r\n\nlast");
    std::string skipped;
    // Moves past "first" and its line feed, so the next call must return only what follows, with
    // the carriage return kept.
    std::getline(in, skipped);
    EXPECT_EQ(readIStream(in), "second\r\n\nlast");
    EXPECT_EQ(readIStream(in), "");
}

}  // namespace
}  // namespace vexa
