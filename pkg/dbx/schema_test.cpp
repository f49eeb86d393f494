#include <gtest/gtest.h>

#include "pkg/dbx/db.h"
#include "pkg/dbx/testutil_test.h"

namespace pkg::dbx {
namespace {

using testing::FileDB;
using testing::MemoryDB;

TEST_F(FileDB, EmulatedDatabasesByPrefix) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE acme_a (id INTEGER PRIMARY KEY, x INT)"));
  ASSERT_TRUE(db_->Exec("CREATE TABLE acme_b (id INTEGER PRIMARY KEY AUTOINCREMENT, a_id INT REFERENCES acme_a ON DELETE SET NULL)"));
  ASSERT_TRUE(db_->Exec("CREATE TABLE other_c (id INT)"));
  auto acme = db_->Open("acme");
  auto tables = acme->Tables();
  ASSERT_TRUE(tables);
  EXPECT_EQ(*tables, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(*acme->HasTable("a"));
  EXPECT_FALSE(*acme->HasTable("c"));
  EXPECT_TRUE(*acme->HasColumn("a", "x"));
  EXPECT_FALSE(*acme->HasColumn("a", "y"));
  EXPECT_EQ(acme->PhysicalTable("a"), "acme_a");
  auto cols = acme->Columns("acme.a");
  ASSERT_TRUE(cols) << cols.error().Text();
  EXPECT_EQ(cols->size(), 2u);
  EXPECT_EQ(acme->Columns("other.a").error().Text(), "invalid database other");
  auto fks = acme->ForeignKeys("b");
  ASSERT_TRUE(fks);
  ASSERT_EQ(fks->size(), 1u);
  EXPECT_EQ((*fks)[0].RefTable, "a");
  EXPECT_EQ((*fks)[0].RefColumn, "id");
  EXPECT_EQ((*fks)[0].Column, "a_id");
  EXPECT_EQ((*fks)[0].OnDelete, "set null");
  EXPECT_EQ((*fks)[0].Name, "");
  auto all = db_->Tables();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 3u);  // sqlite_sequence is left out
}

TEST_F(FileDB, ColumnsIndexesAndGenerated) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE p (id INTEGER PRIMARY KEY)"));
  ASSERT_TRUE(db_->Exec(
      "CREATE TABLE t (`a` INT NOT NULL, `b` DECIMAL(12,2), `c` INT GENERATED ALWAYS AS ((a + 1) * 2) VIRTUAL, "
      "d INT GENERATED ALWAYS AS (a) STORED, p_id INT REFERENCES p(id) ON DELETE RESTRICT)"));
  ASSERT_TRUE(db_->Exec("CREATE INDEX t_ab ON t (a, b)"));
  auto cols = db_->Columns("t");
  ASSERT_TRUE(cols) << cols.error().Text();
  ASSERT_EQ(cols->size(), 5u);
  EXPECT_EQ((*cols)[0].Name, "a");
  EXPECT_FALSE((*cols)[0].Nullable);
  EXPECT_EQ((*cols)[1].Type, "DECIMAL(12,2)");
  EXPECT_TRUE((*cols)[1].Nullable);
  EXPECT_TRUE((*cols)[2].IsGenerated);
  EXPECT_EQ((*cols)[2].Generated, "(a + 1) * 2");
  EXPECT_TRUE((*cols)[3].IsGenerated);
  EXPECT_EQ((*cols)[3].Generated, "");  // not in backquotes
  auto idx = db_->Indexes("t");
  ASSERT_TRUE(idx);
  ASSERT_EQ(idx->size(), 2u);
  EXPECT_EQ((*idx)[0].Name, "t_ab");
  EXPECT_EQ((*idx)[0].Column, "a");
  EXPECT_EQ((*idx)[1].Column, "b");
  EXPECT_FALSE((*idx)[0].Unique);
  auto fks = db_->ForeignKeys("t");
  ASSERT_TRUE(fks);
  EXPECT_EQ((*fks)[0].OnDelete, "");
  ASSERT_TRUE(db_->Exec("CREATE INDEX t_expr ON t (a + 1)"));
  EXPECT_FALSE(db_->Indexes("t"));  // an index column without a name
  auto create = db_->CreateTableSQL("p");
  ASSERT_TRUE(create);
  EXPECT_EQ(*create, "CREATE TABLE p (id INTEGER PRIMARY KEY)");
  EXPECT_EQ(db_->CreateTableSQL("nope").error().Text(), "no such table \"nope\"");
}

TEST_F(FileDB, SequenceCounter) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE plain (id INTEGER PRIMARY KEY)"));
  EXPECT_EQ(*db_->SQLiteSequence("plain"), 0);
  auto raise = db_->RaiseSQLiteSequence("plain", 5);
  ASSERT_FALSE(raise);
  EXPECT_EQ(raise.error().Text().rfind("read the id sequence of plain: ", 0), 0u) << raise.error().Text();
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT)"));
  EXPECT_EQ(*db_->SQLiteSequence("t"), 0);
  ASSERT_TRUE(db_->RaiseSQLiteSequence("t", 10));
  EXPECT_EQ(*db_->SQLiteSequence("t"), 10);
  ASSERT_TRUE(db_->RaiseSQLiteSequence("t", 3));
  EXPECT_EQ(*db_->SQLiteSequence("t"), 10);
  ASSERT_TRUE(db_->Exec("INSERT INTO t DEFAULT VALUES"));
  EXPECT_EQ(*db_->SQLiteSequence("t"), 11);
}

TEST_F(FileDB, MultiDBAndForeignKeySwitch) {
  auto empty = db_->Databases();
  ASSERT_TRUE(empty);
  EXPECT_EQ(*(*empty)->MarshalJSON(), R"({"columns":[{"name":"Database","type":"string"}],"rows":null})");
  EXPECT_FALSE(*db_->HasDatabase("acme"));
  ASSERT_TRUE(db_->InitMultiDB());
  ASSERT_TRUE(db_->Exec("INSERT INTO dbx_internal_schema VALUES ('acme')"));
  EXPECT_TRUE(*db_->HasDatabase("acme"));
  auto dbs = db_->Databases();
  ASSERT_TRUE(dbs) << dbs.error().Text();
  EXPECT_EQ(*(*dbs)->MarshalJSON(), R"({"columns":[{"name":"Database","type":"string"}],"rows":[["acme"]]})");
  ASSERT_TRUE(db_->SetForeignKeys(false));
  ASSERT_TRUE(db_->Begin());
  EXPECT_FALSE(db_->SetForeignKeys(true));
  ASSERT_TRUE(db_->Rollback());
}

TEST(Schema, DriverChecks) {
  auto db = MemoryDB();
  db->Driver = "oracle";
  EXPECT_EQ(db->HasTable("t").error().Text(), "invalid driver: oracle");
  EXPECT_EQ(db->Tables().error().Text(), "invalid driver: oracle");
  EXPECT_EQ(db->SQLiteSequence("t").error().Text(), "SQLiteSequence is SQLite-only, driver is oracle");
  EXPECT_TRUE(db->InitMultiDB());
  EXPECT_EQ(db->quoteIdent("a.b\"c"), "\"a\".\"b\"\"c\"");
  db->Driver = "mysql";
  EXPECT_EQ(db->quoteIdent("a.b`c"), "`a`.`b``c`");
  db->Database = "";
  EXPECT_EQ(db->Columns("t").error().Text(), "no database specified");
  EXPECT_EQ(db->CreateTableSQL("t").error().Text(), "no database specified");
  db->Driver = "sqlite3";
  ASSERT_TRUE(db->Close());
}

}  // namespace
}  // namespace pkg::dbx
