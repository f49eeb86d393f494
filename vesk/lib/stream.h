// Byte streams between scripts and the host: the host stream operations a
// script object may offer (read, write, write at an offset, close), the
// in-memory Buffer ("io.Buffer"), the thin script objects around host
// streams ("io.Reader", "io.Writer"), and the value-to-bytes writers every
// script-facing write uses.
//
// A host reader answers {n, err} as vfs::File does: the end of data is
// vfs::ErrEOF (kind EndOfFile), and n > 0 may come with it.
//
// Thread-safety: the objects take no lock; each is used by one VM at a time
// on that VM's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vesk/errorx/error.h"
#include "vesk/value.h"
#include "vesk/vfs/fs.h"
#include "vesk/vm/hooks.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {

using vfs::IOResult;

// The host stream operations.
class HostReader {
 public:
  virtual ~HostReader() = default;
  virtual IOResult Read(std::span<char> buf) = 0;
};
class HostWriter {
 public:
  virtual ~HostWriter() = default;
  // Writes all of data or reports why not (a short write is an error).
  virtual IOResult Write(std::span<const char> data) = 0;
};
class HostWriterAt {
 public:
  virtual ~HostWriterAt() = default;
  virtual IOResult WriteAt(std::span<const char> data, int64_t off) = 0;
};
class HostCloser {
 public:
  virtual ~HostCloser() = default;
  // Named apart from vm::Finalizable's Close, which files also answer.
  virtual Result<void> CloseStream() = 0;
};

// The operation a value's host object offers, or null.
HostReader* AsReader(const Value& v);
HostWriter* AsWriter(const Value& v);
HostWriterAt* AsWriterAt(const Value& v);

// "io.Buffer": unread bytes after a read offset. The storage is a byte
// value: toBytes hands it out without a copy, and the next write or reset
// moves the buffer to new storage, so a holder's array never changes
// under it.
class Buffer final : public HostObject, public HostReader, public HostWriter, public vm::MemoryWalker {
 public:
  Buffer();
  std::string TypeName() const override { return "io.Buffer"; }
  uint32_t protocols() const override { return kCallable | kFieldGetter; }
  Value GetMethod(std::string_view name) override;
  Result<Value> GetField(std::string_view name, vm::VM& vm) override;
  void Children(ChildVisitor& v) override { v.Visit(std::as_const(storage_)); }
  void WalkMemory(vm::MemoryVisitor& v) override;

  IOResult Read(std::span<char> buf) override;
  IOResult Write(std::span<const char> data) override;

  std::string_view Content() const;
  int64_t Len() const { return static_cast<int64_t>(Content().size()); }
  int64_t Cap() const;
  // The unread bytes as a byte value sharing the storage.
  Value ToBytes();

 private:
  std::string& data() const { return storage_.bytesRep()->data; }
  // Makes the storage the buffer's own before it changes.
  void own();
  void reset();

  Value storage_;  // Bytes
  size_t off_ = 0;
  bool lent_ = false;  // storage_ was handed out by ToBytes
};

// "io.Reader" around a host reader, closable when the stream is.
class ReaderObj final : public HostObject, public HostReader, public HostCloser {
 public:
  ReaderObj(std::shared_ptr<HostReader> r, std::shared_ptr<HostCloser> closer = nullptr)
      : r_(std::move(r)), closer_(std::move(closer)) {}
  std::string TypeName() const override { return "io.Reader"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override;
  IOResult Read(std::span<char> buf) override { return r_->Read(buf); }
  Result<void> CloseStream() override;

 private:
  std::shared_ptr<HostReader> r_;
  std::shared_ptr<HostCloser> closer_;
};

// "io.Writer" around a host writer.
class WriterObj final : public HostObject, public HostWriter {
 public:
  explicit WriterObj(std::shared_ptr<HostWriter> w) : w_(std::move(w)) {}
  std::string TypeName() const override { return "io.Writer"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override;
  IOResult Write(std::span<const char> data) override { return w_->Write(data); }

 private:
  std::shared_ptr<HostWriter> w_;
};

// A writer that charges the VM for every write before passing it on; a
// refused charge writes nothing.
class AllocWriter final : public HostWriter {
 public:
  AllocWriter(HostWriter& w, vm::VM& vm) : w_(w), vm_(vm) {}
  IOResult Write(std::span<const char> data) override;

 private:
  HostWriter& w_;
  vm::VM& vm_;
};

// The bytes a script value stands for in a write: null and undefined none,
// an int 0..255 one byte ("invalid byte value %d"), strings and byte arrays
// their bytes, an array one byte per int element ("invalid byte value %d at
// %d"; any other element "invalid byte value at %d"), a rune its low byte
// (unless runes is false), a readable object everything it reads; else
// "invalid value type".
Result<std::string> ValueBytes(const Value& v, vm::VM& vm, bool runes = true);

// The value's bytes written to w in one write, charged to vm first when
// its StatsEnabled is set. Write's failure is returned.
Result<void> Write(HostWriter& w, const Value& v, vm::VM& vm);
// The same at an offset; a rune is "invalid value type".
Result<void> WriteAt(HostWriterAt& w, const Value& v, int64_t off, vm::VM& vm);

// Everything r gives until its end of data, read in 512-byte chunks and
// charged per chunk when vm's StatsEnabled is set. A read of 0 bytes with
// a failure ends the read with the bytes so far.
Result<std::string> ReadAll(HostReader& r, vm::VM& vm);

// Copies src to dst through an AllocWriter on vm in 32 KiB chunks until the
// end of data; the number of bytes copied.
Result<int64_t> Copy(HostWriter& dst, HostReader& src, vm::VM& vm);

// An object value over a new empty Buffer.
Value NewBufferValue();

// An "io.Reader" over a copy of text, positioned at its start.
Value NewStringReaderValue(std::string text);

}  // namespace vesk::lib
