#include "pkg/dbx/db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pkg/dbx/sqlite.h"
#include "pkg/dbx/testutil_test.h"

namespace pkg::dbx {
namespace {

using namespace std::chrono_literals;
using testing::FileDB;
using testing::MemoryDB;

int64_t intOf(const Value& v) { return std::get<int64_t>(v.data); }

TEST(OpenDatabase, ConnectionTextsAndLabel) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/acme");
  std::string path = dir.path() + "/acme/tenant.db";
  auto db = OpenDatabase("", "sqlite3", path, nullptr);
  ASSERT_TRUE(db) << db.error().Text();
  EXPECT_EQ((*db)->ReadConnText(), path + "?_stmt_cache_size=32");
  EXPECT_EQ((*db)->WriteConnText(), path + "?_stmt_cache_size=32&_txlock=immediate");
  EXPECT_EQ((*db)->Label(), "acme");
  EXPECT_TRUE((*db)->HasWritePool());
  EXPECT_EQ((*db)->TxTimeout, 600s);
  ASSERT_TRUE((*db)->Close());

  auto db2 = OpenDatabase("", "sqlite3", path + "?_foo=1", nullptr);
  ASSERT_TRUE(db2);
  EXPECT_EQ((*db2)->ReadConnText(), path + "?_foo=1&_stmt_cache_size=32");
  ASSERT_TRUE((*db2)->Close());

  for (std::string text : {":memory:", "file:x?mode=memory&cache=shared"}) {
    auto m = OpenDatabase("tenant1", "sqlite3", text, nullptr);
    ASSERT_TRUE(m) << m.error().Text();
    EXPECT_FALSE((*m)->HasWritePool()) << text;
    EXPECT_EQ((*m)->Label(), "tenant1");
    ASSERT_TRUE((*m)->Close());
  }
}

TEST(OpenDatabase, QuestionMarkInFolderNeverMakesAMemoryDatabase) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/a#b");
  std::string path = dir.path() + "/a#b/tenant.db";
  auto db = OpenDatabase("", "sqlite3", path, nullptr);
  ASSERT_TRUE(db);
  ASSERT_TRUE((*db)->Exec("CREATE TABLE t (x INT)"));
  ASSERT_TRUE((*db)->Close());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(FileDB, WritesGoThroughTheTurnAndReadsSeeThem) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT COLLATE NOCASE UNIQUE)"));
  auto r = db_->Exec("INSERT INTO t (name) VALUES (?), (?)", {"José", "Ann"});
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->RowsAffected, 2);
  EXPECT_EQ(r->LastInsertId, 2);
  auto v = db_->QueryValue("SELECT count(*) FROM t");
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(intOf(*v), 2);
  // NOCASE folds accents: a unique index counts JOSE as a duplicate
  auto dup = db_->Exec("INSERT INTO t (name) VALUES (?)", {"JOSE"});
  ASSERT_FALSE(dup);
  EXPECT_EQ(ConstraintKind(dup.error()), "duplicate");
}

TEST_F(FileDB, ReadPathRefusesWrites) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (x INT)"));
  auto rows = db_->Query("INSERT INTO t VALUES (1) RETURNING x");
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().Text(), "error 1299. Can't write changes in Read-Only mode");
}

TEST_F(FileDB, ReadOnlyHandleRefusesWritesEvenInsideASharedTransaction) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (x INT)"));
  auto ro = db_->Clone();
  ro->Readonly = true;
  EXPECT_EQ(ro->Exec("INSERT INTO t VALUES (1)").error().Text(), "error 1299. Can't write changes in Read-Only mode");
  EXPECT_EQ(ro->Begin().error().Text(), "error 1299. Can't write changes in Read-Only mode");
  ASSERT_TRUE(db_->Begin());
  ASSERT_TRUE(db_->Exec("INSERT INTO t VALUES (7)"));
  auto reader = db_->Clone();
  reader->ReadInside(*db_);
  EXPECT_TRUE(reader->Readonly);
  auto v = reader->QueryValue("SELECT x FROM t");
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(intOf(*v), 7);
  EXPECT_FALSE(reader->Exec("INSERT INTO t VALUES (1)"));
  ASSERT_TRUE(db_->Rollback());
}

TEST_F(FileDB, ReadOnlyHandleWithIsolationLevelBeginsOnTheTurn) {
  auto ro = db_->Clone();
  ro->Readonly = true;
  ro->IsolationLevel = "REPEATABLE READ";
  ASSERT_TRUE(ro->Begin());
  EXPECT_TRUE(ro->HasTransaction());
  ASSERT_TRUE(ro->Rollback());
}

class ShortTurn : public FileDB {
 protected:
  OpenOptions options() override {
    OpenOptions o;
    o.WriteTurnWait = 200ms;
    return o;
  }
};

TEST_F(ShortTurn, WriterWaitsForTheTurnAndFailsNamingTheTenantReaderDoesNot) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (x INT)"));
  ASSERT_TRUE(db_->Exec("INSERT INTO t VALUES (1)"));
  auto a = db_->Open("");
  auto b = db_->Open("");
  ASSERT_TRUE(a->Begin());
  auto start = std::chrono::steady_clock::now();
  auto r = b->Exec("INSERT INTO t VALUES (2)");
  ASSERT_FALSE(r);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
  EXPECT_EQ(r.error().Text(),
            "waited 200ms for the write turn on \"acme\" — a transaction ahead of this one is holding the file's only "
            "writer: context deadline exceeded");
  // a read does not wait
  start = std::chrono::steady_clock::now();
  auto v = b->QueryValue("SELECT count(*) FROM t");
  ASSERT_TRUE(v);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
  auto begin = b->Begin();
  ASSERT_FALSE(begin);
  EXPECT_NE(begin.error().Text().find("waited 200ms for the write turn"), std::string::npos);
  ASSERT_TRUE(a->Commit());
  EXPECT_TRUE(b->Exec("INSERT INTO t VALUES (2)"));
}

TEST_F(FileDB, TurnPassesToAWaitingWriterAfterCommit) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (x INT)"));
  auto a = db_->Open("");
  ASSERT_TRUE(a->Begin());
  std::atomic<bool> done{false};
  std::thread other([&] {
    auto b = db_->Open("");
    auto r = b->Exec("INSERT INTO t VALUES (2)");
    EXPECT_TRUE(r) << r.error().Text();
    done = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done.load());
  ASSERT_TRUE(a->Exec("INSERT INTO t VALUES (1)"));
  ASSERT_TRUE(a->Commit());
  other.join();
  EXPECT_EQ(intOf(*db_->QueryValue("SELECT count(*) FROM t")), 2);
}

TEST_F(FileDB, SingleWritePastTxTimeoutIsInterrupted) {
  db_->TxTimeout = 100ms;
  auto start = std::chrono::steady_clock::now();
  auto r = db_->Exec(
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");
  ASSERT_FALSE(r);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 1s);
  EXPECT_EQ(r.error().Text().rfind("the statement ran past TxTimeout=100ms on \"acme\": ", 0), 0u) << r.error().Text();
  // zero: no deadline
  db_->TxTimeout = 0ns;
  EXPECT_TRUE(db_->Exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000) "
                        "SELECT count(*) FROM c"));
}

TEST_F(FileDB, ExpiredTransactionFreesTheTurnAndFailsItsOwnStatements) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (x INT)"));
  std::vector<std::string> logged;
  auto a = db_->Open("");
  a->TxTimeout = 150ms;
  ASSERT_TRUE(a->Begin());
  ASSERT_TRUE(a->Exec("INSERT INTO t VALUES (1)"));
  auto start = std::chrono::steady_clock::now();
  auto b = db_->Open("");
  auto r = b->Exec("INSERT INTO t VALUES (2)");
  ASSERT_TRUE(r) << r.error().Text();
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, 1s);
  auto late = a->Exec("INSERT INTO t VALUES (3)");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Text(), "context deadline exceeded");
  EXPECT_FALSE(a->Commit());
  EXPECT_FALSE(a->HasTransaction());
  EXPECT_EQ(intOf(*db_->QueryValue("SELECT count(*) FROM t")), 1);
  EXPECT_EQ(intOf(*db_->QueryValue("SELECT x FROM t")), 2);
}

TEST_F(FileDB, ExecQueryReturnsTheTextAlsoWhenTheStatementFails) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE strict (x INTEGER NOT NULL)"));
  Statement failing;
  failing.Text = "INSERT INTO strict VALUES (?)";  // dialect text
  failing.Values = {nullptr};
  auto r = db_->ExecQuery(failing);
  EXPECT_EQ(r.SQL, "INSERT INTO `strict` VALUES (?)");
  ASSERT_TRUE(r.Err);
  EXPECT_NE(r.Err.Text().find("NOT NULL constraint failed"), std::string::npos) << r.Err.Text();
  Statement built;
  built.Err = vesk::errorx::New("bad column");
  auto bad = db_->ExecQuery(built);
  EXPECT_EQ(bad.SQL, "");
  EXPECT_EQ(bad.Err.Text(), "render: bad column");
}

TEST_F(FileDB, QueryValueShapes) {
  auto none = db_->QueryValue("SELECT 1 WHERE 0");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->IsNull());
  auto two = db_->QueryValue("SELECT 1, 2");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().Text(), "the query returned 2 columns");
}

TEST_F(FileDB, BoundDateTimeIsStoredAsTextAndDateReadsAsMidnight) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (d DATETIME, s TEXT)"));
  auto zone = vesk::timex::FixedZone("X", 2 * 3600);
  auto t = vesk::timex::Date(2024, 3, 5, 14, 7, 9, 500, zone);
  ASSERT_TRUE(db_->Exec("INSERT INTO t VALUES (?, ?)", {t, t}));
  EXPECT_EQ(std::get<std::string>(db_->QueryValue("SELECT s FROM t")->data), "2024-03-05 14:07:09");
  ASSERT_TRUE(db_->Exec("UPDATE t SET d = '2024-03-05'"));
  auto row = db_->QueryRow("SELECT d FROM t");
  ASSERT_TRUE(row);
  auto& got = std::get<vesk::timex::Time>((*row)[0].data);
  EXPECT_EQ(got.Format("2006-01-02 15:04:05 -07:00"), "2024-03-05 00:00:00 +00:00");
  ASSERT_TRUE(db_->Exec("UPDATE t SET d = 'garbage'"));
  auto bad = db_->QueryValue("SELECT d FROM t");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "error converting d: can't convert type string to time");
  auto cell = db_->QueryRow("SELECT d FROM t");
  ASSERT_TRUE(cell);
  EXPECT_EQ(ScanWallClock((*cell)[0], nullptr).error().Text(), "not a datetime: \"garbage\"");
}

TEST_F(FileDB, QueriesAreKeyedBySchemaVersion) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (x INT)"));
  auto lease = db_->Conn();
  ASSERT_TRUE(lease);
  auto* conn = dynamic_cast<SQLiteConn*>(lease->conn().get());
  ASSERT_NE(conn, nullptr);
  ASSERT_TRUE((*lease)->Query("SELECT x FROM t", {}, true));
  std::string before = conn->LastQueryText();
  EXPECT_EQ(before.rfind("/*schema ", 0), 0u) << before;
  EXPECT_NE(before.find("*/ SELECT x FROM t"), std::string::npos);
  ASSERT_TRUE(db_->Exec("ALTER TABLE t ADD COLUMN y INT"));
  ASSERT_TRUE((*lease)->Query("SELECT x FROM t", {}, true));
  EXPECT_NE(conn->LastQueryText(), before);
  ASSERT_TRUE((*lease)->Query("  \n pragma table_info(t)", {}, true));
  EXPECT_EQ(conn->LastQueryText(), "  \n pragma table_info(t)");
}

TEST(SQLiteConn, WithoutCacheOptionQueriesRunUnchanged) {
  auto c = OpenSQLite(":memory:");
  ASSERT_TRUE(c);
  ASSERT_TRUE((*c)->Query("SELECT 1", {}, false));
  EXPECT_EQ((*c)->LastQueryText(), "SELECT 1");
}

TEST(ConnText, Options) {
  EXPECT_FALSE(keepsStatements("x.db"));
  EXPECT_FALSE(keepsStatements("x.db?_stmt_cache_size=0"));
  EXPECT_FALSE(keepsStatements("x.db?_stmt_cache_size=abc"));
  EXPECT_FALSE(keepsStatements("x.db?_stmt_cache_size=%zz"));
  EXPECT_TRUE(keepsStatements("x.db?a=b&_stmt_cache_size=32&_stmt_cache_size=0"));
  EXPECT_EQ(AddConnOption("x.db?_stmt_cache_size=5", "_stmt_cache_size", "32"), "x.db?_stmt_cache_size=5");
  EXPECT_TRUE(isPragma("\t\r\n PrAgMa x"));
  EXPECT_FALSE(isPragma("PRAGM"));
  EXPECT_FALSE(ParseSQLiteConnText("x.db?_txlock=sometimes"));
}

TEST(SQLiteLike, BothLikeFormsReachTheLayersLike) {
  auto db = MemoryDB();
  ASSERT_TRUE(db);
  struct Case {
    std::string sql;
    int64_t want;
  } cases[] = {
      {"SELECT 'Álvaro' LIKE 'alv%'", 1},
      {"SELECT 'a%b' LIKE 'a!%b' ESCAPE '!'", 1},
      {"SELECT 'axb' LIKE 'a!%b' ESCAPE '!'", 0},
      {"SELECT 'ÑU' LIKE 'nu'", 1},  // SQLite's own like folds ASCII only
      {"SELECT 'Ñ%x' LIKE 'n!%_' ESCAPE '!'", 1},  // so does its LIKE … ESCAPE
      {"SELECT 'José' = 'JOSE' COLLATE NOCASE", 1},
      {"SELECT 'ß' = 'ss' COLLATE NOCASE", 0},
  };
  for (auto& c : cases) {
    auto v = db->QueryValue(c.sql);
    ASSERT_TRUE(v) << c.sql << ": " << v.error().Text();
    EXPECT_EQ(intOf(*v), c.want) << c.sql;
  }
  EXPECT_TRUE(db->QueryValue("SELECT NULL LIKE 'a%'")->IsNull());
  auto bad = db->QueryValue("SELECT x'00' LIKE 1.5");
  ASSERT_TRUE(bad) << bad.error().Text();
  ASSERT_TRUE(db->Close());
}

TEST(ConstraintKind, Classifies) {
  EXPECT_EQ(ConstraintKind(NewMySQLError(1451, "x")), "inUse");
  EXPECT_EQ(ConstraintKind(NewMySQLError(1062, "x")), "duplicate");
  EXPECT_EQ(ConstraintKind(NewMySQLError(1452, "x")), "foreignKey");
  EXPECT_EQ(ConstraintKind(NewMySQLError(1234, "UNIQUE constraint failed: t.x")), "duplicate");
  EXPECT_EQ(ConstraintKind(vesk::errorx::New("FOREIGN KEY constraint failed")), "foreignKey");
  EXPECT_EQ(ConstraintKind(Error()), "");
  EXPECT_EQ(ConstraintKind(vesk::errorx::New("other")), "");
}

TEST(MemoryDatabase, SurvivesAndImagesRoundTrip) {
  auto db = MemoryDB();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->Exec("CREATE TABLE a (x INT)"));
  ASSERT_TRUE(db->Exec("INSERT INTO a VALUES (1)"));
  auto image = db->MemoryImage();
  ASSERT_TRUE(image) << image.error().Text();
  ASSERT_TRUE(db->Exec("DROP TABLE a"));
  ASSERT_TRUE(db->Exec("CREATE TABLE b (y INT)"));
  ASSERT_TRUE(db->LoadMemoryImage(*image));
  {
    auto lease = db->Conn();
    ASSERT_TRUE(lease);
    EXPECT_EQ(dynamic_cast<SQLiteConn*>(lease->conn().get())->Touched(), 2u);  // saved once, loaded once
  }
  EXPECT_EQ(intOf(*db->QueryValue("SELECT x FROM a")), 1);
  EXPECT_EQ(intOf(*db->QueryValue("SELECT count(*) FROM sqlite_master WHERE name = 'b'")), 0);
  auto corrupt = db->LoadMemoryImage("this is not a database image at all");
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().Text().rfind("copy the in-memory database image: ", 0), 0u) << corrupt.error().Text();
  EXPECT_EQ(intOf(*db->QueryValue("SELECT x FROM a")), 1);
  ASSERT_TRUE(db->Close());
}

TEST_F(FileDB, DroppedHandleRollsBackItsTransaction) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (x INT)"));
  {
    auto a = db_->Open("");
    ASSERT_TRUE(a->Begin());
    ASSERT_TRUE(a->Exec("INSERT INTO t VALUES (1)"));
    auto reader = db_->Open("");
    reader->ReadInside(*a);
    reader.reset();  // a reader leaves the transaction alone
    EXPECT_TRUE(a->Exec("INSERT INTO t VALUES (2)"));
  }
  // the turn is free and the connection is not mid-transaction
  ASSERT_TRUE(db_->Exec("INSERT INTO t VALUES (3)"));
  EXPECT_EQ(intOf(*db_->QueryValue("SELECT sum(x) FROM t")), 3);
  ASSERT_TRUE(db_->Begin());
  ASSERT_TRUE(db_->Commit());
}

TEST_F(FileDB, ReaderOfAnEndedTransactionIsRefused) {
  auto a = db_->Open("");
  ASSERT_TRUE(a->Begin());
  auto reader = db_->Open("");
  reader->ReadInside(*a);
  ASSERT_TRUE(a->Commit());
  auto r = reader->Query("SELECT 1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "sql: transaction has already been committed or rolled back");
}

TEST_F(FileDB, MemoryImageRefusesAFile) {
  auto r = db_->MemoryImage();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "a memory image is for the in-memory SQLite database only (driver sqlite3)");
}

TEST_F(FileDB, CloseOfAnOpenedHandleClosesTheSharedPools) {
  auto other = db_->Open("");
  ASSERT_TRUE(other->Close());
  EXPECT_FALSE(db_->Exec("CREATE TABLE t (x INT)"));
  EXPECT_FALSE(db_->Query("SELECT 1"));
}

TEST_F(FileDB, LeakedRowsGiveTheConnectionBack) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (x INT)"));
  {
    auto rows = db_->schemaQuery("SELECT * FROM t");  // on the write pool
    ASSERT_TRUE(rows);
  }
  auto r = db_->Exec("INSERT INTO t VALUES (1)");
  EXPECT_TRUE(r);
}

}  // namespace
}  // namespace pkg::dbx
