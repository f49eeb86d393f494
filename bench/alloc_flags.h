// Lets a benchmark thread keep its allocations out of the counts (the
// shared counter would otherwise be the contention a benchmark measures).
#pragma once

namespace benchalloc {
inline thread_local bool uncounted = false;
}  // namespace benchalloc
