#include "vesk/vfs/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include "vesk/vfs/path.h"

namespace vesk::vfs {

namespace {

Error pathErr(std::string_view op, std::string_view path, int code) {
  return NewPathError(std::string(op), std::string(path), errorx::Errno(code));
}

// A NUL byte would cut the path short at the host, so such paths are refused
// before any host call.
bool hasNul(std::string_view p) { return p.find('\0') != std::string_view::npos; }

std::unexpected<Error> nulPath(std::string_view op, std::string_view path) {
  return std::unexpected(pathErr(op, path, EINVAL));
}

Error closedErr(std::string_view op, std::string_view name) {
  return NewPathError(std::string(op), std::string(name), errorx::New("file already closed", errorx::Kind::Closed));
}

// Every descriptor is close-on-exec: none may leak into a child process.
int openRetry(const std::string& p, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(p.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes every byte, at the current position or, when off >= 0, at off; the
// count written and the failure, if any.
IOResult writeAll(int fd, std::string_view data, std::string_view name, int64_t off = -1) {
  size_t done = 0;
  while (done < data.size()) {
    const char* p = data.data() + done;
    size_t left = data.size() - done;
    ssize_t n = off < 0 ? ::write(fd, p, left) : ::pwrite(fd, p, left, off + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {static_cast<int64_t>(done), pathErr("write", name, errno)};
    }
    if (n == 0) return {static_cast<int64_t>(done), pathErr("write", name, EIO)};
    done += static_cast<size_t>(n);
  }
  return {static_cast<int64_t>(done), Error()};
}

// close(2) without retry: on Linux the descriptor is gone even on EINTR.
Error closeFd(int fd, std::string_view name) {
  if (::close(fd) != 0 && errno != EINTR) return pathErr("close", name, errno);
  return Error();
}

std::string_view hostBase(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  size_t i = p.rfind('/');
  return i == std::string_view::npos ? p : p.substr(i + 1);
}

uint32_t modeOf(mode_t m) {
  uint32_t mode = static_cast<uint32_t>(m & 0777);
  switch (m & S_IFMT) {
    case S_IFDIR: mode |= kModeDir; break;
    case S_IFLNK: mode |= kModeSymlink; break;
    case S_IFIFO: mode |= kModeNamedPipe; break;
    case S_IFSOCK: mode |= kModeSocket; break;
    case S_IFBLK: mode |= kModeDevice; break;
    case S_IFCHR: mode |= kModeDevice | kModeCharDevice; break;
    default: break;
  }
  if (m & S_ISUID) mode |= kModeSetuid;
  if (m & S_ISGID) mode |= kModeSetgid;
  if (m & S_ISVTX) mode |= kModeSticky;
  return mode;
}

FileInfo infoOf(const struct stat& st, std::string_view name) {
  FileInfo fi;
  fi.name = std::string(name);
  fi.size = static_cast<int64_t>(st.st_size);
  fi.mode = modeOf(st.st_mode);
  fi.mod_time_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  fi.is_dir = S_ISDIR(st.st_mode);
  fi.sys = std::make_shared<const struct stat>(st);
  return fi;
}

// An open host file or directory. A directory's Sync does nothing.
class hostFile final : public File, public NameLister {
 public:
  hostFile(int fd, std::string name, bool dir, bool append) : fd_(fd), name_(std::move(name)), dir_(dir), append_(append) {}
  ~hostFile() override {
    if (dirp_) ::closedir(dirp_);
    if (fd_ >= 0) ::close(fd_);
  }

  Result<void> Close() override {
    if (fd_ < 0) return std::unexpected(closedErr("close", name_));
    dropDir();
    Error err = closeFd(fd_, name_);
    fd_ = -1;
    if (err) return std::unexpected(err);
    return {};
  }

  IOResult Read(std::span<char> buf) override {
    if (fd_ < 0) return {0, closedErr("read", name_)};
    if (buf.empty()) return {0, Error()};
    ssize_t n;
    do {
      n = ::read(fd_, buf.data(), buf.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return {0, pathErr("read", name_, errno)};
    if (n == 0) return {0, ErrEOF};
    return {n, Error()};
  }

  IOResult ReadAt(std::span<char> buf, int64_t off) override {
    if (fd_ < 0) return {0, closedErr("read", name_)};
    if (off < 0) return {0, NewPathError("readat", name_, errorx::New("negative offset", errorx::Kind::Invalid))};
    size_t got = 0;
    while (got < buf.size()) {
      int64_t at;
      if (__builtin_add_overflow(off, static_cast<int64_t>(got), &at)) return {static_cast<int64_t>(got), ErrInvalid};
      ssize_t n = ::pread(fd_, buf.data() + got, buf.size() - got, at);
      if (n < 0) {
        if (errno == EINTR) continue;
        return {static_cast<int64_t>(got), pathErr("read", name_, errno)};
      }
      if (n == 0) return {static_cast<int64_t>(got), ErrEOF};
      got += static_cast<size_t>(n);
    }
    return {static_cast<int64_t>(got), Error()};
  }

  Result<std::vector<FileInfo>> Readdir(int count) override {
    VOK_CHECK(openDir());
    std::vector<FileInfo> out;
    while (count <= 0 || static_cast<int>(out.size()) < count) {
      errno = 0;
      struct dirent* ent = ::readdir(dirp_);
      if (!ent) {
        if (errno != 0) return std::unexpected(pathErr("readdirent", name_, errno));
        break;
      }
      std::string_view n = ent->d_name;
      if (n == "." || n == "..") continue;
      struct stat st;
      if (::fstatat(::dirfd(dirp_), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // removed meanwhile
        return std::unexpected(pathErr("lstat", std::string(name_) + "/" + std::string(n), errno));
      }
      out.push_back(infoOf(st, n));
    }
    if (count > 0 && out.empty()) return std::unexpected(ErrEOF);
    return out;
  }

  NameLister* AsNameLister() override { return this; }

  // As Readdir without the lookup of each entry.
  Result<std::vector<std::string>> Readdirnames(int count) override {
    VOK_CHECK(openDir());
    std::vector<std::string> out;
    while (count <= 0 || static_cast<int>(out.size()) < count) {
      errno = 0;
      struct dirent* ent = ::readdir(dirp_);
      if (!ent) {
        if (errno != 0) return std::unexpected(pathErr("readdirent", name_, errno));
        break;
      }
      std::string_view n = ent->d_name;
      if (n == "." || n == "..") continue;
      out.emplace_back(n);
    }
    if (count > 0 && out.empty()) return std::unexpected(ErrEOF);
    return out;
  }

  Result<int64_t> Seek(int64_t off, int whence) override {
    if (fd_ < 0) return std::unexpected(closedErr("seek", name_));
    off_t r = ::lseek(fd_, off, whence);
    if (r < 0) return std::unexpected(pathErr("seek", name_, errno));
    dropDir();  // a listing starts again from the new position
    return static_cast<int64_t>(r);
  }

  Result<FileInfo> Stat() override {
    if (fd_ < 0) return std::unexpected(closedErr("stat", name_));
    struct stat st;
    if (::fstat(fd_, &st) != 0) return std::unexpected(pathErr("stat", name_, errno));
    return infoOf(st, hostBase(name_));
  }

  Result<void> Sync() override {
    if (fd_ < 0) return std::unexpected(closedErr("sync", name_));
    if (dir_) return {};
    if (::fsync(fd_) != 0) return std::unexpected(pathErr("sync", name_, errno));
    return {};
  }

  IOResult Write(std::span<const char> data) override {
    if (fd_ < 0) return {0, closedErr("write", name_)};
    return writeAll(fd_, std::string_view(data.data(), data.size()), name_);
  }

  IOResult WriteAt(std::span<const char> data, int64_t off) override {
    if (fd_ < 0) return {0, closedErr("write", name_)};
    // The host would put the bytes at the end regardless of the offset.
    if (append_) {
      return {0, NewPathError("writeat", name_,
                              errorx::New("invalid use of WriteAt on a file opened for appending", errorx::Kind::Invalid))};
    }
    if (off < 0) return {0, NewPathError("writeat", name_, errorx::New("negative offset", errorx::Kind::Invalid))};
    int64_t end;
    if (__builtin_add_overflow(off, static_cast<int64_t>(data.size()), &end)) {
      return {0, NewPathError("writeat", name_, ErrInvalid)};
    }
    return writeAll(fd_, std::string_view(data.data(), data.size()), name_, off);
  }

 private:
  // The directory stream, made by the first listing over a duplicate of fd_.
  Result<void> openDir() {
    if (fd_ < 0) return std::unexpected(closedErr("readdirent", name_));
    if (dirp_) return {};
    int d = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (d < 0) return std::unexpected(pathErr("readdirent", name_, errno));
    dirp_ = ::fdopendir(d);
    if (!dirp_) {
      int e = errno;
      ::close(d);
      return std::unexpected(pathErr("readdirent", name_, e));
    }
    return {};
  }

  void dropDir() {
    if (dirp_) ::closedir(dirp_);
    dirp_ = nullptr;
  }

  int fd_;
  std::string name_;
  bool dir_;
  bool append_;
  DIR* dirp_ = nullptr;  // over a duplicate of fd_, made by the first Readdir
};

// The open file over fd, which it takes; flags are those fd was opened with.
Result<FilePtr> fileOf(int fd, std::string_view path, int flags) {
  bool dir = false;
  if ((flags & O_ACCMODE) == O_RDONLY) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int e = errno;
      ::close(fd);
      return std::unexpected(pathErr("stat", path, e));
    }
    dir = S_ISDIR(st.st_mode);
  }
  return FilePtr(std::make_shared<hostFile>(fd, std::string(path), dir, (flags & O_APPEND) != 0));
}

Result<FilePtr> openFile(std::string_view path, int flags, mode_t mode) {
  if (hasNul(path)) return nulPath("open", path);
  int fd = openRetry(std::string(path), flags, mode);
  if (fd < 0) return std::unexpected(pathErr("open", path, errno));
  return fileOf(fd, path, flags);
}

// Opens, writes every byte and closes; the write's failure comes before the
// close's.
// Writes every byte to fd, which it closes.
Result<void> writeFd(int fd, std::string_view path, std::string_view data, bool private_) {
  // Owner-only before any content reaches the file, also when it existed.
  if (private_ && ::fchmod(fd, 0600) != 0) {
    int e = errno;
    ::close(fd);
    return std::unexpected(pathErr("chmod", path, e));
  }
  IOResult w = writeAll(fd, data, path);
  Error c = closeFd(fd, path);
  if (w.err) return std::unexpected(w.err);
  if (c) return std::unexpected(c);
  return {};
}

Result<void> writeFile(std::string_view path, std::string_view data, int flags, mode_t mode, bool private_) {
  int fd = openRetry(std::string(path), flags, mode);
  if (fd < 0) return std::unexpected(pathErr("open", path, errno));
  return writeFd(fd, path, data, private_);
}

bool endsWithDot(std::string_view p) {
  if (p == ".") return true;
  return p.size() >= 2 && p.back() == '.' && p[p.size() - 2] == '/';
}

// The parent directory and last element of p, trailing slashes ignored.
std::pair<std::string, std::string> splitPath(std::string_view p) {
  while (p.size() > 1 && p[0] == '/' && p[1] == '/') p.remove_prefix(1);
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  size_t i = p.rfind('/');
  if (i == std::string_view::npos) return {".", std::string(p)};
  if (i == 0) return {"/", std::string(p.substr(1))};
  return {std::string(p.substr(0, i)), std::string(p.substr(i + 1))};
}

bool removeRefused(int e) { return e == EISDIR || e == EPERM || e == EACCES; }

// Removes base below the directory parent with everything under it, walking
// with openat/unlinkat and never following a link. Iterative: one open
// directory per level, no native recursion.
Result<void> removeAllFrom(int parent, const std::string& base, const std::string& shown) {
  if (::unlinkat(parent, base.c_str(), 0) == 0 || errno == ENOENT) return {};
  int uerr = errno;
  if (!removeRefused(uerr)) return std::unexpected(pathErr("unlinkat", shown, uerr));
  int fd = ::openat(parent, base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    if (errno == ENOTDIR || errno == ELOOP) return std::unexpected(pathErr("unlinkat", shown, uerr));
    return std::unexpected(pathErr("openfdat", shown, errno));
  }
  struct Frame {
    DIR* dir;
    std::string name;   // in the parent frame's directory
    std::string shown;  // for messages
    bool removed = false;
  };
  std::vector<Frame> frames;
  Error first;
  auto note = [&](std::string_view op, const std::string& p, int e) {
    if (!first) first = pathErr(op, p, e);
  };
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int e = errno;
    ::close(fd);
    return std::unexpected(pathErr("openfdat", shown, e));
  }
  frames.push_back({d, base, shown});
  while (!frames.empty()) {
    Frame& top = frames.back();
    errno = 0;
    struct dirent* ent = ::readdir(top.dir);
    if (ent) {
      std::string_view n = ent->d_name;
      if (n == "." || n == "..") continue;
      std::string name(n);
      std::string child = top.shown + "/" + name;
      int dfd = ::dirfd(top.dir);
      if (::unlinkat(dfd, name.c_str(), 0) == 0 || errno == ENOENT) {
        top.removed = true;
        continue;
      }
      int ue = errno;
      if (!removeRefused(ue)) {
        note("unlinkat", child, ue);
        continue;
      }
      int cfd = ::openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (cfd < 0) {
        if (errno == ENOENT) continue;
        if (errno == ENOTDIR || errno == ELOOP) {
          note("unlinkat", child, ue);
        } else {
          note("openfdat", child, errno);
        }
        continue;
      }
      DIR* cd = ::fdopendir(cfd);
      if (!cd) {
        note("openfdat", child, errno);
        ::close(cfd);
        continue;
      }
      frames.push_back({cd, std::move(name), std::move(child)});
      continue;
    }
    if (errno != 0) note("readdirent", top.shown, errno);
    // Removing entries while reading may make some hosts skip others: read
    // again until a pass removes nothing.
    if (top.removed && errno == 0) {
      top.removed = false;
      ::rewinddir(top.dir);
      continue;
    }
    Frame done = std::move(frames.back());
    frames.pop_back();
    ::closedir(done.dir);
    int pfd = frames.empty() ? parent : ::dirfd(frames.back().dir);
    if (::unlinkat(pfd, done.name.c_str(), AT_REMOVEDIR) == 0) {
      if (!frames.empty()) frames.back().removed = true;
    } else if (errno != ENOENT) {
      note("unlinkat", done.shown, errno);
    }
  }
  if (first) return std::unexpected(first);
  return {};
}


// ---- Resolving beneath a root descriptor.

// openat2 has no glibc wrapper in Debian 12. Every element is resolved below
// dirfd and no symbolic link is followed, the last element's included.
int openBeneath(int dirfd, const char* rel, int flags, mode_t mode = 0) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;  // openat2 refuses a mode without O_CREAT
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  // EAGAIN: a concurrent rename made the kernel unsure; retry, but not forever.
  for (int tries = 0;; tries++) {
    long fd = ::syscall(SYS_openat2, dirfd, rel, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if ((errno != EAGAIN && errno != EINTR) || tries >= 64) return -1;
  }
}

// Whether the kernel has openat2 with its resolve flags. An absolute path
// beneath a descriptor is refused with EXDEV exactly when it does.
bool beneathSupported() {
  static const bool ok = [] {
    int fd = openBeneath(AT_FDCWD, "/", O_PATH);
    if (fd >= 0) {
      ::close(fd);
      return false;  // not enforced
    }
    return errno == EXDEV;
  }();
  return ok;
}

// A resolution failure: a link met on the way (or an escape, which only a
// link could cause) becomes ErrThroughLink.
Error beneathErr(std::string_view op, std::string_view path, int code) {
  if (code == ELOOP || code == EXDEV) return NewPathError(std::string(op), std::string(path), ErrThroughLink);
  return pathErr(op, path, code);
}

// Closes an owned descriptor on every way out.
struct fdGuard {
  int fd = -1;
  fdGuard() = default;
  explicit fdGuard(int f) : fd(f) {}
  fdGuard(const fdGuard&) = delete;
  fdGuard& operator=(const fdGuard&) = delete;
  ~fdGuard() {
    if (fd >= 0) ::close(fd);
  }
  void reset(int f) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
};

// A host directory bound by an O_PATH descriptor. Refresh opens it anew when
// the directory at its path is no longer the one held; handles are shared so
// that a Refresh on another thread never closes a descriptor in use.
class hostBeneath final : public BeneathRoot {
 public:
  explicit hostBeneath(std::string dir) : dir_(std::move(dir)) {}

  const std::string& Dir() const override { return dir_; }

  bool Refresh() override {
    struct stat st;
    if (::stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return drop();
    {
      std::lock_guard lock(mu_);
      if (h_ && h_->dev == st.st_dev && h_->ino == st.st_ino) return true;
    }
    int fd = openRetry(dir_, O_PATH | O_DIRECTORY, 0);
    if (fd < 0) return drop();
    // The identity of what was opened, which may differ from what stat saw.
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return drop();
    }
    auto h = std::make_shared<const handle>(fd, st.st_dev, st.st_ino);
    std::lock_guard lock(mu_);
    h_ = std::move(h);
    return true;
  }

  Result<FileInfo> Stat(std::string_view path) override { return statAt("stat", path); }
  Result<FileInfo> Lstat(std::string_view path) override { return statAt("lstat", path); }

  Result<FilePtr> Open(std::string_view path) override { return openAt(path, O_RDONLY, 0); }
  Result<FilePtr> OpenForAppend(std::string_view path) override {
    return openAt(path, O_RDWR | O_CREAT | O_APPEND, 0644);
  }
  Result<FilePtr> OpenForWrite(std::string_view path) override {
    return openAt(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }

  Result<void> Write(std::string_view path, std::string_view data) override {
    return writeAt(path, data, O_WRONLY | O_CREAT | O_TRUNC, 0644, false);
  }
  Result<void> WritePrivate(std::string_view path, std::string_view data) override {
    return writeAt(path, data, O_WRONLY | O_CREAT | O_TRUNC, 0600, true);
  }
  Result<void> Append(std::string_view path, std::string_view data) override {
    return writeAt(path, data, O_WRONLY | O_CREAT | O_APPEND, 0644, false);
  }

  Result<void> Mkdir(std::string_view path) override {
    auto h = current();
    std::string_view rel = VOK_TRY(relOf("mkdir", path, h));
    auto [dir, name] = splitRel(rel);
    fdGuard parent;
    int pfd = VOK_TRY(openParent("mkdir", path, *h, dir, parent));
    if (::mkdirat(pfd, name.c_str(), 0777) != 0) return std::unexpected(pathErr("mkdir", path, errno));
    return {};
  }

  // Element by element from the root: each is opened beneath the one before,
  // made first when missing.
  Result<void> MkdirAll(std::string_view path) override {
    auto h = current();
    std::string_view rel = VOK_TRY(relOf("mkdir", path, h));
    fdGuard cur;
    int at = h->fd;
    size_t start = path.size() - rel.size();
    size_t i = 0;
    while (i < rel.size()) {
      size_t e = rel.find('/', i);
      if (e == std::string_view::npos) e = rel.size();
      std::string name(rel.substr(i, e - i));
      std::string_view shown = path.substr(0, start + e);
      int fd = openBeneath(at, name.c_str(), O_PATH | O_DIRECTORY);
      if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) {
          return std::unexpected(pathErr("mkdir", shown, errno));
        }
        fd = openBeneath(at, name.c_str(), O_PATH | O_DIRECTORY);
      }
      if (fd < 0) return std::unexpected(beneathErr("mkdir", shown, errno));
      cur.reset(fd);
      at = fd;
      i = e + 1;
    }
    return {};
  }

  Result<void> RemoveAll(std::string_view path) override {
    auto h = current();
    std::string_view rel = VOK_TRY(relOf("unlinkat", path, h));
    auto [dir, name] = splitRel(rel);
    std::string_view parentPath = path.substr(0, path.size() - name.size() - 1);
    fdGuard parent;
    int pfd;
    if (dir.empty()) {
      pfd = h->fd;
    } else {
      pfd = openBeneath(h->fd, dir.c_str(), O_PATH | O_DIRECTORY);
      if (pfd < 0) {
        if (errno == ENOENT) return {};  // as by name: nothing there
        return std::unexpected(beneathErr("open", parentPath, errno));
      }
      parent.reset(pfd);
    }
    struct stat st;
    if (::fstatat(pfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return {};
      return std::unexpected(pathErr("unlinkat", path, errno));
    }
    // A link swapped in after this look is removed itself, never followed:
    // the walk below opens nothing through a link.
    if (S_ISLNK(st.st_mode)) return std::unexpected(NewPathError("unlinkat", std::string(path), ErrThroughLink));
    return removeAllFrom(pfd, name, std::string(path));
  }

  Result<void> Rename(std::string_view from, std::string_view to) override {
    auto h = current();
    if (hasNul(from) || hasNul(to)) {
      return std::unexpected(NewLinkError("rename", std::string(from), std::string(to), errorx::Errno(EINVAL)));
    }
    std::string_view a = VOK_TRY(relOf("rename", from, h));
    std::string_view b = VOK_TRY(relOf("rename", to, h));
    auto [adir, aname] = splitRel(a);
    auto [bdir, bname] = splitRel(b);
    fdGuard ag, bg;
    // Each side in turn; a link fails naming the side it is on.
    int afd = VOK_TRY(renameSide(from, to, from, *h, adir, aname, ag));
    int bfd = VOK_TRY(renameSide(from, to, to, *h, bdir, bname, bg));
    // renameat never follows a final link; EXDEV here is a real device change.
    if (::renameat(afd, aname.c_str(), bfd, bname.c_str()) != 0) {
      return std::unexpected(NewLinkError("rename", std::string(from), std::string(to), errorx::Errno(errno)));
    }
    return {};
  }

  Result<std::string> Readlink(std::string_view path) override {
    auto h = current();
    std::string_view rel = VOK_TRY(relOf("readlink", path, h));
    auto [dir, name] = splitRel(rel);
    fdGuard parent;
    int pfd = VOK_TRY(openParent("readlink", path, *h, dir, parent));
    char buf[1];
    if (::readlinkat(pfd, name.c_str(), buf, sizeof buf) >= 0) {
      return std::unexpected(NewPathError("readlink", std::string(path), ErrThroughLink));
    }
    return std::unexpected(pathErr("readlink", path, errno));
  }

 private:
  struct handle {
    handle(int f, dev_t d, ino_t i) : fd(f), dev(d), ino(i) {}
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;
    ~handle() { ::close(fd); }
    int fd;
    dev_t dev;
    ino_t ino;
  };
  using handlePtr = std::shared_ptr<const handle>;

  bool drop() {
    std::lock_guard lock(mu_);
    h_.reset();
    return false;
  }

  // The handle of the last Refresh; held by the caller for the operation, so
  // a Refresh meanwhile cannot close it under it.
  handlePtr current() {
    std::lock_guard lock(mu_);
    return h_;
  }

  // path less the root and the slash after it. Paths with a NUL byte, outside
  // the root or on it, or not cleaned are invalid; while no root is bound,
  // every path is missing.
  Result<std::string_view> relOf(std::string_view op, std::string_view path, const handlePtr& h) const {
    if (!h) return std::unexpected(pathErr(op, path, ENOENT));
    if (hasNul(path) || !PathWithin(path, dir_) || path.size() <= dir_.size()) {
      return std::unexpected(pathErr(op, path, EINVAL));
    }
    std::string_view rel = path.substr(dir_.size());
    if (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    // Cleaned paths only: every element a plain name.
    for (size_t i = 0;;) {
      size_t e = rel.find('/', i);
      std::string_view name = rel.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i);
      if (name.empty() || name == "." || name == "..") return std::unexpected(pathErr(op, path, EINVAL));
      if (e == std::string_view::npos) break;
      i = e + 1;
    }
    return rel;
  }

  // The directory part (empty: the root) and the last element.
  static std::pair<std::string, std::string> splitRel(std::string_view rel) {
    size_t i = rel.rfind('/');
    if (i == std::string_view::npos) return {std::string(), std::string(rel)};
    return {std::string(rel.substr(0, i)), std::string(rel.substr(i + 1))};
  }

  // A descriptor of the directory dir below the root: the root's own when
  // dir is empty, else one opened beneath it and kept by guard.
  static Result<int> openParent(std::string_view op, std::string_view path, const handle& h, const std::string& dir,
                                fdGuard& guard) {
    if (dir.empty()) return h.fd;
    int fd = openBeneath(h.fd, dir.c_str(), O_PATH | O_DIRECTORY);
    if (fd < 0) return std::unexpected(beneathErr(op, path, errno));
    guard.reset(fd);
    return fd;
  }

  // The parent descriptor of one side of a rename (shown), after making sure
  // its last element is no link.
  static Result<int> renameSide(std::string_view from, std::string_view to, std::string_view shown, const handle& h,
                                const std::string& dir, const std::string& name, fdGuard& guard) {
    int fd = h.fd;
    if (!dir.empty()) {
      fd = openBeneath(h.fd, dir.c_str(), O_PATH | O_DIRECTORY);
      if (fd < 0) {
        if (errno == ELOOP || errno == EXDEV) {
          return std::unexpected(NewPathError("rename", std::string(shown), ErrThroughLink));
        }
        return std::unexpected(NewLinkError("rename", std::string(from), std::string(to), errorx::Errno(errno)));
      }
      guard.reset(fd);
    }
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return std::unexpected(NewPathError("rename", std::string(shown), ErrThroughLink));
    }
    return fd;
  }

  Result<FileInfo> statAt(std::string_view op, std::string_view path) {
    auto h = current();
    std::string_view rel = VOK_TRY(relOf(op, path, h));
    fdGuard fd(openBeneath(h->fd, std::string(rel).c_str(), O_PATH));
    if (fd.fd < 0) return std::unexpected(beneathErr(op, path, errno));
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) return std::unexpected(pathErr(op, path, errno));
    return infoOf(st, hostBase(path));
  }

  Result<FilePtr> openAt(std::string_view path, int flags, mode_t mode) {
    auto h = current();
    std::string_view rel = VOK_TRY(relOf("open", path, h));
    int fd = openBeneath(h->fd, std::string(rel).c_str(), flags, mode);
    if (fd < 0) return std::unexpected(beneathErr("open", path, errno));
    return fileOf(fd, path, flags);
  }

  Result<void> writeAt(std::string_view path, std::string_view data, int flags, mode_t mode, bool private_) {
    auto h = current();
    std::string_view rel = VOK_TRY(relOf("open", path, h));
    int fd = openBeneath(h->fd, std::string(rel).c_str(), flags, mode);
    if (fd < 0) return std::unexpected(beneathErr("open", path, errno));
    return writeFd(fd, path, data, private_);
  }

  const std::string dir_;
  std::mutex mu_;
  handlePtr h_;  // null: no directory at dir_ at the last Refresh
};

}  // namespace

const std::shared_ptr<osFS>& HostFS() {
  static const std::shared_ptr<osFS> fs = std::make_shared<osFS>();
  return fs;
}

Result<std::string> osFS::Abs(std::string_view path) {
  if (path.empty()) return std::unexpected(errorx::New("empty path"));
  if (IsAbs(path)) return Clean(path);
  std::string wd = VOK_TRY(Getwd());
  return Join(wd, path);
}

Result<std::string> osFS::HostPath(std::string_view path) { return Abs(path); }

Result<void> osFS::Append(std::string_view path, std::string_view data) {
  if (hasNul(path)) return nulPath("open", path);
  return writeFile(path, data, O_WRONLY | O_CREAT | O_APPEND, 0644, false);
}

Result<void> osFS::AppendPath(std::string_view path, std::string_view data) {
  if (hasNul(path)) return nulPath("open", path);
  std::string d = Dir(path);
  if (d != ".") VOK_CHECK(MkdirAll(d));
  return Append(path, data);
}

Result<void> osFS::Chdir(std::string_view path) {
  if (hasNul(path)) return nulPath("chdir", path);
  if (::chdir(std::string(path).c_str()) != 0) return std::unexpected(pathErr("chdir", path, errno));
  return {};
}

Result<std::string> osFS::Getwd() {
  std::string buf(256, '\0');
  while (true) {
    if (::getcwd(buf.data(), buf.size())) {
      buf.resize(std::char_traits<char>::length(buf.data()));
      return buf;
    }
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::unexpected(pathErr("getwd", ".", errno));
    buf.resize(buf.size() * 2);
  }
}

Result<FileInfo> osFS::Lstat(std::string_view path) {
  if (hasNul(path)) return nulPath("lstat", path);
  struct stat st;
  if (::lstat(std::string(path).c_str(), &st) != 0) return std::unexpected(pathErr("lstat", path, errno));
  return infoOf(st, hostBase(path));
}

Result<FileInfo> osFS::Stat(std::string_view path) {
  if (hasNul(path)) return nulPath("stat", path);
  struct stat st;
  if (::stat(std::string(path).c_str(), &st) != 0) return std::unexpected(pathErr("stat", path, errno));
  return infoOf(st, hostBase(path));
}

Result<void> osFS::Mkdir(std::string_view path) {
  if (hasNul(path)) return nulPath("mkdir", path);
  if (::mkdir(std::string(path).c_str(), 0777) != 0) return std::unexpected(pathErr("mkdir", path, errno));
  return {};
}

Result<void> osFS::MkdirAll(std::string_view path) {
  if (hasNul(path)) return nulPath("mkdir", path);
  // Climb to the deepest existing ancestor, then make the rest downwards.
  std::vector<std::string_view> missing;
  std::string_view cur = path;
  while (true) {
    struct stat st;
    if (::stat(std::string(cur).c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) break;
      return std::unexpected(pathErr("mkdir", cur, ENOTDIR));
    }
    missing.push_back(cur);
    size_t i = cur.size();
    while (i > 0 && cur[i - 1] == '/') i--;
    size_t j = i;
    while (j > 0 && cur[j - 1] != '/') j--;
    if (j <= 1) break;
    cur = cur.substr(0, j - 1);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    std::string p(*it);
    if (::mkdir(p.c_str(), 0777) != 0) {
      int e = errno;
      struct stat st;
      if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return std::unexpected(pathErr("mkdir", *it, e));
    }
  }
  return {};
}

Result<FilePtr> osFS::Open(std::string_view path) { return openFile(path, O_RDONLY, 0); }

Result<FilePtr> osFS::OpenForAppend(std::string_view path) {
  return openFile(path, O_RDWR | O_CREAT | O_APPEND, 0644);
}

Result<FilePtr> osFS::OpenForWrite(std::string_view path) {
  return openFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

Result<FilePtr> osFS::OpenIfExists(std::string_view path) {
  auto f = openFile(path, O_RDONLY, 0);
  if (!f && errorx::IsKind(f.error(), errorx::Kind::NotExist)) return FilePtr();
  return f;
}

Result<std::string> osFS::Readlink(std::string_view path) {
  if (hasNul(path)) return nulPath("readlink", path);
  std::string p(path);
  std::string buf(128, '\0');
  while (true) {
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0) return std::unexpected(pathErr("readlink", path, errno));
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    if (buf.size() > (1u << 20)) return std::unexpected(pathErr("readlink", path, ENAMETOOLONG));
    buf.resize(buf.size() * 2);
  }
}

Result<void> osFS::RemoveAll(std::string_view path) {
  if (path.empty()) return {};
  if (hasNul(path)) return nulPath("unlinkat", path);
  // "." and "x/." would remove the directory the caller stands in.
  if (endsWithDot(path)) return std::unexpected(pathErr("RemoveAll", path, EINVAL));
  auto [dir, name] = splitPath(path);
  // "x/.." names a directory by a link back up; the walk below would empty
  // that directory through it. Refused like ".".
  if (name == "..") return std::unexpected(pathErr("RemoveAll", path, EINVAL));
  int parent = openRetry(dir, O_RDONLY | O_DIRECTORY, 0);
  if (parent < 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(pathErr("open", dir, errno));
  }
  auto r = removeAllFrom(parent, name, std::string(path));
  ::close(parent);
  return r;
}

Result<void> osFS::Rename(std::string_view from, std::string_view to) {
  if (hasNul(from) || hasNul(to)) {
    return std::unexpected(NewLinkError("rename", std::string(from), std::string(to), errorx::Errno(EINVAL)));
  }
  if (::rename(std::string(from).c_str(), std::string(to).c_str()) != 0) {
    return std::unexpected(NewLinkError("rename", std::string(from), std::string(to), errorx::Errno(errno)));
  }
  return {};
}

Result<BeneathRootPtr> osFS::BindRoot(std::string_view dir) {
  if (hasNul(dir) || !IsAbs(dir)) return std::unexpected(pathErr("open", dir, EINVAL));
  if (!beneathSupported()) return std::unexpected(pathErr("openat2", dir, ENOSYS));
  auto root = std::make_shared<hostBeneath>(Clean(dir));
  root->Refresh();
  return BeneathRootPtr(std::move(root));
}

Result<void> osFS::SetHome(std::string_view) { return std::unexpected(errorx::New("home is read only")); }

Result<void> osFS::Write(std::string_view path, std::string_view data) {
  if (hasNul(path)) return nulPath("open", path);
  return writeFile(path, data, O_WRONLY | O_CREAT | O_TRUNC, 0644, false);
}

Result<void> osFS::WritePrivate(std::string_view path, std::string_view data) {
  if (hasNul(path)) return nulPath("open", path);
  return writeFile(path, data, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600, true);
}

}  // namespace vesk::vfs
