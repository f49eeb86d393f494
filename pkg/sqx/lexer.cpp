#include "pkg/sqx/lexer.h"

#include <array>
#include <cstdint>

#include "pkg/sqx/error.h"
#include "vesk/text/gofmt.h"

namespace pkg::sqx {

namespace {

// Byte classes: 1 letter or "_", 2 digit.
constexpr std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; c++) t[c] = 1;
  for (int c = 'A'; c <= 'Z'; c++) t[c] = 1;
  t['_'] = 1;
  for (int c = '0'; c <= '9'; c++) t[c] = 2;
  return t;
}();

bool isLetter(int c) { return c >= 0 && kClass[c] == 1; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isHex(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A byte shown as the character of that code point (0xE9 shows as é).
std::string byteAsChar(int c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

}  // namespace

int lexer::next() {
  if (i_ >= src_.size()) {
    Pos.Line = -1;
    Pos.Column = 0;
    return kEnd;
  }
  int c = static_cast<unsigned char>(src_[i_++]);
  if (c == '\n' || c == '\r') {
    Pos.Line++;
    Pos.Column = 0;
    // CR LF and LF CR count as one line break.
    int other = c == '\n' ? '\r' : '\n';
    if (peek() == other) i_++;
    return '\n';
  }
  Pos.Column++;
  return c;
}

// Tokens are built in place: moving a short string copies its bytes.
void lexer::push(Type type, std::string_view str) {
  if (type == Type::COMMENT && IgnoreComments) return;
  Token& t = Tokens.emplace_back();
  t.Str.assign(str.data(), str.size());
  t.Pos = Pos;
  t.Pos.Length = static_cast<int64_t>(str.size());
  t.Type = type;
}

void lexer::push(Type type, std::string&& str) {
  Token& t = Tokens.emplace_back();
  t.Pos = Pos;
  t.Pos.Length = static_cast<int64_t>(str.size());
  t.Str = std::move(str);
  t.Type = type;
}

// Letters, digits and "_" never break lines, so the run is taken in bulk.
size_t lexer::scanWord(size_t from) const {
  size_t end = from;
  const size_t n = src_.size();
  while (end < n && kClass[static_cast<unsigned char>(src_[end])] != 0) end++;
  return end;
}

void lexer::advanceTo(size_t end) {
  Pos.Column += static_cast<int64_t>(end - i_);
  i_ = end;
}

void lexer::readIdent(size_t start) {
  advanceTo(scanWord(i_));
  std::string_view word = src_.substr(start, i_ - start);
  push(LookupKeyword(word), word);
}

vesk::errorx::Error lexer::readQuotedIdent() {
  size_t start = i_;
  advanceTo(scanWord(i_));
  std::string word(src_.substr(start, i_ - start));
  if (next() != '`') return MakeError("lexer: unclosed back quote", word, Pos);
  push(Type::IDENT, std::move(word));
  return {};
}

vesk::errorx::Error lexer::readNumber(int first) {
  std::string text(1, static_cast<char>(first));
  if (first == '0' && isDigit(peek())) {
    text += static_cast<char>(next());
    return MakeError("lexer: invalid number. Can not start with 0", text, Pos);
  }
  if (first == '0' && (peek() == 'x' || peek() == 'X')) {
    text += static_cast<char>(next());
    text += '0';
    while (isHex(peek())) text += static_cast<char>(next());
    push(Type::HEX, std::move(text));
    return {};
  }
  size_t from = i_;
  while (isDigit(peek())) i_++;
  text.append(src_.substr(from, i_ - from));
  Pos.Column += static_cast<int64_t>(i_ - from);
  if (peek() != '.') {
    push(Type::INT, std::move(text));
    return {};
  }
  text += static_cast<char>(next());
  int c = next();
  if (!isDigit(c)) return MakeError("lexer: invalid number", text, Pos);
  text += static_cast<char>(c);
  while (isDigit(peek())) text += static_cast<char>(next());
  push(Type::FLOAT, std::move(text));
  return {};
}

vesk::errorx::Error lexer::readString(int quote) {
  std::string text;
  for (;;) {
    // Plain bytes in bulk; quotes, escapes and line breaks one by one.
    size_t from = i_;
    while (i_ < src_.size()) {
      char b = src_[i_];
      if (b == quote || b == '\\' || b == '\n' || b == '\r') break;
      i_++;
    }
    if (i_ > from) {
      text.append(src_.substr(from, i_ - from));
      Pos.Column += static_cast<int64_t>(i_ - from);
    }
    int c = next();
    if (c == kEnd) return MakeError("lexer: unterminated string", text, Pos);
    if (c == quote) {
      if (peek() != quote) break;
      next();
      text += static_cast<char>(quote);
      continue;
    }
    if (c == '\\') {
      int e = next();
      switch (e) {
        case '"':
        case '\'':
        case '\\': text += static_cast<char>(e); break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        default: return MakeError("lexer: invalid escape sequence", text, Pos);
      }
      continue;
    }
    text += static_cast<char>(c);
  }
  push(Type::STRING, std::move(text));
  return {};
}

void lexer::readComment(size_t start) {
  size_t end = i_;
  while (end < src_.size() && src_[end] != '\n' && src_[end] != '\r') end++;
  advanceTo(end);
  push(Type::COMMENT, src_.substr(start, i_ - start));
}

vesk::errorx::Error lexer::run() {
  if (Tokens.empty()) Tokens.reserve(src_.size() / 3 + 4);
  for (;;) {
    for (;;) {
      int p = peek();
      if (p == ' ' || p == '\t') {
        i_++;
        Pos.Column++;
      } else if (p == '\n' || p == '\r') {
        next();
      } else {
        break;
      }
    }
    size_t start = i_;
    int c = next();
    if (c == kEnd) return {};
    if (isLetter(c)) {
      readIdent(start);
      continue;
    }
    if (isDigit(c)) {
      if (auto err = readNumber(c)) return err;
      continue;
    }
    vesk::errorx::Error err;
    switch (c) {
      case '`': err = readQuotedIdent(); break;
      case '\'':
      case '"': err = readString(c); break;
      case '-':
        if (peek() == '-') {
          readComment(start);
        } else {
          push(Type::SUB, "-");
        }
        break;
      case '(': push(Type::LPAREN, "("); break;
      case ')': push(Type::RPAREN, ")"); break;
      case ',': push(Type::COMMA, ","); break;
      case '.': push(Type::PERIOD, "."); break;
      case ';': push(Type::SEMICOLON, ";"); break;
      case '?': push(Type::QUESTION, "?"); break;
      case '@': push(Type::AT, "@"); break;
      case '=': push(Type::EQL, "="); break;
      case '+': push(Type::ADD, "+"); break;
      case '*': push(Type::MUL, "*"); break;
      case '/': push(Type::DIV, "/"); break;
      case '%': push(Type::MOD, "%"); break;
      case '&': push(Type::ANB, "&"); break;
      case ':':
        if (peek() == '=') {
          next();
          push(Type::ASSIGN, ":=");
        } else {
          push(Type::COLON, ":");
        }
        break;
      case '!':
        if (peek() == '=') {
          next();
          push(Type::NEQ, "!=");
        } else {
          push(Type::NT, "!");
        }
        break;
      case '<':
        if (peek() == '=') {
          next();
          push(Type::LEQ, "<=");
        } else if (peek() == '>') {
          next();
          push(Type::NEQ, "<>");
        } else {
          push(Type::LSS, "<");
        }
        break;
      case '>':
        if (peek() == '=') {
          next();
          push(Type::GEQ, ">=");
        } else if (peek() == '>') {
          next();
          push(Type::LSF, ">>");
        } else {
          push(Type::GTR, ">");
        }
        break;
      default: {
        std::string ch = byteAsChar(c);
        return MakeError(vesk::text::Sprintf("lexer: invalid token %v", ch), ch, Pos);
      }
    }
    if (err) return err;
  }
}

}  // namespace pkg::sqx
