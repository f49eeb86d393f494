// Fuzzes the condition checker and the refFilter hole check.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/models/condition.h"

using namespace pkg::models;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ConditionScope scope{"a", "b", "status", "customer.city"};
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ValidateCondition(text, &scope, true);
  (void)ValidateCondition(text, nullptr, false);
  (void)ValidateRefFilterHoles(text, &scope, true);
  return 0;
}
