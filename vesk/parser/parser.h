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
#include "vesk/vfs/fs.h"

namespace vesk::parser {

// Nesting deeper than this (statements, operands, chains) fails.
inline constexpr int kMaxNesting = 1000;

// A syntax error: a message and where. Text() is the message, a line feed,
// " -> " and the position ("main.ts:12").
//
// A failure met while loading an import is reported at the import with a
// cause: the message is a head followed by the cause's text, and the cause
// stays reachable through Unwrap (errorx::As finds an imported file's own
// ParseError). The text is composed when asked for, so a long import chain
// keeps memory linear in its length.
class ParseError final : public errorx::ErrorNode {
 public:
  ParseError(std::string message, const ast::Position& pos)
      : message_(std::move(message)), file_(pos.FileName), line_(pos.Line), column_(pos.Column) {}
  ParseError(std::string head, const ast::Position& pos, Error cause)
      : message_(std::move(head)), file_(pos.FileName), line_(pos.Line), column_(pos.Column),
        cause_(std::move(cause)) {}
  std::string Text() const override;
  Error Unwrap() const override { return cause_; }
  std::string_view TypeName() const override { return "*parser.ParseError"; }
  std::string ErrorMessage() const;
  ast::Position Position() const { return ast::Position{file_, line_, column_}; }

 private:
  std::string message_;  // the whole message, or the head when cause_ is set
  std::string file_;
  int64_t line_, column_;
  Error cause_;
};

// Parses a program through fs: the entry file at path and every file it
// imports, or, when path is a directory, its main.ts (if any) and all its
// .ts files. The project configuration comes from the nearest tsconfig.json
// above the entry. Every read goes through fs; tenant and module code is
// parsed only through a sealed RootedFS, so no specifier, path pattern,
// reference or vendor lookup reaches outside it. A null fs fails with
// "there is no vfs.FS". Parses over one fs may run in parallel when fs is
// safe for that (a read cache is; a VirtualFS is not).
Result<std::unique_ptr<ast::Program>> Parse(vfs::FS* fs, std::string_view path);
inline Result<std::unique_ptr<ast::Program>> Parse(vfs::FS& fs, std::string_view path) { return Parse(&fs, path); }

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
