#include "vesk/vfs/virtual.h"

#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"

namespace vesk::vfs {

namespace {

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const std::string& emptyText() {
  static const std::string empty;
  return empty;
}

Error errEmptyPath() { return errorx::New("empty path"); }
Error errNotImplemented() { return errorx::New("not implemented"); }

// Copies deeper than this are refused: a copy into its own subtree through
// another view of the same tree would otherwise never end.
constexpr size_t kMaxCopyDepth = 4096;

// Calls f(element) for each non-empty slash-separated element of p; stops
// early when f returns false.
template <class F>
void forEachElem(std::string_view p, F&& f) {
  size_t i = 0;
  while (i < p.size()) {
    size_t e = p.find('/', i);
    if (e == std::string_view::npos) e = p.size();
    if (e > i && !f(p.substr(i, e - i))) return;
    i = e + 1;
  }
}

// p's elements start with all of prefix's elements.
bool elemsHavePrefix(std::string_view p, std::string_view prefix) {
  auto a = split(p);
  auto b = split(prefix);
  if (b.size() > a.size()) return false;
  for (size_t i = 0; i < b.size(); i++) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

// One node of the tree and the open file of every Open of its path.
class vFile final : public File, public NameLister {
 public:
  vFile(std::string name, bool dir) : name_(std::move(name)), dir_(dir), mod_ns_(nowNs()) {}

  // Children are released with a work list, not recursively: scripts can
  // build trees deep enough to overflow the stack.
  ~vFile() override {
    if (files_.empty()) return;
    std::vector<std::shared_ptr<vFile>> pending;
    takeChildren(pending);
    while (!pending.empty()) {
      std::shared_ptr<vFile> n = std::move(pending.back());
      pending.pop_back();
      // A node still held by an open file keeps its subtree; its own
      // destructor frees it later.
      if (n.use_count() == 1) n->takeChildren(pending);
    }
  }

  bool isDir() const { return dir_; }
  const std::string& content() const { return data_ ? *data_ : emptyText(); }
  int64_t size() const { return static_cast<int64_t>(content().size()); }
  size_t capacity() const { return data_ ? data_->capacity() : 0; }

  FileInfo info() const {
    FileInfo fi;
    fi.name = name_;
    fi.size = size();
    fi.mode = dir_ ? kModeDir : 0777;
    fi.mod_time_ns = mod_ns_;
    fi.is_dir = dir_;
    return fi;
  }

  void setContent(std::string data) { data_ = std::make_shared<std::string>(std::move(data)); }
  void truncate() { data_.reset(); }

  // Adds bytes at the end; readers keep the content of their moment.
  Result<void> append(std::string_view data) {
    const std::string& cur = content();
    if (data.size() > cur.max_size() - cur.size()) return std::unexpected(ErrInvalid);
    if (!data_) {
      data_ = std::make_shared<std::string>(data);
    } else {
      if (data_.use_count() > 1) data_ = std::make_shared<std::string>(*data_);
      data_->append(data);
    }
    return {};
  }

  std::map<std::string, std::shared_ptr<vFile>, std::less<>>& files() { return files_; }

  // File operations.
  Result<void> Close() override {
    reader_.reset();
    listed_.reset();
    return {};
  }

  IOResult Read(std::span<char> buf) override {
    Reader& r = reader();
    const std::string& d = *r.data;
    if (r.pos >= static_cast<int64_t>(d.size())) return {0, ErrEOF};
    size_t n = std::min(buf.size(), d.size() - static_cast<size_t>(r.pos));
    d.copy(buf.data(), n, static_cast<size_t>(r.pos));
    r.pos += static_cast<int64_t>(n);
    return {static_cast<int64_t>(n), Error()};
  }

  IOResult ReadAt(std::span<char> buf, int64_t off) override {
    if (off < 0) return {0, errorx::New("negative offset", errorx::Kind::Invalid)};
    const std::string& d = *reader().data;
    if (off >= static_cast<int64_t>(d.size())) return {0, ErrEOF};
    size_t n = std::min(buf.size(), d.size() - static_cast<size_t>(off));
    d.copy(buf.data(), n, static_cast<size_t>(off));
    if (n < buf.size()) return {static_cast<int64_t>(n), ErrEOF};
    return {static_cast<int64_t>(n), Error()};
  }

  Result<std::vector<FileInfo>> Readdir(int count) override {
    std::vector<FileInfo> out;
    if (count <= 0) {
      out.reserve(files_.size());
      for (const auto& [name, node] : files_) out.push_back(node->info());
      return out;
    }
    auto it = listed_ ? files_.upper_bound(*listed_) : files_.begin();
    for (; it != files_.end() && static_cast<int>(out.size()) < count; ++it) out.push_back(it->second->info());
    if (out.empty()) return std::unexpected(ErrEOF);
    listed_ = out.back().name;
    return out;
  }

  NameLister* AsNameLister() override { return this; }

  // As Readdir, sharing its position.
  Result<std::vector<std::string>> Readdirnames(int count) override {
    std::vector<std::string> out;
    if (count <= 0) {
      out.reserve(files_.size());
      for (const auto& [name, node] : files_) out.push_back(name);
      return out;
    }
    auto it = listed_ ? files_.upper_bound(*listed_) : files_.begin();
    for (; it != files_.end() && static_cast<int>(out.size()) < count; ++it) out.push_back(it->first);
    if (out.empty()) return std::unexpected(ErrEOF);
    listed_ = out.back();
    return out;
  }

  Result<int64_t> Seek(int64_t off, int whence) override {
    Reader& r = reader();
    int64_t from = 0;
    switch (whence) {
      case 0: from = 0; break;
      case 1: from = r.pos; break;
      case 2: from = static_cast<int64_t>(r.data->size()); break;
      default: return std::unexpected(errorx::New("invalid whence", errorx::Kind::Invalid));
    }
    int64_t pos = 0;
    if (__builtin_add_overflow(from, off, &pos)) return std::unexpected(ErrInvalid);
    if (pos < 0) return std::unexpected(errorx::New("negative position", errorx::Kind::Invalid));
    r.pos = pos;
    return pos;
  }

  Result<FileInfo> Stat() override { return info(); }
  Result<void> Sync() override { return {}; }

  IOResult Write(std::span<const char> data) override {
    auto r = append(std::string_view(data.data(), data.size()));
    if (!r) return {0, r.error()};
    return {static_cast<int64_t>(data.size()), Error()};
  }

  IOResult WriteAt(std::span<const char>, int64_t) override { return {0, errNotImplemented()}; }

 private:
  // The read position over the content of the moment it was made.
  struct Reader {
    std::shared_ptr<const std::string> data;
    int64_t pos = 0;
  };

  Reader& reader() {
    if (!reader_) {
      if (!data_) data_ = std::make_shared<std::string>();
      reader_ = Reader{data_, 0};
    }
    return *reader_;
  }

  void takeChildren(std::vector<std::shared_ptr<vFile>>& to) {
    for (auto& [name, node] : files_) to.push_back(std::move(node));
    files_.clear();
  }

  std::string name_;
  bool dir_;
  int64_t mod_ns_;
  std::map<std::string, std::shared_ptr<vFile>, std::less<>> files_;
  std::shared_ptr<std::string> data_;  // null: empty; shared with readers
  std::optional<Reader> reader_;
  std::optional<std::string> listed_;  // last name a positive Readdir returned
};

VirtualFS::VirtualFS() : root_(std::make_shared<vFile>("/", true)) {}
VirtualFS::~VirtualFS() = default;

VirtualFSPtr NewVirtualFS() { return std::make_shared<VirtualFS>(); }

Result<std::string> VirtualFS::Abs(std::string_view path) {
  if (path.empty()) return std::unexpected(errEmptyPath());
  if (path == ".") return workdir_;
  std::string p = ToSlash(path);
  if (p.size() >= 2 && p.back() == '/') p.pop_back();
  // Absolute paths are taken as given: "." and ".." in them are names.
  if (p[0] == '/') return p;
  return Join(workdir_, p);
}

Result<std::shared_ptr<vFile>> VirtualFS::open(std::string_view path, bool create) {
  std::string a = VOK_TRY(Abs(path));
  std::shared_ptr<vFile> cur = root_;
  Error err;
  std::string_view last;
  size_t end = a.find_last_not_of('/');
  if (end != std::string::npos) {
    size_t start = a.rfind('/', end);
    last = std::string_view(a).substr(start + 1, end - start);
  }
  forEachElem(a, [&](std::string_view e) {
    auto it = cur->files().find(e);
    if (it != cur->files().end()) {
      cur = it->second;
      return true;
    }
    if (!create || e.data() != last.data()) {
      err = ErrNotExist;
      return false;
    }
    if (!cur->isDir()) {
      err = ErrInvalid;
      return false;
    }
    auto node = std::make_shared<vFile>(std::string(e), false);
    cur->files().emplace(std::string(e), node);
    cur = std::move(node);
    return true;
  });
  if (err) return std::unexpected(err);
  return cur;
}

Result<std::shared_ptr<vFile>> VirtualFS::parentOf(std::string_view abs, std::string_view* name) {
  *name = std::string_view();
  std::shared_ptr<vFile> parent = root_;
  std::shared_ptr<vFile> cur = root_;
  Error err;
  forEachElem(abs, [&](std::string_view e) {
    if (!name->empty()) {
      // The previous element is a directory on the way.
      auto it = cur->files().find(*name);
      if (it == cur->files().end()) {
        err = ErrNotExist;
        return false;
      }
      cur = it->second;
    }
    *name = e;
    return true;
  });
  if (err) return std::unexpected(err);
  return cur;
}

Result<void> VirtualFS::put(std::string_view path, std::string_view data, bool append) {
  std::string a = VOK_TRY(Abs(path));
  std::string_view name;
  std::shared_ptr<vFile> parent = VOK_TRY(parentOf(a, &name));
  if (name.empty()) return std::unexpected(ErrInvalid);  // the root is no file
  if (!parent->isDir()) return std::unexpected(ErrInvalid);
  auto node = std::make_shared<vFile>(std::string(name), false);
  auto it = parent->files().find(name);
  if (append && it != parent->files().end()) {
    const std::string& old = it->second->content();
    if (data.size() > old.max_size() - old.size()) return std::unexpected(ErrInvalid);
    std::string joined;
    joined.reserve(old.size() + data.size());
    joined.append(old).append(data);
    node->setContent(std::move(joined));
  } else if (!data.empty()) {
    node->setContent(std::string(data));
  }
  if (it != parent->files().end()) {
    it->second = std::move(node);
  } else {
    parent->files().emplace(std::string(name), std::move(node));
  }
  return {};
}

Result<void> VirtualFS::Append(std::string_view path, std::string_view data) { return put(path, data, true); }

Result<void> VirtualFS::AppendPath(std::string_view path, std::string_view data) {
  std::string a = VOK_TRY(Abs(path));
  // The directory is taken element by element, as the walk reads it.
  std::string_view d(a);
  while (d.size() > 1 && d.back() == '/') d.remove_suffix(1);
  d = d.substr(0, d.rfind('/') + 1);
  if (d.size() > 1) VOK_CHECK(MkdirAll(d));
  return put(a, data, true);
}

Result<void> VirtualFS::Chdir(std::string_view path) {
  std::string a = VOK_TRY(Abs(path));
  FileInfo st = VOK_TRY(Stat(a));
  if (!st.is_dir) return std::unexpected(ErrInvalid);
  workdir_ = std::move(a);
  return {};
}

Result<std::string> VirtualFS::Getwd() {
  FileInfo st = VOK_TRY(Stat(workdir_));
  if (!st.is_dir) return std::unexpected(ErrInvalid);
  return workdir_;
}

Result<FileInfo> VirtualFS::Lstat(std::string_view path) { return Stat(path); }

Result<void> VirtualFS::Mkdir(std::string_view path) {
  if (path == "/") return std::unexpected(ErrExist);
  std::string a = VOK_TRY(Abs(path));
  std::string_view name;
  std::shared_ptr<vFile> parent = VOK_TRY(parentOf(a, &name));
  if (name.empty()) return std::unexpected(ErrExist);  // the root
  if (!parent->isDir()) return std::unexpected(ErrInvalid);
  if (parent->files().contains(name)) return std::unexpected(ErrExist);
  parent->files().emplace(std::string(name), std::make_shared<vFile>(std::string(name), true));
  return {};
}

Result<void> VirtualFS::MkdirAll(std::string_view path) {
  std::string a = VOK_TRY(Abs(path));
  std::shared_ptr<vFile> cur = root_;
  Error err;
  forEachElem(a, [&](std::string_view e) {
    if (!cur->isDir()) {
      err = ErrInvalid;
      return false;
    }
    auto it = cur->files().find(e);
    if (it == cur->files().end()) {
      it = cur->files().emplace(std::string(e), std::make_shared<vFile>(std::string(e), true)).first;
    }
    cur = it->second;
    return true;
  });
  if (err) return std::unexpected(err);
  return {};
}

Result<FilePtr> VirtualFS::Open(std::string_view path) {
  auto n = VOK_TRY(open(path, false));
  return FilePtr(std::move(n));
}

Result<FilePtr> VirtualFS::OpenForAppend(std::string_view path) {
  auto n = VOK_TRY(open(path, true));
  return FilePtr(std::move(n));
}

Result<FilePtr> VirtualFS::OpenForWrite(std::string_view path) {
  auto n = VOK_TRY(open(path, true));
  n->truncate();
  return FilePtr(std::move(n));
}

Result<FilePtr> VirtualFS::OpenIfExists(std::string_view path) {
  auto n = open(path, false);
  if (!n) {
    if (errorx::Is(n.error(), ErrNotExist)) return FilePtr();
    return std::unexpected(n.error());
  }
  return FilePtr(std::move(*n));
}

Result<std::string> VirtualFS::Readlink(std::string_view path) {
  VOK_CHECK(Stat(path));
  return std::unexpected(NewPathError("readlink", std::string(path), errorx::New("not a symbolic link")));
}

Result<void> VirtualFS::RemoveAll(std::string_view path) {
  std::string a = VOK_TRY(Abs(path));
  std::string_view name;
  std::shared_ptr<vFile> parent = VOK_TRY(parentOf(a, &name));
  if (name.empty()) return {};  // the root stays
  auto it = parent->files().find(name);
  if (it == parent->files().end()) return {};
  // Taken out first: the subtree is freed (iteratively) when the last
  // holder lets go.
  std::shared_ptr<vFile> gone = std::move(it->second);
  parent->files().erase(it);
  return {};
}

Result<void> VirtualFS::Rename(std::string_view from, std::string_view to) {
  std::string a = VOK_TRY(Abs(from));
  std::string b = VOK_TRY(Abs(to));
  // Onto itself or into its own subtree: the copy would never end or the
  // removal would take the copy with it.
  if (elemsHavePrefix(b, a)) return std::unexpected(ErrInvalid);
  VOK_CHECK(CopyAt(b, a, *this));
  return RemoveAll(a);
}

Result<void> VirtualFS::SetHome(std::string_view) { return std::unexpected(errNotImplemented()); }

Result<FileInfo> VirtualFS::Stat(std::string_view path) {
  auto n = VOK_TRY(open(path, false));
  return n->info();
}

Result<void> VirtualFS::Write(std::string_view path, std::string_view data) { return put(path, data, false); }

Result<void> VirtualFS::WritePrivate(std::string_view path, std::string_view data) {
  return put(path, data, false);
}

Result<void> VirtualFS::CopyAt(std::string_view destination, std::string_view source, FS& from) {
  if (&from == this) {
    std::string a = VOK_TRY(Abs(source));
    std::string b = VOK_TRY(Abs(destination));
    if (elemsHavePrefix(b, a)) return std::unexpected(ErrInvalid);
  }
  struct Item {
    std::string dst, src;
    size_t depth;
  };
  // Depth first in name order, as a recursive copy would go.
  std::vector<Item> work;
  work.push_back({std::string(destination), std::string(source), 0});
  while (!work.empty()) {
    Item it = std::move(work.back());
    work.pop_back();
    FileInfo st = VOK_TRY(from.Stat(it.src));
    if (!st.is_dir) {
      std::string data = VOK_TRY(ReadAll(from, it.src));
      VOK_CHECK(Write(it.dst, data));
      continue;
    }
    if (it.depth >= kMaxCopyDepth) return std::unexpected(ErrInvalid);
    // MkdirAll passes over an existing file, so a directory copied onto one
    // would vanish with its source: refuse it as the host does.
    if (auto dst = Stat(it.dst); dst && !dst->is_dir) {
      return std::unexpected(NewPathError("mkdir", it.dst, ErrExist));
    }
    VOK_CHECK(MkdirAll(it.dst));
    auto entries = VOK_TRY(ReadDir(from, it.src));
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
      // Plain concatenation: cleaning would turn a node named ".." into a
      // step up and the copy into a loop.
      std::string d = it.dst, s = it.src;
      if (d.empty() || d.back() != '/') d += '/';
      if (s.empty() || s.back() != '/') s += '/';
      work.push_back({d + e->name, s + e->name, it.depth + 1});
    }
  }
  return {};
}

void VirtualFS::PrintPaths(std::FILE* out) {
  struct Item {
    vFile* node;
    std::string name;
    size_t depth;
  };
  std::vector<Item> work;
  auto push = [&](vFile* n, size_t depth) {
    auto& files = n->files();
    for (auto it = files.rbegin(); it != files.rend(); ++it) work.push_back({it->second.get(), it->first, depth});
  };
  push(root_.get(), 1);
  while (!work.empty()) {
    Item it = std::move(work.back());
    work.pop_back();
    std::string line(it.depth, ' ');
    line += it.name;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
    push(it.node, it.depth + 1);
  }
}

void VirtualFS::VisitHeld(const Visitor& visit) {
  std::vector<vFile*> work{root_.get()};
  while (!work.empty()) {
    vFile* n = work.back();
    work.pop_back();
    visit(n, static_cast<int64_t>(n->capacity()));
    auto& files = n->files();
    for (auto it = files.rbegin(); it != files.rend(); ++it) work.push_back(it->second.get());
  }
}

}  // namespace vesk::vfs
