// The Number table: constants, the methods of number values, Number() and
// the NaN, finite and integer tests.
#include <cmath>
#include <limits>

#include "vesk/locale/culture.h"
#include "vesk/std/locale.h"
#include "vesk/std/tables_regex.h"
#include "vesk/std/validate.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/numfmt_js.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {
namespace {

using detail::Row;

Result<Value> maxValueFn(const Value&, std::span<Value>, vm::VM&) {
  return Value::Float(std::numeric_limits<double>::max());
}
Result<Value> minValueFn(const Value&, std::span<Value>, vm::VM&) {
  return Value::Float(std::numeric_limits<double>::denorm_min());
}
Result<Value> nanFn(const Value&, std::span<Value>, vm::VM&) {
  return Value::Float(std::numeric_limits<double>::quiet_NaN());
}
Result<Value> negInfFn(const Value&, std::span<Value>, vm::VM&) {
  return Value::Float(-std::numeric_limits<double>::infinity());
}
Result<Value> posInfFn(const Value&, std::span<Value>, vm::VM&) {
  return Value::Float(std::numeric_limits<double>::infinity());
}

// The number text of a receiver through the run's localizer. The machine
// has no localizer hook yet, so the default culture stands in.
// The running machine's localizer formats, else the default one.
Result<std::string> formatNumber(vm::VM& vm, const Value& self, std::string_view format) {
  if (vm.Localizer) return vm.Localizer->Format(vm.Language, format, self, vm.Translations.get());
  if (self.type() == Type::Int) {
    return FormatByDefault(vm, format, locale::FormatValue(static_cast<long long>(self.AsInt())));
  }
  return FormatByDefault(vm, format, locale::FormatValue(self.AsFloat()));
}

Result<Value> formatFn(const Value& self, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  if (self.type() != Type::Int && self.type() != Type::Float) {
    return std::unexpected(errorx::Errorf("expected number, got %s", self.TypeName()));
  }
  return Value::String(VOK_TRY(formatNumber(vm, self, args[0].String())));
}

// The optional int argument of the text forms; has is false when absent.
Result<int64_t> optionalInt(std::span<Value> args, bool& has) {
  VOK_CHECK(ValidateOptionalArgs(args, {Type::Int}));
  has = !args.empty();
  return has ? args[0].ToInt() : 0;
}

Result<Value> toFixedFn(const Value& self, std::span<Value> args, vm::VM&) {
  bool has;
  int64_t digits = VOK_TRY(optionalInt(args, has));
  if (digits < 0 || digits > 100) return std::unexpected(errorx::New("toFixed() digits argument must be between 0 and 100"));
  return Value::String(text::ToFixed(self.ToFloat(), static_cast<int>(digits)));
}

Result<Value> toStringFn(const Value& self, std::span<Value> args, vm::VM&) {
  bool has;
  int64_t radix = VOK_TRY(optionalInt(args, has));
  if (!has) radix = 10;
  if (radix < 2 || radix > 36) return std::unexpected(errorx::New("toString() radix argument must be between 2 and 36"));
  if (self.type() == Type::Int) return Value::String(text::FormatInt(self.AsInt(), static_cast<int>(radix)));
  double x = self.ToFloat();
  if (radix != 10) return std::unexpected(errorx::New("toString() radix argument only supported for integers"));
  return Value::String(text::NumberString(x));
}

Result<Value> toExponentialFn(const Value& self, std::span<Value> args, vm::VM&) {
  bool has;
  int64_t digits = VOK_TRY(optionalInt(args, has));
  if (has && (digits < 0 || digits > 100)) {
    return std::unexpected(errorx::New("toExponential() fractionDigits argument must be between 0 and 100"));
  }
  return Value::String(text::ToExponential(self.ToFloat(), has ? static_cast<int>(digits) : -1));
}

Result<Value> toPrecisionFn(const Value& self, std::span<Value> args, vm::VM&) {
  bool has;
  int64_t p = VOK_TRY(optionalInt(args, has));
  if (has && (p < 1 || p > 100)) {
    return std::unexpected(errorx::New("toPrecision() precision argument must be between 1 and 100"));
  }
  return Value::String(text::ToPrecision(self.ToFloat(), has ? static_cast<int>(p) : 0));
}

Result<Value> valueOfFn(const Value& self, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {}));
  (void)self.ToFloat();  // a receiver that is no number fails
  return self;
}

Result<Value> numberFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgRange(args, {0, 1}));
  if (args.empty()) return Value::Int(0);
  const Value& v = args[0];
  switch (v.type()) {
    case Type::Null: return Value::Int(0);
    case Type::Undefined: return Value::Float(std::numeric_limits<double>::quiet_NaN());
    case Type::Int:
    case Type::Float: return v;
    case Type::Bool: return Value::Int(v.AsBool() ? 1 : 0);
    case Type::String: {
      auto n = text::NumberText(v.Str());
      return n.isInt ? Value::Int(n.i) : Value::Float(n.f);
    }
    default: return Value::Float(std::numeric_limits<double>::quiet_NaN());
  }
}

Result<void> oneArg(std::span<Value> args) {
  if (args.size() == 1) return {};
  return std::unexpected(errorx::Errorf("expected 1 argument, got %d", static_cast<int64_t>(args.size())));
}

Result<Value> isNaNFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(oneArg(args));
  const Value& v = args[0];
  switch (v.type()) {
    case Type::Undefined: return Value::Bool(true);
    case Type::Float: return Value::Bool(std::isnan(v.AsFloat()));
    case Type::String: return Value::Bool(!v.Str().empty() && !text::ReadsAsNumber(v.Str()));
    case Type::Null:
    case Type::Int:
    case Type::Bool: return Value::Bool(false);
    default: return Value::Bool(!text::ReadsAsNumber(v.String()));
  }
}

Result<Value> isFiniteFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(oneArg(args));
  const Value& v = args[0];
  return Value::Bool(v.type() == Type::Int || (v.type() == Type::Float && std::isfinite(v.AsFloat())));
}

Result<Value> isIntegerFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(oneArg(args));
  const Value& v = args[0];
  if (v.type() == Type::Int) return Value::Bool(true);
  if (v.type() != Type::Float) return Value::Bool(false);
  double x = v.AsFloat();
  return Value::Bool(std::isfinite(x) && x == std::trunc(x));
}

Result<Value> numberIsNaNFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(oneArg(args));
  return Value::Bool(args[0].type() == Type::Float && std::isnan(args[0].AsFloat()));
}


}  // namespace

const std::string_view kNumberTypeDefs = R"(interface Number {
    format(v: string): string;
    toFixed(fractionDigits?: number): string;
    toString(radix?: number): string;
    toExponential(fractionDigits?: number): string;
    toPrecision(precision?: number): string;
    valueOf(): number;
}

interface NumberConstructor {
    (value?: any): number;
    readonly MAX_VALUE: number;
    readonly MIN_VALUE: number;
    readonly NaN: number;
    readonly NEGATIVE_INFINITY: number;
    readonly POSITIVE_INFINITY: number;
    isFinite(v: any): boolean;
    isInteger(v: any): boolean;
    isNaN(v: any): boolean;
}

declare var Number: NumberConstructor;

declare function isNaN(v: any): boolean;)";

const std::vector<NativeFunction>& NumberRows() {
  static const std::vector<NativeFunction> rows = {
      Row("->Number.MAX_VALUE", maxValueFn, 0),
      Row("->Number.MIN_VALUE", minValueFn, 0),
      Row("->Number.NaN", nanFn, 0),
      Row("->Number.NEGATIVE_INFINITY", negInfFn, 0),
      Row("->Number.POSITIVE_INFINITY", posInfFn, 0),
      Row("Number.prototype.format", formatFn, 1),
      Row("Number.prototype.toFixed", toFixedFn, -1),
      Row("Number.prototype.toString", toStringFn, -1),
      Row("Number.prototype.toExponential", toExponentialFn, -1),
      Row("Number.prototype.toPrecision", toPrecisionFn, -1),
      Row("Number.prototype.valueOf", valueOfFn, 0),
      Row("Number", numberFn, -1),
      Row("isNaN", isNaNFn, 1),
      Row("Number.isFinite", isFiniteFn, 1),
      Row("Number.isInteger", isIntegerFn, 1),
      Row("Number.isNaN", numberIsNaNFn, 1),
  };
  return rows;
}

}  // namespace vesk::stdlib
