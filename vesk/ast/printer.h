// Sprint: renders a syntax tree (or part of one) as indented text for
// debugging. Node positions and the compiler's loop marks are never printed.
//
// Thread-safety: reads the tree only.
#pragma once

#include <string>

#include "vesk/ast/ast.h"
#include "vesk/errorx/error.h"

namespace vesk::ast {

// Trees deeper than this are refused by the printer.
inline constexpr int kMaxTreeDepth = 10000;

// A node (printed through its concrete type; null prints " nil").
Result<std::string> Sprint(const Node* n);
Result<std::string> Sprint(const File* f);
Result<std::string> Sprint(const Program& p);
// A statement or expression list; iface names its element type.
Result<std::string> Sprint(const List<Node*>& list, std::string_view iface = kStmtIface);

}  // namespace vesk::ast
