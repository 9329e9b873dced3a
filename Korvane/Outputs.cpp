// The outputs of the run and the line of its stop (see Outputs.h). The stage, the partial
// file's notice and the signal handler that prints it live here alone, so that nothing else
// writes them behind the run's back.
//
// The locks of the outputs are flock()s on "<name>.lock" beside each one, held from the first
// check or write of the output to the end of the process. A lock file beside the output rather
// than the output itself, because locking the output would create it empty before the run has
// written anything, and would lock the inode that the rename replaces. flock() rather than
// fcntl() locks: a POSIX lock is dropped when any descriptor of the file in the process is
// closed, a flock() only with its own open file description. Both die with their process, so
// the lock file of a run that was killed blocks nobody; the file itself is removed by its run
// at the end (under the lock, which is why a run that gets the lock checks that the file it
// locked is still the one of the name).
#include "Korvane/Outputs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <random>
#include <streambuf>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "vexa/Exception/Throwable.h"

using namespace vexa;

namespace korvane {

namespace {

// The stream of `file` opened for writing, or an IOException naming the file and the reason.
std::fstream& openForWriting(const File& file) {
    errno = 0;
    std::fstream& out = file.openFile(std::ios_base::out);
    if (!out.is_open() || !out.good()) {
        throw IOException("Could not create " + file.getPath() + ": " +
                              (errno ? std::strerror(errno) : "the file cannot be opened"),
                          "", "");
    }
    return out;
}

// A stream that has failed since it was opened: the write did not reach the file.
void checkWritten(const File& file, const std::ostream& out) {
    if (!out.good()) {
        throw IOException("Could not write " + file.getPath() + ": " +
                              (errno ? std::strerror(errno) : "the write failed"),
                          "", "");
    }
}

// Flushes and closes a stream opened with openForWriting; a write that did not reach the
// file is reported instead of being lost.
void finishWriting(const File& file, std::fstream& out) {
    // A stream that failed already keeps the reason of its failed write in errno.
    if (out.good()) {
        errno = 0;
        out.flush();
        if (out.good()) out.close();
    }
    checkWritten(file, out);
}

// ---------------------------------------------------------------------------------------------
// Where the run stopped.

// What the run is doing, in the words of the line that says where a failure stopped it
// ("reading the ensemble file ens/model_3.pdb"). Set on the main thread only.
std::string g_stage = "starting";

// The partial file being written, or left behind by a failure, as the line that names it. The
// signal handler reads it, so it is a fixed buffer, filled before the flag is raised.
char g_partialNotice[8192];
std::atomic<bool> g_partialNoted{false};

void notePartial(const String& path) {
    g_partialNoted = false;
    std::snprintf(g_partialNotice, sizeof g_partialNotice,
                  "Korvane: incomplete output left in %s\n", path.c_str());
    g_partialNoted = true;
}

void forgetPartial() { g_partialNoted = false; }

// ---------------------------------------------------------------------------------------------
// The locks of the outputs.

// The lock files held, for the signal handler, which removes them: each a path of its own
// (allocated before it is published, released after it is taken back), or null.
constexpr std::size_t c_lockSlots = 256;
std::atomic<char*> g_lockSlots[c_lockSlots];

// Removes the lock files still held. Safe in signal context: the descriptors are closed by the
// end of the process.
void unlinkHeldLocks() {
    for (std::atomic<char*>& slot : g_lockSlots) {
        if (char* path = slot.exchange(nullptr)) ::unlink(path);
    }
}

struct HeldLock {
    std::string target;  // the output's path
    std::string path;    // its lock file's
    int fd;
    char* slot;  // the copy of `path` published in g_lockSlots, or null when they were full
};

// Every lock the run holds, released (its lock file removed) at the end of the process.
class Locks {
public:
    ~Locks() { releaseAll(); }

    bool holds(const std::string& target) {
        const std::lock_guard<std::mutex> hold(mutex);
        return std::any_of(held.begin(), held.end(),
                           [&](const HeldLock& l) { return l.target == target; });
    }

    void add(HeldLock lock) {
        lock.slot = ::strdup(lock.path.c_str());
        if (lock.slot) {
            bool published = false;
            for (std::atomic<char*>& slot : g_lockSlots) {
                char* empty = nullptr;
                if (slot.compare_exchange_strong(empty, lock.slot)) {
                    published = true;
                    break;
                }
            }
            if (!published) {
                std::free(lock.slot);
                lock.slot = nullptr;
            }
        }
        const std::lock_guard<std::mutex> hold(mutex);
        held.push_back(std::move(lock));
    }

    // The lock files are removed while still locked, and then let go.
    void releaseAll() {
        const std::lock_guard<std::mutex> hold(mutex);
        for (HeldLock& lock : held) {
            bool mine = lock.slot == nullptr;
            for (std::atomic<char*>& slot : g_lockSlots) {
                char* expected = lock.slot;
                if (lock.slot && slot.compare_exchange_strong(expected, nullptr)) {
                    mine = true;
                    break;
                }
            }
            // A lock file the signal handler took is removed by it.
            if (mine) ::unlink(lock.path.c_str());
            std::free(lock.slot);
            ::close(lock.fd);
        }
        held.clear();
    }

private:
    std::mutex mutex;
    std::vector<HeldLock> held;
};

Locks g_locks;

// The holder's words in a lock file, its process id and host ("4242 node17"), or "" when it
// has not written them yet: who to name when the lock is refused.
std::string holderOf(int fd) {
    char text[256] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return "";
    std::string words(text, static_cast<std::size_t>(n));
    words = words.substr(0, words.find('\n'));
    const std::size_t space = words.find(' ');
    const std::string pid = words.substr(0, space);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return "";
    return words;
}

// What this run writes in its lock files: its process id and its host ("4242 node17"), read
// back by holderOf.
std::string ownWords() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return std::to_string(::getpid()) + (host[0] ? std::string(" ") + host : "");
}

// The lock of the output `target`, taken for the rest of the process, or an IOException
// naming the output and the run that holds it. Where no lock file can be made or locked, the
// output is written as before.
void lockOutput(const File& target) {
    const std::string path = target.getPath();
    if (g_locks.holds(path)) return;
    const std::string lockPath = path + ".lock";
    for (;;) {
        errno = 0;
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        // A lock file that cannot be written (another user's) can still be locked.
        if (fd < 0 && errno == EACCES)
            fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // No lock file can be made here (the place was checked, or the output's own creation
        // will say why it fails): the output is written as it was before there were locks.
        if (fd < 0) return;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EINTR) {
                ::close(fd);
                continue;
            }
            if (error == EWOULDBLOCK) {
                const std::string holder = holderOf(fd);
                ::close(fd);
                // This run itself, which named the output by another path before (a link).
                if (holder == ownWords()) return;
                const std::size_t space = holder.find(' ');
                const std::string pid = holder.substr(0, space);
                const std::string who =
                    holder.empty() ? ""
                    : space == std::string::npos
                        ? " (process " + pid + ")"
                        : " (process " + pid + " on " + holder.substr(space + 1) + ")";
                throw IOException("Could not create " + path + ": another run" + who +
                                      " is writing it (its lock file " + lockPath +
                                      ", its partial file " + path + "." +
                                      (holder.empty() ? "" : pid + "-") + "*.partial)",
                                  "", "");
            }
            // Locks are not kept here: kept in the list all the same, so that the file goes.
            g_locks.add({path, lockPath, fd, nullptr});
            return;
        }
        // The holder before may have removed the file between its open and its lock here: the
        // lock is then of a file that no other run will ever see.
        struct stat locked {};
        struct stat named {};
        if (::fstat(fd, &locked) != 0 || ::stat(lockPath.c_str(), &named) != 0 ||
            locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        const std::string words = ownWords() + "\n";
        if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, words.data(), words.size(), 0) < 0) {
            // Only the name in a refusal: the lock holds without it.
        }
        g_locks.add({path, lockPath, fd, nullptr});
        return;
    }
}

const File& locked(const File& target) {
    lockOutput(target);
    return target;
}

// A partial file of `target` of this run alone, "<name>.<pid>-<six letters>.partial", created
// empty (so that no other run can take its name).
File createPartial(const File& target) {
    static std::mt19937 random{std::random_device{}() ^
                               static_cast<std::mt19937::result_type>(::getpid())};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0;; ++attempt) {
        std::string unique = std::to_string(::getpid()) + "-";
        for (int i = 0; i < 6; ++i) unique += letters[random() % (sizeof letters - 1)];
        const File partial(target.getPath() + "." + unique + ".partial");
        errno = 0;
        const int fd =
            ::open(partial.getPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return partial;
        }
        if (errno != EEXIST || attempt == 100) {
            throw IOException("Could not create " + partial.getPath() + ": " + std::strerror(errno),
                              "", "");
        }
    }
}

// Names the partial file of a run ended by a crash signal or an interrupt, then hands over to
// the library's crash handler. Only calls that are safe in signal context.
extern "C" void stopOnSignal(int sig) {
    if (g_partialNoted.exchange(false)) {
        const char* text = g_partialNotice;
        std::size_t left = std::strlen(text);
        while (left > 0) {
            const ssize_t n = ::write(STDERR_FILENO, text, left);
            if (n <= 0) break;
            text += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    unlinkHeldLocks();
    SIGhandler(sig);
}

}  // namespace

void enterStage(std::string what) { g_stage = std::move(what); }

void installStopNotice() {
    for (int sig : {SIGABRT, SIGFPE, SIGILL, SIGINT, SIGSEGV, SIGTERM})
        std::signal(sig, stopOnSignal);
}

// The line before the exception report of a failure that ends the run, and the partial file
// it leaves, if any.
void reportStop() {
    std::cout.flush();
    std::cerr << "Korvane: stopped while " << g_stage << "\n";
    if (g_partialNoted.exchange(false)) std::cerr << g_partialNotice;
    std::cerr.flush();
    // The run ends here: its outputs are no longer being written.
    g_locks.releaseAll();
}

// The first line of a failure's report: its class and message.
std::string reasonOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        const std::string what = e.what();
        std::string first = what.substr(0, what.find('\n'));
        // A message may quote the bytes of a binary file; they must not reach the terminal.
        for (char& c : first) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        }
        return first.empty() ? std::string("an exception without a message") : first;
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

// ---------------------------------------------------------------------------------------------
// Outputs written beside their final name.

// Write-out is started every c_writeOutBytes of what the stream is given.
constexpr off_t c_writeOutBytes = off_t(8) << 20;

// The stream's buffer, put between the stream and its file's buffer: every byte goes on to
// the file's buffer at once, and each time their count passes the next c_writeOutBytes, the
// system is asked to start writing out what came since the last time (sync_file_range, which
// does not wait). Forwarding without a buffer of its own keeps the file's buffer the only
// one, so that a failed write fails the stream exactly as before; the bytes pass here in the
// large pieces the writers give.
class OutputBeside::WriteOut : public std::streambuf {
public:
    WriteOut(std::streambuf* file, const std::string& path) : target(file) {
#ifdef __linux__
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#else
        (void)path;
#endif
    }
    ~WriteOut() override {
        if (fd >= 0) ::close(fd);
    }
    WriteOut(const WriteOut&) = delete;
    WriteOut& operator=(const WriteOut&) = delete;

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const int_type put = target->sputc(traits_type::to_char_type(c));
        if (!traits_type::eq_int_type(put, traits_type::eof())) passed(1);
        return put;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const std::streamsize put = target->sputn(s, n);
        if (put > 0) passed(static_cast<off_t>(put));
        return put;
    }
    int sync() override { return target->pubsync(); }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        return target->pubseekoff(off, dir, which);
    }
    pos_type seekpos(pos_type at, std::ios_base::openmode which) override {
        return target->pubseekpos(at, which);
    }

private:
    void passed(off_t bytes) {
        given += bytes;
        if (given - started < c_writeOutBytes || fd < 0) return;
#ifdef __linux__
        ::sync_file_range(fd, started, given - started, SYNC_FILE_RANGE_WRITE);
#endif
        started = given;
    }

    std::streambuf* const target;
    int fd = -1;
    off_t given = 0;    // bytes the stream passed on
    off_t started = 0;  // bytes whose write-out was asked for
};

OutputBeside::OutputBeside(const File& target)
    : finalFile(locked(target)), partial(createPartial(target)), out(openForWriting(partial)) {
    writeOut.reset(new WriteOut(out.rdbuf(), partial.getPath()));
    static_cast<std::ios&>(out).rdbuf(writeOut.get());
    notePartial(partial.getPath());
}

// The file, and with it the stream, goes before the stream's buffer.
OutputBeside::~OutputBeside() = default;

// What was written so far reaches the file: a run stopped after this keeps it. A write that
// failed part way (a full disk) is cut off again, so that the partial file holds only what
// was whole at the last flush.
void OutputBeside::flush() {
    errno = 0;
    out.flush();
    if (out.good()) {
        flushed = static_cast<off_t>(out.tellp());
        return;
    }
    cutBackAndRaise(flushed, errno);
}

void OutputBeside::writePieces(std::string_view text, const std::vector<std::size_t>& ends,
                               std::size_t& whole) {
    whole = ends.size();
    errno = 0;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (out.good()) {
        flushed = static_cast<off_t>(out.tellp());
        return;
    }
    const int error = errno;
    // The stream writes in order and stops at the first failure, so what lies beyond the last
    // flush is the beginning of the pieces: those that it holds whole stay.
    struct stat st {};
    const off_t reached =
        ::stat(partial.getPath().c_str(), &st) == 0 ? std::max<off_t>(st.st_size - flushed, 0) : 0;
    whole = static_cast<std::size_t>(
        std::upper_bound(ends.begin(), ends.end(), static_cast<std::size_t>(reached)) -
        ends.begin());
    cutBackAndRaise(flushed + (whole > 0 ? static_cast<off_t>(ends[whole - 1]) : 0), error);
}

// After a failed write: the partial file is cut back to its first `kept` bytes, and the
// failure, with the system's reason `error`, is raised.
void OutputBeside::cutBackAndRaise(off_t kept, int error) {
    if (::truncate(partial.getPath().c_str(), kept) != 0) {
        // The reason of the failed write is what the user needs to hear.
    }
    flushed = kept;
    errno = error;
    checkWritten(partial, out);
}

// Drops the partial file: nothing of it is worth keeping.
void OutputBeside::discard() {
    partial.closeFile();
    partial.deleteFile();
    forgetPartial();
}

void OutputBeside::commit() {
    finishWriting(partial, out);
    errno = 0;
    if (std::rename(partial.getPath().c_str(), finalFile.getPath().c_str()) != 0) {
        throw IOException("Could not rename " + partial.getPath() + " to " + finalFile.getPath() +
                              ": " + std::strerror(errno),
                          "", "");
    }
    forgetPartial();
}

// `target` can be created: its directory exists and may be written, and it is not itself a
// directory. Raised as the creation itself would fail, before any long computation.
void checkCanCreate(const File& target) {
    if (target.isDirectory()) {
        throw IOException("Could not create " + target.getPath() + ": " + std::strerror(EISDIR), "",
                          "");
    }
    const File dir = target.getEnclosingDirectory();
    errno = 0;
    if (::access(dir.getPath().c_str(), W_OK | X_OK) != 0) {
        throw IOException("Could not create " + target.getPath() + ": " + std::strerror(errno), "",
                          "");
    }
    lockOutput(target);
}

}  // namespace korvane
