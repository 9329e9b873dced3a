// The listing of structures and the reading of silent files (see Listing.h). The threads read
// a plain silent file's blocks at their spans side by side. The feed of a gzipped one reads
// under one lock, since it can only be read in order; the threads spend their time decoding,
// cutting and projecting outside it, so its reading is the one sequential part and costs about
// what decompressing the file costs.
#include "Korvane/Listing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "Korvane/Outputs.h"
#include "Korvane/Progress.h"

#include "vexa/Exception/Throwable.h"
#include "vexa/Molecular/PDB/MMCIFRead.h"
#include "vexa/Molecular/PDB/PDBFastRead.h"
#include "vexa/Molecular/PDB/PDBUtil.h"
#include "vexa/System/Threads.h"

using namespace vexa;
using vexa::ROSETTA::SilentBlock;
using vexa::ROSETTA::SilentKind;

namespace korvane {

String entryName(const Entry& entry) {
    if (entry.oneModel) return structureName(*entry.file) + "_m" + std::to_string(entry.model);
    return entry.silent ? entry.tag : structureName(*entry.file);
}

std::string entryPath(const Entry& entry) {
    if (entry.oneModel) return entry.file->getPath() + ":model " + std::to_string(entry.model);
    return entry.silent ? entry.file->getPath() + ":" + entry.tag : entry.file->getPath();
}

// ---------------------------------------------------------------------------------------------
// mmCIF files and the models of a file.

bool readWhole(const Entry& entry) { return !entry.silent && (entry.mmcif || entry.oneModel); }

namespace {

bool startsWith(std::string_view line, std::string_view word) {
    return line.substr(0, word.size()) == word;
}

// The models of a PDB text, in file order: the number of each MODEL record (its fields after
// the record name as one decimal integer above 0; 0 when they are not one) and the span of its
// text, from its MODEL record through its ENDMDL record, or up to the next MODEL record or the
// end when it has none.
struct PDBModels {
    std::vector<long> numbers;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // the first byte and the count
};

PDBModels scanPDBModels(std::string_view text) {
    PDBModels models;
    bool open = false;  // the last model has not met its ENDMDL
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(at, end - at);
        if (startsWith(line, "MODEL")) {
            if (open) models.spans.back().second = at - models.spans.back().first;
            std::string number(line.substr(5));
            const std::size_t first = number.find_first_not_of(" \t\r\n");
            const std::size_t last = number.find_last_not_of(" \t\r\n");
            long value = 0;
            if (first != std::string::npos) {
                number = number.substr(first, last - first + 1);
                char* stop = nullptr;
                errno = 0;
                const long read = std::strtol(number.c_str(), &stop, 10);
                if (errno == 0 && stop != nullptr && *stop == '\0' && read > 0) value = read;
            }
            models.numbers.push_back(value);
            models.spans.emplace_back(at, text.size() - at);
            open = true;
        } else if (open && startsWith(line, "ENDMDL")) {
            models.spans.back().second = end - models.spans.back().first;
            open = false;
        }
        at = end;
    }
    return models;
}

// The text of a model of a PDB file, its span as listed: read alone from a plain file, cut from
// the whole content of a compressed one.
std::string pdbModelText(const Entry& e) {
    const File& file = *e.file;
    const std::string changed = e.file->getPath() + " no longer holds model " +
                                std::to_string(e.model) + ": it changed since it was listed";
    if (file.isGzipped()) {
        const std::string text = readFileContent(file);
        if (e.modelBegin > text.size() || e.modelBytes > text.size() - e.modelBegin)
            throw IllegalArgumentException(changed, "", "");
        return text.substr(e.modelBegin, e.modelBytes);
    }
    std::ifstream in(file.getPath(), std::ios::binary);
    std::string text(e.modelBytes, '\0');
    in.seekg(static_cast<std::streamoff>(e.modelBegin));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (!in || static_cast<std::size_t>(in.gcount()) != text.size())
        throw IllegalArgumentException(changed, "", "");
    return text;
}

// The selections that the mmCIF reader cannot make are refused before any structure is read.
void checkMMCIFCut(const StructureCut& cut, const std::string& path) {
    if (cut.selection.chains.size() > 1) {
        std::string named;
        for (const char c : cut.selection.chains)
            named += (named.empty() ? "" : ",") + std::string(1, c);
        throw IllegalArgumentException("protein::chain \"" + named +
                                           "\" names several chains, and the mmCIF file " + path +
                                           " is read by one chain at a time: choose one",
                                       "", "");
    }
    if (cut.selection.dropHydrogens) {
        throw IllegalArgumentException(
            "protein::hydrogens \"drop\" is not applied to the mmCIF "
            "file " +
                path +
                ", whose reader keeps every atom: keep them, or "
                "convert the file to PDB",
            "", "");
    }
}

// The entries of a file that is not a silent file: one, or one per model.
void listStructureFile(const std::shared_ptr<const File>& file, const StructureCut& cut,
                       std::vector<Entry>& entries) {
    Entry e;
    e.file = file;
    e.mmcif = isMMCIFFile(*file);
    if (e.mmcif) checkMMCIFCut(cut, file->getPath());
    if (!cut.allModels) {
        entries.push_back(std::move(e));
        return;
    }
    std::vector<long> numbers;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    try {
        enterStage("scanning the models of " + file->getPath());
        if (e.mmcif) {
            numbers = listMMCIFModels(*file);
        } else {
            if (!file->exists() || !file->isFile()) file->openFile(std::ios_base::in);
            PDBModels models = scanPDBModels(readFileContent(*file));
            numbers = std::move(models.numbers);
            spans = std::move(models.spans);
            // Numbers that are missing or given twice are replaced, for the whole file, by the
            // models' places from 1, so that every model has a name of its own.
            std::vector<long> sorted = numbers;
            std::sort(sorted.begin(), sorted.end());
            if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end() ||
                (!sorted.empty() && sorted.front() <= 0)) {
                for (SizeType k = 0; k < numbers.size(); ++k) numbers[k] = static_cast<long>(k + 1);
            }
        }
    } catch (const std::exception&) {
        // Read in its turn, the file fails the same way there, where a structure's failure is
        // told.
        numbers.clear();
    }
    if (numbers.size() < 2) {
        entries.push_back(std::move(e));
        return;
    }
    for (SizeType k = 0; k < numbers.size(); ++k) {
        Entry m = e;
        m.oneModel = true;
        m.model = numbers[k];
        if (!spans.empty()) {
            m.modelBegin = spans[k].first;
            m.modelBytes = spans[k].second;
        }
        entries.push_back(std::move(m));
    }
}

}  // namespace

ProteinMolecule readEntryStructure(const Entry& entry, const StructureCut& cut, String& warning) {
    warning.clear();
    const File& file = *entry.file;
    if (!file.exists() || !file.isFile()) file.openFile(std::ios_base::in);
    PDBDropped dropped;
    ProteinMolecule m;
    if (entry.mmcif) {
        const std::string& chains = cut.selection.chains;
        const char chain = chains.empty() ? '\0' : chains[0];
        const MMCIFStructure structure(file);
        m = entry.oneModel ? structure.readModel(entry.model, false, false, chain, &dropped)
                           : structure.read(false, false, chain, &dropped);
    } else {
        m = readPDBText(pdbModelText(entry), entryName(entry), false, false, cut.selection,
                        &dropped);
    }
    warning = describeDropped(file.getPath(), dropped);
    if (m.length() == 0)
        throw IllegalArgumentException(entryPath(entry) + " holds no ATOM records", "", "");
    return m;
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
    if (entries.empty() || (entries[0].silent && !entries[0].atomRecords)) return {};
    // Only the first is read: a copy of every file would cost a listing's memory again.
    return {*entries[0].file};
}

void checkSilentCut(const StructureCut& cut, SilentKind kind, const std::string& path) {
    if (kind == SilentKind::unknown) return;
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
            listStructureFile(file, cut, entries);
            continue;
        }
        enterStage("scanning the silent file " + f.getPath());
        ROSETTA::SilentScan scan = ROSETTA::scanSilentFile(f);
        // Once per kind of structure in the file, in the order they come: the cut is the same.
        std::vector<SilentKind> kinds;
        for (const ROSETTA::SilentEntry& s : scan.entries) {
            if (std::find(kinds.begin(), kinds.end(), s.kind) != kinds.end()) continue;
            kinds.push_back(s.kind);
            checkSilentCut(cut, s.kind, f.getPath());
        }
        const std::vector<bool> counted = ROSETTA::countedSilentEntries(scan);
        std::vector<double> scores;
        if (!scored) {
            scores.assign(scan.entries.size(), c_noScore);
        } else if (column.empty()) {
            // The totals only: a listing of a million structures keeps no whole records.
            scores.reserve(scan.entries.size());
            ROSETTA::readSilentScores(scan, std::cerr, [&](SizeType, const ROSETTA::Score& s) {
                scores.push_back(s.total_score);
            });
        } else {
            scores = silentColumnScores(scan, column);
        }
        entries.reserve(entries.size() + scan.entries.size());
        for (SizeType k = 0; k < scan.entries.size(); ++k) {
            // Its record is read: its memory goes back as the entries grow.
            std::string().swap(scan.entries[k].score);
            if (!counted[k]) continue;
            Entry e;
            e.file = file;
            e.silent = true;
            e.block = k;
            e.tag = std::move(scan.entries[k].tag);
            e.span = ROSETTA::spanOf(scan.entries[k]);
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
    // A plain file's structures are read at their spans, not here: the reading passes them
    // by rather than holding blocks nobody asks for.
    while (cursor < entries.size() &&
           !(entries[cursor].silent && entries[cursor].file->isGzipped()))
        ++cursor;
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

const SilentBlock& SilentBlocks::read(const Entry& entry, SizeType i) {
    if (entry.file->isGzipped()) {
        block = feed.take(i);
        return block;
    }
    if (open != entry.file.get()) {
        spans = std::make_unique<ROSETTA::SilentSpanReader>(*entry.file);
        open = entry.file.get();
    }
    spans->read(entry.tag, entry.span, block);
    return block;
}

// ---------------------------------------------------------------------------------------------
// Decoding and the cut.

ProteinMolecule decodeSilentEntry(const SilentBlock& block, const StructureCut& cut) {
    return ROSETTA::decodeSilentStructure(block, cut.selection.chains);
}

namespace {

// The cut of a decoded silent structure, as extractData cuts the PDB reader's molecule.
void cutColumn(const ProteinMolecule& m, const StructureCut& cut, std::vector<double>& column) {
    const unsigned long end = cut.checkedEnd(m.name(), m.length());
    const Matrix<double> kept = m.extractData(cut.start, end, cut.atoms);
    column.assign(kept.getData(), kept.getData() + kept.size());
}

// Refuses the cut `column` of a structure named `name` when its atoms are not the basis's, by
// count, or by name when the basis names its atoms (`basisAtoms`), with the reasons a PDB file
// gets; `molecule` gives the structure's molecule, asked for only to compare the names. True
// when the names were compared.
template <class Molecule>
bool checkEntryAtoms(const Molecule& molecule, const String& name, const StructureCut& cut,
                     const std::vector<double>& column, const LAPACK::PCABasisSet& basisSet,
                     const std::vector<CutAtom>& basisAtoms) {
    const SizeType expected = basisCoordinates(basisSet);
    // An empty cut and an empty basis are told by the projection, as for PDB files.
    if (column.empty() || expected == 0) return false;
    if (!basisAtoms.empty()) {
        // Numbered as the file numbers the residues, as the basis's labels are.
        ProteinMolecule kept = molecule();
        cutKeepingFileNumbers(kept, cut);
        const std::string reason =
            cutMismatchReason(name, cutAtomsOf(kept), basisAtoms, "the basis");
        if (!reason.empty()) throw IllegalArgumentException(reason, "", "");
    }
    if (column.size() != expected)
        throw IllegalArgumentException(countMismatchReason(name, column.size(), expected), "", "");
    return !basisAtoms.empty();
}

}  // namespace

EntryProjector::EntryProjector(EntrySource& entrySource, const StructureCut& structureCut,
                               const LAPACK::PCABasisSet& basis)
    : source(entrySource),
      cut(structureCut),
      basisSet(basis),
      files(structureCut, basis),
      cutter(structureCut.selection.chains, structureCut.start,
             structureCut.endGiven ? structureCut.end : CutRange::c_toLastResidue,
             structureCut.atoms),
      blocks(entrySource.feed),
      basisAtoms(cutAtomsOf(basis.labels())) {}

Matrix<double> EntryProjector::project(SizeType i, String& warning) {
    const Entry& e = source.entries[i];
    if (!e.silent && !readWhole(e)) return files.project(*e.file, entryName(e), warning);
    warning.clear();
    if (readWhole(e)) {
        const ProteinMolecule m = readEntryStructure(e, cut, warning);
        cutColumn(m, cut, column);
        checkEntryAtoms([&]() { return m; }, entryName(e), cut, column, basisSet, basisAtoms);
    } else {
        const SilentBlock& b = blocks.read(e, i);
        cut.checkedEnd(b.tag, cutter.cut(b, column));
        // Structures of one key keep atoms of the same names: the last one that matched
        // answers for the others.
        const std::string& key = cutter.atomsKey();
        if (basisAtoms.empty() || key.empty() || key != matchedKey) {
            const bool named = checkEntryAtoms([&]() { return decodeSilentEntry(b, cut); },
                                               entryName(e), cut, column, basisSet, basisAtoms);
            matchedKey = named ? key : std::string();
        }
    }
    checkFinite(column, entryPath(e));
    return projectCutColumn(basisSet, column, centred);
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
    if (e.silent) return decodeSilentEntry(SilentBlocks(feed).read(e, i), cut);
    if (readWhole(e)) return readEntryStructure(e, cut, warning);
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

namespace {

// Names outcome's cut as the cut molecule of `m` is, with its atoms by the file's residue
// numbers: the message of a mismatch names both cuts and the first residue that differs.
void nameCut(ProteinMolecule m, const StructureCut& cut, unsigned long end, EnsembleFile& outcome) {
    m.subset(cut.start, end, cut.atoms, false);
    outcome.cutName = m.name();
    keepFileResidueNumbers(m, cut);
    outcome.cutAtoms = cutAtomsOf(m);
}

// Reads the ensemble's entries after the first on one thread, each into its cut column: a
// silent structure of a plain file read at its span and cut straight into its column, one of a
// gzipped file taken from the feed, any other entry read whole as readEntry reads it.
class EnsembleEntryReader {
public:
    EnsembleEntryReader(const std::vector<Entry>& listing, SilentFeed& silentFeed,
                        const StructureCut& structureCut, unsigned long cutEnd)
        : entries(listing),
          feed(silentFeed),
          cut(structureCut),
          end(cutEnd),
          cutter(structureCut.selection.chains, structureCut.start, cutEnd, structureCut.atoms),
          blocks(silentFeed) {}

    // Entry i's cut into `column`, and the line of what the PDB reader's rules dropped.
    void read(SizeType i, std::vector<double>& column, String& warning) {
        const Entry& e = entries[i];
        warning.clear();
        if (e.silent) {
            cutter.cut(blocks.read(e, i), column);
            return;
        }
        molecule = readEntry(e, feed, i, cut, warning);
        const Matrix<double> kept = molecule.extractData(cut.start, end, cut.atoms);
        column.assign(kept.getData(), kept.getData() + kept.size());
    }

    // The molecule of the entry read last, as readEntry gives it.
    ProteinMolecule lastMolecule(SizeType i) const {
        return entries[i].silent ? decodeSilentEntry(blocks.last(), cut) : molecule;
    }

private:
    const std::vector<Entry>& entries;
    SilentFeed& feed;
    const StructureCut& cut;
    unsigned long end;
    ROSETTA::SilentColumnCutter cutter;
    SilentBlocks blocks;
    ProteinMolecule molecule;
};

}  // namespace

EnsembleReading readEnsembleEntries(const std::vector<Entry>& entries, const StructureCut& cut,
                                    SizeType threads) {
    const SizeType n = entries.size();
    ProgressLine progress("Reading the ensemble:", n);
    threads = std::min({threads, threadLimit(), n});
    EnsembleReading reading;
    reading.files.resize(n);
    std::vector<EnsembleFile>& outcomes = reading.files;
    if (n == 0) {
        progress.finish();
        return reading;
    }
    SilentFeed feed(entries);

    // The first entry fixes the cut's end, its length and its names.
    unsigned long end = 0;
    SizeType rows = 0;
    {
        EnsembleFile& outcome = outcomes[0];
        enterStage("reading the ensemble file " + entryPath(entries[0]));
        ProteinMolecule m;
        try {
            m = readEntry(entries[0], feed, 0, cut, outcome.warning);
        } catch (...) {
            outcome.failure = std::current_exception();
            progress.finish();
            return reading;
        }
        if (!outcome.warning.empty()) std::cerr << outcome.warning << "\n";
        progress.step();
        end = cut.endGiven ? cut.end : m.length();
        try {
            cut.checkedEnd(m.name(), m.length());
        } catch (...) {
            reading.rangeFailure = std::current_exception();
        }
        const Matrix<double> kept = m.extractData(cut.start, end, cut.atoms);
        const std::vector<double> column(kept.getData(), kept.getData() + kept.size());
        rows = column.size();
        reading.coords = Matrix<double>(rows, n);
        try {
            checkFinite(column, entryPath(entries[0]));
        } catch (...) {
            outcome.notFinite = std::current_exception();
        }
        outcome.atoms = rows / 3;
        for (SizeType r = 0; r < rows; ++r) reading.coords(r, 0) = column[r];
        nameCut(std::move(m), cut, end, outcome);
    }

    // The others on the threads, each with a reader of its own, taken from the idle ones.
    std::mutex idleMutex;
    std::vector<std::unique_ptr<EnsembleEntryReader>> idle;
    const auto take = [&]() {
        std::lock_guard<std::mutex> lock(idleMutex);
        if (idle.empty()) return std::make_unique<EnsembleEntryReader>(entries, feed, cut, end);
        std::unique_ptr<EnsembleEntryReader> r = std::move(idle.back());
        idle.pop_back();
        return r;
    };
    const auto giveBack = [&](std::unique_ptr<EnsembleEntryReader> r) {
        std::lock_guard<std::mutex> lock(idleMutex);
        idle.push_back(std::move(r));
    };
    // Only the first entry whose atoms differ is told, so only the ones before it that were
    // found so far are named.
    std::atomic<SizeType> firstMismatch{n};
    const auto readOne = [&](SizeType i, EnsembleEntryReader& reader, std::vector<double>& column) {
        EnsembleFile& outcome = outcomes[i];
        reader.read(i, column, outcome.warning);
        try {
            checkFinite(column, entryPath(entries[i]));
        } catch (...) {
            outcome.notFinite = std::current_exception();
        }
        outcome.atoms = column.size() / 3;
        if (column.size() == rows) {
            for (SizeType r = 0; r < rows; ++r) reading.coords(r, i) = column[r];
        } else if (i < firstMismatch.load()) {
            nameCut(reader.lastMolecule(i), cut, end, outcome);
            lowerTo(firstMismatch, i);
        }
    };
    // Entries are taken in order, so every entry before a failure is read by someone; a
    // failure stops the reading of the entries after it. It is kept in its entry's outcome,
    // for raiseFirstEntryFailure to raise in listing order.
    try {
        parallelFor(n - 1, threads, [&](SizeType k) {
            const SizeType i = k + 1;
            std::unique_ptr<EnsembleEntryReader> reader = take();
            std::vector<double> column;
            column.reserve(rows);
            try {
                readOne(i, *reader, column);
                progress.step();
            } catch (...) {
                outcomes[i].failure = std::current_exception();
                giveBack(std::move(reader));
                throw;
            }
            giveBack(std::move(reader));
        });
    } catch (...) {
        // Already in its entry's outcome.
    }
    for (SizeType i = 1; i < n && !outcomes[i].failure; ++i) {
        if (!outcomes[i].warning.empty()) std::cerr << outcomes[i].warning << "\n";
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
    if (!entry.silent && !readWhole(entry)) return readCutStructure(*entry.file, cut);
    ProteinMolecule m;
    String ignored;
    if (readWhole(entry)) {
        m = readEntryStructure(entry, cut, ignored);
    } else {
        std::vector<Entry> one{entry};
        SilentFeed feed(one);
        m = readEntry(entry, feed, 0, cut, ignored);
    }
    cutKeepingFileNumbers(m, cut);
    return m;
}

Matrix<double> readEnsembleCut(const std::vector<Entry>& entries, SizeType threads,
                               const StructureCut& cut, const String& ensembleDir,
                               std::ostream& messages, const std::function<bool(SizeType)>& thinFor,
                               bool* thin) {
    if (!anySilent(entries) && std::none_of(entries.begin(), entries.end(), readWhole))
        return readEnsembleCut(entryFiles(entries), threads, cut, ensembleDir, messages, thinFor,
                               thin);
    EnsembleReading reading = readEnsembleEntries(entries, cut, threads);
    raiseFirstEntryFailure(entries, reading);
    return checkedEnsembleCut(reading, ensembleDir, messages, thinFor, thin);
}

}  // namespace korvane
