#include "pkg/sqx/parser.h"

#include <gtest/gtest.h>

#include "pkg/sqx/error.h"
#include "pkg/sqx/testutil_test.h"
#include "vesk/timex/zone.h"

namespace pkg::sqx {
namespace {

using testing::Dump;
using testing::DumpList;

std::string whereText(std::string_view src, ValueList args = {}) {
  auto e = ParseWhere(src, args);
  if (!e) return "ERR " + e.error().Text();
  return Dump(*e);
}

std::string parseErr(std::string_view src, ValueList args = {}) {
  auto q = Parse(src, args);
  if (q) return "OK";
  return q.error().Text();
}

SelectQueryPtr sel(std::string_view src, ValueList args = {}) {
  auto q = Select(src, args);
  EXPECT_TRUE(q.has_value()) << src << ": " << (q ? "" : q.error().Text());
  return q ? *q : nullptr;
}

TEST(ParseWhere, Precedence) {
  struct Case {
    std::string src, want;
  } cases[] = {
      {"a OR b AND c", "(OR a (AND b c))"},
      {"-a * b", "(MUL (SUB a) b)"},
      {"a - b - c", "(SUB (SUB a b) c)"},
      {"1 + 2 * 3", "(ADD 1 (MUL 2 3))"},
      {"a NOT IN (1, 2)", "(NOTIN a {1 2})"},
      {"NOT a IN (1, 2)", "(NOT (IN a {1 2}))"},
      {"NOT a = 1 AND b = 2", "(AND (NOT (EQL a 1)) (EQL b 2))"},
      {"a IN (SELECT b FROM t)", "(IN a {SELECT})"},
      {"a IS NOT NULL", "(ISNOT a NULL)"},
      {"a IS null", "(IS a null)"},
      {"EXISTS (SELECT 1)", "(EXISTS [SELECT])"},
      {"NOT EXISTS (SELECT 1)", "(NOTEXISTS [SELECT])"},
      {"!a", "(NT a)"},
      {"a NOT LIKE 'x%'", "(NOTLIKE a 'x%')"},
      {"a BETWEEN 1 AND 2 AND b = 3", "(AND (BETWEEN a 1..2) (EQL b 3))"},
      {"a = b = c", "(EQL (EQL a b) c)"},
      {"a >> 2 & 1 % 3 / 4", "(DIV (MOD (ANB (LSF a 2) 1) 3) 4)"},
      {"t.a <> t.*", "(NEQ t.a t.*)"},
      {"(@n := @n + 1)", "ERR column 8: parameter without a value"},
      {"INTERVAL 3 DAY", "INTERVAL 3 DAY"},
      {"INTERVAL x DAY", "ERR column 10: unexpected \"x\" after expression"},
      {"CAST(a AS integer)", "CAST(a AS INTEGER)"},
      {"CASE WHEN a = 1 THEN 'x' ELSE 'y' END", "CASE WHEN (EQL a 1) THEN 'x' ELSE 'y' END"},
      {"COUNT(DISTINCT a, b)", "COUNT(DISTINCT a b)"},
      {"COUNT(*)", "COUNT(*)"},
      {"GROUP_CONCAT(DISTINCT a ORDER BY a DESC SEPARATOR ';')", "GROUP_CONCAT(DISTINCT a ORDER a DESC SEP ';')"},
      {"now() + NOW()", "(ADD now() NOW())"},
      {"VALUES(a) + values(b)", "(ADD VALUES(a) VALUES(b))"},
      {"text = order AND group = desc", "(AND (EQL text order) (EQL group desc))"},
      {"DEFAULT", "DEFAULT"},
      {"0x1F = 1.5", "(EQL 0x01F 1.5)"},
      {"a = 1 -- note", "(EQL a 1)"},
      {"a IS 5", "(IS a 5)"},
  };
  for (const auto& c : cases) EXPECT_EQ(whereText(c.src), c.want) << c.src;
}

TEST(ParseWhere, Errors) {
  struct Case {
    std::string src, want;
  } cases[] = {
      {"a = 1 b", "ERR column 7: unexpected \"b\" after expression"},
      {"a NOT BETWEEN 1 AND 2", "ERR column 13: Unexpected BETWEEN after NOT"},
      {"NOT NOT x", "ERR column 7: Expecting expression, got NOT"},
      {"a IN ()", "ERR column 7: Expecting expression, got RPAREN"},
      {"CAST(a AS DATE)", "ERR column 14: CAST to DATE is not allowed; cast to INTEGER, TEXT"},
      {"CASE a WHEN 1 THEN 2 END", "ERR column 6: Expecting END, got a"},
      {"DATETIME(x)", "ERR column 8: Expecting expression, got DATETIME"},
      {"SUM(DISTINCT x)", "ERR column 12: Expected ident, got DISTINCT: DISTINCT"},
      {"(a, b)", "ERR column 3: Expecting RPAREN got COMMA (,)"},
      {"a ||", "ERR column 3: lexer: invalid token |"},
      {"INTERVAL 99999999999999999999 DAY", "ERR strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"", "ERR column 0: Expecting expression, got EOF"},
      {"@1", "ERR column 1: column 2: column 2: Expecting IDENT got INT (1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(whereText(c.src), c.want) << c.src;
}

TEST(ParseWhere, Parameters) {
  EXPECT_EQ(whereText("a = ? AND b IN (?, ?)", {1, "x", 2.5}), "(AND (EQL a ?=1) (IN b {?=x ?=2.5}))");
  EXPECT_EQ(whereText("a IN ?", {ValueList{1, 2}}), "(IN a {?=[1 2]})");
  EXPECT_EQ(whereText("a = ?"), "ERR column 5: parameter without a value");
  EXPECT_EQ(whereText("a = ?", {1, 2}), "ERR too many params: [2]");
  EXPECT_EQ(whereText("a = ?", {1, 2, "x"}), "ERR too many params: [2 x]");
  EXPECT_EQ(whereText("a = ?", {1, nullptr}), "(EQL a ?=1)");  // a lone null left over does not count
  auto m = NewValueMap();
  (*m)["x"] = 7;
  EXPECT_EQ(whereText("a = @x AND b = @y AND (@x)", {m}), "(AND (AND (EQL a ?x=7) (EQL b ?y=<nil>)) [?x=7])");
  EXPECT_EQ(whereText("a = @x", {nullptr}), "(EQL a ?x=<nil>)");
  // An @name without a value in positional mode is refused (never an engine variable).
  EXPECT_EQ(whereText("a = @x", {1}), "ERR column 5: parameter without a value");
}

TEST(ParseWhere, ParameterConversion) {
  auto t = vesk::timex::Date(2024, 3, 5, 14, 7, 9, 0, vesk::timex::UTC());
  ValueList args = {t, std::chrono::milliseconds(1500), ValueList{std::chrono::nanoseconds(-2500000)}};
  ASSERT_TRUE(ParseWhere("a = ? AND b = ? AND c IN ?", args));
  EXPECT_EQ(std::get<std::string>(args[0].data), "2024-03-05 14:07:09");
  EXPECT_EQ(std::get<int64_t>(args[1].data), 1500);
  EXPECT_EQ(std::get<int64_t>(std::get<ValueList>(args[2].data)[0].data), -2);

  auto zone = vesk::timex::FixedZone("X", 3600);
  auto m = NewValueMap();
  (*m)["t"] = vesk::timex::Date(2024, 3, 5, 23, 30, 0, 0, zone);
  ValueList named = {m};
  ASSERT_TRUE(ParseWhere("a = @t", named));
  EXPECT_EQ(std::get<std::string>((*m)["t"].data), "2024-03-05 23:30:00");
}

TEST(Parse, StatementLoop) {
  struct Case {
    std::string src, want;
  } cases[] = {
      {"SELECT a b FROM t", "sql Parser: column 10: ParseColumns: Unexpected IDENT 'b' at column 10"},
      {"SELECT * FROM", "sql Parser: column 0: Expected ident, got EOF: "},
      {"SELECT 1;", "OK"},
      {"SELECT 1;;", "sql Parser: column 10: Unexpected ';' (SEMICOLON)"},
      {"SELECT 1; SELECT 2", "expected one query, got 2"},
      {"", "expected one query, got 0"},
      {"FOO", "sql Parser: column 3: Unexpected 'FOO' (IDENT)"},
      {"SELECT 'x", "sql Parser: column 0: lexer: unterminated string"},
      {"SELECT ?", "sql Parser: column 8: parameter without a value"},
      {"SELECT 1 WHERE x", "sql Parser: column 14: Unexpected 'WHERE' (WHERE)"},
      {"ROLLBACK TO SAVEPOINT s1", "OK"},
      {"ROLLBACK TO s1", "OK"},
      {"ROLLBACK", "sql Parser: column 0: Expecting TO got EOF ()"},
      {"SAVEPOINT select", "sql Parser: column 16: Expecting IDENT got SELECT (select)"},
      {"RELEASE SAVEPOINT `s`", "OK"},
      {"SELECT 1\n-- c\n", "OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseErr(c.src), c.want) << c.src;
  EXPECT_EQ(parseErr("SELECT ?", {1, 2}), "too many params: [2]");

  // The lexer's or parser's Error stays reachable under the wrapping.
  auto q = Parse("SELECT a b FROM t");
  ASSERT_FALSE(q);
  auto* e = vesk::errorx::As<Error>(q.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Token, "b");
  EXPECT_EQ(e->Pos, (Position{0, 10, 1}));

  auto r = Parse("ROLLBACK TO SAVEPOINT s1");
  auto rb = As<RollbackToSavepointQuery>(*r);
  ASSERT_TRUE(rb);
  EXPECT_EQ(rb->Name, "s1");
  EXPECT_EQ(Select("SAVEPOINT x").error().Text(), "the query is not a Select");
}

TEST(Parse, IsColumnName) {
  for (auto name : {"select", "from", "where", "and", "or", "not", "table", "release", "1a"}) {
    if (std::string_view(name) == "1a") {
      EXPECT_TRUE(IsColumnName(name)) << name;  // not a bare word: left to the caller's checks
      continue;
    }
    EXPECT_FALSE(IsColumnName(name)) << name;
  }
  for (auto name : {"name", "order", "group", "text", "datetime", "desc", "a-b", "_x9"}) {
    EXPECT_TRUE(IsColumnName(name)) << name;
  }
}

TEST(Select, Clauses) {
  auto q = sel("SELECT a, b, FROM t");
  ASSERT_TRUE(q);
  EXPECT_EQ(DumpList(q->Columns), "a b");
  EXPECT_EQ(parseErr("SELECT *, a FROM t"), "sql Parser: column 9: Unexpected ',' (COMMA)");

  EXPECT_EQ(parseErr("SELECT a AS x, c 'd' FROM t"), "sql Parser: column 20: Unexpected 'd' (STRING)");
  q = sel("SELECT a AS x, a + 1 AS y, f(a) AS `order` FROM t");
  ASSERT_TRUE(q);
  EXPECT_EQ(DumpList(q->Columns), "a AS x (ADD a 1) AS y f(a) AS order");
  EXPECT_EQ(q->Columns[1]->kind(), NodeKind::SelectExpr);
  EXPECT_EQ(parseErr("SELECT a AS 1 FROM t"), "sql Parser: column 13: Expecting alias, got 1");

  q = sel("SELECT row_number() OVER (PARTITION BY a ORDER BY b DESC) AS rn FROM t");
  ASSERT_TRUE(q);
  EXPECT_EQ(Dump(q->Columns[0]), "row_number() OVER(a ORDER b DESC) AS rn");
  EXPECT_EQ(parseErr("SELECT x OVER ()"), "sql Parser: column 13: expecting window function, got *sqx.ColumnNameExpr");
  EXPECT_EQ(parseErr("SELECT f() OVER ()"), "OK");
  EXPECT_EQ(parseErr("SELECT f() OVER (ORDER BY a)"), "sql Parser: column 22: Expecting RPAREN got ORDER (ORDER)");

  for (auto text : {"SELECT * FROM db.t AS x", "SELECT * FROM db.t x"}) {
    q = sel(text);
    auto t = As<Table>(q->From[0]);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Database + "|" + t->Name + "|" + t->Alias, "db|t|x");
    EXPECT_EQ(t->FullName(), "x");
  }
  q = sel("SELECT * FROM (SELECT 1) AS s");
  EXPECT_EQ(q->From[0]->kind(), NodeKind::FromExpr);
  q = sel("SELECT * FROM (SELECT 1)");
  EXPECT_EQ(q->From[0]->kind(), NodeKind::ParenExpr);

  q = sel("SELECT * FROM a LEFT JOIN b ON a.id = b.aid");
  auto ja = As<Table>(q->From[0]);
  ASSERT_EQ(ja->Joins.size(), 1u);
  EXPECT_EQ(ja->Joins[0]->Type, Type::LEFT);
  EXPECT_EQ(Dump(ja->Joins[0]->On), "(EQL a.id b.aid)");
  EXPECT_EQ(parseErr("SELECT * FROM a LEFT OUTER JOIN b"), "sql Parser: column 26: Expecting JOIN got OUTER (OUTER)");

  q = sel("SELECT * FROM a JOIN b ON x JOIN c ON y");
  EXPECT_EQ(As<Table>(q->From[0])->Joins.size(), 2u);
  q = sel("SELECT * FROM a CROSS JOIN b CROSS JOIN c");
  ja = As<Table>(q->From[0]);
  ASSERT_EQ(ja->Joins.size(), 1u);
  EXPECT_EQ(As<Table>(ja->Joins[0]->TableExpr)->Joins.size(), 1u);

  q = sel("SELECT a FROM t ORDER BY a IS NULL DESC, b, CAST(c AS INTEGER) ASC");
  ASSERT_EQ(q->OrderByPart.size(), 3u);
  EXPECT_EQ(Dump(q->OrderByPart[0]->Expr), "(IS a NULL)");
  EXPECT_EQ(q->OrderByPart[0]->Type, Type::DESC);
  EXPECT_EQ(q->OrderByPart[1]->Type, Type::NOTSET);
  EXPECT_EQ(Dump(q->OrderByPart[2]->Expr), "CAST(c AS INTEGER)");
  EXPECT_EQ(parseErr("SELECT a FROM t ORDER BY 1"), "sql Parser: column 26: Expected ident, got INT: 1");

  q = sel("SELECT a FROM t LIMIT 10");
  EXPECT_EQ(Dump(q->LimitPart->RowCount), "10");
  EXPECT_EQ(q->LimitPart->Offset, nullptr);
  q = sel("SELECT a FROM t LIMIT 5, 10");
  EXPECT_EQ(Dump(q->LimitPart->Offset) + " " + Dump(q->LimitPart->RowCount), "5 10");
  q = sel("SELECT a FROM t LIMIT ?, ?", {3, 4});
  EXPECT_EQ(Dump(q->LimitPart->Offset) + " " + Dump(q->LimitPart->RowCount), "?=3 ?=4");
  EXPECT_EQ(parseErr("SELECT a FROM t LIMIT x"), "sql Parser: column 21: Unexpected x after LIMIT");
  EXPECT_EQ(parseErr("SELECT a FROM t LIMIT ?"),
            "sql Parser: column 21: parameter without a value");
  EXPECT_EQ(parseErr("SELECT a FROM t LIMIT 10 OFFSET 5"), "sql Parser: column 31: Unexpected 'OFFSET' (IDENT)");

  EXPECT_TRUE(sel("SELECT a FROM t FOR UPDATE")->ForUpdate);
  EXPECT_EQ(parseErr("SELECT a FROM t FOR SHARE"), "sql Parser: column 25: Expecting UPDATE got IDENT (SHARE)");
  EXPECT_TRUE(sel("SELECT a, COUNT(*) FROM t GROUP BY a WITH ROLLUP")->WithRollup);
  EXPECT_EQ(parseErr("SELECT a FROM t GROUP BY a WITH ROLLUP ORDER BY a"),
            "sql Parser: column 44: Unexpected 'ORDER' (ORDER)");

  q = sel("WITH RECURSIVE r AS (SELECT 1), s AS (SELECT 2) SELECT * FROM r");
  ASSERT_EQ(q->CommonTableExpressions.size(), 2u);
  EXPECT_TRUE(q->CommonTableExpressions[0]->Recursive);
  EXPECT_FALSE(q->CommonTableExpressions[1]->Recursive);
  EXPECT_EQ(q->CommonTableExpressions[1]->Alias, "s");

  q = sel("SELECT 1 UNION ALL SELECT 2 UNION SELECT 3 ORDER BY a");
  ASSERT_EQ(q->UnionPart.size(), 1u);
  EXPECT_TRUE(q->UnionPart[0]->All);
  auto s2 = q->UnionPart[0]->Expr;
  ASSERT_EQ(s2->UnionPart.size(), 1u);
  EXPECT_EQ(s2->UnionPart[0]->Expr->OrderByPart.size(), 1u);

  q = sel("SELECT a FROM t WHERE x = 1 GROUP BY a, b HAVING COUNT(*) > 1");
  EXPECT_EQ(q->WherePart->Pos, (Position{0, 21, 5}));
  EXPECT_EQ(DumpList(q->GroupByPart), "a b");
  EXPECT_EQ(Dump(q->HavingPart->Expr), "(GTR COUNT(*) 1)");
  EXPECT_EQ(q->HavingPart->Pos, (Position{0, 54, 5}));
}

TEST(Select, NestingIsBounded) {
  std::string deep(300, '(');
  deep += "1";
  deep += std::string(300, ')');
  EXPECT_EQ(whereText(deep), "ERR column 201: expression nested too deeply");
  std::string ok(150, '(');
  ok += "1" + std::string(150, ')');
  EXPECT_NE(whereText(ok).substr(0, 3), "ERR");

  std::string chain = "a";
  for (int i = 0; i < 12000; i++) chain += " AND a";
  EXPECT_EQ(whereText(chain).substr(0, 4), "ERR ");
  EXPECT_NE(whereText(chain).find("expression nested too deeply"), std::string::npos);
  std::string fine = "a";
  for (int i = 0; i < 9000; i++) fine += " + a";
  auto e = ParseWhere(fine);
  ASSERT_TRUE(e);  // freed iteratively at scope end

  std::string subs;
  for (int i = 0; i < 300; i++) subs += "SELECT * FROM (";
  EXPECT_NE(parseErr(subs).find("expression nested too deeply"), std::string::npos);
  std::string unions = "SELECT 1";
  for (int i = 0; i < 300; i++) unions += " UNION SELECT 1";
  EXPECT_NE(parseErr(unions).find("expression nested too deeply"), std::string::npos);
  std::string joins = "SELECT * FROM a";
  for (int i = 0; i < 300; i++) joins += " CROSS JOIN a";
  EXPECT_NE(parseErr(joins).find("expression nested too deeply"), std::string::npos);
}

}  // namespace
}  // namespace pkg::sqx

namespace pkg::sqx {
namespace {

TEST(Values, ConversionKeepsTypedListsAndOtherKinds) {
  auto t = vesk::timex::Date(2024, 3, 5, 14, 7, 9, 0, vesk::timex::UTC());
  TypedList times{ValueKind::Time, {t}};
  Value typed = processParam(Value(times));
  ASSERT_EQ(typed.kind(), ValueKind::TypedList);
  EXPECT_EQ(std::get<TypedList>(typed.data).Items[0].kind(), ValueKind::Time);
  EXPECT_EQ(processParam(Value(2.5f)).kind(), ValueKind::Float);
  EXPECT_EQ(processParam(Value(ByteString{"ab"})).kind(), ValueKind::Bytes);
  EXPECT_EQ(processParam(Value(uint64_t{7})).kind(), ValueKind::Uint);
  EXPECT_EQ(std::get<int64_t>(processParam(Value(std::chrono::microseconds(-1999))).data), -1);
  EXPECT_EQ(processParam(Value(ValueList{})).kind(), ValueKind::List);
}

}  // namespace
}  // namespace pkg::sqx
