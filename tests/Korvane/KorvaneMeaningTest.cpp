// End-to-end runs of what the components mean: the loadings table (PCA::loadings), the motion
// files (PCA::motion, PCA::motion_steps) and the extremes table written beside every results
// table, on the bundled example. The loadings and the motion name the basis's atoms by the
// residues of a cut structure, the first ensemble structure or, for a loaded basis, the first
// structure of data::dir that fits; the extremes are checked on decoys that are copies of the
// ensemble structures, whose values the PCA results report gives. A run refused or failed
// leaves every previous output as it was and no partial file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

using test::lines;

const std::string c_example = std::string(KORVANE_SOURCE_DIR) + "/example";
const std::string c_ensemble = c_example + "/ensemble";
const std::string c_decoys = c_example + "/decoys";
const std::string c_scores = c_example + "/scores.sc";
const char* const c_previous = "previous\n";

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) out.push_back(field);
    if (!line.empty() && line.back() == ',') out.push_back("");
    return out;
}

bool hasLine(const std::string& text, const std::string& line) {
    const std::vector<std::string> all = lines(text);
    return std::find(all.begin(), all.end(), line) != all.end();
}

// No ".partial" file anywhere in `dir`.
void expectNoPartialFiles(const std::string& dir) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".partial") << entry.path();
}

// The models of a multi-model PDB file, each the ATOM records between MODEL and ENDMDL.
std::vector<std::vector<std::string>> models(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    bool inside = false;
    for (const std::string& line : lines(text)) {
        if (line.rfind("MODEL ", 0) == 0) {
            EXPECT_FALSE(inside) << line;
            out.emplace_back();
            inside = true;
        } else if (line == "ENDMDL") {
            inside = false;
        } else if (inside && line.rfind("ATOM  ", 0) == 0) {
            out.back().push_back(line);
        }
    }
    EXPECT_FALSE(inside);
    return out;
}

double coordinate(const std::string& atom, std::size_t axis) {
    return std::stod(atom.substr(30 + 8 * axis, 8));
}

class KorvaneMeaningTest : public ::testing::Test {
protected:
    test::ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), KORVANE_EXECUTABLE);
        return test::runProcess(args, work.path());
    }

    // The example's run (example/example.args) into the work directory, with `extra`.
    std::vector<std::string> exampleArgs(const std::vector<std::string>& extra) const {
        std::vector<std::string> args = {"--PCA::files",
                                         c_ensemble,
                                         "--PCA::basis",
                                         work.file("basis.txt"),
                                         "--PCA::dim",
                                         "3",
                                         "--PCA::results_file",
                                         work.file("report.csv"),
                                         "--protein::start",
                                         "26",
                                         "--protein::end",
                                         "57",
                                         "--protein::residues",
                                         "N, CA, C, O",
                                         "--data::dir",
                                         c_decoys,
                                         "--output::dir",
                                         work.path(),
                                         "--protein::rosetta::score_file",
                                         c_scores};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    test::TempDir work;
};

// The table of residues 26-57 with the components kept (PCA::dim), or the first ten: every
// PC column is a set of shares that adds up to 1, every residue moves.
TEST_F(KorvaneMeaningTest, LoadingsTableHasOneRowPerResidueAndSharesThatAddUpToOne) {
    struct Case {
        std::vector<std::string> dim;  // the PCA::dim arguments, none for the default
        std::size_t components;
    };
    for (const Case& c :
         {Case{{"--PCA::dim", "3"}, 3}, Case{{"--PCA::dim", "2"}, 2}, Case{{}, 10}}) {
        std::vector<std::string> args = {"--PCA::files",        c_ensemble,
                                         "--protein::start",    "26",
                                         "--protein::end",      "57",
                                         "--protein::residues", "N, CA, C, O",
                                         "--PCA::loadings",     work.file("loadings.csv")};
        args.insert(args.end(), c.dim.begin(), c.dim.end());
        const test::ProcessResult r = run(args);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_TRUE(hasLine(r.out, "Loadings: " + work.file("loadings.csv"))) << r.out;
        const std::vector<std::string> rows = lines(test::readFile(work.file("loadings.csv")));
        ASSERT_EQ(rows.size(), 1u + 32u);
        std::string header = "chain,residue,resname";
        for (std::size_t k = 1; k <= c.components; ++k) header += ",PC" + std::to_string(k);
        EXPECT_EQ(rows[0], header + ",RMSF");
        std::vector<double> sums(c.components, 0.0);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::vector<std::string> f = fields(rows[i]);
            ASSERT_EQ(f.size(), 4 + c.components) << rows[i];
            EXPECT_EQ(f[0], "A");
            // The residue numbers of the structure files, not the cut's own from 1.
            EXPECT_EQ(f[1], std::to_string(25 + i));
            EXPECT_EQ(f[2].size(), 3u) << rows[i];
            for (std::size_t k = 0; k < c.components; ++k) {
                const double share = std::stod(f[3 + k]);
                EXPECT_GE(share, 0.0) << rows[i];
                sums[k] += share;
            }
            EXPECT_GT(std::stod(f.back()), 0.0) << rows[i];
        }
        for (std::size_t k = 0; k < c.components; ++k)
            EXPECT_NEAR(sums[k], 1.0, 1e-12) << "PC" << k + 1;
        expectNoPartialFiles(work.path());
    }
}

// A loaded basis names its atoms by the first structure of data::dir with as many atoms: the
// decoys are cut as the ensemble was, so the table equals the computing run's byte for byte.
TEST_F(KorvaneMeaningTest, LoadedBasisNamesItsAtomsByTheFirstFittingStructureToPlot) {
    ASSERT_EQ(run(exampleArgs({"--PCA::loadings", work.file("computed.csv")})).exitStatus, 0);
    // The first decoy in listing order does not fit: its cut lacks two residues.
    const std::string dir = work.file("dec");
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(work.file("out"));
    std::filesystem::copy_file(c_decoys + "/gap_decoy.output.pdb", dir + "/a_gap.output.pdb");
    std::filesystem::copy_file(c_decoys + "/decoy_05.output.pdb", dir + "/b.output.pdb");
    const test::ProcessResult r =
        run({"--PCA::basis", work.file("basis.txt"), "--PCA::dim", "3", "--protein::start", "26",
             "--protein::end", "57", "--protein::residues", "N, CA, C, O", "--data::dir", dir,
             "--output::dir", work.file("out"), "--PCA::loadings", work.file("loaded.csv")});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(test::readFile(work.file("loaded.csv")), test::readFile(work.file("computed.csv")));
}

// Three files of 11 models, the mean moved along each component: the atoms of each model are
// the cut's 128 backbone atoms, in residue order, and the models lie on one line through the
// mean, evenly spaced. Bonds N-CA of the mean keep their length, so the names fit the
// coordinates.
TEST_F(KorvaneMeaningTest, MotionFilesHoldTheModelsAlongTheFirstThreeComponents) {
    const test::ProcessResult r = run(exampleArgs({"--PCA::motion", work.file("motion.pdb")}));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(work.file("motion.pdb")));
    EXPECT_FALSE(std::filesystem::exists(work.file("motion_PC4.pdb")));
    for (int pc = 1; pc <= 3; ++pc) {
        const std::string path = work.file("motion_PC" + std::to_string(pc) + ".pdb");
        EXPECT_TRUE(hasLine(r.out, "Motion: " + path)) << r.out;
        const std::string text = test::readFile(path);
        EXPECT_EQ(lines(text).back(), "END");
        const std::vector<std::vector<std::string>> m = models(text);
        ASSERT_EQ(m.size(), 11u) << path;
        for (const std::vector<std::string>& atoms : m) {
            ASSERT_EQ(atoms.size(), 128u);
            EXPECT_EQ(atoms.front().substr(17, 9), "GLU A  26");
            EXPECT_EQ(atoms.back().substr(22, 4), "  57");
        }
        // Equal steps: model j - model 0 is j times model 1 - model 0, to the 3 decimals.
        for (std::size_t j = 2; j < m.size(); ++j) {
            for (std::size_t a = 0; a < 128; ++a) {
                for (std::size_t x = 0; x < 3; ++x) {
                    const double step = coordinate(m[1][a], x) - coordinate(m[0][a], x);
                    const double moved = coordinate(m[j][a], x) - coordinate(m[0][a], x);
                    EXPECT_NEAR(moved, static_cast<double>(j) * step,
                                0.002 * static_cast<double>(j) + 0.001);
                }
            }
        }
        const std::vector<std::string>& mean = m[5];
        for (std::size_t a = 0; a + 1 < mean.size(); ++a) {
            if (mean[a].substr(12, 4) != " CA " || mean[a + 1].substr(12, 4) != " N  ") continue;
            // C, CA, N, O in each residue: N follows CA.
            double d2 = 0;
            for (std::size_t x = 0; x < 3; ++x) {
                const double d = coordinate(mean[a], x) - coordinate(mean[a + 1], x);
                d2 += d * d;
            }
            EXPECT_NEAR(std::sqrt(d2), 1.46, 0.1) << mean[a];
        }
    }
    // Fewer components give fewer files; motion_steps the models of each.
    std::filesystem::create_directories(work.file("two"));
    const test::ProcessResult two =
        run({"--PCA::files", c_ensemble, "--protein::start", "26", "--protein::end", "57",
             "--protein::residues", "N, CA, C, O", "--PCA::dim", "2", "--PCA::motion",
             work.file("two/m"), "--PCA::motion_steps", "4"});
    ASSERT_EQ(two.exitStatus, 0) << two.err;
    EXPECT_EQ(models(test::readFile(work.file("two/m_PC1"))).size(), 4u);
    EXPECT_EQ(models(test::readFile(work.file("two/m_PC2"))).size(), 4u);
    EXPECT_FALSE(std::filesystem::exists(work.file("two/m_PC3")));
}

// Refused before any work, naming the key: no basis file, no table, no report.
TEST_F(KorvaneMeaningTest, BadValuesAndOutputPlacesAreRefusedBeforeAnyWork) {
    struct Case {
        std::vector<std::string> args;
        std::string stage;  // the line that says where the run stopped
        std::string what;   // the start of the exception's message
    };
    const std::string steps = "Korvane: stopped while reading the option PCA::motion_steps";
    const std::string range =
        "  what():  IllegalArgumentException: PCA::motion_steps must be from 2 to 1000 (the "
        "structures from -2 to +2 standard deviations), not \"";
    const std::string whole =
        "  what():  IllegalArgumentException: PCA::motion_steps must be a whole number (a "
        "leading 0 reads octal, 0x hexadecimal), not \"";
    const std::vector<Case> cases = {
        {{"--PCA::motion_steps", "1"}, steps, range + "1\""},
        {{"--PCA::motion_steps", "0"}, steps, range + "0\""},
        {{"--PCA::motion_steps", "1001"}, steps, range + "1001\""},
        {{"--PCA::motion_steps", "0x3e9"}, steps, range + "0x3e9\""},
        {{"--PCA::motion_steps", "2.5"}, steps, whole + "2.5\""},
        {{"--PCA::motion_steps", "eleven"}, steps, whole + "eleven\""},
        {{"--PCA::loadings", "@W/none/loadings.csv"},
         "Korvane: stopped while checking that the loadings table @W/none/loadings.csv can be "
         "created",
         ""},
        {{"--PCA::motion", "@W/none/motion.pdb"},
         "Korvane: stopped while checking that the motion file @W/none/motion_PC1.pdb can be "
         "created",
         ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> extra = c.args;
        for (std::string& a : extra) {
            if (a.rfind("@W", 0) == 0) a = work.path() + a.substr(2);
        }
        const test::ProcessResult r = run(exampleArgs(extra));
        std::string stage = c.stage;
        if (stage.find("@W") != std::string::npos) stage.replace(stage.find("@W"), 2, work.path());
        EXPECT_EQ(r.exitStatus, 6) << r.err;
        EXPECT_EQ(test::firstLine(r.err), stage) << r.err;
        if (!c.what.empty()) {
            EXPECT_TRUE(hasLine(r.err, c.what)) << r.err;
        }
        EXPECT_EQ(r.out.find("Getting Basis Data"), std::string::npos) << r.out;
        EXPECT_TRUE(std::filesystem::is_empty(work.path())) << c.args.back();
    }
    // A value that reads is taken without PCA::motion too, and so refused alike.
    const test::ProcessResult r =
        run({"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::motion_steps", "1"});
    EXPECT_EQ(r.exitStatus, 6);
    EXPECT_EQ(test::firstLine(r.err), steps) << r.err;
}

// A loaded basis holds no residue names: without data::dir the run is refused before it loads
// the basis; when no structure of data::dir has the basis's atoms, when it has loaded it,
// before the projection. Either way every previous output is left as it was.
TEST_F(KorvaneMeaningTest, LoadedBasisWithoutAStructureThatNamesItsAtomsIsRefused) {
    ASSERT_EQ(run(exampleArgs({})).exitStatus, 0);
    for (const char* f :
         {"loadings.csv", "motion_PC1.pdb", "PCA_Extremes.csv", "PCA_Projection_Results.csv"})
        work.write(f, c_previous);
    const std::vector<std::string> basis = {"--PCA::basis",        work.file("basis.txt"),
                                            "--protein::start",    "26",
                                            "--protein::end",      "57",
                                            "--protein::residues", "N, CA, C, O",
                                            "--output::dir",       work.path()};

    std::vector<std::string> noData = basis;
    noData.insert(noData.end(), {"--PCA::loadings", work.file("loadings.csv"), "--PCA::motion",
                                 work.file("motion.pdb")});
    test::ProcessResult r = run(noData);
    EXPECT_EQ(r.exitStatus, 6);
    EXPECT_EQ(test::firstLine(r.err),
              "Korvane: stopped while checking where the residues of the basis's atoms come from")
        << r.err;
    EXPECT_TRUE(hasLine(r.err,
                        "  what():  IllegalArgumentException: PCA::loadings and PCA::motion need "
                        "the residues of the basis's atoms, which a basis file does not hold: "
                        "give data::dir, whose first structure with the basis's atoms names them, "
                        "or compute the basis with PCA::files"))
        << r.err;
    EXPECT_EQ(r.out.find("Getting Basis Data"), std::string::npos) << r.out;

    // Decoys cut to all their atoms, not the basis's backbone.
    const std::string dir = work.file("dec");
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(c_decoys + "/decoy_01.output.pdb", dir + "/a.output.pdb");
    std::vector<std::string> noFit = {"--PCA::basis",     work.file("basis.txt"),
                                      "--protein::start", "26",
                                      "--protein::end",   "57",
                                      "--data::dir",      dir,
                                      "--output::dir",    work.path(),
                                      "--PCA::loadings",  work.file("loadings.csv")};
    r = run(noFit);
    EXPECT_EQ(r.exitStatus, 6);
    EXPECT_EQ(
        test::firstLine(r.err),
        "Korvane: stopped while finding the residues of the basis's atoms in data::dir " + dir)
        << r.err;
    EXPECT_TRUE(hasLine(r.err,
                        "  what():  IllegalArgumentException: PCA::loadings needs the residues of "
                        "the basis's 128 atoms: no structure of data::dir " +
                            dir + " has a cut of 128 atoms"))
        << r.err;
    EXPECT_NE(r.out.find("Loaded Basis Data"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Reading in PDBs to Plot"), std::string::npos) << r.out;

    for (const char* f :
         {"loadings.csv", "motion_PC1.pdb", "PCA_Extremes.csv", "PCA_Projection_Results.csv"})
        EXPECT_EQ(test::readFile(work.file(f)), c_previous) << f;
    expectNoPartialFiles(work.path());
}

// Decoys that are copies of the ensemble structures take the values of the PCA results report
// (the scores of the basis structures), so the ends of each component are known from it; each
// copy's total score is its number, so the best near an end is the lowest numbered structure
// within a tenth of the range of it. The copies are listed in reverse order of their numbers,
// so that the first row listed is never the answer by accident.
TEST_F(KorvaneMeaningTest, ExtremesTableNamesTheStructuresAtTheEndsOfEachComponent) {
    const std::string dir = work.file("copies");
    std::string scores = "SCORE: total_score description\n";
    for (int i = 1; i <= 20; ++i) {
        char ens[32];
        char copy[40];
        std::snprintf(ens, sizeof ens, "ens_%02d.output", i);
        std::snprintf(copy, sizeof copy, "%02d_copy_of_ens.output", 21 - i);
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(c_ensemble + "/" + ens + ".pdb", dir + "/" + copy + ".pdb");
        scores += "SCORE: " + std::to_string(i) + " " + copy + "\n";
    }
    work.write("scores.sc", scores);
    std::vector<std::string> args = exampleArgs({});
    *std::find(args.begin(), args.end(), c_decoys) = dir;
    args.back() = work.file("scores.sc");
    const test::ProcessResult r = run(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;

    // The report: Name,PC1..PC3, the singular values, then ens_01 ... ens_20.
    const std::vector<std::string> report = lines(test::readFile(work.file("report.csv")));
    ASSERT_EQ(report.size(), 22u);
    std::vector<std::string> expected = {"PC,lowest,highest,best_near_lowest,best_near_highest"};
    for (std::size_t k = 1; k <= 3; ++k) {
        std::vector<double> v;
        for (std::size_t i = 2; i < report.size(); ++i)
            v.push_back(std::stod(fields(report[i])[k]));
        const auto name = [](std::size_t at) {
            char copy[40];
            std::snprintf(copy, sizeof copy, "%02d_copy_of_ens.output", static_cast<int>(20 - at));
            return std::string(copy);
        };
        const auto place = [&v](std::vector<double>::const_iterator at) {
            return static_cast<std::size_t>(at - v.cbegin());
        };
        const std::size_t low = place(std::min_element(v.cbegin(), v.cend()));
        const std::size_t high = place(std::max_element(v.cbegin(), v.cend()));
        const double near = (v[high] - v[low]) / 10;
        std::size_t bestLow = low;
        std::size_t bestHigh = high;
        for (std::size_t i = 0; i < v.size(); ++i) {
            // The report's six decimals decide the ends only away from their limits.
            ASSERT_GT(std::fabs(v[i] - (v[low] + near)), 1e-4);
            ASSERT_GT(std::fabs(v[i] - (v[high] - near)), 1e-4);
            if (v[i] <= v[low] + near) bestLow = std::min(bestLow, i);
            if (v[i] >= v[high] - near) bestHigh = std::min(bestHigh, i);
        }
        expected.push_back("PC" + std::to_string(k) + "," + name(low) + "," + name(high) + "," +
                           name(bestLow) + "," + name(bestHigh));
    }
    EXPECT_EQ(lines(test::readFile(work.file("PCA_Extremes.csv"))), expected);
    expectNoPartialFiles(work.path());
}

// A run whose every structure is skipped writes no results table and no extremes: the
// previous ones stay. A shard writes the extremes of its own slice, empty fields for none.
TEST_F(KorvaneMeaningTest, ExtremesFollowTheResultsTable) {
    for (const char* f : {"PCA_Extremes.csv", "PCA_Projection_Results.csv"})
        work.write(f, c_previous);
    const std::string dir = work.file("bad");
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(c_decoys + "/gap_decoy.output.pdb", dir + "/gap.output.pdb");
    std::vector<std::string> args = exampleArgs({});
    *std::find(args.begin(), args.end(), c_decoys) = dir;
    test::ProcessResult r = run(args);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    for (const char* f : {"PCA_Extremes.csv", "PCA_Projection_Results.csv"})
        EXPECT_EQ(test::readFile(work.file(f)), c_previous) << f;
    expectNoPartialFiles(work.path());

    // The same listing of one entry, on the basis that run saved, in two shards: a slice all
    // skipped, and an empty one.
    for (const char* shard : {"0/2", "1/2"}) {
        std::filesystem::remove_all(work.file("s"));
        std::filesystem::create_directories(work.file("s"));
        r = run({"--PCA::basis", work.file("basis.txt"), "--PCA::dim", "3", "--protein::start",
                 "26", "--protein::end", "57", "--protein::residues", "N, CA, C, O", "--data::dir",
                 dir, "--output::dir", work.file("s"), "--run::shard", shard});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(test::readFile(work.file("s/PCA_Extremes.csv")),
                  "PC,lowest,highest,best_near_lowest,best_near_highest\nPC1,,,,\nPC2,,,,\n"
                  "PC3,,,,\n")
            << shard;
    }
}

// The keys are the program's own: the usage gives each, and a run warns about none of them.
TEST_F(KorvaneMeaningTest, KeysAreKnownToTheUsageAndTheRun) {
    const test::ProcessResult help = run({"--help"});
    for (const char* key : {"PCA::loadings", "PCA::motion", "PCA::motion_steps"})
        EXPECT_NE(help.out.find(std::string("  --") + key + " "), std::string::npos) << key;
    const test::ProcessResult r =
        run({"--PCA::files", c_ensemble, "--protein::residues", "CA", "--PCA::loadings",
             work.file("l.csv"), "--PCA::motion", work.file("m.pdb"), "--PCA::motion_steps", "3"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err.find("Unknown option"), std::string::npos) << r.err;
}

}  // namespace
