// The vesk parser: turns TypeScript source into the syntax tree of
// vesk/ast. Type syntax is read and dropped. The first error ends a parse;
// there is no partial result.
//
// Parsing recurses, so it runs on big-stack threads (task::StartThread); an
// entry point called on any other thread moves its work onto one and waits.
// Thread-safety: each call makes its own parser; calls may run in parallel.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vesk/ast/ast.h"
#include "vesk/errorx/error.h"

namespace vesk::parser {

// Nesting deeper than this (statements, operands, chains) fails.
inline constexpr int kMaxNesting = 1000;

// A syntax error: a message and where. Text() is the message, a line feed,
// " -> " and the position ("main.ts:12").
class ParseError final : public errorx::ErrorNode {
 public:
  ParseError(std::string message, const ast::Position& pos)
      : message_(std::move(message)), file_(pos.FileName), line_(pos.Line), column_(pos.Column) {}
  std::string Text() const override { return message_ + "\n -> " + Position().String(); }
  std::string_view TypeName() const override { return "*parser.ParseError"; }
  const std::string& ErrorMessage() const { return message_; }
  ast::Position Position() const { return ast::Position{file_, line_, column_}; }

 private:
  std::string message_;
  std::string file_;
  int64_t line_, column_;
};

// Parses one source text (file name "[inline]"); imports stay unresolved.
Result<std::unique_ptr<ast::Program>> ParseStr(std::string_view text);

// One expression and the arena that owns it.
struct ParsedExpr {
  std::unique_ptr<ast::Arena> arena;
  ast::Node* expr = nullptr;
};

// Parses one expression; tokens after it are ignored. Errors read
// "lex error: ..." or "parse error: ...".
Result<ParsedExpr> ParseExpr(std::string_view text);

// An expression, optionally followed by "=" and a value to assign.
struct ParsedDebugExpr {
  std::unique_ptr<ast::Arena> arena;
  ast::Node* expr = nullptr;
  ast::Node* value = nullptr;  // null without "="
};
Result<ParsedDebugExpr> ParseDebugExpr(std::string_view text);

}  // namespace vesk::parser
