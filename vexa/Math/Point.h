// A point in three-dimensional space: the position of an atom. The three coordinates x, y and
// z lie next to each other in that order, so that a pointer walk from begin() to end() visits
// them; the coordinate iterators of molecules rely on this.
#ifndef VEXA_MATH_POINT_H
#define VEXA_MATH_POINT_H

#include "vexa/Definitions/Types.h"

namespace vexa {

class Point3D {
public:
    typedef Double* IteratorPosition;
    typedef const Double* const_IteratorPosition;

    /// The origin.
    Point3D() = default;
    Point3D(Double x, Double y, Double z) : c{x, y, z} {}

    /// Coordinate i: 0 is x, 1 is y, 2 is z; no check.
    Double& operator[](SizeType i) { return c[i]; }
    const Double& operator[](SizeType i) const { return c[i]; }

    Double getX() const { return c[0]; }
    Double getY() const { return c[1]; }
    Double getZ() const { return c[2]; }
    void setX(Double v) { c[0] = v; }
    void setY(Double v) { c[1] = v; }
    void setZ(Double v) { c[2] = v; }

    IteratorPosition begin() { return c; }
    IteratorPosition end() { return c + 3; }
    const_IteratorPosition begin() const { return c; }
    const_IteratorPosition end() const { return c + 3; }
    const_IteratorPosition cbegin() const { return c; }
    const_IteratorPosition cend() const { return c + 3; }

    /// Exact comparison of the three coordinates.
    bool operator==(const Point3D& p) const {
        return c[0] == p.c[0] && c[1] == p.c[1] && c[2] == p.c[2];
    }
    bool operator!=(const Point3D& p) const { return !(*this == p); }

private:
    Double c[3] = {0.0, 0.0, 0.0};
};

}  // namespace vexa

#endif  // VEXA_MATH_POINT_H
