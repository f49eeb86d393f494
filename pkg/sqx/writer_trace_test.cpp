// The rendering trace: where each bound value came from, and which
// renderings read an argument's content or the clock.
#include <gtest/gtest.h>

#include "pkg/sqx/parser.h"
#include "pkg/sqx/writer.h"
#include "vesk/text/gofmt.h"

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
