// The progress line (see Progress.h). The line being shown is also known to the terminate
// handler, which is the one place here that must work without the stages' help.
#include "Korvane/Progress.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <unistd.h>

using namespace vexa;

namespace korvane {

namespace {

// The line being shown, for the terminate handler: a run that ends with an uncaught exception
// does not unwind, and its report should not begin behind the progress line.
std::atomic<ProgressLine*> g_shownProgress{nullptr};
std::terminate_handler g_previousTerminate = nullptr;

}  // namespace

ProgressLine::ProgressLine(const char* stageName, SizeType count)
    : stage(stageName),
      total(count),
      enabled(count > 0 && ::isatty(STDERR_FILENO) == 1),
      start(std::chrono::steady_clock::now()),
      errBuffer(std::cerr.rdbuf(), *this),
      outBuffer(std::cout.rdbuf(), *this) {
    if (!enabled) return;
    previousErr = std::cerr.rdbuf(&errBuffer);
    if (::isatty(STDOUT_FILENO) == 1) {
        std::cout.flush();
        previousOut = std::cout.rdbuf(&outBuffer);
    }
    g_previousTerminate = std::set_terminate(clearThenTerminate);
}

void ProgressLine::step() {
    if (!enabled) return;
    std::lock_guard<std::mutex> lock(mutex);
    ++done;
    const auto now = std::chrono::steady_clock::now();
    if (text.empty() || now - lastText >= std::chrono::milliseconds(250)) {
        text = describe(now);
        lastText = now;
    } else if (shown) {
        return;
    }
    draw();
}

// Removes the line for good; the streams are as before.
void ProgressLine::finish() {
    if (!enabled) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        clear();
    }
    std::cerr.rdbuf(previousErr);
    if (previousOut != nullptr) std::cout.rdbuf(previousOut);
    std::set_terminate(g_previousTerminate);
    enabled = false;
}

// Removes the line while other output is written; the next step draws it again.
void ProgressLine::hide() {
    std::lock_guard<std::mutex> lock(mutex);
    clear();
}

String ProgressLine::describe(std::chrono::steady_clock::time_point now) const {
    const double seconds = std::chrono::duration<double>(now - start).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    char line[160];
    if (rate > 0) {
        const auto left = static_cast<unsigned long>(static_cast<double>(total - done) / rate);
        std::snprintf(line, sizeof line, "%s %lu/%lu, %.1f structures/s, %lu:%02lu left", stage,
                      static_cast<unsigned long>(done), static_cast<unsigned long>(total), rate,
                      left / 60, left % 60);
    } else {
        std::snprintf(line, sizeof line, "%s %lu/%lu", stage, static_cast<unsigned long>(done),
                      static_cast<unsigned long>(total));
    }
    return line;
}

// Writes straight to the terminal, past the streams whose output clears the line.
void ProgressLine::writeRaw(const String& bytes) {
    SizeType written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data() + written, bytes.size() - written);
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) written += static_cast<SizeType>(n);
    }
}

void ProgressLine::draw() {
    String line = "\r" + text;
    // Blanks over what a longer earlier line left.
    if (text.size() < width) line.append(width - text.size(), ' ');
    writeRaw(line);
    width = std::max(width, text.size());
    shown = true;
    g_shownProgress = this;
}

void ProgressLine::clear() {
    if (!shown) return;
    writeRaw("\r" + String(width, ' ') + "\r");
    shown = false;
    g_shownProgress = nullptr;
}

void ProgressLine::clearThenTerminate() {
    ProgressLine* line = g_shownProgress.exchange(nullptr);
    if (line != nullptr) writeRaw("\r" + String(line->width, ' ') + "\r");
    if (g_previousTerminate != nullptr) g_previousTerminate();
    std::abort();
}

ClearingBuffer::int_type ClearingBuffer::overflow(int_type c) {
    progress.hide();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return inner->sputc(traits_type::to_char_type(c));
}

std::streamsize ClearingBuffer::xsputn(const char* s, std::streamsize n) {
    progress.hide();
    return inner->sputn(s, n);
}

}  // namespace korvane
