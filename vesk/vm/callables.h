// The records that carry callables to scripts: captured cells, closures,
// methods bound to a this value, bound methods, the methods host objects
// hand out and the methods of built-in value types.
// Thread-safety: a record belongs to one machine until it is shared.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/value.h"

namespace vesk {
class Program;
}

namespace vesk::vm {

class VM;

// A variable captured by closures. Frames and closures hold it through
// object values, so copies count it like any other object.
class Cell final : public HostObject {
 public:
  explicit Cell(Value v) : value(std::move(v)) {}
  std::string TypeName() const override { return "cell"; }
  void Children(ChildVisitor& v) override { v.Visit(value); }
  Value value;
};

// A function with the cells it captured, in the order its closure operands
// expect.
class Closure final : public HostObject {
 public:
  Closure(std::vector<Value> cells, int64_t funcIndex, const Program* program)
      : closures(std::move(cells)), FuncIndex(funcIndex), Prog(program) {}
  std::string TypeName() const override { return "Closure"; }
  bool IsFunction() const override { return true; }
  void Children(ChildVisitor& v) override { v.VisitAll(closures); }
  std::vector<Value> closures;  // object values holding Cells
  const int64_t FuncIndex;
  const Program* const Prog;
};

// A script function bound to a this value.
class Method final : public HostObject {
 public:
  Method(Value thisObject, int64_t funcIndex, const Program* program)
      : ThisObject(std::move(thisObject)), FuncIndex(funcIndex), Prog(program) {}
  std::string TypeName() const override { return "Method"; }
  bool IsFunction() const override { return true; }
  void Children(ChildVisitor& v) override { v.Visit(ThisObject); }
  const Value ThisObject;
  const int64_t FuncIndex;
  const Program* const Prog;
};

// A function read as a property: the function, its this value and the
// cells of its closure.
class BoundMethod final : public HostObject {
 public:
  BoundMethod(int64_t funcIndex, Value thisObject, const Program* program, std::vector<Value> cells)
      : FuncIndex(funcIndex), ThisObject(std::move(thisObject)), Prog(program), closures(std::move(cells)) {}
  std::string TypeName() const override { return "Method"; }
  bool IsFunction() const override { return true; }
  void Children(ChildVisitor& v) override {
    v.Visit(ThisObject);
    v.VisitAll(closures);
  }
  const int64_t FuncIndex;
  const Value ThisObject;
  const Program* const Prog;
  std::vector<Value> closures;
};

// A method that a host object hands out.
class NativeMethod final : public HostObject {
 public:
  using Fn = std::function<Result<Value>(std::span<Value> args, VM& vm)>;
  NativeMethod(Fn fn, std::vector<std::string> permissions, Value receiver = Value())
      : Func(std::move(fn)), Permissions(std::move(permissions)), Receiver(std::move(receiver)) {}
  std::string TypeName() const override { return "[native method]"; }
  bool IsFunction() const override { return true; }
  void Children(ChildVisitor& v) override { v.Visit(Receiver); }
  const Fn Func;
  const std::vector<std::string> Permissions;
  // The object the method works on, when it keeps one: held here rather
  // than inside Func so that the collector sees the edge.
  const Value Receiver;
};

// A method of a built-in value type bound to its receiver: the row's slot.
// Fixed once made, except that a member read may rebind one that only its
// destination register holds (VM::bindPrototype).
class NativePrototype final : public HostObject {
 public:
  NativePrototype(Value self, int64_t slot) : This(std::move(self)), Slot(slot) {}
  std::string TypeName() const override { return "[native prototype]"; }
  bool IsFunction() const override { return true; }
  void Children(ChildVisitor& v) override { v.Visit(std::as_const(This)); }
  Value This;
  int64_t Slot;
};

}  // namespace vesk::vm
