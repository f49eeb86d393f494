// Counts heap allocations and live and peak heap bytes for the benchmarks'
// memory figures, by replacing the global allocation functions. Include it in
// exactly one source file of a benchmark binary.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "alloc_flags.h"

namespace benchalloc {

inline std::atomic<int64_t> allocs{0};
inline std::atomic<int64_t> live{0};
inline std::atomic<int64_t> peak{0};

inline void noteBytes(int64_t d) {
  int64_t now = live.fetch_add(d, std::memory_order_relaxed) + d;
  int64_t p = peak.load(std::memory_order_relaxed);
  while (now > p && !peak.compare_exchange_weak(p, now, std::memory_order_relaxed)) {
  }
}

// Starts a peak measurement at the current live bytes; PeakSince gives the
// growth above them.
inline int64_t ResetPeak() {
  int64_t base = live.load();
  peak.store(base);
  return base;
}
inline int64_t PeakSince(int64_t base) { return peak.load() - base; }

}  // namespace benchalloc

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  if (benchalloc::uncounted) return p;
  benchalloc::allocs.fetch_add(1, std::memory_order_relaxed);
  benchalloc::noteBytes(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}
// The replaced operator new hands out malloc memory, so free is right.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  if (!benchalloc::uncounted) benchalloc::noteBytes(-static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop
