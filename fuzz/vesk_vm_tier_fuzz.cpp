// Fuzzes the tiers against each other: the input picks a random program
// (typed arithmetic, branches, loops and calls over edge values), which
// must give the same result, error and step count with its functions
// prepared and cold.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "vesk/fast/progen_test.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesk::fast::Choices c(data, size);
  std::string src = vesk::fast::GenProgram(c);
  std::string cold = vesk::fast::RunTier(src, false);
  std::string hot = vesk::fast::RunTier(src, true);
  if (cold != hot) {
    std::fprintf(stderr, "tiers differ\n%s\ncold: %s\nprepared: %s\n", src.c_str(), cold.c_str(), hot.c_str());
    __builtin_trap();
  }
  return 0;
}
