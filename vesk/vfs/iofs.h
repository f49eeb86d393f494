// IOFS presents a directory of an FS through a small read-only interface
// (open, read a file, list a directory) with names relative to that directory
// in slash form, for code written against a plain read-only file tree.
//
// Thread-safety: fixed when made; as safe as the FS it shares.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk/vfs/fs.h"

namespace vesk::vfs {

// One entry of a listing.
struct DirEntry {
  std::string name;
  bool is_dir = false;
  uint32_t type = 0;  // the type bits of the mode (no permissions)
  FileInfo info;
  const FileInfo& Info() const { return info; }
};

class ioFS {
 public:
  ioFS(FSPtr fs, std::string root) : fs_(std::move(fs)), root_(std::move(root)) {}

  Result<FilePtr> Open(std::string_view name) const;
  Result<std::string> ReadFile(std::string_view name) const;
  // Sorted by name.
  Result<std::vector<DirEntry>> ReadDir(std::string_view name) const;

 private:
  Result<std::string> resolve(std::string_view name) const;

  FSPtr fs_;
  std::string root_;
};

ioFS IOFS(FSPtr fs, std::string root);

}  // namespace vesk::vfs
