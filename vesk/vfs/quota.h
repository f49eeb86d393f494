// QuotaFS charges every change in stored bytes that goes through it to an
// Accountant, which may refuse a growth before it happens: writes, appends,
// truncations, moves and removals are reserved first and committed after.
// DirUsageFiles and DirUsage measure a tree. Over an inner FS with the
// Beneath capability QuotaFS has it too: a bound root charges the same way,
// and measures and sizes beneath the root as well.
//
// Thread-safety: QuotaFS keeps no state and takes no locks; the Accountant
// guards its own records. Nothing is held between Reserve and Commit, so
// concurrent writers may together exceed a quota: it bounds each change, not
// the total. An open quota file is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vesk/vfs/beneath.h"
#include "vesk/vfs/fs.h"

namespace vesk::vfs {

// Asked before and told after every change of stored bytes. Paths are the
// inner file system's absolute paths.
class Accountant {
 public:
  virtual ~Accountant() = default;
  // Records that the bytes stored at path changed by delta.
  virtual void Commit(std::string_view path, int64_t delta) = 0;
  // May the bytes stored at path change by delta? An error refuses. Holds
  // nothing: the caller commits afterwards what really happened.
  virtual Result<void> Reserve(std::string_view path, int64_t delta) = 0;
};

class QuotaFS final : public FS, public HostPather, public Beneath {
 public:
  QuotaFS(FSPtr inner, std::shared_ptr<Accountant> accountant)
      : fs_(std::move(inner)), accountant_(std::move(accountant)) {}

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

  // The capability exists only when the inner FS has it.
  HostPather* AsHostPather() override { return fs_->AsHostPather() ? this : nullptr; }
  Result<std::string> HostPath(std::string_view path) override;

  Beneath* AsBeneath() override { return fs_->AsBeneath() ? this : nullptr; }
  // The inner bound root, charging as QuotaFS does by name.
  Result<BeneathRootPtr> BindRoot(std::string_view dir) override;

 private:
  // The size of the file at the inner absolute path a; 0 when missing or a
  // directory.
  int64_t fileSize(const std::string& a);
  Result<void> write(std::string_view path, std::string_view data, bool priv);
  Result<void> append(std::string_view path, std::string_view data, bool make_parents);

  FSPtr fs_;
  std::shared_ptr<Accountant> accountant_;
};

std::shared_ptr<QuotaFS> NewQuotaFS(FSPtr inner, std::shared_ptr<Accountant> accountant);

struct DirUsageResult {
  int64_t bytes = 0;
  int64_t files = 0;
};

// The bytes and the number of files below path; a missing path gives zeros.
// Links are counted as files of their own size and never followed below the
// top. Directories add no bytes and are not counted.
Result<DirUsageResult> DirUsageFiles(FS& fs, std::string_view path);
// The byte total of DirUsageFiles.
Result<int64_t> DirUsage(FS& fs, std::string_view path);

}  // namespace vesk::vfs
