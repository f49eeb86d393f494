// Functions that work through any FS: existence tests, whole-file reads,
// sorted listings, writes that make their parents, symbolic-link resolution
// and the MemoryHolder pass-through that layers use.
//
// Thread-safety: stateless; as safe as the FS they are given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk/vfs/fs.h"
#include "vesk/vfs/path.h"

namespace vesk::vfs {

// Stat succeeds and describes a directory; false on any error.
bool IsDir(FS& fs, std::string_view path);
// Stat succeeds.
bool Exists(FS& fs, std::string_view path);

// Reads the whole file. A read failure other than EOF is the error; callers
// that want the bytes read before it use ReadAllPartial.
Result<std::string> ReadAll(FS& fs, std::string_view path);

struct PartialRead {
  std::string data;  // every byte read
  Error err;         // the first read failure other than EOF, or none
};
// Open's failure as error; otherwise the bytes read and the read failure.
Result<PartialRead> ReadAllPartial(FS& fs, std::string_view path);

// The entries of a directory sorted ascending by name (bytes).
Result<std::vector<FileInfo>> ReadDir(FS& fs, std::string_view path);

// Writes to the absolute form of path after making its missing parents.
Result<void> WritePath(FS& fs, std::string_view path, std::string_view data);

// Resolves every symbolic link of an absolute path through fs's Lstat and
// Readlink; at most 255 links are followed.
Result<std::string> EvalSymlinks(FS& fs, std::string_view path, PathRules rules = kHostPathRules);

// Whether an existing element of path below root is a symbolic link. Missing
// elements end the walk with false.
Result<bool> HasSymlinkComponent(FS& fs, std::string_view root, std::string_view path);

// Runs inner's VisitHeld when it is a MemoryHolder; otherwise nothing.
void visitHeld(FS& inner, const MemoryHolder::Visitor& visit);

}  // namespace vesk::vfs
