// The threads unit: the ordered window, driven from one thread with items made out of order
// and failures in chosen places, and with workers; the parallel loop's failure of the smallest
// index; the pool's failures; the core count under an affinity mask; the thread limit.
#include "vexa/System/Threads.h"

#include <algorithm>
#include <atomic>
#include <ostream>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vexa/System/ThreadsInternal.h"

namespace vexa {
namespace {

// What the consumer met at each item: its value, or "fail <i>" for its failure.
using Met = std::vector<std::string>;

std::string meet(OrderedWindow<SizeType>& window, SizeType i) {
    std::string met;
    try {
        window.take(i, [&](SizeType& v) { met = std::to_string(v); });
    } catch (const std::runtime_error& e) {
        met = e.what();
    }
    return met;
}

struct WindowCase {
    const char* name;
    SizeType count;
    SizeType width;
    std::vector<SizeType> failing;   // items whose making fails
    std::vector<SizeType> filledAt;  // items made out of turn before the consumer comes, in order
};

// A case is shown by its name in the test's report.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class OrderedWindowCaseTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(OrderedWindowCaseTest, ConsumerMeetsEachItemAndEachFailureInItsPlace) {
    const WindowCase& c = GetParam();
    std::vector<SizeType> madeOrder;
    OrderedWindow<SizeType> window(c.count, c.width, [&](SizeType i, SizeType& slot) {
        madeOrder.push_back(i);
        if (std::count(c.failing.begin(), c.failing.end(), i) > 0) {
            throw std::runtime_error("fail " + std::to_string(i));
        }
        slot = 100 + i;
    });
    for (SizeType i : c.filledAt) window.fill(i);
    for (SizeType i : c.filledAt) EXPECT_TRUE(window.isReady(i)) << i;
    Met met;
    Met expected;
    for (SizeType i = 0; i < c.count; ++i) {
        met.push_back(meet(window, i));
        const bool fails = std::count(c.failing.begin(), c.failing.end(), i) > 0;
        expected.push_back(fails ? "fail " + std::to_string(i) : std::to_string(100 + i));
    }
    EXPECT_EQ(met, expected);
    // Every item was made once: the ones filled first, the others by the consumer in turn.
    std::vector<SizeType> expectedOrder = c.filledAt;
    for (SizeType i = 0; i < c.count; ++i) {
        if (std::count(c.filledAt.begin(), c.filledAt.end(), i) == 0) expectedOrder.push_back(i);
    }
    EXPECT_EQ(madeOrder, expectedOrder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderedWindowCaseTest,
    ::testing::Values(WindowCase{"OutOfOrderWithFailures", 6, 6, {2, 4}, {3, 5, 2, 0}},
                      WindowCase{"AllFilledBackwards", 5, 5, {0, 4}, {4, 3, 2, 1, 0}},
                      WindowCase{"FirstFailsLastFilled", 4, 4, {0}, {3}},
                      // One thread: no worker and a window of one, every item made by the consumer.
                      WindowCase{"WindowOfOneMadeByTheConsumer", 5, 1, {1, 3}, {}},
                      WindowCase{"NoItems", 0, 3, {}, {}}),
    [](const ::testing::TestParamInfo<WindowCase>& param) {
        return std::string(param.param.name);
    });

TEST(OrderedWindowTest, ItemsAfterTheTakenOnesReuseTheirSlots) {
    // A window of two over seven items, each slot holding what its previous item left: the
    // consumer makes every item that was not filled, and a slot's item i - 2 is what it sees.
    std::vector<SizeType> seen;
    OrderedWindow<SizeType> window(7, 2, [&](SizeType i, SizeType& slot) {
        seen.push_back(slot);
        slot = i + 1;
    });
    window.fill(1);
    for (SizeType i = 0; i < 7; ++i) {
        SizeType got = 0;
        window.take(i, [&](SizeType& v) { got = v; });
        EXPECT_EQ(got, i + 1);
        if (i + 2 < 7 && i % 3 == 0) window.fill(i + 2);
    }
    // Slot contents before each making: 0 for a slot's first item, else its item i - 2's value.
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0u), 2);
}

TEST(OrderedWindowTest, WorkersFillTheWindowAheadOfTheConsumerInOrder) {
    for (SizeType width : {1u, 3u, 8u, 64u}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const SizeType count = 500;
        OrderedWindow<SizeType> window(count, width, [](SizeType i, SizeType& slot) {
            if (i % 97 == 13) throw std::runtime_error("fail " + std::to_string(i));
            slot = 100 + i;
        });
        WorkerPool pool(3);
        pool.post([&]() { window.work(); });
        Met met;
        Met expected;
        for (SizeType i = 0; i < count; ++i) {
            met.push_back(meet(window, i));
            expected.push_back(i % 97 == 13 ? "fail " + std::to_string(i)
                                            : std::to_string(100 + i));
        }
        window.stop();
        pool.wait();
        EXPECT_EQ(met, expected);
    }
}

TEST(OrderedWindowTest, StoppedWindowLetsItsWorkersGo) {
    OrderedWindow<SizeType> window(1000, 4, [](SizeType i, SizeType& slot) { slot = i; });
    WorkerPool pool(2);
    pool.post([&]() { window.work(); });
    SizeType got = 1;
    window.take(0, [&](SizeType& v) { got = v; });
    EXPECT_EQ(got, 0u);
    window.stop();
    pool.wait();  // returns: the workers took no more
}

TEST(ParallelForTest, RaisesTheFailureOfTheSmallestIndex) {
    const std::vector<std::vector<SizeType>> failing = {{5}, {90, 17, 5}, {0, 199}, {199}};
    for (SizeType threads : {1u, 2u, 4u, 9u}) {
        for (const std::vector<SizeType>& f : failing) {
            for (int repeat = 0; repeat < 20; ++repeat) {
                std::string raised;
                try {
                    parallelFor(200, threads, [&](SizeType i) {
                        if (std::count(f.begin(), f.end(), i) > 0) {
                            throw std::runtime_error(std::to_string(i));
                        }
                    });
                } catch (const std::runtime_error& e) {
                    raised = e.what();
                }
                EXPECT_EQ(raised, std::to_string(*std::min_element(f.begin(), f.end())))
                    << threads << " threads";
            }
        }
    }
}

TEST(ParallelForTest, RunsEveryIndexOnce) {
    for (SizeType threads : {0u, 1u, 3u, 16u}) {
        std::vector<std::atomic<int>> runs(300);
        parallelFor(runs.size(), threads, [&](SizeType i) { ++runs[i]; });
        for (SizeType i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    }
    parallelFor(0, 4, [](SizeType) { FAIL() << "no index to run"; });
}

TEST(WorkerPoolTest, WaitRaisesAFailureOfTheJobAlsoWithoutThreads) {
    for (SizeType threads : {0u, 1u, 4u}) {
        WorkerPool pool(threads);
        std::atomic<int> turn{0};
        pool.post([&]() {
            if (turn++ == 0) throw std::runtime_error("job");
        });
        EXPECT_THROW(pool.wait(), std::runtime_error) << threads;
        // The failure is raised once; the pool takes the next job.
        std::atomic<int> done{0};
        pool.post([&]() { ++done; });
        pool.wait();
        EXPECT_EQ(done.load(), static_cast<int>(std::max<SizeType>(pool.size(), 1)));
    }
}

// The calling thread's affinity mask, put back at the end of the scope.
class ScopedAffinity {
public:
    ScopedAffinity() { ok = sched_getaffinity(0, sizeof saved, &saved) == 0; }
    ~ScopedAffinity() {
        if (ok) sched_setaffinity(0, sizeof saved, &saved);
    }
    ScopedAffinity(const ScopedAffinity&) = delete;
    ScopedAffinity& operator=(const ScopedAffinity&) = delete;
    // The CPUs of the mask the thread had.
    std::vector<std::size_t> cpus() const {
        std::vector<std::size_t> list;
        for (std::size_t c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &saved)) list.push_back(c);
        }
        return list;
    }
    bool ok = false;

private:
    cpu_set_t saved;
};

TEST(AvailableCoresTest, FollowTheAffinityMask) {
    ScopedAffinity restore;
    ASSERT_TRUE(restore.ok);
    const std::vector<std::size_t> cpus = restore.cpus();
    const SizeType all = availableCores();
    EXPECT_GE(all, 1u);
    EXPECT_LE(all, cpus.size());
    for (SizeType n : {SizeType(1), SizeType(2)}) {
        if (n > cpus.size()) continue;
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (SizeType k = 0; k < n; ++k) CPU_SET(cpus[k], &mask);
        ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
        // A quota may allow fewer still, never more than the mask.
        EXPECT_LE(availableCores(), n);
        EXPECT_GE(availableCores(), 1u);
        if (n == 1) {
            EXPECT_EQ(availableCores(), 1u);
            // The default limit follows: a one-core mask is a one-thread run.
            setThreadLimit(0);
            EXPECT_EQ(threadLimit(), 1u);
        }
    }
}

TEST(AvailableCoresTest, CpuQuotaCountsItsCoresRoundedUp) {
    const std::vector<std::pair<std::string, SizeType>> cases = {
        {"max 100000", 0},     {"150000 100000", 2},
        {"100000 100000", 1},  {"50000 100000", 1},
        {"800000 100000", 8},  {"100001 100000", 2},
        {"200000 0", 0},       {"0 100000", 0},
        {"-1 100000", 0},      {"x 100000", 0},
        {"100000x 100000", 0}, {"", 0},
        {"100000", 0},         {"1e300 1", c_threadLimitMax}};
    for (const auto& c : cases) EXPECT_EQ(detail::coresOfCpuMax(c.first), c.second) << c.first;
}

TEST(ThreadLimitTest, IsTheSettingOrTheCoresAtMostTheMaximum) {
    setThreadLimit(5);
    EXPECT_EQ(threadLimit(), 5u);
    setThreadLimit(c_threadLimitMax + 7);
    EXPECT_EQ(threadLimit(), c_threadLimitMax);
    setThreadLimit(0);
    EXPECT_EQ(threadLimit(), std::min(availableCores(), c_threadLimitMax));
}

}  // namespace
}  // namespace vexa
