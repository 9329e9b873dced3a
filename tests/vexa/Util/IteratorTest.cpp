// Tests of the iterator adaptor: the cursor walk through const references, the counts that
// differ by level, range-based loops, equality and ordering, and the copy protocol.
#include "vexa/Util/Iterator.h"

#include <forward_list>
#include <list>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

// Every member of every level must compile for a vector's iterators, as the library
// instantiates all five levels for its vectors.
template class vexa::Iterator<std::vector<std::string>::iterator, void>;
template class vexa::Iterator<std::vector<std::string>::iterator, std::input_iterator_tag>;
template class vexa::Iterator<std::vector<std::string>::iterator, std::forward_iterator_tag>;
template class vexa::Iterator<std::vector<std::string>::iterator, std::bidirectional_iterator_tag>;
template class vexa::Iterator<std::vector<std::string>::iterator, std::random_access_iterator_tag>;

namespace vexa {
namespace {

// The aliases put different levels over the same vector iterator. get_Iterator picks the highest
// level the container allows, so the tests build the lower ones directly from a begin and an end.
typedef std::vector<int>::iterator VecIt;
typedef Iterator<VecIt, std::random_access_iterator_tag> RandomIt;
typedef Iterator<VecIt, std::forward_iterator_tag> ForwardIt;
typedef Iterator<VecIt, std::input_iterator_tag> InputIt;
typedef Iterator<VecIt, void> VoidIt;

/// The library's algorithms walk their input like this, through the forward level.
template <class I>
std::vector<int> walk(const Iterator<I, std::forward_iterator_tag>& it) {
    // The parameter is const and yet it++ moves it: the cursor may change through a const adaptor.
    // The caller's own adaptor therefore stands at the end afterwards and needs a reset before
    // another walk.
    std::vector<int> seen;
    while (it.hasNext()) {
        seen.push_back(it.value());
        it++;
    }
    return seen;
}

// The checks run at compile time. The containers exist only to be named inside decltype, where
// get_Iterator is never called.
TEST(IteratorTest, GetIteratorPicksTheLevelOfTheContainer) {
    std::vector<int> v;
    std::list<int> l;
    std::forward_list<int> f;
    const std::vector<int> cv;
    static_assert(std::is_same<decltype(get_Iterator(v)), RandomIt>::value, "vector");
    static_assert(
        std::is_same<decltype(get_Iterator(l)),
                     Iterator<std::list<int>::iterator, std::bidirectional_iterator_tag>>::value,
        "list");
    static_assert(
        std::is_same<decltype(get_Iterator(f)),
                     Iterator<std::forward_list<int>::iterator, std::forward_iterator_tag>>::value,
        "forward_list");
    static_assert(
        std::is_same<decltype(get_Iterator(cv)), Iterator<std::vector<int>::const_iterator,
                                                          std::random_access_iterator_tag>>::value,
        "const vector");
}

TEST(IteratorTest, EmptyRangeHasNothingAtEveryLevel) {
    std::vector<int> v;
    const RandomIt it = get_Iterator(v);
    EXPECT_FALSE(it.hasNext());
    EXPECT_TRUE(it.empty());
    EXPECT_EQ(it.size(), 0u);
    // Reading at the end raises an exception instead of dereferencing the end iterator, which
    // would be undefined behaviour.
    EXPECT_THROW(it.value(), IndexOutOfBoundsException);
    EXPECT_THROW(*it, IndexOutOfBoundsException);
    EXPECT_THROW(it.next(), IndexOutOfBoundsException);
    EXPECT_TRUE(ForwardIt(v.begin(), v.end()).empty());
    EXPECT_TRUE(InputIt(v.begin(), v.end()).empty());
    EXPECT_TRUE(VoidIt(v.begin(), v.end()).empty());
    std::list<int> l;
    EXPECT_EQ(get_Iterator(l).size(), 0u);
}

TEST(IteratorTest, WalkThroughConstReferenceLeavesTheCursorAtTheEnd) {
    std::vector<int> v{4, 5, 6};
    const RandomIt it = get_Iterator(v);
    EXPECT_EQ(walk<VecIt>(it), (std::vector<int>{4, 5, 6}));
    EXPECT_FALSE(it.hasNext());
    // From the forward level on, size and empty describe the whole range, so a cursor at the end
    // changes neither.
    EXPECT_EQ(it.size(), 3u);
    EXPECT_FALSE(it.empty());
    EXPECT_THROW(it.value(), IndexOutOfBoundsException);
    it++;  // at the end: nothing moves, nothing is raised
    EXPECT_EQ(it.position(), v.end());
    it.reset();
    EXPECT_EQ(it.value(), 4);
}

TEST(IteratorTest, ForwardLevelOfAListCountsByStepping) {
    std::list<int> l{1, 2, 3, 4};
    auto it = get_Iterator(l);
    EXPECT_EQ(walk<std::list<int>::iterator>(it), (std::vector<int>{1, 2, 3, 4}));
    // The walk has left the cursor at the end, so 4 comes out only if the count steps from the
    // start of the range and not from the cursor.
    EXPECT_EQ(it.size(), 4u);
    EXPECT_FALSE(it.empty());
    it.reset();
    EXPECT_EQ(it.next(), 1);
    EXPECT_TRUE(it.hasPrevious());
    // previous steps back first and then returns the element it lands on, so after next it yields
    // the same 1 again and the cursor is back at the start.
    EXPECT_EQ(it.previous(), 1);
    EXPECT_FALSE(it.hasPrevious());
    EXPECT_THROW(it.previous(), IndexOutOfBoundsException);
}

TEST(IteratorTest, NextReturnsTheCurrentElementAndSteps) {
    std::vector<int> v{7, 8};
    const RandomIt it = get_Iterator(v);
    EXPECT_EQ(it.next(), 7);
    EXPECT_EQ(it.value(), 8);
    // next hands out the element the cursor stood on before the step. The assignment changes v[1],
    // while the cursor is already at the end.
    it.next() = 9;  // the reference is the container's element
    EXPECT_EQ(v[1], 9);
    EXPECT_FALSE(it.hasNext());
}

TEST(IteratorTest, PostIncrementReturnsTheAdaptorBeforeTheStep) {
    std::vector<int> v{1, 2};
    const RandomIt it = get_Iterator(v);
    // The returned adaptor is a copy with a cursor of its own; later steps of it do not move it.
    const RandomIt before = it++;
    EXPECT_EQ(before.value(), 1);
    EXPECT_EQ(it.value(), 2);
}

TEST(IteratorTest, CountsAtLowLevelsFollowTheCursor) {
    std::vector<int> v{1, 2};
    // The input level counts what remains from the cursor, so two steps over two elements leave it
    // empty. The forward level below remembers its start and still reports 2.
    const InputIt in(v.begin(), v.end());
    in++;
    in++;
    EXPECT_TRUE(in.empty());
    const ForwardIt fw(v.begin(), v.end());
    fw++;
    fw++;
    EXPECT_FALSE(fw.empty());
    EXPECT_EQ(fw.size(), 2u);
}

TEST(IteratorTest, RangeLoopVisitsTheWholeRangeFromTheForwardLevelOn) {
    std::vector<int> v{1, 2, 3};
    const RandomIt it = get_Iterator(v);
    // Moves the cursor to the end on purpose: the loop must still add 1 + 2 + 3 = 6, because
    // begin() is the start of the range and not the cursor.
    walk<VecIt>(it);
    int sum = 0;
    for (int x : it) sum += x;
    EXPECT_EQ(sum, 6);

    // At the input level the loop starts at the cursor, so after one step it adds 2 + 3 = 5.
    const InputIt in(v.begin(), v.end());
    in++;
    sum = 0;
    for (int x : in) sum += x;
    EXPECT_EQ(sum, 5);
}

TEST(IteratorTest, SizeThroughTheForwardLevelIsTheActualLevels) {
    std::vector<int> v{1, 2, 3, 4, 5};
    const RandomIt it = get_Iterator(v);
    // A reference to the base level of the same object: size gives the answer of the random-access
    // level, and setPosition moves the one cursor both names share.
    const ForwardIt& fw = it;
    EXPECT_EQ(fw.size(), 5u);
    EXPECT_EQ(fw.begin(), v.begin());
    fw.setPosition(v.begin() + 3);
    EXPECT_EQ(it.value(), 4);
    fw.resetPosition();
    EXPECT_EQ(it.value(), 1);
}

TEST(IteratorTest, AdaptorsOverTheSameVectorAreEqualUntilOneSteps) {
    std::vector<int> v{1, 2, 3};
    const RandomIt a = get_Iterator(v);
    const RandomIt b = get_Iterator(v);
    EXPECT_TRUE(a.equals(b));
    // Comparing through the base type uses the operators of Equivalence, which must reach the
    // comparison of the actual class.
    const relational::Equivalence& ea = a;
    const relational::Equivalence& eb = b;
    EXPECT_TRUE(ea == eb);
    a++;
    // The order is that of the cursors: a is one step ahead, so it compares as 1, the reverse as
    // -1, and the difference is 1.
    EXPECT_EQ(a.compareTo(b), 1);
    EXPECT_EQ(b.compareTo(a), -1);
    EXPECT_EQ(a - b, 1);
    EXPECT_FALSE(a.equals(b));
    EXPECT_TRUE(ea != eb);
}

TEST(IteratorTest, EqualityIsFalseForAnotherClass) {
    std::vector<int> v{1};
    std::vector<double> d{1.0};
    const RandomIt a = get_Iterator(v);
    // A vector of another element type gives an adaptor of another class. The comparison answers
    // false for it and raises nothing, unlike the assignment through Copyable.
    const auto other = get_Iterator(d);
    const relational::Equivalence& ea = a;
    const relational::Equivalence& eo = other;
    EXPECT_FALSE(ea == eo);
}

TEST(IteratorTest, ForwardEqualityAlsoComparesTheStart) {
    std::vector<int> v{1, 2, 3};
    const ForwardIt whole(v.begin(), v.end());
    const ForwardIt tail(v.begin() + 1, v.end());
    // One step brings both cursors to index 1, but the ranges start at 0 and 1. Equal positions
    // alone are not enough at this level.
    whole++;
    EXPECT_EQ(whole.position(), tail.position());
    EXPECT_FALSE(whole.equals(tail));
    whole.reset();
    EXPECT_TRUE(whole.equals(ForwardIt(v.begin(), v.end())));
}

TEST(IteratorTest, CopyableAssignmentTakesTheWholeStateOrRefusesAnotherClass) {
    std::vector<int> v{1, 2, 3};
    std::vector<int> w{9};
    RandomIt a = get_Iterator(v);
    // Separates the cursor from the start, so that the test can tell whether both are copied.
    a++;
    RandomIt b = get_Iterator(w);
    // Asking for the size before the assignment matters: a count remembered from w would show up
    // below as 1 instead of 3.
    EXPECT_EQ(b.size(), 1u);
    Copyable& target = b;
    // The cast selects the assignment of the Copyable base. It must replace range, cursor and
    // count together; b then reads 2, counts 3 and resets to 1.
    target = static_cast<const Copyable&>(a);
    EXPECT_EQ(b.value(), 2);
    EXPECT_EQ(b.size(), 3u);
    b.reset();
    EXPECT_EQ(b.value(), 1);

    std::vector<double> d{1.0};
    auto other = get_Iterator(d);
    EXPECT_THROW(target = static_cast<const Copyable&>(other), ClassCastException);
    // The move form refuses another class just as the copy form does.
    EXPECT_THROW(target = static_cast<Copyable&&>(other), ClassCastException);
}

TEST(IteratorTest, AssignmentFromALowerLevelRecountsTheRange) {
    std::vector<int> v{1, 2, 3};
    ForwardIt f(v.begin(), v.end());
    // Asks for the count first, so that a count of 3 kept across the assignment would be noticed.
    EXPECT_EQ(f.size(), 3u);
    VoidIt tail(v.begin() + 1, v.end());
    VoidIt& asVoid = f;
    // Assigning through the void level replaces the range of the forward adaptor beneath it: its
    // start becomes index 1 and its size 2.
    asVoid = tail;
    EXPECT_EQ(f.size(), 2u);
    EXPECT_EQ(f.begin(), v.begin() + 1);
}

TEST(IteratorTest, RandomAccessJumpsStayInsideTheRange) {
    std::vector<int> v{10, 11, 12, 13};
    const RandomIt it = get_Iterator(v);
    EXPECT_EQ(it.at(2), 12);
    EXPECT_EQ(it[3], 13);
    EXPECT_THROW(it.at(4), IndexOutOfBoundsException);
    // at and [] have not moved the cursor, so next(2) returns the 10 it stands on and then jumps
    // to 12. previous(1) moves first and returns the 11 it reaches.
    EXPECT_EQ(it.next(2), 10);
    EXPECT_EQ(it.value(), 12);
    EXPECT_EQ(it.previous(1), 11);
    // Five steps back from index 1 would leave the range. The call raises and the cursor stays on
    // 11.
    EXPECT_THROW(it.previous(5), IndexOutOfBoundsException);
    EXPECT_EQ(it.value(), 11);
    // Unlike next and previous with a count, += and -= stop at the ends of the range without
    // raising.
    it += 100;
    EXPECT_FALSE(it.hasNext());
    it -= 100;
    EXPECT_EQ(it.value(), 10);
    EXPECT_EQ(it.distanceTo(v.end()), 4);
    it--;  // at the start: nothing moves
    EXPECT_EQ(it.value(), 10);
}

TEST(IteratorTest, ArrowReachesTheElementsMembers) {
    std::vector<std::string> v{"abc"};
    auto it = get_Iterator(v);
    // The arrow reaches the string, whose size is 3; it.size() would count the elements of the
    // vector, here 1.
    EXPECT_EQ(it->size(), 3u);
    it++;
    EXPECT_THROW(it->size(), IndexOutOfBoundsException);
}

}  // namespace
}  // namespace vexa
