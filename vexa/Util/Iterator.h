// A range of a standard container with its own cursor. Iterator<I, A> wraps two standard
// iterators; the level A (void, then the input, forward, bidirectional and random-access tags)
// adds operations as the category of I allows, each level built on the one below.
// get_Iterator(container) builds the level of the container's iterator.
//
// The cursor is mutable, so an algorithm can walk a `const Iterator<I, forward>&` with
// hasNext() / value() / it++; it leaves the caller's cursor where it stopped, and reset()
// puts it back at the start. From the forward level on, begin(), end(), size() and empty()
// concern the whole range whatever the cursor; below it begin() and empty() follow the cursor.
// The adaptor does not own the elements: it is valid as long as the container's iterators are.
#ifndef VEXA_UTIL_ITERATOR_H
#define VEXA_UTIL_ITERATOR_H

#include <iterator>
#include <memory>
#include <utility>

#include "vexa/AbstractData/Comparable.h"
#include "vexa/Definitions/Types.h"
#include "vexa/Exception/Throwable.h"
#include "vexa/Util/Cloneable.h"

namespace vexa {

template <class I, class A>
class Iterator;

// ---------------------------------------------------------------------------------------------
// Void level: the cursor and the end of the range.

template <class I>
class Iterator<I, void> : public virtual Copyable {
public:
    typedef Iterator<I, void> this_type;
    typedef typename std::iterator_traits<I>::iterator_category iterator_category;
    typedef typename std::iterator_traits<I>::value_type value_type;
    typedef typename std::iterator_traits<I>::difference_type difference_type;
    typedef typename std::iterator_traits<I>::pointer pointer;
    typedef typename std::iterator_traits<I>::reference reference;

    Iterator(const I& first, const I& last) : p(first), e(last) {}
    Iterator(const Iterator&) = default;
    Iterator(Iterator&&) = default;
    ~Iterator() override = default;

    /// ClassCastException unless `c` is an adaptor of this level (or above) over I.
    this_type& operator=(const Copyable& c) override { return *this = copyableCast<this_type>(c); }
    this_type& operator=(Copyable&& c) override {
        return *this = std::move(copyableCast<this_type>(c));
    }
    virtual this_type& operator=(const this_type& o) {
        p = o.p;
        e = o.e;
        return *this;
    }
    virtual this_type& operator=(this_type&& o) {
        p = std::move(o.p);
        e = std::move(o.e);
        return *this;
    }

    bool hasNext() const { return p != e; }
    /// The element under the cursor; IndexOutOfBoundsException at the end.
    reference value() const {
        checkThrow();
        return *p;
    }
    reference operator*() const { return value(); }
    pointer operator->() const {
        checkThrow();
        return std::addressof(*p);
    }
    /// Steps the cursor unless it is at the end; returns the adaptor as it was before.
    this_type operator++(int) const {
        this_type old(*this);
        step();
        return old;
    }
    /// Steps the cursor unless it is at the end.
    const this_type& operator++() const {
        step();
        return *this;
    }
    /// The element under the cursor, which then steps on; IndexOutOfBoundsException at the end.
    reference next() const {
        checkThrow();
        reference v = *p;
        ++p;
        return v;
    }
    I position() const { return p; }
    /// The rest of the range, from the cursor on.
    this_type subIterator() const { return this_type(p, e); }

    /// True when the cursor is at the end.
    virtual bool empty() const { return p == e; }
    /// The cursor.
    virtual I begin() const { return p; }
    virtual I end() const { return e; }

protected:
    void step() const {
        if (hasNext()) ++p;
    }
    void checkThrow() const {
        if (!hasNext()) throw IndexOutOfBoundsException("", "", "");
    }

    mutable I p;  ///< the cursor
    I e;          ///< the end of the range
};

// ---------------------------------------------------------------------------------------------
// Input level: equality of cursors and ends.

template <class I>
class Iterator<I, std::input_iterator_tag> : public Iterator<I, void>,
                                             public virtual relational::Equivalence {
    typedef Iterator<I, void> base_type;

public:
    typedef Iterator<I, std::input_iterator_tag> this_type;
    typedef typename base_type::reference reference;
    typedef typename base_type::pointer pointer;
    typedef typename base_type::difference_type difference_type;

    Iterator(const I& first, const I& last) : base_type(first, last) {}
    Iterator(const Iterator&) = default;
    Iterator(Iterator&&) = default;
    ~Iterator() override = default;

    using base_type::operator=;
    this_type& operator=(const Copyable& c) override { return *this = copyableCast<this_type>(c); }
    this_type& operator=(Copyable&& c) override {
        return *this = std::move(copyableCast<this_type>(c));
    }
    this_type& operator=(const this_type& o) {
        base_type::operator=(o);
        return *this;
    }
    this_type& operator=(this_type&& o) {
        base_type::operator=(std::move(o));
        return *this;
    }

    this_type operator++(int) const {
        this_type old(*this);
        this->step();
        return old;
    }
    const this_type& operator++() const {
        this->step();
        return *this;
    }
    this_type subIterator() const { return this_type(this->p, this->e); }

    /// False unless `o` is an adaptor over I of this level or above; then the typed equals.
    bool equals(const relational::Equivalence& o) const override {
        const this_type* i = dynamic_cast<const this_type*>(&o);
        return i != nullptr && equals(*i);
    }
    /// Same cursor and same end.
    virtual bool equals(const this_type& i) const {
        return this->p == i.position() && this->e == i.end();
    }
};

// ---------------------------------------------------------------------------------------------
// Forward level: the start of the range, a counted size and cursor resets.

template <class I>
class Iterator<I, std::forward_iterator_tag> : public Iterator<I, std::input_iterator_tag> {
    typedef Iterator<I, std::input_iterator_tag> base_type;
    typedef Iterator<I, void> void_type;

public:
    typedef Iterator<I, std::forward_iterator_tag> this_type;
    typedef typename base_type::reference reference;
    typedef typename base_type::pointer pointer;
    typedef typename base_type::difference_type difference_type;

    Iterator(const I& first, const I& last) : base_type(first, last), b(first) {}
    Iterator(const Iterator&) = default;
    Iterator(Iterator&&) = default;
    ~Iterator() override = default;

    this_type& operator=(const Copyable& c) override { return *this = copyableCast<this_type>(c); }
    this_type& operator=(Copyable&& c) override {
        return *this = std::move(copyableCast<this_type>(c));
    }
    /// From an adaptor of a lower level, the range starts at its cursor and is counted anew.
    void_type& operator=(const void_type& o) override {
        if (const this_type* f = dynamic_cast<const this_type*>(&o)) return *this = *f;
        this->p = o.position();
        this->e = o.end();
        b = this->p;
        len = c_notCounted;
        return *this;
    }
    void_type& operator=(void_type&& o) override {
        if (this_type* f = dynamic_cast<this_type*>(&o)) return *this = std::move(*f);
        return *this = static_cast<const void_type&>(o);
    }
    this_type& operator=(const this_type& o) {
        this->p = o.p;
        this->e = o.e;
        b = o.b;
        len = o.len;
        return *this;
    }
    this_type& operator=(this_type&& o) {
        this->p = std::move(o.p);
        this->e = std::move(o.e);
        b = std::move(o.b);
        len = o.len;
        return *this;
    }

    this_type operator++(int) const {
        this_type old(*this);
        this->step();
        return old;
    }
    const this_type& operator++() const {
        this->step();
        return *this;
    }
    /// The rest of the range, from the cursor on.
    this_type subIterator() const { return this_type(this->p, this->e); }

    /// The start of the range, whatever the cursor.
    I begin() const override { return b; }
    /// The number of elements of the whole range, counted once.
    virtual SizeType size() const {
        if (len == c_notCounted) {
            SizeType n = 0;
            const I stop = this->end();
            for (I it = this->begin(); it != stop; ++it) ++n;
            len = n;
        }
        return len;
    }
    /// True when the whole range is empty, whatever the cursor.
    bool empty() const override { return size() == 0; }
    virtual void setPosition(const I& c) const { this->p = c; }
    virtual void resetPosition() const { setPosition(this->begin()); }
    /// The cursor goes back to the start.
    virtual void reset() const { resetPosition(); }

    using base_type::equals;
    /// Same cursor, end and start.
    bool equals(const base_type& i) const override {
        return base_type::equals(i) && b == i.begin();
    }

protected:
    static constexpr SizeType c_notCounted = ~SizeType(0);

    I b;                                  ///< the start of the range
    mutable SizeType len = c_notCounted;  ///< the element count, once counted
};

// ---------------------------------------------------------------------------------------------
// Bidirectional level: stepping back.

template <class I>
class Iterator<I, std::bidirectional_iterator_tag> : public Iterator<I, std::forward_iterator_tag> {
    typedef Iterator<I, std::forward_iterator_tag> base_type;

public:
    typedef Iterator<I, std::bidirectional_iterator_tag> this_type;
    typedef typename base_type::reference reference;
    typedef typename base_type::pointer pointer;
    typedef typename base_type::difference_type difference_type;

    Iterator(const I& first, const I& last) : base_type(first, last) {}
    Iterator(const Iterator&) = default;
    Iterator(Iterator&&) = default;
    ~Iterator() override = default;

    using base_type::operator=;
    this_type& operator=(const Copyable& c) override { return *this = copyableCast<this_type>(c); }
    this_type& operator=(Copyable&& c) override {
        return *this = std::move(copyableCast<this_type>(c));
    }
    this_type& operator=(const this_type& o) {
        base_type::operator=(o);
        return *this;
    }
    this_type& operator=(this_type&& o) {
        base_type::operator=(std::move(o));
        return *this;
    }

    this_type operator++(int) const {
        this_type old(*this);
        this->step();
        return old;
    }
    const this_type& operator++() const {
        this->step();
        return *this;
    }
    this_type subIterator() const { return this_type(this->p, this->e); }

    bool hasPrevious() const { return this->p != this->b; }
    /// Steps the cursor back and returns the element it then points at;
    /// IndexOutOfBoundsException at the start.
    reference previous() const {
        if (!hasPrevious()) throw IndexOutOfBoundsException("", "", "");
        --this->p;
        return *this->p;
    }
    /// Steps back unless the cursor is at the start; returns the adaptor as it was before.
    this_type operator--(int) const {
        this_type old(*this);
        stepBack();
        return old;
    }
    const this_type& operator--() const {
        stepBack();
        return *this;
    }

protected:
    void stepBack() const {
        if (hasPrevious()) --this->p;
    }
};

// ---------------------------------------------------------------------------------------------
// Random-access level: ordering by cursor, direct counts and jumps.

template <class I>
class Iterator<I, std::random_access_iterator_tag>
    : public Iterator<I, std::bidirectional_iterator_tag>,
      public virtual relational::Comparable<Iterator<I, std::random_access_iterator_tag>> {
    typedef Iterator<I, std::bidirectional_iterator_tag> base_type;
    typedef Iterator<I, std::input_iterator_tag> input_type;

public:
    typedef Iterator<I, std::random_access_iterator_tag> this_type;
    typedef typename base_type::reference reference;
    typedef typename base_type::pointer pointer;
    typedef typename base_type::difference_type difference_type;

    Iterator(const I& first, const I& last) : base_type(first, last) {}
    Iterator(const Iterator&) = default;
    Iterator(Iterator&&) = default;
    ~Iterator() override = default;

    using base_type::operator=;
    this_type& operator=(const Copyable& c) override { return *this = copyableCast<this_type>(c); }
    this_type& operator=(Copyable&& c) override {
        return *this = std::move(copyableCast<this_type>(c));
    }
    this_type& operator=(const this_type& o) {
        base_type::operator=(o);
        return *this;
    }
    this_type& operator=(this_type&& o) {
        base_type::operator=(std::move(o));
        return *this;
    }

    this_type operator++(int) const {
        this_type old(*this);
        this->step();
        return old;
    }
    const this_type& operator++() const {
        this->step();
        return *this;
    }
    this_type operator--(int) const {
        this_type old(*this);
        this->stepBack();
        return old;
    }
    const this_type& operator--() const {
        this->stepBack();
        return *this;
    }
    this_type subIterator() const { return this_type(this->p, this->e); }

    /// end - begin, counted once.
    SizeType size() const override {
        if (this->len == base_type::c_notCounted) {
            this->len = static_cast<SizeType>(this->e - this->b);
        }
        return this->len;
    }

    /// -1, 0 or 1 as this cursor lies before, at or after the cursor of `c`.
    Int compareTo(const this_type& c) const override {
        const difference_type d = this->p - c.position();
        return d < 0 ? -1 : (d > 0 ? 1 : 0);
    }
    bool equals(const relational::Equivalence& o) const override { return base_type::equals(o); }
    bool equals(const input_type& i) const override { return base_type::equals(i); }
    /// Same cursor position.
    bool equals(const this_type& c) const override { return compareTo(c) == 0; }

    /// Element `i` of the whole range, whatever the cursor; IndexOutOfBoundsException past it.
    reference at(SizeType i) const {
        if (i >= size()) throw IndexOutOfBoundsException("", "", "");
        return this->b[static_cast<difference_type>(i)];
    }
    reference operator[](SizeType i) const { return at(i); }
    using base_type::next;
    using base_type::previous;
    /// The element under the cursor, which then moves `n` on (at most to the end);
    /// IndexOutOfBoundsException at the end.
    reference next(SizeType n) const {
        this->checkThrow();
        reference v = *this->p;
        forward(n);
        return v;
    }
    /// Moves the cursor `n` back and returns the element it then points at;
    /// IndexOutOfBoundsException, cursor unmoved, when that lies before the start or at the end.
    reference previous(SizeType n) const {
        const SizeType behind = static_cast<SizeType>(this->p - this->b);
        if (n > behind || (n == 0 && !this->hasNext())) {
            throw IndexOutOfBoundsException("", "", "");
        }
        this->p -= static_cast<difference_type>(n);
        return *this->p;
    }
    /// Steps from the cursor to `o`.
    difference_type distanceTo(const I& o) const { return o - this->p; }
    difference_type distanceTo(const this_type& o) const { return o.position() - this->p; }
    /// Moves the cursor `n` on, at most to the end.
    const this_type& operator+=(SizeType n) const {
        forward(n);
        return *this;
    }
    /// Moves the cursor `n` back, at most to the start.
    const this_type& operator-=(SizeType n) const {
        const SizeType behind = static_cast<SizeType>(this->p - this->b);
        this->p -= static_cast<difference_type>(n < behind ? n : behind);
        return *this;
    }

private:
    void forward(SizeType n) const {
        const SizeType ahead = static_cast<SizeType>(this->e - this->p);
        this->p += static_cast<difference_type>(n < ahead ? n : ahead);
    }
};

/// The distance between the cursors.
template <class I>
typename Iterator<I, std::random_access_iterator_tag>::difference_type operator-(
    const Iterator<I, std::random_access_iterator_tag>& m1,
    const Iterator<I, std::random_access_iterator_tag>& m2) {
    return m1.position() - m2.position();
}

/// The adaptor over the whole of `t`, at the level of the category of its iterator.
template <class T, class I = decltype(std::declval<T&>().begin())>
Iterator<I, typename std::iterator_traits<I>::iterator_category> get_Iterator(T& t) {
    return Iterator<I, typename std::iterator_traits<I>::iterator_category>(t.begin(), t.end());
}

}  // namespace vexa

#endif  // VEXA_UTIL_ITERATOR_H
