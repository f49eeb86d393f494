#include "pkg/sqx/writer.h"

#include "pkg/sqx/writer_internal.h"
#include "vesk/text/gofmt.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;
using vesk::Result;

Err errTooDeep() { return errorx::New("expression nested too deeply"); }

namespace {

// A live UTC clock shared by renderings that were given none; nobody can
// reach it to change its "now".
const vesk::clock::Clock& utcClock() {
  static const vesk::clock::ClockPtr c = vesk::clock::NewUTC();
  return *c;
}

}  // namespace

Writer::Writer(const QueryPtr& root, const WriterOptions& o)
    : root_(root),
      prefix_(o.prefix),
      driver_(o.driver.empty() ? std::string_view("mysql") : std::string_view(o.driver)),
      database_(o.database),
      allowedFuncs_(o.allowedFuncs ? &*o.allowedFuncs : nullptr),
      inlineValues_(o.inlineValues),
      quoteIdents_(o.quoteIdents),
      pretty_(o.pretty),
      clock_(o.clock ? o.clock.get() : &utcClock()),
      decimals_(o.decimals.get()),
      stored_(o.stored) {
  trace_ = o.trace;
  if (inlineValues_) readsContent();
  sqlite_ = driver_ == "sqlite3";
  mysqlExact_ = driver_ == "mysql";
  out_.reserve(512);
}

Result<Rendered> Writer::Write() {
  if (!root_) return std::unexpected(errorx::New("empty query"));
  if (auto err = root_->Err()) return std::unexpected(err);
  const Query* q = root_.get();
  Err err;
  switch (q->kind()) {
    case NodeKind::SelectQuery: err = writeSelectProjected(static_cast<const SelectQuery&>(*q), true, nullptr); break;
    case NodeKind::InsertQuery: err = writeInsert(static_cast<const InsertQuery&>(*q)); break;
    case NodeKind::UpdateQuery: err = writeUpdate(static_cast<const UpdateQuery&>(*q)); break;
    case NodeKind::DeleteQuery: err = writeDelete(static_cast<const DeleteQuery&>(*q)); break;
    case NodeKind::SetQuery: err = writeSet(static_cast<const SetQuery&>(*q)); break;
    case NodeKind::ShowQuery: err = writeShow(static_cast<const ShowQuery&>(*q)); break;
    case NodeKind::SavepointQuery:
      err = writeSavepointLike("SAVEPOINT ", static_cast<const SavepointQuery&>(*q).Name);
      break;
    case NodeKind::ReleaseSavepointQuery:
      err = writeSavepointLike("RELEASE SAVEPOINT ", static_cast<const ReleaseSavepointQuery&>(*q).Name);
      break;
    case NodeKind::RollbackToSavepointQuery:
      err = writeSavepointLike("ROLLBACK TO SAVEPOINT ", static_cast<const RollbackToSavepointQuery&>(*q).Name);
      break;
    case NodeKind::CreateDatabaseQuery: err = writeCreateDatabase(static_cast<const CreateDatabaseQuery&>(*q)); break;
    case NodeKind::DropDatabaseQuery: err = writeDropDatabase(static_cast<const DropDatabaseQuery&>(*q)); break;
    case NodeKind::CreateTableQuery: err = writeCreateTable(static_cast<const CreateTableQuery&>(*q)); break;
    case NodeKind::DropTableQuery: err = writeDropTable(static_cast<const DropTableQuery&>(*q)); break;
    case NodeKind::RenameTableQuery: err = writeRenameTableQuery(static_cast<const RenameTableQuery&>(*q)); break;
    case NodeKind::TruncateQuery: err = writeTruncate(static_cast<const TruncateQuery&>(*q)); break;
    case NodeKind::CreateIndexQuery: err = writeCreateIndexQuery(static_cast<const CreateIndexQuery&>(*q)); break;
    case NodeKind::DropIndexQuery: err = writeDropIndexQuery(static_cast<const DropIndexQuery&>(*q)); break;
    case NodeKind::AddIndexQuery: err = writeAddIndexQuery(static_cast<const AddIndexQuery&>(*q)); break;
    case NodeKind::AddColumnQuery: err = writeAddColumnQuery(static_cast<const AddColumnQuery&>(*q)); break;
    case NodeKind::ChangeColumnQuery: err = writeChangeColumnQuery(static_cast<const ChangeColumnQuery&>(*q)); break;
    case NodeKind::ModifyColumnQuery: err = writeModifyColumnQuery(static_cast<const ModifyColumnQuery&>(*q)); break;
    case NodeKind::RenameColumnQuery: err = writeRenameColumnQuery(static_cast<const RenameColumnQuery&>(*q)); break;
    case NodeKind::AlterDropQuery: err = writeAlterDropQuery(static_cast<const AlterDropQuery&>(*q)); break;
    case NodeKind::AlterAutoIncrementQuery:
      err = writeAlterAutoIncrementQuery(static_cast<const AlterAutoIncrementQuery&>(*q));
      break;
    case NodeKind::ConvertCharsetQuery:
      err = writeConvertCharsetQuery(static_cast<const ConvertCharsetQuery&>(*q));
      break;
    case NodeKind::AddConstraintQuery: err = writeAddContraint(static_cast<const AddConstraintQuery&>(*q)); break;
    case NodeKind::AddFKQuery: err = writeAddFK(static_cast<const AddFKQuery&>(*q)); break;
    default: err = errorx::Errorf("sqx writer: not implemented %T", TypeArg(q->kind())); break;
  }
  if (err) return std::unexpected(err);
  return Rendered{std::move(out_), std::move(params_)};
}

// ---- data statements ----

Err Writer::writeInsert(const InsertQuery& q) {
  if (!q.Table) return errorx::New("invalid identifier: empty");
  std::vector<decTarget> targets;
  std::optional<Restore<decScope*>> frame;
  if (decimalMode()) {
    auto scope = targetScope(q.Table->Database, q.Table->Name, {}, nullptr);
    if (!scope) return scope.error();
    targets = insertTargets(*(*scope)->targetSource(), q.Columns);
    frame.emplace(dec().scope, *scope);
  }
  out_ += "INSERT ";
  if (q.Ignore) out_ += sqlite_ ? "OR IGNORE " : "IGNORE ";
  out_ += "INTO ";
  if (auto err = writeTable(q.Table->Database, q.Table->Name)) return err;
  if (!q.Columns.empty()) {
    out_ += " (";
    for (size_t i = 0; i < q.Columns.size(); i++) {
      if (i) out_ += ", ";
      if (!q.Columns[i]) return errorx::Errorf("invalid expr %T", vesk::text::Arg());
      if (auto err = writeColumnNameExpr(*q.Columns[i])) return err;
    }
    out_ += ")";
  }
  out_ += pretty_ ? "\n" : " ";
  if (q.Select) {
    frame.reset();
    return writeSelectProjected(*q.Select, false, targets.empty() ? nullptr : &targets);
  }
  out_ += "VALUES ";
  auto writeRow = [&](const std::vector<ExprPtr>& row) -> Err {
    out_ += "(";
    for (size_t i = 0; i < row.size(); i++) {
      if (i) out_ += ", ";
      decTarget t = i < targets.size() ? targets[i] : decTarget{};
      if (auto err = writeAs(row[i].get(), t)) return err;
    }
    out_ += ")";
    return {};
  };
  if (!q.BatchValues.empty()) {
    // Size the buffers once for the whole batch ("?, " a value, "(...), " a row).
    const size_t values = q.BatchValues.size() * q.BatchValues[0].size();
    out_.reserve(out_.size() + values * 3 + q.BatchValues.size() * (pretty_ ? 11 : 4) + 64);
    if (!inlineValues_ && !inCTE_) params_.reserve(params_.size() + values);
    for (size_t r = 0; r < q.BatchValues.size(); r++) {
      if (r) out_ += ", ";
      if (pretty_) out_ += "\n       ";
      if (auto err = writeRow(q.BatchValues[r])) return err;
    }
  } else if (auto err = writeRow(q.Values)) {
    return err;
  }
  if (q.DuplicateKeyUpdate) {
    if (sqlite_) {
      out_ += " ON CONFLICT(";
      if (!q.Columns.empty() && q.Columns[0]) {
        if (auto err = writeColumnNameExpr(*q.Columns[0])) return err;
      } else {
        out_ += "id";
      }
      out_ += ") DO UPDATE SET ";
    } else {
      out_ += " ON DUPLICATE KEY UPDATE ";
    }
    if (!q.UpdateColumns.empty()) {
      for (size_t i = 0; i < q.UpdateColumns.size(); i++) {
        if (i) out_ += ", ";
        if (pretty_) out_ += "\n ";
        if (auto err = writeColumnValue(q.UpdateColumns[i])) return err;
      }
    } else {
      for (size_t i = 0; i < q.Columns.size(); i++) {
        if (i) out_ += ", ";
        if (pretty_) out_ += "\n ";
        if (!q.Columns[i]) return errorx::Errorf("invalid expr %T", vesk::text::Arg());
        const ColumnNameExpr& c = *q.Columns[i];
        if (auto err = writeColumnNameExpr(c)) return err;
        out_ += " = ";
        if (sqlite_) {
          out_ += "excluded.";
          if (auto err = writeColumnNameExpr(c)) return err;
        } else {
          out_ += "VALUES(";
          if (auto err = writeColumnNameExpr(c)) return err;
          out_ += ")";
        }
      }
    }
  }
  return {};
}

// The decimal frame of UPDATE and DELETE: the target table's scope is the
// current one until the statement is written.
Err Writer::enterTableFrame(const Table& t, std::optional<Restore<decScope*>>& frame) {
  if (!decimalMode()) return {};
  auto scope = targetScope(t.Database, t.Name, t.Alias, &t.Joins);
  if (!scope) return scope.error();
  frame.emplace(dec().scope, *scope);
  return {};
}

Err Writer::writeDataWhere(const WherePart* w) {
  if (!w) return {};
  if (pretty_) out_ += '\n';
  out_ += " WHERE ";
  return writeExpr(w->Expr);
}

Err Writer::writeUpdate(const UpdateQuery& q) {
  if (!q.Table) return errorx::New("invalid identifier: empty");
  std::optional<Restore<decScope*>> frame;
  if (auto err = enterTableFrame(*q.Table, frame)) return err;
  out_ += "UPDATE ";
  if (auto err = writeFromTable(*q.Table)) return err;
  out_ += " SET ";
  for (size_t i = 0; i < q.Columns.size(); i++) {
    if (i) out_ += ", ";
    if (pretty_) out_ += "\n ";
    if (auto err = writeColumnValue(q.Columns[i])) return err;
  }
  if (auto err = writeDataWhere(q.WherePart.get())) return err;
  if (!q.OrderByPart.empty()) {
    clauseBreak();
    if (auto err = writeOrderBy(q.OrderByPart)) return err;
  }
  if (q.LimitPart) return writeLimit(*q.LimitPart);
  return {};
}

Err Writer::writeDelete(const DeleteQuery& q) {
  if (!q.Table) return errorx::New("invalid identifier: empty");
  std::optional<Restore<decScope*>> frame;
  if (auto err = enterTableFrame(*q.Table, frame)) return err;
  out_ += "DELETE";
  if (q.Alias.size() > 1) {
    out_ += " ";
    for (size_t i = 0; i < q.Alias.size(); i++) {
      if (i) out_ += ", ";
      if (auto err = writeIdentifier(q.Alias[i])) return err;
    }
  }
  out_ += " FROM ";
  if (auto err = writeFromTable(*q.Table)) return err;
  if (auto err = writeDataWhere(q.WherePart.get())) return err;
  if (q.LimitPart) return writeLimit(*q.LimitPart);
  return {};
}

Err Writer::writeCommonTableExpressions(const std::vector<std::shared_ptr<CommonTableExpressionExpr>>& ctes) {
  Restore<bool> keepInCTE(inCTE_);
  const bool was = inCTE_;
  out_ += "WITH ";
  for (size_t i = 0; i < ctes.size(); i++) {
    const auto& c = ctes[i];
    if (i) out_ += ",";
    if (!c) return errorx::Errorf("invalid expr %T", vesk::text::Arg());
    if (c->Recursive) out_ += "RECURSIVE ";
    if (auto err = writeIdentifier(c->Alias)) return err;
    inCTE_ = true;
    readsContent();  // values inside a CTE are written as literals
    cteNames_.push_back(c->Alias);
    out_ += " AS (";
    if (!c->Expr) return errorx::Errorf("invalid expr %T", vesk::text::Arg());
    if (auto err = writeSelectProjected(*c->Expr, false, nullptr)) return err;
    out_ += ")";
    inCTE_ = was;
  }
  out_ += " ";
  return {};
}

Err Writer::writeSet(const SetQuery& q) {
  if (sqlite_) return errorx::Errorf("SET %s is not supported in SQLite at %v", q.Variable, q.Pos.String());
  out_ += "SET ";
  if (auto err = writeVariableName(q.Variable)) return err;
  out_ += " = ";
  return writeExpr(q.Value);
}

namespace {

std::string lower(std::string_view s) {
  std::string r(s);
  for (auto& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

}  // namespace

Err Writer::writeShow(const ShowQuery& q) {
  const std::string kind = lower(q.Type);
  if (kind == "databases") {
    out_ += sqlite_ ? "SELECT name AS Database FROM dbx_internal_schema" : "SHOW DATABASES";
    return {};
  }
  if (kind == "tables") {
    std::string_view db = q.Database.empty() ? database_ : std::string_view(q.Database);
    if (!database_.empty() && !q.Database.empty() && q.Database != database_) {
      return errorx::Errorf("invalid database %s at %v", q.Database, q.Pos.String());
    }
    if (sqlite_) {
      out_ += "SELECT name FROM sqlite_master WHERE type = \"table\" AND substr(name, 1, 7) <> \"sqlite_\"";
      if (!db.empty()) {
        if (auto err = validateIdent(db)) return err;
        // Compared literally: a LIKE prefix would also match acme2_x and read
        // "_" as a wildcard.
        out_ += " AND substr(name, 1, ";
        out_ += std::to_string(db.size() + 1);
        out_ += ") = '";
        out_ += db;
        out_ += "_'";
      }
      return {};
    }
    out_ += "SHOW TABLES";
    if (!db.empty()) {
      out_ += " FROM ";
      std::string full(prefix_);
      full += db;
      return writeIdentifier(full);
    }
    return {};
  }
  if (kind == "columns") {
    out_ += sqlite_ ? "PRAGMA table_info(" : "SHOW COLUMNS FROM ";
  } else if (kind == "index") {
    out_ += sqlite_ ? "PRAGMA index_list(" : "SHOW INDEX FROM ";
  } else if (kind == "indexes") {
    out_ += sqlite_ ? "PRAGMA index_list(" : "SHOW INDEXES FROM ";
  } else if (kind == "processlist") {
    if (sqlite_) return errorx::Errorf("SHOW PROCESSLIST is not supported in SQLite at %v", q.Pos.String());
    out_ += "SHOW PROCESSLIST";
    return {};
  } else if (kind == "full processlist") {
    if (sqlite_) return errorx::Errorf("SHOW FULL PROCESSLIST is not supported in SQLite at %v", q.Pos.String());
    out_ += "SHOW FULL PROCESSLIST";
    return {};
  } else {
    return errorx::Errorf("invalid identifier %s at %v", q.Type, q.Pos.String());
  }
  if (auto err = writeTable(q.Database, q.Table)) return err;
  if (sqlite_) out_ += ")";
  return {};
}

Err Writer::writeSavepointLike(std::string_view keyword, const std::string& name) {
  out_ += keyword;
  return writeUnescapedAlphanumeric(name);
}

// ---- entry points ----

Result<Rendered> ToSqlWith(const QueryPtr& q, const WriterOptions& opts) {
  Writer w(q, opts);
  return w.Write();
}

Result<Rendered> ToSql(const QueryPtr& q, std::string_view database, std::string_view prefix, std::string_view driver,
                       vesk::clock::ClockPtr clock) {
  WriterOptions o;
  o.database = database;
  o.prefix = prefix;
  o.driver = driver;
  o.clock = std::move(clock);
  o.quoteIdents = true;
  return ToSqlWith(q, o);
}

Result<ValueList> Parameters(const QueryPtr& q, vesk::clock::ClockPtr clock) {
  auto r = ToSql(q, "", "", "mysql", std::move(clock));
  if (!r) return std::unexpected(r.error());
  return std::move(r->Args);
}

Result<std::string> LiteralSQL(const Value& v, bool sqlite) {
  WriterOptions o;
  o.driver = sqlite ? "sqlite3" : "mysql";
  QueryPtr none;
  Writer w(none, o);
  if (auto err = w.writeValue(v)) return std::unexpected(err);
  return std::move(w.out_);
}

Result<std::string> ExprSQL(const ExprPtr& e) {
  WriterOptions o;
  o.driver = "mysql";
  QueryPtr none;
  Writer w(none, o);
  if (auto err = w.writeExpr(e)) return std::unexpected(err);
  std::string s = std::move(w.out_);
  for (auto& c : s) {
    if (c == '\n') c = ' ';
  }
  return s;
}

}  // namespace pkg::sqx
