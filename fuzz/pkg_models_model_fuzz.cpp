// Fuzzes the model file reader, then the run-time questions of what it read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/models/parse.h"

using namespace pkg::models;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto m = ParseModelXML(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!m) return 0;
  for (const auto& f : m->Fields) {
    (void)f.ForUI();
    (void)f.DefaultValue();
    (void)f.BoundsProblem(std::string("value"));
    (void)f.BoundsProblem(int64_t{5});
  }
  (void)m->OwnPermission();
  return 0;
}
