// INSERT, UPDATE, DELETE, CREATE, ALTER and the other statements.
#include <gtest/gtest.h>

#include "pkg/sqx/parser.h"
#include "pkg/sqx/testutil_test.h"

namespace pkg::sqx {
namespace {

using testing::Dump;
using testing::DumpList;

template <class T>
std::shared_ptr<T> parseAs(std::string_view src, ValueList args = {}) {
  auto q = Parse(src, args);
  EXPECT_TRUE(q.has_value()) << src << ": " << (q ? "" : q.error().Text());
  if (!q) return nullptr;
  auto t = As<T>(*q);
  EXPECT_TRUE(t) << src << " gave " << NodeTypeName((*q)->kind());
  return t;
}

std::string err(std::string_view src) {
  auto q = Parse(src);
  return q ? "OK" : q.error().Text();
}

TEST(Insert, Forms) {
  auto q = parseAs<InsertQuery>("INSERT INTO t VALUES (1, 2)");
  EXPECT_EQ(DumpList(q->Values), "1 2");
  EXPECT_TRUE(q->BatchValues.empty());
  EXPECT_EQ(q->Pos, (Position{0, 13, 1}));

  q = parseAs<InsertQuery>("INSERT INTO t VALUES (1), (2)");
  EXPECT_TRUE(q->Values.empty());
  EXPECT_EQ(q->BatchValues.size(), 2u);

  q = parseAs<InsertQuery>("insert ignore into db.t (a, t.b) values (?)", {5});
  EXPECT_TRUE(q->Ignore);
  EXPECT_EQ(q->Table->Database + "." + q->Table->Name, "db.t");
  ASSERT_EQ(q->Columns.size(), 2u);
  EXPECT_EQ(q->Columns[1]->FullName(), "t.b");
  EXPECT_EQ(DumpList(q->Values), "?=5");

  q = parseAs<InsertQuery>("INSERT INTO t (a) VALUES (1) ON DUPLICATE KEY UPDATE a = VALUES(a), b = NOT c");
  EXPECT_TRUE(q->DuplicateKeyUpdate);
  ASSERT_EQ(q->UpdateColumns.size(), 2u);
  EXPECT_EQ(Dump(q->UpdateColumns[0].Expr), "VALUES(a)");
  for (auto text : {"INSERT INTO t (a) VALUES (1) ON DUPLICATE KEY UPDATE", "INSERT INTO t (a) VALUES (1) ON DUPLICATE KEY UPDATE;"}) {
    q = parseAs<InsertQuery>(text);
    EXPECT_TRUE(q->DuplicateKeyUpdate);
    EXPECT_TRUE(q->UpdateColumns.empty());
  }
  q = parseAs<InsertQuery>("INSERT INTO t SELECT * FROM u");
  ASSERT_TRUE(q->Select);

  struct Case {
    std::string src, want;
  } cases[] = {
      {"INSERT INTO t (a) SELECT a FROM u ON DUPLICATE KEY UPDATE a = 1", "sql Parser: column 36: Unexpected 'ON' (ON)"},
      {"INSERT INTO t VALUES ()", "sql Parser: column 23: Expecting expression, got RPAREN"},
      {"INSERT INTO t WITH x", "sql Parser: column 18: Expecting VALUES got WITH (WITH)"},
      {"INSERT t VALUES (1)", "sql Parser: column 8: Expecting INTO got IDENT (t)"},
      {"INSERT INTO t VALUES (1) ON DUPLICATE UPDATE", "sql Parser: column 44: Expecting KEY, got UPDATE"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.src), c.want) << c.src;
}

TEST(Update, Forms) {
  auto q = parseAs<UpdateQuery>("UPDATE t");
  EXPECT_TRUE(q->Columns.empty());
  q = parseAs<UpdateQuery>("UPDATE t SET (a = 1, b = 2) WHERE id = 3");
  ASSERT_EQ(q->Columns.size(), 2u);
  EXPECT_EQ(Dump(q->WherePart->Expr), "(EQL id 3)");
  q = parseAs<UpdateQuery>("UPDATE t x JOIN u ON u.id = x.uid SET t.a = NOT b ORDER BY a LIMIT 1");
  EXPECT_EQ(q->Table->Alias, "x");
  EXPECT_EQ(q->Table->Joins.size(), 1u);
  EXPECT_EQ(q->Columns[0].Table + "." + q->Columns[0].Name, "t.a");
  EXPECT_EQ(Dump(q->Columns[0].Expr), "(NOT b)");
  EXPECT_EQ(q->OrderByPart.size(), 1u);
  ASSERT_TRUE(q->LimitPart);
  EXPECT_TRUE(parseAs<UpdateQuery>("UPDATE `order` SET a = 1"));

  struct Case {
    std::string src, want;
  } cases[] = {
      {"UPDATE t;", "sql Parser: column 9: Unexpected ;"},
      {"UPDATE ORDER SET a = 1", "sql Parser: column 12: Exepected ident, got ORDER"},
      {"UPDATE t SET (a = 1", "sql Parser: column 0: Expecting RPAREN got EOF ()"},
      {"UPDATE t SET a = b AND c", "sql Parser: column 22: Unexpected 'AND' (AND)"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.src), c.want) << c.src;
}

TEST(Delete, Forms) {
  auto q = parseAs<DeleteQuery>("DELETE FROM t");
  EXPECT_TRUE(q->Alias.empty());
  EXPECT_FALSE(q->WherePart);
  EXPECT_FALSE(q->LimitPart);
  q = parseAs<DeleteQuery>("DELETE a, b FROM a JOIN b ON a.id = b.aId WHERE a.x = 1 LIMIT 5");
  EXPECT_EQ(q->Alias, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(q->Table->Joins.size(), 1u);
  EXPECT_TRUE(q->LimitPart);
  EXPECT_EQ(err("DELETE FROM order"), "sql Parser: column 17: Exepected ident, got order");
  EXPECT_EQ(err("DELETE FROM t ORDER BY a"), "sql Parser: column 19: Unexpected 'ORDER' (ORDER)");
}

TEST(Create, ColumnDefinitions) {
  struct Case {
    std::string def;
    ColumnType type;
    std::string size, decimals, deflt, collation;
    bool nullable, isUnsigned, key, autoInc, generated;
  } cases[] = {
      {"id key not null", ColumnType::BIGINT, "", "", "", "", false, true, true, true, false},
      {"id key", ColumnType::BIGINT, "", "", "", "", false, true, true, true, false},
      {"a varchar(255)", ColumnType::VARCHAR, "255", "", "", "", false, false, false, false, false},
      {"price decimal(15,4) null default 0", ColumnType::DECIMAL, "15", "4", "0", "", true, false, false, false, false},
      {"name varchar(100) not null default '' collate BINARY", ColumnType::VARCHAR, "100", "", "''", "binary", false,
       false, false, false, false},
      {"m int as (CASE WHEN deleted = 0 THEN 0 ELSE NULL END) stored", ColumnType::INT, "", "", "", "", false, false,
       false, false, true},
      {"created datetime default CURRENT_TIMESTAMP", ColumnType::DATETIME, "", "", "CURRENT_TIMESTAMP", "", false,
       false, false, false, false},
      {"created datetime default now()", ColumnType::DATETIME, "", "", "now()", "", false, false, false, false, false},
      {"n int unsigned auto_increment primary key", ColumnType::INT, "", "", "", "", false, true, true, true, false},
      {"text TEXT null not null", ColumnType::TEXT, "", "", "", "", false, false, false, false, false},
      {"'my col' float default 1.5", ColumnType::FLOAT, "", "", "1.5", "", false, false, false, false, false},
      {"b bool default TRUE", ColumnType::BOOL, "", "", "TRUE", "", false, false, false, false, false},
      {"s mediumtext default 'it''s'", ColumnType::MEDIUMTEXT, "", "", "'it's'", "", false, false, false, false,
       false},
  };
  for (const auto& c : cases) {
    auto q = parseAs<CreateTableQuery>("CREATE TABLE t (" + c.def + ")");
    ASSERT_TRUE(q) << c.def;
    ASSERT_EQ(q->Columns.size(), 1u) << c.def;
    const auto& col = *q->Columns[0];
    EXPECT_EQ(col.Type, c.type) << c.def;
    EXPECT_EQ(col.Size, c.size) << c.def;
    EXPECT_EQ(col.Decimals, c.decimals) << c.def;
    EXPECT_EQ(col.Default, c.deflt) << c.def;
    EXPECT_EQ(col.Collation, c.collation) << c.def;
    EXPECT_EQ(col.Nullable, c.nullable) << c.def;
    EXPECT_EQ(col.Unsigned, c.isUnsigned) << c.def;
    EXPECT_EQ(col.Key, c.key) << c.def;
    EXPECT_EQ(col.AutoIncrement, c.autoInc) << c.def;
    EXPECT_EQ(col.Generated != nullptr, c.generated) << c.def;
  }
}

TEST(Create, Statements) {
  auto q = parseAs<CreateTableQuery>(
      "CREATE TABLE IF NOT EXISTS db.t (a int, b int, PRIMARY KEY (a), CONSTRAINT fk FOREIGN KEY (b) REFERENCES u(id) "
      "ON DELETE SET NULL, UNIQUE KEY u (a, b), INDEX (b), CONSTRAINT c UNIQUE (b),)");
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->IfNotExists);
  EXPECT_EQ(q->Database + "." + q->Name, "db.t");
  EXPECT_FALSE(q->Columns[0]->Key);
  ASSERT_EQ(q->Constraints.size(), 3u);
  auto& fk = std::get<ForeginKey>(q->Constraints[0]);
  EXPECT_EQ(fk.Column + ">" + fk.RefTable + "." + fk.RefColumn, "b>u.id");
  EXPECT_TRUE(fk.DeleteSetNull);
  EXPECT_EQ(std::get<Constraint>(q->Constraints[1]).Name, "u");
  EXPECT_EQ(std::get<Constraint>(q->Constraints[2]).Type, "UNIQUE");
  EXPECT_EQ(q->Indexes.size(), 1u);
  EXPECT_EQ(q->Pos, (Position{0, 6, 6}));

  auto only = parseAs<CreateTableQuery>("CREATE TABLE t (INDEX (a))");
  EXPECT_TRUE(only->Columns.empty());
  EXPECT_EQ(only->Indexes.size(), 1u);
  EXPECT_TRUE(parseAs<CreateTableQuery>("CREATE TABLE t (a int CONSTRAINT c UNIQUE (a))"));

  auto ix = parseAs<CreateIndexQuery>("create unique index i on db.t (a, b)");
  EXPECT_TRUE(ix->Unique);
  EXPECT_EQ(ix->Database + "." + ix->Table, "db.t");
  EXPECT_EQ(ix->Columns.size(), 2u);
  auto db = parseAs<CreateDatabaseQuery>("CREATE DATABASE IF NOT EXISTS x");
  EXPECT_TRUE(db->IfNotExists);
  EXPECT_EQ(db->Name, "x");

  struct Case {
    std::string src, want;
  } cases[] = {
      {"CREATE TABLE t (id key not null auto_increment)", "sql Parser: column 46: Unexpected auto_increment"},
      {"CREATE TABLE t (a int default null)", "sql Parser: column 34: Invalid default value type null"},
      {"CREATE TABLE t (a int default -1)", "sql Parser: column 31: Invalid default value type -"},
      {"CREATE TABLE t (a varchar(3) collate NOCASE)",
       "sql Parser: column 43: unsupported collation \"NOCASE\" \xE2\x80\x94 only \"binary\" is allowed"},
      {"CREATE TABLE t (n unsigned int)", "sql Parser: column 26: Invalid column type unsigned"},
      {"CREATE TABLE t (a double)", "sql Parser: column 24: Invalid column type double"},
      {"CREATE TABLE t (a int, PRIMARY KEY (a, b))", "sql Parser: column 38: Expecting RPAREN got COMMA (,)"},
      {"CREATE TABLE t (a int, INDEX idx (a))", "sql Parser: column 32: Expecting LPAREN got IDENT (idx)"},
      {"CREATE TABLE t (a int, unique key u (a))", "sql Parser: column 35: Unexpected u"},
      {"CREATE TABLE t (a int, CONSTRAINT f FOREIGN KEY (a) REFERENCES u(id) ON UPDATE CASCADE)",
       "sql Parser: column 78: Expecting DELETE, got UPDATE"},
      {"CREATE TABLE t (a int, CONSTRAINT f FOREIGN KEY (a) REFERENCES u(id) ON DELETE RESTRICT)",
       "sql Parser: column 87: Unexpected IDENT"},
      {"CREATE VIEW v", "sql Parser: column 6: Unexpected VIEW"},
      {"CREATE SELECT", "sql Parser: column 6: Unexpected SELECT"},
      {"CREATE TABLE t (a int) ENGINE=InnoDB", "sql Parser: column 29: Unexpected 'ENGINE' (IDENT)"},
      {"CREATE TABLE t (a int,)", "sql Parser: column 23: Invalid column name, got RPAREN"},
      {"CREATE TABLE t ()", "sql Parser: column 17: Invalid column name, got RPAREN"},
      {"CREATE TABLE t (a int, INDEX (a), PRIMARY KEY (a))", "sql Parser: column 41: Expecting RPAREN got PRIMARY (PRIMARY)"},
      {"CREATE TABLE t (a int, UNIQUE (a))", "sql Parser: column 31: Expecting KEY, got ("},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.src), c.want) << c.src;
}

TEST(Alter, Forms) {
  auto add1 = parseAs<AddColumnQuery>("alter table t add column x int not null default 0");
  auto add2 = parseAs<AddColumnQuery>("ALTER TABLE t ADD x INT NOT NULL DEFAULT 0");
  EXPECT_EQ(add1->Column->Name, add2->Column->Name);
  EXPECT_EQ(add1->Column->Default, "0");
  EXPECT_EQ(add2->Table, "t");

  auto ix = parseAs<AddIndexQuery>("ALTER TABLE t ADD INDEX (a, b)");
  EXPECT_EQ(ix->Name, "");
  EXPECT_EQ(ix->Columns.size(), 2u);
  ix = parseAs<AddIndexQuery>("ALTER TABLE t ADD UNIQUE KEY u (a)");
  EXPECT_TRUE(ix->Unique);
  EXPECT_EQ(ix->Name, "u");
  auto uc = parseAs<AddConstraintQuery>("ALTER TABLE t ADD UNIQUE (a)");
  EXPECT_EQ(uc->Type + "|" + uc->Name, "UNIQUE|");
  uc = parseAs<AddConstraintQuery>("ALTER TABLE db.t ADD PRIMARY KEY (a)");
  EXPECT_EQ(uc->Type + "|" + uc->Name + "|" + uc->Database, "PRIMARY|PRIMARY|db");
  EXPECT_EQ(uc->Columns.size(), 1u);
  uc = parseAs<AddConstraintQuery>("ALTER TABLE t ADD CONSTRAINT c UNIQUE (a, b)");
  EXPECT_EQ(uc->Name, "c");

  auto fk = parseAs<AddFKQuery>(
      "ALTER TABLE t ADD CONSTRAINT fk FOREIGN KEY (a) REFERENCES db.b (id) ON DELETE CASCADE ON UPDATE SET NULL");
  EXPECT_EQ(fk->RefDatabase + "." + fk->RefTable + "." + fk->RefColumn, "db.b.id");
  EXPECT_TRUE(fk->DeleteCascade);
  EXPECT_TRUE(fk->UpdateSetNull);
  EXPECT_FALSE(fk->UpdateCascade);
  EXPECT_EQ(fk->Type, "FOREIGN_KEY");

  auto drop = parseAs<AlterDropQuery>("ALTER TABLE t DROP FOREIGN KEY fk_a");
  EXPECT_EQ(drop->Type + "|" + drop->Item, "FOREIGN KEY|fk_a");
  drop = parseAs<AlterDropQuery>("ALTER TABLE t DROP INDEX IF EXISTS i");
  EXPECT_TRUE(drop->IfExists);
  EXPECT_EQ(drop->Type, "INDEX");
  drop = parseAs<AlterDropQuery>("ALTER TABLE t DROP PRIMARY KEY");
  EXPECT_EQ(drop->Type + "|" + drop->Item, "PRIMARY KEY|PRIMARY");

  auto ch = parseAs<ChangeColumnQuery>("ALTER TABLE t CHANGE COLUMN a b varchar(20) null AFTER c");
  EXPECT_EQ(ch->Name + ">" + ch->Column->Name + "|" + ch->After, "a>b|c");
  EXPECT_TRUE(ch->Column->Nullable);
  auto mod = parseAs<ModifyColumnQuery>("ALTER TABLE t MODIFY a int FIRST");
  EXPECT_TRUE(mod->First);
  auto rn = parseAs<RenameColumnQuery>("ALTER TABLE t RENAME COLUMN a TO b");
  EXPECT_EQ(rn->OldName + ">" + rn->NewName, "a>b");
  auto cv = parseAs<ConvertCharsetQuery>("ALTER TABLE t CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_bin");
  EXPECT_EQ(cv->Charset + "|" + cv->Collation, "utf8mb4|utf8mb4_bin");
  auto ai = parseAs<AlterAutoIncrementQuery>("ALTER TABLE t AUTO_INCREMENT = 1000");
  EXPECT_EQ(ai->Value, 1000);
  EXPECT_EQ(ai->Pos, (Position{0, 5, 5}));

  struct Case {
    std::string src, want;
  } cases[] = {
      {"ALTER TABLE t ADD CONSTRAINT fk FOREIGN KEY (a) REFERENCES b (id) ON DELETE RESTRICT",
       "sql Parser: column 84: Unexpected IDENT"},
      {"ALTER TABLE t ADD CONSTRAINT fk FOREIGN KEY (a) REFERENCES b (id) ON INSERT CASCADE",
       "sql Parser: column 75: exepcted update or delete, got INSERT"},
      {"ALTER TABLE t ADD CONSTRAINT c PRIMARY KEY (a)", "sql Parser: column 38: Expecting IDENT got PRIMARY (PRIMARY)"},
      {"ALTER TABLE t ADD CONSTRAINT c CHECK (a)", "sql Parser: column 36: Unexpected CHECK"},
      {"ALTER TABLE t DROP a", "sql Parser: column 20: Unexpected a"},
      {"ALTER TABLE t DROP FOREIGN fk", "sql Parser: column 29: Expecting key, got fk"},
      {"ALTER TABLE t RENAME TO u", "sql Parser: column 20: Expected COLUMN after RENAME"},
      {"ALTER TABLE t RENAME a TO b", "sql Parser: column 20: Expected COLUMN after RENAME"},
      {"ALTER TABLE t CONVERT CHARACTER SET x", "sql Parser: column 31: Expected TO after CONVERT"},
      {"ALTER TABLE t CONVERT TO CHARSET x", "sql Parser: column 32: Expected CHARACTER after TO"},
      {"ALTER TABLE t AUTO_INCREMENT 1000", "sql Parser: column 33: Expecting EQL got INT (1000)"},
      {"ALTER TABLE t AUTO_INCREMENT = 99999999999999999999",
       "sql Parser: strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"ALTER TABLE t ENGINE = InnoDB", "sql Parser: column 5: Invalid alter type ENGINE"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.src), c.want) << c.src;
}

TEST(Other, Statements) {
  auto dt = parseAs<DropTableQuery>("DROP TABLE IF EXISTS db.t");
  EXPECT_TRUE(dt->IfExists);
  EXPECT_EQ(dt->Database + "." + dt->Table, "db.t");
  auto dd = parseAs<DropDatabaseQuery>("DROP DATABASE IF EXISTS x");
  EXPECT_TRUE(dd->IfExists);
  EXPECT_EQ(dd->Database, "x");
  EXPECT_EQ(parseAs<DropIndexQuery>("DROP INDEX i ON t")->Table, "t");
  EXPECT_EQ(parseAs<DropIndexQuery>("DROP INDEX i")->Table, "");
  for (auto text : {"RENAME TABLE a TO b", "rename table a to b"}) {
    auto r = parseAs<RenameTableQuery>(text);
    EXPECT_EQ(r->FromName + ">" + r->ToName, "a>b");
  }
  for (auto text : {"TRUNCATE t", "TRUNCATE TABLE t"}) EXPECT_EQ(parseAs<TruncateQuery>(text)->Table, "t");
  auto sh = parseAs<ShowQuery>("SHOW TABLES");
  EXPECT_EQ(sh->Type + "|" + sh->Database, "TABLES|");
  EXPECT_EQ(parseAs<ShowQuery>("show tables from x")->Database, "x");
  EXPECT_EQ(parseAs<ShowQuery>("SHOW FULL PROCESSLIST")->Type, "full processlist");
  sh = parseAs<ShowQuery>("SHOW INDEX FROM db.t");
  EXPECT_EQ(sh->Database + "." + sh->Table, "db.t");
  auto set = parseAs<SetQuery>("SET x = 1 + 2");
  EXPECT_EQ(set->Variable + " " + Dump(set->Value), "x (ADD 1 2)");
  EXPECT_EQ(parseAs<SetQuery>("SET @v = 1")->Variable, "@v");

  struct Case {
    std::string src, want;
  } cases[] = {
      {"DROP TABLE a, b", "sql Parser: column 13: Unexpected ',' (COMMA)"},
      {"DROP VIEW v", "sql Parser: column 4: Unexpected IDENT"},
      {"SHOW STATUS", "sql Parser: column 11: Unexpected STATUS"},
      {"SHOW CREATE TABLE t", "sql Parser: column 11: Unexpected CREATE (CREATE)"},
      {"SHOW FULL TABLES", "sql Parser: column 16: Expected 'processlist' after 'full', got TABLES"},
      {"SET x = a = b", "sql Parser: column 11: Unexpected '=' (EQL)"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.src), c.want) << c.src;
}

}  // namespace
}  // namespace pkg::sqx
