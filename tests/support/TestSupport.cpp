// The shared test helpers: temporary directories removed with everything below them, whole
// files and their lines, a working directory put back after a test, and a child process run
// with its standard output and error read through pipes (polled together, so that a child
// filling one pipe cannot stall the other) and an optional limit on the size of its files
// (SIGXFSZ ignored in the child, or left at its default as a shell leaves it), the partial
// files of an output found by their run's own part of the name, and the example's run as
// arguments.
#include "support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string exampleDir() { return std::string(KORVANE_SOURCE_DIR) + "/example"; }

std::vector<std::string> exampleCut() {
    return {"--protein::start", "26", "--protein::end", "57", "--protein::residues", "N, CA, C, O"};
}

std::vector<std::string> exampleArgs(const ExampleRun& run) {
    std::vector<std::string> args;
    const auto add = [&](const char* key, const std::string& value) {
        if (value.empty()) return;
        args.push_back(key);
        args.push_back(value);
    };
    add("--PCA::files", run.ensemble);
    add("--PCA::basis", run.basis);
    add("--PCA::dim", run.dim);
    add("--PCA::results_file", run.resultsFile);
    const std::vector<std::string> cut = exampleCut();
    args.insert(args.end(), cut.begin(), cut.end());
    add("--data::dir", run.decoys);
    add("--output::dir", run.outputDir);
    add("--protein::rosetta::score_file", run.scores);
    return args;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvane-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    // Resolve links (a /tmp that is a link) so that paths compare with the library's.
    dir = std::filesystem::canonical(buffer.data()).string();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    std::string path = file(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& dir) {
    char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer)) throw std::runtime_error("getcwd failed");
    old = buffer;
    if (::chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed");
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    // Every later test would run in the wrong directory.
    if (::chdir(old.c_str()) != 0) std::abort();
}

std::string gzipped(const std::string& content) {
    const TempDir dir;
    const std::string path = dir.write("content", content);
    const ProcessResult r = runProcess({"/usr/bin/gzip", "-c", "-n", path});
    if (r.exitStatus != 0) throw std::runtime_error("gzip failed: " + r.err);
    return r.out;
}

void execInChild(const std::vector<std::string>& argv, const std::string& workDir) {
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

ProcessResult collectChild(int pid, int outFd, int errFd, const OutputWatch& watch) {
    ProcessResult result;
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    bool signalled = false;
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                // End of a pipe, or EIO from a pty's master once the child's side is closed.
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
        if (watch && !signalled) {
            const int sig = watch(result);
            if (sig > 0) {
                ::kill(pid, sig);
                signalled = true;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exitStatus = 128 + WTERMSIG(status);
    }
    return result;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& workDir,
                         long fileSizeLimit, const OutputWatch& watch,
                         FileSizeSignal fileSizeSignal) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        if (fileSizeLimit > 0) {
            rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The disposition is inherited through exec.
            ::signal(SIGXFSZ, fileSizeSignal == FileSizeSignal::Ignored ? SIG_IGN : SIG_DFL);
        }
        execInChild(argv, workDir);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    return collectChild(pid, outPipe[0], errPipe[0], watch);
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& workDir,
                         long fileSizeLimit, int signalOnOutput) {
    OutputWatch watch;
    if (signalOnOutput > 0) {
        watch = [signalOnOutput](const ProcessResult& soFar) {
            return soFar.out.empty() && soFar.err.empty() ? 0 : signalOnOutput;
        };
    }
    return runProcess(argv, workDir, fileSizeLimit, watch);
}

namespace {

// The length of a run's own part of a partial name at `at` in `text` (".<pid>-<6 of a-z0-9>
// .partial"), or 0 when none begins there.
std::size_t uniquePartAt(const std::string& text, std::size_t at) {
    std::size_t i = at;
    if (i >= text.size() || text[i] != '.') return 0;
    ++i;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits || i >= text.size() || text[i] != '-') return 0;
    ++i;
    for (int k = 0; k < 6; ++k, ++i) {
        if (i >= text.size()) return 0;
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return 0;
    }
    static const std::string suffix = ".partial";
    if (text.compare(i, suffix.size(), suffix) != 0) return 0;
    return i + suffix.size() - at;
}

// Whether `text` is exactly a run's own part of a partial name.
bool isUniquePart(const std::string& text) {
    return !text.empty() && uniquePartAt(text, 0) == text.size();
}

}  // namespace

std::string maskPartialNames(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = uniquePartAt(text, at);
        if (n > 0) {
            out += ".*.partial";
            at += n;
        } else {
            out += text[at++];
        }
    }
    return out;
}

std::string namedPartial(const std::string& err, const std::string& target) {
    const std::string prefix = "Korvane: incomplete output left in " + target;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0 && isUniquePart(line.substr(prefix.size())))
            return line.substr(prefix.size() - target.size());
    }
    return "";
}

std::vector<std::string> partialFilesOf(const std::string& target) {
    const std::filesystem::path path(target);
    const std::string name = path.filename().string();
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(path.parent_path(), error)) {
        const std::string other = e.path().filename().string();
        if (other.rfind(name, 0) == 0 && isUniquePart(other.substr(name.size())))
            found.push_back(e.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace test
