// Small searches over iterator ranges.
#ifndef VEXA_ABSTRACTDATA_COLLECTIONUTIL_H
#define VEXA_ABSTRACTDATA_COLLECTIONUTIL_H

namespace vexa {
namespace CollectionUtil {

/// 0-based position of the first element equal to `obj`, or -1.
template <class const_Iter, class T>
int indexOf(const_Iter begin, const_Iter end, const T& obj) {
    int i = 0;
    for (; begin != end; ++begin, ++i) {
        if (*begin == obj) return i;
    }
    return -1;
}

template <class const_Iter, class T>
bool contains(const_Iter begin, const_Iter end, const T& obj) {
    return indexOf(begin, end, obj) != -1;
}

}  // namespace CollectionUtil
}  // namespace vexa

#endif  // VEXA_ABSTRACTDATA_COLLECTIONUTIL_H
