// The file-system interface through which every file access of the server,
// the script compiler and running scripts goes. Implementations hold files
// (HostFS, VirtualFS) or wrap exactly one inner FS (the layers). Paths are
// slash paths; backslashes are accepted and turned into slashes.
//
// Thread-safety: an FS that keeps a working directory (the in-memory tree, the
// rooted and restricted layers) serves one thread at a time unless its header
// says otherwise. File handles are used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"

namespace vesk::vfs {

// Mode bits: the low nine are the permissions; kModeDir and kModeSymlink mark
// directories and links.
inline constexpr uint32_t kModePerm = 0777;
inline constexpr uint32_t kModeDir = 1u << 31;
inline constexpr uint32_t kModeSymlink = 1u << 27;
// Further type and permission bits the host may set.
inline constexpr uint32_t kModeDevice = 1u << 26;
inline constexpr uint32_t kModeNamedPipe = 1u << 25;
inline constexpr uint32_t kModeSocket = 1u << 24;
inline constexpr uint32_t kModeSetuid = 1u << 23;
inline constexpr uint32_t kModeSetgid = 1u << 22;
inline constexpr uint32_t kModeCharDevice = 1u << 21;
inline constexpr uint32_t kModeSticky = 1u << 20;
inline constexpr uint32_t kModeIrregular = 1u << 19;
// The type bits (what is not a permission or set-id/sticky bit).
inline constexpr uint32_t kModeType =
    kModeDir | kModeSymlink | kModeNamedPipe | kModeSocket | kModeDevice | kModeCharDevice | kModeIrregular;

// Describes one entry.
struct FileInfo {
  std::string name;  // last path element
  int64_t size = 0;
  uint32_t mode = 0;
  int64_t mod_time_ns = 0;  // modification time, ns since the Unix epoch
  bool is_dir = false;
  std::shared_ptr<const void> sys;  // opaque host data, may be null

  bool IsSymlink() const { return (mode & kModeSymlink) != 0; }
};

// Result of a read: bytes read, and EOF (kind EndOfFile) or another error.
// Like Go, n > 0 may come with an error.
struct IOResult {
  int64_t n = 0;
  Error err;
};

class NameLister;

// An open file. Shared: a VirtualFS node is the open file of every open of
// its path, so handles are std::shared_ptr<File>.
class File {
 public:
  virtual ~File() = default;
  virtual Result<void> Close() = 0;
  virtual IOResult Read(std::span<char> buf) = 0;
  virtual IOResult ReadAt(std::span<char> buf, int64_t off) = 0;
  // count > 0: at most count entries not yet returned, EOF when none left;
  // count <= 0: all remaining entries, never EOF.
  virtual Result<std::vector<FileInfo>> Readdir(int count) = 0;
  // whence 0 from the start, 1 from the current position, 2 from the end.
  virtual Result<int64_t> Seek(int64_t off, int whence) = 0;
  virtual Result<FileInfo> Stat() = 0;
  virtual Result<void> Sync() = 0;
  virtual IOResult Write(std::span<const char> data) = 0;
  virtual IOResult WriteAt(std::span<const char> data, int64_t off) = 0;

  // Optional capability; null when this file lacks it.
  virtual NameLister* AsNameLister() { return nullptr; }
};

// Lists a directory's names only, sparing the per-entry lookup that Readdir
// makes. It shares Readdir's position: count as for Readdir.
class NameLister {
 public:
  virtual ~NameLister() = default;
  virtual Result<std::vector<std::string>> Readdirnames(int count) = 0;
};

using FilePtr = std::shared_ptr<File>;

// A file that passes every operation to an inner file; wrappers derive from
// it and override only what they change.
class ForwardingFile : public File {
 public:
  explicit ForwardingFile(FilePtr inner) : f_(std::move(inner)) {}
  Result<void> Close() override { return f_->Close(); }
  IOResult Read(std::span<char> buf) override { return f_->Read(buf); }
  IOResult ReadAt(std::span<char> buf, int64_t off) override { return f_->ReadAt(buf, off); }
  Result<std::vector<FileInfo>> Readdir(int count) override { return f_->Readdir(count); }
  Result<int64_t> Seek(int64_t off, int whence) override { return f_->Seek(off, whence); }
  Result<FileInfo> Stat() override { return f_->Stat(); }
  Result<void> Sync() override { return f_->Sync(); }
  IOResult Write(std::span<const char> data) override { return f_->Write(data); }
  IOResult WriteAt(std::span<const char> data, int64_t off) override { return f_->WriteAt(data, off); }

 protected:
  FilePtr f_;
};

class HostPather;
class MemoryHolder;
class Beneath;  // beneath.h

// The 19 operations, in the interface's order. Every layer implements all.
class FS {
 public:
  virtual ~FS() = default;
  virtual Result<std::string> Abs(std::string_view path) = 0;
  virtual Result<void> Append(std::string_view path, std::string_view data) = 0;
  virtual Result<void> AppendPath(std::string_view path, std::string_view data) = 0;
  virtual Result<void> Chdir(std::string_view path) = 0;
  virtual Result<std::string> Getwd() = 0;
  virtual Result<FileInfo> Lstat(std::string_view path) = 0;
  virtual Result<void> Mkdir(std::string_view path) = 0;
  virtual Result<void> MkdirAll(std::string_view path) = 0;
  virtual Result<FilePtr> Open(std::string_view path) = 0;
  virtual Result<FilePtr> OpenForAppend(std::string_view path) = 0;
  virtual Result<FilePtr> OpenForWrite(std::string_view path) = 0;
  // A missing file gives a null FilePtr and no error.
  virtual Result<FilePtr> OpenIfExists(std::string_view path) = 0;
  virtual Result<std::string> Readlink(std::string_view path) = 0;
  virtual Result<void> RemoveAll(std::string_view path) = 0;
  virtual Result<void> Rename(std::string_view from, std::string_view to) = 0;
  virtual Result<void> SetHome(std::string_view path) = 0;
  virtual Result<FileInfo> Stat(std::string_view path) = 0;
  virtual Result<void> Write(std::string_view path, std::string_view data) = 0;
  virtual Result<void> WritePrivate(std::string_view path, std::string_view data) = 0;

  // Optional capabilities; null when this FS lacks them.
  virtual HostPather* AsHostPather() { return nullptr; }
  virtual MemoryHolder* AsMemoryHolder() { return nullptr; }
  virtual Beneath* AsBeneath() { return nullptr; }
};

using FSPtr = std::shared_ptr<FS>;

// Names the real host file behind a path.
class HostPather {
 public:
  virtual ~HostPather() = default;
  virtual Result<std::string> HostPath(std::string_view path) = 0;
};

// Reports every object kept in memory with the bytes reserved for its content.
class MemoryHolder {
 public:
  using Visitor = std::function<void(const void* object, int64_t bytes)>;
  virtual ~MemoryHolder() = default;
  virtual void VisitHeld(const Visitor& visit) = 0;
};

// Error kinds. Test by kind (errorx::Is / IsKind), never by text.
extern const Error ErrNotExist;  // "file does not exist"
extern const Error ErrExist;     // "file already exists"
extern const Error ErrInvalid;   // "invalid argument"
extern const Error ErrEOF;       // "EOF"
extern const Error ErrReadOnly;  // "this file is readonly"

// A path error: "op path: cause"; its kind is the cause's kind.
class PathError final : public errorx::ErrorNode {
 public:
  PathError(std::string op, std::string path, Error cause)
      : op_(std::move(op)), path_(std::move(path)), cause_(std::move(cause)) {}
  std::string Text() const override { return op_ + " " + path_ + ": " + cause_.Text(); }
  Error Unwrap() const override { return cause_; }
  errorx::Kind kind() const override { return cause_.kind(); }
  std::string_view TypeName() const override { return "*fs.PathError"; }
  const std::string& Op() const { return op_; }
  const std::string& Path() const { return path_; }

 private:
  std::string op_, path_;
  Error cause_;
};

Error NewPathError(std::string op, std::string path, Error cause);

// A failure of an operation on two paths: "op old new: cause"; its kind is
// the cause's kind.
class LinkError final : public errorx::ErrorNode {
 public:
  LinkError(std::string op, std::string old_path, std::string new_path, Error cause)
      : op_(std::move(op)), old_(std::move(old_path)), new_(std::move(new_path)), cause_(std::move(cause)) {}
  std::string Text() const override { return op_ + " " + old_ + " " + new_ + ": " + cause_.Text(); }
  Error Unwrap() const override { return cause_; }
  errorx::Kind kind() const override { return cause_.kind(); }
  std::string_view TypeName() const override { return "*os.LinkError"; }
  const std::string& Op() const { return op_; }
  const std::string& Old() const { return old_; }
  const std::string& New() const { return new_; }

 private:
  std::string op_, old_, new_;
  Error cause_;
};

Error NewLinkError(std::string op, std::string old_path, std::string new_path, Error cause);

}  // namespace vesk::vfs
