// Rosetta score files read word by word in the fixed column order.
#include "vexa/ROSETTA/Score.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace vexa {
namespace ROSETTA {
namespace {

// Header columns in the order the reader expects; the names themselves are never read.
constexpr const char* c_header =
    "SCORE: total_score dslf_ca_dih dslf_cs_ang dslf_ss_dih dslf_ss_dst fa_atr fa_dun "
    "fa_intra_rep fa_pair fa_rep fa_sol hbond_bb_sc hbond_lr_bb hbond_sc hbond_sr_bb omega "
    "p_aa_pp pro_close rama ref description\n";

std::string record(const std::string& total, const std::string& name) {
    return "SCORE: " + total +
           " 0.0 0.0 0.0 0.0 -120.5 30.25 0.5 -4.0 12.0 60.0 -1.0 -2.0 -3.0 -4.5 1.5 -2.5 0.25 "
           "-5.0 8.0 " +
           name + "\n";
}

TEST(ReadNextScoreTest, ReadsEveryTermAndTheDescription) {
    std::istringstream in(std::string("SEQUENCE: MKV\n") + c_header + record("-301.75", "model_1"));
    Score s = readNextScore(in);
    EXPECT_DOUBLE_EQ(s.total_score, -301.75);
    EXPECT_DOUBLE_EQ(s.fa_atr, -120.5);
    EXPECT_DOUBLE_EQ(s.fa_dun, 30.25);
    EXPECT_DOUBLE_EQ(s.rama, -5.0);
    EXPECT_DOUBLE_EQ(s.ref, 8.0);
    EXPECT_EQ(s.description, "model_1");
    Score none = readNextScore(in);
    EXPECT_TRUE(std::isnan(none.total_score));
    EXPECT_TRUE(std::isnan(none.ref));
    EXPECT_EQ(none.description, "No Score Found");
}

TEST(ReadAllScoresTest, ReadsRecordsInFileOrderAcrossHeaders) {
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
    std::istringstream trailing(std::string(c_header) + record("-1", "a") + c_header);
    EXPECT_EQ(readAllScores(trailing).size(), 1u);
    std::istringstream empty("");
    EXPECT_TRUE(readAllScores(empty).empty());
    std::istringstream noRecords("just some words\nand lines\n");
    EXPECT_TRUE(readAllScores(noRecords).empty());
    std::istringstream nan(record("nan", "x") + record("-2", "y"));
    std::vector<Score> kept = readAllScores(nan);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].description, "y");
}

TEST(ReadAllScoresTest, FirstNumberThatIsNotANumberFails) {
    std::istringstream in("SCORE: abc 1 2 3\n");
    EXPECT_THROW(readAllScores(in), std::invalid_argument);
}

TEST(ReadAllScoresTest, LaterFieldThatIsNotANumberEndsTheReading) {
    // The bad field stops the stream: the record keeps its total score but no description,
    // and nothing after it is read.
    std::istringstream in("SCORE: -4 1 2 oops 4\n" + record("-9", "after"));
    std::vector<Score> all = readAllScores(in);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_DOUBLE_EQ(all[0].total_score, -4.0);
    EXPECT_DOUBLE_EQ(all[0].dslf_cs_ang, 2.0);
    EXPECT_DOUBLE_EQ(all[0].dslf_ss_dih, 0.0);
    EXPECT_TRUE(std::isnan(all[0].dslf_ss_dst));
    EXPECT_EQ(all[0].description, "No Score Found");
}

}  // namespace
}  // namespace ROSETTA
}  // namespace vexa
