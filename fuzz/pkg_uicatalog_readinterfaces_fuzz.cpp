// Fuzzes the reader of the engine interfaces and the listing of every
// interface it read. Inputs starting with a byte below 0x20 are spliced into
// the interfaces of the current catalog (the next bytes choosing where), so
// the fuzzer starts from real text without a corpus.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/uicatalog/catalog.h"
#include "pkg/uicatalog/embedded.h"
#include "pkg/uicatalog/goiface.h"

using namespace pkg::uicatalog;

namespace {

const std::string& base() {
  static const std::string text = [] {
    auto c = Parse(EmbeddedCurrent());
    return c ? c->EngineInterfaces("engine") : std::string();
  }();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string spliced;
  if (in.size() >= 5 && static_cast<unsigned char>(in[0]) < 0x20) {
    const std::string& b = base();
    uint32_t at = static_cast<unsigned char>(in[1]) << 16 | static_cast<unsigned char>(in[2]) << 8 |
                  static_cast<unsigned char>(in[3]);
    uint32_t cut = static_cast<unsigned char>(in[4]);
    at = b.empty() ? 0 : at % static_cast<uint32_t>(b.size());
    spliced = b.substr(0, at);
    spliced += in.substr(5);
    if (at + cut < b.size()) spliced += b.substr(at + cut);
    in = spliced;
  }
  auto table = ReadInterfaces(in);
  if (!table) return 0;
  for (const auto& [name, _] : *table) (void)BridgeMethods(*table, name);
  (void)BridgeMethods(*table, "missing");
  return 0;
}
