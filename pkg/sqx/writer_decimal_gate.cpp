// Which statements the SQLite writer may write with a decimal catalog.
// Statements that reach no exact-decimal column are written as they are:
// nothing in them is scaled, so the plain text is the exact one. Statements
// over exact-decimal columns need the full rewriting; until a statement kind
// has it, the gate refuses it rather than run unscaled SQL over scaled
// columns. Decided before anything is written.
#include "pkg/sqx/decimal.h"
#include "pkg/sqx/walk.h"
#include "pkg/sqx/writer_internal.h"
#include "vesk/text/gofmt.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;

using vesk::Result;

namespace {

Err notRewritten(std::string_view table) {
  return errorx::Errorf("exact decimals: the SQLite decimal rewriting is not available for table %s", table);
}

}  // namespace

// The catalog name of a table: the database and "_" before it on SQLite.
Result<bool> Writer::tableHasDecimals(std::string_view database, std::string_view table, std::string& name) {
  if (!database.empty() && !database_.empty() && database != database_) {
    return false;  // the statement writer refuses the database
  }
  if (database.empty()) database = database_;
  name = database.empty() ? std::string(table) : std::string(database) + "_" + std::string(table);
  auto t = decimals_->Table(name);
  if (!t) return std::unexpected(errorx::Errorf("read the columns of %s: %w", name, t.error()));
  if (!*t) return false;
  for (const auto& c : (*t)->Columns()) {
    if (c.Scale >= 0) return true;
  }
  return false;
}

Err Writer::decimalGate(bool& plain) {
  plain = false;
  std::vector<std::pair<std::string, std::string>> tables;
  walker w;
  w.onTable = [&](const std::string& db, const std::string& name) {
    // One catalog question per table, however often the statement names it.
    for (const auto& t : tables) {
      if (t.first == db && t.second == name) return;
    }
    tables.emplace_back(db, name);
  };
  auto checkTables = [&]() -> Err {
    std::string name;
    for (const auto& [db, table] : tables) {
      auto dec = tableHasDecimals(db, table, name);
      if (!dec) return dec.error();
      if (*dec) return notRewritten(name);
    }
    return {};
  };
  // A column of CREATE or ALTER: a generated one cannot be written yet when
  // it or its table holds exact decimals.
  auto checkColumn = [&](const CreateColumn& c, bool tableDecimal, std::string_view table) -> Err {
    auto k = createColumnKind(c);
    if (!k) return k.error();
    if (c.Generated && (k->cls == decKind::Decimal || tableDecimal)) return notRewritten(table);
    return {};
  };
  auto alterTarget = [&](std::string_view db, std::string_view table, const CreateColumnPtr& col) -> Err {
    if (!col) return {};
    std::string name;
    auto dec = tableHasDecimals(db, table, name);
    if (!dec) return dec.error();
    if (auto err = checkColumn(*col, *dec, name)) return err;
    auto k = createColumnKind(*col);
    plain = k && k->cls != decKind::Decimal;
    return {};
  };

  switch (root_->kind()) {
    case NodeKind::SelectQuery:
    case NodeKind::InsertQuery:
    case NodeKind::UpdateQuery:
    case NodeKind::DeleteQuery: {
      if (auto err = w.statement(root_)) return errorx::Errorf("exact decimals: %w", err);
      if (auto err = checkTables()) return err;
      plain = true;
      return {};
    }
    case NodeKind::SetQuery: {
      const auto& q = static_cast<const SetQuery&>(*root_);
      if (q.Value) {
        if (auto err = w.expr(q.Value, 0)) return errorx::Errorf("exact decimals: %w", err);
      }
      if (auto err = checkTables()) return err;
      plain = true;
      return {};
    }
    case NodeKind::CreateTableQuery: {
      const auto& q = static_cast<const CreateTableQuery&>(*root_);
      bool anyDecimal = false;
      for (const auto& c : q.Columns) {
        if (!c) continue;
        auto k = createColumnKind(*c);
        if (!k) return k.error();
        anyDecimal = anyDecimal || k->cls == decKind::Decimal;
      }
      for (const auto& c : q.Columns) {
        if (!c) continue;
        if (auto err = checkColumn(*c, anyDecimal, q.Name)) return err;
      }
      // Decimal columns keep decimal mode for their scaled defaults.
      plain = !anyDecimal;
      return {};
    }
    case NodeKind::AddColumnQuery: {
      const auto& q = static_cast<const AddColumnQuery&>(*root_);
      return alterTarget(q.Database, q.Table, q.Column);
    }
    case NodeKind::ChangeColumnQuery: {
      const auto& q = static_cast<const ChangeColumnQuery&>(*root_);
      return alterTarget(q.Database, q.Table, q.Column);
    }
    case NodeKind::ModifyColumnQuery: {
      const auto& q = static_cast<const ModifyColumnQuery&>(*root_);
      return alterTarget(q.Database, q.Table, q.Column);
    }
    default:
      // Schema and session statements carry no values of columns.
      plain = true;
      return {};
  }
}

}  // namespace pkg::sqx
