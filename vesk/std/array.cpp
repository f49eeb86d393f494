// The array table: the Array and array namespaces and the methods of array
// values that add, remove, copy, slice, join and search elements. The
// callback methods and the sorts are in array_iter.cpp.
#include <algorithm>
#include <cmath>

#include "vesk/std/array.h"
#include "vesk/std/register.h"
#include "vesk/std/shared.h"
#include "vesk/std/validate.h"
#include "vesk/text/utf8.h"

namespace vesk::stdlib {

namespace {

Result<ArrayObject*> recvArray(const Value& self) {
  if (self.type() != Type::Array) return Fail("expected array, got %s", self.TypeName());
  return self.arrayObject();
}

Result<ArrayObject*> recvCalledOn(const Value& self) {
  if (self.type() != Type::Array) return Fail("expected array, called on %s", self.TypeName());
  return self.arrayObject();
}

// "array or byte array, called on", then the array object itself: a byte
// array fails there with the VM's conversion error.
ArrayObject* recvArrayOrBytes(const Value& self, Result<void>& err) {
  if (self.type() != Type::Array && self.type() != Type::Bytes) {
    err = Fail("expected array, called on %s", self.TypeName());
    return nullptr;
  }
  return self.ToArrayObject();
}

Result<void> writable(const ArrayObject* a) {
  if (a->Frozen) return Fail("the array is readonly");
  return {};
}

Value newArray(std::vector<Value> elems) { return Value::NewArrayValues(std::move(elems)); }

// An int argument, or "expected arg N to be int, got T".
Result<int64_t> intArg(const Value& v, int n) {
  if (v.type() != Type::Int) return Fail("expected arg %d to be int, got %s", n, v.TypeName());
  return v.AsInt();
}

// The elements of a byte array as ints.
std::vector<Value> bytesAsInts(const Value& b) {
  std::vector<Value> out;
  if (const BytesRep* r = b.bytesRep()) {
    out.reserve(r->data.size());
    for (unsigned char c : r->data) out.push_back(Value::Int(c));
  }
  return out;
}

// ---- namespace functions ----

Result<Value> isArray(const Value&, Args args, vm::VM&) { return Value::Bool(args[0].type() == Type::Array); }

// The values a non-map argument of Array.from yields.
Result<std::vector<Value>> iterableValues(const Value& v) {
  if (v.type() == Type::Array) return v.arrayObject()->Array;
  if (v.type() == Type::String) {
    std::vector<Value> out;
    std::string_view s = v.Str();
    for (size_t i = 0; i < s.size();) {
      size_t n = static_cast<size_t>(text::utf8::DecodeRune(s.substr(i)).size);
      out.push_back(Value::String(std::string(s.substr(i, n))));
      i += n;
    }
    return out;
  }
  return std::unexpected(errorx::Errorf("from: %w", errorx::Errorf("%s is not iterable", v.TypeName())));
}

Result<Value> from(const Value&, Args args, vm::VM& vm) {
  if (args.empty()) return Fail("from takes what to make the array of");
  std::vector<Value> values;
  if (MapValue* m = args[0].mapValue()) {
    const Value* len = m->Get(Value::String("length"));
    if (!len || (len->type() != Type::Int && len->type() != Type::Float)) {
      return Fail("from takes an iterable or an object with a length");
    }
    double n = len->ToFloat();
    if (std::isnan(n) || n < 0) n = 0;
    if (n > static_cast<double>(kMaxSize)) return Fail("array size too large: %v", n);
    auto count = static_cast<int64_t>(n);
    VOK_CHECK(ChargeMemory(vm, count * kValueSize));
    values.assign(static_cast<size_t>(count), Value::Undefined());
  } else {
    values = VOK_TRY(iterableValues(args[0]));
  }
  if (args.size() > 1 && !args[1].IsNil()) {
    VOK_CHECK(EnsureCallable(args[1]));
    Value pair[2];
    for (size_t i = 0; i < values.size(); i++) {
      pair[0] = values[i];
      pair[1] = Value::Int(static_cast<int64_t>(i));
      values[i] = VOK_TRY(vm.CallValue(args[1], pair));
    }
  }
  return newArray(std::move(values));
}

// The checks of array.make and array.bytes; gives size and capacity.
Result<std::pair<int64_t, int64_t>> sizedArgs(Args args, vm::VM& vm, int64_t unit) {
  if (!args.empty()) VOK_CHECK(intArg(args[0], 1));
  if (args.size() > 1) VOK_CHECK(intArg(args[1], 2));
  if (args.size() != 1 && args.size() != 2) return Fail("expected 1 or 2 arguments, got %d", args.size());
  int64_t size = args[0].AsInt();
  if (size < 0) return Fail("array size cannot be negative: %d", size);
  if (args.size() == 1) {
    if (size > kMaxSize) return Fail("array size too large: %d", size);
    VOK_CHECK(ChargeMemory(vm, size * unit));
    return std::pair{size, size};
  }
  int64_t cap = args[1].AsInt();
  if (cap < 0) return Fail("array capacity cannot be negative: %d", cap);
  if (size > kMaxSize || cap > kMaxSize) return Fail("array size or capacity too large: size=%d, cap=%d", size, cap);
  if (cap < size) return Fail("array capacity cannot be less than size: size=%d, cap=%d", size, cap);
  VOK_CHECK(ChargeMemory(vm, cap * unit));
  return std::pair{size, cap};
}

Result<Value> make(const Value&, Args args, vm::VM& vm) {
  auto [size, cap] = VOK_TRY(sizedArgs(args, vm, kValueSize));
  std::vector<Value> v;
  v.reserve(static_cast<size_t>(cap));
  v.resize(static_cast<size_t>(size));
  return newArray(std::move(v));
}

Result<Value> bytes(const Value&, Args args, vm::VM& vm) {
  auto [size, cap] = VOK_TRY(sizedArgs(args, vm, 1));
  std::string b;
  b.reserve(static_cast<size_t>(cap));
  b.resize(static_cast<size_t>(size));
  return Value::Bytes(std::move(b));
}

Result<Value> repeat(const Value&, Args args, vm::VM& vm) {
  int64_t size = VOK_TRY(intArg(args[0], 1));
  if (size < 0) return Fail("array size cannot be negative: %d", size);
  if (size > kMaxSize) return Fail("array size too large: %d", size);
  VOK_CHECK(ChargeMemory(vm, size * kValueSize));
  return newArray(std::vector<Value>(static_cast<size_t>(size), args[1]));
}

// ---- methods that change the receiver ----

// Room for n more elements: capacity doubles, at least 4, at least what
// is needed.
void grow(std::vector<Value>& v, size_t more) {
  size_t need = v.size() + more;
  if (need <= v.capacity()) return;
  v.reserve(std::max({need, v.capacity() * 2, size_t{4}}));
}

[[gnu::cold]] Result<Value> pushRefused(const Value& self) {
  if (self.type() != Type::Array) return Fail("expected array, got %s", self.TypeName());
  return Fail("the array is readonly");
}

// The hot row: no Result is built on the way in, and the charge is the
// only out-of-line step.
Result<Value> push(const Value& self, Args args, vm::VM& vm) {
  ArrayObject* a = self.arrayObject();
  if (!a || a->Frozen) [[unlikely]] return pushRefused(self);
  std::vector<Value>& v = a->Array;
  grow(v, args.size());
  for (const Value& x : args) v.push_back(x);
  Value len = Value::Int(static_cast<int64_t>(v.size()));
  VOK_CHECK(ChargeMemory(vm, static_cast<int64_t>(args.size()) * kValueSize));
  return len;
}

bool pushDirect(const Value& self, const Value& arg, Value& out) {
  ArrayObject* a = self.arrayObject();
  if (!a || a->Frozen) return false;
  grow(a->Array, 1);
  a->Array.push_back(arg);
  out = Value::Int(static_cast<int64_t>(a->Array.size()));
  return true;
}

// The elements an append or pushRange argument adds.
Result<std::vector<Value>> addedElements(const Value& v) {
  if (v.type() == Type::Array) return v.arrayObject()->Array;
  if (v.type() == Type::Bytes) return bytesAsInts(v);
  return Fail("expected array, called on %s", v.TypeName());
}

Result<Value> pushRange(const Value& self, Args args, vm::VM& vm) {
  Result<void> err;
  ArrayObject* a = recvArrayOrBytes(self, err);
  if (!a) return std::unexpected(err.error());
  if (args[0].IsNil()) return Value();
  std::vector<Value> add = VOK_TRY(addedElements(args[0]));
  VOK_CHECK(writable(a));
  grow(a->Array, add.size());
  for (Value& v : add) a->Array.push_back(std::move(v));
  VOK_CHECK(ChargeMemory(vm, static_cast<int64_t>(add.size()) * kValueSize));
  return Value();
}

Result<Value> unshift(const Value& self, Args args, vm::VM& vm) {
  ArrayObject* a = VOK_TRY(recvArray(self));
  VOK_CHECK(writable(a));
  if (args.empty()) return Value::Int(static_cast<int64_t>(a->Array.size()));
  VOK_CHECK(ChargeMemory(vm, static_cast<int64_t>(args.size() + a->Array.size()) * kValueSize));
  std::vector<Value> v;
  v.reserve(args.size() + a->Array.size());
  for (const Value& x : args) v.push_back(x);
  for (Value& x : a->Array) v.push_back(std::move(x));
  a->Array = std::move(v);
  return Value::Int(static_cast<int64_t>(a->Array.size()));
}

Result<Value> insertAt(const Value& self, Args args, vm::VM&) {
  ArrayObject* a = VOK_TRY(recvArray(self));
  int64_t i = VOK_TRY(intArg(args[0], 1));
  VOK_CHECK(writable(a));
  if (i < 0 || i > static_cast<int64_t>(a->Array.size())) return Fail("index out of bounds: %d", i);
  grow(a->Array, 1);
  a->Array.insert(a->Array.begin() + i, args[1]);
  return Value();
}

Result<Value> copyAt(const Value& self, Args args, vm::VM&) {
  ArrayObject* a = self.ToArrayObject();
  int64_t i = VOK_TRY(intArg(args[0], 1));
  if (args[1].type() != Type::Array) return Fail("expected arg 2 to be array, got %s", args[1].TypeName());
  VOK_CHECK(writable(a));
  auto len = static_cast<int64_t>(a->Array.size());
  if (i < 0) return Fail("start index cannot be negative: %d", i);
  if (i >= len) return Fail("start index out of bounds: %d >= %d", i, len);
  std::vector<Value> src = args[1].arrayObject()->Array;  // the receiver itself may be the source
  if (static_cast<int64_t>(src.size()) > len - i) return Fail("the array has not enough capacity");
  std::move(src.begin(), src.end(), a->Array.begin() + i);
  return Value();
}

Result<Value> removeAt(const Value& self, Args args, vm::VM&) {
  int64_t i = VOK_TRY(intArg(args[0], 1));
  ArrayObject* a = VOK_TRY(recvArray(self));
  VOK_CHECK(writable(a));
  if (i < 0 || i >= static_cast<int64_t>(a->Array.size())) return Fail("index out of bounds: %d", i);
  Value gone = std::move(a->Array[static_cast<size_t>(i)]);  // dropped after the array is consistent
  a->Array.erase(a->Array.begin() + i);
  return Value();
}

Result<Value> removeRange(const Value& self, Args args, vm::VM&) {
  ArrayObject* a = VOK_TRY(recvArray(self));
  VOK_CHECK(writable(a));
  int64_t from = args[0].ToInt(), to = args[1].ToInt();
  auto len = static_cast<int64_t>(a->Array.size());
  if (from < 0 || from >= len) return Fail("start index out of bounds: %d", from);
  if (to < 0 || to > len) return Fail("end index out of bounds: %d", to);
  if (to < from) return Fail("start index cannot be greater than end index: %d > %d", from, to);
  std::vector<Value> gone(std::make_move_iterator(a->Array.begin() + from),
                          std::make_move_iterator(a->Array.begin() + to));
  a->Array.erase(a->Array.begin() + from, a->Array.begin() + to);
  return Value();
}

Result<Value> remove(const Value& self, Args args, vm::VM&) {
  ArrayObject* a = self.ToArrayObject();
  auto& v = a->Array;
  for (size_t i = 0; i < v.size(); i++) {
    if (!Equals(v[i], args[0])) continue;
    VOK_CHECK(writable(a));
    Value gone = std::move(v[i]);
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
    return Value();
  }
  return Value();
}

// removeWhere's own truth: only null, undefined, 0, 0.0 and false keep.
bool removes(const Value& r) {
  switch (r.type()) {
    case Type::Null:
    case Type::Undefined: return false;
    case Type::Int: return r.AsInt() != 0;
    case Type::Float: return r.AsFloat() != 0;  // NaN removes
    case Type::Bool: return r.AsBool();
    default: return true;
  }
}

Result<Value> removeWhere(const Value& self, Args args, vm::VM& vm) {
  ArrayObject* a = VOK_TRY(recvArray(self));
  VOK_CHECK(writable(a));
  VOK_CHECK(EnsureCallable(args[0]));
  Value hold = self;  // keeps the array alive while callbacks run
  std::vector<Value> items = a->Array;
  std::vector<Value> kept, removed;
  for (const Value& e : items) {
    Value r = VOK_TRY(vm.CallValue(args[0], std::span<const Value>(&e, 1)));
    (removes(r) ? removed : kept).push_back(e);
  }
  if (a->Frozen) return Fail("the array is readonly");  // a callback froze it
  a->Array = std::move(kept);
  return newArray(std::move(removed));
}

Result<Value> pop(const Value& self, Args, vm::VM&) {
  VOK_CHECK(ToArray(self));
  ArrayObject* a = self.ToArrayObject();
  if (a->Array.empty()) return Value();
  VOK_CHECK(writable(a));
  Value last = std::move(a->Array.back());
  a->Array.pop_back();
  return last;
}

Result<Value> shift(const Value& self, Args, vm::VM&) {
  ArrayObject* a = VOK_TRY(recvArray(self));
  VOK_CHECK(writable(a));
  if (a->Array.empty()) return Value::Undefined();
  Value first = std::move(a->Array.front());
  a->Array.erase(a->Array.begin());
  return first;
}

Result<Value> splice(const Value& self, Args args, vm::VM& vm) {
  ArrayObject* a = VOK_TRY(recvArray(self));
  VOK_CHECK(writable(a));
  if (args.empty()) return newArray({});
  int64_t start = VOK_TRY(intArg(args[0], 1));
  auto len = static_cast<int64_t>(a->Array.size());
  if (start < 0) start = start < -len ? 0 : start + len;
  if (start > len) start = len;
  int64_t count = len - start;
  if (args.size() > 1) {
    int64_t c = VOK_TRY(intArg(args[1], 2));
    if (c < 0) c = 0;
    if (c <= len - start) count = c;
  }
  auto& v = a->Array;
  std::vector<Value> removed(v.begin() + start, v.begin() + start + count);
  std::vector<Value> next;
  next.reserve(static_cast<size_t>(len - count) + (args.size() > 2 ? args.size() - 2 : 0));
  next.insert(next.end(), v.begin(), v.begin() + start);
  for (size_t i = 2; i < args.size(); i++) next.push_back(args[i]);
  next.insert(next.end(), v.begin() + start + count, v.end());
  v = std::move(next);
  VOK_CHECK(ChargeMemory(vm, static_cast<int64_t>(v.size()) * kValueSize));
  return newArray(std::move(removed));
}

Result<Value> clear(const Value& self, Args, vm::VM&) {
  ArrayObject* a = VOK_TRY(recvCalledOn(self));
  VOK_CHECK(writable(a));
  std::vector<Value> gone;
  gone.swap(a->Array);
  a->Array.reserve(gone.capacity());  // the capacity stays
  return Value();
}

Result<Value> reverse(const Value& self, Args, vm::VM&) {
  ArrayObject* a = VOK_TRY(recvArray(self));
  VOK_CHECK(writable(a));
  std::reverse(a->Array.begin(), a->Array.end());
  return self;
}

// ---- methods that make a new array or a value ----

Result<Value> append(const Value& self, Args args, vm::VM&) {
  Result<void> err;
  ArrayObject* a = recvArrayOrBytes(self, err);
  if (!a) return std::unexpected(err.error());
  VOK_CHECK(writable(a));
  if (args[0].IsNil()) return self;
  std::vector<Value> add = VOK_TRY(addedElements(args[0]));
  std::vector<Value> out;
  out.reserve(a->Array.size() + add.size());
  out = a->Array;
  for (Value& v : add) out.push_back(std::move(v));
  return newArray(std::move(out));
}

Result<Value> concat(const Value& self, Args args, vm::VM& vm) {
  ArrayObject* a = VOK_TRY(recvArray(self));
  std::vector<Value> out = a->Array;
  for (const Value& x : args) {
    if (const ArrayObject* b = x.arrayObject()) {
      std::vector<Value> elems = b->Array;
      for (Value& e : elems) out.push_back(std::move(e));
    } else {
      out.push_back(x);
    }
  }
  int64_t n = static_cast<int64_t>(out.size());
  Value r = newArray(std::move(out));
  VOK_CHECK(ChargeMemory(vm, n * kValueSize));
  return r;
}

Result<Value> window(const Value& self, Args args, bool js) {
  ArrayObject* a = VOK_TRY(recvCalledOn(self));
  auto size = static_cast<int64_t>(a->Array.size());
  Window w = VOK_TRY(js ? ResolveJSWindow(size, args) : ResolveEndWindow(size, args));
  return newArray(std::vector<Value>(a->Array.begin() + w.start, a->Array.begin() + w.end));
}

Result<Value> slice(const Value& self, Args args, vm::VM&) { return window(self, args, true); }
Result<Value> range(const Value& self, Args args, vm::VM&) { return window(self, args, false); }

Result<Value> join(const Value& self, Args args, vm::VM&) {
  ArrayObject* a = VOK_TRY(recvArray(self));
  if (args.size() > 1) return Fail("expected 0 or 1 args, got %d", args.size());
  std::string sep;
  if (!args.empty()) {
    if (args[0].type() != Type::String && args[0].type() != Type::Rune) {
      return Fail("expected string, got %s", args[0].TypeName());
    }
    sep = args[0].String();
  }
  std::string out;
  bool first = true;
  const auto& v = a->Array;
  for (size_t i = 0; i < v.size(); i++) {
    switch (v[i].type()) {
      case Type::Null:
      case Type::Undefined: continue;
      case Type::Int:
      case Type::Float:
      case Type::Bool:
      case Type::String:
      case Type::Rune: break;
      default: return Fail("invalid type at index %d, expected string, got %s", i, v[i].TypeName());
    }
    if (!first) out += sep;
    first = false;
    if (v[i].type() == Type::String) {
      out += v[i].Str();
    } else {
      out += v[i].String();
    }
  }
  return Value::String(std::move(out));
}

Result<Value> equals(const Value& self, Args args, vm::VM&) {
  std::vector<Value> mine = VOK_TRY(ToArray(self));
  const ArrayObject* b = args[0].arrayObject();
  if (!b || b->Array.size() != mine.size()) return Value::Bool(false);
  for (size_t i = 0; i < mine.size(); i++) {
    if (!Equals(mine[i], b->Array[i])) return Value::Bool(false);
  }
  return Value::Bool(true);
}

Result<Value> indexOf(const Value& self, Args args, vm::VM&) {
  ArrayObject* a = VOK_TRY(recvArray(self));
  for (size_t i = 0; i < a->Array.size(); i++) {
    if (Equals(a->Array[i], args[0])) return Value::Int(static_cast<int64_t>(i));
  }
  return Value::Int(-1);
}

Result<Value> lastIndexOf(const Value& self, Args args, vm::VM&) {
  ArrayObject* a = VOK_TRY(recvArray(self));
  if (args.empty()) return Value::Int(-1);
  auto len = static_cast<int64_t>(a->Array.size());
  int64_t start = len - 1;
  if (args.size() > 1) {
    int64_t f = args[1].ToInt();
    if (f < 0) {
      if (f < -len) return Value::Int(-1);
      f += len;
    }
    if (f < len) start = f;
  }
  for (int64_t i = start; i >= 0; i--) {
    if (Equals(a->Array[static_cast<size_t>(i)], args[0])) return Value::Int(i);
  }
  return Value::Int(-1);
}

Result<Value> includes(const Value& self, Args args, vm::VM&) {
  ArrayObject* a = VOK_TRY(recvArray(self));
  if (args.empty()) return Value::Bool(false);
  auto len = static_cast<int64_t>(a->Array.size());
  int64_t start = 0;
  if (args.size() > 1) {
    int64_t f = args[1].ToInt();
    if (f < 0) f = f < -len ? 0 : f + len;
    if (f >= len) return Value::Bool(false);
    start = f;
  }
  for (int64_t i = start; i < len; i++) {
    if (Equals(a->Array[static_cast<size_t>(i)], args[0])) return Value::Bool(true);
  }
  return Value::Bool(false);
}

constexpr std::string_view kArrayTypeDefs = R"(declare namespace Array {
    export function isArray(v: any): boolean
    export function from<T>(items: T[] | Set<T>): T[]
    export function from<T, U>(items: T[] | Set<T>, mapFn: (v: T, index: number) => U): U[]
    export function from<K, V>(items: Map<K, V>): [K, V][]
    export function from(items: string): string[]
    export function from<U>(items: { length: number }, mapFn: (v: any, index: number) => U): U[]
    export function from(items: any, mapFn?: (v: any, index: number) => any): any[]
}

interface Array<T> {
    [n: number]: T
    [Symbol.iterator](): IterableIterator<T>
    length: number
    push(...v: T[]): void
    pushRange(v: T[]): void
    unshift(...items: T[]): number
    insertAt(i: number, v: T): void
    copyAt(i: number, v: T[]): void
    removeAt(i: number): void
    removeAt(from: number, to: number): void
    remove<T>(t: T): void
    removeWhere(func: (t: T) => any): Array<T>
    pop(): T
    shift(): T | undefined
    splice(start: number, deleteCount?: number, ...items: T[]): T[]
    clear(): void
    reverse(): void
    append(v: T[]): T[]
    concat(...items: (T | T[])[]): T[]
    slice(start?: number, end?: number): Array<T>
    range(start?: number, end?: number): Array<T>
    join(sep?: string): T
    equals(other: Array<T>): boolean
    indexOf(v: T): number
    lastIndexOf(searchElement: T, fromIndex?: number): number
    includes(searchElement: T, fromIndex?: number): boolean
    map<K>(func: (t: T, index: number, array: Array<T>) => K): Array<K>
    filter(func: (t: T, index: number, array: Array<T>) => any): Array<T>
    flatMap<K>(func: (t: T, index: number, array: Array<T>) => K): Array<K>
    find(func: (t: T, index: number, array: Array<T>) => any): T
    findIndex(func: (t: T, index: number, array: Array<T>) => any): number
    findLast(func: (t: T, index: number, array: Array<T>) => any): T
    findLastIndex(func: (t: T, index: number, array: Array<T>) => any): number
    some(callback: (element: T, index: number, array: Array<T>) => any): boolean
    every(func: (t: T, index: number, array: Array<T>) => any): boolean
    forEach(callback: (element: T, index: number, array: Array<T>) => void): void
    reduce<U>(func: (total: U, item: T) => U, initialValue: U): U;
    sort(comprarer: (a: T, b: T) => boolean | number): T[]
    sortStable(comprarer: (a: T, b: T) => boolean | number): T[]
}

declare namespace array {
    export function make<T>(size: number, capacity?: number): Array<T>
    export function repeat<T>(size: number, value: T): Array<T>
    export function bytes(size: number, capacity?: number): byte[]
})";

}  // namespace

CoreTable ArrayTable() {
  static const NativeFunction rows[] = {
      row("Array.isArray", isArray, 1),
      row("Array.from", from, -1),
      row("array.make", make, -1),
      row("array.repeat", repeat, 2),
      row("array.bytes", bytes, -1),
      [] {
        NativeFunction r = row("Array.prototype.push", push, -1);
        r.Direct = pushDirect;
        return r;
      }(),
      row("Array.prototype.pushRange", pushRange, 1),
      row("Array.prototype.unshift", unshift, -1, false),
      row("Array.prototype.insertAt", insertAt, 2),
      row("Array.prototype.copyAt", copyAt, 2),
      row("Array.prototype.removeAt", removeAt, 1),
      row("Array.prototype.removeRange", removeRange, 2),
      row("Array.prototype.remove", remove, 1),
      row("Array.prototype.removeWhere", removeWhere, 1),
      row("Array.prototype.pop", pop, 0),
      row("Array.prototype.shift", shift, 0),
      row("Array.prototype.splice", splice, -1, false),
      row("Array.prototype.clear", clear, 0),
      row("Array.prototype.reverse", reverse, 0),
      row("Array.prototype.append", append, 1),
      row("Array.prototype.concat", concat, -1),
      row("Array.prototype.slice", slice, -1, false),
      row("Array.prototype.range", range, -1, false),
      row("Array.prototype.join", join, -1),
      row("Array.prototype.equals", equals, 1),
      row("Array.prototype.indexOf", indexOf, 1),
      row("Array.prototype.lastIndexOf", lastIndexOf, -1),
      row("Array.prototype.includes", includes, -1),
      row("Array.prototype.map", arrayMap, 1),
      row("Array.prototype.filter", arrayFilter, 1),
      row("Array.prototype.flatMap", arrayFlatMap, 1),
      row("Array.prototype.find", arrayFind, 1),
      row("Array.prototype.findIndex", arrayFindIndex, 1),
      row("Array.prototype.findLast", arrayFindLast, 1),
      row("Array.prototype.findLastIndex", arrayFindLastIndex, 1),
      row("Array.prototype.some", arraySome, 1),
      row("Array.prototype.every", arrayEvery, 1),
      row("Array.prototype.forEach", arrayForEach, 1),
      row("Array.prototype.reduce", arrayReduce, -1),
      row("Array.prototype.sort", arraySort, 1),
      row("Array.prototype.sortStable", arraySortStable, 1),
  };
  return {rows, kArrayTypeDefs};
}

}  // namespace vesk::stdlib
