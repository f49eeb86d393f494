// Source positions, token types and tokens of the vesk lexer.
//
// A Position names a file, a line from 1 and a zero-based byte column. Token
// texts are views into the source or into the arena of the TokenList that
// holds them, so a token is valid as long as its list (and the source the list
// was lexed from) lives. Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>


namespace vesk::ast {

struct Position {
  std::string_view FileName;
  int64_t Line = 0;
  int64_t Column = 0;

  // "file:line"; the file is left out when empty or ".".
  std::string String() const;
};

// One-byte token type; the numbering is shared with the compiler.
enum class Type : uint8_t {
  ERROR, EOF_, COMMENT, MULTILINE_COMMENT, ATTRIBUTE,
  IDENT, INT, HEX, FLOAT, RUNE, STRING, REGEX,
  ADD, SUB, MUL, DIV, MOD, AND, BOR, XOR, LSH, RSH, BNT, QUESTION,
  ADD_ASSIGN, SUB_ASSIGN, MUL_ASSIGN, DIV_ASSIGN, XOR_ASSIGN, BOR_ASSIGN, MOD_ASSIGN,
  LAND, LOR, NOR, INC, DEC, EXP, EQL, SEQ, NEQ, SNE, LSS, GTR, ASSIGN, NOT, LEQ, GEQ,
  LPAREN, LBRACK, LBRACE, COMMA, PERIOD, RPAREN, RBRACK, RBRACE, SEMICOLON, COLON, LAMBDA,
  BREAK, CONTINUE, IF, ELSE, FOR, WHILE, RETURN, IMPORT, SWITCH, CASE, DEFAULT, LET, VAR,
  CONST, FUNCTION, ENUM, NULL_, UNDEFINED, INTERFACE, EXPORT, DECLARE, NEW, CLASS, TRUE_,
  FALSE_, TRY, CATCH, FINALLY, THROW, TYPEOF, DELETE,
  IN, INSTANCEOF,
};

inline constexpr int kTypeCount = 91;

// The printed name ("IDENT", "ADD_ASSIGN"); "Type(N)" above the last value.
std::string TypeString(Type t);
std::string_view TypeName(Type t);  // empty above the last value

// One lexed item, 32 bytes. Str is the text described for each type
// (decoded value of strings, "/pattern/flags" of a regular expression...).
// The file name is kept once by the token list, not per token. Line and
// column are 32-bit: sources are far below 4 GiB.
struct Token {
  std::string_view Str;
  uint32_t Line = 0;
  int32_t Column = 0;
  Type type = Type::ERROR;
  bool Async = false;  // set by the parser's async marking

  Position Pos(std::string_view file) const {
    return Position{file, static_cast<int64_t>(Line), static_cast<int64_t>(Column)};
  }
  // REGEX only: the pattern between the slashes and the flags after them.
  std::string_view Pattern() const;
  std::string_view Flags() const;
};

// The keyword type of a word, or IDENT.
Type KeywordType(std::string_view word);

}  // namespace vesk::ast
