// The library's scalar type names. Positions, sizes and counts are SizeType throughout.
#ifndef VEXA_DEFINITIONS_TYPES_H
#define VEXA_DEFINITIONS_TYPES_H

#include <cstddef>
#include <cstdint>

typedef char Char;
typedef std::int32_t Int;
typedef std::uint32_t UInt;
typedef std::int64_t Long;
typedef std::intptr_t Word;
typedef std::uintptr_t UWord;
typedef UWord SizeType;
typedef double Double;

#endif  // VEXA_DEFINITIONS_TYPES_H
