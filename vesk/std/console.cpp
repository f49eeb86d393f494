#include "vesk/std/shared.h"
#include "vesk/std/console.h"

#include "vesk/native.h"
#include "vesk/std/duration.h"
#include "vesk/std/json.h"
#include "vesk/std/locale.h"
#include "vesk/std/time_run.h"
#include "vesk/std/time_value.h"
#include "vesk/timex/time.h"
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
      return TimeOf(v) != nullptr;
  }
}

// A value that is not simple, with its line feed.
Result<void> appendOther(std::string& out, const Value& v, vm::VM& vm) {
  if (v.type() == Type::Object && v.hostObject()) {
    // Host objects export as themselves and print their own text; a
    // duration exports as the host duration.
    if (const DurationObj* d = DurationOf(v)) {
      out += timex::FormatDuration(timex::Duration(d->Nanos));
    } else {
      out += v.String();
    }
    out += '\n';
    return {};
  }
  out += VOK_TRY(MarshalExport(v, true, false, vm));
  out += '\n';
  return {};
}

Result<Value> enableDebug(const Value&, std::span<Value>, vm::VM& vm) {
  ConsoleSwitchesOf(vm).Debug = true;
  return Value::Null();
}
Result<Value> disableDebug(const Value&, std::span<Value>, vm::VM& vm) {
  ConsoleSwitchesOf(vm).Debug = false;
  return Value::Null();
}
Result<Value> enableTrace(const Value&, std::span<Value>, vm::VM& vm) {
  ConsoleSwitchesOf(vm).Trace = true;
  return Value::Null();
}
Result<Value> disableTrace(const Value&, std::span<Value>, vm::VM& vm) {
  ConsoleSwitchesOf(vm).Trace = false;
  return Value::Null();
}
Result<Value> consoleDebug(const Value&, std::span<Value> args, vm::VM& vm) { return ConsoleLog(true, args, vm); }

constexpr std::string_view kTypeDefs = R"(declare namespace console {
    export function log(...v: any[]): void
    export function enableTrace(): void
    export function disableTrace(): void
    export function debug(...v: any[]): void
    export function enableDebug(): void
    export function disableDebug(): void
}
)";

}  // namespace

Result<std::string> ConsoleText(vm::VM& vm, std::span<const Value> args) {
  std::string out;
  if (ConsoleSwitchesOf(vm).Trace) {
    out += vm.StacktraceLine();
    out += ' ';
  }
  bool afterSimple = false;
  for (const Value& v : args) {
    if (simple(v)) {
      if (afterSimple) out += ' ';
      if (const timex::Time* t = TimeOf(v)) {
        out += VOK_TRY(FormatByDefault(vm, "dateTime", locale::FormatValue(*t)));
      } else {
        out += v.String();
      }
      afterSimple = true;
      continue;
    }
    if (afterSimple) out += '\n';
    VOK_CHECK(appendOther(out, v, vm));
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

Result<Value> ConsoleLog(bool debug, std::span<const Value> args, vm::VM& vm) {
  if (debug && !ConsoleSwitchesOf(vm).Debug) return Value::Null();
  std::string text = VOK_TRY(ConsoleText(vm, args));
  VOK_CHECK(WriteOutput(vm, text));
  return Value::Null();
}

Result<Value> consoleLog(const Value&, std::span<Value> args, vm::VM& vm) { return ConsoleLog(false, args, vm); }

Result<Value> print(const Value&, std::span<Value> args, vm::VM& vm) {
  std::string text = PrintText(args);
  if (!text.empty()) VOK_CHECK(WriteOutput(vm, text));
  return Value::Null();
}

CoreTable ConsoleTable() {
  static const NativeFunction rows[] = {
      row("console.debug", consoleDebug, -1, false),    row("console.enableDebug", enableDebug, -1, true),
      row("console.disableDebug", disableDebug, -1, true), row("console.log", consoleLog, -1, false),
      row("console.enableTrace", enableTrace, -1, true), row("console.disableTrace", disableTrace, -1, true),
  };
  return {rows, kTypeDefs};
}

void RegisterConsole() {
  // The rows alone (the script runner calls this too); start-up registers
  // the table with its text in its slot.
  for (const NativeFunction& r : ConsoleTable().rows) AddNativeFunc(r);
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
