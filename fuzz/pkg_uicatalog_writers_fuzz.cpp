// Fuzzes Parse and then every code writer on each catalog it accepts: an
// accepted catalog must give its texts (or the glue's and the bridge's
// errors) without a crash. Inputs starting with a byte below 0x20 are
// spliced into the current catalog (the next bytes choosing where).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/uicatalog/catalog.h"
#include "pkg/uicatalog/embedded.h"
#include "pkg/uicatalog/goiface.h"

using namespace pkg::uicatalog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string spliced;
  if (in.size() >= 5 && static_cast<unsigned char>(in[0]) < 0x20) {
    std::string_view b = EmbeddedCurrent();
    uint32_t at = static_cast<unsigned char>(in[1]) << 16 | static_cast<unsigned char>(in[2]) << 8 |
                  static_cast<unsigned char>(in[3]);
    uint32_t cut = static_cast<unsigned char>(in[4]);
    at = b.empty() ? 0 : at % static_cast<uint32_t>(b.size());
    spliced = std::string(b.substr(0, at));
    spliced += in.substr(5);
    if (at + cut < b.size()) spliced += b.substr(at + cut);
    in = spliced;
  }
  auto c = Parse(in);
  if (!c) return 0;
  std::string engine = c->EngineInterfaces("engine");
  // What the interfaces writer writes of a valid catalog reads back.
  if (!ReadInterfaces(engine)) __builtin_trap();
  (void)c->WindowsGlue("Telvora.Engine");
  (void)c->Bridge("native/engine");
  (void)c->Natives("engine");
  (void)c->Fakes("engine");
  return 0;
}
