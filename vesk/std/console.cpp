#include "vesk/std/console.h"

#include "vesk/native.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {

namespace {

bool simple(const Value& v) {
  switch (v.type()) {
    case Type::Null:
    case Type::Undefined:
    case Type::Int:
    case Type::Float:
    case Type::Bool:
    case Type::String:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string ConsoleText(std::span<const Value> args) {
  std::string out;
  bool afterSimple = false;
  for (const Value& v : args) {
    if (simple(v)) {
      if (afterSimple) out += ' ';
      out += v.String();
      afterSimple = true;
      continue;
    }
    if (afterSimple) out += '\n';
    out += v.String();
    out += '\n';
    afterSimple = false;
  }
  if (afterSimple || args.empty()) out += '\n';
  return out;
}

std::string PrintText(std::span<const Value> args) {
  std::string out;
  for (const Value& v : args) {
    if (v.IsNil()) continue;
    out += v.String();
    out += '\n';
  }
  return out;
}

Result<void> WriteOutput(vm::VM& vm, std::string_view text) { return vm.GetStdout().Write(text); }

Result<Value> consoleLog(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(WriteOutput(vm, ConsoleText(args)));
  return Value::Null();
}

Result<Value> print(const Value&, std::span<Value> args, vm::VM& vm) {
  std::string text = PrintText(args);
  if (!text.empty()) VOK_CHECK(WriteOutput(vm, text));
  return Value::Null();
}

void RegisterConsole() {
  NativeFunction f;
  f.Function = consoleLog;
  f.Name = "console.log";
  f.Arguments = -1;
  AddNativeFunc(std::move(f));
}

void RegisterPrint() {
  NativeFunction f;
  f.Function = print;
  f.Name = "print";
  f.Arguments = -1;
  AddNativeFunc(std::move(f));
  for (const auto& name : BuiltinFuncs()) {
    if (name == "print") return;
  }
  AddBuiltinFunc("print");
}

}  // namespace vesk::stdlib
