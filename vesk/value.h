// The script value: a 24-byte record with a type tag, a 64-bit payload and a
// heap pointer, for the 14 value types of the language. Scalars, runes,
// function, enum and native-function references are held inline; strings,
// bytes, arrays, maps and objects point to a counted heap object.
//
// All-zero is null. Counts of objects private to one machine are plain
// integers (no atomic traffic on copies and drops); objects marked shared are
// counted through std::atomic_ref; pinned objects (a program's constants) are
// not counted at all and are freed with their owner. Containers a machine
// makes join its TrackedList; its collector frees the cycles among them
// (vesk/vm/collector.h), and HostObject::Children shows it the edges.
//
// Conversions that do not apply throw TypeError; the machine catches it only
// around host functions. Thread-safety: a Value is a plain value; an object
// reached from several threads must be shared or pinned first.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/errorx/error.h"

namespace vesk {

class Program;
namespace vm {
class VM;
}

// The value type tags; the numbering is shared with the machine.
enum class Type : uint8_t {
  Null = 0,
  Undefined = 1,
  Int = 2,
  Float = 3,
  Bool = 4,
  Bytes = 5,
  String = 6,
  Array = 7,
  Map = 8,
  Func = 9,
  Enum = 10,
  NativeFunc = 11,
  Rune = 12,
  Object = 13,
};

// The type's script name ("int", "native function"...), "unknown type: N"
// above the last one.
std::string TypeString(Type t);

// The kinds of object values, in the low byte of the payload.
enum class ObjectKind : uint8_t {
  Host = 0,
  Instance = 1,
  Closure = 2,
  Method = 3,
  FastArgs = 4,
  MethodCache = 5,
  NativeMethodCache = 6,
  Promise = 7,
};

// The failure of a conversion that does not apply.
class TypeError : public std::exception {
 public:
  explicit TypeError(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  std::string Message;
};

// Header of every heap object: {rc, kind, flags, spare}. kind is the Type of
// the value that holds it (String, Bytes, Array, Map or Object).
//
// Containers (arrays, maps, object values) can form cycles, so each is
// allocated with a GcLink in the 16 bytes just before it (the class's
// operator new): it says which collector's list holds the object and where,
// without a field in every record. Strings and bytes hold no values and opt
// out. So a container is made with plain new, never placement or ::new:
// its delete frees from the record on.
struct HeapObject {
  // The kGc flags are set only during a collector's pass.
  // kGrown marks a string body made by an append: the next append that
  // finds no room doubles it.
  enum Flags : uint8_t {
    kShared = 1,
    kPinned = 2,
    kTracked = 4,
    kGcTrial = 8,
    kGcLive = 16,
    kGcScanned = 32,
    kGrown = 64,
  };
  explicit HeapObject(uint8_t k) : kind(k) {}
  HeapObject(const HeapObject&) = delete;
  HeapObject& operator=(const HeapObject&) = delete;
  static void* operator new(size_t n);
  static void operator delete(void* p) noexcept;
  uint32_t rc = 1;
  uint8_t kind;
  uint8_t flags = 0;
  uint16_t spare = 0;
};

class TrackedList;

// The record in front of every container: the list that holds it and where.
struct GcLink {
  TrackedList* list = nullptr;
  size_t index = 0;
};

// A string body. A value sees the first n bytes of it (n is the value's
// payload); bytes once written never change or move, so a value that ends
// where the text ends may append into the spare capacity (Value::Concat)
// while every shorter holder keeps its view.
struct StrRep : HeapObject {
  explicit StrRep(std::string s) : HeapObject(static_cast<uint8_t>(Type::String)), text(std::move(s)) {}
  static void* operator new(size_t n) { return ::operator new(n); }
  static void operator delete(void* p) noexcept { ::operator delete(p); }
  // Only appended to, within its capacity.
  std::string text;
};

// A shared, mutable byte list.
struct BytesRep : HeapObject {
  explicit BytesRep(std::string b) : HeapObject(static_cast<uint8_t>(Type::Bytes)), data(std::move(b)) {}
  static void* operator new(size_t n) { return ::operator new(n); }
  static void operator delete(void* p) noexcept { ::operator delete(p); }
  std::string data;
};

class Value;
struct ArrayObject;
class MapValue;
class HostObject;

class Value {
 public:
  enum Rep : uint8_t { kPlain = 0, kCounted = 1 };

  Value() = default;
  [[gnu::always_inline]] Value(const Value& o) : p_(o.p_), n_(o.n_), tag_(o.tag_), rep_(o.rep_) { retain(); }
  [[gnu::always_inline]] Value(Value&& o) noexcept : p_(o.p_), n_(o.n_), tag_(o.tag_), rep_(o.rep_) { o.clear(); }
  [[gnu::always_inline]] Value& operator=(const Value& o) {
    // Retain first and copy the fields out: o may be this, or held by what
    // the release frees.
    o.retain();
    void* p = o.p_;
    int64_t n = o.n_;
    Type t = o.tag_;
    Rep r = o.rep_;
    release();
    p_ = p, n_ = n, tag_ = t, rep_ = r;
    return *this;
  }
  [[gnu::always_inline]] Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      Value old(std::move(*this));
      p_ = o.p_, n_ = o.n_, tag_ = o.tag_, rep_ = o.rep_;
      o.clear();
    }
    return *this;
  }
  [[gnu::always_inline]] ~Value() { release(); }
  bool operator==(const Value&) const = delete;

  static Value Null() { return Value(); }
  static Value Undefined() { return Value(Type::Undefined, 0); }
  // The marker of a variable read before its declaration ran; name must
  // outlive the value (it is a constant of the program).
  static Value NotDeclared(std::string_view name) {
    Value v(Type::Undefined, static_cast<int64_t>(name.size()));
    v.p_ = const_cast<char*>(name.data());
    return v;
  }
  static Value Int(int64_t v) { return Value(Type::Int, v); }
  static Value Float(double v) { return Value(Type::Float, std::bit_cast<int64_t>(v)); }
  static Value Bool(bool b) { return Value(Type::Bool, b ? 1 : 0); }
  static Value Rune(char32_t r) { return Value(Type::Rune, static_cast<int64_t>(static_cast<int32_t>(r))); }
  static Value String(std::string s);
  // a + tail for a string a. Grows a's body in place when a ends where the
  // body's text ends, the body belongs to this thread (not shared, not
  // pinned) and has room; else a new body, with double room when a's was
  // itself made by an append, so building a text by appends is linear.
  static Value Concat(const Value& a, std::string_view tail);
  // The bytes Concat(a, tail of n bytes) allocates: 0 when it appends in
  // place.
  static int64_t ConcatCost(const Value& a, size_t n);
  static Value Bytes(std::string b);
  // Function i of program p (uncounted: the program outlives its values).
  static Value Func(const Program* p, int64_t i) {
    Value v(Type::Func, i);
    v.p_ = const_cast<Program*>(p);
    return v;
  }
  static Value Enum(int64_t i) { return Value(Type::Enum, i); }
  static Value NativeFunc(int64_t slot) { return Value(Type::NativeFunc, slot); }
  // A new array that takes the elements without copying.
  static Value NewArrayValues(std::vector<Value> elems);
  // A new empty map with room for capacity entries.
  static Value NewMap(int64_t capacity = 0);
  // An object value over a new object (its first reference is taken over;
  // null gives a nil host object of kind 0).
  static Value Object(HostObject* obj, ObjectKind kind);
  // An object value over an object that already has holders (a method's
  // own this): takes a reference of its own.
  static Value Retained(HostObject* obj, ObjectKind kind);

  Type type() const { return tag_; }
  // The 64-bit payload: int, float bits, bool, rune, indexes, object kind,
  // a string's length.
  int64_t payload() const { return n_; }
  // The heap part: the program of a function, the rep of a string...
  const void* pointer() const { return p_; }
  bool counted() const { return rep_ == kCounted; }

  int64_t AsInt() const { return n_; }
  double AsFloat() const { return std::bit_cast<double>(n_); }
  bool AsBool() const { return n_ != 0; }
  // Valid while this value is unchanged. Empty for non-strings.
  std::string_view Str() const {
    return tag_ == Type::String && p_
               ? std::string_view(static_cast<const StrRep*>(p_)->text.data(), static_cast<size_t>(n_))
               : std::string_view();
  }
  // The name a not-declared marker carries; empty for any other value.
  std::string_view NotDeclaredName() const {
    return tag_ == Type::Undefined && p_ ? std::string_view(static_cast<const char*>(p_), static_cast<size_t>(n_))
                                         : std::string_view();
  }
  // The heap objects; null for other types (or an empty bytes value).
  BytesRep* bytesRep() const { return tag_ == Type::Bytes ? static_cast<BytesRep*>(p_) : nullptr; }
  ArrayObject* arrayObject() const;
  MapValue* mapValue() const;
  HostObject* hostObject() const;
  ObjectKind objectKind() const { return static_cast<ObjectKind>(n_ & 0xff); }

  // Conversions; each throws TypeError when it does not apply.
  int64_t ToInt() const;
  double ToFloat() const;
  bool ToBool() const;
  char32_t ToRune() const;
  std::string ToString() const { return String(); }
  std::string ToBytes() const;
  std::vector<Value>& ToArray() const;
  ArrayObject* ToArrayObject() const;
  MapValue* ToMap() const;
  int64_t ToFunction() const;
  int64_t ToNativeFunction() const;
  int64_t ToEnum() const;
  HostObject* ToObject() const;
  HostObject* ToObjectOrNil() const { return tag_ == Type::Object ? hostObject() : nullptr; }

  // The text form ("1", "0.5", "true", "[array]"...).
  std::string String() const;
  // The type name that messages show ("int", "Closure", "object"...).
  std::string TypeName() const;
  bool IsNil() const;
  bool IsNilOrEmpty() const;
  // The truth value of conditions (differs from ToBool).
  bool Truthy() const;
  // A string's length in bytes; 1 for any other value.
  int64_t Size() const { return tag_ == Type::String ? static_cast<int64_t>(Str().size()) : 1; }
  bool IsFunction() const;

  // Makes a counted value's object program-owned: copies and drops no
  // longer count it; FreePinned releases it with its owner.
  void Pin();
  // Frees the object of a pinned value (once, by its owner) and clears it.
  void FreePinned();
  // Marks the object shared: counts go through atomic operations from now.
  void MarkShared() const;

  // For the cycle collector: drops a count taken by hand on an unshared,
  // unpinned object, freeing it at zero.
  static void ReleaseObject(HeapObject* h) {
    if (--h->rc == 0) destroy(h);
  }

 private:
  Value(Type t, int64_t n) : n_(n), tag_(t) {}
  [[gnu::always_inline]] void retain() const {
    if (rep_ != kCounted) return;
    auto* h = static_cast<HeapObject*>(p_);
    if (h->flags & (HeapObject::kShared | HeapObject::kPinned)) return retainSlow(h);
    ++h->rc;
  }
  [[gnu::always_inline]] void release() {
    if (rep_ != kCounted) return;
    auto* h = static_cast<HeapObject*>(p_);
    clear();
    if (h->flags & (HeapObject::kShared | HeapObject::kPinned)) return releaseSlow(h);
    if (--h->rc == 0) destroy(h);
  }
  static void retainSlow(HeapObject* h);
  static void releaseSlow(HeapObject* h);
  static void destroy(HeapObject* h);
  void clear() {
    p_ = nullptr;
    n_ = 0;
    tag_ = Type::Null;
    rep_ = kPlain;
  }

  void* p_ = nullptr;
  int64_t n_ = 0;
  Type tag_ = Type::Null;
  Rep rep_ = kPlain;
  [[maybe_unused]] uint16_t ilen_ = 0;  // reserved: inline string length
  [[maybe_unused]] uint32_t off_ = 0;   // reserved: substring offset
};

static_assert(sizeof(Value) == 24);

// The script array.
struct ArrayObject : HeapObject {
  ArrayObject() : HeapObject(static_cast<uint8_t>(Type::Array)) {}
  void Freeze() { Frozen = true; }
  bool IsFrozen() const { return Frozen; }
  bool Frozen = false;
  std::vector<Value> Array;
};

}  // namespace vesk

// The script object (MapValue) and its keys.
#include "vesk/map_value.h"

namespace vesk {

// What an object's Children hook reports the values it holds to. A slot the
// object may let go of (a cell's value, a field, an element) goes to the
// mutable overload: to free a cycle the collector clears such slots. A value
// fixed for the object's life goes to the const one; cycles always pass
// through some mutable slot, as an object can only hold what existed first.
class ChildVisitor {
 public:
  virtual void Visit(Value& v) = 0;
  virtual void Visit(const Value& v) = 0;
  void VisitAll(std::vector<Value>& vs) {
    for (Value& v : vs) Visit(v);
  }

 protected:
  ~ChildVisitor() = default;
};

// The base of every object that object values hold (closures, instances,
// host objects). The machine's own kinds override the hooks they need.
class HostObject : public HeapObject {
 public:
  HostObject() : HeapObject(static_cast<uint8_t>(Type::Object)) {}
  virtual ~HostObject() = default;
  // The NamedType name ("Closure", "Method"...); "object" when none.
  virtual std::string TypeName() const { return "object"; }
  // The text form; the type name unless overridden.
  virtual std::string String() const { return TypeName(); }
  // Equatable: nullopt when the type has no equality of its own.
  virtual std::optional<bool> EqualsHost(const HostObject&) const { return std::nullopt; }
  // Comparable: below 0 less, 0 equal, above 0 greater, -2 not comparable.
  virtual int Compare(const Value&) const { return -2; }
  // Callable in the sense of IsFunction.
  virtual bool IsFunction() const { return false; }
  // Reports every counted value the object holds, once each. An object that
  // holds values and reports none leaks when in a cycle; one that reports a
  // value it does not hold corrupts counts.
  virtual void Children(ChildVisitor&) {}
  // Sharer: the share walk calls this when the object is about to reach
  // another VM or task. An object that answers true has readied itself for
  // that (a lock, a frozen flag) and reported to v the values it holds, which
  // the walk then freezes; false lets the walk visit Children instead.
  virtual bool ShareHeld(ChildVisitor&) { return false; }

  // ---- property protocol ----
  // The optional protocols a host object answers, as bits of protocols(),
  // so property access tests a bit instead of casting. A default below is
  // only reached when its bit is clear.
  enum Protocol : uint32_t {
    kCallable = 1u << 0,       // GetMethod
    kFieldGetter = 1u << 1,    // GetField
    kFieldSetter = 1u << 2,    // SetField
    kIndexerGetter = 1u << 3,  // GetIndex
    kIndexerSetter = 1u << 4,  // SetIndex
    kEnumerable = 1u << 5,     // Values: gives the "Array.prototype." methods
    kIndexIterator = 1u << 6,  // GetIndex and Len
    kKeyGetter = 1u << 7,      // GetKey
    kKeyIterator = 1u << 8,    // Keys
    kFreezable = 1u << 9,      // Freeze and IsFrozen
  };
  virtual uint32_t protocols() const { return 0; }
  bool answers(Protocol p) const { return (protocols() & p) != 0; }
  // An object value holding the host method of that name, or null for none.
  virtual Value GetMethod(std::string_view) { return Value(); }
  virtual Result<Value> GetField(std::string_view, vm::VM&) { return Value::Undefined(); }
  virtual Result<void> SetField(std::string_view, const Value&, vm::VM&) { return unsupported(); }
  virtual Result<Value> GetIndex(int64_t) { return std::unexpected(unsupported().error()); }
  virtual Result<void> SetIndex(int64_t, const Value&) { return unsupported(); }
  virtual Result<std::vector<Value>> Values() { return std::unexpected(unsupported().error()); }
  virtual int64_t Len() const { return 0; }
  virtual Result<Value> GetKey(std::string_view) { return Value::Undefined(); }
  virtual std::vector<std::string> Keys() const { return {}; }
  virtual void Freeze() {}
  virtual bool IsFrozen() const { return false; }

 private:
  Result<void> unsupported() const {
    return std::unexpected(errorx::New(TypeName() + " does not support this operation"));
  }
};

inline ArrayObject* Value::arrayObject() const {
  return tag_ == Type::Array ? static_cast<ArrayObject*>(static_cast<HeapObject*>(p_)) : nullptr;
}
inline MapValue* Value::mapValue() const {
  return tag_ == Type::Map ? static_cast<MapValue*>(static_cast<HeapObject*>(p_)) : nullptr;
}
inline HostObject* Value::hostObject() const {
  return tag_ == Type::Object && p_ ? static_cast<HostObject*>(static_cast<HeapObject*>(p_)) : nullptr;
}

inline Value Value::Retained(HostObject* obj, ObjectKind kind) {
  Value v = Object(obj, kind);
  v.retain();
  return v;
}

// A collector's list of the containers made while it is current on the
// thread (Scope). Joining and leaving cost a few stores (the record in
// front of the object says where it is); an object leaves when it is freed,
// pinned or shared. Objects made outside any scope, and host objects whose
// HostObject part is not at the start of their allocation, are never listed
// (counts alone free them).
// Thread-safety: a list and its objects belong to the thread that runs its
// machine.
class TrackedList {
 public:
  TrackedList() = default;
  // Objects still listed stay alive, unlisted.
  ~TrackedList();
  TrackedList(const TrackedList&) = delete;
  TrackedList& operator=(const TrackedList&) = delete;

  // Lists an array, map or object value unless it is listed already, shared
  // or pinned.
  void Track(HeapObject* h);
  // Takes an object out of the list that holds it; no-op when unlisted. The
  // last object moves into its place.
  static void Untrack(HeapObject* h);

  size_t Size() const { return objs_.size(); }
  const std::vector<HeapObject*>& Objects() const { return objs_; }
  bool Holds(HeapObject* h) const;

  // Objects listed since the last ResetMade.
  int64_t Made() const { return made_; }
  void ResetMade() { made_ = 0; }

  // The list containers made on this thread join; null outside any scope.
  static TrackedList* Current();
  // Makes a list current for its life, restoring the previous one after.
  class Scope {
   public:
    explicit Scope(TrackedList& list);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    TrackedList* prev_;
  };

 private:
  std::vector<HeapObject*> objs_;
  int64_t made_ = 0;
};

// The record just before the allocation that holds a container.
inline GcLink* GcLinkOf(HeapObject* h) {
  void* start;
  switch (static_cast<Type>(h->kind)) {
    case Type::Array: start = static_cast<ArrayObject*>(h); break;
    case Type::Map: start = static_cast<MapValue*>(h); break;
    default: start = static_cast<HostObject*>(h); break;  // only containers have one
  }
  return reinterpret_cast<GcLink*>(static_cast<char*>(start) - sizeof(GcLink));
}

inline bool TrackedList::Holds(HeapObject* h) const {
  return (h->flags & HeapObject::kTracked) && GcLinkOf(h)->list == this;
}

// Test hook: containers this thread allocated minus those it freed.
int64_t ContainersAlive();

// A float that is integral, finite and in the int64 range becomes that int;
// every other value is returned unchanged.
Value NormalizeMapKey(const Value& v);
// ===
bool StrictEquals(const Value& a, const Value& b);
// ==
bool Equals(const Value& a, const Value& b);
// Identity of references.
bool sameRef(const Value& a, const Value& b);

// The float text form: fixed notation, six decimals, trailing zeros dropped.
std::string FloatText(double x);

}  // namespace vesk
