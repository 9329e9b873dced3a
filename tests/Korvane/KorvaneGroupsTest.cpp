// Runs of the Korvane executable with "cluster::k": decoys that are copies of three ensemble
// structures, interleaved in the listing, must fall into exactly the three groups of their
// sources, the same on one thread and on eight; the groups table and the members table carry
// their headers and the members, centres, closest and best-scored structures of those groups;
// the figure outlines the groups and names their best members beside the ensemble's layer;
// and a bad value, a shard, a run without structures to project or more groups than
// structures are refused where the run can tell.
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

const std::string c_ensemble = test::exampleDir() + "/ensemble";
const char* const c_sources[] = {"ens_02", "ens_07", "ens_13"};
constexpr int c_copies = 5;
constexpr int c_decoys = 3 * c_copies;

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type from = 0;
    for (;;) {
        const std::string::size_type comma = line.find(',', from);
        fields.push_back(line.substr(from, comma - from));
        if (comma == std::string::npos) return fields;
        from = comma + 1;
    }
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string decoyName(int i) {
    return std::string("decoy_") + (i < 10 ? "0" : "") + std::to_string(i) + ".output";
}

// The source of decoy i (1-based): the three sources in turn, so that no group is a run of
// the listing.
std::string sourceOf(int i) { return c_sources[(i - 1) % 3]; }

// Decoy i scores -1.5 i: the last copy of each source is its best.
double scoreOf(int i) { return -1.5 * i; }

class KorvaneGroupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string scores = "SCORE: total_score description\n";
        for (int i = 1; i <= c_decoys; ++i) {
            work.write("decoys/" + decoyName(i) + ".pdb",
                       test::readFile(c_ensemble + "/" + sourceOf(i) + ".output.pdb"));
            scores += "SCORE: " + std::to_string(scoreOf(i)) + " " + decoyName(i) + "\n";
        }
        scoreFile = work.write("scores.sc", scores);
    }

    // The basis of the example's ensemble and cut, 3 components, the fixture's decoys
    // projected into `out` (created) and grouped by `k`.
    std::vector<std::string> args(const std::string& out, const std::string& k) const {
        work.write(out + "/.keep", "");
        std::vector<std::string> a = {KORVANE_EXECUTABLE,
                                      "--PCA::files",
                                      c_ensemble,
                                      "--PCA::dim",
                                      "3",
                                      "--data::dir",
                                      work.file("decoys"),
                                      "--output::dir",
                                      work.file(out),
                                      "--cluster::k",
                                      k};
        for (const std::string& c : test::exampleCut()) a.push_back(c);
        return a;
    }

    std::vector<std::string> scoredArgs(const std::string& out, const std::string& k) const {
        std::vector<std::string> a = args(out, k);
        for (const std::string& s : {std::string("--protein::rosetta::score_file"), scoreFile,
                                     std::string("--plot::file"), work.file(out + "/figure.svg")})
            a.push_back(s);
        return a;
    }

    test::TempDir work;
    std::string scoreFile;
};

TEST_F(KorvaneGroupsTest, CopiesOfThreeStructuresFormTheirThreeGroupsOnOneAndEightThreads) {
    std::map<std::string, std::string> tables;  // threads -> both tables
    for (const std::string threads : {"1", "8"}) {
        const std::string out = "out" + threads;
        std::vector<std::string> a = scoredArgs(out, "3");
        a.push_back("--run::threads");
        a.push_back(threads);
        const test::ProcessResult r = test::runProcess(a);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        const std::vector<std::string> said = test::lines(r.out);
        const std::string groupsPath = work.file(out + "/PCA_Groups.csv");
        const std::string membersPath = work.file(out + "/PCA_Group_Members.csv");
        EXPECT_TRUE(contains(r.out, "Grouped 15 structures into 3 groups\nGroups: " + groupsPath +
                                        "\nGroup members: " + membersPath + "\n"))
            << r.out;

        // The members table: every row of the results table, in its order, with its group.
        const std::vector<std::string> results =
            test::lines(test::readFile(work.file(out + "/PCA_Projection_Results.csv")));
        ASSERT_EQ(results.size(), 1u + c_decoys);
        EXPECT_EQ(results[0], "filename,PC1,PC2,PC3,Score");  // no column added
        const std::vector<std::string> members = test::lines(test::readFile(membersPath));
        ASSERT_EQ(members.size(), 1u + c_decoys);
        EXPECT_EQ(members[0], "filename,group");
        std::map<std::string, std::set<std::string>> sourcesOfGroup;
        std::map<std::string, std::string> groupOfSource;
        for (int i = 1; i <= c_decoys; ++i) {
            const std::vector<std::string> f = split(members[static_cast<std::size_t>(i)]);
            ASSERT_EQ(f.size(), 2u) << members[static_cast<std::size_t>(i)];
            EXPECT_EQ(f[0], decoyName(i));
            EXPECT_EQ(split(results[static_cast<std::size_t>(i)])[0], f[0]);
            sourcesOfGroup[f[1]].insert(sourceOf(i));
            groupOfSource[sourceOf(i)] = f[1];
        }
        ASSERT_EQ(sourcesOfGroup.size(), 3u);
        for (const auto& [group, sources] : sourcesOfGroup) {
            EXPECT_EQ(sources.size(), 1u) << "group " << group << " mixes sources";
            EXPECT_TRUE(group == "1" || group == "2" || group == "3") << group;
        }

        // The groups table: per group its 5 members, its centre at the copies' projection,
        // the first copy as the closest (every member is as close) and the last as the best.
        const std::vector<std::string> groups = test::lines(test::readFile(groupsPath));
        ASSERT_EQ(groups.size(), 4u);
        EXPECT_EQ(groups[0], "group,size,PC1,PC2,PC3,closest,best,best_score");
        for (std::size_t g = 1; g <= 3; ++g) {
            const std::vector<std::string> f = split(groups[g]);
            ASSERT_EQ(f.size(), 8u) << groups[g];
            EXPECT_EQ(f[0], std::to_string(g));
            EXPECT_EQ(f[1], "5");
            int first = 0;
            for (int i = 1; i <= 3; ++i) {
                if (groupOfSource[sourceOf(i)] == f[0]) first = i;
            }
            ASSERT_GT(first, 0) << groups[g];
            const int last = first + 3 * (c_copies - 1);
            EXPECT_EQ(f[5], decoyName(first));
            EXPECT_EQ(f[6], decoyName(last));
            EXPECT_DOUBLE_EQ(std::strtod(f[7].c_str(), nullptr), scoreOf(last));
            const std::vector<std::string> row = split(results[static_cast<std::size_t>(first)]);
            for (std::size_t c = 1; c <= 3; ++c) {
                const double centre = std::strtod(f[1 + c].c_str(), nullptr);
                const double projected = std::strtod(row[c].c_str(), nullptr);
                EXPECT_NEAR(centre, projected, 1e-9 * (1 + std::fabs(projected))) << groups[g];
            }
        }
        tables[threads] = test::readFile(groupsPath) + test::readFile(membersPath);

        // The figure: the ensemble behind, one outline per group, and the group's best
        // members (also the three best of all) named in their groups' colours.
        const std::vector<std::string> svg =
            test::lines(test::readFile(work.file(out + "/figure.svg")));
        std::size_t outlines = 0, ensembleLayers = 0, labels = 0, greyNote = 0;
        for (const std::string& line : svg) {
            if (line.rfind("<g class=\"group\" data-group=\"", 0) == 0) ++outlines;
            if (line == "<g class=\"ensemble\">") ++ensembleLayers;
            if (contains(line, ">Grey: 20 ensemble structures</text>")) ++greyNote;
            if (!contains(line, "class=\"label\"")) continue;
            ++labels;
            EXPECT_FALSE(contains(line, "fill=\"#111\"")) << "not in a group's colour: " << line;
            bool best = false;
            for (int i = c_decoys - 2; i <= c_decoys; ++i)
                best = best || contains(line, ">" + decoyName(i) + "</text>");
            EXPECT_TRUE(best) << line;
        }
        EXPECT_EQ(outlines, 3u);
        EXPECT_EQ(ensembleLayers, 1u);
        EXPECT_EQ(greyNote, 1u);
        EXPECT_EQ(labels, 3u);
    }
    EXPECT_EQ(tables["1"], tables["8"]);
}

// Without a score file no member is best: the groups are the same, their best fields empty;
// the rows are kept for the groups without a figure.
TEST_F(KorvaneGroupsTest, WithoutScoresTheBestFieldsAreEmpty) {
    const test::ProcessResult scored = test::runProcess(scoredArgs("scored", "3"));
    ASSERT_EQ(scored.exitStatus, 0) << scored.err;
    const test::ProcessResult r = test::runProcess(args("plain", "3"));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(test::readFile(work.file("plain/PCA_Group_Members.csv")),
              test::readFile(work.file("scored/PCA_Group_Members.csv")));
    const std::vector<std::string> plain =
        test::lines(test::readFile(work.file("plain/PCA_Groups.csv")));
    const std::vector<std::string> withScores =
        test::lines(test::readFile(work.file("scored/PCA_Groups.csv")));
    ASSERT_EQ(plain.size(), 4u);
    ASSERT_EQ(withScores.size(), 4u);
    EXPECT_EQ(plain[0], withScores[0]);
    for (std::size_t g = 1; g <= 3; ++g) {
        const std::vector<std::string> f = split(withScores[g]);
        std::string expected;
        for (std::size_t c = 0; c < 6; ++c) expected += f[c] + ",";
        EXPECT_EQ(plain[g], expected + ",");
    }
}

// Refused before any work, with the stage that read the key; more groups than the structures
// listed too.
TEST_F(KorvaneGroupsTest, BadValuesShardsAndRunsWithoutDataAreRefusedBeforeAnyWork) {
    const std::string wholeNumber =
        "must be a whole number (a leading 0 reads octal, 0x hexadecimal), not ";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--cluster::k", "0"}, "cluster::k must be a number of groups of 1 or more, not \"0\""},
        {{"--cluster::k", "3 groups"}, "cluster::k " + wholeNumber + "\"3 groups\""},
        {{"--cluster::k", "08"}, "cluster::k " + wholeNumber + "\"08\""},
        {{"--cluster::k", "1.5"}, "cluster::k " + wholeNumber + "\"1.5\""},
        {{"--cluster::k", "16"},
         "cluster::k asks for 16 groups of the 15 structures of data::dir: give at most 15"},
        {{"--cluster::k", "0xffffffffffffffff"},
         "cluster::k asks for 18446744073709551615 groups of the 15 "},
        {{"--cluster::k", "99999999999999999999999"}, "cluster::k is too large a number"},
        {{"--PCA::basis", work.file("none.txt"), "--data::dir", work.file("decoys"), "--run::shard",
          "0/2", "--cluster::k", "2"},
         "cluster::k cannot be given with run::shard"},
        {{"--PCA::files", c_ensemble, "--cluster::k", "2"},
         "cluster::k groups the projected structures: give data::dir"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> a =
            c.args.size() == 2 ? args("out", c.args[1]) : std::vector<std::string>{};
        if (a.empty()) {
            a = {KORVANE_EXECUTABLE};
            a.insert(a.end(), c.args.begin(), c.args.end());
        }
        const test::ProcessResult r = test::runProcess(a);
        EXPECT_EQ(r.exitStatus, 6) << c.message;
        EXPECT_TRUE(contains(r.err, "Korvane: stopped while reading the option cluster::k\n"))
            << r.err;
        EXPECT_TRUE(contains(r.err, "IllegalArgumentException: " + c.message)) << r.err;
        EXPECT_FALSE(contains(r.out, "Getting Basis Data")) << r.out;
    }
}

// More groups than structures projected, when some were skipped, is known only once they are
// projected: the results table is kept, no groups table, members table or figure is written.
TEST_F(KorvaneGroupsTest, MoreGroupsThanStructuresProjectedAreRefusedAfterTheResultsTable) {
    work.write("decoys/decoy_99.output.pdb", "not a structure\n");
    const test::ProcessResult r = test::runProcess(scoredArgs("out", "16"));
    EXPECT_EQ(r.exitStatus, 6);
    EXPECT_TRUE(contains(r.err, "SKIPPED: " + work.file("decoys/decoy_99.output.pdb"))) << r.err;
    EXPECT_TRUE(contains(r.err,
                         "Korvane: stopped while grouping the 15 projected structures "
                         "into 16 groups (cluster::k)\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err,
                         "IllegalArgumentException: cluster::k asks for 16 groups of 15 "
                         "projected structures: give at most 15"))
        << r.err;
    EXPECT_EQ(test::lines(test::readFile(work.file("out/PCA_Projection_Results.csv"))).size(),
              1u + c_decoys);
    EXPECT_FALSE(test::readFile(work.file("out/PCA_Extremes.csv")).empty());
    for (const char* name : {"PCA_Groups.csv", "PCA_Group_Members.csv", "figure.svg",
                             "PCA_Groups.csv.partial", "PCA_Group_Members.csv.partial"})
        EXPECT_TRUE(test::readFile(work.file(std::string("out/") + name)).empty()) << name;
}

// A run whose every structure is skipped ends with status 1 and writes no groups.
TEST_F(KorvaneGroupsTest, RunWithEveryStructureSkippedWritesNoGroups) {
    work.write("bad/bad.output.pdb", "not a structure\n");
    std::vector<std::string> a = args("out", "1");
    a[6] = work.file("bad");  // data::dir
    const test::ProcessResult r = test::runProcess(a);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "No structure could be projected")) << r.err;
    EXPECT_TRUE(test::readFile(work.file("out/PCA_Groups.csv")).empty());
    EXPECT_TRUE(test::readFile(work.file("out/PCA_Group_Members.csv")).empty());
}

// A loaded basis holds no ensemble to draw; the key and the tables are in the usage.
TEST_F(KorvaneGroupsTest, LoadedBasisDrawsNoEnsembleAndTheUsageNamesTheKey) {
    std::vector<std::string> save = scoredArgs("computed", "3");
    save.push_back("--PCA::basis");
    save.push_back(work.file("basis.txt"));
    ASSERT_EQ(test::runProcess(save).exitStatus, 0);
    std::vector<std::string> load = scoredArgs("loaded", "3");
    load[1] = "--PCA::basis";
    load[2] = work.file("basis.txt");
    const test::ProcessResult r = test::runProcess(load);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string svg = test::readFile(work.file("loaded/figure.svg"));
    EXPECT_FALSE(contains(svg, "<g class=\"ensemble\">"));
    EXPECT_TRUE(contains(svg, "<g class=\"group\" data-group=\""));
    EXPECT_EQ(test::readFile(work.file("loaded/PCA_Group_Members.csv")),
              test::readFile(work.file("computed/PCA_Group_Members.csv")));

    const test::ProcessResult help = test::runProcess({KORVANE_EXECUTABLE, "--help"});
    EXPECT_TRUE(contains(help.out, "  --cluster::k ")) << help.out;
    EXPECT_TRUE(contains(help.out, "PCA_Groups.csv")) << help.out;
    EXPECT_TRUE(contains(help.out, "PCA_Group_Members.csv")) << help.out;
}

}  // namespace
