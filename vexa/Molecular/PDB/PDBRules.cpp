// The shared rules of the two PDB readers (PDBRules.h). They work on values the readers have
// already cut from their records, so that they cost the fast road nothing beyond the call.
#include "vexa/Molecular/PDB/PDBRules.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vexa/Exception/Throwable.h"
#include "vexa/Molecular/Protein.h"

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

String moleculeName(const String& name, const std::string& chains, bool resetResNum) {
    if (chains.size() == 1) return moleculeName(name, chains[0], resetResNum);
    String moleculeName = name;
    for (char c : chains) {
        if (!carriesChain(name, c)) moleculeName += std::string("_") + c;
    }
    if (resetResNum && !moleculeName.containsIgnoreCase("_reNum")) moleculeName += "_reNum";
    return moleculeName;
}

bool isHydrogenRecord(std::string_view atom, std::string_view element) {
    if (!element.empty()) return element.size() == 1 && (element[0] == 'H' || element[0] == 'h');
    for (char c : atom) {
        if (c >= '0' && c <= '9') continue;
        return c == 'H';
    }
    return false;
}

bool isAminoAcid(std::string_view residue) {
    return singleLetterProteinCode(String(residue.data(), residue.size())) != 'X';
}

namespace {

bool lineStarts(std::string_view line, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return line.size() >= n && line.compare(0, n, prefix) == 0;
}

/// The trimmed columns [first, first + width) of `line`, as the readers cut a field.
std::string_view columns(std::string_view line, std::size_t first, std::size_t width) {
    if (first >= line.size()) return {};
    std::size_t last = std::min(first + width, std::min<std::size_t>(line.size(), 80));
    auto blank = [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); };
    while (first < last && blank(line[first])) ++first;
    while (last > first && blank(line[last - 1])) --last;
    return line.substr(first, last - first);
}

}  // namespace

void surveyLeftOut(std::string_view text, std::size_t skipBegin, std::size_t skipEnd,
                   PDBDropped& dropped) {
    std::string chainsSeen;     // chains not read met so far, in file order
    std::string withAminoAcid;  // of those, the ones with an amino-acid record
    std::vector<SizeType> atoms;
    bool atomSeen = false;
    bool firstModel = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (pos == skipBegin && skipEnd > skipBegin) {
            pos = skipEnd;
            atomSeen = true;
            continue;
        }
        const std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (lineStarts(line, "MODEL")) {
            ++dropped.models;
        } else if (lineStarts(line, "ENDMDL")) {
            if (atomSeen) firstModel = false;
        } else if (firstModel && lineStarts(line, "ATOM")) {
            atomSeen = true;
            const char chain =
                line.size() > 21 && !(line[21] == ' ' || (line[21] >= '\t' && line[21] <= '\r'))
                    ? line[21]
                    : '\0';
            if (dropped.chainsRead.find(chain) != std::string::npos) continue;
            std::size_t k = chainsSeen.find(chain);
            if (k == std::string::npos) {
                k = chainsSeen.size();
                chainsSeen += chain;
                atoms.push_back(0);
            }
            ++atoms[k];
            if (withAminoAcid.find(chain) == std::string::npos &&
                isAminoAcid(columns(line, 17, 4))) {
                withAminoAcid += chain;
            }
        }
    }
    for (std::size_t k = 0; k < chainsSeen.size(); ++k) {
        if (withAminoAcid.find(chainsSeen[k]) == std::string::npos) continue;
        dropped.chainsLeft += chainsSeen[k];
        dropped.atomsLeft += atoms[k];
    }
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
