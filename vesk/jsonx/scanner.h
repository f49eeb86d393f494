// The reader's engine behind Scan, a template over the builder so that a
// final builder's calls are direct (and inlined) on the hot path. Use it
// through Scan or ScanInto (scan.h).
//
// Thread-safety: one Scanner per text; the builder is the caller's.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/jsonx/plain.h"
#include "vesk/text/utf8.h"

namespace vesk::jsonx::detail {

// The error texts, kept out of line.
[[gnu::cold]] Error UnexpectedEnd();
// "invalid character 'x' <context>" for the byte at i (the end of input
// reads as an unexpected end).
[[gnu::cold]] Error InvalidAt(std::string_view s, size_t i, std::string_view context);
// A literal misspelt at i, where want[k] was expected.
[[gnu::cold]] Error LiteralError(std::string_view s, size_t i, std::string_view want, size_t k);
// A number the fast paths did not read: correctly rounded, underflow 0,
// overflow an error.
Result<double> SlowFloat(std::string_view raw);

template <class B>
class Scanner {
 public:
  Scanner(std::string_view s, B& b, int maxNesting) : s_(s), b_(b), max_(maxNesting) {}

  Result<void> run() {
    // stack_ holds one entry per open container: true for an object.
    VOK_CHECK(value());
    while (!stack_.empty()) {
      skipSpace();
      bool object = stack_.back() != 0;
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

  static Error unexpectedEnd() { return UnexpectedEnd(); }
  Error invalid(std::string_view context) const { return InvalidAt(s_, i_, context); }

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
    // A builder may name the key it expects next (one of plain bytes only,
    // so the text as written is the key itself): a match is taken whole.
    if constexpr (requires(B& b) {
                    b.ExpectedKey();
                    b.ExpectedKeyRead();
                  }) {
      std::string_view want = b_.ExpectedKey();
      size_t end = i_ + 1 + want.size();
      if (!want.empty() && end < s_.size() && s_[end] == '"' &&
          std::memcmp(s_.data() + i_ + 1, want.data(), want.size()) == 0) {
        i_ = end + 1;
        VOK_CHECK(colon());
        b_.ExpectedKeyRead();
        return {};
      }
    }
    std::string_view k = VOK_TRY(string());
    VOK_CHECK(colon());
    b_.Key(k);
    return {};
  }

  Result<void> colon() {
    skipSpace();
    if (eof()) return std::unexpected(unexpectedEnd());
    if (s_[i_] != ':') return std::unexpected(invalid("after object key"));
    i_++;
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
      if (s_[i_] != want[k]) return std::unexpected(LiteralError(s_, i_, want, k));
    }
    i_ = start;
    return std::unexpected(invalid("looking for beginning of value"));
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  Result<void> number() {
    size_t start = i_;
    bool integer = true;
    bool negative = s_[i_] == '-';
    if (negative) i_++;
    if (eof()) return std::unexpected(unexpectedEnd());
    // The digits as one integer while it stays exact, for the fast path.
    uint64_t mant = 0;
    int digits = 0;  // significant digits taken into mant
    int scale = 0;   // the power of ten mant is multiplied by
    auto take = [&](char c) {
      if (digits < 19) {
        mant = mant * 10 + static_cast<uint64_t>(c - '0');
        if (mant != 0) digits++;
        return true;
      }
      return false;  // more digits than mant holds: not the fast path
    };
    bool exact = true;
    if (s_[i_] == '0') {
      i_++;
    } else if (digit(s_[i_])) {
      for (; !eof() && digit(s_[i_]); i_++) {
        if (!take(s_[i_])) scale++, exact = false;
      }
    } else {
      return std::unexpected(invalid("in numeric literal"));
    }
    if (!eof() && s_[i_] == '.') {
      integer = false;
      i_++;
      if (eof()) return std::unexpected(unexpectedEnd());
      if (!digit(s_[i_])) return std::unexpected(invalid("after decimal point in numeric literal"));
      for (; !eof() && digit(s_[i_]); i_++) {
        if (take(s_[i_])) {
          scale--;
        } else {
          exact = false;
        }
      }
    }
    if (!eof() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integer = false;
      i_++;
      bool minus = false;
      if (!eof() && (s_[i_] == '+' || s_[i_] == '-')) minus = s_[i_++] == '-';
      if (eof()) return std::unexpected(unexpectedEnd());
      if (!digit(s_[i_])) return std::unexpected(invalid("in exponent of numeric literal"));
      int e = 0;
      for (; !eof() && digit(s_[i_]); i_++) {
        if (e < 100000) e = e * 10 + (s_[i_] - '0');
      }
      scale += minus ? -e : e;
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
    // A mantissa below 2^53 and a power of ten up to 22 are both exact
    // doubles, so one multiplication or division rounds correctly.
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (exact && mant < (uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
      double x = static_cast<double>(mant);
      x = scale < 0 ? x / kPow10[-scale] : x * kPow10[scale];
      b_.Float(negative ? -x : x, raw);
      return {};
    }
    // The syntax is checked above; what is left is the rounding and the
    // range. from_chars rounds correctly but reports underflow and overflow
    // alike: those go to ParseFloat (overflow is an error, underflow reads 0).
    double x = 0;
    auto [q, fe] = std::from_chars(raw.data(), raw.data() + raw.size(), x);
    if (fe == std::errc() && q == raw.data() + raw.size()) {
      b_.Float(x, raw);
      return {};
    }
    Result<double> d = SlowFloat(raw);
    if (!d) return std::unexpected(d.error());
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

  // Moves i_ over plain string bytes, a word at a time while it can.
  void skipPlain() {
    const char* p = s_.data();
    size_t n = s_.size();
    while (i_ + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i_, 8);
      if (!PlainWord(w, false)) break;
      i_ += 8;
    }
    while (i_ < n && PlainByte(static_cast<unsigned char>(p[i_]), false)) i_++;
  }

  // Starts or extends the decoded copy with the input bytes from run to i_.
  void copyRun(bool& copied, size_t run) {
    if (!copied) {
      scratch_.clear();
      copied = true;
    }
    scratch_.append(s_.substr(run, i_ - run));
  }

  // A string literal. The text is a view into the input when it needed no
  // decoding (no escape, no invalid UTF-8), else into scratch_; either way
  // it is valid until the next string is read.
  Result<std::string_view> string() {
    size_t start = ++i_;  // after the opening quote
    size_t run = start;   // first input byte not yet in scratch_
    bool copied = false;
    for (;;) {
      skipPlain();
      if (eof()) return std::unexpected(unexpectedEnd());
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        if (!copied) return s_.substr(start, i_++ - start);
        copyRun(copied, run);
        i_++;
        return std::string_view(scratch_);
      }
      if (c < 0x20) return std::unexpected(invalid("in string literal"));
      if (c >= 0x80) {
        text::utf8::Decoded d = text::utf8::DecodeRune(s_.substr(i_));
        if (d.size == 1) {
          copyRun(copied, run);
          text::utf8::AppendRune(scratch_, text::utf8::RuneError);
          run = ++i_;
        } else {
          i_ += static_cast<size_t>(d.size);
        }
        continue;
      }
      copyRun(copied, run);
      std::string& out = scratch_;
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
                text::utf8::AppendRune(out, static_cast<char32_t>(0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00)));
                break;
              }
              i_ = save;
            }
            text::utf8::AppendRune(out, text::utf8::RuneError);
            break;
          }
          text::utf8::AppendRune(out, static_cast<char32_t>(r));  // a lone low surrogate writes U+FFFD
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
  B& b_;
  int max_;
  size_t i_ = 0;
  std::vector<uint8_t> stack_;  // bytes, not bits: pushed and popped per container
  std::string scratch_;  // the decoded text of a string with escapes
};

}  // namespace vesk::jsonx::detail
