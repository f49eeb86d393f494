// Fuzzes the reading of SQLite connection-text options.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/dbx/sqlite.h"

using namespace pkg::dbx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ParseSQLiteConnText(text);
  (void)keepsStatements(text);
  (void)isPragma(text);
  std::string added = AddConnOption(text, "_stmt_cache_size", "32");
  (void)ParseSQLiteConnText(added);
  return 0;
}
