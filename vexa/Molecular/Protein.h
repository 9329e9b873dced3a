// The sequence-level view of a protein (a name and a one-letter sequence) and the translation
// between amino-acid names and their one- and three-letter codes. The structural model built
// on it, ProteinMolecule, is declared with the other molecules in vexa/Molecular/Molecule.h.
#ifndef VEXA_MOLECULAR_PROTEIN_H
#define VEXA_MOLECULAR_PROTEIN_H

#include <ostream>

#include "vexa/AbstractData/Comparable.h"
#include "vexa/InputOutput/Printable.h"
#include "vexa/Util/Cloneable.h"
#include "vexa/Util/RString.h"

namespace vexa {

class Protein : public virtual Copyable,
                public virtual Printable,
                public virtual relational::Equivalence {
public:
    /// A protein named `id` with the one-letter sequence `seq`.
    Protein(String id, String seq);
    Protein(const Protein&) = default;
    Protein(Protein&&) noexcept = default;
    ~Protein() override;

    /// Accepts only a Protein; anything else raises ClassCastException.
    Copyable& operator=(const Copyable& c) override;
    virtual Protein& operator=(const Protein& p);
    Copyable& operator=(Copyable&& c) override;
    virtual Protein& operator=(Protein&& p);

    virtual String sequence() const;
    virtual SizeType length() const;
    virtual const String& name() const;
    /// The one-letter code at position r (from 0); std::out_of_range past the end.
    virtual Char residue(SizeType r) const;
    /// Writes the name, " (", the length and ")".
    void print(std::ostream& o) const override;
    /// True only for a Protein with the same name and sequence.
    bool equals(const relational::Equivalence& e) const override;

protected:
    Protein();
    explicit Protein(String id);
    virtual void setSequence(const String& s);
    virtual void setSequence(String&& s);
    virtual void setName(const String& n);
    virtual void setName(String&& n);

private:
    String id;
    String seq;
};

/// The one-letter code of a three-letter code or full amino-acid name, compared ignoring
/// case and without trimming; 'X' when the name is not known.
Char singleLetterProteinCode(const String& three);

/// The capitalised three-letter code ("Ala") of a one-letter code in either case; "Xaa" for
/// any character that is not an amino-acid code, 'X' included.
String threeLetterProteinCode(Char code);

}  // namespace vexa

#endif  // VEXA_MOLECULAR_PROTEIN_H
