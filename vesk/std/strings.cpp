// The string table: String, String.fromCharCode, the Strings namespace and
// the String.prototype rows. Positions count characters; the pattern rows
// join this table in their places with the regular-expression library.
#include "vesk/std/strings.h"

#include <algorithm>
#include <cmath>

#include "vesk/num/num.h"
#include "vesk/std/register.h"
#include "vesk/std/shared.h"
#include "vesk/std/tables_regex.h"
#include "vesk/std/validate.h"
#include "vesk/text/unicode.h"
#include "vesk/text/utf8.h"

namespace vesk::stdlib {

namespace utf8 = text::utf8;

std::vector<std::string> Split(std::string_view text, std::string_view sep) {
  std::vector<std::string> out;
  if (sep.empty()) {
    for (size_t i = 0; i < text.size();) {
      auto n = static_cast<size_t>(utf8::DecodeRune(text.substr(i)).size);
      out.emplace_back(text.substr(i, n));
      i += n;
    }
    return out;
  }
  size_t start = 0;
  while (start <= text.size()) {
    size_t at = text.find(sep, start);
    size_t end = at == std::string_view::npos ? text.size() : at;
    if (end > start) out.emplace_back(text.substr(start, end - start));
    if (at == std::string_view::npos) break;
    start = at + sep.size();
  }
  return out;
}

namespace {

// A text with its character positions: all-ASCII texts map positions to
// offsets directly; others decode from the start.
class Text {
 public:
  explicit Text(std::string_view s) : s_(s), ascii_(utf8::IsASCII(s)) {}
  std::string_view str() const { return s_; }
  int64_t count() const {
    if (count_ < 0) count_ = ascii_ ? static_cast<int64_t>(s_.size()) : static_cast<int64_t>(utf8::RuneCount(s_));
    return count_;
  }
  // The byte offset of character pos (clamped to [0, length]).
  size_t offset(int64_t pos) const {
    if (pos <= 0) return 0;
    if (ascii_) return std::min(static_cast<size_t>(pos), s_.size());
    return utf8::RuneOffset(s_, pos);
  }
  // The character position of a byte offset.
  int64_t position(size_t off) const {
    return ascii_ ? static_cast<int64_t>(off) : static_cast<int64_t>(utf8::RuneCount(s_.substr(0, off)));
  }
  // Characters [from, to) as text.
  std::string_view chars(int64_t from, int64_t to) const {
    size_t a = offset(from);
    size_t b = ascii_ ? offset(to) : a + utf8::RuneOffset(s_.substr(a), to - from);
    return s_.substr(a, b - a);
  }

 private:
  std::string_view s_;
  bool ascii_;
  mutable int64_t count_ = -1;
};

// The receiver's text (a string's own bytes, else its text form).
struct Recv {
  explicit Recv(const Value& v) {
    if (v.type() == Type::String) {
      s = v.Str();
    } else {
      own = v.String();
      s = own;
    }
  }
  std::string own;
  std::string_view s;
};

Value str(std::string_view s) { return Value::String(std::string(s)); }

bool isStringOrRune(const Value& v) { return v.type() == Type::String || v.type() == Type::Rune; }

// A string or rune argument's text, or "expected arg N to be string".
Result<std::string> stringArg(const Value& v, int n) {
  if (!isStringOrRune(v)) return Fail("expected arg %d to be string, got %s", n, v.TypeName());
  return v.type() == Type::String ? std::string(v.Str()) : v.String();
}

Result<int64_t> intArgN(const Value& v, int n) {
  if (v.type() != Type::Int) return Fail("expected arg %d to be int, got %s", n, v.TypeName());
  return v.AsInt();
}

// "expected int, got <base type name>".
Result<int64_t> plainInt(const Value& v) {
  if (v.type() != Type::Int) return Fail("expected int, got %s", TypeString(v.type()));
  return v.AsInt();
}

bool asciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool asciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// ---- repetition and fill ----

Result<std::string> repeatString(vm::VM& vm, std::string_view s, int64_t count) {
  if (count < 0) return Fail("repeat count must be non-negative: %d", count);
  auto len = static_cast<int64_t>(s.size());
  // Beyond the int64 product, and beyond what the sized constructors
  // allow, nothing is built.
  if (len > 0 && (count > INT64_MAX / len || len * count > kMaxSize)) {
    return Fail("repeat result too large: %d x %d", len, count);
  }
  VOK_CHECK(ChargeMemory(vm, len * count));
  std::string out;
  if (len == 0 || count == 0) return out;
  out.reserve(static_cast<size_t>(len * count));
  for (int64_t i = 0; i < count; i++) out += s;
  return out;
}

// rightPad and leftPad.
Result<Value> fixedFill(const Value& self, Args args, vm::VM& vm, bool right) {
  std::string pad = VOK_TRY(stringArg(args[0], 1));
  int64_t total = VOK_TRY(intArgN(args[1], 2));
  if (pad.size() != 1) return Fail("invalid pad size. Must be one character");
  Recv r(self);
  Text t(r.s);
  int64_t needed = total - t.count();
  if (needed <= 0) return self.type() == Type::String ? self : str(r.s);
  if (needed > kMaxSize) return Fail("pad target too large: %d", total);
  VOK_CHECK(ChargeMemory(vm, needed));
  std::string one = utf8::EncodeRune(static_cast<unsigned char>(pad[0]));
  std::string fill;
  fill.reserve(static_cast<size_t>(needed) * one.size());
  for (int64_t i = 0; i < needed; i++) fill += one;
  return Value::String(right ? std::string(r.s) + fill : fill + std::string(r.s));
}

// padStart and padEnd.
Result<Value> jsPad(const Value& self, Args args, vm::VM& vm, bool atStart) {
  if (args.size() != 1 && args.size() != 2) return Fail("expected 1 or 2 arguments, got %d", args.size());
  const Value& tv = args[0];
  if (tv.type() != Type::Int && tv.type() != Type::Float) {
    return Fail("expected the length to be a number, got %s", tv.TypeName());
  }
  std::string pad = " ";
  if (args.size() == 2) {
    if (!isStringOrRune(args[1])) return Fail("expected the pad to be a string, got %s", args[1].TypeName());
    pad = args[1].String();
  }
  int64_t target = tv.type() == Type::Int ? tv.AsInt() : num::GoF64ToI64(std::isnan(tv.AsFloat()) ? 0 : tv.AsFloat());
  if (tv.type() == Type::Float && tv.AsFloat() >= 9.2e18) target = INT64_MAX;  // +Inf and beyond: too large
  Recv r(self);
  Text t(r.s);
  if (t.count() >= target || pad.empty()) return self.type() == Type::String ? self : str(r.s);
  if (target > kMaxSize) return Fail("pad target too large: %d", target);
  int64_t need = target - t.count();
  Text p(pad);
  std::string fill;
  for (int64_t have = 0; have < need;) {
    int64_t take = std::min(need - have, p.count());
    fill += p.chars(0, take);
    have += take;
  }
  VOK_CHECK(ChargeMemory(vm, static_cast<int64_t>(fill.size())));
  return Value::String(atStart ? fill + std::string(r.s) : std::string(r.s) + fill);
}

// ---- rows ----

Result<Value> toString(const Value&, Args args, vm::VM&) {
  VOK_CHECK(ValidateArgRange(args, {0, 1}));
  if (args.empty()) return str("");
  const Value& v = args[0];
  switch (v.type()) {
    case Type::String: return v;
    case Type::Null:
    case Type::Undefined:
    case Type::Int:
    case Type::Float:
    case Type::Bool:
    case Type::Bytes:
    case Type::Rune: return Value::String(v.String());
    default: return Fail("cannot convert %s to a string", v.TypeName());
  }
}

Result<Value> fromCharCode(const Value&, Args args, vm::VM&) {
  const Value& v = args[0];
  int64_t code;
  if (v.type() == Type::Int) {
    code = v.AsInt();
  } else if (v.type() == Type::Float) {
    code = num::GoF64ToI64(v.AsFloat());
  } else {
    return Fail("expected number, got %s", v.TypeName());
  }
  return Value::String(utf8::EncodeRune(static_cast<char32_t>(static_cast<uint64_t>(code) & 0xFFFF)));
}

Result<Value> sanitize(const Value&, Args args, vm::VM&) {
  VOK_CHECK(ValidateOptionalArgs(args, {Type::String, Type::Bool}));
  VOK_CHECK(ValidateArgRange(args, {1, 2}));
  bool dashes = args.size() > 1 && ToBoolOrFalse(args[1]);
  std::string folded = text::RemoveAccents(args[0].String());
  std::string out;
  bool dropped = false;
  std::string_view s = folded;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (asciiLetter(c) || asciiDigit(c)) {
      out += static_cast<char>(c);
      dropped = false;
      i++;
      continue;
    }
    if (dashes && !dropped) out += '-';
    dropped = true;
    i += c < utf8::RuneSelf ? 1 : static_cast<size_t>(utf8::DecodeRune(s.substr(i)).size);
  }
  return Value::String(std::move(out));
}

Result<Value> runeAt(const Value& self, Args args, vm::VM&) {
  int64_t i = VOK_TRY(plainInt(args[0]));
  Recv r(self);
  Text t(r.s);
  if (i < 0 || i >= t.count()) return Fail("Index out of range in string");
  return Value::Rune(utf8::DecodeRune(r.s.substr(t.offset(i))).rune);
}

Result<Value> stringsEqualFold(const Value&, Args args, vm::VM&) {
  for (int i = 0; i < 2; i++) {
    const Value& v = args[static_cast<size_t>(i)];
    if (!v.IsNil() && v.type() != Type::String) {
      return Fail("expected argument %d to be string got %v", i + 1, TypeString(v.type()));
    }
  }
  bool anil = args[0].IsNil(), bnil = args[1].IsNil();
  if (anil || bnil) return Value::Bool(anil && bnil);
  return Value::Bool(text::EqualFold(args[0].Str(), args[1].Str()));
}

template <bool (*Ok)(std::string_view)>
Result<Value> textTest(const Value&, Args args, vm::VM&) {
  std::string s = VOK_TRY(stringArg(args[0], 1));
  return Value::Bool(Ok(s));
}

bool isIdent(std::string_view s) {
  for (size_t i = 0; i < s.size(); i++) {
    auto c = static_cast<unsigned char>(s[i]);
    if (!asciiLetter(c) && c != '_' && !(i > 0 && asciiDigit(c))) return false;
  }
  return true;
}

bool isAlphanumeric(std::string_view s) {
  for (unsigned char c : s) {
    if (!asciiLetter(c) && !asciiDigit(c)) return false;
  }
  return true;
}

bool isChar(std::string_view s) { return s.size() == 1 && asciiLetter(static_cast<unsigned char>(s[0])); }
bool isDigit(std::string_view s) { return s.size() == 1 && asciiDigit(static_cast<unsigned char>(s[0])); }

Result<Value> isNumeric(const Value&, Args args, vm::VM&) {
  const Value& v = args[0];
  if (v.type() == Type::Int || v.type() == Type::Float) return Value::Bool(true);
  if (!isStringOrRune(v)) return Value::Bool(false);
  std::string s = v.String();
  return Value::Bool(!s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return asciiDigit(c); }));
}

Result<Value> isEmpty(const Value&, Args args, vm::VM&) {
  const Value& v = args[0];
  if (v.type() == Type::Null || v.type() == Type::Undefined) return Value::Bool(true);
  if (v.type() == Type::String) return Value::Bool(v.Str().empty());
  return Value::Bool(false);  // a rune is never empty
}

Result<Value> stringsSort(const Value&, Args args, vm::VM&) {
  ArrayObject* a = args[0].arrayObject();
  if (!a) return Fail("expected arg 1 to be array, got %s", args[0].TypeName());
  if (a->Frozen) return Fail("the array is readonly");
  std::vector<std::string> texts;
  texts.reserve(a->Array.size());
  for (const Value& v : a->Array) texts.push_back(v.String());
  std::sort(texts.begin(), texts.end());  // std::string compares bytes as unsigned
  std::vector<Value> out;
  out.reserve(texts.size());
  for (std::string& t : texts) out.push_back(Value::String(std::move(t)));
  a->Array = std::move(out);
  return Value();
}

Result<Value> stringsRepeat(const Value&, Args args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String, Type::Int}));
  return Value::String(VOK_TRY(repeatString(vm, args[0].String(), args[1].ToInt())));
}

Result<Value> toLowerCase(const Value& self, Args, vm::VM&) { return Value::String(text::ToLower(Recv(self).s)); }
Result<Value> toUpperCase(const Value& self, Args, vm::VM&) { return Value::String(text::ToUpper(Recv(self).s)); }

Result<Value> title(const Value& self, bool upper) {
  Recv r(self);
  std::string s(r.s);
  // The first byte only: a first character of several bytes stays as it is.
  if (!s.empty() && asciiLetter(static_cast<unsigned char>(s[0]))) {
    s[0] = static_cast<char>(upper ? (s[0] & ~0x20) : (s[0] | 0x20));
  }
  return Value::String(std::move(s));
}
Result<Value> toTitle(const Value& self, Args, vm::VM&) { return title(self, true); }
Result<Value> toUntitle(const Value& self, Args, vm::VM&) { return title(self, false); }

Result<Value> fields(const Value& self, Args, vm::VM&) {
  Recv r(self);
  std::vector<Value> out;
  for (std::string_view f : text::Fields(r.s)) out.push_back(str(f));
  return Value::NewArrayValues(std::move(out));
}

// The characters of a cutset, for trimming.
class Cutset {
 public:
  explicit Cutset(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      utf8::Decoded d = utf8::DecodeRune(s.substr(i));
      if (d.rune < 0x80) {
        ascii_[d.rune] = true;
      } else {
        other_.push_back(d.rune);
      }
      i += static_cast<size_t>(d.size);
    }
  }
  bool has(char32_t r) const {
    return r < 0x80 ? ascii_[r] : std::find(other_.begin(), other_.end(), r) != other_.end();
  }

 private:
  bool ascii_[128] = {};
  std::vector<char32_t> other_;
};

Result<Value> trimSides(const Value& self, Args args, bool left, bool right) {
  if (args.size() > 1) return Fail("expected 0 or 1 arguments, got %d", args.size());
  Cutset cut(args.empty() ? std::string(" \t\r\n") : args[0].String());
  Recv r(self);
  std::string_view s = r.s;
  while (left && !s.empty()) {
    utf8::Decoded d = utf8::DecodeRune(s);
    if (!cut.has(d.rune)) break;
    s.remove_prefix(static_cast<size_t>(d.size));
  }
  while (right && !s.empty()) {
    utf8::Decoded d = utf8::DecodeLastRune(s);
    if (!cut.has(d.rune)) break;
    s.remove_suffix(static_cast<size_t>(d.size));
  }
  return str(s);
}
Result<Value> trim(const Value& self, Args args, vm::VM&) { return trimSides(self, args, true, true); }
Result<Value> trimLeft(const Value& self, Args args, vm::VM&) { return trimSides(self, args, true, false); }
Result<Value> trimRight(const Value& self, Args args, vm::VM&) { return trimSides(self, args, false, true); }

Result<Value> trimPrefix(const Value& self, Args args, vm::VM&) {
  std::string p = VOK_TRY(stringArg(args[0], 1));
  Recv r(self);
  std::string_view s = r.s;
  if (s.starts_with(p)) s.remove_prefix(p.size());
  return str(s);
}

Result<Value> trimSuffix(const Value& self, Args args, vm::VM&) {
  std::string p = VOK_TRY(stringArg(args[0], 1));
  Recv r(self);
  std::string_view s = r.s;
  if (s.ends_with(p)) s.remove_suffix(p.size());
  return str(s);
}

Result<Value> substring(const Value& self, Args args, vm::VM&) {
  if (args.size() != 1 && args.size() != 2) return Fail("expected 1 or 2 parameters");
  int64_t from = VOK_TRY(plainInt(args[0]));
  Recv r(self);
  Text t(r.s);
  int64_t to = t.count();
  if (args.size() == 2 && args[1].type() != Type::Undefined) to = VOK_TRY(plainInt(args[1]));
  from = std::clamp<int64_t>(from, 0, t.count());
  to = std::clamp<int64_t>(to, 0, t.count());
  if (from > to) std::swap(from, to);
  return str(t.chars(from, to));
}

Result<Value> runeSubstring(const Value& self, Args args, vm::VM&) {
  if (args.size() != 1 && args.size() != 2) return Fail("expected 1 or 2 parameters");
  int64_t from = VOK_TRY(plainInt(args[0]));
  Recv r(self);
  Text t(r.s);
  int64_t to = t.count();
  if (args.size() == 2) to = VOK_TRY(plainInt(args[1]));
  if (from < 0 || from > t.count()) return Fail("runeSubstring: start %d out of range [0, %d]", from, t.count());
  if (to < from || to > t.count()) return Fail("runeSubstring: end %d out of range [%d, %d]", to, from, t.count());
  return str(t.chars(from, to));
}

Result<Value> take(const Value& self, Args args, vm::VM&) {
  int64_t to = VOK_TRY(intArgN(args[0], 1));
  if (to < 0) return Fail("index out of range: %d", to);
  Recv r(self);
  return str(r.s.substr(0, Text(r.s).offset(to)));
}

Result<Value> startsWith(const Value& self, Args args, vm::VM&) {
  std::string p = VOK_TRY(stringArg(args[0], 1));
  return Value::Bool(Recv(self).s.starts_with(p));
}

Result<Value> endsWith(const Value& self, Args args, vm::VM&) {
  std::string p = VOK_TRY(stringArg(args[0], 1));
  return Value::Bool(Recv(self).s.ends_with(p));
}

Value pair(std::string_view a, std::string_view b) { return Value::NewArrayValues({str(a), str(b)}); }

Result<Value> cut(const Value& self, Args args, vm::VM&) {
  if (args.empty() || args.size() > 2) return Fail("expected 1 or 2 arguments, got %d", args.size());
  Recv r(self);
  Text t(r.s);
  int64_t start = 0;
  if (args.size() == 2) {
    start = args[1].ToInt();
    if (start < 0 || start > t.count()) return pair(r.s, "");
    if (args[1].type() != Type::Int) return Fail("expected arg 2 to be int, got %s", args[1].TypeName());
  }
  std::string sep = VOK_TRY(stringArg(args[0], 1));
  std::string_view rest = r.s.substr(t.offset(start));
  size_t at = rest.find(sep);
  if (at == std::string_view::npos) return pair(rest, "");
  return pair(rest.substr(0, at), rest.substr(at + sep.size()));
}

// The search text of indexOf and its kin.
Result<std::string> needle(Args args) {
  if (args.empty()) return Fail("expected 1 or 2 arguments, got %d", args.size());
  return stringArg(args[0], 1);
}

Result<Value> indexOfRelative(const Value& self, Args args, vm::VM&) {
  if (args.empty() || args.size() > 2) return Fail("expected 1 or 2 arguments, got %d", args.size());
  Recv r(self);
  Text t(r.s);
  int64_t start = 0;
  if (args.size() == 2) {
    start = VOK_TRY(intArgN(args[1], 2));
    if (start < 0 || start > t.count()) {
      return Fail("indexOfRelative: start %d out of range [0, %d]", start, t.count());
    }
  }
  std::string s = VOK_TRY(needle(args));
  std::string_view rest = r.s.substr(t.offset(start));
  size_t at = rest.find(s);
  if (at == std::string_view::npos) return Value::Int(-1);
  return Value::Int(Text(rest).position(at));
}

Result<Value> indexOf(const Value& self, Args args, vm::VM&) {
  if (args.size() > 2) return Fail("expected 1 or 2 arguments, got %d", args.size());
  std::string s = VOK_TRY(needle(args));
  int64_t start = 0;
  if (args.size() == 2) start = std::max<int64_t>(0, VOK_TRY(intArgN(args[1], 2)));
  Recv r(self);
  Text t(r.s);
  if (start > t.count() || (start == t.count() && !s.empty())) return Value::Int(-1);
  size_t from = t.offset(start);
  size_t at = r.s.find(s, from);
  if (at == std::string_view::npos) return Value::Int(-1);
  return Value::Int(t.position(at));
}

Result<Value> lastIndexOf(const Value& self, Args args, vm::VM&) {
  if (args.size() > 2) return Fail("expected 1 or 2 arguments, got %d", args.size());
  std::string s = VOK_TRY(needle(args));
  Recv r(self);
  Text t(r.s);
  std::string_view window = r.s;
  if (args.size() == 2) {
    int64_t start = std::clamp<int64_t>(VOK_TRY(intArgN(args[1], 2)), 0, t.count());
    window = r.s.substr(0, std::min(r.s.size(), t.offset(start) + s.size()));
  }
  if (s.empty()) return Value::Int(Text(window).count());
  size_t at = window.rfind(s);
  if (at == std::string_view::npos) return Value::Int(-1);
  return Value::Int(t.position(at));
}

Result<Value> rightPad(const Value& self, Args args, vm::VM& vm) { return fixedFill(self, args, vm, true); }
Result<Value> leftPad(const Value& self, Args args, vm::VM& vm) { return fixedFill(self, args, vm, false); }
Result<Value> padStart(const Value& self, Args args, vm::VM& vm) { return jsPad(self, args, vm, true); }
Result<Value> padEnd(const Value& self, Args args, vm::VM& vm) { return jsPad(self, args, vm, false); }

// The character at index (ValidateArgs int; floats truncate), or -1 when
// outside the text.
Result<int64_t> charIndex(const Text& t, Args args, bool fromEnd) {
  VOK_CHECK(ValidateArgs(args, {Type::Int}));
  int64_t i = args[0].ToInt();
  if (fromEnd && i < 0) i += t.count();
  if (i < 0 || i >= t.count()) return -1;
  return i;
}

Result<Value> charAt(const Value& self, Args args, vm::VM&) {
  Recv r(self);
  Text t(r.s);
  int64_t i = VOK_TRY(charIndex(t, args, false));
  return str(i < 0 ? std::string_view() : t.chars(i, i + 1));
}

Result<Value> at(const Value& self, Args args, vm::VM&) {
  Recv r(self);
  Text t(r.s);
  int64_t i = VOK_TRY(charIndex(t, args, true));
  if (i < 0) return Value();
  return str(t.chars(i, i + 1));
}

Result<Value> charCodeAt(const Value& self, Args args, vm::VM&) {
  Recv r(self);
  Text t(r.s);
  int64_t i = VOK_TRY(charIndex(t, args, false));
  if (i < 0) return Value::Float(std::nan(""));
  return Value::Int(utf8::DecodeRune(r.s.substr(t.offset(i))).rune);
}

Result<Value> codePointAt(const Value& self, Args args, vm::VM&) {
  Recv r(self);
  Text t(r.s);
  int64_t i = VOK_TRY(charIndex(t, args, false));
  if (i < 0) return Value();
  char32_t c = utf8::DecodeRune(r.s.substr(t.offset(i))).rune;
  if (c == utf8::RuneError) return Value();
  return Value::Int(c);
}

Result<Value> equalFold(const Value& self, Args args, vm::VM&) {
  std::string s = VOK_TRY(stringArg(args[0], 1));
  return Value::Bool(text::EqualFold(Recv(self).s, s));
}

Result<Value> repeat(const Value& self, Args args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::Int}));
  return Value::String(VOK_TRY(repeatString(vm, Recv(self).s, args[0].ToInt())));
}

Result<Value> includes(const Value& self, Args args, vm::VM&) {
  if (args.size() != 1 && args.size() != 2) return Fail("expected 1 or 2 arguments, got %d", args.size());
  int64_t pos = args.size() == 2 ? std::max<int64_t>(0, args[1].ToInt()) : 0;
  std::string search = args[0].String();
  Recv r(self);
  Text t(r.s);
  if (pos > t.count()) return Value::Bool(search.empty());
  return Value::Bool(r.s.substr(t.offset(pos)).find(search) != std::string_view::npos);
}

Result<Value> slice(const Value& self, Args args, vm::VM&) {
  if (args.size() != 1 && args.size() != 2) return Fail("expected 1 or 2 arguments, got %d", args.size());
  Recv r(self);
  Text t(r.s);
  int64_t n = t.count();
  auto norm = [n](int64_t i) {
    if (i < 0) i = i < -n ? 0 : i + n;
    return std::min(i, n);
  };
  int64_t start = norm(args[0].ToInt());
  int64_t end = args.size() == 2 ? norm(args[1].ToInt()) : n;
  if (start >= end) return str("");
  return str(t.chars(start, end));
}

Result<Value> concat(const Value& self, Args args, vm::VM&) {
  std::string out(Recv(self).s);
  for (const Value& v : args) {
    if (v.type() == Type::String) {
      out += v.Str();
    } else {
      out += v.String();
    }
  }
  return Value::String(std::move(out));
}

Result<Value> localeCompare(const Value& self, Args args, vm::VM&) {
  if (args.empty()) return Fail("expected at least 1 argument, got %d", 0);
  std::string other = args[0].String();
  int c = Recv(self).s.compare(other);
  return Value::Int(c < 0 ? -1 : c > 0 ? 1 : 0);
}

constexpr std::string_view kStringTypeDefs = R"(declare namespace Strings {
    export function sanitize(a: string, dashes?: boolean): string
    export function equalFold(a: string, b: string): boolean
    export function isIdent(value: string): boolean
    export function isAlphanumeric(value: string): boolean
    export function isAlphanumericIdent(value: string): boolean
    export function isNumeric(value: string): boolean
    export function isEmpty(value: string): boolean
    export function isChar(value: string): boolean
    export function isDigit(value: string): boolean
    export function sort(a: string[]): void
    export function repeat(value: string, count: number): string
    export function newReader(a: string): IO.Reader
}

interface StringConstructor {
    (v: any): string
    fromCharCode(code: number): string
}

declare var String: StringConstructor

interface String {
    [n: number]: string
    length: number
    runeCount: number
    runeAt(i: number): string
    replaceRegex(expr: string | RegExp, replace: string | ((s: string) => string)): string
    toLowerCase(): string
    toUpperCase(): string
    toTitle(): string
    toUntitle(): string
    fields(): string[]
    trim(cutset?: string): string
    trimLeft(cutset?: string): string
    trimRight(cutset?: string): string
    trimPrefix(prefix: string): string
    trimSuffix(suffix: string): string
    substring(from: number, to?: number): string
    runeSubstring(from: number, to?: number): string
    take(to: number): string
    startsWith(prefix: string): boolean
    endsWith(prefix: string): boolean
    cut(s: string, start?: number): [string, string]
    indexOfRelative(s: string, start?: number): number
    indexOf(s: string, start?: number): number
    lastIndexOf(s: string, start?: number): number
    rightPad(pad: string, total: number): string
    leftPad(pad: string, total: number): string
    padStart(total: number, pad?: string): string
    padEnd(total: number, pad?: string): string
    charAt(i: number): string
    equalFold(s: string): boolean
    repeat(count: number): string
    at(index: number): string | undefined
    charCodeAt(index: number): number
    codePointAt(index: number): number | undefined
    includes(searchString: string, position?: number): boolean
    slice(start: number, end?: number): string
    concat(...strings: string[]): string
    trimStart(cutset?: string): string
    trimEnd(cutset?: string): string
    localeCompare(compareString: string, locales?: string | string[], options?: Intl.CollatorOptions): number
    match(regexp: string | RegExp): RegExpMatchArray | null
    search(regexp: string | RegExp): number
    replace(searchValue: string | RegExp, replaceValue: string | ((substring: string, ...args: any[]) => string)): string
    replaceAll(searchValue: string | RegExp, replaceValue: string | ((substring: string, ...args: any[]) => string)): string
    splitClean(s: string): string[]
    split(separator: string | RegExp, limit?: number): string[]
    matchAll(regexp: string | RegExp): string[][] | null
}

interface RegExp {
    exec(string: string): RegExpExecArray | null
    test(string: string): boolean
    readonly source: string
    readonly global: boolean
    readonly ignoreCase: boolean
    readonly multiline: boolean
    readonly dotAll: boolean
    readonly unicode: boolean
    readonly sticky: boolean
    readonly flags: string
    lastIndex: number
}

interface RegExpExecArray extends Array<string> {
    index?: number
    input?: string
    0: string
}

interface RegExpMatchArray extends Array<string> {
    index?: number
    input?: string
    0: string
}

interface RegExpConstructor {
    new (pattern: RegExp | string): RegExp
    new (pattern: string, flags?: string): RegExp
    (pattern: RegExp | string): RegExp
    (pattern: string, flags?: string): RegExp
    readonly prototype: RegExp
}

declare var RegExp: RegExpConstructor)";

}  // namespace

CoreTable StringTable() {
  // The pattern rows (replaceRegex, match, search, replace, replaceAll,
  // splitClean, split, matchAll) come from the regular-expression library
  // and take their places, marked below.
  static const NativeFunction plain[] = {
      row("String", toString, -1),
      row("String.fromCharCode", fromCharCode, 1),
      row("Strings.sanitize", sanitize, -1),
      row("String.prototype.runeAt", runeAt, 1),
      row("Strings.equalFold", stringsEqualFold, 2),
      row("Strings.isIdent", textTest<isIdent>, 1),
      row("Strings.isAlphanumeric", textTest<isAlphanumeric>, 1),
      row("Strings.isAlphanumericIdent", textTest<isIdent>, 1),
      row("Strings.isNumeric", isNumeric, 1),
      row("Strings.isEmpty", isEmpty, 1),
      row("Strings.isChar", textTest<isChar>, 1),
      row("Strings.isDigit", textTest<isDigit>, 1),
      row("Strings.sort", stringsSort, 1),
      row("Strings.repeat", stringsRepeat, 2),
      // replaceRegex
      row("String.prototype.toLowerCase", toLowerCase, 0),
      row("String.prototype.toUpperCase", toUpperCase, 0),
      row("String.prototype.toTitle", toTitle, 0),
      row("String.prototype.toUntitle", toUntitle, 0),
      row("String.prototype.fields", fields, 0),
      row("String.prototype.trim", trim, -1),
      row("String.prototype.trimLeft", trimLeft, -1),
      row("String.prototype.trimRight", trimRight, -1),
      row("String.prototype.trimPrefix", trimPrefix, 1),
      row("String.prototype.trimSuffix", trimSuffix, 1),
      row("String.prototype.substring", substring, -1),
      row("String.prototype.runeSubstring", runeSubstring, -1),
      row("String.prototype.take", take, 1),
      row("String.prototype.startsWith", startsWith, 1),
      row("String.prototype.endsWith", endsWith, 1),
      row("String.prototype.cut", cut, -1),
      row("String.prototype.indexOfRelative", indexOfRelative, -1),
      row("String.prototype.indexOf", indexOf, -1),
      row("String.prototype.lastIndexOf", lastIndexOf, -1),
      row("String.prototype.rightPad", rightPad, 2),
      row("String.prototype.leftPad", leftPad, 2),
      row("String.prototype.padStart", padStart, -1, false),
      row("String.prototype.padEnd", padEnd, -1, false),
      row("String.prototype.charAt", charAt, 1),
      row("String.prototype.equalFold", equalFold, 1),
      row("String.prototype.repeat", repeat, 1),
      row("String.prototype.at", at, 1),
      row("String.prototype.charCodeAt", charCodeAt, 1),
      row("String.prototype.codePointAt", codePointAt, 1),
      row("String.prototype.includes", includes, -1),
      row("String.prototype.slice", slice, -1),
      row("String.prototype.concat", concat, -1),
      row("String.prototype.trimStart", trimLeft, -1),
      row("String.prototype.trimEnd", trimRight, -1),
      row("String.prototype.localeCompare", localeCompare, -1),
      // match, search, replace, replaceAll, splitClean, split, matchAll
  };
  static const std::vector<NativeFunction> rows = [] {
    const auto& pattern = PatternRows();
    constexpr size_t kReplaceRegexSlot = 14;  // after Strings.repeat
    std::vector<NativeFunction> all(std::begin(plain), std::begin(plain) + kReplaceRegexSlot);
    all.push_back(pattern.at(0));
    all.insert(all.end(), std::begin(plain) + kReplaceRegexSlot, std::end(plain));
    all.insert(all.end(), pattern.begin() + 1, pattern.end());
    return all;
  }();
  return {rows, kStringTypeDefs};
}

}  // namespace vesk::stdlib
