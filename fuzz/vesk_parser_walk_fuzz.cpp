// Fuzzes the module walk: Parse over an in-memory project whose sources,
// tsconfig.json and import specifiers come from the input. No crash, no
// hang; a failure has a text; a parsed program's modules are keyed by their
// recorded paths; and through a sealed rooted view no path outside the root
// ever reaches the file system below.
//
// Input: one mode byte, then chunks separated by NUL bytes. The first chunk
// holds import specifiers, one a line, that main.ts imports before its own
// text; the next chunks are the files of kFiles in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/parser/config.h"
#include "vesk/parser/parser.h"
#include "vesk/vfs/layer_test_util.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/rooted.h"
#include "vesk/vfs/virtual.h"

using namespace vesk;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::string_view kFiles[] = {
    "/p/main.ts", "/p/a.ts", "/p/lib/b.ts", "/p/d/index.ts", "/p/d/c.ts", "/p/all/e.ts", "/vendor/p/v.ts",
    "/p/tsconfig.json", "/p/x.d.ts", "/outside/o.ts",
};

std::vector<std::string_view> chunks(std::string_view in) {
  std::vector<std::string_view> out;
  while (out.size() < 1 + std::size(kFiles)) {
    size_t cut = in.find('\0');
    out.push_back(in.substr(0, cut));
    if (cut == std::string_view::npos) break;
    in.remove_prefix(cut + 1);
  }
  return out;
}

void checkProgram(const ast::Program& prog) {
  check(prog.File != nullptr);
  for (const auto& [key, file] : prog.Modules) {
    check(file != nullptr);
    std::string_view path = file->Path;
    if (path.size() > 2 && path.ends_with(".ts")) path.remove_suffix(3);
    check(key == path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.empty() || size > (64 << 10)) return 0;
  const uint8_t mode = static_cast<uint8_t>(in[0]);
  in.remove_prefix(1);
  auto parts = chunks(in);

  auto fs = vfs::NewVirtualFS();
  for (size_t i = 0; i < std::size(kFiles); i++) {
    std::string text = i + 1 < parts.size() ? std::string(parts[i + 1]) : "";
    if (i == 0) {
      std::string imports;
      std::string_view specs = parts[0];
      while (!specs.empty()) {
        size_t nl = specs.find('\n');
        imports += "import \"" + std::string(specs.substr(0, nl)) + "\"\n";
        if (nl == std::string_view::npos) break;
        specs.remove_prefix(nl + 1);
      }
      text = imports + text;
    }
    std::string path(kFiles[i]);
    check(fs->MkdirAll(vfs::Dir(path)).has_value());
    check(fs->Write(path, text).has_value());
  }
  check(fs->Chdir((mode & 4) ? "/p" : "/").has_value());

  auto recording = std::make_shared<vfs::testing::RecordingFS>(fs);
  vfs::FSPtr view = recording;
  const bool sealed = mode & 1;
  if (sealed) {
    auto rooted = vfs::NewSealedRootedFS("/p", recording);
    check(rooted.has_value());
    view = *rooted;
  }
  std::string entry = (mode & 2) ? "/" : "/main.ts";
  if (!sealed) entry = (mode & 2) ? "/p" : ((mode & 4) ? "main.ts" : "/p/main.ts");

  auto prog = parser::Parse(*view, entry);
  if (prog) {
    checkProgram(**prog);
    auto h = parser::Hash(*view, entry);
    if (!h) check(!h.error().Text().empty());
  } else {
    check(!prog.error().Text().empty());
  }
  if (sealed) {
    for (const auto& p : recording->paths) check(vfs::PathWithin(p, "/p"));
  }
  return 0;
}
