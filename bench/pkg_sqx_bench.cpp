// Benchmarks of the SQL dialect: lexer throughput, Parse of a typical module
// SELECT (time and heap allocations), ParseWhere, a fragment edit, the
// walkers and IsColumnName.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "pkg/sqx/decimal.h"
#include "pkg/sqx/lexer.h"
#include "pkg/sqx/parser.h"
#include "pkg/sqx/walk.h"

namespace {

// Counts heap allocations made while a benchmark runs.
std::atomic<int64_t> gAllocs{0};

}  // namespace

// The replacement pair below uses malloc and free on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace pkg::sqx;

// A typical module SELECT: 8 columns, 2 joins, 6 conditions, ORDER BY, LIMIT ?.
const char* kSelect =
    "SELECT o.id, o.number, o.created, o.total, c.name AS customer, c.email, s.name AS status, "
    "COUNT(l.id) AS lines FROM orders o "
    "JOIN customers c ON c.id = o.customerId "
    "LEFT JOIN statuses s ON s.id = o.statusId AND s.deleted = 0 "
    "WHERE o.deleted = 0 AND o.tenant = ? AND o.created >= ? AND (o.total > 100 OR o.priority = 'high') "
    "AND c.active = 1 AND o.statusId IN (1, 2, 3) "
    "ORDER BY o.created DESC, o.id LIMIT ?";

std::string corpus() {
  std::string text;
  const char* parts[] = {
      kSelect,
      "INSERT INTO orders (id, number, total, note) VALUES (?, 'A-0001', 12.50, 'it''s \\n fine'), (?, 'A-0002', 3, "
      "NULL)",
      "UPDATE orders SET total = total + 1, note = CONCAT(note, '!') WHERE id = ? -- bump",
      "CREATE TABLE IF NOT EXISTS orders (id key not null, number varchar(20) not null default '' collate binary, "
      "total decimal(15,4) null default 0, created datetime default CURRENT_TIMESTAMP)",
      "DELETE FROM lines WHERE orderId IN (SELECT id FROM orders WHERE deleted = 1) LIMIT 1000",
  };
  while (text.size() < 64 * 1024) {
    for (const char* p : parts) {
      text += p;
      text += ";\n";
    }
  }
  return text;
}

void BM_LexerThroughput(benchmark::State& state) {
  std::string text = corpus();
  for (auto _ : state) {
    lexer l(text);
    auto err = l.run();
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(l.Tokens.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LexerThroughput);

void BM_ParseSelect(benchmark::State& state) {
  int64_t allocs = 0;
  for (auto _ : state) {
    ValueList args = {7, "2024-01-01", 50};
    int64_t before = gAllocs.load(std::memory_order_relaxed);
    auto q = Parse(kSelect, args);
    allocs += gAllocs.load(std::memory_order_relaxed) - before;
    if (!q) state.SkipWithError(q.error().Text().c_str());
    benchmark::DoNotOptimize(q);
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
  state.counters["bytes"] = static_cast<double>(std::string(kSelect).size());
}
BENCHMARK(BM_ParseSelect);

void BM_ParseWhere(benchmark::State& state) {
  for (auto _ : state) {
    ValueList args = {1, 2, 3};
    auto e = ParseWhere("a = ? AND b IN (?, ?)", args);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_ParseWhere);

void BM_AndFragment(benchmark::State& state) {
  ValueList args = {7, "2024-01-01", 50};
  auto q = *Select(kSelect, args);
  auto where = q->WherePart;
  for (auto _ : state) {
    // Start each edit from the parsed WHERE so the tree does not grow.
    q->WherePart = std::make_shared<WherePart>(*where);
    q->And("o.archived = ?", {0});
    benchmark::DoNotOptimize(q->WherePart);
  }
  if (q->Err()) state.SkipWithError(q->Err().Text().c_str());
}
BENCHMARK(BM_AndFragment);

void BM_StatementTables(benchmark::State& state) {
  ValueList args = {7, "2024-01-01", 50};
  QueryPtr q = *Parse(kSelect, args);
  for (auto _ : state) {
    auto t = StatementTables(q);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_StatementTables);

void BM_GetQueries(benchmark::State& state) {
  ValueList args = {7, "2024-01-01", 50};
  QueryPtr q = *Parse(kSelect, args);
  for (auto _ : state) {
    auto t = GetQueries(q);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_GetQueries);

void BM_IsColumnNameWord(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(IsColumnName("customerName"));
}
BENCHMARK(BM_IsColumnNameWord);

void BM_IsColumnNameKeyword(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(IsColumnName("select"));
}
BENCHMARK(BM_IsColumnNameKeyword);

}  // namespace

// ---- the writer ----

#include <thread>

#include "pkg/sqx/writer.h"

namespace {

using namespace pkg::sqx;

// 12 columns, 2 LEFT JOINs, 6 conditions and a 10-value IN ?.
const char* kWriterSelect =
    "SELECT o.id, o.number, o.created, o.total, o.tax, o.note, c.name AS customer, c.email, c.phone, "
    "s.name AS status, s.color, o.updated FROM orders o "
    "LEFT JOIN customers c ON c.id = o.customerId "
    "LEFT JOIN statuses s ON s.id = o.statusId "
    "WHERE o.deleted = 0 AND o.tenant = ? AND o.created >= ? AND o.total > 100 AND c.active = 1 "
    "AND o.statusId IN (?)";

QueryPtr writerSelect() {
  ValueList args = {7, 1704067200, ValueList{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
  return *Parse(kWriterSelect, args);
}

void renderBench(benchmark::State& state, const char* driver) {
  QueryPtr q = writerSelect();
  WriterOptions o;
  o.database = "acme";
  o.driver = driver;
  o.quoteIdents = true;
  o.clock = vesk::clock::NewUTC();
  int64_t allocs = 0;
  for (auto _ : state) {
    int64_t before = gAllocs.load(std::memory_order_relaxed);
    auto r = ToSqlWith(q, o);
    allocs += gAllocs.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(r);
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}

void BM_WriterSelectSQLite(benchmark::State& state) { renderBench(state, "sqlite3"); }
BENCHMARK(BM_WriterSelectSQLite);

void BM_WriterSelectMySQL(benchmark::State& state) { renderBench(state, "mysql"); }
BENCHMARK(BM_WriterSelectMySQL);

void BM_WriterInsertBatch(benchmark::State& state) {
  std::vector<std::string> cols;
  for (int c = 0; c < 10; c++) cols.push_back("c" + std::to_string(c));
  std::vector<ValueList> rows;
  for (int r = 0; r < 100; r++) {
    ValueList row;
    for (int c = 0; c < 10; c++) row.push_back(r * 10 + c);
    rows.push_back(std::move(row));
  }
  auto ins = NewInsert("items");
  ins->SetRows(cols, rows);
  QueryPtr q = ins;
  WriterOptions o;
  o.database = "acme";
  o.driver = "mysql";
  o.quoteIdents = true;
  int64_t allocs = 0;
  for (auto _ : state) {
    int64_t before = gAllocs.load(std::memory_order_relaxed);
    auto r = ToSqlWith(q, o);
    allocs += gAllocs.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(r);
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_WriterInsertBatch);

// Throughput from several threads at once (items/s scale with threads).
void BM_WriterThreads(benchmark::State& state) {
  static QueryPtr q = writerSelect();
  WriterOptions o;
  o.database = "acme";
  o.driver = "mysql";
  o.quoteIdents = true;
  for (auto _ : state) {
    auto r = ToSqlWith(q, o);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriterThreads)->Threads(1)->Threads(8)->UseRealTime();


// ---- exact decimals ----

void BM_ScaleDecimal(benchmark::State& state) {
  pkg::sqx::Value v(std::string("12345.678"));
  for (auto _ : state) {
    auto r = pkg::sqx::ScaleDecimal(v, 2);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ScaleDecimal);

void BM_ScaleDecimalDouble(benchmark::State& state) {
  pkg::sqx::Value v(2.675);
  for (auto _ : state) {
    auto r = pkg::sqx::ScaleDecimal(v, 2);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ScaleDecimalDouble);

void BM_DecimalString(benchmark::State& state) {
  int64_t n = -123456789;
  for (auto _ : state) {
    auto r = pkg::sqx::DecimalString(n, 2);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DecimalString);

// A catalog that answers at once, as a warm cache does: t has ten columns,
// three of them exact decimals.
class WarmCatalog final : public pkg::sqx::DecimalCatalog {
 public:
  vesk::Result<pkg::sqx::CatalogTablePtr> Table(std::string_view) override { return table_; }

 private:
  pkg::sqx::CatalogTablePtr table_ = pkg::sqx::NewCatalogTable(
      {{"a", 2, false}, {"b", 4, false}, {"c", -1, false}, {"d", -1, false}, {"e", 2, false},
       {"f", -1, false}, {"g", -1, false}, {"h", -1, false}, {"i", -1, false}, {"j", -1, false}});
};

void renderDecimal(benchmark::State& state, const pkg::sqx::QueryPtr& q) {
  pkg::sqx::WriterOptions o;
  o.driver = "sqlite3";
  o.quoteIdents = true;
  o.decimals = std::make_shared<WarmCatalog>();
  for (auto _ : state) {
    auto r = pkg::sqx::ToSqlWith(q, o);
    if (!r) state.SkipWithError(r.error().Text().c_str());
    benchmark::DoNotOptimize(r);
  }
}

// A 10-column SELECT (3 decimals, 2 decimal comparisons) with a warm catalog.
void BM_DecimalSelect(benchmark::State& state) {
  pkg::sqx::ValueList args;
  static pkg::sqx::QueryPtr q =
      *pkg::sqx::Parse("SELECT a, b, c, d, e, f, g, h, i, j FROM t WHERE a < 7.125 AND b >= ? ORDER BY c", args = {1});
  renderDecimal(state, q);
}
BENCHMARK(BM_DecimalSelect);

// 50 ANDed comparisons of decimals with literals.
void BM_Decimal50Comparisons(benchmark::State& state) {
  std::string text = "SELECT c FROM t WHERE a < 1.125";
  for (int i = 1; i < 50; i++) text += (i % 2 ? " AND b >= " : " AND a < ") + std::to_string(i) + ".125";
  static pkg::sqx::QueryPtr q = *pkg::sqx::Parse(text);
  renderDecimal(state, q);
}
BENCHMARK(BM_Decimal50Comparisons);

// A left-deep sum of 200 decimal terms.
void BM_DecimalSum200(benchmark::State& state) {
  std::string text = "SELECT a";
  for (int i = 1; i < 200; i++) text += i % 2 ? " + b" : " + e";
  text += " AS s FROM t";
  static pkg::sqx::QueryPtr q = *pkg::sqx::Parse(text);
  renderDecimal(state, q);
}
BENCHMARK(BM_DecimalSum200)->Unit(benchmark::kMicrosecond);

}  // namespace
