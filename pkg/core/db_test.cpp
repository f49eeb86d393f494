#include "pkg/core/db.h"

#include <gtest/gtest.h>

#include "pkg/core/testutil_test.h"
#include "pkg/sqx/parser.h"

namespace pkg::core {
namespace {

using testing::TempDir;

class StoreHandle : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = pkg::dbx::OpenDatabase("", "sqlite3", dir_.path() + "/tenant.db", nullptr);
    ASSERT_TRUE(pool) << pool.error().Text();
    pool_ = std::shared_ptr<pkg::dbx::DB>(std::move(*pool));
    log_ = std::make_shared<SQLLog>("db-1", [this](const std::string& label, const SQLQuery& q) {
      sunk_.push_back(label + " " + q.SQL);
    });
    db_ = std::make_unique<DB>(pool_->Clone(), log_);
    ASSERT_TRUE(db_->Exec("CREATE TABLE t (id key not null, name text not null)"));
  }
  void TearDown() override { (void)pool_->Close(); }

  TempDir dir_;
  std::shared_ptr<pkg::dbx::DB> pool_;
  SQLLogPtr log_;
  std::vector<std::string> sunk_;
  std::unique_ptr<DB> db_;
};

TEST_F(StoreHandle, TraceRecordsRenderedStatementsAndRowCounts) {
  auto ins = db_->Exec("INSERT INTO t (name) VALUES (?)", {std::string("a")});
  ASSERT_TRUE(ins) << ins.error().Text();
  ASSERT_TRUE(db_->Exec("INSERT INTO t (name) VALUES (?)", {std::string("b")}));
  auto upd = db_->Exec("UPDATE t SET name = ? WHERE id > 0", {std::string("c")});
  ASSERT_TRUE(upd);
  EXPECT_EQ(upd->RowsAffected, 2);

  pkg::dbx::Value v;
  ASSERT_TRUE(db_->QueryRow(v, "SELECT count(*) FROM t"));
  EXPECT_EQ(std::get<int64_t>(v.data), 2);
  auto rows = db_->Query("SELECT name FROM t ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().Text();
  int n = 0;
  while ((*rows)->Next()) n++;
  EXPECT_EQ(n, 2);

  auto qs = log_->Queries();
  ASSERT_EQ(qs.size(), 6u);  // the CREATE of SetUp too
  EXPECT_EQ(qs[1].Rows, 1);
  EXPECT_EQ(qs[3].Rows, 2);
  EXPECT_EQ(qs[4].Rows, 1);
  EXPECT_EQ(qs[5].Rows, -1);
  EXPECT_NE(qs[1].SQL.find("INSERT INTO"), std::string::npos);
  EXPECT_EQ(log_->Count(), 6);
  EXPECT_GT(log_->Duration().count(), 0);
  ASSERT_EQ(sunk_.size(), 6u);
  EXPECT_EQ(sunk_[1], "db-1 " + qs[1].SQL);
}

TEST_F(StoreHandle, FailuresAreWrappedAndRecordedByStep) {
  size_t before = log_->Queries().size();
  // parse failure: nothing recorded
  auto bad = db_->Exec("INSERT INTO");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with("parse: INSERT INTO: ")) << bad.error().Text();
  EXPECT_EQ(log_->Queries().size(), before);

  // engine failure: recorded with -1
  auto dup = db_->Exec("INSERT INTO t (id, name) VALUES (1, 'x')");
  ASSERT_TRUE(dup);
  auto again = db_->Exec("INSERT INTO t (id, name) VALUES (1, 'y')");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Text().starts_with("exec: INSERT INTO t (id, name) VALUES (1, 'y'): ")) << again.error().Text();
  EXPECT_EQ(log_->Queries().back().Rows, -1);

  // no row: recorded with 0, the cause still recognisable
  pkg::dbx::Value v;
  size_t n = log_->Queries().size();
  auto none = db_->QueryRow(v, "SELECT name FROM t WHERE id = 99");
  ASSERT_FALSE(none);
  EXPECT_TRUE(vesk::errorx::IsKind(none.error(), vesk::errorx::Kind::NoRows));
  EXPECT_TRUE(none.error().Text().starts_with("query: SELECT name FROM t WHERE id = 99: ")) << none.error().Text();
  ASSERT_EQ(log_->Queries().size(), n + 1);
  EXPECT_EQ(log_->Queries().back().Rows, 0);

  // a query the engine refuses is still recorded once, with -1
  auto missing = db_->Query("SELECT x FROM t");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Text().starts_with("query: SELECT x FROM t: ")) << missing.error().Text();
  EXPECT_EQ(log_->Queries().size(), n + 2);
  EXPECT_EQ(log_->Queries().back().Rows, -1);
}

TEST_F(StoreHandle, ParsedFormsNameTheRenderedText) {
  auto q = pkg::sqx::Parse("INSERT INTO t (name) VALUES ('p')");
  ASSERT_TRUE(q);
  ASSERT_TRUE(db_->ExecParsed(std::move(*q)));
  auto sel = pkg::sqx::Parse("SELECT name FROM t WHERE name = 'p'");
  ASSERT_TRUE(sel);
  pkg::dbx::Value v;
  ASSERT_TRUE(db_->QueryRowParsed(v, std::move(*sel)));
  EXPECT_EQ(std::get<std::string>(v.data), "p");
  auto bad = pkg::sqx::Parse("SELECT nope FROM t");
  ASSERT_TRUE(bad);
  auto r = db_->QueryParsed(std::move(*bad));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("query: SELECT")) << r.error().Text();
  auto stored = db_->QueryStored("SELECT name FROM t");
  ASSERT_TRUE(stored) << stored.error().Text();
}

TEST_F(StoreHandle, AfterCommitAndUndo) {
  std::vector<std::string> ran;
  // without a transaction: at once, its error returned; undo never runs
  auto now = db_->AfterCommit([&]() -> Result<void> {
    ran.push_back("now");
    return std::unexpected(vesk::errorx::New("boom"));
  });
  ASSERT_FALSE(now);
  db_->OnUndo([&] { ran.push_back("never"); });

  ASSERT_TRUE(db_->Begin());
  ASSERT_TRUE(db_->AfterCommit([&]() -> Result<void> {
    ran.push_back("after");
    return {};
  }));
  db_->OnUndo([&] { ran.push_back("undo1"); });
  db_->OnUndo([&] { ran.push_back("undo2"); });
  ASSERT_TRUE(db_->Rollback());
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "undo2", "undo1"}));

  ran.clear();
  ASSERT_TRUE(db_->Begin());
  ASSERT_TRUE(db_->Exec("INSERT INTO t (name) VALUES ('c')"));
  auto sp = db_->PushSavepoint();
  ASSERT_TRUE(sp);
  EXPECT_EQ(*sp, "sp1");
  ASSERT_TRUE(db_->AfterCommit([&]() -> Result<void> {
    ran.push_back("dropped");
    return {};
  }));
  ASSERT_TRUE(db_->PopSavepoint(*sp, true));
  ASSERT_TRUE(db_->AfterCommit([&]() -> Result<void> {
    ran.push_back("kept");
    return {};
  }));
  ASSERT_TRUE(db_->Commit());
  EXPECT_EQ(ran, (std::vector<std::string>{"kept"}));
  EXPECT_FALSE(db_->HasTransaction());
}

TEST(StoreHandleBare, MissingLogAndNames) {
  SQLLogPtr none;
  EXPECT_EQ(Count(none), 0);
  EXPECT_EQ(Duration(none).count(), 0);
  EXPECT_TRUE(Queries(none).empty());

  auto mem = pkg::dbx::OpenDatabase("", "sqlite3", ":memory:", nullptr);
  ASSERT_TRUE(mem);
  DB file((*mem)->Open(""));
  DB shared((*mem)->Open("acme_dev"));
  EXPECT_EQ(file.PhysicalTable("crm_deal"), "crm_deal");
  EXPECT_EQ(shared.PhysicalTable("crm_deal"), "acme_dev_crm_deal");
  EXPECT_EQ(file.SQLLog(), nullptr);
  ASSERT_TRUE(file.Exec("CREATE TABLE x (id key not null)"));  // runs without a log
  EXPECT_EQ(rowsAffected(std::unexpected(vesk::errorx::New("x"))), -1);
}

TEST(DBConfig, Validate) {
  struct Case {
    DBConfig cfg;
    std::string err;
  } cases[] = {
      {{}, ""},
      {{.DSN = "u:p@tcp(h:1)/"}, "mysql database config: missing db_prefix"},
      {{.Prefix = "vok_"}, ""},
      {{.DSN = "u:p@tcp(h:1)/", .Prefix = "vok_"}, ""},
      {{.DSN = "u:p@tcp(h:1)/", .Prefix = "vok`; drop"}, "mysql database config: db_prefix \"vok`; drop\" may hold only letters, digits and _"},
  };
  for (const auto& c : cases) {
    auto r = c.cfg.validate();
    EXPECT_EQ(r ? std::string() : r.error().Text(), c.err);
  }
}

}  // namespace
}  // namespace pkg::core
