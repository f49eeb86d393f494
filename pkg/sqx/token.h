// Tokens of the SQL dialect: the token kinds, keywords and operators (Type),
// the position of a token in its text, and the keyword table.
//
// Thread-safe: plain values and read-only tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pkg::sqx {

// Token kinds, keywords and operators. The order is fixed: the tree stores
// these values as operators, constant kinds, sort directions and join kinds.
enum class Type : uint8_t {
  NOTSET, ERROR, EOF_, COMMENT, CREATE, SHOW, DROP, TRUNCATE, ALTER, RENAME,
  SAVEPOINT, RELEASE, ROLLBACK, TO, TABLE, DATABASE, NOT, EXISTS, CONSTRAINT, INDEX,
  PRIMARY, INTEGER, BIGINT, DECIMAL, CHAR, VARCHAR, TEXT, MEDIUMTEXT, BOOL, BLOB,
  MEDIUMBLOB, DATETIME, DEFAULT, UNSIGNED, SELECT, WITH, DISTINCT, INSERT, INTO, VALUES,
  UPDATE, SET, DELETE, FROM, WHERE, GROUP, HAVING, JOIN, LEFT, RIGHT,
  INNER, OUTER, CROSS, ON, AS, IN, NOTIN, BETWEEN, LIKE, IS,
  ISNOT, NOTLIKE, NOTEXISTS, ORDER, BY, ASC, DESC, RANDOM, LIMIT, UNION,
  AND, OR, NULL_, TRUE_, FALSE_, FOR, CASE, WHEN, ELSE, THEN,
  IDENT, INT, FLOAT, HEX, STRING, ADD, SUB, MUL, DIV, MOD,
  LSF, RSF, ANB, EQL, LSS, GTR, NT, NEQ, LEQ, GEQ,
  ASSIGN, LPAREN, LBRACK, LBRACE, COMMA, PERIOD, RPAREN, COLON, SEMICOLON, QUESTION,
  AT,
};

// The name of a type ("SELECT", "IDENT"), or "Type(N)" above the last one.
std::string TypeName(Type t);

// The keyword type of a word (any letter case, at most 24 bytes), or IDENT.
Type LookupKeyword(std::string_view word);

// Where a token ends: Line from 0 (-1 after the end of the text), Column of
// its last byte (1-based, 0 after the end), Length of its stored text.
struct Position {
  int64_t Line = 0;
  int64_t Column = 0;
  int64_t Length = 0;

  // "column 8", or "line 3 column 5" from the second line on.
  std::string String() const;
  bool operator==(const Position&) const = default;
};

struct Token {
  std::string Str;
  Position Pos;
  sqx::Type Type = Type::NOTSET;
};

}  // namespace pkg::sqx
