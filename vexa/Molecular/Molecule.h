// The molecular model: atoms, molecules as sets of atoms keyed by name, amino-acid residues,
// and protein chains as dense, numbered runs of residues. Every walk over a molecule visits
// its atoms in byte order of their names, so that the backbone of a residue always comes out
// as C, CA, N, O whatever the order of the input file; the coordinate views built on this
// walk turn a structure into the flat x, y, z sequence that superposition and PCA consume.
#ifndef VEXA_MOLECULAR_MOLECULE_H
#define VEXA_MOLECULAR_MOLECULE_H

#include <cstddef>
#include <iterator>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vexa/AbstractData/Comparable.h"
#include "vexa/InputOutput/Printable.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Math/Point.h"
#include "vexa/Molecular/Protein.h"
#include "vexa/Util/Cloneable.h"
#include "vexa/Util/RString.h"

namespace vexa {

// ---------------------------------------------------------------------------------- Atom

class Atom : public virtual relational::Equivalence, public virtual Printable {
public:
    typedef Point3D::IteratorPosition IteratorPosition;
    typedef Point3D::const_IteratorPosition const_IteratorPosition;
    /// Bonded partners, each with a tag of the caller's choosing (a bond order, a type).
    typedef std::vector<std::pair<UInt, Atom>> BondList;

    Atom();
    /// An atom named `id` at the origin, without symbol or bonds.
    explicit Atom(String id);
    Atom(const Atom&) = default;
    Atom(Atom&&) noexcept = default;
    ~Atom() override;
    Atom& operator=(const Atom& a);
    Atom& operator=(Atom&& a) noexcept;

    /// True only for an Atom with equal symbol, id and bonds and exactly equal coordinates.
    bool equals(const relational::Equivalence& e) const override;
    /// The coordinates x, y, z.
    virtual IteratorPosition begin();
    virtual IteratorPosition end();
    virtual const_IteratorPosition begin() const;
    virtual const_IteratorPosition end() const;
    virtual const_IteratorPosition cend() const;
    virtual const_IteratorPosition cbegin() const;
    /// Writes the id only.
    void print(std::ostream& o) const override;

    const String& getSymbol() const { return symbol; }
    void setSymbol(const String& s) { symbol = s; }
    const String& getID() const { return id; }
    /// Renaming an atom that a molecule holds would break the molecule's key; rename copies.
    void setID(const String& i) { id = i; }
    Double getX() const { return coords[0]; }
    Double getY() const { return coords[1]; }
    Double getZ() const { return coords[2]; }
    void setX(Double v) { coords[0] = v; }
    void setY(Double v) { coords[1] = v; }
    void setZ(Double v) { coords[2] = v; }
    const Point3D& getCoords() const { return coords; }
    void setCoords(const Point3D& p) { coords = p; }

    const BondList& bondedTo() const { return bonds; }
    /// Whether some bond leads to an atom equal to `a`.
    bool bondedTo(const Atom& a) const;
    /// Adds a bond to a copy of `a` with the tag `tag`.
    void bondedTo(UInt tag, const Atom& a);
    /// Removes the first bond to an atom equal to `a`; false when there is none.
    bool removeBondTo(const Atom& a);
    /// True for an atom equal to a default one: no name, no symbol, no bonds, at the origin.
    bool empty() const;

private:
    String symbol;
    String id;
    BondList bonds;
    Point3D coords;
};

// ------------------------------------------------------------------------------ Molecule

class Molecule : public virtual relational::Equivalence,
                 public virtual Printable,
                 public virtual Copyable {
public:
    /// Atoms by name; names compare as plain byte strings, so "C" < "CA" < "N" < "O".
    typedef std::map<RString, Atom, std::less<std::string>> AtomMap;
    typedef AtomMap::iterator IteratorPosition;
    typedef AtomMap::const_iterator const_IteratorPosition;

    /// The coordinates of a run of atoms as one flat sequence: x, y, z of the atom at
    /// `begin`, then of the next atom, and so on. Any change to the atom map invalidates it.
    template <class V, class It>
    class MolCoordIteratorPosition {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef std::remove_const_t<V> value_type;
        typedef std::ptrdiff_t difference_type;
        typedef V* pointer;
        typedef V& reference;

        MolCoordIteratorPosition() = default;
        MolCoordIteratorPosition(It b, It e) : begin(b), end(e), dfl(false) {
            if (begin != end) pointAtAtom();
        }
        MolCoordIteratorPosition(const MolCoordIteratorPosition&) = default;
        MolCoordIteratorPosition(MolCoordIteratorPosition&&) noexcept = default;
        MolCoordIteratorPosition& operator=(const MolCoordIteratorPosition&) = default;
        MolCoordIteratorPosition& operator=(MolCoordIteratorPosition&&) noexcept = default;
        virtual ~MolCoordIteratorPosition() = default;

        MolCoordIteratorPosition& operator++() {
            if (begin == end) return *this;
            if (++pos != endPos) return *this;
            if (++begin != end) {
                pointAtAtom();
            } else {
                pos = nullptr;
                endPos = nullptr;
            }
            return *this;
        }
        MolCoordIteratorPosition operator++(int) {
            MolCoordIteratorPosition old(*this);
            ++*this;
            return old;
        }
        reference operator*() const { return *pos; }
        pointer operator->() const { return pos; }
        bool operator==(const MolCoordIteratorPosition& o) const {
            // A default position holds no map positions that could be compared.
            if (dfl || o.dfl) return dfl && o.dfl;
            return pos == o.pos && endPos == o.endPos && begin == o.begin && end == o.end;
        }
        bool operator!=(const MolCoordIteratorPosition& o) const { return !(*this == o); }

    private:
        void pointAtAtom() {
            pos = begin->second.begin();
            endPos = begin->second.end();
        }

        It begin{};
        It end{};
        V* pos = nullptr;
        V* endPos = nullptr;
        bool dfl = true;
    };

    typedef MolCoordIteratorPosition<double, IteratorPosition> IteratorPositionCoord;
    typedef MolCoordIteratorPosition<double const, const_IteratorPosition>
        const_IteratorPositionCoord;

    Molecule();
    explicit Molecule(const String& name);
    Molecule(const Molecule&) = default;
    Molecule(Molecule&&) noexcept = default;
    ~Molecule() override;

    /// True only for a Molecule with an equal name and equal atoms under the same names.
    bool equals(const relational::Equivalence& e) const override;
    /// Accepts a Molecule or a class derived from it; anything else raises ClassCastException.
    Copyable& operator=(const Copyable& c) override;
    virtual Molecule& operator=(const Molecule& m);
    Copyable& operator=(Copyable&& c) override;
    virtual Molecule& operator=(Molecule&& m);
    /// No name and no atoms.
    virtual bool empty() const;
    virtual void setName(const String& n);
    /// Keeps only the atoms listed in `atoms` (names, or element symbols when `symbol`),
    /// split at commas and blanks and matched ignoring case. The name is kept.
    virtual void subset(const String& atoms, bool symbol);
    /// Writes the name only.
    void print(std::ostream& o) const override;
    virtual IteratorPosition begin();
    virtual IteratorPosition end();
    virtual const_IteratorPosition begin() const;
    virtual const_IteratorPosition end() const;
    virtual const_IteratorPosition cend() const;
    virtual const_IteratorPosition cbegin() const;
    virtual IteratorPositionCoord beginCoord();
    virtual IteratorPositionCoord endCoord();
    virtual const_IteratorPositionCoord beginCoord() const;
    virtual const_IteratorPositionCoord endCoord() const;
    virtual const_IteratorPositionCoord cendCoord() const;
    virtual const_IteratorPositionCoord cbeginCoord() const;

    const String& getName() const { return name; }
    /// Stores a copy of `a` under its id. False, and nothing stored, when the id is empty or
    /// already taken; the atom held first keeps its place and coordinates.
    bool addAtom(const Atom& a);
    /// Renames `a` to `name` and stores a copy of it as addAtom does.
    bool addAtom(const String& name, Atom& a);
    /// Removes the atom named `name`; false when there is none.
    bool removeAtom(String name);
    bool containsAtom(const String& name) const;
    /// The atom named `name`; IllegalArgumentException naming it when there is none.
    const Atom& getAtom(const String& name) const;
    /// As getAtom. Do not rename the atom through the reference: its name is its key.
    Atom& operator[](const String& name);
    const Atom& operator[](const String& name) const;
    SizeType size() const { return atoms.size(); }
    void clearAtoms() { atoms.clear(); }

protected:
    String name;
    AtomMap atoms;
};

// ------------------------------------------------------------------------ ProteinResidue

/// One amino acid of a chain: its atoms, its one-letter code ('X' when unknown), its residue
/// number and its dihedral angles (phi, psi, omega, then chi k at position k + 3). The name
/// is the residue name as read (ALA, HSD) or the capitalised code ("Ala") when made from a
/// one-letter code; setName and setID keep name and code in step.
class ProteinResidue : public virtual Molecule, public virtual relational::Equivalence {
public:
    typedef std::vector<double>::iterator IteratorPositionAngle;
    typedef std::vector<double>::const_iterator const_IteratorPositionAngle;
    /// The residue number of a residue that has not been numbered yet.
    static constexpr SizeType c_noResidueNumber = std::numeric_limits<SizeType>::max();

    /// The unknown residue 'X' ("Xaa").
    ProteinResidue();
    explicit ProteinResidue(Char c);
    explicit ProteinResidue(const String& name);
    /// The molecule's name and atoms, the code of its name, no number.
    explicit ProteinResidue(const Molecule& m);
    ProteinResidue(const ProteinResidue&) = default;
    ProteinResidue(ProteinResidue&&) noexcept = default;
    ~ProteinResidue() override;

    // Assigning a plain Molecule changes the name and atoms only.
    using Molecule::operator=;
    /// Accepts only a ProteinResidue; anything else raises ClassCastException.
    Copyable& operator=(const Copyable& c) override;
    virtual ProteinResidue& operator=(const ProteinResidue& r);
    Copyable& operator=(Copyable&& c) override;
    virtual ProteinResidue& operator=(ProteinResidue&& r);
    /// No name, no atoms, code 0 and no angles; a default residue is not empty.
    bool empty() const override;
    /// The name as given, and the code that singleLetterProteinCode gives for it.
    void setName(const String& n) override;
    /// Keeps the listed atoms as Molecule::subset does; name, code, number and angles stay.
    void subset(const String& atoms, bool symbol) override;
    virtual IteratorPositionAngle beginAngle();
    virtual IteratorPositionAngle endAngle();
    virtual const_IteratorPositionAngle beginAngle() const;
    virtual const_IteratorPositionAngle endAngle() const;
    virtual const_IteratorPositionAngle cendAngle() const;
    virtual const_IteratorPositionAngle cbeginAngle() const;
    /// True only for a ProteinResidue with the same code and exactly equal angles; names,
    /// atoms and numbers take no part.
    bool equals(const relational::Equivalence& e) const override;

    Char getID() const { return id; }
    /// The code upper-cased, and the name threeLetterProteinCode gives for it.
    void setID(Char c);
    SizeType getResidueNumber() const { return resNum; }
    void setResidueNumber(SizeType n) { resNum = n; }
    /// Grows the angle list with 0.0 as far as needed and sets chi `k` (position k + 3).
    void setChi(SizeType k, Double v);
    /// std::out_of_range when chi `k` was never set.
    Double getChi(SizeType k) const { return angles.at(k + 3); }
    Double getPhi() const { return angles.at(0); }
    Double getPsi() const { return angles.at(1); }
    Double getOmega() const { return angles.at(2); }
    void setPhi(Double v) { angles.at(0) = v; }
    void setPsi(Double v) { angles.at(1) = v; }
    void setOmega(Double v) { angles.at(2) = v; }
    const std::vector<double>& getAngleData() const { return angles; }

private:
    std::vector<double> angles;
    Char id;
    SizeType resNum;
};

// ----------------------------------------------------------------------- ProteinMolecule

/// One protein chain: residues numbered from 1 without gaps (a gap in the input is filled
/// with placeholder residues 'X' without atoms) and a chain identifier (code 0 when none).
/// The name is the Protein name; the sequence is always that of the residues.
class ProteinMolecule : public Protein,
                        public virtual relational::Equivalence,
                        public virtual Printable {
public:
    typedef std::vector<ProteinResidue>::iterator IteratorPosition;
    typedef std::vector<ProteinResidue>::const_iterator const_IteratorPosition;

    /// The values of all residues as one flat sequence: for each residue in order, the values
    /// of its range `Values` (its coordinates, or its angles) from first to last. Residues whose
    /// range is empty contribute nothing. Any change to the molecule invalidates it.
    ///
    /// Positions inside a residue are compared only when both walks stand at the same
    /// residue, and not at all once the residues are used up, so that every finished walk
    /// equals the end of the view, whether it started empty or not.
    template <class V, class ResIt, class InnerIt, class Values>
    class ResidueFlatIteratorPosition {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef std::remove_const_t<V> value_type;
        typedef std::ptrdiff_t difference_type;
        typedef V* pointer;
        typedef V& reference;

        ResidueFlatIteratorPosition() = default;
        ResidueFlatIteratorPosition(ResIt b, ResIt e) : begin(b), end(e) {
            if (begin == end) return;
            pos = Values::first(*begin);
            posEnd = Values::last(*begin);
            skipEmptyResidues();
        }
        ResidueFlatIteratorPosition(const ResidueFlatIteratorPosition&) = default;
        ResidueFlatIteratorPosition(ResidueFlatIteratorPosition&&) noexcept = default;
        ResidueFlatIteratorPosition& operator=(const ResidueFlatIteratorPosition&) = default;
        ResidueFlatIteratorPosition& operator=(ResidueFlatIteratorPosition&&) noexcept = default;
        virtual ~ResidueFlatIteratorPosition() = default;

        ResidueFlatIteratorPosition& operator++() {
            if (begin == end) return *this;
            ++pos;
            skipEmptyResidues();
            return *this;
        }
        ResidueFlatIteratorPosition operator++(int) {
            ResidueFlatIteratorPosition old(*this);
            ++*this;
            return old;
        }
        reference operator*() const { return *pos; }
        pointer operator->() const { return &*pos; }
        bool operator==(const ResidueFlatIteratorPosition& o) const {
            return begin == o.begin && end == o.end && (begin == end || pos == o.pos);
        }
        bool operator!=(const ResidueFlatIteratorPosition& o) const { return !(*this == o); }

    private:
        void skipEmptyResidues() {
            while (pos == posEnd) {
                if (++begin == end) {
                    pos = InnerIt();
                    posEnd = InnerIt();
                    return;
                }
                pos = Values::first(*begin);
                posEnd = Values::last(*begin);
            }
        }

        ResIt begin{};
        ResIt end{};
        InnerIt pos{};
        InnerIt posEnd{};
    };

    /// The coordinate range of a residue, for ResidueFlatIteratorPosition.
    struct CoordsOfResidue {
        template <class R>
        static auto first(R& r) {
            return r.beginCoord();
        }
        template <class R>
        static auto last(R& r) {
            return r.endCoord();
        }
    };
    /// The angle range of a residue, for ResidueFlatIteratorPosition.
    struct AnglesOfResidue {
        template <class R>
        static auto first(R& r) {
            return r.beginAngle();
        }
        template <class R>
        static auto last(R& r) {
            return r.endAngle();
        }
    };

    typedef ResidueFlatIteratorPosition<double, IteratorPosition, Molecule::IteratorPositionCoord,
                                        CoordsOfResidue>
        IteratorPositionCoord;
    typedef ResidueFlatIteratorPosition<double const, const_IteratorPosition,
                                        Molecule::const_IteratorPositionCoord, CoordsOfResidue>
        const_IteratorPositionCoord;
    typedef ResidueFlatIteratorPosition<double, IteratorPosition,
                                        ProteinResidue::IteratorPositionAngle, AnglesOfResidue>
        IteratorPositionAngle;
    typedef ResidueFlatIteratorPosition<double const, const_IteratorPosition,
                                        ProteinResidue::const_IteratorPositionAngle,
                                        AnglesOfResidue>
        const_IteratorPositionAngle;

    ProteinMolecule();
    explicit ProteinMolecule(const String& name);
    ProteinMolecule(const String& name, char c);
    ProteinMolecule(const ProteinMolecule&) = default;
    ProteinMolecule(ProteinMolecule&&) noexcept = default;
    ~ProteinMolecule() override;

    // The Copyable assignments of Protein, which end in the Protein assignments below.
    using Protein::operator=;
    ProteinMolecule& operator=(const ProteinMolecule& m);
    ProteinMolecule& operator=(ProteinMolecule&& m) noexcept;
    /// Accepts only a ProteinMolecule; anything else raises ClassCastException.
    Protein& operator=(const Protein& p) override;
    Protein& operator=(Protein&& p) override;
    /// The residues' codes in residue order, placeholders as 'X'.
    String sequence() const override;
    /// Writes the name, " (", the residue count and ")".
    void print(std::ostream& o) const override;
    /// True only for a ProteinMolecule with the same chain and equal residues position by
    /// position (codes and angles); names and atoms take no part.
    bool equals(const relational::Equivalence& e) const override;
    void setName(const String& n) override;
    void setName(String&& n) override;
    virtual IteratorPosition begin();
    virtual IteratorPosition end();
    virtual const_IteratorPosition begin() const;
    virtual const_IteratorPosition end() const;
    virtual const_IteratorPosition cend() const;
    virtual const_IteratorPosition cbegin() const;
    virtual IteratorPositionAngle beginAngle();
    virtual IteratorPositionAngle endAngle();
    virtual const_IteratorPositionAngle beginAngle() const;
    virtual const_IteratorPositionAngle endAngle() const;
    virtual const_IteratorPositionAngle cendAngle() const;
    virtual const_IteratorPositionAngle cbeginAngle() const;
    virtual IteratorPositionCoord beginCoord();
    virtual IteratorPositionCoord endCoord();
    virtual const_IteratorPositionCoord beginCoord() const;
    virtual const_IteratorPositionCoord endCoord() const;
    virtual const_IteratorPositionCoord cendCoord() const;
    virtual const_IteratorPositionCoord cbeginCoord() const;
    /// extractData(1, length(), "").
    virtual Matrix<double> extractData() const;
    /// extractData(start, end, "").
    virtual Matrix<double> extractData(UWord start, UWord end) const;
    /// extractData(1, length(), res).
    virtual Matrix<double> extractData(const String& res) const;
    /// The coordinates of residues `start` to `end` (inclusive, `end` clipped to length())
    /// and, unless `res` is empty, of the atoms it lists: one row x, y, z per atom in the
    /// order of the coordinate view. The molecule is not changed. `start` 0 raises
    /// IllegalArgumentException.
    virtual Matrix<double> extractData(UWord start, UWord end, const String& res) const;

    /// No residues and chain code 0.
    bool empty() const;
    void setChain(Char c) { chainID = c; }
    Char chain() const { return chainID; }
    /// Residue number `n`, counted from 1: IllegalArgumentException for 0,
    /// std::out_of_range past the last residue.
    const ProteinResidue& getResidue(SizeType n) const;
    /// Stores a copy of `r` under its number; an unnumbered residue becomes the next one, and
    /// a number beyond the next is reached with placeholders. A number already held (0
    /// included) raises IllegalArgumentException "residue num out of order" unless `replace`,
    /// which overwrites that residue; residue 0 is refused even then.
    void addResidue(const ProteinResidue& r, bool replace);
    /// As the copying form, taking `r` over instead of copying it.
    void addResidue(ProteinResidue&& r, bool replace);
    /// Numbers the residues 1, 2, ... in their order.
    void resetResidueNumbers();
    /// The atoms of all residues; placeholders hold none.
    SizeType numAtoms() const;
    /// Cuts the chain to residues `start` to `end` (inclusive, `end` clipped to length()),
    /// renumbered from 1 and named name() + "_start-end" with the clipped end; a `start` past
    /// `end` leaves no residues. A range that covers the whole chain (`start` 1, `end` at or
    /// past length()) is no cut: the chain stays as it is, name included. `start` 0 raises
    /// IllegalArgumentException and changes nothing.
    void subset(SizeType start, SizeType end);
    /// Cuts every residue to the listed atoms (see Molecule::subset) and appends the list to
    /// the name with its separators as single underscores ("N, CA" gives _N_CA). An empty
    /// list changes nothing.
    void subset(const String& atoms, bool symbol);
    /// The residue cut, then the atom cut.
    void subset(SizeType start, SizeType end, const String& atoms, bool symbol);
    /// Writes the values of the range into the coordinates, in the order of the coordinate
    /// view, until either runs out.
    template <class It>
    void importCoords(It b, It e) {
        IteratorPositionCoord p = beginCoord();
        const IteratorPositionCoord pe = endCoord();
        for (; b != e && p != pe; ++b, ++p) *p = *b;
    }
    /// Changes residue `n` to the code `c`, keeping only its backbone N, CA, C, O, unless it
    /// already has that code; returns the residue as it was.
    ProteinResidue mutateResidue(SizeType n, Char c);
    /// As the code form, with a residue name compared exactly.
    ProteinResidue mutateResidue(SizeType n, String name);
    /// Mutates every residue whose code differs from `seq` over the common length; without
    /// `longer`, a chain longer than `seq` is first cut to its length.
    void mutateToSequence(String seq, bool longer);

protected:
    /// The writable residue number `n`, refused as getResidue refuses it. Under a name of
    /// its own: an overload of getResidue would capture every call on a non-const chain
    /// and make the public form unreachable from outside.
    ProteinResidue& residueAt(SizeType n);

private:
    template <class R>
    void storeResidue(R&& r, bool replace);

    std::vector<ProteinResidue> residues;
    char chainID;
};

/// A chain named `name` with one residue per code of `seq`, numbered from 1, each holding
/// one atom at the origin per name in the list `r` (split at commas and blanks).
ProteinMolecule createProteinMolecule(const String& name, const String& seq, const String& r);

}  // namespace vexa

#endif  // VEXA_MOLECULAR_MOLECULE_H
