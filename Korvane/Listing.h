// The structures of the run as entries: a PDB or mmCIF file is one structure, a Rosetta silent
// file is as many as the structures it holds, and under protein::models "all" a file of several
// models is as many as its models. The listing of the ensemble or of the data directory is a
// sequence of entries in file order, then structure order, made by a pre-scan of every silent
// file that keeps per structure only its tag, its place among the file's blocks, the span of
// its bytes and its own score, and of every file of models that keeps per model only its number
// and, in a PDB file, the span of its text, so that the memory of a listing grows with the
// structures and not with the bytes. An mmCIF file or a model is read whole by the structure
// readers (a model of a PDB file is the PDB reader's reading of its MODEL ... ENDMDL text, which is
// exact: the reader takes the first model of a text), on any thread, and cut as a silent structure
// is.
//
// The structures of silent files are read again when they are used: each thread reads the
// block of a plain file's structure at its span and cuts it; a gzipped file has no offsets to
// read at, so it is read in order, in pieces, by the feed, which hands each block to whichever
// thread asks for it. Either way a silent file of many gigabytes is read in the memory of a few
// structures and decoded on every thread of the run. Decoding a structure gives the
// ProteinMolecule the PDB reader gives for the same coordinates, so a structure is cut and
// projected the same way whichever kind of file holds it.
#ifndef KORVANE_LISTING_H
#define KORVANE_LISTING_H

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "Korvane/Ensemble.h"

#include "vexa/Definitions/Types.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Molecular/Molecule.h"
#include "vexa/ROSETTA/Score.h"
#include "vexa/ROSETTA/Silent.h"
#include "vexa/System/File.h"
#include "vexa/Util/RString.h"

namespace korvane {

// One structure of a listing: a PDB file, or one structure of a silent file.
struct Entry {
    std::shared_ptr<const vexa::File> file;  // shared by the structures of one silent file
    bool silent = false;
    SizeType block = 0;  // silent: its place among the file's blocks, from 0
    String tag;          // silent: its tag, the structure's name
    // silent: where its block lies in the file, which a thread of a plain file reads itself.
    vexa::ROSETTA::SilentSpan span;
    // silent: the score its own SCORE: record gives (the total, or the column chosen), NaN
    // when the record has none.
    double ownScore = 0;
    // silent: whether its file has a line that begins "ATOM" (SilentScan::atomRecords).
    bool atomRecords = false;
    // A file read whole by the structure readers rather than the PDB fast roads: an mmCIF file
    // (vexa::isMMCIFFile), or one model of a file of several under protein::models "all".
    bool mmcif = false;
    bool oneModel = false;
    long model = 0;              // oneModel: its number, which names it
    std::size_t modelBegin = 0;  // oneModel of a PDB file: the span of its text, from its
    std::size_t modelBytes = 0;  // MODEL record through its ENDMDL
};

// Whether the entry is read whole by readEntryStructure: an mmCIF file or one model of a file.
bool readWhole(const Entry& entry);

// The structure of such an entry, read by the run's rules (residue numbers as the file gives
// them, records in file order, cut.selection): an mmCIF file by vexa::MMCIFStructure, model k of
// a PDB file by the PDB reader on the text from its MODEL record to its ENDMDL. `warning` gets
// the line of what the reader's rules dropped; a structure without atom records is refused.
vexa::ProteinMolecule readEntryStructure(const Entry& entry, const StructureCut& cut,
                                         String& warning);

// The name of the structure: a PDB file's structureName, a silent structure's tag, and for one
// model of a file of several "<structureName>_m<model number>".
String entryName(const Entry& entry);

// The structure where the messages name it: a PDB file's path, "<path>:<tag>" for a silent
// structure, "<path>:model <number>" for one model of a file.
std::string entryPath(const Entry& entry);

// The entries of `files` in their order: a silent file (vexa::ROSETTA::isSilentFile) is
// pre-scanned, and each of its structures that counts (the later of two of one tag) is one
// entry in file order; every other file is one entry. A silent file that cannot be read ends
// here with what the reader raises, and so does a cut that names atoms one of its kinds of
// structure cannot give (see checkSilentCut). With `scored`, the structures' own scores are
// read (the records that cannot be read warned about on the error stream): without `column`
// the total scores, with it the numbers of that column, which every header of a silent file
// must then have. Without, they are NaN: the ensemble's scores mean nothing to the run.
// With cut.allModels, a file of several models (MODEL records, or the model numbers of an
// mmCIF file's atom table, found by a pre-scan that keeps only the numbers) is one entry per
// model in file order; a file of one model, or one whose pre-scan fails (its reading then
// fails the same way in its turn), stays one entry. An mmCIF file with a selection its reader
// cannot make (several chains, hydrogens dropped) is refused here, before any work.
std::vector<Entry> listStructures(const std::vector<vexa::File>& files, const StructureCut& cut,
                                  bool scored = false, const String& column = String());

// Whether any entry is a structure of a silent file.
bool anySilent(const std::vector<Entry>& entries);

// The files of entries that are all PDB files, in their order.
std::vector<vexa::File> entryFiles(const std::vector<Entry>& entries);

// The file for checkAtomNames, which reads the first one as a PDB file: the first entry's, none
// when the first entry is a silent structure whose file has no line beginning "ATOM", since read as
// a PDB file it holds no residue to warn about, and reading it whole would cost more than the
// projection of its structures.
std::vector<vexa::File> atomCheckFiles(const std::vector<Entry>& entries);

// A cut that a silent file of `kind` cannot give is refused before any structure is read,
// naming the atoms it gives: binary files hold N, CA, C and O of each amino acid, protein
// files the CA positions only; an empty protein::residues (every atom) is refused the same way.
void checkSilentCut(const StructureCut& cut, vexa::ROSETTA::SilentKind kind,
                    const std::string& path);

// The blocks of the structures of the gzipped silent files of a listing, read file after file in
// pieces and handed to the threads that ask for them (a plain file's are read at their spans). The
// entries must outlive the feed. A thread asks for the block of entry i; the blocks of entries
// asked for later by other threads, which the reading passes on its way, are held until they are
// asked for: a few per thread at most, since the threads take the entries in listing order.
class SilentFeed {
public:
    explicit SilentFeed(const std::vector<Entry>& listing) : entries(listing) {}

    // The block of entries[i], a silent entry asked for once; raises what reading the file
    // raised (IOException naming it), or IllegalArgumentException when the file no longer
    // holds the structure.
    vexa::ROSETTA::SilentBlock take(SizeType i);

private:
    void readNext();  // reads up to the block of the next silent entry from `cursor`

    const std::vector<Entry>& entries;
    std::mutex mutex;
    SizeType cursor = 0;  // the first entry not yet read
    const vexa::File* open = nullptr;
    std::unique_ptr<vexa::ROSETTA::SilentReader> reader;
    SizeType blocksRead = 0;         // of the open file
    std::exception_ptr openFailure;  // the open file could not be read on
    std::map<SizeType, vexa::ROSETTA::SilentBlock> held;
    std::map<SizeType, std::exception_ptr> failed;
};

// The blocks of a listing's silent structures as one thread reads them: a plain file's at their
// spans, by a reader of the thread's own that keeps the file open from one structure to the
// next; a gzipped file's from the feed, which reads it in order.
class SilentBlocks {
public:
    explicit SilentBlocks(SilentFeed& silentFeed) : feed(silentFeed) {}

    // The block of `entry`, silent entry i of the feed's listing, valid until the next read.
    const vexa::ROSETTA::SilentBlock& read(const Entry& entry, SizeType i);
    // The block read last.
    const vexa::ROSETTA::SilentBlock& last() const { return block; }

private:
    SilentFeed& feed;
    const vexa::File* open = nullptr;  // the file of `spans`
    std::unique_ptr<vexa::ROSETTA::SilentSpanReader> spans;
    vexa::ROSETTA::SilentBlock block;
};

// The structure of a silent block decoded by the run's rules, of the chains of cut.selection.
vexa::ProteinMolecule decodeSilentEntry(const vexa::ROSETTA::SilentBlock& block,
                                        const StructureCut& cut);

// The structures of a listing for the projection: the entries and the feed of their blocks.
struct EntrySource {
    explicit EntrySource(const std::vector<Entry>& listing) : entries(listing), feed(listing) {}
    SizeType size() const { return entries.size(); }

    const std::vector<Entry>& entries;
    SilentFeed feed;
};

// Reads, cuts and projects entries one after the other on one thread: a PDB file by the
// StructureProjector, a silent structure cut from its block as the PDB reader's molecule is,
// with the same checks (a range above the last residue, atoms that are not the basis's, a
// coordinate that is not finite, a projection that is not finite). The block of a plain
// silent file is read at its span by the thread itself; that of a gzipped one comes from the
// feed. It is cut straight into its column (SilentColumnCutter), and decoded into a molecule
// only when the names of its atoms must be checked against the basis's: once per kind of
// structure (SilentColumnCutter::atomsKey) that matched.
class EntryProjector {
public:
    EntryProjector(EntrySource& entrySource, const StructureCut& structureCut,
                   const vexa::LAPACK::PCABasisSet& basis);

    vexa::Matrix<double> project(SizeType i, String& warning);

private:
    EntrySource& source;
    const StructureCut& cut;
    const vexa::LAPACK::PCABasisSet& basisSet;
    StructureProjector files;
    std::vector<double> centred;
    std::vector<double> column;
    vexa::ROSETTA::SilentColumnCutter cutter;
    SilentBlocks blocks;
    std::vector<CutAtom> basisAtoms;  // what the basis's labels name, empty when nothing
    std::string matchedKey;           // the atomsKey of the last structure matched by name
};

// The scores of the rows: a score file's record of the name wins; without one, a silent
// structure's own record. Counts the rows scored from the score file, for the summary line.
// Used by the one thread that writes the rows.
class StructureScores {
public:
    typedef vexa::ROSETTA::ScoreJoin ScoreTable;

    ScoreTable file;  // the score file's records, empty without one

    ScoreTable::Found find(const Entry& entry, const String& name) const;
    SizeType fromFile() const { return fileRows; }

private:
    mutable SizeType fileRows = 0;
};

// The ensemble of `entries`, some of them silent, read on `threads` threads as readEnsemble
// reads PDB files: the same outcomes, checks and messages, the warnings in listing order. The
// first entry is read first, as a molecule, since its length ends the cut of the others; the
// silent structures after it are cut straight into their columns, and read as molecules only
// for the names of the first cut whose atoms differ from the first one's.
EnsembleReading readEnsembleEntries(const std::vector<Entry>& entries, const StructureCut& cut,
                                    SizeType threads);

// raiseFirstFailure for entries.
void raiseFirstEntryFailure(const std::vector<Entry>& entries, const EnsembleReading& reading);

// readCutStructure for an entry, a silent one read from its file.
vexa::ProteinMolecule readCutEntry(const Entry& entry, const StructureCut& cut);

// readEnsembleCut of the entries of a listing: a listing of PDB files only is read on
// `threads` threads as readEnsembleCut reads them; one with structures of silent files, mmCIF
// files or models by readEnsembleEntries on as many, then checked alike.
vexa::Matrix<double> readEnsembleCut(const std::vector<Entry>& entries, SizeType threads,
                                     const StructureCut& cut, const String& ensembleDir,
                                     std::ostream& messages,
                                     const std::function<bool(SizeType)>& thinFor = {},
                                     bool* thin = nullptr);

}  // namespace korvane

#endif  // KORVANE_LISTING_H
