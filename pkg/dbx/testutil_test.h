// Helpers of the layer's tests: a temporary folder per test and handles on
// real SQLite files in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pkg/dbx/db.h"
#include "pkg/dbx/mariadb_fixture.h"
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
