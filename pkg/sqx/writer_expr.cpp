// Expressions: dispatch, operators with the NULL and empty-IN rewrites, IN
// lists over bound lists, column references, constants, parameters, literal
// values, strings per engine, column defaults, CASE, VALUES() and variables.
#include <cctype>
#include <charconv>
#include <cmath>

#include "pkg/sqx/writer_internal.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;
using vesk::Result;

namespace {

[[gnu::cold]] Err invalidExpr(const Expr* e) {
  if (!e) return errorx::Errorf("invalid expr %T", vesk::text::Arg());
  return errorx::Errorf("invalid expr %T", TypeArg(e->kind()));
}

std::string_view binaryOpText(Type op) {
  switch (op) {
    case Type::IN: return "IN";
    case Type::NOTIN: return "NOT IN";
    case Type::BETWEEN: return "BETWEEN";
    case Type::LIKE: return "LIKE";
    case Type::IS: return "IS";
    case Type::ISNOT: return "IS NOT";
    case Type::NOTLIKE: return "NOT LIKE";
    case Type::NOTEXISTS: return "NOT EXISTS";
    case Type::AND: return "AND";
    case Type::OR: return "OR";
    case Type::ADD: return "+";
    case Type::SUB: return "-";
    case Type::MUL: return "*";
    case Type::DIV: return "/";
    case Type::MOD: return "%";
    case Type::LSF: return ">>";
    case Type::ANB: return "&";
    case Type::EQL: return "=";
    case Type::LSS: return "<";
    case Type::GTR: return ">";
    case Type::NEQ: return "!=";
    case Type::LEQ: return "<=";
    case Type::GEQ: return ">=";
    default: return {};
  }
}

// The Go-like type name of a bound value, for %T in refusals.
std::string_view valueTypeName(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: return "<nil>";
    case ValueKind::Bool: return "bool";
    case ValueKind::Int: return "int64";
    case ValueKind::Uint: return "uint64";
    case ValueKind::Double: return "float64";
    case ValueKind::Float: return "float32";
    case ValueKind::Text: return "string";
    case ValueKind::Bytes: return "[]uint8";
    case ValueKind::Time: return "time.Time";
    case ValueKind::Duration: return "time.Duration";
    case ValueKind::Map: return "map[string]interface {}";
    case ValueKind::List: return "[]interface {}";
    case ValueKind::TypedList: return "[]interface {}";
  }
  return "<nil>";
}

[[gnu::cold]] Err cannotRender(const Value& v) {
  return errorx::Errorf("cannot render a %T as a SQL literal", vesk::text::Arg(std::string_view{}).WithType(valueTypeName(v)));
}

void appendInt(std::string& out, int64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  if (n < 0) out += '(';
  out.append(buf, r.ptr);
  if (n < 0) out += ')';
}

void appendHex(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : s) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
}

// What the IN / NOT IN handler decided for one node.
enum class BinForm : uint8_t { Normal, IsNull, IsNotNull, AlwaysFalse, AlwaysTrue };

// Whether an IN list is one parameter bound to nothing or to an empty
// generic list.
bool emptyInParam(const InExpr& in) {
  if (in.Values.size() != 1) return false;
  auto* p = AsPtr<const ParameterExpr>(in.Values[0].get());
  if (!p) return false;
  if (p->Value.IsNull()) return true;
  return p->Value.kind() == ValueKind::List && std::get<ValueList>(p->Value.data).empty();
}

// Whether the right side of = or != means NULL.
bool nullRight(const Expr* r) {
  if (!r) return false;
  if (auto* c = AsPtr<const ConstantExpr>(r)) return c->Kind == Type::NULL_;
  if (auto* p = AsPtr<const ParameterExpr>(r)) return p->Value.IsNull();
  return false;
}

// A small stack of spine nodes without a heap allocation for common depths.
class Spine {
 public:
  void push(const BinaryExpr* b) {
    if (n_ < kInline) {
      inline_[n_] = b;
    } else {
      more_.push_back(b);
    }
    n_++;
  }
  size_t size() const { return n_; }
  const BinaryExpr* at(size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }

 private:
  static constexpr size_t kInline = 32;
  const BinaryExpr* inline_[kInline];
  std::vector<const BinaryExpr*> more_;
  size_t n_ = 0;
};

}  // namespace

Err Writer::writeExpr(const Expr* e) {
  DepthGuard depth(depth_);
  if (depth.tooDeep()) return errTooDeep();
  if (!pretty_) return writeExprNode(e);
  // Expressions are always written on one line.
  Restore<bool> flat(pretty_, false);
  return writeExprNode(e);
}

Err Writer::writeExprNode(const Expr* e) {
  if (!e) return invalidExpr(e);
  switch (e->kind()) {
    case NodeKind::AssignmentExpr: {
      const auto& a = static_cast<const AssignmentExpr&>(*e);
      if (auto err = writeVariableName(a.Variable)) return err;
      out_ += " := ";
      return writeExpr(a.Value);
    }
    case NodeKind::GroupConcatExpr: return writeGroupConcat(static_cast<const GroupConcatExpr&>(*e));
    case NodeKind::ParameterExpr: return writeParameterExpr(static_cast<const ParameterExpr&>(*e));
    case NodeKind::ColumnNameExpr: return writeColumnNameExpr(static_cast<const ColumnNameExpr&>(*e));
    case NodeKind::CaseExpr: return writeCaseExpr(static_cast<const CaseExpr&>(*e));
    case NodeKind::ConstantExpr: return writeConstantExpr(static_cast<const ConstantExpr&>(*e));
    case NodeKind::CountExpr: return writeCountExpr(static_cast<const CountExpr&>(*e));
    case NodeKind::CallExpr: return writeFuncCallExpr(static_cast<const CallExpr&>(*e));
    case NodeKind::UnaryExpr: return writeUnaryExpr(static_cast<const UnaryExpr&>(*e));
    case NodeKind::DateIntervalExpr: return writeDateIntervalExpr(static_cast<const DateIntervalExpr&>(*e));
    case NodeKind::InExpr: return writeInExpr(static_cast<const InExpr&>(*e));
    case NodeKind::ValuesExpr: return writeValuesExpr(static_cast<const ValuesExpr&>(*e));
    case NodeKind::SelectQuery: return writeSelectProjected(static_cast<const SelectQuery&>(*e), false, nullptr);
    case NodeKind::BinaryExpr: return writeBinaryExpr(static_cast<const BinaryExpr&>(*e));
    case NodeKind::SelectExpr: {
      const auto& s = static_cast<const SelectExpr&>(*e);
      if (auto err = writeExpr(s.Expr)) return err;
      if (!s.Alias.empty()) {
        out_ += " AS ";
        return writeIdentifier(s.Alias);
      }
      return {};
    }
    case NodeKind::CastExpr: return writeCastExpr(static_cast<const CastExpr&>(*e));
    case NodeKind::BetweenExpr: {
      const auto& b = static_cast<const BetweenExpr&>(*e);
      if (auto err = writeExpr(b.LExpr)) return err;
      out_ += " AND ";
      return writeExpr(b.RExpr);
    }
    case NodeKind::WindowFuncExpr: return writeWindowFuncExpr(static_cast<const WindowFuncExpr&>(*e));
    case NodeKind::AllColumnsExpr: {
      const auto& a = static_cast<const AllColumnsExpr&>(*e);
      if (!a.Table.empty()) {
        if (auto err = writeQualifier(a.Table)) return err;
        out_ += '.';
      }
      out_ += '*';
      return {};
    }
    case NodeKind::ParenExpr: {
      out_ += '(';
      if (auto err = writeExpr(static_cast<const ParenExpr&>(*e).X)) return err;
      out_ += ')';
      return {};
    }
    case NodeKind::VariableExpr: return writeVariableName(static_cast<const VariableExpr&>(*e).Name);
    default: return invalidExpr(e);
  }
}

// A chain of left operands (a AND b AND c ...) is written by a loop, so the
// long chains the parser allows never deepen the C++ stack.
Err Writer::writeBinaryExpr(const BinaryExpr& top) {
  Spine spine;
  BinForm innermost = BinForm::Normal;
  const BinaryExpr* cur = &top;
  auto formOf = [&](const BinaryExpr& b, BinForm& form) -> Err {
    form = BinForm::Normal;
    switch (b.Operator) {
      case Type::IN:
      case Type::NOTIN: {
        auto* in = AsPtr<const InExpr>(b.Right.get());
        if (!in) return errorx::New("invalid IN expression");
        if (emptyInParam(*in)) form = b.Operator == Type::IN ? BinForm::AlwaysFalse : BinForm::AlwaysTrue;
        return {};
      }
      case Type::EQL:
        if (nullRight(b.Right.get())) form = BinForm::IsNull;
        return {};
      case Type::NEQ:
        if (nullRight(b.Right.get())) form = BinForm::IsNotNull;
        return {};
      default: return {};
    }
  };
  for (;;) {
    spine.push(cur);
    BinForm form;
    if (auto err = formOf(*cur, form)) return err;
    if (form == BinForm::AlwaysFalse || form == BinForm::AlwaysTrue) {
      innermost = form;
      break;
    }
    // The decimal rewriting looks at whole nodes: no loop there.
    if (decimalMode()) break;
    auto* left = AsPtr<const BinaryExpr>(cur->Left.get());
    if (!left) break;
    cur = left;
  }

  // The innermost node: its left operand (or its whole rewrite).
  size_t i = spine.size();
  if (innermost == BinForm::AlwaysFalse || innermost == BinForm::AlwaysTrue) {
    out_ += innermost == BinForm::AlwaysFalse ? "1=0" : "1=1";
    i--;
  } else if (decimalMode()) {
    const BinaryExpr& b = *spine.at(i - 1);
    BinForm form;
    if (auto err = formOf(b, form)) return err;
    if (form == BinForm::Normal) {
      dec();
      auto wrote = writeDecimalBinary(b);
      if (!wrote) return wrote.error();
      if (*wrote) i--;
    }
    if (i == spine.size()) {
      if (auto err = writeExpr(b.Left)) return err;
    }
  } else {
    if (auto err = writeExpr(spine.at(i - 1)->Left)) return err;
  }
  // Then each node's operator and right operand, innermost first.
  while (i > 0) {
    const BinaryExpr& b = *spine.at(--i);
    BinForm form;
    if (auto err = formOf(b, form)) return err;
    if (form == BinForm::IsNull) {
      out_ += " IS NULL";
      continue;
    }
    if (form == BinForm::IsNotNull) {
      out_ += " IS NOT NULL";
      continue;
    }
    std::string_view op = binaryOpText(b.Operator);
    if (op.empty()) return errorx::Errorf("invalid binary operator %v", TypeName(b.Operator));
    out_ += ' ';
    out_ += op;
    out_ += ' ';
    if (auto err = writeExpr(b.Right)) return err;
  }
  return {};
}

Err Writer::writeUnaryExpr(const UnaryExpr& u) {
  switch (u.Operator) {
    case Type::NOT: out_ += "NOT "; break;
    case Type::EXISTS: out_ += "EXISTS "; break;
    case Type::NOTEXISTS: out_ += "NOT EXISTS "; break;
    case Type::ADD: out_ += '+'; break;
    case Type::SUB: out_ += '-'; break;
    case Type::NT: out_ += '!'; break;
    default: return errorx::Errorf("invalid unary operator %v", TypeName(u.Operator));
  }
  return writeExpr(u.Operand);
}

Result<ValueList> inParameterValues(const ParameterExpr& p) {
  const Value& v = p.Value;
  ValueList out;
  switch (v.kind()) {
    case ValueKind::Null: return std::unexpected(errorx::New("IN parameter must be a value or a list, got null"));
    case ValueKind::List: out = std::get<ValueList>(v.data); break;
    case ValueKind::TypedList:
      for (const auto& e : std::get<TypedList>(v.data).Items) out.push_back(processParam(e));
      break;
    default: out.push_back(processParam(v)); break;
  }
  if (out.empty()) return std::unexpected(errorx::New("empty IN parameter list"));
  return out;
}

Err Writer::writeInExpr(const InExpr& in) {
  if (in.Values.size() == 1) {
    if (auto* p = AsPtr<const ParameterExpr>(in.Values[0].get())) {
      // Same as inParameterValues, without building a list first.
      const Value& v = p->Value;
      switch (v.kind()) {
        case ValueKind::Null: return errorx::New("IN parameter must be a value or a list, got null");
        case ValueKind::List: return writeInValues(std::get<ValueList>(v.data), p);
        case ValueKind::TypedList: {
          auto list = inParameterValues(*p);
          if (!list) return list.error();
          return writeInValues(*list, p);
        }
        default: {
          out_ += '(';
          if (inlineValues_ || inCTE_) {
            readsContent();
            if (auto err = writeValue(processParam(v))) return err;
          } else {
            out_ += '?';
            addParamFrom(processParam(v), *p, -1);
          }
          out_ += ')';
          return {};
        }
      }
    }
  }
  out_ += '(';
  for (size_t i = 0; i < in.Values.size(); i++) {
    if (i) out_ += ", ";
    if (auto err = writeExpr(in.Values[i])) return err;
  }
  out_ += ')';
  return {};
}

Err Writer::writeInValues(const ValueList& vals, const ParameterExpr* p) {
  if (vals.empty()) return errorx::New("empty IN parameter list");
  out_ += '(';
  for (size_t i = 0; i < vals.size(); i++) {
    if (i) out_ += ", ";
    if (inlineValues_ || inCTE_) {
      readsContent();
      if (auto err = writeValue(vals[i])) return err;
    } else {
      out_ += '?';
      if (p) addParamFrom(vals[i], *p, static_cast<int>(i));
      else addParam(vals[i]);
    }
  }
  out_ += ')';
  return {};
}

Err Writer::writeColumnNameExpr(const ColumnNameExpr& c) {
  if (c.Alias.empty() && decimalMode()) {
    auto wrote = writeAliasSubstitute(c);
    if (!wrote) return wrote.error();
    if (*wrote) return {};
  }
  if (!c.Table.empty()) {
    if (auto err = writeQualifier(c.Table)) return err;
    out_ += '.';
  }
  if (auto err = writeIdentifier(c.Name)) return err;
  if (!c.Alias.empty()) {
    out_ += " AS ";
    return writeIdentifier(c.Alias);
  }
  return {};
}

Err Writer::writeColumnValue(const ColumnValue& cv) {
  if (!cv.Table.empty()) {
    if (auto err = writeQualifier(cv.Table)) return err;
    out_ += '.';
  }
  if (auto err = writeIdentifier(cv.Name)) return err;
  out_ += " = ";
  decTarget target;
  if (decimalMode()) {
    decScope* scope = dec().scope;
    if (decSource* t = scope ? scope->targetSource() : nullptr) {
      for (const auto& col : t->columns) {
        if (EqualFoldASCII(col.name, cv.Name)) {
          target = assignTarget(col.kind);
          break;
        }
      }
    }
  }
  if (target.mode == decTarget::None) return writeExpr(cv.Expr);
  return writeAs(cv.Expr.get(), target);
}

Err Writer::writeParameterExpr(const ParameterExpr& p) {
  if (inlineValues_ || inCTE_) {
    readsContent();
    return writeValue(p.Value);
  }
  out_ += '?';
  addParamFrom(p.Value, p, -1);
  return {};
}

void Writer::readsLoose(const Expr* e) {
  if (trace_ && looseIsBound(e)) trace_->reusable = false;
}

void appendDateTime(std::string& out, const vesk::timex::Time& t) {
  vesk::timex::Civil c = t.Fields();
  char buf[48];
  auto put = [&](char* p, int64_t v, int width) {
    for (int i = width - 1; i >= 0; i--) {
      p[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  };
  int64_t year = c.year;
  size_t n = 0;
  if (year < 0 || year > 9999) {
    // Outside four digits: the plain number, as the parser's conversion writes it.
    auto r = std::to_chars(buf, buf + 24, year);
    n = static_cast<size_t>(r.ptr - buf);
  } else {
    put(buf, year, 4);
    n = 4;
  }
  char* p = buf + n;
  p[0] = '-';
  put(p + 1, c.month, 2);
  p[3] = '-';
  put(p + 4, c.day, 2);
  p[6] = ' ';
  put(p + 7, c.hour, 2);
  p[9] = ':';
  put(p + 10, c.minute, 2);
  p[12] = ':';
  put(p + 13, c.second, 2);
  out.append(buf, n + 15);
}

Err Writer::writeValue(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: out_ += "null"; return {};
    case ValueKind::Bool: out_ += std::get<bool>(v.data) ? "true" : "false"; return {};
    case ValueKind::Int: appendInt(out_, std::get<int64_t>(v.data)); return {};
    case ValueKind::Double: {
      double d = std::get<double>(v.data);
      if (!std::isfinite(d)) return errorx::New("cannot render a non-finite number as a SQL literal");
      bool neg = std::signbit(d);
      if (neg) out_ += '(';
      vesk::text::AppendFloat(out_, d, 'g', -1, 64);
      if (neg) out_ += ')';
      return {};
    }
    case ValueKind::Text: return writeStringLiteral(std::get<std::string>(v.data));
    case ValueKind::Time: {
      std::string s;
      appendDateTime(s, std::get<vesk::timex::Time>(v.data));
      return writeStringLiteral(s);
    }
    default: return cannotRender(v);
  }
}

Err validateNumericLiteral(Type kind, std::string_view text) {
  switch (kind) {
    case Type::HEX: {
      if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return errorx::Errorf("invalid hexadecimal literal %q", text);
      }
      for (char c : text.substr(2)) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!ok) return errorx::Errorf("invalid numeric literal %q", text);
      }
      return {};
    }
    case Type::FLOAT: {
      for (char c : text) {
        bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
        if (!ok) return errorx::Errorf("invalid floating point literal %q", text);
      }
      auto f = vesk::text::ParseFloat(text, 64);
      if (!f || !std::isfinite(*f)) return errorx::Errorf("invalid floating point literal %q", text);
      return {};
    }
    default: {
      if (text.empty()) return errorx::New("empty numeric literal");
      for (char c : text) {
        if (c < '0' || c > '9') return errorx::Errorf("invalid numeric literal %q", text);
      }
      return {};
    }
  }
}

Err Writer::writeConstantExpr(const ConstantExpr& c) {
  switch (c.Kind) {
    case Type::DEFAULT: out_ += "default"; return {};
    case Type::NULL_: out_ += "null"; return {};
    case Type::TRUE_: out_ += sqlite_ ? "1" : "true"; return {};
    case Type::FALSE_: out_ += sqlite_ ? "0" : "false"; return {};
    case Type::INT:
    case Type::FLOAT:
    case Type::HEX: {
      if (!c.Value.empty() && (c.Value[0] == '-' || c.Value[0] == '+')) {
        return errorx::Errorf("invalid signed numeric token %q", c.Value);
      }
      if (auto err = validateNumericLiteral(c.Kind, c.Value)) return err;
      if (c.Kind == Type::HEX) {
        out_ += "0x";
        out_.append(c.Value, 2);
      } else {
        out_ += c.Value;
      }
      return {};
    }
    case Type::STRING: return writeStringLiteral(c.Value);
    default:
      return errorx::Errorf("invalid constant type: %v %v at %v", TypeName(c.Kind), c.Value, c.Pos.String());
  }
}

Err Writer::writeString(std::string_view s, bool introducer) {
  if (s.find('\0') != std::string_view::npos) return errorx::New("a string containing NUL must be a bound parameter");
  if (sqlite_ || s.find('\\') == std::string_view::npos) {
    out_ += '\'';
    for (char c : s) {
      if (c == '\'') out_ += '\'';
      out_ += c;
    }
    out_ += '\'';
    return {};
  }
  // MySQL reads a backslash in quotes as an escape: never put one there.
  if (introducer) out_ += "_utf8mb4 ";
  out_ += "X'";
  appendHex(out_, s);
  out_ += '\'';
  return {};
}

Err Writer::writeStringLiteral(std::string_view s) {
  if (sqlite_ || s.find('\\') == std::string_view::npos) return writeString(s, true);
  if (s.find('\0') != std::string_view::npos) return errorx::New("a string containing NUL must be a bound parameter");
  out_ += "INSERT('x', 1, 1, X'";
  appendHex(out_, s);
  out_ += "')";
  return {};
}

Err Writer::writeDefault(std::string_view def) {
  if (def.size() >= 2 && def.front() == '\'' && def.back() == '\'') {
    return writeString(def.substr(1, def.size() - 2), true);
  }
  static constexpr std::string_view kWords[] = {"NULL",         "TRUE",           "FALSE",
                                                "NOW()",        "CURRENT_DATE",   "CURRENT_TIME",
                                                "CURRENT_DATE()", "CURRENT_TIME()", "CURRENT_TIMESTAMP",
                                                "CURRENT_TIMESTAMP()"};
  for (std::string_view w : kWords) {
    if (w.size() != def.size()) continue;
    bool same = true;
    for (size_t i = 0; i < w.size() && same; i++) {
      same = std::toupper(static_cast<unsigned char>(def[i])) == static_cast<unsigned char>(w[i]);
    }
    if (same) {
      out_ += def;
      return {};
    }
  }
  if (validateNumericLiteral(Type::FLOAT, def)) return errorx::Errorf("invalid column default %q", def);
  out_ += def;
  return {};
}

Err Writer::writeCaseExpr(const CaseExpr& c) {
  decTarget target;
  if (decimalMode()) {
    dec();
    auto k = kindOf(&c, dec().scope);
    if (!k) return k.error();
    if (k->cls == decKind::Decimal) target = decTarget{decTarget::Scaled, k->scale};
  }
  out_ += "CASE\n";
  for (const auto& w : c.WhenExprs) {
    if (!w) return invalidExpr(nullptr);
    out_ += "WHEN ";
    if (auto err = writeExpr(w->Expr)) return err;
    out_ += " THEN ";
    if (auto err = target.mode == decTarget::None ? writeExpr(w->Then) : writeAs(w->Then.get(), target)) return err;
    out_ += ' ';
  }
  if (c.Else) {
    out_ += "ELSE ";
    if (auto err = target.mode == decTarget::None ? writeExpr(c.Else) : writeAs(c.Else.get(), target)) return err;
    out_ += ' ';
  }
  out_ += "END";
  return {};
}

Err Writer::writeValuesExpr(const ValuesExpr& v) {
  if (!v.Column) return invalidExpr(nullptr);
  if (sqlite_) {
    out_ += "excluded.";
    return writeColumnNameExpr(*v.Column);
  }
  out_ += "VALUES(";
  if (auto err = writeColumnNameExpr(*v.Column)) return err;
  out_ += ')';
  return {};
}

Err Writer::writeVariableName(std::string_view name) {
  std::string_view bare = name;
  if (!bare.empty() && bare[0] == '@') bare.remove_prefix(1);
  if (auto err = validateIdent(bare)) return err;
  out_ += name;
  return {};
}

}  // namespace pkg::sqx
