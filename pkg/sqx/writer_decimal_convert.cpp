// Exact decimals on SQLite: converting an expression to the form its place
// needs (a scaled integer at a scale, a real number, text), and the binary
// operators other than comparisons: sums aligned to one scale, products and
// quotients through the exact SQL functions, LIKE on the decimal's text.
#include <charconv>

#include "pkg/sqx/decimal.h"
#include "pkg/sqx/writer_internal.h"
#include "vesk/text/gofmt.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;

using vesk::Result;

namespace {

void appendInt64(std::string& out, int64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

bool isProduct(const Expr* e) {
  auto* b = AsPtr<const BinaryExpr>(e);
  return b && (b->Operator == Type::MUL || b->Operator == Type::DIV);
}

std::string_view roundingText(rounding r) {
  switch (r) {
    case rounding::floor: return "floor";
    case rounding::ceiling: return "ceil";
    case rounding::half: break;
  }
  return {};
}

}  // namespace

Err Writer::writeAs(const Expr* e, decTarget target) {
  if (target.mode == decTarget::None || !decimalMode()) return writeExpr(e);
  auto k = kindHere(e);
  if (!k) return k.error();
  return writeConverted(e, *k, target);
}

Err Writer::writeConverted(const Expr* e, decKind k, decTarget target) {
  switch (target.mode) {
    case decTarget::None: return writeExpr(e);
    case decTarget::Scaled: {
      const int t = target.scale;
      switch (k.cls) {
        case decKind::Decimal:
          if (k.scale == t) return writeExpr(e);
          if (t < k.scale && isProduct(e)) {
            auto wrote = writeDecimalProductToward(static_cast<const BinaryExpr&>(*e), t, rounding::half);
            if (!wrote) return wrote.error();
            return {};
          }
          return writeDecimalFunc("vok_decimal_rescale", e, {k.scale, t});
        case decKind::Loose: return writeLooseAt(e, t);
        case decKind::Plain: {
          auto* c = AsPtr<const ConstantExpr>(e);
          if (c && c->Kind == Type::DEFAULT) return writeExpr(e);
          return writeDecimalFunc("vok_decimal_from", e, {t});
        }
      }
      return {};
    }
    case decTarget::Real: {
      if (!k.isDecimal()) return writeExpr(e);
      auto p = Pow10(k.scale);
      if (!p) return p.error();
      out_ += '(';
      if (auto err = writeExpr(e)) return err;
      out_ += ") / ";
      appendInt64(out_, *p);
      out_ += ".0";
      return {};
    }
    case decTarget::Text:
      if (!k.isDecimal()) return writeExpr(e);
      return writeDecimalFunc("vok_decimal_text", e, {k.scale});
  }
  return writeExpr(e);
}

Err Writer::writeDecimalFunc(std::string_view name, const Expr* e, std::initializer_list<int64_t> ints) {
  out_ += name;
  out_ += '(';
  if (auto err = writeExpr(e)) return err;
  for (int64_t n : ints) {
    out_ += ", ";
    appendInt64(out_, n);
  }
  out_ += ')';
  return {};
}

Err Writer::writeLooseAt(const Expr* e, int scale) {
  DepthGuard depth(depth_);
  if (depth.tooDeep()) return errTooDeep();
  if (!e) return errorx::Errorf("exact decimals: %T is not a literal", vesk::text::Arg());
  switch (e->kind()) {
    case NodeKind::ParenExpr: {
      out_ += '(';
      if (auto err = writeLooseAt(static_cast<const ParenExpr&>(*e).X.get(), scale)) return err;
      out_ += ')';
      return {};
    }
    case NodeKind::ConstantExpr: {
      const auto& c = static_cast<const ConstantExpr&>(*e);
      if (c.Kind == Type::NULL_) {
        out_ += "null";
        return {};
      }
      auto n = ScaleDecimal(Value(c.Value), scale);
      if (!n) return errorx::Errorf("the literal %s meets an exact decimal: %w", c.Value, n.error());
      if (*n < 0) out_ += '(';
      appendInt64(out_, *n);
      if (*n < 0) out_ += ')';
      return {};
    }
    case NodeKind::UnaryExpr: {
      const auto& u = static_cast<const UnaryExpr&>(*e);
      if (u.Operator == Type::SUB) {
        // The negated value must fit too: SQLite would turn -(-2^63) into a
        // real number.
        readsLoose(e);
        auto d = looseDecimal(e);
        if (d && *d) {
          if (auto n = (*d)->scaled(scale, rounding::half); !n) {
            if (auto* c = AsPtr<const ConstantExpr>(looseLeaf(e))) {
              return errorx::Errorf("the literal %s meets an exact decimal: %w", c->Value, n.error());
            }
            return errorx::Wrap(n.error(), "a bound value meets an exact decimal");
          }
        }
        out_ += '-';
      } else if (u.Operator != Type::ADD) {
        break;
      }
      return writeLooseAt(u.Operand.get(), scale);
    }
    case NodeKind::ParameterExpr: {
      const auto& p = static_cast<const ParameterExpr&>(*e);
      if (p.Value.IsNull()) return writeParameterExpr(p);
      readsContent();
      auto n = ScaleDecimal(p.Value, scale);
      if (!n) return errorx::Wrap(n.error(), "a bound value meets an exact decimal");
      return writeBoundValue(Value(*n));
    }
    default: break;
  }
  return errorx::Errorf("exact decimals: %T is not a literal", TypeArg(e->kind()));
}

Err Writer::writeBoundValue(const Value& v) {
  if (inlineValues_ || inCTE_) return writeValue(v);
  out_ += '?';
  addParam(v);
  return {};
}

Result<bool> Writer::writeDecimalBinary(const BinaryExpr& b) {
  switch (b.Operator) {
    case Type::IN:
    case Type::NOTIN: return writeDecimalIn(b);
    case Type::BETWEEN: return writeDecimalBetween(b);
    case Type::LIKE:
    case Type::NOTLIKE:
    case Type::ADD:
    case Type::SUB:
    case Type::MUL:
    case Type::DIV:
    case Type::MOD:
    case Type::LSF:
    case Type::ANB:
    case Type::EQL:
    case Type::LSS:
    case Type::GTR:
    case Type::NEQ:
    case Type::LEQ:
    case Type::GEQ: break;
    default: return false;
  }
  auto kl = kindHere(b.Left.get());
  if (!kl) return std::unexpected(kl.error());
  auto kr = kindHere(b.Right.get());
  if (!kr) return std::unexpected(kr.error());
  if (!kl->isDecimal() && !kr->isDecimal()) return false;
  const decTarget common{decTarget::Scaled, combineKinds(*kl, *kr).scale};
  auto pair = [&](std::string_view op, decTarget tl, decTarget tr) -> Result<bool> {
    if (auto err = writeConverted(b.Left.get(), *kl, tl)) return std::unexpected(err);
    out_ += op;
    if (auto err = writeConverted(b.Right.get(), *kr, tr)) return std::unexpected(err);
    return true;
  };
  switch (b.Operator) {
    case Type::LIKE: return pair(" LIKE ", {decTarget::Text, 0}, {decTarget::Text, 0});
    case Type::NOTLIKE: return pair(" NOT LIKE ", {decTarget::Text, 0}, {decTarget::Text, 0});
    case Type::MUL:
    case Type::DIV:
      if (auto err = writeDecimalProduct(b, *kl, *kr)) return std::unexpected(err);
      return true;
    case Type::LSF:
    case Type::ANB: return std::unexpected(errorx::New("exact decimals: a bit operator does not take a decimal"));
    case Type::ADD: return pair(" + ", common, common);
    case Type::SUB: return pair(" - ", common, common);
    case Type::MOD: return pair(" % ", common, common);
    default:
      if (auto err = writeDecimalComparison(b, *kl, *kr, common)) return std::unexpected(err);
      return true;
  }
}

Err Writer::writeDecimalProduct(const BinaryExpr& b, decKind kl, decKind kr) {
  auto c = operandScale(b.Left.get(), kl);
  if (!c) return c.error();
  auto d = operandScale(b.Right.get(), kr);
  if (!d) return d.error();
  int e = b.Operator == Type::MUL ? *c + *d : *c + 4;
  if (e > kMaxDecimalScale) e = kMaxDecimalScale;
  return writeDecimalProductScaled(b, *c, *d, e, rounding::half);
}

Result<bool> Writer::writeDecimalProductToward(const BinaryExpr& b, int scale, rounding r) {
  if (b.Operator != Type::MUL && b.Operator != Type::DIV) return false;
  auto kl = kindHere(b.Left.get());
  if (!kl) return std::unexpected(kl.error());
  auto kr = kindHere(b.Right.get());
  if (!kr) return std::unexpected(kr.error());
  auto c = operandScale(b.Left.get(), *kl);
  if (!c) return std::unexpected(c.error());
  auto d = operandScale(b.Right.get(), *kr);
  if (!d) return std::unexpected(d.error());
  int dd = *d;
  // The dividend's excess places are cancelled by scaling the divisor up.
  if (b.Operator == Type::DIV && dd + scale - *c < 0) dd = *c - scale;
  if (auto err = writeDecimalProductScaled(b, *c, dd, scale, r)) return std::unexpected(err);
  return true;
}

Err Writer::writeDecimalProductScaled(const BinaryExpr& b, int c, int d, int e, rounding r) {
  const bool mul = b.Operator == Type::MUL;
  auto kl = kindHere(b.Left.get());
  if (!kl) return kl.error();
  auto kr = kindHere(b.Right.get());
  if (!kr) return kr.error();
  out_ += mul ? "vok_decimal_mul(" : "vok_decimal_div(";
  if (auto err = writeConverted(b.Left.get(), *kl, {decTarget::Scaled, c})) return err;
  out_ += ", ";
  if (auto err = writeConverted(b.Right.get(), *kr, {decTarget::Scaled, d})) return err;
  out_ += ", ";
  appendInt64(out_, mul ? c + d - e : d + e - c);
  if (r != rounding::half) {
    out_ += ", '";
    out_ += roundingText(r);
    out_ += '\'';
  }
  out_ += ')';
  return {};
}

}  // namespace pkg::sqx
