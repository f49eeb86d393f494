// The values a template reads: a closed variant that callers build from
// their own data (there is no reflection). Lists, maps and records are
// immutable once shared; a Value is cheap to copy (composites by pointer).
//
// Thread-safety: Values are immutable; shared parts may be read by any
// number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "vesk/timex/time.h"

namespace vesk::prose {

class Value;
class Map;
struct Record;
using List = std::vector<Value>;
using ListPtr = std::shared_ptr<const List>;
using MapPtr = std::shared_ptr<const Map>;
using RecordPtr = std::shared_ptr<const Record>;
using Ref = std::shared_ptr<const Value>;  // empty: refers to nothing

// Text that is already markup: printed without escaping.
struct Safe {
  std::string text;
  bool operator==(const Safe&) const = default;
};

// A floating number; f32 marks a 32-bit one, printed with 32-bit digits.
struct Float {
  double v = 0;
  bool f32 = false;
};

class Value {
 public:
  enum class Kind : uint8_t { Null, Text, Safe, Bool, Int, Uint, Float, List, Map, Record, Ref, Time };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(prose::Safe s) : v_(std::move(s)) {}
  Value(bool b) : v_(b) {}
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  Value(T n) {
    if constexpr (std::is_signed_v<T>) {
      v_ = static_cast<int64_t>(n);
    } else {
      v_ = static_cast<uint64_t>(n);
    }
  }
  Value(double d) : v_(prose::Float{d, false}) {}
  Value(float f) : v_(prose::Float{f, true}) {}
  Value(ListPtr l) : v_(std::move(l)) {}
  Value(MapPtr m) : v_(std::move(m)) {}
  Value(RecordPtr r) : v_(std::move(r)) {}
  Value(Ref r) : v_(std::move(r)) {}
  Value(timex::Time t) : v_(std::move(t)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return kind() == Kind::Null; }

  const std::string& AsText() const { return std::get<std::string>(v_); }
  const std::string& AsSafe() const { return std::get<prose::Safe>(v_).text; }
  bool AsBool() const { return std::get<bool>(v_); }
  int64_t AsInt() const { return std::get<int64_t>(v_); }
  uint64_t AsUint() const { return std::get<uint64_t>(v_); }
  const prose::Float& AsFloat() const { return std::get<prose::Float>(v_); }
  const List& AsList() const { return *std::get<ListPtr>(v_); }
  const Map& AsMap() const { return *std::get<MapPtr>(v_); }
  const Record& AsRecord() const { return *std::get<RecordPtr>(v_); }
  const Ref& AsRef() const { return std::get<Ref>(v_); }
  const timex::Time& AsTime() const { return std::get<timex::Time>(v_); }

  // Go's %v form (see the package header of template.h).
  std::string String() const;
  void AppendString(std::string& out) const;

 private:
  std::variant<std::monostate, std::string, prose::Safe, bool, int64_t, uint64_t, prose::Float, ListPtr, MapPtr,
               RecordPtr, Ref, timex::Time>
      v_;
};

// Text-keyed entries in insertion order, with an index for lookups.
class Map {
 public:
  Map() = default;
  Map(std::initializer_list<std::pair<std::string, Value>> entries);
  // Copies index their own keys; moves keep the strings where they are.
  Map(const Map& o);
  Map& operator=(const Map& o);
  Map(Map&&) = default;
  Map& operator=(Map&&) = default;

  // Adds an entry, or replaces the value of an existing key in place.
  void Set(std::string key, Value v);
  const Value* Find(std::string_view key) const;
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<std::pair<std::string, Value>>& entries() const { return entries_; }

 private:
  static constexpr size_t kLinearMax = 8;  // small maps are scanned
  void reindex();
  std::vector<std::pair<std::string, Value>> entries_;
  // Views of the keys in entries_, filled past kLinearMax; rebuilt when the
  // vector moves its strings.
  absl::flat_hash_map<std::string_view, uint32_t> index_;
};

// Named fields in order, found by name ignoring case.
struct Record {
  std::vector<std::pair<std::string, Value>> fields;
  const Value* Field(std::string_view name) const;
};

// Shorthands for building data.
ListPtr MakeList(List items);
MapPtr MakeMap(Map m);
RecordPtr MakeRecord(std::vector<std::pair<std::string, Value>> fields);

}  // namespace vesk::prose
