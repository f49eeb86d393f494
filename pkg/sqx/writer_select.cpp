// SELECT, FROM sources, joins, table names, qualifiers, identifiers, ORDER BY
// and LIMIT.
#include <algorithm>

#include "pkg/sqx/walk.h"
#include "pkg/sqx/writer_internal.h"
#include "vesk/text/gofmt.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;
using vesk::Result;

namespace {

// Whether the expression is a plain column name (GROUP BY / ORDER BY items
// that must not be replaced by a select-list expression).
bool isPlainColumn(const Expr* e) { return e && e->kind() == NodeKind::ColumnNameExpr; }

// Sets the decimal state's bare flag while one item is written.
class BareGuard {
 public:
  BareGuard(decState* st, bool on) : st_(on ? st : nullptr) {
    if (st_) st_->bare = true;
  }
  ~BareGuard() {
    if (st_) st_->bare = false;
  }
  BareGuard(const BareGuard&) = delete;
  BareGuard& operator=(const BareGuard&) = delete;

 private:
  decState* st_;
};

}  // namespace

Err Writer::writeSelectProjected(const SelectQuery& q, bool topLevel, const std::vector<decTarget>* inherited) {
  DepthGuard depth(depth_);
  if (depth.tooDeep()) return errTooDeep();
  TruncateOnExit keepCTEs(cteNames_);
  if (auto err = q.Err()) return err;

  std::vector<decTarget> targets;
  const std::vector<decTarget>* tp = nullptr;
  std::optional<Restore<decScope*>> frame;
  decScope* unionScope = nullptr;
  if (decimalMode()) {
    decState& st = dec();
    auto scope = scopeOfSelect(q, st.scope);
    if (!scope) return scope.error();
    auto t = projectionTargets(q, st.scope, topLevel, inherited);
    if (!t) return t.error();
    targets = std::move(*t);
    if (!targets.empty()) tp = &targets;
    if (topLevel && !stored_) (*scope)->unscaled = true;
    if (!q.UnionPart.empty()) unionScope = statementScope(*scope);
    frame.emplace(st.scope, *scope);
  }

  if (!q.CommonTableExpressions.empty()) {
    if (auto err = writeCommonTableExpressions(q.CommonTableExpressions)) return err;
  }
  out_ += "SELECT ";
  if (q.Distinct) out_ += "DISTINCT ";
  if (auto err = writeSelectColumns(q, tp)) return err;
  if (!q.From.empty()) {
    out_ += pretty_ ? " \nFROM " : " FROM ";
    for (size_t i = 0; i < q.From.size(); i++) {
      if (i) out_ += ", ";
      if (auto err = writeFrom(q.From[i].get())) return err;
    }
  }
  if (q.WherePart) {
    clauseBreak();
    out_ += "WHERE ";
    if (auto err = writeExpr(q.WherePart->Expr)) return err;
  }
  if (!q.GroupByPart.empty()) {
    clauseBreak();
    out_ += "GROUP BY ";
    for (size_t i = 0; i < q.GroupByPart.size(); i++) {
      if (i) out_ += ", ";
      BareGuard bare(decState_.get(), isPlainColumn(q.GroupByPart[i].get()));
      if (auto err = writeExpr(q.GroupByPart[i])) return err;
    }
    // Right after the grouping items, where both engines' grammars put it.
    if (q.WithRollup) out_ += " WITH ROLLUP";
  }
  if (q.HavingPart) {
    clauseBreak();
    out_ += "HAVING ";
    if (auto err = writeExpr(q.HavingPart->Expr)) return err;
  }
  if (!q.OrderByPart.empty()) {
    clauseBreak();
    if (auto err = writeOrderBy(q.OrderByPart)) return err;
  }
  if (q.LimitPart) {
    if (auto err = writeLimit(*q.LimitPart)) return err;
  }
  for (const auto& u : q.UnionPart) {
    clauseBreak();
    out_ += "UNION ";
    if (!u || !u->Expr) return errorx::Errorf("invalid expr %T", vesk::text::Arg());
    if (u->All) out_ += "ALL ";
    std::optional<Restore<decScope*>> memberFrame;
    if (unionScope) memberFrame.emplace(dec().scope, unionScope);
    if (auto err = writeSelectProjected(*u->Expr, topLevel, tp)) return err;
  }
  if (q.ForUpdate && !sqlite_) out_ += " FOR UPDATE";
  // A WITH ROLLUP without grouping items has nowhere valid to go; keep it
  // last as the dialect reads it.
  if (q.WithRollup && q.GroupByPart.empty()) out_ += " WITH ROLLUP";
  return {};
}

Err Writer::writeFrom(const SqlFrom* f) {
  if (!f) return errorx::Errorf("invalid from %T", vesk::text::Arg());
  switch (f->kind()) {
    case NodeKind::Table: return writeFromTable(static_cast<const Table&>(*f));
    case NodeKind::FromExpr: {
      const auto& fe = static_cast<const FromExpr&>(*f);
      out_ += "(";
      if (auto err = writeExpr(fe.From ? fe.From->X.get() : nullptr)) return err;
      out_ += ") AS ";
      if (auto err = writeIdentifier(fe.Alias)) return err;
      for (const auto& j : fe.Joins) {
        if (auto err = writeJoin(*j)) return err;
      }
      return {};
    }
    case NodeKind::ParenExpr: {
      const auto& p = static_cast<const ParenExpr&>(*f);
      out_ += "(";
      if (auto err = writeExpr(p.X)) return err;
      out_ += ")";
      return {};
    }
    default: return errorx::Errorf("invalid from %T", TypeArg(f->kind()));
  }
}

Err Writer::writeFromTable(const Table& t) {
  if (auto err = writeTable(t.Database, t.Name)) return err;
  if (!t.Alias.empty()) {
    out_ += " AS ";
    if (auto err = writeIdentifier(t.Alias)) return err;
  }
  for (const auto& j : t.Joins) {
    if (!j) return errorx::Errorf("invalid join type: %v", TypeName(Type::NOTSET));
    if (auto err = writeJoin(*j)) return err;
  }
  return {};
}

Err Writer::writeJoin(const Join& j) {
  DepthGuard depth(depth_);
  if (depth.tooDeep()) return errTooDeep();
  clauseBreak();
  switch (j.Type) {
    case Type::JOIN: out_ += pretty_ ? " JOIN " : "JOIN "; break;
    case Type::LEFT: out_ += "LEFT JOIN "; break;
    case Type::RIGHT: out_ += "RIGHT JOIN "; break;
    case Type::INNER: out_ += "INNER JOIN "; break;
    case Type::OUTER: out_ += "OUTER JOIN "; break;
    case Type::CROSS: out_ += "CROSS JOIN "; break;
    default: return errorx::Errorf("invalid join type: %v", TypeName(j.Type));
  }
  if (auto err = writeFrom(j.TableExpr.get())) return err;
  if (!j.Alias.empty()) {
    out_ += " AS ";
    if (auto err = writeIdentifier(j.Alias)) return err;
  }
  if (j.On) {
    out_ += " ON ";
    if (auto err = writeExpr(j.On)) return err;
  }
  return {};
}

Err Writer::writeTable(std::string_view database, std::string_view name) {
  if (database.empty() && std::find(cteNames_.begin(), cteNames_.end(), name) != cteNames_.end()) {
    return writeIdentifier(name);
  }
  if (!database_.empty() && !database.empty() && database != database_) {
    return errorx::Errorf("invalid database %s", database);
  }
  if (database.empty()) database = database_;
  if (database.empty()) return writeIdentifier(name);
  if (name.empty()) return errorx::New("invalid identifier: empty");
  // The database becomes a prefix of the table's name on SQLite.
  if (sqlite_) return writeJoinedIdent(database, "_", name);
  // prefix + database as one identifier.
  if (auto err = writeJoinedIdent(prefix_, "", database)) return err;
  out_ += '.';
  return writeIdentifier(name);
}

Err Writer::writeJoinedIdent(std::string_view a, std::string_view sep, std::string_view b) {
  const size_t mark = out_.size();
  if (quoteIdents_) out_ += '`';
  const size_t start = out_.size();
  out_ += a;
  out_ += sep;
  out_ += b;
  std::string_view joined(out_.data() + start, out_.size() - start);
  if (!isIdent(joined)) {
    auto err = validateIdent(joined);
    out_.resize(mark);
    return err;
  }
  if (quoteIdents_) out_ += '`';
  return {};
}

std::vector<std::string_view> statementBareTables(const QueryPtr& root) {
  std::vector<std::string_view> tables, aliases;
  tables.reserve(8);
  aliases.reserve(8);
  walker w;
  w.onTable = [&](const std::string&, const std::string& name) { tables.push_back(name); };
  w.onAlias = [&](const std::string& a) { aliases.push_back(a); };
  w.onSelect = [](const SelectQueryPtr& s) -> Err {
    if (!s->CommonTableExpressions.empty()) {
      return errorx::New("common table expressions (WITH) are not supported");
    }
    return {};
  };
  // A failed walk (another statement kind, a WITH clause) prefixes nothing.
  if (!root || w.statement(root)) return {};
  std::erase_if(tables, [&](std::string_view t) { return std::find(aliases.begin(), aliases.end(), t) != aliases.end(); });
  return tables;
}

bool Writer::prefixesQualifier(const std::string& qualifier) {
  if (!sqlite_ || database_.empty()) return false;
  if (std::find(cteNames_.begin(), cteNames_.end(), qualifier) != cteNames_.end()) return false;
  if (!bareTables_) bareTables_ = statementBareTables(root_);
  return std::find(bareTables_->begin(), bareTables_->end(), qualifier) != bareTables_->end();
}

Err Writer::writeQualifier(const std::string& qualifier) {
  if (prefixesQualifier(qualifier)) return writeJoinedIdent(database_, "_", qualifier);
  return writeIdentifier(qualifier);
}

Err Writer::writeIdentifier(std::string_view name) {
  if (!isIdent(name)) return validateIdent(name);
  if (quoteIdents_) {
    out_ += '`';
    out_.append(name);
    out_ += '`';
  } else {
    out_.append(name);
  }
  return {};
}

Err Writer::writeUnescapedAlphanumeric(std::string_view word) {
  if (word.empty()) return errorx::New("invalid identifier: empty");
  for (char c : word) {
    if (!isWordByte(c)) return errorx::Errorf("invalid identifier %s", word);
  }
  out_ += word;
  return {};
}

Err Writer::writeOrderBy(const std::vector<OrderColumnPtr>& cols) {
  out_ += "ORDER BY ";
  for (size_t i = 0; i < cols.size(); i++) {
    if (i) out_ += ", ";
    if (!cols[i]) return errorx::Errorf("invalid expr %T", vesk::text::Arg());
    if (auto err = writeOrderColumn(*cols[i])) return err;
  }
  return {};
}

Err Writer::writeOrderColumn(const OrderColumn& c) {
  // An alias here is written as its scaled expression (see writeAliasSubstitute).
  if (auto err = writeExpr(c.Expr)) return err;
  switch (c.Type) {
    case Type::ASC: out_ += " ASC"; break;
    case Type::DESC: out_ += " DESC"; break;
    case Type::NOTSET: break;
    default:
      return errorx::Errorf("invalid order type %s at %v", TypeName(c.Type),
                            c.Expr ? c.Expr->Position().String() : Position{}.String());
  }
  return {};
}

Err Writer::writeLimit(const Limit& l) {
  clauseBreak();
  out_ += "LIMIT ";
  if (l.Offset) {
    if (auto err = writeExpr(l.Offset)) return err;
    out_ += ", ";
  }
  return writeExpr(l.RowCount);
}

}  // namespace pkg::sqx
