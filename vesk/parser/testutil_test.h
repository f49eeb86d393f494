// Test helper: a compact one-line rendering of trees, so tables of cases
// stay readable. Identifiers print as their name, constants as their text
// (strings quoted), binary expressions as (l OP r); every other node as
// Kind{Field:value ...} leaving out empty, false and null fields.
#pragma once

#include <string>

#include "vesk/ast/ast.h"
#include "vesk/parser/parser.h"

namespace vesk::parser::testing {

std::string Show(const ast::Node* n);
std::string Show(const ast::List<ast::Node*>& list);

// ParseStr, then Show of the top-level statements, or "error: <message>"
// (the ParseError's message, without the position).
std::string ParseShow(std::string_view src);

// ParseStr, then the file: statements, imports, exports and attributes.
std::string ParseShowFile(std::string_view src);

// The error of ParseStr as "message @line", or "ok".
std::string ParseErr(std::string_view src);

}  // namespace vesk::parser::testing
