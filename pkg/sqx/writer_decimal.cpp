// Exact decimals on SQLite: the catalog as one rendering sees it, the
// sources a SELECT can see, the scopes that nest them, the inferred columns
// of a SELECT and the resolution of a column name or alias to a kind. The
// kinds themselves are in writer_decimal_kind.cpp; the rewriting that uses
// them in the other writer_decimal_*.cpp files.
#include "pkg/sqx/decimal.h"
#include "pkg/sqx/writer_internal.h"
#include "vesk/text/gofmt.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;

using vesk::Result;

std::string lowerASCII(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

decKind combineKinds(const decKind* kinds, size_t n) {
  decKind out;
  for (size_t i = 0; i < n; i++) {
    if (!kinds[i].isDecimal()) continue;
    if (!out.isDecimal() || kinds[i].scale > out.scale) out = decKind{decKind::Decimal, kinds[i].scale};
  }
  return out;
}

decKind catalogKind(const CatalogColumn& c) {
  return c.Scale < 0 ? decKind{} : decKind{decKind::Decimal, c.Scale};
}

decState& Writer::dec() {
  if (!decState_) decState_ = std::make_unique<decState>();
  return *decState_;
}

Result<CatalogTablePtr> Writer::catalogTable(const std::string& name) {
  decState& st = dec();
  std::string key = lowerASCII(name);
  if (auto it = st.tables.find(key); it != st.tables.end()) return it->second;
  auto t = decimals_->Table(name);
  if (!t) return std::unexpected(errorx::Errorf("read the columns of %s: %w", name, t.error()));
  st.tables.emplace(std::move(key), *t);
  return *t;
}

std::string Writer::physicalTable(std::string_view database, std::string_view name) const {
  std::string_view prefix = database.empty() ? database_ : database;
  if (prefix.empty()) return std::string(name);
  std::string out(prefix);
  out += '_';
  out += name;
  return out;
}

namespace {

const decColumns* findCTE(const decScope* s, std::string_view name) {
  std::string key = lowerASCII(name);
  for (; s; s = s->parent) {
    if (!s->ctes) continue;
    if (auto it = s->ctes->find(key); it != s->ctes->end()) return &it->second;
  }
  return nullptr;
}

[[gnu::cold]] Err cannotRead(const void* node, NodeKind k) {
  if (!node) return errorx::Errorf("exact decimals: cannot read the columns of a %T", vesk::text::Arg());
  return errorx::Errorf("exact decimals: cannot read the columns of a %T", TypeArg(k));
}

// The name of a select item's result column as selectColumns records it.
std::string selectColumnName(const Expr* e) {
  if (auto* s = AsPtr<const SelectExpr>(e)) return s->Alias;
  if (auto* w = AsPtr<const WindowFuncExpr>(e)) return w->Alias;
  if (auto* c = AsPtr<const ColumnNameExpr>(e)) return c->Alias.empty() ? c->Name : c->Alias;
  return {};
}

// The expression a select-list alias stands for, and the item that holds it.
ExprPtr aliasedExpr(const SelectQuery& q, std::string_view n, const Expr** item) {
  for (const auto& e : q.Columns) {
    if (auto* s = AsPtr<const SelectExpr>(e.get())) {
      if (EqualFoldASCII(s->Alias, n)) {
        *item = e.get();
        return s->Expr;
      }
    } else if (auto* w = AsPtr<const WindowFuncExpr>(e.get())) {
      if (EqualFoldASCII(w->Alias, n)) {
        auto copy = std::make_shared<WindowFuncExpr>(*w);
        copy->Alias.clear();
        *item = e.get();
        return copy;
      }
    } else if (auto* c = AsPtr<const ColumnNameExpr>(e.get())) {
      if (!c->Alias.empty() && EqualFoldASCII(c->Alias, n) && !EqualFoldASCII(c->Alias, c->Name)) {
        auto ref = std::make_shared<ColumnNameExpr>();
        ref->Name = c->Name;
        ref->Table = c->Table;
        ref->Pos = c->Pos;
        *item = e.get();
        return ref;
      }
    }
  }
  return nullptr;
}

const decColumn* findColumn(const decColumns& cols, std::string_view name) {
  for (const auto& c : cols) {
    if (EqualFoldASCII(c.name, name)) return &c;
  }
  return nullptr;
}

}  // namespace

Result<decSource> Writer::tableSource(decScope* scope, std::string_view database, std::string_view name,
                                      std::string_view alias) {
  std::string_view visible = alias.empty() ? name : alias;
  if (database.empty()) {
    if (const decColumns* cols = findCTE(scope, name)) {
      return decSource{std::string(visible), std::string(visible), *cols, true};
    }
  }
  // The writer refuses another database; say so before asking the catalog.
  if (!database.empty() && !database_.empty() && database != database_) {
    return std::unexpected(errorx::Errorf("invalid database %s", database));
  }
  std::string phys = physicalTable(database, name);
  auto t = catalogTable(phys);
  if (!t) return std::unexpected(t.error());
  if (!*t) return std::unexpected(errorx::Errorf("exact decimals: table %s does not exist", name));
  decSource src{std::string(visible), alias.empty() ? phys : std::string(alias), {}, true};
  src.columns.reserve((*t)->Columns().size());
  for (const auto& c : (*t)->Columns()) src.columns.push_back(decColumn{c.Name, catalogKind(c), c.Generated});
  return src;
}

decScope* Writer::statementScope(const decScope* s) {
  decScope* u = dec().newScope();
  u->parent = s->parent;
  u->ctes = s->ctes;
  return u;
}

Result<decSource> Writer::derivedSource(decScope* scope, const ParenExpr* p, std::string_view alias) {
  if (p) {
    if (auto* sel = AsPtr<const SelectQuery>(p->X.get())) {
      auto cols = selectColumns(*sel, statementScope(scope));
      if (!cols) return std::unexpected(cols.error());
      return decSource{std::string(alias), std::string(alias), **cols, true};
    }
  }
  return decSource{std::string(alias), std::string(alias), {}, false};
}

Err Writer::addSources(decScope* scope, const SqlFrom* item) {
  if (!item) return cannotRead(nullptr, NodeKind::Table);
  switch (item->kind()) {
    case NodeKind::Table: {
      const auto& t = static_cast<const Table&>(*item);
      auto src = tableSource(scope, t.Database, t.Name, t.Alias);
      if (!src) return src.error();
      scope->sources.push_back(std::move(*src));
      return addJoinSources(scope, t.Joins);
    }
    case NodeKind::FromExpr: {
      const auto& f = static_cast<const FromExpr&>(*item);
      auto src = derivedSource(scope, f.From.get(), f.Alias);
      if (!src) return src.error();
      scope->sources.push_back(std::move(*src));
      return addJoinSources(scope, f.Joins);
    }
    case NodeKind::ParenExpr: {
      auto src = derivedSource(scope, static_cast<const ParenExpr*>(item), {});
      if (!src) return src.error();
      scope->sources.push_back(std::move(*src));
      return {};
    }
    default: return cannotRead(item, item->kind());
  }
}

Err Writer::addJoinSources(decScope* scope, const std::vector<JoinPtr>& joins) {
  DepthGuard depth(depth_);
  if (depth.tooDeep()) return errTooDeep();
  for (const auto& j : joins) {
    const SqlFrom* te = j ? j->TableExpr.get() : nullptr;
    if (!te) return cannotRead(nullptr, NodeKind::Table);
    switch (te->kind()) {
      case NodeKind::ParenExpr: {
        auto src = derivedSource(scope, static_cast<const ParenExpr*>(te), j->Alias);
        if (!src) return src.error();
        scope->sources.push_back(std::move(*src));
        break;
      }
      case NodeKind::Table: {
        const auto& t = static_cast<const Table&>(*te);
        auto src = tableSource(scope, t.Database, t.Name, j->Alias.empty() ? t.Alias : j->Alias);
        if (!src) return src.error();
        scope->sources.push_back(std::move(*src));
        if (auto err = addJoinSources(scope, t.Joins)) return err;
        break;
      }
      case NodeKind::FromExpr: {
        const auto& f = static_cast<const FromExpr&>(*te);
        auto src = derivedSource(scope, f.From.get(), f.Alias.empty() ? j->Alias : f.Alias);
        if (!src) return src.error();
        scope->sources.push_back(std::move(*src));
        if (auto err = addJoinSources(scope, f.Joins)) return err;
        break;
      }
      default: return cannotRead(te, te->kind());
    }
  }
  return {};
}

Result<decScope*> Writer::scopeOfSelect(const SelectQuery& q, decScope* parent) {
  decState& st = dec();
  if (auto it = st.scopes.find(&q); it != st.scopes.end()) return it->second;
  DepthGuard depth(depth_);
  if (depth.tooDeep()) return std::unexpected(errTooDeep());
  decScope* s = st.newScope();
  s->parent = parent;
  s->query = &q;
  s->ctes = std::make_shared<decCTEs>();
  for (const auto& cte : q.CommonTableExpressions) {
    if (!cte || !cte->Expr) return std::unexpected(errorx::Errorf("invalid expr %T", vesk::text::Arg()));
    if (cte->Recursive) st.recursive[cte->Expr.get()] = cte->Alias;
    auto cols = selectColumns(*cte->Expr, s);
    if (!cols) return std::unexpected(cols.error());
    (*s->ctes)[lowerASCII(cte->Alias)] = **cols;
  }
  for (const auto& f : q.From) {
    if (auto err = addSources(s, f.get())) return std::unexpected(err);
  }
  st.scopes.emplace(&q, s);
  return s;
}

Result<const decColumns*> Writer::selectColumns(const SelectQuery& q, decScope* parent) {
  decState& st = dec();
  if (auto it = st.columns.find(&q); it != st.columns.end()) return &it->second;
  DepthGuard depth(depth_);
  if (depth.tooDeep()) return std::unexpected(errTooDeep());
  auto scope = scopeOfSelect(q, parent);
  if (!scope) return std::unexpected(scope.error());
  decScope* s = *scope;
  decColumns cols;
  cols.reserve(q.Columns.size());
  for (const auto& item : q.Columns) {
    if (auto* all = AsPtr<const AllColumnsExpr>(item.get())) {
      for (const auto& src : s->sources) {
        if (!all->Table.empty() && !EqualFoldASCII(src.name, all->Table)) continue;
        if (!src.known) return std::unexpected(errorx::Errorf("exact decimals: cannot see the columns of %s", src.name));
        cols.insert(cols.end(), src.columns.begin(), src.columns.end());
      }
      continue;
    }
    auto k = kindOf(item.get(), s);
    if (!k) return std::unexpected(k.error());
    cols.push_back(decColumn{selectColumnName(item.get()), *k, false});
  }
  if (!q.UnionPart.empty()) {
    decScope* u = statementScope(s);
    if (auto it = st.recursive.find(&q); it != st.recursive.end()) {
      // The recursive members see the expression itself with the anchor's columns.
      decScope* self = st.newScope();
      self->parent = s->parent;
      self->ctes = std::make_shared<decCTEs>();
      (*self->ctes)[lowerASCII(it->second)] = cols;
      u->parent = self;
    }
    for (const auto& member : q.UnionPart) {
      if (!member || !member->Expr) return std::unexpected(errorx::Errorf("invalid expr %T", vesk::text::Arg()));
      auto mc = selectColumns(*member->Expr, u);
      if (!mc) return std::unexpected(mc.error());
      for (size_t j = 0; j < cols.size() && j < (*mc)->size(); j++) {
        decKind both[2] = {cols[j].kind, (**mc)[j].kind};
        cols[j].kind = combineKinds(both, 2);
      }
    }
  }
  auto [it, _] = st.columns.emplace(&q, std::move(cols));
  return &it->second;
}

Result<decScope*> Writer::targetScope(std::string_view database, std::string_view table, std::string_view alias,
                                      const std::vector<JoinPtr>* joins) {
  decState& st = dec();
  decScope* s = st.newScope();
  s->parent = st.scope;
  auto src = tableSource(s, database, table, alias);
  if (!src) return std::unexpected(src.error());
  s->sources.push_back(std::move(*src));
  s->target = 0;
  if (joins) {
    if (auto err = addJoinSources(s, *joins)) return std::unexpected(err);
  }
  return s;
}

Result<decScope*> Writer::createScope(std::string_view table, const std::vector<CreateColumnPtr>& cols) {
  decSource src{std::string(table), std::string(table), {}, true};
  for (const auto& c : cols) {
    if (!c) continue;
    auto k = createColumnKind(*c);
    if (!k) return std::unexpected(k.error());
    src.columns.push_back(decColumn{c->Name, *k, false});
  }
  decScope* s = dec().newScope();
  s->sources.push_back(std::move(src));
  s->target = 0;
  return s;
}

namespace {

// Takes a select item out of resolution on every way out.
class Resolving {
 public:
  Resolving(std::unordered_set<const Expr*>& set, const Expr* item) : set_(set), item_(item) { set_.insert(item); }
  ~Resolving() { set_.erase(item_); }
  Resolving(const Resolving&) = delete;
  Resolving& operator=(const Resolving&) = delete;

 private:
  std::unordered_set<const Expr*>& set_;
  const Expr* item_;
};

}  // namespace

Result<decKind> Writer::resolveColumn(const ColumnNameExpr& c, decScope* scope, ExprPtr* alias, decScope** aliasScope,
                                      const Expr** aliasItem) {
  if (!c.Table.empty()) {
    for (decScope* s = scope; s; s = s->parent) {
      if (decSource* t = s->targetSource(); t && EqualFoldASCII(c.Table, "excluded")) {
        const decColumn* col = findColumn(t->columns, c.Name);
        return col ? col->kind : decKind{};
      }
      for (const auto& src : s->sources) {
        if (!EqualFoldASCII(src.name, c.Table)) continue;
        const decColumn* col = findColumn(src.columns, c.Name);
        return col ? col->kind : decKind{};
      }
    }
    return decKind{};
  }
  decState& st = dec();
  for (decScope* s = scope; s; s = s->parent) {
    for (const auto& src : s->sources) {
      if (const decColumn* col = findColumn(src.columns, c.Name)) return col->kind;
    }
    if (!s->query) continue;
    const Expr* item = nullptr;
    ExprPtr e = aliasedExpr(*s->query, c.Name, &item);
    if (!e) continue;
    if (st.resolving.contains(item)) {
      st.passedOver++;
      continue;
    }
    Result<decKind> k;
    if (auto it = st.aliasKinds.find({item, s}); it != st.aliasKinds.end()) {
      k = it->second;
    } else {
      const uint64_t before = st.passedOver;
      {
        Resolving guard(st.resolving, item);
        k = kindOf(e.get(), s);
      }
      if (!k) return k;
      // An answer that skipped an alias under resolution holds only here.
      if (st.passedOver == before) st.aliasKinds.emplace(std::make_pair(item, s), *k);
    }
    if (alias) *alias = std::move(e);
    if (aliasScope) *aliasScope = s;
    if (aliasItem) *aliasItem = item;
    return k;
  }
  return decKind{};
}

}  // namespace pkg::sqx
