// Freezing and sharing of script values between VMs. Many VMs run one
// program on their own threads and read its globals; values also pass from
// one VM to another (a task's function, a channel message, a handler).
// Nothing is copied: the walk marks what it reaches in place. Arrays,
// script objects and instances become read-only; Map and Set collections
// are marked shared (and, when collections freeze too, read-only); the
// cells that closures captured get their lock (callables.h) and stay
// writable; every counted object it reaches stops being private to its VM
// (shared: atomic counts; or, for a program's frozen globals, pinned: no
// counts at all, freed with the program).
//
// The VM entry points are members of VM (FreezeGlobalGraph, Share,
// shareGlobal); this header has the walk they use.
//
// Thread-safety: a walk runs on the thread of the VM that owns the values,
// before they reach another thread. Walking values that are frozen already
// writes nothing to them, so other threads may read them meanwhile.
#pragma once

#include <vector>

#include "absl/container/flat_hash_set.h"
#include "vesk/value.h"

namespace vesk::vm {

// The objects a walk has met, by identity. Private objects with a single
// holder are met once and left out; so are strings and bytes.
using VisitedSet = absl::flat_hash_set<const void*>;

// Freezes what v reaches and marks its counted objects shared. With
// collections set, Map and Set collections become read-only too. A work
// list, not recursion: graphs may be deep or cyclic.
void freezeGraph(const Value& v, VisitedSet& visited, bool collections);

// The same for a program's frozen globals: counted objects that are still
// private are pinned instead and appended to pinned (their owner frees
// them with FreePinned). Objects pinned or shared already are left as they
// are.
void freezeGraphPinned(const Value& v, VisitedSet& visited, std::vector<Value>& pinned);

}  // namespace vesk::vm
