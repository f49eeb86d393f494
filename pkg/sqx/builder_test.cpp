#include <gtest/gtest.h>

#include "pkg/sqx/parser.h"
#include "pkg/sqx/testutil_test.h"
#include "pkg/sqx/walk.h"

namespace pkg::sqx {
namespace {

using testing::Dump;
using testing::DumpList;

SelectQueryPtr sel(std::string_view src) {
  auto q = Select(src);
  EXPECT_TRUE(q.has_value()) << src;
  return q ? *q : nullptr;
}

template <class T>
std::shared_ptr<T> stmt(std::string_view src) {
  auto q = Parse(src);
  EXPECT_TRUE(q.has_value()) << src;
  return q ? As<T>(*q) : nullptr;
}

std::string where(const WherePartPtr& w) { return w ? Dump(w->Expr) : "nil"; }
std::string errText(const Query& q) { return q.Err() ? q.Err().Text() : "ok"; }

TEST(Builder, ConditionsMerge) {
  auto q = sel("SELECT * FROM t WHERE a = 1 OR b = 2");
  q->And("c = 3");
  EXPECT_EQ(where(q->WherePart), "(AND [(OR (EQL a 1) (EQL b 2))] (EQL c 3))");
  EXPECT_EQ(q->WherePart->Pos, (Position{0, 21, 5}));

  q = sel("SELECT * FROM t");
  q->And("a = 1 OR b = 2");
  EXPECT_EQ(where(q->WherePart), "(OR (EQL a 1) (EQL b 2))");
  q->Where("c = ?", {5});
  EXPECT_EQ(where(q->WherePart), "(AND [(OR (EQL a 1) (EQL b 2))] (EQL c ?=5))");

  q = sel("SELECT * FROM t WHERE a AND b");
  q->Or("c");
  EXPECT_EQ(where(q->WherePart), "(OR (AND a b) c)");
  q->Or("a = 1 OR b = 2");
  EXPECT_EQ(errText(*q), "unexpected OR after the condition");

  q = sel("SELECT * FROM t");
  q->Or("(a = 1 OR b = 2)");
  EXPECT_EQ(errText(*q), "ok");

  q = sel("SELECT * FROM t");
  q->And("x = 1 ORDER BY a GROUP BY b HAVING COUNT(*) > 1");
  EXPECT_EQ(errText(*q), "ok");
  EXPECT_EQ(where(q->WherePart), "(EQL x 1)");
  EXPECT_EQ(q->OrderByPart.size(), 1u);
  EXPECT_EQ(DumpList(q->GroupByPart), "b");
  EXPECT_EQ(where(q->HavingPart), "(GTR COUNT(*) 1)");

  q = sel("SELECT * FROM t");
  q->And("x = 1 GROUP BY b ORDER BY a");
  EXPECT_EQ(errText(*q), "unexpected ORDER after the condition");
  EXPECT_EQ(where(q->WherePart), "(EQL x 1)");  // merged before the failure

  q = sel("SELECT * FROM t");
  q->And("x = ?", {1, 2});
  EXPECT_EQ(errText(*q), "too many params: [2]");
  q = sel("SELECT * FROM t");
  q->And("x = ? HAVING c > ?", {1, 2});
  EXPECT_EQ(errText(*q), "too many params: [2]");
  q = sel("SELECT * FROM t");
  q->And("x = 1 -- note");
  EXPECT_EQ(errText(*q), "unexpected -- note after the condition");

  auto u = stmt<UpdateQuery>("UPDATE t SET a = 1 WHERE x = 2");
  u->And("id = 5 LIMIT 1");
  EXPECT_EQ(errText(*u), "unexpected LIMIT after the condition");
  EXPECT_EQ(where(u->WherePart), "(EQL x 2)");

  auto d = stmt<DeleteQuery>("DELETE FROM t");
  d->Or("a = 1").And("b = ?", {2});
  EXPECT_EQ(where(d->WherePart), "(AND (EQL a 1) (EQL b ?=2))");
}

TEST(Builder, StickyError) {
  auto q = sel("SELECT a FROM t");
  q->AddColumns("b c");
  EXPECT_EQ(errText(*q), "column 3: ParseColumns: Unexpected IDENT 'c' at column 3");
  q->And("x = 1");
  EXPECT_EQ(where(q->WherePart), "nil");
  EXPECT_EQ(errText(*q), "column 3: ParseColumns: Unexpected IDENT 'c' at column 3");
  auto other = sel("SELECT * FROM u WHERE y = 2");
  other->Columns.clear();
  q->AndQuery(other);
  EXPECT_EQ(where(q->WherePart), "[(EQL y 2)]");
  q->Limit(5);
  EXPECT_EQ(Dump(q->LimitPart->RowCount), "5");

  auto u = stmt<UpdateQuery>("UPDATE t SET a = 1");
  u->AddColumns("b = 1 WHERE id = 5");
  EXPECT_EQ(errText(*u), "unexpected \"WHERE\" after the assignments");
  EXPECT_EQ(u->Columns.size(), 1u);
}

TEST(Builder, ColumnsFromAndJoins) {
  auto q = std::make_shared<SelectQuery>();
  q->AddColumns("DISTINCT a, t.*, COUNT(*) AS n, ?", {7});
  EXPECT_TRUE(q->Distinct);
  EXPECT_EQ(DumpList(q->Columns), "a t.* COUNT(*) AS n ?=7");
  q->SetColumns("x");
  EXPECT_EQ(DumpList(q->Columns), "x");

  q->Join("u ON u.id = t.uid");
  EXPECT_EQ(errText(*q), "can't add a join to this query (empty FROM)");

  q = sel("SELECT * FROM u");
  q->Join("t ON t.id = u.tid").Join("LEFT JOIN t ON t.id = u.tid").Join("INNER JOIN t ON t.id = u.tid");
  auto joins = As<Table>(q->From[0])->Joins;
  ASSERT_EQ(joins.size(), 3u);
  EXPECT_EQ(joins[0]->Type, Type::JOIN);
  EXPECT_EQ(joins[1]->Type, Type::LEFT);
  EXPECT_EQ(joins[2]->Type, Type::INNER);

  q = sel("SELECT * FROM (SELECT 1)");
  q->Join("t ON 1 = 1");
  EXPECT_EQ(errText(*q), "can't add a join to this query. From must be a table");

  q = sel("SELECT * FROM u");
  q->SetFrom("FROM a WHERE x = 1");
  EXPECT_EQ(errText(*q), "unexpected WHERE after the FROM clause");
  q = sel("SELECT * FROM u");
  q->SetFrom("a");
  EXPECT_EQ(errText(*q), "column 1: Expecting FROM got IDENT (a)");
  q = sel("SELECT * FROM u");
  q->SetFrom("FROM a x JOIN b ON b.id = x.bid, c");
  EXPECT_EQ(q->From.size(), 2u);

  q = sel("SELECT * FROM u");
  q->GroupBy("a, b").OrderBy("a DESC, b");
  EXPECT_EQ(DumpList(q->GroupByPart), "a b");
  EXPECT_EQ(q->OrderByPart.size(), 2u);
  q->OrderBy("a DESC, b LIMIT 5");
  EXPECT_EQ(errText(*q), "unexpected \"LIMIT\" in ORDER BY \"a DESC, b LIMIT 5\"");

  q = sel("SELECT * FROM u");
  q->Having("a > ? OR b", {1}).Having("c");
  EXPECT_EQ(where(q->HavingPart), "(AND [(OR (GTR a ?=1) b)] c)");

  q->Limit(10);
  q->Limit(0);
  EXPECT_FALSE(q->LimitPart);
  q->LimitOffset(20, 10);
  EXPECT_EQ(Dump(q->LimitPart->Offset) + " " + Dump(q->LimitPart->RowCount), "20 10");

  auto u = stmt<UpdateQuery>("UPDATE t SET a = 1");
  u->Join("u ON u.id = t.uid");
  EXPECT_EQ(u->Table->Joins.size(), 1u);
  u->Join("v ON 1 = 1 WHERE x");
  EXPECT_EQ(errText(*u), "unexpected \"WHERE\" after the joins");
  EXPECT_EQ(u->Table->Joins.size(), 1u);

  u = stmt<UpdateQuery>("UPDATE t SET a = 1");
  u->SetColumns("b = ?, t.c = NOT d", {3});
  ASSERT_EQ(u->Columns.size(), 2u);
  EXPECT_EQ(Dump(u->Columns[0].Expr), "?=3");
  u->AddColumns("a = 1 WHERE id = 5");
  EXPECT_EQ(u->Columns.size(), 2u);
}

TEST(Builder, QueryFilters) {
  auto q = sel("SELECT * FROM t");
  auto sub = sel("SELECT id FROM u WHERE x = 1");
  q->AndQuery(sub);
  EXPECT_EQ(where(q->WherePart), "[SELECT]");
  auto onlyWhere = std::make_shared<SelectQuery>();
  onlyWhere->And("y = 2");
  q->OrQuery(onlyWhere);
  EXPECT_EQ(where(q->WherePart), "(OR [SELECT] [(EQL y 2)])");

  q = sel("SELECT * FROM t");
  q->AndQuery(std::make_shared<SelectQuery>());
  EXPECT_EQ(errText(*q), "query filter has no WHERE and no columns");

  q = sel("SELECT * FROM t");
  auto bad = std::make_shared<SelectQuery>();
  bad->AddColumns("a b");
  q->AndQuery(bad);
  EXPECT_EQ(errText(*q), "column 3: ParseColumns: Unexpected IDENT 'b' at column 3");
  q->AndQuery(nullptr);
}

TEST(Builder, SelectRows) {
  auto u = stmt<UpdateQuery>("UPDATE t SET a = 1 WHERE id = 5 ORDER BY id LIMIT 3");
  auto s = u->SelectRows("DISTINCT id, a");
  EXPECT_EQ(errText(*s), "ok");
  EXPECT_TRUE(s->Distinct);
  EXPECT_EQ(DumpList(s->Columns), "id a");
  EXPECT_EQ(where(s->WherePart), "(EQL id 5)");
  EXPECT_EQ(s->From[0], u->Table);
  // Edits of the SELECT never reach the UPDATE.
  s->And("b = 2");
  auto refs = s->WherePart->Expr;
  EXPECT_EQ(where(u->WherePart), "(EQL id 5)");
  As<ColumnNameExpr>(As<BinaryExpr>(As<BinaryExpr>(s->WherePart->Expr)->Left)->Left)->Table = "x";
  EXPECT_EQ(where(u->WherePart), "(EQL id 5)");
  s->Limit(0);
  EXPECT_TRUE(u->LimitPart);

  s = u->SelectRows("a b");
  EXPECT_EQ(errText(*s), "column 3: ParseColumns: Unexpected IDENT 'b' at column 3");
  EXPECT_TRUE(s->From.empty());

  u->AddColumns("x y");
  s = u->SelectRows("a");
  EXPECT_EQ(errText(*s), errText(*u));
}

TEST(Builder, Fluent) {
  EXPECT_EQ(errText(*NewInsert("")), "empty table name");
  EXPECT_EQ(errText(*NewDelete("a-b")), "invalid identifier a-b");
  EXPECT_EQ(NewDelete("a-b")->Table->Name, "a-b");
  EXPECT_EQ(errText(*NewUpdate("t")), "ok");

  auto q = std::make_shared<SelectQuery>();
  q->FromTable("t", "x").LeftJoin("u", "", "u.id = x.uid");
  q->FromTable("v");
  ASSERT_EQ(q->From.size(), 1u);
  EXPECT_TRUE(As<Table>(q->From[0])->Joins.empty());

  q = std::make_shared<SelectQuery>();
  q->FromSubquery(sel("SELECT 1"), "");
  EXPECT_EQ(errText(*q), "a derived table needs an alias");
  EXPECT_TRUE(q->From.empty());

  q = std::make_shared<SelectQuery>();
  q->LeftJoin("u", "", "1 = 1");
  EXPECT_EQ(errText(*q), "can't add a join to this query (empty FROM)");
  q = std::make_shared<SelectQuery>();
  q->LeftJoinQuery(sel("SELECT 1"), "s", "1 = 1");
  EXPECT_EQ(errText(*q), "cannot join an empty FROM");

  q = std::make_shared<SelectQuery>();
  q->FromSubquery(sel("SELECT 1"), "s").LeftJoin("u", "uu", "uu.id = s.id AND uu.k = ?", {4});
  auto fe = As<FromExpr>(q->From[0]);
  ASSERT_TRUE(fe);
  ASSERT_EQ(fe->Joins.size(), 1u);
  EXPECT_EQ(fe->Joins[0]->Alias, "uu");
  EXPECT_EQ(Dump(fe->Joins[0]->On), "(AND (EQL uu.id s.id) (EQL uu.k ?=4))");
  q->InnerJoin("w", "", "w.id = s.id");
  EXPECT_EQ(fe->Joins[1]->Type, Type::JOIN);
  q->LeftJoin("z", "bad alias", "1 = 1");
  EXPECT_EQ(errText(*q), "invalid identifier bad alias");

  q = sel("SELECT * FROM t WHERE a OR b");
  q->AndExpr(nullptr);
  EXPECT_EQ(where(q->WherePart), "(OR a b)");
  q->AndExpr(*ParseWhere("c"));
  EXPECT_EQ(where(q->WherePart), "(AND [(OR a b)] c)");
  q = sel("SELECT * FROM t WHERE a AND b");
  q->OrExpr(*ParseWhere("c"));
  EXPECT_EQ(where(q->WherePart), "(OR (AND a b) c)");

  auto sub = sel("SELECT id FROM u");
  auto in = InQuery("t.id", sub);
  ASSERT_TRUE(in);
  EXPECT_EQ(Dump(*in), "(IN t.id {SELECT})");
  EXPECT_EQ(Dump(*NotInQuery("id", sub)), "(NOTIN id {SELECT})");
  EXPECT_EQ(InQuery("t.id + 1", sub).error().Text(), "expected a column reference, got \"t.id + 1\"");
  EXPECT_EQ(InQuery("t.id x", sub).error().Text(), "column 6: unexpected \"x\" after the column reference");

  auto ins = NewInsert("t");
  ins->AddColumnExpr("a", "a = 1");
  EXPECT_EQ(errText(*ins), "column 3: unexpected \"=\" after expression");
  ins = NewInsert("t");
  ins->AddColumnExpr("a", "(a = ?)", {1}).AddColumn("b", std::chrono::seconds(2));
  EXPECT_EQ(DumpList(ins->Values), "[(EQL a ?=1)] ?=2000");
  ins->AddColumn("c d", 1);
  EXPECT_EQ(errText(*ins), "invalid identifier c d");

  ins = NewInsert("t");
  ins->SetRows({"a", "b"}, {{1, 2}, {3}});
  EXPECT_EQ(errText(*ins), "INSERT row width differs from its columns");
  EXPECT_EQ(ins->BatchValues.size(), 1u);
  ins = NewInsert("t");
  ins->SetRows({"a"}, {});
  EXPECT_EQ(errText(*ins), "INSERT needs at least one row");
  ins = NewInsert("t");
  ins->SetRows({}, {{1}});
  EXPECT_EQ(errText(*ins), "INSERT needs columns");

  ins = NewInsert("t");
  ins->SetSource({"a"}, sub);
  ins->SetRows({"a"}, {{1}});
  EXPECT_FALSE(ins->Select);
  EXPECT_EQ(ins->BatchValues.size(), 1u);
  ins->SetSource({"a"}, sub);
  EXPECT_TRUE(ins->BatchValues.empty());
  EXPECT_EQ(ins->Select, sub);
  ins->SetSource({"a"}, nullptr);
  EXPECT_EQ(errText(*ins), "INSERT SELECT needs a source");
}

TEST(Builder, LongMergeChainsStaySafe) {
  auto q = sel("SELECT * FROM t");
  for (int i = 0; i < 20000; i++) {
    if (i % 2) {
      q->Or("a = ?", {i});
    } else {
      q->And("b = ?", {i});
    }
  }
  EXPECT_EQ(errText(*q), "ok");
  EXPECT_TRUE(StatementTables(q));
  auto refs = ColumnRefs(q->WherePart->Expr);
  ASSERT_TRUE(refs);
  EXPECT_EQ(refs->size(), 20000u);
  EXPECT_TRUE(*HasFilterColumn(q, "a"));
  auto u = std::make_shared<UpdateQuery>();
  u->WherePart = q->WherePart;
  auto s = u->SelectRows("a");
  EXPECT_EQ(errText(*s), "ok");
  EXPECT_TRUE(ExprEqual(q->WherePart->Expr, q->WherePart->Expr) == false);  // parameters never compare equal
  EXPECT_EQ(s->WherePart->Expr->Position(), q->WherePart->Expr->Position());
}

}  // namespace
}  // namespace pkg::sqx
