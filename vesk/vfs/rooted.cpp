#include "vesk/vfs/rooted.h"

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

}  // namespace

RootedFS::RootedFS(FSPtr inner, std::string root, bool sealed)
    : fs_(std::move(inner)), root_(std::move(root)), sealed_(sealed) {}

RootedFS::~RootedFS() = default;

Result<std::shared_ptr<RootedFS>> NewRootedFS(std::string_view root, FSPtr inner) {
  auto a = inner->Abs(root);
  if (!a) return std::unexpected(a.error());
  return std::shared_ptr<RootedFS>(new RootedFS(std::move(inner), Clean(ToSlash(*a)), false));
}

Result<std::shared_ptr<RootedFS>> NewSealedRootedFS(std::string_view root, FSPtr inner) {
  auto a = inner->Abs(root);
  if (!a) return std::unexpected(a.error());
  std::shared_ptr<RootedFS> fs(new RootedFS(std::move(inner), Clean(ToSlash(*a)), true));
  // Over the host, bind the root so that the kernel resolves every path
  // beneath it. A host without that keeps the walk alone.
  if (Beneath* b = fs->fs_->AsBeneath()) {
    if (auto bound = b->BindRoot(fs->root_)) fs->beneath_ = std::move(*bound);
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

Result<std::string> RootedFS::innerPath(std::string_view path) {
  std::string a = VOK_TRY(Abs(path));
  return under(path, a);
}

Result<void> RootedFS::checkLinks(std::string_view path, const std::string& p) {
  bool link = VOK_TRY(HasSymlinkComponent(*fs_, root_, p));
  if (link) return std::unexpected(throughLink(path));
  return {};
}

Result<std::string> RootedFS::innerFSAbs(std::string_view path) {
  std::string p = VOK_TRY(innerPath(path));
  if (sealed_) VOK_CHECK(checkLinks(path, p));
  return p;
}

BeneathRoot* RootedFS::beneathFor(std::string_view p) {
  // p lies within the root: the same length means the root itself, which is
  // reached by name like the root's own ancestors.
  if (!beneath_ || p.size() == root_.size()) return nullptr;
  return beneath_->Refresh() ? beneath_.get() : nullptr;
}

Error RootedFS::sealedError(std::string_view path, const std::string& p, Error err) {
  if (errorx::Is(err, ErrThroughLink)) return throughLink(path);
  if (errorx::IsKind(err, errorx::Kind::NotExist)) return err;
  // The walk would have failed first (a file where a directory belongs, a
  // name too long...): its failure is the one to report.
  if (auto r = checkLinks(path, p); !r) return r.error();
  return err;
}

template <class B, class N>
auto RootedFS::route(std::string_view path, const std::string& p, B&& beneath, N&& byName) -> decltype(byName(p)) {
  if (BeneathRoot* b = beneathFor(p)) {
    auto r = beneath(*b);
    if (!r) return std::unexpected(sealedError(path, p, r.error()));
    return r;
  }
  if (sealed_) VOK_CHECK(checkLinks(path, p));
  return byName(p);
}

Result<std::string> RootedFS::HostPath(std::string_view path) {
  // On this host the host's form is the slash form.
  auto a = Abs(path);
  if (!a) return a;
  return under(path, *a);
}

void RootedFS::VisitHeld(const Visitor& visit) { visitHeld(*fs_, visit); }

Result<std::string> RootedFS::Readlink(std::string_view path) {
  std::string p = VOK_TRY(innerPath(path));
  std::string t = ToSlash(VOK_TRY(route(
      path, p, [&](BeneathRoot& b) { return b.Readlink(p); }, [&](const std::string& q) { return fs_->Readlink(q); })));
  t = IsAbs(t) ? Clean(t) : Join(Dir(p), t);
  if (!PathWithin(t, root_)) return std::unexpected(pointsOut(path));
  std::string_view rest = std::string_view(t).substr(root_.size());
  return Join("/", rest);
}

Result<void> RootedFS::Append(std::string_view path, std::string_view data) {
  std::string p = VOK_TRY(innerPath(path));
  return route(
      path, p, [&](BeneathRoot& b) { return b.Append(p, data); },
      [&](const std::string& q) { return fs_->Append(q, data); });
}

Result<void> RootedFS::AppendPath(std::string_view path, std::string_view data) {
  std::string p = VOK_TRY(innerPath(path));
  std::string d = Dir(p);
  // The root itself has its parent outside the root: never touch that.
  bool make = d != "." && PathWithin(d, root_);
  if (BeneathRoot* b = beneathFor(p)) {
    // The root exists, or there would be no bound root to use.
    if (make && d.size() > root_.size()) {
      if (auto r = b->MkdirAll(d); !r) return std::unexpected(sealedError(path, p, r.error()));
    }
    if (auto r = b->Append(p, data); !r) return std::unexpected(sealedError(path, p, r.error()));
    return {};
  }
  if (sealed_) VOK_CHECK(checkLinks(path, p));
  if (make) VOK_CHECK(fs_->MkdirAll(d));
  return fs_->Append(p, data);
}

Result<void> RootedFS::Chdir(std::string_view path) {
  working_dir_ = VOK_TRY(Abs(path));
  return {};
}

Result<std::string> RootedFS::Getwd() { return working_dir_; }

Result<FileInfo> RootedFS::Lstat(std::string_view path) {
  std::string p = VOK_TRY(innerPath(path));
  return route(
      path, p, [&](BeneathRoot& b) { return b.Lstat(p); }, [&](const std::string& q) { return fs_->Lstat(q); });
}

Result<void> RootedFS::Mkdir(std::string_view path) {
  std::string p = VOK_TRY(innerPath(path));
  return route(
      path, p, [&](BeneathRoot& b) { return b.Mkdir(p); }, [&](const std::string& q) { return fs_->Mkdir(q); });
}

Result<void> RootedFS::MkdirAll(std::string_view path) {
  std::string p = VOK_TRY(innerPath(path));
  return route(
      path, p, [&](BeneathRoot& b) { return b.MkdirAll(p); }, [&](const std::string& q) { return fs_->MkdirAll(q); });
}

Result<FilePtr> RootedFS::Open(std::string_view path) {
  std::string p = VOK_TRY(innerPath(path));
  return route(
      path, p, [&](BeneathRoot& b) { return b.Open(p); }, [&](const std::string& q) { return fs_->Open(q); });
}

Result<FilePtr> RootedFS::OpenForAppend(std::string_view path) {
  std::string p = VOK_TRY(innerPath(path));
  return route(
      path, p, [&](BeneathRoot& b) { return b.OpenForAppend(p); },
      [&](const std::string& q) { return fs_->OpenForAppend(q); });
}

Result<FilePtr> RootedFS::OpenForWrite(std::string_view path) {
  std::string p = VOK_TRY(innerPath(path));
  return route(
      path, p, [&](BeneathRoot& b) { return b.OpenForWrite(p); },
      [&](const std::string& q) { return fs_->OpenForWrite(q); });
}

Result<FilePtr> RootedFS::OpenIfExists(std::string_view path) {
  auto f = Open(path);
  if (!f && errorx::IsKind(f.error(), errorx::Kind::NotExist)) return FilePtr();
  return f;
}

Result<void> RootedFS::RemoveAll(std::string_view path) {
  std::string p = VOK_TRY(innerPath(path));
  return route(
      path, p, [&](BeneathRoot& b) { return b.RemoveAll(p); },
      [&](const std::string& q) { return fs_->RemoveAll(q); });
}

Result<void> RootedFS::Rename(std::string_view from, std::string_view to) {
  std::string p = VOK_TRY(innerPath(from));
  auto q = innerPath(to);
  if (!q) {
    // The source is checked before the destination is looked at.
    if (sealed_) VOK_CHECK(checkLinks(from, p));
    return std::unexpected(q.error());
  }
  BeneathRoot* b = beneathFor(p);
  if (b && q->size() != root_.size()) {
    auto r = b->Rename(p, *q);
    if (r) return r;
    const Error& err = r.error();
    if (errorx::Is(err, ErrThroughLink)) {
      const auto* pe = errorx::As<PathError>(err);
      return std::unexpected(pe && pe->Path() == *q ? throughLink(to) : throughLink(from));
    }
    if (errorx::IsKind(err, errorx::Kind::NotExist)) return r;
    VOK_CHECK(checkLinks(from, p));
    VOK_CHECK(checkLinks(to, *q));
    return r;
  }
  if (sealed_) {
    VOK_CHECK(checkLinks(from, p));
    VOK_CHECK(checkLinks(to, *q));
  }
  return fs_->Rename(p, *q);
}

Result<void> RootedFS::SetHome(std::string_view) { return {}; }

Result<FileInfo> RootedFS::Stat(std::string_view path) {
  std::string p = VOK_TRY(innerPath(path));
  return route(
      path, p, [&](BeneathRoot& b) { return b.Stat(p); }, [&](const std::string& q) { return fs_->Stat(q); });
}

Result<void> RootedFS::Write(std::string_view path, std::string_view data) {
  std::string p = VOK_TRY(innerPath(path));
  return route(
      path, p, [&](BeneathRoot& b) { return b.Write(p, data); },
      [&](const std::string& q) { return fs_->Write(q, data); });
}

Result<void> RootedFS::WritePrivate(std::string_view path, std::string_view data) {
  std::string p = VOK_TRY(innerPath(path));
  return route(
      path, p, [&](BeneathRoot& b) { return b.WritePrivate(p, data); },
      [&](const std::string& q) { return fs_->WritePrivate(q, data); });
}

}  // namespace vesk::vfs
