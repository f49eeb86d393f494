// The rendered-statement cache: a handle with the cache and a handle
// without it, on one file, must render and read every statement alike
// (text, bound values, results, errors), also across schema changes, a
// moving clock and arguments of other shapes; and many readers share it.
#include "pkg/dbx/render_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pkg/dbx/db.h"
#include "pkg/dbx/testutil_test.h"
#include "vesk/text/gofmt.h"
#include "vesk/timex/layout.h"
#include "vesk/timex/zone.h"

namespace pkg::dbx {
namespace {

using vesk::text::Sprintf;

Statement dialect(std::string text, Args values = {}) {
  Statement s;
  s.Text = std::move(text);
  s.Values = std::move(values);
  return s;
}

std::string show(const Value& v) { return Sprintf("%d:%v", static_cast<int64_t>(v.kind()), v.ToArg()); }

std::string show(const Args& vs) {
  std::string out;
  for (const auto& v : vs) out += show(v) + "|";
  return out;
}

// A rendering as text: the SQL and its values, or the error.
std::string show(const Result<Rendered>& r) {
  if (!r) return "ERR " + r.error().Text();
  return r->SQL + " ;; " + show(r->Values);
}

// Every row of a dialect query, or its error.
std::string rowsOf(DB& db, const Statement& q) {
  auto rows = db.Query(q);
  if (!rows) return "ERR " + rows.error().Text();
  std::string out;
  for (const auto& c : (*rows)->ColumnNames()) out += c + ",";
  out += "\n";
  while ((*rows)->Next()) out += show((*rows)->Values()) + "\n";
  if (auto err = (*rows)->Err()) out += "ERR " + err.Text();
  return out;
}

vesk::clock::ClockPtr clockAt(int hour) {
  auto c = vesk::clock::NewUTC();
  c->SetFixed(vesk::timex::Date(2024, 3, 5, hour, 8, 9, 0, vesk::timex::UTC()));
  return c;
}

class RenderCacheTest : public testing::FileDB {
 protected:
  void SetUp() override {
    FileDB::SetUp();
    OpenOptions off;
    off.RenderCacheEntries = 0;
    auto plain = OpenDatabase("", "sqlite3", path_, nullptr, off);
    ASSERT_TRUE(plain) << plain.error().Text();
    plain_ = std::move(*plain);
    ASSERT_NE(db_->Renders(), nullptr);
    ASSERT_EQ(plain_->Renders(), nullptr);
    auto made = db_->ExecQuery(dialect(
        "CREATE TABLE items (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20), price DECIMAL(10,2), qty INT, "
        "created DATETIME, active BOOL)"));
    ASSERT_FALSE(made.Err) << made.Err.Text();
    for (int i = 1; i <= 5; i++) {
      auto ins = db_->ExecQuery(dialect("INSERT INTO items (name, price, qty, created, active) VALUES (?, ?, ?, ?, ?)",
                                        {Sprintf("n%d", i), Sprintf("%d.25", i), i,
                                         vesk::timex::Date(2024, 3, i, 10, 0, 0, 0, vesk::timex::UTC()), i % 2 == 0}));
      ASSERT_FALSE(ins.Err) << ins.Err.Text();
    }
  }
  void TearDown() override {
    if (plain_) (void)plain_->Close();
    FileDB::TearDown();
  }

  // Renders and reads q through both handles: twice with the cache (the
  // second a hit when it may be kept), once without.
  void same(const Statement& q, const std::string& label) {
    SCOPED_TRACE(label);
    std::string want = show(plain_->ToSql(q));
    EXPECT_EQ(show(db_->ToSql(q)), want);
    EXPECT_EQ(show(db_->ToSql(q)), want);
    EXPECT_EQ(show(db_->ToSqlStored(q)), show(plain_->ToSqlStored(q)));
    if (want.rfind("ERR ", 0) == 0 || q.Text.rfind("SELECT", 0) != 0) return;
    std::string rows = rowsOf(*plain_, q);
    EXPECT_EQ(rowsOf(*db_, q), rows);
    EXPECT_EQ(rowsOf(*db_, q), rows);
  }

  DBPtr plain_;
};

TEST_F(RenderCacheTest, SameTextValuesResultsAndErrorsWithAndWithoutTheCache) {
  using TL = sqx::TypedList;
  struct Case {
    const char* text;
    std::vector<Args> calls;  // one argument list per call
  };
  const std::vector<Case> cases = {
      {"SELECT id, name, qty FROM items WHERE id = ?", {{1}, {3}, {int64_t{99}}, {"2"}}},
      {"SELECT id, price FROM items WHERE qty >= ? ORDER BY id DESC LIMIT ?, ?", {{1, 0, 2}, {2, 1, 2}}},
      // exact decimals: rewritten projections, a bound value rescaled
      // (its content shapes the rendering), constants scaled at render
      {"SELECT price, price * qty AS total FROM items WHERE id = ?", {{2}, {4}}},
      {"SELECT id FROM items WHERE price < ?", {{"3.25"}, {"3.255"}, {3}, {3.5}}},
      {"SELECT id FROM items WHERE price > 2.5 AND price IN (?)", {{Args{"3.25", "4.25"}}, {Args{"3.2"}}}},
      {"SELECT SUM(price) FROM items WHERE qty BETWEEN ? AND ?", {{1, 3}, {2, 5}}},
      // list arguments of other lengths and kinds expand differently
      {"SELECT id FROM items WHERE id IN (?) ORDER BY id", {{Args{1, 2}}, {Args{1, 2, 3}}, {Args{4, 5}}, {5},
                                                            {TL{sqx::ValueKind::Int, {Value(1), Value(3)}}},
                                                            {Args{}}, {Args{"x", 1}}}},
      // dates and durations are converted when bound
      {"SELECT id FROM items WHERE created > ? ORDER BY id",
       {{vesk::timex::Date(2024, 3, 3, 0, 0, 0, 0, vesk::timex::UTC())},
        {vesk::timex::Date(2024, 3, 1, 12, 0, 0, 0, vesk::timex::UTC())}}},
      {"SELECT id FROM items WHERE qty > ?", {{std::chrono::milliseconds(2)}, {std::chrono::seconds(0)}}},
      // nulls and named arguments
      {"SELECT id FROM items WHERE name = ? OR id = ?", {{nullptr, 1}, {"n2", 1}, {"n2", nullptr}}},
      {"SELECT id FROM items WHERE id = @id", {{nullptr}, {[] {
                                                             auto m = sqx::NewValueMap();
                                                             (*m)["id"] = Value(2);
                                                             return Value(m);
                                                           }()}}},
      // CTEs write their values as literals
      {"WITH c AS (SELECT id FROM items WHERE id > ?) SELECT id FROM c ORDER BY id", {{3}, {1}}},
      {"SELECT IF(active, 'y', 'n') AS a, name FROM items WHERE id = ?", {{2}, {3}}},
      // failures: never kept, the same error each time
      {"SELEC id FROM items", {{}, {}}},
      {"SELECT id FROM items WHERE id = ? AND qty = ?", {{1}, {1, 2}, {1, 2, 3}}},
      {"SELECT id FROM nowhere WHERE id = ?", {{1}, {1}}},
      {"SELECT id FROM other.items", {{}, {}}},
      {"SELECT nope(id) FROM items", {{}}},
  };
  for (const auto& c : cases) {
    for (size_t i = 0; i < c.calls.size(); i++) same(dialect(c.text, c.calls[i]), Sprintf("%s #%d", c.text, int64_t(i)));
  }
  auto stats = db_->Renders()->Stats();
  EXPECT_GT(stats.hits, 0);
  EXPECT_GT(stats.entries, 0u);
}

TEST_F(RenderCacheTest, ClockFormsAreNeverKept) {
  Statement q = dialect("SELECT id FROM items WHERE created < NOW() AND created > START_OF_DAY() AND id = ?", {1});
  for (int hour : {1, 2, 3}) {
    db_->Clock = clockAt(hour);
    plain_->Clock = clockAt(hour);
    same(q, Sprintf("hour %d", int64_t(hour)));
    EXPECT_NE(show(db_->ToSql(q)).find(Sprintf("'2024-03-05 %02d:08:09'", int64_t(hour))), std::string::npos);
  }
}

TEST_F(RenderCacheTest, HandleSettingsAndTheStoredFormKeyApart) {
  Statement q = dialect("SELECT price FROM items WHERE id = ?", {1});
  auto a = db_->ToSql(q);
  auto b = db_->ToSqlStored(q);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->SQL, b->SQL);
  EXPECT_EQ(show(db_->ToSql(q)), show(a));
  auto other = db_->Open("acme");
  auto plainOther = plain_->Open("acme");
  EXPECT_EQ(show(other->ToSql(q)), show(plainOther->ToSql(q)));
  EXPECT_NE(show(other->ToSql(q)), show(a));
  other->Prefix = "p";
  plainOther->Prefix = "p";
  EXPECT_EQ(show(other->ToSql(q)), show(plainOther->ToSql(q)));
}

// The schema changes between two calls: the kept rendering must not serve
// (an exact decimal column becomes text, and back), through ToSql, Query
// and ExecQuery, outside and inside a transaction.
TEST_F(RenderCacheTest, SchemaChangeBetweenCallsMisses) {
  auto exec = [&](const char* sql) { ASSERT_TRUE(db_->Exec(sql)) << sql; };
  exec("CREATE TABLE t2 (id INTEGER PRIMARY KEY, v DECIMAL(10,2))");
  exec("INSERT INTO t2 VALUES (1, 125)");
  Statement q = dialect("SELECT v FROM t2 WHERE id = ?", {1});
  same(q, "decimal");
  std::string decimalText = show(db_->ToSql(q));
  std::string decimalRows = rowsOf(*db_, q);

  exec("DROP TABLE t2");
  exec("CREATE TABLE t2 (id INTEGER PRIMARY KEY, v TEXT)");
  exec("INSERT INTO t2 VALUES (1, '125')");
  // Query first: it takes a kept SELECT without reading the version.
  std::string textRows = rowsOf(*plain_, q);
  EXPECT_EQ(rowsOf(*db_, q), textRows);
  EXPECT_NE(textRows, decimalRows);
  same(q, "text");
  EXPECT_NE(show(db_->ToSql(q)), decimalText);

  // Inside a transaction that changes the schema and rolls back.
  ASSERT_TRUE(db_->Begin());
  exec("DROP TABLE t2");
  exec("CREATE TABLE t2 (id INTEGER PRIMARY KEY, v DECIMAL(10,2))");
  exec("INSERT INTO t2 VALUES (1, 250)");
  EXPECT_EQ(show(db_->ToSql(q)), decimalText);
  EXPECT_NE(rowsOf(*db_, q).find("2.5"), std::string::npos) << rowsOf(*db_, q);
  ASSERT_TRUE(db_->Rollback());
  EXPECT_EQ(rowsOf(*db_, q), textRows);
  same(q, "after the rollback");

  // A write through ExecQuery renders for the schema it meets.
  Statement ins = dialect("INSERT INTO t2 (id, v) VALUES (?, ?)", {2, "1.5"});
  auto first = db_->ExecQuery(ins);
  ASSERT_FALSE(first.Err) << first.Err.Text();
  exec("DROP TABLE t2");
  exec("CREATE TABLE t2 (id INTEGER PRIMARY KEY, v DECIMAL(10,2))");
  auto second = db_->ExecQuery(ins);
  ASSERT_FALSE(second.Err) << second.Err.Text();
  EXPECT_EQ(second.SQL, plain_->ToSql(ins)->SQL);
  auto stored = db_->QueryRow("SELECT v FROM t2 WHERE id = 2");
  ASSERT_TRUE(stored) << stored.error().Text();
  EXPECT_EQ(show((*stored)[0]), show(Value(int64_t{150})));
}

TEST(RenderCacheBounds, DistinctTextsStayWithinBounds) {
  RenderCache cache(64, 16 << 10);
  for (int i = 0; i < 5000; i++) {
    auto e = std::make_shared<RenderEntry>();
    e->text = Sprintf("SELECT %d", int64_t(i));
    e->sql = e->text;
    RenderKey k;
    k.text = e->text;
    RenderLookup l;
    ASSERT_TRUE(RenderCache::Prepare(k, l));
    e->hash = l.hash;
    e->epoch = cache.Epoch();
    cache.Store(e);
    auto c = cache.Stats();
    ASSERT_LE(c.entries, 64u);
    ASSERT_LE(c.bytes, size_t{16} << 10);
  }
  // An entry made before Forget stays out.
  auto e = std::make_shared<RenderEntry>();
  e->epoch = cache.Epoch();
  cache.Forget();
  cache.Store(e);
  EXPECT_EQ(cache.Stats().entries, 0u);
}

// Many readers share the cache while the schema keeps changing under them.
TEST_F(RenderCacheTest, ConcurrentReaders) {
  constexpr int kThreads = 8;
  constexpr int kReads = 300;
  std::atomic<int> failures{0};
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    auto h = db_->Open("");
    for (int i = 0; !stop.load() && i < 200; i++) {
      (void)h->Exec(Sprintf("CREATE TABLE IF NOT EXISTS side%d (x INT)", int64_t(i % 4)));
      (void)h->Exec(Sprintf("DROP TABLE side%d", int64_t((i + 2) % 4)));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < kThreads; t++) {
    readers.emplace_back([&, t] {
      auto h = db_->Open("");
      for (int i = 0; i < kReads; i++) {
        int64_t id = (t + i) % 5 + 1;
        auto rows = h->Query(dialect("SELECT id, name, price FROM items WHERE id = ?", {id}));
        if (!rows || !(*rows)->Next()) {
          failures++;
          continue;
        }
        const auto& v = (*rows)->Values();
        if (std::get<int64_t>(v[0].data) != id || std::get<std::string>(v[1].data) != Sprintf("n%d", id)) failures++;
        auto text = h->ToSql(dialect("SELECT id FROM items WHERE id IN (?)", {Args{id, id + 1}}));
        if (!text || text->Values.size() != 2) failures++;
      }
    });
  }
  for (auto& r : readers) r.join();
  stop = true;
  changer.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(db_->Renders()->Stats().hits, 0);
}

}  // namespace
}  // namespace pkg::dbx

namespace pkg::dbx {
namespace {

// Stored date-times read through the quick form and through the layouts
// give the same cells (a time, or the text when nothing reads it).
TEST(StoredDateTimes, QuickFormAgreesWithTheLayouts) {
  auto db = testing::MemoryDB();
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(db->Exec("CREATE TABLE d (v DATETIME)"));
  const char* texts[] = {"2024-03-05 10:11:12", "2024-02-29 23:59:59", "2023-02-29 10:00:00", "2024-04-31 10:00:00",
                         "2024-13-01 10:00:00", "2024-00-10 10:00:00", "2024-01-00 10:00:00", "2024-01-01 24:00:00",
                         "2024-01-01 23:60:00", "2024-01-01 23:59:60", "0000-01-01 00:00:00", "9999-12-31 23:59:59",
                         "2024-01-01T10:11:12", "2024-1-01 10:11:12", "2024-01-01 10:11:1x", "2024-01-01 10:11:12Z",
                         "+024-01-01 10:11:12", "2024-01-01 10:11"};
  constexpr std::string_view layouts[] = {
      "2006-01-02 15:04:05", "2006-01-02", "2006-01-02 15:04:05.999999999-07:00", "2006-01-02T15:04:05.999999999-07:00",
      "2006-01-02 15:04:05.999999999", "2006-01-02T15:04:05.999999999", "2006-01-02T15:04:05", "2006-01-02 15:04",
      "2006-01-02T15:04"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(db->Exec("DELETE FROM d"));
    ASSERT_TRUE(db->Exec("INSERT INTO d VALUES (?)", {text}));
    auto row = db->QueryRow("SELECT v FROM d");
    ASSERT_TRUE(row) << row.error().Text();
    std::string_view t = text;
    if (t.back() == 'Z') t.remove_suffix(1);
    Value want{std::string(text)};
    for (auto layout : layouts) {
      auto parsed = vesk::timex::ParseInLocation(layout, t, vesk::timex::UTC());
      if (parsed) {
        want = Value(*parsed);
        break;
      }
    }
    EXPECT_EQ(show((*row)[0]), show(want));
  }
}

}  // namespace
}  // namespace pkg::dbx

namespace pkg::dbx {
namespace {

// A kept statement run again with fewer values binds null to the rest, not
// what its last use bound.
TEST_F(RenderCacheTest, KeptStatementsForgetTheirValues) {
  for (int i = 0; i < 2; i++) {
    auto full = db_->QueryRow("SELECT ?, ? FROM items WHERE id = 1", {7, "x"});
    ASSERT_TRUE(full) << full.error().Text();
    EXPECT_EQ(show(*full), show(Args{7, "x"}));
    auto partial = db_->QueryRow("SELECT ?, ? FROM items WHERE id = 1", {8});
    ASSERT_TRUE(partial) << partial.error().Text();
    EXPECT_EQ(show(*partial), show(Args{8, nullptr}));
  }
}

}  // namespace
}  // namespace pkg::dbx
