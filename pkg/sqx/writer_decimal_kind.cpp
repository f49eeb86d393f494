// Exact decimals on SQLite: the kind of every expression (plain, an exact
// decimal at a scale, or loose), following the values as SQLite computes
// them after the rewriting, and the values of literals and bound parameters.
#include "pkg/sqx/decimal.h"
#include "pkg/sqx/writer_internal.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;

using vesk::Result;

namespace {

[[gnu::cold]] Err notLiteral(const Expr* e) {
  if (!e) return errorx::Errorf("exact decimals: %T is not a literal", vesk::text::Arg());
  return errorx::Errorf("exact decimals: %T is not a literal", TypeArg(e->kind()));
}

constexpr decKind kLoose{decKind::Loose, 0};

decKind capped(int scale) { return decKind{decKind::Decimal, scale > kMaxDecimalScale ? kMaxDecimalScale : scale}; }

}  // namespace

const Expr* unparen(const Expr* e) {
  while (auto* p = AsPtr<const ParenExpr>(e)) e = p->X.get();
  return e;
}

const Expr* looseLeaf(const Expr* e, bool* negated) {
  bool neg = false;
  for (;;) {
    if (auto* p = AsPtr<const ParenExpr>(e)) {
      e = p->X.get();
    } else if (auto* u = AsPtr<const UnaryExpr>(e); u && (u->Operator == Type::SUB || u->Operator == Type::ADD)) {
      if (u->Operator == Type::SUB) neg = !neg;
      e = u->Operand.get();
    } else {
      break;
    }
  }
  if (negated) *negated = neg;
  return e;
}

bool looseIsBound(const Expr* e) { return AsPtr<const ParameterExpr>(looseLeaf(e)) != nullptr; }

Result<std::optional<Value>> looseValue(const Expr* e) {
  e = looseLeaf(e);
  if (auto* c = AsPtr<const ConstantExpr>(e)) {
    if (c->Kind == Type::NULL_) return std::optional<Value>{};
    return std::optional<Value>(Value(c->Value));
  }
  if (auto* p = AsPtr<const ParameterExpr>(e)) {
    if (p->Value.IsNull()) return std::optional<Value>{};
    return std::optional<Value>(p->Value);
  }
  return std::unexpected(notLiteral(e));
}

Result<std::optional<decimal>> looseDecimal(const Expr* e) {
  bool flip = false;
  e = looseLeaf(e, &flip);
  auto v = looseValue(e);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<decimal>{};
  auto text = decimalText(**v);
  if (!text) return std::unexpected(text.error());
  auto d = parseDecimal(*text);
  if (!d) return std::unexpected(d.error());
  if (flip && !d->isZero()) d->negative = !d->negative;
  return std::optional<decimal>(std::move(*d));
}

// The sign is folded into the decimal before rounding, so a negated bound
// never overflows (-(-2^63)) and the floor and ceiling swap by themselves.
Result<std::optional<decBounds>> looseBounds(const Expr* e, int scale) {
  bool flip = false;
  e = looseLeaf(e, &flip);
  auto bounds = [&](const Value& v) -> Result<decBounds> {
    auto text = VOK_TRY(decimalText(v));
    auto d = VOK_TRY(parseDecimal(text));
    if (flip && !d.isZero()) d.negative = !d.negative;
    auto lo = VOK_TRY(d.scaled(scale, rounding::floor));
    auto hi = VOK_TRY(d.scaled(scale, rounding::ceiling));
    return decBounds{lo, hi};
  };
  if (auto* c = AsPtr<const ConstantExpr>(e)) {
    if (c->Kind == Type::NULL_) return std::optional<decBounds>{};
    auto b = bounds(Value(c->Value));
    if (!b) return std::unexpected(errorx::Errorf("the literal %s meets an exact decimal: %w", c->Value, b.error()));
    return std::optional<decBounds>(*b);
  }
  if (auto* p = AsPtr<const ParameterExpr>(e)) {
    if (p->Value.IsNull()) return std::optional<decBounds>{};
    auto b = bounds(p->Value);
    if (!b) return std::unexpected(errorx::Wrap(b.error(), "a bound value meets an exact decimal"));
    return std::optional<decBounds>(*b);
  }
  return std::unexpected(notLiteral(e));
}

Result<int> roundPlaces(const CallExpr& c) {
  if (c.Args.size() == 1) return 0;
  if (c.Args.size() != 2) {
    return std::unexpected(errorx::Errorf("ROUND takes one or two arguments, got %d", static_cast<int64_t>(c.Args.size())));
  }
  auto* k = AsPtr<const ConstantExpr>(c.Args[1].get());
  if (!k || k->Kind != Type::INT) {
    return std::unexpected(errorx::New("ROUND of an exact decimal takes a constant, non-negative number of places"));
  }
  auto n = vesk::text::Atoi(k->Value);
  if (!n) return std::unexpected(errorx::Errorf("ROUND places %q: %w", k->Value, n.error()));
  if (*n < 0) return std::unexpected(errorx::New("ROUND of an exact decimal takes a constant, non-negative number of places"));
  // Any count above the largest scale acts alike.
  return *n > kMaxPow10 ? kMaxPow10 + 1 : static_cast<int>(*n);
}

Result<decKind> Writer::kindOf(const Expr* e, decScope* scope) {
  DepthGuard depth(depth_);
  if (depth.tooDeep()) return std::unexpected(errTooDeep());
  if (!e) return decKind{};
  switch (e->kind()) {
    case NodeKind::SelectExpr: return kindOf(static_cast<const SelectExpr&>(*e).Expr.get(), scope);
    case NodeKind::ParenExpr: return kindOf(static_cast<const ParenExpr&>(*e).X.get(), scope);
    case NodeKind::WindowFuncExpr: return kindOf(static_cast<const WindowFuncExpr&>(*e).Expr.get(), scope);
    case NodeKind::ColumnNameExpr:
      return resolveColumn(static_cast<const ColumnNameExpr&>(*e), scope, nullptr, nullptr, nullptr);
    case NodeKind::ValuesExpr: {
      const auto& v = static_cast<const ValuesExpr&>(*e);
      for (decScope* s = scope; s; s = s->parent) {
        decSource* t = s->targetSource();
        if (!t) continue;
        if (!v.Column) return decKind{};
        for (const auto& c : t->columns) {
          if (EqualFoldASCII(c.name, v.Column->Name)) return c.kind;
        }
        return decKind{};
      }
      return decKind{};
    }
    case NodeKind::SelectQuery: {
      auto cols = selectColumns(static_cast<const SelectQuery&>(*e), scope);
      if (!cols) return std::unexpected(cols.error());
      return (*cols)->empty() ? decKind{} : (*cols)->front().kind;
    }
    case NodeKind::BinaryExpr: return binaryKind(static_cast<const BinaryExpr&>(*e), scope);
    case NodeKind::UnaryExpr: {
      const auto& u = static_cast<const UnaryExpr&>(*e);
      if (u.Operator == Type::ADD || u.Operator == Type::SUB) return kindOf(u.Operand.get(), scope);
      return decKind{};
    }
    case NodeKind::CaseExpr: {
      const auto& c = static_cast<const CaseExpr&>(*e);
      decKind out;
      for (const auto& w : c.WhenExprs) {
        if (!w) continue;
        auto k = kindOf(w->Then.get(), scope);
        if (!k) return k;
        out = combineKinds(out, *k);
      }
      auto k = kindOf(c.Else.get(), scope);
      if (!k) return k;
      return combineKinds(out, *k);
    }
    case NodeKind::CallExpr: return callKind(static_cast<const CallExpr&>(*e), scope);
    case NodeKind::ConstantExpr: {
      switch (static_cast<const ConstantExpr&>(*e).Kind) {
        case Type::NULL_:
        case Type::INT:
        case Type::FLOAT:
        case Type::STRING: return kLoose;
        default: return decKind{};
      }
    }
    case NodeKind::ParameterExpr: {
      ValueKind vk = static_cast<const ParameterExpr&>(*e).Value.kind();
      if (vk == ValueKind::Bool || vk == ValueKind::Time) return decKind{};
      return kLoose;
    }
    default: return decKind{};
  }
}

Result<decKind> Writer::binaryKind(const BinaryExpr& b, decScope* scope) {
  switch (b.Operator) {
    case Type::ADD:
    case Type::SUB:
    case Type::MUL:
    case Type::DIV:
    case Type::MOD: break;
    default: return decKind{};
  }
  auto kl = kindOf(b.Left.get(), scope);
  if (!kl) return kl;
  auto kr = kindOf(b.Right.get(), scope);
  if (!kr) return kr;
  if (!kl->isDecimal() && !kr->isDecimal()) return decKind{};
  if (b.Operator == Type::MUL) {
    auto c = operandScale(b.Left.get(), *kl);
    if (!c) return std::unexpected(c.error());
    auto d = operandScale(b.Right.get(), *kr);
    if (!d) return std::unexpected(d.error());
    return capped(*c + *d);
  }
  if (b.Operator == Type::DIV) {
    auto c = operandScale(b.Left.get(), *kl);
    if (!c) return std::unexpected(c.error());
    return capped(*c + 4);
  }
  return combineKinds(*kl, *kr);
}

Result<int> Writer::operandScale(const Expr* e, decKind k) {
  switch (k.cls) {
    case decKind::Decimal: return k.scale;
    case decKind::Plain: return kMaxDecimalScale;
    case decKind::Loose: break;
  }
  readsLoose(e);
  auto v = looseValue(e);
  if (!v) return std::unexpected(v.error());
  if (!*v) return 0;
  return NaturalScale(**v);
}

Result<decKind> Writer::callKind(const CallExpr& c, decScope* scope) {
  std::string name = c.Name;
  for (char& ch : name) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  std::vector<decKind> kinds;
  kinds.reserve(c.Args.size());
  for (const auto& a : c.Args) {
    auto k = kindOf(a.get(), scope);
    if (!k) return k;
    kinds.push_back(*k);
  }
  const size_t n = kinds.size();
  if (name == "IF") return n == 3 ? combineKinds(kinds[1], kinds[2]) : decKind{};
  if (name == "AVG") return n == 1 && kinds[0].isDecimal() ? capped(kinds[0].scale + 4) : decKind{};
  if (name == "SUM" || name == "ABS") return n == 1 && kinds[0].isDecimal() ? kinds[0] : decKind{};
  if (name == "MOD" || name == "MAX" || name == "MIN" || name == "LEAST" || name == "GREATEST" || name == "COALESCE" ||
      name == "IFNULL" || name == "NULLIF") {
    return combineKinds(kinds);
  }
  if (name == "ROUND") {
    if (n < 1 || !kinds[0].isDecimal()) return decKind{};
    auto places = roundPlaces(c);
    if (!places) return std::unexpected(places.error());
    return decKind{decKind::Decimal, std::min(kinds[0].scale, *places)};
  }
  return decKind{};
}

}  // namespace pkg::sqx
