// Ends itself the way its argument asks, after installing the crash handler, so that the
// tests can watch the handler from outside: "sigint", "segv", "throw", "abort", "done", or
// "wait", which waits for a signal sent by another process.
#include <csignal>
#include <cstring>
#include <iostream>
#include <unistd.h>

#include "vexa/Exception/Throwable.h"

// Kept out of line and with external linkage so that the trace has a named frame of this
// program.
[[noreturn]] __attribute__((noinline)) void throwLibraryException();
void throwLibraryException() { throw vexa::IllegalArgumentException("PCA::basis", "", ""); }

int main(int argc, char** argv) {
    vexa::enableStackTrace();
    std::cout << "started\n";
    const char* mode = argc > 1 ? argv[1] : "done";
    if (std::strcmp(mode, "sigint") == 0) std::raise(SIGINT);
    if (std::strcmp(mode, "segv") == 0) std::raise(SIGSEGV);
    if (std::strcmp(mode, "abort") == 0) std::raise(SIGABRT);
    if (std::strcmp(mode, "throw") == 0) throwLibraryException();
    if (std::strcmp(mode, "wait") == 0) {
        // The output tells the sender that the handler is in place.
        std::cout.flush();
        for (;;) ::pause();
    }
    std::cout << "Done!\n";
    return 0;
}
