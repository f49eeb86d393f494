#include "vesk/lib/reflect.h"

#include "vesk/lib/program_obj.h"
#include "vesk/map_value.h"
#include "vesk/std/shared.h"
#include "vesk/std/validate.h"
#include "vesk/vm/classes.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {

namespace {

using stdlib::Args;
using stdlib::Fail;

Value str(std::string_view s) { return Value::String(std::string(s)); }

// One frozen {name, permissions} map per row, in slot order.
Value natives(bool properties) {
  std::vector<Value> out;
  for (const NativeFunction& f : AllNativeFuncs()) {
    bool prop = f.Name.size() >= 2 && f.Name.starts_with("->");
    if (prop != properties) continue;
    std::vector<Value> perms;
    perms.reserve(f.Permissions.size());
    for (const std::string& p : f.Permissions) perms.push_back(str(p));
    Value m = Value::NewMap(2);
    m.mapValue()->Set(str("name"), str(prop ? std::string_view(f.Name).substr(2) : std::string_view(f.Name)));
    m.mapValue()->Set(str("permissions"), Value::NewArrayValues(std::move(perms)));
    m.mapValue()->Freeze();
    out.push_back(std::move(m));
  }
  return Value::NewArrayValues(std::move(out));
}

bool isText(const Value& v) { return v.type() == Type::String || v.type() == Type::Rune; }

Result<Value> nativeFunctions(const Value&, Args, vm::VM&) { return natives(false); }
Result<Value> nativeProperties(const Value&, Args, vm::VM&) { return natives(true); }

Result<Value> createInstance(const Value&, Args args, vm::VM& vm) {
  if (args.empty()) return Fail("expected at least 1 parameter, got %d", 0);
  if (args[0].type() != Type::String) return Fail("argument 1 must be a string, got %s", args[0].TypeName());
  return vm::NewInstance(vm, args[0].String(), args.subspan(1));
}

Result<Value> is(const Value&, Args args, vm::VM&) {
  if (args[1].type() != Type::String) return Fail("argument 2 must be a string, got %s", args[1].TypeName());
  return Value::Bool(args[0].TypeName() == args[1].Str());
}

Result<Value> isValue(const Value&, Args args, vm::VM&) {
  switch (args[0].type()) {
    case Type::Int:
    case Type::Float:
    case Type::Bool:
    case Type::String: return Value::Bool(false);
    default: return Value::Bool(true);
  }
}

Result<Value> isNativeObject(const Value&, Args args, vm::VM&) { return Value::Bool(args[0].type() == Type::Object); }
Result<Value> isArray(const Value&, Args args, vm::VM&) { return Value::Bool(args[0].type() == Type::Array); }
Result<Value> isMap(const Value&, Args args, vm::VM&) { return Value::Bool(args[0].type() == Type::Map); }
Result<Value> typeOf(const Value&, Args args, vm::VM&) { return Value::String(args[0].TypeName()); }

// call and runFunc: the function of exactly that name in the caller's
// program, run in the caller.
Result<Value> callByName(Args args, vm::VM& vm) {
  if (!isText(args[0])) return Fail("argument must be a string, got %s", args[0].TypeName());
  std::string name = args[0].String();
  auto [f, ok] = vm.ProgramPtr()->Function(name);
  if (!ok) return Fail("%s: %w", name, vm::ErrFunctionNotFound());
  std::vector<Value> rest(args.begin() + 1, args.end());
  return vm.CallValue(Value::Func(vm.ProgramPtr().get(), f->Index), rest);
}

Result<Value> call(const Value&, Args args, vm::VM& vm) {
  if (args.empty()) return Fail("expected the function name");
  return callByName(args, vm);
}

Result<Value> runFunc(const Value&, Args args, vm::VM& vm) {
  if (args.empty()) return Fail("expected at least 1 parameter, got %d", 0);
  return callByName(args, vm);
}

Result<Value> getFunction(const Value&, Args args, vm::VM& vm) {
  if (!isText(args[0])) return Fail("argument must be a string, got %s", args[0].TypeName());
  auto [f, ok] = vm.ProgramPtr()->Function(args[0].String());
  if (!ok) return Value();
  return Value::Func(vm.ProgramPtr().get(), f->Index);
}

Result<Value> getFunctionInfo(const Value&, Args args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::Func}));
  int64_t i = args[0].payload();
  int64_t n = static_cast<int64_t>(vm.program().Functions.size());
  if (i < 0 || i >= n) return Fail("getFunctionInfo: function %d out of range [0, %d]", i, n - 1);
  return NewFunctionInfoValue(vm.ProgramPtr(), i);
}

Result<Value> findFunction(const Value&, Args args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
  int64_t i = FindFunction(vm.program(), args[0].String());
  if (i < 0) return Value();
  return NewFunctionInfoValue(vm.ProgramPtr(), i);
}

constexpr std::string_view kTypeDefs = R"(declare namespace Reflect {
    export interface Native {
        name: string
        permissions: string[]
    }
    export function createInstance(className: string, ...params: any[]): any
    export function nativeFunctions(): Native[]
    export function nativeProperties(): Native[]
    export function is<T>(v: any, name: string): v is T
    export function isValue(v: any): boolean
    export function isNativeObject(v: any): boolean
    export function isArray(v: any): boolean
    export function isMap(v: any): boolean
    export function typeOf(v: any): string
    export function call(name: string, ...params: any[]): any
    export function getFunction(name: string): Function
    export function getFunctionInfo(fn: Function): Runtime.FunctionInfo
    export function findFunction(name: string): Function
    export function runFunc(name: string, ...params: any[]): any
}
)";

}  // namespace

LibTable ReflectTable() {
  return LibTable{{
                      stdlib::row("Reflect.createInstance", createInstance, -1, false),
                      stdlib::row("Reflect.nativeFunctions", nativeFunctions, 0),
                      stdlib::row("Reflect.nativeProperties", nativeProperties, 0),
                      stdlib::row("Reflect.is", is, 2),
                      stdlib::row("Reflect.isValue", isValue, 1),
                      stdlib::row("Reflect.isNativeObject", isNativeObject, 1),
                      stdlib::row("Reflect.isArray", isArray, 1),
                      stdlib::row("Reflect.isMap", isMap, 1),
                      stdlib::row("Reflect.typeOf", typeOf, 1),
                      stdlib::row("Reflect.call", call, -1, false),
                      stdlib::row("Reflect.getFunction", getFunction, 1),
                      stdlib::row("Reflect.getFunctionInfo", getFunctionInfo, 1),
                      stdlib::row("Reflect.findFunction", findFunction, 1),
                      stdlib::row("Reflect.runFunc", runFunc, -1, false),
                  },
                  kTypeDefs};
}

}  // namespace vesk::lib
