// The disk accountant of the tenant registry: the Accountant that the
// registry's QuotaFS asks before and tells after every change of stored
// bytes. A path belongs to the tenant named by its first element below the
// registry's root; growth beyond the tenant's disk quota is refused with a
// status-403 error.
//
// Thread-safety: safe for concurrent use; the tenant's cached usage is read
// and changed only under the registry's disk-usage lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/vfs/fs.h"
#include "vesk/vfs/quota.h"

namespace pkg::core {

// What the accountant needs of the tenant registry.
class DiskUsageRegistry {
 public:
  virtual ~DiskUsageRegistry() = default;
  // The registry's root directory as the raw file system's Abs names it.
  virtual std::string DiskRoot() = 0;
  // The raw file system, under no quota, where usage is measured.
  virtual vesk::vfs::FS& RawFS() = 0;
  // The disk quota of the tenant's directory entry: -1 means no limit, any
  // other value of 0 or less the default quota, a positive value the quota.
  virtual int64_t TenantDiskQuota(std::string_view tenant) = 0;
  // The registry's default disk quota; 0 means no limit.
  virtual int64_t DefaultDiskQuota() = 0;
  // The disk-usage lock; the two calls below run only while it is held.
  virtual std::mutex& DiskUsageLock() = 0;
  virtual std::optional<int64_t> CachedDiskUsage(std::string_view tenant) = 0;
  virtual void SetCachedDiskUsage(std::string_view tenant, int64_t bytes) = 0;
};

class diskAccountant final : public vesk::vfs::Accountant {
 public:
  // The registry outlives the accountant.
  explicit diskAccountant(DiskUsageRegistry& registry) : registry_(registry) {}

  void Commit(std::string_view path, int64_t delta) override;
  vesk::Result<void> Reserve(std::string_view path, int64_t delta) override;

  // The tenant that path belongs to, or none.
  std::optional<std::string> tenantOf(std::string_view path);

 private:
  // The tenant's usage, computed on first need; called under the lock.
  vesk::Result<int64_t> usageLocked(const std::string& tenant);

  DiskUsageRegistry& registry_;
};

}  // namespace pkg::core
