// Schema statements: databases, tables, columns with the engines' type maps,
// indexes, constraints, foreign keys, renames, truncation and drops.
#include "pkg/sqx/writer_internal.h"
#include "vesk/text/gofmt.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;
using vesk::Result;

namespace {

constexpr std::string_view kMySQLTypes[] = {" int",  " bigint", " decimal",    " float", " char",       " varchar",
                                            " text", " mediumtext", " bool",   " blob",  " mediumblob", " datetime"};
constexpr std::string_view kSQLiteTypes[] = {" INTEGER", " INTEGER", " DECIMAL", " REAL", " VARCHAR", " VARCHAR",
                                             " TEXT",    " TEXT",    " BOOLEAN", "",      "",         " DATETIME"};

bool isTextType(ColumnType t) { return t >= ColumnType::CHAR && t <= ColumnType::MEDIUMTEXT; }
bool isLongType(ColumnType t) {
  return t == ColumnType::TEXT || t == ColumnType::MEDIUMTEXT || t == ColumnType::BLOB || t == ColumnType::MEDIUMBLOB;
}

[[gnu::cold]] Err serverLevel(std::string_view what, std::string_view db) {
  return errorx::Errorf("%s requires a server-level handle; this handle is scoped to database %q", what, db);
}

}  // namespace

Result<decKind> createColumnKind(const CreateColumn& c) {
  if (c.Type != ColumnType::DECIMAL) return decKind{};
  if (c.Decimals.empty()) return decKind{decKind::Decimal, 0};
  int places = -1;
  if (c.Decimals.size() <= 2) {
    places = 0;
    for (char ch : c.Decimals) {
      if (ch < '0' || ch > '9') {
        places = -1;
        break;
      }
      places = places * 10 + (ch - '0');
    }
  }
  if (places < 0 || places > 8) {
    return std::unexpected(errorx::Errorf("column %s: an exact decimal on SQLite has 0 to %d places", c.Name, 8));
  }
  return decKind{decKind::Decimal, places};
}

Err Writer::writeCreateColumn(const CreateColumn& c) {
  return sqlite_ ? writeCreateColumnSqlite3(c) : writeCreateColumnMySQL(c);
}

Err Writer::writeCreateColumnMySQL(const CreateColumn& c) {
  if (auto err = writeIdentifier(c.Name)) return err;
  auto code = static_cast<size_t>(c.Type);
  if (code >= std::size(kMySQLTypes)) return errorx::Errorf("invalid type %v", static_cast<int>(code));
  out_ += kMySQLTypes[code];
  if (!c.Size.empty()) {
    out_ += '(';
    if (auto err = writeUnescapedAlphanumeric(c.Size)) return err;
    if (!c.Decimals.empty()) {
      out_ += ',';
      if (auto err = writeUnescapedAlphanumeric(c.Decimals)) return err;
    }
    out_ += ')';
  }
  if (c.Collation == "binary" && isTextType(c.Type)) out_ += " COLLATE utf8mb4_bin";
  if (c.Generated) {
    out_ += " GENERATED ALWAYS AS (";
    if (auto err = writeExpr(c.Generated)) return err;
    out_ += ") STORED";
    return {};
  }
  if (c.Unsigned) out_ += " UNSIGNED";
  if (c.AutoIncrement) out_ += " AUTO_INCREMENT";
  if (!c.Nullable) out_ += " NOT";
  out_ += " NULL";
  if (!c.Default.empty()) {
    if (isLongType(c.Type)) {
      if (c.Default == "''") return {};
      return errorx::Errorf("MySQL cannot carry default %s on text/blob column %q", c.Default, c.Name);
    }
    out_ += " DEFAULT ";
    return writeDefault(c.Default);
  }
  return {};
}

Err Writer::writeCreateColumnSqlite3(const CreateColumn& c) {
  if (auto err = writeIdentifier(c.Name)) return err;
  auto code = static_cast<size_t>(c.Type);
  if (code < std::size(kSQLiteTypes)) out_ += kSQLiteTypes[code];
  if (!c.Size.empty()) {
    out_ += '(';
    if (auto err = writeUnescapedAlphanumeric(c.Size)) return err;
    if (!c.Decimals.empty()) {
      out_ += ',';
      if (auto err = writeUnescapedAlphanumeric(c.Decimals)) return err;
    }
    out_ += ')';
  }
  if (c.Generated) {
    // Checked with or without a catalog: the column stores scaled numbers.
    auto kind = createColumnKind(c);
    if (!kind) return kind.error();
    out_ += " GENERATED ALWAYS AS (";
    if (auto err = writeAs(c.Generated.get(), assignTarget(*kind))) return err;
    out_ += ") STORED";
    if (isTextType(c.Type)) out_ += " COLLATE NOCASE";
    return {};
  }
  if (c.AutoIncrement) out_ += " PRIMARY KEY AUTOINCREMENT";
  if (!c.Nullable) out_ += " NOT";
  out_ += " NULL";
  if (!c.Default.empty()) {
    out_ += " DEFAULT ";
    auto scaled = scaledDefault(c);
    if (!scaled) return scaled.error();
    if (*scaled) {
      out_ += **scaled;
    } else if (auto err = writeDefault(c.Default)) {
      return err;
    }
  }
  if (isTextType(c.Type)) out_ += c.Collation == "binary" ? " COLLATE BINARY" : " COLLATE NOCASE";
  return {};
}

Err Writer::writeColumnList(const std::vector<std::string>& cols) {
  for (size_t i = 0; i < cols.size(); i++) {
    if (i) out_ += ", ";
    if (auto err = writeIdentifier(cols[i])) return err;
  }
  return {};
}

Err Writer::writeCreateTable(const CreateTableQuery& q) {
  std::optional<Restore<decScope*>> frame;
  if (decimalMode()) {
    auto scope = createScope(q.Name, q.Columns);
    if (!scope) return scope.error();
    frame.emplace(dec().scope, *scope);
  }
  out_ += "CREATE TABLE ";
  if (q.IfNotExists) out_ += "IF NOT EXISTS ";
  if (auto err = writeTable(q.Database.empty() ? database_ : std::string_view(q.Database), q.Name)) return err;
  out_ += " (";
  const CreateColumn* key = nullptr;
  for (size_t i = 0; i < q.Columns.size(); i++) {
    if (i) out_ += ", ";
    if (pretty_) out_ += "\n\t";
    if (!q.Columns[i]) return errorx::New("invalid identifier: empty");
    if (auto err = writeCreateColumn(*q.Columns[i])) return err;
    if (!key && q.Columns[i]->Key) key = q.Columns[i].get();
  }
  if (mysqlExact_ && key) {
    out_ += ", ";
    if (pretty_) out_ += "\n\t";
    out_ += "PRIMARY KEY(";
    if (auto err = writeIdentifier(key->Name)) return err;
    out_ += ')';
  }
  for (const auto& idx : q.Indexes) {
    if (pretty_) out_ += '\n';
    out_ += ", INDEX (";
    if (idx) {
      if (auto err = writeColumnList(idx->Columns)) return err;
    }
    out_ += ')';
  }
  for (const auto& con : q.Constraints) {
    if (pretty_) out_ += '\n';
    if (auto* c = std::get_if<Constraint>(&con)) {
      out_ += ", CONSTRAINT ";
      if (auto err = writeIdentifier(c->Name)) return err;
      out_ += ' ';
      std::string type = c->Type;
      for (auto& ch : type) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      }
      if (auto err = writeUnescapedAlphanumeric(type)) return err;
      out_ += " (";
      if (auto err = writeColumnList(c->Columns)) return err;
      out_ += ')';
    } else {
      const auto& fk = std::get<ForeginKey>(con);
      out_ += ", CONSTRAINT ";
      if (auto err = writeIdentifier(fk.Name)) return err;
      out_ += " FOREIGN KEY (";
      if (auto err = writeIdentifier(fk.Column)) return err;
      out_ += ") REFERENCES ";
      if (auto err = writeTable(database_, fk.RefTable)) return err;
      out_ += '(';
      if (auto err = writeIdentifier(fk.RefColumn)) return err;
      out_ += ')';
      if (fk.DeleteCascade) {
        out_ += " ON DELETE CASCADE";
      } else if (fk.DeleteSetNull) {
        out_ += " ON DELETE SET NULL";
      }
    }
  }
  if (pretty_) out_ += '\n';
  out_ += ')';
  if (mysqlExact_) out_ += " ENGINE=InnoDb DEFAULT CHARACTER SET = utf8mb4 DEFAULT COLLATE = utf8mb4_general_ci";
  return {};
}

Err Writer::writeCreateDatabase(const CreateDatabaseQuery& q) {
  if (!database_.empty()) return serverLevel("CREATE DATABASE", database_);
  if (sqlite_) {
    out_ += "INSERT OR REPLACE INTO dbx_internal_schema (name) VALUES (\"";
    if (auto err = writeUnescapedAlphanumeric(q.Name)) return err;
    out_ += "\")";
    return {};
  }
  out_ += "CREATE DATABASE ";
  if (q.IfNotExists) out_ += "IF NOT EXISTS ";
  std::string full(prefix_);
  full += q.Name;
  return writeIdentifier(full);
}

Err Writer::writeDropDatabase(const DropDatabaseQuery& q) {
  if (!database_.empty()) return serverLevel("DROP DATABASE", database_);
  out_ += "DROP DATABASE ";
  if (q.IfExists) out_ += "IF EXISTS ";
  return writeIdentifier(q.Database);
}

Err Writer::writeDropTable(const DropTableQuery& q) {
  out_ += "DROP TABLE ";
  if (q.IfExists) out_ += "IF EXISTS ";
  return writeTable(q.Database, q.Table);
}

Err Writer::writeRenameTableQuery(const RenameTableQuery& q) {
  out_ += sqlite_ ? "ALTER TABLE " : "RENAME TABLE ";
  if (auto err = writeTable(q.Database, q.FromName)) return err;
  out_ += sqlite_ ? " RENAME TO " : " TO ";
  return writeTable(q.Database, q.ToName);
}

Err Writer::writeTruncate(const TruncateQuery& q) {
  out_ += sqlite_ ? "DELETE FROM " : "TRUNCATE TABLE ";
  return writeTable(q.Database, q.Table);
}

Err Writer::writeIndexName(std::string_view database, std::string_view name) {
  if (sqlite_) {
    if (database.empty()) database = database_;
    if (!database.empty()) {
      if (name.empty()) return errorx::New("invalid identifier: empty");
      return writeJoinedIdent(database, "_", name);
    }
  }
  return writeIdentifier(name);
}

Err Writer::writeCreateIndexQuery(const CreateIndexQuery& q) {
  out_ += "CREATE ";
  if (q.Unique) out_ += "UNIQUE ";
  out_ += "INDEX ";
  if (auto err = writeIndexName(q.Database, q.Name)) return err;
  out_ += " ON ";
  if (auto err = writeTable(q.Database, q.Table)) return err;
  out_ += " (";
  if (auto err = writeColumnList(q.Columns)) return err;
  out_ += ')';
  return {};
}

Err Writer::writeAlterPrefix(std::string_view database, std::string_view table) {
  out_ += "ALTER TABLE ";
  return writeTable(database, table);
}

Err Writer::writeAddIndexQuery(const AddIndexQuery& q) {
  if (auto err = writeAlterPrefix(q.Database, q.Table)) return err;
  out_ += " ADD ";
  if (q.Unique) out_ += "UNIQUE ";
  out_ += "INDEX ";
  if (!q.Name.empty()) {
    if (auto err = writeIdentifier(q.Name)) return err;
    out_ += ' ';
  }
  out_ += '(';
  if (auto err = writeColumnList(q.Columns)) return err;
  out_ += ')';
  return {};
}

Err Writer::writeDropIndexQuery(const DropIndexQuery& q) {
  out_ += "DROP INDEX ";
  if (sqlite_) return writeIndexName({}, q.Name);
  if (auto err = writeIdentifier(q.Name)) return err;
  if (!q.Table.empty()) {
    out_ += " ON ";
    return writeIdentifier(q.Table);
  }
  return {};
}

Err Writer::writeAddColumnQuery(const AddColumnQuery& q) {
  if (!q.Column) return errorx::New("invalid identifier: empty");
  std::optional<Restore<decScope*>> frame;
  if (decimalMode()) {
    auto scope = targetScope(q.Database, q.Table, {}, nullptr);
    if (!scope) return scope.error();
    auto kind = createColumnKind(*q.Column);
    if (!kind) return kind.error();
    (*scope)->targetSource()->columns.push_back(decColumn{q.Column->Name, *kind, q.Column->Generated != nullptr});
    frame.emplace(dec().scope, *scope);
  }
  if (auto err = writeAlterPrefix(q.Database, q.Table)) return err;
  out_ += " ADD COLUMN ";
  return writeCreateColumn(*q.Column);
}

Err Writer::writeColumnPosition(bool first, const std::string& after) {
  if (first) {
    out_ += " FIRST";
  } else if (!after.empty()) {
    out_ += " AFTER ";
    return writeIdentifier(after);
  }
  return {};
}

Err Writer::writeChangeColumnQuery(const ChangeColumnQuery& q) {
  if (!q.Column) return errorx::New("invalid identifier: empty");
  if (auto err = writeAlterPrefix(q.Database, q.Table)) return err;
  out_ += " CHANGE ";
  if (auto err = writeIdentifier(q.Name)) return err;
  out_ += ' ';
  if (auto err = writeCreateColumn(*q.Column)) return err;
  return writeColumnPosition(q.First, q.After);
}

Err Writer::writeModifyColumnQuery(const ModifyColumnQuery& q) {
  if (!q.Column) return errorx::New("invalid identifier: empty");
  if (auto err = writeAlterPrefix(q.Database, q.Table)) return err;
  out_ += " MODIFY ";
  if (auto err = writeCreateColumn(*q.Column)) return err;
  return writeColumnPosition(q.First, q.After);
}

Err Writer::writeRenameColumnQuery(const RenameColumnQuery& q) {
  if (auto err = writeAlterPrefix(q.Database, q.Table)) return err;
  out_ += " RENAME COLUMN ";
  if (auto err = writeIdentifier(q.OldName)) return err;
  out_ += " TO ";
  return writeIdentifier(q.NewName);
}

Err Writer::writeAlterDropQuery(const AlterDropQuery& q) {
  if (q.Type == "COLUMN" && sqlite_) {
    return errorx::New("SQLite does not support DROP COLUMN - use table recreation instead");
  }
  if (q.Type == "PRIMARY KEY" && sqlite_) {
    return errorx::New("SQLite does not support DROP PRIMARY KEY - use table recreation instead");
  }
  bool known = q.Type == "INDEX" || q.Type == "CONSTRAINT" || q.Type == "FOREIGN KEY" || q.Type == "COLUMN" ||
               q.Type == "PRIMARY KEY";
  if (!known) return errorx::Errorf("invalid drop type: %s", q.Type);
  if (auto err = writeAlterPrefix(q.Database, q.Table)) return err;
  out_ += " DROP ";
  out_ += q.Type;
  if (q.Type == "PRIMARY KEY") return {};
  if (q.IfExists) out_ += " IF EXISTS";
  out_ += ' ';
  return writeIdentifier(q.Item);
}

Err Writer::writeAlterAutoIncrementQuery(const AlterAutoIncrementQuery& q) {
  if (auto err = writeAlterPrefix(q.Database, q.Table)) return err;
  out_ += " AUTO_INCREMENT=";
  return writeValue(Value(q.Value));
}

Err Writer::writeConvertCharsetQuery(const ConvertCharsetQuery& q) {
  if (auto err = writeAlterPrefix(q.Database, q.Table)) return err;
  out_ += " CONVERT TO CHARACTER SET ";
  if (auto err = writeUnescapedAlphanumeric(q.Charset)) return err;
  if (!q.Collation.empty()) {
    out_ += " COLLATE ";
    return writeUnescapedAlphanumeric(q.Collation);
  }
  return {};
}

Err Writer::writeAddContraint(const AddConstraintQuery& q) {
  if (auto err = writeAlterPrefix(q.Database, q.Table)) return err;
  out_ += " ADD CONSTRAINT ";
  if (auto err = writeIdentifier(q.Name)) return err;
  if (q.Type == "UNIQUE") {
    out_ += " UNIQUE ";
  } else if (q.Type == "PRIMARY") {
    out_ += " PRIMARY KEY ";
  } else {
    return errorx::Errorf("invalid constraint type %s at %v", q.Type, q.Pos.String());
  }
  out_ += '(';
  for (size_t i = 0; i < q.Columns.size(); i++) {
    if (i) out_ += ", ";
    if (!q.Columns[i]) return errorx::New("invalid identifier: empty");
    if (auto err = writeColumnNameExpr(*q.Columns[i])) return err;
  }
  out_ += ')';
  return {};
}

Err Writer::writeAddFK(const AddFKQuery& q) {
  if (auto err = writeAlterPrefix(q.Database, q.Table)) return err;
  out_ += " ADD CONSTRAINT ";
  if (auto err = writeIdentifier(q.Name)) return err;
  out_ += " FOREIGN KEY(";
  if (auto err = writeIdentifier(q.Column)) return err;
  out_ += ") REFERENCES ";
  if (auto err = writeTable(q.RefDatabase, q.RefTable)) return err;
  out_ += '(';
  if (auto err = writeIdentifier(q.RefColumn)) return err;
  out_ += ')';
  if (q.DeleteCascade) out_ += " ON DELETE CASCADE";
  if (q.DeleteSetNull) out_ += " ON DELETE SET NULL";
  if (q.UpdateCascade) out_ += " ON UPDATE CASCADE";
  if (q.UpdateSetNull) out_ += " ON UPDATE SET NULL";
  return {};
}

}  // namespace pkg::sqx
