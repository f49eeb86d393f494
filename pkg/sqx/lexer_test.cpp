#include "pkg/sqx/lexer.h"

#include <gtest/gtest.h>

#include "pkg/sqx/error.h"

namespace pkg::sqx {
namespace {

// "TYPE:text" of each token, blank-separated, or "ERR <error text> [token]".
std::string lex(std::string_view src, bool ignoreComments = false) {
  lexer l(src);
  l.IgnoreComments = ignoreComments;
  if (auto err = l.run()) {
    auto* e = vesk::errorx::As<Error>(err);
    return "ERR " + err.Text() + " [" + (e ? e->Token : "?") + "]";
  }
  std::string out;
  for (auto& t : l.Tokens) {
    if (!out.empty()) out += ' ';
    out += TypeName(t.Type) + ":" + t.Str;
  }
  return out;
}

TEST(Lexer, TokensAndErrors) {
  struct Case {
    std::string src, want;
  } cases[] = {
      {"select Select SELECT", "SELECT:select SELECT:Select SELECT:SELECT"},
      {"`select`", "IDENT:select"},
      {"int Integer", "INTEGER:int INTEGER:Integer"},
      {"abcdefghijklmnopqrstuvwxy", "IDENT:abcdefghijklmnopqrstuvwxy"},
      {"notlike order_ x1", "NOTLIKE:notlike IDENT:order_ IDENT:x1"},
      {"'it''s'", "STRING:it's"},
      {"\"a\\tb\"", "STRING:a\tb"},
      {"'a\\\"\\'\\\\\\b\\f\\n\\r'", "STRING:a\"'\\\b\f\n\r"},
      {"'a\\x'", "ERR column 4: lexer: invalid escape sequence [a]"},
      {"'abc", "ERR column 0: lexer: unterminated string [abc]"},
      {"007", "ERR column 2: lexer: invalid number. Can not start with 0 [00]"},
      {"0 0.5 12.25", "INT:0 FLOAT:0.5 FLOAT:12.25"},
      {"1.", "ERR column 0: lexer: invalid number [1.]"},
      {"1.x", "ERR column 3: lexer: invalid number [1.]"},
      {"0xFF 0x 0X1f", "HEX:0x0FF HEX:0x0 HEX:0X01f"},
      {"1e5", "INT:1 IDENT:e5"},
      {"a<>b a!=b a>>b", "IDENT:a NEQ:<> IDENT:b IDENT:a NEQ:!= IDENT:b IDENT:a LSF:>> IDENT:b"},
      {"<= >= < > = ! := : @ ? ; . , ( ) + - * / % &",
       "LEQ:<= GEQ:>= LSS:< GTR:> EQL:= NT:! ASSIGN::= COLON:: AT:@ QUESTION:? SEMICOLON:; PERIOD:. COMMA:, "
       "LPAREN:( RPAREN:) ADD:+ SUB:- MUL:* DIV:/ MOD:% ANB:&"},
      {"a||b", "ERR column 2: lexer: invalid token | [|]"},
      {"\xE9", "ERR column 1: lexer: invalid token \xC3\xA9 [\xC3\xA9]"},
      {"#", "ERR column 1: lexer: invalid token # [#]"},
      {"`ab-", "ERR column 4: lexer: unclosed back quote [ab]"},
      {"SELECT 1 -- note", "SELECT:SELECT INT:1 COMMENT:-- note"},
      {"a - b", "IDENT:a SUB:- IDENT:b"},
      {"", ""},
      {" \t\r\n ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lex(c.src), c.want) << c.src;
  EXPECT_EQ(lex("SELECT 1 -- note", true), "SELECT:SELECT INT:1");
}

TEST(Lexer, PositionsCountBytesAndLineBreaks) {
  lexer l("a\r\n-- c\r\nbc 'x\r\ny'");
  ASSERT_FALSE(l.run());
  ASSERT_EQ(l.Tokens.size(), 4u);
  EXPECT_EQ(l.Tokens[0].Pos, (Position{0, 1, 1}));
  EXPECT_EQ(l.Tokens[1].Type, Type::COMMENT);
  EXPECT_EQ(l.Tokens[1].Pos, (Position{1, 4, 4}));
  EXPECT_EQ(l.Tokens[2].Pos, (Position{2, 2, 2}));
  EXPECT_EQ(l.Tokens[2].Pos.String(), "line 3 column 2");
  EXPECT_EQ(l.Tokens[3].Str, "x\ny");
  EXPECT_EQ(l.Tokens[3].Pos, (Position{3, 2, 3}));
}

TEST(Lexer, PositionText) {
  EXPECT_EQ((Position{0, 12, 0}).String(), "column 12");
  EXPECT_EQ((Position{1, 3, 0}).String(), "line 2 column 3");
  EXPECT_EQ((Position{-1, 0, 0}).String(), "column 0");
}

TEST(Lexer, TypeNames) {
  EXPECT_EQ(TypeName(Type::NOTSET), "NOTSET");
  EXPECT_EQ(TypeName(Type::AT), "AT");
  EXPECT_EQ(TypeName(Type::NULL_), "NULL");
  EXPECT_EQ(TypeName(static_cast<Type>(111)), "Type(111)");
  EXPECT_EQ(LookupKeyword("Between"), Type::BETWEEN);
  EXPECT_EQ(LookupKeyword("over"), Type::IDENT);
}

}  // namespace
}  // namespace pkg::sqx
