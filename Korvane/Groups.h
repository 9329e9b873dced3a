// The groups of the projected structures ("cluster::k"): k-means of the rows of the results
// table in the space of their components, written as two tables of their own beside it, so
// that the results table keeps its columns and a script that reads it is never surprised.
// PCA_Groups.csv holds one row per group (its size, its centre, the member nearest the centre
// and the best-scored member with its score), PCA_Group_Members.csv the group of each
// structure in the order of the results table. The groups are those of the library's k-means
// from its fixed seed: the same for every run of the same rows, on any number of threads.
#ifndef KORVANE_GROUPS_H
#define KORVANE_GROUPS_H

#include <vector>

#include "Korvane/CommandLine.h"

#include "vexa/Definitions/Types.h"
#include "vexa/InputOutput/CLInterface.h"
#include "vexa/InputOutput/SVGFigure.h"
#include "vexa/System/File.h"

namespace korvane {

extern const char* const c_groupsKey;              // "cluster::k"
extern const char* const c_groupsTableName;        // "PCA_Groups.csv"
extern const char* const c_groupMembersTableName;  // "PCA_Group_Members.csv"

// "cluster::k" read before any work: 0 when the key is not given. Refused with the message of
// the other whole-number keys when it is not a whole number, and refused when it is 0, in a
// shard (the groups of a slice say nothing of the whole listing) and without data::dir (no
// structure is projected).
SizeType readGroupCount(const vexa::CLargs& args, const Shard& shard);

// The two tables in "output::dir".
struct GroupTables {
    vexa::File groups;
    vexa::File members;
};

// The tables' places, each checked that it can be created, before the basis; more groups `k`
// than the `listed` structures to project are refused here.
GroupTables checkGroupTables(const vexa::CLargs& args, SizeType k, SizeType listed);

// The `rows` (of the results table, in its order) grouped into `k` groups by their components
// on the run's threads, the tables written and announced; the group of each row (0 .. k-1)
// returned for the figure. `withScores`: the rows' scores name each group's best member;
// otherwise the table's best columns are empty. More groups than rows (when structures were
// skipped) is refused here, after the results table, which is complete and stays written.
std::vector<SizeType> writeGroups(const GroupTables& tables,
                                  const std::vector<vexa::FigureRow>& rows, SizeType k,
                                  bool withScores);

}  // namespace korvane

#endif  // KORVANE_GROUPS_H
