// The output rows of scripts: console.log, and print of the interactive
// shell's worker. Both build a call's whole output first and hand it to the
// writer in one write, so a line group is written whole or not at all, also
// when several VMs share the process's standard output.
//
// For now values that are not simple (arrays, maps, functions, objects) are
// written as their text form on a line of their own; their indented JSON
// form comes with the value export.
//
// Thread-safety: the rows keep no state; registration happens at start-up.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/value.h"

namespace vesk::vm {
class VM;
}

namespace vesk::stdlib {

// What console.log writes for these arguments: simple values (null,
// undefined, int, float, bool, string) space-separated on one line, any
// other value on a line of its own; a line feed ends the output (also for
// no arguments at all).
std::string ConsoleText(std::span<const Value> args);

// What print writes: every argument that is neither null nor undefined on a
// line of its own.
std::string PrintText(std::span<const Value> args);

// Writes text in one write to the VM's output.
Result<void> WriteOutput(vm::VM& vm, std::string_view text);

// The host rows (NativeFn shape).
Result<Value> consoleLog(const Value& self, std::span<Value> args, vm::VM& vm);
Result<Value> print(const Value& self, std::span<Value> args, vm::VM& vm);

// Registers console.log. Call at start-up, before any compiler is made.
void RegisterConsole();
// Registers print and makes it a built-in function name: only the shell's
// worker (and tests) do this.
void RegisterPrint();

}  // namespace vesk::stdlib
