// The Errors table and the global Error constructor.
#include "vesk/std/shared.h"
#include "vesk/std/errors.h"

#include <cerrno>
#include <vector>

#include "vesk/std/json.h"
#include "vesk/std/register.h"
#include "vesk/std/validate.h"
#include "vesk/vm/errors.h"

namespace vesk::stdlib {

Error ScriptErrorOf(const Value& v) {
  const HostObject* o = v.ToObjectOrNil();
  if (const auto* e = dynamic_cast<const vm::ErrorObject*>(o)) return e->err;
  return Error();
}

bool IsScriptError(const Error& e) { return vm::AsVMError(e) != nullptr; }

Value ErrorValue(Error e) { return Value::Object(new vm::ErrorObject(std::move(e)), ObjectKind::Host); }

namespace {

constexpr int kMaxExport = 200;

std::string scriptMessage(const Error& e) {
  if (const auto* v = vm::AsVMError(e)) return v->Message;
  return e.Text();
}

// The error record of an error made just now by this file and not yet
// handed to anyone: its members are still ours to set.
vm::VMError& fresh(const Error& e) { return const_cast<vm::VMError&>(*vm::AsVMError(e)); }

Result<text::Arg> exportArg(const Value& v, bool errorsByMessage, int depth) {
  if (depth > kMaxExport) return Fail("Export Error: max recursion exceeded: %d", depth);
  switch (v.type()) {
    case Type::Null:
    case Type::Undefined: return text::Arg();
    case Type::Int: return text::Arg(v.AsInt());
    case Type::Float: return text::Arg(v.AsFloat());
    case Type::Bool: return text::Arg(v.AsBool());
    case Type::String: return text::Arg(std::string(v.Str()));
    case Type::Rune: return text::Arg(v.String());
    case Type::Bytes: return text::Arg(text::Bytes{v.bytesRep() ? v.bytesRep()->data : std::string()});
    case Type::Array: {
      Value hold = v;
      std::vector<text::Arg> list;
      for (const Value& e : hold.arrayObject()->Array) list.push_back(VOK_TRY(exportArg(e, errorsByMessage, depth + 1)));
      return text::Arg(std::move(list));
    }
    case Type::Map: {
      Value hold = v;
      const std::vector<Value> keys = hold.mapValue()->Keys(), values = hold.mapValue()->Values();
      std::vector<std::pair<text::Arg, text::Arg>> entries;
      for (size_t i = 0; i < keys.size(); i++) {
        text::Arg value = VOK_TRY(exportArg(values[i], errorsByMessage, depth + 1));
        entries.emplace_back(text::Arg(keys[i].String()), std::move(value));
      }
      return text::Arg::Map(std::move(entries));
    }
    case Type::Func: return text::Arg(text::Sprintf("[function(%d)]", v.payload()));
    case Type::Enum: return text::Arg(text::Sprintf("[enum(%d)]", v.payload()));
    case Type::NativeFunc: return text::Arg(text::Sprintf("[native function(%d)]", v.payload()));
    case Type::Object: {
      if (errorsByMessage) {
        if (Error e = ScriptErrorOf(v)) return text::Arg(scriptMessage(e));
      }
      return text::Arg(v.String());
    }
  }
  return text::Arg();
}

}  // namespace

Result<text::Arg> FormatArg(const Value& v, bool errorsByMessage) { return exportArg(v, errorsByMessage, 0); }

Result<Value> CodeErrorf(int64_t code, std::string_view format, std::span<const Value> args) {
  std::vector<text::Arg> list;
  list.reserve(args.size());
  Error wrapped;
  for (const Value& a : args) {
    if (Error e = ScriptErrorOf(a); e && IsScriptError(e)) wrapped = e;
    list.push_back(VOK_TRY(FormatArg(a, true)));
  }
  std::string f(format);
  if (wrapped) {
    if (size_t at = f.find("%w"); at != std::string::npos) f[at + 1] = 's';
  }
  std::string msg = args.empty() ? f : text::Sprintf(f, std::span<const text::Arg>(list));
  Error err = vm::NewCodeError(code, msg);
  fresh(err).Wrapped = wrapped;
  return ErrorValue(std::move(err));
}

namespace {

// The format (and its arguments) of a message; unformatted without
// arguments.
Result<std::string> message(std::string_view format, std::span<const Value> args) {
  if (args.empty()) return std::string(format);
  std::vector<text::Arg> list;
  for (const Value& a : args) list.push_back(VOK_TRY(FormatArg(a, true)));
  return text::Sprintf(format, std::span<const text::Arg>(list));
}

// A new script error with code 0, made at the current script position so
// it carries the script trace. The message is already formatted.
Value newCodeError(vm::VM& vm, std::string_view msg) { return ErrorValue(vm.NewError(msg)); }

Result<Value> newError(const Value&, Args args, vm::VM& vm) {
  if (args.empty()) return Fail("expected at least 1 parameter, got %d", 0);
  if (args[0].type() != Type::String) return Fail("expected parameter 1 to be a string, got %s", args[0].TypeName());
  return newCodeError(vm, VOK_TRY(message(args[0].Str(), args.subspan(1))));
}

Result<Value> errorCtor(const Value&, Args args, vm::VM& vm) {
  if (args.empty()) return newCodeError(vm, "");
  if (args[0].type() != Type::String) return Fail("new Error takes a message, got %s", args[0].TypeName());
  return newCodeError(vm, args[0].Str());
}

Result<Value> newCode(const Value&, Args args, vm::VM&) {
  if (args.empty()) return Fail("expected at least 1 parameter, got %d", 0);
  if (args[0].type() != Type::Int) return Fail("expected parameter 1 to be a int, got %s", args[0].TypeName());
  int64_t code = args[0].AsInt();
  if (args.size() == 1) return CodeErrorf(code, text::Sprintf("Error %d", code), {});
  if (args[1].type() != Type::String) return Fail("expected parameter 2 to be a string, got %s", args[1].TypeName());
  return CodeErrorf(code, args[1].Str(), args.subspan(2));
}

Result<Value> httpCodeError(int64_t code, Args args) {
  if (args.empty()) return CodeErrorf(code, text::Sprintf("Error %d", code), {});
  if (args[0].type() != Type::String) return Fail("expected parameter 1 to be a string, got %s", args[0].TypeName());
  return CodeErrorf(code, args[0].Str(), args.subspan(1));
}

Result<Value> notFound(const Value&, Args args, vm::VM&) { return httpCodeError(404, args); }
Result<Value> badRequest(const Value&, Args args, vm::VM&) { return httpCodeError(400, args); }
Result<Value> unauthorized(const Value&, Args args, vm::VM&) { return httpCodeError(401, args); }
Result<Value> internalError(const Value&, Args args, vm::VM&) { return httpCodeError(500, args); }

// Wrap: a script error is wrapped in a new one with the code; a host
// failure becomes "message: failure" (the code is not kept).
Value wrap(int64_t code, std::string msg, const Error& inner) { return ErrorValue(vm::Wrap(code, std::move(msg), inner)); }

Result<Value> wrapRow(const Value&, Args args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String, Type::Object}));
  Error inner = ScriptErrorOf(args[1]);
  if (!inner) return Fail("expected arg 2 to be an error. Got %s", args[1].TypeName());
  return wrap(0, std::string(args[0].Str()), inner);
}

Result<Value> wrapCode(const Value&, Args args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Int, Type::String, Type::Object}));
  Error inner = ScriptErrorOf(args[2]);
  if (!inner) return Fail("expected arg 3 to be an error. Got %s", args[2].TypeName());
  return wrap(args[0].ToInt(), args[1].String(), inner);
}

Result<Value> unwrap(const Value&, Args args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Object}));
  Error e = ScriptErrorOf(args[0]);
  const vm::VMError* ve = vm::AsVMError(e);
  if (!ve) return Value::Bool(false);
  if (ve->Wrapped) return ErrorValue(ve->Wrapped);
  return Value();
}

Result<Value> is(const Value&, Args args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Object, Type::String}));
  const vm::VMError* ve = vm::AsVMError(ScriptErrorOf(args[0]));
  if (!ve) return Value::Bool(false);
  return Value::Bool(ve->MatchString(args[1].Str()));
}

bool isPeerDisconnect(const Error& h) {
  static const std::string kPipe = errorx::Errno(EPIPE).Text();
  static const std::string kReset = errorx::Errno(ECONNRESET).Text();
  if (h.kind() == errorx::Kind::Canceled || h.kind() == errorx::Kind::Closed) return true;
  std::string t = h.Text();
  if (t == kPipe || t == kReset || t.find("use of closed network connection") != std::string::npos) return true;
  return t.find("stream error: stream ID") != std::string::npos;
}

Result<Value> isClientDisconnect(const Value&, Args args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Object}));
  const vm::VMError* ve = vm::AsVMError(ScriptErrorOf(args[0]));
  // Each error of the wrapped chain with the host failure it carries (or
  // the first one further down), and every failure that one unwraps to.
  for (; ve; ve = vm::AsVMError(ve->Wrapped)) {
    for (Error h = ve->HostError(); h; h = h.Unwrap()) {
      if (isPeerDisconnect(h)) return Value::Bool(true);
    }
  }
  return Value::Bool(false);
}

Result<Value> rethrow(const Value&, Args args, vm::VM&) {
  if (args.empty()) return Fail("expected at least one argument, got 0");
  Error e = ScriptErrorOf(args[0]);
  const vm::VMError* c = vm::AsVMError(e);
  if (!c) return Fail("expected error, got %s", args[0].String());
  if (args.size() > 1) {
    if (args[1].type() != Type::String) return Fail("expected parameter 2 to be a string, got %s", args[1].TypeName());
    std::string add = VOK_TRY(message(args[1].Str(), args.subspan(2)));
    c->Details = c->Details.empty() ? add : c->Details + "\n" + add;
  }
  c->IsRethrow = true;
  return std::unexpected(e);
}

Result<Value> action(const Value&, Args args, vm::VM& machine) {
  VOK_CHECK(ValidateArgs(args, {Type::Map}));
  int64_t code = 400;
  if (const Value* c = args[0].mapValue()->Get(Value::String("code"))) {
    if (c->type() != Type::Int) return Fail("expected code to be int, got %s", c->TypeName());
    code = c->AsInt();
  }
  Value wrapper = Value::NewMap(1);
  wrapper.mapValue()->Set(Value::String("actionError"), args[0]);
  std::string json = VOK_TRY(MarshalExport(wrapper, false, true, machine));
  Error err = vm::NewCodeError(code, json);
  fresh(err).Kind = "ActionError";
  return ErrorValue(std::move(err));
}

constexpr std::string_view kErrorsTypeDefs = R"(declare namespace Errors {
    export interface ActionError {
        error?: string
        code?: number
        url?: string
        urlLabel?: string
        modal?: boolean
        title?: string
        destructive?: boolean
        okLabel?: string
        allowForce?: boolean
        forceFunc?: Function
        forceKey?: string
        fields?: KeyIndexer<string>
    }

    export interface Error {
        readonly code: number
        readonly kind: string
        readonly message: string
        name: string
        details: string
        readonly pc: number
        readonly stackTrace: string
        string(): string
        is(error: string): boolean
    }

    export function isClientDisconnect(err: Error): boolean
    export function action(args: ActionError): Error
    export function is(err: Error, type: string): boolean
    export function wrap(msg: string, err: Error): Error
    export function wrapCode(code: number, msg: string, err: Error): Error
    export function unwrap(err: Error): Error
    export function rethrow(err: Error, details?: string, ...args: any[]): void
    export function newError(msg: string, ...args: any[]): Error
    export function newCode(code: number, msg?: string, ...args: any[]): Error
    export function notFound(msg?: string, ...args: any[]): Error
    export function badRequest(msg?: string, ...args: any[]): Error
    export function unauthorized(msg?: string, ...args: any[]): Error
    export function internalError(msg?: string, ...args: any[]): Error
}

type Error = Errors.Error

declare var Error: {
    new (message?: string): Errors.Error
})";

}  // namespace

CoreTable ErrorsTable() {
  static const NativeFunction rows[] = {
      row("Errors.isClientDisconnect", isClientDisconnect, 1, true),
      row("Errors.action", action, 1, true),
      row("Errors.is", is, 2, true),
      row("Errors.wrap", wrapRow, 2, true),
      row("Errors.wrapCode", wrapCode, 3, true),
      row("Errors.unwrap", unwrap, 1, true),
      row("Errors.rethrow", rethrow, -1, false),
      row("Error", errorCtor, -1, true),
      row("Errors.newError", newError, -1, false),
      row("Errors.newCode", newCode, -1, false),
      row("Errors.notFound", notFound, -1, false),
      row("Errors.badRequest", badRequest, -1, false),
      row("Errors.unauthorized", unauthorized, -1, false),
      row("Errors.internalError", internalError, -1, false),
  };
  return {rows, kErrorsTypeDefs};
}

}  // namespace vesk::stdlib
