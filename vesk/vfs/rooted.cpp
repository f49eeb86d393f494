#include "vesk/vfs/rooted.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"

namespace vesk::vfs {

namespace {

[[gnu::cold]] Error emptyPath() { return errorx::New("empty path"); }
[[gnu::cold]] Error dotDot(std::string_view path) {
  return errorx::Errorf("invalid path: %q contains a \"..\" segment", path);
}
[[gnu::cold]] Error escapes(std::string_view path) { return errorx::Errorf("invalid path: %q escapes the root", path); }
[[gnu::cold]] Error throughLink(std::string_view path) {
  return errorx::Errorf("invalid path: %q leaves the root through a link", path);
}
[[gnu::cold]] Error pointsOut(std::string_view path) {
  return errorx::Errorf("invalid path: the link %q points out of the root", path);
}

// openat2 has no glibc wrapper in Debian 12.
int openBeneath(int dirfd, const std::string& rel, uint64_t flags) {
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);
  }
}

}  // namespace

RootedFS::RootedFS(FSPtr inner, std::string root, bool sealed)
    : fs_(std::move(inner)), root_(std::move(root)), sealed_(sealed) {}

RootedFS::~RootedFS() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

Result<std::shared_ptr<RootedFS>> NewRootedFS(std::string_view root, FSPtr inner) {
  auto a = inner->Abs(root);
  if (!a) return std::unexpected(a.error());
  return std::shared_ptr<RootedFS>(new RootedFS(std::move(inner), Clean(ToSlash(*a)), false));
}

Result<std::shared_ptr<RootedFS>> NewSealedRootedFS(std::string_view root, FSPtr inner) {
  auto a = inner->Abs(root);
  if (!a) return std::unexpected(a.error());
  std::shared_ptr<RootedFS> fs(new RootedFS(std::move(inner), Clean(ToSlash(*a)), true));
  // Over the host, keep a descriptor of the root for the kernel to resolve
  // paths beneath.
  if (HostPather* hp = fs->fs_->AsHostPather()) {
    auto host = hp->HostPath(fs->root_);
    if (host && host->find('\0') == std::string::npos) {
      int fd = ::open(host->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      struct stat st;
      if (fd >= 0 && ::fstat(fd, &st) == 0) {
        fs->root_fd_ = fd;
        fs->host_root_ = std::move(*host);
        fs->root_dev_ = st.st_dev;
        fs->root_ino_ = st.st_ino;
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  return fs;
}

Result<std::string> RootedFS::Abs(std::string_view path) {
  if (path.empty()) return std::unexpected(emptyPath());
  if (containsParentSegment(path)) return std::unexpected(dotDot(path));
  std::string p = ToSlash(path);
  if (volume(p).empty()) {
    if (p[0] == '/') return Clean(p);
    return Join(working_dir_, p);
  }
  std::string c = Clean(p);
  if (PathWithin(c, root_)) return c;
  return std::unexpected(escapes(path));
}

Result<std::string> RootedFS::under(std::string_view path, std::string_view a) const {
  std::string p(a);
  if (volume(p).empty()) p = Join(root_, p);
  if (PathWithin(p, root_)) return p;
  return std::unexpected(escapes(path));
}

RootedFS::Beneath RootedFS::checkBeneath(std::string_view p) {
  if (root_fd_ < 0) return Beneath::Unknown;
  // The descriptor must still name the root: a root removed or moved away
  // and made anew would otherwise be checked in the old tree.
  struct stat st;
  if (::stat(host_root_.c_str(), &st) != 0 || st.st_dev != root_dev_ || st.st_ino != root_ino_) {
    return Beneath::Unknown;
  }
  // The part below the root; the root itself needs no check.
  std::string_view rel = p.substr(root_.size());
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  if (rel.empty()) return Beneath::Clear;
  int fd = openBeneath(root_fd_, std::string(rel), O_PATH);
  if (fd >= 0) {
    ::close(fd);
    return Beneath::Clear;
  }
  switch (errno) {
    case ENOENT: return Beneath::Clear;  // elements still to be made pass, as in the walk
    case ELOOP:
    case EXDEV: return Beneath::Link;
    default: return Beneath::Unknown;  // no openat2, not a directory...: the walk decides
  }
}

Result<std::string> RootedFS::innerFSAbs(std::string_view path) {
  auto a = Abs(path);
  if (!a) return a;
  auto p = under(path, *a);
  if (!p) return p;
  if (!sealed_) return p;
  // Over the host the kernel resolves the path beneath the root with links
  // refused: one call that decides as the element-by-element walk would, and
  // that also sees a link swapped in after a walk had looked.
  switch (checkBeneath(*p)) {
    case Beneath::Clear: return p;
    case Beneath::Link: return std::unexpected(throughLink(path));
    case Beneath::Unknown: break;
  }
  auto link = HasSymlinkComponent(*fs_, root_, *p);
  if (!link) return std::unexpected(link.error());
  if (*link) return std::unexpected(throughLink(path));
  return p;
}

Result<std::string> RootedFS::HostPath(std::string_view path) {
  // On this host the host's form is the slash form.
  auto a = Abs(path);
  if (!a) return a;
  return under(path, *a);
}

void RootedFS::VisitHeld(const Visitor& visit) { visitHeld(*fs_, visit); }

Result<std::string> RootedFS::Readlink(std::string_view path) {
  std::string p = VOK_TRY(innerFSAbs(path));
  std::string t = ToSlash(VOK_TRY(fs_->Readlink(p)));
  t = IsAbs(t) ? Clean(t) : Join(Dir(p), t);
  if (!PathWithin(t, root_)) return std::unexpected(pointsOut(path));
  std::string_view rest = std::string_view(t).substr(root_.size());
  return Join("/", rest);
}

Result<void> RootedFS::Append(std::string_view path, std::string_view data) {
  return fs_->Append(VOK_TRY(innerFSAbs(path)), data);
}

Result<void> RootedFS::AppendPath(std::string_view path, std::string_view data) {
  std::string p = VOK_TRY(innerFSAbs(path));
  std::string d = Dir(p);
  // The root itself has its parent outside the root: never touch that.
  if (d != "." && PathWithin(d, root_)) VOK_CHECK(fs_->MkdirAll(d));
  return fs_->Append(p, data);
}

Result<void> RootedFS::Chdir(std::string_view path) {
  working_dir_ = VOK_TRY(Abs(path));
  return {};
}

Result<std::string> RootedFS::Getwd() { return working_dir_; }

Result<FileInfo> RootedFS::Lstat(std::string_view path) { return fs_->Lstat(VOK_TRY(innerFSAbs(path))); }
Result<void> RootedFS::Mkdir(std::string_view path) { return fs_->Mkdir(VOK_TRY(innerFSAbs(path))); }
Result<void> RootedFS::MkdirAll(std::string_view path) { return fs_->MkdirAll(VOK_TRY(innerFSAbs(path))); }
Result<FilePtr> RootedFS::Open(std::string_view path) { return fs_->Open(VOK_TRY(innerFSAbs(path))); }
Result<FilePtr> RootedFS::OpenForAppend(std::string_view path) {
  return fs_->OpenForAppend(VOK_TRY(innerFSAbs(path)));
}
Result<FilePtr> RootedFS::OpenForWrite(std::string_view path) {
  return fs_->OpenForWrite(VOK_TRY(innerFSAbs(path)));
}

Result<FilePtr> RootedFS::OpenIfExists(std::string_view path) {
  auto f = fs_->Open(VOK_TRY(innerFSAbs(path)));
  if (!f && errorx::IsKind(f.error(), errorx::Kind::NotExist)) return FilePtr();
  return f;
}

Result<void> RootedFS::RemoveAll(std::string_view path) { return fs_->RemoveAll(VOK_TRY(innerFSAbs(path))); }

Result<void> RootedFS::Rename(std::string_view from, std::string_view to) {
  std::string p = VOK_TRY(innerFSAbs(from));
  std::string q = VOK_TRY(innerFSAbs(to));
  return fs_->Rename(p, q);
}

Result<void> RootedFS::SetHome(std::string_view) { return {}; }
Result<FileInfo> RootedFS::Stat(std::string_view path) { return fs_->Stat(VOK_TRY(innerFSAbs(path))); }
Result<void> RootedFS::Write(std::string_view path, std::string_view data) {
  return fs_->Write(VOK_TRY(innerFSAbs(path)), data);
}
Result<void> RootedFS::WritePrivate(std::string_view path, std::string_view data) {
  return fs_->WritePrivate(VOK_TRY(innerFSAbs(path)), data);
}

}  // namespace vesk::vfs
