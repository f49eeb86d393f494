#include "vesk/vm/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "vesk/jsonx/writer.h"
#include "vesk/text/base64.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/utf8.h"
#include "vesk/vm/classes.h"

// g++ 12 reports the destructor of a variant moved out of a std::expected as
// maybe uninitialized (a known false positive of its inliner).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace vesk::vm {

namespace {

// ---- glue to the object layer: the one place that knows how host objects
// offer their JSON hook and their export, and how maps are read.

const JSONMarshaler* jsonHook(const Value& v) {
  return dynamic_cast<const JSONMarshaler*>(v.hostObject());
}

const Exporter* exporterOf(const Value& v) { return dynamic_cast<const Exporter*>(v.hostObject()); }

bool isAccessor(const Value& v) { return accessorOf(v) != nullptr; }

// A map's keys and values in its own order, copied: getters and nested
// writes may change the map while it is written.
void mapEntries(const MapValue& m, std::vector<Value>& keys, std::vector<Value>& values) {
  keys = m.Keys();
  values = m.Values();
}

// ---- leaves

Result<void> appendFloat(std::string& out, double x) {
  // Below 2^53 the shortest fixed form of to_chars is the shortest-digits
  // text the JSON form asks for (larger whole numbers would come out exact
  // instead of with trailing zeros); the exponent forms and the refusals
  // of NaN and the infinities are FormatJSON's.
  double a = std::fabs(x);
  if (a == 0 || (a >= 1e-6 && a < 9007199254740992.0)) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    if (r.ec == std::errc()) {
      out.append(buf, r.ptr);
      return {};
    }
  }
  auto s = text::FormatJSON(x);
  if (!s) return std::unexpected(s.error());
  out += *s;
  return {};
}

void appendInt(std::string& out, int64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// Lists of records are bound by memory latency: while one element is
// written, the one after next is fetched, and the slots of the next map.
inline void prefetchAhead(const std::vector<Value>& a, size_t i) {
  if (i + 2 < a.size()) __builtin_prefetch(a[i + 2].pointer());
  if (i + 1 < a.size() && a[i + 1].type() == Type::Map) {
    const auto* slots = reinterpret_cast<const char*>(a[i + 1].mapValue()->Slots().data());
    if (slots) {
      for (int line = 0; line < 4; line++) __builtin_prefetch(slots + line * 64);
    }
  }
}

std::string refText(const Value& v) {
  switch (v.type()) {
    case Type::Func: return text::Sprintf("[function(%d)]", v.payload());
    case Type::Enum: return text::Sprintf("[enum(%d)]", v.payload());
    default: return text::Sprintf("[native function(%d)]", v.payload());
  }
}

std::string runeText(const Value& v) {
  return text::utf8::EncodeRune(static_cast<char32_t>(static_cast<uint32_t>(v.payload())));
}

std::string bytesText(const Value& v) {
  const BytesRep* b = v.bytesRep();
  return b ? b->data : std::string();
}

Result<void> appendHostData(std::string& out, const HostData& d, bool html);

// A hook's text as the encoder embeds it: white space between tokens
// dropped and, with HTML escaping, <, >, &, U+2028 and U+2029 escaped.
void appendCompact(std::string& out, std::string_view s, bool html) {
  static constexpr char kHex[] = "0123456789abcdef";
  bool inString = false, escaped = false;
  for (size_t i = 0; i < s.size(); i++) {
    auto c = static_cast<unsigned char>(s[i]);
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      continue;
    } else if (c == '"') {
      inString = true;
    }
    if (html && (c == '<' || c == '>' || c == '&')) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      continue;
    }
    if (html && c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & ~1u) == 0xA8) {
      out += "\\u202";
      out += kHex[static_cast<unsigned char>(s[i + 2]) & 0xF];
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
}

Result<void> appendHostObject(std::string& out, const Value& obj, bool html) {
  if (const JSONMarshaler* m = jsonHook(obj)) {
    auto s = m->MarshalJSON();
    if (!s) return std::unexpected(s.error());
    appendCompact(out, *s, html);
    return {};
  }
  if (const Exporter* e = exporterOf(obj)) {
    auto d = e->Export(1);
    if (!d) return std::unexpected(d.error());
    return appendHostData(out, *d, html);
  }
  // Instances, promises, collections and library objects without data of
  // their own.
  out += "{}";
  return {};
}

Result<void> appendHostData(std::string& out, const HostData& d, bool html) {
  struct Visit {
    std::string& out;
    bool html;
    Result<void> operator()(std::monostate) {
      out += "null";
      return {};
    }
    Result<void> operator()(int64_t n) {
      appendInt(out, n);
      return {};
    }
    Result<void> operator()(double x) { return appendFloat(out, x); }
    Result<void> operator()(bool b) {
      out += b ? "true" : "false";
      return {};
    }
    Result<void> operator()(const HostData::Bytes& b) {
      jsonx::AppendQuoted(out, text::base64::StdEncoding.EncodeToString(b.data), html);
      return {};
    }
    Result<void> operator()(const std::string& s) {
      jsonx::AppendQuoted(out, s, html);
      return {};
    }
    Result<void> operator()(const HostData::List& l) {
      out += '[';
      for (size_t i = 0; i < l.size(); i++) {
        if (i > 0) out += ',';
        VOK_CHECK(appendHostData(out, l[i], html));
      }
      out += ']';
      return {};
    }
    Result<void> operator()(const HostData::Table& t) {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : t) {  // std::map orders keys by bytes
        if (!first) out += ',';
        first = false;
        jsonx::AppendQuoted(out, k, html);
        out += ':';
        VOK_CHECK(appendHostData(out, e, html));
      }
      out += '}';
      return {};
    }
    Result<void> operator()(const HostData::Object& o) { return appendHostObject(out, o.value, html); }
  };
  return std::visit(Visit{out, html}, d.v);
}

// The refusal of an accessor met without a VM: its own JSON hook's.
[[gnu::cold]] Error unreadable(const Value& accessor) { return accessorOf(accessor)->MarshalJSON().error(); }

// Values of a map with accessors: getters run with a VM; without one the
// first accessor in key order refuses.
Result<void> resolveAccessors(const Value& obj, std::vector<Value>& values, VM* vm) {
  size_t first = values.size();
  for (size_t i = 0; i < values.size(); i++) {
    if (isAccessor(values[i])) {
      first = i;
      break;
    }
  }
  if (first == values.size()) return {};
  if (!vm) return std::unexpected(unreadable(values[first]));
  return PropertyValues(*vm, obj, values);
}

// Undefined and functions (IsFunction, asked only of objects: the other
// function types are known from the tag).
bool skippedInObject(const Value& v) {
  switch (v.type()) {
    case Type::Undefined:
    case Type::Func:
    case Type::NativeFunc: return true;
    case Type::Object: return v.IsFunction();
    default: return false;
  }
}

Result<void> writeMapEntries(std::string& out, const std::vector<Value>& keys, const std::vector<Value>& values,
                             int level, bool escapeHTML, VM* vm);
Result<void> writeCopying(std::string& out, const Value& v, int level, bool escapeHTML, VM* vm);

Result<void> writeMap(std::string& out, const Value& obj, const std::vector<Value>& keys,
                      const std::vector<Value>& values, int level, bool escapeHTML, VM* vm) {
  size_t n = std::min(keys.size(), values.size());
  for (size_t i = 0; i < n; i++) {
    if (!isAccessor(values[i])) continue;
    // Without a VM the first accessor refuses; with one, getters run on a
    // copy of the values.
    if (!vm) return std::unexpected(unreadable(values[i]));
    std::vector<Value> resolved(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
    VOK_CHECK(PropertyValues(*vm, obj, resolved));
    std::vector<Value> ks(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n));
    return writeMapEntries(out, ks, resolved, level, escapeHTML, vm);
  }
  return writeMapEntries(out, keys, values, level, escapeHTML, vm);
}

Result<void> writeMapEntries(std::string& out, const std::vector<Value>& keys, const std::vector<Value>& values,
                             int level, bool escapeHTML, VM* vm) {
  size_t n = std::min(keys.size(), values.size());
  out += '{';
  bool first = true;
  for (size_t i = 0; i < n; i++) {
    const Value& val = values[i];
    if (skippedInObject(val)) continue;
    if (!first) out += ',';
    first = false;
    const Value& k = keys[i];
    if (k.type() == Type::String) {
      jsonx::AppendQuoted(out, k.Str(), escapeHTML);
    } else {
      jsonx::AppendQuoted(out, k.String(), escapeHTML);
    }
    out += ':';
    VOK_CHECK(writeCopying(out, val, level + 1, escapeHTML, vm));
  }
  out += '}';
  return {};
}

// The scalars both writers write alike; false (nothing written) for
// anything else.
[[gnu::always_inline]] inline bool writeScalar(std::string& out, const Value& v, bool html, Result<void>& r) {
  switch (v.type()) {
    case Type::Null:
    case Type::Undefined: out += "null"; return true;
    case Type::Int: appendInt(out, v.AsInt()); return true;
    case Type::Float: r = appendFloat(out, v.AsFloat()); return true;
    case Type::Bool: out += v.AsBool() ? "true" : "false"; return true;
    case Type::String: jsonx::AppendQuoted(out, v.Str(), html); return true;
    default: return false;
  }
}

// The writer that copies each map's keys and values before writing them,
// so getters may change the maps meanwhile.
Result<void> writeCopying(std::string& out, const Value& v, int level, bool escapeHTML, VM* vm) {
  if (level > kMaxNesting) return std::unexpected(errorx::Errorf("JSON: max recursion exceeded: %d", level));
  if (Result<void> r; writeScalar(out, v, escapeHTML, r)) return r;
  switch (v.type()) {
    case Type::Rune: jsonx::AppendQuoted(out, runeText(v), escapeHTML); return {};
    case Type::Bytes:
      jsonx::AppendQuoted(out, text::base64::StdEncoding.EncodeToString(bytesText(v)), escapeHTML);
      return {};
    case Type::Func:
    case Type::Enum:
    case Type::NativeFunc: jsonx::AppendQuoted(out, refText(v), escapeHTML); return {};
    case Type::Array: {
      // By index and by copy: a getter run below may change the array.
      const ArrayObject* a = v.arrayObject();
      out += '[';
      for (size_t i = 0; i < a->Array.size(); i++) {
        if (i > 0) out += ',';
        // Large lists of records are bound by memory latency: fetch the
        // next element's storage while this one is written.
        if (i + 1 < a->Array.size()) __builtin_prefetch(a->Array[i + 1].pointer());
        Value e = a->Array[i];
        if (e.type() == Type::Undefined || e.IsFunction()) {
          out += "null";
          continue;
        }
        VOK_CHECK(writeCopying(out, e, level + 1, escapeHTML, vm));
      }
      out += ']';
      return {};
    }
    case Type::Map: {
      const MapValue& m = *v.mapValue();
      if (!vm) return writeMap(out, v, m.Keys(), m.Values(), level, escapeHTML, nullptr);
      // Getters run script code that may change the map: write a copy.
      std::vector<Value> keys, values;
      mapEntries(m, keys, values);
      return writeMap(out, v, keys, values, level, escapeHTML, vm);
    }
    default: {
      auto d = ExportMarshalLimit(v, level, kMaxNesting);
      if (!d) return std::unexpected(d.error());
      return appendHostData(out, *d, escapeHTML);
    }
  }
}

// The writer that reads maps in place, without copies. Nothing it reaches
// runs script code: a map with getters is refused without a VM (as the
// copying writer does) and, with one, stops it before anything ran, so the
// caller starts over with the copying writer and the getters see the
// states they would have seen. Host hooks run as in the copying writer;
// maps are walked by index with each value held, so a hook that changes a
// map cannot leave the walk on freed slots.
class InPlaceWriter {
 public:
  InPlaceWriter(std::string& out, bool html, bool hasVM) : out_(out), html_(html), hasVM_(hasVM) {}

  // True when it stopped for the copying writer (the text is then partial).
  bool Stopped() const { return stopped_; }

  Result<void> write(const Value& v, int level) {
    if (level > kMaxNesting) return std::unexpected(errorx::Errorf("JSON: max recursion exceeded: %d", level));
    if (Result<void> r; writeScalar(out_, v, html_, r)) return r;
    switch (v.type()) {
      case Type::Array: {
        const ArrayObject* a = v.arrayObject();
        out_ += '[';
        for (size_t i = 0; i < a->Array.size(); i++) {
          if (i > 0) out_ += ',';
          prefetchAhead(a->Array, i);
          Value e = a->Array[i];
          if (skippedInObject(e)) {
            out_ += "null";
            continue;
          }
          VOK_CHECK(write(e, level + 1));
          if (stopped_) return {};
        }
        out_ += ']';
        return {};
      }
      case Type::Map: return writeMap(v, level);
      default: return writeCopying(out_, v, level, html_, nullptr);
    }
  }

 private:
  static bool accessor(const Value& v) { return v.type() == Type::Object && isAccessor(v); }

  void key(const Value& k) {
    if (k.type() == Type::String) {
      jsonx::AppendQuoted(out_, k.Str(), html_);
    } else {
      jsonx::AppendQuoted(out_, k.String(), html_);
    }
    out_ += ':';
  }

  Result<void> writeMap(const Value& v, int level) {
    const MapValue& m = *v.mapValue();
    if (m.Source()) {
      // Source-backed maps are read through their sorted copies.
      std::vector<Value> keys = m.Keys(), values = m.Values();
      for (const Value& x : values) {
        if (accessor(x)) return refuse(x);
      }
      out_ += '{';
      bool first = true;
      for (size_t i = 0; i < keys.size() && i < values.size(); i++) {
        if (skippedInObject(values[i])) continue;
        if (!first) out_ += ',';
        first = false;
        key(keys[i]);
        VOK_CHECK(write(values[i], level + 1));
        if (stopped_) return {};
      }
      out_ += '}';
      return {};
    }
    const std::vector<MapValue::Slot>& slots = m.Slots();
    for (const MapValue::Slot& s : slots) {
      __builtin_prefetch(s.v.pointer());  // the members' own storage, read next
      if (s.live && accessor(s.v)) return refuse(s.v);
    }
    out_ += '{';
    bool first = true;
    for (size_t i = 0; i < slots.size(); i++) {
      const MapValue::Slot& s = slots[i];
      if (!s.live || skippedInObject(s.v)) continue;
      if (!first) out_ += ',';
      first = false;
      key(s.k);
      Value val = s.v;
      VOK_CHECK(write(val, level + 1));
      if (stopped_) return {};
    }
    out_ += '}';
    return {};
  }

  // A map with getters: refused without a VM, else left to the copying
  // writer.
  Result<void> refuse(const Value& accessor) {
    if (!hasVM_) return std::unexpected(unreadable(accessor));
    stopped_ = true;
    return {};
  }

  std::string& out_;
  bool html_;
  bool hasVM_;
  bool stopped_ = false;
};

}  // namespace

Result<void> writeJSON(std::string& out, const Value& v, int level, bool escapeHTML, VM* vm) {
  size_t mark = out.size();
  InPlaceWriter w(out, escapeHTML, vm != nullptr);
  auto r = w.write(v, level);
  if (!w.Stopped()) return r;
  out.resize(mark);
  return writeCopying(out, v, level, escapeHTML, vm);
}

namespace {
Result<std::string> writeTop(const Value& v, bool html, VM* vm) {
  std::string out;
  VOK_CHECK(writeJSON(out, v, 0, html, vm));
  return out;
}
}  // namespace

Result<std::string> MarshalJSON(const Value& v) { return writeTop(v, true, nullptr); }
Result<std::string> JSON(const Value& v) { return writeTop(v, false, nullptr); }
Result<std::string> JSONOf(const Value& v, VM& vm) { return writeTop(v, false, &vm); }

Result<std::string> MarshalJSONLimit(const Value& v, int limit) {
  auto d = ExportMarshalLimit(v, 0, limit);
  if (!d) return std::unexpected(d.error());
  return marshalJSON(*d, true);
}

Result<std::string> marshalJSON(const HostData& d, bool escapeHTML) {
  std::string out;
  VOK_CHECK(appendHostData(out, d, escapeHTML));
  return out;
}

Result<HostData> Export(const Value& v, int level) { return ExportLimit(v, level, kMaxNesting); }
Result<HostData> ExportMarshal(const Value& v, int level) { return ExportMarshalLimit(v, level, kMaxNesting); }

Result<HostData> ExportLimit(const Value& v, int level, int limit) {
  if (level > limit) return std::unexpected(errorx::Errorf("Export Error: max recursion exceeded: %d", level));
  switch (v.type()) {
    case Type::Null:
    case Type::Undefined: return HostData();
    case Type::Int: return HostData(v.AsInt());
    case Type::Float: return HostData(v.AsFloat());
    case Type::Bool: return HostData(v.AsBool());
    case Type::Bytes: return HostData(HostData::Bytes{bytesText(v)});
    case Type::String: return HostData(std::string(v.Str()));
    case Type::Rune: return HostData(runeText(v));
    case Type::Func:
    case Type::Enum:
    case Type::NativeFunc: return HostData(refText(v));
    case Type::Array: {
      const ArrayObject* a = v.arrayObject();
      HostData::List list;
      list.reserve(a->Array.size());
      for (size_t i = 0; i < a->Array.size(); i++) {
        Value e = a->Array[i];
        list.push_back(VOK_TRY(ExportLimit(e, level + 1, limit)));
      }
      return HostData(std::move(list));
    }
    case Type::Map: {
      std::vector<Value> keys, values;
      mapEntries(*v.mapValue(), keys, values);
      HostData::Table table;
      // Keys whose texts coincide (1 and "1") collapse; the later wins.
      for (size_t i = 0; i < keys.size() && i < values.size(); i++) {
        auto e = ExportMarshalLimit(values[i], level + 1, limit);
        if (!e) return std::unexpected(e.error());
        table[keys[i].String()].v = std::move(e->v);
      }
      return HostData(std::move(table));
    }
    case Type::Object:
      if (const Exporter* e = exporterOf(v)) return e->Export(level + 1);
      return HostData(HostData::Object{v});
    default:
      return std::unexpected(errorx::New("unknown type: " + text::Itoa(static_cast<int64_t>(v.type()))));
  }
}

Result<HostData> ExportMarshalLimit(const Value& v, int level, int limit) {
  if (jsonHook(v)) return HostData(HostData::Object{v});
  return ExportLimit(v, level, limit);
}

namespace {
Result<HostData> exportMarshalOf(const Value& v, VM& vm, int level) {
  if (level > kMaxNesting) return std::unexpected(errorx::Errorf("Export: max recursion exceeded: %d", level));
  if (const ArrayObject* a = v.arrayObject()) {
    HostData::List list;
    list.reserve(a->Array.size());
    for (size_t i = 0; i < a->Array.size(); i++) {
      Value e = a->Array[i];
      list.push_back(VOK_TRY(exportMarshalOf(e, vm, level + 1)));
    }
    return HostData(std::move(list));
  }
  if (const MapValue* m = v.mapValue()) {
    std::vector<Value> keys, values;
    mapEntries(*m, keys, values);
    VOK_CHECK(resolveAccessors(v, values, &vm));
    HostData::Table table;
    for (size_t i = 0; i < keys.size() && i < values.size(); i++) {
      auto e = exportMarshalOf(values[i], vm, level + 1);
      if (!e) return std::unexpected(e.error());
      table[keys[i].String()].v = std::move(e->v);
    }
    return HostData(std::move(table));
  }
  return ExportMarshalLimit(v, level, kMaxNesting);
}
}  // namespace

Result<HostData> ExportMarshalOf(const Value& v, VM& vm) { return exportMarshalOf(v, vm, 0); }

namespace {

// The text of the export written straight from the values, without the
// host data in between. It gives up (false) wherever that could differ
// from exporting first and writing after: a map with getters, two keys
// with one text, and any error; the caller then takes the export way.
class MarshalWriter {
 public:
  MarshalWriter(std::string& out, bool html) : out_(out), html_(html) {}

  bool write(const Value& v, int level) {
    if (level > kMaxNesting) return false;
    if (Result<void> r; writeScalar(out_, v, html_, r)) return r.has_value();
    switch (v.type()) {
      case Type::Array: {
        const ArrayObject* a = v.arrayObject();
        out_ += '[';
        for (size_t i = 0; i < a->Array.size(); i++) {
          if (i > 0) out_ += ',';
          prefetchAhead(a->Array, i);
          Value e = a->Array[i];
          if (!write(e, level + 1)) return false;
        }
        out_ += ']';
        return true;
      }
      case Type::Map: return writeMap(*v.mapValue(), level);
      default: {
        auto d = ExportMarshalLimit(v, level, kMaxNesting);
        return d && appendHostData(out_, *d, html_).has_value();
      }
    }
  }

 private:
  struct Entry {
    Value k, v;
    std::string text;  // the text of a key that is not a string
    std::string_view keyText() const { return k.type() == Type::String ? k.Str() : std::string_view(text); }
  };

  bool member(std::string_view key, const Value& v, int level, bool& first) {
    if (!first) out_ += ',';
    first = false;
    jsonx::AppendQuoted(out_, key, html_);
    out_ += ':';
    return write(v, level + 1);
  }

  bool writeMap(const MapValue& m, int level) {
    bool first = true;
    if (m.Source()) {  // its copies come sorted by key text
      std::vector<Value> keys = m.Keys(), values = m.Values();
      for (const Value& x : values) {
        if (isAccessor(x)) return false;
      }
      out_ += '{';
      for (size_t i = 0; i < keys.size() && i < values.size(); i++) {
        if (!member(keys[i].Str(), values[i], level, first)) return false;
      }
      out_ += '}';
      return true;
    }
    // Maps read from JSON, and many others, already list their string keys
    // in ascending byte order: then they are written in place.
    const std::vector<MapValue::Slot>& slots = m.Slots();
    bool sorted = true;
    std::string_view prev;
    bool any = false;
    for (const MapValue::Slot& s : slots) {
      if (!s.live) continue;
      __builtin_prefetch(s.v.pointer());  // the members' own storage, read next
      if (s.v.type() == Type::Object && isAccessor(s.v)) return false;
      if (!sorted) continue;
      if (s.k.type() != Type::String || (any && !(prev < s.k.Str()))) {
        sorted = false;
        continue;
      }
      prev = s.k.Str();
      any = true;
    }
    out_ += '{';
    if (sorted) {
      for (size_t i = 0; i < slots.size(); i++) {
        if (!slots[i].live) continue;
        Value k = slots[i].k, v = slots[i].v;
        if (!member(k.Str(), v, level, first)) return false;
      }
      out_ += '}';
      return true;
    }
    std::vector<Entry> es = take();
    for (const MapValue::Slot& s : slots) {
      if (!s.live) continue;
      es.push_back(Entry{s.k, s.v, s.k.type() == Type::String ? std::string() : s.k.String()});
    }
    std::stable_sort(es.begin(), es.end(), [](const Entry& a, const Entry& b) { return a.keyText() < b.keyText(); });
    bool ok = true;
    for (size_t i = 0; ok && i + 1 < es.size(); i++) ok = es[i].keyText() != es[i + 1].keyText();
    for (size_t i = 0; ok && i < es.size(); i++) ok = member(es[i].keyText(), es[i].v, level, first);
    give(std::move(es));
    if (!ok) return false;
    out_ += '}';
    return true;
  }

  // Entry lists are kept for reuse, one per open map.
  std::vector<Entry> take() {
    if (pool_.empty()) return {};
    std::vector<Entry> es = std::move(pool_.back());
    pool_.pop_back();
    return es;
  }
  void give(std::vector<Entry>&& es) {
    es.clear();
    pool_.push_back(std::move(es));
  }

  std::string& out_;
  bool html_;
  std::vector<std::vector<Entry>> pool_;
};

}  // namespace

Result<std::string> MarshalOf(const Value& v, bool escapeHTML, VM& vm) {
  std::string out;
  MarshalWriter w(out, escapeHTML);
  if (w.write(v, 0)) return out;
  HostData d = VOK_TRY(ExportMarshalOf(v, vm));
  return marshalJSON(d, escapeHTML);
}

std::string IndentJSON(std::string_view in, std::string_view unit) {
  std::string out;
  out.reserve(in.size() * 2);
  int depth = 0;
  auto newline = [&](int d) {
    out += '\n';
    for (int k = 0; k < d; k++) out += unit;
  };
  bool inString = false;
  for (size_t i = 0; i < in.size(); i++) {
    char c = in[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < in.size()) {
        out += in[++i];
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        out += c;
        break;
      case '{':
      case '[':
        out += c;
        // Empty ones stay on one line.
        if (i + 1 < in.size() && (in[i + 1] == '}' || in[i + 1] == ']')) {
          out += in[++i];
          break;
        }
        newline(++depth);
        break;
      case '}':
      case ']':
        newline(--depth);
        out += c;
        break;
      case ',':
        out += c;
        newline(depth);
        break;
      case ':':
        out += ": ";
        break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace vesk::vm
