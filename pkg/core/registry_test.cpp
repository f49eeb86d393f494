#include "pkg/core/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "pkg/core/testutil_test.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/virtual.h"

namespace pkg::core {
namespace {

namespace fs = std::filesystem;
using testing::MakeSQLiteFile;
using testing::Open;
using testing::TempDir;
using testing::TestConfig;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OpenRegistry, EmptyConfigTakesTheDefaults) {
  auto vfs = vesk::vfs::NewVirtualFS();
  Config cfg;
  cfg.FS = vfs;
  auto o = Open(cfg);
  ASSERT_TRUE(o.reg);
  EXPECT_EQ(o.reg->TenantsDir(), "tenants");
  EXPECT_EQ(o.reg->PlatformDir(), "platform");
  EXPECT_EQ(o.reg->ProfilesDir(), "profiles");
  EXPECT_TRUE(vesk::vfs::IsDir(*vfs, "/tenants"));
  EXPECT_EQ(o.reg->BootSecret().size(), 64u);
  EXPECT_EQ(o.reg->PlatformRead(), nullptr);
  ASSERT_TRUE(o.reg->Close());
}

TEST(OpenRegistry, PlatformFolderSitsBesideATrailingSlashTenantsDir) {
  TempDir dir;
  Config cfg;
  cfg.TenantsDir = dir.path() + "/data/tenants/";
  auto o = Open(cfg);
  ASSERT_TRUE(o.reg);
  EXPECT_EQ(o.reg->PlatformDir(), dir.path() + "/data/platform");
}

TEST(OpenRegistry, MarkerFileIsWrittenOnceAndKept) {
  TempDir dir;
  auto o = Open(TestConfig(dir.path()));
  ASSERT_TRUE(o.reg);
  std::string marker = dir.path() + "/tenants/.gitignore";
  std::string text = readFile(marker);
  EXPECT_TRUE(text.starts_with("#"));
  EXPECT_TRUE(text.ends_with("\n*\n"));
  std::ofstream(marker) << "mine\n";
  auto again = Open(TestConfig(dir.path()));
  ASSERT_TRUE(again.reg);
  EXPECT_EQ(readFile(marker), "mine\n");
}

TEST(OpenRegistry, OpeningFailuresAreWrapped) {
  TempDir dir;
  std::ofstream(dir.path() + "/file") << "x";
  auto r = OpenTenantRegistry(TestConfig(dir.path() + "/file"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("create tenants dir " + dir.path() + "/file/tenants: ")) << r.error().Text();
  Config bad = TestConfig(dir.path());
  bad.DB.DSN = "u:p@tcp(127.0.0.1:1)/";
  auto r2 = OpenTenantRegistry(bad);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().Text(), "mysql database config: missing db_prefix");
}

TEST(OpenRegistry, LinkedTenantsFolderIsShared) {
  TempDir dir;
  fs::create_directories(dir.path() + "/real/platform/sub");
  fs::create_symlink(dir.path() + "/real", dir.path() + "/tenants");
  auto o = Open(TestConfig(dir.path()));
  ASSERT_TRUE(o.reg);
  EXPECT_TRUE(o.reg->SharedTenants());
  EXPECT_TRUE(fs::exists(dir.path() + "/real/platform/sub"));  // not moved through a link
  Config hosted = TestConfig(dir.path());
  hosted.Hosted = true;
  EXPECT_FALSE(Open(hosted).reg->SharedTenants());
}

TEST(OpenRegistry, PlatformFolderMovesOutOfTheTenantsFolder) {
  TempDir dir;
  fs::create_directories(dir.path() + "/tenants/platform/software");
  MakeSQLiteFile(dir.path() + "/tenants/platform/tenant.db");
  fs::create_directories(dir.path() + "/platform/empty/deeper");
  auto o = Open(TestConfig(dir.path()));
  ASSERT_TRUE(o.reg);
  EXPECT_FALSE(fs::exists(dir.path() + "/tenants/platform"));
  EXPECT_TRUE(fs::exists(dir.path() + "/platform/tenant.db"));
  auto lines = o.sink->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("the platform's folder moved from " + dir.path() + "/tenants/platform to " + dir.path() +
                          "/platform: it is no tenant"),
            std::string::npos);
  // the platform store exists now: its read handle is primed
  EXPECT_NE(o.reg->PlatformRead(), nullptr);
  ASSERT_TRUE(o.reg->Close());
  auto again = Open(TestConfig(dir.path()));
  EXPECT_TRUE(again.sink->Lines().empty());

  // a platform folder holding a file stays, and so does the inner one
  fs::create_directories(dir.path() + "/tenants/platform");
  auto third = Open(TestConfig(dir.path()));
  EXPECT_TRUE(fs::exists(dir.path() + "/tenants/platform"));
  EXPECT_TRUE(fs::exists(dir.path() + "/platform/tenant.db"));
}

TEST(Registry, Accessors) {
  TempDir dir;
  Config cfg = TestConfig(dir.path());
  cfg.ModulesDir = "/m";
  cfg.CoreDir = "/core";
  cfg.Protected = {"acme"};
  cfg.DemoSeedScale = 0;
  cfg.AllowedRecipients = {"Boss@Example.com"};
  cfg.TranslationsDir = dir.path() + "/no-translations";  // missing: no error
  auto o = Open(cfg);
  auto& r = *o.reg;
  r.SetBaseModulesDirs({"/x", "/m", "", "/x", "/core", "/y"});
  EXPECT_EQ(r.ModuleRoots(), (std::vector<std::string>{"/m", "/x", "/core", "/y"}));
  EXPECT_TRUE(r.IsProtected("acme"));
  EXPECT_FALSE(r.IsProtected("Acme"));
  EXPECT_TRUE(TenantRegistry::IsPlatform("platform"));
  EXPECT_EQ(r.DemoSeed(2.5), 0);

  EXPECT_TRUE(r.CheckRecipients({"boss@example.com"}));
  auto refused = r.CheckRecipients({"boss@example.com", "boss@example.com "});
  ASSERT_FALSE(refused);
  auto* f = vesk::errorx::As<FencedError>(refused.error());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Address, "boss@example.com ");
  EXPECT_EQ(refused.error().Text(), "email: boss@example.com  is not in this machine's allowed_recipients");
  r.SetAllowedRecipients({});
  EXPECT_TRUE(r.CheckRecipients({"anyone@else"}));

  auto a = r.SoftwareLock("acme", Env());
  EXPECT_EQ(a, r.SoftwareLock("acme", Env()));
  EXPECT_NE(a, r.SoftwareLock("acme", Env("dev")));

  for (int i = 0; i < 20; i++) EXPECT_TRUE(r.SignInGuard().Allow("1.2.3.4"));
  EXPECT_FALSE(r.SignInGuard().Allow("1.2.3.4"));
}

TEST(Registry, RegistriesShareNothing) {
  TempDir a, b;
  auto ra = Open(TestConfig(a.path()));
  auto rb = Open(TestConfig(b.path()));
  EXPECT_NE(ra.reg->BootSecret(), rb.reg->BootSecret());
  EXPECT_NE(ra.reg->SoftwareLock("acme", Env()), rb.reg->SoftwareLock("acme", Env()));
  for (int i = 0; i < 20; i++) (void)ra.reg->SignInGuard().Allow("k");
  EXPECT_TRUE(rb.reg->SignInGuard().Allow("k"));
}

class FileStores : public ::testing::Test {
 protected:
  void SetUp() override {
    o_ = Open(TestConfig(dir_.path()));
    ASSERT_TRUE(o_.reg);
    root_ = dir_.path() + "/tenants";
  }
  void TearDown() override {
    if (o_.reg) {
      EXPECT_TRUE(o_.reg->Close());
    }
  }
  TenantRegistry& reg() { return *o_.reg; }

  TempDir dir_;
  testing::Opened o_;
  std::string root_;
};

TEST_F(FileStores, HandlesOnHandMadeFilesRunDialectSQLWithATrace) {
  MakeSQLiteFile(root_ + "/acme/tenant.db", {"CREATE TABLE crm_deal (id INTEGER PRIMARY KEY, name TEXT)"});
  MakeSQLiteFile(root_ + "/beta/tenant.db");
  std::vector<std::string> traced;
  std::mutex mu;
  reg().SQLTrace = [&](const std::string& label, const SQLQuery& q) {
    std::lock_guard lock(mu);
    traced.push_back(label + ": " + q.SQL);
  };
  auto acme = reg().newTenant("acme", Env());
  auto db = reg().OpenTenantDB(*acme);
  ASSERT_TRUE(db) << db.error().Text();
  EXPECT_EQ(acme->Backend, "sqlite");
  ASSERT_TRUE((*db)->Exec("INSERT INTO crm_deal (name) VALUES (?)", {std::string("first")}));
  pkg::dbx::Value n;
  ASSERT_TRUE((*db)->QueryRow(n, "SELECT count(*) FROM crm_deal WHERE name = ?", {std::string("first")}));
  EXPECT_EQ(std::get<int64_t>(n.data), 1);
  EXPECT_EQ((*db)->SQLLog()->Label, "db-1");
  auto beta = reg().newTenant("beta", Env());
  auto db2 = reg().OpenTenantDB(*beta);
  ASSERT_TRUE(db2);
  EXPECT_EQ((*db2)->SQLLog()->Label, "db-2");
  auto again = reg().OpenTenantDB(*acme);  // the open pool is shared
  EXPECT_EQ((*again)->SQLLog()->Label, "db-3");
  ASSERT_EQ(traced.size(), 2u);
  EXPECT_TRUE(traced[0].starts_with("db-1: INSERT INTO")) << traced[0];

  // bootstrap tables: made once, then left as they are
  ASSERT_TRUE(ensureBootstrap(**db));
  ASSERT_TRUE((*db)->Exec("INSERT INTO sys_module (name) VALUES ('crm')"));
  ASSERT_TRUE(ensureBootstrap(**db));
  ASSERT_TRUE((*db)->QueryRow(n, "SELECT count(*) FROM sys_module"));
  EXPECT_EQ(std::get<int64_t>(n.data), 1);
  auto has = (*db)->HasColumn("sys_module", "installedAt");
  EXPECT_TRUE(has && *has);
}

TEST_F(FileStores, BootstrapAddsTheLateColumn) {
  MakeSQLiteFile(root_ + "/acme/tenant.db",
                 {"CREATE TABLE sys_module (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL)"});
  auto t = reg().newTenant("acme", Env());
  auto db = reg().OpenTenantDB(*t);
  ASSERT_TRUE(db);
  ASSERT_TRUE(ensureBootstrap(**db));
  auto cols = (*db)->Columns("sys_module");
  ASSERT_TRUE(cols);
  ASSERT_EQ(cols->size(), 3u);
  EXPECT_EQ((*cols)[2].Name, "installedAt");
  EXPECT_TRUE((*cols)[2].Nullable);
  EXPECT_TRUE(*(*db)->HasTable("sys_script"));
  EXPECT_TRUE(*(*db)->HasTable("sys_seed"));
  EXPECT_TRUE(tableExistsError(vesk::errorx::New("table sys_seed Already Exists")));
}

TEST_F(FileStores, AStoreIsNeverBornByBeingOpened) {
  auto t = reg().newTenant("ghost", Env());
  auto db = reg().OpenTenantDB(*t);
  ASSERT_FALSE(db);
  EXPECT_TRUE(vesk::errorx::Is(db.error(), ErrUnknownTenant()));
  EXPECT_EQ(db.error().Text(), "\"ghost\": unknown tenant");
  EXPECT_FALSE(fs::exists(root_ + "/ghost"));
  auto b = reg().Backend("ghost");
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, "");
  for (auto store : {"../etc", "acme/../../x", "Acme", ""}) {
    auto r = reg().currentBackend(store);
    ASSERT_FALSE(r) << store;
    EXPECT_TRUE(vesk::errorx::Is(r.error(), ErrUnknownTenant()));
  }
  auto escape = reg().newTenant("..", Env());
  EXPECT_FALSE(reg().OpenTenantDB(*escape));
  auto badEnv = reg().newTenant("acme", Env("../../x"));
  EXPECT_FALSE(reg().OpenTenantDB(*badEnv));
  auto bad = reg().Backend("../etc");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(vesk::errorx::Is(bad.error(), ErrUnknownTenant()));

  // a pinned backend is not asked for, so the pool opening refuses plainly
  {
    auto g = reg().lockWrite();
    g->pinned["ghost"] = "sqlite";
    auto b2 = reg().tenantBackend(*g, "ghost");
    EXPECT_EQ(*b2, "sqlite");
    auto pool = reg().openFilePool(*g, "ghost", false);
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().Text(), "tenant \"ghost\": its database file " + root_ +
                                       "/ghost/tenant.db is not there; refusing to create one (a tenant is never born "
                                       "by being opened)");
    auto made = reg().openFilePool(*g, "ghost", true);
    ASSERT_TRUE(made) << made.error().Text();
  }
  EXPECT_TRUE(fs::exists(root_ + "/ghost/tenant.db"));
}

TEST_F(FileStores, ACorruptFileFailsCleanlyAndLeavesNoPool) {
  fs::create_directories(root_ + "/acme");
  std::ofstream(root_ + "/acme/tenant.db") << std::string(8192, 'Z');
  auto t = reg().newTenant("acme", Env());
  auto db = reg().OpenTenantDB(*t);
  if (db) {
    // the engine may open it lazily: the first statement fails instead
    EXPECT_FALSE(ensureBootstrap(**db));
  } else {
    EXPECT_NE(db.error().Text().find("tenant database"), std::string::npos) << db.error().Text();
    EXPECT_TRUE(reg().lockRead()->filePools.empty());
  }
}

TEST_F(FileStores, NamesListValidFoldersWithAFile) {
  MakeSQLiteFile(root_ + "/beta/tenant.db");
  MakeSQLiteFile(root_ + "/acme/tenant.db");
  MakeSQLiteFile(root_ + "/Bad/tenant.db");
  fs::create_directories(root_ + "/empty");
  MakeSQLiteFile(dir_.path() + "/platform/tenant.db");
  auto names = reg().Names();
  ASSERT_TRUE(names) << names.error().Text();
  EXPECT_EQ(*names, (std::vector<std::string>{"acme", "beta"}));
  EXPECT_EQ(unionTenantNames({"b", "a"}, {"a", "c"}), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Archive, StampComesFromTheRegistryClock) {
  TempDir dir;
  Config cfg = TestConfig(dir.path());
  auto madrid = vesk::clock::New("Europe/Madrid");
  ASSERT_TRUE(madrid);
  (*madrid)->SetFixed(vesk::timex::Date(2024, 3, 5, 1, 2, 3, 0, (*madrid)->Location()));
  cfg.Clock = *madrid;
  auto o = Open(cfg);
  MakeSQLiteFile(dir.path() + "/tenants/acme/tenant.db");
  auto g = o.reg->lockWrite();
  auto a = o.reg->archiveTenantFile(*g, "acme", "converted");
  ASSERT_TRUE(a) << a.error().Text();
  EXPECT_EQ(*a, dir.path() + "/tenants/acme/tenant.db.converted-20240305000203");  // UTC
}

TEST_F(FileStores, ArchiveKeepsCommittedWritesAndOldHandlesFail) {
  MakeSQLiteFile(root_ + "/acme/tenant.db", {"CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"});
  auto t = reg().newTenant("acme", Env());
  auto db = reg().OpenTenantDB(*t);
  ASSERT_TRUE(db);
  for (int i = 0; i < 50; i++) ASSERT_TRUE((*db)->Exec("INSERT INTO t (v) VALUES ('x')"));
  std::string archived;
  {
    auto g = reg().lockWrite();
    auto a = reg().archiveTenantFile(*g, "acme", "leftover");
    ASSERT_TRUE(a) << a.error().Text();
    archived = *a;
  }
  EXPECT_TRUE(archived.starts_with(root_ + "/acme/tenant.db.leftover-"));
  EXPECT_EQ(archived.size(), (root_ + "/acme/tenant.db.leftover-").size() + 14);
  EXPECT_FALSE(fs::exists(root_ + "/acme/tenant.db"));
  EXPECT_FALSE(fs::exists(root_ + "/acme/tenant.db-wal"));
  EXPECT_FALSE(fs::exists(root_ + "/acme/tenant.db-shm"));
  // every committed row is in the archive itself
  auto copy = pkg::dbx::OpenDatabase("", "sqlite3", archived, nullptr);
  ASSERT_TRUE(copy);
  auto n = (*copy)->QueryValue("SELECT count(*) FROM t");
  ASSERT_TRUE(n) << n.error().Text();
  EXPECT_EQ(std::get<int64_t>(n->data), 50);
  ASSERT_TRUE((*copy)->Close());
  // the old handle's pool is closed: it fails, nothing dangles
  EXPECT_FALSE((*db)->Exec("INSERT INTO t (v) VALUES ('y')"));
  auto gone = reg().Backend("acme");
  EXPECT_EQ(*gone, "");
}

TEST_F(FileStores, ArchiveRefusesWhileTheLogCannotBeFolded) {
  MakeSQLiteFile(root_ + "/acme/tenant.db", {"CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"});
  auto t = reg().newTenant("acme", Env());
  auto db = reg().OpenTenantDB(*t);
  ASSERT_TRUE(db);
  for (int i = 0; i < 20; i++) ASSERT_TRUE((*db)->Exec("INSERT INTO t (v) VALUES ('x')"));
  // an open read keeps its snapshot: the log cannot be folded in
  auto reader = reg().newTenant("acme", Env());
  auto rdb = reg().OpenTenantDB(*reader);
  auto rows = (*rdb)->Query("SELECT id FROM t");
  ASSERT_TRUE(rows);
  ASSERT_TRUE((*rows)->Next());
  ASSERT_TRUE((*db)->Exec("INSERT INTO t (v) VALUES ('late')"));
  {
    auto g = reg().lockWrite();
    auto a = reg().archiveTenantFile(*g, "acme", "leftover");
    ASSERT_FALSE(a);
    EXPECT_TRUE(a.error().Text().starts_with("checkpoint " + root_ + "/acme/tenant.db: ")) << a.error().Text();
  }
  EXPECT_TRUE(fs::exists(root_ + "/acme/tenant.db"));
  (void)(*rows)->Close();
  pkg::dbx::Value n;
  ASSERT_TRUE((*db)->QueryRow(n, "SELECT count(*) FROM t"));
  EXPECT_EQ(std::get<int64_t>(n.data), 21);
}

TEST_F(FileStores, RemoveTenantFileTwice) {
  MakeSQLiteFile(root_ + "/acme/tenant.db");
  auto t = reg().newTenant("acme", Env());
  ASSERT_TRUE(reg().OpenTenantDB(*t));
  auto g = reg().lockWrite();
  ASSERT_TRUE(reg().removeTenantFile(*g, "acme"));
  EXPECT_FALSE(fs::exists(root_ + "/acme/tenant.db"));
  EXPECT_TRUE(reg().removeTenantFile(*g, "acme"));
}

TEST_F(FileStores, EnvironmentsAreListedDiscardedAndEvicted) {
  MakeSQLiteFile(root_ + "/acme/tenant.db");
  MakeSQLiteFile(root_ + "/acme/envs/dev/tenant.db");
  fs::create_directories(root_ + "/acme/envs/qa");
  fs::create_directories(root_ + "/acme/envs/live");
  fs::create_directories(root_ + "/acme/envs/Tmp");
  std::ofstream(root_ + "/acme/envs/notes.txt") << "x";
  auto names = reg().envNames("acme");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<Env>{Env("dev"), Env("qa")}));
  auto live = reg().EnvsOf("acme");
  ASSERT_TRUE(live);
  EXPECT_EQ(*live, std::vector<Env>{Env("dev")});
  EXPECT_TRUE(reg().envNames("nobody")->empty());

  auto dev = reg().newTenant("acme", Env("dev"));
  ASSERT_TRUE(reg().OpenTenantDB(*dev));
  reg().putTenant(dev);
  EXPECT_NE(reg().loadedTenant("acme_dev"), nullptr);

  auto refuse = reg().DiscardEnv("acme", Env());
  ASSERT_FALSE(refuse);
  EXPECT_EQ(refuse.error().Text(),
            "tenant \"acme\": the live environment cannot be discarded — deleting the business is an operation of "
            "its own");
  ASSERT_TRUE(reg().DiscardEnv("acme", Env("dev")));
  EXPECT_FALSE(fs::exists(root_ + "/acme/envs/dev"));
  EXPECT_TRUE(fs::exists(root_ + "/acme/tenant.db"));
  EXPECT_EQ(reg().loadedTenant("acme_dev"), nullptr);
  EXPECT_TRUE(reg().EnvsOf("acme")->empty());
}

TEST_F(FileStores, PurgeEverywhereVisitsLoadedTenantsWithoutLocks) {
  reg().putTenant(reg().newTenant("acme", Env()));
  reg().putTenant(reg().newTenant("beta", Env()));
  std::vector<std::string> seen;
  reg().PurgePrincipalScopeHook().Set([&](Tenant& t, std::string_view scope) {
    // the registry's lock is not held: taking it here must not deadlock
    (void)reg().loadedTenant(t.Name);
    seen.push_back(t.Name + "/" + std::string(scope));
  });
  reg().PurgePrincipalScopeEverywhere("sess");
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"acme/sess", "beta/sess"}));
  reg().Evict("acme", Env());
  EXPECT_EQ(reg().loadedTenant("acme"), nullptr);
}

struct RecordingCode final : ModuleCode {
  std::vector<std::string> forgotten;
  Error CheckServerCode(vesk::vfs::FS&, std::string_view, std::string_view, const std::vector<std::string>&) override {
    return {};
  }
  void Forget(std::string_view, std::string_view) override {}
  void ForgetUnder(const std::vector<std::string>& dirs) override {
    forgotten.insert(forgotten.end(), dirs.begin(), dirs.end());
  }
};

TEST(Registry, ForgetWorldEvictsAndForgetsCompiledCode) {
  TempDir dir;
  auto code = std::make_shared<RecordingCode>();
  Config cfg = TestConfig(dir.path());
  cfg.ModuleCode = code;
  auto o = Open(cfg);
  o.reg->putTenant(o.reg->newTenant("acme", Env("dev")));
  o.reg->ForgetWorld("acme", Env("dev"));
  EXPECT_EQ(o.reg->loadedTenant("acme_dev"), nullptr);
  EXPECT_EQ(code->forgotten, std::vector<std::string>{dir.path() + "/tenants/acme/envs/dev"});
  code->forgotten.clear();
  ASSERT_TRUE(o.reg->Close());
  EXPECT_EQ(code->forgotten, std::vector<std::string>{dir.path() + "/tenants"});
}

TEST_F(FileStores, ConcurrentOpensShareOnePool) {
  MakeSQLiteFile(root_ + "/acme/tenant.db", {"CREATE TABLE t (id INTEGER PRIMARY KEY)"});
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; i++) {
    threads.emplace_back([&] {
      for (int j = 0; j < 20; j++) {
        auto t = reg().newTenant("acme", Env());
        auto db = reg().OpenTenantDB(*t);
        if (db && (*db)->Exec("INSERT INTO t (id) VALUES (NULL)")) ok++;
        (void)reg().loadedTenant("acme");
        (void)reg().SoftwareLock("acme", Env());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 160);
  EXPECT_EQ(reg().lockRead()->filePools.size(), 1u);
}

// Every operation at once from several threads: a TSan run checks the
// locking of the registry's state.
TEST_F(FileStores, ConcurrentMixOfOperations) {
  MakeSQLiteFile(root_ + "/acme/tenant.db");
  MakeSQLiteFile(root_ + "/acme/envs/dev/tenant.db");
  reg().PurgePrincipalScopeHook().Set([](Tenant& t, std::string_view) { (void)t.Label(); });
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; i++) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < 30; j++) {
        switch ((i + j) % 6) {
          case 0: {
            auto t = reg().newTenant("acme", Env(j % 2 ? "dev" : ""));
            if (reg().OpenTenantDB(*t)) reg().putTenant(t);
            break;
          }
          case 1: reg().Evict("acme", Env()); break;
          case 2: (void)reg().CheckRecipients({"a@b.c"}); break;
          case 3: reg().SetAllowedRecipients({j % 2 ? "a@b.c" : "x@y.z"}); break;
          case 4: (void)reg().Names(); (void)reg().EnvsOf("acme"); break;
          case 5: reg().PurgePrincipalScopeEverywhere("s"); (void)reg().ModuleRoots(); break;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(reg().lockRead()->filePools.size(), 2u);
}

TEST(MemoryStores, TablesDecideTheStoreAndTheImageReproducesIt) {
  TempDir dir;
  Config cfg = TestConfig(dir.path());
  cfg.DB.SharedMemory = true;
  auto o = Open(cfg);
  ASSERT_TRUE(o.reg);
  auto& r = *o.reg;
  EXPECT_EQ(*r.currentBackend("acme"), "");
  {
    auto g = r.lockWrite();
    auto pool = r.ensureServerPool(*g);
    ASSERT_TRUE(pool);
    for (auto sql : {"CREATE TABLE acme_dev_orders (id INTEGER)", "CREATE TABLE beta_users (id INTEGER)",
                     "CREATE TABLE nounderscore (id INTEGER)", "CREATE TABLE Bad_x (id INTEGER)",
                     "CREATE TABLE gamma_t (id INTEGER PRIMARY KEY AUTOINCREMENT)"}) {
      ASSERT_TRUE((*pool)->Exec(sql)) << sql;
    }
    ASSERT_TRUE((*pool)->Exec("INSERT INTO gamma_t (id) VALUES (NULL)"));  // sqlite_sequence appears
  }
  // without a dev folder the table belongs to the live store
  EXPECT_EQ(*r.currentBackend("acme"), "sqlite");
  EXPECT_EQ(*r.currentBackend("acme_dev"), "");
  fs::create_directories(dir.path() + "/tenants/acme/envs/dev");
  EXPECT_EQ(*r.currentBackend("acme"), "");
  EXPECT_EQ(*r.currentBackend("acme_dev"), "sqlite");
  EXPECT_EQ(*r.currentBackend("sqlite"), "");
  auto names = r.Names();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"acme", "beta", "gamma"}));

  auto t = r.newTenant("beta", Env());
  auto db = r.OpenTenantDB(*t);
  ASSERT_TRUE(db) << db.error().Text();
  EXPECT_EQ((*db)->PhysicalTable("users"), "beta_users");
  ASSERT_TRUE((*db)->Exec("INSERT INTO users (id) VALUES (7)"));
  ASSERT_TRUE(ensureBootstrap(**db));
  EXPECT_TRUE(*(*db)->HasTable("sys_module"));

  auto image = r.MemoryImage();
  ASSERT_TRUE(image) << image.error().Text();
  ASSERT_TRUE(r.Close());

  TempDir dir2;
  Config cfg2 = TestConfig(dir2.path());
  cfg2.DB.SharedMemory = true;
  cfg2.DB.MemoryImage = *image;
  auto o2 = Open(cfg2);
  auto t2 = o2.reg->newTenant("beta", Env());
  auto db2 = o2.reg->OpenTenantDB(*t2);
  ASSERT_TRUE(db2) << db2.error().Text();
  pkg::dbx::Value v;
  ASSERT_TRUE((*db2)->QueryRow(v, "SELECT id FROM users"));
  EXPECT_EQ(std::get<int64_t>(v.data), 7);

  // discarding an environment drops its tables only
  fs::create_directories(dir2.path() + "/tenants/acme/envs/dev");
  {
    auto g = o2.reg->lockWrite();
    ASSERT_TRUE((*g->serverPool).Exec("CREATE TABLE acme_crm (id INTEGER)"));
  }
  ASSERT_TRUE(o2.reg->DiscardEnv("acme", Env("dev")));
  EXPECT_EQ(*o2.reg->currentBackend("acme_dev"), "");
  EXPECT_EQ(*o2.reg->currentBackend("acme"), "sqlite");
  ASSERT_TRUE(o2.reg->Close());
}

TEST(MemoryStores, ImageOnlyInSharedMemory) {
  TempDir dir;
  auto o = Open(TestConfig(dir.path()));
  auto img = o.reg->MemoryImage();
  ASSERT_FALSE(img);
  EXPECT_EQ(img.error().Text(), "only the harness's in-memory database has an image");
  auto g = o.reg->lockWrite();
  auto pool = o.reg->ensureServerPool(*g);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().Text(),
            "this machine has no MySQL server configured, so there is no shared pool to open (every tenant here is a "
            "file)");
}

TEST(MovePlatform, HoldsNoFile) {
  auto vfs = vesk::vfs::NewVirtualFS();
  ASSERT_TRUE(vfs->MkdirAll("/p/a/b"));
  EXPECT_TRUE(*holdsNoFile(*vfs, "/p"));
  EXPECT_TRUE(*holdsNoFile(*vfs, "/missing"));
  ASSERT_TRUE(vfs->Write("/p/a/b/f", "x"));
  EXPECT_FALSE(*holdsNoFile(*vfs, "/p"));
}

}  // namespace
}  // namespace pkg::core
