// The exact-decimal steps of the writer. The statement writers call them
// only in decimal mode (SQLite with a catalog). Statements that reach
// exact-decimal columns are refused by the gate before writing (see
// writer_decimal_gate.cpp) except CREATE and ALTER of decimal columns, whose
// defaults are scaled here; the other steps answer "nothing written" and
// writeAs writes the expression unchanged.
#include "pkg/sqx/decimal.h"
#include "pkg/sqx/writer_internal.h"
#include "vesk/text/gofmt.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;

using vesk::Result;

decState& Writer::dec() {
  if (!decState_) decState_ = std::make_unique<decState>();
  return *decState_;
}

Result<decScopePtr> Writer::targetScope(std::string_view, std::string_view, std::string_view,
                                        const std::vector<JoinPtr>*) {
  return decScopePtr{};
}

std::vector<decTarget> Writer::insertTargets(const decScope&, const std::vector<std::shared_ptr<ColumnNameExpr>>&) {
  return {};
}

Result<decScopePtr> Writer::createScope(std::string_view, const std::vector<CreateColumnPtr>& cols) {
  for (const auto& c : cols) {
    if (!c) continue;
    auto k = createColumnKind(*c);
    if (!k) return std::unexpected(k.error());
  }
  return decScopePtr{};
}

Result<std::optional<std::string>> Writer::scaledDefault(const CreateColumn& c) {
  if (!decimalMode() || c.Type != ColumnType::DECIMAL) return std::optional<std::string>{};
  std::string_view d = c.Default;
  if (d.size() == 4) {
    std::string lower(d);
    for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (lower == "null") return std::optional<std::string>{};
  }
  auto kind = createColumnKind(c);
  if (!kind) return std::unexpected(kind.error());
  while (!d.empty() && (d.front() == '\'' || d.front() == '"')) d.remove_prefix(1);
  while (!d.empty() && (d.back() == '\'' || d.back() == '"')) d.remove_suffix(1);
  auto n = ScaleDecimal(Value(d), kind->scale);
  if (!n) return std::unexpected(errorx::Wrap(n.error(), vesk::text::Sprintf("the default of %s", c.Name)));
  return std::optional<std::string>(std::to_string(*n));
}

Result<decScopePtr> Writer::scopeOfSelect(const SelectQuery&, const decScopePtr&) { return decScopePtr{}; }

Result<std::vector<decTarget>> Writer::projectionTargets(const SelectQuery&, const decScopePtr&, bool,
                                                         const std::vector<decTarget>* inherited) {
  if (inherited) return *inherited;
  return std::vector<decTarget>{};
}

Result<decKind> Writer::kindOf(const Expr*, const decScopePtr&) { return decKind{}; }

Err Writer::writeAs(const Expr* e, decTarget) { return writeExpr(e); }

Err Writer::writeDecimalFunc(std::string_view name, const Expr* e, std::initializer_list<int64_t> ints) {
  out_ += name;
  out_ += '(';
  if (auto err = writeExpr(e)) return err;
  for (int64_t n : ints) {
    out_ += ", ";
    out_ += std::to_string(n);
  }
  out_ += ')';
  return {};
}

Result<bool> Writer::writeDecimalBinary(const BinaryExpr&) { return false; }

Result<bool> Writer::writeDecimalFuncCall(const CallExpr&, std::string_view) { return false; }

Result<bool> Writer::writeAliasSubstitute(const ColumnNameExpr&) { return false; }

}  // namespace pkg::sqx
