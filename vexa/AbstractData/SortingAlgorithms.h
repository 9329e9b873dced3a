// A stable insertion sort by neighbour swaps, for short ranges.
#ifndef VEXA_ABSTRACTDATA_SORTINGALGORITHMS_H
#define VEXA_ABSTRACTDATA_SORTINGALGORITHMS_H

#include <iterator>
#include <utility>

namespace vexa {

/// True when neither element orders before the other under the strict ordering `cmp`.
template <class T, class Compare>
bool equality(const T& a, const T& b, const Compare& cmp) {
    return cmp(a, b) == cmp(b, a);
}

template <class iter, class Compare>
void sortInsert(iter begin, iter end, const Compare& cmp) {
    if (begin == end) return;
    iter i = begin;
    for (++i; i != end; ++i) {
        iter n = i;
        iter p = std::prev(n);
        while (cmp(*n, *p) && !equality(*p, *n, cmp)) {
            using std::swap;
            swap(*n, *p);
            n = p;
            if (n == begin) break;
            --p;
        }
    }
}

}  // namespace vexa

#endif  // VEXA_ABSTRACTDATA_SORTINGALGORITHMS_H
