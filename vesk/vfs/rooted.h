// RootedFS confines every path to one directory of an inner FS: its own
// namespace has "/" at that directory, a ".." element is refused outright and
// nothing it resolves may lie outside the root. The sealed variant also
// refuses any path that passes through an existing symbolic link below the
// root. Over the host file system (an inner FS with HostPather) the kernel
// decides that by resolving the path beneath a descriptor of the root with
// RESOLVE_BENEATH|RESOLVE_NO_SYMLINKS, one call instead of a walk of Lstat
// calls; elsewhere every element is looked up with the inner Lstat.
//
// Thread-safety: only Chdir changes state. A RootedFS whose working directory
// changes is used by one thread at a time; otherwise it is as safe as its
// inner FS.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vesk/vfs/fs.h"

namespace vesk::vfs {

class RootedFS final : public FS, public HostPather, public MemoryHolder {
 public:
  ~RootedFS() override;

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

  HostPather* AsHostPather() override { return this; }
  MemoryHolder* AsMemoryHolder() override { return this; }
  Result<std::string> HostPath(std::string_view path) override;
  void VisitHeld(const Visitor& visit) override;

  // The root as the inner FS names it (cleaned, slashes).
  const std::string& Root() const { return root_; }
  bool Sealed() const { return sealed_; }

  // Package-internal, public for tests and the fuzz target: from this file
  // system's absolute form a of path to the inner path.
  Result<std::string> under(std::string_view path, std::string_view a) const;
  // The inner path of path, with the sealed link check.
  Result<std::string> innerFSAbs(std::string_view path);

 private:
  friend Result<std::shared_ptr<RootedFS>> NewRootedFS(std::string_view, FSPtr);
  friend Result<std::shared_ptr<RootedFS>> NewSealedRootedFS(std::string_view, FSPtr);
  RootedFS(FSPtr inner, std::string root, bool sealed);

  // Has the kernel resolve the inner path p beneath the root descriptor with
  // links refused. Unknown when there is no descriptor (not over the host)
  // or the kernel could not decide; the Lstat walk decides then.
  enum class Beneath : uint8_t { Clear, Link, Unknown };
  Beneath checkBeneath(std::string_view p);

  FSPtr fs_;
  std::string root_;
  std::string working_dir_ = "/";
  bool sealed_ = false;
  // When sealed over the host: an O_PATH descriptor of the root, the root's
  // host path and its identity when opened.
  int root_fd_ = -1;
  std::string host_root_;
  uint64_t root_dev_ = 0;
  uint64_t root_ino_ = 0;
};

Result<std::shared_ptr<RootedFS>> NewRootedFS(std::string_view root, FSPtr inner);
Result<std::shared_ptr<RootedFS>> NewSealedRootedFS(std::string_view root, FSPtr inner);

}  // namespace vesk::vfs
