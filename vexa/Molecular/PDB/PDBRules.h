// The rules of reading a PDB structure that both readers follow, the table road of PDBUtil
// and the fast road of PDBFastRead: written once, so that the fast road cannot drift from the
// reader it must equal. Which block a reading for a chain takes and the failure when none is
// of that chain, the molecule's name (its chains and the renumbering mark), the numbering of a
// later chain of several, which record is a hydrogen and which residue an amino acid, the
// alternate location that a residue keeps, the count and the first of the atom records that a
// rule drops, with the residue labels of its warning, and the survey of the chains and models
// that a reading leaves out. Each reader finds the fields its own way
// (trimmed table fields, or columns of the bytes); the rules only see the values.
//
// Internal to the library: the header is not installed.
#ifndef VEXA_MOLECULAR_PDB_PDBRULES_H
#define VEXA_MOLECULAR_PDB_PDBRULES_H

#include <string>
#include <string_view>

#include "vexa/Molecular/PDB/PDBUtil.h"
#include "vexa/Util/RString.h"

namespace vexa {
namespace pdbrules {

/// Whether a reading for chain `wanted` takes a block whose first record is of chain
/// `blockChain`: with `wanted` 0 the first block is taken, whatever its chain.
inline bool takesBlock(char wanted, char blockChain) {
    return wanted == '\0' || blockChain == wanted;
}

/// IllegalArgumentException "No atom records of chain " + `chain` + " in " + `name`, for a
/// reading of chain `chain` that found no block of it.
[[noreturn]] void throwNoSuchChain(const String& name, char chain);

/// Whether `name` already names chain `c`: it holds "_c." or "_c_", or ends with "_c".
bool carriesChain(const String& name, char c);

/// The name of the molecule of chain `chain` read under `name`: `name` + "_" + the chain
/// unless `name` already carries it (a blank chain is the character 0, appended like any
/// other), then "_reNum" when renumbered, unless the name holds it in any case already.
String moleculeName(const String& name, char chain, bool resetResNum);

/// The name of the molecule of chains `chains` (in their order) read under `name`: for one
/// chain moleculeName(name, chain, resetResNum); for several, "_" + each chain that `name`
/// does not already carry, in order ("_H_L"), then "_reNum" as there.
String moleculeName(const String& name, const std::string& chains, bool resetResNum);

/// Whether an atom record of atom name `atom` and element `element` (both trimmed fields) is
/// a hydrogen: element "H" (either case); with a blank element, a name whose first character
/// other than a digit is "H" (" H  ", "1HB ", "HG21"), as PDB names hydrogens.
bool isHydrogenRecord(std::string_view atom, std::string_view element);

/// Whether a residue of name `residue` (a trimmed field) is an amino acid: a name that
/// singleLetterProteinCode knows.
bool isAminoAcid(std::string_view residue);

/// The offset added to the residue numbers of a chain whose first residue number is `first`
/// (counted from 1), after chains whose last residue number is `last` (0 for the first
/// chain): 0 when the chain goes on above them, `last` otherwise.
inline long chainOffset(long first, SizeType last) {
    return first > static_cast<long>(last) ? 0 : static_cast<long>(last);
}

/// What the file of text `text` holds beside the structure read, into `dropped`: the MODEL
/// records of the whole text (models), and the ATOM records of chains not in
/// dropped.chainsRead (chainsLeft, atomsLeft) of the first model, which ends at the first
/// ENDMDL after the first ATOM record. The lines from `skipBegin` up to `skipEnd` (byte offsets
/// at line starts) are passed over: a reader that has walked them knows they hold only the
/// structure's own records (a block of the one chain read).
void surveyLeftOut(std::string_view text, std::size_t skipBegin, std::size_t skipEnd,
                   PDBDropped& dropped);

/// The alternate location that a residue keeps: the first one met. Atoms without one always
/// stay; they are not shown to the choice.
class FirstAltLoc {
public:
    /// Whether the atom of alternate location `location` stays. A location of code 0 stays
    /// and chooses nothing: the next location met is chosen.
    bool keeps(char location) {
        if (mark == '\0') {
            mark = location;
            return true;
        }
        return location == mark;
    }

private:
    char mark = '\0';
};

/// The residue number of the file and an insertion code, as "52A"; code 0 adds nothing.
std::string residueLabel(long fileNumber, char insertionCode);

/// Counts into `dropped` the atom record named `atom`, with insertion code `code`, of the
/// residue numbered `fileNumber` in the file, that a record of the same name with insertion
/// code `keptCode` keeps out of the residue: merged from another residue when the codes
/// differ ("52A into 52"), a second atom of the name otherwise ("CA of residue 17"). The first
/// of each kind is named.
void countDropped(PDBDropped& dropped, std::string_view atom, long fileNumber, char code,
                  char keptCode);

}  // namespace pdbrules
}  // namespace vexa

#endif  // VEXA_MOLECULAR_PDB_PDBRULES_H
