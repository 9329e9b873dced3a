// The threads of a run: how many cores the process may use, the one limit that every stage
// obeys, OpenBLAS's pool, and the three shapes of work that the stages share (a parallel loop,
// a pool of threads that stay, and an ordered window).
//
// One count and one limit, so that a run held to a few cores (an affinity mask, as a batch
// system's allocation smaller than the node gives, or a container's CPU quota) starts no more
// threads than it may use, in none of its stages and not in OpenBLAS either: threads beyond
// the cores only wait for one another. The work shapes raise a failure as the same work on
// one thread would meet it (the loop: the failure of the smallest index; the window: each item's
// failure in its place), so that a run's messages do not depend on its thread count.
#ifndef VEXA_SYSTEM_THREADS_H
#define VEXA_SYSTEM_THREADS_H

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vexa/Definitions/Types.h"

namespace vexa {

// ---------------------------------------------------------------------------------------------
// Cores and the limit.

/// The cores this process may run on: the CPUs of its affinity mask, fewer when a cgroup CPU
/// quota allows less (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us / cpu.cfs_period_us; a quota
/// of 1.5 cores counts 2), the machine's count when the mask cannot be read; never below 1.
SizeType availableCores();

/// The most threads a thread limit may be: more gain nothing on any machine the program runs
/// on, and a typing slip of a count would start them all.
constexpr SizeType c_threadLimitMax = 1024;

/// Sets the process's thread limit: the threads that compute at once in any stage of the
/// library (0: the default, availableCores() at most c_threadLimitMax). A program sets it
/// once, before its stages start. OpenBLAS's pool is held apart (limitBlasPool).
void setThreadLimit(SizeType threads);
/// The thread limit in force: the one set, or the default.
SizeType threadLimit();

/// Lowers `value` to `i` unless it holds a lower index already, whatever other threads lower
/// it to at the same time: the first index in order at which something was found.
inline void lowerTo(std::atomic<SizeType>& value, SizeType i) {
    SizeType seen = value.load();
    while (i < seen && !value.compare_exchange_weak(seen, i)) {
    }
}

// ---------------------------------------------------------------------------------------------
// OpenBLAS's pool.
//
// OpenBLAS's results depend on its thread count in their last bits (a QR factorisation on one
// thread and on four differ), so its pool is not bound to the thread limit: a run with fewer
// threads would write another basis file. It is held to c_decompositionThreads, and to the
// cores of the affinity mask, which OpenBLAS reads itself when it is loaded; the library's
// own threads are not started while OpenBLAS's are busy (the decomposition stops them before
// it forms the axes).

/// The OpenBLAS threads the PCA's decomposition runs on. Measured on 500 structures of 1,488
/// atoms (4464 x 500, OpenBLAS 0.3.21, 15 cores): 0.89 s with 1 thread, 0.55 s with 2, 0.37 s
/// with 4, 0.35 s with 8 and 8.4 s with all 15 while other work ran (OpenBLAS's threads yield
/// and wait on one another as soon as one core is busy). Four threads take most of the gain
/// and keep clear of that cliff. A program may also hold OpenBLAS's pool to this many threads
/// (limitBlasPool): the threads of a larger pool that a call does not use spin beside the ones
/// it does, and on a shared machine they take the cores the working ones need.
constexpr int c_decompositionThreads = 4;

/// OpenBLAS starts one worker thread per core when it is loaded, and they spin on the cores for
/// a while before they sleep: on a run that never calls it (a basis loaded and projected) they
/// only compete with the run's own threads. This stops them; OpenBLAS starts them again at its
/// next threaded call. Call it only while no thread is inside OpenBLAS; without OpenBLAS it does
/// nothing.
void releaseIdleBlasThreads();
/// Stops OpenBLAS's threads, as releaseIdleBlasThreads does, and has its pool start again with
/// at most `threads` (at least one): what starting the program with that count in OpenBLAS's
/// environment gives, which the program cannot set itself before the library is loaded. Does
/// nothing, and returns false, when the user chose a count (OPENBLAS_NUM_THREADS, GOTO_NUM_THREADS
/// or OMP_NUM_THREADS is set) or the library is not OpenBLAS. Call it only while no thread is
/// inside OpenBLAS.
bool limitBlasPool(int threads);

/// Holds the threads of OpenBLAS's calls at `threads` (at most its own count) while it lives,
/// unless the user chose a count in the environment; without OpenBLAS it does nothing. Not for use
/// while other threads are inside OpenBLAS: the count is global to the process.
class BlasThreads {
public:
    explicit BlasThreads(int threads = c_decompositionThreads);
    ~BlasThreads();
    BlasThreads(const BlasThreads&) = delete;
    BlasThreads& operator=(const BlasThreads&) = delete;

private:
    int previous = 0;
};

// ---------------------------------------------------------------------------------------------
// Work on threads.

namespace detail {

/// parallelFor without the template: `work` is called for every index.
void parallelForEach(SizeType count, SizeType threads, const std::function<void(SizeType)>& work);

}  // namespace detail

/// Runs work(i) for every i < count on at most `threads` threads, the calling one among them
/// (fewer when the system refuses more), each index taken once in increasing order, and
/// returns when all are done. A failure stops the others from taking more indices; once all
/// have stopped, the failure of the smallest index is raised: the one a loop on one thread
/// would have met first.
template <class Work>
void parallelFor(SizeType count, SizeType threads, const Work& work) {
    detail::parallelForEach(count, threads, std::function<void(SizeType)>(std::cref(work)));
}

/// Threads that run one job after another while the calling thread goes on, started once
/// rather than for every job: starting and ending threads for each piece of work cost more
/// than a small piece (each ending thread's stack is unmapped, which stops every core that
/// runs the process). A job takes its share of the work itself (from a shared counter), so
/// when the system refuses to start a thread the others do the whole job.
class WorkerPool {
public:
    /// Starts `threads` threads, fewer when the system refuses more.
    explicit WorkerPool(SizeType threads);
    /// Waits for the job in progress, then ends the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Starts `work` on every thread of the pool and returns; without threads it runs `work`
    /// itself. The previous job must have been waited for.
    void post(std::function<void()> work);
    /// Returns once every thread has finished the posted job, and raises the first failure
    /// that `work` raised on any of them.
    void wait();
    /// The threads the pool could start: none when the system refused the first.
    SizeType size() const { return workers.size(); }

private:
    void serve();

    std::mutex mutex;
    std::condition_variable start;
    std::condition_variable done;
    std::function<void()> job;
    std::exception_ptr failure;
    SizeType generation = 0;
    SizeType busy = 0;
    bool stopping = false;
    std::vector<std::thread> workers;
};

/// Items 0 .. count-1 made by workers, taken by one consumer in order: take(0), take(1), ...
/// At most `width` items past the one the consumer takes are made ahead, in slots reused in
/// turn, so the memory held stays the window's whatever the count. An item whose making
/// failed raises that failure from its take(), in its place. An item that no worker has taken
/// up when the consumer comes to it is made by the consumer itself: with no workers (one
/// thread), the consumer makes every item in turn, the same code with a window of one.
///
/// Every sleep and wake-up of a thread costs far more than the bookkeeping of an item, so
/// the window avoids them: the consumer is woken only by the item it waits for, and workers
/// that ran out of room are woken together once a quarter of the window is free again, rather
/// than one at every item taken.
template <class T>
class OrderedWindow {
public:
    /// make(i, slot) makes item i into `slot`, which holds what the slot's item before it
    /// left (buffers that only grow may be reused).
    OrderedWindow(SizeType count, SizeType width, std::function<void(SizeType, T&)> make)
        : items(count), window(width > 0 ? width : 1), slots(window), makeItem(std::move(make)) {}
    OrderedWindow(const OrderedWindow&) = delete;
    OrderedWindow& operator=(const OrderedWindow&) = delete;

    /// A worker's loop: makes the next item not yet taken up, while there is room, until none
    /// is left or stop() was called.
    void work() { work(makeItem); }
    /// The same with the worker's own way of making items (one that holds state of its own),
    /// which must make what `make` makes.
    void work(const std::function<void(SizeType, T&)>& make) {
        for (;;) {
            SizeType i = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                skipTakenUp();
                if (!roomFor(next)) {
                    ++idleWorkers;
                    roomFreed.wait(lock, [&]() {
                        skipTakenUp();
                        return roomFor(next);
                    });
                    --idleWorkers;
                }
                if (stopping || next >= items) return;
                i = next++;
                slots[i % window].state = State::making;
            }
            if (makeInto(i, make)) done.notify_one();  // only the consumer waits for it
        }
    }

    /// Makes item i on the calling thread now, out of turn: i must lie in the window (from the
    /// item the consumer takes next, `width` items on) and not be taken up yet. Its failure is
    /// kept for its take().
    void fill(SizeType i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            slots[i % window].state = State::making;
        }
        if (makeInto(i, makeItem)) done.notify_one();
    }

    /// Whether take(i) would return without waiting or making the item.
    bool isReady(SizeType i) {
        std::lock_guard<std::mutex> lock(mutex);
        return slots[i % window].state == State::ready;
    }

    /// Waits for item i (the one after the item taken last), making it when no worker took it
    /// up; then `use(T&)` is called with it, or its failure is raised, and its slot is free.
    template <class Use>
    void take(SizeType i, Use&& use) {
        Slot& slot = slots[i % window];
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (slot.state == State::free) {
                // No worker took it up: the consumer makes it rather than wait.
                slot.state = State::making;
                if (next <= i) next = i + 1;
                lock.unlock();
                makeInto(i, makeItem);
                lock.lock();
            } else if (slot.state == State::making) {
                awaited = i;
                consumerWaits = true;
                done.wait(lock, [&]() { return slot.state == State::ready; });
                consumerWaits = false;
            }
        }
        // The slot is the consumer's until it is freed below: no worker writes a ready one.
        std::exception_ptr failure = std::move(slot.failure);
        slot.failure = nullptr;
        struct Free {
            OrderedWindow& w;
            Slot& slot;
            SizeType i;
            ~Free() { w.release(slot, i); }
        } freeAfterUse{*this, slot, i};
        if (failure) std::rethrow_exception(failure);
        use(slot.value);
    }

    /// Lets the workers go: they finish the item in hand and take no more.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        roomFreed.notify_all();
    }

private:
    enum class State { free, making, ready };
    struct Slot {
        State state = State::free;
        T value{};
        std::exception_ptr failure;
    };

    // Makes item i into its slot; true when the consumer waits for it.
    bool makeInto(SizeType i, const std::function<void(SizeType, T&)>& make) {
        Slot& slot = slots[i % window];
        try {
            make(i, slot.value);
        } catch (...) {
            slot.failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex);
        slot.state = State::ready;
        return consumerWaits && awaited == i;
    }

    void release(Slot& slot, SizeType i) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            slot.state = State::free;
            taken = i + 1;
            wake = idleWorkers > 0 && taken + window - next >= window / 4;
        }
        if (wake) roomFreed.notify_all();
    }

    // Items made out of turn (fill, or the consumer itself) are passed over by the workers.
    void skipTakenUp() {
        if (next < taken) next = taken;
        while (next < items && next < taken + window && slots[next % window].state != State::free)
            ++next;
    }

    // Whether a worker may start item i, or has to stop.
    bool roomFor(SizeType i) const { return stopping || i >= items || i < taken + window; }

    const SizeType items;
    const SizeType window;
    std::vector<Slot> slots;  // item i in slot i % window
    const std::function<void(SizeType, T&)> makeItem;

    std::mutex mutex;
    std::condition_variable done;       // the item the consumer waits for is ready
    std::condition_variable roomFreed;  // room in the window again, or the work stops
    SizeType next = 0;                  // the next item to take up
    SizeType taken = 0;                 // the items handed to the consumer
    SizeType awaited = 0;               // the item the consumer waits for, while it waits
    bool consumerWaits = false;
    SizeType idleWorkers = 0;  // workers that wait for room
    bool stopping = false;
};

}  // namespace vexa

#endif  // VEXA_SYSTEM_THREADS_H
