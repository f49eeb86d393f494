// The rendering trace: where each bound value came from, and which
// renderings read an argument's content or the clock.
#include <gtest/gtest.h>

#include "pkg/sqx/parser.h"
#include "pkg/sqx/writer.h"
#include "vesk/text/gofmt.h"
#include "vesk/timex/zone.h"

namespace pkg::sqx {
namespace {

class OneDecimal final : public DecimalCatalog {
 public:
  vesk::Result<CatalogTablePtr> Table(std::string_view name) override {
    if (name != "t") return nullptr;
    return NewCatalogTable({{"id", -1, false}, {"price", 2, false}, {"name", -1, false}});
  }
};

// "arg.elem" per bound value ("c" for a value of the statement), then
// "reusable" or "content".
std::string traced(std::string_view text, ValueList args, bool sqlite, bool inlineValues = false) {
  auto q = Parse(text, args);
  if (!q) return "PARSE " + q.error().Text();
  RenderTrace trace;
  WriterOptions o;
  o.driver = sqlite ? "sqlite3" : "mysql";
  o.quoteIdents = true;
  o.inlineValues = inlineValues;
  if (sqlite) o.decimals = std::make_shared<OneDecimal>();
  o.trace = &trace;
  auto r = ToSqlWith(*q, o);
  if (!r) return "ERR " + r.error().Text();
  if (trace.origins.size() != r->Args.size()) return "origins and values differ";
  std::string out;
  for (const auto& g : trace.origins) {
    out += g.arg < 0 ? std::string("c") : vesk::text::Sprintf("%d.%d", int64_t(g.arg), int64_t(g.elem));
    out += " ";
  }
  return out + (trace.reusable ? "reusable" : "content");
}

TEST(RenderTrace, OriginsAndContentReads) {
  struct Case {
    const char* text;
    ValueList args;
    bool sqlite;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"SELECT id FROM t WHERE id = ? AND name = ?", {1, "a"}, false, "0.-1 1.-1 reusable"},
      {"SELECT id FROM t WHERE id IN (?) AND name = ?", {ValueList{1, 2, 3}, "a"}, false, "0.0 0.1 0.2 1.-1 reusable"},
      {"SELECT id FROM t WHERE id IN (?)", {7}, false, "0.-1 reusable"},
      {"SELECT id FROM t WHERE id IN (?)", {TypedList{ValueKind::Int, {Value(1), Value(2)}}}, false, "0.0 0.1 reusable"},
      {"SELECT id FROM t ORDER BY id LIMIT ?, ?", {0, 20}, true, "0.-1 1.-1 reusable"},
      {"SELECT id FROM t WHERE created < NOW()", {}, false, "content"},
      {"SELECT id FROM t WHERE created > END_OF_DAY() AND id = ?", {1}, true, "0.-1 content"},
      {"WITH c AS (SELECT id FROM t WHERE id > ?) SELECT id FROM c", {1}, false, "content"},
      // named values are not positions of the argument list
      {"SELECT id FROM t WHERE id = @id", {[] {
         auto m = NewValueMap();
         (*m)["id"] = Value(2);
         return Value(m);
       }()},
       false, "c content"},
      {"SELECT id FROM t WHERE id = ? OR name = ?", {nullptr, "a"}, false, "1.-1 reusable"},
      // exact decimals: a bound value rescaled is content, a column is not
      {"SELECT price FROM t WHERE id = ?", {1}, true, "0.-1 reusable"},
      {"SELECT id FROM t WHERE price < ?", {"7.125"}, true, "c content"},
      {"SELECT id FROM t WHERE price = ?", {3}, true, "c content"},
      {"SELECT id FROM t WHERE price IN (?)", {ValueList{"1.5", "2"}}, true, "c c content"},
      {"SELECT id FROM t WHERE price BETWEEN ? AND ?", {1, 2}, true, "c c content"},
      {"SELECT id FROM t WHERE price > 2.5 AND id = ?", {4}, true, "0.-1 reusable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(traced(c.text, c.args, c.sqlite), c.want);
  }
  EXPECT_EQ(traced("SELECT id FROM t WHERE id = ?", {1}, false, true), "content");
}

}  // namespace
}  // namespace pkg::sqx

namespace pkg::sqx {
namespace {

std::string shown(const Value& v) { return vesk::text::Sprintf("%d:%v", int64_t(v.kind()), v.ToArg()); }

// The values a reusable rendering binds for args, rebuilt from its origins
// as a cache would (constants come from the first rendering).
std::string rebuilt(const RenderTrace& t, const ValueList& first, const ValueList& args) {
  std::string out;
  for (size_t i = 0; i < t.origins.size(); i++) {
    const auto& o = t.origins[i];
    if (o.arg < 0) {
      out += shown(first[i]) + "|";
      continue;
    }
    const Value& a = args[static_cast<size_t>(o.arg)];
    Value v = a;
    if (o.elem >= 0) {
      v = a.kind() == ValueKind::TypedList ? std::get<TypedList>(a.data).Items[static_cast<size_t>(o.elem)]
                                           : std::get<ValueList>(a.data)[static_cast<size_t>(o.elem)];
    }
    out += shown(processParam(v)) + "|";
  }
  return out;
}

std::string shownAll(const ValueList& vs) {
  std::string out;
  for (const auto& v : vs) out += shown(v) + "|";
  return out;
}

// Every reusable rendering, made again with other values of the same
// shape, gives the same text and the values its trace says.
TEST(RenderTrace, ReusableRenderingsRebuildForOtherValues) {
  const char* texts[] = {
      "SELECT id, name FROM t WHERE id = ? AND name LIKE ?",
      "SELECT id FROM t WHERE id IN (?) OR name IN (?, ?)",
      "SELECT id FROM t WHERE id BETWEEN ? AND ? ORDER BY id DESC LIMIT ?, ?",
      "SELECT CASE WHEN id > ? THEN ? ELSE name END AS c FROM t",
      "SELECT id FROM t WHERE price < ?",
      "SELECT id FROM t WHERE price = ? OR price IN (?)",
      "SELECT price * ? FROM t WHERE id = ?",
      "SELECT SUM(price) AS s FROM t GROUP BY name HAVING SUM(price) > ?",
      "SELECT id FROM t WHERE id = (SELECT MAX(id) FROM t WHERE name = ?)",
      "SELECT id FROM t WHERE name = ? UNION SELECT id FROM t WHERE id = ?",
      "SELECT IF(id > ?, 'a', 'b'), COALESCE(name, ?) FROM t",
      "SELECT id FROM t WHERE created > ? AND created < DATE_ADD(?, INTERVAL 1 DAY)",
      "INSERT INTO t (id, name, price) VALUES (?, ?, ?)",
      "UPDATE t SET name = ?, price = price + ? WHERE id = ?",
      "DELETE FROM t WHERE id IN (?) AND price > ?",
      "SELECT id FROM t WHERE price BETWEEN ? AND ?",
      "SELECT ROUND(price, 1) AS r FROM t WHERE ? IS NULL",
  };
  // Pairs of argument values of one shape: the second set differs in value.
  const std::vector<std::pair<Value, Value>> kinds = {
      {Value(3), Value(8)},
      {Value("ab"), Value("zz%")},
      {Value(2.5), Value(7.125)},
      {Value(ValueList{1, 2}), Value(ValueList{5, 9})},
      {Value(TypedList{ValueKind::Text, {Value("a"), Value("b"), Value("c")}}),
       Value(TypedList{ValueKind::Text, {Value("x"), Value("y"), Value("z")}})},
      {Value(vesk::timex::Date(2024, 1, 2, 3, 4, 5, 0, vesk::timex::UTC())),
       Value(vesk::timex::Date(2025, 6, 7, 8, 9, 10, 0, vesk::timex::UTC()))},
      {Value(nullptr), Value(nullptr)},
      {Value("1.25"), Value("3.5")},
  };
  int checked = 0;
  for (const char* text : texts) {
    size_t params = 0;
    for (const char* c = text; *c; c++) params += *c == '?';
    for (size_t k = 0; k < kinds.size(); k++) {
      for (bool sqlite : {false, true}) {
        ValueList a, b;
        for (size_t i = 0; i < params; i++) {
          // mostly the chosen kind, with ints mixed in for other positions
          const auto& pick = i % 2 == 0 ? kinds[k] : kinds[(k + i) % kinds.size()];
          a.push_back(pick.first);
          b.push_back(pick.second);
        }
        auto render = [&](ValueList args, RenderTrace& trace) -> vesk::Result<Rendered> {
          auto q = Parse(text, args);
          if (!q) return std::unexpected(q.error());
          WriterOptions o;
          o.driver = sqlite ? "sqlite3" : "mysql";
          o.quoteIdents = true;
          if (sqlite) o.decimals = std::make_shared<OneDecimal>();
          o.trace = &trace;
          return ToSqlWith(*q, o);
        };
        RenderTrace ta, tb;
        auto ra = render(a, ta);
        auto rb = render(b, tb);
        if (!ra || !ta.reusable) continue;
        SCOPED_TRACE(vesk::text::Sprintf("%s / kind %d / %v", text, int64_t(k), sqlite));
        ASSERT_TRUE(rb) << rb.error().Text();
        EXPECT_EQ(rb->SQL, ra->SQL);
        EXPECT_EQ(shownAll(rb->Args), rebuilt(ta, ra->Args, b));
        checked++;
      }
    }
  }
  EXPECT_GT(checked, 50);
}

}  // namespace
}  // namespace pkg::sqx
