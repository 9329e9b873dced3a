// Tests of the molecular model: atom order and the coordinate views, the atom and residue
// cuts with the names they give, residue numbering with placeholders, extraction, and the
// object protocols of atoms, molecules, residues and chains.
#include "vexa/Molecular/Molecule.h"

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vexa/Molecular/PDB/PDBUtil.h"
#include "vexa/Util/Iterator.h"

namespace vexa {
namespace {

// The symbol stays empty unless it is given, so atoms built without one cannot be found by a cut
// on element symbols.
Atom atomAt(const char* name, double x, double y, double z, const char* symbol = "") {
    Atom a(name);
    a.setX(x);
    a.setY(y);
    a.setZ(z);
    a.setSymbol(symbol);
    return a;
}

// The names come in the order in which the molecule is iterated, so one comparison checks both
// which atoms are present and how they are sorted.
std::vector<std::string> atomNames(const Molecule& m) {
    std::vector<std::string> names;
    for (const auto& entry : m) names.push_back(entry.first);
    return names;
}

/// A residue whose atom k (in the order given) sits at (100 r + k, 100 r + k + 0.25,
/// 100 r + k + 0.5), so that every coordinate tells where it came from.
ProteinResidue residueWith(const char* name, SizeType r, std::initializer_list<const char*> atoms) {
    ProteinResidue res{String(name)};
    double k = 0;
    for (const char* a : atoms) {
        const double base = 100.0 * static_cast<double>(r) + k;
        // The symbol is the first letter of the name, so "CA" and "CB" both get "C"; the cut by
        // symbol further down relies on this. The temporary string lives until the whole call is
        // done, which keeps the pointer from c_str() valid.
        res.addAtom(atomAt(a, base, base + 0.25, base + 0.5, std::string(a).substr(0, 1).c_str()));
        k += 1;
    }
    return res;
}

/// x of atom `name` in residue `r` of residueWith(..., `order`).
double xOf(SizeType r, std::initializer_list<const char*> order, const std::string& name) {
    // The value is worked out again from the naming rule and not read from a molecule, so it can
    // serve as the expected value. For example, CA in residue 2 of N, CA, C gives 100 * 2 + 1 =
    // 201. The -1 for an unknown name matches no atom of residueWith, whose coordinates start at
    // 0.
    double k = 0;
    for (const char* a : order) {
        if (name == a) return 100.0 * static_cast<double>(r) + k;
        k += 1;
    }
    return -1;
}

// This order differs on purpose from the byte order C, CA, CB, N, O of the views, so a view that
// kept the order of insertion would fail the tests. The list has static lifetime, and so has the
// array behind it, which makes it fine to pass the list by value.
const std::initializer_list<const char*> c_fileOrder = {"N", "CA", "C", "O", "CB"};

/// Three alanines numbered 1 to 3, atoms added in file order N, CA, C, O, CB.
ProteinMolecule threeAlanines(const char* name = "1abc_A") {
    ProteinMolecule m(name, 'A');
    for (SizeType r = 1; r <= 3; ++r) {
        ProteinResidue res = residueWith("ALA", r, c_fileOrder);
        // The number has to be set before the residue is added, because addResidue places the
        // residue by it.
        res.setResidueNumber(r);
        m.addResidue(res, false);
    }
    return m;
}

// Works for every view in these tests, since it needs no more than !=, * and the prefix step. The
// end must be reachable from the start, or the loop does not stop.
template <class It>
std::vector<double> walk(It b, It e) {
    std::vector<double> v;
    for (; b != e; ++b) v.push_back(*b);
    return v;
}

// ---------------------------------------------------------------------------------- Atom

TEST(AtomTest, StartsAtOriginWithoutSymbolOrBonds) {
    const Atom a("CA");
    EXPECT_EQ(a.getID(), "CA");
    EXPECT_EQ(a.getSymbol(), "");
    EXPECT_TRUE(a.bondedTo().empty());
    EXPECT_EQ(walk(a.begin(), a.end()), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_FALSE(a.empty());
    // An atom with a name is not empty even though its coordinates are all zero; the default atom,
    // which has no name, is.
    EXPECT_TRUE(Atom().empty());
}

TEST(AtomTest, PrintsItsNameOnly) {
    const Atom a = atomAt("CA", 1.5, 2.5, 3.5, "C");
    EXPECT_EQ(a.toString(), "CA");
    std::ostringstream o;
    o << a;
    EXPECT_EQ(o.str(), "CA");
}

TEST(AtomTest, CoordinatesAreWalkedAsXYZ) {
    Atom a = atomAt("N", 1.0, 2.0, 3.0);
    EXPECT_EQ(walk(a.cbegin(), a.cend()), (std::vector<double>{1.0, 2.0, 3.0}));
    *(a.begin() + 2) = 7.0;
    EXPECT_EQ(a.getZ(), 7.0);
}

TEST(AtomTest, EqualityIsExactOnEveryField) {
    const Atom a = atomAt("CA", 1.0, 2.0, 3.0, "C");
    EXPECT_TRUE(a.equals(atomAt("CA", 1.0, 2.0, 3.0, "C")));
    // nextafter gives the double right next to 3.0, so any tolerance in the comparison would make
    // this line fail.
    EXPECT_FALSE(a.equals(atomAt("CA", 1.0, 2.0, std::nextafter(3.0, 4.0), "C")));
    EXPECT_FALSE(a.equals(atomAt("CA", 1.0, 2.0, 3.0, "N")));
    EXPECT_FALSE(a.equals(atomAt("CB", 1.0, 2.0, 3.0, "C")));
    // A molecule of the same name is not equal to the atom: the type of the other object counts as
    // well.
    EXPECT_FALSE(a.equals(Molecule("CA")));
    Atom bonded = a;
    bonded.bondedTo(1, Atom("N"));
    EXPECT_FALSE(a.equals(bonded));
}

// A bond is a pair of a number and an atom. Looking one up compares the whole atom, so Atom("N")
// at the origin does not match the N at (1, 0, 0). With two bonds to the same atom each removal
// takes the first one left: bond 1 goes, bond 2 stays, and a third call finds nothing and returns
// false.
TEST(AtomTest, BondsAreFoundAndRemovedByAtomEquality) {
    Atom ca("CA");
    const Atom n = atomAt("N", 1.0, 0.0, 0.0);
    ca.bondedTo(1, n);
    ca.bondedTo(2, n);
    EXPECT_TRUE(ca.bondedTo(atomAt("N", 1.0, 0.0, 0.0)));
    EXPECT_FALSE(ca.bondedTo(Atom("N")));
    EXPECT_TRUE(ca.removeBondTo(n));
    ASSERT_EQ(ca.bondedTo().size(), 1u);
    EXPECT_EQ(ca.bondedTo()[0].first, 2u);
    EXPECT_TRUE(ca.removeBondTo(n));
    EXPECT_FALSE(ca.removeBondTo(n));
}

// ------------------------------------------------------------------------------ Molecule

TEST(MoleculeTest, AtomsAndCoordinatesComeInByteOrderOfNames) {
    Molecule m("res");
    m.addAtom(atomAt("N", 1, 1, 1));
    m.addAtom(atomAt("CA", 2, 2, 2));
    m.addAtom(atomAt("C", 3, 3, 3));
    m.addAtom(atomAt("O", 4, 4, 4));
    // Hydrogen names as Rosetta and CHARMM write them: digits sort before letters.
    m.addAtom(atomAt("1HB", 5, 5, 5));
    m.addAtom(atomAt("HD11", 6, 6, 6));
    // A name sorts before the longer names that begin with it, so C comes before CA. The
    // coordinate view has to follow the same order: its first triple is the 5s of 1HB and its last
    // the 4s of O, whatever the order of the addAtom calls.
    EXPECT_EQ(atomNames(m), (std::vector<std::string>{"1HB", "C", "CA", "HD11", "N", "O"}));
    EXPECT_EQ(walk(m.cbeginCoord(), m.cendCoord()),
              (std::vector<double>{5, 5, 5, 3, 3, 3, 2, 2, 2, 6, 6, 6, 1, 1, 1, 4, 4, 4}));
}

// Upper case letters have smaller byte values than lower case ones, so "ca" comes last, and it is
// a different atom from "CA". The atom cuts, in contrast, ignore case.
TEST(MoleculeTest, AtomNamesCompareCaseSensitively) {
    Molecule m;
    m.addAtom(Atom("ca"));
    m.addAtom(Atom("CB"));
    m.addAtom(Atom("CA"));
    EXPECT_EQ(atomNames(m), (std::vector<std::string>{"CA", "CB", "ca"}));
}

// A refusal is reported by the return value and not by an exception, so a caller who ignores it
// loses the atom silently. The atom added first keeps its coordinates.
TEST(MoleculeTest, SecondAtomOfANameAndNamelessAtomsAreRefused) {
    Molecule m("res");
    EXPECT_TRUE(m.addAtom(atomAt("CA", 1, 2, 3)));
    EXPECT_FALSE(m.addAtom(atomAt("CA", 9, 9, 9)));
    EXPECT_FALSE(m.addAtom(Atom("")));
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m.getAtom("CA").getX(), 1.0);
}

TEST(MoleculeTest, WritableCoordinateViewChangesTheAtoms) {
    Molecule m;
    m.addAtom(atomAt("N", 0, 0, 0));
    m.addAtom(atomAt("C", 0, 0, 0));
    double v = 1;
    // The values 1 to 6 are handed out in view order. C sorts before N, so C takes 1, 2, 3 and N
    // takes 4, 5, 6, although N was added first.
    for (auto it = m.beginCoord(); it != m.endCoord(); it++) *it = v++;
    EXPECT_EQ(m["C"].getZ(), 3.0);
    EXPECT_EQ(m["N"].getX(), 4.0);
}

TEST(MoleculeTest, CoordinateViewOfNoAtomsIsEmpty) {
    const Molecule m("empty");
    EXPECT_TRUE(m.beginCoord() == m.endCoord());
    Molecule::const_IteratorPositionCoord end = m.endCoord();
    ++end;  // stepping a finished walk changes nothing
    EXPECT_TRUE(end == m.endCoord());
    // Default iterators are equal to each other but not to the end of a real molecule, so a
    // default iterator cannot stand in for endCoord().
    EXPECT_TRUE(Molecule::IteratorPositionCoord() == Molecule::IteratorPositionCoord());
    EXPECT_FALSE(Molecule::const_IteratorPositionCoord() == m.endCoord());
}

// Commas and blanks both separate names, and runs of them count as one separator. Names that no
// atom has are passed over. The cut works in place, which is why each case starts from a fresh
// copy of m.
TEST(MoleculeTest, SubsetByNameIgnoresCaseAndListOrder) {
    Molecule m("res");
    for (const char* a : {"N", "CA", "C", "O", "CB"}) m.addAtom(Atom(a));
    Molecule byName = m;
    byName.subset("ca, n", false);
    EXPECT_EQ(atomNames(byName), (std::vector<std::string>{"CA", "N"}));
    EXPECT_EQ(byName.getName(), "res");
    for (const char* list : {"O,C", "O C", " O ,, C  "}) {
        Molecule c = m;
        c.subset(list, false);
        EXPECT_EQ(atomNames(c), (std::vector<std::string>{"C", "O"})) << list;
    }
    Molecule none = m;
    // Here an empty list removes every atom. The atom cut of ProteinMolecule treats an empty list
    // the other way round and keeps everything.
    none.subset("", false);
    EXPECT_EQ(none.size(), 0u);
    Molecule unknown = m;
    unknown.subset("XX, N", false);
    EXPECT_EQ(atomNames(unknown), (std::vector<std::string>{"N"}));
}

TEST(MoleculeTest, SubsetBySymbolMatchesElementsIgnoringCase) {
    Molecule m("res");
    m.addAtom(atomAt("CA", 0, 0, 0, "C"));
    m.addAtom(atomAt("CB", 0, 0, 0, "c"));
    m.addAtom(atomAt("N", 0, 0, 0, "N"));
    m.addAtom(atomAt("C", 0, 0, 0, ""));
    // With the flag set, the list is compared with the symbols and the names play no part: the
    // atom named "C" goes because its symbol is empty, and CB stays because "c" matches "C".
    m.subset("C", true);
    EXPECT_EQ(atomNames(m), (std::vector<std::string>{"CA", "CB"}));
}

TEST(MoleculeTest, PrintsItsNameOnly) {
    Molecule m("1abc");
    m.addAtom(Atom("CA"));
    EXPECT_EQ(m.toString(), "1abc");
}

TEST(MoleculeTest, EqualityComparesNameAndAtoms) {
    Molecule a("m");
    a.addAtom(atomAt("CA", 1, 2, 3));
    Molecule b = a;
    EXPECT_TRUE(a.equals(b));
    b.setName("n");
    EXPECT_FALSE(a.equals(b));
    Molecule c("m");
    c.addAtom(atomAt("CA", 1, 2, 3.5));
    EXPECT_FALSE(a.equals(c));
    EXPECT_TRUE(Molecule().empty());
    // A name alone is enough to make a molecule count as not empty, even without atoms.
    EXPECT_FALSE(Molecule("m").empty());
}

TEST(MoleculeTest, CopyableAssignmentAcceptsMoleculesOnly) {
    Molecule target("t");
    target.addAtom(Atom("CA"));
    Molecule source("s");
    source.addAtom(Atom("N"));
    Copyable& asCopyable = target;
    // The cast picks the assignment that takes a Copyable, which is virtual and can check the real
    // type of the source only at run time.
    asCopyable = static_cast<const Copyable&>(source);
    EXPECT_EQ(target.getName(), "s");
    EXPECT_EQ(atomNames(target), (std::vector<std::string>{"N"}));

    // The smallest class that is a Copyable without being a Molecule, so the assignment below
    // compiles and has to be refused at run time.
    struct Other : public Copyable {
        Copyable& operator=(const Copyable&) override { return *this; }
        Copyable& operator=(Copyable&&) override { return *this; }
    } other;
    EXPECT_THROW(asCopyable = static_cast<const Copyable&>(other), ClassCastException);
    // The type is checked before anything is overwritten: after the failed assignment the target
    // still has the name and the single atom it got from source.
    EXPECT_EQ(target.getName(), "s");
    EXPECT_EQ(target.size(), 1u);
}

TEST(MoleculeTest, LookUpAndRemoveAtomsByName) {
    Molecule m("m");
    Atom a("tmp");
    // Adding under a given name also renames the caller's atom, here from "tmp" to "CA", so the
    // key in the molecule and the ID of the atom agree.
    EXPECT_TRUE(m.addAtom("CA", a));
    EXPECT_EQ(a.getID(), "CA");
    EXPECT_TRUE(m.containsAtom("CA"));
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { m.getAtom("CB"); }, "IllegalArgumentException: No atom CB in m"));
    EXPECT_TRUE(m.removeAtom("CA"));
    EXPECT_FALSE(m.removeAtom("CA"));
    EXPECT_FALSE(m.containsAtom("CA"));
}

// ------------------------------------------------------------------------ ProteinResidue

TEST(ProteinResidueTest, FromOneLetterCode) {
    // The code is accepted in either case and stored in upper case, and the name is derived from
    // it. The three angles are phi, psi and omega and start at zero. Until a number is set the
    // residue holds c_noResidueNumber, the value with all bits set, which addResidue takes as a
    // request for the next free number.
    const ProteinResidue g('g');
    EXPECT_EQ(g.getID(), 'G');
    EXPECT_EQ(g.getName(), "Gly");
    EXPECT_EQ(g.size(), 0u);
    EXPECT_EQ(g.getAngleData(), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(g.getResidueNumber(), ProteinResidue::c_noResidueNumber);
    EXPECT_EQ(ProteinResidue::c_noResidueNumber, ~SizeType(0));
}

TEST(ProteinResidueTest, DefaultIsTheUnknownResidueAndNotEmpty) {
    const ProteinResidue x;
    EXPECT_EQ(x.getID(), 'X');
    EXPECT_EQ(x.getName(), "Xaa");
    EXPECT_FALSE(x.empty());
}

// Setting either the name or the code updates the other. A name that is not recognised, such as
// "HSD", is kept as given while the code becomes 'X'. Setting the code replaces the name by its
// standard spelling, so 'w' gives "Trp". Known names are recognised in any case.
TEST(ProteinResidueTest, NameAndCodeStayInStep) {
    ProteinResidue r(String("HSD"));
    EXPECT_EQ(r.getName(), "HSD");
    EXPECT_EQ(r.getID(), 'X');
    r.setName("GLY");
    EXPECT_EQ(r.getName(), "GLY");
    EXPECT_EQ(r.getID(), 'G');
    r.setID('w');
    EXPECT_EQ(r.getID(), 'W');
    EXPECT_EQ(r.getName(), "Trp");
    // Going through the base class matters: if setName were not virtual, this call would change
    // the name and leave the old code behind.
    Molecule& asMolecule = r;
    asMolecule.setName("ala");  // virtual: the residue follows
    EXPECT_EQ(r.getID(), 'A');
}

// Chi angle i is stored at index 3 + i, after phi, psi and omega, and setting it grows the data
// with zeros as far as needed. Thus setChi(2) on a fresh residue gives six values, with chi 0 and
// chi 1 at zero. Reading does not grow the data, so getChi(3) throws.
TEST(ProteinResidueTest, ChiAnglesFollowTheBackboneAngles) {
    ProteinResidue r('A');
    r.setChi(0, 60.0);
    EXPECT_EQ(r.getAngleData(), (std::vector<double>{0.0, 0.0, 0.0, 60.0}));
    ProteinResidue s('A');
    s.setChi(2, -60.0);
    EXPECT_EQ(s.getAngleData(), (std::vector<double>{0.0, 0.0, 0.0, 0.0, 0.0, -60.0}));
    EXPECT_EQ(s.getChi(2), -60.0);
    EXPECT_THROW(s.getChi(3), std::out_of_range);
    s.setPhi(-57.0);
    s.setPsi(-47.0);
    s.setOmega(180.0);
    EXPECT_EQ(walk(s.cbeginAngle(), s.cendAngle()),
              (std::vector<double>{-57.0, -47.0, 180.0, 0.0, 0.0, -60.0}));
}

// The two residues differ in atoms, in number and in the spelling of the name and are still equal.
// A changed angle or another code breaks the equality.
TEST(ProteinResidueTest, EqualityLooksAtCodeAndAnglesOnly) {
    ProteinResidue a = residueWith("ALA", 1, {"N", "CA"});
    a.setResidueNumber(1);
    ProteinResidue b(String("Ala"));
    b.setResidueNumber(7);
    EXPECT_TRUE(a.equals(b));
    b.setChi(0, 1.0);
    EXPECT_FALSE(a.equals(b));
    EXPECT_FALSE(a.equals(ProteinResidue('G')));
    EXPECT_FALSE(a.equals(Molecule("ALA")));
}

TEST(ProteinResidueTest, SubsetKeepsNameCodeNumberAndAngles) {
    ProteinResidue r = residueWith("ALA", 1, {"N", "CA", "C", "O", "CB", "H"});
    r.setResidueNumber(12);
    r.setChi(0, 33.0);
    r.subset("N, CA, C, O", false);
    EXPECT_EQ(atomNames(r), (std::vector<std::string>{"C", "CA", "N", "O"}));
    EXPECT_EQ(r.getName(), "ALA");
    EXPECT_EQ(r.getID(), 'A');
    EXPECT_EQ(r.getResidueNumber(), 12u);
    EXPECT_EQ(r.getChi(0), 33.0);
    // CA was the second atom given for residue 1, so its x is 100 * 1 + 1 = 101; the cut must not
    // move the coordinates of the atoms it keeps.
    EXPECT_EQ(r.getAtom("CA").getX(), 101.0);
}

TEST(ProteinResidueTest, CopyableAssignmentTakesOnlyResidues) {
    ProteinResidue r('A');
    r.setResidueNumber(3);
    const ProteinResidue g('G');
    Copyable& asCopyable = r;
    asCopyable = static_cast<const Copyable&>(g);
    EXPECT_EQ(r.getID(), 'G');
    // Assignment replaces the whole residue, number included: g was never numbered, so the 3 is
    // gone.
    EXPECT_EQ(r.getResidueNumber(), ProteinResidue::c_noResidueNumber);
    EXPECT_THROW(asCopyable = static_cast<const Copyable&>(Molecule("ALA")), ClassCastException);
    EXPECT_EQ(r.getID(), 'G');
}

// ----------------------------------------------------------------------- ProteinMolecule

TEST(ProteinMoleculeTest, UnnumberedResidueBecomesTheNext) {
    // The chain holds residues 1 to 3, so a residue without a number is stored as length + 1 = 4.
    ProteinMolecule m = threeAlanines();
    m.addResidue(ProteinResidue('G'), false);
    EXPECT_EQ(m.length(), 4u);
    EXPECT_EQ(m.getResidue(4).getResidueNumber(), 4u);
    EXPECT_EQ(m.sequence(), "AAAG");
}

// In a chain built with addResidue, the number of a residue is its position counted from 1. To
// keep that true, adding 7 after 3 first creates 4, 5 and 6 as unknown residues without atoms,
// which show as X in the sequence.
TEST(ProteinMoleculeTest, GapsAreFilledWithPlaceholders) {
    ProteinMolecule m = threeAlanines();
    ProteinResidue g('G');
    g.setResidueNumber(7);
    m.addResidue(g, false);
    EXPECT_EQ(m.sequence(), "AAAXXXG");
    for (SizeType n = 4; n <= 6; ++n) {
        EXPECT_EQ(m.getResidue(n).getResidueNumber(), n);
        EXPECT_EQ(m.getResidue(n).getName(), "Xaa");
        EXPECT_EQ(m.getResidue(n).size(), 0u);
    }
    EXPECT_EQ(m.getResidue(7).getResidueNumber(), 7u);
    EXPECT_EQ(g.getResidueNumber(), 7u);  // the caller's residue is not touched
}

// Without the replace flag a number must be greater than the current length. 2 and 3 are taken,
// and 0 is no valid number, since counting starts at 1. The chain must be the same after each
// refusal.
TEST(ProteinMoleculeTest, NumberAlreadyHeldIsOutOfOrder) {
    ProteinMolecule m = threeAlanines();
    for (SizeType n : {SizeType(2), SizeType(3), SizeType(0)}) {
        ProteinResidue g('G');
        g.setResidueNumber(n);
        EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
            [&] { m.addResidue(g, false); }, "IllegalArgumentException: residue num out of order"))
            << n;
    }
    EXPECT_EQ(m.sequence(), "AAA");
}

// With the flag set, residue 2 is overwritten in place and the length stays 3. Number 0 has no
// position that could be replaced, so the flag makes no difference there.
TEST(ProteinMoleculeTest, ReplaceOverwritesAHeldNumberButNeverResidueZero) {
    ProteinMolecule m = threeAlanines();
    ProteinResidue g('G');
    g.setResidueNumber(2);
    m.addResidue(g, true);
    EXPECT_EQ(m.sequence(), "AGA");
    ProteinResidue zero('W');
    zero.setResidueNumber(0);
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { m.addResidue(zero, true); }, "IllegalArgumentException: residue num out of order"));
    EXPECT_EQ(m.sequence(), "AGA");
}

// c_noResidueNumber itself means "no number", so one less is the largest number a residue can
// really carry. Filling the gap up to it would take more placeholders than memory can hold. Which
// exception that raises is left open, but the chain must come out as it was.
TEST(ProteinMoleculeTest, AbsurdResidueNumberFailsWithoutChangingTheChain) {
    ProteinMolecule m = threeAlanines();
    ProteinResidue g('G');
    g.setResidueNumber(ProteinResidue::c_noResidueNumber - 1);
    EXPECT_ANY_THROW(m.addResidue(g, false));
    EXPECT_EQ(m.sequence(), "AAA");
}

// getResidue counts from 1 and returns the residue, while residue counts from 0 and returns its
// one-letter code. Position 3 is therefore the last residue for the first and already past the end
// for the second. Number 0 and numbers past the end raise different exceptions.
TEST(ProteinMoleculeTest, ResidueZeroAndResiduesPastTheEndAreRefused) {
    const ProteinMolecule m = threeAlanines();
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>([&] { m.getResidue(0); },
                                                                   "IllegalArgumentException: "));
    EXPECT_THROW(m.getResidue(4), std::out_of_range);
    EXPECT_EQ(m.getResidue(3).getResidueNumber(), 3u);
    EXPECT_THROW(m.residue(3), std::out_of_range);
    EXPECT_EQ(m.residue(0), 'A');
}

TEST(ProteinMoleculeTest, CoordinateViewGoesResidueByResidueInAtomNameOrder) {
    const ProteinMolecule m = threeAlanines();
    const std::vector<double> values = walk(m.cbeginCoord(), m.cendCoord());
    // Each atom gives three values, so 3 residues of 5 atoms make 45. Below, i moves on by 3 per
    // atom, with x at i and z, which is x + 0.5, at i + 2.
    ASSERT_EQ(values.size(), 3 * m.numAtoms());
    ASSERT_EQ(m.numAtoms(), 15u);
    SizeType i = 0;
    for (SizeType r = 1; r <= 3; ++r) {
        for (const char* a : {"C", "CA", "CB", "N", "O"}) {
            EXPECT_EQ(values[i], xOf(r, c_fileOrder, a)) << r << a;
            EXPECT_EQ(values[i + 2], xOf(r, c_fileOrder, a) + 0.5) << r << a;
            i += 3;
        }
    }
}

TEST(ProteinMoleculeTest, ResiduesWithoutAtomsContributeNothingAnywhere) {
    // Residues 1, 2 and 4 are placeholders, residue 6 has no atoms either.
    ProteinMolecule m("m");
    ProteinResidue a = residueWith("ALA", 3, {"CA"});
    a.setResidueNumber(3);
    m.addResidue(a, false);
    ProteinResidue g = residueWith("GLY", 5, {"N", "CA"});
    g.setResidueNumber(5);
    m.addResidue(g, false);
    // This residue carries no number and becomes number 6, after the 5 residues that the two calls
    // above left in the chain.
    m.addResidue(ProteinResidue('S'), false);
    EXPECT_EQ(m.sequence(), "XXAXGS");
    EXPECT_EQ(m.length(), 6u);
    EXPECT_EQ(m.numAtoms(), 3u);
    // Only the three atoms show up, residue by residue. In residue 5 CA (501) comes before N
    // (500), since the view sorts by name and not by the order of adding.
    EXPECT_EQ(walk(m.cbeginCoord(), m.cendCoord()),
              (std::vector<double>{300, 300.25, 300.5, 501, 501.25, 501.5, 500, 500.25, 500.5}));
    EXPECT_TRUE(ProteinMolecule("none").cbeginCoord() == ProteinMolecule("none").cendCoord());
    ProteinMolecule onlyPlaceholders("p");
    ProteinResidue later('A');
    later.setResidueNumber(3);
    onlyPlaceholders.addResidue(later, false);
    EXPECT_TRUE(onlyPlaceholders.beginCoord() == onlyPlaceholders.endCoord());
}

/// Steps from `b` value by value: the walk must land exactly on `e`, stay there when stepped
/// again, and never pass a position equal to `e` before.
template <class It>
void expectWalkEndsOnTheEnd(It b, It e, SizeType values, const char* what) {
    SizeType n = 0;
    // The end is tested before each step, so a walk that finishes too soon is reported with its
    // position. ASSERT_FALSE returns from the function it stands in, and therefore this helper has
    // to return void.
    for (; n < values; ++n, ++b) ASSERT_FALSE(b == e) << what << " ends early at " << n;
    EXPECT_TRUE(b == e) << what;
    ++b;
    EXPECT_TRUE(b == e) << what << " after a step at the end";
    EXPECT_TRUE(It() == It()) << what;
}

// Residue 2 gives 2 atoms * 3 = 6 coordinates and nothing follows it. After the sixth value the
// iterator has to skip residues 3 and 4 to compare equal to the end; if it stopped on one of them,
// a loop would go on and read a coordinate that does not exist.
TEST(ProteinMoleculeTest, BothFlatViewsEndOnTheEndAfterResiduesThatContributeNothing) {
    // Residue 1 a placeholder, residue 2 with atoms, residues 3 and 4 placeholders again.
    ProteinMolecule m("m");
    ProteinResidue a = residueWith("ALA", 2, {"N", "CA"});
    a.setResidueNumber(2);
    m.addResidue(a, false);
    ProteinResidue later('G');
    later.setResidueNumber(4);
    m.addResidue(later, false);
    const ProteinMolecule& c = m;
    expectWalkEndsOnTheEnd(c.cbeginCoord(), c.cendCoord(), 6, "coordinates");
    expectWalkEndsOnTheEnd(m.beginCoord(), m.endCoord(), 6, "writable coordinates");
    SizeType angles = 0;
    for (const ProteinResidue& r : c) angles += r.getAngleData().size();
    ASSERT_EQ(angles, 12u);  // phi, psi and omega of every residue, placeholders included
    expectWalkEndsOnTheEnd(c.cbeginAngle(), c.cendAngle(), angles, "angles");
    expectWalkEndsOnTheEnd(m.beginAngle(), m.endAngle(), angles, "writable angles");
    const ProteinMolecule none("none");
    expectWalkEndsOnTheEnd(none.cbeginCoord(), none.cendCoord(), 0, "no residues");
    expectWalkEndsOnTheEnd(none.cbeginAngle(), none.cendAngle(), 0, "no residues");
}

TEST(ProteinMoleculeTest, PostIncrementReturnsThePositionBeforeTheStep) {
    ProteinMolecule m = threeAlanines();
    auto it = m.beginCoord();
    auto before = it++;
    // The view starts with C of residue 1, the third atom in file order, so its x is 100 + 2 =
    // 102. The copy taken before the step must keep pointing there while it moves on to y.
    EXPECT_EQ(*before, 102.0);
    EXPECT_EQ(*it, 102.25);
    *it = -1.0;
    EXPECT_EQ(m.getResidue(1).getAtom("C").getY(), -1.0);
}

TEST(ProteinMoleculeTest, ExtractDataIsOneRowPerAtomOfTheView) {
    const ProteinMolecule m = threeAlanines();
    const Matrix<double> all = m.extractData();
    ASSERT_EQ(all.rows(), 15u);
    ASSERT_EQ(all.cols(), 3u);
    // Walking the matrix row by row gives x, y, z of each atom in turn, which is exactly the order
    // of the coordinate view.
    EXPECT_EQ(walk(all.begin(), all.end()), walk(m.cbeginCoord(), m.cendCoord()));

    // Leaving out CB gives 4 rows for each of the 3 residues. The rows follow the order of the
    // names, not that of the list, so C comes first although N is listed first.
    const Matrix<double> backbone = m.extractData(1, 3, "N, CA, C, O");
    ASSERT_EQ(backbone.rows(), 12u);
    SizeType row = 0;
    for (SizeType r = 1; r <= 3; ++r) {
        for (const char* a : {"C", "CA", "N", "O"}) {
            EXPECT_EQ(backbone(row, 0), xOf(r, c_fileOrder, a)) << r << a;
            EXPECT_EQ(backbone(row, 1), xOf(r, c_fileOrder, a) + 0.25) << r << a;
            ++row;
        }
    }
    EXPECT_EQ(m.name(), "1abc_A");  // the molecule is not cut
    EXPECT_EQ(m.numAtoms(), 15u);
}

// Both ends of the range belong to it, so 2 to 2 is one residue with five atoms. An end past the
// chain is clipped, and a start after the end gives no rows instead of an error. A cut that keeps
// nothing still has three columns. A start of 0 always throws, even for a molecule without
// residues, whereas the call without a range accepts such a molecule.
TEST(ProteinMoleculeTest, ExtractDataRangesAndLists) {
    const ProteinMolecule m = threeAlanines();
    const Matrix<double> middle = m.extractData(2, 2);
    ASSERT_EQ(middle.rows(), 5u);
    EXPECT_EQ(middle(0, 0), 202.0);  // C of residue 2
    const Matrix<double> tail = m.extractData(3, 1000, "ca");
    ASSERT_EQ(tail.rows(), 1u);
    EXPECT_EQ(tail(0, 0), 301.0);
    EXPECT_EQ(m.extractData("CB").rows(), 3u);
    const Matrix<double> none = m.extractData(1, 3, "OXT");
    EXPECT_EQ(none.rows(), 0u);
    EXPECT_EQ(none.cols(), 3u);
    EXPECT_EQ(m.extractData(3, 2).rows(), 0u);
    EXPECT_EQ(m.extractData(1, 3, " , ").rows(), 0u);
    EXPECT_THROW(m.extractData(0, 3), IllegalArgumentException);
    EXPECT_THROW(ProteinMolecule("empty").extractData(0, 0), IllegalArgumentException);
    EXPECT_EQ(ProteinMolecule("empty").extractData().rows(), 0u);
}

// The basis takes its coordinates from the view of cut copies (massSubsetProteinMol, then
// buildCoordMatrixByCol), a projected structure from extractData turned into one column. The
// two roads must give the same coordinates in the same order, or every projection is wrong
// without a word.
struct CutCase {
    // The label also becomes part of the test name, where gtest allows letters, digits and
    // underscores but no blanks. Start and end are residue numbers counted from 1, both included.
    // The number of atoms kept is counted by hand from unevenChain, so two roads that are wrong in
    // the same way are still noticed.
    const char* label;
    SizeType start;
    SizeType end;
    const char* atoms;
    SizeType atomsKept;
};
// gtest finds this function by the type of its argument and prints the label in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.label; }

/// Five residues: ALA with a CB; GLY without; a placeholder; SER with CB and OG; and a GLY
/// whose file named its atoms "N" and "Ca" and gave no C and O.
ProteinMolecule unevenChain() {
    // Number 3 is left out of the list, so addResidue fills it with a placeholder. The atoms add
    // up to 5 + 4 + 0 + 6 + 2 = 17.
    ProteinMolecule m("1abc_A", 'A');
    const std::vector<std::pair<SizeType, ProteinResidue>> residues{
        {1, residueWith("ALA", 1, {"N", "CA", "C", "O", "CB"})},
        {2, residueWith("GLY", 2, {"N", "CA", "C", "O"})},
        {4, residueWith("SER", 4, {"N", "CA", "C", "O", "CB", "OG"})},
        {5, residueWith("GLY", 5, {"N", "Ca"})}};
    // The loop works on copies because the vector is const and each residue still needs its number
    // before it is added.
    for (auto r : residues) {
        r.second.setResidueNumber(r.first);
        m.addResidue(r.second, false);
    }
    return m;
}

class CutRoadsTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutRoadsTest, ExtractDataGivesTheCoordinatesOfTheCutCopysView) {
    const CutCase& c = GetParam();
    const ProteinMolecule m = unevenChain();
    ASSERT_EQ(m.sequence(), "AGXSG");

    std::vector<ProteinMolecule> basis{m};
    // The cut changes the molecules in basis, which holds a copy, so m stays whole for the call of
    // extractData below.
    massSubsetProteinMol(get_Iterator(basis), c.start, c.end, c.atoms);
    const Matrix<double> fromView = buildCoordMatrixByCol(get_Iterator(basis)).second;

    Matrix<double> projected = m.extractData(c.start, c.end, c.atoms);
    EXPECT_EQ(projected.rows(), c.atomsKept);
    // A matrix without values keeps its shape; it holds nothing to order either way.
    if (c.atomsKept > 0) {
        // Turns the n x 3 matrix into one column of 3n values, the shape in which a structure is
        // projected. The order of the values has to survive this, since the comparison below goes
        // value by value.
        ASSERT_TRUE(projected.resizeCol(1));
    }
    EXPECT_EQ(walk(projected.begin(), projected.end()), walk(fromView.begin(), fromView.end()));
    EXPECT_EQ(fromView.rows(), 3 * c.atomsKept);
    EXPECT_EQ(m.numAtoms(), 17u);  // the projected structure itself is not cut
}

// The counts follow from the chain: the backbone list keeps 4 + 4 + 0 + 4 + 2 = 14 atoms, where
// "Ca" in residue 5 matches CA because case is ignored. "CB, O" keeps 2 + 1 + 0 + 2 + 0 = 5. An
// empty list means no atom cut and keeps everything in the range, whereas a list made of
// separators only names no atom and keeps none.
INSTANTIATE_TEST_SUITE_P(
    Cuts, CutRoadsTest,
    ::testing::Values(CutCase{"wholeChainAllAtoms", 1, 5, "", 17},
                      CutCase{"emptyAtomListInside", 2, 4, "", 10},
                      CutCase{"backboneOverAPlaceholder", 1, 5, "N, CA, C, O", 14},
                      CutCase{"startOnThePlaceholder", 3, 5, "CA", 2},
                      CutCase{"onlyThePlaceholder", 3, 3, "N, CA", 0},
                      CutCase{"endPastTheChain", 4, 1000, "N,CA,C,O", 6},
                      CutCase{"startPastTheEnd", 4, 2, "CA", 0},
                      CutCase{"listInOtherCase", 1, 5, "ca n cB", 10},
                      CutCase{"atomMissingInSomeResidues", 1, 5, "CB, O", 5},
                      CutCase{"atomNoResidueHas", 1, 5, "OXT", 0},
                      CutCase{"listOfSeparatorsOnly", 1, 5, " , ", 0}),
    [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.label); });

struct RangeCase {
    const char* label;
    SizeType start;
    SizeType end;
    // Name and sequence are what the molecule must have after the cut, not what it starts with.
    const char* name;
    const char* sequence;
};
// This suite is instantiated without a function for the names, so gtest numbers its cases and the
// label appears only through this printer.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.label; }

class ResidueRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ResidueRangeTest, CutsRenumbersAndNames) {
    // Sixty residues whose codes repeat ACDEFGHIKL, with residue 12 a placeholder.
    const std::string codes = "ACDEFGHIKL";
    ProteinMolecule m("1abc_A", 'A');
    for (SizeType n = 1; n <= 60; ++n) {
        // Number 12 is skipped, so adding 13 creates the placeholder. Its X stands where the
        // repeating codes would have a C.
        if (n == 12) continue;
        ProteinResidue r(codes[(n - 1) % 10]);
        r.setResidueNumber(n);
        r.addAtom(atomAt("CA", static_cast<double>(n), 0, 0));
        m.addResidue(r, false);
    }
    const RangeCase& c = GetParam();
    m.subset(c.start, c.end);
    EXPECT_EQ(m.name(), c.name);
    EXPECT_EQ(m.sequence(), c.sequence);
    EXPECT_EQ(m.chain(), 'A');
    // After the cut the residues are numbered from 1 again, but x of each CA still holds the old
    // number. For the range 5 to 14, residue 1 must have x = 5 and residue 10 x = 14. The check on
    // the size passes over the placeholder, which has no CA to ask for.
    for (SizeType i = 1; i <= m.length(); ++i) {
        EXPECT_EQ(m.getResidue(i).getResidueNumber(), i);
        if (m.getResidue(i).size() == 1) {
            EXPECT_EQ(m.getResidue(i).getAtom("CA").getX(), static_cast<double>(c.start + i - 1));
        }
    }
}

// The cases below keep plain pointers into this string, so it has to stay unchanged and outlive
// them. Adding 1 to the pointer gives the sequence from residue 2 on.
const std::string c_sixty = "ACDEFGHIKLAXDEFGHIKLACDEFGHIKLACDEFGHIKLACDEFGHIKLACDEFGHIKL";

// A range that covers the whole chain after clipping leaves the name alone. Otherwise "_start-end"
// is added, with the end clipped to the length but the start as given, so 70 to 80 in a chain of
// 60 becomes "_70-60". A range without residues leaves an empty sequence and keeps the chain
// letter.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ResidueRangeTest,
    ::testing::Values(RangeCase{"wholeChainUnchanged", 1, 60, "1abc_A", c_sixty.c_str()},
                      RangeCase{"endClippedToWholeChain", 1, 1000, "1abc_A", c_sixty.c_str()},
                      RangeCase{"fromTwo", 2, 1000, "1abc_A_2-60", c_sixty.c_str() + 1},
                      RangeCase{"middle", 5, 14, "1abc_A_5-14", "FGHIKLAXDE"},
                      RangeCase{"placeholderKept", 12, 12, "1abc_A_12-12", "X"},
                      RangeCase{"startAfterEnd", 10, 5, "1abc_A_10-5", ""},
                      RangeCase{"startPastTheEnd", 70, 80, "1abc_A_70-60", ""}));

// The start is checked before the chain is touched, so a caller can catch the exception and go on
// with the same molecule.
TEST(ProteinMoleculeTest, RangeStartingAtZeroFailsAndChangesNothing) {
    ProteinMolecule m = threeAlanines();
    EXPECT_THROW(m.subset(0, 2), IllegalArgumentException);
    EXPECT_EQ(m.name(), "1abc_A");
    EXPECT_EQ(m.numAtoms(), 15u);
}

// The names are joined with one underscore each, however they were separated. The list is added
// even when no atom matches, as with OXT, so the name tells which cut was asked for and not what
// was found.
TEST(ProteinMoleculeTest, AtomCutAppendsTheListToTheName) {
    struct {
        const char* list;
        const char* name;
    } cases[] = {{"N, CA, C, O", "1abc_A_N_CA_C_O"},
                 {"N,CA,C,O", "1abc_A_N_CA_C_O"},
                 {"N  CA,, C", "1abc_A_N_CA_C"},
                 {"CA", "1abc_A_CA"},
                 {"OXT", "1abc_A_OXT"}};
    for (const auto& c : cases) {
        ProteinMolecule m = threeAlanines();
        m.subset(c.list, false);
        EXPECT_EQ(m.name(), c.name) << c.list;
    }
    ProteinMolecule m = threeAlanines();
    // For a whole chain an empty list means no cut: atoms and name both stay.
    m.subset("", false);
    EXPECT_EQ(m.name(), "1abc_A");
    EXPECT_EQ(m.numAtoms(), 15u);
}

TEST(ProteinMoleculeTest, RangeAndAtomCutGiveTheCombinedName) {
    ProteinMolecule m("1abc_A", 'A');
    for (SizeType n = 1; n <= 70; ++n) {
        ProteinResidue r = residueWith("ALA", n, c_fileOrder);
        r.setResidueNumber(n);
        m.addResidue(r, false);
    }
    // The range is cut first, and its part comes first in the name. 5 to 60 are 60 - 5 + 1 = 56
    // residues with 4 atoms each. The old residue 5 becomes residue 1, so its N still has x = 500.
    m.subset(5, 60, "N, CA, C, O", false);
    EXPECT_EQ(m.name(), "1abc_A_5-60_N_CA_C_O");
    EXPECT_EQ(m.length(), 56u);
    EXPECT_EQ(m.numAtoms(), 56u * 4);
    EXPECT_EQ(m.getResidue(1).getAtom("N").getX(), 500.0);
}

// residueWith uses the first letter of a name as the symbol, so C, CA and CB all match. The list
// goes into the name as it was typed, here in lower case.
TEST(ProteinMoleculeTest, AtomCutBySymbolPassesTheFlagOn) {
    ProteinMolecule m = threeAlanines();
    m.subset("c", true);
    EXPECT_EQ(m.name(), "1abc_A_c");
    EXPECT_EQ(atomNames(m.getResidue(1)), (std::vector<std::string>{"C", "CA", "CB"}));
}

TEST(ProteinMoleculeTest, ImportCoordsWritesInViewOrderUntilEitherEnds) {
    ProteinMolecule m = createProteinMolecule("model", "AG", "N, CA");
    const double values[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // CA sorts before N, so in residue 1 CA takes 1 to 3 and N takes 4 to 6. In residue 2 CA takes
    // 7 to 9, and nothing is left for N, which stays at the origin.
    m.importCoords(values, values + 9);  // 9 values for 12 coordinates: the rest keep theirs
    EXPECT_EQ(m.getResidue(1).getAtom("CA").getX(), 1.0);
    EXPECT_EQ(m.getResidue(1).getAtom("N").getZ(), 6.0);
    EXPECT_EQ(m.getResidue(2).getAtom("CA").getZ(), 9.0);
    EXPECT_EQ(m.getResidue(2).getAtom("N").getX(), 0.0);

    // Now there are 15 values for 12 coordinates, and the last three are ignored. Column 0 holds
    // zeros, so an iterator that ran along the rows instead of down column 1 would show up in the
    // result.
    Matrix<double> column(12 + 3, 2);
    for (SizeType r = 0; r < column.rows(); ++r) {
        column(r, 0) = 0;
        column(r, 1) = static_cast<double>(r) + 0.5;
    }
    m.importCoords(column.cbeginCol(1), column.cendCol(1));
    EXPECT_EQ(walk(m.cbeginCoord(), m.cendCoord()),
              (std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5}));
}

// A change of residue drops the side chain, here CB, because it belongs to the old kind; N, CA, C
// and O keep their place in the chain. Mutating to the code the residue already has leaves all
// five atoms. A name that is not recognised still counts as a change and leaves four.
TEST(ProteinMoleculeTest, MutateResidueKeepsTheBackboneAndReturnsTheOldResidue) {
    ProteinMolecule m = threeAlanines();
    const ProteinResidue old = m.mutateResidue(3, 'G');
    EXPECT_EQ(old.getID(), 'A');
    EXPECT_EQ(atomNames(old), (std::vector<std::string>{"C", "CA", "CB", "N", "O"}));
    const ProteinResidue& now = m.getResidue(3);
    EXPECT_EQ(now.getID(), 'G');
    EXPECT_EQ(now.getName(), "Gly");
    EXPECT_EQ(atomNames(now), (std::vector<std::string>{"C", "CA", "N", "O"}));
    EXPECT_EQ(now.getResidueNumber(), 3u);

    const ProteinResidue same = m.mutateResidue(1, 'A');
    EXPECT_EQ(same.size(), 5u);
    EXPECT_EQ(m.getResidue(1).size(), 5u);

    m.mutateResidue(2, String("HSD"));
    EXPECT_EQ(m.getResidue(2).getName(), "HSD");
    EXPECT_EQ(m.getResidue(2).getID(), 'X');
    EXPECT_EQ(m.getResidue(2).size(), 4u);
    EXPECT_THROW(m.mutateResidue(0, 'A'), IllegalArgumentException);
}

// The flag decides about residues beyond the end of the sequence: they stay when it is true and
// are cut off when it is false, which also adds the range "_1-2" to the name. A sequence longer
// than the chain adds no residues; its surplus letters are ignored, and with nothing cut the name
// stays.
TEST(ProteinMoleculeTest, MutateToSequenceCutsUnlessLongerIsAllowed) {
    ProteinMolecule kept = threeAlanines();
    kept.mutateToSequence("AG", true);
    EXPECT_EQ(kept.sequence(), "AGA");
    EXPECT_EQ(kept.name(), "1abc_A");

    ProteinMolecule cut = threeAlanines();
    cut.mutateToSequence("AG", false);
    EXPECT_EQ(cut.sequence(), "AG");
    EXPECT_EQ(cut.name(), "1abc_A_1-2");
    EXPECT_EQ(cut.getResidue(2).size(), 4u);

    ProteinMolecule longer = threeAlanines();
    longer.mutateToSequence("WAAKK", false);
    EXPECT_EQ(longer.sequence(), "WAA");
    EXPECT_EQ(longer.name(), "1abc_A");
}

// Two residues of four atoms make 2 * 4 * 3 = 24 coordinates, all zero until importCoords or a
// writable view fills them. No chain letter is set.
TEST(ProteinMoleculeTest, ModelFromSequenceHasTheListedAtomsAtTheOrigin) {
    const ProteinMolecule m = createProteinMolecule("model", "AG", "N, CA, C, O");
    EXPECT_EQ(m.name(), "model");
    EXPECT_EQ(m.chain(), '\0');
    ASSERT_EQ(m.length(), 2u);
    EXPECT_EQ(m.getResidue(1).getName(), "Ala");
    EXPECT_EQ(m.getResidue(2).getName(), "Gly");
    EXPECT_EQ(m.getResidue(2).getResidueNumber(), 2u);
    EXPECT_EQ(atomNames(m.getResidue(1)), (std::vector<std::string>{"C", "CA", "N", "O"}));
    EXPECT_EQ(walk(m.cbeginCoord(), m.cendCoord()), std::vector<double>(24, 0.0));
}

TEST(ProteinMoleculeTest, EqualityIgnoresNamesAndAtoms) {
    const ProteinMolecule a = threeAlanines("a");
    ProteinMolecule b = createProteinMolecule("b", "AAA", "CA");
    // A molecule made from a sequence has no chain letter. Without this line the two would differ
    // by the chain, which is part of the comparison.
    b.setChain('A');
    EXPECT_TRUE(a.equals(b));
    b.setChain('B');
    EXPECT_FALSE(a.equals(b));
    EXPECT_FALSE(a.equals(createProteinMolecule("a", "AAG", "")));
    EXPECT_FALSE(a.equals(ProteinResidue('A')));
}

// The count includes placeholders: one residue numbered 12 brings 11 of them along. Printing
// through a reference to the base class must give the same text.
TEST(ProteinMoleculeTest, PrintsNameAndResidueCount) {
    ProteinMolecule m("m");
    ProteinResidue r('A');
    r.setResidueNumber(12);
    m.addResidue(r, false);
    EXPECT_EQ(m.toString(), "m (12)");
    std::ostringstream o;
    o << static_cast<const Protein&>(m);
    EXPECT_EQ(o.str(), "m (12)");
}

// In contrast to Molecule, a name does not keep a protein from being empty, but a chain letter
// does, even without residues.
TEST(ProteinMoleculeTest, EmptyMeansNoResiduesAndNoChain) {
    EXPECT_TRUE(ProteinMolecule("named").empty());
    EXPECT_FALSE(ProteinMolecule("named", 'A').empty());
    EXPECT_FALSE(threeAlanines().empty());
}

TEST(ProteinMoleculeTest, AssignmentFromAnotherProteinClassIsRefused) {
    // A protein that has a sequence but is not a ProteinMolecule, so it offers no residues or
    // atoms that could be copied.
    class PlainProtein : public Protein {
    public:
        PlainProtein() : Protein("plain", "GG") {}
        using Protein::operator=;
    } plain;
    ProteinMolecule m = threeAlanines();
    Protein& asProtein = m;
    // Both virtual assignments, the one from Protein and the one from Copyable, must check the
    // real type of the source, and a refusal must leave the target as it was.
    EXPECT_THROW(asProtein = static_cast<const Protein&>(plain), ClassCastException);
    EXPECT_THROW(asProtein = static_cast<const Copyable&>(plain), ClassCastException);
    EXPECT_EQ(m.name(), "1abc_A");
    EXPECT_EQ(m.length(), 3u);
    const ProteinMolecule other = createProteinMolecule("other", "W", "CA");
    asProtein = static_cast<const Protein&>(other);
    EXPECT_EQ(m.name(), "other");
    EXPECT_EQ(m.sequence(), "W");
    EXPECT_EQ(m.numAtoms(), 1u);
}

TEST(ProteinMoleculeTest, ResetResidueNumbersCountsFromOne) {
    ProteinMolecule m = threeAlanines();
    // Writing through the iterator goes past the checks of addResidue, so number and position no
    // longer agree until resetResidueNumbers sets them again from the positions.
    m.begin()->setResidueNumber(42);
    (m.begin() + 2)->setResidueNumber(7);
    m.resetResidueNumbers();
    for (SizeType n = 1; n <= 3; ++n) EXPECT_EQ(m.getResidue(n).getResidueNumber(), n);
}

// Each residue has phi, psi and omega here, so writing 1 to 9 puts 4 into phi of residue 2 and 9
// into omega of residue 3. Unlike the coordinates, the angles do not depend on any atoms being
// present.
TEST(ProteinMoleculeTest, AngleViewWalksResidueAfterResidue) {
    ProteinMolecule m = createProteinMolecule("m", "AGS", "");
    double v = 1;
    for (auto it = m.beginAngle(); it != m.endAngle(); ++it) *it = v++;
    EXPECT_EQ(m.getResidue(2).getPhi(), 4.0);
    EXPECT_EQ(m.getResidue(3).getOmega(), 9.0);
    const ProteinMolecule& c = m;
    EXPECT_EQ(walk(c.cbeginAngle(), c.cendAngle()).size(), 9u);
    const ProteinMolecule empty("e");
    EXPECT_TRUE(empty.cbeginAngle() == empty.cendAngle());
}

}  // namespace
}  // namespace vexa
