// Fuzzes store names: splitStore and ValidEnv never crash, a split store
// name joins back to itself, and the folder of any store whose parts pass
// the name checks stays under the tenants folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "pkg/core/names.h"
#include "vesk/vfs/path.h"

using namespace pkg::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view store(reinterpret_cast<const char*>(data), size);
  auto [tenant, env] = splitStore(store);
  if (StoreName(tenant, env) != store) std::abort();
  if (!env.empty() && !ValidEnv(env.str())) std::abort();
  (void)ValidEnv(store);
  if (!IsTenantName(tenant) || tenant == kPlatformStore) return 0;
  std::string dir = StoreDir("/srv/tenants", "/srv/platform", tenant, env);
  if (dir == "/srv/tenants" || !vesk::vfs::PathWithin(dir, "/srv/tenants")) std::abort();
  if (vesk::vfs::Clean(dir) != dir) std::abort();
  std::vector<Env> envs;
  if (!env.empty()) envs.push_back(env);
  std::string owner = storeOfTable(tenant, std::string(store) + "_t", envs);
  if (owner != StoreName(tenant, Env()) && owner != StoreName(tenant, env)) std::abort();
  return 0;
}
