// Atoms, molecules, residues and protein chains. The cuts and the coordinate extraction run
// once per structure of an ensemble, so they work on the residues in place (or move them)
// instead of copying whole molecules; what they leave behind is the same as a copy-and-cut.
#include "vexa/Molecular/Molecule.h"

#include <algorithm>
#include <cctype>

#include "vexa/Exception/Throwable.h"

namespace vexa {

namespace {

/// The pieces of an atom list: "N, CA, C, O", "N,CA,C,O" and "N CA C O" all give N, CA, C, O.
std::vector<RString> atomListPieces(const String& atoms) {
    return StringUtil::split<RString>(atoms, ", ", /*ch=*/true, /*repeats=*/false);
}

// The comparison ignores case, so "ca" in a list selects the atom CA. An empty list of pieces
// selects nothing, so callers that take an empty string to mean all atoms must test for it before
// they get here.
bool listed(const std::vector<RString>& pieces, const RString& key) {
    for (const RString& p : pieces) {
        if (StringUtil::equalIgnoreCase(p, key)) return true;
    }
    return false;
}

// Returns a reference into the atom itself, so it must be used before that atom is erased or
// moved. The subset methods compare it at once and keep no hold on it.
const String& selectionKey(const Atom& a, bool symbol) {
    return symbol ? a.getSymbol() : a.getID();
}

IllegalArgumentException residueOutOfOrder() {
    return IllegalArgumentException("residue num out of order", "", "");
}

}  // namespace

// ---------------------------------------------------------------------------------- Atom

Atom::Atom() = default;

Atom::Atom(String i) : id(std::move(i)) {}

Atom::~Atom() = default;

Atom& Atom::operator=(const Atom& a) {
    symbol = a.symbol;
    id = a.id;
    bonds = a.bonds;
    coords = a.coords;
    return *this;
}

// The coordinates are copied, so the source keeps its position while its strings and bonds are
// given away.
Atom& Atom::operator=(Atom&& a) noexcept {
    symbol = std::move(a.symbol);
    id = std::move(a.id);
    bonds = std::move(a.bonds);
    coords = a.coords;
    return *this;
}

bool Atom::equals(const relational::Equivalence& e) const {
    const Atom* a = dynamic_cast<const Atom*>(&e);
    // The bond counts are compared here so that the loop below can index both lists with one
    // counter.
    if (a == nullptr || !StringUtil::equal(symbol, a->symbol) || !StringUtil::equal(id, a->id) ||
        coords != a->coords || bonds.size() != a->bonds.size()) {
        return false;
    }
    // Bonds are compared pairwise in stored order, tag first. Two atoms with the same bonds added
    // in a different order are therefore unequal.
    for (SizeType i = 0; i < bonds.size(); ++i) {
        if (bonds[i].first != a->bonds[i].first || !bonds[i].second.equals(a->bonds[i].second)) {
            return false;
        }
    }
    return true;
}

Atom::IteratorPosition Atom::begin() { return coords.begin(); }
Atom::IteratorPosition Atom::end() { return coords.end(); }
Atom::const_IteratorPosition Atom::begin() const { return coords.begin(); }
Atom::const_IteratorPosition Atom::end() const { return coords.end(); }
Atom::const_IteratorPosition Atom::cend() const { return coords.cend(); }
Atom::const_IteratorPosition Atom::cbegin() const { return coords.cbegin(); }

void Atom::print(std::ostream& o) const { o << id; }

// A partner is recognised by equals, that is by its content and not by its address.
bool Atom::bondedTo(const Atom& a) const {
    for (const auto& b : bonds) {
        if (b.second.equals(a)) return true;
    }
    return false;
}

// Records the bond on this atom alone; for a bond seen from both ends the caller must also call it
// on the partner. Nothing checks for an existing bond, so a second call with the same atom adds a
// second entry.
void Atom::bondedTo(UInt tag, const Atom& a) { bonds.emplace_back(tag, a); }

// Removes the first matching bond and leaves later duplicates, so a bond that was added twice
// needs two calls. The result is false when no bond matched.
bool Atom::removeBondTo(const Atom& a) {
    for (auto it = bonds.begin(); it != bonds.end(); ++it) {
        if (it->second.equals(a)) {
            // The erase invalidates the iterator, which is why the method returns at once instead
            // of going on with the loop.
            bonds.erase(it);
            return true;
        }
    }
    return false;
}

// An atom placed exactly at the default point counts as unplaced here, so with no id, symbol or
// bonds it is empty.
bool Atom::empty() const {
    return id.empty() && symbol.empty() && bonds.empty() && coords == Point3D();
}

// ------------------------------------------------------------------------------ Molecule

Molecule::Molecule() = default;

Molecule::Molecule(const String& n) : name(n) {}

Molecule::~Molecule() = default;

bool Molecule::equals(const relational::Equivalence& e) const {
    const Molecule* m = dynamic_cast<const Molecule*>(&e);
    if (m == nullptr || !StringUtil::equal(name, m->name) || atoms.size() != m->atoms.size()) {
        return false;
    }
    // The sizes were found equal above, so b cannot run past its end while a is still inside its
    // own range. Both the key and the atom have to match at each step.
    for (auto a = atoms.begin(), b = m->atoms.begin(); a != atoms.end(); ++a, ++b) {
        if (!StringUtil::equal(a->first, b->first) || !a->second.equals(b->second)) return false;
    }
    return true;
}

Copyable& Molecule::operator=(const Copyable& c) { return operator=(copyableCast<Molecule>(c)); }

Molecule& Molecule::operator=(const Molecule& m) {
    if (this == &m) return *this;
    // Copy first, so that a failing copy leaves this molecule as it was.
    AtomMap copy(m.atoms);
    name = m.name;
    atoms.swap(copy);
    return *this;
}

Copyable& Molecule::operator=(Copyable&& c) {
    return operator=(std::move(copyableCast<Molecule>(c)));
}

Molecule& Molecule::operator=(Molecule&& m) {
    // Moving a string or a map onto itself may leave it in an unspecified state, so
    // self-assignment has to stop here.
    if (this == &m) return *this;
    name = std::move(m.name);
    atoms = std::move(m.atoms);
    return *this;
}

bool Molecule::empty() const { return name.empty() && atoms.empty(); }

void Molecule::setName(const String& n) { name = n; }

// Selects by symbol or by ID and rebuilds the map through addAtom. The new map is keyed by the
// atoms' present IDs, and an atom without an ID is dropped even when its symbol is listed.
void Molecule::subset(const String& list, bool symbol) {
    const std::vector<RString> pieces = atomListPieces(list);
    // The name is handed to the temporary because the assignment at the end overwrites this
    // molecule's name as well as its atoms.
    Molecule kept(name);
    for (const auto& entry : atoms) {
        if (listed(pieces, selectionKey(entry.second, symbol))) kept.addAtom(entry.second);
    }
    // Through the virtual assignment, so that a derived class sees the change.
    operator=(static_cast<const Molecule&>(kept));
}

void Molecule::print(std::ostream& o) const { o << name; }

Molecule::IteratorPosition Molecule::begin() { return atoms.begin(); }
Molecule::IteratorPosition Molecule::end() { return atoms.end(); }
Molecule::const_IteratorPosition Molecule::begin() const { return atoms.begin(); }
Molecule::const_IteratorPosition Molecule::end() const { return atoms.end(); }
Molecule::const_IteratorPosition Molecule::cend() const { return atoms.cend(); }
Molecule::const_IteratorPosition Molecule::cbegin() const { return atoms.cbegin(); }

Molecule::IteratorPositionCoord Molecule::beginCoord() {
    return IteratorPositionCoord(atoms.begin(), atoms.end());
}
// The end position is the pair in which the current atom and the end of the map coincide;
// beginCoord on a molecule without atoms builds that same pair.
Molecule::IteratorPositionCoord Molecule::endCoord() {
    return IteratorPositionCoord(atoms.end(), atoms.end());
}
Molecule::const_IteratorPositionCoord Molecule::beginCoord() const { return cbeginCoord(); }
Molecule::const_IteratorPositionCoord Molecule::endCoord() const { return cendCoord(); }
Molecule::const_IteratorPositionCoord Molecule::cendCoord() const {
    return const_IteratorPositionCoord(atoms.cend(), atoms.cend());
}
Molecule::const_IteratorPositionCoord Molecule::cbeginCoord() const {
    return const_IteratorPositionCoord(atoms.cbegin(), atoms.cend());
}

// The map key is the ID at the time of insertion. An atom already stored under that ID is kept and
// false is returned, as it is for an empty ID. Changing the ID of a stored atom later does not
// move it to another key.
bool Molecule::addAtom(const Atom& a) {
    if (a.getID().empty()) return false;
    return atoms.emplace(a.getID(), a).second;
}

// The caller's atom is renamed even when the insertion is then refused because the name is taken.
bool Molecule::addAtom(const String& atomName, Atom& a) {
    a.setID(atomName);
    return addAtom(a);
}

bool Molecule::removeAtom(String atomName) { return atoms.erase(atomName) != 0; }

bool Molecule::containsAtom(const String& atomName) const { return atoms.count(atomName) != 0; }

const Atom& Molecule::getAtom(const String& atomName) const {
    const auto it = atoms.find(atomName);
    if (it == atoms.end()) {
        throw IllegalArgumentException("No atom " + atomName + " in " + name, "", "");
    }
    return it->second;
}

// Goes through getAtom, so unlike std::map's operator[] an unknown name throws and does not insert
// an empty atom. The const_cast only takes off the const added in this line, as the molecule
// itself is not const here.
Atom& Molecule::operator[](const String& atomName) {
    return const_cast<Atom&>(static_cast<const Molecule&>(*this).getAtom(atomName));
}

const Atom& Molecule::operator[](const String& atomName) const { return getAtom(atomName); }

// ------------------------------------------------------------------------ ProteinResidue

constexpr SizeType ProteinResidue::c_noResidueNumber;

// The letter X marks an unspecified residue. storeResidue fills gaps with residues built this way,
// so they show up as X in sequence().
ProteinResidue::ProteinResidue() : ProteinResidue('X') {}

ProteinResidue::ProteinResidue(Char c)
    : Molecule(threeLetterProteinCode(c)),
      angles(3, 0.0),
      id(static_cast<Char>(std::toupper(static_cast<unsigned char>(c)))),
      resNum(c_noResidueNumber) {}

ProteinResidue::ProteinResidue(const String& n)
    : Molecule(n), angles(3, 0.0), id(singleLetterProteinCode(n)), resNum(c_noResidueNumber) {}

// Takes over the name and atoms of a plain molecule and derives the one-letter code from that
// name. The number stays unset, so addResidue will append the residue and number it.
ProteinResidue::ProteinResidue(const Molecule& m)
    : Molecule(m),
      angles(3, 0.0),
      id(singleLetterProteinCode(m.getName())),
      resNum(c_noResidueNumber) {}

ProteinResidue::~ProteinResidue() = default;

Copyable& ProteinResidue::operator=(const Copyable& c) {
    return operator=(copyableCast<ProteinResidue>(c));
}

ProteinResidue& ProteinResidue::operator=(const ProteinResidue& r) {
    if (this == &r) return *this;
    // Copied before the base part is assigned, so that a failure here leaves the residue
    // unchanged; the swap further down cannot fail.
    std::vector<double> a(r.angles);
    Molecule::operator=(r);
    angles.swap(a);
    id = r.id;
    resNum = r.resNum;
    return *this;
}

Copyable& ProteinResidue::operator=(Copyable&& c) {
    return operator=(std::move(copyableCast<ProteinResidue>(c)));
}

ProteinResidue& ProteinResidue::operator=(ProteinResidue&& r) {
    if (this == &r) return *this;
    // Moves the name and the atoms alone. The angles, id and number of r belong to the derived
    // class and are still intact for the lines below.
    Molecule::operator=(std::move(r));
    angles = std::move(r.angles);
    id = r.id;
    resNum = r.resNum;
    return *this;
}

bool ProteinResidue::empty() const { return Molecule::empty() && id == '\0' && angles.empty(); }

// Name and one-letter code must agree, so renaming a residue derives the code anew; setID does the
// same in the other direction.
void ProteinResidue::setName(const String& n) {
    Molecule::setName(n);
    id = singleLetterProteinCode(n);
}

void ProteinResidue::subset(const String& list, bool symbol) {
    const std::vector<RString> pieces = atomListPieces(list);
    // Erasing in place keeps the survivors in name order, as rebuilding the map would.
    for (auto it = atoms.begin(); it != atoms.end();) {
        if (listed(pieces, selectionKey(it->second, symbol))) {
            ++it;
        } else {
            // erase returns the position after the removed atom, so this branch must not advance
            // the iterator again or it would skip one.
            it = atoms.erase(it);
        }
    }
}

ProteinResidue::IteratorPositionAngle ProteinResidue::beginAngle() { return angles.begin(); }
ProteinResidue::IteratorPositionAngle ProteinResidue::endAngle() { return angles.end(); }
ProteinResidue::const_IteratorPositionAngle ProteinResidue::beginAngle() const {
    return angles.begin();
}
ProteinResidue::const_IteratorPositionAngle ProteinResidue::endAngle() const {
    return angles.end();
}
ProteinResidue::const_IteratorPositionAngle ProteinResidue::cendAngle() const {
    return angles.cend();
}
ProteinResidue::const_IteratorPositionAngle ProteinResidue::cbeginAngle() const {
    return angles.cbegin();
}

// Compares the one-letter code and the angles exactly. Atoms, coordinates, name and residue number
// play no part, and ProteinMolecule::equals inherits that through its call for each residue.
bool ProteinResidue::equals(const relational::Equivalence& e) const {
    const ProteinResidue* r = dynamic_cast<const ProteinResidue*>(&e);
    return r != nullptr && id == r->id && angles == r->angles;
}

void ProteinResidue::setID(Char c) {
    id = static_cast<Char>(std::toupper(static_cast<unsigned char>(c)));
    // Calls the base version on purpose: the setName of this class would derive id again from the
    // three-letter name and overwrite the letter just set.
    Molecule::setName(threeLetterProteinCode(c));
}

// k counts from 0 and lands behind the three leading slots. On a fresh residue, setChi(1, v) grows
// the list from 3 to 5 entries, leaves slot 3 at 0.0 and stores v in slot 4. The list is never
// shortened.
void ProteinResidue::setChi(SizeType k, Double v) {
    if (angles.size() < k + 4) angles.resize(k + 4, 0.0);
    angles[k + 3] = v;
}

// ----------------------------------------------------------------------- ProteinMolecule

ProteinMolecule::ProteinMolecule() : Protein(), chainID('\0') {}

ProteinMolecule::ProteinMolecule(const String& n) : Protein(n), chainID('\0') {}

ProteinMolecule::ProteinMolecule(const String& n, char c) : Protein(n), chainID(c) {}

ProteinMolecule::~ProteinMolecule() = default;

ProteinMolecule& ProteinMolecule::operator=(const ProteinMolecule& m) {
    if (this == &m) return *this;
    // The residues are copied first, so running out of memory in this copy leaves the chain as it
    // was.
    std::vector<ProteinResidue> copy(m.residues);
    Protein::operator=(m);
    residues.swap(copy);
    chainID = m.chainID;
    return *this;
}

ProteinMolecule& ProteinMolecule::operator=(ProteinMolecule&& m) noexcept {
    if (this == &m) return *this;
    // The qualified name calls the base version directly, without virtual dispatch. It takes the
    // Protein part of m, while the residues and the chain ID are still there to be taken below.
    Protein::operator=(std::move(m));
    residues = std::move(m.residues);
    chainID = m.chainID;
    return *this;
}

Protein& ProteinMolecule::operator=(const Protein& p) {
    // The cast selects the overload for ProteinMolecule; assigning p uncast would call this same
    // function again without end.
    return *this = copyableCast<ProteinMolecule>(p);
}

Protein& ProteinMolecule::operator=(Protein&& p) {
    return *this = std::move(copyableCast<ProteinMolecule>(p));
}

// Letter i, counted from 0, belongs to the residue at position i + 1; mutateToSequence relies on
// this.
String ProteinMolecule::sequence() const {
    String s;
    s.reserve(residues.size());
    for (const ProteinResidue& r : residues) s.push_back(r.getID());
    return s;
}

void ProteinMolecule::print(std::ostream& o) const {
    o << name() << " (" << residues.size() << ")";
}

// The chain ID and the residues in order decide; the name is not compared, so a renamed chain
// still equals its source.
bool ProteinMolecule::equals(const relational::Equivalence& e) const {
    const ProteinMolecule* m = dynamic_cast<const ProteinMolecule*>(&e);
    if (m == nullptr || chainID != m->chainID || residues.size() != m->residues.size()) {
        return false;
    }
    for (SizeType i = 0; i < residues.size(); ++i) {
        if (!residues[i].equals(m->residues[i])) return false;
    }
    return true;
}

void ProteinMolecule::setName(const String& n) { Protein::setName(n); }

void ProteinMolecule::setName(String&& n) { Protein::setName(std::move(n)); }

ProteinMolecule::IteratorPosition ProteinMolecule::begin() { return residues.begin(); }
ProteinMolecule::IteratorPosition ProteinMolecule::end() { return residues.end(); }
ProteinMolecule::const_IteratorPosition ProteinMolecule::begin() const { return residues.begin(); }
ProteinMolecule::const_IteratorPosition ProteinMolecule::end() const { return residues.end(); }
ProteinMolecule::const_IteratorPosition ProteinMolecule::cend() const { return residues.cend(); }
ProteinMolecule::const_IteratorPosition ProteinMolecule::cbegin() const {
    return residues.cbegin();
}

ProteinMolecule::IteratorPositionAngle ProteinMolecule::beginAngle() {
    return IteratorPositionAngle(residues.begin(), residues.end());
}
ProteinMolecule::IteratorPositionAngle ProteinMolecule::endAngle() {
    return IteratorPositionAngle(residues.end(), residues.end());
}
ProteinMolecule::const_IteratorPositionAngle ProteinMolecule::beginAngle() const {
    return cbeginAngle();
}
ProteinMolecule::const_IteratorPositionAngle ProteinMolecule::endAngle() const {
    return cendAngle();
}
ProteinMolecule::const_IteratorPositionAngle ProteinMolecule::cendAngle() const {
    return const_IteratorPositionAngle(residues.cend(), residues.cend());
}
ProteinMolecule::const_IteratorPositionAngle ProteinMolecule::cbeginAngle() const {
    return const_IteratorPositionAngle(residues.cbegin(), residues.cend());
}

ProteinMolecule::IteratorPositionCoord ProteinMolecule::beginCoord() {
    return IteratorPositionCoord(residues.begin(), residues.end());
}
ProteinMolecule::IteratorPositionCoord ProteinMolecule::endCoord() {
    return IteratorPositionCoord(residues.end(), residues.end());
}
ProteinMolecule::const_IteratorPositionCoord ProteinMolecule::beginCoord() const {
    return cbeginCoord();
}
ProteinMolecule::const_IteratorPositionCoord ProteinMolecule::endCoord() const {
    return cendCoord();
}
ProteinMolecule::const_IteratorPositionCoord ProteinMolecule::cendCoord() const {
    return const_IteratorPositionCoord(residues.cend(), residues.cend());
}
ProteinMolecule::const_IteratorPositionCoord ProteinMolecule::cbeginCoord() const {
    return const_IteratorPositionCoord(residues.cbegin(), residues.cend());
}

// On an empty chain the range is 1 to 0, which gives a matrix of 0 rows and 3 columns and no
// exception.
Matrix<double> ProteinMolecule::extractData() const { return extractData(1, residues.size(), ""); }

Matrix<double> ProteinMolecule::extractData(UWord start, UWord end) const {
    return extractData(start, end, "");
}

Matrix<double> ProteinMolecule::extractData(const String& res) const {
    return extractData(1, residues.size(), res);
}

Matrix<double> ProteinMolecule::extractData(UWord start, UWord end, const String& res) const {
    // Reads the kept atoms where they are: the same rows, in the same order, as cutting a
    // copy with subset(start, end) and subset(res, false) and walking its coordinate view.
    const SizeType last = std::min<SizeType>(end, residues.size());
    // Positions count from 1. With start 0 the index i - 1 below would wrap around to a huge
    // value.
    if (start == 0) throw IllegalArgumentException("", "", "");
    const bool allAtoms = res.empty();
    const std::vector<RString> pieces = allAtoms ? std::vector<RString>() : atomListPieces(res);
    // The first pass counts the kept atoms so that the matrix is allocated once at its final size.
    // The second pass must apply the very same test, or the writes would stop short of the
    // matrix's end or run past it.
    SizeType kept = 0;
    for (SizeType i = start; i <= last; ++i) {
        for (const auto& entry : residues[i - 1]) {
            if (allAtoms || listed(pieces, entry.first)) ++kept;
        }
    }
    Matrix<double> m(kept, 3);
    double* out = m.getData();
    for (SizeType i = start; i <= last; ++i) {
        for (const auto& entry : residues[i - 1]) {
            if (allAtoms || listed(pieces, entry.first)) {
                // Each atom fills one row, and std::copy returns the start of the next. Within a
                // residue the rows follow the order of the atom map, not the order of the names in
                // res.
                out = std::copy(entry.second.begin(), entry.second.end(), out);
            }
        }
    }
    return m;
}

bool ProteinMolecule::empty() const { return residues.empty() && chainID == '\0'; }

// n is the position counted from 1, not the stored residue number. Position 0 throws
// IllegalArgumentException, while one past the end throws std::out_of_range from at().
const ProteinResidue& ProteinMolecule::getResidue(SizeType n) const {
    if (n == 0) throw IllegalArgumentException("", "", "");
    return residues.at(n - 1);
}

ProteinResidue& ProteinMolecule::residueAt(SizeType n) {
    return const_cast<ProteinResidue&>(static_cast<const ProteinMolecule&>(*this).getResidue(n));
}

// Places a residue by its number so that number n sits at index n - 1. In a chain of 5, an
// unnumbered residue is appended as 6, number 3 replaces the third or throws without replace,
// number 6 is appended, and number 9 first gets placeholders 6, 7 and 8. One template serves both
// the copying and the moving addResidue.
template <class R>
void ProteinMolecule::storeResidue(R&& r, bool replace) {
    const SizeType k = residues.size();
    // Read before r is forwarded, since a moved-from residue should not be asked for its number.
    const SizeType n = r.getResidueNumber();
    if (n == ProteinResidue::c_noResidueNumber) {
        residues.push_back(std::forward<R>(r));
        residues.back().setResidueNumber(k + 1);
        return;
    }
    // Residue 0 has no place, not even one to replace.
    if (n == 0 || (n <= k && !replace)) throw residueOutOfOrder();
    if (n <= k) {
        residues[n - 1] = std::forward<R>(r);
        return;
    }
    // The next number in sequence leaves no gap, so it needs neither placeholders nor the rollback
    // below.
    if (n == k + 1) {
        residues.push_back(std::forward<R>(r));
        return;
    }
    // Room for the placeholders first: an absurd number fails here, before anything changes,
    // instead of filling memory one placeholder at a time.
    if (n > residues.capacity()) residues.reserve(std::max(n, 2 * residues.capacity()));
    // Copying the residue or building a placeholder can still throw after some placeholders have
    // been added, and a chain must not be left with a tail of them.
    try {
        for (SizeType i = k + 1; i < n; ++i) {
            residues.emplace_back();
            residues.back().setResidueNumber(i);
        }
        residues.push_back(std::forward<R>(r));
    } catch (...) {
        // Cuts back to the k residues that were there at the start, then passes the exception on.
        residues.erase(residues.begin() + static_cast<std::ptrdiff_t>(k), residues.end());
        throw;
    }
}

void ProteinMolecule::addResidue(const ProteinResidue& r, bool replace) {
    storeResidue(r, replace);
}

// r is moved from when it is stored. If its number is refused, the exception comes before any move
// and the caller's residue is untouched.
void ProteinMolecule::addResidue(ProteinResidue&& r, bool replace) {
    storeResidue(std::move(r), replace);
}

void ProteinMolecule::resetResidueNumbers() {
    for (SizeType i = 0; i < residues.size(); ++i) residues[i].setResidueNumber(i + 1);
}

SizeType ProteinMolecule::numAtoms() const {
    SizeType n = 0;
    for (const ProteinResidue& r : residues) n += r.size();
    return n;
}

// Keeps positions start to end, both included, and renumbers them from 1. subset(3, 6) on a chain
// A of 10 residues leaves four, numbered 1 to 4, under the name A_3-6. An end beyond the chain is
// clipped first; if start then lies after end, the chain becomes empty but is still renamed.
void ProteinMolecule::subset(SizeType start, SizeType end) {
    const SizeType len = residues.size();
    if (end > len) end = len;
    // A range that covers the whole chain changes nothing, so the name gets no suffix and the
    // residue numbers stay as they are.
    if (start == 1 && end == len) return;
    if (start == 0) throw IllegalArgumentException("", "", "");
    // Built before any residue is moved, because composing the name may fail and the chain must
    // still be whole then. The chain ID is passed on, since the final assignment replaces it too.
    ProteinMolecule cut(
        name() + "_" + StringUtil::toString(start) + "-" + StringUtil::toString(end), chainID);
    if (start <= end) {
        // Nothing below can fail, so the residues may be moved rather than copied.
        cut.residues.reserve(end - start + 1);
        for (SizeType i = start; i <= end; ++i) {
            cut.residues.push_back(std::move(residues[i - 1]));
            cut.residues.back().setResidueNumber(i - start + 1);
        }
    }
    *this = std::move(cut);
}

// Residues that lose all their atoms stay in the chain, so positions and the sequence do not
// change. An empty list keeps every atom, the same meaning it has in extractData.
void ProteinMolecule::subset(const String& atoms, bool symbol) {
    if (atoms.empty()) return;
    // Turns the list into a name suffix: "N, CA, C, O" becomes "N_ CA_ C_ O", then "N__CA__C__O",
    // and the loop shrinks the double underscores to give "N_CA_C_O".
    String suffix = StringUtil::replace(atoms, ",", "_");
    suffix = StringUtil::replace(suffix, " ", "_");
    while (suffix.contains("__")) suffix = StringUtil::replace(suffix, "__", "_");
    setName(name() + "_" + suffix);
    for (ProteinResidue& r : residues) r.subset(atoms, symbol);
}

void ProteinMolecule::subset(SizeType start, SizeType end, const String& atoms, bool symbol) {
    // Cutting the residues first spares the atom filter the ones that go anyway, and sets the
    // order of the suffixes: chain A of 10 residues cut to 3, 6 and CA is named A_3-6_CA.
    subset(start, end);
    subset(atoms, symbol);
}

// Keeps the atoms N, CA, C and O, drops the rest of the residue and gives it the new letter and
// matching name. The residue as it was is returned, so a caller can put it back with addResidue
// and replace set, provided its number still equals its position.
ProteinResidue ProteinMolecule::mutateResidue(SizeType n, Char c) {
    ProteinResidue& r = residueAt(n);
    // Copied before the cut, because the removed atoms cannot be recovered from r afterwards.
    ProteinResidue before(r);
    if (c == r.getID()) return before;
    r.subset("N, CA, C, O", false);
    r.setID(c);
    return before;
}

ProteinResidue ProteinMolecule::mutateResidue(SizeType n, String resName) {
    ProteinResidue& r = residueAt(n);
    ProteinResidue before(r);
    if (StringUtil::equal(r.getName(), resName)) return before;
    r.subset("N, CA, C, O", false);
    // Sets the name as given and derives the one-letter code from it, where the overload for a
    // letter works the other way round.
    r.setName(resName);
    return before;
}

// Chain ACDE with target AG has 2 positions in common: with longer false it is cut to 2 residues
// and becomes AG, with longer true it becomes AGDE. Letters of the target beyond the chain's end
// are ignored, so the chain does not grow.
void ProteinMolecule::mutateToSequence(String target, bool longer) {
    // Taken before the cut. The cut keeps the residues from position 1 on in order, so the first
    // letters still match their positions.
    const String s = sequence();
    const SizeType common = std::min(target.size(), s.size());
    if (!longer && common < residues.size()) subset(1, common);
    for (SizeType i = 0; i < common; ++i) {
        if (s[i] != target[i]) mutateResidue(i + 1, target[i]);
    }
}

// Builds one residue per letter of seq, each with the atoms named in r. These atoms have an ID but
// no symbol, and their coordinates are the default ones, so a later selection has to go by ID. A
// name repeated in r is added once, as addAtom refuses the second.
ProteinMolecule createProteinMolecule(const String& name, const String& seq, const String& r) {
    ProteinMolecule m(name);
    const std::vector<RString> pieces = atomListPieces(r);
    for (const char c : seq) {
        ProteinResidue residue(c);
        for (const RString& p : pieces) residue.addAtom(Atom(p));
        // The new residue has no number yet, so it is appended and numbered by its place in seq,
        // starting at 1.
        m.addResidue(std::move(residue), false);
    }
    return m;
}

}  // namespace vexa
