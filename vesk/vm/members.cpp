// Property and element access: every read of a.b, a[i], a?.b and every
// write of a.b = v, a[i] = v. The key's type is tested first, so integer
// indexing needs no text work; string reads of maps use the map's text
// index without building a key.
#include <cmath>
#include <cstring>

#include "vesk/native.h"
#include "vesk/num/num.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/utf8.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/classes.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

namespace {

// The number of characters of s: its byte count when every byte is ASCII.
int64_t charCount(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return static_cast<int64_t>(text::utf8::RuneCount(s));
  }
  return static_cast<int64_t>(s.size());
}

// The rune at character position i of s, or nothing outside.
std::optional<char32_t> runeAt(std::string_view s, int64_t i) {
  if (i < 0) return std::nullopt;
  bool ascii = true;
  for (unsigned char c : s) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    if (static_cast<uint64_t>(i) >= s.size()) return std::nullopt;
    return static_cast<char32_t>(static_cast<unsigned char>(s[static_cast<size_t>(i)]));
  }
  size_t at = 0;
  for (int64_t k = 0; at < s.size(); k++) {
    auto d = text::utf8::DecodeRune(s.substr(at));
    if (k == i) return d.rune;
    at += static_cast<size_t>(d.size);
  }
  return std::nullopt;
}

}  // namespace

int VM::execRead(const Instruction& in) {
  bool found = true;
  switch (in.Opcode) {
    case Opcode::op_getIndexOrKey: return getFromObject(in, true, false, found);
    case Opcode::op_tryGetIndex: return getFromObject(in, false, false, found);
    case Opcode::op_getMember: return getFromObject(in, true, true, found);
    case Opcode::op_getOptChain:
    case Opcode::op_getMemberOptChain: {
      int rc = getFromObject(in, false, in.Opcode == Opcode::op_getMemberOptChain, found);
      if (rc != 0 || found) return rc;
      closeOptChain();
      return 1;
    }
    default: throw Fault("not a read: " + OpcodeString(in.Opcode));
  }
}

int VM::getFromObject(const Instruction& in, bool throwOnNil, bool bind, bool& found) {
  found = true;
  Value sb, sc;
  // Held: the destination may be the object's register.
  Value obj = get(in.B, sb);
  const Value& key = get(in.C, sc);
  if (obj.IsNil()) {
    if (throwOnNil) {
      const char* what = key.type() == Type::Int ? "Can't read index %s of %s" : "Can't read property %s of %s";
      thrown_ = newError(text::Sprintf(what, key.String(), obj.String()));
      return 3;
    }
    optchainSrc_ = in.B;
    found = false;
    return 0;
  }
  auto invalidFor = [&] {
    thrown_ = newError(text::Sprintf("Invalid index %s for %s", key.TypeName(), obj.TypeName()));
    return 3;
  };
  auto undefinedTo = [&] {
    set(in.A, Value::Undefined());
    return 0;
  };
  switch (key.type()) {
    case Type::String: {
      // A constant key never changes; any other is held, as the getter
      // or the write may reuse its register.
      if (in.C->Kind == AddrConstant) return readString(obj, key.Str(), in.A, throwOnNil, bind, found);
      Value k = key;
      return readString(obj, k.Str(), in.A, throwOnNil, bind, found);
    }
    case Type::Null:
      if (MapValue* m = obj.mapValue()) return readMapEntry(obj, m->Get(key), in.A, bind);
      return invalidFor();
    case Type::Float:
      if (MapValue* m = obj.mapValue()) return readMapEntry(obj, m->Get(NormalizeMapKey(key)), in.A, bind);
      if (ArrayObject* a = obj.arrayObject()) {
        int64_t i = num::GoF64ToI64(key.AsFloat());
        if (i < 0 || static_cast<uint64_t>(i) >= a->Array.size()) return undefinedTo();
        set(in.A, a->Array[static_cast<size_t>(i)]);
        return 0;
      }
      return invalidFor();
    case Type::Int: {
      int64_t i = key.AsInt();
      switch (obj.type()) {
        case Type::Array: {
          const auto& a = obj.arrayObject()->Array;
          if (i < 0 || static_cast<uint64_t>(i) >= a.size()) return undefinedTo();
          set(in.A, a[static_cast<size_t>(i)]);
          return 0;
        }
        case Type::Bytes: {
          const BytesRep* b = obj.bytesRep();
          if (!b || i < 0 || static_cast<uint64_t>(i) >= b->data.size()) return undefinedTo();
          set(in.A, Value::Int(static_cast<unsigned char>(b->data[static_cast<size_t>(i)])));
          return 0;
        }
        case Type::String: {
          auto r = runeAt(obj.Str(), i);
          if (!r) return undefinedTo();
          set(in.A, Value::Rune(*r));
          return 0;
        }
        case Type::Map: return readMapEntry(obj, obj.mapValue()->Get(key), in.A, bind);
        case Type::Enum: {
          auto e = static_cast<uint64_t>(obj.AsInt());
          if (e >= program_->Enums.size()) throw Fault("enum " + text::Itoa(obj.AsInt()) + " out of range");
          const EnumList& list = program_->Enums[e];
          auto n = static_cast<int64_t>(list.Values.size());
          if (i < 0 || i >= n) {
            thrown_ = newError(text::Sprintf("invalid enum index: %s %d [%d]", list.Name, i, n));
            return 3;
          }
          auto k = static_cast<uint64_t>(list.Values[static_cast<size_t>(i)].KIndex);
          if (k >= program_->Constants.size()) throw Fault("enum constant out of range");
          set(in.A, program_->Constants[k]);
          return 0;
        }
        case Type::Object: {
          HostObject* h = obj.hostObject();
          if (h && h->answers(HostObject::kIndexerGetter)) {
            auto r = h->GetIndex(i);
            if (!r) {
              thrown_ = newError(r.error().Text());
              return 3;
            }
            set(in.A, std::move(*r));
            return 0;
          }
          thrown_ = newError(text::Sprintf("%s can't be accessed by index", obj.TypeName()));
          return 3;
        }
        default:
          thrown_ = newError(text::Sprintf("The value must be Array or Indexer: %v", obj.TypeName()));
          return 3;
      }
    }
    default:
      thrown_ = newError(text::Sprintf("Invalid index %s", key.TypeName()));
      return 3;
  }
}

int VM::readString(const Value& obj, std::string_view n, const Address* dest, bool throwOnNil, bool bind,
                   bool& found) {
  // Undefined, and an optional chain closes.
  auto notFound = [&] {
    set(dest, Value::Undefined());
    found = false;
    return 0;
  };
  auto answer = [&](Value v) {
    set(dest, std::move(v));
    return 0;
  };
  switch (obj.type()) {
    case Type::Map: {
      MapValue* m = obj.mapValue();
      const Value* e = m->GetString(n);
      if (!bind && !m->HasAccessors()) return answer(e ? *e : Value::Undefined());
      return readMapEntry(obj, e, dest, bind);
    }
    case Type::Null:
    case Type::Undefined:
      if (throwOnNil) {
        thrown_ = newError(text::Sprintf("Can't read property of %s", obj.String()));
        return 3;
      }
      found = false;
      return 0;
    case Type::Int:
    case Type::Float:
      if (!setPrototype("Number.prototype.", n, obj, dest)) return notFound();
      return 0;
    case Type::Bool:
      thrown_ = newError(text::Sprintf("Can't read '%s' from %s (%s)", n, obj.String(), obj.TypeName()));
      return 3;
    case Type::Bytes:
      if (n == "length") {
        const BytesRep* b = obj.bytesRep();
        return answer(Value::Int(b ? static_cast<int64_t>(b->data.size()) : 0));
      }
      if (setPrototype("Bytes.prototype.", n, obj, dest) || setPrototype("Array.prototype.", n, obj, dest)) return 0;
      return notFound();
    case Type::String:
      if (n == "length" || n == "runeCount") return answer(Value::Int(charCount(obj.Str())));
      if (!setPrototype("String.prototype.", n, obj, dest)) return notFound();
      return 0;
    case Type::Array: {
      const ArrayObject* a = obj.arrayObject();
      if (n == "length") return answer(Value::Int(static_cast<int64_t>(a->Array.size())));
      if (n == "frozen") return answer(Value::Bool(a->Frozen));
      if (!setPrototype("Array.prototype.", n, obj, dest)) return notFound();
      return 0;
    }
    case Type::Enum: {
      auto e = static_cast<uint64_t>(obj.AsInt());
      if (e >= program_->Enums.size()) throw Fault("enum " + text::Itoa(obj.AsInt()) + " out of range");
      const EnumList& list = program_->Enums[e];
      for (const EnumValue& m : list.Values) {
        if (m.Name != n) continue;
        auto k = static_cast<uint64_t>(m.KIndex);
        if (k >= program_->Constants.size()) throw Fault("enum constant out of range");
        return answer(program_->Constants[k]);
      }
      thrown_ = newError(text::Sprintf("invalid enum key: %s.%s", list.Name, n));
      return 3;
    }
    case Type::Object: {
      if (Instance* inst = instanceOf(obj)) {
        // A declared member: the host object's methods and fields are not
        // consulted, so go straight to the getter or the member.
        if (const ClassMember* m = inst->info().member(n)) {
          if (m->get >= 0) return pushMethodCall(m->get, obj, dest, {});
          auto r = inst->getMember(m, n, *this);
          if (!r) {
            thrown_ = r.error();
            return 3;
          }
          if (r->type() == Type::Undefined) return answer(Value::Undefined());
          return answer(bind ? boundTo(*r, obj) : std::move(*r));
        }
      }
      HostObject* h = obj.hostObject();
      if (!h) return answer(Value::Undefined());
      uint32_t p = h->protocols();
      if (p & HostObject::kCallable) {
        Value meth = h->GetMethod(n);
        if (!meth.IsNil()) return answer(std::move(meth));
      }
      if (Instance* inst = instanceOf(obj)) {
        int64_t g = inst->PropertyGetter(n);
        if (g >= 0) return pushMethodCall(g, obj, dest, {});
      }
      if (p & HostObject::kFieldGetter) {
        auto r = h->GetField(n, *this);
        if (!r) {
          thrown_ = WrapError(r.error());
          return 3;
        }
        if (r->type() != Type::Undefined) return answer(bind ? boundTo(*r, obj) : std::move(*r));
      }
      if (p & HostObject::kEnumerable) {
        if (!setPrototype("Array.prototype.", n, obj, dest)) return answer(Value::Undefined());
        return 0;
      }
      return answer(Value::Undefined());
    }
    default: return notFound();
  }
}

int VM::readMapEntry(const Value& obj, const Value* entry, const Address* dest, bool bind) {
  if (!entry) {
    set(dest, Value::Undefined());
    return 0;
  }
  if (obj.mapValue()->HasAccessors()) {
    if (Accessor* acc = accessorOf(*entry)) {
      // Held: the getter may replace the entry.
      Value keep = *entry;
      if (acc->Get.type() == Type::Undefined) {
        set(dest, Value::Undefined());
        return 0;
      }
      if (!bind) return callAccessor(acc->Get, obj, dest, {});
      auto r = PropertyValue(*this, obj, keep);
      if (!r) {
        thrown_ = WrapError(r.error());
        return 3;
      }
      set(dest, boundTo(*r, obj));
      return 0;
    }
  }
  set(dest, bind ? boundTo(*entry, obj) : *entry);
  return 0;
}

// ---- writes ----

int VM::setToObject(const Instruction& in) {
  Value sa, sb, sc;
  // Held: a write may drop the last other holder of the object.
  Value obj = get(in.A, sa);
  const Value& key = get(in.B, sb);
  const Value& v = get(in.C, sc);
  auto refuse = [&](std::string message) {
    thrown_ = newError(std::move(message));
    return 3;
  };
  auto invalidFor = [&] { return refuse(text::Sprintf("Invalid index %s for %s", key.TypeName(), obj.TypeName())); };
  if (Error e = AddMemory(48)) {
    thrown_ = std::move(e);
    return 3;
  }
  auto writeIndex = [&](int64_t i) {
    if (ArrayObject* a = obj.arrayObject()) {
      if (a->Frozen) return refuse("the array is readonly");
      auto len = static_cast<int64_t>(a->Array.size());
      if (i < 0 || i >= len) return refuse(text::Sprintf("Index %d is out of range. Length is %d", i, len));
      a->Array[static_cast<size_t>(i)] = v;
      return 0;
    }
    if (BytesRep* b = obj.bytesRep()) {
      if (v.type() != Type::Int) return refuse(text::Sprintf("Can't convert %v to byte", v.TypeName()));
      auto len = static_cast<int64_t>(b->data.size());
      if (i < 0 || i >= len) return refuse(text::Sprintf("Index %d is out of range. Length is %d", i, len));
      b->data[static_cast<size_t>(i)] = static_cast<char>(v.AsInt() & 0xff);
      return 0;
    }
    if (obj.type() == Type::Object && obj.hostObject()) {
      HostObject* h = obj.hostObject();
      if (!h->answers(HostObject::kIndexerSetter)) return refuse(text::Sprintf("Can't set by index %v", obj.TypeName()));
      auto r = h->SetIndex(i, v);
      if (!r) return refuse(r.error().Text());
      return 0;
    }
    return refuse(text::Sprintf("Can't set %v by index", obj.TypeName()));
  };
  switch (key.type()) {
    case Type::String: {
      if (MapValue* m = obj.mapValue()) {
        // The plain case: no refusal and no accessor to look for.
        if (!m->Frozen && !m->HasFrozenKeys() && !m->HasAccessors()) {
          if (!m->SetString(key.Str(), v)) return refuse("the object has too many entries");
          return 0;
        }
        return writeMapKey(obj, m, key, v);
      }
      if (obj.type() == Type::Null) return refuse(text::Sprintf("Can't set %s of null", key.Str()));
      if (obj.type() == Type::Object && obj.hostObject()) {
        Value k = key;  // held: a setter may reuse the key's register
        if (Instance* inst = instanceOf(obj)) {
          const ClassMember* m = inst->info().member(k.Str());
          if (m && m->set >= 0) {
            Value arg = v;
            return pushMethodCall(m->set, obj, VoidAddress(), std::span<const Value>(&arg, 1));
          }
          auto r = inst->setMember(m, k.Str(), v, *this);
          if (!r) {
            thrown_ = WrapError(r.error());
            return 3;
          }
          return 0;
        }
        HostObject* h = obj.hostObject();
        if (!h->answers(HostObject::kFieldSetter)) {
          return refuse(text::Sprintf("Readonly or nonexistent field on %v", obj.TypeName()));
        }
        auto r = h->SetField(k.Str(), v, *this);
        if (!r) {
          thrown_ = WrapError(r.error());
          return 3;
        }
        return 0;
      }
      return refuse(text::Sprintf("Readonly field or nonexistent field on %v", obj.TypeName()));
    }
    case Type::Int:
      if (MapValue* m = obj.mapValue()) return writeMapKey(obj, m, key, v);
      return writeIndex(key.AsInt());
    case Type::Float:
      if (MapValue* m = obj.mapValue()) return writeMapKey(obj, m, NormalizeMapKey(key), v);
      if (obj.type() == Type::Array) return writeIndex(num::GoF64ToI64(key.AsFloat()));
      return invalidFor();
    case Type::Null:
      if (MapValue* m = obj.mapValue()) return writeMapKey(obj, m, key, v);
      return invalidFor();
    default: return refuse(text::Sprintf("Invalid index %s", key.TypeName()));
  }
}

int VM::writeMapKey(const Value& obj, MapValue* m, const Value& key, const Value& v) {
  if (m->Frozen) {
    thrown_ = newError("object is readonly");
    return 3;
  }
  if (m->HasFrozenKeys()) {
    std::string k = key.String();
    if (m->IsKeyFrozen(k)) {
      thrown_ = newError(text::Sprintf("property %q is readonly", k));
      return 3;
    }
  }
  if (m->HasAccessors()) {
    const Value* e = m->Get(key);
    if (Accessor* acc = e ? accessorOf(*e) : nullptr) {
      if (acc->Set.type() == Type::Undefined) {
        thrown_ = newError(
            text::Sprintf("Cannot set property %s of #<Object> which has only a getter", key.String()));
        return 3;
      }
      Value setter = acc->Set;
      Value arg = v;
      return callAccessor(setter, obj, VoidAddress(), std::span<const Value>(&arg, 1));
    }
  }
  if (!m->Set(key, v)) {
    thrown_ = newError("the object has too many entries");
    return 3;
  }
  return 0;
}

}  // namespace vesk::vm
