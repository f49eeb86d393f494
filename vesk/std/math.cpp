// The Math table: constants, rounding (to whole numbers or on the decimal
// text), random numbers, median and deviation, min and max, and the
// standard functions.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "vesk/num/num.h"
#include "vesk/std/tables_regex.h"
#include "vesk/std/validate.h"
#include "vesk/text/numfmt_js.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {
namespace {

using detail::Row;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool isNumber(const Value& v) { return v.type() == Type::Int || v.type() == Type::Float; }

// A float whose integer value fits int64 becomes an int; NaN, the
// infinities and larger magnitudes stay floats (never an out-of-range
// cast).
Value integral(double x) {
  if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) return Value::Int(static_cast<int64_t>(x));
  return Value::Float(x);
}

// A number argument the int validator admitted (bool included).
double numberOf(const Value& v) { return v.type() == Type::Bool ? (v.AsBool() ? 1.0 : 0.0) : v.ToFloat(); }

Result<Value> powFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Float, Type::Float}));
  return Value::Float(std::pow(args[0].ToFloat(), args[1].ToFloat()));
}

Result<Value> absFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Int}));
  return Value::Float(std::fabs(numberOf(args[0])));
}

// floor and ceil: ints come back unchanged, floats are rounded.
template <double (*F)(double)>
bool roundDirect(const Value&, const Value& arg, Value& out) {
  if (arg.type() == Type::Int) {
    out = arg;
    return true;
  }
  if (arg.type() == Type::Float) {
    out = integral(F(arg.AsFloat()));
    return true;
  }
  return false;
}

template <double (*F)(double)>
Result<Value> roundFn(const Value& self, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Int}));
  Value out;
  if (roundDirect<F>(self, args[0], out)) return out;
  return Value::Int(args[0].ToInt());  // a bool
}

double floorOf(double x) { return std::floor(x); }
double ceilOf(double x) { return std::ceil(x); }
double roundOf(double x) { return std::round(x); }  // halves away from zero
double truncOf(double x) { return std::trunc(x); }

template <bool Cut>
Result<Value> roundDecimalFn(const Value&, std::span<Value> args, vm::VM&) {
  if (args.size() != 1 && args.size() != 2) {
    return std::unexpected(errorx::Errorf("expected 1 or 2 params, got %d", static_cast<int64_t>(args.size())));
  }
  if (!isNumber(args[0])) {
    return std::unexpected(errorx::Errorf("expected parameter 1 to be a number, got %s", args[0].TypeName()));
  }
  if (args.size() == 1) {
    if (args[0].type() == Type::Int) return args[0];
    return integral(Cut ? truncOf(args[0].AsFloat()) : roundOf(args[0].AsFloat()));
  }
  if (args[1].type() != Type::Int) {
    return std::unexpected(errorx::Errorf("expected parameter 2 to be int, got %s", args[1].TypeName()));
  }
  return Value::Float(text::RoundDecimal(args[0].ToFloat(), args[1].AsInt(), Cut));
}

Result<Value> randFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Int}));
  int64_t n = args[0].type() == Type::Bool ? (args[0].AsBool() ? 1 : 0) : args[0].ToInt();
  if (n <= 0) return std::unexpected(errorx::Errorf("rand needs a positive bound, got %d", n));
  return Value::Int(num::RandomInt(n));
}

Result<Value> piFn(const Value&, std::span<Value>, vm::VM&) { return Value::Float(std::numbers::pi); }
Result<Value> eFn(const Value&, std::span<Value>, vm::VM&) { return Value::Float(std::numbers::e); }
Result<Value> randomFn(const Value&, std::span<Value>, vm::VM&) { return Value::Float(num::RandomFloat()); }

// The arguments as doubles, each an int or a float.
Result<std::vector<double>> numbers(std::span<Value> args, std::string_view fn) {
  if (args.empty()) return std::unexpected(errorx::Errorf("%s needs at least one number", fn));
  std::vector<double> out;
  out.reserve(args.size());
  for (size_t i = 0; i < args.size(); i++) {
    if (!isNumber(args[i])) {
      return std::unexpected(
          errorx::Errorf("element at %d is not a number: %s", static_cast<int64_t>(i), args[i].TypeName()));
    }
    out.push_back(args[i].ToFloat());
  }
  return out;
}

// The median of a sorted copy (NaN last).
double medianOf(std::vector<double> xs) {
  std::stable_sort(xs.begin(), xs.end(), [](double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  });
  size_t n = xs.size();
  if (n % 2 == 1) return xs[n / 2];
  return (xs[n / 2 - 1] + xs[n / 2]) * 0.5;
}

Result<Value> medianFn(const Value&, std::span<Value> args, vm::VM&) {
  return Value::Float(medianOf(VOK_TRY(numbers(args, "median"))));
}

Result<Value> standardDevFn(const Value&, std::span<Value> args, vm::VM&) {
  auto xs = VOK_TRY(numbers(args, "standardDev"));
  double c = medianOf(xs);
  double sum = 0;
  for (double x : xs) sum += std::pow(x - c, 2);
  return Value::Float(std::sqrt(sum / static_cast<double>(xs.size() - 1)));
}

template <bool Max>
Result<Value> extremeFn(const Value&, std::span<Value> args, vm::VM&) {
  bool have = false;
  double best = 0;
  for (size_t i = 0; i < args.size(); i++) {
    const Value& v = args[i];
    if (v.type() == Type::Null || v.type() == Type::Undefined) continue;
    if (!isNumber(v)) {
      return std::unexpected(
          errorx::Errorf("element at %d is not a number: %s", static_cast<int64_t>(i), v.TypeName()));
    }
    double x = v.ToFloat();
    if (!have) {
      best = x;
      have = true;
    } else if (Max ? x > best : x < best) {
      best = x;
    }
  }
  return have ? Value::Float(best) : Value::Undefined();
}

template <double (*F)(double)>
Result<Value> unaryFn(const Value&, std::span<Value> args, vm::VM&) {
  return Value::Float(F(args[0].ToFloat()));
}

double sinOf(double x) { return std::sin(x); }
double cosOf(double x) { return std::cos(x); }
double tanOf(double x) { return std::tan(x); }
double asinOf(double x) { return std::asin(x); }
double acosOf(double x) { return std::numbers::pi / 2 - std::asin(x); }
double atanOf(double x) { return std::atan(x); }
double sqrtOf(double x) { return std::sqrt(x); }
double logOf(double x) { return std::log(x); }
double expOf(double x) { return std::exp(x); }

Result<Value> atan2Fn(const Value&, std::span<Value> args, vm::VM&) {
  return Value::Float(std::atan2(args[0].ToFloat(), args[1].ToFloat()));
}


}  // namespace

const std::string_view kMathTypeDefs = R"(declare namespace Math {
    function pow(n: number, exp: number): number;
    function abs(n: number): number;
    function floor(n: number): number;
    function ceil(n: number): number;
    function round(n: number, decimals?: number): number;
    function trunc(n: number, decimals?: number): number;
    function rand(n: number): number;
    const PI: number;
    const E: number;
    function random(): number;
    function median(...nums: number[]): number;
    function min(...nums: number[]): number;
    function max(...nums: number[]): number;
    function standardDev(...nums: number[]): number;
    function sin(n: number): number;
    function cos(n: number): number;
    function tan(n: number): number;
    function asin(n: number): number;
    function acos(n: number): number;
    function atan(n: number): number;
    function atan2(y: number, x: number): number;
    function sqrt(n: number): number;
    function log(n: number): number;
    function exp(n: number): number;
})";

const std::vector<NativeFunction>& MathRows() {
  static const std::vector<NativeFunction> rows = {
      Row("Math.pow", powFn, 2),
      Row("Math.abs", absFn, 1),
      Row("Math.floor", roundFn<floorOf>, 1, roundDirect<floorOf>),
      Row("Math.ceil", roundFn<ceilOf>, 1, roundDirect<ceilOf>),
      Row("Math.round", roundDecimalFn<false>, -1),
      Row("Math.trunc", roundDecimalFn<true>, -1),
      Row("Math.rand", randFn, 1),
      Row("->Math.PI", piFn, 0),
      Row("->Math.E", eFn, 0),
      Row("Math.random", randomFn, 0),
      Row("Math.median", medianFn, -1),
      Row("Math.min", extremeFn<false>, -1),
      Row("Math.max", extremeFn<true>, -1),
      Row("Math.standardDev", standardDevFn, -1),
      Row("Math.sin", unaryFn<sinOf>, 1),
      Row("Math.cos", unaryFn<cosOf>, 1),
      Row("Math.tan", unaryFn<tanOf>, 1),
      Row("Math.asin", unaryFn<asinOf>, 1),
      Row("Math.acos", unaryFn<acosOf>, 1),
      Row("Math.atan", unaryFn<atanOf>, 1),
      Row("Math.atan2", atan2Fn, 2),
      Row("Math.sqrt", unaryFn<sqrtOf>, 1),
      Row("Math.log", unaryFn<logOf>, 1),
      Row("Math.exp", unaryFn<expOf>, 1),
      Row("->math.PI", piFn, 0),
      Row("->math.E", eFn, 0),
  };
  return rows;
}

}  // namespace vesk::stdlib
