// Exact decimals on SQLite: the SQL functions that compute over stored
// (scaled 64-bit integer) decimals, and the per-handle cache behind the
// writer's decimal catalog.
//
// Thread-safe: the functions keep no state; DecimalCache locks itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "pkg/sqx/writer.h"
#include "vesk/errorx/error.h"

struct sqlite3;

namespace pkg::dbx {

class DB;

// The decimal catalog of one rendering on an SQLite handle.
sqx::DecimalCatalogPtr newDecimalCatalog(DB* db);
// The schema version such a catalog read; -1 when it was never asked.
int64_t decimalCatalogVersion(const sqx::DecimalCatalogPtr& catalog);

// Registers the nine vok_decimal_* functions on one SQLite connection.
vesk::Result<void> registerDecimalFuncs(sqlite3* db);

// The decimal catalog answers of one handle and its clones, valid for one
// schema version. A cached null is the answer "no such table".
class DecimalCache {
 public:
  // Past this many tables the map starts afresh, so no schema can grow it
  // without bound.
  static constexpr size_t kMaxTables = 4096;

  // The cached answer of key under version, if any.
  std::optional<sqx::CatalogTablePtr> lookup(int64_t version, const std::string& key);
  // Keeps an answer unless the map moved on to another version meanwhile.
  void store(int64_t version, const std::string& key, sqx::CatalogTablePtr table);
  // Drops every answer.
  void forget();

 private:
  std::mutex mu_;
  int64_t version_ = 0;
  std::optional<std::map<std::string, sqx::CatalogTablePtr, std::less<>>> tables_;
};

}  // namespace pkg::dbx
