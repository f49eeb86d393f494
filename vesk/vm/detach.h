// Values that host code keeps after the run that made them.
//
// The contract for host libraries. A Value a host function is given or
// answers belongs to the VM that runs it, and parts of it may belong to that
// VM's program: its constants and its frozen globals are pinned to the
// program and freed with it, uncounted.
// - Share before another thread can see a value (VM::Share): a task's
//   function, a channel message, a handler another VM calls. Nothing is
//   copied; the value becomes read-only (collections and captured variables
//   stay writable under their own locks).
// - Detach before keeping a value past its program: caches, queues, results
//   kept for another module or tenant. Plain data (text, numbers) needs
//   neither.
//
// Thread-safety: Detach reads v, so it runs where v may be read (on the
// thread of v's VM, or anywhere once v is shared or frozen). The copy it
// answers belongs to the calling thread until the host shares it.
#pragma once

#include "vesk/errorx/error.h"
#include "vesk/value.h"

namespace vesk::vm {

// A copy of v that does not depend on any program: every array, script
// object and Map or Set it reaches is copied (mutable, not shared), and so
// are the strings and bytes a program owns; other strings and bytes are
// kept. Refused, with an error naming the value: functions of every kind
// (function values, closures, methods, host functions, classes, accessors),
// instances of script classes and host objects whose storage the program
// owns or that hold such values. The copies join no collector: a copied
// cycle lives until the host breaks it.
Result<Value> Detach(const Value& v);

}  // namespace vesk::vm
