// The shared rules of the two PDB readers (PDBRules.h). They work on values the readers have
// already cut from their records, so that they cost the fast road nothing beyond the call.
#include "vexa/Molecular/PDB/PDBRules.h"

#include "vexa/Exception/Throwable.h"

namespace vexa {
namespace pdbrules {

void throwNoSuchChain(const String& name, char chain) {
    throw IllegalArgumentException(std::string("No atom records of chain ") + chain + " in " + name,
                                   "", "");
}

bool carriesChain(const String& name, char c) {
    const std::string tag = std::string("_") + c;
    return name.find(tag + ".") != std::string::npos || name.find(tag + "_") != std::string::npos ||
           (name.size() >= 2 && name.compare(name.size() - 2, 2, tag) == 0);
}

String moleculeName(const String& name, char chain, bool resetResNum) {
    String moleculeName = name;
    if (!carriesChain(name, chain)) moleculeName += std::string("_") + chain;
    if (resetResNum && !moleculeName.containsIgnoreCase("_reNum")) moleculeName += "_reNum";
    return moleculeName;
}

std::string residueLabel(long fileNumber, char insertionCode) {
    std::string label = std::to_string(fileNumber);
    if (insertionCode != '\0') label += insertionCode;
    return label;
}

void countDropped(PDBDropped& dropped, std::string_view atom, long fileNumber, char code,
                  char keptCode) {
    if (code != keptCode) {
        if (dropped.mergedAtoms++ == 0) {
            dropped.mergedFirst =
                residueLabel(fileNumber, code) + " into " + residueLabel(fileNumber, keptCode);
        }
    } else if (dropped.sameNameAtoms++ == 0) {
        dropped.sameNameFirst = std::string(atom) + " of residue " + residueLabel(fileNumber, code);
    }
}

}  // namespace pdbrules
}  // namespace vexa
