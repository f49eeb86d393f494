#include "vesk/vfs/fsutil.h"

#include <algorithm>

namespace vesk::vfs {

namespace {

// Content beyond this is not reserved up front from a size hint: the read
// grows the buffer instead.
constexpr int64_t kMaxReserve = 64 << 20;

constexpr int kMaxLinks = 255;
constexpr int kMaxIdleReads = 100;

// Closes f on every way out; the result of closing is ignored.
struct closer {
  File* f;
  ~closer() {
    if (f) (void)f->Close();
  }
};

}  // namespace

bool IsDir(FS& fs, std::string_view path) {
  auto st = fs.Stat(path);
  return st && st->is_dir;
}

bool Exists(FS& fs, std::string_view path) { return fs.Stat(path).has_value(); }

Result<PartialRead> ReadAllPartial(FS& fs, std::string_view path) {
  FilePtr f = VOK_TRY(fs.Open(path));
  if (!f) return std::unexpected(ErrNotExist);
  closer c{f.get()};
  PartialRead out;
  size_t cap = 512;
  if (auto st = f->Stat(); st && st->size >= 0 && st->size < kMaxReserve) {
    cap = static_cast<size_t>(st->size) + 1;  // one more to see the end without growing
  }
  out.data.reserve(cap);
  int idle = 0;
  while (true) {
    if (out.data.size() == out.data.capacity()) out.data.reserve(out.data.capacity() * 2);
    size_t have = out.data.size();
    IOResult r;
    out.data.resize_and_overwrite(out.data.capacity(), [&](char* p, size_t n) {
      r = f->Read(std::span<char>(p + have, n - have));
      int64_t got = std::clamp<int64_t>(r.n, 0, static_cast<int64_t>(n - have));
      return have + static_cast<size_t>(got);
    });
    if (r.err) {
      if (!errorx::IsKind(r.err, errorx::Kind::EndOfFile)) out.err = r.err;
      return out;
    }
    // A reader that keeps giving nothing and no error would spin forever.
    if (out.data.size() == have && ++idle >= kMaxIdleReads) {
      out.err = errorx::New("multiple Read calls return no data or error");
      return out;
    }
    if (out.data.size() != have) idle = 0;
  }
}

Result<std::string> ReadAll(FS& fs, std::string_view path) {
  PartialRead r = VOK_TRY(ReadAllPartial(fs, path));
  if (r.err) return std::unexpected(r.err);
  return std::move(r.data);
}

Result<std::vector<FileInfo>> ReadDir(FS& fs, std::string_view path) {
  FilePtr f = VOK_TRY(fs.Open(path));
  if (!f) return std::unexpected(ErrNotExist);
  closer c{f.get()};
  std::vector<FileInfo> list = VOK_TRY(f->Readdir(-1));
  std::sort(list.begin(), list.end(), [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });
  return list;
}

Result<void> WritePath(FS& fs, std::string_view path, std::string_view data) {
  std::string a = VOK_TRY(fs.Abs(path));
  std::string d = Dir(a);
  if (d != ".") VOK_CHECK(fs.MkdirAll(d));
  return fs.Write(a, data);
}

Result<std::string> EvalSymlinks(FS& fs, std::string_view path, PathRules rules) {
  const bool backslash = path.find('\\') != std::string_view::npos;
  std::string p = ToSlash(path);
  if (!IsAbs(p, rules)) return std::unexpected(errorx::Errorf("eval symlinks: %q is not an absolute path", path));
  std::string v = volume(p, rules);
  std::string resolved = v + "/";
  std::string rest = Clean(p, rules).substr(v.size());
  int links = 0;
  while (true) {
    if (rest.empty() || rest == "/") {
      if (backslash) std::replace(resolved.begin(), resolved.end(), '/', '\\');
      return resolved;
    }
    if (rest[0] == '/') rest.erase(0, 1);
    size_t slash = rest.find('/');
    std::string e = rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    std::string next = JoinList({resolved, e}, rules);
    FileInfo st = VOK_TRY(fs.Lstat(next));
    if (!st.IsSymlink()) {
      resolved = std::move(next);
      continue;
    }
    if (++links > kMaxLinks) return std::unexpected(errorx::Errorf("eval symlinks: too many links in %q", path));
    std::string t = ToSlash(VOK_TRY(fs.Readlink(next)));
    if (!IsAbs(t, rules)) t = JoinList({resolved, t}, rules);
    std::string np = Clean(t + rest, rules);
    std::string w = volume(np, rules);
    resolved = w + "/";
    rest = np.substr(w.size());
  }
}

Result<bool> HasSymlinkComponent(FS& fs, std::string_view root, std::string_view path) {
  if (path == root) return false;
  if (!PathWithin(path, root)) return std::unexpected(errorx::Errorf("%q is not inside %q", path, root));
  std::string p = ToSlash(path);
  std::string cur = ToSlash(root);
  std::string_view r = std::string_view(p).substr(cur.size());
  if (!r.empty() && r[0] == '/') r.remove_prefix(1);
  while (true) {
    size_t slash = r.find('/');
    std::string_view part = r.substr(0, slash);
    cur = Join(cur, part);
    auto st = fs.Lstat(cur);
    if (!st) {
      if (errorx::IsKind(st.error(), errorx::Kind::NotExist)) return false;
      return std::unexpected(st.error());
    }
    if (st->IsSymlink()) return true;
    if (slash == std::string_view::npos) return false;
    r.remove_prefix(slash + 1);
  }
}

void visitHeld(FS& inner, const MemoryHolder::Visitor& visit) {
  if (MemoryHolder* m = inner.AsMemoryHolder()) m->VisitHeld(visit);
}

}  // namespace vesk::vfs
