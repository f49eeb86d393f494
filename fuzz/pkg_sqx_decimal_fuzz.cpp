// Fuzzes the exact-decimal value reading: decimal texts at every scale and
// rounding, column types, and the SQLite rendering of fuzzed dialect text
// over a fixed catalog with and without exact decimals.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/sqx/decimal.h"
#include "pkg/sqx/parser.h"
#include "pkg/sqx/writer.h"

using namespace pkg::sqx;

namespace {

class FixedCatalog final : public DecimalCatalog {
 public:
  vesk::Result<CatalogTablePtr> Table(std::string_view name) override {
    if (name == "t") return t_;
    if (name == "plain") return plain_;
    return nullptr;
  }

 private:
  CatalogTablePtr t_ = NewCatalogTable({{"a", -1, false}, {"price", 2, false}, {"amount", 4, false}});
  CatalogTablePtr plain_ = NewCatalogTable({{"x", -1, false}});
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      auto d = parseDecimal(text);
      if (!d) return 0;
      for (int s = 0; s <= kMaxDecimalScale; s++) {
        (void)d->scaled(s, rounding::half);
        (void)d->scaled(s, rounding::floor);
        (void)d->scaled(s, rounding::ceiling);
      }
      (void)NaturalScale(Value(text));
      return 0;
    }
    case 1: (void)DecimalScale(text); return 0;
    case 2: {
      auto n = ScaleDecimal(Value(text), data[0] % 9);
      if (n) (void)DecimalString(*n, data[0] % 9);
      return 0;
    }
    default: {
      auto q = Parse(text);
      if (!q) return 0;
      WriterOptions o;
      o.driver = "sqlite3";
      o.decimals = std::make_shared<FixedCatalog>();
      (void)ToSqlWith(*q, o);
      return 0;
    }
  }
}
