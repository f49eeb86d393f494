// Start-up of the script library: phase 1 sets up the package state its
// libraries share, phase 2 registers the library tables through one
// ordered slot list, after the core library (vesk/std) and before the
// platform's own bindings.
//
// The slot list holds every table of the library in its fixed order; a
// slot whose library has not landed yet has no table and registers
// nothing. Each table goes to RegisterLibrary with its declaration text, so
// the joined declarations (stdlib::TypeDefs) hold the library's texts in
// slot order.
//
// Thread-safety: RegisterLibraries runs once, on one thread, before any VM
// runs; the state and the slot list are read-only afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/native.h"

namespace vesk::lib {

// One library table: its rows and its declaration text (may be empty).
struct LibTable {
  std::vector<NativeFunction> rows;
  std::string_view typeDefs;
};

// One step of the registration order. table is null until the library
// lands; setup (optional) runs at the step instead of or before the table.
struct Slot {
  int step;
  std::string_view name;
  LibTable (*table)() = nullptr;
  void (*setup)() = nullptr;
};

// The 61 steps, in order.
std::span<const Slot> Slots();

// Phase 1 then phase 2 over Slots(); registers the core library first when
// it has not run. Runs once; later calls do nothing.
void RegisterLibraries();

// Phase 2 over a given list (tests): each slot's setup, then its table.
void RegisterSlots(std::span<const Slot> slots);

// The library's declaration texts registered so far, in slot order.
const std::vector<std::string>& LibTypeDefs();

// ---- phase 1 state ----

// 30 characters from the 62 ASCII letters and digits, drawn once per
// process from the secure random source; never stored.
std::string_view TemporarySignatureKey();

// The 96 constant rows of the Terminal table ("->terminal.KeyEnter"...), in
// their fixed order; each returns its value as an int.
std::span<const NativeFunction> TerminalConstantRows();

}  // namespace vesk::lib
