// Benchmarks of the tenant registry: the store handle's point SELECT (with
// and without an SQL trace) against the database layer's own, opening a
// handle on an open pool, backend resolution without MySQL, the name
// checks, on a WAL file in a temporary folder (in /dev/shm when it exists);
// and, when VOK_DBX_MARIADB names a running fixture, the point SELECT on
// MariaDB. Then loading: Get of a loaded tenant (with and without
// updating.json), NewStoreContext on one and on 16 threads, a cold load of
// 10 modules with 100 models (parsed definitions cached), and the latency of
// other tenants' contexts while a creation holds the registry.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/alloc_counter.h"
#include "pkg/dbx/mariadb_fixture.h"
#include "pkg/core/db.h"
#include "pkg/core/names.h"
#include "pkg/core/registry.h"
#include "pkg/core/testlifecycle_test.h"
#include "pkg/dbx/db.h"
#include "pkg/sqx/parser.h"

namespace {

using namespace pkg::core;

std::string tempDir() {
  std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  std::string tmpl = base + "/core-bench-XXXXXX";
  char* p = mkdtemp(tmpl.data());
  return p ? std::string(p) : base;
}

struct Fixture {
  explicit Fixture(bool traced = false) {
    dir = tempDir();
    Config cfg;
    cfg.TenantsDir = dir + "/tenants";
    cfg.Log = std::make_shared<pkg::logger::Logger>(std::make_shared<pkg::logger::TestSink>());
    std::filesystem::create_directories(dir + "/tenants/acme");
    {
      auto db = pkg::dbx::OpenDatabase("", "sqlite3", dir + "/tenants/acme/tenant.db", nullptr);
      if (!db) std::abort();
      (void)(*db)->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INT)");
      (void)(*db)->Begin();
      for (int i = 1; i <= 1000; i++) (void)(*db)->Exec("INSERT INTO t (id, name, n) VALUES (?, ?, ?)", {i, "name", i});
      (void)(*db)->Commit();
      (void)(*db)->Close();
    }
    auto r = OpenTenantRegistry(cfg);
    if (!r) std::abort();
    reg = std::move(*r);
    if (traced) reg->SQLTrace = [](const std::string&, const SQLQuery&) {};
    tenant = reg->newTenant("acme", Env());
    auto db = reg->OpenTenantDB(*tenant);
    if (!db) std::abort();
    handle = std::move(*db);
  }
  ~Fixture() {
    handle.reset();
    (void)reg->Close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  TenantRegistryPtr reg;
  TenantPtr tenant;
  std::unique_ptr<DB> handle;
};

// The database layer's own figure: engine SQL, statement cached.
void BM_DBXPointSelect(benchmark::State& state) {
  Fixture f;
  int64_t id = 1;
  for (auto _ : state) {
    auto rows = f.handle->dbx().Query("SELECT `id`, `name`, `n` FROM `t` WHERE `id` = ?", {id});
    (*rows)->Next();
    benchmark::DoNotOptimize((*rows)->Values());
    id = id % 1000 + 1;
  }
}
BENCHMARK(BM_DBXPointSelect);

void pointSelect(benchmark::State& state, bool traced) {
  Fixture f(traced);
  int64_t id = 1;
  for (auto _ : state) {
    auto rows = f.handle->Query("SELECT id, name, n FROM t WHERE id = ?", {id});
    (*rows)->Next();
    benchmark::DoNotOptimize((*rows)->Values());
    id = id % 1000 + 1;
    // a long trace keeps growing; start a fresh one now and then
    if (traced && (id & 4095) == 0) f.handle->SetSQLLog(std::make_shared<SQLLog>("db-x"));
  }
}

void BM_CoreQueryPoint(benchmark::State& state) { pointSelect(state, false); }
BENCHMARK(BM_CoreQueryPoint);

void BM_CoreQueryPointTraced(benchmark::State& state) { pointSelect(state, true); }
BENCHMARK(BM_CoreQueryPointTraced);

// The statement text is moved in, as the handle does: the only
// allocations are the log's own growth (one deque block per few entries).
void BM_SQLLogAdd(benchmark::State& state) {
  auto log = std::make_shared<SQLLog>("db-1", [](const std::string&, const SQLQuery&) {});
  std::string sql(60, 's');
  int64_t allocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = sql;
    int64_t before = benchalloc::allocs.load();
    state.ResumeTiming();
    log->Add(std::move(text), std::chrono::nanoseconds(1000), -1);
    allocs += benchalloc::allocs.load() - before;
  }
  state.counters["allocs/add"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SQLLogAdd);

void BM_OpenTenantDBOnOpenPool(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    auto db = f.reg->OpenTenantDB(*f.tenant);
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_OpenTenantDBOnOpenPool);

void BM_BackendWithoutMySQL(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    auto b = f.reg->currentBackend("acme");
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_BackendWithoutMySQL);

void BM_ValidateTenantName(benchmark::State& state) {
  std::string name = "acmeconstruction2024";
  for (auto _ : state) {
    benchmark::DoNotOptimize(name);
    auto r = validateTenantName(name);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ValidateTenantName);

void BM_SlugifyTenantName40(benchmark::State& state) {
  std::string text = "Peña Núñez & Hijos, Construcción Málaga";  // 40 characters
  for (auto _ : state) {
    auto r = SlugifyTenantName(text);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SlugifyTenantName40);

std::string fixtureDSN() { return pkg::dbx::testing::MariaDBFixtureValue("MYSQL_TCP_DSN"); }

void BM_MariaDBCoreQueryPoint(benchmark::State& state) {
  std::string dsn = fixtureDSN();
  if (dsn.empty()) {
    state.SkipWithError("no MariaDB fixture (VOK_DBX_MARIADB)");
    return;
  }
  std::string dir = tempDir();
  Config cfg;
  cfg.TenantsDir = dir + "/tenants";
  cfg.DB.DSN = dsn;
  cfg.DB.Prefix = "vb_";
  cfg.Log = std::make_shared<pkg::logger::Logger>(std::make_shared<pkg::logger::TestSink>());
  auto r = OpenTenantRegistry(cfg);
  if (!r) {
    state.SkipWithError(r.error().Text().c_str());
    return;
  }
  {
    auto g = (*r)->lockWrite();
    auto pool = (*r)->ensureServerPool(*g);
    (void)dropMySQLDatabase(**pool, "vb_acme");
    (void)createMySQLDatabase(**pool, "vb_acme");
    (void)(*pool)->Exec("CREATE TABLE vb_acme.t (id INT PRIMARY KEY, name TEXT, n INT)");
    for (int i = 1; i <= 100; i++) (void)(*pool)->Exec("INSERT INTO vb_acme.t VALUES (?, 'name', ?)", {i, i});
  }
  auto t = (*r)->newTenant("acme", Env());
  auto db = (*r)->OpenTenantDB(*t);
  int64_t id = 1;
  for (auto _ : state) {
    auto rows = (*db)->Query("SELECT id, name, n FROM t WHERE id = ?", {id});
    (*rows)->Next();
    benchmark::DoNotOptimize((*rows)->Values());
    id = id % 100 + 1;
  }
  db->reset();
  {
    auto g = (*r)->lockWrite();
    (void)dropMySQLDatabase(*g->serverPool, "vb_acme");
  }
  (void)(*r)->Close();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_MariaDBCoreQueryPoint);

}  // namespace

namespace {

// Where the handle's time goes: parsing the dialect text, and rendering it.
void BM_ParsePoint(benchmark::State& state) {
  for (auto _ : state) {
    auto q = pkg::sqx::Parse("SELECT id, name, n FROM t WHERE id = ?", pkg::sqx::ValueList{int64_t{1}});
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_ParsePoint);

void BM_RenderPoint(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    state.PauseTiming();
    auto q = pkg::sqx::Parse("SELECT id, name, n FROM t WHERE id = ?", pkg::sqx::ValueList{int64_t{1}});
    state.ResumeTiming();
    auto r = f.handle->dbx().ToSql(std::move(*q));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RenderPoint);

}  // namespace

namespace {

void BM_IsTenantName(benchmark::State& state) {
  std::string name = "acmeconstruction2024";
  for (auto _ : state) {
    benchmark::DoNotOptimize(name);
    bool ok = pkg::core::IsTenantName(name);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_IsTenantName);

}  // namespace

namespace {

// A registry with the test lifecycle over a modules folder of 10 modules
// holding 10 models each, and the tenants acme and beta.
struct LoadFixture {
  LoadFixture() {
    dir = tempDir();
    std::string modules = dir + "/modules";
    for (int m = 0; m < 10; m++) {
      std::string name = "mod" + std::to_string(m);
      std::filesystem::create_directories(modules + "/" + name + "/models");
      std::ofstream(modules + "/" + name + "/module.xml") << "<module/>";
      for (int k = 0; k < 10; k++) {
        std::ofstream(modules + "/" + name + "/models/thing" + std::to_string(k) + ".xml")
            << R"(<model label="::Thing"><field name="name" type="string" label="::Name"/>)"
            << R"(<field name="n" type="int" label="::N"/></model>)";
      }
      lc->Defaults.push_back(name);
    }
    Config cfg;
    cfg.TenantsDir = dir + "/tenants";
    cfg.ModulesDir = modules;
    cfg.Lifecycle = lc;
    cfg.Log = std::make_shared<pkg::logger::Logger>(std::make_shared<pkg::logger::TestSink>());
    auto r = OpenTenantRegistry(cfg);
    if (!r) std::abort();
    reg = std::move(*r);
    for (auto name : {"acme", "beta"}) {
      if (!reg->Create(name)) std::abort();
    }
    lc->Defaults.clear();
    // A serving process's tenants folder has not just changed.
    struct timespec old[2] = {{1000, 0}, {1000, 0}};
    (void)utimensat(AT_FDCWD, (dir + "/tenants").c_str(), old, 0);
  }
  ~LoadFixture() {
    (void)reg->Close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  std::shared_ptr<pkg::core::testing::TestLifecycle> lc = std::make_shared<pkg::core::testing::TestLifecycle>();
  TenantRegistryPtr reg;
};

void BM_GetLoaded(benchmark::State& state) {
  LoadFixture f;
  if (state.range(0) && !f.reg->MarkUpdated("beta")) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(f.reg->Get("acme"));
  state.SetLabel(state.range(0) ? "with updating.json" : "no updating.json");
}
BENCHMARK(BM_GetLoaded)->Arg(0)->Arg(1);

LoadFixture* shared = nullptr;

void BM_NewStoreContext(benchmark::State& state) {
  // The allocation counter's shared atomics would be the contention measured.
  benchalloc::uncounted = true;
  if (state.thread_index() == 0) shared = new LoadFixture();
  // Google Benchmark starts the threads together; the first builds.
  while (!__atomic_load_n(&shared, __ATOMIC_ACQUIRE)) std::this_thread::yield();
  for (auto _ : state) {
    auto ctx = shared->reg->NewStoreContext("acme", Env());
    if (!ctx) std::abort();
    benchmark::DoNotOptimize(ctx);
  }
  state.SetItemsProcessed(state.iterations());
  benchalloc::uncounted = false;
}
BENCHMARK(BM_NewStoreContext)->ThreadRange(1, 16)->UseRealTime()->Teardown([](const benchmark::State&) {
  delete shared;
  shared = nullptr;
});

void BM_ColdLoad10Modules100Models(benchmark::State& state) {
  LoadFixture f;
  for (auto _ : state) {
    f.reg->Evict("acme", Env());
    auto t = f.reg->Get("acme");
    if (!t || !(*t)->Models() || (*t)->Models()->size() != 100) {
      state.SkipWithError(t ? "not 100 models" : t.error().Text().c_str());
      return;
    }
  }
}
BENCHMARK(BM_ColdLoad10Modules100Models)->Unit(benchmark::kMillisecond);

// p50/p99/max of NewStoreContext on beta from 16 threads while creations
// with 5 module installs hold the registry's lock.
void BM_ContextLatencyDuringCreate(benchmark::State& state) {
  LoadFixture f;
  f.lc->Defaults = {"mod0", "mod1", "mod2", "mod3", "mod4"};
  std::vector<double> createMs;
  std::vector<std::vector<double>> lat(16);
  int round = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; i++) {
      threads.emplace_back([&, i] {
        benchalloc::uncounted = true;
        while (!stop.load(std::memory_order_relaxed)) {
          auto t0 = std::chrono::steady_clock::now();
          auto ctx = f.reg->NewStoreContext("beta", Env());
          auto t1 = std::chrono::steady_clock::now();
          if (!ctx) std::abort();
          lat[i].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int c = 0; c < 10; c++) {
      auto t0 = std::chrono::steady_clock::now();
      if (!f.reg->Create("new" + std::to_string(round++))) std::abort();
      createMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    stop = true;
    for (auto& t : threads) t.join();
  }
  std::vector<double> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  std::sort(createMs.begin(), createMs.end());
  auto pct = [&](double p) { return all.empty() ? 0 : all[static_cast<size_t>(p * (all.size() - 1))]; };
  state.counters["p50_us"] = pct(0.50);
  state.counters["p99_us"] = pct(0.99);
  state.counters["max_us"] = all.empty() ? 0 : all.back();
  state.counters["create_ms_p50"] = createMs.empty() ? 0 : createMs[createMs.size() / 2];
}
BENCHMARK(BM_ContextLatencyDuringCreate)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
