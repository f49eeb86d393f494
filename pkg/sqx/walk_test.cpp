#include "pkg/sqx/walk.h"

#include <gtest/gtest.h>

#include "pkg/sqx/parser.h"
#include "pkg/sqx/testutil_test.h"

namespace pkg::sqx {
namespace {

QueryPtr parse(std::string_view src) {
  auto q = Parse(src);
  EXPECT_TRUE(q.has_value()) << src << ": " << (q ? "" : q.error().Text());
  return q ? *q : nullptr;
}

std::string tables(std::string_view src) {
  auto r = StatementTables(parse(src));
  if (!r) return "ERR " + r.error().Text();
  std::string out;
  for (const auto& n : *r) out += (out.empty() ? "" : " ") + n;
  return out;
}

TEST(Walk, StatementTables) {
  struct Case {
    std::string src, want;
  } cases[] = {
      {"SELECT * FROM t JOIN t x ON x.id = t.pid", "t"},
      {"SELECT * FROM t WHERE a IN (SELECT a FROM t) AND EXISTS (SELECT 1 FROM u)", "t u"},
      {"SELECT * FROM db2.t AS x", "db2.t"},
      {"SELECT * FROM t, db.t", "t db.t"},
      {"SELECT * FROM (SELECT * FROM a) s LEFT JOIN (SELECT * FROM b) y ON 1 = 1", "a b"},
      {"INSERT INTO d.t (a) SELECT a FROM u", "d.t u"},
      {"UPDATE t JOIN u ON u.id = t.uid SET a = (SELECT MAX(b) FROM v)", "t u v"},
      {"DELETE FROM t WHERE id IN (SELECT id FROM w)", "t w"},
      {"SELECT 1 UNION SELECT a FROM z", "z"},
      {"SELECT GROUP_CONCAT(a SEPARATOR ',') FROM t GROUP BY b HAVING COUNT(*) > 1 ORDER BY c", "t"},
      {"WITH r AS (SELECT 1) SELECT * FROM r",
       "ERR table analysis: common table expressions (WITH) are not supported"},
      {"SELECT * FROM t WHERE EXISTS (SELECT 1 UNION WITH r AS (SELECT 1) SELECT * FROM r)",
       "ERR table analysis: common table expressions (WITH) are not supported"},
      {"CREATE TABLE t (a int)", "ERR table analysis: unsupported statement *sqx.CreateTableQuery"},
  };
  for (const auto& c : cases) EXPECT_EQ(tables(c.src), c.want) << c.src;
}

TEST(Walk, GetQueries) {
  auto names = [](std::string_view src) {
    auto r = GetQueries(parse(src));
    if (!r) return "ERR " + r.error().Text();
    std::string out;
    for (const auto& q : *r) out += std::string(out.empty() ? "" : " ") + std::string(NodeTypeName(q->kind()).substr(5));
    return out;
  };
  EXPECT_EQ(names("SELECT 1"), "");
  EXPECT_EQ(names("INSERT INTO t SELECT * FROM u"), "InsertQuery SelectQuery");
  EXPECT_EQ(names("WITH r AS (SELECT * FROM a) SELECT * FROM r WHERE x IN (SELECT y FROM b)"),
            "SelectQuery SelectQuery SelectQuery");
  EXPECT_EQ(names("CREATE TABLE t (a int)"), "ERR cannot list the queries: unsupported statement *sqx.CreateTableQuery");

  auto q = parse("SELECT * FROM t WHERE a IN (SELECT b FROM u)");
  auto list = GetQueries(q);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], q);
}

TEST(Walk, ColumnRefs) {
  auto refs = [](std::string_view src) {
    auto e = ParseWhere(src);
    EXPECT_TRUE(e) << src;
    auto r = ColumnRefs(*e);
    if (!r) return "ERR " + r.error().Text();
    std::string out;
    for (const auto& c : *r) out += (out.empty() ? "" : " ") + c->FullName();
    return out;
  };
  EXPECT_EQ(refs("a + a"), "a a");
  EXPECT_EQ(refs("f(t.x, -y) BETWEEN z AND 3 OR CASE WHEN p THEN q ELSE r END IN (s)"), "t.x y z p q r s");
  EXPECT_EQ(refs("1"), "");
  EXPECT_EQ(refs("CAST(a AS TEXT)"), "ERR column analysis: unsupported expression *sqx.CastExpr");
  EXPECT_EQ(refs("COUNT(a)"), "ERR column analysis: unsupported expression *sqx.CountExpr");

  // The listed nodes are the tree's own.
  auto e = ParseWhere("a = 1");
  auto r = ColumnRefs(*e);
  (*r)[0]->Table = "t";
  EXPECT_EQ(testing::Dump(*e), "(EQL t.a 1)");
}

TEST(Walk, HasFilterColumn) {
  auto has = [](std::string_view src) {
    auto r = HasFilterColumn(parse(src), "deleted");
    if (!r) return std::string("ERR ") + r.error().Text();
    return std::string(*r ? "yes" : "no");
  };
  struct Case {
    std::string src, want;
  } cases[] = {
      {"SELECT * FROM t WHERE deleted = 0 AND x = 1", "yes"},
      {"SELECT * FROM t WHERE x = 1 OR deleted = 1", "yes"},
      {"SELECT * FROM t WHERE (deleted IS NULL)", "yes"},
      {"SELECT * FROM t a WHERE t.deleted = 0", "yes"},
      {"SELECT * FROM t a WHERE a.deleted = 0", "yes"},
      {"SELECT * FROM t WHERE 0 = deleted", "no"},
      {"SELECT * FROM t WHERE NOT deleted", "no"},
      {"SELECT * FROM t WHERE b.deleted = 0", "no"},
      {"SELECT * FROM t WHERE COALESCE(deleted, 0) = 0", "no"},
      {"SELECT * FROM t GROUP BY a HAVING deleted = 0", "yes"},
      {"SELECT * FROM (SELECT 1) s, t WHERE deleted = 0", "yes"},
      {"SELECT * FROM (SELECT 1) s WHERE deleted = 0", "no"},
      {"UPDATE t SET a = 1 WHERE deleted = 0", "yes"},
      {"DELETE FROM t", "no"},
      {"INSERT INTO t VALUES (1)", "ERR cannot inspect the filter of a *sqx.InsertQuery statement"},
  };
  for (const auto& c : cases) EXPECT_EQ(has(c.src), c.want) << c.src;
}

TEST(Walk, NamesQualifiedColumnAndJoins) {
  auto q = As<SelectQuery>(parse("SELECT * FROM t JOIN u ON u.id = t.uid CROSS JOIN v JOIN w ON a.deleted = 0 WHERE deleted = 0"));
  EXPECT_TRUE(q->NamesQualifiedColumn("a", "deleted"));
  EXPECT_TRUE(q->NamesQualifiedColumn("", "deleted"));
  EXPECT_FALSE(q->NamesQualifiedColumn("b", "deleted"));

  q = As<SelectQuery>(parse("SELECT * FROM a JOIN b x ON a.id = x.aid AND x.deleted = 0 JOIN c ON c.id = a.cid"));
  auto j = q->FindJoinByTable("b");
  ASSERT_TRUE(j);
  EXPECT_EQ(j->JoinIndex, 0);
  EXPECT_EQ(q->FindJoinByTable("x")->JoinIndex, 0);
  EXPECT_EQ(q->FindJoinByTable("c")->JoinIndex, 1);
  EXPECT_FALSE(q->FindJoinByTable("a"));
  EXPECT_EQ(j->GetTableName() + "|" + j->GetTableAlias() + "|" + j->GetTableIdentifier(), "b|x|x");
  EXPECT_TRUE(j->IsTable());
  EXPECT_TRUE(j->HasFilterColumn("deleted"));
  EXPECT_FALSE(q->FindJoinByTable("c")->HasFilterColumn("deleted"));
  EXPECT_EQ(q->GetJoins().size(), 2u);

  auto& join = *j->Join;
  EXPECT_TRUE(join.HasCondition("a.id = x.aid"));
  EXPECT_TRUE(join.HasCondition("x.deleted"));
  EXPECT_TRUE(join.HasCondition("(x.deleted = 0)"));
  EXPECT_FALSE(join.HasCondition("x.deleted = 1"));
  EXPECT_FALSE(join.HasCondition("'unterminated"));
}

TEST(Walk, JoinAnd) {
  auto q = As<SelectQuery>(parse("SELECT * FROM a JOIN b ON c OR d CROSS JOIN e"));
  auto joins = q->GetJoins();
  auto& j = *joins[0].Join;
  EXPECT_EQ(j.And("x = 1 AND y = 2").Text(), "column 9: unexpected \"AND\" after expression");
  ASSERT_FALSE(j.And("x = 1"));
  EXPECT_EQ(testing::Dump(j.On), "(AND [(OR c d)] (EQL x 1))");
  EXPECT_EQ(j.And("'x").Text(), "column 0: lexer: unterminated string");

  ASSERT_EQ(joins.size(), 2u);
  auto& cross = *joins[1].Join;
  ASSERT_FALSE(cross.On);
  ASSERT_FALSE(cross.And("e.id = b.eid"));
  EXPECT_EQ(testing::Dump(cross.On), "(EQL e.id b.eid)");
}

TEST(Walk, ExprEqual) {
  auto eq = [](std::string_view a, std::string_view b) {
    auto args = [](std::string_view s) { return s.find('?') == s.npos ? ValueList{} : ValueList{1}; };
    auto x = ParseWhere(a, args(a));
    auto y = ParseWhere(b, args(b));
    EXPECT_TRUE(x && y) << a << " / " << b;
    return ExprEqual(*x, *y);
  };
  EXPECT_TRUE(eq("(a = 1)", "a = 1"));
  EXPECT_FALSE(eq("f(X)", "F(x)"));
  EXPECT_TRUE(eq("F(x)", "f(x)"));
  EXPECT_TRUE(eq("a IS NULL", "a IS null"));
  EXPECT_TRUE(eq("a = '1'", "a = 1"));
  EXPECT_FALSE(eq("a = ?", "a = ?"));
  EXPECT_TRUE(eq("CASE WHEN a THEN 1 ELSE 2 END", "CASE WHEN (a) THEN 1 ELSE 2 END"));
  EXPECT_FALSE(eq("CASE WHEN a THEN 1 END", "CASE WHEN a THEN 1 ELSE 2 END"));
  EXPECT_FALSE(eq("-a", "+a"));
  EXPECT_FALSE(eq("a IN (1)", "a IN (1)"));
  EXPECT_TRUE(ExprEqual(nullptr, nullptr));
}

TEST(Walk, DeepTreesDoNotOverflow) {
  std::string chain = "a = 1";
  for (int i = 0; i < 9000; i++) chain += " AND a = 1";
  auto e = ParseWhere(chain);
  ASSERT_TRUE(e);
  auto refs = ColumnRefs(*e);
  ASSERT_TRUE(refs);
  EXPECT_EQ(refs->size(), 9001u);
  EXPECT_TRUE(ExprEqual(*e, *e));
  auto q = Select("SELECT * FROM t WHERE " + chain);
  ASSERT_TRUE(q);
  EXPECT_TRUE(*HasFilterColumn(*q, "a"));
  EXPECT_TRUE(StatementTables(*q));

  // A hand-made tree deeper than any parse fails instead of crashing.
  ExprPtr deep = std::make_shared<ColumnNameExpr>();
  for (int i = 0; i < 5000; i++) {
    auto u = std::make_shared<UnaryExpr>();
    u->Operator = Type::NOT;
    u->Operand = std::move(deep);
    deep = std::move(u);
  }
  auto sel = std::make_shared<SelectQuery>();
  sel->AndExpr(deep);
  auto t = StatementTables(sel);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Text(), "table analysis: expression nested too deeply");
  EXPECT_FALSE(ColumnRefs(deep));
}

}  // namespace
}  // namespace pkg::sqx
