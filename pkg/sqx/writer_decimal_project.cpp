// Exact decimals on SQLite: what leaves a SELECT and what enters a column.
// The outermost SELECT returns decimals as real numbers (or stored, when
// asked), UNION members and IN subqueries project one scale, and INSERT,
// UPDATE, defaults and generated columns deliver each value at the scale of
// its column. Also the generated-column texts for the schema migration.
#include "pkg/sqx/decimal.h"
#include "pkg/sqx/writer_internal.h"
#include "vesk/text/gofmt.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;

using vesk::Result;

namespace {

decTarget targetAt(const std::vector<decTarget>* t, size_t i) {
  return t && i < t->size() ? (*t)[i] : decTarget{};
}

// A catalog that knows no table.
class noTables final : public DecimalCatalog {
 public:
  Result<CatalogTablePtr> Table(std::string_view) override { return CatalogTablePtr{}; }
};

}  // namespace

Result<std::vector<decTarget>> Writer::projectionTargets(const SelectQuery& q, decScope* outer, bool topLevel,
                                                         const std::vector<decTarget>* given) {
  if (given) return *given;
  // Without UNION members each column keeps its own scale. With them, the
  // stored form too projects every member at the column's combined scale:
  // a column mixing the scales of its members would hold no one number.
  if (q.UnionPart.empty() && (!topLevel || stored_)) return std::vector<decTarget>{};
  const bool real = topLevel && !stored_;
  auto cols = selectColumns(q, outer);
  if (!cols) return std::unexpected(cols.error());
  std::vector<decTarget> out;
  out.reserve((*cols)->size());
  bool any = false;
  for (const auto& c : **cols) {
    if (c.kind.isDecimal()) {
      any = true;
      out.push_back(real ? decTarget{decTarget::Real, 0} : decTarget{decTarget::Scaled, c.kind.scale});
    } else {
      out.push_back(decTarget{});
    }
  }
  if (!any) out.clear();
  return out;
}

Err Writer::writeSelectColumns(const SelectQuery& q, const std::vector<decTarget>* targets) {
  decScope* scope = decState_ ? decState_->scope : nullptr;
  size_t p = 0;
  for (size_t i = 0; i < q.Columns.size(); i++) {
    if (i) out_ += pretty_ ? ",\n       " : ", ";
    const Expr* e = q.Columns[i].get();
    if (auto* all = AsPtr<const AllColumnsExpr>(e); all && scope) {
      // The columns * reaches, each with its source.
      std::vector<std::pair<const decSource*, const decColumn*>> cols;
      for (const auto& src : scope->sources) {
        if (!all->Table.empty() && !EqualFoldASCII(src.name, all->Table)) continue;
        for (const auto& c : src.columns) cols.emplace_back(&src, &c);
      }
      bool convert = false;
      for (size_t j = 0; j < cols.size() && !convert; j++) convert = targetAt(targets, p + j).mode != decTarget::None;
      if (!convert) {
        if (auto err = writeExpr(e)) return err;
      } else {
        for (size_t j = 0; j < cols.size(); j++) {
          if (j) out_ += ", ";
          const auto& [src, col] = cols[j];
          if (col->name.empty()) {
            return errorx::New("exact decimals: SELECT * reaches a decimal column with no name; give it an alias");
          }
          ColumnNameExpr ref;
          ref.Name = col->name;
          ref.Table = src->qualifier;
          if (auto err = writeConverted(&ref, col->kind, targetAt(targets, p + j))) return err;
          out_ += " AS ";
          if (auto err = writeIdentifier(col->name)) return err;
        }
      }
      p += cols.size();
      continue;
    }
    if (auto err = writeProjectedColumn(e, targetAt(targets, p))) return err;
    p++;
  }
  return {};
}

Err Writer::writeProjectedColumn(const Expr* item, decTarget target) {
  if (target.mode == decTarget::None || !decimalMode()) return writeExpr(item);
  ExprPtr holder;
  const Expr* e = item;
  std::string_view alias;
  if (auto* s = AsPtr<const SelectExpr>(item)) {
    e = s->Expr.get();
    alias = s->Alias;
  } else if (auto* w = AsPtr<const WindowFuncExpr>(item); w && !w->Alias.empty()) {
    auto copy = std::make_shared<WindowFuncExpr>(*w);
    copy->Alias.clear();
    holder = copy;
    e = holder.get();
    alias = w->Alias;
  } else if (auto* c = AsPtr<const ColumnNameExpr>(item); c && !c->Alias.empty()) {
    auto ref = std::make_shared<ColumnNameExpr>();
    ref->Name = c->Name;
    ref->Table = c->Table;
    ref->Pos = c->Pos;
    holder = ref;
    e = holder.get();
    alias = c->Alias;
  }
  auto k = kindHere(e);
  if (!k) return k.error();
  if ((!k->isDecimal() && target.mode == decTarget::Real) ||
      (k->isDecimal() && target.mode == decTarget::Scaled && k->scale == target.scale)) {
    return writeExpr(item);
  }
  if (auto err = writeConverted(e, *k, target)) return err;
  out_ += " AS ";
  if (!alias.empty()) return writeIdentifier(alias);
  if (auto* c = AsPtr<const ColumnNameExpr>(e)) return writeIdentifier(c->Name);
  // The result column keeps the name SQLite gives the expression as written.
  WriterOptions o;
  o.driver = std::string(driver_);
  o.database = std::string(database_);
  o.prefix = std::string(prefix_);
  o.quoteIdents = quoteIdents_;
  o.inlineValues = inlineValues_;
  Writer plain(root_, o);
  plain.allowedFuncs_ = allowedFuncs_;
  plain.clock_ = clock_;
  plain.cteNames_ = cteNames_;
  plain.inCTE_ = inCTE_;
  RenderTrace seen;  // the name may carry a literal too
  if (trace_) plain.trace_ = &seen;
  if (auto err = plain.writeExpr(e)) return err;
  if (!seen.reusable) readsContent();
  out_ += '"';
  for (char ch : plain.out_) {
    if (ch == '"') out_ += '"';
    out_ += ch;
  }
  out_ += '"';
  return {};
}

Result<bool> Writer::writeAliasSubstitute(const ColumnNameExpr& c) {
  if (!decimalMode() || !c.Table.empty()) return false;
  decState& st = dec();
  // Not inside another alias written out: there the name stays (SQLite sees
  // no alias inside a result column anyway), so repeated references cannot
  // multiply the text.
  if (st.bare || st.substituting > 0 || !st.scope || !st.scope->unscaled) return false;
  ExprPtr aliased;
  decScope* where = nullptr;
  const Expr* item = nullptr;
  auto k = resolveColumn(c, st.scope, &aliased, &where, &item);
  if (!k) return std::unexpected(k.error());
  if (!aliased || where != st.scope || !k->isDecimal() || st.resolving.contains(item)) return false;
  st.resolving.insert(item);
  st.substituting++;
  out_ += '(';
  Err err = writeExpr(aliased);
  st.substituting--;
  st.resolving.erase(item);
  if (err) return std::unexpected(err);
  out_ += ')';
  return true;
}

std::vector<decTarget> Writer::insertTargets(const decSource& target,
                                             const std::vector<std::shared_ptr<ColumnNameExpr>>& cols) {
  std::vector<decTarget> out;
  if (!cols.empty()) {
    out.reserve(cols.size());
    for (const auto& c : cols) {
      decTarget t;
      if (c) {
        for (const auto& col : target.columns) {
          if (EqualFoldASCII(col.name, c->Name)) {
            t = assignTarget(col.kind);
            break;
          }
        }
      }
      out.push_back(t);
    }
    return out;
  }
  for (const auto& col : target.columns) {
    if (!col.generated) out.push_back(assignTarget(col.kind));
  }
  return out;
}

Result<std::optional<std::string>> Writer::scaledDefault(const CreateColumn& c) {
  if (!decimalMode() || c.Type != ColumnType::DECIMAL) return std::optional<std::string>{};
  std::string_view d = c.Default;
  if (EqualFoldASCII(d, "null")) return std::optional<std::string>{};
  auto kind = createColumnKind(c);
  if (!kind) return std::unexpected(kind.error());
  while (!d.empty() && (d.front() == '\'' || d.front() == '"')) d.remove_prefix(1);
  while (!d.empty() && (d.back() == '\'' || d.back() == '"')) d.remove_suffix(1);
  auto n = ScaleDecimal(Value(d), kind->scale);
  if (!n) return std::unexpected(errorx::Wrap(n.error(), vesk::text::Sprintf("the default of %s", c.Name)));
  return std::optional<std::string>(std::to_string(*n));
}

Result<std::map<std::string, std::string>> SQLiteGeneratedExprs(const CreateTableQuery& q) {
  WriterOptions o;
  o.driver = "sqlite3";
  o.decimals = std::make_shared<noTables>();
  static const QueryPtr kNone;
  Writer w(kNone, o);
  auto scope = w.createScope(q.Name, q.Columns);
  if (!scope) return std::unexpected(scope.error());
  w.dec().scope = *scope;
  std::map<std::string, std::string> out;
  for (const auto& c : q.Columns) {
    if (!c || !c->Generated) continue;
    auto kind = createColumnKind(*c);
    if (!kind) return std::unexpected(kind.error());
    w.out_.clear();
    if (auto err = w.writeAs(c->Generated.get(), assignTarget(*kind))) {
      return std::unexpected(errorx::Wrap(err, vesk::text::Sprintf("generated column %s", c->Name)));
    }
    out[c->Name] = w.out_;
  }
  return out;
}

}  // namespace pkg::sqx
