#include "vesk/ast/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::ast {
namespace {

// "TYPE text" per token, separated by " | ".
std::string dump(std::string_view src) {
  auto r = Lex(src);
  if (!r) return "error: " + r.error().Text();
  std::string out;
  for (auto& t : r->tokens) {
    if (!out.empty()) out += " | ";
    out += TypeString(t.type);
    if (!t.Str.empty()) {
      out += ' ';
      out += t.Str;
    }
  }
  return out;
}

struct Case {
  const char* src;
  const char* want;
};

TEST(Lexer, TokenDumps) {
  const Case cases[] = {
      {"", ""},
      {" \n\t\r\n ", ""},
      {"a/b/c", "IDENT a | DIV / | IDENT b | DIV / | IDENT c"},
      {"x = /a[/]b/gi", "IDENT x | ASSIGN = | REGEX /a[/]b/gi"},
      {"f(/=/)", "IDENT f | LPAREN ( | REGEX /=/ | RPAREN )"},
      {"{ /x/ }", "LBRACE { | DIV / | IDENT x | DIV / | RBRACE }"},
      {"a = { /x/ }", "IDENT a | ASSIGN = | LBRACE { | REGEX /x/ | RBRACE }"},
      {"x /= 2", "IDENT x | DIV_ASSIGN /= | INT 2"},
      {"/a/.test(s)", "REGEX /a/ | PERIOD . | IDENT test | LPAREN ( | IDENT s | RPAREN )"},
      {"/a/gz", "REGEX /a/g | IDENT z"},
      {"1_000", "INT 1000"},
      {"1.5e-3", "FLOAT 1.5e-3"},
      {"5e3", "FLOAT 5e3"},
      {"1e", "INT 1 | IDENT e"},
      {"1e+", "INT 1 | IDENT e | ADD +"},
      {"1_0.2_5", "FLOAT 10.25"},
      {"0xFF", "HEX 0xFF"},
      {"0x", "HEX 0x"},
      {"0b1", "INT 0 | IDENT b1"},
      {"1.2.3", "FLOAT 1.2 | PERIOD . | INT 3"},
      {".5", "PERIOD . | INT 5"},
      {"(-3)", "LPAREN ( | INT -3 | RPAREN )"},
      {"a -3", "IDENT a | SUB - | INT 3"},
      {"f(x) -1", "IDENT f | LPAREN ( | IDENT x | RPAREN ) | SUB - | INT 1"},
      {"(+12)", "LPAREN ( | INT +12 | RPAREN )"},
      {"return -1", "RETURN return | INT -1"},
      {"-0x10", "INT -0 | IDENT x10"},
      {"'a'", "RUNE a"},
      {"'ab'", "STRING ab"},
      {"''", "STRING"},
      {"'\\n'", "RUNE \n"},
      {"'\xc3\xa9'", "STRING \xc3\xa9"},
      {"\"\\x41\"", "STRING A"},
      {"'\\x41'", "RUNE A"},
      {"\"\\xe9\"", "STRING \xe9"},
      {"`\\xe9`", "STRING \xc3\xa9"},
      {"\"\\x41\\x42\"", "STRING AB"},
      {"\"\\101b\"", "STRING Ab"},
      {"\"\\d\"", "STRING \\d"},
      {"\"\\u00e9\"", "STRING \xc3\xa9"},
      {"\"\\u{1F600}\"", "STRING \xf0\x9f\x98\x80"},
      {"\"\\ud800\"", "STRING \xef\xbf\xbd"},
      {"\"a\\tb\\\"\"", "STRING a\tb\""},
      {"`x`", "STRING x"},
      {"`a\nb`", "STRING a\nb"},
      {"`50% of ${n}`", "IDENT Fmt | PERIOD . | IDENT sprintf | LPAREN ( | STRING 50%% of %v | COMMA , | IDENT n | RPAREN )"},
      {"`a${\"}\"}b`", "IDENT Fmt | PERIOD . | IDENT sprintf | LPAREN ( | STRING a%vb | COMMA , | STRING } | RPAREN )"},
      {"`${a}${-1}`",
       "IDENT Fmt | PERIOD . | IDENT sprintf | LPAREN ( | STRING %v%v | COMMA , | IDENT a | COMMA , | INT -1 | RPAREN )"},
      {"`\\x41\\u{e9}\\$\\`\\\n!`", "STRING A\xc3\xa9$`!"},
      {"`${`in${x}`}`",
       "IDENT Fmt | PERIOD . | IDENT sprintf | LPAREN ( | STRING %v | COMMA , | IDENT Fmt | PERIOD . | IDENT sprintf | "
       "LPAREN ( | STRING in%v | COMMA , | IDENT x | RPAREN ) | RPAREN )"},
      {"Map<string, Array<number>>;", "IDENT Map | LSS < | IDENT string | COMMA , | IDENT Array | LSS < | IDENT number | GTR > | GTR > | SEMICOLON ;"},
      {"a >> b", "IDENT a | RSH >> | IDENT b"},
      {"a >>b", "IDENT a | RSH >> | IDENT b"},
      {"a >> (b)", "IDENT a | GTR > | GTR > | LPAREN ( | IDENT b | RPAREN )"},
      {"x >>\ny", "IDENT x | GTR > | GTR > | IDENT y"},
      {"a >>> b", "IDENT a | GTR > | GTR > | GTR > | IDENT b"},
      {"// [Route]", "ATTRIBUTE Route"},
      {"//   [ ReadOnly]", "ATTRIBUTE ReadOnly"},
      {"//  note [x]", "COMMENT   note [x]"},
      {"// c\r\nx", "COMMENT  c | IDENT x"},
      {"/* a\r\nb */x", "MULTILINE_COMMENT  a\nb  | IDENT x"},
      {"/* open", "MULTILINE_COMMENT  open"},
      {"@x", "ERROR | IDENT x"},
      {"\\a", "RUNE \\"},
      {"... ?. ?? ** **=", "PERIOD . | PERIOD . | PERIOD . | QUESTION ? | PERIOD . | NOR ?? | EXP ** | EXP ** | ASSIGN ="},
      {"!== != ! === == => = <= << < >= && & || |= | ^= ^ ~ %= % += ++ -= -- *=",
       "SNE !== | NEQ != | NOT ! | SEQ === | EQL == | LAMBDA => | ASSIGN = | LEQ <= | LSH << | LSS < | GEQ >= | LAND && | "
       "AND & | LOR || | BOR_ASSIGN |= | BOR | | XOR_ASSIGN ^= | XOR ^ | BNT ~ | MOD_ASSIGN %= | MOD % | ADD_ASSIGN += | "
       "INC ++ | SUB_ASSIGN -= | DEC -- | MUL_ASSIGN *="},
      {"if else for while break continue return true false import export declare function interface let const enum "
       "switch case default null undefined try catch throw finally new class delete typeof var",
       "IF if | ELSE else | FOR for | WHILE while | BREAK break | CONTINUE continue | RETURN return | TRUE true | FALSE "
       "false | IMPORT import | EXPORT export | DECLARE declare | FUNCTION function | INTERFACE interface | LET let | "
       "CONST const | ENUM enum | SWITCH switch | CASE case | DEFAULT default | NULL null | UNDEFINED undefined | TRY "
       "try | CATCH catch | THROW throw | FINALLY finally | NEW new | CLASS class | DELETE delete | TYPEOF typeof | VAR "
       "var"},
      {"in instanceof async await $x _y", "IDENT in | IDENT instanceof | IDENT async | IDENT await | IDENT $x | IDENT _y"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(c.src), c.want) << "source: " << c.src;
}

struct ErrCase {
  const char* src;
  const char* message;
  int64_t line, column;
};

TEST(Lexer, Errors) {
  const ErrCase cases[] = {
      {"0xFG", "Invalid hex number", 1, 3},
      {"1.x", "Invalid number", 1, 2},
      {"1..2", "Invalid number", 1, 2},
      {"\"abc", "unterminated string", 1, 4},
      {"\"ab\ncd\"", "unterminated string", 2, 0},
      {"\"\\0\"", "Invalid octal value", 1, 4},
      {"\"\\u{}\"", "Invalid unicode escape", 1, 5},
      {"\"\\u{1000000}\"", "Invalid unicode escape", 1, 11},
      {"\"\\xZZ\"", "Invalid hex value", 1, 5},
      {"x = /ab\n/", "unterminated regex literal", 1, 7},
      {"a /*c*/ / 2", "unterminated regex literal", 1, 11},
      {"`${a", "unterminated multiline string", 1, 4},
      {"`abc", "unterminated multiline string", 1, 4},
      {"`${\"a}`", "unterminated string", 1, 7},
      {"`${`x${y}`", "unterminated multiline string", 1, 10},
      {"`\\", "unterminated multiline string", 1, 2},
  };
  for (const auto& c : cases) {
    auto r = Lex(c.src);
    ASSERT_FALSE(r.has_value()) << c.src;
    EXPECT_EQ(r.error().Text(), c.message) << c.src;
    auto* le = errorx::As<LexError>(r.error());
    ASSERT_NE(le, nullptr);
    EXPECT_EQ(le->Pos().Line, c.line) << c.src;
    EXPECT_EQ(le->Pos().Column, c.column) << c.src;
  }
}

TEST(Lexer, ErrorInsidePlaceholderHasInlinePosition) {
  auto r = Lex("let s = 1\n`${\n 0xQ}`");
  ASSERT_FALSE(r.has_value());
  auto* le = errorx::As<LexError>(r.error());
  ASSERT_NE(le, nullptr);
  EXPECT_EQ(le->Message(), "Invalid hex number");
  EXPECT_EQ(le->Pos().FileName, "[inline]");
  EXPECT_EQ(le->Pos().Line, 2);
}

TEST(Lexer, Positions) {
  TokenList list;
  Lexer lx("ab cd\r\nef\n  `x\ny` `t${z}`", "main.ts", &list);
  ASSERT_TRUE(lx.Run().has_value());
  auto& t = list.tokens;
  ASSERT_EQ(t.size(), 12u);
  EXPECT_EQ(t[0].Pos(list.file).String(), "main.ts:1");
  EXPECT_EQ(t[0].Column, 1);
  EXPECT_EQ(t[1].Column, 4);
  EXPECT_EQ(t[2].Line, 2u);
  EXPECT_EQ(t[2].Column, 1);
  // A template's STRING sits at its opening backtick.
  EXPECT_EQ(t[3].type, Type::STRING);
  EXPECT_EQ(t[3].Line, 3u);
  EXPECT_EQ(t[3].Column, 2);
  // The call's first five tokens at the opening backtick, the rest at the closing one.
  for (int i = 4; i < 9; i++) EXPECT_EQ(t[i].Column, 3) << i;
  for (int i = 9; i < 12; i++) EXPECT_EQ(t[i].Column, 9) << i;
  EXPECT_EQ(t[10].Str, "z");
  EXPECT_EQ(t[10].Line, 4u);
}

TEST(Lexer, PositionString) {
  EXPECT_EQ((Position{"main.ts", 12, 3}).String(), "main.ts:12");
  EXPECT_EQ((Position{"", 4, 0}).String(), ":4");
  EXPECT_EQ((Position{".", 4, 0}).String(), ":4");
  EXPECT_EQ(TypeString(Type::ADD_ASSIGN), "ADD_ASSIGN");
  EXPECT_EQ(TypeString(Type::INSTANCEOF), "INSTANCEOF");
  EXPECT_EQ(TypeString(static_cast<Type>(91)), "Type(91)");
}

TEST(Lexer, RegexPatternAndFlags) {
  auto r = Lex("x = /a[/]b/gi");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->tokens[2].Pattern(), "a[/]b");
  EXPECT_EQ(r->tokens[2].Flags(), "gi");
}

TEST(Lexer, TemplateNestingIsBounded) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; i++) s += "`${";
    s += "x";
    for (int i = 0; i < depth; i++) s += "}`";
    return s;
  };
  EXPECT_TRUE(Lex(nested(1000)).has_value());
  auto r = Lex(nested(1001));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "nesting too deep (max 1000)");
  auto deep = Lex(nested(200000));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().Text(), "nesting too deep (max 1000)");
}

}  // namespace
}  // namespace vesk::ast
