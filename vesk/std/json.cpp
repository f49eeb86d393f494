// The JSON and Json tables, and the readers and writers behind them.
#include "vesk/std/json.h"

#include "vesk/vm/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "vesk/jsonx/scan.h"
#include "vesk/jsonx/writer.h"
#include "vesk/num/num.h"
#include "vesk/std/register.h"
#include "vesk/std/shared.h"
#include "vesk/text/base64.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"

namespace vesk::stdlib {

namespace {

constexpr int kMaxLevel = 200;

// Builds script values from the reader's events.
class ValueBuilder final : public jsonx::Builder {
 public:
  void Null() override { put(Value()); }
  void Bool(bool b) override { put(Value::Bool(b)); }
  void Int(int64_t v) override { put(Value::Int(v)); }
  void Float(double v, std::string_view) override {
    // A whole number inside the int64 range becomes an int (1.0, 1e3, -0).
    if (v == std::trunc(v) && v >= -9223372036854775808.0 && v < 9223372036854775808.0) {
      put(Value::Int(static_cast<int64_t>(v)));
      return;
    }
    put(Value::Float(v));
  }
  void String(std::string&& s) override { put(Value::String(std::move(s))); }
  void BeginArray() override { open(false); }
  void EndArray() override {
    Level& l = open_[--depth_];
    Value v = Value::NewArrayValues(std::vector<Value>(std::make_move_iterator(l.items.begin()),
                                                       std::make_move_iterator(l.items.end())));
    l.items.clear();
    put(std::move(v));
  }
  void BeginObject() override { open(true); }
  void Key(std::string&& k) override { open_[depth_ - 1].key = std::move(k); }
  void EndObject() override {
    Level& l = open_[--depth_];
    Value v = makeMap(l.members);
    l.members.clear();
    put(std::move(v));
  }

  Value result;

 private:
  // One open container. Levels are reused from one container to the next
  // at the same depth, so their lists keep their room.
  struct Level {
    bool object = false;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;
    std::string key;
  };

  void open(bool object) {
    if (depth_ == open_.size()) open_.emplace_back();
    open_[depth_++].object = object;
  }

  void put(Value v) {
    if (depth_ == 0) {
      result = std::move(v);
      return;
    }
    Level& l = open_[depth_ - 1];
    if (l.object) {
      l.members.emplace_back(std::move(l.key), std::move(v));
    } else {
      l.items.push_back(std::move(v));
    }
  }

  // Keys in ascending byte order; of a repeated key the last one wins (the
  // sort is stable, so the last in text order is the one kept).
  static Value makeMap(std::vector<std::pair<std::string, Value>>& m) {
    auto less = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (m.size() <= 16) {
      for (size_t i = 1; i < m.size(); i++) {  // insertion sort: stable, no allocation
        for (size_t j = i; j > 0 && less(m[j], m[j - 1]); j--) std::swap(m[j], m[j - 1]);
      }
    } else {
      std::stable_sort(m.begin(), m.end(), less);
    }
    Value map = Value::NewMap(static_cast<int64_t>(m.size()));
    MapValue* mv = map.mapValue();
    for (size_t i = 0; i < m.size(); i++) {
      if (i + 1 < m.size() && m[i + 1].first == m[i].first) continue;
      mv->Set(Value::String(std::move(m[i].first)), std::move(m[i].second));
    }
    return map;
  }

  std::vector<Level> open_;
  size_t depth_ = 0;
};

bool skipped(const Value& v) { return v.type() == Type::Undefined || v.IsFunction(); }

// ---- rows ----

Result<Value> parse(const Value&, Args args, vm::VM&) {
  if (args[0].type() != Type::String) return Fail("expected JSON.parse to take a string, got %s", args[0].TypeName());
  return Unmarshal(args[0].Str());
}

Result<Value> stringify(const Value&, Args args, vm::VM& machine) {
  if (args.empty() || args.size() > 3) return Fail("expected 1 to 3 arguments to JSON.stringify, got %d", args.size());
  if (args.size() > 1 && !args[1].IsNil()) return Fail("a replacer is not supported in JSON.stringify: pass null");
  std::string unit;
  if (args.size() > 2) {
    const Value& sp = args[2];
    switch (sp.type()) {
      case Type::Null:
      case Type::Undefined: break;
      case Type::Int:
      case Type::Float: {
        int64_t n = sp.type() == Type::Int ? sp.AsInt() : num::GoF64ToI64(sp.AsFloat());
        if (n > 0) unit.assign(static_cast<size_t>(std::min<int64_t>(n, 10)), ' ');
        break;
      }
      case Type::String: unit = sp.Str(); break;
      default: return Fail("the space of JSON.stringify is %s", sp.TypeName());
    }
  }
  if (skipped(args[0])) return Value::Undefined();
  std::string text = VOK_TRY(vm::JSONOf(args[0], machine));
  if (unit.empty()) return Value::String(std::move(text));
  return Value::String(vm::IndentJSON(text, unit));
}

Result<bool> flagArg(Args args, size_t i) {
  if (args.size() <= i) return false;
  if (args[i].type() != Type::Bool) return Fail("expected arg %d to be boolean, got %s", i + 1, args[i].TypeName());
  return args[i].AsBool();
}

Result<Value> marshal(const Value&, Args args, vm::VM& machine) {
  if (args.empty() || args.size() > 3) return Fail("expected 1, 2 or 3 arguments, got %d", args.size());
  bool indent = VOK_TRY(flagArg(args, 1));
  bool html = VOK_TRY(flagArg(args, 2));
  return Value::String(VOK_TRY(MarshalExport(args[0], indent, html, machine)));
}

Result<Value> unmarshal(const Value&, Args args, vm::VM&) {
  const Value& v = args[0];
  if (v.type() == Type::String) return Unmarshal(v.Str());
  if (v.type() == Type::Bytes) return Unmarshal(v.bytesRep() ? std::string_view(v.bytesRep()->data) : "");
  return Fail("expected argument to be string or byte[], got %v", TypeString(v.type()));
}

constexpr std::string_view kJSONTypeDefs = R"(declare namespace JSON {
    export function parse(text: string): any
    export function stringify(value: any, replacer?: null, space?: number): string
})";

constexpr std::string_view kJsonTypeDefs = R"(declare namespace Json {
    export function marshal(v: any, indent?: boolean, escapeHTML?: boolean): string
    export function unmarshal(str: string | byte[]): any
})";

}  // namespace

Result<Value> Unmarshal(std::string_view bytes) {
  if (bytes.empty()) return Value();
  ValueBuilder b;
  VOK_CHECK(jsonx::Scan(bytes, b));
  return std::move(b.result);
}

Result<std::string> JSONOf(const Value& v) { return vm::JSON(v); }

Result<std::string> MarshalExport(const Value& v, bool indent, bool escapeHTML, vm::VM& machine) {
  vm::HostData data = VOK_TRY(vm::ExportMarshalOf(v, machine));
  std::string text = VOK_TRY(vm::marshalJSON(data, escapeHTML));
  if (!indent) return text;
  return vm::IndentJSON(text);
}

CoreTable JSONTable() {
  static const NativeFunction rows[] = {
      row("JSON.parse", parse, 1),
      row("JSON.stringify", stringify, -1),
  };
  return {rows, kJSONTypeDefs};
}

CoreTable JsonTable() {
  static const NativeFunction rows[] = {
      row("Json.marshal", marshal, -1),
      row("Json.unmarshal", unmarshal, 1),
  };
  return {rows, kJsonTypeDefs};
}

}  // namespace vesk::stdlib
