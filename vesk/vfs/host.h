// The host's own file system: every operation is one host call on the
// caller's path, with no confinement, caching or accounting of its own. The
// server reaches disk through it, normally under layers; tools use it directly.
// Files are opened with O_CLOEXEC; a path holding a NUL byte is refused with
// the invalid-argument error before any host call.
//
// Chdir changes the working directory of the whole process: it is for
// command-line tools, never for the server.
//
// It has the Beneath capability: BindRoot gives a root whose operations the
// kernel resolves beneath a descriptor with links refused (openat2), and
// fails where the kernel lacks openat2. Open directories list names alone
// through NameLister.
//
// Thread-safety: stateless; concurrent calls are as safe as the host makes
// them. Open files are used by one thread at a time.
#pragma once

#include "vesk/vfs/beneath.h"
#include "vesk/vfs/fs.h"

namespace vesk::vfs {

class osFS final : public FS, public HostPather, public Beneath {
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
  // Owner-only (0600, O_NOFOLLOW); the mode is set on the open file before
  // any content is written.
  Result<void> WritePrivate(std::string_view path, std::string_view data) override;

  // The same as Abs.
  Result<std::string> HostPath(std::string_view path) override;

  HostPather* AsHostPather() override { return this; }

  Result<BeneathRootPtr> BindRoot(std::string_view dir) override;
  Beneath* AsBeneath() override { return this; }
};

// The one process-wide host file system; every user shares it.
const std::shared_ptr<osFS>& HostFS();

}  // namespace vesk::vfs
