// ReadCacheFS: a layer that remembers what reading found out under a set of
// registered root directories: Stat and Lstat results (missing paths too),
// directory listings and name sets, and whole file contents. Module
// resolution probes many paths that do not exist; once a directory's
// information and names are known, such a probe costs no inner call.
//
// Every write that goes through the layer drops what it could have changed;
// whoever changes files behind its back calls Forget. Relative paths and
// paths outside every root pass straight through. Under a root, paths are
// cleaned lexically before every lookup, store and invalidation (/r/a//x,
// /r/a/./x and /r/a/x are one entry), and the inner FS is asked for the
// cleaned path.
//
// Memory is bounded: cached contents count against a byte cap shared by all
// roots, and each root's stat, listing, name and content maps have an entry
// cap. When full, the oldest entries are dropped first; a dropped entry is
// read again on its next use.
//
// Thread-safety: safe for concurrent use. The roots list sits behind a
// shared_mutex; each root has one lock over its maps and its generation,
// never held while the inner FS is called and never together with another
// lock. The inner FS must itself be safe for the concurrency it sees. Open
// files belong to their caller; cached bytes and listings are shared
// read-only, so dropping an entry never disturbs an open reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/vfs/fs.h"

namespace vesk::vfs {

struct ReadCacheLimits {
  // File contents held over all roots.
  int64_t max_bytes = int64_t{256} << 20;
  // Entries of each map (stats, lstats, listings, names, contents) of one root.
  size_t max_entries = size_t{1} << 15;
};

class cachedRoot;
class rootRef;
struct readCacheBudget;

class ReadCacheFS final : public FS, public HostPather, public std::enable_shared_from_this<ReadCacheFS> {
 public:
  ~ReadCacheFS() override;

  // Registers roots; a path that is not absolute fails with "read cache: root
  // %q is not absolute", and the roots before it in the list stay.
  Result<void> AddRoots(std::span<const std::string> paths);
  // Unregisters the root with that cleaned path and drops its cache.
  void RemoveRoot(std::string_view path);
  // Drops everything cached in every root that holds the path or lies in it.
  void Forget(std::string_view path);

  Result<std::string> Abs(std::string_view path) override;
  Result<void> Append(std::string_view path, std::string_view data) override;
  Result<void> AppendPath(std::string_view path, std::string_view data) override;
  Result<void> Chdir(std::string_view path) override;
  Result<std::string> Getwd() override;
  Result<FileInfo> Lstat(std::string_view path) override;
  Result<void> Mkdir(std::string_view path) override;
  Result<void> MkdirAll(std::string_view path) override;
  Result<FilePtr> Open(std::string_view path) override;
  Result<FilePtr> OpenForAppend(std::string_view path) override;
  Result<FilePtr> OpenForWrite(std::string_view path) override;
  Result<FilePtr> OpenIfExists(std::string_view path) override;
  Result<std::string> Readlink(std::string_view path) override;
  Result<void> RemoveAll(std::string_view path) override;
  Result<void> Rename(std::string_view from, std::string_view to) override;
  Result<void> SetHome(std::string_view path) override;
  Result<FileInfo> Stat(std::string_view path) override;
  Result<void> Write(std::string_view path, std::string_view data) override;
  Result<void> WritePrivate(std::string_view path, std::string_view data) override;

  // The inner FS's host path; "read cache: %T has no host paths" when the
  // inner FS has none.
  Result<std::string> HostPath(std::string_view path) override;
  HostPather* AsHostPather() override { return this; }

  // Package-internal, public for tests: content bytes held over all roots,
  // and entries held in all maps of all roots.
  int64_t heldBytes() const;
  size_t heldEntries() const;

  // Package-internal: drops what a change of path could have made stale.
  // invalidate forgets the path and its parent's information (the whole root
  // when the path holds it); invalidateAll drops every touched root.
  void invalidate(std::string_view path);
  void invalidateAll(std::string_view path);

 private:
  friend std::shared_ptr<ReadCacheFS> NewReadCacheFS(FSPtr inner, ReadCacheLimits limits);
  ReadCacheFS(FSPtr inner, ReadCacheLimits limits);

  // The first root holding clean, or none. Served from this thread's copy
  // of the roots list while version_ is unchanged, so a cached read takes
  // no lock but its root's.
  rootRef rootOf(std::string_view clean) const;
  // Roots that hold clean or lie in it.
  std::vector<std::shared_ptr<cachedRoot>> touched(std::string_view clean) const;
  std::vector<std::shared_ptr<cachedRoot>> snapshot() const;
  Result<FilePtr> openCached(cachedRoot& root, std::string_view clean, const FileInfo& info);
  // Drops the oldest contents over all roots until the byte cap holds.
  void shrinkContent();

  FSPtr fs_;
  const ReadCacheLimits limits_;
  const uint64_t id_;  // unique in the process, names this cache in thread copies
  std::shared_ptr<readCacheBudget> budget_;
  mutable std::shared_mutex mu_;  // guards roots_
  std::vector<std::shared_ptr<cachedRoot>> roots_;
  std::atomic<uint64_t> version_{1};  // grows with every change of roots_, under mu_
};

using ReadCacheFSPtr = std::shared_ptr<ReadCacheFS>;

// A read cache over inner with no roots.
ReadCacheFSPtr NewReadCacheFS(FSPtr inner, ReadCacheLimits limits = {});

}  // namespace vesk::vfs
