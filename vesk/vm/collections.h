// The collection instructions on arrays, maps, strings and bytes: literals
// and spreads, keys/values/length of loops and `in`. Reads, writes, delete
// and merges that may meet accessors or frozen maps are the machine's
// (members.cpp, objects.cpp). Errors carry the script-visible message; the
// loop turns them into script errors. Thread-safety: as the values they
// touch.
#pragma once

#include <cstdint>

#include "vesk/errorx/error.h"
#include "vesk/program.h"
#include "vesk/value.h"

namespace vesk::vm {

class VM;

// The keys (or indexes) of v; enums count their members in program.
Result<Value> keysOf(const Value& v, const Program& program);
// A new array of v's values.
Result<Value> valuesOf(const Value& v);
// The element or entry count of v.
Result<Value> lengthOf(const Value& v);

Result<void> arrayPush(const Value& target, const Value& v);
Result<void> mergeArray(const Value& target, const Value& source);
// args with its last element spread out, as a new array.
Result<Value> spreadLast(const Value& args);
// Whether obj has the property key (`in`); vm answers host field reads.
Result<bool> hasProperty(const Value& obj, const Value& key, VM& vm);

}  // namespace vesk::vm
