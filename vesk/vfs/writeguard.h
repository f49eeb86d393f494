// WriteGuardFS refuses writes under a fixed list of guarded directories and
// passes everything else through. Module code runs on one that guards the
// tenant's module source folder, so that source changes only through the
// authoring endpoints. Files opened for reading under a guarded directory
// refuse writes with the same sentence.
//
// Thread-safety: no state changes after construction; as safe as the inner FS.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/vfs/fs.h"

namespace vesk::vfs {

class WriteGuardFS final : public FS {
 public:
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

  const std::vector<std::string>& Guarded() const { return forbidden_; }

  // Package-internal, public for tests: may path be written?
  Result<void> guardWrite(std::string_view path);
  // For RemoveAll and Rename: also refuses a path that holds a guarded directory.
  Result<void> guardTree(std::string_view path);

 private:
  friend Result<std::shared_ptr<WriteGuardFS>> NewWriteGuardFS(FSPtr, std::span<const std::string>);
  explicit WriteGuardFS(FSPtr inner) : fs_(std::move(inner)) {}
  Result<FilePtr> guardOpened(std::string_view path, Result<FilePtr> f);

  FSPtr fs_;
  std::vector<std::string> forbidden_;  // inner Abs of each guarded directory
};

Result<std::shared_ptr<WriteGuardFS>> NewWriteGuardFS(FSPtr inner, std::span<const std::string> directories);

}  // namespace vesk::vfs
