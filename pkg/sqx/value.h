// Bound values of SQL statements: what "?" and "@name" parameters carry from
// the caller to the writer and the database layer. A generic list is kept
// apart from a typed list (ints, texts...) because the writer treats an empty
// generic list and an empty typed list differently. A map of names is shared
// by pointer so that binding can convert its values where the caller sees
// them.
//
// Thread-safe: plain values; a shared map must not be bound by two tasks at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "vesk/text/gofmt.h"
#include "vesk/timex/time.h"

namespace pkg::sqx {

class Value;
using ValueList = std::vector<Value>;
using ValueMap = std::map<std::string, Value, std::less<>>;
using ValueMapPtr = std::shared_ptr<ValueMap>;

// The order of the alternatives of Value::Data.
enum class ValueKind : uint8_t {
  Null, Bool, Int, Uint, Double, Float, Text, Bytes, Time, Duration, Map, List, TypedList,
};

// Raw bytes (a blob), kept apart from text.
struct ByteString {
  std::string data;
  bool operator==(const ByteString&) const = default;
};

// A list whose elements all have one kind (a list of ints, of texts...).
struct TypedList {
  ValueKind Elem = ValueKind::Null;
  std::vector<Value> Items;
};

class Value {
 public:
  using Data = std::variant<std::monostate, bool, int64_t, uint64_t, double, float, std::string, ByteString,
                            vesk::timex::Time, std::chrono::nanoseconds, ValueMapPtr, ValueList, TypedList>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data(b) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Value(I n) {
    if constexpr (std::is_signed_v<I>) {
      data = static_cast<int64_t>(n);
    } else {
      data = static_cast<uint64_t>(n);
    }
  }
  Value(double d) : data(d) {}
  Value(float f) : data(f) {}
  Value(const char* s) : data(std::string(s)) {}
  Value(std::string s) : data(std::move(s)) {}
  Value(std::string_view s) : data(std::string(s)) {}
  Value(ByteString b) : data(std::move(b)) {}
  Value(vesk::timex::Time t) : data(std::move(t)) {}
  template <class R, class P>
  Value(std::chrono::duration<R, P> d) : data(std::chrono::duration_cast<std::chrono::nanoseconds>(d)) {}
  Value(ValueMapPtr m) : data(std::move(m)) {}
  Value(ValueList l) : data(std::move(l)) {}
  Value(TypedList l) : data(std::move(l)) {}

  ValueKind kind() const { return static_cast<ValueKind>(data.index()); }
  bool IsNull() const { return kind() == ValueKind::Null; }

  // The value for %v in messages (Go's default form).
  vesk::text::Arg ToArg() const;

  Data data;
};

// A new empty map of names, for named parameters.
inline ValueMapPtr NewValueMap() { return std::make_shared<ValueMap>(); }

// processParam: a date-time becomes the text "YYYY-MM-DD hh:mm:ss" in its own
// zone, a duration whole milliseconds (toward zero), a generic list a new list
// of converted elements; other values stay as they are.
Value processParam(Value v);

}  // namespace pkg::sqx
