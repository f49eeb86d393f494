#include "vesk/ast/token.h"

#include <array>
#include <cstring>

namespace vesk::ast {
namespace {

constexpr std::array<std::string_view, kTypeCount> kNames = {
    "ERROR", "EOF", "COMMENT", "MULTILINE_COMMENT", "ATTRIBUTE",
    "IDENT", "INT", "HEX", "FLOAT", "RUNE", "STRING", "REGEX",
    "ADD", "SUB", "MUL", "DIV", "MOD", "AND", "BOR", "XOR", "LSH", "RSH", "BNT", "QUESTION",
    "ADD_ASSIGN", "SUB_ASSIGN", "MUL_ASSIGN", "DIV_ASSIGN", "XOR_ASSIGN", "BOR_ASSIGN", "MOD_ASSIGN",
    "LAND", "LOR", "NOR", "INC", "DEC", "EXP", "EQL", "SEQ", "NEQ", "SNE", "LSS", "GTR", "ASSIGN", "NOT",
    "LEQ", "GEQ",
    "LPAREN", "LBRACK", "LBRACE", "COMMA", "PERIOD", "RPAREN", "RBRACK", "RBRACE", "SEMICOLON", "COLON",
    "LAMBDA",
    "BREAK", "CONTINUE", "IF", "ELSE", "FOR", "WHILE", "RETURN", "IMPORT", "SWITCH", "CASE", "DEFAULT",
    "LET", "VAR", "CONST", "FUNCTION", "ENUM", "NULL", "UNDEFINED", "INTERFACE", "EXPORT", "DECLARE",
    "NEW", "CLASS", "TRUE", "FALSE", "TRY", "CATCH", "FINALLY", "THROW", "TYPEOF", "DELETE",
    "IN", "INSTANCEOF",
};

}  // namespace

std::string Position::String() const {
  std::string out;
  if (!FileName.empty() && FileName != ".") out.append(FileName);
  out.push_back(':');
  out.append(std::to_string(Line));
  return out;
}

std::string_view TypeName(Type t) {
  auto i = static_cast<size_t>(t);
  return i < kNames.size() ? kNames[i] : std::string_view();
}

std::string TypeString(Type t) {
  auto i = static_cast<size_t>(t);
  if (i < kNames.size()) return std::string(kNames[i]);
  return "Type(" + std::to_string(i) + ")";
}

std::string_view Token::Pattern() const {
  if (type != Type::REGEX || Str.size() < 2) return {};
  size_t last = Str.rfind('/');
  if (last == 0 || last == std::string_view::npos) return {};
  return Str.substr(1, last - 1);
}

std::string_view Token::Flags() const {
  if (type != Type::REGEX) return {};
  size_t last = Str.rfind('/');
  if (last == 0 || last == std::string_view::npos) return {};
  return Str.substr(last + 1);
}

Type KeywordType(std::string_view w) {
  // Dispatch on length and first byte: the lexer calls this for every word.
  auto is = [&](const char* k) { return std::memcmp(w.data(), k, w.size()) == 0; };
  switch (w.size()) {
    case 2:
      if (is("if")) return Type::IF;
      break;
    case 3:
      switch (w[0]) {
        case 'f': if (is("for")) return Type::FOR; break;
        case 'l': if (is("let")) return Type::LET; break;
        case 'n': if (is("new")) return Type::NEW; break;
        case 't': if (is("try")) return Type::TRY; break;
        case 'v': if (is("var")) return Type::VAR; break;
      }
      break;
    case 4:
      switch (w[0]) {
        case 'c': if (is("case")) return Type::CASE; break;
        case 'e':
          if (is("else")) return Type::ELSE;
          if (is("enum")) return Type::ENUM;
          break;
        case 'n': if (is("null")) return Type::NULL_; break;
        case 't': if (is("true")) return Type::TRUE_; break;
      }
      break;
    case 5:
      switch (w[0]) {
        case 'b': if (is("break")) return Type::BREAK; break;
        case 'c':
          if (is("catch")) return Type::CATCH;
          if (is("class")) return Type::CLASS;
          if (is("const")) return Type::CONST;
          break;
        case 'f': if (is("false")) return Type::FALSE_; break;
        case 't': if (is("throw")) return Type::THROW; break;
        case 'w': if (is("while")) return Type::WHILE; break;
      }
      break;
    case 6:
      switch (w[0]) {
        case 'd': if (is("delete")) return Type::DELETE; break;
        case 'e': if (is("export")) return Type::EXPORT; break;
        case 'i': if (is("import")) return Type::IMPORT; break;
        case 'r': if (is("return")) return Type::RETURN; break;
        case 's': if (is("switch")) return Type::SWITCH; break;
        case 't': if (is("typeof")) return Type::TYPEOF; break;
      }
      break;
    case 7:
      if (is("declare")) return Type::DECLARE;
      if (is("default")) return Type::DEFAULT;
      if (is("finally")) return Type::FINALLY;
      break;
    case 8:
      if (is("continue")) return Type::CONTINUE;
      if (is("function")) return Type::FUNCTION;
      break;
    case 9:
      if (is("undefined")) return Type::UNDEFINED;
      if (is("interface")) return Type::INTERFACE;
      break;
  }
  return Type::IDENT;
}

}  // namespace vesk::ast
