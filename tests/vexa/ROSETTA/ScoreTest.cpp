// Rosetta score files without a header or with the header in the fixed column order, and the
// records that cannot be read: skipped with a warning naming their line, the rest read; files
// without any "SCORE:" line; and the join of a structure's name with its record.
#include "vexa/ROSETTA/Score.h"

#include <cctype>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vexa {
namespace ROSETTA {
namespace {

// The header of old score files: the twenty terms in the fixed order.
constexpr const char* c_header =
    "SCORE: total_score dslf_ca_dih dslf_cs_ang dslf_ss_dih dslf_ss_dst fa_atr fa_dun "
    "fa_intra_rep fa_pair fa_rep fa_sol hbond_bb_sc hbond_lr_bb hbond_sc hbond_sr_bb omega "
    "p_aa_pp pro_close rama ref description\n";

// Writes `total`, nineteen set values and `name`, so the line has 21 fields after its prefix, as
// the fixed order wants. Counting the total as field 0, -120.5 is field 5 (fa_atr), 30.25 field 6
// (fa_dun), 12.0 field 9 (fa_rep) and 8.0 field 19 (ref). The tests rely on these places, so a
// value moved here must be moved there too.
std::string record(const std::string& total, const std::string& name) {
    return "SCORE: " + total +
           " 0.0 0.0 0.0 0.0 -120.5 30.25 0.5 -4.0 12.0 60.0 -1.0 -2.0 -3.0 -4.5 1.5 -2.5 0.25 "
           "-5.0 8.0 " +
           name + "\n";
}

TEST(ReadNextScoreTest, ReadsEveryTermAndTheDescription) {
    // The SEQUENCE: line and the header come before the record, so the first call has to pass over
    // both to reach the values.
    std::istringstream in(std::string("SEQUENCE: MKV\n") + c_header + record("-301.75", "model_1"));
    Score s = readNextScore(in);
    EXPECT_DOUBLE_EQ(s.total_score, -301.75);
    EXPECT_DOUBLE_EQ(s.fa_atr, -120.5);
    EXPECT_DOUBLE_EQ(s.fa_dun, 30.25);
    EXPECT_DOUBLE_EQ(s.rama, -5.0);
    EXPECT_DOUBLE_EQ(s.ref, 8.0);
    EXPECT_EQ(s.description, "model_1");
    // The stream is used up by now. No exception tells this: the result itself does, with NaN
    // terms and a set text for the description, and a caller that loops over readNextScore() has
    // to test for it.
    Score none = readNextScore(in);
    EXPECT_TRUE(std::isnan(none.total_score));
    EXPECT_TRUE(std::isnan(none.ref));
    EXPECT_EQ(none.description, "No Score Found");
}

TEST(ReadAllScoresTest, ReadsRecordsInFileOrderAcrossHeaders) {
    // A header stands again between the second and the third record, as in files joined end to
    // end. It must neither end the reading nor come out as a record.
    std::string text = std::string(c_header) + record("-1", "a") + record("-2", "b") + c_header +
                       record("-3", "c");
    std::istringstream in(text);
    std::vector<Score> all = readAllScores(in);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].description, "a");
    EXPECT_EQ(all[1].description, "b");
    EXPECT_EQ(all[2].description, "c");
    EXPECT_DOUBLE_EQ(all[2].total_score, -3.0);
}

TEST(ReadAllScoresTest, RecordSplitOverLinesReadsAlike) {
    std::string one = record("-7.5", "split");
    std::string split = one;
    // Turning each blank into a line end puts the prefix and the 21 fields on lines of their own.
    // The record must still be gathered into one, so a line end inside a record counts as a blank
    // as long as no new "SCORE:" begins.
    for (char& c : split) {
        if (c == ' ') c = '\n';
    }
    std::istringstream a(one), b(split);
    std::vector<Score> x = readAllScores(a), y = readAllScores(b);
    ASSERT_EQ(x.size(), 1u);
    ASSERT_EQ(y.size(), 1u);
    EXPECT_EQ(y[0].description, "split");
    EXPECT_DOUBLE_EQ(y[0].fa_sol, x[0].fa_sol);
}

TEST(ReadAllScoresTest, TrailingHeaderEmptyFileAndNanTotals) {
    // The last header has no record after it and must not add an empty one to the result.
    std::istringstream trailing(std::string(c_header) + record("-1", "a") + c_header);
    EXPECT_EQ(readAllScores(trailing).size(), 1u);
    std::istringstream empty("");
    EXPECT_TRUE(readAllScores(empty).empty());
    std::istringstream noRecords("just some words\nand lines\n");
    EXPECT_TRUE(readAllScores(noRecords).empty());
    // A total of "nan" leaves the record out of the list, while the record after it is still read.
    // A NaN total is also what readNextScore() gives when there is no record at all.
    std::istringstream nan(record("nan", "x") + record("-2", "y"));
    std::vector<Score> kept = readAllScores(nan);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].description, "y");
}

// The record's fields with the one at `k` (0 is the total) replaced by `word`.
std::string withField(std::size_t k, const std::string& word, const std::string& name) {
    // Reading by words drops the line end and any doubled blanks, so `name` must hold no blank
    // itself or the fields after it would shift.
    std::istringstream words(record("-2", name));
    std::vector<std::string> fields;
    std::string w;
    while (words >> w) fields.push_back(w);
    // fields[0] is the "SCORE:" prefix, so field k stands at k + 1: k = 5 replaces fields[6], the
    // -120.5 of fa_atr. The record gives 22 words, so k may go up to 20, which is the name.
    fields[k + 1] = word;
    std::string line;
    // The line is still empty for the prefix alone, which therefore gets no blank before it;
    // "SCORE:" has to stay at the start of the line.
    for (const std::string& f : fields) line += (line.empty() ? "" : " ") + f;
    return line + "\n";
}

// A readable record "a", then a bad one, then a readable "c".
struct BadRecordCase {
    const char* label;
    // The whole file, with the bad record between the two good ones.
    std::string text;
    // What the warning says after the name of the source and before its line end, beginning with
    // the line number.
    const char* warning;
};
// GoogleTest finds this overload by the argument's type and shows the label for a parameter, not
// the bytes of the struct.
void PrintTo(const BadRecordCase& c, std::ostream* os) { *os << c.label; }

std::string fixedOrder(const std::string& bad) {
    return record("-1", "a") + bad + record("-3", "c");
}

// A header of four columns, among them rmsd, whose values the reader does not take. A record below
// it is counted against these four and not against the 21 of the fixed order.
constexpr const char* c_shortHeader = "SCORE: total_score fa_atr rmsd description\n";
std::string underHeader(const std::string& bad) {
    return std::string(c_shortHeader) + "SCORE: -1 -2 0.5 a\n" + bad + "SCORE: -3 -4 0.7 c\n";
}

class BadRecordTest : public ::testing::TestWithParam<BadRecordCase> {};

TEST_P(BadRecordTest, IsSkippedWithItsLineNamedAndTheNextRecordIsRead) {
    std::istringstream in(GetParam().text);
    std::ostringstream warnings;
    // This overload takes the stream for the warnings and the name under which they speak of the
    // source.
    std::vector<Score> all = readAllScores(in, warnings, "score.sc");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].description, "a");
    EXPECT_EQ(all[1].description, "c");
    EXPECT_DOUBLE_EQ(all[1].total_score, -3.0);
    // The whole text is compared, so a second warning for the same record, or one for a good
    // neighbour, fails the test as well.
    EXPECT_EQ(warnings.str(), std::string(">>WARNING: score.sc, ") + GetParam().warning + "\n");
}

// The number of fields is judged before their text: "-4 1 2 oops 4" is reported as 5 fields and
// its "oops" is not mentioned. 1e999 is above the largest double, about 1.8e308, and 1e-400 below
// the smallest, about 4.9e-324; both are refused and do not become infinity or 0. A record of 20
// fields is short by its description and must not borrow the "SCORE:" of the next line for it. The
// last case shows that the total may also stand under the column name "score".
INSTANTIATE_TEST_SUITE_P(
    Cases, BadRecordTest,
    ::testing::Values(
        BadRecordCase{"dashAmongTerms", fixedOrder(withField(5, "-", "b")),
                      "line 2: fa_atr \"-\" is not a number; record skipped"},
        BadRecordCase{"wordAmongTerms", fixedOrder(withField(3, "oops", "b")),
                      "line 2: dslf_ss_dih \"oops\" is not a number; record skipped"},
        BadRecordCase{"wordForTheTotal", fixedOrder(withField(0, "abc", "b")),
                      "line 2: total_score \"abc\" is not a number; record skipped"},
        BadRecordCase{"overflow", fixedOrder(withField(9, "1e999", "b")),
                      "line 2: fa_rep \"1e999\" is out of the range of numbers; record skipped"},
        BadRecordCase{"underflow", fixedOrder(withField(19, "1e-400", "b")),
                      "line 2: ref \"1e-400\" is out of the range of numbers; record skipped"},
        BadRecordCase{"noDescriptionDoesNotTakeTheNextRecord",
                      fixedOrder("SCORE: -2 0 0 0 0 -120.5 30.25 0.5 -4 12 60 -1 -2 -3 -4.5 1.5 "
                                 "-2.5 0.25 -5 8\n"),
                      "line 2: record has 20 fields, fewer than the 21 of the fixed order (20 "
                      "terms and the description); record skipped"},
        BadRecordCase{"tooFewTerms", fixedOrder("SCORE: -4 1 2 oops 4\n"),
                      "line 2: record has 5 fields, fewer than the 21 of the fixed order (20 "
                      "terms and the description); record skipped"},
        BadRecordCase{"tooManyFieldsWithoutHeader",
                      fixedOrder("SCORE: -2 0 0 0 0 -120.5 30.25 0.5 -4 12 60 -1 -2 -3 -4.5 1.5 "
                                 "-2.5 0.25 -5 8 0.75 b\n"),
                      "line 2: record has 22 fields, more than the 21 of the fixed order (20 "
                      "terms and the description); record skipped"},
        BadRecordCase{"headerTooFewFields", underHeader("SCORE: -2 -3 b\n"),
                      "line 3: record has 3 fields, its header (line 1) has 4; record skipped"},
        BadRecordCase{"headerTooManyFields", underHeader("SCORE: -2 -3 0.1 extra b\n"),
                      "line 3: record has 5 fields, its header (line 1) has 4; record skipped"},
        BadRecordCase{"headerWordInANamedTerm", underHeader("SCORE: -2 n/a 0.1 b\n"),
                      "line 3: fa_atr \"n/a\" is not a number; record skipped"},
        BadRecordCase{"silentHeaderDashForTheTotal",
                      "SCORE: score fa_atr description\nSCORE: -1 -2 a\nSCORE: - -3 b\n"
                      "SCORE: -3 -4 c\n",
                      "line 3: score \"-\" is not a number; record skipped"}));

TEST(UnreadColumnTest, WordInAColumnThatIsNotReadDoesNotMatter) {
    // The "n/a" stands in the rmsd column. All three records are kept and nothing is said, whereas
    // the same word under fa_atr costs a record in the cases above.
    std::istringstream in(underHeader("SCORE: -2 -3 n/a b\n"));
    std::ostringstream warnings;
    EXPECT_EQ(readAllScores(in, warnings).size(), 3u);
    EXPECT_EQ(warnings.str(), "");
}

TEST(NumberTextTest, NanAndInfinityAreNumbers) {
    // The written words inf and nan are accepted, unlike 1e999, which only overflows to infinity.
    // Fields 0, 5 and 9 are the total, fa_atr and fa_rep.
    std::istringstream in(withField(0, "inf", "x") + withField(5, "nan", "y") +
                          withField(9, "-inf", "z"));
    std::ostringstream warnings;
    std::vector<Score> all = readAllScores(in, warnings);
    EXPECT_EQ(warnings.str(), "");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(std::isinf(all[0].total_score));
    EXPECT_TRUE(std::isnan(all[1].fa_atr));
    // The neighbour of the nan keeps its value, so the word used up exactly one field.
    EXPECT_DOUBLE_EQ(all[1].fa_dun, 30.25);
    EXPECT_TRUE(std::isinf(all[2].fa_rep));
    EXPECT_LT(all[2].fa_rep, 0.0);
}

TEST(NumberTextTest, WindowsLineEndsAreWhiteSpace) {
    // The header has a blank before its "\r". Were "\r" no blank, it would count as a fourth
    // column and the record of three fields would be refused; the name would also come out with
    // "\r" at its end.
    std::istringstream in(
        "SEQUENCE: \r\nSCORE: total_score fa_atr description \r\n"
        "SCORE: -1.5 -2.5 model_1\r\n");
    std::ostringstream warnings;
    std::vector<Score> all = readAllScores(in, warnings);
    EXPECT_EQ(warnings.str(), "");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].description, "model_1");
}

TEST(NumberTextTest, FieldsAreSplitAtTheBlanksOfTheCLocaleOnly) {
    // Every blank of std::isspace in the "C" locale separates fields; the bytes that are blanks
    // in other locales (no-break space, next line) and the other control characters do not.
    for (unsigned c = 1; c < 256; ++c) {
        // A line end cannot stand within a line, so it is left out. Byte 0 is not tried either, as
        // the loop begins at 1.
        if (c == '\n') continue;
        const std::string sep(1, static_cast<char>(c));
        // The byte is put in two places. If it separates, the fields are -1.5, -2.5, model and 1,
        // four under a header of three columns; if not, the two numbers stay joined and so do the
        // two parts of the name.
        std::istringstream in("SCORE: total_score fa_atr description\nSCORE: -1.5" + sep +
                              "-2.5 model" + sep + "1\n");
        std::ostringstream warnings;
        const std::vector<Score> all = readAllScores(in, warnings);
        if (std::isspace(static_cast<int>(c))) {
            // Four fields for three columns: the record is skipped.
            EXPECT_TRUE(all.empty()) << "byte " << c;
            EXPECT_NE(warnings.str().find("record has 4 fields"), std::string::npos) << c;
        } else {
            // "-1.5<c>-2.5" is one field that is no number (or a number read to its end by
            // the conversion's own rules): either way the record is not split there.
            EXPECT_EQ(warnings.str().find("record has 4 fields"), std::string::npos) << c;
        }
    }
}

TEST(DuplicateNameTest, BothRecordsComeInFileOrderSoTheLaterOneCounts) {
    // The driver keeps the last value of a name; a skipped later record leaves the earlier.
    std::istringstream in(record("-1", "same") + record("-2", "other") + record("-3", "same") +
                          withField(0, "-", "same"));
    // Four records share two names. The fourth has "-" for its total, is skipped with a warning,
    // and so cannot replace the -3 of the third.
    std::ostringstream warnings;
    std::vector<Score> all = readAllScores(in, warnings);
    std::map<std::string, double> table;
    // Assigning by name overwrites, so "same" goes from -1 to -3. A change in the order of the
    // returned records would change which score wins.
    for (const Score& s : all) table[s.description] = s.total_score;
    EXPECT_EQ(all.size(), 3u);
    EXPECT_DOUBLE_EQ(table.at("same"), -3.0);
    EXPECT_NE(warnings.str().find("line 4"), std::string::npos);
}

TEST(OtherOrderWithoutHeaderTest, RecordsOf29FieldsAreEachSkippedNotNamedByANumber) {
    // An old file of another order: 28 numbers and the name. Read in the fixed order, field
    // 21 (a number) would name every record and the real names would get no score.
    std::string text;
    for (const char* name : {"S_0001", "S_0002", "S_0003"}) {
        text += "SCORE:";
        // One total and 27 zeros, padded with several blanks like columns of fixed width; the name
        // makes the 29th field.
        for (int k = 0; k < 28; ++k) text += k == 0 ? "  -98.250" : "      0.000";
        text += std::string(" ") + name + "\n";
    }
    text += record("-4", "S_0004");
    std::istringstream in(text);
    std::ostringstream warnings;
    const std::vector<Score> all = readAllScores(in, warnings, "old.sc");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].description, "S_0004");
    std::string expected;
    for (int line = 1; line <= 3; ++line) {
        expected += ">>WARNING: old.sc, line " + std::to_string(line) +
                    ": record has 29 fields, more than the 21 of the fixed order (20 terms and "
                    "the description); record skipped\n";
    }
    EXPECT_EQ(warnings.str(), expected);
}

TEST(WithoutRecordLinesTest, FileWithoutAnyScoreLineIsSaidOnce) {
    // A table written without the prefix, an empty file, and a file of other lines.
    const std::string bare =
        "total_score fa_atr description\n-1.5 -2.5 S_0001\n-3.5 -4.5 S_0002\n-5.5 -6.5 S_0003\n";
    // The source is followed by a colon and no line number, because the message is about the whole
    // file.
    const std::string said =
        ">>WARNING: t.sc: no line begins with \"SCORE:\", so no score was read; a table of "
        "scores needs \"SCORE:\" at the start of each line, its header's included\n";
    for (const std::string& text : {bare, std::string(), std::string("SEQUENCE: GGG\n")}) {
        // Two streams over the same text, since each reader uses up its own. The reader of whole
        // records and the reader of one column must say the same words.
        std::istringstream all(text), column(text);
        std::ostringstream a, c;
        EXPECT_TRUE(readAllScores(all, a, "t.sc").empty());
        EXPECT_TRUE(readScoreColumn(column, "fa_atr", c, "t.sc").empty());
        EXPECT_EQ(a.str(), said) << text;
        EXPECT_EQ(c.str(), said) << text;
    }
    // One "SCORE:" line, even a header without records, is a score file.
    std::istringstream headerOnly(c_header);
    std::ostringstream none;
    EXPECT_TRUE(readAllScores(headerOnly, none, "t.sc").empty());
    EXPECT_EQ(none.str(), "");
}

// Which record a structure's name joins.
struct JoinCase {
    const char* label;
    // The order matters: when one name is given twice, the later score is the one kept.
    std::vector<std::pair<std::string, double>> records;  // in file order
    const char* name;
    ScoreJoin::Match match;
    double value;  // EXACT or SUFFIXED
    // How many records share the name but for their suffix; it is compared for AMBIGUOUS alone, so
    // the numbers in the other cases have no effect.
    SizeType candidates;
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.label; }

class ScoreJoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(ScoreJoinTest, NameJoinsItsRecordOrTheOneRecordWithAModelSuffix) {
    const JoinCase& c = GetParam();
    ScoreJoin join;
    for (const auto& r : c.records) join.add(r.first, r.second);
    const ScoreJoin::Found found = join.find(c.name);
    EXPECT_EQ(found.match, c.match);
    // A name that joins no record, or could join several, gives NaN. A caller that overlooks
    // `match` then does not take 0 for a real score.
    if (c.match == ScoreJoin::Match::EXACT || c.match == ScoreJoin::Match::SUFFIXED) {
        EXPECT_DOUBLE_EQ(found.value, c.value);
    } else {
        EXPECT_TRUE(std::isnan(found.value));
    }
    if (c.match == ScoreJoin::Match::AMBIGUOUS) {
        EXPECT_EQ(found.candidates, c.candidates);
    }
}

using M = ScoreJoin::Match;
// A suffix is an underscore and exactly four digits at the end of the record's name. Three or five
// digits, a letter among them or a hyphen do not count, and only one suffix is taken off:
// S_0001_0001_0001 joins S_0001_0001 but not S_0001. An exact name wins wherever it stands in the
// list. Two different suffixed names join none, with 2 candidates, while one such name given twice
// is a single candidate with its later score, -4. The suffix belongs to the record, so a longer
// structure name does not join a shorter record.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreJoinTest,
    ::testing::Values(JoinCase{"exact", {{"S_0001", -1}}, "S_0001", M::EXACT, -1, 1},
                      JoinCase{"oneSuffixed",
                               {{"S_0001_0001", -2}, {"S_0002_0001", -5}},
                               "S_0001",
                               M::SUFFIXED,
                               -2,
                               1},
                      JoinCase{"exactWinsOverSuffixed",
                               {{"S_0001_0001", -2}, {"S_0001", -1}},
                               "S_0001",
                               M::EXACT,
                               -1,
                               1},
                      JoinCase{"twoSuffixedJoinNone",
                               {{"S_0001_0001", -2}, {"S_0001_0002", -3}},
                               "S_0001",
                               M::AMBIGUOUS,
                               0,
                               2},
                      JoinCase{"exactWinsOverTwoSuffixed",
                               {{"S_0001_0001", -2}, {"S_0001", -1}, {"S_0001_0002", -3}},
                               "S_0001",
                               M::EXACT,
                               -1,
                               1},
                      JoinCase{"oneSuffixedRecordGivenTwiceKeepsItsLaterScore",
                               {{"S_0001_0001", -2}, {"S_0001_0001", -4}},
                               "S_0001",
                               M::SUFFIXED,
                               -4,
                               1},
                      JoinCase{"threeDigits", {{"S_0001_001", -2}}, "S_0001", M::NONE, 0, 0},
                      JoinCase{"fiveDigits", {{"S_0001_00001", -2}}, "S_0001", M::NONE, 0, 0},
                      JoinCase{"notDigits", {{"S_0001_00a1", -2}}, "S_0001", M::NONE, 0, 0},
                      JoinCase{"noUnderscore", {{"S_0001-0001", -2}}, "S_0001", M::NONE, 0, 0},
                      JoinCase{
                          "oneSuffixOnly", {{"S_0001_0001_0001", -2}}, "S_0001", M::NONE, 0, 0},
                      JoinCase{"suffixedOfASuffixedName",
                               {{"S_0001_0001_0001", -2}},
                               "S_0001_0001",
                               M::SUFFIXED,
                               -2,
                               1},
                      JoinCase{"nameIsLonger", {{"S_0001", -1}}, "S_0001_0001", M::NONE, 0, 0}));

}  // namespace
}  // namespace ROSETTA
}  // namespace vexa
