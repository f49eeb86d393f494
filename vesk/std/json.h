// JSON for scripts and host code: Unmarshal (JSON bytes to a script value),
// JSONOf (the compact text JSON.stringify writes) and MarshalExport (the
// sorted, exported text Json.marshal writes).
//
// Thread-safety: pure functions over the caller's values.
#pragma once

#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/value.h"

namespace vesk::vm {
class VM;
}

namespace vesk::stdlib {

// The script value of a JSON text; no bytes give null. Objects become maps
// whose keys list in ascending byte order; of a repeated key the last
// value is kept; integer literals that fit int64 are exact.
Result<Value> Unmarshal(std::string_view bytes);

// The compact JSON of a value (undefined and function members left out,
// such elements written null); deeper than 200 levels fails.
Result<std::string> JSONOf(const Value& v);

// The exported JSON of a value: map keys sorted, undefined written null,
// functions as their "[function(N)]" text; indent puts one member per line
// with four spaces a level; escapeHTML writes < > & as \u003c \u003e \u0026.
Result<std::string> MarshalExport(const Value& v, bool indent, bool escapeHTML, vm::VM& vm);

}  // namespace vesk::stdlib
