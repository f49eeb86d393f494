// Start-up of the core library: its process-wide state, then its tables in
// their fixed order, each with its declaration text; and the joined
// declaration text of the language core (TypeDefs).
//
// Thread-safety: RegisterCore runs once, on one thread, before any VM runs;
// TypeDefs and the tables are read-only afterwards.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/native.h"

namespace vesk::stdlib {

// One core table: its rows and its declaration text.
struct CoreTable {
  std::span<const NativeFunction> rows;
  std::string_view typeDefs;
};

// Hands a table to the VM's registry (a copy of each row, in order) and
// keeps its non-empty text for TypeDefs. The table itself is unchanged.
void Register(std::span<const NativeFunction> rows, std::string_view typeDefs);

// Sets up the core state and registers the core tables in order. Runs once;
// later calls do nothing.
void RegisterCore();

// The base text, the VM's own classes and the core namespaces, joined with
// blank lines, in registration order.
std::string TypeDefs();

// The core tables' texts in registration order.
const std::vector<std::string>& StdTypeDefs();

// The fixed text that opens every joined declaration.
std::string_view BaseTypeDefs();

// The tables of this package.
CoreTable ArrayTable();
CoreTable StringTable();
CoreTable ObjectTable();
CoreTable JSONTable();
CoreTable JsonTable();
CoreTable ErrorsTable();
CoreTable FmtTable();

}  // namespace vesk::stdlib
