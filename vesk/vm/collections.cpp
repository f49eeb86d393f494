#include "vesk/vm/collections.h"

#include <charconv>
#include <cmath>

#include "vesk/text/gofmt.h"
#include "vesk/text/utf8.h"

namespace vesk::vm {

namespace {

Value intsUpTo(int64_t n) {
  std::vector<Value> out;
  out.reserve(static_cast<size_t>(std::max<int64_t>(n, 0)));
  for (int64_t i = 0; i < n; i++) out.push_back(Value::Int(i));
  return Value::NewArrayValues(std::move(out));
}

Error fail(std::string message) { return errorx::New(std::move(message)); }

// A decimal integer with an optional sign, nothing else.
bool parseDecimal(std::string_view s, int64_t& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// The rune at character position i of s, or nothing outside.
std::optional<char32_t> runeAt(std::string_view s, int64_t i) {
  if (i < 0) return std::nullopt;
  size_t at = 0;
  for (int64_t k = 0; at < s.size(); k++) {
    auto d = text::utf8::DecodeRune(s.substr(at));
    if (k == i) return d.rune;
    at += static_cast<size_t>(d.size);
  }
  return std::nullopt;
}

int64_t charCount(std::string_view s) { return static_cast<int64_t>(text::utf8::RuneCount(s)); }

}  // namespace

Result<Value> keysOf(const Value& v, const Program& program) {
  switch (v.type()) {
    case Type::Null: return Value::NewArrayValues({});
    case Type::Array: return intsUpTo(static_cast<int64_t>(v.arrayObject()->Array.size()));
    case Type::Map: return Value::NewArrayValues(v.mapValue()->Keys());
    case Type::Enum: {
      auto i = static_cast<uint64_t>(v.AsInt());
      if (i >= program.Enums.size()) return std::unexpected(fail(text::Sprintf("invalid enum %d", v.AsInt())));
      return intsUpTo(static_cast<int64_t>(program.Enums[i].Values.size()));
    }
    case Type::Object:
      return std::unexpected(fail(text::Sprintf("Expected a key or index enumerable, got %v", v.TypeName())));
    default: return std::unexpected(fail(text::Sprintf("Expected a enumerable, got %v", v.TypeName())));
  }
}

Result<Value> valuesOf(const Value& v) {
  switch (v.type()) {
    case Type::Null:
    case Type::Undefined: return Value::NewArrayValues({});
    case Type::Bytes: {
      std::vector<Value> out;
      const BytesRep* b = v.bytesRep();
      if (b) {
        out.reserve(b->data.size());
        for (unsigned char c : b->data) out.push_back(Value::Int(c));
      }
      return Value::NewArrayValues(std::move(out));
    }
    case Type::Array: return Value::NewArrayValues(v.arrayObject()->Array);
    case Type::Map: return Value::NewArrayValues(v.mapValue()->Values());
    default: return std::unexpected(fail(text::Sprintf("Expected a enumerable, got %v", v.String())));
  }
}

Result<Value> lengthOf(const Value& v) {
  switch (v.type()) {
    case Type::Array: return Value::Int(static_cast<int64_t>(v.arrayObject()->Array.size()));
    case Type::Map: return Value::Int(v.mapValue()->Len());
    case Type::Object: return std::unexpected(fail("The value is not a collection object"));
    default: return std::unexpected(fail(text::Sprintf("The value is not a collection %v", v.TypeName())));
  }
}

Result<IndexRead> readIndex(const Value& obj, const Value& key, const Program& program, bool throwOnNil) {
  if (obj.IsNil()) {
    if (!throwOnNil) return IndexRead{Value(), false};
    const char* what = key.type() == Type::Int ? "Can't read index %s of %s" : "Can't read property %s of %s";
    return std::unexpected(fail(text::Sprintf(what, key.String(), obj.String())));
  }
  auto undefined = [] { return IndexRead{Value::Undefined(), true}; };
  auto invalid = [&] {
    return std::unexpected(fail(text::Sprintf("Invalid index %s for %s", key.TypeName(), obj.TypeName())));
  };
  auto mapEntry = [&](const Value& k) -> IndexRead {
    const Value* e = obj.mapValue()->Get(k);
    return IndexRead{e ? *e : Value::Undefined(), true};
  };
  switch (key.type()) {
    case Type::Null:
      if (obj.type() == Type::Map) return mapEntry(key);
      return invalid();
    case Type::Float:
      if (obj.type() == Type::Map) return mapEntry(NormalizeMapKey(key));
      if (obj.type() != Type::Array) return invalid();
      {
        double f = std::trunc(key.AsFloat());
        const auto& a = obj.arrayObject()->Array;
        if (!(f >= 0 && f < static_cast<double>(a.size()))) return undefined();
        return IndexRead{a[static_cast<size_t>(f)], true};
      }
    case Type::Int: {
      int64_t i = key.AsInt();
      switch (obj.type()) {
        case Type::Bytes: {
          const BytesRep* b = obj.bytesRep();
          if (!b || i < 0 || static_cast<uint64_t>(i) >= b->data.size()) return undefined();
          return IndexRead{Value::Int(static_cast<unsigned char>(b->data[static_cast<size_t>(i)])), true};
        }
        case Type::String: {
          auto r = runeAt(obj.Str(), i);
          return r ? IndexRead{Value::Rune(*r), true} : undefined();
        }
        case Type::Array: {
          const auto& a = obj.arrayObject()->Array;
          if (i < 0 || static_cast<uint64_t>(i) >= a.size()) return undefined();
          return IndexRead{a[static_cast<size_t>(i)], true};
        }
        case Type::Map: return mapEntry(key);
        case Type::Enum: {
          auto e = static_cast<uint64_t>(obj.AsInt());
          if (e >= program.Enums.size()) return std::unexpected(fail("invalid enum"));
          const EnumList& list = program.Enums[e];
          auto n = static_cast<int64_t>(list.Values.size());
          if (i < 0 || i >= n) {
            return std::unexpected(fail(text::Sprintf("invalid enum index: %s %d [%d]", list.Name, i, n)));
          }
          auto k = static_cast<uint64_t>(list.Values[static_cast<size_t>(i)].KIndex);
          if (k >= program.Constants.size()) return std::unexpected(fail("invalid enum constant"));
          return IndexRead{program.Constants[k], true};
        }
        case Type::Object:
          return std::unexpected(fail(text::Sprintf("%s can't be accessed by index", obj.TypeName())));
        default: return std::unexpected(fail(text::Sprintf("The value must be Array or Indexer: %v", obj.TypeName())));
      }
    }
    case Type::String: {
      std::string_view n = key.Str();
      switch (obj.type()) {
        case Type::Int:
        case Type::Float: return IndexRead{Value::Undefined(), false};
        case Type::Bool:
          return std::unexpected(
              fail(text::Sprintf("Can't read '%s' from %s (%s)", n, obj.String(), obj.TypeName())));
        case Type::Bytes:
          if (n == "length") {
            const BytesRep* b = obj.bytesRep();
            return IndexRead{Value::Int(b ? static_cast<int64_t>(b->data.size()) : 0), true};
          }
          return IndexRead{Value::Undefined(), false};
        case Type::String:
          if (n == "length" || n == "runeCount") return IndexRead{Value::Int(charCount(obj.Str())), true};
          return IndexRead{Value::Undefined(), false};
        case Type::Array:
          if (n == "frozen") return IndexRead{Value::Bool(obj.arrayObject()->Frozen), true};
          if (n == "length") return IndexRead{Value::Int(static_cast<int64_t>(obj.arrayObject()->Array.size())), true};
          return IndexRead{Value::Undefined(), false};
        case Type::Map: return mapEntry(key);
        case Type::Enum: {
          auto e = static_cast<uint64_t>(obj.AsInt());
          if (e >= program.Enums.size()) return std::unexpected(fail("invalid enum"));
          const EnumList& list = program.Enums[e];
          for (const EnumValue& m : list.Values) {
            if (m.Name != n) continue;
            auto k = static_cast<uint64_t>(m.KIndex);
            if (k >= program.Constants.size()) return std::unexpected(fail("invalid enum constant"));
            return IndexRead{program.Constants[k], true};
          }
          return std::unexpected(fail(text::Sprintf("invalid enum key: %s.%s", list.Name, n)));
        }
        case Type::Object: return undefined();
        default: return IndexRead{Value::Undefined(), false};
      }
    }
    default: return std::unexpected(fail(text::Sprintf("Invalid index %s", key.TypeName())));
  }
}

Result<void> arrayPush(const Value& target, const Value& v) {
  ArrayObject* a = target.arrayObject();
  if (!a) return std::unexpected(fail(text::Sprintf("Expected array as push target, got %v", target.TypeName())));
  if (a->Frozen) return std::unexpected(fail("Cannot modify frozen array"));
  a->Array.push_back(v);
  return {};
}

Result<void> mergeArray(const Value& target, const Value& source) {
  ArrayObject* a = target.arrayObject();
  if (!a) return std::unexpected(fail(text::Sprintf("Expected array as spread target, got %v", target.TypeName())));
  if (source.type() == Type::Null || source.type() == Type::Undefined) return {};
  ArrayObject* src = source.arrayObject();
  if (!src) {
    return std::unexpected(fail(text::Sprintf("Expected an iterable as spread source, got %v", source.TypeName())));
  }
  if (a->Frozen) return std::unexpected(fail("Cannot modify frozen array"));
  // Copied first: source may be the target itself.
  std::vector<Value> elems = src->Array;
  a->Array.insert(a->Array.end(), std::make_move_iterator(elems.begin()), std::make_move_iterator(elems.end()));
  return {};
}

Result<void> mergeMap(const Value& target, const Value& source) {
  MapValue* m = target.mapValue();
  if (!m) return std::unexpected(fail(text::Sprintf("Expected map as merge target, got %v", target.TypeName())));
  if (source.type() == Type::Null || source.type() == Type::Undefined) return {};
  MapValue* src = source.mapValue();
  if (!src) return std::unexpected(fail(text::Sprintf("Expected map as merge source, got %v", source.TypeName())));
  if (src == m) return {};
  for (size_t i = 0; i < src->Keys().size(); i++) m->Set(src->Keys()[i], src->Values()[i]);
  return {};
}

Result<Value> spreadLast(const Value& args) {
  ArrayObject* a = args.arrayObject();
  if (!a) return std::unexpected(fail(text::Sprintf("Expected array, got %v", args.TypeName())));
  if (a->Array.empty()) return args;
  const Value& last = a->Array.back();
  std::vector<Value> out(a->Array.begin(), a->Array.end() - 1);
  if (ArrayObject* l = last.arrayObject()) {
    out.insert(out.end(), l->Array.begin(), l->Array.end());
  } else if (last.type() != Type::Null && last.type() != Type::Undefined) {
    return std::unexpected(fail(text::Sprintf("Expected an iterable, got %v", last.TypeName())));
  }
  return Value::NewArrayValues(std::move(out));
}

void deleteField(const Value& obj, const Value& key) {
  if (MapValue* m = obj.mapValue()) m->Delete(key);
}

Result<bool> hasProperty(const Value& obj, const Value& key) {
  std::string t = key.String();
  int64_t n = 0;
  bool isInt = parseDecimal(t, n);
  if (ArrayObject* a = obj.arrayObject()) {
    if (t == "length") return true;
    return isInt && n >= 0 && static_cast<uint64_t>(n) < a->Array.size();
  }
  if (MapValue* m = obj.mapValue()) {
    if (m->Get(NormalizeMapKey(key)) || m->Get(Value::String(t))) return true;
    return isInt && m->Get(Value::Int(n)) != nullptr;
  }
  if (obj.type() == Type::Object) return false;
  return std::unexpected(fail(text::Sprintf("Cannot use 'in' operator to search for '%s' in %s", t, obj.String())));
}

}  // namespace vesk::vm
