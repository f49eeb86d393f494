// Benchmarks of the database layer on a real WAL file (in /dev/shm when it
// exists) and, when VOK_DBX_MARIADB names a running fixture, on MariaDB.
// The read path is measured beside a raw SQLite connection of the C API on
// the same file (BM_Raw*, and BM_SideBySide* whose ratio counter holds on a
// noisy machine because both halves alternate in one loop).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "alloc_counter.h"

#include "pkg/dbx/mariadb_fixture.h"
#include "pkg/dbx/db.h"
#include "pkg/dbx/decimal.h"
#include "pkg/dbx/fold.h"
#include "pkg/dbx/sqlite.h"

namespace {

using namespace pkg::dbx;

std::string tempDir() {
  std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  std::string tmpl = base + "/dbx-bench-XXXXXX";
  char* p = mkdtemp(tmpl.data());
  return p ? std::string(p) : base;
}

struct FileFixture {
  explicit FileFixture(OpenOptions options = {}) {
    // Timings leave the allocation counter out (it costs the layer, not
    // SQLite, whose memory does not go through operator new); the
    // benchmarks that count turn it back on.
    benchalloc::uncounted = true;
    Startup();
    dir = tempDir();
    std::filesystem::create_directories(dir + "/acme");
    auto opened = OpenDatabase("", "sqlite3", dir + "/acme/tenant.db", nullptr, std::move(options));
    if (!opened) std::abort();
    db = std::move(*opened);
    (void)db->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE, n INT)");
    (void)db->Begin();
    for (int i = 1; i <= 1000; i++) (void)db->Exec("INSERT INTO t (id, name, n) VALUES (?, ?, ?)", {i, "name", i});
    (void)db->Commit();
  }
  ~FileFixture() {
    (void)db->Close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  DBPtr db;
};

void BM_PointSelect(benchmark::State& state) {
  FileFixture f;
  int64_t id = 1;
  for (auto _ : state) {
    auto rows = f.db->Query("SELECT id, name, n FROM t WHERE id = ?", {id});
    (*rows)->Next();
    benchmark::DoNotOptimize((*rows)->Values());
    id = id % 1000 + 1;
  }
}
BENCHMARK(BM_PointSelect);

// ---- raw SQLite baselines on the same file ----

// A plain connection of the C API on the fixture's file, set up as an
// application would (WAL, NORMAL synchronisation, a busy timeout).
struct RawConn {
  explicit RawConn(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, "PRAGMA busy_timeout = 15000; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr,
                 nullptr, nullptr);
  }
  ~RawConn() {
    for (auto* s : kept) sqlite3_finalize(s);
    sqlite3_close_v2(db);
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    kept.push_back(s);
    return s;
  }
  sqlite3* db = nullptr;
  std::vector<sqlite3_stmt*> kept;
};

void BM_RawPointSelect(benchmark::State& state) {
  FileFixture f;
  RawConn raw(f.dir + "/acme/tenant.db");
  sqlite3_stmt* s = raw.prepare("SELECT id, name, n FROM t WHERE id = ?");
  int64_t id = 1;
  for (auto _ : state) {
    sqlite3_bind_int64(s, 1, id);
    if (sqlite3_step(s) != SQLITE_ROW) state.SkipWithError("no row");
    benchmark::DoNotOptimize(sqlite3_column_int64(s, 0));
    benchmark::DoNotOptimize(sqlite3_column_text(s, 1));
    benchmark::DoNotOptimize(sqlite3_column_int64(s, 2));
    sqlite3_reset(s);
    id = id % 1000 + 1;
  }
}
BENCHMARK(BM_RawPointSelect);


// The machine's steal and total CPU ticks (/proc/stat), for the share of
// time the hypervisor took while threads ran.
std::pair<int64_t, int64_t> cpuTicks() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  int64_t v = 0, total = 0, steal = 0;
  in >> cpu;
  for (int i = 0; i < 8 && (in >> v); i++) {
    total += v;
    if (i == 7) steal = v;
  }
  return {steal, total};
}

void reportSteal(benchmark::State& state, std::pair<int64_t, int64_t> start) {
  auto end = cpuTicks();
  int64_t total = end.second - start.second;
  state.counters["steal%"] = total > 0 ? 100.0 * static_cast<double>(end.first - start.first) / static_cast<double>(total) : 0;
}

// The point SELECT on many threads over one file: items/s against the
// one-thread run gives the scaling.
void BM_PointSelectThreads(benchmark::State& state) {
  static FileFixture* f = nullptr;
  if (state.thread_index() == 0) {
    f = new FileFixture();
    // Keep a connection per thread, as the raw baseline does (the pool's
    // default keeps two idle and opens the rest anew each time).
    f->db->SetMaxIdleConns(state.threads());
  }
  benchalloc::uncounted = true;
  int64_t id = state.thread_index() * 61 % 1000 + 1;
  auto ticks = cpuTicks();
  Statement q;
  q.Text = "SELECT id, name, n FROM t WHERE id = ?";
  for (auto _ : state) {
    q.Values = {id};
    auto rows = f->db->Query(q);
    if (!rows || !(*rows)->Next()) state.SkipWithError("no row");
    id = id % 1000 + 1;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) reportSteal(state, ticks);
  if (state.thread_index() == 0) {
    delete f;
    f = nullptr;
  }
}
BENCHMARK(BM_PointSelectThreads)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_RawPointSelectThreads(benchmark::State& state) {
  static FileFixture* f = nullptr;
  if (state.thread_index() == 0) f = new FileFixture();
  std::optional<RawConn> raw;
  sqlite3_stmt* s = nullptr;
  int64_t id = state.thread_index() * 61 % 1000 + 1;
  auto ticks = cpuTicks();
  for (auto _ : state) {
    if (!raw) {  // f exists once the threads meet at the loop
      raw.emplace(f->dir + "/acme/tenant.db");
      s = raw->prepare("SELECT id, name, n FROM t WHERE id = ?");
    }
    sqlite3_bind_int64(s, 1, id);
    if (sqlite3_step(s) != SQLITE_ROW) state.SkipWithError("no row");
    benchmark::DoNotOptimize(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
    id = id % 1000 + 1;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) reportSteal(state, ticks);
  raw.reset();
  if (state.thread_index() == 0) {
    delete f;
    f = nullptr;
  }
}
BENCHMARK(BM_RawPointSelectThreads)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

// The same point SELECT as dialect text through DB::Query: rendered from
// the cache (arg 1) or parsed and written each time (arg 0).
void BM_DialectPointSelect(benchmark::State& state) {
  OpenOptions o;
  if (state.range(0) == 0) o.RenderCacheEntries = 0;
  FileFixture f(o);
  Statement q;
  q.Text = "SELECT id, name, n FROM t WHERE id = ?";
  int64_t id = 1;
  benchalloc::uncounted = false;
  int64_t before = benchalloc::allocs.load();
  for (auto _ : state) {
    q.Values = {id};
    auto rows = f.db->Query(q);
    if (!rows || !(*rows)->Next()) state.SkipWithError("no row");
    benchmark::DoNotOptimize((*rows)->Values());
    id = id % 1000 + 1;
  }
  state.counters["allocs/op"] = static_cast<double>(benchalloc::allocs.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DialectPointSelect)->Arg(0)->Arg(1);

// A 20-row page of a 12-column table, newest first, the default list
// query's shape; the raw baseline runs the text the layer renders.
constexpr const char* kPageSQL =
    "SELECT id, code, name, note, qty, price, rate, active, created, updated, owner, status FROM m "
    "ORDER BY id DESC LIMIT ?, ?";

void pageTable(DB& db) {
  (void)db.Exec(
      "CREATE TABLE m (id INTEGER PRIMARY KEY, code TEXT, name TEXT, note TEXT, qty INTEGER, price INTEGER, rate REAL, "
      "active BOOLEAN, created DATETIME, updated DATETIME, owner INTEGER, status TEXT)");
  (void)db.Begin();
  for (int i = 1; i <= 1000; i++) {
    (void)db.Exec("INSERT INTO m VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {i, "C-" + std::to_string(i), "Name " + std::to_string(i), "a short note of some words", i % 17,
                   i * 125, i / 7.0, i % 2, "2024-03-05 10:11:12", "2024-03-06 08:09:10", i % 5, "open"});
  }
  (void)db.Commit();
}

void BM_Page12(benchmark::State& state) {
  FileFixture f;
  pageTable(*f.db);
  Statement q;
  q.Text = kPageSQL;
  int64_t offset = 0;
  int64_t cells = 0;
  for (auto _ : state) {
    q.Values = {offset, 20};
    auto rows = f.db->Query(q);
    if (!rows) state.SkipWithError("query failed");
    while ((*rows)->Next()) cells += static_cast<int64_t>((*rows)->Values().size());
    offset = (offset + 20) % 900;
  }
  benchmark::DoNotOptimize(cells);
}
BENCHMARK(BM_Page12);

void BM_RawPage12(benchmark::State& state) {
  FileFixture f;
  pageTable(*f.db);
  Statement q;
  q.Text = kPageSQL;
  q.Values = {0, 20};
  auto rendered = f.db->ToSql(q);
  if (!rendered) {
    state.SkipWithError(("render failed: " + rendered.error().Text()).c_str());
    return;
  }
  RawConn raw(f.dir + "/acme/tenant.db");
  sqlite3_stmt* s = raw.prepare(rendered->SQL.c_str());
  int64_t offset = 0;
  int64_t cells = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(s, 1, offset);
    sqlite3_bind_int64(s, 2, 20);
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int i = 0; i < 12; i++) {
        switch (sqlite3_column_type(s, i)) {
          case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(s, i)); break;
          case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(s, i)); break;
          case SQLITE_TEXT: benchmark::DoNotOptimize(sqlite3_column_text(s, i)); break;
          default: break;
        }
        cells++;
      }
    }
    sqlite3_reset(s);
    offset = (offset + 20) % 900;
  }
  benchmark::DoNotOptimize(cells);
}
BENCHMARK(BM_RawPage12);

// A hit of the rendered-statement cache alone (key, shape, lookup), with
// the heap allocations per hit.
void BM_RenderCacheHit(benchmark::State& state) {
  FileFixture f;
  Statement q;
  q.Text = "SELECT id, name, n FROM t WHERE id = ? AND n IN (?)";
  q.Values = {7, Args{7, 8}};
  (void)f.db->ToSql(q);  // the key is met once,
  (void)f.db->ToSql(q);  // and kept when it comes back
  const RenderCache* cache = f.db->Renders();
  RenderKey k;
  k.text = q.Text;
  k.driver = "sqlite3";
  k.decimals = true;
  k.args = q.Values;
  benchalloc::uncounted = false;
  int64_t before = benchalloc::allocs.load();
  for (auto _ : state) {
    RenderLookup l;
    if (!RenderCache::Prepare(k, l)) state.SkipWithError("not keyed");
    auto e = cache->Find(k, l);
    if (!e) state.SkipWithError("miss");
    benchmark::DoNotOptimize(e);
  }
  state.counters["allocs/op"] = static_cast<double>(benchalloc::allocs.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenderCacheHit);

// ToSql from the cache: the hit with the engine text and values copied out
// (arg 1), against parsing and writing (arg 0).
void BM_ToSql(benchmark::State& state) {
  OpenOptions o;
  if (state.range(0) == 0) o.RenderCacheEntries = 0;
  FileFixture f(o);
  Statement q;
  q.Text = "SELECT id, name, n FROM t WHERE id = ? AND n IN (?)";
  q.Values = {7, Args{7, 8}};
  for (auto _ : state) benchmark::DoNotOptimize(f.db->ToSql(q));
}
BENCHMARK(BM_ToSql)->Arg(0)->Arg(1);

// A caller that inlines values makes every text new: the cache misses each
// time and must cost no more than rendering without it (arg 1 against 0).
void BM_DistinctTexts(benchmark::State& state) {
  OpenOptions o;
  if (state.range(0) == 0) o.RenderCacheEntries = 0;
  FileFixture f(o);
  Statement q;
  int64_t i = 0;
  for (auto _ : state) {
    q.Text = "SELECT id, name, n FROM t WHERE id = " + std::to_string(++i);
    benchmark::DoNotOptimize(f.db->ToSql(q));
  }
  if (auto* c = f.db->Renders()) state.counters["entries"] = static_cast<double>(c->Stats().entries);
}
BENCHMARK(BM_DistinctTexts)->Arg(0)->Arg(1);

void BM_RawInsert(benchmark::State& state) {
  FileFixture f;
  RawConn raw(f.dir + "/acme/tenant.db");
  sqlite3_stmt* s = raw.prepare("INSERT INTO t (name, n) VALUES (?, ?)");
  for (auto _ : state) {
    sqlite3_bind_text(s, 1, "x", 1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, 1);
    if (sqlite3_step(s) != SQLITE_DONE) state.SkipWithError("insert failed");
    sqlite3_reset(s);
  }
}
BENCHMARK(BM_RawInsert);

// ---- side by side: blocks of the layer's calls and of the raw C API's
// alternate in one loop, so a noisy machine slows both alike. Counters:
// layer_ns and raw_ns per call, ratio = layer ÷ raw.
template <class Layer, class Raw>
void sideBySide(benchmark::State& state, Layer layer, Raw raw) {
  using C = std::chrono::steady_clock;
  constexpr int kBlock = 16;
  C::duration tl{}, tr{};
  for (auto _ : state) {
    auto t0 = C::now();
    for (int i = 0; i < kBlock; i++) layer();
    auto t1 = C::now();
    for (int i = 0; i < kBlock; i++) raw();
    auto t2 = C::now();
    tl += t1 - t0;
    tr += t2 - t1;
  }
  double calls = static_cast<double>(state.iterations()) * kBlock;
  state.counters["layer_ns"] = std::chrono::duration<double, std::nano>(tl).count() / calls;
  state.counters["raw_ns"] = std::chrono::duration<double, std::nano>(tr).count() / calls;
  state.counters["ratio"] = std::chrono::duration<double>(tl).count() / std::chrono::duration<double>(tr).count();
}

// Point SELECT: dialect text through DB::Query (arg 1), or engine text
// through DB::Query (arg 0), against a kept statement.
void BM_SideBySidePointSelect(benchmark::State& state) {
  FileFixture f;
  RawConn rc(f.dir + "/acme/tenant.db");
  sqlite3_stmt* s = rc.prepare("SELECT id, name, n FROM t WHERE id = ?");
  Statement q;
  q.Text = "SELECT id, name, n FROM t WHERE id = ?";
  const bool dialectText = state.range(0) == 1;
  int64_t id = 1, rid = 1;
  sideBySide(
      state,
      [&] {
        q.Values = {id};
        auto rows = dialectText ? f.db->Query(q) : f.db->Query(q.Text, q.Values);
        if (!rows || !(*rows)->Next()) state.SkipWithError("no row");
        benchmark::DoNotOptimize((*rows)->Values());
        id = id % 1000 + 1;
      },
      [&] {
        sqlite3_bind_int64(s, 1, rid);
        if (sqlite3_step(s) != SQLITE_ROW) state.SkipWithError("no row");
        benchmark::DoNotOptimize(sqlite3_column_int64(s, 0));
        benchmark::DoNotOptimize(sqlite3_column_text(s, 1));
        benchmark::DoNotOptimize(sqlite3_column_int64(s, 2));
        sqlite3_reset(s);
        rid = rid % 1000 + 1;
      });
}
BENCHMARK(BM_SideBySidePointSelect)->Arg(0)->Arg(1);

void BM_SideBySidePage12(benchmark::State& state) {
  FileFixture f;
  pageTable(*f.db);
  Statement q;
  q.Text = kPageSQL;
  q.Values = {0, 20};
  auto rendered = f.db->ToSql(q);
  if (!rendered) {
    state.SkipWithError("render failed");
    return;
  }
  RawConn rc(f.dir + "/acme/tenant.db");
  sqlite3_stmt* s = rc.prepare(rendered->SQL.c_str());
  int64_t offset = 0, roffset = 0, cells = 0;
  sideBySide(
      state,
      [&] {
        q.Values = {offset, 20};
        auto rows = f.db->Query(q);
        if (!rows) state.SkipWithError("query failed");
        while ((*rows)->Next()) cells += static_cast<int64_t>((*rows)->Values().size());
        offset = (offset + 20) % 900;
      },
      [&] {
        sqlite3_bind_int64(s, 1, roffset);
        sqlite3_bind_int64(s, 2, 20);
        while (sqlite3_step(s) == SQLITE_ROW) {
          for (int i = 0; i < 12; i++) {
            switch (sqlite3_column_type(s, i)) {
              case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(s, i)); break;
              case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(s, i)); break;
              case SQLITE_TEXT: benchmark::DoNotOptimize(sqlite3_column_text(s, i)); break;
              default: break;
            }
            cells++;
          }
        }
        sqlite3_reset(s);
        roffset = (roffset + 20) % 900;
      });
  benchmark::DoNotOptimize(cells);
}
BENCHMARK(BM_SideBySidePage12);

// INSERT: DB::Exec on the write turn against a kept statement.
void BM_SideBySideInsert(benchmark::State& state) {
  FileFixture f;
  RawConn rc(f.dir + "/acme/tenant.db");
  sqlite3_stmt* s = rc.prepare("INSERT INTO t (name, n) VALUES (?, ?)");
  sideBySide(
      state,
      [&] {
        auto r = f.db->Exec("INSERT INTO t (name, n) VALUES (?, ?)", {"x", 1});
        if (!r) state.SkipWithError("insert failed");
      },
      [&] {
        sqlite3_bind_text(s, 1, "x", 1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, 1);
        if (sqlite3_step(s) != SQLITE_DONE) state.SkipWithError("insert failed");
        sqlite3_reset(s);
      });
}
BENCHMARK(BM_SideBySideInsert);

void BM_InsertOnTurn(benchmark::State& state) {
  FileFixture f;
  for (auto _ : state) {
    auto r = f.db->Exec("INSERT INTO t (name, n) VALUES (?, ?)", {"x", 1});
    if (!r) state.SkipWithError("insert failed");
  }
}
BENCHMARK(BM_InsertOnTurn);

void BM_Insert1000InTransaction(benchmark::State& state) {
  FileFixture f;
  for (auto _ : state) {
    (void)f.db->Begin();
    for (int i = 0; i < 1000; i++) (void)f.db->Exec("INSERT INTO t (name, n) VALUES (?, ?)", {"x", i});
    (void)f.db->Commit();
  }
}
BENCHMARK(BM_Insert1000InTransaction)->Unit(benchmark::kMillisecond);

// Aggregate writes of several threads through the one turn.
void BM_ConcurrentWriters(benchmark::State& state) {
  static FileFixture* f = nullptr;
  if (state.thread_index() == 0) f = new FileFixture();
  // benchmark synchronises threads at the start of the loop
  benchalloc::uncounted = true;
  for (auto _ : state) {
    auto h = f->db->Open("");
    auto r = h->Exec("INSERT INTO t (name, n) VALUES (?, ?)", {"x", 1});
    if (!r) state.SkipWithError("insert failed");
  }
  if (state.thread_index() == 0) {
    delete f;
    f = nullptr;
  }
}
BENCHMARK(BM_ConcurrentWriters)->Threads(1)->Threads(8)->UseRealTime();

// Reads while another handle holds a write transaction.
void BM_ReadWhileWriteHeld(benchmark::State& state) {
  FileFixture f;
  auto writer = f.db->Open("");
  (void)writer->Begin();
  (void)writer->Exec("INSERT INTO t (name, n) VALUES ('w', 1)");
  for (auto _ : state) {
    auto rows = f.db->Query("SELECT id, name, n FROM t WHERE id = ?", {7});
    (*rows)->Next();
  }
  (void)writer->Rollback();
}
BENCHMARK(BM_ReadWhileWriteHeld);

// Time from a commit to the waiting writer holding the turn.
void BM_TurnHandOver(benchmark::State& state) {
  FileFixture f;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto a = f.db->Open("");
    (void)a->Begin();
    std::atomic<int64_t> committedAt{0};
    std::atomic<int64_t> took{0};
    std::atomic<bool> started{false};
    std::thread waiter([&] {
      auto b = f.db->Open("");
      started = true;
      (void)b->Begin();
      took = Clock::now().time_since_epoch().count() - committedAt.load();
      (void)b->Rollback();
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the waiter is asleep on the turn
    committedAt = Clock::now().time_since_epoch().count();
    (void)a->Commit();
    waiter.join();
    state.SetIterationTime(static_cast<double>(took.load()) / 1e9);
  }
}
BENCHMARK(BM_TurnHandOver)->UseManualTime()->Iterations(200);

// TxTimeout 200 ms: from the deadline of an idle transaction to the next
// writer holding the turn, and from the deadline of a running single write
// to its failure.
void BM_TxTimeoutFreesTurn(benchmark::State& state) {
  FileFixture f;
  for (auto _ : state) {
    auto a = f.db->Open("");
    a->TxTimeout = std::chrono::milliseconds(200);
    auto deadline = std::chrono::steady_clock::now() + a->TxTimeout;
    (void)a->Begin();
    auto b = f.db->Open("");
    auto r = b->Exec("INSERT INTO t (name, n) VALUES ('b', 1)");
    if (!r) state.SkipWithError("the turn did not pass");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - deadline).count());
    (void)a->Rollback();
  }
}
BENCHMARK(BM_TxTimeoutFreesTurn)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_TxTimeoutInterruptsWrite(benchmark::State& state) {
  FileFixture f;
  f.db->TxTimeout = std::chrono::milliseconds(200);
  for (auto _ : state) {
    auto deadline = std::chrono::steady_clock::now() + f.db->TxTimeout;
    auto r = f.db->Exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");
    if (r) state.SkipWithError("not interrupted");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - deadline).count());
  }
}
BENCHMARK(BM_TxTimeoutInterruptsWrite)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_CompareFolded16(benchmark::State& state) {
  Startup();
  std::string a = "Hello World 1234", b = "hello world 1235";
  for (auto _ : state) benchmark::DoNotOptimize(compareFolded(a, b));
}
BENCHMARK(BM_CompareFolded16);

void BM_LikePrefix32(benchmark::State& state) {
  Startup();
  Value pattern("abc%");
  Value text("ABCdefghijklmnopqrstuvwxyz012345");
  for (auto _ : state) benchmark::DoNotOptimize(likeFolded(pattern, text, nullptr));
}
BENCHMARK(BM_LikePrefix32);

// ORDER BY … COLLATE NOCASE over 100k rows: the layer's folding NOCASE
// (arg 1) against SQLite's own (arg 0, a plain connection).
void BM_OrderByNocase(benchmark::State& state) {
  Startup();
  bool ours = state.range(0) == 1;
  std::shared_ptr<SQLiteConn> conn;
  sqlite3* raw = nullptr;
  if (ours) {
    conn = *OpenSQLite(":memory:");
    raw = conn->Raw();
  } else {
    sqlite3_open(":memory:", &raw);
  }
  sqlite3_exec(raw, "CREATE TABLE s (v TEXT); BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(raw, "INSERT INTO s VALUES (?)", -1, &ins, nullptr);
  uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 100000; i++) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::string v = "Name" + std::to_string(x % 1000000);
    sqlite3_bind_text(ins, 1, v.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(raw, "SELECT v FROM s ORDER BY v COLLATE NOCASE", -1, &q, nullptr);
    int n = 0;
    while (sqlite3_step(q) == SQLITE_ROW) n++;
    sqlite3_finalize(q);
    benchmark::DoNotOptimize(n);
  }
  if (!ours) sqlite3_close(raw);
}
BENCHMARK(BM_OrderByNocase)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::string fixtureDSN() { return pkg::dbx::testing::MariaDBFixtureValue("MYSQL_TCP_DSN"); }

void BM_MariaDBPointSelect(benchmark::State& state) {
  std::string dsn = fixtureDSN();
  if (dsn.empty()) {
    state.SkipWithError("no MariaDB fixture (VOK_DBX_MARIADB)");
    return;
  }
  auto server = OpenDatabase("", "mysql", dsn, nullptr);
  if (!server) {
    state.SkipWithError("connect failed");
    return;
  }
  (void)(*server)->Exec("CREATE DATABASE IF NOT EXISTS dbx_bench");
  (void)(*server)->Exec("CREATE TABLE IF NOT EXISTS dbx_bench.t (id INT PRIMARY KEY, name VARCHAR(20))");
  (void)(*server)->Exec("REPLACE INTO dbx_bench.t VALUES (1, 'a')");
  for (auto _ : state) {
    auto rows = (*server)->Query("SELECT id, name FROM dbx_bench.t WHERE id = ?", {1});
    (*rows)->Next();
  }
  (void)(*server)->Exec("DROP DATABASE dbx_bench");
  (void)(*server)->Close();
}
BENCHMARK(BM_MariaDBPointSelect);

// The dialect point SELECT on MariaDB: parsed and written each time (arg 0)
// or taken from the rendered-statement cache (arg 1).
void BM_MariaDBDialectPointSelect(benchmark::State& state) {
  std::string dsn = fixtureDSN();
  if (dsn.empty()) {
    state.SkipWithError("no MariaDB fixture (VOK_DBX_MARIADB)");
    return;
  }
  OpenOptions o;
  if (state.range(0) == 0) o.RenderCacheEntries = 0;
  auto server = OpenDatabase("", "mysql", dsn, nullptr, o);
  if (!server) {
    state.SkipWithError("connect failed");
    return;
  }
  (void)(*server)->Exec("CREATE DATABASE IF NOT EXISTS dbx_bench");
  (void)(*server)->Exec("CREATE TABLE IF NOT EXISTS dbx_bench.t (id INT PRIMARY KEY, name VARCHAR(20))");
  (void)(*server)->Exec("REPLACE INTO dbx_bench.t VALUES (1, 'a')");
  auto db = (*server)->Open("dbx_bench");
  Statement q;
  q.Text = "SELECT id, name FROM t WHERE id = ?";
  q.Values = {1};
  for (auto _ : state) {
    auto rows = db->Query(q);
    if (!rows || !(*rows)->Next()) state.SkipWithError("no row");
  }
  (void)(*server)->Exec("DROP DATABASE dbx_bench");
  (void)(*server)->Close();
}
BENCHMARK(BM_MariaDBDialectPointSelect)->Arg(0)->Arg(1);


// ---- exact decimals ----

// A table of n rows with a scaled decimal column p and an integer column q.
sqlite3* decimalTable(int n) {
  Startup();
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  (void)registerDecimalFuncs(db);
  sqlite3_exec(db,
               "CREATE TABLE t (p DECIMAL(10,2), q INTEGER);"
               "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1000000) "
               "INSERT INTO t SELECT i % 100000, i % 100000 FROM s",
               nullptr, nullptr, nullptr);
  if (n < 1000000) sqlite3_exec(db, ("DELETE FROM t WHERE rowid > " + std::to_string(n)).c_str(), nullptr, nullptr, nullptr);
  return db;
}

int64_t scalar(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  return v;
}

void scanBench(benchmark::State& state, int rows, const char* sql) {
  static std::map<int, sqlite3*> dbs;
  if (!dbs.count(rows)) dbs[rows] = decimalTable(rows);
  sqlite3* db = dbs[rows];
  for (auto _ : state) benchmark::DoNotOptimize(scalar(db, sql));
  state.SetItemsProcessed(state.iterations() * rows);
}

// Per row: items/s gives the cost of one call.
void BM_DecimalMulScan1M(benchmark::State& state) {
  scanBench(state, 1000000, "SELECT sum(vok_decimal_mul(p, 3, 0)) FROM t");
}
BENCHMARK(BM_DecimalMulScan1M)->Unit(benchmark::kMillisecond);

void BM_PlainMulScan1M(benchmark::State& state) { scanBench(state, 1000000, "SELECT sum(p * 3) FROM t"); }
BENCHMARK(BM_PlainMulScan1M)->Unit(benchmark::kMillisecond);

// price < 7.125 at two places is price < 713 on the scaled column.
void BM_DecimalCompareScan100k(benchmark::State& state) {
  scanBench(state, 100000, "SELECT count(*) FROM t WHERE p < 713");
}
BENCHMARK(BM_DecimalCompareScan100k)->Unit(benchmark::kMillisecond);

void BM_IntegerCompareScan100k(benchmark::State& state) {
  scanBench(state, 100000, "SELECT count(*) FROM t WHERE q < 7");
}
BENCHMARK(BM_IntegerCompareScan100k)->Unit(benchmark::kMillisecond);

}  // namespace
