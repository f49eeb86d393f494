// Fuzzes the project configuration: any bytes as tsconfig.json give a
// configuration or an error, never a crash or a hang; a configuration always
// holds the pattern "*" with its patterns in matching order; and a pattern
// match always rebuilds the specifier from prefix, capture and suffix.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vesk/parser/config.h"
#include "vesk/vfs/virtual.h"

using namespace vesk;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void fuzzConfig(std::string_view text) {
  auto fs = vfs::NewVirtualFS();
  check(fs->MkdirAll("/p/src").has_value());
  check(fs->Write("/p/tsconfig.json", text).has_value());
  auto root = parser::findProjectRoot(*fs, "/p/src");
  check(root && *root == "/p");
  auto c = parser::ReadConfig(*fs, "/p");
  if (!c) {
    check(c.error().Text().starts_with("error reading /p/tsconfig.json: "));
    return;
  }
  check(!c->BasePath.empty() && c->BasePath[0] == '/');
  bool star = false;
  auto order = parser::patterns(*c);
  check(order.size() == c->Paths.size());
  for (size_t i = 0; i < order.size(); i++) {
    check(order[i] == c->Paths[i].first);
    star = star || order[i] == "*";
  }
  check(star);
  for (const auto& r : c->References) check(!r.empty());
}

void fuzzMatch(std::string_view data) {
  size_t cut = data.find('\n');
  if (cut == std::string_view::npos) return;
  std::string_view pattern = data.substr(0, cut), spec = data.substr(cut + 1);
  auto m = parser::matchPattern(pattern, spec);
  if (!m) return;
  size_t star = pattern.find('*');
  if (star == std::string_view::npos) {
    check(pattern == spec && m->empty());
    return;
  }
  std::string rebuilt = std::string(pattern.substr(0, star)) + std::string(*m) + std::string(pattern.substr(star + 1));
  check(rebuilt == spec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.empty()) return 0;
  char mode = in[0];
  in.remove_prefix(1);
  if (mode & 1) {
    fuzzMatch(in);
  } else {
    fuzzConfig(in);
  }
  return 0;
}
