// Advice to the system about large arrays that several threads fill at once, and the size of
// the machine's memory that loaders weigh what a file claims against.
#ifndef VEXA_SYSTEM_MEMORY_H
#define VEXA_SYSTEM_MEMORY_H

#include <cstddef>

namespace vexa {

/// Asks for transparent huge pages for the whole pages within the `bytes` bytes at `data`, when
/// they are 4 MiB or more and not touched yet. With 4 kB pages each first touch of a large
/// array is a page fault taken under the process's one page-table lock, and threads that fill
/// the array together queue on it; huge pages make the faults 512 times fewer. Only advice:
/// where the system has none to give, nothing changes.
void adviseHugePages(void* data, std::size_t bytes);

/// The machine's physical memory in bytes, as the system gives it (sysconf); 0 where it gives
/// none, for callers to check nothing.
double physicalMemoryBytes();

}  // namespace vexa

#endif
