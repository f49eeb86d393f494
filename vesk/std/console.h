// The console namespace (log, debug and the debug and trace switches of
// one VM) and print of the interactive shell's worker. Both build a call's
// whole output first and hand it to the run's writer in one write, so a
// line group is written whole or not at all, also when several VMs share
// the process's standard output.
//
// Thread-safety: a VM's switches are touched only by the thread that runs
// it; registration happens at start-up.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/std/register.h"
#include "vesk/value.h"

namespace vesk::vm {
class VM;
}

namespace vesk::stdlib {

// What console.log writes for these arguments: simple values (null,
// undefined, int, float, bool, string, date-time) space-separated on one
// line, any other value on lines of its own (arrays and maps as indented
// JSON); a line feed ends the output (also for no arguments at all). With
// the VM's trace switch on, the source position and a space come first.
// A JSON failure fails the whole text.
Result<std::string> ConsoleText(vm::VM& vm, std::span<const Value> args);

// What print writes: every argument that is neither null nor undefined on a
// line of its own.
std::string PrintText(std::span<const Value> args);

// Writes text in one write to the VM's output.
Result<void> WriteOutput(vm::VM& vm, std::string_view text);

// The writer behind console.log (debug false) and console.debug (true).
Result<Value> ConsoleLog(bool debug, std::span<const Value> args, vm::VM& vm);

// The host rows (NativeFn shape).
Result<Value> consoleLog(const Value& self, std::span<Value> args, vm::VM& vm);
Result<Value> print(const Value& self, std::span<Value> args, vm::VM& vm);

// The console table: debug, enableDebug, disableDebug, log, enableTrace,
// disableTrace.
CoreTable ConsoleTable();

// Registers the console rows without their text (RegisterCore registers
// the table with it). Call before any compiler is made.
void RegisterConsole();
// Registers print and makes it a built-in function name: only the shell's
// worker (and tests) do this.
void RegisterPrint();

}  // namespace vesk::stdlib
