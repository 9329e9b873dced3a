// The listing of structures and the reading of silent files (see Listing.h). The feed reads
// under one lock, since a silent file can only be read in order; the threads spend their time
// decoding, cutting and projecting outside it, so the reading is the one sequential part and
// costs about what reading the file's bytes costs.
#include "Korvane/Listing.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "Korvane/Outputs.h"
#include "Korvane/Progress.h"

#include "vexa/Exception/Throwable.h"
#include "vexa/Molecular/PDB/PDBFastRead.h"
#include "vexa/Molecular/PDB/PDBUtil.h"

using namespace vexa;
using vexa::ROSETTA::SilentBlock;
using vexa::ROSETTA::SilentKind;

namespace korvane {

String entryName(const Entry& entry) {
    return entry.silent ? entry.tag : structureName(*entry.file);
}

std::string entryPath(const Entry& entry) {
    return entry.silent ? entry.file->getPath() + ":" + entry.tag : entry.file->getPath();
}

bool anySilent(const std::vector<Entry>& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.silent; });
}

std::vector<File> entryFiles(const std::vector<Entry>& entries) {
    std::vector<File> files;
    files.reserve(entries.size());
    for (const Entry& e : entries) files.push_back(*e.file);
    return files;
}

std::vector<File> atomCheckFiles(const std::vector<Entry>& entries) {
    if (!entries.empty() && entries[0].silent && !entries[0].atomRecords) return {};
    return entryFiles(entries);
}

void checkSilentCut(const StructureCut& cut, SilentKind kind, const std::string& path) {
    if (kind == SilentKind::unknown) return;
    if (cut.selection.chains.size() > 1) {
        // A silent structure's chains are numbered on from one another in one sequence: which
        // of them a structure of several chains would hold, in which order, is not read yet.
        throw IllegalArgumentException("protein::chain \"" + cut.selection.chains +
                                           "\" names several chains, and the structures of the "
                                           "silent file " +
                                           path + " are read by one chain at a time: choose one",
                                       "", "");
    }
    String missing;
    if (ROSETTA::silentGivesAtoms(kind, cut.atoms, missing)) return;
    std::string gives;
    if (kind == SilentKind::protein) {
        gives =
            "it is a protein silent file, which gives CA positions only: protein::residues "
            "\"CA\" cuts it";
    } else {
        gives =
            "it is a binary silent file, which gives N, CA, C and O of each amino acid: "
            "protein::residues names some of those";
    }
    const std::string asked =
        cut.atoms.empty() ? std::string("protein::residues is empty (every atom of each residue)")
                          : "protein::residues \"" + cut.atoms + "\" names " + missing;
    throw IllegalArgumentException(
        asked + ", which the silent file " + path + " cannot give; " + gives, "", "");
}

namespace {

constexpr double c_noScore = std::numeric_limits<double>::quiet_NaN();

// The number of column `column` of each entry's record, read by the header in force at it as
// a score file's records are read by theirs; NaN where the record has none.
std::vector<double> silentColumnScores(const ROSETTA::SilentScan& scan, const String& column) {
    std::vector<double> values(scan.entries.size(), c_noScore);
    SizeType k = 0;
    while (k < scan.entries.size()) {
        // The records of one header, read together.
        SizeType end = k;
        const SizeType header = scan.entries[k].header;
        std::string text;
        if (header > 0) text = scan.headers[header - 1].text + "\n";
        for (; end < scan.entries.size() && scan.entries[end].header == header; ++end)
            text += scan.entries[end].score + "\n";
        std::istringstream in(text);
        std::ostringstream ignored;
        std::vector<ROSETTA::ColumnScore> found;
        try {
            found = ROSETTA::readScoreColumn(in, column, ignored, scan.source);
        } catch (const IllegalArgumentException&) {
            const SizeType line = header > 0 ? scan.headers[header - 1].line : scan.entries[k].line;
            throw IllegalArgumentException("protein::rosetta::score_column " + column +
                                               ": the score header of " + scan.source + ", line " +
                                               std::to_string(line) + " has no such column",
                                           "", "");
        }
        std::unordered_map<std::string, double> byTag;
        for (const ROSETTA::ColumnScore& s : found) byTag[s.description] = s.value;
        for (; k < end; ++k) {
            const auto it = byTag.find(scan.entries[k].tag);
            if (it != byTag.end()) values[k] = it->second;
        }
    }
    return values;
}

}  // namespace

std::vector<Entry> listStructures(const std::vector<File>& files, const StructureCut& cut,
                                  bool scored, const String& column) {
    std::vector<Entry> entries;
    entries.reserve(files.size());
    for (const File& f : files) {
        auto file = std::make_shared<const File>(f);
        if (!ROSETTA::isSilentFile(f)) {
            Entry e;
            e.file = file;
            entries.push_back(std::move(e));
            continue;
        }
        enterStage("scanning the silent file " + f.getPath());
        const ROSETTA::SilentScan scan = ROSETTA::scanSilentFile(f);
        for (const ROSETTA::SilentEntry& s : scan.entries) checkSilentCut(cut, s.kind, f.getPath());
        const std::vector<bool> counted = ROSETTA::countedSilentEntries(scan);
        std::vector<double> scores;
        if (!scored) {
            scores.assign(scan.entries.size(), c_noScore);
        } else if (column.empty()) {
            for (const ROSETTA::Score& s : ROSETTA::readSilentScores(scan, std::cerr))
                scores.push_back(s.total_score);
        } else {
            scores = silentColumnScores(scan, column);
        }
        for (SizeType k = 0; k < scan.entries.size(); ++k) {
            if (!counted[k]) continue;
            Entry e;
            e.file = file;
            e.silent = true;
            e.block = k;
            e.tag = scan.entries[k].tag;
            e.ownScore = scores[k];
            e.atomRecords = scan.atomRecords;
            entries.push_back(std::move(e));
        }
    }
    return entries;
}

// ---------------------------------------------------------------------------------------------
// The feed.

void SilentFeed::readNext() {
    while (cursor < entries.size() && !entries[cursor].silent) ++cursor;
    if (cursor == entries.size()) return;
    const SizeType k = cursor++;
    const Entry& e = entries[k];
    try {
        if (open != e.file.get()) {
            open = e.file.get();
            reader.reset();
            openFailure = nullptr;
            blocksRead = 0;
            reader = std::make_unique<ROSETTA::SilentReader>(*e.file);
        }
        if (openFailure) std::rethrow_exception(openFailure);
        SilentBlock block;
        std::string score;
        bool more = true;
        while (more && blocksRead < e.block) {
            more = reader->nextTag(block, score);
            if (more) ++blocksRead;
        }
        if (more) more = reader->next(block);
        if (!more) {
            throw IllegalArgumentException(e.file->getPath() + " no longer holds structure " +
                                               e.tag + ": it changed since it was listed",
                                           "", "");
        }
        ++blocksRead;
        held.emplace(k, std::move(block));
    } catch (...) {
        // What stops the reading of a file stops it for its later structures too.
        openFailure = std::current_exception();
        failed.emplace(k, openFailure);
    }
}

SilentBlock SilentFeed::take(SizeType i) {
    std::lock_guard<std::mutex> lock(mutex);
    while (held.count(i) == 0 && failed.count(i) == 0 && cursor <= i) readNext();
    const auto h = held.find(i);
    if (h != held.end()) {
        SilentBlock block = std::move(h->second);
        held.erase(h);
        return block;
    }
    const auto f = failed.find(i);
    if (f == failed.end()) {
        throw IllegalArgumentException("structure " + entryPath(entries[i]) + " was read twice", "",
                                       "");
    }
    const std::exception_ptr failure = f->second;
    failed.erase(f);
    std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------------
// Decoding and the cut.

ProteinMolecule decodeSilentEntry(const SilentBlock& block, const StructureCut& cut) {
    const std::string& chains = cut.selection.chains;
    return ROSETTA::decodeSilentStructure(block, chains.empty() ? '\0' : chains[0]);
}

namespace {

constexpr double c_maxCoordinate = 1e8;

// As the PDB road checks its coordinates, worded the same way.
void checkFinite(const std::vector<double>& column, const std::string& path) {
    if (!std::all_of(column.begin(), column.end(),
                     [](double v) { return std::fabs(v) < c_maxCoordinate; })) {
        throw IllegalArgumentException(path +
                                           " holds a coordinate that is not a number within "
                                           "+-1e8 (\"nan\", \"inf\" or too large)",
                                       "", "");
    }
}

// The cut of a decoded silent structure, as extractData cuts the PDB reader's molecule.
void cutColumn(const ProteinMolecule& m, const StructureCut& cut, std::vector<double>& column) {
    const unsigned long end = cut.endFor(m.name(), m.length());
    const Matrix<double> kept = m.extractData(cut.start, end, cut.atoms);
    column.assign(kept.getData(), kept.getData() + kept.size());
}

}  // namespace

Matrix<double> EntryProjector::project(SizeType i, String& warning) {
    const Entry& e = source.entries[i];
    if (!e.silent) return files.project(*e.file, entryName(e), warning);
    warning.clear();
    std::vector<double> column;
    {
        const SilentBlock block = source.feed.take(i);
        cutColumn(decodeSilentEntry(block, cut), cut, column);
    }
    checkFinite(column, entryPath(e));
    Matrix<double> p =
        column.empty() ? basisSet.plot(Matrix<double>(0, 3))
                       : basisSet.plotColumn(column.data(), column.data() + column.size(), centred);
    if (!std::all_of(p.begin(), p.end(), [](double v) { return std::isfinite(v); })) {
        throw IllegalArgumentException(
            "The projection is not a finite number: the coordinates are too large", "", "");
    }
    return p;
}

StructureScores::ScoreTable::Found StructureScores::find(const Entry& entry,
                                                         const String& name) const {
    const ScoreTable::Found found = file.find(name);
    if (found.match == ScoreTable::Match::EXACT || found.match == ScoreTable::Match::SUFFIXED) {
        ++fileRows;
        return found;
    }
    if (entry.silent && !std::isnan(entry.ownScore))
        return ScoreTable::Found{ScoreTable::Match::EXACT, entry.ownScore, 0};
    return found;
}

// ---------------------------------------------------------------------------------------------
// The ensemble.

namespace {

// The structure of one entry of the ensemble, with the line of what the PDB reader's rules
// dropped from a PDB file.
ProteinMolecule readEntry(const Entry& e, SilentFeed& feed, SizeType i, const StructureCut& cut,
                          String& warning) {
    warning.clear();
    if (e.silent) return decodeSilentEntry(feed.take(i), cut);
    const File& file = *e.file;
    if (!file.exists() || !file.isFile()) file.openFile(std::ios_base::in);
    const std::string text = readFileContent(file);
    PDBDropped dropped;
    ProteinMolecule m =
        readPDBText(text, structureName(file), false, false, cut.selection, &dropped);
    warning = describeDropped(file.getPath(), dropped);
    if (m.length() == 0)
        throw IllegalArgumentException(file.getPath() + " holds no ATOM records", "", "");
    return m;
}

}  // namespace

EnsembleReading readEnsembleEntries(const std::vector<Entry>& entries, const StructureCut& cut) {
    const SizeType n = entries.size();
    ProgressLine progress("Reading the ensemble:", n);
    EnsembleReading reading;
    reading.files.resize(n);
    SilentFeed feed(entries);
    unsigned long end = 0;
    SizeType rows = 0;
    bool mismatchNamed = false;
    std::vector<double> column;
    for (SizeType i = 0; i < n; ++i) {
        EnsembleFile& outcome = reading.files[i];
        enterStage("reading the ensemble file " + entryPath(entries[i]));
        ProteinMolecule m;
        try {
            m = readEntry(entries[i], feed, i, cut, outcome.warning);
        } catch (...) {
            outcome.failure = std::current_exception();
            break;
        }
        if (!outcome.warning.empty()) std::cerr << outcome.warning << "\n";
        progress.step();
        if (i == 0) {
            end = cut.endGiven ? cut.end : m.length();
            try {
                cut.endFor(m.name(), m.length());
            } catch (...) {
                reading.rangeFailure = std::current_exception();
            }
        }
        const Matrix<double> kept = m.extractData(cut.start, end, cut.atoms);
        column.assign(kept.getData(), kept.getData() + kept.size());
        if (i == 0) {
            rows = column.size();
            reading.coords = Matrix<double>(rows, n);
        }
        try {
            checkFinite(column, entryPath(entries[i]));
        } catch (...) {
            outcome.notFinite = std::current_exception();
        }
        outcome.atoms = column.size() / 3;
        if (column.size() == rows) {
            for (SizeType r = 0; r < rows; ++r) reading.coords(r, i) = column[r];
        }
        if (i == 0 || (column.size() != rows && !mismatchNamed)) {
            // Named as the cut molecule is: the message of a mismatch names both cuts.
            m.subset(cut.start, end, cut.atoms, false);
            outcome.cutName = m.name();
            mismatchNamed = i > 0;
        }
    }
    progress.finish();
    return reading;
}

void raiseFirstEntryFailure(const std::vector<Entry>& entries, const EnsembleReading& reading) {
    for (SizeType i = 0; i < reading.files.size(); ++i) {
        if (reading.files[i].failure) {
            enterStage("reading the ensemble file " + entryPath(entries[i]));
            std::rethrow_exception(reading.files[i].failure);
        }
    }
}

ProteinMolecule readCutEntry(const Entry& entry, const StructureCut& cut) {
    if (!entry.silent) return readCutStructure(*entry.file, cut);
    std::vector<Entry> one{entry};
    SilentFeed feed(one);
    ProteinMolecule m = decodeSilentEntry(feed.take(0), cut);
    const unsigned long end = cut.endFor(m.name(), m.length());
    m.subset(cut.start, end, cut.atoms, false);
    for (ProteinResidue& r : m) r.setResidueNumber(r.getResidueNumber() + cut.start - 1);
    return m;
}

Matrix<double> readEnsembleCut(const std::vector<Entry>& entries, SizeType threads,
                               const StructureCut& cut, const String& ensembleDir,
                               std::ostream& messages, const std::function<bool(SizeType)>& thinFor,
                               bool* thin) {
    if (!anySilent(entries))
        return readEnsembleCut(entryFiles(entries), threads, cut, ensembleDir, messages, thinFor,
                               thin);
    EnsembleReading reading = readEnsembleEntries(entries, cut);
    raiseFirstEntryFailure(entries, reading);
    return checkedEnsembleCut(reading, ensembleDir, messages, thinFor, thin);
}

}  // namespace korvane
