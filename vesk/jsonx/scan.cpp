#include "vesk/jsonx/scan.h"

#include <charconv>
#include <vector>

#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/utf8.h"

namespace vesk::jsonx {

namespace {

namespace utf8 = text::utf8;

class Scanner {
 public:
  Scanner(std::string_view s, Builder& b, int maxNesting) : s_(s), b_(b), max_(maxNesting) {}

  Result<void> run() {
    // stack_ holds one entry per open container: true for an object.
    VOK_CHECK(value());
    while (!stack_.empty()) {
      skipSpace();
      bool object = stack_.back();
      if (eof()) return std::unexpected(unexpectedEnd());
      char c = s_[i_];
      if (c == ',') {
        i_++;
        if (object) VOK_CHECK(key());
        VOK_CHECK(value());
        continue;
      }
      if (c == (object ? '}' : ']')) {
        i_++;
        stack_.pop_back();
        object ? b_.EndObject() : b_.EndArray();
        continue;
      }
      return std::unexpected(invalid(object ? "after object key:value pair" : "after array element"));
    }
    skipSpace();
    if (!eof()) return std::unexpected(invalid("after top-level value"));
    return {};
  }

 private:
  bool eof() const { return i_ >= s_.size(); }
  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) i_++;
  }

  [[gnu::cold]] Error unexpectedEnd() const { return errorx::New("unexpected end of JSON input"); }
  [[gnu::cold]] Error invalid(std::string_view context) const {
    if (eof()) return unexpectedEnd();
    return errorx::Errorf("invalid character %s %s", text::QuoteRune(static_cast<unsigned char>(s_[i_])), context);
  }

  // One value; an opened container is pushed and its first element (or
  // member) read, the rest is run's loop.
  Result<void> value() {
    for (;;) {
      skipSpace();
      if (eof()) return std::unexpected(unexpectedEnd());
      char c = s_[i_];
      if (c == '[' || c == '{') {
        if (static_cast<int>(stack_.size()) >= max_) return std::unexpected(errorx::New("exceeded max depth"));
        i_++;
        bool object = c == '{';
        stack_.push_back(object);
        object ? b_.BeginObject() : b_.BeginArray();
        skipSpace();
        if (!eof() && s_[i_] == (object ? '}' : ']')) {
          i_++;
          stack_.pop_back();
          object ? b_.EndObject() : b_.EndArray();
          return {};
        }
        if (object) {
          VOK_CHECK(key());
        }
        continue;  // the first element
      }
      return scalar();
    }
  }

  Result<void> key() {
    skipSpace();
    if (eof()) return std::unexpected(unexpectedEnd());
    if (s_[i_] != '"') return std::unexpected(invalid("looking for beginning of object key string"));
    std::string k = VOK_TRY(string());
    skipSpace();
    if (eof()) return std::unexpected(unexpectedEnd());
    if (s_[i_] != ':') return std::unexpected(invalid("after object key"));
    i_++;
    b_.Key(std::move(k));
    return {};
  }

  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  Result<void> scalar() {
    char c = s_[i_];
    switch (c) {
      case '"': b_.String(VOK_TRY(string())); return {};
      case 't':
        if (word("true")) return b_.Bool(true), Result<void>{};
        break;
      case 'f':
        if (word("false")) return b_.Bool(false), Result<void>{};
        break;
      case 'n':
        if (word("null")) return b_.Null(), Result<void>{};
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        return std::unexpected(invalid("looking for beginning of value"));
    }
    // A literal cut short or misspelt.
    size_t start = i_;
    std::string_view want = c == 't' ? "true" : c == 'f' ? "false" : "null";
    for (size_t k = 0; k < want.size(); k++, i_++) {
      if (eof()) return std::unexpected(unexpectedEnd());
      if (s_[i_] != want[k]) return std::unexpected(invalid(text::Sprintf("in literal %s (expecting %s)", want, text::QuoteRune(static_cast<unsigned char>(want[k])))));
    }
    i_ = start;
    return std::unexpected(invalid("looking for beginning of value"));
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  Result<void> number() {
    size_t start = i_;
    bool integer = true;
    if (s_[i_] == '-') i_++;
    if (eof()) return std::unexpected(unexpectedEnd());
    if (s_[i_] == '0') {
      i_++;
    } else if (digit(s_[i_])) {
      while (!eof() && digit(s_[i_])) i_++;
    } else {
      return std::unexpected(invalid("in numeric literal"));
    }
    if (!eof() && s_[i_] == '.') {
      integer = false;
      i_++;
      if (eof()) return std::unexpected(unexpectedEnd());
      if (!digit(s_[i_])) return std::unexpected(invalid("after decimal point in numeric literal"));
      while (!eof() && digit(s_[i_])) i_++;
    }
    if (!eof() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integer = false;
      i_++;
      if (!eof() && (s_[i_] == '+' || s_[i_] == '-')) i_++;
      if (eof()) return std::unexpected(unexpectedEnd());
      if (!digit(s_[i_])) return std::unexpected(invalid("in exponent of numeric literal"));
      while (!eof() && digit(s_[i_])) i_++;
    }
    std::string_view raw = s_.substr(start, i_ - start);
    if (integer) {
      int64_t v = 0;
      auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
      if (ec == std::errc() && p == raw.data() + raw.size()) {
        b_.Int(v);
        return {};
      }
    }
    // The syntax is checked above; what is left is the rounding and the
    // range (overflow is an error, underflow reads 0).
    Result<double> d = text::ParseFloat(raw, 64);
    if (!d) return std::unexpected(errorx::Errorf("json: cannot unmarshal number %s into Go value of type float64", raw));
    b_.Float(*d, raw);
    return {};
  }

  static int hexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u"; -1 when they are not.
  int32_t hex4() {
    if (i_ + 4 > s_.size()) return -1;
    int32_t v = 0;
    for (int k = 0; k < 4; k++) {
      int h = hexVal(s_[i_ + static_cast<size_t>(k)]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  Result<std::string> string() {
    i_++;  // the opening quote
    std::string out;
    size_t run = i_;
    for (;;) {
      if (eof()) return std::unexpected(unexpectedEnd());
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        out.append(s_.substr(run, i_ - run));
        i_++;
        return out;
      }
      if (c < 0x20) return std::unexpected(invalid("in string literal"));
      if (c < 0x80 && c != '\\') {
        i_++;
        continue;
      }
      if (c >= 0x80) {
        utf8::Decoded d = utf8::DecodeRune(s_.substr(i_));
        if (d.size == 1) {
          out.append(s_.substr(run, i_ - run));
          utf8::AppendRune(out, utf8::RuneError);
          run = ++i_;
        } else {
          i_ += static_cast<size_t>(d.size);
        }
        continue;
      }
      out.append(s_.substr(run, i_ - run));
      i_++;  // the backslash
      if (eof()) return std::unexpected(unexpectedEnd());
      char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          int32_t r = hex4();
          if (r < 0) {
            // Point at the first digit that is not one, as Go does.
            for (size_t k = 0; k < 4; k++, i_++) {
              if (eof()) return std::unexpected(unexpectedEnd());
              if (hexVal(s_[i_]) < 0) break;
            }
            return std::unexpected(invalid("in \\u hexadecimal character escape"));
          }
          i_ += 4;
          if (r >= 0xD800 && r < 0xDC00) {
            // A high surrogate pairs with a following low one; alone it
            // is U+FFFD.
            if (i_ + 6 <= s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
              size_t save = i_;
              i_ += 2;
              int32_t lo = hex4();
              if (lo >= 0xDC00 && lo < 0xE000) {
                i_ += 4;
                utf8::AppendRune(out, static_cast<char32_t>(0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00)));
                break;
              }
              i_ = save;
            }
            utf8::AppendRune(out, utf8::RuneError);
            break;
          }
          utf8::AppendRune(out, static_cast<char32_t>(r));  // a lone low surrogate writes U+FFFD
          break;
        }
        default:
          i_--;
          return std::unexpected(invalid("in string escape code"));
      }
      run = i_;
    }
  }

  std::string_view s_;
  Builder& b_;
  int max_;
  size_t i_ = 0;
  std::vector<bool> stack_;
};

}  // namespace

Result<void> Scan(std::string_view text, Builder& b, int maxNesting) {
  Scanner s(text, b, maxNesting);
  return s.run();
}

}  // namespace vesk::jsonx
