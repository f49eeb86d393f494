// The bootstrap tables that every store carries and no model declares:
// sys_module (installed modules), sys_script (applied data scripts) and
// sys_seed (the seed ledger).
#include <string_view>

#include "pkg/core/registry.h"
#include "vesk/text/unicode.h"

namespace pkg::core {

using vesk::errorx::Errorf;
using vesk::errorx::Wrap;

namespace {

constexpr std::string_view kBootstrapTables[] = {
    "CREATE TABLE sys_module (id key not null, name text not null, installedAt datetime null)",
    "CREATE TABLE sys_script (id key not null, name text not null, appliedAt datetime not null)",
    "CREATE TABLE sys_seed (id key not null, name text not null, seededAt datetime not null)",
};

struct LateColumn {
  std::string_view table, column, statement;
};
constexpr LateColumn kLateColumns[] = {
    {"sys_module", "installedAt", "ALTER TABLE sys_module ADD COLUMN installedAt datetime null"},
};

}  // namespace

bool tableExistsError(const Error& err) {
  return vesk::text::ToLower(err.Text()).find("already exists") != std::string::npos;
}

Result<void> ensureBootstrap(DB& db) {
  static constexpr std::string_view kTableNames[] = {"sys_module", "sys_script", "sys_seed"};
  for (size_t i = 0; i < std::size(kBootstrapTables); i++) {
    // Asking first keeps the load of an existing store off the write turn.
    auto has = db.HasTable(kTableNames[i]);
    if (has && *has) continue;
    auto r = db.Exec(kBootstrapTables[i]);
    if (!r && !tableExistsError(r.error())) return std::unexpected(Wrap(r.error(), "create bootstrap tables"));
  }
  for (const auto& late : kLateColumns) {
    auto has = db.HasColumn(late.table, late.column);
    if (!has) return std::unexpected(Errorf("check %s.%s: %w", late.table, late.column, has.error()));
    if (*has) continue;
    if (auto r = db.Exec(late.statement); !r) {
      return std::unexpected(Errorf("add %s.%s: %w", late.table, late.column, r.error()));
    }
  }
  if (db.Driver() != "sqlite3") VOK_CHECK(widenBootstrapKey(db));
  return {};
}

Result<void> widenBootstrapKey(DB& db) {
  constexpr std::string_view table = "sys_module";
  auto cols = db.Columns(table);
  if (!cols) return std::unexpected(Errorf("read %s: %w", table, cols.error()));
  for (const auto& c : *cols) {
    if (c.Name != "id") continue;
    if (vesk::text::EqualFold(c.Type, "bigint unsigned")) return {};
    auto r = db.Exec("ALTER TABLE sys_module MODIFY COLUMN id bigint unsigned not null auto_increment");
    if (!r) return std::unexpected(Errorf("widen %s.id: %w", table, r.error()));
    return {};
  }
  return {};
}

}  // namespace pkg::core
