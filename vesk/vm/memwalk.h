// The memory walker: adds up what a run's VMs can reach, in fixed byte
// figures per kind, counting shared storage once and never what belongs to
// a walked program (its constants and frozen globals). The memory meter
// owns one and reuses it from walk to walk.
//
// Thread-safety: one walk at a time per walker; the meter runs it with every
// other task on the meter paused.
#pragma once

#include <cstdint>
#include <span>

namespace vesk::vm {

class VM;

// The allocation size class of n bytes: 0 for n <= 0.
int64_t allocSize(int64_t n);

class memWalk {
 public:
  // A collecting walk gathers storage identities instead of measuring.
  explicit memWalk(bool collecting = false);
  ~memWalk();
  memWalk(const memWalk&) = delete;
  memWalk& operator=(const memWalk&) = delete;

  // The bytes held by vms (the meter passes, per thread, the VMs from its
  // top along Parent to its base that run on that thread).
  int64_t walk(std::span<VM* const> vms);

 private:
  bool collecting_;
};

}  // namespace vesk::vm
