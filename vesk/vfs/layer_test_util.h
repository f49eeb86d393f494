// Test helpers for the layer tests: an FS that records every call that
// reaches it (to prove that refusals never reach the inner FS and to see which
// inner paths were used), and an Accountant that records and may refuse.
//
// Thread-safety: test code, one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/vfs/beneath.h"
#include "vesk/vfs/fs.h"
#include "vesk/vfs/quota.h"

namespace vesk::vfs::testing {

// Forwards every operation to an inner FS and records "Op path" (two paths
// for Rename). abs_error, when set, makes Abs fail.
class RecordingFS final : public FS, public HostPather {
 public:
  explicit RecordingFS(FSPtr inner) : fs_(std::move(inner)) {}

  std::vector<std::string> calls;
  std::vector<std::string> paths;  // every path handed in, Abs and Getwd aside
  Error abs_error;
  // Lstat answers "not a link" for every entry (a link swapped in after the
  // sealed check looked).
  bool hide_links = false;
  // Hides the inner HostPather, so that layers cannot tell the host is below.
  bool hide_host = false;

  void Clear() {
    calls.clear();
    paths.clear();
  }

  Result<std::string> Abs(std::string_view p) override {
    note("Abs", p, false);
    if (abs_error) return std::unexpected(abs_error);
    return fs_->Abs(p);
  }
  Result<void> Append(std::string_view p, std::string_view d) override { return note("Append", p), fs_->Append(p, d); }
  Result<void> AppendPath(std::string_view p, std::string_view d) override {
    return note("AppendPath", p), fs_->AppendPath(p, d);
  }
  Result<void> Chdir(std::string_view p) override { return note("Chdir", p), fs_->Chdir(p); }
  Result<std::string> Getwd() override { return note("Getwd", "", false), fs_->Getwd(); }
  Result<FileInfo> Lstat(std::string_view p) override {
    note("Lstat", p);
    auto r = fs_->Lstat(p);
    if (r && hide_links) r->mode &= ~kModeSymlink;
    return r;
  }
  Result<void> Mkdir(std::string_view p) override { return note("Mkdir", p), fs_->Mkdir(p); }
  Result<void> MkdirAll(std::string_view p) override { return note("MkdirAll", p), fs_->MkdirAll(p); }
  Result<FilePtr> Open(std::string_view p) override { return note("Open", p), fs_->Open(p); }
  Result<FilePtr> OpenForAppend(std::string_view p) override { return note("OpenForAppend", p), fs_->OpenForAppend(p); }
  Result<FilePtr> OpenForWrite(std::string_view p) override { return note("OpenForWrite", p), fs_->OpenForWrite(p); }
  Result<FilePtr> OpenIfExists(std::string_view p) override { return note("OpenIfExists", p), fs_->OpenIfExists(p); }
  Result<std::string> Readlink(std::string_view p) override { return note("Readlink", p), fs_->Readlink(p); }
  Result<void> RemoveAll(std::string_view p) override { return note("RemoveAll", p), fs_->RemoveAll(p); }
  Result<void> Rename(std::string_view a, std::string_view b) override {
    calls.push_back("Rename " + std::string(a) + " " + std::string(b));
    paths.emplace_back(a);
    paths.emplace_back(b);
    return fs_->Rename(a, b);
  }
  Result<void> SetHome(std::string_view p) override { return note("SetHome", p), fs_->SetHome(p); }
  Result<FileInfo> Stat(std::string_view p) override { return note("Stat", p), fs_->Stat(p); }
  Result<void> Write(std::string_view p, std::string_view d) override { return note("Write", p), fs_->Write(p, d); }
  Result<void> WritePrivate(std::string_view p, std::string_view d) override {
    return note("WritePrivate", p), fs_->WritePrivate(p, d);
  }

  HostPather* AsHostPather() override { return !hide_host && fs_->AsHostPather() ? this : nullptr; }
  // Operations beneath a bound root go straight to the inner FS's and are
  // not recorded.
  Beneath* AsBeneath() override { return hide_host ? nullptr : fs_->AsBeneath(); }
  MemoryHolder* AsMemoryHolder() override { return fs_->AsMemoryHolder(); }
  Result<std::string> HostPath(std::string_view p) override { return fs_->AsHostPather()->HostPath(p); }

  // Calls other than Abs and Getwd.
  size_t Touches() const {
    size_t n = 0;
    for (const auto& c : calls) n += c.rfind("Abs ", 0) != 0 && c != "Getwd " ? 1 : 0;
    return n;
  }

 private:
  void note(const char* op, std::string_view p, bool is_path = true) {
    calls.push_back(std::string(op) + " " + std::string(p));
    if (is_path) paths.emplace_back(p);
  }

  FSPtr fs_;
};

// Records "R path delta" and "C path delta"; refuse decides a Reserve.
class RecordingAccountant final : public Accountant {
 public:
  std::vector<std::string> calls;
  std::function<Result<void>(std::string_view, int64_t)> refuse;
  int64_t committed = 0;  // the sum of committed deltas

  void Commit(std::string_view path, int64_t delta) override {
    calls.push_back("C " + std::string(path) + " " + std::to_string(delta));
    committed += delta;
  }
  Result<void> Reserve(std::string_view path, int64_t delta) override {
    calls.push_back("R " + std::string(path) + " " + std::to_string(delta));
    if (refuse) return refuse(path, delta);
    return {};
  }
};

}  // namespace vesk::vfs::testing
