// Helpers of the layer's tests: a temporary folder per test and handles on
// real SQLite files in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pkg/dbx/db.h"
#include "pkg/dbx/sqlite.h"

namespace pkg::dbx::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "dbx-test-XXXXXX").string();
    char* p = mkdtemp(tmpl.data());
    if (p) path_ = p;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A value (MYSQL_TCP_DSN, MYSQL_UNIX_DSN) from the state file of the MariaDB
// fixture that CTest starts (VOK_DBX_MARIADB names it); empty without one.
inline std::string MariaDBFixtureValue(const std::string& key) {
  const char* path = std::getenv("VOK_DBX_MARIADB");
  if (!path) return "";
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

// A tenant file acme/tenant.db under a temporary folder.
class FileDB : public ::testing::Test {
 protected:
  void SetUp() override {
    Startup();
    std::filesystem::create_directories(dir_.path() + "/acme");
    path_ = dir_.path() + "/acme/tenant.db";
    auto db = OpenDatabase("", "sqlite3", path_, nullptr, options());
    ASSERT_TRUE(db) << db.error().Text();
    db_ = std::move(*db);
  }
  void TearDown() override {
    if (db_) (void)db_->Close();
  }
  virtual OpenOptions options() { return {}; }

  TempDir dir_;
  std::string path_;
  DBPtr db_;
};

inline DBPtr MemoryDB(std::string_view name = "acme") {
  Startup();
  auto db = OpenDatabase(name, "sqlite3", ":memory:", nullptr);
  if (!db) return nullptr;
  (*db)->SetMaxOpenConns(1);
  return std::move(*db);
}

}  // namespace pkg::dbx::testing
