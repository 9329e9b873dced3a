// The cores, the thread limit, OpenBLAS's pool and the work shapes (see Threads.h).
//
// The core count is read at every call, a few microseconds beside the work of a stage that
// asks: a library user may change the mask between stages. OpenBLAS is reached through weak
// symbols, so that a build on the reference LAPACK links without them and finds them null.
#include "vexa/System/Threads.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <sched.h>
#include <sstream>
#include <string>
#include <system_error>

#include "vexa/System/ThreadsInternal.h"

extern "C" {
// OpenBLAS's thread control, present only when the program is linked with OpenBLAS.
void openblas_set_num_threads(int threads) __attribute__((weak));
int openblas_get_num_threads(void) __attribute__((weak));
// Stops OpenBLAS's worker threads; its next threaded call starts them again (the library's own
// fork handler relies on this).
int blas_thread_shutdown_(void) __attribute__((weak));
// OpenBLAS's pool: the threads it starts (its count when loaded, from the environment or the
// cores) and the threads a call uses (what openblas_set_num_threads sets, at most the pool).
extern int blas_num_threads __attribute__((weak));
extern int blas_cpu_number __attribute__((weak));
}

namespace vexa {

namespace {

// The cores of a quota of `quota` microseconds per `period`, rounded up; 0 for none.
SizeType quotaCores(double quota, double period) {
    if (!(quota > 0) || !(period > 0)) return 0;
    const double n = quota / period;
    if (n >= static_cast<double>(c_threadLimitMax)) return c_threadLimitMax;
    const SizeType whole = static_cast<SizeType>(n);
    return static_cast<double>(whole) < n ? whole + 1 : whole;
}

// The cores of the cgroup's CPU quota; 0 when no quota is set or none can be read.
SizeType quotaCores() {
    {
        std::ifstream in("/sys/fs/cgroup/cpu.max");
        if (in) {
            std::string text;
            std::getline(in, text);
            return detail::coresOfCpuMax(text);
        }
    }
    // cgroup v1: a quota of -1 is none.
    std::ifstream quotaIn("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
    std::ifstream periodIn("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    double quota = 0;
    double period = 0;
    if (quotaIn >> quota && periodIn >> period) return quotaCores(quota, period);
    return 0;
}

SizeType countCores() {
    SizeType count = 0;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        const int n = CPU_COUNT(&mask);
        if (n > 0) count = static_cast<SizeType>(n);
    }
    if (count == 0) count = std::thread::hardware_concurrency();
    const SizeType quota = quotaCores();
    if (quota > 0 && (count == 0 || quota < count)) count = quota;
    return std::max<SizeType>(count, 1);
}

SizeType defaultLimit() { return std::min(availableCores(), c_threadLimitMax); }

std::atomic<SizeType> g_threadLimit{0};

bool userChoseBlasThreads() {
    for (const char* chosen : {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"}) {
        if (std::getenv(chosen)) return true;
    }
    return false;
}

}  // namespace

SizeType availableCores() { return countCores(); }

void setThreadLimit(SizeType threads) { g_threadLimit = std::min(threads, c_threadLimitMax); }

SizeType threadLimit() {
    const SizeType set = g_threadLimit.load();
    return set > 0 ? set : defaultLimit();
}

void releaseIdleBlasThreads() {
    if (blas_thread_shutdown_) blas_thread_shutdown_();
}

bool limitBlasPool(int threads) {
    if (!blas_thread_shutdown_ || &blas_num_threads == nullptr || &blas_cpu_number == nullptr) {
        return false;
    }
    if (userChoseBlasThreads()) return false;
    threads = std::max(threads, 1);
    // With no thread started, the pool is what a start with that count in the environment
    // would give: the next threaded call starts that many, and a later request for more
    // (openblas_set_num_threads) grows it as it always does.
    blas_thread_shutdown_();
    if (blas_num_threads > threads) blas_num_threads = threads;
    if (blas_cpu_number > blas_num_threads) blas_cpu_number = blas_num_threads;
    return true;
}

BlasThreads::BlasThreads(int threads) {
    if (!openblas_set_num_threads || !openblas_get_num_threads) return;
    if (std::getenv("OPENBLAS_NUM_THREADS") || std::getenv("OMP_NUM_THREADS")) return;
    previous = openblas_get_num_threads();
    openblas_set_num_threads(std::min(previous, threads));
}

BlasThreads::~BlasThreads() {
    if (previous > 0) openblas_set_num_threads(previous);
}

namespace detail {

SizeType coresOfCpuMax(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::string quota;
    double period = 0;
    if (!(in >> quota >> period) || quota == "max") return 0;
    std::istringstream quotaIn(quota);
    quotaIn.imbue(std::locale::classic());
    double microseconds = 0;
    if (!(quotaIn >> microseconds) || !quotaIn.eof()) return 0;
    return quotaCores(microseconds, period);
}

void parallelForEach(SizeType count, SizeType threads, const std::function<void(SizeType)>& work) {
    std::atomic<SizeType> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureMutex;
    std::exception_ptr failure;
    SizeType failedAt = count;
    const auto run = [&]() {
        for (SizeType i = next++; i < count && !failed; i = next++) {
            try {
                work(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureMutex);
                if (i < failedAt) {
                    failure = std::current_exception();
                    failedAt = i;
                }
                failed = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    for (SizeType t = 1; t < std::min(threads, count); ++t) {
        try {
            helpers.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (std::thread& h : helpers) h.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace detail

WorkerPool::WorkerPool(SizeType threads) {
    workers.reserve(threads);
    for (SizeType t = 0; t < threads; ++t) {
        try {
            workers.emplace_back([this]() { serve(); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    start.notify_all();
    for (std::thread& t : workers) t.join();
}

void WorkerPool::post(std::function<void()> work) {
    if (workers.empty()) {
        try {
            work();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        job = std::move(work);
        ++generation;
        busy = workers.size();
    }
    start.notify_all();
}

void WorkerPool::wait() {
    std::exception_ptr raised;
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&]() { return busy == 0; });
        raised = std::move(failure);
        failure = nullptr;
    }
    if (raised) std::rethrow_exception(raised);
}

void WorkerPool::serve() {
    SizeType seen = 0;
    for (;;) {
        const std::function<void()>* current = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex);
            start.wait(lock, [&]() { return stopping || generation != seen; });
            if (generation == seen) return;  // stopping, and no job left
            seen = generation;
            current = &job;
        }
        // The job is not replaced before every thread has finished it.
        std::exception_ptr raised;
        try {
            (*current)();
        } catch (...) {
            raised = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (raised && !failure) failure = raised;
            --busy;
        }
        done.notify_one();
    }
}

}  // namespace vexa
