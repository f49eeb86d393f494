// Fuzzes the type grammar and the TypeScript rendering of any type text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/uicatalog/catalog.h"

using namespace pkg::uicatalog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view t(reinterpret_cast<const char*>(data), size);
  TypeExpr x = ParseType(t);
  if (x.Base.size() > t.size()) __builtin_trap();
  static const Catalog empty;
  (void)empty.KindOf(x.Base);
  (void)empty.TsType(t);
  return 0;
}
