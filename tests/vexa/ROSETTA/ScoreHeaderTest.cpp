// Score files read by their header's column names, in the shapes today's Rosetta applications
// write: ref2015 scoring, membrane relax, docking with constraints and filters, abinitio
// silent-file scores, movers with only their own columns, and runs appended to one file; and
// one column chosen by its name among the many of an interface analysis.
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vexa/Exception/Throwable.h"
#include "vexa/ROSETTA/Score.h"

namespace vexa {
namespace ROSETTA {
namespace {

// Feeds score-file text through string streams to the readers and compares the results with
// numbers written in the tests or converted from the same text. The first tests read whole
// records: the header decides which column fills which member of Score, and this lookup from
// column name to member lets the cases name their terms as text. The later tests ask
// readScoreColumn for a single column by name. A stream keeps its header and line count from one
// readNextScore call to the next, so the calls must follow the order of the text. Warnings go to a
// stream of their own, whose exact wording is compared.
const std::map<std::string, Double Score::*>& members() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. The total is listed only as "total_score"; a header that calls it "score" is still
    // checked through that member.
    static const std::map<std::string, Double Score::*> m = {{"total_score", &Score::total_score},
                                                             {"dslf_ca_dih", &Score::dslf_ca_dih},
                                                             {"dslf_cs_ang", &Score::dslf_cs_ang},
                                                             {"dslf_ss_dih", &Score::dslf_ss_dih},
                                                             {"dslf_ss_dst", &Score::dslf_ss_dst},
                                                             {"fa_atr", &Score::fa_atr},
                                                             {"fa_dun", &Score::fa_dun},
                                                             {"fa_intra_rep", &Score::fa_intra_rep},
                                                             {"fa_pair", &Score::fa_pair},
                                                             {"fa_rep", &Score::fa_rep},
                                                             {"fa_sol", &Score::fa_sol},
                                                             {"hbond_bb_sc", &Score::hbond_bb_sc},
                                                             {"hbond_lr_bb", &Score::hbond_lr_bb},
                                                             {"hbond_sc", &Score::hbond_sc},
                                                             {"hbond_sr_bb", &Score::hbond_sr_bb},
                                                             {"omega", &Score::omega},
                                                             {"p_aa_pp", &Score::p_aa_pp},
                                                             {"pro_close", &Score::pro_close},
                                                             {"rama", &Score::rama},
                                                             {"ref", &Score::ref}};
    return m;
}

// ref2015 scoring (fold_tree tutorial): none of the four old disulfide terms nor fa_pair, but
// dslf_fa13, fa_elec and yhh_planarity among the others.
constexpr const char* c_ref2015 =
    "SEQUENCE: \n"
    "SCORE: total_score dslf_fa13    fa_atr    fa_dun   fa_elec fa_intra_rep       fa_rep       "
    "fa_sol hbond_bb_sc hbond_lr_bb    hbond_sc hbond_sr_bb       omega     p_aa_pp pro_close      "
    "rama       ref yhh_planarity description \n"
    "SCORE:    -225.077     0.000  -605.222   173.628   -73.321        1.367       67.137      "
    "342.699      -7.524     -35.530      -6.449     -28.939       8.454     -20.611     0.085   "
    "-18.667   -22.190         0.005 test1_ubq_dimer_0001\n";

// Membrane relax: three membrane terms between fa_intra_rep and fa_pair, no fa_sol.
constexpr const char* c_membraneRelax =
    "SEQUENCE: \n"
    "SCORE: total_score dslf_ca_dih dslf_cs_ang dslf_ss_dih dslf_ss_dst      fa_atr      fa_dun "
    "fa_intra_rep     fa_mpenv fa_mpenv_smooth fa_mpsolv   fa_pair    fa_rep hbond_bb_sc "
    "hbond_lr_bb    hbond_sc hbond_sr_bb       omega     p_aa_pp pro_close      rama       ref "
    "description \n"
    "SCORE:   -1099.798       0.000       0.000       0.000       0.000   -1686.510     240.834   "
    "     3.459      121.008         -69.370   311.041    -8.222   288.217     -82.540      "
    "-9.688     -30.268    -197.491      37.434     -25.607     1.133     3.372     3.400 "
    "1bl8_tr_0001\n"
    "SCORE:   -1077.876       0.000       0.000       0.000       0.000   -1710.979     251.966   "
    "     3.845      113.226         -49.691   336.388   -10.108   295.945     -86.119      "
    "-6.326     -49.835    -189.280      38.192     -26.647     1.175     6.971     3.400 "
    "1bl8_tr_0005\n";

// Ligand docking with constraints and filters: 64 columns, the interface copies "if_omega"
// etc. before the plain terms.
constexpr const char* c_docking =
    "SEQUENCE: \n"
    "SCORE: total_score angle_constraint atom_pair_constraint chainbreak "
    "coordinate_constraint dihedral_constraint dslf_ca_dih dslf_cs_ang dslf_ss_dih "
    "dslf_ss_dst fa_atr fa_dun fa_elec fa_intra_rep fa_pair fa_rep fa_sol "
    "frac_atoms_within_0.5 frac_atoms_within_1.0 frac_atoms_within_2.0 hbond_bb_sc "
    "hbond_lr_bb hbond_sc hbond_sr_bb if_angle_constraint if_atom_pair_constraint "
    "if_buried_sasa if_buried_unsat_hbonds if_chainbreak if_coordinate_constraint "
    "if_dihedral_constraint if_dslf_ca_dih if_dslf_cs_ang if_dslf_ss_dih "
    "if_dslf_ss_dst if_fa_atr if_fa_dun if_fa_elec if_fa_intra_rep if_fa_pair "
    "if_fa_rep if_fa_sol if_hbond_bb_sc if_hbond_lr_bb if_hbond_sc if_hbond_sr_bb "
    "if_omega if_p_aa_pp if_pro_close if_rama if_ref interface_delta "
    "ligand_auto_rms_no_super ligand_auto_rms_with_super ligand_centroid_travel "
    "ligand_is_touching ligand_num_chi ligand_radius_of_gyration omega p_aa_pp "
    "pro_close rama ref description\n"
    "SCORE: -412.859 0.000 30.907 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "
    "-1506.430 569.117 -7.481 3.148 -73.872 281.722 692.787 0.000 0.333 0.333 "
    "-31.803 -70.961 -36.402 -181.478 0.000 0.000 69.737 0.000 0.000 0.000 0.000 "
    "0.000 0.000 0.000 0.000 -2.542 0.000 -5.891 0.000 0.000 1.422 2.142 0.000 0.000 "
    "0.000 0.000 0.000 0.000 0.000 0.000 0.000 -4.869 2.622 0.000 2.040 1.000 0.000 "
    "1.078 20.328 -31.550 20.780 -12.943 -78.730 dock_design_0002\n";

// Abinitio silent-file scores: "score" for the total, no "SEQUENCE:" line, the terms in
// another order, filters, loop scores and "time" before the description.
constexpr const char* c_silent =
    "SCORE:     score     fa_atr     fa_rep     fa_sol    fa_intra_rep    pro_close    fa_pair "
    "   hbond_sr_bb    hbond_lr_bb    hbond_bb_sc    hbond_sc    dslf_ss_dst    dslf_cs_ang    "
    "dslf_ss_dih    dslf_ca_dih       rama      omega     fa_dun    p_aa_pp        ref    "
    "Filter_Stage2_aBefore    Filter_Stage2_bQuarter    Filter_Stage2_cHalf    "
    "Filter_Stage2_dEnd    loop_chain_score    loop_overlap_score    loop_total_score    "
    "loop_vdw_score    looprms    prefa_centroid_score        rms     maxsub    rms_core       "
    "time description\n"
    "SCORE:  -214.937   -435.006     48.057    210.936           0.921        0.344     -7.260  "
    "      -45.387         -4.457        -10.312      -4.060          0.000          0.000       "
    "   0.000          0.000     -6.872      7.345     61.943     -3.910    -27.220             "
    "       0.000                     0.000                  0.000                 0.000         "
    "     -1.000                -1.000              -1.000            -1.000     -1.000          "
    "        -6.768      4.259     97.000       2.049    340.000      S_0001\n"
    "SCORE:  -207.017   -413.897     45.982    205.010           0.866        0.111    -10.257  "
    "      -45.709         -2.905         -8.742      -6.339          0.000          0.000       "
    "   0.000          0.000     -7.972      7.699     59.230     -2.875    -27.220             "
    "       0.000                     0.000                  0.000                 0.000         "
    "     -1.000                -1.000              -1.000            -1.000     -1.000          "
    "         1.524      5.957     90.000       2.830    657.000      S_0002\n";

// A mover that reports only its own columns.
constexpr const char* c_ownColumns =
    "SEQUENCE: \n"
    "SCORE: total_score      rmsd_H     rmsd_HL description \n"
    "SCORE:       0.000       5.584       6.831 1cbu_0001_0001\n"
    "SCORE:       0.000       3.683       5.919 1cbu_0001_0002\n";

// Design with filters: text columns (a residue selection, a grid name) before the description.
constexpr const char* c_textColumns =
    "SEQUENCE: MKVLAAGIV\n"
    "SCORE: total_score fa_atr fa_rep ref selection ClassicGrid_grid_X time description\n"
    "SCORE: -10.5 -20.0 3.0 1.5 12A,14A,17B grid_a 34.0 design_0001\n";

// Both names: the total is total_score, "score" is just another column.
constexpr const char* c_scoreAndTotal =
    "SCORE: score total_score fa_atr description\n"
    "SCORE: -1.0 -2.0 -3.0 both_0001\n";

// One header shape with what its text must yield. The names in terms and absent must be keys of
// members(), because the test looks them up with at(), which throws std::out_of_range for an
// unknown name.
struct HeaderCase {
    const char* label;
    const char* text;
    std::size_t records;
    // Counts from zero and must be less than records. The cases with two records point at the
    // second one, which shows that the header still applies after the first record has been read.
    std::size_t checked;  // which record the expectations are about
    double total;
    const char* description;
    // Holds only a sample of the terms, chosen per case; a term that is in neither this list nor
    // absent is not checked.
    std::vector<std::pair<const char*, double>> terms;
    std::vector<const char*> absent;  // terms the header lacks: NaN
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.label; }

class HeaderShapeTest : public ::testing::TestWithParam<HeaderCase> {};

// Reads the whole text at once and then looks at a single record. The member pointer from
// members() turns a term's text name into the field to compare, so a new case needs no code of its
// own.
TEST_P(HeaderShapeTest, ReadsTermsByNameAndLeavesTheMissingOnesNaN) {
    const HeaderCase& c = GetParam();
    std::istringstream in(c.text);
    std::ostringstream warnings;
    std::vector<Score> all = readAllScores(in, warnings);
    // Unknown columns, text columns and missing terms are all normal shapes of a file, so none of
    // them may cause a warning.
    EXPECT_EQ(warnings.str(), "");
    // An assertion that ends the test, because the next line indexes the list and would read past
    // its end if records were lost.
    ASSERT_EQ(all.size(), c.records);
    const Score& s = all[c.checked];
    EXPECT_DOUBLE_EQ(s.total_score, c.total);
    EXPECT_EQ(s.description, c.description);
    for (const auto& term : c.terms) {
        EXPECT_DOUBLE_EQ(s.*members().at(term.first), term.second) << term.first;
    }
    for (const char* name : c.absent) {
        // NaN marks a term the header lacks and keeps it apart from a real 0.0, such as
        // dslf_ca_dih in the silent-file case. It needs isnan because NaN compares unequal even to
        // itself.
        EXPECT_TRUE(std::isnan(s.*members().at(name))) << name;
    }
}

// The values are picked so that reading by position would fail. In the second membrane record the
// ninth number is 113.226, the fa_mpenv column, while the fixed order has fa_pair in that place;
// by name fa_pair is -10.108. In the docking record if_fa_atr is -2.542 and fa_atr is -1506.430,
// so a name must match as a whole and not by its ending. With both "score" and "total_score"
// present, the total is -2.0 and not -1.0.
INSTANTIATE_TEST_SUITE_P(
    Shapes, HeaderShapeTest,
    ::testing::Values(
        HeaderCase{"ref2015Scoring",
                   c_ref2015,
                   1,
                   0,
                   -225.077,
                   "test1_ubq_dimer_0001",
                   {{"fa_atr", -605.222},
                    {"fa_dun", 173.628},
                    {"fa_intra_rep", 1.367},
                    {"omega", 8.454},
                    {"rama", -18.667},
                    {"ref", -22.190}},
                   {"dslf_ca_dih", "dslf_cs_ang", "dslf_ss_dih", "dslf_ss_dst", "fa_pair"}},
        HeaderCase{"membraneRelax",
                   c_membraneRelax,
                   2,
                   1,
                   -1077.876,
                   "1bl8_tr_0005",
                   {{"fa_intra_rep", 3.845},
                    {"fa_pair", -10.108},
                    {"fa_rep", 295.945},
                    {"hbond_sc", -49.835},
                    {"rama", 6.971},
                    {"ref", 3.400}},
                   {"fa_sol"}},
        HeaderCase{"dockingWithFilters",
                   c_docking,
                   1,
                   0,
                   -412.859,
                   "dock_design_0002",
                   {{"fa_atr", -1506.430},
                    {"fa_dun", 569.117},
                    {"fa_rep", 281.722},
                    {"hbond_sr_bb", -181.478},
                    {"omega", 20.328},
                    {"pro_close", 20.780},
                    {"ref", -78.730}},
                   {}},
        HeaderCase{"silentFileScores",
                   c_silent,
                   2,
                   1,
                   -207.017,
                   "S_0002",
                   {{"fa_atr", -413.897},
                    {"fa_pair", -10.257},
                    {"dslf_ca_dih", 0.0},
                    {"rama", -7.972},
                    {"p_aa_pp", -2.875},
                    {"ref", -27.220}},
                   {}},
        HeaderCase{"onlyOwnColumns",
                   c_ownColumns,
                   2,
                   1,
                   0.0,
                   "1cbu_0001_0002",
                   {},
                   {"dslf_ca_dih", "fa_atr", "fa_rep", "omega", "ref"}},
        HeaderCase{"textColumnsBeforeDescription",
                   c_textColumns,
                   1,
                   0,
                   -10.5,
                   "design_0001",
                   {{"fa_atr", -20.0}, {"fa_rep", 3.0}, {"ref", 1.5}},
                   {"fa_sol", "rama"}},
        HeaderCase{
            "totalScoreBeforeScore", c_scoreAndTotal, 1, 0, -2.0, "both_0001", {}, {"fa_rep"}}));

TEST(AppendedRunsTest, EachRecordIsReadByTheHeaderAboveIt) {
    // Three runs appended to one file, each with its own columns and the second "SEQUENCE:"
    // line between them; the last run repeats a name, which comes last in the list.
    std::string text = std::string(c_ref2015) + c_membraneRelax + c_silent +
                       "SCORE: total_score fa_atr description\n"
                       "SCORE: -1.5 -2.5 S_0001\n";
    std::istringstream in(text);
    std::ostringstream warnings;
    std::vector<Score> all = readAllScores(in, warnings);
    EXPECT_EQ(warnings.str(), "");
    // One record from the first run, two each from the membrane and silent-file runs and one from
    // the last header make six. The "SEQUENCE:" and header lines add no entries.
    ASSERT_EQ(all.size(), 6u);
    const std::vector<std::string> names = {
        "test1_ubq_dimer_0001", "1bl8_tr_0001", "1bl8_tr_0005", "S_0001", "S_0002", "S_0001"};
    // The list keeps the order of the file and does not merge equal names: S_0001 stands at index
    // 3 and again at index 5, with different totals.
    for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(all[k].description, names[k]);
    EXPECT_DOUBLE_EQ(all[0].fa_atr, -605.222);
    // The membrane header further down does have fa_pair, but it must not reach back to a record
    // above it; the next line finds that run's own value in the record that follows.
    EXPECT_TRUE(std::isnan(all[0].fa_pair));
    EXPECT_DOUBLE_EQ(all[1].fa_pair, -8.222);
    EXPECT_DOUBLE_EQ(all[3].total_score, -214.937);
    EXPECT_DOUBLE_EQ(all[3].fa_sol, 210.936);
    EXPECT_DOUBLE_EQ(all[5].total_score, -1.5);
    // The silent-file header just before had fa_sol, with 210.936 in its first record. A new
    // header replaces the old one entirely, so neither the column nor an earlier value may carry
    // over.
    EXPECT_TRUE(std::isnan(all[5].fa_sol));
}

TEST(ReadNextScoreTest, KeepsTheHeaderAndTheLineCountBetweenCalls) {
    std::string text = std::string(c_silent) + "SCORE: -1.0 S_0003\n" +
                       "SCORE: -3.0 -4.0 5.0 6.0 0.5 0.3 -6.4 -48.3 -1.3 -10.3 -5.8 0 0 0 0 -8.9 "
                       "5.9 56.5 -4.6 -27.2 0 0 0 0 -1 -1 -1 -1 -1 -5.0 3.3 104 2.8 837 S_0004\n";
    std::istringstream in(text);
    std::ostringstream warnings;
    EXPECT_EQ(readNextScore(in, warnings).description, "S_0001");
    EXPECT_EQ(readNextScore(in, warnings).description, "S_0002");
    // This third call meets S_0003 first, warns, and goes on within the same call until it has a
    // usable record. The last argument is the file name to print in the warning.
    Score fourth = readNextScore(in, warnings, "2LZM_01.fsc");
    EXPECT_EQ(fourth.description, "S_0004");
    EXPECT_DOUBLE_EQ(fourth.total_score, -3.0);
    EXPECT_DOUBLE_EQ(fourth.fa_atr, -4.0);
    EXPECT_EQ(warnings.str(),
              ">>WARNING: 2LZM_01.fsc, line 4: record has 2 fields, its header (line 1) has 35; "
              "record skipped\n");
    // The end of the input is no error: the call returns a Score whose description is this fixed
    // text. A loop over readNextScore can test for it to know when to stop.
    EXPECT_EQ(readNextScore(in, warnings).description, "No Score Found");
}

// The reader's header travels with the stream's formatting state. The second text has no header
// line, so its four fields can be matched to total_score, rmsd_H, rmsd_HL and description only
// through what copyfmt brought over.
TEST(ReadNextScoreTest, StreamThatCopiesAnotherFormatGetsItsOwnCopyOfTheHeader) {
    std::istringstream first(c_ownColumns);
    EXPECT_EQ(readNextScore(first).description, "1cbu_0001_0001");
    std::istringstream second("SCORE: 2.0 1.0 0.5 copied_0001\n");
    // copyfmt copies the stream's private storage slots and runs the callbacks registered on it,
    // but it leaves the buffer and the read position alone. A pointer kept in such a slot is
    // copied as a pointer, so two streams would share its target unless a callback gives the
    // second its own.
    second.copyfmt(first);
    Score s = readNextScore(second);
    EXPECT_EQ(s.description, "copied_0001");
    EXPECT_DOUBLE_EQ(s.total_score, 2.0);
    // Reading from the second stream must not disturb the first, which goes on with its own next
    // record under its own header.
    EXPECT_EQ(readNextScore(first).description, "1cbu_0001_0002");
}

TEST(HeaderWithoutDescriptionTest, SkipsItsRecordsWithOneWarningUntilTheNextHeader) {
    std::istringstream in(
        "SCORE: total_score fa_atr fa_rep\n"
        "SCORE: -1.0 -2.0 3.0\n"
        "SCORE: -4.0 -5.0 6.0\n"
        "SCORE: total_score fa_atr description\n"
        "SCORE: -7.0 -8.0 kept_0001\n");
    std::ostringstream warnings;
    std::vector<Score> all = readAllScores(in, warnings, "score.sc");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].description, "kept_0001");
    EXPECT_EQ(warnings.str(),
              ">>WARNING: score.sc, line 1: header has no \"description\" column; its records "
              "are skipped\n");
}

// The twenty terms in the fixed order, as the header of old score files names them.
constexpr const char* c_fixedHeader =
    "SCORE: total_score dslf_ca_dih dslf_cs_ang dslf_ss_dih dslf_ss_dst      fa_atr      fa_dun "
    "fa_intra_rep      fa_pair       fa_rep       fa_sol hbond_bb_sc hbond_lr_bb    hbond_sc "
    "hbond_sr_bb       omega     p_aa_pp pro_close      rama       ref description \n";

// Compares exactly, with no tolerance, since both sides come from converting the same text. Two
// NaNs count as equal here although == says otherwise; 0 and -0 also pass as equal, so the sign of
// a zero is not checked.
bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The same records are read three ways: with the header, without it, and by a plain word-by-word
// conversion in the loop below. The third gives the expected numbers, so a mistake shared by both
// library readings would still show.
TEST(FixedOrderHeaderTest, ReadsEveryRecordAsAFileWithoutHeaderDoes) {
    // Many generated records in the shapes numbers take in score files; the header in the
    // fixed order must change nothing, and every number is the text's conversion.
    std::mt19937 random(13);
    std::uniform_real_distribution<double> value(-2000.0, 2000.0);
    // Of the twenty equally likely shapes, 0 to 13 give three decimals, 14 to 17 give 17
    // significant digits, and 18 and 19 take an entry from the specials: about 70, 20 and 10
    // percent of the fields.
    std::uniform_int_distribution<int> shape(0, 19);
    const std::vector<std::string> specials = {"nan", "inf", "-inf", "1e-3", "-0", "+7.25"};
    std::string records;
    for (int r = 0; r < 300; ++r) {
        records += "SCORE:";
        for (int k = 0; k < 20; ++k) {
            const int how = shape(random);
            char text[64];
            if (how < 14) {
                // This format has no blank of its own, yet the fields cannot run together: a value
                // such as -1999.999 has 9 characters, so the width of 12 leaves at least three
                // blanks in front. The other two formats start with a blank for the same reason.
                std::snprintf(text, sizeof text, "%12.3f", value(random));
            } else if (how < 18) {
                // Seventeen significant digits are enough to bring back exactly the same double,
                // so this shape would reveal a reader that loses the last bits.
                std::snprintf(text, sizeof text, " %.17g", value(random));
            } else {
                // The sum of record and column picks the entry, so it changes along the line:
                // record 0 can have "nan" in column 0, record 1 only "inf" there. For the first
                // column, the total, "nan" is possible only when r is a multiple of 6.
                std::snprintf(text, sizeof text, " %s",
                              specials[static_cast<std::size_t>(r + k) % specials.size()].c_str());
            }
            records += text;
        }
        records += " decoy_" + std::to_string(r) + "\n";
    }
    // The second stream gets the bare records, so no header line tells the reader what the columns
    // are and it has to fall back on the fixed order.
    std::istringstream withHeader(std::string("SEQUENCE: \n") + c_fixedHeader + records);
    std::istringstream withoutHeader(records);
    std::ostringstream warnings;
    std::vector<Score> a = readAllScores(withHeader, warnings);
    std::vector<Score> b = readAllScores(withoutHeader, warnings);
    // Records whose total is NaN are left out of the lists silently, so even they must not produce
    // a warning.
    EXPECT_EQ(warnings.str(), "");
    ASSERT_EQ(a.size(), b.size());
    // Only the 50 records with r = 0, 6, ... 294 can have a NaN total, and each of them has just a
    // small chance of it. The bound makes sure that the loop below really compares many records
    // and does not pass on a nearly empty list.
    ASSERT_GT(a.size(), 250u);

    std::istringstream lines(records);
    std::string line;
    // Index into the two lists, not the line number: it stays behind whenever a line was left out
    // of them.
    std::size_t k = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        std::vector<double> expected;
        // The count is tested before the extraction, so the loop stops after twenty numbers
        // without consuming the next word, which is the record's name. std::stod accepts "nan",
        // "inf" and "+7.25" as well as plain decimals.
        for (int t = 0; t < 20 && words >> word; ++t) expected.push_back(std::stod(word));
        words >> word;
        // The jump skips the increment of k at the end of the loop, so the next line is compared
        // with the list entry this one would have had.
        if (std::isnan(expected[0])) continue;  // left out of the list
        ASSERT_LT(k, a.size());
        EXPECT_EQ(a[k].description, word);
        EXPECT_EQ(b[k].description, word);
        std::size_t t = 0;
        // These names must stay in the order of c_fixedHeader, because t walks through the
        // converted numbers in step with them; swapping two names would compare a term with its
        // neighbour's number.
        for (const char* name :
             {"total_score", "dslf_ca_dih", "dslf_cs_ang",  "dslf_ss_dih", "dslf_ss_dst",
              "fa_atr",      "fa_dun",      "fa_intra_rep", "fa_pair",     "fa_rep",
              "fa_sol",      "hbond_bb_sc", "hbond_lr_bb",  "hbond_sc",    "hbond_sr_bb",
              "omega",       "p_aa_pp",     "pro_close",    "rama",        "ref"}) {
            Double Score::*m = members().at(name);
            EXPECT_TRUE(sameNumber(a[k].*m, expected[t])) << word << " " << name;
            EXPECT_TRUE(sameNumber(b[k].*m, expected[t])) << word << " " << name;
            ++t;
        }
        ++k;
    }
    // Every list entry must have been matched by a line; without this check, surplus entries at
    // the end would go unnoticed.
    EXPECT_EQ(k, a.size());
}

TEST(FixedOrderHeaderTest, DamagedLineIsSkippedAndNamedWithItsHeaderLine) {
    // The loop remodelling demo's file: its second record lost three fields.
    std::string text =
        std::string("SEQUENCE: \n") + c_fixedHeader +
        "SCORE:    -781.306       1.322       0.636       2.259     -11.123   -1345.734     "
        "202.743        2.767      -34.383      129.543      686.405     -61.113    -162.022     "
        "-46.510     -48.303      17.482     -45.901     1.180   -17.117   -53.440 3a67.ppk_0001\n"
        "SCORE:    -624.207    -6.766 -1675.745   415.099  -168.811        3.382      163.589      "
        "948.329     -48.812    -100.251     -40.439     -52.609      18.255     -59.989     "
        "1.726   -27.991     6.238         0.587 3a67.ppk_0001\n";
    std::istringstream in(text);
    std::ostringstream warnings;
    std::vector<Score> all = readAllScores(in, warnings, "score.sc");
    // Nothing is guessed for the short record: it is dropped whole, since no field tells which
    // columns are gone. The complete record before it keeps all its values up to the last term,
    // ref.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_DOUBLE_EQ(all[0].total_score, -781.306);
    EXPECT_DOUBLE_EQ(all[0].ref, -53.440);
    EXPECT_EQ(warnings.str(),
              ">>WARNING: score.sc, line 4: record has 19 fields, its header (line 2) has 21; "
              "record skipped\n");
}

// ---------------------------------------------------------------------------------------------
// A column chosen by its header name.

// An interface analysis of a docked complex: 47 columns, among them dG_separated, I_sc and
// names that hold a slash, none of them at a place the fixed order knows.
constexpr const char* c_interface =
    "SEQUENCE: \n"
    "SCORE: total_score complex_normalized    dG_cross dG_cross/dSASAx100 dG_separated"
    " dG_separated/dSASAx100 dSASA_hphobic   dSASA_int dSASA_polar delta_unsatHbonds"
    "   dslf_fa13      fa_atr      fa_dun     fa_elec fa_intra_rep fa_intra_sol_xover4"
    "      fa_rep      fa_sol hbond_E_fraction hbond_bb_sc hbond_lr_bb    hbond_sc"
    " hbond_sr_bb  hbonds_int        I_sc        Irms lk_ball_wtd    nres_all    nres_int"
    "       omega     p_aa_pp    packstat per_residue_energy_int   pro_close rama_prepro"
    "         ref    sc_value side1_normalized side1_score side2_normalized side2_score"
    " yhh_planarity        Fnat  CAPRI_rank         rms        time description\n"
    "SCORE:    -612.118            435.217     531.348            796.411      -41.275"
    "                760.185      -847.791     -61.879     798.042           268.154"
    "     721.621    -696.229     -55.676    -456.169       78.770             133.094"
    "    -876.394    -509.886         -396.932     749.422     478.306    -612.712"
    "     534.865    -650.219     -12.500    -671.941    -896.805     668.529    -522.979"
    "    -512.134     868.358     670.334               -379.251     830.660      70.602"
    "     320.095    -531.397          793.757     343.155          839.816     708.735"
    "      -362.180    -249.858    -601.279    -637.737    -782.749 complex_0001\n"
    "SCORE:    -598.431            185.598    -893.910            320.282      -38.904"
    "               -342.076       573.333     -34.659    -331.572           -33.807"
    "     368.404    -797.398     855.179    -858.842      449.631             620.786"
    "    -867.478     517.929         -240.868     141.334    -883.659    -815.891"
    "    -574.345     819.324      -9.750     460.326     773.380     795.679    -280.113"
    "    -261.372      44.463     496.085               -705.505     447.117     535.008"
    "     647.450    -834.063          802.440    -735.876         -286.667     199.490"
    "       752.557    -288.073     763.556      81.259    -337.589 complex_0002\n";

// A column name and the numbers that complex_0001 and complex_0002 hold in it.
struct ChosenColumnCase {
    const char* column;
    double first;
    double second;
};
void PrintTo(const ChosenColumnCase& c, std::ostream* os) { *os << c.column; }

class ChosenColumnTest : public ::testing::TestWithParam<ChosenColumnCase> {};

// Checks the sample text first, then the reading. The header is split into words independently of
// the library, so an edit that loses or adds a column is caught before any value is compared.
TEST_P(ChosenColumnTest, ReadsTheColumnOfThatNameAmongAllTheHeaders) {
    std::istringstream header(c_interface);
    std::string line;
    // Discards the "SEQUENCE:" line; the second call then reads the header into the same string.
    std::getline(header, line);
    std::getline(header, line);
    std::istringstream names(line);
    std::size_t count = 0;
    for (std::string w; names >> w;) ++count;
    ASSERT_EQ(count, 48u);  // "SCORE:" and the 47 names

    std::istringstream in(c_interface);
    std::ostringstream warnings;
    // Returns one entry per record, in file order, with the record's description and the number
    // found in the chosen column. The last argument is again the name used in messages.
    const std::vector<ColumnScore> read = readScoreColumn(in, GetParam().column, warnings, "x.sc");
    EXPECT_EQ(warnings.str(), "");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].description, "complex_0001");
    EXPECT_EQ(read[1].description, "complex_0002");
    EXPECT_DOUBLE_EQ(read[0].value, GetParam().first);
    EXPECT_DOUBLE_EQ(read[1].value, GetParam().second);
}

// The columns lie at the start, the middle and the end: total_score is first, I_sc 25th and time
// the last before the description. Some names begin with another name: dG_cross holds 531.348 in
// the first record and dG_cross/dSASAx100 holds 796.411, so matching only the beginning would pick
// the wrong number.
INSTANTIATE_TEST_SUITE_P(Columns, ChosenColumnTest,
                         ::testing::Values(ChosenColumnCase{"dG_separated", -41.275, -38.904},
                                           ChosenColumnCase{"I_sc", -12.5, -9.75},
                                           ChosenColumnCase{"dG_cross/dSASAx100", 796.411, 320.282},
                                           ChosenColumnCase{"fa_atr", -696.229, -797.398},
                                           ChosenColumnCase{"total_score", -612.118, -598.431},
                                           ChosenColumnCase{"time", -782.749, -337.589}));

// The requested name is a misspelling of dG_separated. It has to end in an exception rather than
// an empty list, and the message must list the real names so that the user can find the right one.
TEST(ChosenColumnRefusedTest, HeaderWithoutTheColumnIsRefusedWithItsLineAndAllItsNames) {
    std::istringstream in(c_interface);
    std::ostringstream warnings;
    try {
        readScoreColumn(in, "dG_seperated", warnings, "x.sc");
        // Reached only if the call returned normally, so a missing exception fails the test
        // instead of passing unnoticed.
        FAIL() << "a column the header lacks was read";
    } catch (const IllegalArgumentException& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("x.sc, line 2: the header has no column \"dG_seperated\"; its "
                            "columns: total_score, complex_normalized, dG_cross, "
                            "dG_cross/dSASAx100, dG_separated, dG_separated/dSASAx100, "),
                  std::string::npos)
            << what;
        // The check above covers the start of the list and this one its end, so a message that
        // cuts the 47 names short would fail.
        EXPECT_NE(what.find(", CAPRI_rank, rms, time, description"), std::string::npos) << what;
    }
}

// Three reads share one warnings stream: an appended run, a chosen term in the fixed order, and a
// name the fixed order does not have.
TEST(ChosenColumnRefusedTest, EveryHeaderNeedsItAndSoDoesTheFixedOrderBeforeAnyHeader) {
    // An appended run whose header lacks the column: its records could not be joined.
    std::istringstream appended(
        "SCORE: total_score I_sc description\nSCORE: -1 -2 a\n"
        "SCORE: total_score fa_atr description\nSCORE: -3 -4 b\n");
    std::ostringstream warnings;
    try {
        readScoreColumn(appended, "I_sc", warnings, "x.sc");
        FAIL() << "the second header lacks I_sc";
    } catch (const IllegalArgumentException& e) {
        EXPECT_NE(std::string(e.what()).find("x.sc, line 3: the header has no column \"I_sc\"; "
                                             "its columns: total_score, fa_atr, description"),
                  std::string::npos)
            << e.what();
    }
    // Without a header, the fixed order's terms can be chosen, and nothing else.
    const std::string record =
        "SCORE: -5 0 0 0 0 -120.5 30.25 0.5 -4 12 60 -1 -2 -3 -4.5 1.5 -2.5 0.25 -5 8 old_0001\n";
    std::istringstream fixed(record);
    const std::vector<ColumnScore> read = readScoreColumn(fixed, "fa_dun", warnings, "x.sc");
    ASSERT_EQ(read.size(), 1u);
    // In the fixed order fa_dun is the seventh term, after the total, four disulfide terms and
    // fa_atr; the seventh number of the record is 30.25.
    EXPECT_DOUBLE_EQ(read[0].value, 30.25);
    // The first stream has already been read, so the same text needs a fresh one.
    std::istringstream fixedAgain(record);
    try {
        readScoreColumn(fixedAgain, "I_sc", warnings, "x.sc");
        FAIL() << "the fixed order has no I_sc";
    } catch (const IllegalArgumentException& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "x.sc, line 1: record without a header, read in the fixed order, which has "
                      "no column \"I_sc\"; the fixed order's columns: total_score, dslf_ca_dih,"),
                  std::string::npos)
            << e.what();
    }
    // Both refusals arrive as exceptions alone; nothing may be written to the warnings stream as
    // well.
    EXPECT_EQ(warnings.str(), "");
}

// Three records differ in what the tag column holds. "done" cannot be converted and is reported
// with its line, "nan" converts but is left out without a message, and 2.5 is kept. The numbers in
// the other columns do not save a record whose chosen one is unusable.
TEST(ChosenColumnTextTest, TextOrNanInTheColumnLeavesItsRecordOut) {
    std::istringstream in(
        "SCORE: total_score tag rms description\n"
        "SCORE: -1 done 0.5 a\nSCORE: -2 nan 0.7 b\nSCORE: -3 2.5 0.9 c\n");
    std::ostringstream warnings;
    const std::vector<ColumnScore> read = readScoreColumn(in, "tag", warnings, "x.sc");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].description, "c");
    EXPECT_DOUBLE_EQ(read[0].value, 2.5);
    // The exact comparison also proves that record b, with its "nan", added no warning of its own.
    EXPECT_EQ(warnings.str(),
              ">>WARNING: x.sc, line 2: tag \"done\" is not a number; record skipped\n");
}

}  // namespace
}  // namespace ROSETTA
}  // namespace vexa
