// The per-machine cycle collector. Counts free every object but those kept
// alive only by a cycle: a recursive closure and the cell that holds it, an
// array that holds itself, two maps that hold each other. A pass finds them
// by trial deletion over the machine's tracked containers: take away the
// counts the objects give each other; what still has a count is held from
// outside (registers, host code, shared or pinned data) and lives, with all
// it reaches; the rest is garbage, cleared and freed.
//
// Passes run when the machine has made enough containers since the last
// one (at a safe point of its loop), on Collect, and when the collector
// goes away with its machine. Shared and pinned objects are never touched.
// Every walk uses a work list: graphs may be arbitrarily deep.
//
// Thread-safety: a collector belongs to the thread that runs its machine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vesk/value.h"

namespace vesk::vm {

class Collector {
 public:
  // A pass is due once this many containers were made since the last one
  // (or half the survivors of the last pass, when more).
  static constexpr int64_t kMinBatch = 10000;

  Collector() = default;
  // Runs a final pass; objects still alive then stay alive, untracked.
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // Runs a pass now; answers how many objects it freed.
  int64_t Collect();
  bool Due() const { return list_.Made() >= std::max(kMinBatch, live_ / 2); }
  void CollectIfDue() {
    if (Due()) Collect();
  }

  // The list that the machine makes current while it runs.
  TrackedList& List() { return list_; }
  // Passes run so far, objects they freed, and the objects the last one
  // looked at that survived.
  int64_t Passes() const { return passes_; }
  int64_t Freed() const { return freed_; }
  int64_t Live() const { return live_; }

 private:
  void trialDelete();
  void rescueLive();
  int64_t freeGarbage();
  // The pass flags of a participant: its byte in state_ when this list
  // holds it, else its header's flags.
  uint8_t& stateOf(HeapObject* h);

  TrackedList list_;
  // Work lists, kept between passes for their capacity. seen_ starts as a
  // copy of the list (its first listed_ entries).
  std::vector<HeapObject*> seen_;
  std::vector<HeapObject*> work_;
  // The pass flags of listed objects, by list position: kept off their
  // headers, they need no walk over every header to clear them.
  std::vector<uint8_t> state_;
  size_t listed_ = 0;
  // Listed objects found shared or pinned: they leave the list after it is
  // walked.
  std::vector<HeapObject*> offLimits_;
  int64_t live_ = 0;
  int64_t passes_ = 0;
  int64_t freed_ = 0;
  bool collecting_ = false;
};

}  // namespace vesk::vm
