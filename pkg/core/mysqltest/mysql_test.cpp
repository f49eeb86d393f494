// The registry's MySQL paths on the real MariaDB server of the test fixture
// (VOK_DBX_MARIADB names the fixture's state file).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pkg/core/registry.h"
#include "pkg/core/testutil_test.h"

namespace pkg::core {
namespace {

namespace fs = std::filesystem;
using testing::MakeSQLiteFile;
using testing::Open;
using testing::TempDir;
using testing::TestConfig;

std::string fixtureValue(const std::string& key) {
  const char* path = std::getenv("VOK_DBX_MARIADB");
  if (!path) return "";
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

class MySQLStores : public ::testing::Test {
 protected:
  void SetUp() override {
    dsn_ = fixtureValue("MYSQL_TCP_DSN");
    ASSERT_FALSE(dsn_.empty()) << "the MariaDB fixture is not up (VOK_DBX_MARIADB)";
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    prefix_ = "vc_";
    for (char c : test) prefix_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    prefix_ += "_";
    Config cfg = TestConfig(dir_.path());
    cfg.DB.DSN = dsn_;
    cfg.DB.Prefix = prefix_;
    o_ = Open(cfg);
    ASSERT_TRUE(o_.reg);
    root_ = dir_.path() + "/tenants";
    dropAll();
  }
  void TearDown() override {
    if (!o_.reg) return;
    dropAll();
    EXPECT_TRUE(o_.reg->Close());
  }
  void dropAll() {
    auto g = o_.reg->lockWrite();
    auto pool = o_.reg->ensureServerPool(*g);
    ASSERT_TRUE(pool) << pool.error().Text();
    for (auto name : {"acme", "beta", "platform"}) ASSERT_TRUE(dropMySQLDatabase(**pool, prefix_ + name));
  }
  pkg::dbx::DB& server() {
    auto g = o_.reg->lockWrite();
    return **o_.reg->ensureServerPool(*g);
  }
  TenantRegistry& reg() { return *o_.reg; }

  TempDir dir_;
  std::string dsn_, prefix_, root_;
  testing::Opened o_;
};

TEST_F(MySQLStores, ACreatedDatabaseResolvesToMySQL) {
  EXPECT_EQ(*reg().Backend("acme"), "");
  ASSERT_TRUE(createMySQLDatabase(server(), prefix_ + "acme"));
  EXPECT_EQ(*reg().Backend("acme"), "mysql");

  std::vector<std::string> traced;
  reg().SQLTrace = [&](const std::string& label, const SQLQuery& q) { traced.push_back(label + " " + q.SQL); };
  auto t = reg().newTenant("acme", Env());
  auto db = reg().OpenTenantDB(*t);
  ASSERT_TRUE(db) << db.error().Text();
  EXPECT_EQ(t->Backend, "mysql");
  EXPECT_EQ((*db)->dbx().Database, prefix_ + "acme");
  EXPECT_EQ((*db)->Driver(), "mysql");
  ASSERT_TRUE(ensureBootstrap(**db));
  auto cols = (*db)->Columns("sys_module");
  ASSERT_TRUE(cols);
  EXPECT_EQ((*cols)[0].Type, "bigint unsigned");
  size_t n = traced.size();
  // a second bootstrap changes nothing: no statement but the checks
  ASSERT_TRUE(ensureBootstrap(**db));
  for (size_t i = n; i < traced.size(); i++) EXPECT_EQ(traced[i].find("ALTER"), std::string::npos) << traced[i];
  ASSERT_TRUE((*db)->Exec("INSERT INTO sys_module (name) VALUES ('crm')"));
  pkg::dbx::Value v;
  ASSERT_TRUE((*db)->QueryRow(v, "SELECT name FROM sys_module"));
  ASSERT_TRUE(v.kind() == pkg::sqx::ValueKind::Bytes || v.kind() == pkg::sqx::ValueKind::Text);
  EXPECT_EQ(v.kind() == pkg::sqx::ValueKind::Bytes ? std::get<pkg::sqx::ByteString>(v.data).data
                                                    : std::get<std::string>(v.data),
            "crm");
  EXPECT_EQ((*db)->PhysicalTable("sys_module"), "sys_module");
}

TEST_F(MySQLStores, AnIntKeyIsWidenedOnce) {
  ASSERT_TRUE(createMySQLDatabase(server(), prefix_ + "acme"));
  ASSERT_TRUE(server().Exec("CREATE TABLE `" + prefix_ + "acme`.sys_module (id int(11) NOT NULL AUTO_INCREMENT "
                            "PRIMARY KEY, name text NOT NULL, installedAt datetime NULL)"));
  auto t = reg().newTenant("acme", Env());
  auto db = reg().OpenTenantDB(*t);
  ASSERT_TRUE(db);
  EXPECT_EQ((*(*db)->Columns("sys_module"))[0].Type, "int");
  ASSERT_TRUE(ensureBootstrap(**db));
  EXPECT_EQ((*(*db)->Columns("sys_module"))[0].Type, "bigint unsigned");
}

TEST_F(MySQLStores, ALeftoverFileIsArchivedAndNamesUniteBothBackends) {
  MakeSQLiteFile(root_ + "/acme/tenant.db");
  MakeSQLiteFile(root_ + "/beta/tenant.db");
  ASSERT_TRUE(createMySQLDatabase(server(), prefix_ + "acme"));
  ASSERT_TRUE(createMySQLDatabase(server(), prefix_ + "platform"));
  EXPECT_EQ(*reg().currentBackend("acme"), "mysql");
  EXPECT_FALSE(fs::exists(root_ + "/acme/tenant.db"));
  int archives = 0;
  for (auto& e : fs::directory_iterator(root_ + "/acme")) {
    if (e.path().filename().string().starts_with("tenant.db.leftover-")) archives++;
  }
  EXPECT_EQ(archives, 1);
  auto lines = o_.sink->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("tenant \"acme\" had data on both backends: MySQL kept, file archived as " + root_ +
                          "/acme/tenant.db.leftover-"),
            std::string::npos);
  auto names = reg().Names();
  ASSERT_TRUE(names) << names.error().Text();
  EXPECT_EQ(*names, (std::vector<std::string>{"acme", "beta"}));
  // pinned stores answer their pin without asking the server
  {
    auto g = reg().lockWrite();
    g->pinned["beta"] = "mysql";
  }
  EXPECT_EQ(*reg().currentBackend("beta"), "mysql");
  ASSERT_TRUE(dropMySQLDatabase(server(), prefix_ + "acme"));
  EXPECT_EQ(*reg().currentBackend("acme"), "");
  EXPECT_FALSE(createMySQLDatabase(server(), "x; DROP DATABASE y"));
}

TEST_F(MySQLStores, LoadHasModuleNamesAndPurgeOnTheServer) {
  ASSERT_TRUE(createMySQLDatabase(server(), prefix_ + "acme"));
  {
    auto t = reg().newTenant("acme", Env());
    auto db = reg().OpenTenantDB(*t);
    ASSERT_TRUE(db) << db.error().Text();
    ASSERT_TRUE(ensureBootstrap(**db));
    ASSERT_TRUE((*db)->Exec("INSERT INTO sys_module (name) VALUES ('crm')"));
  }
  EXPECT_EQ(reg().HasModule("acme", "crm"), true);
  EXPECT_EQ(reg().HasModule("acme", "hr"), false);
  EXPECT_EQ(reg().LoadsRun(), 0);
  auto t = reg().Get("acme");
  ASSERT_TRUE(t) << t.error().Text();
  EXPECT_EQ((*t)->Backend, "mysql");
  // Without module folders the installed module counts as missing.
  EXPECT_EQ(*(*t)->MissingModules(), std::vector<std::string>{"crm"});
  EXPECT_FALSE(fs::exists(root_ + "/acme/tenant.db"));

  // A stale file beside the database: listed once, purged with it.
  MakeSQLiteFile(root_ + "/beta/tenant.db");
  ASSERT_TRUE(createMySQLDatabase(server(), prefix_ + "beta"));
  {
    auto g = reg().lockWrite();
    g->pinned["beta"] = "mysql";
  }
  EXPECT_EQ(reg().Names(), (std::vector<std::string>{"acme", "beta"}));
  ASSERT_TRUE(reg().PurgeTenant("beta"));
  EXPECT_FALSE(fs::exists(root_ + "/beta"));
  EXPECT_EQ(*reg().Backend("beta"), "");
  EXPECT_EQ(reg().Names(), std::vector<std::string>{"acme"});
}

// The platform store's backend is asked at opening, so a server that is
// down (or a bad DSN) stops the opening; the password never shows.
TEST(MySQLDown, OpeningFailsAndNoSecretShows) {
  std::string dsn = fixtureValue("MYSQL_TCP_DSN");
  ASSERT_FALSE(dsn.empty());
  TempDir dir;
  for (std::string bad : {std::string("vok:s3cretpass@tcp(127.0.0.1:1)/"), std::string("not a dsn at all"),
                          dsn.substr(0, dsn.find(':')) + ":wrongpass@" + dsn.substr(dsn.find('@') + 1)}) {
    Config cfg = TestConfig(dir.path());
    cfg.DB.DSN = bad;
    cfg.DB.Prefix = "vc_";
    cfg.Log = std::make_shared<pkg::logger::Logger>(std::make_shared<pkg::logger::TestSink>());
    auto r = OpenTenantRegistry(cfg);
    ASSERT_FALSE(r) << bad;
    std::string text = r.error().Text();
    EXPECT_TRUE(text.starts_with("open the platform's read handle: ")) << text;
    EXPECT_EQ(text.find("s3cretpass"), std::string::npos) << text;
    EXPECT_EQ(text.find("wrongpass"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace pkg::core
