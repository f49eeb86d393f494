// Finalizable host objects: objects (open files, connections, locks) that a
// host function registers on the running frame, or on the global frame, so
// that they are closed when that frame ends, whether it returns or an error
// unwinds it.
//
// Thread-safety: a list belongs to one frame of one VM.
#pragma once

#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/value.h"
#include "vesk/vm/hooks.h"

namespace vesk::vm {

// The objects registered on one frame, in registration order. Each entry
// keeps its object alive until it is closed.
class FinalizerList {
 public:
  // obj must hold a host object that is Finalizable; anything else is
  // refused.
  Result<void> Add(const Value& obj);
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  void clear() { items_.clear(); }

  // Takes the list (so it is closed at most once) and closes every object
  // in registration order. A failure never stops the rest; the first one
  // is answered.
  Error CloseAll();

 private:
  std::vector<Value> items_;
};

}  // namespace vesk::vm
