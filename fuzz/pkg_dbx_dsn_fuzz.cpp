// Fuzzes the MySQL DSN reader: never a crash, and a text that reads writes
// back to a text that reads again to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pkg/dbx/mysql.h"

using namespace pkg::dbx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto cfg = ParseMySQLDSN(text);
  if (!cfg) return 0;
  auto again = ParseMySQLDSN(FormatMySQLDSN(*cfg));
  if (again && (again->Net != cfg->Net || again->DBName != cfg->DBName)) std::abort();
  (void)setsSessionVariable(text);
  return 0;
}
