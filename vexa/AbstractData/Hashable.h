// Hashing protocol: a class that can key the library's hashed containers implements
// hashCode, and Hasher is the functor those containers are declared with.
#ifndef VEXA_ABSTRACTDATA_HASHABLE_H
#define VEXA_ABSTRACTDATA_HASHABLE_H

#include "vexa/Definitions/Types.h"

namespace vexa {

class Hashable {
public:
    Hashable() = default;
    Hashable(const Hashable&) = default;
    Hashable(Hashable&&) = default;
    Hashable& operator=(const Hashable&) = default;
    Hashable& operator=(Hashable&&) = default;
    virtual ~Hashable() = default;
    virtual SizeType hashCode() const = 0;
};

struct Hasher {
    SizeType operator()(const Hashable& h) const { return h.hashCode(); }
};

}  // namespace vexa

#endif  // VEXA_ABSTRACTDATA_HASHABLE_H
