// Script values leaving the machine: as JSON text (JSON.stringify, the
// libraries' response and socket writers) and as plain host data for host
// encoders. Both stop at a nesting level of 200, so cyclic graphs end with
// an error instead of running away.
//
// The writer appends to one string; arrays and maps are written here, the
// leaves through jsonx's escaping and text::FormatJSON. Map keys come in
// the map's own order; undefined and functions are left out of objects and
// written as null in arrays.
//
// Thread-safety: the functions read the values they are given; the caller
// makes sure nothing changes them meanwhile (a VM runs on one thread).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/value.h"

namespace vesk::vm {

class VM;

// Plain host data made by export: null, int64, double, bool, bytes, text,
// list, text-keyed table (written with its keys in byte order) or a host
// object handed through unchanged (held by its object value).
struct HostData {
  struct Bytes {
    std::string data;
  };
  struct Object {
    Value value;
  };
  using List = std::vector<HostData>;
  using Table = std::map<std::string, HostData>;
  std::variant<std::monostate, int64_t, double, bool, Bytes, std::string, List, Table, Object> v;

  HostData() = default;
  explicit HostData(int64_t x) : v(x) {}
  explicit HostData(double x) : v(x) {}
  explicit HostData(bool x) : v(x) {}
  explicit HostData(Bytes x) : v(std::move(x)) {}
  explicit HostData(std::string x) : v(std::move(x)) {}
  explicit HostData(List x) : v(std::move(x)) {}
  explicit HostData(Table x) : v(std::move(x)) {}
  explicit HostData(Object x) : v(std::move(x)) {}
  bool IsNull() const { return std::holds_alternative<std::monostate>(v); }
};

// Host objects that write their own JSON (a JSON hook).
class JSONMarshaler {
 public:
  virtual ~JSONMarshaler() = default;
  virtual Result<std::string> MarshalJSON() const = 0;
};

// Host objects that export plain data; level is the nesting level of the
// exported data.
class Exporter {
 public:
  virtual ~Exporter() = default;
  virtual Result<HostData> Export(int level) const = 0;
};

inline constexpr int kMaxNesting = 200;

// JSON with HTML escaping, without a VM (getters refuse).
Result<std::string> MarshalJSON(const Value& v);
// JSON without HTML escaping, without a VM.
Result<std::string> JSON(const Value& v);
// JSON without HTML escaping; getters run on vm.
Result<std::string> JSONOf(const Value& v, VM& vm);
// ExportMarshalLimit from level 0, encoded with HTML escaping.
Result<std::string> MarshalJSONLimit(const Value& v, int limit);
// Appends v's JSON to out; vm may be null. Nothing is defined about out on
// error: the callers above drop it.
Result<void> writeJSON(std::string& out, const Value& v, int level, bool escapeHTML, VM* vm);

Result<HostData> Export(const Value& v, int level);
Result<HostData> ExportLimit(const Value& v, int level, int limit);
Result<HostData> ExportMarshal(const Value& v, int level);
Result<HostData> ExportMarshalLimit(const Value& v, int level, int limit);
// Export for writers that encode host data and must run getters.
Result<HostData> ExportMarshalOf(const Value& v, VM& vm);

// marshalJSON of ExportMarshalOf, written straight from the values when
// nothing needs the export first (no getters, no colliding key texts).
Result<std::string> MarshalOf(const Value& v, bool escapeHTML, VM& vm);

// The JSON text of host data.
Result<std::string> marshalJSON(const HostData& d, bool escapeHTML);


// Compact JSON text re-laid with one element a line, unit once per level;
// empty objects and arrays stay {} and [].
std::string IndentJSON(std::string_view compact, std::string_view unit = "    ");

}  // namespace vesk::vm
