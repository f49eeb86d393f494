// Go's fmt printer, ported state for state: the flags of one verb live in
// Fmt, the walk over the format in Printer::DoPrintf, and each kind of
// argument has the Go formatter of the same name, so outputs (padding,
// signs, markers) match Go's byte for byte.
#include "vesk/text/gofmt.h"

#include <algorithm>
#include <cstring>

#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"
#include "vesk/text/utf8.h"

namespace vesk::text {

std::string_view Arg::TypeName() const {
  if (!type_.empty()) return type_;
  switch (kind_) {
    case Kind::Nil: return "<nil>";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int64";
    case Kind::Uint: return "uint64";
    case Kind::Float: return "float64";
    case Kind::String: return "string";
    case Kind::Bytes: return "[]uint8";
    case Kind::Rune: return "int32";
    case Kind::List: return "[]interface {}";
    case Kind::Map: return "map[string]interface {}";
    case Kind::Object: return obj_->TypeName();
  }
  return "";
}

// ---- Quoting (strconv) ----

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

void AppendEscapedRune(std::string& out, char32_t r, char quote, bool asciiOnly) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
    return;
  }
  if (asciiOnly) {
    if (r < utf8::RuneSelf && IsPrint(r)) {
      out.push_back(static_cast<char>(r));
      return;
    }
  } else if (IsPrint(r)) {
    utf8::AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    out.push_back(kLowerHex[(r >> 4) & 0xF]);
    out.push_back(kLowerHex[r & 0xF]);
    return;
  }
  if (!utf8::ValidRune(r)) r = utf8::RuneError;
  if (r < 0x10000) {
    out += "\\u";
    for (int s = 12; s >= 0; s -= 4) out.push_back(kLowerHex[(r >> s) & 0xF]);
    return;
  }
  out += "\\U";
  for (int s = 28; s >= 0; s -= 4) out.push_back(kLowerHex[(r >> s) & 0xF]);
}

void AppendQuotedWith(std::string& out, std::string_view s, char quote, bool asciiOnly) {
  out.push_back(quote);
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s[0]);
    // Plain ASCII needs no decoding or table look-up.
    if (c >= 0x20 && c < 0x7F && c != static_cast<unsigned char>(quote) && c != '\\') {
      out.push_back(static_cast<char>(c));
      s.remove_prefix(1);
      continue;
    }
    utf8::Decoded d = c < utf8::RuneSelf ? utf8::Decoded{c, 1} : utf8::DecodeRune(s);
    if (d.size == 1 && d.rune == utf8::RuneError) {
      out += "\\x";
      out.push_back(kLowerHex[c >> 4]);
      out.push_back(kLowerHex[c & 0xF]);
    } else {
      AppendEscapedRune(out, d.rune, quote, asciiOnly);
    }
    s.remove_prefix(static_cast<size_t>(d.size));
  }
  out.push_back(quote);
}

void AppendQuotedRune(std::string& out, char32_t r, bool asciiOnly) {
  if (!utf8::ValidRune(r)) r = utf8::RuneError;
  out.push_back('\'');
  AppendEscapedRune(out, r, '\'', asciiOnly);
  out.push_back('\'');
}

}  // namespace

void AppendQuote(std::string& out, std::string_view s) { AppendQuotedWith(out, s, '"', false); }

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  AppendQuotedWith(out, s, '"', false);
  return out;
}

std::string QuoteToASCII(std::string_view s) {
  std::string out;
  AppendQuotedWith(out, s, '"', true);
  return out;
}

std::string QuoteRune(char32_t r) {
  std::string out;
  AppendQuotedRune(out, r, false);
  return out;
}

std::string QuoteRuneToASCII(char32_t r) {
  std::string out;
  AppendQuotedRune(out, r, true);
  return out;
}

bool CanBackquote(std::string_view s) {
  while (!s.empty()) {
    utf8::Decoded d = utf8::DecodeRune(s);
    s.remove_prefix(static_cast<size_t>(d.size));
    if (d.size > 1) {
      if (d.rune == 0xFEFF) return false;  // an invisible BOM
      continue;
    }
    if (d.rune == utf8::RuneError) return false;
    if ((d.rune < ' ' && d.rune != '\t') || d.rune == '`' || d.rune == 0x7F) return false;
  }
  return true;
}

// ---- The printer ----

namespace {

constexpr char kLDigits[] = "0123456789abcdefx";
constexpr char kUDigits[] = "0123456789ABCDEFX";

// The flags, width and precision of one verb.
struct Fmt {
  bool plus = false, minus = false, sharp = false, space = false, zero = false;
  bool plusV = false, sharpV = false;  // %+v and %#v
  bool widPresent = false, precPresent = false;
  int wid = 0, prec = 0;
};

bool TooLarge(int64_t x) { return x > 1000000 || x < -1000000; }

// Go's parsenum: a decimal number at s[start:end).
struct Num {
  int num;
  bool isnum;
  size_t next;
};
Num ParseNum(std::string_view s, size_t start, size_t end) {
  if (start >= end) return {0, false, end};
  int num = 0;
  bool isnum = false;
  size_t i = start;
  for (; i < end && s[i] >= '0' && s[i] <= '9'; i++) {
    if (TooLarge(num)) return {0, false, end};  // crazy long number
    num = num * 10 + (s[i] - '0');
    isnum = true;
  }
  return {num, isnum, i};
}

int KindRank(const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::Nil: return 0;
    case Arg::Kind::Bool: return 1;
    case Arg::Kind::Int:
    case Arg::Kind::Rune:
    case Arg::Kind::Uint:
    case Arg::Kind::Float: return 2;
    case Arg::Kind::String:
    case Arg::Kind::Bytes: return 3;
    default: return 4;
  }
}

// Map key order: numbers by value, strings by bytes, false before true.
bool KeyLess(const Arg& a, const Arg& b) {
  int ra = KindRank(a), rb = KindRank(b);
  if (ra != rb) return ra < rb;
  switch (ra) {
    case 1: return !a.AsBool() && b.AsBool();
    case 2: {
      auto num = [](const Arg& x) -> long double {
        switch (x.kind()) {
          case Arg::Kind::Uint: return static_cast<long double>(x.AsUint());
          case Arg::Kind::Float: return x.AsFloat();
          default: return static_cast<long double>(x.AsInt());
        }
      };
      long double x = num(a), y = num(b);
      if (x != x) return y == y;  // NaN first
      return x < y;
    }
    case 3: return a.AsString() < b.AsString();
    default: return false;
  }
}

class Printer {
 public:
  std::string buf;

  void DoPrintf(std::string_view format, std::span<const Arg> a);
  void PrintArg(const Arg& arg, char32_t verb);

 private:
  Fmt f_;
  bool goodArgNum_ = true;
  bool reordered_ = false;

  void ClearFlags() { f_ = Fmt{}; }
  void WritePadding(int n);
  void Pad(std::string_view s);
  void FmtBoolean(bool v) { Pad(v ? "true" : "false"); }
  void FmtInteger(uint64_t u, int base, bool isSigned, char32_t verb, const char* digits);
  void FmtUnicode(uint64_t u);
  void FmtC(uint64_t c);
  void FmtQc(uint64_t c);
  void FmtFloat(double v, int size, char verb, int prec);
  std::string_view Truncate(std::string_view s) const;
  void FmtS(std::string_view s) { Pad(Truncate(s)); }
  void FmtSbx(std::string_view s, const char* digits);
  void FmtQ(std::string_view s);
  void Fmt0x64(uint64_t v, bool leading0x);

  void PrintValue(const Arg& arg, char32_t verb, int depth);
  void BadVerb(char32_t verb, const Arg* arg);
  void FmtBool(bool v, char32_t verb, const Arg& arg);
  void FmtIntegerArg(uint64_t v, bool isSigned, char32_t verb, const Arg& arg);
  void FmtFloatArg(double v, int size, char32_t verb, const Arg& arg);
  void FmtString(std::string_view s, char32_t verb, const Arg& arg);
  void FmtBytes(std::string_view b, char32_t verb, const Arg& arg, int depth);
  void FmtPointer(const Arg& arg, char32_t verb);
  void HandleObject(const Arg& arg, char32_t verb);
  void PrintList(const Arg& arg, char32_t verb, int depth);
  void PrintMap(const Arg& arg, char32_t verb, int depth);

  // Go's intFromArg, for '*' widths and precisions.
  bool IntFromArg(std::span<const Arg> a, size_t& argNum, int& num);
  // Go's argNumber, for explicit [n] indexes.
  bool ArgNumber(size_t& argNum, std::string_view format, size_t& i, size_t numArgs);
};

void Printer::WritePadding(int n) {
  if (n <= 0) return;
  buf.append(static_cast<size_t>(n), f_.zero && !f_.minus ? '0' : ' ');
}

void Printer::Pad(std::string_view s) {
  if (!f_.widPresent || f_.wid == 0) {
    buf.append(s);
    return;
  }
  int width = f_.wid - static_cast<int>(std::min<size_t>(utf8::RuneCount(s), static_cast<size_t>(kMaxWidth) + 1));
  if (!f_.minus) {
    WritePadding(width);
    buf.append(s);
  } else {
    buf.append(s);
    WritePadding(width);
  }
}

void Printer::FmtInteger(uint64_t u, int base, bool isSigned, char32_t verb, const char* digits) {
  const bool negative = isSigned && static_cast<int64_t>(u) < 0;
  if (negative) u = 0 - u;
  // Room for 64 binary digits, a sign, a prefix and the zero padding.
  char tmp[2 * kMaxWidth + 72];
  const int size = static_cast<int>(sizeof tmp);
  int prec = 0;
  if (f_.precPresent) {
    prec = f_.prec;
    // Precision 0 and value 0 print nothing but the padding.
    if (prec == 0 && u == 0) {
      bool oldZero = f_.zero;
      f_.zero = false;
      WritePadding(f_.wid);
      f_.zero = oldZero;
      return;
    }
  } else if (f_.zero && !f_.minus && f_.widPresent) {
    prec = f_.wid;
    if (negative || f_.plus || f_.space) prec--;  // room for the sign
  }
  int i = size;
  switch (base) {
    case 10:
      while (u >= 10) {
        tmp[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
      }
      break;
    case 16:
      while (u >= 16) {
        tmp[--i] = digits[u & 0xF];
        u >>= 4;
      }
      break;
    case 8:
      while (u >= 8) {
        tmp[--i] = static_cast<char>('0' + (u & 7));
        u >>= 3;
      }
      break;
    case 2:
      while (u >= 2) {
        tmp[--i] = static_cast<char>('0' + (u & 1));
        u >>= 1;
      }
      break;
    default: break;
  }
  tmp[--i] = digits[u];
  while (i > 4 && prec > size - i) tmp[--i] = '0';
  if (f_.sharp) {
    switch (base) {
      case 2:
        tmp[--i] = 'b';
        tmp[--i] = '0';
        break;
      case 8:
        if (tmp[i] != '0') tmp[--i] = '0';
        break;
      case 16:
        tmp[--i] = digits[16];
        tmp[--i] = '0';
        break;
      default: break;
    }
  }
  if (verb == 'O') {
    tmp[--i] = 'o';
    tmp[--i] = '0';
  }
  if (negative) {
    tmp[--i] = '-';
  } else if (f_.plus) {
    tmp[--i] = '+';
  } else if (f_.space) {
    tmp[--i] = ' ';
  }
  // Zero padding was done above as precision, or is off for an explicit
  // precision.
  bool oldZero = f_.zero;
  f_.zero = false;
  Pad(std::string_view(tmp + i, static_cast<size_t>(size - i)));
  f_.zero = oldZero;
}

void Printer::FmtUnicode(uint64_t u) {
  char tmp[kMaxWidth + 40];
  int prec = 4;
  if (f_.precPresent && f_.prec > 4) prec = f_.prec;
  int i = static_cast<int>(sizeof tmp);
  if (f_.sharp && u <= utf8::MaxRune && IsPrint(static_cast<char32_t>(u))) {
    tmp[--i] = '\'';
    char enc[utf8::UTFMax];
    int n = utf8::EncodeRune(enc, static_cast<char32_t>(u));
    i -= n;
    std::memcpy(tmp + i, enc, static_cast<size_t>(n));
    tmp[--i] = '\'';
    tmp[--i] = ' ';
  }
  while (u >= 16) {
    tmp[--i] = kUDigits[u & 0xF];
    prec--;
    u >>= 4;
  }
  tmp[--i] = kUDigits[u];
  prec--;
  while (prec > 0) {
    tmp[--i] = '0';
    prec--;
  }
  tmp[--i] = '+';
  tmp[--i] = 'U';
  bool oldZero = f_.zero;
  f_.zero = false;
  Pad(std::string_view(tmp + i, sizeof tmp - static_cast<size_t>(i)));
  f_.zero = oldZero;
}

void Printer::FmtC(uint64_t c) {
  char32_t r = c > utf8::MaxRune ? utf8::RuneError : static_cast<char32_t>(c);
  char enc[utf8::UTFMax];
  Pad(std::string_view(enc, static_cast<size_t>(utf8::EncodeRune(enc, r))));
}

void Printer::FmtQc(uint64_t c) {
  char32_t r = c > utf8::MaxRune ? utf8::RuneError : static_cast<char32_t>(c);
  Pad(f_.plus ? QuoteRuneToASCII(r) : QuoteRune(r));
}

void Printer::FmtFloat(double v, int size, char verb, int prec) {
  if (f_.precPresent) prec = f_.prec;
  // num[0] is the sign slot.
  std::string num = "+";
  AppendFloat(num, v, verb, prec, size);
  if (num[1] == '-' || num[1] == '+') {
    num.erase(0, 1);
  }
  // A space flag asks for a leading space instead of a plus sign.
  if (f_.space && num[0] == '+' && !f_.plus) num[0] = ' ';
  // Infinities and NaN are not numbers to pad with zeros.
  if (num[1] == 'I' || num[1] == 'N') {
    bool oldZero = f_.zero;
    f_.zero = false;
    if (num[1] == 'N' && !f_.space && !f_.plus) num.erase(0, 1);
    Pad(num);
    f_.zero = oldZero;
    return;
  }
  // '#' keeps the decimal point and, for %g, the trailing zeros.
  if (f_.sharp && verb != 'b') {
    int digits = 0;
    if (verb == 'v' || verb == 'g' || verb == 'G' || verb == 'x') {
      digits = prec;
      if (digits == -1) digits = 6;
    }
    std::string tail;
    bool hasDecimalPoint = false, sawNonzeroDigit = false;
    for (size_t i = 1; i < num.size(); i++) {
      char c = num[i];
      if (c == '.') {
        hasDecimalPoint = true;
        continue;
      }
      if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X')) {
        tail = num.substr(i);
        num.resize(i);
        break;
      }
      if (c != '0') sawNonzeroDigit = true;
      if (sawNonzeroDigit) digits--;  // significant digits after the first nonzero one
    }
    if (!hasDecimalPoint) {
      if (num.size() == 2 && num[1] == '0') digits--;  // a lone 0 counts once
      num.push_back('.');
    }
    if (digits > 0) num.append(static_cast<size_t>(digits), '0');
    num += tail;
  }
  if (f_.plus || num[0] != '+') {
    // With zero padding the sign goes before the zeros.
    if (f_.zero && !f_.minus && f_.widPresent && f_.wid > static_cast<int>(num.size())) {
      buf.push_back(num[0]);
      WritePadding(f_.wid - static_cast<int>(num.size()));
      buf.append(num, 1);
      return;
    }
    Pad(num);
    return;
  }
  Pad(std::string_view(num).substr(1));
}

std::string_view Printer::Truncate(std::string_view s) const {
  if (!f_.precPresent) return s;
  int n = f_.prec;
  for (size_t i = 0; i < s.size();) {
    if (--n < 0) return s.substr(0, i);
    i += static_cast<unsigned char>(s[i]) < utf8::RuneSelf ? 1 : static_cast<size_t>(utf8::DecodeRune(s.substr(i)).size);
  }
  return s;
}

void Printer::FmtSbx(std::string_view s, const char* digits) {
  int length = static_cast<int>(std::min<size_t>(s.size(), 1u << 30));
  if (f_.precPresent && f_.prec < length) length = f_.prec;
  // The width of the encoding, with the '#' and ' ' flags.
  int64_t width = 2 * static_cast<int64_t>(length);
  if (width > 0) {
    if (f_.space) {
      if (f_.sharp) width *= 2;  // 0x before every byte
      width += length - 1;       // separating spaces
    } else if (f_.sharp) {
      width += 2;
    }
  } else {
    if (f_.widPresent) WritePadding(f_.wid);
    return;
  }
  if (f_.widPresent && f_.wid > width && !f_.minus) WritePadding(static_cast<int>(f_.wid - width));
  if (f_.sharp) {
    buf.push_back('0');
    buf.push_back(digits[16]);
  }
  for (int i = 0; i < length; i++) {
    if (f_.space && i > 0) {
      buf.push_back(' ');
      if (f_.sharp) {
        buf.push_back('0');
        buf.push_back(digits[16]);
      }
    }
    unsigned char c = static_cast<unsigned char>(s[static_cast<size_t>(i)]);
    buf.push_back(digits[c >> 4]);
    buf.push_back(digits[c & 0xF]);
  }
  if (f_.widPresent && f_.wid > width && f_.minus) WritePadding(static_cast<int>(f_.wid - width));
}

void Printer::FmtQ(std::string_view s) {
  s = Truncate(s);
  if (f_.sharp && CanBackquote(s)) {
    std::string raw = "`";
    raw.append(s);
    raw.push_back('`');
    Pad(raw);
    return;
  }
  Pad(f_.plus ? QuoteToASCII(s) : Quote(s));
}

void Printer::Fmt0x64(uint64_t v, bool leading0x) {
  bool sharp = f_.sharp;
  f_.sharp = leading0x;
  FmtInteger(v, 16, false, 'v', kLDigits);
  f_.sharp = sharp;
}

void Printer::BadVerb(char32_t verb, const Arg* arg) {
  buf += "%!";
  utf8::AppendRune(buf, verb);
  buf.push_back('(');
  if (arg && arg->kind() != Arg::Kind::Nil) {
    buf.append(arg->TypeName());
    buf.push_back('=');
    PrintArg(*arg, 'v');
  } else {
    buf += "<nil>";
  }
  buf.push_back(')');
}

void Printer::FmtBool(bool v, char32_t verb, const Arg& arg) {
  if (verb == 't' || verb == 'v') {
    FmtBoolean(v);
  } else {
    BadVerb(verb, &arg);
  }
}

void Printer::FmtIntegerArg(uint64_t v, bool isSigned, char32_t verb, const Arg& arg) {
  switch (verb) {
    case 'v':
      if (f_.sharpV && !isSigned) {
        Fmt0x64(v, true);
      } else {
        FmtInteger(v, 10, isSigned, verb, kLDigits);
      }
      return;
    case 'd': FmtInteger(v, 10, isSigned, verb, kLDigits); return;
    case 'b': FmtInteger(v, 2, isSigned, verb, kLDigits); return;
    case 'o':
    case 'O': FmtInteger(v, 8, isSigned, verb, kLDigits); return;
    case 'x': FmtInteger(v, 16, isSigned, verb, kLDigits); return;
    case 'X': FmtInteger(v, 16, isSigned, verb, kUDigits); return;
    case 'c': FmtC(v); return;
    case 'q': FmtQc(v); return;
    case 'U': FmtUnicode(v); return;
    default: BadVerb(verb, &arg);
  }
}

void Printer::FmtFloatArg(double v, int size, char32_t verb, const Arg& arg) {
  switch (verb) {
    case 'v': FmtFloat(v, size, 'g', -1); return;
    case 'b':
    case 'g':
    case 'G':
    case 'x':
    case 'X': FmtFloat(v, size, static_cast<char>(verb), -1); return;
    case 'f':
    case 'e':
    case 'E': FmtFloat(v, size, static_cast<char>(verb), 6); return;
    case 'F': FmtFloat(v, size, 'f', 6); return;
    default: BadVerb(verb, &arg);
  }
}

void Printer::FmtString(std::string_view s, char32_t verb, const Arg& arg) {
  switch (verb) {
    case 'v':
      if (f_.sharpV) {
        FmtQ(s);
      } else {
        FmtS(s);
      }
      return;
    case 's': FmtS(s); return;
    case 'x': FmtSbx(s, kLDigits); return;
    case 'X': FmtSbx(s, kUDigits); return;
    case 'q': FmtQ(s); return;
    default: BadVerb(verb, &arg);
  }
}

void Printer::FmtBytes(std::string_view b, char32_t verb, const Arg& arg, int depth) {
  switch (verb) {
    case 'v':
    case 'd':
      if (f_.sharpV) {
        buf += arg.TypeName() == "[]uint8" ? "[]byte{" : std::string(arg.TypeName()) + "{";
        for (size_t i = 0; i < b.size(); i++) {
          if (i > 0) buf += ", ";
          Fmt0x64(static_cast<unsigned char>(b[i]), true);
        }
        buf.push_back('}');
        return;
      }
      buf.push_back('[');
      for (size_t i = 0; i < b.size(); i++) {
        if (i > 0) buf.push_back(' ');
        FmtInteger(static_cast<unsigned char>(b[i]), 10, false, verb, kLDigits);
      }
      buf.push_back(']');
      return;
    case 's': FmtS(b); return;
    case 'x': FmtSbx(b, kLDigits); return;
    case 'X': FmtSbx(b, kUDigits); return;
    case 'q': FmtQ(b); return;
    default: {
      // Other verbs apply to each byte as a uint8.
      buf.push_back('[');
      for (size_t i = 0; i < b.size(); i++) {
        if (i > 0) buf.push_back(' ');
        Arg e = Arg(static_cast<unsigned>(static_cast<unsigned char>(b[i]))).WithType("uint8");
        PrintValue(e, verb, depth + 1);
      }
      buf.push_back(']');
    }
  }
}

void Printer::FmtPointer(const Arg& arg, char32_t verb) {
  const void* p = nullptr;
  switch (arg.kind()) {
    case Arg::Kind::List: p = &arg.AsList(); break;
    case Arg::Kind::Map: p = &arg.AsMap(); break;
    case Arg::Kind::Object: p = arg.AsObject(); break;
    case Arg::Kind::Bytes: p = arg.AsString().data(); break;
    default: BadVerb(verb, &arg); return;
  }
  Fmt0x64(reinterpret_cast<uintptr_t>(p), !f_.sharp);
}

void Printer::HandleObject(const Arg& arg, char32_t verb) {
  switch (verb) {
    case 'v':
    case 's':
    case 'x':
    case 'X':
    case 'q': {
      const std::string s = arg.AsObject()->String();
      if (f_.sharpV) {
        FmtS(s);
      } else {
        FmtString(s, verb, arg);
      }
      return;
    }
    default: BadVerb(verb, &arg);
  }
}

void Printer::PrintList(const Arg& arg, char32_t verb, int depth) {
  const auto& list = arg.AsList();
  if (f_.sharpV) {
    buf.append(arg.TypeName());
    buf.push_back('{');
    for (size_t i = 0; i < list.size(); i++) {
      if (i > 0) buf += ", ";
      PrintValue(list[i], verb, depth + 1);
    }
    buf.push_back('}');
    return;
  }
  buf.push_back('[');
  for (size_t i = 0; i < list.size(); i++) {
    if (i > 0) buf.push_back(' ');
    PrintValue(list[i], verb, depth + 1);
  }
  buf.push_back(']');
}

void Printer::PrintMap(const Arg& arg, char32_t verb, int depth) {
  const auto& entries = arg.AsMap();
  std::vector<const std::pair<Arg, Arg>*> sorted;
  sorted.reserve(entries.size());
  for (const auto& e : entries) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return KeyLess(a->first, b->first); });
  if (f_.sharpV) {
    buf.append(arg.TypeName());
    buf.push_back('{');
  } else {
    buf += "map[";
  }
  for (size_t i = 0; i < sorted.size(); i++) {
    if (i > 0) {
      if (f_.sharpV) {
        buf += ", ";
      } else {
        buf.push_back(' ');
      }
    }
    PrintValue(sorted[i]->first, verb, depth + 1);
    buf.push_back(':');
    PrintValue(sorted[i]->second, verb, depth + 1);
  }
  buf.push_back(f_.sharpV ? '}' : ']');
}

void Printer::PrintValue(const Arg& arg, char32_t verb, int depth) {
  switch (arg.kind()) {
    case Arg::Kind::Nil:
      // A nil element of a list or map.
      buf += f_.sharpV ? "interface {}(nil)" : "<nil>";
      return;
    case Arg::Kind::Bool: FmtBool(arg.AsBool(), verb, arg); return;
    case Arg::Kind::Int:
    case Arg::Kind::Rune: FmtIntegerArg(static_cast<uint64_t>(arg.AsInt()), true, verb, arg); return;
    case Arg::Kind::Uint: FmtIntegerArg(arg.AsUint(), false, verb, arg); return;
    case Arg::Kind::Float: FmtFloatArg(arg.AsFloat(), arg.IsFloat32() ? 32 : 64, verb, arg); return;
    case Arg::Kind::String: FmtString(arg.AsString(), verb, arg); return;
    case Arg::Kind::Bytes: FmtBytes(arg.AsString(), verb, arg, depth); return;
    case Arg::Kind::List: PrintList(arg, verb, depth); return;
    case Arg::Kind::Map: PrintMap(arg, verb, depth); return;
    case Arg::Kind::Object: HandleObject(arg, verb); return;
  }
}

void Printer::PrintArg(const Arg& arg, char32_t verb) {
  if (arg.kind() == Arg::Kind::Nil) {
    if (verb == 'T' || verb == 'v') {
      Pad("<nil>");
    } else {
      BadVerb(verb, nullptr);
    }
    return;
  }
  if (verb == 'T') {
    FmtS(arg.TypeName());
    return;
  }
  if (verb == 'p') {
    FmtPointer(arg, verb);
    return;
  }
  PrintValue(arg, verb, 0);
}

bool Printer::IntFromArg(std::span<const Arg> a, size_t& argNum, int& num) {
  num = 0;
  if (argNum >= a.size()) return false;
  const Arg& arg = a[argNum++];
  bool isInt = false;
  int64_t n = 0;
  switch (arg.kind()) {
    case Arg::Kind::Int:
    case Arg::Kind::Rune:
      n = arg.AsInt();
      isInt = true;
      break;
    case Arg::Kind::Uint:
      if (arg.AsUint() <= static_cast<uint64_t>(INT64_MAX)) {
        n = static_cast<int64_t>(arg.AsUint());
        isInt = true;
      }
      break;
    default: break;
  }
  if (!isInt || TooLarge(n)) return false;  // never use a huge value
  num = static_cast<int>(n);
  return true;
}

bool Printer::ArgNumber(size_t& argNum, std::string_view format, size_t& i, size_t numArgs) {
  if (i >= format.size() || format[i] != '[') return false;
  reordered_ = true;
  // Go's parseArgNumber over format[i:].
  std::string_view s = format.substr(i);
  size_t wid = 1;
  bool ok = false;
  int index = 0;
  if (s.size() >= 3) {
    for (size_t j = 1; j < s.size(); j++) {
      if (s[j] == ']') {
        Num n = ParseNum(s, 1, j);
        if (!n.isnum || n.next != j) {
          wid = j + 1;
        } else {
          index = n.num - 1;
          wid = j + 1;
          ok = true;
        }
        break;
      }
    }
  }
  if (ok && index >= 0 && static_cast<size_t>(index) < numArgs) {
    argNum = static_cast<size_t>(index);
    i += wid;
    return true;
  }
  goodArgNum_ = false;
  i += wid;
  return ok;
}

void Printer::DoPrintf(std::string_view format, std::span<const Arg> a) {
  const size_t end = format.size();
  size_t argNum = 0;
  bool afterIndex = false;
  reordered_ = false;
  for (size_t i = 0; i < end;) {
    goodArgNum_ = true;
    size_t lasti = i;
    while (i < end && format[i] != '%') i++;
    if (i > lasti) buf.append(format.substr(lasti, i - lasti));
    if (i >= end) break;
    i++;  // skip %
    ClearFlags();
    bool simple = false;
    for (; i < end; i++) {
      char c = format[i];
      if (c == '#') {
        f_.sharp = true;
      } else if (c == '0') {
        f_.zero = !f_.minus;  // zero padding only to the left
      } else if (c == '+') {
        f_.plus = true;
      } else if (c == '-') {
        f_.minus = true;
        f_.zero = false;
      } else if (c == ' ') {
        f_.space = true;
      } else {
        // Fast path: a lower-case verb with no width, precision or index.
        if (c >= 'a' && c <= 'z' && argNum < a.size()) {
          if (c == 'v' || c == 'w') {
            f_.sharpV = f_.sharp;
            f_.sharp = false;
            f_.plusV = f_.plus;
            f_.plus = false;
          }
          PrintArg(a[argNum], c == 'w' ? 'v' : static_cast<char32_t>(c));
          argNum++;
          i++;
          simple = true;
        }
        break;
      }
    }
    if (simple) continue;

    afterIndex = ArgNumber(argNum, format, i, a.size());

    // Width.
    if (i < end && format[i] == '*') {
      i++;
      f_.widPresent = IntFromArg(a, argNum, f_.wid);
      if (!f_.widPresent) buf += "%!(BADWIDTH)";
      if (f_.wid < 0) {
        f_.wid = -f_.wid;
        f_.minus = true;
        f_.zero = false;
      }
      afterIndex = false;
    } else {
      Num n = ParseNum(format, i, end);
      f_.wid = n.num;
      f_.widPresent = n.isnum;
      i = n.next;
      if (afterIndex && f_.widPresent) goodArgNum_ = false;  // "%[3]2d"
    }

    // Precision.
    if (i + 1 < end && format[i] == '.') {
      i++;
      if (afterIndex) goodArgNum_ = false;  // "%[3].2d"
      afterIndex = ArgNumber(argNum, format, i, a.size());
      if (i < end && format[i] == '*') {
        i++;
        f_.precPresent = IntFromArg(a, argNum, f_.prec);
        // A negative precision counts as none.
        if (f_.prec < 0) {
          f_.prec = 0;
          f_.precPresent = false;
        }
        if (!f_.precPresent) buf += "%!(BADPREC)";
        afterIndex = false;
      } else {
        Num n = ParseNum(format, i, end);
        f_.prec = n.num;
        f_.precPresent = n.isnum;
        i = n.next;
        if (!f_.precPresent) {
          f_.prec = 0;
          f_.precPresent = true;
        }
      }
    }
    f_.wid = std::min(f_.wid, kMaxWidth);
    f_.prec = std::min(f_.prec, kMaxWidth);

    if (!afterIndex) afterIndex = ArgNumber(argNum, format, i, a.size());

    if (i >= end) {
      buf += "%!(NOVERB)";
      break;
    }

    char32_t verb = static_cast<unsigned char>(format[i]);
    size_t size = 1;
    if (verb >= utf8::RuneSelf) {
      utf8::Decoded d = utf8::DecodeRune(format.substr(i));
      verb = d.rune;
      size = static_cast<size_t>(d.size);
    }
    i += size;

    if (verb == '%') {
      buf.push_back('%');  // takes no operand, ignores width and precision
    } else if (!goodArgNum_) {
      buf += "%!";
      utf8::AppendRune(buf, verb);
      buf += "(BADINDEX)";
    } else if (argNum >= a.size()) {
      buf += "%!";
      utf8::AppendRune(buf, verb);
      buf += "(MISSING)";
    } else {
      if (verb == 'v' || verb == 'w') {
        f_.sharpV = f_.sharp;
        f_.sharp = false;
        f_.plusV = f_.plus;
        f_.plus = false;
      }
      PrintArg(a[argNum], verb == 'w' ? 'v' : verb);
      argNum++;
    }
  }

  if (!reordered_ && argNum < a.size()) {
    ClearFlags();
    buf += "%!(EXTRA ";
    for (size_t k = argNum; k < a.size(); k++) {
      if (k > argNum) buf += ", ";
      if (a[k].kind() == Arg::Kind::Nil) {
        buf += "<nil>";
      } else {
        buf.append(a[k].TypeName());
        buf.push_back('=');
        PrintArg(a[k], 'v');
      }
    }
    buf.push_back(')');
  }
}

}  // namespace

std::string Sprintf(std::string_view format, std::span<const Arg> args) {
  Printer p;
  p.buf.reserve(format.size() + 16 * args.size());
  p.DoPrintf(format, args);
  return std::move(p.buf);
}

std::string Sprint(const Arg& arg) {
  Printer p;
  p.PrintArg(arg, 'v');
  return std::move(p.buf);
}

}  // namespace vesk::text
