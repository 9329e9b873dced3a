// The progress line of the run's two long stages, the reading of the ensemble and the
// projection. It redraws itself on the error stream of a terminal and steps aside for every
// other message, so that it needs to know about the streams and the terminate handler but the
// stages need to know nothing of it beyond step() and finish().
#ifndef KORVANE_PROGRESS_H
#define KORVANE_PROGRESS_H

#include <chrono>
#include <ios>
#include <mutex>
#include <streambuf>

#include "vexa/Definitions/Types.h"
#include "vexa/Util/RString.h"

namespace korvane {

class ProgressLine;

// A stream buffer that removes the progress line before anything else reaches the terminal,
// so that messages are never written over it.
class ClearingBuffer : public std::streambuf {
public:
    ClearingBuffer(std::streambuf* target, ProgressLine& line) : inner(target), progress(line) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override { return inner->pubsync(); }

private:
    std::streambuf* inner;
    ProgressLine& progress;
};

// One line on the error stream, redrawn in place: structures done of the total, structures per
// second and the time left. Only when the error stream is a terminal: logs, pipes and files see
// exactly the output of a run without it. The figures change at most four times a second; the
// line is removed when the stage ends. step() may be called from any thread.
class ProgressLine {
public:
    ProgressLine(const char* stageName, SizeType count);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    ~ProgressLine() { finish(); }

    void step();

    // Removes the line for good; the streams are as before.
    void finish();

    // Removes the line while other output is written; the next step draws it again.
    void hide();

private:
    String describe(std::chrono::steady_clock::time_point now) const;

    // Writes straight to the terminal, past the streams whose output clears the line.
    static void writeRaw(const String& bytes);

    void draw();
    void clear();
    static void clearThenTerminate();

    const char* stage;
    const SizeType total;
    bool enabled;
    const std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastText;
    std::mutex mutex;
    SizeType done = 0;
    String text;
    SizeType width = 0;
    bool shown = false;
    ClearingBuffer errBuffer;
    ClearingBuffer outBuffer;
    std::streambuf* previousErr = nullptr;
    std::streambuf* previousOut = nullptr;
};

}  // namespace korvane

#endif  // KORVANE_PROGRESS_H
