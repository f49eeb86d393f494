#include "vesk/vm/collections.h"

#include <charconv>
#include <cmath>

#include "vesk/text/gofmt.h"
#include "vesk/text/utf8.h"
#include "vesk/vm/classes.h"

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
      if (const HostObject* h = v.hostObject(); h && h->answers(HostObject::kIndexIterator)) return intsUpTo(h->Len());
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
    case Type::Object:
      if (const HostObject* h = v.hostObject(); h && h->answers(HostObject::kIndexIterator)) return Value::Int(h->Len());
      return std::unexpected(fail("The value is not a collection object"));
    default: return std::unexpected(fail(text::Sprintf("The value is not a collection %v", v.TypeName())));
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

Result<bool> hasProperty(const Value& obj, const Value& key, VM& vm) {
  std::string t = key.String();
  int64_t n = 0;
  bool isInt = parseDecimal(t, n);
  if (ArrayObject* a = obj.arrayObject()) {
    if (t == "length") return true;
    return isInt && n >= 0 && static_cast<uint64_t>(n) < a->Array.size();
  }
  if (MapValue* m = obj.mapValue()) {
    if (m->Get(NormalizeMapKey(key)) || m->GetString(t)) return true;
    return isInt && m->Get(Value::Int(n)) != nullptr;
  }
  if (obj.type() == Type::Object) {
    HostObject* h = obj.hostObject();
    if (const Instance* inst = instanceOf(obj)) {
      if (inst->scriptMember(t)) return true;
      h = inst->Native().hostObject();
    }
    if (!h) return false;
    uint32_t p = h->protocols();
    if (p & HostObject::kKeyGetter) {
      if (p & HostObject::kKeyIterator) {
        for (const std::string& k : h->Keys()) {
          if (k == t) return true;
        }
        return false;
      }
      auto r = h->GetKey(t);
      return r.has_value() && r->type() != Type::Undefined;
    }
    if ((p & HostObject::kCallable) && !h->GetMethod(t).IsNil()) return true;
    if (p & HostObject::kFieldGetter) {
      auto r = h->GetField(t, vm);
      return r.has_value() && r->type() != Type::Undefined;
    }
    return false;
  }
  return std::unexpected(fail(text::Sprintf("Cannot use 'in' operator to search for '%s' in %s", t, obj.String())));
}

}  // namespace vesk::vm
