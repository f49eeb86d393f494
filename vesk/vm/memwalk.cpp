#include "vesk/vm/memwalk.h"

#include "vesk/vm/vm.h"

namespace vesk::vm {

int64_t allocSize(int64_t n) { return n <= 0 ? 0 : n; }

memWalk::memWalk(bool collecting) : collecting_(collecting) {}
memWalk::~memWalk() = default;

// Placeholder until the walker lands: counts only what host calls hold.
int64_t memWalk::walk(std::span<VM* const> vms) {
  int64_t total = 0;
  for (VM* v : vms) total += v->memHeld.load(std::memory_order_relaxed);
  return total;
}

}  // namespace vesk::vm
