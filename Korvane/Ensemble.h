// The reading of structures for the run: the cut that every structure is cut to, read from the
// configuration once; the projector that reads, cuts and projects the structures to plot one
// after the other; and the reading of the ensemble into the one matrix of its cut coordinates
// that the basis is computed from, with the checks of that matrix (finite coordinates, the
// memory of the basis, one atom count). Every structure is read by the same rules (residue
// numbers as the file gives them, records in file order, one block per file or the chains
// chosen, hydrogens kept or dropped) and checked the same way (atoms present, coordinates finite),
// so that a structure is refused for the same reason whether it is one of the ensemble or one to
// plot.
//
// The ensemble's reading keeps what became of every file (its failure, its atom count, the
// name of its cut) rather than raising as it goes: files are read on many threads in no set
// order, and the checks raise afterwards, on the main thread, the failure that a reading of
// one file after the other would have met first. The run sequence calls the reading and the
// checks in turn and announces the stages between them; nothing here writes but the lines of
// what the reader's rules dropped and a reading left out (once per set of files alike: the
// projection of 10^5 decoys of one shape says it once, with a count), the warning of atom names
// that no residue has, and the progress line. A failure that says more with the chains of its
// file ("Non-matching Chains") keeps a note for the driver's line before the report.
//
// The listing of the directories of structures is here too, and the ensemble's reading with its
// checks in turn, whose stage lines go to the stream the caller gives: the Python module lists
// and reads as the run does, without the run's messages.
#ifndef KORVANE_ENSEMBLE_H
#define KORVANE_ENSEMBLE_H

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexa/Definitions/Types.h"
#include "vexa/Exception/Throwable.h"
#include "vexa/InputOutput/CLInterface.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Molecular/Molecule.h"
#include "vexa/Molecular/PDB/PDBFastRead.h"
#include "vexa/System/File.h"
#include "vexa/Util/RString.h"

namespace korvane {

// The residue range, atoms and chain that every structure is cut to, read from the
// configuration once, before any structure is read: a range that cannot hold a residue fails
// at once.
struct StructureCut {
    // "protein::chain" (no chains: the first block of every file) and "protein::hydrogens"
    vexa::PDBSelection selection;
    String atoms;             // "protein::residues"
    unsigned long start = 1;  // "protein::start"
    bool endGiven = false;    // "protein::end" given; otherwise the structure's length
    unsigned long end = 0;
    bool allModels = false;  // "protein::models" "all": every model of a file is a structure

    // The end to cut structure `name` of `length` residues at: "protein::end" when given
    // (the cut stops at the structure's last residue when that comes first), its length
    // otherwise; IllegalArgumentException when the range holds none of its residues.
    unsigned long checkedEnd(const String& name, SizeType length) const {
        const unsigned long last = endGiven ? std::min<unsigned long>(end, length) : length;
        if (start > last) {
            throw vexa::IllegalArgumentException("protein::start " + std::to_string(start) +
                                                     " is above the last residue kept of " + name +
                                                     ", " + std::to_string(last),
                                                 "", "");
        }
        return endGiven ? end : length;
    }
};

// The content limit of a structure file for a run of `threads` reading threads on a machine of
// `physical` bytes (0: unknown): a reading thread holds at most the limit of content and, for
// a compressed file, as much again of compressed bytes, so the limit is lowered from `limit`
// until every thread can hold that at once within the memory, in whole MiB and at least one
// MiB. The structures in flight in the projection's window hold only their scores.
std::size_t structureContentLimitFor(double physical, SizeType threads, std::size_t limit);

// "protein::chain", "protein::hydrogens", "protein::models", "protein::residues", "protein::start"
// and "protein::end", checked.
StructureCut readCut(const vexa::CLargs& args);

// The name of the structure of `file`: its file name without extension, and without ".gz"
// first, so that a compressed decoy joins the score of its uncompressed name.
String structureName(const vexa::File& file);

// The structure of `file` read by the rules of every structure of the run and cut by `cut`,
// as the coordinates of a basis are cut, its residues numbered as the file numbers them rather
// than from 1 as a cut molecule is: the names of the basis's atoms for the tables and files
// that show them. Raises what the reading and the cut of the file raise.
vexa::ProteinMolecule readCutStructure(const vexa::File& file, const StructureCut& cut);

// Refuses a cut of coordinates "nan", "inf" or beyond +-1e8 (which read as numbers, but no
// basis can take in) of the structure at `path`, naming it.
void checkFinite(const std::vector<double>& column, const std::string& path);

// The cut numbers its residues from 1; the residue at place i of the cut is the file's residue
// start + i - 1, as residue numbers are the places of the residues in the chain: the file's
// numbers given back to the cut molecule `m`, for the tables and files that name residues.
void keepFileResidueNumbers(vexa::ProteinMolecule& m, const StructureCut& cut);
// `m` cut by `cut` (its range checked), with its file's residue numbers.
void cutKeepingFileNumbers(vexa::ProteinMolecule& m, const StructureCut& cut);

// The coordinates a structure's cut must have for `basisSet`: its reference's, or its mean's
// for a basis without a reference.
SizeType basisCoordinates(const vexa::LAPACK::PCABasisSet& basisSet);

// The line that the driver writes before the report of a failure that ends the run, when the
// failure says more with it (the chains a file holds, for "Non-matching Chains"); empty
// otherwise. Set by raiseFirstFailure.
const std::string& stopNote();

// The note for a reading of the structure text `text` of file `path` that ended in
// `failure`, for "Non-matching Chains" without protein::chain: the chains that the file holds
// and the key that chooses them. Empty for any other failure.
std::string chainsNote(const std::exception_ptr& failure, std::string_view text,
                       const String& path);

// `warning` when it is the chainsNote of `path` (the projector gives it as the warning of the
// structure it could not read), empty otherwise.
std::string chainsNoteOf(const String& warning, const String& path);

// The warnings of what was left out of the files of a set (describeLeftOut), once per set:
// the first file of each pattern (the same chains read and not read, the same models) says
// it, and the others are counted, for one line at the end.
class LeftOutNotes {
public:
    // The lines of `warning` to write (one per line), without those of a pattern already told.
    std::string filter(const String& warning, const String& path);
    // "... and N more files alike: <pattern>" for every pattern told with files alike; empty
    // when none.
    std::string finish() const;

private:
    std::vector<std::pair<std::string, SizeType>> patterns;  // the pattern, the files alike
};

// One atom of a cut, by name, as a mismatch of cuts names it: the residue as the file numbers
// it.
struct CutAtom {
    std::string chain;  // empty for a blank chain
    long long residueNumber = 0;
    std::string residueName, atomName;
};

// The atoms of the cut molecule `m` (residues numbered as the file numbers them), in the order
// of the coordinates.
std::vector<CutAtom> cutAtomsOf(const vexa::ProteinMolecule& m);
// The atoms that the labels of a basis name; empty when it names none.
std::vector<CutAtom> cutAtomsOf(const vexa::LAPACK::PCABasisSet::Labels& labels);

// Why structure `name`, whose cut holds `atoms`, does not match the cut `reference`, called
// `referenceName` ("the basis", or the ensemble's first structure): the first residue whose
// atoms differ, the atoms missing or extra, and the likely cause (the option to check);
// empty when both hold the same atoms in the same order.
std::string cutMismatchReason(const String& name, const std::vector<CutAtom>& atoms,
                              const std::vector<CutAtom>& reference,
                              const std::string& referenceName);

// Why structure `name` of `coordinates` coordinates does not match a basis of
// `basisCoordinates` that names no atoms (a text basis): what the counts tell.
std::string countMismatchReason(const String& name, SizeType coordinates,
                                SizeType basisCoordinates);

// The projection of the cut `column` of a structure on `basisSet`, `centred` its scratch,
// refused when it is not finite: coordinates so large that the superposition overflows would
// give a row of nan. An empty cut is the matrix of no atoms that the reader gives it.
vexa::Matrix<double> projectCutColumn(const vexa::LAPACK::PCABasisSet& basisSet,
                                      const std::vector<double>& column,
                                      std::vector<double>& centred);

// Reads, cuts and projects the structures to plot, one after the other on one thread, with
// the cut made ready once and the memory of one structure kept for the next.
class StructureProjector {
public:
    StructureProjector(const StructureCut& structureCut, const vexa::LAPACK::PCABasisSet& basis)
        : cut(structureCut), basisSet(basis) {
        range.start = cut.start;
        range.end = cut.endGiven ? cut.end : vexa::CutRange::c_toLastResidue;
        range.atoms = cut.atoms;
        basisAtoms = cutAtomsOf(basis.labels());
    }

    // The scores of the structure of `file`, named `name`; `warning` gets the line that says
    // what the reader's rules dropped from it, empty when nothing.
    // A cut whose atoms are not the basis's (by count, or by name when the basis names its
    // atoms) is refused with the first residue that differs (cutMismatchReason), or with the
    // counts when the basis names none (countMismatchReason).
    vexa::Matrix<double> project(const vexa::File& file, const String& name, String& warning) {
        readAndCut(file, name, warning);
        checkAtoms(name);
        return projectColumn();
    }

private:
    // The structure of `file`, cut, into `column`: x, y, z of every kept atom in the system's
    // coordinate order. The one place where a structure to plot is read.
    // The file is read in one piece and cut straight from its text, which gives the same
    // column and the same failures as readPDB followed by extractData. A structure without
    // atom records and a range above its last residue are refused as such; both leave the cut
    // empty, and only then is the structure read whole to tell which it is.
    void readAndCut(const vexa::File& file, const String& name, String& warning);

    // Refuses a cut whose atoms are not the basis's. The common case (the counts match and the
    // basis names no atoms) reads nothing more; otherwise the structure is read whole from the
    // bytes in hand, once, for the names of its atoms, unless its text is the last matching
    // one's but for the coordinates of its atom records.
    void checkAtoms(const String& name);

    // The projection of the column, refused when it is not finite: coordinates so large that
    // the superposition overflows would give a row of nan. An empty cut is the matrix of no
    // atoms that the reader gives it.
    vexa::Matrix<double> projectColumn();

    const StructureCut& cut;
    const vexa::LAPACK::PCABasisSet& basisSet;
    vexa::CutRange range;
    std::vector<CutAtom> basisAtoms;  // what the basis's labels name, empty when nothing
    std::string_view text;            // the file's content, in `bytes` or in a mapping
    std::string textKey;              // its text without the coordinates of its atom records
    std::string matchedKey;       // the same of the last structure whose names matched the basis's
    std::string bytes;            // the file's content
    std::vector<double> column;   // its cut
    std::vector<double> centred;  // the superposition's scratch
};

// What became of one file of the ensemble.
struct EnsembleFile {
    std::exception_ptr failure;    // it could not be read
    std::exception_ptr notFinite;  // its cut holds a coordinate that no basis takes in
    String warning;                // what the reader's rules dropped from it, empty when nothing
    std::string note;              // the line of its failure for the driver (chainsNote)
    SizeType atoms = 0;            // the atoms of its cut
    // The name of its cut molecule, as the message of a mismatch gives it: known for the first
    // file and for the first one whose atoms differ from its own; the others may be empty.
    String cutName;
    // The atoms of its cut, by name, known where cutName is: the mismatch names the first
    // residue that differs.
    std::vector<CutAtom> cutAtoms;
};

// The ensemble as read: its cut coordinates, one structure per column (a column whose cut has
// another number of atoms than the first one's is left 0), and what became of every file.
// The reading stops at the first file, in listing order, that could not be read: what is kept
// of the files beyond it means nothing.
struct EnsembleReading {
    vexa::Matrix<double> coords;
    std::vector<EnsembleFile> files;  // in listing order
    std::exception_ptr rangeFailure;  // the range holds none of the first structure's residues
};

// The ensemble of `files` read on `threads` threads, straight from the files' text so that no
// whole molecule is held beyond the first. The first structure is read whole, for its length
// gives the default end of the cut of all of them. The lines of what the reader's rules
// dropped are written in listing order, up to the first file that could not be read. Every
// failure is kept by its file, for the checks below to raise in the order of a reading of
// whole molecules followed by the cut: the first file in listing order that cannot be read
// (raiseFirstFailure); then a range that holds none of the first structure's residues, then
// the first structure with a coordinate that is not finite (checkEnsembleCut); then a basis
// too large for the machine (checkBasisFits); then the first structure whose atom count
// differs from the first one's (checkAtomCounts).
EnsembleReading readEnsemble(const std::vector<vexa::File>& files, SizeType threads,
                             const StructureCut& cut);

// Warns of the atom names of cut.atoms ("protein::residues") that no residue of the first of
// `files` has, unless the first structure of the run (the ensemble's) was checked already.
// Called before the projection of `files`; a first file that cannot be read says nothing here.
void checkAtomNames(const StructureCut& cut, const std::vector<vexa::File>& files);

// Raises the failure of the first of `files` (the files `reading` was read from) that could
// not be read, whichever thread met it and whenever, naming the file as the stage.
void raiseFirstFailure(const std::vector<vexa::File>& files, const EnsembleReading& reading);

// Raises a range that holds none of the first structure's residues, then the first structure
// with a coordinate that is not finite.
void checkEnsembleCut(const EnsembleReading& reading);

// The memory in bytes that the decomposition of a basis of `structures` of `atoms` atoms takes
// at its peak: with the full square axes, or `thin`, with only the min(M, N) that carry
// variance.
double basisDecompositionBytes(SizeType structures, SizeType atoms, bool thin);

// A basis of `structures` of `atoms` atoms that cannot fit in the machine's memory ends here,
// with the figure and the way out, rather than in a bare bad_alloc or the machine's swap
// after the structures have been read. `thin`: the basis keeps only the axes that carry
// variance.
void checkBasisFits(SizeType structures, SizeType atoms, bool thin);

// Raises the mismatch of the first structure whose cut has other atoms than the first one's,
// worded from the names and sizes of the reading: the counts, then the first residue whose
// atoms differ (cutMismatchReason).
void checkAtomCounts(const EnsembleReading& reading);

// The rules by which the ensemble directory ("PCA::files") and the data directory
// ("data::dir") are listed when no pattern is given: the entries whose names contain them.
inline constexpr const char* c_ensembleRule = ".output";
inline constexpr const char* c_dataRule = "output";

// The entries of `dir` that the run takes, in byte order of their paths: those whose names
// match the shell pattern of `filterKey` when it is given, otherwise those whose names contain
// `rule`. A directory without any ends the run here, before anything is computed from it, and
// so does one that cannot be listed, which would otherwise look empty.
std::vector<vexa::File> listEntries(const vexa::CLargs& args, const vexa::File& dir,
                                    const char* filterKey, const char* rule);

// The checks of a reading of the ensemble in turn, after its failures were raised: the cut,
// the memory of the basis and the atom counts, with the stage lines on `messages`; the
// coordinates, moved out of `reading`.
// `thinFor`, given min(M, N), tells whether the basis will keep only the axes that carry
// variance, the road whose memory is checked, and `thin` receives it; without it, the full
// road.
vexa::Matrix<double> checkedEnsembleCut(EnsembleReading& reading, const String& ensembleDir,
                                        std::ostream& messages,
                                        const std::function<bool(SizeType)>& thinFor = {},
                                        bool* thin = nullptr);

// The coordinates of the ensemble, cut, one structure per column: the reading, then its
// checks in the order of a reading of whole molecules followed by the cut (see readEnsemble),
// with the messages of the stages between them on `messages`.
vexa::Matrix<double> readEnsembleCut(const std::vector<vexa::File>& files, SizeType threads,
                                     const StructureCut& cut, const String& ensembleDir,
                                     std::ostream& messages,
                                     const std::function<bool(SizeType)>& thinFor = {},
                                     bool* thin = nullptr);

}  // namespace korvane

#endif  // KORVANE_ENSEMBLE_H
