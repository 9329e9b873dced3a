// The object protocols: printing, scanning, polymorphic assignment and equality, stream
// precision, and the small collection and sorting functions.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vexa/AbstractData/CollectionUtil.h"
#include "vexa/AbstractData/Comparable.h"
#include "vexa/AbstractData/SortingAlgorithms.h"
#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/InputOutput/Printable.h"
#include "vexa/InputOutput/Scannable.h"
#include "vexa/Util/Cloneable.h"
#include "vexa/Util/Conversion.h"

namespace vexa {
namespace {

// A value that prints a third and scans one word.
class Third : public virtual Printable,
              public virtual Scannable,
              public virtual Copyable,
              public virtual relational::Comparable<Third> {
public:
    // One third has no finite decimal or binary form, so the printed text shows the precision in
    // use. It also marks an object that no scan has changed.
    explicit Third(double v = 1.0 / 3.0) : value(v) {}
    Third(const Third&) = default;
    // Copies only the value; the assignment operators of the virtual bases are not called.
    Third& operator=(const Third& o) {
        value = o.value;
        return *this;
    }
    // copyableCast throws for an object of another class before anything is assigned. With a
    // Third, the assignment picks the overload above, so it does not call itself.
    Copyable& operator=(const Copyable& c) override { return *this = copyableCast<Third>(c); }
    Copyable& operator=(Copyable&& c) override { return *this = copyableCast<Third>(c); }
    // Sets no precision of its own, so the caller's stream decides how many digits appear.
    void print(std::ostream& o) const override { o << value; }
    using Scannable::scan;
    bool scan(std::istream& in) override {
        // Reads into a local first, because a failed extraction can store 0 in its target.
        // Scanning "word" therefore leaves the old value in place.
        double v;
        if (!(in >> v)) return false;
        value = v;
        return true;
    }
    using relational::Comparable<Third>::equals;
    bool equals(const relational::Equivalence& e) const override {
        return relational::equalsAs(*this, e);
    }
    // Compares instead of subtracting: a difference of 0.5 converted to Int would become 0 and
    // look equal.
    Int compareTo(const Third& c) const override {
        return value < c.value ? -1 : (value > c.value ? 1 : 0);
    }
    double value;
};

// Has no state and equals every other Other, so a false result against a Third can come only from
// the difference in class.
class Other : public virtual Copyable, public virtual relational::Equivalence {
public:
    Other() = default;
    Other(const Other&) = default;
    Other& operator=(const Other&) { return *this; }
    Copyable& operator=(const Copyable&) override { return *this; }
    Copyable& operator=(Copyable&&) override { return *this; }
    bool equals(const relational::Equivalence& e) const override {
        return relational::equalsAs(*this, e);
    }
    bool equals(const Other&) const { return true; }
};

TEST(PrintableTest, ToStringUsesSixSignificantDigitsAndStreamsTheirOwnPrecision) {
    Third t;
    EXPECT_EQ(t.toString(), "0.333333");
    EXPECT_EQ(StringUtil::toString(t), "0.333333");
    EXPECT_EQ(StringUtil::toString(t, 3), "0.333");
    std::ostringstream o;
    setDecimalPrecisionMax(o);
    o << t;
    // These are 18 digits of the double nearest to 1/3, which lies slightly below it; hence the
    // ending 315.
    EXPECT_EQ(o.str(), "0.333333333333333315");
    EXPECT_EQ(maxDecimalPrecision(), 18);
}

TEST(PrecisionTest, LeavesTheNotationAlone) {
    std::ostringstream o;
    // In fixed notation the precision counts digits after the point. The default notation would
    // print "1", so "1.00" shows that the flag survived.
    o << std::fixed;
    setDecimalPrecision(o, 2);
    o << 1.0;
    EXPECT_EQ(o.str(), "1.00");
}

TEST(ScannableTest, ScansFromTextAndStream) {
    Third t;
    EXPECT_TRUE(t.scan(String("2.5 rest")));
    EXPECT_DOUBLE_EQ(t.value, 2.5);
    EXPECT_FALSE(t.scan(String("word")));
    EXPECT_DOUBLE_EQ(t.value, 2.5);
    std::istringstream in("4 x");
    in >> t;
    // Extraction stops at the blank after 4 without reaching the end; with "4" alone, the
    // end-of-file bit would be set and good() would be false.
    EXPECT_TRUE(in.good());
    EXPECT_DOUBLE_EQ(t.value, 4.0);
    in >> t;
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(convert<Third>(String("7")).value, 7.0);
    // A text that does not scan leaves the default-constructed object.
    EXPECT_DOUBLE_EQ(convert<Third>(String("none")).value, 1.0 / 3.0);
}

TEST(CopyableTest, AssignsSameClassAndRefusesAnother) {
    Third a(1.0), b(2.0);
    Copyable& target = a;
    // Both sides are seen as Copyable, so the call goes through the virtual operator; a = b would
    // use Third's own.
    target = static_cast<const Copyable&>(b);
    EXPECT_DOUBLE_EQ(a.value, 2.0);
    Other other;
    // The headline names the target's class. The text of typeid().name() varies by compiler, so it
    // is computed here.
    EXPECT_TRUE(test::throwsWithHeadline<ClassCastException>(
        [&] { target = static_cast<const Copyable&>(other); },
        std::string("ClassCastException: ") + typeid(Third).name()));
    EXPECT_DOUBLE_EQ(a.value, 2.0);
}

TEST(EquivalenceTest, DifferentClassesAreNeverEqual) {
    Third a(1.0), b(1.0), c(2.0);
    Other o;
    const relational::Equivalence& ea = a;
    const relational::Equivalence& eo = o;
    EXPECT_TRUE(ea == static_cast<const relational::Equivalence&>(b));
    EXPECT_TRUE(ea != static_cast<const relational::Equivalence&>(c));
    EXPECT_FALSE(ea == eo);
    EXPECT_TRUE(ea != eo);
    EXPECT_EQ(a.compareTo(c), -1);
    EXPECT_EQ(c.compareTo(a), 1);
    EXPECT_TRUE(a.equals(b));
}

TEST(CollectionUtilTest, FindsTheFirstEqualElement) {
    std::vector<int> none;
    EXPECT_EQ(CollectionUtil::indexOf(none.begin(), none.end(), 3), -1);
    std::vector<int> v{5, 3, 3};
    EXPECT_EQ(CollectionUtil::indexOf(v.begin(), v.end(), 3), 1);
    EXPECT_TRUE(CollectionUtil::contains(v.begin(), v.end(), 5));
    EXPECT_FALSE(CollectionUtil::contains(v.begin(), v.end(), 4));
}

TEST(SortInsertTest, SortsStablyByNeighbourSwaps) {
    struct Tagged {
        std::string key;
        int tag;
    };
    std::vector<Tagged> v{{"b", 0}, {"a", 1}, {"b", 2}, {"a", 3}};
    // Looks at the key only, so the tags reveal whether elements with equal keys kept their order.
    auto byKey = [](const Tagged& x, const Tagged& y) { return x.key < y.key; };
    sortInsert(v.begin(), v.end(), byKey);
    std::vector<int> tags;
    for (const Tagged& t : v) tags.push_back(t.tag);
    // Traced by tag: 0 1 2 3 becomes 1 0 2 3 when the first "a" moves forward, then 1 3 0 2 when
    // the second passes both "b"s but stops behind the equal "a".
    EXPECT_EQ(tags, (std::vector<int>{1, 3, 0, 2}));
    // Neither element orders before the other, so they count as equal although their tags, 1 and
    // 3, differ.
    EXPECT_TRUE(equality(v[0], v[1], byKey));
    EXPECT_FALSE(equality(v[1], v[2], byKey));
    std::vector<int> empty;
    sortInsert(empty.begin(), empty.end(), std::less<int>());
    std::vector<int> desc{3, 2, 1};
    sortInsert(desc.begin(), desc.end(), std::less<int>());
    EXPECT_EQ(desc, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace vexa
