// The reading of a cgroup v2 CPU quota, apart from its file so that tests can give it text.
// Not part of the installed library (the install rule leaves out *Internal.h).
#ifndef VEXA_SYSTEM_THREADSINTERNAL_H
#define VEXA_SYSTEM_THREADSINTERNAL_H

#include <string>

#include "vexa/Definitions/Types.h"

namespace vexa {
namespace detail {

/// The cores of the quota in the text of cgroup v2's cpu.max, "<quota> <period>" in
/// microseconds, rounded up ("150000 100000": 2); 0 for "max" (no quota) and for text that
/// does not read as a quota.
SizeType coresOfCpuMax(const std::string& text);

}  // namespace detail
}  // namespace vexa

#endif  // VEXA_SYSTEM_THREADSINTERNAL_H
