// Protein names and sequences, and the amino-acid code tables. Residue names come straight
// from structure files, so they are matched as they stand: a residue name with a stray blank
// or a force-field variant (HSD, MSE) is no amino acid here and gets 'X'.
#include "vexa/Molecular/Protein.h"

#include <cctype>
#include <utility>

namespace vexa {

namespace {

// Holds a protein's name and one-letter sequence and translates amino-acid names to letters and
// back. Name-to-letter lookup scans a table while letter-to-name uses a separate switch, so a new
// amino acid has to be entered in both. In Protein, length, residue and printing go through the
// virtual accessors and follow a subclass's override, whereas assignment and equality work on the
// stored strings directly.
struct AminoAcidName {
    const char* three;
    const char* full;  ///< null when the code has no full name of its own
    Char code;
};

// Searched in this order; the first entry whose code or full name matches decides.
constexpr AminoAcidName c_aminoAcidNames[] = {
    {"arg", "arginine", 'R'},      {"his", "histidine", 'H'},      {"lys", "lysine", 'K'},
    {"asp", "aspartic acid", 'D'}, {"glu", "glutamic acid", 'E'},  {"ser", "serine", 'S'},
    {"thr", "threonine", 'T'},     {"asn", "asparagine", 'N'},     {"gln", "glutamine", 'Q'},
    {"cys", "cysteine", 'C'},      {"sec", "selenocysteine", 'U'}, {"gly", "glycine", 'G'},
    {"pro", "proline", 'P'},       {"ala", "alanine", 'A'},        {"val", "valine", 'V'},
    {"ile", "isoleucine", 'I'},    {"leu", "leucine", 'L'},        {"met", "methionine", 'M'},
    {"phe", "phenylalanine", 'F'}, {"tyr", "tyrosine", 'Y'},       {"trp", "tryptophan", 'W'},
    {"pyl", "Pyrrolysine", 'O'},   {"asx", nullptr, 'B'},          {"glx", nullptr, 'Z'},
    {"xle", nullptr, 'J'},
};

}  // namespace

Protein::Protein() = default;

// Leaves the sequence empty; it is protected, for subclasses that supply the sequence later
// through setSequence or by overriding sequence().
Protein::Protein(String i) : id(std::move(i)) {}

Protein::Protein(String i, String s) : id(std::move(i)), seq(std::move(s)) {}

Protein::~Protein() = default;

Copyable& Protein::operator=(const Copyable& c) { return operator=(copyableCast<Protein>(c)); }

// Writes the fields directly, so an override of setName or setSequence does not run on assignment.
Protein& Protein::operator=(const Protein& p) {
    id = p.id;
    seq = p.seq;
    return *this;
}

// Inside the body c is an lvalue, so std::move is applied again to the cast result to select the
// moving overload.
Copyable& Protein::operator=(Copyable&& c) {
    return operator=(std::move(copyableCast<Protein>(c)));
}

Protein& Protein::operator=(Protein&& p) {
    id = std::move(p.id);
    seq = std::move(p.seq);
    return *this;
}

// Returns by value, and length() and residue() call it each time; a loop over many residues should
// fetch the sequence once.
String Protein::sequence() const { return seq; }

SizeType Protein::length() const { return sequence().length(); }

const String& Protein::name() const { return id; }

// For "MKV", residue(2) is 'V' and residue(3) throws.
Char Protein::residue(SizeType r) const { return sequence().at(r); }

void Protein::print(std::ostream& o) const { o << name() << " (" << length() << ")"; }

bool Protein::equals(const relational::Equivalence& e) const {
    const Protein* p = dynamic_cast<const Protein*>(&e);
    // The null test must come first, since the cast gives null for any other type.
    return p != nullptr && StringUtil::equal(id, p->id) && StringUtil::equal(seq, p->seq);
}

void Protein::setSequence(const String& s) { seq = s; }

void Protein::setSequence(String&& s) { seq = std::move(s); }

void Protein::setName(const String& n) { id = n; }

void Protein::setName(String&& n) { id = std::move(n); }

Char singleLetterProteinCode(const String& three) {
    for (const AminoAcidName& a : c_aminoAcidNames) {
        // The check on full keeps the null of asx, glx and xle out of the comparison.
        if (StringUtil::equalIgnoreCase(three, a.three) ||
            (a.full && StringUtil::equalIgnoreCase(three, a.full))) {
            return a.code;
        }
    }
    return 'X';
}

String threeLetterProteinCode(Char code) {
    // std::toupper is undefined for negative values other than EOF, which a signed char above 127
    // would become without the cast.
    switch (std::toupper(static_cast<unsigned char>(code))) {
        case 'A':
            return "Ala";
        case 'B':
            return "Asx";
        case 'C':
            return "Cys";
        case 'D':
            return "Asp";
        case 'E':
            return "Glu";
        case 'F':
            return "Phe";
        case 'G':
            return "Gly";
        case 'H':
            return "His";
        case 'I':
            return "Ile";
        case 'J':
            return "Xle";
        case 'K':
            return "Lys";
        case 'L':
            return "Leu";
        case 'M':
            return "Met";
        case 'N':
            return "Asn";
        case 'O':
            return "Pyl";
        case 'P':
            return "Pro";
        case 'Q':
            return "Gln";
        case 'R':
            return "Arg";
        case 'S':
            return "Ser";
        case 'T':
            return "Thr";
        case 'U':
            return "Sec";
        case 'V':
            return "Val";
        case 'W':
            return "Trp";
        case 'Y':
            return "Tyr";
        case 'Z':
            return "Glx";
        default:
            // The table has no "xaa", so singleLetterProteinCode turns this back into 'X'.
            return "Xaa";
    }
}

}  // namespace vexa
