// Exception reports and the crash handler. The report demangles each frame's symbol; the
// handler itself keeps to calls that are safe in signal context.
#include "vexa/Exception/Throwable.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <sstream>
#include <unistd.h>

namespace vexa {

namespace {

// Shared by the default reports and the signal handler. The pointer is only borrowed: nothing here
// closes the stream, so whoever sets another one must keep it open while it is in use.
FILE* defaultExceptionOutput = stderr;

constexpr int c_maxFrames = 50;
constexpr int c_handledSignals[] = {SIGABRT, SIGFPE, SIGILL, SIGINT, SIGSEGV, SIGTERM};
// signalText has one row for each entry of this list, and the same index ties a signal to its
// text.
constexpr int c_signalCount = sizeof c_handledSignals / sizeof c_handledSignals[0];

// Signal descriptions are copied at installation, because strsignal may allocate and so
// must not be called from the handler.
char signalText[c_signalCount][128];

// Demangles the symbol inside a frame text of the form "path(symbol+offset) [address]".
// Gives the status of the demangler: 0 with `out` set on success.
int demangleFrame(const char* frame, std::string& out) {
    int status = 0;
    // Some platforms give a bare mangled name as the frame. If this attempt fails, its non-zero
    // status is what the early returns below hand back.
    char* whole = abi::__cxa_demangle(frame, nullptr, nullptr, &status);
    if (status == 0 && whole) {
        out = whole;
        std::free(whole);
        return 0;
    }
    const char* open = std::strchr(frame, '(');
    const char* plus = open ? std::strchr(open, '+') : nullptr;
    const char* close = open ? std::strchr(open, ')') : nullptr;
    if (!open || !close) return status;
    // For "app(_Z3foov+0x1a) [0x40]" the symbol runs from behind "(" to "+", and the result is
    // "app(" + "foo()" + "+0x1a) [0x40]". Without an offset it ends at ")".
    const char* symbolEnd = (plus && plus < close) ? plus : close;
    // A frame such as "app(+0x1a)" has no symbol; the caller then prints it unchanged.
    if (symbolEnd == open + 1) return status;
    std::string symbol(open + 1, symbolEnd);
    char* demangled = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !demangled) return status;
    out.assign(frame, open + 1);
    out += demangled;
    out += symbolEnd;
    std::free(demangled);
    return 0;
}

// write may take only part of the text, so the rest is offered again. An error or a count of 0
// ends the loop, since a crashing process has nobody to tell.
void writeAll(int fd, const char* text, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<std::size_t>(w);
    }
}

}  // namespace

Throwable::Throwable(const std::string& name_, const std::string& message_, const std::string& m,
                     const std::string& f, int ss)
    : message(message_),
      name(name_),
      method(m),
      file(f),
      stack(static_cast<std::size_t>(ss > 0 ? ss : 0)),
      size(0) {
    // backtrace may find fewer frames than asked for, so size, not the length of stack, says how
    // many entries are valid.
    if (ss > 0) size = ::backtrace(stack.data(), ss);
    // Runs last because the report reads all the other members. During construction the virtual
    // calls inside it reach Throwable's own versions, so the class name must come in as an
    // argument; an override of getName would not be used.
    setWhat();
}

Throwable::Throwable(const std::string& name_, const std::string& message_, int ss)
    : Throwable(name_, message_, "", "", ss) {}

// The finished report is copied instead of built again, so a copy made while throwing still shows
// the frames of the original.
Throwable::Throwable(const Throwable& t)
    : std::exception(t),
      message(t.message),
      name(t.name),
      method(t.method),
      file(t.file),
      stack(t.stack),
      size(t.size),
      whatMsg(t.whatMsg) {}

// The parameter is already a copy: self-assignment works, and a failure while copying leaves this
// object unchanged.
Throwable& Throwable::operator=(Throwable c) {
    message = std::move(c.message);
    name = std::move(c.name);
    method = std::move(c.method);
    file = std::move(c.file);
    stack = std::move(c.stack);
    size = c.size;
    whatMsg = std::move(c.whatMsg);
    return *this;
}

Throwable::~Throwable() = default;

// The pointer stays valid until the exception is assigned to or destroyed.
const char* Throwable::what() const noexcept { return whatMsg.c_str(); }

void Throwable::printStackTrace(FILE* o) const { std::fprintf(o, "%s\n", whatMsg.c_str()); }

void Throwable::printStackTrace() const { printStackTrace(defaultExceptionOutput); }

std::string Throwable::where() const {
    std::string w;
    if (!method.empty()) w += "in method '" + method + "' ";
    if (!file.empty()) w += "found in file '" + file + "'";
    return w;
}

bool Throwable::whereSet() const { return !method.empty() || !file.empty(); }

std::string Throwable::getName() const { return name; }

void Throwable::setWhat() const {
    std::ostringstream report;
    report << getName() << ": " << message << "\n";
    if (whereSet()) report << "\t\t" << where() << "\n";
    if (size > 1) {
        // The innermost frame is the constructor that captured the stack.
        char** frames = ::backtrace_symbols(stack.data() + 1, size - 1);
        // backtrace_symbols gives null when it gets no memory; the report then ends without
        // frames.
        if (frames) {
            for (int i = 0; i < size - 1; ++i) {
                if (!frames[i] || frames[i][0] == '\0') break;
                std::string demangled;
                int status = demangleFrame(frames[i], demangled);
                if (status == 0) {
                    report << demangled << "\n";
                } else {
                    report << frames[i] << " (demangle status: " << status << ")\n";
                }
            }
            // The array and its texts are one allocation, so the single frames must not be freed.
            std::free(frames);
        }
    }
    whatMsg = report.str();
}

// These destructors are the only virtual functions of their classes defined outside the class
// body, which under the Itanium C++ ABI places each class's vtable and type information in this
// translation unit.
IndexOutOfBoundsException::~IndexOutOfBoundsException() = default;
NullPointerError::~NullPointerError() = default;
IncompatibleMatriciesException::~IncompatibleMatriciesException() = default;
IllegalArgumentException::~IllegalArgumentException() = default;
ClassCastException::~ClassCastException() = default;
IOException::~IOException() = default;
IllegalStateException::~IllegalStateException() = default;

void printStackTrace(const std::exception* ex, FILE* o, int ignore) {
    // A Throwable carries the stack of the place where it was made, so `ignore` plays no part. The
    // cast of a null `ex` is null too, and then only the current stack is written.
    if (const Throwable* t = dynamic_cast<const Throwable*>(ex)) {
        t->printStackTrace(o);
        return;
    }
    void* frames[c_maxFrames];
    int n = ::backtrace(frames, c_maxFrames);
    if (ex) std::fprintf(o, "%s\n", ex->what());
    // The frames bypass stdio and go straight to the descriptor; without the flush, the message
    // could appear after them.
    std::fflush(o);
    if (ignore < 0) ignore = 0;
    if (n > ignore) ::backtrace_symbols_fd(frames + ignore, n - ignore, fileno(o));
}

void printStackTrace(const std::exception* ex) { printStackTrace(ex, defaultExceptionOutput, 2); }

void enableStackTrace() {
    // backtrace loads its unwinder lazily, which may allocate; do it now rather than in the
    // handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);
    // The handler ends the process without flushing stdio, so progress lines must already
    // have left the buffer: make the standard output line-buffered before anything is written.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    for (int i = 0; i < c_signalCount; ++i) {
        const char* text = ::strsignal(c_handledSignals[i]);
        // The text is stored before the handler is installed for that signal, so the handler finds
        // it complete. Longer descriptions are cut to 127 characters.
        std::snprintf(signalText[i], sizeof signalText[i], "%s", text ? text : "Unknown signal");
        std::signal(c_handledSignals[i], SIGhandler);
    }
}

void SIGhandler(int sig) {
    const char* text = "Unknown signal";
    for (int i = 0; i < c_signalCount; ++i) {
        // An empty row means that enableStackTrace has not filled it, and the general text stays.
        if (c_handledSignals[i] == sig && signalText[i][0] != '\0') text = signalText[i];
    }
    // The description goes out before the stack is walked, so it is not lost if unwinding a
    // damaged stack fails.
    writeAll(STDERR_FILENO, text, std::strlen(text));
    writeAll(STDERR_FILENO, "\n", 1);
    void* frames[c_maxFrames];
    int n = ::backtrace(frames, c_maxFrames);
    const int ignore = 2;
    int fd = defaultExceptionOutput ? fileno(defaultExceptionOutput) : STDERR_FILENO;
    // fileno gives -1 for a stream without a descriptor, such as a memory stream.
    if (fd < 0) fd = STDERR_FILENO;
    if (n > ignore) ::backtrace_symbols_fd(frames + ignore, n - ignore, fd);
    ::_exit(sig);
}

void setDefaultExceptionOutput(FILE* output) { defaultExceptionOutput = output; }

FILE* getDefaultExceptionOutput() { return defaultExceptionOutput; }

}  // namespace vexa
