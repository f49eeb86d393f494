// Threads with a large stack. Every thread that parses, compiles or runs a
// script comes from StartThread: its 256 MiB stack is reserved, not committed,
// so deep recursion fails at the depth guards instead of overflowing.
// The thread records its stack limit so those guards can compare against it.
//
// Thread-safety: StartThread and RunOnBigStack may be called from any thread;
// the stack limit is per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "vesk/errorx/error.h"

namespace vesk::task {

inline constexpr size_t kStackSize = size_t{256} << 20;

// A joinable thread made by StartThread. Joins in its destructor.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept : handle_(other.handle_), started_(other.started_) { other.started_ = false; }
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { Join(); }

  // Waits for the thread to end; does nothing when already joined.
  void Join();
  bool Joinable() const { return started_; }

 private:
  friend Result<Thread> StartThread(std::function<void()> fn);
  unsigned long handle_ = 0;  // pthread_t
  bool started_ = false;
};

// Starts fn on a new thread with a kStackSize stack. An exception escaping fn
// ends the process (no exception crosses a thread).
Result<Thread> StartThread(std::function<void()> fn);

// The lowest usable stack address of the calling thread, or 0 when the thread
// was not made by StartThread and registered none.
uintptr_t StackLimit();

// Lets a thread made elsewhere register its own stack bounds (lowest address).
void RegisterStackLimit(uintptr_t limit);

// True when less than margin bytes of stack remain on this thread (false
// when its limit is unknown). Every thread has a guard: one not made by
// StartThread has its limit probed on first use.
bool StackLow(size_t margin = 256 << 10);

// Runs fn on a big-stack thread and waits: directly when this thread already
// is one, else on a new thread from StartThread.
Result<void> RunOnBigStack(const std::function<void()>& fn);

}  // namespace vesk::task
