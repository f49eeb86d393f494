// OverlayFS is a read-only view of a lower FS with a fixed set of in-memory
// files laid over it: where one of the given paths is asked for, the given
// bytes answer, and the directories leading to them exist in the view even
// when the lower FS lacks them; listings of such directories merge both
// sides. Every write is refused with ErrReadOnly, also through open files.
//
// Thread-safety: the file and directory sets never change after
// construction, so lookups may run on several threads as far as the lower FS
// allows. An open overlay file is used by one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "vesk/vfs/readonly.h"

namespace vesk::vfs {

class OverlayFS final : public ReadOnlyFS {
 public:
  Result<FileInfo> Lstat(std::string_view path) override;
  Result<FilePtr> Open(std::string_view path) override;
  Result<FilePtr> OpenIfExists(std::string_view path) override;
  Result<std::string> Readlink(std::string_view path) override;
  Result<FileInfo> Stat(std::string_view path) override;

 private:
  friend Result<std::shared_ptr<OverlayFS>> NewOverlayFS(FSPtr, const std::map<std::string, std::string>&);
  explicit OverlayFS(FSPtr lower) : ReadOnlyFS(std::move(lower)) {}
  Result<FilePtr> openDir(std::string_view path, const std::string& key);
  Result<FilePtr> open(std::string_view path, bool if_exists);

  // Key: the lower Abs of the given path, in slashes. Contents are shared so
  // that every open reads the same bytes without a copy.
  std::map<std::string, std::shared_ptr<const std::string>> files_;
  std::set<std::string> dirs_;
};

// The files map from path to content; each path goes through the lower Abs.
Result<std::shared_ptr<OverlayFS>> NewOverlayFS(FSPtr lower, const std::map<std::string, std::string>& files);

}  // namespace vesk::vfs
