// Fuzzes the writer on every statement the parser accepts: both engines,
// placeholders and inlined literals, plain and pretty. Nothing may crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/sqx/parser.h"
#include "pkg/sqx/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // One value per "?" (the parser wants the count exact), cycling kinds.
  const pkg::sqx::Value samples[] = {1, "x\\'y", -2.5, pkg::sqx::ValueList{1, 2}, nullptr, pkg::sqx::ValueList{}};
  pkg::sqx::ValueList args;
  for (char c : text) {
    if (c == '?' && args.size() < 64) args.push_back(samples[args.size() % 6]);
  }
  auto q = pkg::sqx::Parse(text, args);
  if (!q) {
    q = pkg::sqx::Parse(text, pkg::sqx::ValueList{});
    if (!q) return 0;
  }
  for (const char* driver : {"mysql", "sqlite3"}) {
    for (int mode = 0; mode < 4; mode++) {
      pkg::sqx::WriterOptions o;
      o.driver = driver;
      o.database = (mode & 1) ? "acme" : "";
      o.inlineValues = mode & 2;
      o.pretty = mode == 3;
      o.quoteIdents = true;
      auto r = pkg::sqx::ToSqlWith(*q, o);
      if (!r) {
        (void)r.error().Text();
        continue;
      }
      // Inlined MySQL literals never carry a backslash between quotes.
      if (driver[0] == 'm' && o.inlineValues) {
        bool inQuote = false;
        for (char c : r->SQL) {
          if (c == '\'') inQuote = !inQuote;
          if (inQuote && c == '\\') __builtin_trap();
        }
      }
    }
  }
  return 0;
}
