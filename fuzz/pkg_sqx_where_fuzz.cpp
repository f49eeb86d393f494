// Fuzzes ParseWhere (positional and named), then the expression walks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/sqx/parser.h"
#include "pkg/sqx/walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  pkg::sqx::ValueList args;
  if (data[0] & 1) {
    auto m = pkg::sqx::NewValueMap();
    (*m)["a"] = 1;
    (*m)["b"] = "x";
    args.push_back(m);
  } else {
    args = {1, 2, "x"};
  }
  auto e = pkg::sqx::ParseWhere(text, args);
  if (!e) return 0;
  (void)pkg::sqx::ColumnRefs(*e);
  (void)pkg::sqx::ExprEqual(*e, *e);
  (void)pkg::sqx::IsColumnName(text);
  return 0;
}
