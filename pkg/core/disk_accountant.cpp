#include "pkg/core/disk_accountant.h"

#include "pkg/models/size.h"
#include "vesk/errorx/user.h"
#include "vesk/vfs/path.h"

namespace pkg::core {

namespace {

bool isSep(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::optional<std::string> diskAccountant::tenantOf(std::string_view path) {
  std::string root = registry_.DiskRoot();
  if (path == root || !vesk::vfs::PathWithin(path, root)) return std::nullopt;
  std::string_view rest = path.substr(root.size());
  while (!rest.empty() && isSep(rest.front())) rest.remove_prefix(1);
  size_t end = 0;
  while (end < rest.size() && !isSep(rest[end])) end++;
  if (end == 0) return std::nullopt;
  return std::string(rest.substr(0, end));
}

vesk::Result<int64_t> diskAccountant::usageLocked(const std::string& tenant) {
  if (auto cached = registry_.CachedDiskUsage(tenant)) return *cached;
  std::string dir = vesk::vfs::Join(registry_.DiskRoot(), tenant);
  auto u = vesk::vfs::DirUsageFiles(registry_.RawFS(), dir);
  if (!u) return std::unexpected(u.error());
  registry_.SetCachedDiskUsage(tenant, u->bytes);
  return u->bytes;
}

vesk::Result<void> diskAccountant::Reserve(std::string_view path, int64_t delta) {
  if (delta <= 0) return {};
  auto tenant = tenantOf(path);
  if (!tenant) return {};
  int64_t quota = registry_.TenantDiskQuota(*tenant);
  if (quota == -1) return {};
  if (quota <= 0) quota = registry_.DefaultDiskQuota();
  if (quota <= 0) return {};
  int64_t usage = 0;
  {
    std::lock_guard lock(registry_.DiskUsageLock());
    usage = VOK_TRY(usageLocked(*tenant));
  }
  int64_t after = 0;
  if (!__builtin_add_overflow(usage, delta, &after) && after <= quota) return {};
  return std::unexpected(vesk::errorx::NewHTTPErrorKey(
      403, "::There is no disk space left: %s of %s used. Free some space or ask for more.",
      {models::FormatSize(usage), models::FormatSize(quota)}));
}

void diskAccountant::Commit(std::string_view path, int64_t delta) {
  if (delta == 0) return;
  auto tenant = tenantOf(path);
  if (!tenant) return;
  std::lock_guard lock(registry_.DiskUsageLock());
  auto cached = registry_.CachedDiskUsage(*tenant);
  if (!cached) return;  // computed afresh when next needed
  int64_t next = 0;
  if (__builtin_add_overflow(*cached, delta, &next)) next = delta > 0 ? INT64_MAX : 0;
  registry_.SetCachedDiskUsage(*tenant, next < 0 ? 0 : next);
}

}  // namespace pkg::core
