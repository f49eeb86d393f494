// RootedFS confines every path to one directory of an inner FS: its own
// namespace has "/" at that directory, a ".." element is refused outright and
// nothing it resolves may lie outside the root. The sealed variant also
// refuses any path that passes through an existing symbolic link below the
// root. When the inner FS has the Beneath capability (the host, also through
// QuotaFS) every operation below the root runs beneath a descriptor of the
// root with links refused by the kernel, so a link swapped in after any look
// cannot lead out; a failure other than not-exist is then named as the Lstat
// walk would have named it. Elsewhere, and for the root itself, every element
// is looked up with the inner Lstat before the inner operation runs by name.
//
// Thread-safety: only Chdir changes state. A RootedFS whose working directory
// changes is used by one thread at a time; otherwise it is as safe as its
// inner FS.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vesk/vfs/beneath.h"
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

  // The inner path of path, without the sealed link check.
  Result<std::string> innerPath(std::string_view path);
  // The sealed check of the inner path p by the Lstat walk.
  Result<void> checkLinks(std::string_view path, const std::string& p);
  // The bound root to run an operation on the inner path p beneath; null
  // when unsealed, not over the host, for the root itself, or while no
  // directory is at the root.
  BeneathRoot* beneathFor(std::string_view p);
  // A failure beneath the root as the checked operation would have given it.
  Error sealedError(std::string_view path, const std::string& p, Error err);
  // Runs beneath(bound root, p) when beneathFor(p) allows, else byName(p)
  // after the sealed check.
  template <class B, class N>
  auto route(std::string_view path, const std::string& p, B&& beneath, N&& byName) -> decltype(byName(p));

  FSPtr fs_;
  std::string root_;
  std::string working_dir_ = "/";
  bool sealed_ = false;
  // Sealed over a FS with the Beneath capability: the root, bound.
  BeneathRootPtr beneath_;
};

Result<std::shared_ptr<RootedFS>> NewRootedFS(std::string_view root, FSPtr inner);
Result<std::shared_ptr<RootedFS>> NewSealedRootedFS(std::string_view root, FSPtr inner);

}  // namespace vesk::vfs
