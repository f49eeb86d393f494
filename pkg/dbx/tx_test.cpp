#include <gtest/gtest.h>

#include "pkg/dbx/db.h"
#include "pkg/dbx/testutil_test.h"

namespace pkg::dbx {
namespace {

using namespace std::chrono_literals;
using testing::FileDB;
using testing::MemoryDB;

TEST(Transactions, BeginTwiceAndWithoutTransaction) {
  auto db = MemoryDB();
  ASSERT_TRUE(db->Begin());
  EXPECT_EQ(db->Begin().error().Text(), "there is a transaction open");
  EXPECT_TRUE(db->HasTransaction());
  ASSERT_TRUE(db->Commit());
  for (auto err : {db->Commit().error(), db->Rollback().error(), db->Savepoint("x").error(),
                   db->RollbackToSavepoint("x").error(), db->ReleaseSavepoint("x").error(),
                   db->PopSavepoint("sp1", false).error(), db->PushSavepoint().error()}) {
    EXPECT_EQ(err.Text(), "no transaction open");
  }
  ASSERT_TRUE(db->Close());
}

TEST(Transactions, IsolationLevels) {
  auto db = MemoryDB();
  for (std::string level : {"READ UNCOMMITTED", "READ COMMITTED", "WRITE COMMITTED", "REPEATABLE READ", "SNAPSHOT",
                            "SERIALIZABLE", "LINEARIZABLE"}) {
    db->IsolationLevel = level;
    ASSERT_TRUE(db->Begin()) << level;
    ASSERT_TRUE(db->Rollback());
  }
  db->IsolationLevel = "read committed";
  EXPECT_EQ(db->Begin().error().Text(), "unknown isolation level \"read committed\" (expected e.g. \"READ UNCOMMITTED\")");
  EXPECT_FALSE(db->HasTransaction());
  ASSERT_TRUE(db->Close());
}

TEST(Transactions, HooksRunByOutcome) {
  auto db = MemoryDB();
  std::vector<std::string> log;
  // outside a transaction: AfterCommit runs at once, OnUndo is ignored
  auto now = db->AfterCommit([&]() -> Result<void> { return std::unexpected(vesk::errorx::New("hook failed")); });
  EXPECT_EQ(now.error().Text(), "hook failed");
  db->OnUndo([&] { log.push_back("ignored"); });

  ASSERT_TRUE(db->Begin());
  ASSERT_TRUE(db->AfterCommit([&]() -> Result<void> {
    log.push_back("a1");
    return std::unexpected(vesk::errorx::New("x"));
  }));
  ASSERT_TRUE(db->AfterCommit([&]() -> Result<void> {
    log.push_back("a2");
    return {};
  }));
  db->OnUndo([&] { log.push_back("u1"); });
  EXPECT_TRUE(log.empty());
  ASSERT_TRUE(db->Commit());
  EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2"}));

  log.clear();
  ASSERT_TRUE(db->Begin());
  ASSERT_TRUE(db->AfterCommit([&]() -> Result<void> {
    log.push_back("never");
    return {};
  }));
  db->OnUndo([&] { log.push_back("u1"); });
  db->OnUndo([&] { log.push_back("u2"); });
  ASSERT_TRUE(db->Rollback());
  EXPECT_EQ(log, (std::vector<std::string>{"u2", "u1"}));

  log.clear();
  ASSERT_TRUE(db->Begin());
  db->OnUndo([&] { log.push_back("closed"); });
  ASSERT_TRUE(db->Close());
  EXPECT_EQ(log, (std::vector<std::string>{"closed"}));
}

TEST(Transactions, NestedSavepointsScopeTheirHooks) {
  auto db = MemoryDB();
  ASSERT_TRUE(db->Exec("CREATE TABLE t (x INT)"));
  std::vector<std::string> log;
  auto after = [&](std::string s) {
    return [&log, s]() -> Result<void> {
      log.push_back("after " + s);
      return {};
    };
  };
  ASSERT_TRUE(db->Begin());
  ASSERT_TRUE(db->AfterCommit(after("outer")));
  auto sp1 = db->PushSavepoint();
  ASSERT_TRUE(sp1);
  EXPECT_EQ(*sp1, "sp1");
  ASSERT_TRUE(db->Exec("INSERT INTO t VALUES (1)"));
  ASSERT_TRUE(db->AfterCommit(after("in sp1")));
  auto sp2 = db->PushSavepoint();
  EXPECT_EQ(*sp2, "sp2");
  ASSERT_TRUE(db->Exec("INSERT INTO t VALUES (2)"));
  ASSERT_TRUE(db->AfterCommit(after("in sp2")));
  db->OnUndo([&] { log.push_back("undo sp2"); });
  ASSERT_TRUE(db->PopSavepoint("sp2", true));
  EXPECT_EQ(log, (std::vector<std::string>{"undo sp2"}));
  auto again = db->PushSavepoint();
  EXPECT_EQ(*again, "sp2");
  ASSERT_TRUE(db->PopSavepoint("sp2", false));
  ASSERT_TRUE(db->PopSavepoint("sp1", false));
  EXPECT_EQ(db->PopSavepoint("sp1", false).error().Text(), "no savepoint open");
  ASSERT_TRUE(db->Commit());
  EXPECT_EQ(log, (std::vector<std::string>{"undo sp2", "after outer", "after in sp1"}));
  EXPECT_EQ(std::get<int64_t>(db->QueryValue("SELECT sum(x) FROM t")->data), 1);
  ASSERT_TRUE(db->Close());
}

TEST(Transactions, FailedSavepointRollbackLosesTheTransaction) {
  auto db = MemoryDB();
  ASSERT_TRUE(db->Begin());
  ASSERT_TRUE(db->PushSavepoint());
  // a name that was never opened makes the rollback fail
  auto r = db->PopSavepoint("nosuch", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text().rfind("the transaction is lost: its savepoint could not be rolled back to: ", 0), 0u);
  EXPECT_EQ(db->Exec("SELECT 1").error().Text(), r.error().Text());
  auto c = db->Commit();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Text(), r.error().Text());
  EXPECT_FALSE(db->HasTransaction());
  ASSERT_TRUE(db->Close());
}

TEST(Transactions, DeadlockLosesTheTransaction) {
  auto db = MemoryDB();
  ASSERT_TRUE(db->Begin());
  Error deadlock = NewMySQLError(1213, "Deadlock found when trying to get lock; try restarting transaction");
  EXPECT_TRUE(db->EndedByServer(deadlock).SameAs(deadlock));
  auto next = db->Exec("SELECT 1");
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().Text(), "the transaction is lost: the database ended it: " + deadlock.Text());
  EXPECT_FALSE(db->Query("SELECT 1"));
  EXPECT_EQ(db->Commit().error().Text(), next.error().Text());
  ASSERT_TRUE(db->Close());
}

class LoggedFile : public FileDB {
 protected:
  OpenOptions options() override {
    OpenOptions o;
    o.Log = [this](const std::string& line) { lines_.push_back(line); };
    return o;
  }
  std::vector<std::string> lines_;
};

TEST_F(LoggedFile, LongWriteTransactionIsLogged) {
  ASSERT_TRUE(db_->Begin());
  std::this_thread::sleep_for(1900ms);
  ASSERT_TRUE(db_->Commit());
  EXPECT_TRUE(lines_.empty());
  ASSERT_TRUE(db_->Begin());
  std::this_thread::sleep_for(2500ms);
  ASSERT_TRUE(db_->Commit());
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].rfind("dbx: a write transaction held the writer of \"acme\" for 2.5", 0), 0u) << lines_[0];
  EXPECT_NE(lines_[0].find("s — every other writer of that tenant waited (docs/CONCURRENCY.md)"), std::string::npos);
}

TEST_F(LoggedFile, FailingAfterCommitHookIsLoggedAndTheNextRuns) {
  int ran = 0;
  ASSERT_TRUE(db_->Begin());
  ASSERT_TRUE(db_->AfterCommit([&]() -> Result<void> { return std::unexpected(vesk::errorx::New("mail down")); }));
  ASSERT_TRUE(db_->AfterCommit([&]() -> Result<void> {
    ran++;
    // the turn is free again: a hook may write
    auto r = db_->Exec("CREATE TABLE IF NOT EXISTS h (x INT)");
    if (!r) return std::unexpected(r.error());
    return {};
  }));
  ASSERT_TRUE(db_->Commit());
  EXPECT_EQ(ran, 1);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "dbx: after the commit of db=acme: mail down");
  EXPECT_TRUE(*db_->HasTable("h"));
}

}  // namespace
}  // namespace pkg::dbx
