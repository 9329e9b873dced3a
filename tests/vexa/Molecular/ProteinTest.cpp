// Tests of the amino-acid code tables and of the sequence-level Protein.
#include "vexa/Molecular/Protein.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace vexa {
namespace {

// Checks the lookup between amino-acid names and one-letter codes in both directions, then the
// printing, equality and assignment of Protein through a small concrete subclass. The name lookup
// runs from a table that pairs an input with the code it must give, where 'X' is the answer for a
// name that is not recognised. Each test builds its own objects, so the order in which they run
// does not matter.
struct NameCase {
    const char* label;
    const char* name;
    Char code;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class SingleLetterCodeTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SingleLetterCodeTest, MatchesCodesAndFullNamesIgnoringCaseOnly) {
    EXPECT_EQ(singleLetterProteinCode(GetParam().name), GetParam().code);
}

// Names are matched whole and untrimmed: "ALA" gives 'A', while " ALA", "ALA " and "alanin" all
// give 'X'.
INSTANTIATE_TEST_SUITE_P(
    Names, SingleLetterCodeTest,
    ::testing::Values(
        NameCase{"upperCode", "ALA", 'A'}, NameCase{"mixedCode", "Ala", 'A'},
        NameCase{"fullName", "alanine", 'A'}, NameCase{"upperFullName", "ALANINE", 'A'},
        NameCase{"nameWithBlank", "aspartic acid", 'D'},
        NameCase{"glutamicAcid", "Glutamic Acid", 'E'}, NameCase{"selenocysteine", "SEC", 'U'},
        NameCase{"pyrrolysineName", "pyrrolysine", 'O'}, NameCase{"ambiguousAsx", "Asx", 'B'},
        NameCase{"ambiguousGlx", "GLX", 'Z'}, NameCase{"ambiguousXle", "xle", 'J'},
        NameCase{"tryptophan", "TRP", 'W'}, NameCase{"forceFieldHistidine", "HSD", 'X'},
        NameCase{"selenomethionine", "MSE", 'X'}, NameCase{"unknown", "UNK", 'X'},
        NameCase{"empty", "", 'X'}, NameCase{"leadingBlank", " ALA", 'X'},
        NameCase{"trailingBlank", "ALA ", 'X'}, NameCase{"fourLetterName", "HISE", 'X'},
        NameCase{"prefixOfName", "alanin", 'X'}));

TEST(SingleLetterCodeTest, AmbiguousCodesHaveNoFullName) {
    // B, Z and J stand for pairs of amino acids; no full name may give them.
    for (const char* name :
         {"asparagine or aspartic acid", "glutamine or glutamic acid", "leucine or isoleucine"}) {
        EXPECT_EQ(singleLetterProteinCode(name), 'X') << name;
    }
}

TEST(ThreeLetterCodeTest, EveryCodeRoundTripsThroughItsName) {
    // X is left out of these 25 letters; the next test checks it along with the characters that
    // fall back to "Xaa".
    for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWYZ")) {
        const String three = threeLetterProteinCode(c);
        EXPECT_EQ(three.size(), 3u) << c;
        EXPECT_EQ(singleLetterProteinCode(three), c) << c;
    }
}

TEST(ThreeLetterCodeTest, LowerCaseIsUpperCasedAndOtherCharactersAreXaa) {
    EXPECT_EQ(threeLetterProteinCode('a'), "Ala");
    EXPECT_EQ(threeLetterProteinCode('w'), "Trp");
    EXPECT_EQ(threeLetterProteinCode('J'), "Xle");
    EXPECT_EQ(threeLetterProteinCode('X'), "Xaa");
    EXPECT_EQ(threeLetterProteinCode('x'), "Xaa");
    EXPECT_EQ(threeLetterProteinCode('1'), "Xaa");
    EXPECT_EQ(threeLetterProteinCode('\0'), "Xaa");
}

// A class of the Protein family that is not a ProteinMolecule.
class PlainProtein : public Protein {
public:
    using Protein::Protein;
    using Protein::operator=;
};

TEST(ProteinTest, PrintsNameAndLength) {
    PlainProtein p("1abc", "GASP");
    EXPECT_EQ(p.toString(), "1abc (4)");
    EXPECT_EQ(p.length(), 4u);
    EXPECT_EQ(p.residue(2), 'S');
    // Positions count from zero, so 2 is the 'S' of "GASP", 3 is the last valid index and 4, the
    // length, must already throw.
    EXPECT_THROW(p.residue(4), std::out_of_range);
}

TEST(ProteinTest, EqualWhenNameAndSequenceAreEqual) {
    PlainProtein a("1abc", "GASP");
    EXPECT_TRUE(a.equals(PlainProtein("1abc", "GASP")));
    EXPECT_FALSE(a.equals(PlainProtein("1abc", "GASA")));
    EXPECT_FALSE(a.equals(PlainProtein("2abc", "GASP")));
}

TEST(ProteinTest, CopyableAssignmentTakesOnlyProteins) {
    PlainProtein a("1abc", "GASP");
    const PlainProtein b("2xyz", "W");
    const Copyable& asCopyable = b;
    // The right side is known only as a Copyable here, so the assignment has to find out at run
    // time that it holds a protein before it takes name and sequence.
    a = asCopyable;
    EXPECT_EQ(a.name(), "2xyz");
    EXPECT_EQ(a.sequence(), "W");

    struct NotAProtein : public Copyable {
        Copyable& operator=(const Copyable&) override { return *this; }
        Copyable& operator=(Copyable&&) override { return *this; }
    } other;
    EXPECT_THROW(a = static_cast<const Copyable&>(other), ClassCastException);
    // The refused assignment must leave the target as it was, still holding what it took from b.
    EXPECT_EQ(a.name(), "2xyz");
}

}  // namespace
}  // namespace vexa
