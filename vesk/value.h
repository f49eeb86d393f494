// The script value as the program model holds it: a 24-byte record with a
// type tag, a 64-bit payload and a heap pointer. This header has the kinds a
// compiled program's constant pool holds (null, undefined, int, float, bool,
// string, function, enum, rune); the machine adds the heap kinds.
//
// All-zero is null. Strings live in an immutable counted StrRep; copying a
// string value retains it. Thread-safety: a Value is a plain value; a StrRep
// is immutable and its count is atomic, so constants may be read from several
// threads.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vesk {

class Program;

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

// The type's script name ("int", "string"...), "Type(N)" above the last one.
std::string TypeString(Type t);

// Header of every heap object: {rc, kind, flags, spare}.
struct HeapObject {
  enum Flags : uint8_t { kShared = 1, kPinned = 2, kTracked = 4 };
  explicit HeapObject(uint8_t k) : kind(k) {}
  std::atomic<uint32_t> rc{1};
  uint8_t kind;
  uint8_t flags = 0;
  uint16_t spare = 0;
};

// An immutable string body.
struct StrRep : HeapObject {
  explicit StrRep(std::string s) : HeapObject(static_cast<uint8_t>(Type::String)), text(std::move(s)) {}
  const std::string text;
};

class Value {
 public:
  enum Rep : uint8_t { kPlain = 0, kCounted = 1 };

  Value() = default;
  Value(const Value& o) : p_(o.p_), n_(o.n_), tag_(o.tag_), rep_(o.rep_) { retain(); }
  Value(Value&& o) noexcept : p_(o.p_), n_(o.n_), tag_(o.tag_), rep_(o.rep_) { o.clear(); }
  Value& operator=(const Value& o) {
    if (this != &o) {
      Value tmp(o);
      swap(tmp);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      release();
      p_ = o.p_, n_ = o.n_, tag_ = o.tag_, rep_ = o.rep_;
      o.clear();
    }
    return *this;
  }
  ~Value() { release(); }
  bool operator==(const Value&) const = delete;

  static Value Null() { return Value(); }
  static Value Undefined() { return Value(Type::Undefined, 0); }
  static Value Int(int64_t v) { return Value(Type::Int, v); }
  static Value Float(double v) { return Value(Type::Float, std::bit_cast<int64_t>(v)); }
  static Value Bool(bool b) { return Value(Type::Bool, b ? 1 : 0); }
  static Value Rune(char32_t r) { return Value(Type::Rune, static_cast<int64_t>(r)); }
  static Value String(std::string s);
  // Function i of program p (uncounted: the program outlives its values).
  static Value Func(const Program* p, int64_t i) {
    Value v(Type::Func, i);
    v.p_ = const_cast<Program*>(p);
    return v;
  }
  static Value Enum(int64_t i) { return Value(Type::Enum, i); }

  Type type() const { return tag_; }
  // The 64-bit payload: int, float bits, bool, rune, function or enum index.
  int64_t payload() const { return n_; }
  // The heap part: the program of a function, the StrRep of a string.
  const void* pointer() const { return p_; }

  int64_t AsInt() const { return n_; }
  double AsFloat() const { return std::bit_cast<double>(n_); }
  bool AsBool() const { return n_ != 0; }
  // Valid while this value is unchanged. Empty for non-strings.
  std::string_view Str() const {
    return tag_ == Type::String && p_ ? std::string_view(static_cast<const StrRep*>(p_)->text) : std::string_view();
  }

  // The %v text of a constant ("1", "1.5", "true", "abc", "null").
  std::string String() const;

 private:
  Value(Type t, int64_t n) : n_(n), tag_(t) {}
  void retain() const {
    if (rep_ == kCounted) static_cast<HeapObject*>(p_)->rc.fetch_add(1, std::memory_order_relaxed);
  }
  void release();
  void clear() {
    p_ = nullptr;
    n_ = 0;
    tag_ = Type::Null;
    rep_ = kPlain;
  }
  void swap(Value& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    std::swap(tag_, o.tag_);
    std::swap(rep_, o.rep_);
  }

  void* p_ = nullptr;
  int64_t n_ = 0;
  Type tag_ = Type::Null;
  Rep rep_ = kPlain;
  [[maybe_unused]] uint16_t ilen_ = 0;  // machine: inline string length
  [[maybe_unused]] uint32_t off_ = 0;   // machine: substring offset
};

static_assert(sizeof(Value) == 24);

}  // namespace vesk
