// Beneath: an optional capability of an FS whose files are on the host. It
// binds a root directory; every operation of the bound root resolves its path
// beneath a descriptor of that directory in the kernel, with every symbolic
// link refused, so a link swapped in after any check cannot lead out. The
// sealed RootedFS works through it when its inner FS has it; QuotaFS forwards
// it and charges as it does by name.
//
// Paths given to a bound root are absolute in the binding FS's namespace,
// cleaned, and lie strictly below Dir(); the root itself is reached by name,
// through the FS. Errors are the FS's own, with the caller's path in them; a
// path that meets a link fails with a path error whose cause is
// ErrThroughLink.
//
// Thread-safety: a bound root may be used by several threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vesk/vfs/fs.h"

namespace vesk::vfs {

// The cause of a failure on a path that passes through a symbolic link below
// a bound root: "path passes through a symbolic link".
extern const Error ErrThroughLink;

class BeneathRoot {
 public:
  virtual ~BeneathRoot() = default;

  // The root as the binding FS names it.
  virtual const std::string& Dir() const = 0;

  // Makes sure the descriptor names the directory now at Dir(): one moved
  // away and replaced is bound again. False when no directory is there: then
  // nothing can be resolved beneath it and callers go by name.
  virtual bool Refresh() = 0;

  // Stat and Lstat are the same here: a final link is refused like any other.
  virtual Result<FileInfo> Stat(std::string_view path) = 0;
  virtual Result<FileInfo> Lstat(std::string_view path) = 0;
  virtual Result<FilePtr> Open(std::string_view path) = 0;
  virtual Result<FilePtr> OpenForAppend(std::string_view path) = 0;
  virtual Result<FilePtr> OpenForWrite(std::string_view path) = 0;
  virtual Result<void> Write(std::string_view path, std::string_view data) = 0;
  virtual Result<void> WritePrivate(std::string_view path, std::string_view data) = 0;
  virtual Result<void> Append(std::string_view path, std::string_view data) = 0;
  virtual Result<void> Mkdir(std::string_view path) = 0;
  virtual Result<void> MkdirAll(std::string_view path) = 0;
  // Never follows a link below the path; a final link is refused.
  virtual Result<void> RemoveAll(std::string_view path) = 0;
  // Final links on either side are refused.
  virtual Result<void> Rename(std::string_view from, std::string_view to) = 0;
  // Succeeds only on a link, which a bound root refuses: so it always fails,
  // with the host's failure for what is there instead.
  virtual Result<std::string> Readlink(std::string_view path) = 0;
};

using BeneathRootPtr = std::shared_ptr<BeneathRoot>;

class Beneath {
 public:
  virtual ~Beneath() = default;
  // Binds dir, absolute in this FS's namespace. Fails when the host cannot
  // resolve beneath a descriptor; a missing dir binds, and is looked for
  // again at each Refresh.
  virtual Result<BeneathRootPtr> BindRoot(std::string_view dir) = 0;
};

}  // namespace vesk::vfs
