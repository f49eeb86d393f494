#include "vesk/value.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <limits>

#include "vesk/num/num.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/utf8.h"

namespace vesk {

std::string TypeString(Type t) {
  static constexpr std::string_view kNames[] = {"null",  "undefined", "int",   "float",  "bool",
                                                "bytes", "string",    "array", "map",    "function",
                                                "enum",  "native function", "rune", "object"};
  auto i = static_cast<size_t>(t);
  if (i < std::size(kNames)) return std::string(kNames[i]);
  return "unknown type: " + text::Itoa(static_cast<int64_t>(i));
}

// ---- containers and their tracking ----

namespace {

// The list new containers join on this thread (TrackedList::Scope).
thread_local TrackedList* currentList = nullptr;
// Containers allocated minus freed on this thread (a test hook).
thread_local int64_t containersAlive = 0;

static_assert(sizeof(GcLink) % alignof(std::max_align_t) == 0, "the link must keep objects aligned");

void track(HeapObject* h) {
  if (TrackedList* l = currentList) l->Track(h);
}

}  // namespace

void* HeapObject::operator new(size_t n) {
  void* raw = ::operator new(n + sizeof(GcLink));
  ::new (raw) GcLink();
  containersAlive++;
  return static_cast<char*>(raw) + sizeof(GcLink);
}

void HeapObject::operator delete(void* p) noexcept {
  if (!p) return;
  containersAlive--;
  ::operator delete(static_cast<char*>(p) - sizeof(GcLink));
}

int64_t ContainersAlive() { return containersAlive; }

TrackedList::~TrackedList() {
  for (HeapObject* h : objs_) {
    *GcLinkOf(h) = GcLink();
    h->flags &= static_cast<uint8_t>(~HeapObject::kTracked);
  }
}

void TrackedList::Track(HeapObject* h) {
  if (h->flags & (HeapObject::kTracked | HeapObject::kShared | HeapObject::kPinned)) return;
  if (h->kind == static_cast<uint8_t>(Type::Object)) {
    // The record is found from the HostObject part: it must start the
    // allocation (not so under some multiple inheritance).
    const auto* o = static_cast<const HostObject*>(h);
    if (dynamic_cast<const void*>(o) != o) return;
  }
  *GcLinkOf(h) = GcLink{this, objs_.size()};
  objs_.push_back(h);
  h->flags |= HeapObject::kTracked;
  made_++;
}

void TrackedList::Untrack(HeapObject* h) {
  if (!(h->flags & HeapObject::kTracked)) return;
  GcLink* l = GcLinkOf(h);
  std::vector<HeapObject*>& objs = l->list->objs_;
  HeapObject* last = objs.back();
  objs[l->index] = last;
  GcLinkOf(last)->index = l->index;
  objs.pop_back();
  *l = GcLink();
  h->flags &= static_cast<uint8_t>(~HeapObject::kTracked);
}

TrackedList* TrackedList::Current() { return currentList; }

TrackedList::Scope::Scope(TrackedList& list) : prev_(currentList) { currentList = &list; }

TrackedList::Scope::~Scope() { currentList = prev_; }

Value Value::String(std::string s) {
  Value v(Type::String, static_cast<int64_t>(s.size()));
  v.p_ = static_cast<HeapObject*>(new StrRep(std::move(s)));
  v.rep_ = kCounted;
  return v;
}

namespace {

// The body of a that an append may write into, or null.
StrRep* growable(const Value& a) {
  if (a.type() != Type::String || !a.counted()) return nullptr;
  auto* r = static_cast<StrRep*>(const_cast<void*>(a.pointer()));
  if (r->flags & (HeapObject::kShared | HeapObject::kPinned)) return nullptr;
  if (r->text.size() != static_cast<size_t>(a.payload())) return nullptr;
  return r;
}

// The room of a new body for head + n bytes.
size_t newRoom(const Value& a, size_t head, size_t n) {
  size_t need = head + n;
  if (a.type() == Type::String && a.counted() &&
      (static_cast<const HeapObject*>(a.pointer())->flags & HeapObject::kGrown)) {
    return std::max(need, 2 * head);
  }
  return need;
}

}  // namespace

Value Value::Concat(const Value& a, std::string_view tail) {
  std::string_view head = a.Str();
  if (StrRep* r = growable(a); r && r->text.capacity() - r->text.size() >= tail.size()) {
    // Within capacity: nothing moves, and tail may lie in this same body.
    r->text.append(tail);
    Value v = a;
    v.n_ += static_cast<int64_t>(tail.size());
    return v;
  }
  std::string s;
  s.reserve(newRoom(a, head.size(), tail.size()));
  s.append(head);
  s.append(tail);
  Value v = String(std::move(s));
  static_cast<HeapObject*>(v.p_)->flags |= HeapObject::kGrown;
  return v;
}

int64_t Value::ConcatCost(const Value& a, size_t n) {
  if (StrRep* r = growable(a); r && r->text.capacity() - r->text.size() >= n) return 0;
  return static_cast<int64_t>(newRoom(a, a.Str().size(), n));
}

Value Value::Bytes(std::string b) {
  Value v(Type::Bytes, 0);
  v.p_ = static_cast<HeapObject*>(new BytesRep(std::move(b)));
  v.rep_ = kCounted;
  return v;
}

Value Value::NewArrayValues(std::vector<Value> elems) {
  auto* a = new ArrayObject();
  a->Array = std::move(elems);
  track(a);
  Value v(Type::Array, 0);
  v.p_ = static_cast<HeapObject*>(a);
  v.rep_ = kCounted;
  return v;
}

Value Value::NewMap(int64_t capacity) {
  Value v(Type::Map, 0);
  auto* m = new MapValue(capacity);
  track(m);
  v.p_ = static_cast<HeapObject*>(m);
  v.rep_ = kCounted;
  return v;
}

Value Value::Object(HostObject* obj, ObjectKind kind) {
  Value v(Type::Object, static_cast<int64_t>(kind));
  if (!obj) {
    v.n_ = 0;
    return v;
  }
  track(obj);
  v.p_ = static_cast<HeapObject*>(obj);
  v.rep_ = kCounted;
  return v;
}

void Value::retainSlow(HeapObject* h) {
  if (h->flags & HeapObject::kPinned) return;
  std::atomic_ref<uint32_t>(h->rc).fetch_add(1, std::memory_order_relaxed);
}

void Value::releaseSlow(HeapObject* h) {
  if (h->flags & HeapObject::kPinned) return;
  if (std::atomic_ref<uint32_t>(h->rc).fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(h);
}

namespace {
void destroyOne(HeapObject* h) {
  TrackedList::Untrack(h);
  switch (static_cast<Type>(h->kind)) {
    case Type::String: delete static_cast<StrRep*>(h); return;
    case Type::Bytes: delete static_cast<BytesRep*>(h); return;
    case Type::Array: delete static_cast<ArrayObject*>(h); return;
    case Type::Map: delete static_cast<MapValue*>(h); return;
    case Type::Object: delete static_cast<HostObject*>(h); return;
    default: return;  // no other kind is ever counted
  }
}
}  // namespace

void Value::destroy(HeapObject* h) {
  // Dropping an object drops what it holds; a work list instead of recursion
  // keeps a long chain of nested arrays from exhausting the stack.
  static thread_local std::vector<HeapObject*>* pending = nullptr;
  if (pending) {
    pending->push_back(h);
    return;
  }
  std::vector<HeapObject*> list{h};
  pending = &list;
  while (!list.empty()) {
    HeapObject* x = list.back();
    list.pop_back();
    destroyOne(x);
  }
  pending = nullptr;
}

// Pinned and shared objects leave their machine's list: no machine may
// collect them.
void Value::Pin() {
  if (rep_ != kCounted) return;
  auto* h = static_cast<HeapObject*>(p_);
  h->flags |= HeapObject::kPinned;
  TrackedList::Untrack(h);
}

void Value::FreePinned() {
  if (rep_ != kCounted) return;
  auto* h = static_cast<HeapObject*>(p_);
  clear();
  if (!(h->flags & HeapObject::kPinned)) {
    if (h->flags & HeapObject::kShared) return releaseSlow(h);
    if (--h->rc == 0) destroy(h);
    return;
  }
  destroy(h);
}

void Value::MarkShared() const {
  if (rep_ != kCounted) return;
  auto* h = static_cast<HeapObject*>(p_);
  h->flags |= HeapObject::kShared;
  TrackedList::Untrack(h);
}

// ---- conversions ----

namespace {
[[noreturn]] void invalidConversion(const Value& v) { throw TypeError("invalid conversion from " + v.TypeName()); }
}  // namespace

int64_t Value::ToInt() const {
  switch (tag_) {
    case Type::Null:
    case Type::Undefined: return 0;
    case Type::Int:
    case Type::Bool:
    case Type::Func:
    case Type::Rune: return n_;
    case Type::Float: return num::GoF64ToI64(AsFloat());
    default: throw TypeError("expected int, got " + TypeName());
  }
}

double Value::ToFloat() const {
  switch (tag_) {
    case Type::Null:
    case Type::Undefined: return 0;
    case Type::Int:
    case Type::Rune: return static_cast<double>(n_);
    case Type::Float: return AsFloat();
    default: throw TypeError("expected number, got " + TypeName());
  }
}

bool Value::ToBool() const {
  switch (tag_) {
    case Type::Null:
    case Type::Undefined: return false;
    case Type::Int: return n_ > 0;
    case Type::Bool: return n_ != 0;
    default: invalidConversion(*this);
  }
}

char32_t Value::ToRune() const {
  switch (tag_) {
    case Type::Null:
    case Type::Undefined: return U'0';
    case Type::Int:
    case Type::Rune: return static_cast<char32_t>(static_cast<uint32_t>(n_));
    case Type::String:
      if (Str().size() == 1) return static_cast<unsigned char>(Str()[0]);
      invalidConversion(*this);
    default: invalidConversion(*this);
  }
}

std::string Value::ToBytes() const {
  switch (tag_) {
    case Type::Bytes: return p_ ? bytesRep()->data : std::string();
    case Type::String: return std::string(Str());
    case Type::Array: {
      std::string out;
      for (const Value& e : arrayObject()->Array) out += static_cast<char>(e.ToInt() & 0xff);
      return out;
    }
    default: invalidConversion(*this);
  }
}

std::vector<Value>& Value::ToArray() const {
  if (tag_ != Type::Array) invalidConversion(*this);
  return arrayObject()->Array;
}

ArrayObject* Value::ToArrayObject() const {
  if (tag_ != Type::Array) invalidConversion(*this);
  return arrayObject();
}

MapValue* Value::ToMap() const {
  if (tag_ != Type::Map) invalidConversion(*this);
  return mapValue();
}

int64_t Value::ToFunction() const {
  if (tag_ != Type::Func && tag_ != Type::NativeFunc) invalidConversion(*this);
  return n_;
}

int64_t Value::ToNativeFunction() const {
  if (tag_ != Type::NativeFunc) invalidConversion(*this);
  return n_;
}

int64_t Value::ToEnum() const {
  if (tag_ != Type::Enum) invalidConversion(*this);
  return n_;
}

HostObject* Value::ToObject() const {
  if (tag_ != Type::Object) invalidConversion(*this);
  return hostObject();
}

// ---- text, names, tests ----

std::string FloatText(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  std::string s = text::FormatFloat(x, 'f', 6, 64);
  size_t dot = s.find('.');
  if (dot == std::string::npos) return s;
  size_t end = s.size();
  while (end > dot + 1 && s[end - 1] == '0') end--;
  if (end == dot + 1) end = dot;
  s.resize(end);
  return s;
}

std::string Value::String() const {
  switch (tag_) {
    case Type::Null: return "null";
    case Type::Undefined: return "undefined";
    case Type::Int: return text::Itoa(n_);
    case Type::Float: return FloatText(AsFloat());
    case Type::Bool: return n_ ? "true" : "false";
    case Type::Bytes: return p_ ? bytesRep()->data : std::string();
    case Type::String: return std::string(Str());
    case Type::Map: return "[map]";
    case Type::Func: return "[function]";
    case Type::Enum: return "[enum]";
    case Type::NativeFunc: return "[native function]";
    case Type::Rune: return text::utf8::EncodeRune(static_cast<char32_t>(static_cast<uint32_t>(n_)));
    case Type::Object: {
      const HostObject* o = hostObject();
      return o ? o->String() : "[<nil>]";
    }
    default: return "[" + TypeString(tag_) + "]";
  }
}

std::string Value::TypeName() const {
  if (tag_ == Type::Object) {
    const HostObject* o = hostObject();
    return o ? o->TypeName() : "object";
  }
  return TypeString(tag_);
}

bool Value::IsNil() const {
  switch (tag_) {
    case Type::Null:
    case Type::Undefined: return true;
    case Type::Object: return p_ == nullptr;
    default: return false;
  }
}

bool Value::IsNilOrEmpty() const {
  if (tag_ == Type::String) return Str().empty();
  return IsNil();
}

bool Value::Truthy() const {
  switch (tag_) {
    case Type::Null:
    case Type::Undefined: return false;
    case Type::Int:
    case Type::Bool:
    case Type::Rune: return n_ != 0;
    case Type::Float: return AsFloat() != 0;
    case Type::Bytes: return p_ && !bytesRep()->data.empty();
    case Type::String: return !Str().empty();
    case Type::Array: return !arrayObject()->Array.empty();
    case Type::Map: return mapValue()->Len() > 0;
    case Type::Object: return p_ != nullptr;
    default: return true;
  }
}

bool Value::IsFunction() const {
  if (tag_ == Type::Func || tag_ == Type::NativeFunc) return true;
  const HostObject* o = ToObjectOrNil();
  return o && o->IsFunction();
}

Value NormalizeMapKey(const Value& v) {
  if (v.type() != Type::Float) return v;
  double x = v.AsFloat();
  if (std::isfinite(x) && x == std::trunc(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0) {
    return Value::Int(static_cast<int64_t>(x));
  }
  return v;
}

// ---- equality ----

bool sameRef(const Value& a, const Value& b) { return a.pointer() == b.pointer(); }

namespace {
bool isNumber(Type t) { return t == Type::Int || t == Type::Float; }
}  // namespace

bool StrictEquals(const Value& a, const Value& b) {
  Type ta = a.type(), tb = b.type();
  if (ta != tb) {
    if (isNumber(ta) && isNumber(tb)) return a.ToFloat() == b.ToFloat();
    return false;
  }
  switch (ta) {
    case Type::Null:
    case Type::Undefined: return true;
    case Type::String: return a.Str() == b.Str();
    case Type::Array:
    case Type::Map:
    case Type::Object: return sameRef(a, b);
    case Type::Bytes: return false;
    default: return a.payload() == b.payload();
  }
}

namespace {
bool stringEqualsRune(const Value& s, const Value& r) {
  std::string_view t = s.Str();
  if (t.empty()) return false;
  auto d = text::utf8::DecodeRune(t);
  if (static_cast<size_t>(d.size) != t.size()) return false;
  return t == text::utf8::EncodeRune(static_cast<char32_t>(static_cast<uint32_t>(r.payload())));
}

bool intEqualsBool(const Value& i, const Value& b) { return b.AsBool() ? i.AsInt() == 1 : i.AsInt() == 0; }
}  // namespace

bool Equals(const Value& a, const Value& b) {
  Type ta = a.type(), tb = b.type();
  if (ta != tb) {
    if (a.IsNil() && b.IsNil()) return true;
    if (ta == Type::Int && (tb == Type::Float || tb == Type::Rune)) return a.ToFloat() == b.ToFloat();
    if (tb == Type::Int && (ta == Type::Float || ta == Type::Rune)) return a.ToFloat() == b.ToFloat();
    if (ta == Type::Int && tb == Type::Bool) return intEqualsBool(a, b);
    if (ta == Type::Bool && tb == Type::Int) return intEqualsBool(b, a);
    if (ta == Type::String && tb == Type::Rune) return stringEqualsRune(a, b);
    if (ta == Type::Rune && tb == Type::String) return stringEqualsRune(b, a);
    return false;
  }
  switch (ta) {
    case Type::Null:
    case Type::Undefined: return true;
    case Type::Int:
    case Type::Float: return a.ToFloat() == b.ToFloat();
    case Type::Bool: return a.AsBool() == b.AsBool();
    case Type::String: return a.Str() == b.Str();
    case Type::Array:
    case Type::Map: return sameRef(a, b);
    case Type::Bytes: return false;
    case Type::Object: {
      const HostObject* x = a.hostObject();
      const HostObject* y = b.hostObject();
      if (x && y) {
        if (auto eq = x->EqualsHost(*y)) return *eq;
      }
      return sameRef(a, b);
    }
    default: return a.payload() == b.payload();
  }
}

}  // namespace vesk
