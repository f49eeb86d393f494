// Fuzzes the literal writer: texts and numbers written as SQLite literals
// must read back unchanged from SELECT <literal>; MySQL literals must never
// hold a backslash between quotes. SQLite is loaded at run time so the
// target needs no link change.
#include <dlfcn.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "pkg/sqx/writer.h"

namespace {

struct SQLite {
  void* h = nullptr;
  int (*open)(const char*, void**) = nullptr;
  int (*prepare)(void*, const char*, int, void**, const char**) = nullptr;
  int (*step)(void*) = nullptr;
  const unsigned char* (*text)(void*, int) = nullptr;
  int (*bytes)(void*, int) = nullptr;
  double (*dbl)(void*, int) = nullptr;
  int64_t (*i64)(void*, int) = nullptr;
  int (*finalize)(void*) = nullptr;
  void* db = nullptr;

  SQLite() {
    h = dlopen("libsqlite3.so.0", RTLD_NOW);
    if (!h) __builtin_trap();
    open = reinterpret_cast<decltype(open)>(dlsym(h, "sqlite3_open"));
    prepare = reinterpret_cast<decltype(prepare)>(dlsym(h, "sqlite3_prepare_v2"));
    step = reinterpret_cast<decltype(step)>(dlsym(h, "sqlite3_step"));
    text = reinterpret_cast<decltype(text)>(dlsym(h, "sqlite3_column_text"));
    bytes = reinterpret_cast<decltype(bytes)>(dlsym(h, "sqlite3_column_bytes"));
    dbl = reinterpret_cast<decltype(dbl)>(dlsym(h, "sqlite3_column_double"));
    i64 = reinterpret_cast<decltype(i64)>(dlsym(h, "sqlite3_column_int64"));
    finalize = reinterpret_cast<decltype(finalize)>(dlsym(h, "sqlite3_finalize"));
    if (open(":memory:", &db) != 0) __builtin_trap();
  }
};

SQLite& lite() {
  static SQLite s;
  return s;
}

void checkMySQL(const pkg::sqx::Value& v) {
  auto r = pkg::sqx::LiteralSQL(v, false);
  if (!r) return;
  bool inQuote = false;
  for (char c : *r) {
    if (c == '\'') inQuote = !inQuote;
    if (inQuote && c == '\\') __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t kind = data[0] % 3;
  data++;
  size--;
  pkg::sqx::Value v;
  if (kind == 0) {
    v = std::string(reinterpret_cast<const char*>(data), size);
  } else if (size >= 8) {
    uint64_t bits;
    std::memcpy(&bits, data, 8);
    if (kind == 1) {
      double d;
      std::memcpy(&d, &bits, 8);
      v = d;
    } else {
      v = static_cast<int64_t>(bits);
    }
  } else {
    return 0;
  }
  checkMySQL(v);
  auto lit = pkg::sqx::LiteralSQL(v, true);
  if (!lit) return 0;  // NUL in a text, a non-finite number
  std::string sql = "SELECT " + *lit;
  SQLite& s = lite();
  void* st = nullptr;
  if (s.prepare(s.db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != 0) __builtin_trap();
  if (s.step(st) != 100) __builtin_trap();  // SQLITE_ROW
  bool same = true;
  switch (v.kind()) {
    case pkg::sqx::ValueKind::Text: {
      const auto& want = std::get<std::string>(v.data);
      const unsigned char* got = s.text(st, 0);
      int n = s.bytes(st, 0);
      same = static_cast<size_t>(n) == want.size() && std::memcmp(got, want.data(), want.size()) == 0;
      break;
    }
    case pkg::sqx::ValueKind::Double: {
      // SQLite's own text-to-number conversion (3.40) is not correctly
      // rounded: the shortest text of a double may read back one unit in
      // the last place away. Anything further is the writer's fault.
      double want = std::get<double>(v.data);
      double got = s.dbl(st, 0);
      same = got == want || got == std::nextafter(want, HUGE_VAL) || got == std::nextafter(want, -HUGE_VAL);
      break;
    }
    default: same = s.i64(st, 0) == std::get<int64_t>(v.data); break;
  }
  s.finalize(st);
  if (!same) __builtin_trap();
  return 0;
}
