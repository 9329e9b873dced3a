// The program's outputs and the line that says where a run stopped. Every file the run writes
// goes through OutputBeside, so that a failure or a signal never leaves a half-written file
// under its final name; and every failure that ends the run is told by the same line naming
// the stage and the partial file. Kept apart from the run's stages, which only name what they
// do (enterStage) and what they write.
#ifndef KORVANE_OUTPUTS_H
#define KORVANE_OUTPUTS_H

#include <cstddef>
#include <exception>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "vexa/System/File.h"

namespace korvane {

// ---------------------------------------------------------------------------------------------
// Where the run stopped.

// What the run is doing, in the words of the line that says where a failure stopped it
// ("reading the ensemble file ens/model_3.pdb"). Called on the main thread only.
void enterStage(std::string what);

// Names the partial file of a run ended by a crash signal or an interrupt and removes the
// run's lock files, then hands over to the library's crash handler, for the signals that end
// a run.
void installStopNotice();

// The line before the exception report of a failure that ends the run, and the partial file
// it leaves, if any; the run's locks are let go and their files removed.
void reportStop();

// The first line of a failure's report: its class and message.
std::string reasonOf(const std::exception_ptr& failure);

// ---------------------------------------------------------------------------------------------
// Outputs written beside their final name.

// An output file written as "<name>.<pid>-<six letters>.partial", a name of this run alone,
// and renamed into place by commit(). Until then a previous file of the name stays as it was;
// a failure leaves the partial file, which the line of the stop names.
//
// The output is locked first (as checkCanCreate does), so that two runs never write one
// output at once: the second is refused, naming the first, and the rename of one never
// replaces what another is writing.
//
// The file's write-out to the disk is started as it grows, every few megabytes of what the
// stream is given. A file renamed over another one is written out at the rename on ext4 (its
// protection against empty files after a crash): for a basis file of 130 MB that took 40-60
// ms of the rename, and started as the file grows it overlaps the writing. Only a hint to the
// system: nothing is waited for, and a failure changes nothing.
class OutputBeside {
public:
    explicit OutputBeside(const vexa::File& target);
    ~OutputBeside();
    OutputBeside(const OutputBeside&) = delete;
    OutputBeside& operator=(const OutputBeside&) = delete;

    std::ostream& stream() { return out; }
    const vexa::File& file() const { return partial; }

    // What was written so far reaches the file: a run stopped after this keeps it. A write
    // that failed part way (a full disk) is cut off again, so that the partial file holds
    // only what was whole at the last flush.
    void flush();

    // Writes `text`, consecutive pieces (rows of a table) that end at `ends` (in bytes from its
    // beginning), and flushes, after a flush. When a write fails part way, the pieces that
    // reached the file whole are kept, as if each had been written and flushed on its own,
    // and `whole` tells how many before the failure is raised; otherwise `whole` is the number
    // of pieces.
    void writePieces(std::string_view text, const std::vector<std::size_t>& ends,
                     std::size_t& whole);

    // Drops the partial file: nothing of it is worth keeping.
    void discard();

    void commit();

private:
    void cutBackAndRaise(off_t kept, int error);

    class WriteOut;

    // First, so that it outlives the stream whose bytes pass through it.
    std::unique_ptr<WriteOut> writeOut;
    vexa::File finalFile;
    vexa::File partial;
    std::fstream& out;
    off_t flushed = 0;  // the bytes of the file at the last flush that succeeded
};

// `target` can be created: its directory exists and may be written, and it is not itself a
// directory. Raised as the creation itself would fail, before any long computation.
//
// Then it is locked for the rest of the process, by an flock() on "<name>.lock" beside it,
// which the run removes when it ends: when another run holds the lock, an IOException names
// the output, that run's process and its files. A user who started two runs on one output
// directory by mistake learns it at once, not after the basis is computed; waiting instead
// would leave the second run idle for as long as the first takes, only to overwrite its
// outputs. A lock dies with its process, so the lock file left by a killed run blocks no one.
void checkCanCreate(const vexa::File& target);

}  // namespace korvane

#endif  // KORVANE_OUTPUTS_H
