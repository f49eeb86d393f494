// The error of the dialect's lexer and parser: a message, the text of the
// offending token and its position. Its text is the printed position, ": "
// and the message. It lives in the project's error chain, so Parse can wrap
// it under "sql Parser" and callers still find it with errorx::As<sqx::Error>.
//
// Thread-safe: immutable once made.
#pragma once

#include <string>

#include "pkg/sqx/token.h"
#include "vesk/errorx/error.h"
#include "vesk/errorx/stack.h"

namespace pkg::sqx {

class Error final : public vesk::errorx::ErrorNode {
 public:
  Error(std::string message, std::string token, sqx::Position pos)
      : Message(std::move(message)), Token(std::move(token)), Pos(pos) {}
  Error(std::string message, std::string token, sqx::Position pos, vesk::errorx::Stack stack)
      : Message(std::move(message)), Token(std::move(token)), Pos(pos), stack_(std::move(stack)) {}

  std::string Text() const override { return Pos.String() + ": " + Message; }
  std::string_view TypeName() const override { return "*sqx.Error"; }
  sqx::Position Position() const { return Pos; }

  std::string Message;
  std::string Token;
  sqx::Position Pos;

  // Where the error was made, for logs only (symbolised when first shown).
  const vesk::errorx::Stack& CallStack() const { return stack_; }

 private:
  vesk::errorx::Stack stack_;
};

// A new Error as an error value, with the call stack unless withStack is
// false (callers that only test whether a text parses skip the capture).
[[gnu::cold]] vesk::errorx::Error MakeError(std::string message, std::string token, Position pos,
                                           bool withStack = true);

// validateIdent: a non-empty name of ASCII letters, digits and underscores
// that does not begin with a digit.
vesk::errorx::Error validateIdent(std::string_view name);

}  // namespace pkg::sqx
