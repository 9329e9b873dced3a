// Equality and ordering protocols. equals of an Equivalence casts at run time and is false for
// an object of another class; compareTo gives -1, 0 or 1.
#ifndef VEXA_ABSTRACTDATA_COMPARABLE_H
#define VEXA_ABSTRACTDATA_COMPARABLE_H

#include "vexa/Definitions/Types.h"

namespace vexa {
namespace relational {

class Equivalence {
public:
    Equivalence() = default;
    Equivalence(const Equivalence&) = default;
    Equivalence(Equivalence&&) = default;
    Equivalence& operator=(const Equivalence&) = default;
    Equivalence& operator=(Equivalence&&) = default;
    virtual ~Equivalence() = default;
    virtual bool equals(const Equivalence& e) const = 0;
};

template <class T>
class Comparable : public virtual Equivalence {
public:
    Comparable() = default;
    Comparable(const Comparable&) = default;
    Comparable(Comparable&&) = default;
    Comparable& operator=(const Comparable&) = default;
    Comparable& operator=(Comparable&&) = default;
    ~Comparable() override = default;
    using Equivalence::equals;
    virtual Int compareTo(const T& c) const = 0;
    virtual bool equals(const T& c) const { return compareTo(c) == 0; }
};

inline bool operator==(const Equivalence& e1, const Equivalence& e2) { return e1.equals(e2); }
inline bool operator!=(const Equivalence& e1, const Equivalence& e2) { return !e1.equals(e2); }

/// The protocol's typed equality: false unless `e` is a T, else `self.equals` of it as a T.
template <class T>
bool equalsAs(const T& self, const Equivalence& e) {
    const T* t = dynamic_cast<const T*>(&e);
    return t != nullptr && self.equals(*t);
}

}  // namespace relational
}  // namespace vexa

#endif  // VEXA_ABSTRACTDATA_COMPARABLE_H
