// The values that cross between the server and a database driver: what a
// column gives when read and what a parameter takes when written (Go's
// driver.Value). The database layer and the types of this package share it.
//
// Thread-safe: plain values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "vesk/text/gofmt.h"
#include "vesk/timex/time.h"

namespace vesk::types {

using Bytes = text::Bytes;  // a blob, kept apart from text

// SQL NULL is std::monostate. uint64 is not a value a driver hands out, but
// scanners accept it (an unsigned integer keeps its bit pattern).
using DriverValue = std::variant<std::monostate, int64_t, uint64_t, double, bool, Bytes, std::string, timex::Time>;

// The Go name of the value's type, for %T in messages: <nil>, int64,
// uint64, float64, bool, []uint8, string, time.Time.
std::string_view DriverTypeName(const DriverValue& v);

// The value as a formatter argument (%v, %T).
text::Arg DriverArg(const DriverValue& v);

}  // namespace vesk::types
