// VirtualFS: an FS whose files live in memory as a tree of nodes, for sources
// that exist only in memory and for scripts that ask for a fresh file system
// of their own. Nothing reaches the host. A node is at the same time the open
// file of every Open of its path, so all openers of a path share one read
// position and one listing position. Nodes are shared: a node replaced or
// removed from the tree lives on for the files that hold it.
//
// Absolute paths are looked up as given (not cleaned); relative paths are
// joined to the working directory and cleaned.
//
// Thread-safety: none. A VirtualFS, its nodes and their read positions are
// used by one thread at a time; whoever shares one serializes all calls.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "vesk/vfs/fs.h"

namespace vesk::vfs {

class vFile;

class VirtualFS final : public FS, public MemoryHolder {
 public:
  VirtualFS();
  ~VirtualFS() override;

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

  // Copies a file or a whole tree of from (sorted by name) to destination.
  // A failure stops the copy; what was copied stays.
  Result<void> CopyAt(std::string_view destination, std::string_view source, FS& from);

  // One line per node below the root, depth first, indented one blank per level.
  void PrintPaths(std::FILE* out = stdout);

  // Every node, the node before its children, with its content's capacity.
  void VisitHeld(const Visitor& visit) override;

 private:
  // Walks to path; with create, a missing last element becomes a new file.
  Result<std::shared_ptr<vFile>> open(std::string_view path, bool create);
  // The parent directory node of abs and the last element's name.
  Result<std::shared_ptr<vFile>> parentOf(std::string_view abs, std::string_view* name);
  Result<void> put(std::string_view path, std::string_view data, bool append);

  std::shared_ptr<vFile> root_;
  std::string workdir_ = "/";
};

using VirtualFSPtr = std::shared_ptr<VirtualFS>;

// A fresh tree: the root directory "/" alone, working directory "/".
VirtualFSPtr NewVirtualFS();

}  // namespace vesk::vfs
