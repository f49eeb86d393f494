// The file-system objects scripts reach files through:
// - FileSystemObj ("os.FileSystem"): one vfs::FS (the VM's own or a layer a
//   script built over it) with whole-file reads and writes, opening,
//   directories, name listings and the restricted layer's lists.
// - FileObj ("os.File"): an open file, registered with the VM's global
//   frame so a file the script leaves open is closed when the run ends;
//   it closes once.
// - FileInfoObj ("os.FileInfo"): name, size, isDir and modTime.
//
// Paths are handed to the FS unchanged: what they mean (working directory,
// root, restrictions) is the layer's business, and the working directory
// lives in the layer, never in the process. Widening a restricted layer
// (addToAllowed) and chdir need the "trusted" capability; most other
// methods need "fs".
//
// Thread-safety: none of their own; an FS shared by several VMs guards
// itself, a file belongs to the VM that opened it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/lib/stream.h"
#include "vesk/vfs/fs.h"
#include "vesk/vm/hooks.h"

namespace vesk::lib {

class FileSystemObj final : public HostObject, public vm::MemoryWalker {
 public:
  explicit FileSystemObj(vfs::FSPtr fs) : FS(std::move(fs)) {}
  std::string TypeName() const override { return "os.FileSystem"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override;
  void WalkMemory(vm::MemoryVisitor& v) override;

  const vfs::FSPtr FS;
};

class FileObj final : public HostObject,
                      public HostReader,
                      public HostWriter,
                      public HostWriterAt,
                      public HostCloser,
                      public vm::Finalizable,
                      public vm::MemoryWalker {
 public:
  explicit FileObj(vfs::FilePtr f) : f_(std::move(f)) {}
  std::string TypeName() const override { return "os.File"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override;
  void WalkMemory(vm::MemoryVisitor& v) override;

  IOResult Read(std::span<char> buf) override { return f_->Read(buf); }
  IOResult Write(std::span<const char> d) override { return f_->Write(d); }
  IOResult WriteAt(std::span<const char> d, int64_t off) override { return f_->WriteAt(d, off); }
  // Closes once; later calls succeed and do nothing.
  Result<void> CloseStream() override;
  // The global frame's close at the end of the run.
  Error Close() override {
    auto r = CloseStream();
    return r ? Error() : r.error();
  }
  bool Closed() const { return closed_; }

 private:
  vfs::FilePtr f_;
  bool closed_ = false;
};

class FileInfoObj final : public HostObject {
 public:
  explicit FileInfoObj(vfs::FileInfo fi) : Info(std::move(fi)) {}
  std::string TypeName() const override { return "os.FileInfo"; }
  uint32_t protocols() const override { return kFieldGetter; }
  Result<Value> GetField(std::string_view name, vm::VM& vm) override;

  const vfs::FileInfo Info;
};

// An object value over a new FileSystemObj.
Value NewFileSystemValue(vfs::FSPtr fs);
// The FS a value holds, or null when it holds no FileSystemObj.
vfs::FSPtr FileSystemOf(const Value& v);

// The sorted names under path (joined with it by the host's join); with
// recursive set, the names below each directory too. A missing path gives
// "error opening '%v': %w".
Result<std::vector<std::string>> ReadNames(vfs::FS& fs, std::string_view path, bool recursive);

}  // namespace vesk::lib
