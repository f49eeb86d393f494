// Exact decimals on SQLite: comparisons, IN and BETWEEN. A literal with more
// places than the decimal it meets is never rounded into it: it becomes the
// bound that keeps the comparison exact, or a test that cannot match, so
// the scaled SQL selects exactly the rows the unscaled SQL would.
#include <charconv>

#include "pkg/sqx/decimal.h"
#include "pkg/sqx/writer_internal.h"
#include "vesk/text/gofmt.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;

using vesk::Result;

namespace {

Type mirrorComparison(Type op) {
  switch (op) {
    case Type::LSS: return Type::GTR;
    case Type::GTR: return Type::LSS;
    case Type::LEQ: return Type::GEQ;
    case Type::GEQ: return Type::LEQ;
    default: return op;
  }
}

std::string_view comparisonText(Type op) {
  switch (op) {
    case Type::EQL: return " = ";
    case Type::LSS: return " < ";
    case Type::GTR: return " > ";
    case Type::NEQ: return " != ";
    case Type::LEQ: return " <= ";
    case Type::GEQ: return " >= ";
    default: return " ";
  }
}

// The bounds of a loose expression that are not exact at the scale.
Result<std::optional<decBounds>> offScaleLoose(const Expr* e, decKind k, int scale) {
  if (k.cls != decKind::Loose) return std::optional<decBounds>{};
  auto b = looseBounds(e, scale);
  if (!b) return b;
  if (*b && !(*b)->exact()) return b;
  return std::optional<decBounds>{};
}

Result<bool> sameLooseValue(const Expr* a, const Expr* b) {
  auto da = looseDecimal(a);
  if (!da) return std::unexpected(da.error());
  auto db = looseDecimal(b);
  if (!db) return std::unexpected(db.error());
  if (!*da || !*db) return false;
  return (*da)->negative == (*db)->negative && (*da)->mantissa == (*db)->mantissa && (*da)->exponent == (*db)->exponent;
}

}  // namespace

Err Writer::writeLooseInteger(const Expr* e, int64_t n) {
  e = looseLeaf(e);
  if (AsPtr<const ParameterExpr>(e)) return writeBoundValue(Value(n));
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
  return {};
}

Err Writer::writeNoMatch(const Expr* e, decKind k, decTarget target, bool negated) {
  out_ += '(';
  if (auto err = writeConverted(e, k, target)) return err;
  out_ += negated ? ") * 0 = 0" : ") * 0 = 1";
  return {};
}

Err Writer::writeDecimalComparison(const BinaryExpr& b, decKind kl, decKind kr, decTarget target) {
  const Expr* left = b.Left.get();
  const Expr* right = b.Right.get();
  const bool looseLeft = kl.cls == decKind::Loose;
  const bool looseRight = !looseLeft && kr.cls == decKind::Loose;
  std::optional<decBounds> bounds;
  Type eff = b.Operator;
  if (looseLeft || looseRight) {
    if (looseLeft) eff = mirrorComparison(b.Operator);
    readsLoose(looseLeft ? left : right);
    auto lb = looseBounds(looseLeft ? left : right, target.scale);
    if (!lb) return lb.error();
    bounds = *lb;
  }
  const std::string_view op = comparisonText(b.Operator);
  if (!bounds) {
    if (auto err = writeConverted(left, kl, target)) return err;
    out_ += op;
    return writeConverted(right, kr, target);
  }
  if ((eff == Type::EQL || eff == Type::NEQ) && !bounds->exact()) {
    return looseLeft ? writeNoMatch(right, kr, target, eff == Type::NEQ)
                     : writeNoMatch(left, kl, target, eff == Type::NEQ);
  }
  const int64_t n = (eff == Type::LSS || eff == Type::GEQ) ? bounds->ceiling : bounds->floor;
  if (looseLeft) {
    if (auto err = writeLooseInteger(left, n)) return err;
    out_ += op;
    return writeConverted(right, kr, target);
  }
  if (auto err = writeConverted(left, kl, target)) return err;
  out_ += op;
  return writeLooseInteger(right, n);
}

Result<bool> Writer::writeDecimalIn(const BinaryExpr& b) {
  auto* in = AsPtr<const InExpr>(b.Right.get());
  if (!in) return std::unexpected(errorx::New("invalid IN expression"));
  auto kl = kindHere(b.Left.get());
  if (!kl) return std::unexpected(kl.error());
  std::vector<decKind> kinds;
  kinds.reserve(in->Values.size() + 1);
  kinds.push_back(*kl);
  for (const auto& v : in->Values) {
    auto k = kindHere(v.get());
    if (!k) return std::unexpected(k.error());
    kinds.push_back(*k);
  }
  const decKind common = combineKinds(kinds);
  if (!common.isDecimal()) return false;
  const decTarget target{decTarget::Scaled, common.scale};
  const bool negated = b.Operator == Type::NOTIN;
  auto done = [](Err err) -> Result<bool> {
    if (err) return std::unexpected(err);
    return true;
  };
  if (in->Values.size() == 1) {
    if (auto* p = AsPtr<const ParameterExpr>(in->Values[0].get())) {
      return done(writeDecimalInParameter(b, *kl, *p, target));
    }
  }
  if (kl->cls == decKind::Loose) readsLoose(b.Left.get());
  auto off = offScaleLoose(b.Left.get(), *kl, target.scale);
  if (!off) return std::unexpected(off.error());

  struct inValue {
    const Expr* expr;
    decKind kind;
    std::optional<decBounds> integer;
  };
  std::vector<inValue> kept;
  kept.reserve(in->Values.size());
  for (size_t i = 0; i < in->Values.size(); i++) {
    const Expr* e = in->Values[i].get();
    const decKind k = kinds[i + 1];
    if (k.cls != decKind::Loose) {
      kept.push_back({e, k, std::nullopt});
      continue;
    }
    readsLoose(e);
    auto bounds = looseBounds(e, target.scale);
    if (!bounds) return std::unexpected(bounds.error());
    if (*off) {
      if (!*bounds) {
        kept.push_back({e, k, std::nullopt});
        continue;
      }
      readsLoose(b.Left.get());
      readsLoose(e);
      auto same = sameLooseValue(b.Left.get(), e);
      if (!same) return std::unexpected(same.error());
      if (*same) {
        out_ += negated ? "0" : "1";
        return true;
      }
      continue;
    }
    if (*bounds && !(*bounds)->exact()) continue;  // cannot equal any value at the scale
    kept.push_back({e, k, *bounds});
  }
  if (kept.empty()) return done(writeNoMatch(b.Left.get(), *kl, target, negated));
  if (*off) {
    if (auto err = writeHalfway(b.Left.get(), **off)) return std::unexpected(err);
  } else if (auto err = writeConverted(b.Left.get(), *kl, target)) {
    return std::unexpected(err);
  }
  out_ += negated ? " NOT IN (" : " IN (";
  for (size_t i = 0; i < kept.size(); i++) {
    if (i) out_ += ", ";
    const inValue& v = kept[i];
    if (v.integer) {
      if (auto err = writeLooseInteger(v.expr, v.integer->floor)) return std::unexpected(err);
      continue;
    }
    if (auto* sub = AsPtr<const SelectQuery>(v.expr); sub && !(v.kind.isDecimal() && v.kind.scale == target.scale)) {
      const std::vector<decTarget> one{target};
      if (auto err = writeSelectProjected(*sub, false, &one)) return std::unexpected(err);
      continue;
    }
    if (auto err = writeConverted(v.expr, v.kind, target)) return std::unexpected(err);
  }
  out_ += ')';
  return true;
}

Err Writer::writeDecimalInParameter(const BinaryExpr& b, decKind kl, const ParameterExpr& p, decTarget target) {
  readsContent();
  auto values = inParameterValues(p);
  if (!values) return values.error();
  ValueList kept;
  kept.reserve(values->size());
  for (const auto& v : *values) {
    auto bounds = scaledBounds(v, target.scale);
    if (!bounds) return errorx::Wrap(bounds.error(), "a bound IN value meets an exact decimal");
    if (!*bounds) {
      kept.emplace_back(nullptr);
    } else if ((*bounds)->exact()) {
      kept.emplace_back((*bounds)->floor);
    }
  }
  const bool negated = b.Operator == Type::NOTIN;
  if (kept.empty()) return writeNoMatch(b.Left.get(), kl, target, negated);
  if (auto err = writeConverted(b.Left.get(), kl, target)) return err;
  out_ += negated ? " NOT IN " : " IN ";
  return writeInValues(kept);
}

Err Writer::writeHalfway(const Expr* left, const decBounds& bounds) {
  constexpr int64_t kLimit = int64_t{1} << 52;
  if (bounds.floor < -kLimit || bounds.floor > kLimit - 1) {
    return errorx::Errorf("exact decimals: %d and a fraction is too large to compare", bounds.floor);
  }
  // Exact in a double: |floor| is below 2^52, so floor + 0.5 needs 53 bits.
  const double half = static_cast<double>(bounds.floor) + 0.5;
  if (looseIsBound(left)) return writeBoundValue(Value(half));
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, half, std::chars_format::fixed);
  out_.append(buf, r.ptr);
  return {};
}

Result<bool> Writer::writeDecimalBetween(const BinaryExpr& b) {
  auto* between = AsPtr<const BetweenExpr>(b.Right.get());
  if (!between) return std::unexpected(errorx::New("invalid BETWEEN expression"));
  auto kl = kindHere(b.Left.get());
  if (!kl) return std::unexpected(kl.error());
  auto klo = kindHere(between->LExpr.get());
  if (!klo) return std::unexpected(klo.error());
  auto khi = kindHere(between->RExpr.get());
  if (!khi) return std::unexpected(khi.error());
  const decKind all[3] = {*kl, *klo, *khi};
  const decKind common = combineKinds(all, 3);
  if (!common.isDecimal()) return false;
  const decTarget target{decTarget::Scaled, common.scale};
  if (kl->cls == decKind::Loose) {
    readsLoose(b.Left.get());
    auto bounds = looseBounds(b.Left.get(), target.scale);
    if (!bounds) return std::unexpected(bounds.error());
    if (*bounds && !(*bounds)->exact()) {
      // Each side compared at its own scale.
      BinaryExpr lower(between->LExpr, b.Left, Type::LEQ);
      BinaryExpr upper(b.Left, between->RExpr, Type::LEQ);
      out_ += '(';
      if (auto err = writeBinaryExpr(lower)) return std::unexpected(err);
      out_ += " AND ";
      if (auto err = writeBinaryExpr(upper)) return std::unexpected(err);
      out_ += ')';
      return true;
    }
  }
  if (auto err = writeConverted(b.Left.get(), *kl, target)) return std::unexpected(err);
  out_ += " BETWEEN ";
  if (auto err = writeBetweenBound(between->LExpr.get(), *klo, target, true)) return std::unexpected(err);
  out_ += " AND ";
  if (auto err = writeBetweenBound(between->RExpr.get(), *khi, target, false)) return std::unexpected(err);
  return true;
}

Err Writer::writeBetweenBound(const Expr* e, decKind k, decTarget target, bool lower) {
  if (k.cls == decKind::Loose) {
    readsLoose(e);
    auto bounds = looseBounds(e, target.scale);
    if (!bounds) return bounds.error();
    if (*bounds) return writeLooseInteger(e, lower ? (*bounds)->ceiling : (*bounds)->floor);
  }
  return writeConverted(e, k, target);
}

}  // namespace pkg::sqx
