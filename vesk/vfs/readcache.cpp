#include "vesk/vfs/readcache.h"

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"

namespace vesk::vfs {

// Shared by the roots of one cache: the content bytes they hold together,
// and the stamps that order contents across roots (older = smaller).
struct readCacheBudget {
  std::atomic<int64_t> bytes{0};
  std::atomic<uint64_t> stamp{0};
};

namespace {

// A missing path's probe walks up through its parents; beyond this depth the
// inner FS is simply asked, so no path can recurse without bound.
constexpr int kMaxProbeDepth = 256;

struct strHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

using nameSet = std::unordered_set<std::string, strHash, std::equal_to<>>;
using infoList = std::vector<FileInfo>;

// A hash map that remembers insertion order, so the oldest entry can be
// dropped first. Lookups take no allocation (string_view keys).
template <class V>
class fifoMap {
 public:
  const V* find(std::string_view key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second.value;
  }

  // Inserts or replaces; the entry becomes the newest. The replaced value,
  // if any, is handed to dropped.
  template <class D>
  void put(std::string_view key, V value, D&& dropped) {
    if (auto it = map_.find(key); it != map_.end()) {
      dropped(it->second.value);
      order_.erase(it->second.pos);
      map_.erase(it);
    }
    auto [it, ok] = map_.emplace(std::string(key), slot{std::move(value), {}});
    it->second.pos = order_.insert(order_.end(), &it->first);
  }

  template <class D>
  void erase(std::string_view key, D&& dropped) {
    auto it = map_.find(key);
    if (it == map_.end()) return;
    dropped(it->second.value);
    order_.erase(it->second.pos);
    map_.erase(it);
  }

  // Erases every entry whose key satisfies pred.
  template <class P, class D>
  void eraseIf(P&& pred, D&& dropped) {
    for (auto it = map_.begin(); it != map_.end();) {
      if (pred(it->first)) {
        dropped(it->second.value);
        order_.erase(it->second.pos);
        it = map_.erase(it);
      } else {
        ++it;
      }
    }
  }

  const V* oldest() const { return order_.empty() ? nullptr : &map_.find(*order_.front())->second.value; }

  template <class D>
  void popOldest(D&& dropped) {
    if (order_.empty()) return;
    erase(*order_.front(), dropped);
  }

  size_t size() const { return map_.size(); }

  template <class D>
  void clear(D&& dropped) {
    for (auto& [k, s] : map_) dropped(s.value);
    map_.clear();
    order_.clear();
  }

 private:
  using orderList = std::list<const std::string*>;  // keys of map_, oldest first
  struct slot {
    V value;
    typename orderList::iterator pos;
  };
  // Node-based: the key addresses in order_ stay valid across rehashing.
  std::unordered_map<std::string, slot, strHash, std::equal_to<>> map_;
  orderList order_;
};

constexpr auto noDrop = [](const auto&) {};

// A result of Stat or Lstat: the information, or a not-exist failure.
struct cachedStat {
  FileInfo info;
  Error err;
};

struct cachedContent {
  std::shared_ptr<const std::string> data;
  uint64_t stamp = 0;  // from the budget: orders contents across roots
};

bool isNotExist(const Error& e) { return errorx::IsKind(e, errorx::Kind::NotExist); }

// Scratch buffers for cleaned paths, one per nesting level on this thread:
// a cached lookup cleans without allocating once warm, and a read cache
// stacked over another one gets a buffer of its own.
class scratchPath {
 public:
  scratchPath() : level_(depth_++) {
    if (bufs_.size() <= level_) bufs_.emplace_back();
  }
  ~scratchPath() { depth_--; }
  scratchPath(const scratchPath&) = delete;
  scratchPath& operator=(const scratchPath&) = delete;
  std::string& str() { return bufs_[level_]; }

 private:
  static thread_local std::deque<std::string> bufs_;  // deque: references stay valid
  static thread_local size_t depth_;
  size_t level_;
};
thread_local std::deque<std::string> scratchPath::bufs_;
thread_local size_t scratchPath::depth_ = 0;

// Whether Clean would leave an absolute path as it is: one slash between
// elements, no "." or ".." element, no trailing slash, no backslash. Most
// paths are, and then cleaning needs no copy.
bool isCleanAbs(std::string_view p) {
  if constexpr (kHostPathRules != PathRules::Posix) return false;  // volumes: leave it to Clean
  if (p.empty() || p[0] != '/') return false;
  if (p.size() == 1) return true;
  size_t start = 1;  // of the current element
  for (size_t i = 1; i <= p.size(); i++) {
    if (i < p.size() && p[i] != '/') {
      if (p[i] == '\\') return false;
      continue;
    }
    size_t n = i - start;
    if (n == 0) return false;  // "//" or a trailing slash
    if (p[start] == '.' && (n == 1 || (n == 2 && p[start + 1] == '.'))) return false;
    start = i + 1;
  }
  return true;
}

// The clean form of an absolute path: the path itself when it is clean,
// else its cleaning in buf.
std::string_view cleanAbs(std::string_view path, std::string& buf) {
  if (isCleanAbs(path)) return path;
  CleanTo(buf, path);
  return buf;
}

[[gnu::cold]] std::string goTypeName(const FS& fs) {
  // Go's %T of a pointer: "*vfs.VirtualFS" for vesk::vfs::VirtualFS.
  const char* mangled = typeid(fs).name();
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string full = status == 0 && d ? d : mangled;
  std::free(d);
  for (size_t at; (at = full.find("(anonymous namespace)::")) != std::string::npos;) full.erase(at, 23);
  size_t last = full.rfind("::");
  if (last == std::string::npos) return "*" + full;
  size_t pkg = full.rfind("::", last - 1);
  pkg = pkg == std::string::npos ? 0 : pkg + 2;
  return "*" + full.substr(pkg, last - pkg) + "." + full.substr(last + 2);
}

const Error& errOpenedForReading() {
  static const Error e = errorx::New("read cache: file opened for reading");
  return e;
}

// A reader over cached content, shared with the cache and other readers.
class cachedFile final : public File {
 public:
  cachedFile(FileInfo info, std::shared_ptr<const std::string> data)
      : info_(std::move(info)), data_(std::move(data)) {}

  Result<void> Close() override { return {}; }

  IOResult Read(std::span<char> buf) override {
    const int64_t size = static_cast<int64_t>(data_->size());
    if (pos_ >= size) return {0, ErrEOF};
    size_t n = std::min(buf.size(), static_cast<size_t>(size - pos_));
    data_->copy(buf.data(), n, static_cast<size_t>(pos_));
    pos_ += static_cast<int64_t>(n);
    return {static_cast<int64_t>(n), Error()};
  }

  IOResult ReadAt(std::span<char> buf, int64_t off) override {
    if (off < 0) return {0, errorx::New("bytes.Reader.ReadAt: negative offset", errorx::Kind::Invalid)};
    const int64_t size = static_cast<int64_t>(data_->size());
    if (off >= size) return {0, ErrEOF};
    size_t n = std::min(buf.size(), static_cast<size_t>(size - off));
    data_->copy(buf.data(), n, static_cast<size_t>(off));
    if (n < buf.size()) return {static_cast<int64_t>(n), ErrEOF};
    return {static_cast<int64_t>(n), Error()};
  }

  Result<std::vector<FileInfo>> Readdir(int) override {
    return std::unexpected(errorx::Errorf("read cache: %s is not a directory", info_.name));
  }

  Result<int64_t> Seek(int64_t off, int whence) override {
    int64_t from = 0;
    switch (whence) {
      case 0: from = 0; break;
      case 1: from = pos_; break;
      case 2: from = static_cast<int64_t>(data_->size()); break;
      default: return std::unexpected(errorx::New("bytes.Reader.Seek: invalid whence", errorx::Kind::Invalid));
    }
    int64_t pos = 0;
    if (__builtin_add_overflow(from, off, &pos)) return std::unexpected(ErrInvalid);
    if (pos < 0) return std::unexpected(errorx::New("bytes.Reader.Seek: negative position", errorx::Kind::Invalid));
    pos_ = pos;
    return pos;
  }

  Result<FileInfo> Stat() override { return info_; }
  Result<void> Sync() override { return {}; }
  IOResult Write(std::span<const char>) override { return {0, errOpenedForReading()}; }
  IOResult WriteAt(std::span<const char>, int64_t) override { return {0, errOpenedForReading()}; }

 private:
  FileInfo info_;
  std::shared_ptr<const std::string> data_;
  int64_t pos_ = 0;
};

// A directory listing from the cache; Readdir hands out copies.
class cachedDir final : public File {
 public:
  cachedDir(FileInfo info, std::shared_ptr<const infoList> entries)
      : info_(std::move(info)), entries_(std::move(entries)) {}

  Result<void> Close() override { return {}; }
  IOResult Read(std::span<char>) override { return {0, isDir()}; }
  IOResult ReadAt(std::span<char>, int64_t) override { return {0, isDir()}; }

  Result<std::vector<FileInfo>> Readdir(int count) override {
    const size_t rest = entries_->size() - offset_;
    if (count > 0 && rest == 0) return std::unexpected(ErrEOF);
    size_t n = count > 0 ? std::min(rest, static_cast<size_t>(count)) : rest;
    auto from = entries_->begin() + static_cast<ptrdiff_t>(offset_);
    std::vector<FileInfo> out(from, from + static_cast<ptrdiff_t>(n));
    offset_ += n;
    return out;
  }

  Result<int64_t> Seek(int64_t, int) override { return std::unexpected(isDir()); }
  Result<FileInfo> Stat() override { return info_; }
  Result<void> Sync() override { return {}; }
  IOResult Write(std::span<const char>) override { return {0, errOpenedForReading()}; }
  IOResult WriteAt(std::span<const char>, int64_t) override { return {0, errOpenedForReading()}; }

 private:
  [[gnu::cold]] Error isDir() const { return errorx::Errorf("read cache: %s is a directory", info_.name); }

  FileInfo info_;
  std::shared_ptr<const infoList> entries_;
  size_t offset_ = 0;
};

// A file opened for writing: its Close drops what the writes made stale.
class invalidatingFile final : public ForwardingFile {
 public:
  invalidatingFile(std::shared_ptr<ReadCacheFS> cache, std::string name, FilePtr f)
      : ForwardingFile(std::move(f)), cache_(std::move(cache)), name_(std::move(name)) {}

  Result<void> Close() override {
    auto r = f_->Close();
    cache_->invalidate(name_);
    return r;
  }

 private:
  std::shared_ptr<ReadCacheFS> cache_;
  std::string name_;
};

}  // namespace

// The cache of one root. Paths handed in are clean and lie in dir.
class cachedRoot {
 public:
  cachedRoot(std::string dir, const ReadCacheLimits& limits, std::shared_ptr<readCacheBudget> budget)
      : dir(std::move(dir)), limits_(limits), budget_(std::move(budget)) {}
  ~cachedRoot() { budget_->bytes.fetch_sub(bytes_, std::memory_order_relaxed); }

  const std::string dir;

  // Stat (or Lstat) through the cache.
  Result<FileInfo> stat(FS& fs, std::string_view path, bool link, int depth = 0) {
    uint64_t g;
    {
      std::shared_lock lock(mu_);
      if (const cachedStat* hit = (link ? lstats_ : stats_).find(path)) {
        if (hit->err) return std::unexpected(hit->err);
        return hit->info;
      }
      g = generation_;
    }
    if (absent(fs, path, depth)) {
      Error err = NewPathError("stat", std::string(path), ErrNotExist);
      storeStat(link, path, cachedStat{{}, err}, g);
      return std::unexpected(err);
    }
    auto r = link ? fs.Lstat(path) : fs.Stat(path);
    if (r) {
      storeStat(link, path, cachedStat{*r, Error()}, g);
    } else if (isNotExist(r.error())) {
      storeStat(link, path, cachedStat{{}, r.error()}, g);
    }
    return r;
  }

  // Whether path is known to be missing without asking for it: its parent
  // is missing, or the parent's names lack it.
  bool absent(FS& fs, std::string_view path, int depth) {
    if (path == dir || depth >= kMaxProbeDepth) return false;
    std::string parent = Dir(path);
    auto st = stat(fs, parent, false, depth + 1);
    if (!st) return isNotExist(st.error());
    if (!st->is_dir) return false;
    auto names = dirNames(fs, parent);
    return names && !names->contains(base(path));
  }

  // The names in a directory, or null when they cannot be listed.
  std::shared_ptr<const nameSet> dirNames(FS& fs, std::string_view path) {
    uint64_t g;
    std::shared_ptr<const infoList> listing;
    {
      std::shared_lock lock(mu_);
      if (const auto* hit = names_.find(path)) return *hit;
      if (const auto* l = dirs_.find(path)) listing = *l;
      g = generation_;
    }
    auto names = std::make_shared<nameSet>();
    if (listing) {
      names->reserve(listing->size());
      for (const auto& e : *listing) names->insert(e.name);
    } else {
      auto f = fs.Open(path);
      if (!f || !*f) return nullptr;
      // Names alone spare a lookup per entry; a file without that capability
      // gives its full listing instead.
      bool listed = true;
      if (NameLister* nl = (*f)->AsNameLister()) {
        auto list = nl->Readdirnames(-1);
        listed = bool(list);
        if (list) names->insert(std::make_move_iterator(list->begin()), std::make_move_iterator(list->end()));
      } else {
        auto list = (*f)->Readdir(-1);
        listed = bool(list);
        if (list) {
          names->reserve(list->size());
          for (auto& e : *list) names->insert(std::move(e.name));
        }
      }
      auto closed = (*f)->Close();
      if (!listed || !closed) return nullptr;
    }
    std::shared_ptr<const nameSet> out = std::move(names);
    std::unique_lock lock(mu_);
    if (generation_ == g && !removed_) {
      names_.put(path, out, noDrop);
      capEntries(names_);
    }
    return out;
  }

  // The whole content of a file.
  Result<std::shared_ptr<const std::string>> readFile(FS& fs, std::string_view path) {
    uint64_t g;
    {
      std::shared_lock lock(mu_);
      if (const auto* hit = files_.find(path)) return hit->data;
      g = generation_;
    }
    std::string data = VOK_TRY(ReadAll(fs, path));
    auto out = std::make_shared<const std::string>(std::move(data));
    const auto size = static_cast<int64_t>(out->size());
    if (size > limits_.max_bytes) return out;  // could never stay
    std::unique_lock lock(mu_);
    if (generation_ == g && !removed_) {
      uint64_t stamp = budget_->stamp.fetch_add(1, std::memory_order_relaxed);
      files_.put(path, cachedContent{out, stamp}, [&](const cachedContent& c) { dropBytes(c); });
      bytes_ += size;
      budget_->bytes.fetch_add(size, std::memory_order_relaxed);
      while (files_.size() > limits_.max_entries) files_.popOldest([&](const cachedContent& c) { dropBytes(c); });
    }
    return out;
  }

  // The entries of a directory, in the inner FS's order.
  Result<std::shared_ptr<const infoList>> readDir(FS& fs, std::string_view path) {
    uint64_t g;
    {
      std::shared_lock lock(mu_);
      if (const auto* hit = dirs_.find(path)) return *hit;
      g = generation_;
    }
    FilePtr f = VOK_TRY(fs.Open(path));
    if (!f) return std::unexpected(NewPathError("open", std::string(path), ErrNotExist));
    auto list = f->Readdir(-1);
    auto closed = f->Close();
    if (!list) return std::unexpected(list.error());
    if (!closed) return std::unexpected(closed.error());
    std::shared_ptr<const infoList> out = std::make_shared<const infoList>(std::move(*list));
    std::unique_lock lock(mu_);
    if (generation_ == g && !removed_) {
      dirs_.put(path, out, noDrop);
      capEntries(dirs_);
    }
    return out;
  }

  // Drops path, everything below it, and its parent's information.
  void forget(std::string_view path) {
    std::string parent = Dir(path);
    auto below = [&](const std::string& key) { return PathWithin(key, path); };
    auto drop = [&](const cachedContent& c) { dropBytes(c); };
    std::unique_lock lock(mu_);
    generation_++;
    dirs_.erase(parent, noDrop);
    names_.erase(parent, noDrop);
    stats_.erase(parent, noDrop);
    lstats_.erase(parent, noDrop);
    stats_.eraseIf(below, noDrop);
    lstats_.eraseIf(below, noDrop);
    files_.eraseIf(below, drop);
    dirs_.eraseIf(below, noDrop);
    names_.eraseIf(below, noDrop);
  }

  // Drops everything; a removed root also refuses later stores of fills
  // that were under way.
  void forgetAll(bool removed = false) {
    auto drop = [&](const cachedContent& c) { dropBytes(c); };
    std::unique_lock lock(mu_);
    generation_++;
    if (removed) removed_ = true;
    stats_.clear(noDrop);
    lstats_.clear(noDrop);
    files_.clear(drop);
    dirs_.clear(noDrop);
    names_.clear(noDrop);
  }

  // The stamp of the oldest content held, if any.
  std::optional<uint64_t> oldestStamp() const {
    std::shared_lock lock(mu_);
    const cachedContent* c = files_.oldest();
    if (!c) return std::nullopt;
    return c->stamp;
  }

  // Drops the oldest contents older than before while the budget is over max.
  void dropOldContent(uint64_t before, int64_t max) {
    auto drop = [&](const cachedContent& c) { dropBytes(c); };
    std::unique_lock lock(mu_);
    while (budget_->bytes.load(std::memory_order_relaxed) > max) {
      const cachedContent* c = files_.oldest();
      if (!c || c->stamp >= before) return;
      files_.popOldest(drop);
    }
  }

  size_t entries() const {
    std::shared_lock lock(mu_);
    return stats_.size() + lstats_.size() + files_.size() + dirs_.size() + names_.size();
  }

 private:
  // Under the exclusive lock.
  void storeStat(bool link, std::string_view path, cachedStat st, uint64_t g) {
    std::unique_lock lock(mu_);
    if (generation_ != g || removed_) return;
    auto& m = link ? lstats_ : stats_;
    m.put(path, std::move(st), noDrop);
    capEntries(m);
  }

  template <class M>
  void capEntries(M& m) {
    while (m.size() > limits_.max_entries) m.popOldest(noDrop);
  }

  void dropBytes(const cachedContent& c) {
    const auto size = static_cast<int64_t>(c.data->size());
    bytes_ -= size;
    budget_->bytes.fetch_sub(size, std::memory_order_relaxed);
  }

  const ReadCacheLimits limits_;
  const std::shared_ptr<readCacheBudget> budget_;

  mutable std::shared_mutex mu_;  // guards everything below
  uint64_t generation_ = 1;       // grows with every invalidation
  bool removed_ = false;
  int64_t bytes_ = 0;  // content bytes of files_
  fifoMap<cachedStat> stats_;
  fifoMap<cachedStat> lstats_;
  fifoMap<cachedContent> files_;
  fifoMap<std::shared_ptr<const infoList>> dirs_;
  fifoMap<std::shared_ptr<const nameSet>> names_;
};

namespace {

std::atomic<uint64_t> nextCacheID{1};

// One thread's copy of a cache's roots list. pins counts this thread's
// operations now using a root of it: a pinned copy is never replaced, so
// its roots outlive those operations.
struct rootsCopy {
  uint64_t cache_id = 0;
  uint64_t version = 0;
  std::vector<std::shared_ptr<cachedRoot>> roots;
  int pins = 0;
};

// A thread serves a few caches at a time; more just refresh more often.
thread_local std::array<rootsCopy, 4> tlRoots;
thread_local size_t tlNextCopy = 0;

// A slot for another cache, or null when every slot is pinned.
rootsCopy* claimCopy(uint64_t id) {
  for (size_t i = 0; i < tlRoots.size(); i++) {
    rootsCopy& c = tlRoots[tlNextCopy++ % tlRoots.size()];
    if (c.pins > 0) continue;
    c.cache_id = id;
    c.version = 0;
    c.roots.clear();
    return &c;
  }
  return nullptr;
}

}  // namespace

// A root in use: borrowed from a pinned thread copy, or owned.
class rootRef {
 public:
  rootRef() = default;
  rootRef(cachedRoot* r, rootsCopy* pinned) : r_(r), pinned_(pinned) { pinned_->pins++; }
  explicit rootRef(std::shared_ptr<cachedRoot> owned) : r_(owned.get()), owned_(std::move(owned)) {}
  ~rootRef() {
    if (pinned_) pinned_->pins--;
  }
  rootRef(const rootRef&) = delete;
  rootRef& operator=(const rootRef&) = delete;

  explicit operator bool() const { return r_ != nullptr; }
  cachedRoot* operator->() const { return r_; }
  cachedRoot& operator*() const { return *r_; }

 private:
  cachedRoot* r_ = nullptr;
  rootsCopy* pinned_ = nullptr;
  std::shared_ptr<cachedRoot> owned_;
};

ReadCacheFSPtr NewReadCacheFS(FSPtr inner, ReadCacheLimits limits) {
  return ReadCacheFSPtr(new ReadCacheFS(std::move(inner), limits));
}

ReadCacheFS::ReadCacheFS(FSPtr inner, ReadCacheLimits limits)
    : fs_(std::move(inner)),
      limits_(limits),
      id_(nextCacheID.fetch_add(1, std::memory_order_relaxed)),
      budget_(std::make_shared<readCacheBudget>()) {}

// Threads may still hold copies of the roots: leave them empty.
ReadCacheFS::~ReadCacheFS() {
  for (auto& r : roots_) r->forgetAll(true);
}

Result<void> ReadCacheFS::AddRoots(std::span<const std::string> paths) {
  std::unique_lock lock(mu_);
  for (const auto& p : paths) {
    if (!IsAbs(p)) return std::unexpected(errorx::Errorf("read cache: root %q is not absolute", p));
    std::string dir = Clean(p);
    bool known = std::any_of(roots_.begin(), roots_.end(), [&](const auto& r) { return r->dir == dir; });
    if (!known) {
      roots_.push_back(std::make_shared<cachedRoot>(std::move(dir), limits_, budget_));
      version_.fetch_add(1, std::memory_order_release);
    }
  }
  return {};
}

void ReadCacheFS::RemoveRoot(std::string_view path) {
  std::string dir = Clean(path);
  std::vector<std::shared_ptr<cachedRoot>> gone;
  {
    std::unique_lock lock(mu_);
    auto keep = std::stable_partition(roots_.begin(), roots_.end(), [&](const auto& r) { return r->dir != dir; });
    gone.assign(std::make_move_iterator(keep), std::make_move_iterator(roots_.end()));
    roots_.erase(keep, roots_.end());
    version_.fetch_add(1, std::memory_order_release);
  }
  // A task that found the root before it left may still hold it.
  for (auto& r : gone) r->forgetAll(true);
}

void ReadCacheFS::Forget(std::string_view path) { invalidateAll(path); }

rootRef ReadCacheFS::rootOf(std::string_view clean) const {
  rootsCopy* copy = nullptr;
  for (auto& c : tlRoots) {
    if (c.cache_id == id_) {
      copy = &c;
      break;
    }
  }
  const uint64_t version = version_.load(std::memory_order_acquire);
  if (!copy || copy->version != version) {
    if (!copy) copy = claimCopy(id_);
    if (!copy || copy->pins > 0) {
      // An operation of this thread up the stack uses the copy: leave it.
      std::shared_lock lock(mu_);
      for (const auto& r : roots_) {
        if (PathWithin(clean, r->dir)) return rootRef(r);
      }
      return rootRef();
    }
    std::shared_lock lock(mu_);
    copy->roots = roots_;
    copy->version = version_.load(std::memory_order_relaxed);
  }
  for (const auto& r : copy->roots) {
    if (PathWithin(clean, r->dir)) return rootRef(r.get(), copy);
  }
  return rootRef();
}

std::vector<std::shared_ptr<cachedRoot>> ReadCacheFS::touched(std::string_view clean) const {
  std::vector<std::shared_ptr<cachedRoot>> out;
  std::shared_lock lock(mu_);
  for (const auto& r : roots_) {
    if (PathWithin(clean, r->dir) || PathWithin(r->dir, clean)) out.push_back(r);
  }
  return out;
}

std::vector<std::shared_ptr<cachedRoot>> ReadCacheFS::snapshot() const {
  std::shared_lock lock(mu_);
  return roots_;
}

void ReadCacheFS::invalidate(std::string_view path) {
  if (!IsAbs(path)) return;
  std::string c = Clean(path);
  for (auto& r : touched(c)) {
    // A change that covers the whole root drops all of it.
    if (r->dir != c && PathWithin(r->dir, c)) {
      r->forgetAll();
    } else {
      r->forget(c);
    }
  }
}

void ReadCacheFS::invalidateAll(std::string_view path) {
  if (!IsAbs(path)) return;
  std::string c = Clean(path);
  for (auto& r : touched(c)) r->forgetAll();
}

// Global oldest-first: each round finds the root holding the oldest content
// and drops from it up to the next root's oldest. One root lock at a time.
void ReadCacheFS::shrinkContent() {
  for (int round = 0; round < 1000 && budget_->bytes.load(std::memory_order_relaxed) > limits_.max_bytes; round++) {
    cachedRoot* oldest = nullptr;
    uint64_t first = std::numeric_limits<uint64_t>::max(), second = first;
    auto roots = snapshot();
    for (const auto& r : roots) {
      auto s = r->oldestStamp();
      if (!s) continue;
      if (*s < first) {
        second = first;
        first = *s;
        oldest = r.get();
      } else if (*s < second) {
        second = *s;
      }
    }
    if (!oldest) return;  // what is over the cap is not held by any root now
    oldest->dropOldContent(second, limits_.max_bytes);
  }
}

Result<FilePtr> ReadCacheFS::openCached(cachedRoot& root, std::string_view clean, const FileInfo& info) {
  if (info.is_dir) {
    auto entries = VOK_TRY(root.readDir(*fs_, clean));
    return std::make_shared<cachedDir>(info, std::move(entries));
  }
  auto data = VOK_TRY(root.readFile(*fs_, clean));
  if (budget_->bytes.load(std::memory_order_relaxed) > limits_.max_bytes) shrinkContent();
  return std::make_shared<cachedFile>(info, std::move(data));
}

// ---- reads

Result<FileInfo> ReadCacheFS::Stat(std::string_view path) {
  if (!IsAbs(path)) return fs_->Stat(path);
  scratchPath s;
  std::string_view clean = cleanAbs(path, s.str());
  auto root = rootOf(clean);
  if (!root) return fs_->Stat(path);
  return root->stat(*fs_, clean, false);
}

Result<FileInfo> ReadCacheFS::Lstat(std::string_view path) {
  if (!IsAbs(path)) return fs_->Lstat(path);
  scratchPath s;
  std::string_view clean = cleanAbs(path, s.str());
  auto root = rootOf(clean);
  if (!root) return fs_->Lstat(path);
  return root->stat(*fs_, clean, true);
}

Result<FilePtr> ReadCacheFS::Open(std::string_view path) {
  if (!IsAbs(path)) return fs_->Open(path);
  scratchPath s;
  std::string_view clean = cleanAbs(path, s.str());
  auto root = rootOf(clean);
  if (!root) return fs_->Open(path);
  FileInfo info = VOK_TRY(root->stat(*fs_, clean, false));
  return openCached(*root, clean, info);
}

Result<FilePtr> ReadCacheFS::OpenIfExists(std::string_view path) {
  if (!IsAbs(path)) return fs_->OpenIfExists(path);
  scratchPath s;
  std::string_view clean = cleanAbs(path, s.str());
  auto root = rootOf(clean);
  if (!root) return fs_->OpenIfExists(path);
  auto info = root->stat(*fs_, clean, false);
  if (!info) {
    if (isNotExist(info.error())) return FilePtr();
    return std::unexpected(info.error());
  }
  return openCached(*root, clean, *info);
}

// ---- writes: the inner operation, then what it could have made stale

Result<FilePtr> ReadCacheFS::OpenForWrite(std::string_view path) {
  invalidate(path);
  FilePtr f = VOK_TRY(fs_->OpenForWrite(path));
  if (!f) return f;
  return std::make_shared<invalidatingFile>(shared_from_this(), std::string(path), std::move(f));
}

Result<FilePtr> ReadCacheFS::OpenForAppend(std::string_view path) {
  invalidate(path);
  FilePtr f = VOK_TRY(fs_->OpenForAppend(path));
  if (!f) return f;
  return std::make_shared<invalidatingFile>(shared_from_this(), std::string(path), std::move(f));
}

Result<void> ReadCacheFS::Write(std::string_view path, std::string_view data) {
  auto r = fs_->Write(path, data);
  invalidate(path);
  return r;
}

Result<void> ReadCacheFS::WritePrivate(std::string_view path, std::string_view data) {
  auto r = fs_->WritePrivate(path, data);
  invalidate(path);
  return r;
}

Result<void> ReadCacheFS::Append(std::string_view path, std::string_view data) {
  auto r = fs_->Append(path, data);
  invalidate(path);
  return r;
}

Result<void> ReadCacheFS::RemoveAll(std::string_view path) {
  auto r = fs_->RemoveAll(path);
  invalidate(path);
  return r;
}

Result<void> ReadCacheFS::Mkdir(std::string_view path) {
  auto r = fs_->Mkdir(path);
  invalidate(path);
  return r;
}

// Both may make parent directories, so every touched root goes.
Result<void> ReadCacheFS::AppendPath(std::string_view path, std::string_view data) {
  auto r = fs_->AppendPath(path, data);
  invalidateAll(path);
  return r;
}

Result<void> ReadCacheFS::MkdirAll(std::string_view path) {
  auto r = fs_->MkdirAll(path);
  invalidateAll(path);
  return r;
}

Result<void> ReadCacheFS::Rename(std::string_view from, std::string_view to) {
  auto r = fs_->Rename(from, to);
  invalidate(from);
  invalidate(to);
  return r;
}

// ---- passed through

Result<std::string> ReadCacheFS::Abs(std::string_view path) { return fs_->Abs(path); }
Result<void> ReadCacheFS::Chdir(std::string_view path) { return fs_->Chdir(path); }
Result<std::string> ReadCacheFS::Getwd() { return fs_->Getwd(); }
Result<std::string> ReadCacheFS::Readlink(std::string_view path) { return fs_->Readlink(path); }
Result<void> ReadCacheFS::SetHome(std::string_view path) { return fs_->SetHome(path); }

Result<std::string> ReadCacheFS::HostPath(std::string_view path) {
  if (HostPather* hp = fs_->AsHostPather()) return hp->HostPath(path);
  return std::unexpected(errorx::Errorf("read cache: %s has no host paths", goTypeName(*fs_)));
}

int64_t ReadCacheFS::heldBytes() const { return budget_->bytes.load(std::memory_order_relaxed); }

size_t ReadCacheFS::heldEntries() const {
  size_t n = 0;
  for (const auto& r : snapshot()) n += r->entries();
  return n;
}

}  // namespace vesk::vfs
