// Adoption of threads made outside StartThread (a GUI main thread, a
// library caller's thread) for running scripts: the thread's real stack
// bounds feed the depth guards, so deep script recursion fails with the
// machine's nesting error before a smaller stack overflows.
//
// Thread-safety: each function acts on the calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vesk/errorx/error.h"

namespace vesk::task {

// The calling thread's stack as the system reports it.
struct StackBounds {
  uintptr_t low = 0;  // lowest usable address
  size_t size = 0;
};

// Reads the calling thread's stack bounds (pthread_getattr_np) and makes
// them the thread's guard limit. A stack of at least kStackSize counts as a
// big stack from then on (RunOnBigStack runs on it directly); a smaller one
// keeps sending parsing and compiling to a big-stack thread. Adopting twice
// does nothing more. Fails when the system does not report the bounds.
Result<StackBounds> AdoptThread();

// Whether the calling thread came from StartThread or adopted itself.
bool Adopted();

}  // namespace vesk::task
