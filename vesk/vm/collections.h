// The collection instructions on arrays, maps, strings and bytes: literals
// and spreads, keys/values/length of loops, index reads, delete and `in`.
// Host objects and class instances answer only as far as the value layer
// knows them. Errors carry the script-visible message; the loop turns them
// into script errors. Thread-safety: as the values they touch.
#pragma once

#include <cstdint>

#include "vesk/errorx/error.h"
#include "vesk/program.h"
#include "vesk/value.h"

namespace vesk::vm {

// The keys (or indexes) of v; enums count their members in program.
Result<Value> keysOf(const Value& v, const Program& program);
// A new array of v's values.
Result<Value> valuesOf(const Value& v);
// The element or entry count of v.
Result<Value> lengthOf(const Value& v);

// The read of obj[key]. found is false when nothing was read (no value is
// then answered); throwOnNil refuses a nil obj instead.
struct IndexRead {
  Value value;
  bool found = true;
};
Result<IndexRead> readIndex(const Value& obj, const Value& key, const Program& program, bool throwOnNil);

Result<void> arrayPush(const Value& target, const Value& v);
Result<void> mergeArray(const Value& target, const Value& source);
Result<void> mergeMap(const Value& target, const Value& source);
// args with its last element spread out, as a new array.
Result<Value> spreadLast(const Value& args);
// Removes key from a map; other values are left alone.
void deleteField(const Value& obj, const Value& key);
// Whether obj has the property key (`in`).
Result<bool> hasProperty(const Value& obj, const Value& key);

}  // namespace vesk::vm
