// The projection (see Projection.h). Workers read, cut and project the structures ahead of
// the one thread that writes, which takes them in listing order from an ordered window
// (OrderedWindow, vexa/System/Threads.h): the table and the messages are those of a one-thread
// run, which is the same code with no worker and a window of one, and the few locks and
// wake-ups of the window are kept far below the cost of a structure.
#include "Korvane/Projection.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "Korvane/Outputs.h"
#include "Korvane/Progress.h"

#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/InputOutput/IOUtilities.h"
#include "vexa/System/Threads.h"
#include "vexa/Util/RString.h"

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

// A structure's name as a field of the table: as it is, unless it holds a comma, a quote or a
// line break, which would split or end the row; such a name is quoted, its quotes doubled, as
// CSV readers take it (RFC 4180).
std::string nameField(const std::string& name) {
    if (name.find_first_of(",\"\r\n") == std::string::npos) return name;
    std::string field = "\"";
    for (const char c : name) {
        if (c == '"') field += '"';
        field += c;
    }
    return field + "\"";
}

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
        row << nameField(name);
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
        announcements += "ploted: " + StringUtil::forTerminal(entryPath(f)) + "\n";
        if (table.withScores && hasScore)
            announcements += ">>Total Score Copied for " + StringUtil::forTerminal(name) + "\n";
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
            toErrorStream(">>WARNING: Could not find score for " + StringUtil::forTerminal(name) +
                          " (" + std::to_string(found.candidates) + " records are named " +
                          StringUtil::forTerminal(name) + "_ and four digits; none is taken)");
        } else if (table.withScores && !hasScore) {
            toErrorStream(">>WARNING: Could not find score for " + StringUtil::forTerminal(name));
        }
        ++steps;
    }

    // Structure `f`, which could not be read, cut or projected.
    void skipped(const Entry& f, const std::string& reason) {
        toErrorStream(
            "SKIPPED: " + StringUtil::forTerminal(entryPath(f)) + "\n" + reason +
            (heldNote.empty() ? std::string() : "\n" + StringUtil::forTerminalLines(heldNote)));
        heldNote.clear();
        ++steps;
    }

    // What the reader's rules dropped from structure `f` and what its reading left out, before
    // its row; what was left out alike from an earlier structure is only counted.
    void warnDropped(const Entry& f, const String& warning) {
        if (warning.empty()) return;
        // The note of a failure comes after the reason of the skip.
        heldNote = chainsNoteOf(warning, entryPath(f));
        if (!heldNote.empty()) return;
        const std::string lines = leftOut.filter(warning, entryPath(f));
        if (!lines.empty()) toErrorStream(StringUtil::forTerminalLines(lines));
    }

    // The count of the structures whose left-out warning was not repeated.
    void finishWarnings() {
        const std::string alike = leftOut.finish();
        if (!alike.empty()) toErrorStream(StringUtil::forTerminalLines(alike));
        flush();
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
    LeftOutNotes leftOut;
    std::string heldNote;  // the note of the structure about to be skipped
};

// What became of one structure, made on a worker thread (or on the writer's, when no worker
// took it up) into a slot of the window that the next structures reuse.
struct Projection {
    bool projected = false;
    Matrix<double> values;  // projected: the structure's scores
    std::string reason;     // skipped: why
    String warning;         // what the reader's rules dropped, empty when nothing
};

// Structure i of the listing read, cut and projected into `p`; one that cannot be is skipped with
// its reason.
void project(EntryProjector& projector, SizeType i, Projection& p) {
    p.projected = false;
    p.reason.clear();
    p.warning.clear();
    try {
        p.values = projector.project(i, p.warning);
        p.projected = true;
    } catch (...) {
        p.reason = reasonOf(std::current_exception());
    }
}

// The structures read, cut and projected on `threads` threads, rows and messages written here
// in listing order, a skipped structure with its reason in its place. Workers fill a window of
// structures ahead of the writer, each with a projector of its own (its buffers are reused from
// structure to structure); the writer makes a structure itself when no worker has taken it up,
// and on one thread, with no worker and a window of one, it makes every structure in turn.
// What is gathered is written before the writer would wait for or make the next structure, and
// at least every c_rowsPerWrite structures: on one thread, every row is written and announced
// before the next structure is read.
void projectInParallel(RowWriter& writer, EntrySource& files, const StructureCut& cut,
                       const LAPACK::PCABasisSet& basisSet, SizeType threads) {
    const SizeType workers = threads > 1 ? threads : 0;
    EntryProjector own(files, cut, basisSet);
    OrderedWindow<Projection> window(files.size(), workers > 0 ? c_windowPerThread * workers : 1,
                                     [&](SizeType i, Projection& p) { project(own, i, p); });
    std::optional<WorkerPool> pool;
    if (workers > 0) {
        pool.emplace(workers);
        // Without a thread the system would start, the writer makes every structure itself.
        if (pool->size() > 0) {
            pool->post([&]() {
                EntryProjector projector(files, cut, basisSet);
                window.work([&](SizeType i, Projection& p) { project(projector, i, p); });
            });
        }
    }
    // Stops the workers before the pool waits for them, also when a write fails.
    struct StopFirst {
        OrderedWindow<Projection>& window;
        ~StopFirst() { window.stop(); }
    } stopFirst{window};
    for (SizeType i = 0; i < files.size(); ++i) {
        const Entry& f = files.entries[i];
        if (writer.gathered() >= c_rowsPerWrite || !window.isReady(i)) writer.flush();
        window.take(i, [&](const Projection& p) {
            writer.warnDropped(f, p.warning);
            if (p.projected) {
                writer.projected(f, entryName(f), p.values);
            } else {
                writer.skipped(f, p.reason);
            }
        });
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
    threads = std::min({threads, threadLimit(), dataFiles.size()});
    checkAtomNames(cut, atomCheckFiles(dataFiles));
    ProjectionTally tally(dataFiles.size());
    RowWriter writer(table, tally);
    projectInParallel(writer, source, cut, basisSet, threads);
    writer.finishWarnings();
    const bool none = tally.rowsWritten() == 0 && !dataFiles.empty() && inputs.wholeListing;
    if (none) {
        out.discard();
    } else {
        out.commit();
    }
    return tally.finish(!none);
}

}  // namespace korvane
