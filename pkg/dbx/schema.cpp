// Schema introspection of DB on both engines; SQLite emulates databases by
// table-name prefixes ("acme_t" is table t of database acme).
#include "pkg/dbx/db.h"
#include "pkg/dbx/db_internal.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"

namespace pkg::dbx {

using vesk::errorx::Errorf;
using vesk::errorx::Wrap;

namespace {

Error invalidDriver(std::string_view d) { return Errorf("invalid driver: %s", d); }
Error noDatabase() { return vesk::errorx::New("no database specified"); }

Result<std::string> textCell(const Value& v) {
  switch (v.kind()) {
    case sqx::ValueKind::Text: return std::get<std::string>(v.data);
    case sqx::ValueKind::Bytes: return std::get<sqx::ByteString>(v.data).data;
    default: return std::unexpected(Errorf("converting %s to a string is unsupported", TypeNameOf(v)));
  }
}

Result<int64_t> intCell(const Value& v) {
  switch (v.kind()) {
    case sqx::ValueKind::Int: return std::get<int64_t>(v.data);
    case sqx::ValueKind::Uint: return static_cast<int64_t>(std::get<uint64_t>(v.data));
    case sqx::ValueKind::Bool: return std::get<bool>(v.data) ? 1 : 0;
    case sqx::ValueKind::Text:
    case sqx::ValueKind::Bytes: {
      std::string s = VOK_TRY(textCell(v));
      return vesk::text::ParseInt(s, 10, 64);
    }
    default: return std::unexpected(Errorf("converting %s to an integer is unsupported", TypeNameOf(v)));
  }
}

std::string normalizeDeleteRule(std::string_view rule) {
  std::string r = vesk::text::ToUpper(rule);
  if (r == "CASCADE") return "cascade";
  if (r == "SET NULL") return "set null";
  return "";
}

// All rows of a schema listing; a stepping failure fails the listing.
template <class F>
Result<void> eachRow(Result<RowsPtr> rows, F&& f) {
  if (!rows) return std::unexpected(rows.error());
  while ((*rows)->Next()) VOK_CHECK(f((*rows)->Values()));
  if ((*rows)->Err()) return std::unexpected((*rows)->Err());
  return (*rows)->Close();
}

std::string sqliteGeneratedExpr(std::string_view create, std::string_view column) {
  std::string quoted = "`" + std::string(column) + "`";
  size_t at = create.find(quoted);
  if (at == std::string_view::npos) return "";
  std::string upper = vesk::text::ToUpper(create.substr(at));
  size_t gen = upper.find("GENERATED ALWAYS AS");
  if (gen == std::string::npos) return "";
  std::string_view rest = create.substr(at + gen);
  size_t open = rest.find('(');
  if (open == std::string_view::npos) return "";
  int depth = 1;
  for (size_t i = open + 1; i < rest.size(); i++) {
    if (rest[i] == '(') depth++;
    if (rest[i] == ')' && --depth == 0) return std::string(vesk::text::TrimSpace(rest.substr(open + 1, i - open - 1)));
  }
  return "";
}

// MySQL 8 and MariaDB differ on integer display widths: MariaDB reports
// "int(11)" and "bigint(20) unsigned" where MySQL 8 reports "int" and
// "bigint unsigned". Columns reports the form without widths, so type
// compares agree on both; tinyint(1) keeps its width, which marks booleans.
std::string normalizeMySQLColumnType(std::string_view type) {
  static constexpr std::string_view kIntegers[] = {"tinyint", "smallint", "mediumint", "int", "bigint"};
  for (std::string_view name : kIntegers) {
    if (type.size() <= name.size() || type[name.size()] != '(') continue;
    if (!vesk::text::EqualFoldASCII(type.substr(0, name.size()), name)) continue;
    size_t close = type.find(')', name.size());
    if (close == std::string_view::npos) return std::string(type);
    std::string_view width = type.substr(name.size() + 1, close - name.size() - 1);
    if (width.empty() || width.find_first_not_of("0123456789") != std::string_view::npos) return std::string(type);
    if (name == "tinyint" && width == "1") return std::string(type);
    return std::string(type.substr(0, name.size())) + std::string(type.substr(close + 1));
  }
  return std::string(type);
}

}  // namespace

std::string DB::quoteIdent(std::string_view name) const {
  char q = Driver == "mysql" ? '`' : '"';
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t dot = name.find('.', start);
    std::string_view part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (start > 0) out += '.';
    out += q;
    for (char c : part) {
      if (c == q) out += q;
      out += c;
    }
    out += q;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

std::string DB::PhysicalTable(std::string_view table) const {
  if (Database.empty()) return std::string(table);
  return Database + "_" + std::string(table);
}

Result<std::string> DB::sqliteName(std::string_view table) const {
  if (Database.empty()) return std::string(table);
  size_t dot = table.find('.');
  if (dot == std::string_view::npos) return Database + "_" + std::string(table);
  std::string_view db = table.substr(0, dot);
  if (db != Database) return std::unexpected(Errorf("invalid database %s", db));
  return Database + "_" + std::string(table.substr(dot + 1));
}

Result<bool> DB::queryBooleanRaw(std::string_view sql, const Args& args) {
  auto row = schemaQueryRow(sql, args);
  if (!row) {
    if (row.error().kind() == vesk::errorx::Kind::NoRows) return false;
    return std::unexpected(row.error());
  }
  if (row->empty()) return false;
  int64_t n = VOK_TRY(intCell((*row)[0]));
  return n > 0;
}

Result<bool> DB::HasTable(std::string_view table) {
  if (Driver == "mysql") {
    if (Database.empty()) return std::unexpected(noDatabase());
    return queryBooleanRaw("SELECT 1 FROM information_schema.tables WHERE table_schema = ? AND table_name = ?",
                           {Prefix + Database, std::string(table)});
  }
  if (Driver == "sqlite3") {
    return queryBooleanRaw("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {PhysicalTable(table)});
  }
  return std::unexpected(invalidDriver(Driver));
}

Result<bool> DB::HasColumn(std::string_view table, std::string_view column) {
  if (Driver == "mysql") {
    if (Database.empty()) return std::unexpected(noDatabase());
    return queryBooleanRaw(
        "SELECT 1 FROM information_schema.columns WHERE table_schema = ? AND table_name = ? AND column_name = ?",
        {Prefix + Database, std::string(table), std::string(column)});
  }
  if (Driver == "sqlite3") {
    return queryBooleanRaw("SELECT 1 FROM pragma_table_info(?) WHERE name = ?", {PhysicalTable(table), std::string(column)});
  }
  return std::unexpected(invalidDriver(Driver));
}

Result<std::vector<std::string>> DB::Tables() {
  std::vector<std::string> out;
  if (Driver == "mysql") {
    std::string sql = "SHOW TABLES";
    if (!Database.empty()) sql += " FROM " + quoteIdent(Prefix + Database);
    VOK_CHECK(eachRow(schemaQuery(sql), [&](const std::vector<Value>& row) -> Result<void> {
      out.push_back(VOK_TRY(textCell(row.at(0))));
      return {};
    }));
    return out;
  }
  if (Driver != "sqlite3") return std::unexpected(invalidDriver(Driver));
  std::string prefix = Database.empty() ? "" : Database + "_";
  VOK_CHECK(eachRow(schemaQuery("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"),
                    [&](const std::vector<Value>& row) -> Result<void> {
                      std::string name = VOK_TRY(textCell(row.at(0)));
                      if (prefix.empty()) out.push_back(std::move(name));
                      else if (name.starts_with(prefix)) out.push_back(name.substr(prefix.size()));
                      return {};
                    }));
  return out;
}

Result<std::vector<SchemaColumn>> DB::Columns(std::string_view table) {
  std::vector<SchemaColumn> out;
  if (Driver == "mysql") {
    if (Database.empty()) return std::unexpected(noDatabase());
    VOK_CHECK(eachRow(schemaQuery("SELECT column_name, column_type, is_nullable, generation_expression FROM "
                                  "information_schema.columns WHERE table_schema = ? AND table_name = ? ORDER BY "
                                  "ordinal_position",
                                  {Prefix + Database, std::string(table)}),
                      [&](const std::vector<Value>& row) -> Result<void> {
                        SchemaColumn c;
                        c.Name = VOK_TRY(textCell(row.at(0)));
                        c.Type = normalizeMySQLColumnType(VOK_TRY(textCell(row.at(1))));
                        c.Nullable = VOK_TRY(textCell(row.at(2))) == "YES";
                        if (!row.at(3).IsNull()) c.Generated = VOK_TRY(textCell(row.at(3)));
                        c.IsGenerated = !c.Generated.empty();
                        out.push_back(std::move(c));
                        return {};
                      }));
    return out;
  }
  if (Driver != "sqlite3") return std::unexpected(invalidDriver(Driver));
  std::string physical = VOK_TRY(sqliteName(table));
  bool anyGenerated = false;
  VOK_CHECK(eachRow(schemaQuery("pragma table_xinfo(" + quoteIdent(physical) + ")"),
                    [&](const std::vector<Value>& row) -> Result<void> {
                      SchemaColumn c;
                      c.Name = VOK_TRY(textCell(row.at(1)));
                      c.Type = VOK_TRY(textCell(row.at(2)));
                      c.Nullable = VOK_TRY(intCell(row.at(3))) == 0;
                      int64_t hidden = VOK_TRY(intCell(row.at(6)));
                      c.IsGenerated = hidden == 2 || hidden == 3;
                      anyGenerated = anyGenerated || c.IsGenerated;
                      out.push_back(std::move(c));
                      return {};
                    }));
  if (anyGenerated) {
    auto row = schemaQueryRow("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", {physical});
    if (!row) return std::unexpected(row.error());
    std::string create = VOK_TRY(textCell(row->at(0)));
    for (auto& c : out) {
      if (c.IsGenerated) c.Generated = sqliteGeneratedExpr(create, c.Name);
    }
  }
  return out;
}

Result<std::vector<SchemaIndex>> DB::Indexes(std::string_view table) {
  std::vector<SchemaIndex> out;
  if (Driver == "mysql") {
    if (Database.empty()) return std::unexpected(noDatabase());
    VOK_CHECK(eachRow(schemaQuery("SELECT index_name, column_name, non_unique FROM information_schema.statistics WHERE "
                                  "table_schema = ? AND table_name = ? ORDER BY index_name, seq_in_index",
                                  {Prefix + Database, std::string(table)}),
                      [&](const std::vector<Value>& row) -> Result<void> {
                        SchemaIndex ix;
                        ix.Name = VOK_TRY(textCell(row.at(0)));
                        ix.Column = VOK_TRY(textCell(row.at(1)));
                        ix.Unique = VOK_TRY(intCell(row.at(2))) == 0;
                        out.push_back(std::move(ix));
                        return {};
                      }));
    return out;
  }
  if (Driver != "sqlite3") return std::unexpected(invalidDriver(Driver));
  std::string physical = PhysicalTable(table);
  std::vector<std::pair<std::string, bool>> list;
  VOK_CHECK(eachRow(schemaQuery("pragma index_list(" + quoteIdent(physical) + ")"),
                    [&](const std::vector<Value>& row) -> Result<void> {
                      std::string name = VOK_TRY(textCell(row.at(1)));
                      bool unique = VOK_TRY(intCell(row.at(2))) != 0;
                      list.emplace_back(std::move(name), unique);
                      return {};
                    }));
  std::string prefix = Database.empty() ? "" : Database + "_";
  for (auto& [name, unique] : list) {
    std::vector<std::string> cols;
    VOK_CHECK(eachRow(schemaQuery("pragma index_info(" + quoteIdent(name) + ")"),
                      [&](const std::vector<Value>& row) -> Result<void> {
                        cols.push_back(VOK_TRY(textCell(row.at(2))));
                        return {};
                      }));
    std::string shown = !prefix.empty() && name.starts_with(prefix) ? name.substr(prefix.size()) : name;
    for (auto& c : cols) out.push_back(SchemaIndex{shown, c, unique});
  }
  return out;
}

Result<std::vector<SchemaForeignKey>> DB::ForeignKeys(std::string_view table) {
  std::vector<SchemaForeignKey> out;
  if (Driver == "mysql") {
    if (Database.empty()) return std::unexpected(noDatabase());
    VOK_CHECK(eachRow(
        schemaQuery("SELECT kcu.constraint_name, kcu.column_name, kcu.referenced_table_name, kcu.referenced_column_name, "
                    "rc.delete_rule FROM information_schema.key_column_usage kcu JOIN "
                    "information_schema.referential_constraints rc ON rc.constraint_schema = kcu.constraint_schema AND "
                    "rc.constraint_name = kcu.constraint_name AND rc.table_name = kcu.table_name WHERE kcu.table_schema "
                    "= ? AND kcu.table_name = ? AND kcu.referenced_table_name IS NOT NULL ORDER BY kcu.constraint_name",
                    {Prefix + Database, std::string(table)}),
        [&](const std::vector<Value>& row) -> Result<void> {
          SchemaForeignKey fk;
          fk.Name = VOK_TRY(textCell(row.at(0)));
          fk.Column = VOK_TRY(textCell(row.at(1)));
          fk.RefTable = VOK_TRY(textCell(row.at(2)));
          fk.RefColumn = VOK_TRY(textCell(row.at(3)));
          fk.OnDelete = normalizeDeleteRule(VOK_TRY(textCell(row.at(4))));
          out.push_back(std::move(fk));
          return {};
        }));
    return out;
  }
  if (Driver != "sqlite3") return std::unexpected(invalidDriver(Driver));
  std::string prefix = Database.empty() ? "" : Database + "_";
  VOK_CHECK(eachRow(schemaQuery("pragma foreign_key_list(" + quoteIdent(PhysicalTable(table)) + ")"),
                    [&](const std::vector<Value>& row) -> Result<void> {
                      SchemaForeignKey fk;
                      std::string ref = VOK_TRY(textCell(row.at(2)));
                      fk.RefTable = !prefix.empty() && ref.starts_with(prefix) ? ref.substr(prefix.size()) : ref;
                      fk.Column = VOK_TRY(textCell(row.at(3)));
                      if (!row.at(4).IsNull()) fk.RefColumn = VOK_TRY(textCell(row.at(4)));
                      if (fk.RefColumn.empty()) fk.RefColumn = "id";
                      fk.OnDelete = normalizeDeleteRule(VOK_TRY(textCell(row.at(6))));
                      out.push_back(std::move(fk));
                      return {};
                    }));
  return out;
}

Result<std::string> DB::CreateTableSQL(std::string_view table) {
  if (Driver == "mysql") {
    if (Database.empty()) return std::unexpected(noDatabase());
    auto row = schemaQueryRow("SHOW CREATE TABLE " + quoteIdent(Prefix + Database) + "." + quoteIdent(table));
    if (!row) return std::unexpected(Errorf("show create table %q: %w", table, row.error()));
    return textCell(row->at(1));
  }
  if (Driver != "sqlite3") return std::unexpected(invalidDriver(Driver));
  auto v = QueryValue("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", {PhysicalTable(table)});
  if (!v) return std::unexpected(v.error());
  if (v->kind() != sqx::ValueKind::Text) return std::unexpected(Errorf("no such table %q", table));
  return std::get<std::string>(v->data);
}

Result<int64_t> DB::SQLiteSequence(std::string_view table) {
  if (Driver != "sqlite3") return std::unexpected(Errorf("SQLiteSequence is SQLite-only, driver is %s", Driver));
  bool has = VOK_TRY(queryBooleanRaw("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'", {}));
  if (!has) return 0;
  auto row = schemaQueryRow("SELECT seq FROM sqlite_sequence WHERE name = ?", {PhysicalTable(table)});
  if (!row) {
    if (row.error().kind() == vesk::errorx::Kind::NoRows) return 0;
    return std::unexpected(row.error());
  }
  return intCell(row->at(0));
}

Result<void> DB::RaiseSQLiteSequence(std::string_view table, int64_t atLeast) {
  if (Driver != "sqlite3") return std::unexpected(Errorf("RaiseSQLiteSequence is SQLite-only, driver is %s", Driver));
  int64_t current = VOK_TRY(SQLiteSequence(table));
  if (current >= atLeast) return {};
  auto exists = queryBooleanRaw("SELECT 1 FROM sqlite_sequence WHERE name = ?", {PhysicalTable(table)});
  if (!exists) return std::unexpected(Errorf("read the id sequence of %s: %w", table, exists.error()));
  Result<ExecResult> r = *exists ? Exec("UPDATE sqlite_sequence SET seq = ? WHERE name = ?", {atLeast, PhysicalTable(table)})
                                 : Exec("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)", {PhysicalTable(table), atLeast});
  if (!r) return std::unexpected(Errorf("raise the id sequence of %s: %w", table, r.error()));
  return {};
}

Result<void> DB::SetForeignKeys(bool on) {
  if (Driver != "sqlite3") return std::unexpected(Errorf("SetForeignKeys is SQLite-only, driver is %s", Driver));
  // SQLite ignores the pragma inside a transaction: say so instead.
  if (tx_) return std::unexpected(vesk::errorx::New("SetForeignKeys cannot change foreign keys inside a transaction"));
  std::string sql = on ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF";
  auto r = Exec(sql);
  if (!r) return std::unexpected(Wrap(r.error(), sql));
  return {};
}

Result<void> DB::InitMultiDB() {
  if (Driver != "sqlite3") return {};
  VOK_TRY(Exec("CREATE TABLE IF NOT EXISTS dbx_internal_schema (name TEXT)"));
  return {};
}

Result<TablePtr> DB::Databases() {
  if (Driver == "mysql") {
    RowsPtr rows = VOK_TRY(schemaQuery("show databases"));
    auto t = ToTable(*rows, zone());
    VOK_CHECK(rows->Close());
    return t;
  }
  if (Driver != "sqlite3") return std::unexpected(invalidDriver(Driver));
  bool has = VOK_TRY(HasTable("dbx_internal_schema"));
  if (has) {
    RowsPtr rows = VOK_TRY(schemaQuery("SELECT name AS Database FROM dbx_internal_schema"));
    auto t = ToTable(*rows, zone());
    VOK_CHECK(rows->Close());
    return t;
  }
  auto t = std::make_shared<Table>();
  t->Columns.push_back(Column{"string", "Database", ColType::String});
  return t;
}

Result<bool> DB::HasDatabase(std::string_view name) {
  std::string full = Prefix + std::string(name);
  if (Driver == "mysql") return queryBooleanRaw("SELECT 1 FROM INFORMATION_SCHEMA.SCHEMATA WHERE SCHEMA_NAME = ?", {full});
  if (Driver != "sqlite3") return std::unexpected(invalidDriver(Driver));
  bool has = VOK_TRY(HasTable("dbx_internal_schema"));
  if (!has) return false;
  return queryBooleanRaw("SELECT 1 FROM dbx_internal_schema WHERE name = ?", {full});
}

}  // namespace pkg::dbx
