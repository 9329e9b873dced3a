// The slice of a listing that one shard projects: n contiguous slices, the first M mod n of
// them one entry longer, slice i starting at i*floor(M/n) + min(i, M mod n). Every entry lies
// in exactly one slice, in listing order, so the shards' tables put together are the whole
// run's table.
#include <cstddef>
#include <string>
#include <vector>

#include "Korvane/CommandLine.h"
#include <gtest/gtest.h>

#include "vexa/System/File.h"

namespace {

std::vector<vexa::File> listing(std::size_t entries) {
    std::vector<vexa::File> files;
    for (std::size_t i = 0; i < entries; ++i) files.emplace_back("/d/f" + std::to_string(i));
    return files;
}

// The positions in the listing of the entries of `slice`.
std::vector<std::size_t> positions(const std::vector<vexa::File>& slice) {
    std::vector<std::size_t> at;
    for (const vexa::File& f : slice) at.push_back(std::stoul(f.getPath().substr(4)));
    return at;
}

std::vector<std::size_t> range(std::size_t begin, std::size_t size) {
    std::vector<std::size_t> r;
    for (std::size_t i = 0; i < size; ++i) r.push_back(begin + i);
    return r;
}

TEST(ShardSlice, FirstSlicesTakeTheRemainderOneEntryEach) {
    struct Case {
        std::size_t entries, index, count;
        std::size_t begin, size;
    };
    const std::vector<Case> cases = {
        {10, 0, 1, 0, 10},  // a whole run
        {10, 0, 3, 0, 4},
        {10, 1, 3, 4, 3},
        {10, 2, 3, 7, 3},  // 10 = 3*3 + 1
        {11, 0, 3, 0, 4},
        {11, 1, 3, 4, 4},
        {11, 2, 3, 8, 3},  // 11 = 3*3 + 2
        {12, 2, 3, 8, 4},  // no remainder
        {2, 0, 5, 0, 1},
        {2, 1, 5, 1, 1},
        {2, 2, 5, 2, 0},
        {2, 4, 5, 2, 0},  // more shards
        {0, 0, 4, 0, 0},
        {0, 3, 4, 0, 0},               // than entries
        {100003, 6, 7, 85717, 14286},  // 100003 = 7*14286 + 1: the last, short slice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, slice " + std::to_string(c.index) +
                     "/" + std::to_string(c.count));
        const korvane::Shard shard{c.index, c.count};
        EXPECT_EQ(positions(shard.slice(listing(c.entries))), range(c.begin, c.size));
    }
}

TEST(ShardSlice, SlicesCoverTheListingOnceInOrder) {
    for (std::size_t entries : {0u, 1u, 7u, 64u, 101u}) {
        for (std::size_t count : {1u, 2u, 3u, 8u, 150u}) {
            SCOPED_TRACE(std::to_string(entries) + " entries, " + std::to_string(count) +
                         " shards");
            const std::vector<vexa::File> files = listing(entries);
            std::vector<std::size_t> all;
            for (std::size_t i = 0; i < count; ++i) {
                const std::vector<std::size_t> p = positions(korvane::Shard{i, count}.slice(files));
                EXPECT_LE(p.size(), entries / count + 1);
                EXPECT_GE(p.size(), entries / count);
                all.insert(all.end(), p.begin(), p.end());
            }
            EXPECT_EQ(all, range(0, entries));
        }
    }
}

}  // namespace
