// ReadOnlyFS refuses every operation that could change its inner FS with
// ErrReadOnly, without calling the inner FS. Files it opens refuse writes too,
// so no writable inner file leaves it. OverlayFS is built on it.
//
// Thread-safety: no state changes after construction; as safe as the inner FS.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vesk/vfs/fs.h"

namespace vesk::vfs {

class ReadOnlyFS : public FS, public MemoryHolder {
 public:
  explicit ReadOnlyFS(FSPtr inner) : fs_(std::move(inner)) {}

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

 protected:
  FSPtr fs_;
};

std::shared_ptr<ReadOnlyFS> NewReadOnlyFS(FSPtr inner);

// Wraps an open file so that Write and WriteAt fail with refusal (count 0)
// and everything else goes to the inner file. A null file stays null.
FilePtr NewWriteRefusingFile(FilePtr inner, Error refusal);

}  // namespace vesk::vfs
