// RestrictedFS limits an inner FS to a set of allowed paths minus forbidden
// paths and forbidden prefixes; reads are limited as much as writes. A new
// RestrictedFS refuses every path until something is allowed. A forbidden
// path or prefix always wins over an allowed one.
//
// Thread-safety: no locks. The lists change only through the Add operations
// and the working directory only through Chdir; whoever calls those while
// other threads use the same RestrictedFS serializes the calls.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/vfs/fs.h"

namespace vesk::vfs {

class RestrictedFS final : public FS, public MemoryHolder {
 public:
  explicit RestrictedFS(FSPtr inner) : fs_(std::move(inner)) {}

  // Widening; the script binding asks for the "trusted" capability.
  Result<void> AddToAllowed(std::string_view path);
  Result<void> AddToForbidden(std::string_view path);
  Result<void> AddToForbiddenPrefix(std::string_view prefix);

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

  MemoryHolder* AsMemoryHolder() override { return this; }
  void VisitHeld(const Visitor& visit) override;

  const std::vector<std::string>& Allowed() const { return allowed_; }
  const std::vector<std::string>& Forbidden() const { return forbidden_; }
  const std::vector<std::string>& ForbiddenPrefixes() const { return forbidden_prefixes_; }

  // Package-internal, public for tests and the fuzz target: the decision for
  // one path, and for an operation on a whole tree.
  Result<void> checkPath(std::string_view path);
  Result<void> checkRecursive(std::string_view path);

 private:
  FSPtr fs_;
  std::string working_dir_ = "/";
  std::vector<std::string> allowed_;
  std::vector<std::string> forbidden_;
  std::vector<std::string> forbidden_prefixes_;  // duplicates stay
};

std::shared_ptr<RestrictedFS> NewRestrictedFS(FSPtr inner);

}  // namespace vesk::vfs
