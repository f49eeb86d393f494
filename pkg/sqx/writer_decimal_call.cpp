// Exact decimals on SQLite: function calls over exact decimals. Aggregates
// and comparisons get their arguments at one scale, AVG is an exact quotient,
// rounding acts on the scaled integer, and text or real-number functions get
// the decimal's value rather than its stored integer.
#include <array>

#include "pkg/sqx/decimal.h"
#include "pkg/sqx/writer_internal.h"
#include "vesk/text/gofmt.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;

using vesk::Result;

namespace {

constexpr std::array<std::string_view, 20> kTextFuncs = {
    "CONCAT", "CONCAT_WS", "LOWER",     "UPPER",   "TRIM",      "LTRIM", "RTRIM", "LENGTH", "CHAR_LENGTH", "CHARACTER_LENGTH",
    "SUBSTR", "SUBSTRING", "REPLACE",   "LEFT",    "RIGHT",     "LPAD",  "RPAD",  "LOCATE", "INSTR",       "REVERSE",
};
constexpr std::array<std::string_view, 4> kRealFuncs = {"POW", "POWER", "SQRT", "SIGN"};

template <size_t N>
bool among(const std::array<std::string_view, N>& set, std::string_view name) {
  for (std::string_view s : set) {
    if (s == name) return true;
  }
  return false;
}

[[gnu::cold]] Err oneArgument(std::string_view name, size_t n) {
  return errorx::Errorf("%s takes one argument, got %d", name, static_cast<int64_t>(n));
}

}  // namespace

Result<bool> Writer::writeDecimalFuncCall(const CallExpr& c, std::string_view name) {
  std::vector<decKind> kinds;
  kinds.reserve(c.Args.size());
  bool any = false;
  for (const auto& a : c.Args) {
    auto k = kindHere(a.get());
    if (!k) return std::unexpected(k.error());
    any = any || k->isDecimal();
    kinds.push_back(*k);
  }
  if (!any) return false;
  const size_t n = c.Args.size();
  auto done = [](Err err) -> Result<bool> {
    if (err) return std::unexpected(err);
    return true;
  };
  if (name == "IF") {
    if (n != 3) return std::unexpected(errorx::Errorf("IF takes three arguments, got %d", static_cast<int64_t>(n)));
    return done(writeAlignedCall("IIF", c.Args, kinds, 1));
  }
  if (name == "ABS" || name == "SUM") {
    if (n != 1) return std::unexpected(oneArgument(name, n));
    return false;
  }
  if (name == "MAX" || name == "MIN") {
    if (n == 1) return false;
    return done(writeAlignedCall(name, c.Args, kinds, 0));
  }
  if (name == "AVG") return done(writeDecimalAverage(c, kinds[0]));
  if (name == "MOD") {
    if (n != 2) return std::unexpected(errorx::Errorf("MOD takes two arguments, got %d", static_cast<int64_t>(n)));
    const decTarget t{decTarget::Scaled, combineKinds(kinds).scale};
    out_ += '(';
    if (auto err = writeConverted(c.Args[0].get(), kinds[0], t)) return std::unexpected(err);
    out_ += " % ";
    if (auto err = writeConverted(c.Args[1].get(), kinds[1], t)) return std::unexpected(err);
    out_ += ')';
    return true;
  }
  if (name == "CEIL" || name == "CEILING" || name == "FLOOR") {
    if (n != 1) return std::unexpected(oneArgument(name, n));
    const rounding r = name == "FLOOR" ? rounding::floor : rounding::ceiling;
    if (auto* b = AsPtr<const BinaryExpr>(unparen(c.Args[0].get()))) {
      auto wrote = writeDecimalProductToward(*b, 0, r);
      if (!wrote) return wrote;
      if (*wrote) return true;
    }
    return done(writeDecimalFunc(r == rounding::floor ? "vok_decimal_floor" : "vok_decimal_ceil", c.Args[0].get(),
                                 {kinds[0].scale}));
  }
  if (name == "LEAST" || name == "GREATEST" || name == "COALESCE" || name == "IFNULL" || name == "NULLIF") {
    return done(writeAlignedCall(name, c.Args, kinds, 0));
  }
  if (name == "ROUND") return done(writeDecimalRound(c, kinds[0]));
  const bool text = among(kTextFuncs, name);
  if (text || among(kRealFuncs, name)) {
    const decTarget t{text ? decTarget::Text : decTarget::Real, 0};
    out_ += name;
    out_ += '(';
    for (size_t i = 0; i < n; i++) {
      if (i) out_ += ", ";
      if (auto err = writeConverted(c.Args[i].get(), kinds[i], t)) return std::unexpected(err);
    }
    out_ += ')';
    return true;
  }
  return std::unexpected(errorx::Errorf("exact decimals: %s does not take a decimal on SQLite", name));
}

Err Writer::writeAlignedCall(std::string_view name, const std::vector<ExprPtr>& args, const std::vector<decKind>& kinds,
                             size_t n) {
  const decKind common = n < kinds.size() ? combineKinds(kinds.data() + n, kinds.size() - n) : decKind{};
  out_ += name;
  out_ += '(';
  for (size_t i = 0; i < args.size(); i++) {
    if (i) out_ += ", ";
    if (i >= n && common.isDecimal()) {
      if (auto err = writeConverted(args[i].get(), kinds[i], {decTarget::Scaled, common.scale})) return err;
    } else if (auto err = writeExpr(args[i])) {
      return err;
    }
  }
  out_ += ')';
  return {};
}

Err Writer::writeDecimalAverage(const CallExpr& c, decKind k) {
  if (c.Args.size() != 1) return errorx::Errorf("AVG takes one argument, got %d", static_cast<int64_t>(c.Args.size()));
  const int target = std::min(k.scale + 4, kMaxDecimalScale);
  out_ += "vok_decimal_div(SUM(";
  if (auto err = writeExpr(c.Args[0])) return err;
  out_ += "), COUNT(";
  if (auto err = writeExpr(c.Args[0])) return err;
  out_ += "), ";
  out_ += std::to_string(target - k.scale);
  out_ += ')';
  return {};
}

Err Writer::writeDecimalRound(const CallExpr& c, decKind k) {
  if (!k.isDecimal()) return errorx::New("exact decimals: ROUND takes the decimal as its first argument");
  auto places = roundPlaces(c);
  if (!places) return places.error();
  const int s = k.scale;
  if (*places >= s) {
    // Nothing to round; the call's own parentheses still group an operator.
    if (AsPtr<const BinaryExpr>(c.Args[0].get())) {
      out_ += '(';
      if (auto err = writeExpr(c.Args[0])) return err;
      out_ += ')';
      return {};
    }
    return writeExpr(c.Args[0]);
  }
  if (auto* b = AsPtr<const BinaryExpr>(unparen(c.Args[0].get()))) {
    auto wrote = writeDecimalProductToward(*b, *places, rounding::half);
    if (!wrote) return wrote.error();
    if (*wrote) return {};
  }
  return writeDecimalFunc("vok_decimal_rescale", c.Args[0].get(), {s, *places});
}

}  // namespace pkg::sqx
