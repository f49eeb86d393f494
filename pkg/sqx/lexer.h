// The lexer of the SQL dialect: cuts one text into tokens in one pass with
// one byte of lookahead, keeping each token's line and column for messages.
// Works on bytes; bytes above 127 are allowed only in strings and comments.
//
// Thread-safe: one lexer per text and per caller.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/sqx/token.h"
#include "vesk/errorx/error.h"

namespace pkg::sqx {

class lexer {
 public:
  explicit lexer(std::string_view src) : src_(src) {}

  // Reads the whole text and appends its tokens; stops at the first error
  // (an sqx::Error at the lexer's position).
  vesk::errorx::Error run();

  std::vector<Token> Tokens;
  sqx::Position Pos;
  bool IgnoreComments = false;

 private:
  static constexpr int kEnd = -1;

  int next();
  int peek() const { return i_ < src_.size() ? static_cast<unsigned char>(src_[i_]) : kEnd; }
  void push(Type type, std::string_view str);
  void push(Type type, std::string&& str);
  void push(Type type, const char* str) { push(type, std::string_view(str)); }
  vesk::errorx::Error readNumber(int first);
  vesk::errorx::Error readString(int quote);
  vesk::errorx::Error readQuotedIdent();
  void readIdent(size_t start);
  size_t scanWord(size_t from) const;
  void advanceTo(size_t end);
  void readComment(size_t start);

  std::string_view src_;
  size_t i_ = 0;
};

}  // namespace pkg::sqx
