// Polymorphic assignment: a Copyable accepts assignment from a reference to the interface and
// raises ClassCastException when the object is of another class.
#ifndef VEXA_UTIL_CLONEABLE_H
#define VEXA_UTIL_CLONEABLE_H

#include <typeinfo>

#include "vexa/Exception/Throwable.h"

namespace vexa {

class Copyable {
public:
    Copyable() = default;
    Copyable(const Copyable&) = default;
    Copyable(Copyable&&) = default;
    virtual ~Copyable() = default;
    virtual Copyable& operator=(const Copyable& c) = 0;
    virtual Copyable& operator=(Copyable&& c) = 0;
};

// The interface holds no data: the bodies let implementers' own assignments call the base.
inline Copyable& Copyable::operator=(const Copyable&) { return *this; }
inline Copyable& Copyable::operator=(Copyable&&) { return *this; }

/// The protocol's cast: the argument as the implementing class, or ClassCastException naming
/// that class as the run-time type information gives it.
template <class T>
const T& copyableCast(const Copyable& c) {
    const T* t = dynamic_cast<const T*>(&c);
    if (!t) throw ClassCastException(typeid(T).name(), "", "");
    return *t;
}

template <class T>
T& copyableCast(Copyable& c) {
    T* t = dynamic_cast<T*>(&c);
    if (!t) throw ClassCastException(typeid(T).name(), "", "");
    return *t;
}

}  // namespace vexa

#endif  // VEXA_UTIL_CLONEABLE_H
