// The wording of a mismatch of cuts, from lists of named atoms: every kind of first
// difference (atoms missing or extra, hydrogens only, a mutant, a gap on either side, another
// chain, a structure longer or shorter) is told by its residue and cause, and equal cuts say
// nothing. The labels of a basis whose columns disagree name no atoms.
#include <string>
#include <vector>

#include "Korvane/Ensemble.h"
#include <gtest/gtest.h>

namespace {

using korvane::CutAtom;

// Residues of `names` in chain A, numbered from `first`, each with the atoms `atoms`.
std::vector<CutAtom> residues(long long first, const std::vector<std::string>& names,
                              const std::vector<std::string>& atoms = {"N", "CA", "C"}) {
    // Residue i gets number first + i and its atoms lie side by side: residues(2, {"LEU", "GLY"})
    // gives six atoms, N, CA, C of 2 LEU and then of 3 GLY.
    std::vector<CutAtom> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (const std::string& a : atoms)
            out.push_back(CutAtom{"A", first + static_cast<long long>(i), names[i], a});
    }
    return out;
}

// Joins lists without renumbering, so residues(1, ...) + residues(3, ...) has a gap at 2. The left
// list is taken by value: `basis + residues(4, {"SER"})` leaves `basis` at its nine atoms for the
// other cases.
std::vector<CutAtom> operator+(std::vector<CutAtom> a, const std::vector<CutAtom>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    // Shown only when the case fails, to tell which row of the table it was.
    const char* label;
    std::vector<CutAtom> atoms;
    std::string reason;  // after "d: "; empty: they match
};

// The structure is the second argument and what it is held against the third; the check after the
// loop swaps these roles, so that the gap falls in the reference.
TEST(CutMismatchReason, TellsTheFirstResidueThatDiffersAndItsCause) {
    // Residues 1 to 3 with no CB. An ALA at 2 with the same three atoms therefore matches, since a
    // residue name alone is no mismatch.
    const std::vector<CutAtom> basis = residues(1, {"GLY", "LEU", "GLY"});
    std::vector<CutAtom> renamedChain = basis;
    // Numbers, names and atoms stay equal, so the chain is the one possible cause, met at the
    // first residue.
    for (CutAtom& a : renamedChain) a.chain = "B";
    // Near pairs keep the causes apart: an added CB is an extra atom on LEU but a mutant on ALA,
    // and a missing residue is a late start at 1 but a gap at 2.
    const std::vector<Case> cases = {
        {"same", basis, ""},
        {"mutantBackbone", residues(1, {"GLY", "ALA", "GLY"}), ""},
        {"extraAtom",
         residues(1, {"GLY"}) + residues(2, {"LEU"}, {"N", "CA", "C", "CB"}) + residues(3, {"GLY"}),
         "residue A 2 LEU has CB that the basis lacks (is protein::residues the cut of the "
         "basis? it chooses the atoms kept)"},
        {"missingAtom",
         residues(1, {"GLY"}) + residues(2, {"LEU"}, {"N", "C"}) + residues(3, {"GLY"}),
         "residue A 2 LEU lacks CA that the basis has (is protein::residues the cut of the basis? "
         "it chooses the atoms kept)"},
        {"hydrogens",
         residues(1, {"GLY"}, {"N", "CA", "C", "H", "1HA"}) + residues(2, {"LEU", "GLY"}),
         "residue A 1 GLY has H, 1HA that the basis lacks (protein::hydrogens)"},
        {"mutant",
         residues(1, {"GLY"}) + residues(2, {"ALA"}, {"N", "CA", "C", "CB"}) + residues(3, {"GLY"}),
         "residue A 2 ALA is LEU in the basis: it has CB (a mutant: protein::residues \"N, CA, C, "
         "O\" keeps the atoms both have)"},
        {"gap", residues(1, {"GLY"}) + residues(3, {"GLY"}),
         "it lacks residue A 2 LEU, which the basis has: it goes on at residue A 3 GLY (a gap in "
         "the "
         "structure: protein::start and protein::end choose residues both have)"},
        {"startEarlier", residues(0, {"MET", "GLY", "LEU", "GLY"}),
         "it begins at residue A 0 MET, the basis at residue A 1 GLY (protein::start)"},
        {"startLater", residues(2, {"LEU", "GLY"}),
         "it begins at residue A 2 LEU, the basis at residue A 1 GLY (protein::start)"},
        {"chain", renamedChain,
         "residue B 1 GLY stands where the basis has residue A 1 GLY (protein::chain)"},
        {"longer", basis + residues(4, {"SER"}),
         "it has residues past 3, from residue A 4 SER on, that the basis lacks (protein::end)"},
        {"shorter", residues(1, {"GLY", "LEU"}),
         "it ends at residue A 2 LEU, the basis goes on to residue A 3 GLY (protein::end)"},
    };
    for (const Case& c : cases) {
        const std::string reason = korvane::cutMismatchReason("d", c.atoms, basis, "the basis");
        // Equal cuts give an empty string without the "d: " prefix, so the prefix is added only
        // where a reason is expected.
        EXPECT_EQ(reason, c.reason.empty() ? "" : "d: " + c.reason) << c.label;
    }
    // The basis's own gap, from a reference without residue 2.
    EXPECT_EQ(
        korvane::cutMismatchReason("d", basis, residues(1, {"GLY"}) + residues(3, {"GLY"}),
                                   "the basis"),
        "d: residue A 2 LEU is one that the basis lacks: the basis goes on at residue A 3 GLY "
        "(a gap in the basis: protein::start and protein::end choose residues both have)");
}

TEST(CutMismatchReason, TheCountsOfABasisWithoutNames) {
    // The counts are of coordinates, three to an atom: 396 / 3 = 132 and 384 / 3 = 128. With
    // counts alone no residue can be named, so the message lists the options to check.
    EXPECT_EQ(korvane::countMismatchReason("d", 396, 384),
              "d: 396 coordinates (132 atoms), the basis has 384 (128 atoms); the basis names no "
              "atoms to compare (a text basis records none): check protein::residues, "
              "protein::start, protein::end and protein::hydrogens against the basis's run, and "
              "that the structure is of the basis's protein");
}

TEST(CutMismatchReason, LabelsOfDisagreeingColumnsNameNoAtoms) {
    // The columns run in parallel: entry i of each describes atom i, so all five need the same
    // length.
    vexa::LAPACK::PCABasisSet::Labels labels;
    labels.atomName = {"N", "CA"};
    labels.chain = {"A", "A"};
    labels.residueName = {"GLY", "GLY"};
    labels.residueNumber = {1, 1};
    labels.insertionCode = {"", ""};
    // An assertion that ends the test here, because the next line reads element 1.
    ASSERT_EQ(korvane::cutAtomsOf(labels).size(), 2u);
    EXPECT_EQ(korvane::cutAtomsOf(labels)[1].atomName, "CA");
    // One number for two atoms: the result must be empty, not cut down to the one atom that still
    // has every label.
    labels.residueNumber = {1};
    EXPECT_TRUE(korvane::cutAtomsOf(labels).empty());
}

}  // namespace
