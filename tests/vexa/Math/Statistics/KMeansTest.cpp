// k-means: well-separated groups found exactly, the same bits on 1 and 8 threads and on a
// repeated run, the closest and best members and the empty-group rule on fixtures small
// enough to work out by hand, and every refused argument with its message.
#include "vexa/Math/Statistics/KMeans.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/MatrixFixtures.h"
#include "support/TestSupport.h"
#include "vexa/Exception/Throwable.h"

namespace vexa {
namespace {

const double c_nan = std::numeric_limits<double>::quiet_NaN();
const double c_inf = std::numeric_limits<double>::infinity();

// The members of each group, as sets, in the order of their lowest member.
std::set<std::set<SizeType>> groupsOf(const KMeansGroups& g) {
    std::vector<std::set<SizeType>> by(g.sizes.size());
    for (SizeType i = 0; i < g.assignment.size(); ++i) by[g.assignment[i]].insert(i);
    return std::set<std::set<SizeType>>(by.begin(), by.end());
}

// `count` blobs of `each` points in 3 dimensions, blob b around (b * spacing, -b * spacing,
// (b % 2) * spacing) with offsets of up to `spread` per coordinate; the points of the blobs
// interleaved (point i in blob i % count), so that every chunk holds all of them.
std::vector<double> blobs(SizeType count, SizeType each, double spacing, double spread,
                          std::uint64_t seed) {
    SplitMix64 random(seed);
    std::vector<double> x;
    for (SizeType i = 0; i < count * each; ++i) {
        const double b = static_cast<double>(i % count);
        const double centre[3] = {b * spacing, -b * spacing,
                                  static_cast<double>(i % count % 2) * spacing};
        for (const double c : centre) x.push_back(c + spread * (2.0 * random.uniform() - 1.0));
    }
    return x;
}

TEST(SplitMix64Test, GivesTheReferenceSequence) {
    SplitMix64 random(0);
    EXPECT_EQ(random.next(), 0xe220a8397b1dcdafULL);
    EXPECT_EQ(random.next(), 0x6e789e6aa1b965f4ULL);
    EXPECT_EQ(random.next(), 0x06c45d188009454fULL);
    SplitMix64 again(0);
    EXPECT_EQ(again.uniform(), static_cast<double>(0xe220a8397b1dcdafULL >> 11) * 0x1.0p-53);
}

TEST(KMeansTest, WellSeparatedGroupsAreFoundExactly) {
    // Five blobs 100 apart with offsets of at most 1, over several chunks.
    const SizeType count = 5;
    const SizeType each = 4001;
    const std::vector<double> x = blobs(count, each, 100.0, 1.0, 7);
    std::set<std::set<SizeType>> truth;
    for (SizeType b = 0; b < count; ++b) {
        std::set<SizeType> members;
        for (SizeType i = b; i < count * each; i += count) members.insert(i);
        truth.insert(members);
    }
    for (const std::uint64_t seed : {c_kMeansSeed, std::uint64_t{1}, std::uint64_t{2}}) {
        KMeansSettings settings;
        settings.seed = seed;
        const KMeansGroups g = kMeans(x.data(), count * each, 3, count, {}, settings);
        EXPECT_EQ(groupsOf(g), truth) << "seed " << seed;
        EXPECT_TRUE(g.converged);
        for (SizeType k = 0; k < count; ++k) {
            EXPECT_EQ(g.sizes[k], each);
            // A centre lies within the blob's offsets of the blob's middle.
            const SizeType member = g.closest[k];
            for (SizeType j = 0; j < 3; ++j) {
                EXPECT_NEAR(g.centres[k][j], x[3 * member + j], 2.0);
            }
        }
        EXPECT_TRUE(g.best.empty()) << "no scores given";
    }
}

bool sameBits(const KMeansGroups& a, const KMeansGroups& b) {
    return a.assignment == b.assignment && a.sizes == b.sizes && a.closest == b.closest &&
           a.best == b.best && a.iterations == b.iterations && a.converged == b.converged &&
           a.centres.rows() == b.centres.rows() && a.centres.cols() == b.centres.cols() &&
           std::memcmp(a.centres.getData(), b.centres.getData(),
                       a.centres.size() * sizeof(double)) == 0;
}

TEST(KMeansTest, ThreadCountAndRepetitionChangeNoBit) {
    // Overlapping blobs: many iterations, and centres whose sums round differently in any
    // other order of addition.
    const SizeType n = 7 * 5000 + 13;
    std::vector<double> x = blobs(7, 5000, 3.0, 4.0, 11);
    x.resize(3 * n, 0.3);
    std::vector<double> scores(n);
    for (SizeType i = 0; i < n; ++i) scores[i] = i % 17 == 0 ? c_nan : std::sin(x[3 * i]) * 100;
    KMeansSettings one;
    one.threads = 1;
    one.maxIterations = 40;
    KMeansSettings eight = one;
    eight.threads = 8;
    const KMeansGroups a = kMeans(x.data(), n, 3, 6, scores, one);
    const KMeansGroups b = kMeans(x.data(), n, 3, 6, scores, eight);
    const KMeansGroups c = kMeans(x.data(), n, 3, 6, scores, eight);
    EXPECT_GT(a.iterations, 2u);
    EXPECT_TRUE(sameBits(a, b));
    EXPECT_TRUE(sameBits(b, c));
    // And another seed gives another start.
    KMeansSettings other = eight;
    other.seed = 99;
    EXPECT_FALSE(sameBits(a, kMeans(x.data(), n, 3, 6, scores, other)));
}

TEST(KMeansTest, ClosestAndBestMembersByHand) {
    // Three groups on a line: {2, 0} (centre 1: both 1 away, the lower index is the closest),
    // {1010, 1011, 1012, 1015} (centre 1012, met by point 4) and {100000, 100001}.
    const Matrix<double> x = test::fromRows(8, 1, {2, 0, 1010, 1011, 1012, 1015, 100000, 100001});
    // Best: point 0 (point 1 has none), point 2 (tied with 3 at -7, lower index), and none
    // in the last group (NaN and infinity are no scores).
    const std::vector<double> scores = {-5, c_nan, -7, -7, -1, c_inf, c_nan, -c_inf};
    const KMeansGroups g = kMeans(x, 3, scores);
    EXPECT_EQ(groupsOf(g), (std::set<std::set<SizeType>>{{0, 1}, {2, 3, 4, 5}, {6, 7}}));
    const SizeType left = g.assignment[0];
    const SizeType middle = g.assignment[2];
    const SizeType right = g.assignment[6];
    EXPECT_EQ(g.centres[left][0], 1.0);
    EXPECT_EQ(g.centres[middle][0], 1012.0);
    EXPECT_EQ(g.centres[right][0], 100000.5);
    EXPECT_EQ(g.sizes[left], 2u);
    EXPECT_EQ(g.sizes[middle], 4u);
    EXPECT_EQ(g.closest[left], 0u);
    EXPECT_EQ(g.closest[middle], 4u);
    EXPECT_EQ(g.closest[right], 6u);
    ASSERT_EQ(g.best.size(), 3u);
    EXPECT_EQ(g.best[left], 0u);
    EXPECT_EQ(g.best[middle], 2u);
    EXPECT_EQ(g.best[right], c_noMember);
}

TEST(KMeansTest, EmptyGroupTakesThePointFarthestFromItsCentre) {
    // From centres 1, 100 and 10.5 the group of 100 is empty: 0, 1 and 3 go to 1, 10 and 11
    // to 10.5. Point 3 is farthest from its centre (by 2): it becomes the empty group's centre,
    // and then 0 and 1 share the centre 0.5.
    const Matrix<double> x = test::fromRows(5, 1, {0, 1, 3, 10, 11});
    const KMeansGroups g = kMeansFrom(x.getData(), 5, 1, test::fromRows(3, 1, {1, 100, 10.5}));
    EXPECT_EQ(g.assignment, (std::vector<SizeType>{0, 0, 1, 2, 2}));
    EXPECT_EQ(test::elements(g.centres), (std::vector<double>{0.5, 3, 10.5}));
    EXPECT_EQ(g.sizes, (std::vector<SizeType>{2, 1, 2}));
    EXPECT_TRUE(g.converged);
    EXPECT_EQ(g.iterations, 2u);
}

TEST(KMeansTest, RepeatedPointsCountOnceAsDistinct) {
    // Three distinct points, one of them five times: three groups can be formed, four not.
    const Matrix<double> x = test::fromRows(8, 2, {5, 5, 0, 0, 5, 5, 5, 5, 9, 1, 5, 5, 0, 0, 5, 5});
    const KMeansGroups g = kMeans(x, 3);
    EXPECT_EQ(groupsOf(g), (std::set<std::set<SizeType>>{{0, 2, 3, 5, 7}, {1, 6}, {4}}));
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { kMeans(x, 4); },
        "IllegalArgumentException: kMeans: 4 groups cannot be formed of 3 distinct points"));
}

TEST(KMeansTest, AsManyGroupsAsPointsGiveEachPointItsOwn) {
    // k = n: chunks of 4 k points keep the sums per group as small as the points.
    const SizeType n = 3000;
    const std::vector<double> x = blobs(1, n, 0.0, 50.0, 3);
    KMeansSettings eight;
    eight.threads = 8;
    const KMeansGroups g = kMeans(x.data(), n, 3, n, {}, eight);
    EXPECT_TRUE(g.converged);
    for (SizeType i = 0; i < n; ++i) {
        const SizeType group = g.assignment[i];
        EXPECT_EQ(g.sizes[group], 1u);
        EXPECT_EQ(g.closest[group], i);
        for (SizeType j = 0; j < 3; ++j) EXPECT_EQ(g.centres[group][j], x[3 * i + j]);
    }
}

struct BadCase {
    const char* label;
    std::function<void()> call;
    const char* headline;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }

class KMeansBadArgumentTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(KMeansBadArgumentTest, IsRefusedWithItsReason) {
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        GetParam().call, std::string("IllegalArgumentException: kMeans: ") + GetParam().headline));
}

const std::vector<double> c_four = {0, 1, 2, 3};

KMeansSettings threads(SizeType t) {
    KMeansSettings s;
    s.threads = t;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KMeansBadArgumentTest,
    ::testing::Values(
        BadCase{"noGroups", [] { kMeans(c_four.data(), 4, 1, 0); }, "no group asked for (k = 0)"},
        BadCase{"noPoints", [] { kMeans(Matrix<double>(), 1); }, "no points to group"},
        BadCase{"noCoordinates", [] { kMeans(Matrix<double>(3, 0), 1); },
                "the points have no coordinates"},
        BadCase{"noThreads", [] { kMeans(c_four.data(), 4, 1, 2, {}, threads(0)); },
                "no thread to run on (threads = 0)"},
        BadCase{"scoresOfAnotherLength",
                [] {
                    kMeans(c_four.data(), 4, 1, 2, {1, 2, 3});
                },
                "3 scores given for 4 points"},
        BadCase{"moreGroupsThanPoints", [] { kMeans(c_four.data(), 2, 2, 3); },
                "3 groups cannot be formed of 2 points"},
        BadCase{"onePoint", [] { kMeans(c_four.data(), 1, 4, 2); },
                "2 groups cannot be formed of 1 point"},
        BadCase{"notFinite",
                [] {
                    const std::vector<double> x = {0, 1, c_nan, 3};
                    kMeans(x.data(), 2, 2, 1);
                },
                "point 1 has a coordinate that is not finite or beyond 1e150 in size"},
        BadCase{"tooLarge",
                [] {
                    const std::vector<double> x = {0, -1e151, 2, 3};
                    kMeans(x.data(), 4, 1, 1);
                },
                "point 1 has a coordinate that is not finite or beyond 1e150 in size"},
        BadCase{"centresOfAnotherDimension",
                [] { kMeansFrom(c_four.data(), 2, 2, Matrix<double>(2, 3)); },
                "centres of 3 coordinates given for points of 2"},
        BadCase{"centreNotFinite",
                [] {
                    kMeansFrom(c_four.data(), 4, 1, test::fromRows(2, 1, {0, c_inf}));
                },
                "a centre has a coordinate that is not finite or beyond 1e150 in size"}));

}  // namespace
}  // namespace vexa
