#include "vesk/ast/lexer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vesk/std/names.h"
#include "vesk/text/utf8.h"

namespace vesk::ast {

std::pmr::memory_resource* TokenList::resource() {
  if (mr_) return mr_;
  own_ = std::make_unique<std::pmr::monotonic_buffer_resource>();
  mr_ = own_.get();
  return mr_;
}

std::string_view TokenList::Save(std::string_view text) {
  if (text.empty()) return {};
  auto* p = static_cast<char*>(resource()->allocate(text.size(), 1));
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

const std::string_view* TokenList::Intern(std::string_view name) {
  for (auto* n : names_) {
    if (*n == name) return n;
  }
  std::string_view saved = Save(name);
  void* mem = resource()->allocate(sizeof(std::string_view), alignof(std::string_view));
  auto* n = new (mem) std::string_view(saved);
  names_.push_back(n);
  return n;
}

namespace {

constexpr int kEOF = -1;

bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isWordByte(int c) { return isLetter(c) || isDigit(c); }
bool isHexDigit(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses a whole text of hexadecimal digits (no sign, not empty).
bool parseHex(std::string_view s, uint64_t max, uint64_t* out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    int d = hexValue(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint64_t>(d);
    if (v > max) return false;
  }
  *out = v;
  return true;
}

// A text with its line breaks (CR LF, LF CR, CR, LF) written as LF.
std::string normalizeBreaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '\r' || c == '\n') {
      char other = c == '\r' ? '\n' : '\r';
      if (i + 1 < s.size() && s[i + 1] == other) i++;
      out.push_back('\n');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Operand-ending tokens: after them a slash divides and a sign is an operator.
bool endsOperand(Type t) {
  switch (t) {
    case Type::IDENT: case Type::INT: case Type::HEX: case Type::FLOAT: case Type::RUNE:
    case Type::STRING: case Type::INC: case Type::DEC: case Type::RPAREN: case Type::RBRACK:
    case Type::RBRACE: case Type::NULL_: case Type::UNDEFINED: case Type::TRUE_: case Type::FALSE_:
      return true;
    default:
      return false;
  }
}

struct LexFail {
  std::string message;
  std::string token;
};

}  // namespace

class LexerImpl {
 public:
  LexerImpl(Lexer& lx, std::vector<Token>* toks) : lx_(lx), src_(lx.src_), toks_(toks), first_(toks->size()) {}

  Result<void> Run() {
    for (;;) {
      skipWhiteSpace();
      size_t start = pos_;
      int c = next();
      if (c == kEOF) return {};
      if (c == '`') {
        VOK_CHECK(readMultilineString());
        continue;
      }
      VOK_CHECK(readToken(c, start));
    }
  }

 private:
  // Byte reading with the line rules: CR LF and LF CR are one break.
  int peek(size_t k = 0) const { return pos_ + k < src_.size() ? static_cast<unsigned char>(src_[pos_ + k]) : kEOF; }

  int next() {
    if (pos_ >= src_.size()) return kEOF;
    char c = src_[pos_++];
    if (c == '\r' || c == '\n') {
      char other = c == '\r' ? '\n' : '\r';
      if (pos_ < src_.size() && src_[pos_] == other) pos_++;
      line_++;
      col_ = 0;
      return '\n';
    }
    col_++;
    return static_cast<unsigned char>(c);
  }

  bool skipWhiteSpace() {
    bool lf = false;
    for (;;) {
      int c = peek();
      if (c == ' ' || c == '\t') {
        pos_++;
        col_++;
      } else if (c == '\r' || c == '\n') {
        next();
        lf = true;
      } else {
        return lf;
      }
    }
  }

  void append(Type t, std::string_view str) {
    Token tok;
    tok.Str = str;
    tok.Line = static_cast<uint32_t>(line_);
    tok.Column = static_cast<int32_t>(col_ - 1);
    tok.type = t;
    toks_->push_back(tok);
  }

  // This lexer's own tokens start at first_ (a nested lexer appends to its
  // parent's list).
  bool noTokens() const { return toks_->size() == first_; }
  Type lastType() const { return noTokens() ? Type::EOF_ : toks_->back().type; }

  Error fail(std::string message, std::string token) {
    int64_t line = line_, col = col_;
    if (stale_) recount(&line, &col);
    return Error(std::make_shared<LexError>(std::move(message), std::move(token), std::string(*lx_.file_), line, col));
  }

  // An error found by the placeholder scan, at the offset where it stopped.
  Error failAt(size_t offset, std::string message, std::string token) {
    jumpTo(std::min(offset, src_.size()));
    return fail(std::move(message), std::move(token));
  }

  // Nested lexers jump over placeholders without counting lines; an error
  // recounts from the start of their text.
  void recount(int64_t* line, int64_t* col) const {
    int64_t l = 1, c = 0;
    for (size_t i = 0; i < pos_ && i < src_.size(); i++) {
      char ch = src_[i];
      if (ch == '\r' || ch == '\n') {
        char other = ch == '\r' ? '\n' : '\r';
        if (i + 1 < pos_ && src_[i + 1] == other) i++;
        l++;
        c = 0;
      } else {
        c++;
      }
    }
    *line = l;
    *col = c;
  }

  Result<void> readToken(int c, size_t start) {
    if (isLetter(c)) {
      while (isWordByte(peek())) {
        pos_++;
        col_++;
      }
      std::string_view word = src_.substr(start, pos_ - start);
      append(KeywordType(word), word);
      return {};
    }
    if (isDigit(c)) return readNumber(start, false);
    auto op = [&](Type t, size_t len) {
      for (size_t i = 1; i < len; i++) next();
      append(t, src_.substr(start, len));
      return Result<void>();
    };
    int n1 = peek(), n2 = peek(1);
    switch (c) {
      case '"':
        return readString('"');
      case '\'':
        return readString('\'');
      case '/':
        return readSlash(start);
      case '!':
        if (n1 == '=' && n2 == '=') return op(Type::SNE, 3);
        if (n1 == '=') return op(Type::NEQ, 2);
        return op(Type::NOT, 1);
      case '%':
        if (n1 == '=') return op(Type::MOD_ASSIGN, 2);
        return op(Type::MOD, 1);
      case '&':
        if (n1 == '&') return op(Type::LAND, 2);
        return op(Type::AND, 1);
      case '(': return op(Type::LPAREN, 1);
      case ')': return op(Type::RPAREN, 1);
      case '*':
        if (n1 == '*') return op(Type::EXP, 2);
        if (n1 == '=') return op(Type::MUL_ASSIGN, 2);
        return op(Type::MUL, 1);
      case '+':
      case '-': {
        bool plus = c == '+';
        if (n1 == c) return op(plus ? Type::INC : Type::DEC, 2);
        if (n1 == '=') return op(plus ? Type::ADD_ASSIGN : Type::SUB_ASSIGN, 2);
        if (isDigit(n1) && (noTokens() || !endsOperand(lastType()))) return readNumber(start, true);
        return op(plus ? Type::ADD : Type::SUB, 1);
      }
      case ',': return op(Type::COMMA, 1);
      case '.': return op(Type::PERIOD, 1);
      case ':': return op(Type::COLON, 1);
      case ';': return op(Type::SEMICOLON, 1);
      case '<':
        if (n1 == '=') return op(Type::LEQ, 2);
        if (n1 == '<') return op(Type::LSH, 2);
        return op(Type::LSS, 1);
      case '=':
        if (n1 == '=' && n2 == '=') return op(Type::SEQ, 3);
        if (n1 == '=') return op(Type::EQL, 2);
        if (n1 == '>') return op(Type::LAMBDA, 2);
        return op(Type::ASSIGN, 1);
      case '>':
        if (n1 == '=') return op(Type::GEQ, 2);
        if (n1 == '>') {
          next();
          bool lf = skipWhiteSpace();
          if (!lf && isWordByte(peek())) {
            append(Type::RSH, src_.substr(start, 2));
          } else {
            append(Type::GTR, src_.substr(start, 1));
            append(Type::GTR, src_.substr(start, 1));
          }
          return {};
        }
        return op(Type::GTR, 1);
      case '?':
        if (n1 == '?') return op(Type::NOR, 2);
        return op(Type::QUESTION, 1);
      case '[': return op(Type::LBRACK, 1);
      case ']': return op(Type::RBRACK, 1);
      case '{': return op(Type::LBRACE, 1);
      case '}': return op(Type::RBRACE, 1);
      case '^':
        if (n1 == '=') return op(Type::XOR_ASSIGN, 2);
        return op(Type::XOR, 1);
      case '|':
        if (n1 == '|') return op(Type::LOR, 2);
        if (n1 == '=') return op(Type::BOR_ASSIGN, 2);
        return op(Type::BOR, 1);
      case '~': return op(Type::BNT, 1);
      case '\\':
        next();  // the escaped byte is dropped
        append(Type::RUNE, src_.substr(start, 1));
        return {};
      default:
        append(Type::ERROR, {});
        return {};
    }
  }

  // Reads decimal digits, dropping '_' separators, into text (which already
  // holds what came before).
  void readDecimal(std::string& text, bool* copied) {
    for (;;) {
      int c = peek();
      if (isDigit(c)) {
        text.push_back(static_cast<char>(c));
      } else if (c == '_') {
        *copied = true;
      } else {
        return;
      }
      pos_++;
      col_++;
    }
  }

  Result<void> readNumber(size_t start, bool sign) {
    // pos_ is past the first byte (the sign or the first digit).
    std::string text(src_.substr(start, 1));
    if (sign) {
      text.push_back(static_cast<char>(next()));
    } else if (text[0] == '0' && peek() == 'x') {
      next();
      text.push_back('x');
      while (isHexDigit(peek())) text.push_back(static_cast<char>(next()));
      int c = peek();
      if ((c >= 'g' && c <= 'z') || (c >= 'G' && c <= 'Z')) return std::unexpected(fail("Invalid hex number", text));
      append(Type::HEX, src_.substr(start, pos_ - start));
      return {};
    }
    bool copied = false;
    Type type = Type::INT;
    readDecimal(text, &copied);
    if (peek() == '.') {
      next();
      text.push_back('.');
      if (!isDigit(peek())) return std::unexpected(fail("Invalid number", text));
      readDecimal(text, &copied);
      type = Type::FLOAT;
    }
    int e = peek();
    if (e == 'e' || e == 'E') {
      int a = peek(1), b = peek(2);
      if (isDigit(a) || ((a == '+' || a == '-') && isDigit(b))) {
        text.push_back(static_cast<char>(next()));
        if (!isDigit(a)) text.push_back(static_cast<char>(next()));
        readDecimal(text, &copied);
        type = Type::FLOAT;
      }
    }
    append(type, copied ? lx_.out_->Save(text) : src_.substr(start, pos_ - start));
    return {};
  }

  // \u: {hex} of up to 6 characters or exactly 4 characters.
  bool readCodePoint(std::string& out) {
    std::string digits;
    if (peek() == '{') {
      next();
      for (;;) {
        int c = peek();
        if (c == kEOF || c == '\r' || c == '\n') return false;
        next();
        if (c == '}') break;
        if (digits.size() == 6) return false;
        digits.push_back(static_cast<char>(c));
      }
    } else {
      for (int i = 0; i < 4; i++) {
        int c = next();
        if (c == kEOF) return false;
        digits.push_back(static_cast<char>(c));
      }
    }
    uint64_t v = 0;
    if (!parseHex(digits, 0x10FFFF, &v)) return false;
    text::utf8::AppendRune(out, static_cast<char32_t>(v));
    return true;
  }

  // Reads n raw characters for a \x or octal escape.
  bool readChars(int n, std::string& into) {
    for (int i = 0; i < n; i++) {
      int c = next();
      if (c == kEOF) return false;
      into.push_back(static_cast<char>(c));
    }
    return true;
  }

  Result<void> readString(char quote) {
    // Fast path: no escape before the closing quote, the text is a view.
    size_t begin = pos_;
    for (size_t i = begin; i < src_.size(); i++) {
      char c = src_[i];
      if (c == quote) {
        std::string_view s = src_.substr(begin, i - begin);
        col_ += static_cast<int64_t>(i - begin + 1);
        pos_ = i + 1;
        append(quote == '\'' && s.size() == 1 ? Type::RUNE : Type::STRING, s);
        return {};
      }
      if (c == '\\' || c == '\r' || c == '\n') break;
    }
    std::string text;
    for (;;) {
      int c = next();
      if (c == kEOF || c == '\n') return std::unexpected(fail("unterminated string", text));
      if (c == quote) break;
      if (c != '\\') {
        text.push_back(static_cast<char>(c));
        continue;
      }
      int e = next();
      switch (e) {
        case kEOF:
        case '\n':
          return std::unexpected(fail("unterminated string", text));
        case '"': case '\'': case '\\': text.push_back(static_cast<char>(e)); break;
        case 'n': text.push_back('\n'); break;
        case 'r': text.push_back('\r'); break;
        case 't': text.push_back('\t'); break;
        case 'u':
          if (!readCodePoint(text)) return std::unexpected(fail("Invalid unicode escape", text));
          break;
        case 'x': {
          std::string hex;
          uint64_t v = 0;
          if (!readChars(2, hex) || !parseHex(hex, 0xFF, &v)) return std::unexpected(fail("Invalid hex value", text));
          text.push_back(static_cast<char>(v));
          break;
        }
        default:
          if (isDigit(e)) {
            std::string oct(1, static_cast<char>(e));
            if (!readChars(2, oct) || !parseOctal(oct, &e)) return std::unexpected(fail("Invalid octal value", text));
            text.push_back(static_cast<char>(e & 0xFF));
          } else {
            text.push_back('\\');
            text.push_back(static_cast<char>(e));
          }
      }
    }
    append(quote == '\'' && text.size() == 1 ? Type::RUNE : Type::STRING, lx_.out_->Save(text));
    return {};
  }

  static bool parseOctal(std::string_view s, int* out) {
    int v = 0;
    for (char c : s) {
      if (c < '0' || c > '7') return false;
      v = v * 8 + (c - '0');
    }
    *out = v;
    return true;
  }

  bool regexContext() const {
    if (noTokens()) return true;
    Type last = toks_->back().type;
    if (endsOperand(last)) return false;
    if (last == Type::LBRACE) {
      if (toks_->size() < first_ + 2) return false;
      Type before = (*toks_)[toks_->size() - 2].type;
      return before == Type::ASSIGN || before == Type::LPAREN || before == Type::COMMA || before == Type::RETURN ||
             before == Type::THROW;
    }
    return true;
  }

  Result<void> readSlash(size_t start) {
    int n1 = peek();
    if (n1 == '*') {
      next();
      size_t begin = pos_;
      size_t end = src_.size();
      bool cr = false;
      for (;;) {
        if (pos_ >= src_.size()) break;  // an open block comment just ends
        if (src_[pos_] == '\r') cr = true;
        int c = next();
        if (c == '*' && peek() == '/') {
          end = pos_ - 1;
          next();
          break;
        }
      }
      std::string_view body = src_.substr(begin, end - begin);
      append(Type::MULTILINE_COMMENT, cr ? lx_.out_->Save(normalizeBreaks(body)) : body);
      return {};
    }
    if (n1 == '/') {
      next();
      size_t begin = pos_;
      while (pos_ < src_.size() && src_[pos_] != '\r' && src_[pos_] != '\n') {
        pos_++;
        col_++;
      }
      std::string_view body = src_.substr(begin, pos_ - begin);
      size_t i = body.find_first_not_of(" \t");
      std::string_view trimmed = i == std::string_view::npos ? std::string_view() : body.substr(i);
      if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
        std::string_view inner = trimmed.substr(1, trimmed.size() - 2);
        size_t j = inner.find_first_not_of(" \t");
        append(Type::ATTRIBUTE, j == std::string_view::npos ? std::string_view() : inner.substr(j));
      } else {
        append(Type::COMMENT, body);
      }
      return {};
    }
    if (regexContext()) return readRegex(start);
    if (n1 == '=') {
      next();
      append(Type::DIV_ASSIGN, src_.substr(start, 2));
      return {};
    }
    append(Type::DIV, src_.substr(start, 1));
    return {};
  }

  Result<void> readRegex(size_t start) {
    bool inClass = false;
    for (;;) {
      int c = peek();
      if (c == kEOF || c == '\r' || c == '\n') {
        return std::unexpected(fail("unterminated regex literal", std::string(src_.substr(start, pos_ - start))));
      }
      next();
      if (c == '\\') {
        int e = peek();
        if (e == kEOF || e == '\r' || e == '\n') {
          return std::unexpected(fail("unterminated regex literal", std::string(src_.substr(start, pos_ - start))));
        }
        next();
        continue;
      }
      if (c == '[') inClass = true;
      if (c == ']') inClass = false;
      if (c == '/' && !inClass) break;
    }
    for (;;) {
      int f = peek();
      if (f != 'g' && f != 'i' && f != 'm' && f != 's' && f != 'u' && f != 'y') break;
      next();
    }
    append(Type::REGEX, src_.substr(start, pos_ - start));
    return {};
  }

  // --- template literals ---

  struct Extent {
    size_t end;  // offset of the closing '}'
  };

  // Finds the '}' balancing a placeholder whose text starts at p, copying
  // quoted strings and nested templates verbatim. Remembers every extent so
  // nested lexers never rescan. depth counts template levels.
  Result<size_t> scanPlaceholder(size_t p, int depth) {
    auto& memo = *lx_.extents_;
    const size_t base = lx_.base_;
    if (auto it = memo.find(base + p); it != memo.end()) return it->second - base;
    if (depth > kMaxTemplateDepth) return std::unexpected(failAt(p, "nesting too deep (max 1000)", ""));
    size_t begin = p;
    int count = 0;
    for (;;) {
      if (p >= src_.size()) {
        return std::unexpected(failAt(src_.size(), "unterminated multiline string", std::string(src_.substr(begin))));
      }
      char c = src_[p];
      if (c == '{') {
        count++;
      } else if (c == '}') {
        if (count == 0) break;
        count--;
      } else if (c == '"' || c == '\'') {
        for (p++;; p++) {
          if (p >= src_.size() || src_[p] == '\r' || src_[p] == '\n') {
            return std::unexpected(failAt(p, "unterminated string", std::string(src_.substr(begin, p - begin))));
          }
          if (src_[p] == '\\') {
            p++;
            if (p >= src_.size()) {
              return std::unexpected(failAt(src_.size(), "unterminated string", std::string(src_.substr(begin))));
            }
            continue;
          }
          if (src_[p] == c) break;
        }
      } else if (c == '`') {
        for (p++;; p++) {
          if (p >= src_.size()) {
            return std::unexpected(failAt(src_.size(), "unterminated multiline string", std::string(src_.substr(begin))));
          }
          if (src_[p] == '\\') {
            p++;
            continue;
          }
          if (src_[p] == '`') break;
          if (src_[p] == '$' && p + 1 < src_.size() && src_[p + 1] == '{') {
            p = VOK_TRY(scanPlaceholder(p + 2, depth + 1));
          }
        }
      }
      p++;
    }
    memo.emplace(base + begin, base + p);
    return p;
  }

  // Moves to offset target (inside the same text), counting lines only where
  // positions are kept (the outermost lexer).
  void jumpTo(size_t target) {
    if (lx_.depth_ > 0) {
      pos_ = target;
      stale_ = true;
      return;
    }
    while (pos_ < target) next();
  }

  Result<void> readTemplateEscape(std::string& out) {
    int e = next();
    switch (e) {
      case kEOF: return std::unexpected(fail("unterminated multiline string", out));
      case '0': out.push_back('\0'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      case '\n': break;
      case 'u':
        if (!readCodePoint(out)) return std::unexpected(fail("Invalid unicode escape", out));
        break;
      case 'x': {
        std::string hex;
        uint64_t v = 0;
        if (!readChars(2, hex) || !parseHex(hex, 0xFF, &v)) return std::unexpected(fail("Invalid hex value", out));
        text::utf8::AppendRune(out, static_cast<char32_t>(v));
        break;
      }
      default: out.push_back(static_cast<char>(e));
    }
    return {};
  }

  Result<void> readMultilineString() {
    int64_t startLine = line_, startCol = col_ - 1;
    std::string plain, format;
    std::vector<std::pair<size_t, size_t>> holes;  // placeholder text ranges
    for (;;) {
      int c = next();
      if (c == kEOF) return std::unexpected(fail("unterminated multiline string", format));
      if (c == '`') break;
      if (c == '$' && peek() == '{') {
        next();
        size_t begin = pos_;
        size_t end = VOK_TRY(scanPlaceholder(begin, lx_.depth_ + 1));
        holes.emplace_back(begin, end);
        format += "%v";
        jumpTo(end);
        next();  // the closing '}'
        continue;
      }
      if (c == '%') {
        plain += '%';
        format += "%%";
        continue;
      }
      if (c == '\\') {
        std::string esc;
        VOK_CHECK(readTemplateEscape(esc));
        plain += esc;
        for (char ch : esc) {
          format.push_back(ch);
          if (ch == '%') format.push_back('%');
        }
        continue;
      }
      plain.push_back(static_cast<char>(c));
      format.push_back(static_cast<char>(c));
    }
    auto at = [&](Type t, std::string_view s, int64_t line, int64_t col) {
      Token tok;
      tok.Str = s;
        tok.Line = static_cast<uint32_t>(line);
      tok.Column = static_cast<int32_t>(col);
      tok.type = t;
      toks_->push_back(tok);
    };
    if (holes.empty()) {
      at(Type::STRING, lx_.out_->Save(plain), startLine, startCol);
      return {};
    }
    at(Type::IDENT, stdlib::kFmtObject, startLine, startCol);
    at(Type::PERIOD, ".", startLine, startCol);
    at(Type::IDENT, stdlib::kFmtSprintf, startLine, startCol);
    at(Type::LPAREN, "(", startLine, startCol);
    at(Type::STRING, lx_.out_->Save(format), startLine, startCol);
    int64_t endLine = line_, endCol = col_ - 1;
    size_t holesStart = toks_->size();
    for (auto [begin, end] : holes) {
      at(Type::COMMA, ",", endLine, endCol);
      // Nested lexers append straight to this list: copying their tokens up
      // level by level would cost depth x size.
      Lexer nested(src_.substr(begin, end - begin), "[inline]", lx_.out_);
      nested.depth_ = lx_.depth_ + 1;
      nested.extents_ = lx_.extents_;
      // The memo is keyed by offsets in the outermost source.
      nested.base_ = lx_.base_ + begin;
      LexerImpl impl(nested, toks_);
      VOK_CHECK(impl.Run());
    }
    // Placeholder tokens take the closing backtick's position; only the
    // outermost lexer's position survives, so only it writes them.
    if (lx_.depth_ == 0) {
      for (size_t i = holesStart; i < toks_->size(); i++) {
        Token& t = (*toks_)[i];
        t.Line = static_cast<uint32_t>(endLine);
        t.Column = static_cast<int32_t>(endCol);
      }
    }
    at(Type::RPAREN, ")", endLine, endCol);
    return {};
  }

  Lexer& lx_;
  std::string_view src_;
  std::vector<Token>* toks_;
  size_t pos_ = 0;
  int64_t line_ = 1;
  int64_t col_ = 0;
  bool stale_ = false;
  size_t first_;
};

Lexer::Lexer(std::string_view src, std::string_view file, TokenList* out)
    : src_(src), file_(out->Intern(file)), out_(out), extents_(std::make_shared<std::unordered_map<size_t, size_t>>()) {}

Result<void> Lexer::Run() {
  // Sources average well over three bytes a token; one reservation spares
  // the copies and page faults of repeated growth.
  if (out_->tokens.empty()) out_->tokens.reserve(src_.size() / 3 + 16);
  if (depth_ == 0) out_->file = *file_;
  LexerImpl impl(*this, &out_->tokens);
  return impl.Run();
}

Result<TokenList> Lex(std::string_view text) {
  TokenList list;
  Lexer lx(text, "[inline]", &list);
  VOK_CHECK(lx.Run());
  return list;
}

}  // namespace vesk::ast
