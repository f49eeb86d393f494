// The process-wide deadline thread: one min-heap of timers under a
// condition variable, shared by every transaction deadline of the process.
// Callbacks run on that thread, one at a time, outside its lock.
//
// Thread-safe: Schedule and Cancel may be called from any thread. Cancel
// does not wait for a callback already running; callbacks guard their own
// state (the transaction's mutex).
#pragma once

#include <cstdint>
#include <functional>

#include "pkg/dbx/driver.h"

namespace pkg::dbx {

class Deadlines {
 public:
  // Runs fn at (or soon after) the time; returns an id for Cancel.
  static uint64_t Schedule(SteadyTime at, std::function<void()> fn);
  // Forgets a timer that has not fired; unknown ids are ignored.
  static void Cancel(uint64_t id);
};

}  // namespace pkg::dbx
