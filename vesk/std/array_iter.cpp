// The array methods that call a script callback per element, and the two
// sorts. Each walks a copy of the element list taken when it starts, so a
// callback that clears or grows the array cannot move what is being read;
// the receiver value is held meanwhile.
#include <cmath>

#include "vesk/std/array.h"
#include "vesk/std/validate.h"

namespace vesk::stdlib {

namespace {

// The receiver's elements and the callback, checked (receiver rule
// "enumerable").
struct Walk {
  Value receiver;
  Value fn;
  std::vector<Value> items;
};

Result<Walk> enumerable(const Value& self, const Value& fn) {
  // The list first: an early return must not leave a half-built Walk.
  std::vector<Value> items = VOK_TRY(ToArray(self));
  VOK_CHECK(ResolveCallback(fn));
  return Walk{self, fn, std::move(items)};
}

Result<Walk> arrayOnly(const Value& self, const Value& fn) {
  if (self.type() != Type::Array) return Fail("expected array, got %s", self.TypeName());
  VOK_CHECK(EnsureCallable(fn));
  return Walk{self, fn, self.arrayObject()->Array};
}

}  // namespace

Result<Value> arrayMap(const Value& self, Args args, vm::VM& vm) {
  Walk w = VOK_TRY(enumerable(self, args[0]));
  std::vector<Value> out;
  out.reserve(w.items.size());
  for (size_t i = 0; i < w.items.size(); i++) {
    out.push_back(VOK_TRY(CallElement(vm, w.fn, w.items[i], static_cast<int64_t>(i), w.receiver)));
  }
  return Value::NewArrayValues(std::move(out));
}

Result<Value> arrayFilter(const Value& self, Args args, vm::VM& vm) {
  Walk w = VOK_TRY(enumerable(self, args[0]));
  std::vector<Value> out;
  for (size_t i = 0; i < w.items.size(); i++) {
    Value r = VOK_TRY(CallElement(vm, w.fn, w.items[i], static_cast<int64_t>(i), w.receiver));
    if (IsTruthy(r)) out.push_back(w.items[i]);
  }
  return Value::NewArrayValues(std::move(out));
}

Result<Value> arrayFlatMap(const Value& self, Args args, vm::VM& vm) {
  Walk w = VOK_TRY(enumerable(self, args[0]));
  std::vector<Value> out;
  for (size_t i = 0; i < w.items.size(); i++) {
    Value r = VOK_TRY(CallElement(vm, w.fn, w.items[i], static_cast<int64_t>(i), w.receiver));
    if (const ArrayObject* a = r.arrayObject()) {
      std::vector<Value> elems = a->Array;
      for (Value& e : elems) out.push_back(std::move(e));
    } else {
      out.push_back(std::move(r));
    }
  }
  return Value::NewArrayValues(std::move(out));
}

namespace {

// The first (or, from the end, the last) element whose answer is truthy:
// its index, or -1.
Result<int64_t> findIndex(const Walk& w, vm::VM& vm, bool fromEnd) {
  auto n = static_cast<int64_t>(w.items.size());
  for (int64_t k = 0; k < n; k++) {
    int64_t i = fromEnd ? n - 1 - k : k;
    Value r = VOK_TRY(CallElement(vm, w.fn, w.items[static_cast<size_t>(i)], i, w.receiver));
    if (IsTruthy(r)) return i;
  }
  return -1;
}

Result<Value> findValue(const Value& self, Args args, vm::VM& vm, bool fromEnd) {
  Walk w = VOK_TRY(enumerable(self, args[0]));
  int64_t i = VOK_TRY(findIndex(w, vm, fromEnd));
  return i < 0 ? Value::Undefined() : w.items[static_cast<size_t>(i)];
}

Result<Value> findPosition(const Value& self, Args args, vm::VM& vm, bool fromEnd) {
  Walk w = VOK_TRY(enumerable(self, args[0]));
  return Value::Int(VOK_TRY(findIndex(w, vm, fromEnd)));
}

}  // namespace

Result<Value> arrayFind(const Value& self, Args args, vm::VM& vm) { return findValue(self, args, vm, false); }
Result<Value> arrayFindLast(const Value& self, Args args, vm::VM& vm) { return findValue(self, args, vm, true); }
Result<Value> arrayFindIndex(const Value& self, Args args, vm::VM& vm) { return findPosition(self, args, vm, false); }
Result<Value> arrayFindLastIndex(const Value& self, Args args, vm::VM& vm) {
  return findPosition(self, args, vm, true);
}

Result<Value> arraySome(const Value& self, Args args, vm::VM& vm) {
  Walk w = VOK_TRY(arrayOnly(self, args[0]));
  for (size_t i = 0; i < w.items.size(); i++) {
    Value r = VOK_TRY(CallElement(vm, w.fn, w.items[i], static_cast<int64_t>(i), w.receiver));
    if (IsTruthy(r)) return Value::Bool(true);
  }
  return Value::Bool(false);
}

Result<Value> arrayEvery(const Value& self, Args args, vm::VM& vm) {
  Walk w = VOK_TRY(enumerable(self, args[0]));
  for (size_t i = 0; i < w.items.size(); i++) {
    Value r = VOK_TRY(CallElement(vm, w.fn, w.items[i], static_cast<int64_t>(i), w.receiver));
    if (!IsTruthy(r)) return Value::Bool(false);
  }
  return Value::Bool(true);
}

Result<Value> arrayForEach(const Value& self, Args args, vm::VM& vm) {
  if (args.empty()) return Fail("forEach requires a callback function");
  Walk w = VOK_TRY(arrayOnly(self, args[0]));
  for (size_t i = 0; i < w.items.size(); i++) {
    VOK_CHECK(CallElement(vm, w.fn, w.items[i], static_cast<int64_t>(i), w.receiver));
  }
  return Value::Undefined();
}

Result<Value> arrayReduce(const Value& self, Args args, vm::VM& vm) {
  VOK_CHECK(ValidateArgRange(args, {1, 2}));
  Value receiver = self;
  std::vector<Value> items = VOK_TRY(ToArray(receiver));
  Value fn = args[0];
  VOK_CHECK(EnsureCallable(fn));
  Value acc = args.size() > 1 ? args[1] : Value::Int(0);
  Value call[4];
  for (size_t i = 0; i < items.size(); i++) {
    call[0] = std::move(acc);
    call[1] = items[i];
    call[2] = Value::Int(static_cast<int64_t>(i));
    call[3] = receiver;
    acc = VOK_TRY(vm.CallValue(fn, call));
  }
  return acc;
}

namespace {

// The state of one sort: the first failure of the comparator, and the
// two-value argument list reused for every call.
struct Comparer {
  vm::VM& vm;
  Value fn;
  Value args[2];
  Error err;

  bool before(const Value& a, const Value& b) {
    if (err) return false;
    args[0] = a;
    args[1] = b;
    Result<Value> r = vm.CallValue(fn, args);
    if (!r) {
      err = r.error();
      return false;
    }
    switch (r->type()) {
      case Type::Int: return r->AsInt() < 0;
      case Type::Float: return r->AsFloat() < 0;  // NaN is not before
      case Type::Bool: return r->AsBool();
      default:
        err = errorx::New("the comparer function must return a boolean or a number");
        return false;
    }
  }
};

Result<Value> sortArray(const Value& self, Args args, vm::VM& vm) {
  if (self.type() != Type::Array && self.type() != Type::Bytes) {
    return Fail("expected array, called on %s", self.TypeName());
  }
  Value receiver = self;
  ArrayObject* a = receiver.ToArrayObject();
  if (a->Frozen) return Fail("the array is readonly");
  Comparer c{vm, args[0], {}, {}};
  VOK_CHECK(EnsureCallable(c.fn));
  std::vector<Value> items = a->Array;
  MergeSort(items, [&c](const Value& x, const Value& y) { return c.before(x, y); });
  // A comparator may have resized or frozen the array meanwhile: write
  // back only what still fits, never into a frozen array.
  if (!a->Frozen) {
    size_t n = std::min(items.size(), a->Array.size());
    for (size_t i = 0; i < n; i++) a->Array[i] = std::move(items[i]);
  }
  if (c.err) return std::unexpected(c.err);
  return receiver;
}

}  // namespace

// sort may be unstable; the stable sort serves both.
Result<Value> arraySort(const Value& self, Args args, vm::VM& vm) { return sortArray(self, args, vm); }
Result<Value> arraySortStable(const Value& self, Args args, vm::VM& vm) { return sortArray(self, args, vm); }

}  // namespace vesk::stdlib
