// updating.json: the small file that every server process on one tenants
// folder shares. It says which stores are being updated right now (with the
// instant the mark was raised) and when each store's software last changed
// (nanoseconds since 1970, UTC), so that requests wait during an update and
// a process reloads a store that another process changed.
//
// The file is Go-exact JSON: tab indent, keys "updating" then "changed"
// (each left out when empty), map keys sorted, instants in RFC 3339 UTC
// with as many fraction digits as they need. Every write goes to
// "updating.json.writing", is synced, and is renamed over the file, so a
// reader sees the old or the new content. Writers are serialised: a mutex
// within the process and flock on "updating.json.lock" between processes
// (when the file system has host backing), so no update is lost.
//
// Thread-safety: a SoftwareStateFile may be used from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/task/rwmutex.h"
#include "vesk/timex/time.h"
#include "vesk/vfs/fs.h"

namespace pkg::core {

using vesk::Error;
using vesk::Result;

inline constexpr std::string_view kUpdatingFile = "updating.json";

struct SoftwareState {
  std::map<std::string, vesk::timex::Time> Updating;
  std::map<std::string, int64_t> Changed;
};
using SoftwareStatePtr = std::shared_ptr<const SoftwareState>;

// Any bytes give a state or an error.
Result<SoftwareState> DecodeSoftwareState(std::string_view bytes);
Result<std::string> EncodeSoftwareState(const SoftwareState& state);

class SoftwareStateFile {
 public:
  // dir: the folder of updating.json; empty for none (reads answer empty
  // maps, writes do nothing).
  SoftwareStateFile(vesk::vfs::FSPtr fs, std::string dir);

  // The state. An absent file is the empty state; a file that cannot be
  // read or decoded is the empty state too, with the failure in *failure.
  // Decoded content is kept while the file's identity (device, inode, mtime,
  // size) stays the same, so a caller pays one stat.
  SoftwareStatePtr Read(Error* failure = nullptr);

  // Read, change, write. A file that cannot be decoded fails with
  // "read updating.json" and is left alone; a failed write or rename with
  // "write updating.json".
  Result<void> Update(const std::function<void(SoftwareState&)>& change);

  const std::string& Path() const { return path_; }

 private:
  struct Identity {
    uint64_t dev = 0, ino = 0;
    int64_t mtimeNs = 0, size = -1;
    bool operator==(const Identity&) const = default;
  };
  static Identity identityOf(const struct stat& sb);
  void rememberAbsent();
  Result<SoftwareState> readForWrite();
  Result<void> writeFile(const std::string& data);

  vesk::vfs::FSPtr fs_;
  std::string dir_;
  std::string path_;
  std::string hostPath_;  // empty without host backing
  std::string hostLock_;
  std::string hostDir_;

  mutable vesk::task::RWMutex cacheMu_;
  Identity cachedId_;
  SoftwareStatePtr cached_;
  // The folder's identity when the file was last seen absent; trusted only
  // when that folder had not changed for a second (a coarse mtime cannot
  // tell two changes within one tick apart).
  Identity absentDirId_;
  bool absentKnown_ = false;

  std::mutex writeMu_;
};

}  // namespace pkg::core
