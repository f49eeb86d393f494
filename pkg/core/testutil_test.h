// Helpers of the registry's tests: a temporary folder, hand-made store
// files, and a registry opened on them with a test log.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "pkg/core/registry.h"
#include "pkg/dbx/testutil_test.h"
#include "pkg/dbx/db.h"

namespace pkg::core::testing {

using pkg::dbx::testing::TempDir;

// Makes an SQLite file at path (folders included) holding the statements'
// tables.
inline void MakeSQLiteFile(const std::string& path, std::initializer_list<std::string_view> statements = {}) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  auto db = pkg::dbx::OpenDatabase("", "sqlite3", path, nullptr);
  ASSERT_TRUE(db) << db.error().Text();
  for (auto s : statements) {
    auto r = (*db)->Exec(s);
    ASSERT_TRUE(r) << s << ": " << r.error().Text();
  }
  if (statements.size() == 0) {
    ASSERT_TRUE((*db)->Exec("CREATE TABLE marker (id INTEGER)"));
  }
  ASSERT_TRUE((*db)->Close());
}

// A registry on <tmp>/tenants with its log kept in sink.
struct Opened {
  std::shared_ptr<pkg::logger::TestSink> sink = std::make_shared<pkg::logger::TestSink>();
  TenantRegistryPtr reg;
};

inline Config TestConfig(const std::string& base) {
  Config cfg;
  cfg.TenantsDir = base + "/tenants";
  return cfg;
}

inline Opened Open(Config cfg) {
  Opened o;
  cfg.Log = std::make_shared<pkg::logger::Logger>(o.sink);
  auto r = OpenTenantRegistry(std::move(cfg));
  EXPECT_TRUE(r) << r.error().Text();
  if (r) o.reg = std::move(*r);
  return o;
}

}  // namespace pkg::core::testing
