// The reading of structures (see Ensemble.h). The ensemble is read on the run's threads, each
// file into its own column of one matrix, and every failure is kept by the file it belongs to
// and raised on the main thread in listing order, so that a run on many threads stops where a
// run on one would. The first file whose atom count differs is read whole from the text in
// hand as it is read, so that its mismatch is named as its cut molecule is without opening a
// file again after the reading. A mismatch, of the ensemble or of a structure against the basis,
// is worded from the names of the atoms of both cuts where they are known (the first residue
// that differs and the option that likely made it), and from the counts where the basis names
// none: a structure to plot is read whole for its names only then, or when the basis names its
// atoms, since its names must then be compared even when the counts agree.
#include "Korvane/Ensemble.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <exception>
#include <fnmatch.h>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "Korvane/Outputs.h"
#include "Korvane/Progress.h"

#include "vexa/Molecular/Molecule.h"
#include "vexa/Molecular/PDB/PDBUtil.h"
#include "vexa/System/File.h"
#include "vexa/System/Memory.h"
#include "vexa/System/Threads.h"

using namespace vexa;

namespace korvane {

namespace {

const char* const c_chainKey = "protein::chain";

// The reader's options on every path of the run: residue numbers as the file gives them,
// records in file order, one block per file.
constexpr bool c_resetResNum = false;
constexpr bool c_sortRecords = false;
constexpr bool c_scanAllBlocks = false;

// "protein::chain": one chain identifier, or several separated by commas ("H,L", blanks
// around the commas allowed), in the order the structure takes them; none when the key is not
// given. Refused at once, since every structure is read by it.
std::string readChains(const CLargs& args) {
    if (!args.contains(c_chainKey)) return std::string();
    const String text = args.optionVal(c_chainKey);
    // One character is a chain whatever it is, a blank included.
    if (text.size() == 1) return text;
    std::string chains;
    bool good = text.find(',') != std::string::npos;
    std::size_t from = 0;
    while (good) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const String piece = StringUtil::trim(RString(text.substr(from, comma - from)));
        good = piece.size() == 1 && chains.find(piece[0]) == std::string::npos;
        if (good) chains += piece[0];
        if (comma == text.size()) break;
        from = comma + 1;
    }
    if (!good) {
        throw IllegalArgumentException(std::string(c_chainKey) +
                                           " must be chain identifiers of one character each, "
                                           "separated by commas (\"A\" or \"H,L\"), each once, "
                                           "not \"" +
                                           text + "\"",
                                       "", "");
    }
    return chains;
}

// Key `key` as one of two words, `usual` (the default) or `other`: whether it is `other`.
bool readEitherWord(const CLargs& args, const std::string& key, const std::string& usual,
                    const std::string& other) {
    const String text = args.optionVal(key, usual);
    if (text == usual) return false;
    if (text == other) return true;
    throw IllegalArgumentException(
        key + " must be \"" + usual + "\" or \"" + other + "\", not \"" + text + "\"", "", "");
}

// "protein::hydrogens": "keep" (the default) or "drop".
bool readDropHydrogens(const CLargs& args) {
    return readEitherWord(args, "protein::hydrogens", "keep", "drop");
}

// "protein::models": "first" (the default) or "all".
bool readAllModels(const CLargs& args) {
    return readEitherWord(args, "protein::models", "first", "all");
}

}  // namespace

StructureCut readCut(const CLargs& args) {
    StructureCut cut;
    enterStage("reading the option protein::chain");
    cut.selection.chains = readChains(args);
    enterStage("reading the option protein::hydrogens");
    cut.selection.dropHydrogens = readDropHydrogens(args);
    enterStage("reading the option protein::models");
    cut.allModels = readAllModels(args);
    enterStage("reading the options protein::residues, protein::start and protein::end");
    cut.atoms = args.optionVal("protein::residues", "");
    cut.endGiven = args.contains("protein::end");
    if (cut.endGiven) cut.end = wholeNumberOption(args, "protein::end");
    cut.start = wholeNumberOption(args, "protein::start", 1);
    if (cut.start == 0) {
        throw IllegalArgumentException("protein::start must be 1 or more: residues count from 1",
                                       "", "");
    }
    if (cut.endGiven && cut.start > cut.end) {
        throw IllegalArgumentException("protein::start " + std::to_string(cut.start) +
                                           " is above protein::end " + std::to_string(cut.end),
                                       "", "");
    }
    return cut;
}

namespace {

// The content of a structure file (decompressed when it ends ".gz"). An entry that is missing
// or not a regular file is refused by the File, as when opened.
std::string readStructureBytes(const File& file) {
    if (!file.exists() || !file.isFile()) file.openFile(std::ios_base::in);
    return readFileContent(file);
}

// The content of a structure file, read into `buffer`, which keeps its memory for the next
// file of the thread: what readStructureBytes gives, without a copy or an allocation for a
// plain file and with one open for the checks and the reading. Anything else (a compressed
// file, one that does not open or is not a regular file) takes readStructureBytes' road,
// with its failures.
std::string_view readStructureBytes(const File& file, std::string& buffer) {
    if (!file.isGzipped()) {
        if (const std::optional<std::string_view> bytes = readRegularFileBytes(file, buffer))
            return *bytes;
    }
    // The content comes in a string of its own, which replaces the buffer: the buffer's memory
    // goes first, so that a thread never holds a large file's bytes beside another's content.
    std::string().swap(buffer);
    buffer = readStructureBytes(file);
    return buffer;
}

}  // namespace

String structureName(const File& file) { return file.getUncompressedNameNoExt(); }

namespace {

std::string g_stopNote;

// The lines of what the reader's rules dropped from the structure of `path` and of what its
// reading left out, one per line; empty when nothing.
String warningOf(const String& path, const PDBDropped& dropped) {
    String warning = describeDropped(path, dropped);
    const String leftOut = describeLeftOut(path, dropped);
    if (!leftOut.empty()) warning += (warning.empty() ? "" : "\n") + leftOut;
    return warning;
}

// The chain column of an atom record line, 0 for a blank one, as the readers take it.
char chainColumn(std::string_view line) {
    if (line.size() <= 21) return '\0';
    const char c = line[21];
    return (c == ' ' || (c >= '\t' && c <= '\r')) ? '\0' : c;
}

}  // namespace

const std::string& stopNote() { return g_stopNote; }

std::string chainsNote(const std::exception_ptr& failure, std::string_view text,
                       const String& path) {
    if (reasonOf(failure) != "IllegalArgumentException: Non-matching Chains") return {};
    std::string chains;  // of the first model, in file order
    bool atomSeen = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.compare(0, 6, "ENDMDL") == 0 && atomSeen) break;
        if (line.compare(0, 4, "ATOM") != 0) continue;
        atomSeen = true;
        const char c = chainColumn(line);
        if (c != '\0' && chains.find(c) == std::string::npos) chains += c;
    }
    if (chains.size() < 2) return {};
    std::string list;
    std::string both;
    for (char c : chains) {
        list += (list.empty() ? "" : ", ") + std::string(1, c);
        both += (both.empty() ? "" : ",") + std::string(1, c);
    }
    return path + " holds chains " + list +
           " one after the other without TER; protein::chain chooses chains: --protein::chain " +
           chains.substr(0, 1) + " reads chain " + chains.substr(0, 1) + ", --protein::chain " +
           both + " reads them together";
}

std::string chainsNoteOf(const String& warning, const String& path) {
    const std::string start = path + " holds chains ";
    return warning.compare(0, start.size(), start) == 0 ? std::string(warning) : std::string();
}

std::string LeftOutNotes::filter(const String& warning, const String& path) {
    std::string kept;
    const std::string leftOutStart = path + ": chain";
    for (std::size_t pos = 0; pos < warning.size();) {
        const std::size_t end = std::min(warning.find('\n', pos), warning.size());
        const std::string line = warning.substr(pos, end - pos);
        pos = end + 1;
        if (line.compare(0, leftOutStart.size(), leftOutStart) == 0) {
            // The pattern: the line without the file and the counts of atoms.
            std::string pattern = line.substr(path.size() + 2);
            for (std::size_t open; (open = pattern.find(" (")) != std::string::npos;) {
                const std::size_t close = pattern.find(')', open);
                if (close == std::string::npos) break;
                pattern.erase(open, close + 1 - open);
            }
            const auto known = std::find_if(patterns.begin(), patterns.end(),
                                            [&pattern](const std::pair<std::string, SizeType>& p) {
                                                return p.first == pattern;
                                            });
            if (known != patterns.end()) {
                ++known->second;
                continue;
            }
            patterns.emplace_back(pattern, 0);
        }
        kept += (kept.empty() ? "" : "\n") + line;
    }
    return kept;
}

std::string LeftOutNotes::finish() const {
    std::string lines;
    for (const auto& p : patterns) {
        if (p.second == 0) continue;
        lines += (lines.empty() ? "" : "\n") + std::string("... and ") + std::to_string(p.second) +
                 (p.second == 1 ? " more file" : " more files") + " alike: " + p.first;
    }
    return lines;
}

namespace {

// A structure without any atom record would otherwise surface later as an unrelated mismatch
// of sizes.
void checkHasAtoms(const ProteinMolecule& m, const File& file) {
    if (m.length() == 0) {
        throw IllegalArgumentException(file.getPath() + " holds no ATOM records", "", "");
    }
}

}  // namespace

void StructureProjector::readAndCut(const File& file, const String& name, String& warning) {
    text = readStructureBytes(file, bytes);
    PDBDropped dropped;
    try {
        readPDBCutColumn(text, name, c_resetResNum, c_sortRecords, range, column, cut.selection,
                         &dropped);
    } catch (...) {
        // Written before the skip, as the structure's warnings are.
        warning = chainsNote(std::current_exception(), text, file.getPath());
        throw;
    }
    warning = warningOf(file.getPath(), dropped);
    if (column.empty()) {
        const ProteinMolecule whole =
            readPDBText(text, name, c_resetResNum, c_sortRecords, cut.selection, nullptr);
        checkHasAtoms(whole, file);
        cut.checkedEnd(name, whole.length());
    }
    checkFinite(column, file.getPath());
}

namespace {

// The structure of `text`, named `name`, read by the run's rules and cut by `cut`, its residues
// numbered as the file numbers them (as readCutStructure gives it).
ProteinMolecule cutMoleculeOf(std::string_view text, const String& name, const StructureCut& cut) {
    ProteinMolecule m =
        readPDBText(text, name, c_resetResNum, c_sortRecords, cut.selection, nullptr);
    m.subset(cut.start, cut.endGiven ? cut.end : m.length(), cut.atoms, false);
    keepFileResidueNumbers(m, cut);
    return m;
}

// A hydrogen's name, as PDB files write it: H first, or a digit and then H ("1HB").
bool isHydrogenName(const std::string& atom) {
    std::size_t i = 0;
    while (i < atom.size() && atom[i] >= '0' && atom[i] <= '9') ++i;
    return i < atom.size() && (atom[i] == 'H' || atom[i] == 'h');
}

// The residues of a list of atoms: where each begins, the last one's end after them.
std::vector<std::size_t> residueStarts(const std::vector<CutAtom>& atoms) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        if (i == 0 || atoms[i].chain != atoms[i - 1].chain ||
            atoms[i].residueNumber != atoms[i - 1].residueNumber ||
            atoms[i].residueName != atoms[i - 1].residueName) {
            starts.push_back(i);
        }
    }
    starts.push_back(atoms.size());
    return starts;
}

std::string residueText(const CutAtom& a) {
    return "residue " + (a.chain.empty() ? std::string() : a.chain + " ") +
           std::to_string(a.residueNumber) + " " + a.residueName;
}

std::string nameList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    return list;
}

// The names of `from` that `other` does not hold.
std::vector<std::string> namesNotIn(const std::vector<CutAtom>& atoms, std::size_t from,
                                    std::size_t to, const std::vector<CutAtom>& others,
                                    std::size_t otherFrom, std::size_t otherTo) {
    std::vector<std::string> names;
    for (std::size_t i = from; i < to; ++i) {
        bool held = false;
        for (std::size_t j = otherFrom; j < otherTo && !held; ++j)
            held = others[j].atomName == atoms[i].atomName;
        if (!held) names.push_back(atoms[i].atomName);
    }
    return names;
}

bool allHydrogens(const std::vector<std::string>& names) {
    return !names.empty() && std::all_of(names.begin(), names.end(), isHydrogenName);
}

}  // namespace

std::vector<CutAtom> cutAtomsOf(const ProteinMolecule& m) {
    std::vector<CutAtom> atoms;
    const std::string chain = m.chain() == '\0' ? "" : std::string(1, m.chain());
    for (const ProteinResidue& r : m) {
        for (const auto& atom : r) {
            atoms.push_back(CutAtom{chain, static_cast<long long>(r.getResidueNumber()),
                                    r.getName(), atom.first});
        }
    }
    return atoms;
}

std::vector<CutAtom> cutAtomsOf(const LAPACK::PCABasisSet::Labels& labels) {
    std::vector<CutAtom> atoms;
    const std::size_t n = labels.atomName.size();
    // Labels whose columns disagree in length name nothing that can be trusted.
    if (labels.chain.size() != n || labels.residueNumber.size() != n ||
        labels.residueName.size() != n) {
        return atoms;
    }
    for (std::size_t i = 0; i < n; ++i) {
        atoms.push_back(CutAtom{labels.chain[i], static_cast<long long>(labels.residueNumber[i]),
                                labels.residueName[i], labels.atomName[i]});
    }
    return atoms;
}

std::string cutMismatchReason(const String& name, const std::vector<CutAtom>& atoms,
                              const std::vector<CutAtom>& reference,
                              const std::string& referenceName) {
    const std::vector<std::size_t> mine = residueStarts(atoms);
    const std::vector<std::size_t> theirs = residueStarts(reference);
    const std::size_t residues = std::min(mine.size(), theirs.size()) - 1;
    const std::string head = name + ": ";
    const std::string cutHint =
        " (is protein::residues the cut of " + referenceName + "? it chooses the atoms kept)";
    for (std::size_t k = 0; k < residues; ++k) {
        const std::size_t a0 = mine[k], a1 = mine[k + 1], b0 = theirs[k], b1 = theirs[k + 1];
        const CutAtom& a = atoms[a0];
        const CutAtom& b = reference[b0];
        // Cuts that begin apart were likely cut from other residues; later, a residue of one
        // is missing from the other.
        if (k == 0 && a.chain == b.chain && a.residueNumber != b.residueNumber) {
            return head + "it begins at " + residueText(a) + ", " + referenceName + " at " +
                   residueText(b) + " (protein::start)";
        }
        if (a.chain == b.chain && a.residueNumber > b.residueNumber) {
            return head + "it lacks " + residueText(b) + ", which " + referenceName +
                   " has: it goes on at " + residueText(a) +
                   " (a gap in the structure: protein::start and protein::end choose residues both "
                   "have)";
        }
        if (a.chain == b.chain && a.residueNumber < b.residueNumber) {
            return head + residueText(a) + " is one that " + referenceName +
                   " lacks: " + referenceName + " goes on at " + residueText(b) + " (a gap in " +
                   referenceName + ": protein::start and protein::end choose residues both have)";
        }
        if (a.chain != b.chain) {
            return head + residueText(a) + " stands where " + referenceName + " has " +
                   residueText(b) + " (protein::chain)";
        }
        const std::vector<std::string> extra = namesNotIn(atoms, a0, a1, reference, b0, b1);
        const std::vector<std::string> missing = namesNotIn(reference, b0, b1, atoms, a0, a1);
        // A mutant whose cut keeps the atoms both residues have (its backbone) matches.
        if (a.residueName != b.residueName && (!extra.empty() || !missing.empty())) {
            std::string text =
                head + residueText(a) + " is " + b.residueName + " in " + referenceName;
            if (!extra.empty()) text += ": it has " + nameList(extra);
            if (!missing.empty())
                text +=
                    std::string(extra.empty() ? ": it" : " and") + " lacks " + nameList(missing);
            return text +
                   " (a mutant: protein::residues \"N, CA, C, O\" keeps the atoms both have)";
        }
        if (!extra.empty() || !missing.empty()) {
            std::string text = head + residueText(a);
            if (!extra.empty())
                text += " has " + nameList(extra) + " that " + referenceName + " lacks";
            if (!missing.empty()) {
                text += std::string(extra.empty() ? "" : " and") + " lacks " + nameList(missing) +
                        " that " + referenceName + " has";
            }
            const bool hydrogens = (extra.empty() || allHydrogens(extra)) &&
                                   (missing.empty() || allHydrogens(missing));
            return text + (hydrogens ? " (protein::hydrogens)" : cutHint);
        }
        for (std::size_t i = 0; i < a1 - a0; ++i) {
            if (atoms[a0 + i].atomName != reference[b0 + i].atomName) {
                return head + residueText(a) + " has " + atoms[a0 + i].atomName + " where " +
                       referenceName + " has " + reference[b0 + i].atomName +
                       ": its atoms are in another order";
            }
        }
    }
    if (mine.size() > theirs.size()) {
        return head + "it has residues past " + std::to_string(reference.back().residueNumber) +
               ", from " + residueText(atoms[mine[residues]]) + " on, that " + referenceName +
               " lacks (protein::end)";
    }
    if (mine.size() < theirs.size()) {
        return head + "it ends at " + residueText(atoms.back()) + ", " + referenceName +
               " goes on to " + residueText(reference.back()) + " (protein::end)";
    }
    return {};
}

std::string countMismatchReason(const String& name, SizeType coordinates,
                                SizeType basisCoordinates) {
    return name + ": " + std::to_string(coordinates) + " coordinates (" +
           std::to_string(coordinates / 3) + " atoms), the basis has " +
           std::to_string(basisCoordinates) + " (" + std::to_string(basisCoordinates / 3) +
           " atoms); the basis names no atoms to compare (a text basis records none): check "
           "protein::residues, protein::start, protein::end and protein::hydrogens against the "
           "basis's run, and that the structure is of the basis's protein";
}

namespace {

// The columns of the x, y and z of an atom record.
constexpr std::size_t c_coordinatesBegin = 30;
constexpr std::size_t c_coordinatesEnd = 54;

}  // namespace

void StructureProjector::checkAtoms(const String& name) {
    const SizeType expected = basisCoordinates(basisSet);
    // An empty cut and an empty basis are told by the projection, as before.
    if (column.empty() || expected == 0) return;
    if (basisAtoms.empty()) {
        if (column.size() == expected) return;
        throw IllegalArgumentException(countMismatchReason(name, column.size(), expected), "", "");
    }
    // The text without the coordinates of its atom records: two structures whose texts are
    // otherwise the same byte for byte are read into the same atoms, so a decoy of the same
    // shape as the last one that matched is not read again.
    textKey.clear();
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        const bool atom = line.compare(0, 6, "ATOM  ") == 0 || line.compare(0, 6, "HETATM") == 0;
        if (atom && line.size() >= c_coordinatesEnd) {
            textKey.append(line.substr(0, c_coordinatesBegin));
            textKey.append(line.substr(c_coordinatesEnd));
        } else {
            textKey.append(line);
        }
        textKey += '\n';
    }
    if (column.size() == expected && textKey == matchedKey) return;
    const ProteinMolecule m = cutMoleculeOf(text, name, cut);
    const std::string reason = cutMismatchReason(name, cutAtomsOf(m), basisAtoms, "the basis");
    if (!reason.empty()) throw IllegalArgumentException(reason, "", "");
    if (column.size() != expected)
        throw IllegalArgumentException(countMismatchReason(name, column.size(), expected), "", "");
    matchedKey.swap(textKey);
}

Matrix<double> projectCutColumn(const LAPACK::PCABasisSet& basisSet,
                                const std::vector<double>& column, std::vector<double>& centred) {
    Matrix<double> p =
        column.empty() ? basisSet.plot(Matrix<double>(0, 3))
                       : basisSet.plotColumn(column.data(), column.data() + column.size(), centred);
    if (!std::all_of(p.begin(), p.end(), [](double v) { return std::isfinite(v); })) {
        throw IllegalArgumentException(
            "The projection is not a finite number: the coordinates are too large", "", "");
    }
    return p;
}

Matrix<double> StructureProjector::projectColumn() {
    return projectCutColumn(basisSet, column, centred);
}

namespace {

// The structure of one ensemble file, as readListOfPDBs reads it (or the first block of the
// chosen chain), with the line that says what the reader's rules dropped from it.
ProteinMolecule readEnsembleFile(const File& file, const PDBSelection& selection, String& warning,
                                 std::string& note) {
    const std::string text = readStructureBytes(file);
    PDBDropped dropped;
    ProteinMolecule m;
    try {
        m = readPDBText(text, structureName(file), c_resetResNum, c_sortRecords, selection,
                        &dropped);
    } catch (...) {
        note = chainsNote(std::current_exception(), text, file.getPath());
        throw;
    }
    warning = warningOf(file.getPath(), dropped);
    checkHasAtoms(m, file);
    return m;
}

}  // namespace

// No coordinate of a PDB file reaches this magnitude in its eight columns; far larger ones
// ("1e308") overflow the superposition, and LAPACK does not return on the nan that follows.
constexpr double c_maxCoordinate = 1e8;

void checkFinite(const std::vector<double>& column, const std::string& path) {
    if (!std::all_of(column.begin(), column.end(),
                     [](double v) { return std::fabs(v) < c_maxCoordinate; })) {
        throw IllegalArgumentException(path +
                                           " holds a coordinate that is not a number within "
                                           "+-1e8 (\"nan\", \"inf\" or too large)",
                                       "", "");
    }
}

void keepFileResidueNumbers(ProteinMolecule& m, const StructureCut& cut) {
    for (ProteinResidue& r : m) r.setResidueNumber(r.getResidueNumber() + cut.start - 1);
}

void cutKeepingFileNumbers(ProteinMolecule& m, const StructureCut& cut) {
    m.subset(cut.start, cut.checkedEnd(m.name(), m.length()), cut.atoms, false);
    keepFileResidueNumbers(m, cut);
}

SizeType basisCoordinates(const LAPACK::PCABasisSet& basisSet) {
    const Matrix<double>& reference = basisSet.getAligmentData();
    return reference.size() > 0 ? reference.size() : basisSet.getBasisData().avg.size();
}

ProteinMolecule readCutStructure(const File& file, const StructureCut& cut) {
    String ignored;
    std::string ignoredNote;
    ProteinMolecule m = readEnsembleFile(file, cut.selection, ignored, ignoredNote);
    cutKeepingFileNumbers(m, cut);
    return m;
}

namespace {

void warnDropped(LeftOutNotes& notes, const String& warning, const File& file) {
    const std::string lines = notes.filter(warning, file.getPath());
    if (!lines.empty()) std::cerr << StringUtil::forTerminalLines(lines) << "\n";
}

// A warning for every atom name of `atoms` ("protein::residues") that no residue of `m`, the
// first structure, has: its cut would hold none of them, which a typing slip ("CG2 " for
// "CG2", "C A" for "CA") makes silently.
bool g_atomsChecked = false;

void warnAtomsNoResidueHas(const String& atoms, const ProteinMolecule& m, const File& file) {
    if (atoms.empty() || g_atomsChecked) return;
    g_atomsChecked = true;
    std::vector<std::string> missing;
    for (const RString& p : StringUtil::split<RString>(atoms, ", ", /*ch=*/true, false)) {
        bool held = false;
        for (SizeType n = 1; n <= m.length() && !held; ++n) {
            for (const auto& entry : m.getResidue(n)) {
                if (StringUtil::toUpper(entry.second.getID()) == StringUtil::toUpper(p)) {
                    held = true;
                    break;
                }
            }
        }
        if (!held) missing.push_back(p);
    }
    if (missing.empty()) return;
    std::string list;
    for (const std::string& name : missing) list += (list.empty() ? "" : ", ") + name;
    std::cerr << "Warning: protein::residues names " << (missing.size() == 1 ? "atom " : "atoms ")
              << list << ", which no residue of " << file.getPath() << " has\n";
}

// The memory that the decomposition of `structures` columns of `coordinates` numbers takes at
// its peak, in bytes: the full square axes twice (as LAPACK writes them and turned into rows),
// the coordinate matrix four times (read, superposed, centred, and LAPACK's copy), the
// structures' own axes and LAPACK's workspace.
double decompositionBytes(double coordinates, double structures) {
    return sizeof(double) * (2 * coordinates * coordinates + 4 * coordinates * structures +
                             structures * structures + 5 * std::max(coordinates, structures));
}

// The same for the thin axes: at most two M x N matrices at any time (the structures read and
// superposed, then superposed and centred, then the reflectors and the thin axes), and five
// square matrices of the min(M, N) axes that carry variance (the triangle, its two factors,
// the reflectors' Gram matrix and their triangular factor; or the divide and conquer
// workspace of a wide matrix) and LAPACK's workspace.
double thinDecompositionBytes(double coordinates, double structures) {
    const double k = std::min(coordinates, structures);
    return sizeof(double) *
           (2 * coordinates * structures + 5 * k * k + 5 * std::max(coordinates, structures));
}

std::string gigabytes(double bytes) {
    std::ostringstream text;
    text.precision(bytes < 1e8 ? 2 : 1);
    text << std::fixed << bytes / 1e9 << " GB";
    return text.str();
}

}  // namespace

std::size_t structureContentLimitFor(double physical, SizeType threads, std::size_t limit) {
    if (physical <= 0 || threads == 0) return limit;
    const double perThread = physical / (2.0 * static_cast<double>(threads));
    if (perThread >= static_cast<double>(limit)) return limit;
    const std::size_t mib = std::size_t(1) << 20;
    return std::max(mib, static_cast<std::size_t>(perThread) / mib * mib);
}

double basisDecompositionBytes(SizeType structures, SizeType atoms, bool thin) {
    const double coordinates = 3 * static_cast<double>(atoms);
    const double n = static_cast<double>(structures);
    return thin ? thinDecompositionBytes(coordinates, n) : decompositionBytes(coordinates, n);
}

void checkBasisFits(SizeType structures, SizeType atoms, bool thin) {
    const double needed = basisDecompositionBytes(structures, atoms, thin);
    const double physical = physicalMemoryBytes();
    if (physical > 0 && needed > physical) {
        std::ostringstream text;
        text << "The basis of " << structures << " structures of " << atoms << " atoms needs about "
             << gigabytes(needed) << " of memory (the " << 3 * atoms << " x "
             << (thin ? std::min<SizeType>(3 * atoms, structures) : 3 * atoms)
             << " axes and their decomposition), more than the " << gigabytes(physical)
             << " of this machine: keep fewer atoms with protein::residues (for example "
                "\"N, CA, C, O\") or fewer residues with protein::start and protein::end";
        throw IllegalArgumentException(text.str(), "", "");
    }
}

EnsembleReading readEnsemble(const std::vector<File>& files, SizeType threads,
                             const StructureCut& cut) {
    static_assert(!c_scanAllBlocks, "an ensemble file is one structure");
    const SizeType n = files.size();
    ProgressLine progress("Reading the ensemble:", n);
    threads = std::min({threads, threadLimit(), n});
    EnsembleReading reading;
    reading.files.resize(n);
    std::vector<EnsembleFile>& outcomes = reading.files;

    CutRange range;
    range.start = cut.start;
    range.atoms = cut.atoms;
    SizeType rows = 0;
    std::vector<double> first;
    LeftOutNotes notes;
    {
        String warning;
        enterStage("reading the ensemble file " + files[0].getPath());
        ProteinMolecule m;
        try {
            m = readEnsembleFile(files[0], cut.selection, warning, outcomes[0].note);
        } catch (...) {
            outcomes[0].failure = std::current_exception();
            return reading;
        }
        warnDropped(notes, warning, files[0]);
        warnAtomsNoResidueHas(cut.atoms, m, files[0]);
        progress.step();
        range.end = cut.endGiven ? cut.end : m.length();
        try {
            cut.checkedEnd(m.name(), m.length());
        } catch (...) {
            reading.rangeFailure = std::current_exception();
        }
        const Matrix<double> kept = m.extractData(range.start, range.end, range.atoms);
        first.assign(kept.getData(), kept.getData() + kept.size());
        rows = first.size();
        // Named as the cut molecule is: the message of a mismatch names both cuts.
        m.subset(range.start, range.end, range.atoms, false);
        outcomes[0].cutName = m.name();
        keepFileResidueNumbers(m, cut);
        outcomes[0].cutAtoms = cutAtomsOf(m);
    }
    reading.coords = Matrix<double>(rows, n);
    Matrix<double>& coords = reading.coords;
    const auto store = [&coords, rows](SizeType col, const std::vector<double>& values) {
        for (SizeType r = 0; r < rows; ++r) coords(r, col) = values[r];
    };

    for (EnsembleFile& outcome : outcomes) outcome.atoms = rows / 3;
    try {
        checkFinite(first, files[0].getPath());
    } catch (...) {
        outcomes[0].notFinite = std::current_exception();
    }
    store(0, first);
    first = std::vector<double>();

    // Reads file i into its column, or notes how many atoms it has when they are not the
    // first one's. An empty cut may be a file without atom records, which is a failure of the
    // reading: only then is the structure read whole to tell. The first file whose atoms
    // differ is also read whole from the text in hand, for the name of its cut molecule, so
    // that the mismatch that ends the run is worded without reading a file again; the later
    // ones are not, since only the first one is told.
    std::atomic<SizeType> firstMismatch{n};
    const auto readOne = [&](SizeType i, std::vector<double>& buffer) {
        EnsembleFile& outcome = outcomes[i];
        const std::string text = readStructureBytes(files[i]);
        PDBDropped dropped;
        try {
            readPDBCutColumn(text, structureName(files[i]), c_resetResNum, c_sortRecords, range,
                             buffer, cut.selection, &dropped);
        } catch (...) {
            outcome.note = chainsNote(std::current_exception(), text, files[i].getPath());
            throw;
        }
        outcome.warning = warningOf(files[i].getPath(), dropped);
        if (buffer.empty()) {
            checkHasAtoms(readPDBText(text, structureName(files[i]), c_resetResNum, c_sortRecords,
                                      cut.selection, nullptr),
                          files[i]);
        }
        try {
            checkFinite(buffer, files[i].getPath());
        } catch (...) {
            outcome.notFinite = std::current_exception();
        }
        outcome.atoms = buffer.size() / 3;
        if (buffer.size() == rows) {
            store(i, buffer);
        } else if (i < firstMismatch.load()) {
            PDBDropped ignored;
            ProteinMolecule m = readPDBText(text, structureName(files[i]), c_resetResNum,
                                            c_sortRecords, cut.selection, &ignored);
            m.subset(range.start, range.end, range.atoms, false);
            outcome.cutName = m.name();
            keepFileResidueNumbers(m, cut);
            outcome.cutAtoms = cutAtomsOf(m);
            lowerTo(firstMismatch, i);
        }
    };
    // Files are taken in order, so every file before a failure is read by someone; a
    // failure stops the reading of the files after it. It is kept in its file's outcome,
    // for raiseFirstFailure to raise in listing order.
    try {
        parallelFor(n - 1, threads, [&](SizeType k) {
            const SizeType i = k + 1;
            std::vector<double> buffer;
            buffer.reserve(rows);
            try {
                readOne(i, buffer);
                progress.step();
            } catch (...) {
                outcomes[i].failure = std::current_exception();
                throw;
            }
        });
    } catch (...) {
        // Already in its file's outcome.
    }
    for (SizeType i = 1; i < n && !outcomes[i].failure; ++i) {
        warnDropped(notes, outcomes[i].warning, files[i]);
    }
    progress.finish();
    const std::string alike = notes.finish();
    if (!alike.empty()) std::cerr << StringUtil::forTerminalLines(alike) << "\n";
    return reading;
}

void checkAtomNames(const StructureCut& cut, const std::vector<File>& files) {
    if (cut.atoms.empty() || g_atomsChecked || files.empty()) return;
    ProteinMolecule m;
    try {
        m = readPDBText(readStructureBytes(files[0]), structureName(files[0]), c_resetResNum,
                        c_sortRecords, cut.selection, nullptr);
    } catch (...) {
        // Its failure is told where it is projected.
        return;
    }
    if (m.length() > 0) warnAtomsNoResidueHas(cut.atoms, m, files[0]);
}

void raiseFirstFailure(const std::vector<File>& files, const EnsembleReading& reading) {
    for (SizeType i = 0; i < reading.files.size(); ++i) {
        if (reading.files[i].failure) {
            enterStage("reading the ensemble file " + files[i].getPath());
            g_stopNote = reading.files[i].note;
            std::rethrow_exception(reading.files[i].failure);
        }
    }
}

void checkEnsembleCut(const EnsembleReading& reading) {
    if (reading.rangeFailure) std::rethrow_exception(reading.rangeFailure);
    for (const EnsembleFile& outcome : reading.files) {
        if (outcome.notFinite) std::rethrow_exception(outcome.notFinite);
    }
}

namespace {

// "Atom sizes do not match for <name>: <atoms> atoms, <firstAtoms> in <firstName>".
std::string atomMismatchMessage(const String& name, SizeType atoms, const String& firstName,
                                SizeType firstAtoms) {
    return "Atom sizes do not match for " + name + ": " + std::to_string(atoms) + " atoms, " +
           std::to_string(firstAtoms) + " in " + firstName;
}

}  // namespace

void checkAtomCounts(const EnsembleReading& reading) {
    const std::vector<EnsembleFile>& outcomes = reading.files;
    for (SizeType i = 1; i < outcomes.size(); ++i) {
        if (outcomes[i].atoms == outcomes[0].atoms) continue;
        const std::string reason = cutMismatchReason(outcomes[i].cutName, outcomes[i].cutAtoms,
                                                     outcomes[0].cutAtoms, outcomes[0].cutName);
        // The counts first, as a mismatch of the ensemble has always begun, then the residue.
        std::string message = atomMismatchMessage(outcomes[i].cutName, outcomes[i].atoms,
                                                  outcomes[0].cutName, outcomes[0].atoms);
        if (!reason.empty()) message += reason.substr(outcomes[i].cutName.size());
        throw IllegalArgumentException(message, "", "");
    }
}

std::vector<File> listEntries(const CLargs& args, const File& dir, const char* filterKey,
                              const char* rule) {
    std::vector<File> files;
    String wanted;
    if (args.contains(filterKey)) {
        const String pattern = args.optionVal(filterKey);
        for (const File& f : listReadableDirectory(dir, "", /*caseI=*/false, /*contain=*/true)) {
            if (::fnmatch(pattern.c_str(), f.getFileName().c_str(), 0) == 0) files.push_back(f);
        }
        wanted = "matches the pattern \"" + pattern + "\" of " + filterKey;
    } else {
        files = listReadableDirectory(dir, rule, /*caseI=*/false, /*contain=*/true);
        wanted = String("contains \"") + rule + "\" (" + filterKey +
                 " chooses the files by a pattern instead)";
    }
    if (files.empty()) {
        throw IllegalArgumentException(
            "No entry of " + dir.getPath() + " has a name that " + wanted, "", "");
    }
    return files;
}

Matrix<double> checkedEnsembleCut(EnsembleReading& reading, const String& ensembleDir,
                                  std::ostream& messages,
                                  const std::function<bool(SizeType)>& thinFor, bool* thin) {
    messages << "Stripping PDB Files...\n";
    enterStage("cutting the ensemble structures");
    checkEnsembleCut(reading);
    messages << "Calculating Basis...\n";
    const SizeType n = reading.files.size();
    enterStage("computing the basis of the " + std::to_string(n) + " structures of " + ensembleDir);
    const SizeType atoms = reading.files[0].atoms;
    const bool thinRoad = thinFor && thinFor(std::min<SizeType>(3 * atoms, n));
    if (thin) *thin = thinRoad;
    checkBasisFits(n, atoms, thinRoad);
    checkAtomCounts(reading);
    return std::move(reading.coords);
}

Matrix<double> readEnsembleCut(const std::vector<File>& files, SizeType threads,
                               const StructureCut& cut, const String& ensembleDir,
                               std::ostream& messages, const std::function<bool(SizeType)>& thinFor,
                               bool* thin) {
    EnsembleReading reading = readEnsemble(files, threads, cut);
    raiseFirstFailure(files, reading);
    return checkedEnsembleCut(reading, ensembleDir, messages, thinFor, thin);
}

}  // namespace korvane
