// Fuzzes the exact-decimal SQL functions with arguments of every SQLite
// type: the first byte picks the function, then each argument takes a type
// byte and eight bytes of value.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "pkg/dbx/decimal.h"
#include "pkg/dbx/sqlite.h"

namespace {

sqlite3* db() {
  static sqlite3* d = [] {
    pkg::dbx::Startup();
    sqlite3* x = nullptr;
    sqlite3_open(":memory:", &x);
    (void)pkg::dbx::registerDecimalFuncs(x);
    return x;
  }();
  return d;
}

constexpr const char* kCalls[] = {
    "SELECT vok_decimal_mul(?, ?, ?)",       "SELECT vok_decimal_mul(?, ?, ?, ?)", "SELECT vok_decimal_div(?, ?, ?)",
    "SELECT vok_decimal_div(?, ?, ?, ?)",    "SELECT vok_decimal_rescale(?, ?, ?)", "SELECT vok_decimal_from(?, ?)",
    "SELECT vok_decimal_text(?, ?)",         "SELECT vok_decimal_ceil(?, ?)",       "SELECT vok_decimal_floor(?, ?)",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db(), kCalls[data[0] % 9], -1, &st, nullptr) != SQLITE_OK) return 0;
  size_t pos = 1;
  int n = sqlite3_bind_parameter_count(st);
  for (int i = 1; i <= n && pos < size; i++) {
    uint8_t type = data[pos++];
    int64_t v = 0;
    size_t take = std::min<size_t>(8, size - pos);
    std::memcpy(&v, data + pos, take);
    switch (type % 6) {
      case 0: sqlite3_bind_null(st, i); break;
      case 1: sqlite3_bind_int64(st, i, v); break;
      case 2: sqlite3_bind_int64(st, i, v % 40); break;
      case 3: {
        double d = 0;
        std::memcpy(&d, &v, sizeof d);
        sqlite3_bind_double(st, i, d);
        break;
      }
      case 4: sqlite3_bind_text(st, i, reinterpret_cast<const char*>(data + pos), static_cast<int>(take), SQLITE_TRANSIENT); break;
      default: sqlite3_bind_blob(st, i, data + pos, static_cast<int>(take), SQLITE_TRANSIENT); break;
    }
    pos += take;
  }
  (void)sqlite3_step(st);
  sqlite3_finalize(st);
  return 0;
}
