// Fuzzes the catalog reader and validator, then the readers of what it
// accepted. Inputs starting with a byte below 0x20 are spliced into one of
// the carried catalogs (the other bytes choosing which and where), so the
// fuzzer starts from the real files without a corpus.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/uicatalog/catalog.h"
#include "pkg/uicatalog/embedded.h"

using namespace pkg::uicatalog;

namespace {

std::string splice(std::string_view in) {
  auto shipped = EmbeddedShipped();
  std::string_view base = EmbeddedCurrent();
  if (in.size() < 5) return std::string(base);
  size_t pick = static_cast<unsigned char>(in[0]) % (shipped.size() + 1);
  if (pick > 0) {
    auto it = shipped.begin();
    std::advance(it, pick - 1);
    base = it->second;
  }
  uint32_t at = 0, cut = 0;
  at = (static_cast<unsigned char>(in[1]) << 16 | static_cast<unsigned char>(in[2]) << 8 |
        static_cast<unsigned char>(in[3]));
  cut = static_cast<unsigned char>(in[4]);
  at = base.empty() ? 0 : at % static_cast<uint32_t>(base.size());
  std::string out(base.substr(0, at));
  out += in.substr(5);
  if (at + cut < base.size()) out += base.substr(at + cut);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string spliced;
  if (!in.empty() && static_cast<unsigned char>(in[0]) < 0x20) {
    spliced = splice(in.substr(1));
    in = spliced;
  }
  auto c = Parse(in);
  if (!c) return 0;
  (void)c->Names();
  (void)c->Markdown();
  for (const auto& s : c->Structs) (void)c->Fills(s.Name);
  for (const auto& w : c->Widgets) {
    for (const auto& m : w.Methods) {
      (void)m.ScriptArgs();
      if (const Arg* a = m.Answer()) (void)a->Value();
    }
  }
  return 0;
}
