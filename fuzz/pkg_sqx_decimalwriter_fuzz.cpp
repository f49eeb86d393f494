// Fuzzes the exact-decimal rewriting for SQLite: any statement the parser
// accepts, rendered over a fixed catalog of decimal and plain columns, read
// and stored form. Nothing may crash, hang or overflow; refusals are errors.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "pkg/sqx/parser.h"
#include "pkg/sqx/writer.h"

namespace {

class FixedCatalog final : public pkg::sqx::DecimalCatalog {
 public:
  FixedCatalog() {
    using pkg::sqx::NewCatalogTable;
    tables_["t"] = NewCatalogTable({{"id", -1, false}, {"price", 2, false}, {"qty", -1, false}, {"note", -1, false}});
    tables_["u"] = NewCatalogTable({{"amount", 4, false}, {"total", 8, true}, {"n", 0, false}});
    tables_["acme_t"] = tables_["t"];
  }
  vesk::Result<pkg::sqx::CatalogTablePtr> Table(std::string_view name) override {
    auto it = tables_.find(std::string(name));
    return it == tables_.end() ? nullptr : it->second;
  }

 private:
  std::map<std::string, pkg::sqx::CatalogTablePtr> tables_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const pkg::sqx::Value samples[] = {1.239, "12.5", int64_t{-3}, pkg::sqx::ValueList{1.5, 2.345, nullptr}, nullptr,
                                     "9999999999999999999", true};
  pkg::sqx::ValueList args;
  for (char c : text) {
    if (c == '?' && args.size() < 64) args.push_back(samples[args.size() % 7]);
  }
  auto q = pkg::sqx::Parse(text, args);
  if (!q) return 0;
  static const auto catalog = std::make_shared<FixedCatalog>();
  for (int mode = 0; mode < 4; mode++) {
    pkg::sqx::WriterOptions o;
    o.driver = "sqlite3";
    o.decimals = catalog;
    o.stored = mode & 1;
    o.database = (mode & 2) ? "acme" : "";
    o.quoteIdents = true;
    auto r = pkg::sqx::ToSqlWith(*q, o);
    if (!r) (void)r.error().Text();
  }
  if (auto* ct = dynamic_cast<pkg::sqx::CreateTableQuery*>(q->get())) {
    auto m = pkg::sqx::SQLiteGeneratedExprs(*ct);
    if (!m) (void)m.error().Text();
  }
  return 0;
}
