// The groups of the projected structures (see Groups.h). The rows kept for the figure are the
// points: n x d doubles beside the results table's text, for a k-means whose cost grows with
// n x k x d per iteration. A group's best member needs a score; without a score file, or when
// no member of a group was scored, its best columns are left empty rather than filled with a
// made-up name, so that a script can tell "none" from a structure.
#include "Korvane/Groups.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>

#include "Korvane/Outputs.h"

#include "vexa/Exception/Throwable.h"
#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/InputOutput/IOUtilities.h"
#include "vexa/Math/Statistics/KMeans.h"
#include "vexa/System/Threads.h"

using namespace vexa;

namespace korvane {

const char* const c_groupsKey = "cluster::k";
const char* const c_groupsTableName = "PCA_Groups.csv";
const char* const c_groupMembersTableName = "PCA_Group_Members.csv";

// An explicit 0 is refused below, so a returned 0 can only mean that the key is absent. Both
// refusals after that apply only once the key is given: a sharded run or one without data::dir
// passes when no groups are asked for.
SizeType readGroupCount(const CLargs& args, const Shard& shard) {
    if (!args.contains(c_groupsKey)) return 0;
    enterStage(std::string("reading the option ") + c_groupsKey);
    const unsigned long k = wholeNumberOption(args, c_groupsKey);
    if (k == 0) {
        throw IllegalArgumentException(std::string(c_groupsKey) +
                                           " must be a number of groups of 1 or more, not \"" +
                                           args.optionVal(c_groupsKey) + "\"",
                                       "", "");
    }
    if (shard.count > 1) {
        throw IllegalArgumentException(
            std::string(c_groupsKey) +
                " cannot be given with run::shard: the groups of one slice say nothing of the "
                "whole listing: group the structures in a run that projects all of them",
            "", "");
    }
    if (!args.contains("data::dir")) {
        throw IllegalArgumentException(std::string(c_groupsKey) +
                                           " groups the projected structures: give data::dir, "
                                           "the structures to project",
                                       "", "");
    }
    return static_cast<SizeType>(k);
}

// Takes k as readGroupCount accepted it, and listed as an upper bound only. With 10 listed, k = 10
// passes here, yet writeGroups still refuses it if one structure was skipped and 9 rows remain.
GroupTables checkGroupTables(const CLargs& args, SizeType k, SizeType listed) {
    // No run can project more structures than it lists: a count above that is refused now,
    // before the basis, rather than after the projection.
    if (k > listed) {
        enterStage(std::string("reading the option ") + c_groupsKey);
        throw IllegalArgumentException(std::string(c_groupsKey) + " asks for " + std::to_string(k) +
                                           " groups of the " + std::to_string(listed) +
                                           " structures of data::dir: give at most " +
                                           std::to_string(listed),
                                       "", "");
    }
    const File outputDir = args.optionVal<File>("output::dir", File());
    // The braces fill the fields in the order GroupTables declares them, groups before members;
    // both tables go to the same directory.
    GroupTables tables{outputDir.cd(c_groupsTableName), outputDir.cd(c_groupMembersTableName)};
    enterStage("checking that the groups table " + tables.groups.getPath() + " can be created");
    checkCanCreate(tables.groups);
    enterStage("checking that the group members table " + tables.members.getPath() +
               " can be created");
    checkCanCreate(tables.members);
    return tables;
}

// Needs k of at least 1. The tables number the groups from 1, while the returned vector counts
// them from 0.
std::vector<SizeType> writeGroups(const GroupTables& tables, const std::vector<FigureRow>& rows,
                                  SizeType k, bool withScores) {
    const SizeType n = rows.size();
    enterStage("grouping the " + std::to_string(n) + " projected structures into " +
               std::to_string(k) + " groups (" + c_groupsKey + ")");
    // With k at least 1 this also refuses an empty table, so past this point there is a row to
    // bring d down from its starting maximum.
    if (k > n) {
        throw IllegalArgumentException(
            std::string(c_groupsKey) + " asks for " + std::to_string(k) + " groups of " +
                std::to_string(n) + (n == 1 ? " projected structure" : " projected structures") +
                ": give at most " + std::to_string(n),
            "", "");
    }
    // The components used are those that every row has: rows of 3, 3 and 2 values give d = 2, and
    // the third values are left out of both the grouping and the table.
    SizeType d = std::numeric_limits<SizeType>::max();
    for (const FigureRow& row : rows) d = std::min(d, row.pcs.size());
    // One row after another, without gaps: with d = 3, the values of row 2 start at points[6].
    std::vector<double> points(n * d);
    std::vector<double> scores;
    // Without scores the vector stays empty; with them, a row that has none keeps NaN, so it
    // cannot be mistaken for a score of 0.
    if (withScores) scores.assign(n, std::numeric_limits<double>::quiet_NaN());
    for (SizeType i = 0; i < n; ++i) {
        std::copy(rows[i].pcs.begin(), rows[i].pcs.begin() + static_cast<std::ptrdiff_t>(d),
                  points.begin() + static_cast<std::ptrdiff_t>(i * d));
        if (withScores && rows[i].hasScore) scores[i] = rows[i].score;
    }
    KMeansSettings settings;
    settings.threads = std::max<SizeType>(1, threadLimit());
    const KMeansGroups groups = kMeans(points.data(), n, d, k, scores, settings);

    enterStage("writing the groups table " + tables.groups.getPath());
    {
        OutputBeside out(tables.groups);
        std::ostream& s = out.stream();
        setDecimalPrecisionMax(s);
        s << "group,size,";
        // Each component name brings its own trailing comma, so with d = 0 the header runs
        // straight from size to closest.
        for (SizeType c = 1; c <= d; ++c) s << "PC" << c << ",";
        s << "closest,best,best_score\n";
        for (SizeType g = 0; g < k; ++g) {
            s << g + 1 << "," << groups.sizes[g] << ",";
            // Matches the header when d = 0: a comma written here without values would shift the
            // later columns by one.
            if (d > 0) {
                writeDSVLine(s, groups.centres.beginRow(g), groups.centres.endRow(g), ",");
                s << ",";
            }
            // c_noMember is no row index, so it is tested before rows is indexed; the field is
            // then left empty.
            const SizeType closest = groups.closest[g];
            if (closest != c_noMember) s << rows[closest].name;
            s << ",";
            // The list of best members may be empty altogether, so that is tested before it is
            // indexed.
            const SizeType best = groups.best.empty() ? c_noMember : groups.best[g];
            // Both branches write one comma, which keeps the column count: with d = 2 and no best
            // member, a line reads 3,4,0.5,1.5,name,, and still has seven fields.
            if (best != c_noMember)
                s << rows[best].name << "," << rows[best].score;
            else
                s << ",";
            s << "\n";
        }
        out.commit();
    }
    enterStage("writing the group members table " + tables.members.getPath());
    {
        // The groups table is already committed here, so a failure from now on leaves it without
        // its companion.
        OutputBeside out(tables.members);
        std::ostream& s = out.stream();
        s << "filename,group\n";
        // Row order is kept, and the 1 added gives the same group numbers as the first table.
        for (SizeType i = 0; i < n; ++i)
            s << rows[i].name << "," << groups.assignment[i] + 1 << "\n";
        out.commit();
    }
    std::cout << "Grouped " << n << " structures into " << k << (k == 1 ? " group" : " groups")
              << "\n";
    std::cout << "Groups: " << tables.groups << "\n";
    std::cout << "Group members: " << tables.members << "\n";
    // Here 0 stands for the group the tables call 1.
    return groups.assignment;
}

}  // namespace korvane
