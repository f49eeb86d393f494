// A second server process for the update-state tests: opens a registry on
// the given tenants folder and changes updating.json the way a serving
// process does.
//   state_peer <tenants> mark-updated <store>
//   state_peer <tenants> write-many <prefix> <n>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pkg/core/registry.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  pkg::core::Config cfg;
  cfg.TenantsDir = argv[1];
  auto reg = pkg::core::OpenTenantRegistry(cfg);
  if (!reg) {
    std::fprintf(stderr, "open: %s\n", reg.error().Text().c_str());
    return 1;
  }
  std::string cmd = argv[2];
  if (cmd == "mark-updated") {
    auto r = (*reg)->MarkUpdated(argv[3]);
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().Text().c_str());
      return 1;
    }
    return 0;
  }
  if (cmd == "write-many" && argc >= 5) {
    int n = std::atoi(argv[4]);
    for (int i = 0; i < n; i++) {
      auto r = (*reg)->markChanged(std::string(argv[3]) + std::to_string(i));
      if (!r) {
        std::fprintf(stderr, "%s\n", r.error().Text().c_str());
        return 1;
      }
    }
    return 0;
  }
  return 2;
}
