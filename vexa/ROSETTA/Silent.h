// Rosetta silent files: many structures in one text file (".silent", ".out", also gzipped),
// binary ones with every atom's coordinates encoded on each residue line, protein ones with the
// torsions and the CA position of each residue. The file is read in pieces, never whole, so
// that a file of many gigabytes runs in the memory of one structure: a reader yields the
// structures' blocks in file order as plain values (their lines and line numbers), which a pre-
// scan can count without decoding and which worker threads can decode on their own. Decoding a
// block gives a ProteinMolecule as the PDB reader gives it for the same coordinates, so that a
// cut of either is the same column of numbers.
//
// A block is the lines from a structure's "SCORE:" record to the next record, header or
// "SEQUENCE:" line; every one of its lines ends with the structure's tag. A block whose lines
// change tag is bad, and so is one that cannot be decoded: both raise IllegalArgumentException
// naming the file, the line and the tag when decoded, and reading goes on with the next block.
//
// All functions are reentrant; a SilentReader is used by one thread at a time.
#ifndef VEXA_ROSETTA_SILENT_H
#define VEXA_ROSETTA_SILENT_H

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vexa/Molecular/Molecule.h"
#include "vexa/ROSETTA/Score.h"
#include "vexa/System/File.h"
#include "vexa/Util/RString.h"

namespace vexa {
namespace ROSETTA {

/// What the residue lines of a block hold, from the "REMARK BINARY SILENTFILE" or "REMARK
/// PROTEIN SILENTFILE" line in force; unknown before any such line.
enum class SilentKind { unknown, binary, protein };

/// Whether `file` is a silent file: its name ends ".silent", or ".out" and its first line
/// begins "SEQUENCE:" or "SCORE:"; either of those followed by ".gz" (the first line then
/// read after decompression). A ".out" file that cannot be read is not one.
bool isSilentFile(const File& file);

/// The atom names that a structure of `kind` can give, in their order in a residue: N, CA, C
/// and O for binary files, CA alone for protein files, none for an unknown kind.
const std::vector<String>& silentAtomNames(SilentKind kind);

/// Whether `kind` can give every atom of the list `atoms` (split at commas and blanks,
/// compared ignoring case, as ProteinMolecule::subset takes it); if not, `missing` is the first
/// name it cannot give. An empty list asks for every atom of each residue, which no kind gives:
/// false, with `missing` empty.
bool silentGivesAtoms(SilentKind kind, const String& atoms, String& missing);

/// A score header ("SCORE: score ... description") as it stands in the file.
struct SilentHeader {
    std::string text;   ///< the whole line, without its line end
    SizeType line = 0;  ///< its line number, from 1
};

/// One structure as read: its lines, not decoded. A value that may be copied or moved to
/// another thread.
struct SilentBlock {
    struct Line {
        SizeType begin = 0;   ///< offset in text
        SizeType length = 0;  ///< without the line end
        SizeType number = 0;  ///< line number in the file, from 1
    };

    std::string source;  ///< the file's path (or the name given), for the messages
    std::string tag;     ///< the last word of the SCORE: record
    SizeType line = 0;   ///< the line number of the SCORE: record
    SilentKind kind = SilentKind::unknown;
    /// The header in force at the block; null before any header.
    std::shared_ptr<const SilentHeader> header;
    std::string text;         ///< the lines one after the other, without line ends
    std::vector<Line> lines;  ///< the SCORE: record first, then the others in file order
    /// Empty, or why the block is bad whatever it holds (a line that ends with another tag).
    std::string fault;
    SizeType faultLine = 0;  ///< the line of the fault
    /// Where the block lies in the file's text (after decompression): from the first byte of
    /// its SCORE: record up to the first byte of the line that ended it, or the text's size.
    SizeType fileBegin = 0;
    SizeType fileEnd = 0;

    std::string_view lineText(SizeType k) const {
        return std::string_view(text).substr(lines[k].begin, lines[k].length);
    }
};

/// The default piece of a file read at once: large enough that reading costs little, small
/// against any machine's memory.
constexpr SizeType c_silentPieceSize = SizeType(1) << 20;

/// Reads a silent file sequentially, block by block, holding one piece of the file and one
/// block at a time. A gzip file (by its name ending ".gz", or by `gzipped` for bytes in
/// memory) is decompressed as it is read, member after member.
class SilentReader {
public:
    /// IOException "Could not read <path>: <reason>" when the file cannot be opened.
    explicit SilentReader(const File& file, SizeType pieceSize = c_silentPieceSize);
    /// Reads `bytes`, which must outlive the reader, named `source` in the messages.
    SilentReader(std::string_view bytes, const std::string& source, bool gzipped,
                 SizeType pieceSize = c_silentPieceSize);
    SilentReader(const SilentReader&) = delete;
    SilentReader& operator=(const SilentReader&) = delete;
    ~SilentReader();

    /// The next block into `block` (replacing its content, keeping its memory); false at the
    /// end of the file. IOException "Could not read <path>: <reason>" when a read fails;
    /// IOException "Cannot read <path>: not a valid gzip file (...)" for gzip data that is
    /// damaged (the blocks before it were read); IOException for a line longer than 256 MiB.
    bool next(SilentBlock& block);
    /// As next, without the block's lines: text and lines stay empty, the SCORE: record is put
    /// in `score`. The road of a pre-scan.
    bool nextTag(SilentBlock& block, std::string& score);
    /// Whether a line read so far begins "ATOM" (SilentScan::atomRecords).
    bool sawAtomRecords() const;

private:
    friend class SilentSpanReader;
    class Impl;
    std::unique_ptr<Impl> impl;
};

/// One structure of a pre-scan.
struct SilentEntry {
    std::string tag;
    SizeType line = 0;  ///< the line of its SCORE: record
    SilentKind kind = SilentKind::unknown;
    std::string score;       ///< its SCORE: record, the whole line
    SizeType header = 0;     ///< its header's position in SilentScan::headers, plus one; 0: none
    bool bad = false;        ///< a block that is bad whatever it holds (SilentBlock::fault)
    SizeType fileBegin = 0;  ///< where its block lies in the file's text (SilentBlock)
    SizeType fileEnd = 0;
};

/// Where the block of a structure lies in its file, as a scan found it (SilentEntry).
struct SilentSpan {
    SizeType line = 0;  ///< the line of its SCORE: record
    SilentKind kind = SilentKind::unknown;
    SizeType fileBegin = 0;
    SizeType fileEnd = 0;
};

inline SilentSpan spanOf(const SilentEntry& e) {
    return SilentSpan{e.line, e.kind, e.fileBegin, e.fileEnd};
}

/// Reads the blocks of a plain (not gzipped) silent file where a scan found them, in any
/// order, so that the threads that decode the structures of one file can each read their own
/// side by side: one reader per thread. Holds the file open, and the memory of one block.
class SilentSpanReader {
public:
    /// IOException "Could not read <path>: <reason>" when the file cannot be opened;
    /// IllegalArgumentException for a gzipped file, whose text has no offsets to read at.
    explicit SilentSpanReader(const File& file);
    SilentSpanReader(const SilentSpanReader&) = delete;
    SilentSpanReader& operator=(const SilentSpanReader&) = delete;
    ~SilentSpanReader();

    /// The block of the structure `tag` at `span` into `block`: what SilentReader::next gives
    /// for it, without its header (null). IllegalArgumentException "<path> no longer holds
    /// structure <tag>: it changed since it was listed" when the file's bytes there are not
    /// that structure's block; IOException when a read fails or a line is too long, as
    /// SilentReader::next raises.
    void read(const std::string& tag, const SilentSpan& span, SilentBlock& block);

private:
    File source;
    int fd = -1;
};

/// Every structure of a file in file order, with the headers their records are read by.
struct SilentScan {
    std::string source;
    std::vector<SilentHeader> headers;
    std::vector<SilentEntry> entries;
    /// Whether a line begins "ATOM", as the atom records of a PDB file do: without one, the
    /// text read as a PDB file holds no residue.
    bool atomRecords = false;
};

/// Reads `file` through and lists its structures without decoding them: memory in proportion
/// to the structures, not to the file. Raises what SilentReader raises. A large plain file is
/// read in chunks on the run's threads (threadLimit), with the same scan and failures.
SilentScan scanSilentFile(const File& file, SizeType pieceSize = c_silentPieceSize);
/// The same over bytes in memory.
SilentScan scanSilentBytes(std::string_view bytes, const std::string& source, bool gzipped,
                           SizeType pieceSize = c_silentPieceSize);

/// The score of each entry of `scan`, in its order: its record read by the header in force at
/// it exactly as readNextScore reads a score file, with the warnings naming scan.source and the
/// record's line in the silent file. A record that cannot be read gives what readNextScore gives
/// when it finds none (NaN numbers, description "No Score Found").
std::vector<Score> readSilentScores(const SilentScan& scan, std::ostream& warnings = std::cerr);
/// The same, each score handed to `each` with its entry's place as it is read, none kept.
void readSilentScores(const SilentScan& scan, std::ostream& warnings,
                      const std::function<void(SizeType, const Score&)>& each);

/// For each entry of `scan`, whether it counts: of several structures of one tag only the
/// last counts, as the later of two score records of a name does; the structures that count
/// keep the file order of their own (later) occurrences.
std::vector<bool> countedSilentEntries(const SilentScan& scan);

/// The chain `chain` of the structure of `block` (the first chain for 0), named by the tag.
/// Chains are A, B, C, ... (then a-z and 0-9) in sequence order, a new one after each residue
/// number that "CHAIN_ENDINGS" lists; residues are numbered from 1 in sequence order over all
/// chains, so that a later chain begins with placeholders, as the PDB reader gives a chain
/// whose numbers start above 1. Amino acid residues hold N, CA, C, O (binary) or CA (protein)
/// and are named by the three-letter code of their amino acid; other residues (a ligand, a
/// metal) keep their place in the numbering without atoms. IllegalArgumentException
/// "<source>, line <n>, structure <tag>: <what is wrong>" for a bad block, and "... no chain
/// <chain>" for a chain the structure does not have.
ProteinMolecule decodeSilentStructure(const SilentBlock& block, char chain = '\0');

/// The chains `chains` of the structure, in their order, as one molecule (the first chain for
/// an empty list; one chain as decodeSilentStructure(block, chain) gives it): a chain keeps
/// the numbers of its place in the sequence when they go on above those of the chains before
/// it in the list, and is numbered on after them otherwise (chains "B,A" of A 1-3 and B 4-6
/// give B 4-6, then A 7-9), as a PDB file's later chain is. The molecule's chain is the first
/// of the list; the same failures, "... no chain <c>" naming the first chain it lacks.
ProteinMolecule decodeSilentStructure(const SilentBlock& block, const std::string& chains);

/// Cuts silent structures straight into columns of coordinates, on one thread: cut(block)
/// gives the column of decodeSilentStructure(block, chains).extractData(start, end, atoms) and
/// raises what that raises, with the same messages, without building the molecule. Keeps its
/// memory and the residue types of the last sequence from structure to structure, since the
/// structures of one run mostly share their sequence.
class SilentColumnCutter {
public:
    /// The chains as decodeSilentStructure takes them; `end` may lie past any structure's last
    /// residue (CutRange::c_toLastResidue).
    SilentColumnCutter(const std::string& chains, SizeType start, SizeType end,
                       const String& atoms);
    SilentColumnCutter(const SilentColumnCutter&) = delete;
    SilentColumnCutter& operator=(const SilentColumnCutter&) = delete;
    ~SilentColumnCutter();

    /// The column into `out` (x, y, z of each kept atom); returns the length of the
    /// structure's molecule (ProteinMolecule::length), which a range is checked against.
    SizeType cut(const SilentBlock& block, std::vector<double>& out);

    /// After a cut: what decides the names of the atoms kept (residue names and numbers,
    /// atom names, chain), so that two structures of one nonempty key keep the same atoms;
    /// empty when it is not known, and the names must be read from the molecule.
    const std::string& atomsKey() const { return key; }

private:
    struct State;
    std::string chains;
    SizeType start;
    SizeType end;
    String atoms;
    bool kept[4] = {};  // of C, CA, N, O: whether the list keeps it
    std::string key;
    std::unique_ptr<State> state;
};

/// The bytes that the encoded text of a binary residue line stands for (every character
/// decoded, the first floor(6 n / 8) bytes kept); false, and `out` unspecified, when a
/// character is outside the alphabet "A-Z a-z 0-9 + /".
bool decodeSilentBytes(std::string_view text, std::string& out);

}  // namespace ROSETTA
}  // namespace vexa

#endif  // VEXA_ROSETTA_SILENT_H
