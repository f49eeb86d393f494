// The JSON and Json tables, and the readers and writers behind them.
#include "vesk/std/json.h"

#include "vesk/vm/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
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
  void String(std::string_view s) override { put(s.size() <= kShortText ? intern(s) : Value::String(std::string(s))); }
  void BeginArray() override { open(false); }
  void EndArray() override {
    Level& l = open_[--depth_];
    Value v;
    if (l.items.size() >= kHandOver) {
      // A long list is handed over whole rather than copied: few levels
      // see two of them.
      v = Value::NewArrayValues(std::move(l.items));
      l.items = {};
    } else {
      v = Value::NewArrayValues(std::vector<Value>(std::make_move_iterator(l.items.begin()),
                                                   std::make_move_iterator(l.items.end())));
      l.items.clear();
    }
    put(std::move(v));
  }
  void BeginObject() override { open(true); }
  void Key(std::string_view k) override {
    Level& l = open_[depth_ - 1];
    // Most likely the key at the same place in the last object here.
    size_t i = l.members.size();
    if (i < l.shapeKeys.size() && sameText(l.shapeKeys[i].Str(), k)) {
      l.key = l.shapeKeys[i];
      return;
    }
    l.key = k.size() <= kLongKey ? intern(k) : Value::String(std::string(k));
  }
  // The key at the same place in the last object at this depth, when its
  // text is plain (see ScanInto); empty when there is none.
  std::string_view ExpectedKey() const {
    const Level& l = open_[depth_ - 1];
    size_t i = l.members.size();
    return i < l.shapePlain.size() && l.shapePlain[i] ? l.shapeKeys[i].Str() : std::string_view();
  }
  void ExpectedKeyRead() {
    Level& l = open_[depth_ - 1];
    l.key = l.shapeKeys[l.members.size()];
  }
  void EndObject() override {
    Level& l = open_[--depth_];
    Value v = makeMap(l);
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
    std::vector<std::pair<Value, Value>> members;
    Value key;
    // The key list of the last object closed at this depth and the order
    // that sorts it (repeats dropped): records in a list mostly share their
    // keys, and with shared key values a match is a pointer comparison.
    std::vector<Value> shapeKeys;
    std::vector<uint8_t> shapePlain;  // whether each key is written as it reads
    std::vector<uint32_t> shapeOrder;
    Value shapeMap;  // the last map made here, whose key index may be reused
  };

  // Lists at least this long become arrays without a copy.
  static constexpr size_t kHandOver = 1024;

  // Keys, and short texts, repeat from record to record: one string value
  // per text is made and shared (strings are immutable). A text takes the
  // slot its hash picks, replacing what was there.
  static constexpr size_t kShortText = 15;
  static constexpr size_t kLongKey = 64;
  static constexpr size_t kCacheSlots = 512;

  static uint64_t hashText(std::string_view s) {
    const char* p = s.data();
    size_t n = s.size();
    uint64_t h = (n + 1) * 0x9E3779B97F4A7C15ull;
    auto mix = [&h](uint64_t w) {
      h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
      h ^= h >> 31;
    };
    while (n > 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      mix(w);
      p += 8;
      n -= 8;
    }
    if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      mix((static_cast<uint64_t>(a) << 32) | b);
    } else if (n > 0) {
      mix((static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16) |
          (static_cast<uint64_t>(static_cast<unsigned char>(p[n >> 1])) << 8) | static_cast<unsigned char>(p[n - 1]));
    }
    return h ^ (h >> 29);
  }

  Value intern(std::string_view s) {
    if (!cache_) cache_ = std::make_unique<Value[]>(kCacheSlots);
    Value& slot = cache_[hashText(s) & (kCacheSlots - 1)];
    if (slot.type() != Type::String || !sameText(slot.Str(), s)) slot = Value::String(std::string(s));
    return slot;
  }

  void open(bool object) {
    if (depth_ == open_.size()) open_.emplace_back();
    open_[depth_++].object = object;
  }

  [[gnu::always_inline]] void put(Value&& v) {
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

  // No byte a JSON string must escape: such a text is its own literal.
  static bool plainText(std::string_view s) {
    for (char c : s) {
      if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return false;
    }
    return true;
  }

  static bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  // The order that lists the members' keys in ascending byte order and
  // keeps, of a repeated key, the last one (the sort is stable, so the
  // last in text order).
  static void sortOrder(const std::vector<std::pair<Value, Value>>& m, std::vector<uint32_t>& order) {
    order.resize(m.size());
    for (size_t i = 0; i < m.size(); i++) order[i] = static_cast<uint32_t>(i);
    auto less = [&m](uint32_t a, uint32_t b) { return m[a].first.Str() < m[b].first.Str(); };
    if (m.size() <= 16) {
      for (size_t i = 1; i < order.size(); i++) {  // insertion sort: stable, no allocation
        for (size_t j = i; j > 0 && less(order[j], order[j - 1]); j--) std::swap(order[j], order[j - 1]);
      }
    } else {
      std::stable_sort(order.begin(), order.end(), less);
    }
    size_t n = 0;
    for (size_t i = 0; i < order.size(); i++) {
      if (i + 1 < order.size() && sameText(m[order[i + 1]].first.Str(), m[order[i]].first.Str())) continue;
      order[n++] = order[i];
    }
    order.resize(n);
  }

  static Value makeMap(Level& l) {
    std::vector<std::pair<Value, Value>>& m = l.members;
    bool same = m.size() == l.shapeKeys.size();
    for (size_t i = 0; same && i < m.size(); i++) same = m[i].first.pointer() == l.shapeKeys[i].pointer();
    if (!same) {
      sortOrder(m, l.shapeOrder);
      l.shapeKeys.clear();
      l.shapePlain.clear();
      for (const auto& kv : m) {
        l.shapeKeys.push_back(kv.first);
        l.shapePlain.push_back(plainText(kv.first.Str()));
      }
    }
    // The map's own index is made only when the last one's does not fit.
    Value map = Value::NewMap(0);
    map.mapValue()->FillDistinct(m.data(), l.shapeOrder.data(), l.shapeOrder.size(), l.shapeMap.mapValue());
    l.shapeMap = map;
    return map;
  }

  std::vector<Level> open_;
  size_t depth_ = 0;
  std::unique_ptr<Value[]> cache_;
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
  VOK_CHECK(jsonx::ScanInto(bytes, b));
  return std::move(b.result);
}

Result<std::string> JSONOf(const Value& v) { return vm::JSON(v); }

Result<std::string> MarshalExport(const Value& v, bool indent, bool escapeHTML, vm::VM& machine) {
  std::string text = VOK_TRY(vm::MarshalOf(v, escapeHTML, machine));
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
