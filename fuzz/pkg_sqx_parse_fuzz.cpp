// Fuzzes Parse on any text, then walks what it accepts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/sqx/parser.h"
#include "pkg/sqx/walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  pkg::sqx::ValueList args = {1, "x", 2.5, pkg::sqx::ValueList{1, 2}};
  auto q = pkg::sqx::Parse(text, args);
  if (!q) {
    (void)q.error().Text();
    return 0;
  }
  (void)pkg::sqx::StatementTables(*q);
  (void)pkg::sqx::GetQueries(*q);
  (void)pkg::sqx::HasFilterColumn(*q, "deleted");
  return 0;
}
