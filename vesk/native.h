// The process-wide table of host functions, and the lists of builtin global
// function names and bare host property names that a new compiler copies.
//
// Name forms: "Ns.fn" a host function; "->Ns.prop" a host property; "fn" a
// builtin global function or host class ("Map"); "->obj" a host global object.
//
// Thread-safety: filled by explicit registration at start-up, before any
// compiler or machine is made; read without locks afterwards. Registering
// while others read is not allowed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/value.h"

namespace vesk {

namespace vm {
class VM;
}

// A host function: the this value (null without a receiver), the arguments
// and the machine that calls it.
using NativeFn = Result<Value> (*)(const Value& self, std::span<Value> args, vm::VM& vm);
// The fast form of a one-argument standard row: false sends the call down
// the normal path.
using DirectFn = bool (*)(const Value& self, const Value& arg, Value& out);

// One row of the host-function table; the compiler reads only Name and Index.
struct NativeFunction {
  NativeFn Function = nullptr;
  std::string Name;
  std::vector<std::string> Permissions;
  int64_t Arguments = 0;  // exact count, or -1 for any
  int64_t Index = 0;      // the slot; set by AddNativeFunc
  bool Std = false;       // set by AddNativeFunc
  bool Borrows = false;   // keeps no part of its argument list after returning
  DirectFn Direct = nullptr;
};

// A table row: its name, function and argument count (-1: any). Rows
// borrow their arguments unless told otherwise.
NativeFunction NativeRow(std::string name, NativeFn fn, int64_t args, bool borrows = true);

// Registers fn under its Name: a registered name keeps its slot and gets the
// new row, a new name takes the next slot. Std is computed here, whatever
// the row held. Returns the slot.
int64_t AddNativeFunc(NativeFunction fn);

// Registers the machine's own built-in rows (Promise, Map, Set...) and, when
// not empty, their declaration text in both declaration lists.
void registerCore(std::vector<NativeFunction> rows, std::string_view declaration);
// Registers a library's rows and appends its declaration text (when not
// empty) to the declaration list.
void RegisterLibrary(std::vector<NativeFunction> rows, std::string_view declaration);

// The namespace of a row name: a leading "->" dropped, the text before the
// first dot ("Math" of "Math.floor"), or the whole name without a dot.
std::string_view nativeNamespace(std::string_view name);
// Whether a row of this name naming these capabilities is standard (always
// allowed): no capability, and a standard namespace or an always-standard
// name.
bool IsStandardRow(std::string_view name, std::span<const std::string> permissions);

// The TypeScript declaration texts of every namespace, in registration
// order; the first entry is the fixed header of native declarations.
const std::vector<std::string>& Declarations();
// The texts registered through registerCore only.
const std::vector<std::string>& CoreDeclarations();
// The fixed header of native declarations (the first declaration entry).
std::string_view NativeDeclarationHeader();

// The row registered under exactly this name, or null.
const NativeFunction* NativeFuncByName(std::string_view name);
// The row in slot i, or null.
const NativeFunction* NativeFuncBySlot(int64_t i);
// Every row in slot order.
const std::vector<NativeFunction>& AllNativeFuncs();

// The builtin global function names ("go", "defer", ... then what start-up
// appended).
const std::vector<std::string>& BuiltinFuncs();
void AddBuiltinFunc(std::string name);

// The bare host property names (empty in this system).
const std::vector<std::string>& BuiltinProperties();
void AddBuiltinProperty(std::string name);

}  // namespace vesk
