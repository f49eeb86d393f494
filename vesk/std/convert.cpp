// The conversions table: parseInt, parseFloat, the URI functions and the
// Convert namespace.
#include <algorithm>

#include "vesk/std/tables_regex.h"
#include "vesk/std/validate.h"
#include "vesk/text/base64.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/numfmt_js.h"
#include "vesk/text/unicode.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {
namespace {

using detail::Row;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Value numberValue(const text::JSNumber& n) { return n.isInt ? Value::Int(n.i) : Value::Float(n.f); }

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<Value> encodeURIComponentFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s = args[0].String();
  std::string out;
  out.reserve(s.size() * 3 / 2);
  for (unsigned char c : s) {
    if (isUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return Value::String(std::move(out));
}

Result<Value> decodeURIComponentFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  std::string s = args[0].String();
  // Every escape is checked before anything is decoded.
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) {
      auto bad = errorx::Errorf("invalid URL escape %q", s.substr(i, 3));
      return std::unexpected(errorx::Errorf("decodeURIComponent: %w", bad));
    }
    i += 2;
  }
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%') {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return Value::String(std::move(out));
}

bool numberLike(const Value& v) {
  Type t = v.type();
  return t == Type::Int || t == Type::Float || t == Type::String || t == Type::Rune;
}

Result<Value> parseIntFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgRange(args, {0, 1, 2}));
  if (args.empty()) return Value::Float(kNaN);
  int64_t radix = args.size() == 2 ? args[1].ToInt() : 0;
  if (!numberLike(args[0])) return Value::Float(kNaN);
  return numberValue(text::ParseIntText(args[0].String(), radix));
}

Result<Value> parseFloatFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgRange(args, {1}));
  if (!numberLike(args[0])) return Value::Float(kNaN);
  return Value::Float(text::ParseFloatText(args[0].String()));
}

Result<Value> toByteFn(const Value&, std::span<Value> args, vm::VM&) {
  const Value& v = args[0];
  if (v.type() == Type::String && v.Str().size() == 1) return Value::Int(static_cast<unsigned char>(v.Str()[0]));
  return std::unexpected(errorx::Errorf("can't convert %v to byte", v.TypeName()));
}

Result<Value> toRuneFn(const Value&, std::span<Value> args, vm::VM&) {
  const Value& v = args[0];
  if (v.type() == Type::Int) {
    if (v.AsInt() < 0 || v.AsInt() > 255) return std::unexpected(errorx::Errorf("can't convert %v to rune", v.AsInt()));
    return Value::Rune(static_cast<char32_t>(v.AsInt()));
  }
  if (v.type() == Type::String) {
    if (v.Str().size() != 1) return std::unexpected(errorx::Errorf("can't convert %v to rune", v.Str()));
    return Value::Rune(static_cast<unsigned char>(v.Str()[0]));
  }
  return std::unexpected(errorx::Errorf("can't convert %v to rune", v.TypeName()));
}

// The number text of Convert.toInt and toFloat: spaces cut at both ends,
// then leading zeros of a text of two or more characters.
std::string_view numberBody(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.size() >= 2) {
    while (!s.empty() && s.front() == '0') s.remove_prefix(1);
  }
  return s;
}

Result<Value> toIntFn(const Value&, std::span<Value> args, vm::VM&) {
  const Value& v = args[0];
  switch (v.type()) {
    case Type::Int: return v;
    case Type::Float:
    case Type::Func:
    case Type::Rune: return Value::Int(v.ToInt());
    case Type::String: return Value::Int(VOK_TRY(text::ParseInt(numberBody(v.Str()), 0, 64)));
    default: return std::unexpected(errorx::Errorf("can't convert %v to int", v.TypeName()));
  }
}

Result<Value> toFloatFn(const Value&, std::span<Value> args, vm::VM&) {
  const Value& v = args[0];
  switch (v.type()) {
    case Type::Int: return Value::Float(static_cast<double>(v.AsInt()));
    case Type::Float: return v;
    case Type::String: return Value::Float(VOK_TRY(text::ParseFloat(numberBody(v.Str()), 64)));
    default: return std::unexpected(errorx::Errorf("can't convert %v to float", v.TypeName()));
  }
}

Result<Value> toBoolFn(const Value&, std::span<Value> args, vm::VM&) {
  const Value& v = args[0];
  switch (v.type()) {
    case Type::Null:
    case Type::Undefined: return Value::Bool(false);
    case Type::Bool: return v;
    case Type::Int:
      if (v.AsInt() == 0 || v.AsInt() == 1) return Value::Bool(v.AsInt() == 1);
      return std::unexpected(errorx::Errorf("can't convert %v to bool", v.TypeName()));
    case Type::String: {
      std::string_view s = text::TrimSpace(v.Str());
      if (s == "0" || s == "false") return Value::Bool(false);
      if (s == "1" || s == "true") return Value::Bool(true);
      return std::unexpected(errorx::Errorf("can't convert %v to bool", s));
    }
    default: return std::unexpected(errorx::Errorf("can't convert %v to bool", v.TypeName()));
  }
}

Result<Value> toStringFn(const Value&, std::span<Value> args, vm::VM&) { return Value::String(args[0].String()); }

Result<Value> toBytesFn(const Value&, std::span<Value> args, vm::VM&) {
  const Value& v = args[0];
  if (v.type() == Type::Bytes) return v;
  if (v.type() == Type::String) return Value::Bytes(std::string(v.Str()));
  return std::unexpected(errorx::Errorf("can't convert %v to bytes", v.TypeName()));
}

Result<Value> toSafeStringFn(const Value&, std::span<Value> args, vm::VM&) {
  const Value& v = args[0];
  if (v.type() == Type::Null || v.type() == Type::Undefined) return Value::String("");
  if (v.type() == Type::Bytes) return Value::String(text::base64::RawStdEncoding.EncodeToString(v.String()));
  return Value::String(v.String());
}


}  // namespace

void PrepareConvert() {
  const auto& names = BuiltinFuncs();
  for (const char* name : {"encodeURIComponent", "decodeURIComponent"}) {
    if (std::find(names.begin(), names.end(), name) == names.end()) AddBuiltinFunc(name);
  }
}

const std::string_view kConvertTypeDefs = R"(declare function parseInt(string: string, radix?: number): number;
declare function parseFloat(string: string): number;
declare function encodeURIComponent(text: string): string;
declare function decodeURIComponent(text: string): string;

declare namespace Convert {
    function toInt(v: string | number | Runtime.FunctionInfo): number;
    function toFloat(v: string | number): number;
    function toString(v: any): string;
    function toRune(v: any): string;
    function toBool(v: string | number | boolean): boolean;
    function toBytes(v: string | byte[]): byte[];
    function toSafeString(v: any): string;
})";

const std::vector<NativeFunction>& ConvertRows() {
  static const std::vector<NativeFunction> rows = {
      Row("encodeURIComponent", encodeURIComponentFn, 1),
      Row("decodeURIComponent", decodeURIComponentFn, 1),
      Row("parseInt", parseIntFn, -1),
      Row("parseFloat", parseFloatFn, -1),
      Row("Convert.toByte", toByteFn, 1),
      Row("Convert.toRune", toRuneFn, 1),
      Row("Convert.toInt", toIntFn, 1),
      Row("Convert.toFloat", toFloatFn, 1),
      Row("Convert.toBool", toBoolFn, 1),
      Row("Convert.toString", toStringFn, 1),
      Row("Convert.toBytes", toBytesFn, 1),
      Row("Convert.toSafeString", toSafeStringFn, 1),
  };
  return rows;
}

}  // namespace vesk::stdlib
