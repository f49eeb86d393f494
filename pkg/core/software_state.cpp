#include "pkg/core/software_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <shared_mutex>

#include "vesk/jsonx/reader.h"
#include "vesk/jsonx/writer.h"
#include "vesk/timex/layout.h"
#include "vesk/timex/zone.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"

namespace pkg::core {

using vesk::errorx::Errorf;
using vesk::errorx::New;
using vesk::errorx::Wrap;
namespace vfs = vesk::vfs;

namespace {

const SoftwareStatePtr& emptyState() {
  static const SoftwareStatePtr empty = std::make_shared<const SoftwareState>();
  return empty;
}

// Closes a descriptor on every way out.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

Result<void> syncPath(const std::string& host, int flags) {
  Fd f(::open(host.c_str(), flags | O_CLOEXEC));
  if (f.fd < 0) return std::unexpected(vesk::errorx::Errno(errno));
  if (::fsync(f.fd) != 0) return std::unexpected(vesk::errorx::Errno(errno));
  return {};
}

}  // namespace

Result<SoftwareState> DecodeSoftwareState(std::string_view bytes) {
  auto doc = vesk::jsonx::Parse(bytes);
  if (!doc) return std::unexpected(doc.error());
  SoftwareState st;
  if (doc->is_null()) return st;
  if (!doc->is_object()) return std::unexpected(New("json: cannot unmarshal into the software state: not an object"));
  for (const auto& [key, val] : doc->items()) {
    if (key == "updating") {
      if (val.is_null()) continue;
      if (!val.is_object()) return std::unexpected(New("json: \"updating\" is not an object"));
      for (const auto& [store, at] : val.items()) {
        if (!at.is_string()) return std::unexpected(Errorf("json: updating %q is not a time", store));
        auto t = vesk::timex::Parse(vesk::timex::kRFC3339, at.get<std::string>());
        if (!t) return std::unexpected(Errorf("json: updating %q: %w", store, t.error()));
        st.Updating[store] = *t;
      }
    } else if (key == "changed") {
      if (val.is_null()) continue;
      if (!val.is_object()) return std::unexpected(New("json: \"changed\" is not an object"));
      for (const auto& [store, n] : val.items()) {
        if (!n.is_number_integer()) return std::unexpected(Errorf("json: changed %q is not an int64", store));
        if (n.is_number_unsigned() && n.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
          return std::unexpected(Errorf("json: changed %q overflows int64", store));
        }
        st.Changed[store] = n.get<int64_t>();
      }
    }
  }
  return st;
}

Result<std::string> EncodeSoftwareState(const SoftwareState& st) {
  vesk::jsonx::Writer w({.indent = "\t"});
  w.BeginObject();
  if (!st.Updating.empty()) {
    w.Key("updating").BeginObject();
    for (const auto& [store, at] : st.Updating) {
      w.Key(store).String(at.In(vesk::timex::UTC()).Format(vesk::timex::kRFC3339Nano));
    }
    w.EndObject();
  }
  if (!st.Changed.empty()) {
    w.Key("changed").BeginObject();
    for (const auto& [store, n] : st.Changed) w.Key(store).Int(n);
    w.EndObject();
  }
  w.EndObject();
  return w.Finish();
}

SoftwareStateFile::SoftwareStateFile(vfs::FSPtr fs, std::string dir) : fs_(std::move(fs)), dir_(std::move(dir)) {
  if (dir_.empty()) return;
  path_ = vfs::Join(dir_, kUpdatingFile);
  if (auto* hp = fs_->AsHostPather()) {
    if (auto h = hp->HostPath(path_)) {
      hostPath_ = *h;
      hostLock_ = hostPath_ + ".lock";
      hostDir_ = vfs::Dir(hostPath_);
    }
  }
}

SoftwareStateFile::Identity SoftwareStateFile::identityOf(const struct stat& sb) {
  return Identity{static_cast<uint64_t>(sb.st_dev), static_cast<uint64_t>(sb.st_ino),
                  static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec,
                  static_cast<int64_t>(sb.st_size)};
}

void SoftwareStateFile::rememberAbsent() {
  // Stat the folder after the file: a file made in between leaves the
  // folder's mtime recent, and a recent folder is not trusted.
  struct stat sb;
  if (::stat(hostDir_.c_str(), &sb) != 0) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t age = (static_cast<int64_t>(now.tv_sec) - sb.st_mtim.tv_sec) * 1000000000 + (now.tv_nsec - sb.st_mtim.tv_nsec);
  std::unique_lock lock(cacheMu_);
  absentKnown_ = age > 1000000000;
  absentDirId_ = identityOf(sb);
}

SoftwareStatePtr SoftwareStateFile::Read(Error* failure) {
  if (dir_.empty()) return emptyState();
  auto fail = [&](const Error& e) {
    if (failure) *failure = e;
    return emptyState();
  };
  if (hostPath_.empty()) {
    if (!fs_->Stat(path_)) return emptyState();
    auto data = vfs::ReadAll(*fs_, path_);
    if (!data) return fail(data.error());
    auto st = DecodeSoftwareState(*data);
    if (!st) return fail(st.error());
    return std::make_shared<const SoftwareState>(std::move(*st));
  }
  struct stat sb;
  {
    // An absent file costs a failing path walk; an unchanged folder is
    // cheaper to ask, and no file can have appeared in it.
    std::shared_lock lock(cacheMu_);
    if (absentKnown_ && ::stat(hostDir_.c_str(), &sb) == 0 && identityOf(sb) == absentDirId_) return emptyState();
  }
  if (::stat(hostPath_.c_str(), &sb) != 0) {
    if (errno == ENOENT) rememberAbsent();
    return emptyState();
  }
  Identity id = identityOf(sb);
  {
    std::shared_lock lock(cacheMu_);
    if (cached_ && cachedId_ == id) return cached_;
  }
  auto data = vfs::ReadAll(*fs_, path_);
  if (!data) return fail(data.error());
  // The content read may be newer than the identity; then the next stat
  // differs and the file is read again, never the reverse.
  auto st = DecodeSoftwareState(*data);
  if (!st) return fail(st.error());
  auto ptr = std::make_shared<const SoftwareState>(std::move(*st));
  std::unique_lock lock(cacheMu_);
  cachedId_ = id;
  cached_ = ptr;
  return ptr;
}

Result<SoftwareState> SoftwareStateFile::readForWrite() {
  auto data = vfs::ReadAll(*fs_, path_);
  if (!data) return SoftwareState{};
  auto st = DecodeSoftwareState(*data);
  if (!st) return std::unexpected(Errorf("read %s: %w", kUpdatingFile, st.error()));
  return st;
}

Result<void> SoftwareStateFile::writeFile(const std::string& data) {
  std::string tmp = path_ + ".writing";
  if (auto w = fs_->Write(tmp, data); !w) return std::unexpected(w.error());
  if (!hostPath_.empty()) VOK_CHECK(syncPath(hostPath_ + ".writing", O_RDONLY));
  if (auto r = fs_->Rename(tmp, path_); !r) return std::unexpected(r.error());
  if (!hostPath_.empty()) VOK_CHECK(syncPath(vfs::Dir(hostPath_), O_RDONLY | O_DIRECTORY));
  return {};
}

Result<void> SoftwareStateFile::Update(const std::function<void(SoftwareState&)>& change) {
  if (dir_.empty()) return {};
  std::lock_guard lock(writeMu_);
  Fd lockFd(-1);
  if (!hostLock_.empty()) {
    lockFd.fd = ::open(hostLock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd.fd < 0) return std::unexpected(Errorf("write %s: %w", kUpdatingFile, vesk::errorx::Errno(errno)));
    while (::flock(lockFd.fd, LOCK_EX) != 0) {
      if (errno != EINTR) return std::unexpected(Errorf("write %s: %w", kUpdatingFile, vesk::errorx::Errno(errno)));
    }
  }
  SoftwareState st = VOK_TRY(readForWrite());
  change(st);
  auto data = EncodeSoftwareState(st);
  if (!data) return std::unexpected(Errorf("write %s: %w", kUpdatingFile, data.error()));
  if (auto w = writeFile(*data); !w) return std::unexpected(Errorf("write %s: %w", kUpdatingFile, w.error()));
  // A freed inode may come back within one clock tick with the same size:
  // this process's own writes never trust the kept copy.
  std::unique_lock cache(cacheMu_);
  cached_.reset();
  absentKnown_ = false;
  return {};
}

}  // namespace pkg::core
