// The projection (see Projection.h). Workers read, cut and project the structures ahead of
// the one thread that writes, which takes them in listing order: the table and the messages
// are those of a one-thread run, and the few locks and wake-ups of the pipeline are kept far
// below the cost of a structure.
#include "Korvane/Projection.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <iostream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "Korvane/Outputs.h"
#include "Korvane/Progress.h"

#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/InputOutput/IOUtilities.h"

using namespace vexa;

namespace korvane {

namespace {

// Structures read, cut and projected ahead of the one being written, per thread: enough to
// keep every thread busy when some structures take longer than others or a thread loses its
// core for a few milliseconds, few enough that the memory of a run does not grow with the
// number of decoys (a structure waiting in the window holds only its few scores).
constexpr SizeType c_windowPerThread = 64;

// The most structures whose rows and messages are gathered before they are written.
constexpr SizeType c_rowsPerWrite = 256;

// The open results table and what every row is joined with.
struct ResultsTable {
    OutputBeside& out;
    SizeType dimensionality;
    const StructureScores& scores;
    bool withScores;
    std::vector<FigureRow>* figureRows;  // each row also kept for the figure, when one is drawn
    ExtremeRows* extremes;               // the extremes of the rows, when wanted
};

// What the projection loop did, counted for the run to tell when it ends, with its progress
// line while it runs.
class ProjectionTally {
public:
    explicit ProjectionTally(SizeType count) : listed(count), progress("Projecting:", count) {}

    void rowWritten(const ScoreTable::Found& found) {
        ++rows;
        if (found.match == ScoreTable::Match::EXACT) ++scored;
        if (found.match == ScoreTable::Match::SUFFIXED) {
            ++scored;
            ++bySuffix;
        }
    }
    // One more structure of the listing is done, written or skipped.
    void structureDone() { progress.step(); }

    SizeType rowsWritten() const { return rows; }

    // The counts of the loop, once its progress line is removed.
    ProjectionCounts finish(bool tableKept) {
        progress.finish();
        return ProjectionCounts{listed, rows, scored, bySuffix, tableKept};
    }

private:
    const SizeType listed;
    SizeType rows = 0;
    SizeType scored = 0;
    SizeType bySuffix = 0;
    ProgressLine progress;
};

// The rows of the projected structures and the messages of the projection, in listing order.
// Rows are gathered and written to the table together, then announced together: a write per
// line would cost the one thread that writes more than many workers take to read the
// structures. Each line still comes in its place: a message to the error stream first lets
// out what was gathered before it, so that on a shared terminal or file the lines come in the
// order of a run that wrote them one at a time. A row is announced only once the table holds
// it, so that every structure announced by "ploted: " has its whole row in the table, even in
// a run stopped right after; and when a write of the table fails part way, the rows that
// reached it whole are kept and announced, as when each was written on its own.
class RowWriter {
public:
    RowWriter(const ResultsTable& resultsTable, ProjectionTally& projectionTally)
        : table(resultsTable), tally(projectionTally) {
        setDecimalPrecisionMax(row);
    }

    // The row of structure `f`, with its announcement.
    void projected(const Entry& f, const String& name, const Matrix<double>& projection) {
        row.str("");
        // Only the components that have singular values, so that every row matches the
        // header whatever the number of axes.
        const SizeType kept = std::min<SizeType>(table.dimensionality, projection.size());
        row << name;
        if (kept > 0) {
            row << ",";
            writeDSVLine(row, projection.begin(), projection.begin() + kept, ",");
        }
        const ScoreTable::Found found = table.scores.find(f, name);
        const bool hasScore =
            found.match == ScoreTable::Match::EXACT || found.match == ScoreTable::Match::SUFFIXED;
        const double score = found.value;
        if (table.withScores) row << "," << score;
        row << "\n";
        rows += row.str();
        rowEnds.push_back(rows.size());
        announcements += "ploted: " + entryPath(f) + "\n";
        if (table.withScores && hasScore)
            announcements += ">>Total Score Copied for " + name + "\n";
        announcementEnds.push_back(announcements.size());
        if (table.figureRows) {
            table.figureRows->push_back(
                FigureRow{name, std::vector<double>(projection.begin(), projection.begin() + kept),
                          score, table.withScores && hasScore});
        }
        if (table.extremes)
            table.extremes->add(name, projection.begin(), kept, score,
                                table.withScores && hasScore);
        tally.rowWritten(found);
        if (table.withScores && found.match == ScoreTable::Match::AMBIGUOUS) {
            // Several re-scored or re-run models of the name: which one is meant cannot be told.
            toErrorStream(">>WARNING: Could not find score for " + name + " (" +
                          std::to_string(found.candidates) + " records are named " + name +
                          "_ and four digits; none is taken)");
        } else if (table.withScores && !hasScore) {
            toErrorStream(">>WARNING: Could not find score for " + name);
        }
        ++steps;
    }

    // Structure `f`, which could not be read, cut or projected.
    void skipped(const Entry& f, const std::string& reason) {
        toErrorStream("SKIPPED: " + entryPath(f) + "\n" + reason);
        ++steps;
    }

    // What the reader's rules dropped from a structure, before its row.
    void warnDropped(const String& warning) {
        if (!warning.empty()) toErrorStream(warning);
    }

    // The structures whose lines are gathered and not yet written.
    SizeType gathered() const { return steps; }

    // Writes the gathered rows to the table, then their announcements.
    void flush() {
        if (!rows.empty()) {
            std::size_t whole = 0;
            try {
                table.out.writePieces(rows, rowEnds, whole);
            } catch (...) {
                if (whole > 0) announce(announcementEnds[whole - 1]);
                throw;
            }
        }
        announce(announcements.size());
        rows.clear();
        rowEnds.clear();
        announcements.clear();
        announcementEnds.clear();
        for (; steps > 0; --steps) tally.structureDone();
    }

private:
    void announce(std::size_t bytes) {
        std::cout.write(announcements.data(), static_cast<std::streamsize>(bytes));
    }

    void toErrorStream(const std::string& line) {
        flush();
        std::cerr << line << "\n";
    }

    const ResultsTable& table;
    ProjectionTally& tally;
    std::ostringstream row;            // one row's text, the stream kept for its settings
    std::string rows;                  // the gathered rows
    std::vector<std::size_t> rowEnds;  // where each gathered row ends in `rows`
    std::string announcements;
    std::vector<std::size_t> announcementEnds;
    SizeType steps = 0;  // structures done since the last flush
};

// One structure on one thread: read, cut and projected, row and messages in turn. A structure
// that cannot be read, cut or projected is skipped with its reason.
void projectInOrder(RowWriter& writer, EntrySource& files, const StructureCut& cut,
                    const LAPACK::PCABasisSet& basisSet) {
    EntryProjector projector(files, cut, basisSet);
    for (SizeType i = 0; i < files.size(); ++i) {
        const Entry& f = files.entries[i];
        const String name = entryName(f);
        String warning;
        Matrix<double> values;
        try {
            values = projector.project(i, warning);
        } catch (...) {
            writer.warnDropped(warning);
            writer.skipped(f, reasonOf(std::current_exception()));
            writer.flush();
            continue;
        }
        writer.warnDropped(warning);
        writer.projected(f, name, values);
        writer.flush();
    }
}

// What became of one structure on a worker thread.
struct Projection {
    bool projected = false;
    Matrix<double> values;  // projected: the structure's scores
    std::string reason;     // skipped: why
    String warning;         // what the reader's rules dropped, empty when nothing
};

// Worker threads that read, cut and project the structures of `files` ahead of the writer,
// at most a window of structures beyond the one the writer waits for. take(i) hands over
// structure i, for i = 0, 1, 2, ... in turn.
//
// Every sleep and wake-up of a thread costs far more than the bookkeeping of a structure, so
// the pipeline avoids them: the window is wide enough that a worker held up on one structure
// (or put off its core by the scheduler) does not stop the others, the writer is woken only
// by the structure it waits for, and the workers that ran out of room are woken together once
// a good part of the window is free again, rather than one at every structure taken.
class ProjectionPipeline {
public:
    ProjectionPipeline(EntrySource& toProject, const StructureCut& structureCut,
                       const LAPACK::PCABasisSet& basis, SizeType threads)
        : files(toProject),
          cut(structureCut),
          basisSet(basis),
          window(c_windowPerThread * threads),
          slots(window),
          ready(window, false) {
        workers.reserve(threads);
        for (SizeType t = 0; t < threads; ++t) workers.emplace_back([this]() { work(); });
    }
    ProjectionPipeline(const ProjectionPipeline&) = delete;
    ProjectionPipeline& operator=(const ProjectionPipeline&) = delete;

    ~ProjectionPipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        roomFreed.notify_all();
        for (std::thread& t : workers) t.join();
    }

    // Whether take(i) would return without waiting.
    bool isReady(SizeType i) {
        std::lock_guard<std::mutex> lock(mutex);
        return ready[i % window];
    }

    Projection take(SizeType i) {
        std::unique_lock<std::mutex> lock(mutex);
        const SizeType slot = i % window;
        if (!ready[slot]) {
            awaited = i;
            writerWaits = true;
            done.wait(lock, [&]() { return ready[slot]; });
            writerWaits = false;
        }
        Projection p = std::move(slots[slot]);
        ready[slot] = false;
        taken = i + 1;
        const bool wake = idleWorkers > 0 && taken + window - next >= window / 4;
        lock.unlock();
        if (wake) roomFreed.notify_all();
        return p;
    }

private:
    void work() {
        EntryProjector projector(files, cut, basisSet);
        for (;;) {
            SizeType i = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (!roomFor(next)) {
                    ++idleWorkers;
                    roomFreed.wait(lock, [&]() { return roomFor(next); });
                    --idleWorkers;
                }
                if (stopping || next >= files.size()) return;
                i = next++;
            }
            Projection p = project(projector, i);
            bool wake = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                slots[i % window] = std::move(p);
                ready[i % window] = true;
                wake = writerWaits && awaited == i;
            }
            if (wake) done.notify_one();  // only the writer waits for it
        }
    }

    // Whether a worker may start structure i, or has to stop.
    bool roomFor(SizeType i) const { return stopping || i >= files.size() || i < taken + window; }

    static Projection project(EntryProjector& projector, SizeType i) {
        Projection p;
        try {
            p.values = projector.project(i, p.warning);
            p.projected = true;
        } catch (...) {
            p.reason = reasonOf(std::current_exception());
        }
        return p;
    }

    EntrySource& files;
    const StructureCut& cut;
    const LAPACK::PCABasisSet& basisSet;
    const SizeType window;

    std::mutex mutex;
    std::condition_variable done;       // the structure the writer waits for is ready
    std::condition_variable roomFreed;  // room in the window again, or the run stops
    std::vector<Projection> slots;      // structure i in slot i % window
    std::vector<bool> ready;
    SizeType next = 0;         // the next structure to start
    SizeType taken = 0;        // the structures handed to the writer
    SizeType awaited = 0;      // the structure the writer waits for, while it waits
    bool writerWaits = false;  // the writer sleeps until structure `awaited` is ready
    SizeType idleWorkers = 0;  // workers that wait for room
    bool stopping = false;
    std::vector<std::thread> workers;
};

// The structures read, cut and projected on `threads` threads, rows and messages written here
// in listing order, a skipped structure with its reason in its place. What is gathered is
// written before the writer would wait for the next structure, and at least every
// c_rowsPerWrite structures.
void projectInParallel(RowWriter& writer, EntrySource& files, const StructureCut& cut,
                       const LAPACK::PCABasisSet& basisSet, SizeType threads) {
    ProjectionPipeline pipeline(files, cut, basisSet, threads);
    for (SizeType i = 0; i < files.size(); ++i) {
        const Entry& f = files.entries[i];
        if (writer.gathered() >= c_rowsPerWrite || !pipeline.isReady(i)) writer.flush();
        const Projection p = pipeline.take(i);
        writer.warnDropped(p.warning);
        if (p.projected) {
            writer.projected(f, entryName(f), p.values);
        } else {
            writer.skipped(f, p.reason);
        }
    }
    writer.flush();
}

}  // namespace

ProjectionCounts projectStructures(const ProjectionInputs& inputs, const StructureCut& cut,
                                   const LAPACK::PCABasisSet& basisSet, SizeType threads,
                                   std::vector<FigureRow>* figureRows, ExtremeRows* extremes) {
    enterStage("writing the results table " + inputs.table.getPath());
    OutputBeside out(inputs.table);
    const ResultsTable table{
        out, basisSet.dimensionality(), inputs.scores, inputs.withScores, figureRows, extremes};

    std::ostream& header = out.stream();
    header << "filename,";
    for (SizeType i = 1; i <= table.dimensionality; ++i) header << "PC" << i << ",";
    header << "Score\n";
    out.flush();

    const std::vector<Entry>& dataFiles = inputs.dataFiles;
    EntrySource source(dataFiles);
    threads = std::min(threads, dataFiles.size());
    ProjectionTally tally(dataFiles.size());
    RowWriter writer(table, tally);
    if (threads <= 1) {
        projectInOrder(writer, source, cut, basisSet);
    } else {
        projectInParallel(writer, source, cut, basisSet, threads);
    }
    const bool none = tally.rowsWritten() == 0 && !dataFiles.empty() && inputs.wholeListing;
    if (none) {
        out.discard();
    } else {
        out.commit();
    }
    return tally.finish(!none);
}

}  // namespace korvane
