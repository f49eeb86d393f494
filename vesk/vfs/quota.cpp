#include "vesk/vfs/quota.h"

#include <vector>

#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"

namespace vesk::vfs {

namespace {

// An open file for writing or appending that charges its growth.
class quotaFile final : public ForwardingFile {
 public:
  quotaFile(FilePtr inner, std::string abs, std::shared_ptr<Accountant> acc, int64_t size)
      : ForwardingFile(std::move(inner)), abs_(std::move(abs)), acc_(std::move(acc)), size_(size) {}

  IOResult Write(std::span<const char> data) override {
    int64_t len = static_cast<int64_t>(data.size());
    if (auto r = acc_->Reserve(abs_, len); !r) return {0, r.error()};
    IOResult w = f_->Write(data);
    int64_t n = w.n > 0 ? w.n : 0;
    // Committed also after a failure part-way: those bytes are stored.
    if (__builtin_add_overflow(size_, n, &size_)) size_ = INT64_MAX;
    acc_->Commit(abs_, n);
    return w;
  }

  IOResult WriteAt(std::span<const char> data, int64_t off) override {
    int64_t len = static_cast<int64_t>(data.size());
    int64_t end = 0;
    if (__builtin_add_overflow(off, len, &end)) return {0, ErrInvalid};
    int64_t grow = end > size_ ? end - size_ : 0;
    if (auto r = acc_->Reserve(abs_, grow); !r) return {0, r.error()};
    IOResult w = f_->WriteAt(data, off);
    int64_t n = w.n > 0 ? w.n : 0;
    int64_t reached = off + n;  // n <= len, so no overflow
    int64_t growth = 0;
    // A write that stored nothing did not extend the file.
    if (n > 0 && reached > size_) {
      growth = reached - size_;
      size_ = reached;
    }
    acc_->Commit(abs_, growth);
    return w;
  }

 private:
  std::string abs_;
  std::shared_ptr<Accountant> acc_;
  int64_t size_;  // the bytes the file is known to hold
};

// The bytes and files below path; stat describes one path and list gives a
// directory's entries. A work list instead of recursion: trees can be deeper
// than the stack.
template <class StatFn, class ListFn>
Result<DirUsageResult> usageOf(std::string_view path, StatFn&& stat, ListFn&& list) {
  DirUsageResult total;
  auto st = stat(path);
  if (!st) {
    if (errorx::IsKind(st.error(), errorx::Kind::NotExist)) return total;
    return std::unexpected(st.error());
  }
  if (!st->is_dir) return DirUsageResult{st->size, 1};
  std::vector<std::string> pending{std::string(path)};
  while (!pending.empty()) {
    std::string dir = std::move(pending.back());
    pending.pop_back();
    for (const auto& e : VOK_TRY(list(dir))) {
      if (e.is_dir) {
        pending.push_back(ToSlash(Join(dir, e.name)));
        continue;
      }
      if (__builtin_add_overflow(total.bytes, e.size, &total.bytes)) return std::unexpected(ErrInvalid);
      total.files++;
    }
  }
  return total;
}

// A bound root of the inner FS that charges like QuotaFS. Sizes and trees are
// measured beneath the root too, so a link swapped in cannot make another
// file's bytes count.
class quotaBeneath final : public BeneathRoot {
 public:
  quotaBeneath(BeneathRootPtr inner, std::shared_ptr<Accountant> acc) : b_(std::move(inner)), acc_(std::move(acc)) {}

  const std::string& Dir() const override { return b_->Dir(); }
  bool Refresh() override { return b_->Refresh(); }
  Result<FileInfo> Stat(std::string_view path) override { return b_->Stat(path); }
  Result<FileInfo> Lstat(std::string_view path) override { return b_->Lstat(path); }
  Result<FilePtr> Open(std::string_view path) override { return b_->Open(path); }
  Result<void> Mkdir(std::string_view path) override { return b_->Mkdir(path); }
  Result<void> MkdirAll(std::string_view path) override { return b_->MkdirAll(path); }
  Result<std::string> Readlink(std::string_view path) override { return b_->Readlink(path); }

  Result<void> Write(std::string_view path, std::string_view data) override { return write(path, data, false); }
  Result<void> WritePrivate(std::string_view path, std::string_view data) override { return write(path, data, true); }

  Result<void> Append(std::string_view path, std::string_view data) override {
    int64_t d = static_cast<int64_t>(data.size());
    VOK_CHECK(acc_->Reserve(path, d));
    VOK_CHECK(b_->Append(path, data));
    acc_->Commit(path, d);
    return {};
  }

  Result<FilePtr> OpenForWrite(std::string_view path) override {
    int64_t s = VOK_TRY(sizeOf(path));
    FilePtr f = VOK_TRY(b_->OpenForWrite(path));
    acc_->Commit(path, -s);  // opening cut the file
    return FilePtr(std::make_shared<quotaFile>(std::move(f), std::string(path), acc_, 0));
  }

  Result<FilePtr> OpenForAppend(std::string_view path) override {
    int64_t s = VOK_TRY(sizeOf(path));
    FilePtr f = VOK_TRY(b_->OpenForAppend(path));
    return FilePtr(std::make_shared<quotaFile>(std::move(f), std::string(path), acc_, s));
  }

  Result<void> Rename(std::string_view from, std::string_view to) override {
    if (from == to) return b_->Rename(from, to);
    int64_t s = VOK_TRY(usage(from));
    int64_t t = VOK_TRY(usage(to));
    VOK_CHECK(acc_->Reserve(to, s - t));
    VOK_CHECK(b_->Rename(from, to));
    acc_->Commit(from, -s);
    acc_->Commit(to, s - t);
    return {};
  }

  Result<void> RemoveAll(std::string_view path) override {
    int64_t s = VOK_TRY(usage(path));
    VOK_CHECK(b_->RemoveAll(path));
    acc_->Commit(path, -s);
    return {};
  }

 private:
  Result<void> write(std::string_view path, std::string_view data, bool priv) {
    int64_t d = static_cast<int64_t>(data.size()) - VOK_TRY(sizeOf(path));
    VOK_CHECK(acc_->Reserve(path, d));
    VOK_CHECK(priv ? b_->WritePrivate(path, data) : b_->Write(path, data));
    acc_->Commit(path, d);
    return {};
  }

  // As fileSize, except that a path through a link is refused before
  // anything is reserved.
  Result<int64_t> sizeOf(std::string_view path) {
    auto st = b_->Stat(path);
    if (!st) {
      if (errorx::Is(st.error(), ErrThroughLink)) return std::unexpected(st.error());
      return 0;
    }
    return st->is_dir ? 0 : st->size;
  }

  Result<int64_t> usage(std::string_view path) {
    auto u = usageOf(
        path, [&](std::string_view p) { return b_->Stat(p); },
        [&](const std::string& dir) -> Result<std::vector<FileInfo>> {
          FilePtr f = VOK_TRY(b_->Open(dir));
          auto list = f->Readdir(-1);
          (void)f->Close();
          return list;
        });
    if (!u) return std::unexpected(u.error());
    return u->bytes;
  }

  BeneathRootPtr b_;
  std::shared_ptr<Accountant> acc_;
};

}  // namespace

Result<BeneathRootPtr> QuotaFS::BindRoot(std::string_view dir) {
  Beneath* b = fs_->AsBeneath();
  if (!b) return std::unexpected(ErrInvalid);
  BeneathRootPtr inner = VOK_TRY(b->BindRoot(dir));
  return BeneathRootPtr(std::make_shared<quotaBeneath>(std::move(inner), accountant_));
}

std::shared_ptr<QuotaFS> NewQuotaFS(FSPtr inner, std::shared_ptr<Accountant> accountant) {
  return std::make_shared<QuotaFS>(std::move(inner), std::move(accountant));
}

int64_t QuotaFS::fileSize(const std::string& a) {
  auto st = fs_->Stat(a);
  if (!st || st->is_dir) return 0;
  return st->size;
}

Result<void> QuotaFS::write(std::string_view path, std::string_view data, bool priv) {
  std::string a = VOK_TRY(fs_->Abs(path));
  int64_t d = static_cast<int64_t>(data.size()) - fileSize(a);
  VOK_CHECK(accountant_->Reserve(a, d));
  VOK_CHECK(priv ? fs_->WritePrivate(a, data) : fs_->Write(a, data));
  accountant_->Commit(a, d);
  return {};
}

Result<void> QuotaFS::append(std::string_view path, std::string_view data, bool make_parents) {
  std::string a = VOK_TRY(fs_->Abs(path));
  int64_t d = static_cast<int64_t>(data.size());
  VOK_CHECK(accountant_->Reserve(a, d));
  VOK_CHECK(make_parents ? fs_->AppendPath(a, data) : fs_->Append(a, data));
  accountant_->Commit(a, d);
  return {};
}

Result<void> QuotaFS::Write(std::string_view path, std::string_view data) { return write(path, data, false); }
Result<void> QuotaFS::WritePrivate(std::string_view path, std::string_view data) { return write(path, data, true); }
Result<void> QuotaFS::Append(std::string_view path, std::string_view data) { return append(path, data, false); }
Result<void> QuotaFS::AppendPath(std::string_view path, std::string_view data) { return append(path, data, true); }

Result<FilePtr> QuotaFS::OpenForWrite(std::string_view path) {
  std::string a = VOK_TRY(fs_->Abs(path));
  int64_t s = fileSize(a);
  FilePtr f = VOK_TRY(fs_->OpenForWrite(a));
  // Opening cut the file.
  accountant_->Commit(a, -s);
  return FilePtr(std::make_shared<quotaFile>(std::move(f), std::move(a), accountant_, 0));
}

Result<FilePtr> QuotaFS::OpenForAppend(std::string_view path) {
  std::string a = VOK_TRY(fs_->Abs(path));
  int64_t s = fileSize(a);
  FilePtr f = VOK_TRY(fs_->OpenForAppend(a));
  return FilePtr(std::make_shared<quotaFile>(std::move(f), std::move(a), accountant_, s));
}

Result<void> QuotaFS::Rename(std::string_view from, std::string_view to) {
  std::string a = VOK_TRY(fs_->Abs(from));
  std::string b = VOK_TRY(fs_->Abs(to));
  // Onto itself nothing moves: charging the source's loss and the
  // destination's gain separately would lose the bytes from the record.
  if (a == b) return fs_->Rename(a, b);
  int64_t s = VOK_TRY(DirUsage(*fs_, a));
  int64_t t = VOK_TRY(DirUsage(*fs_, b));
  VOK_CHECK(accountant_->Reserve(b, s - t));
  VOK_CHECK(fs_->Rename(a, b));
  accountant_->Commit(a, -s);
  accountant_->Commit(b, s - t);
  return {};
}

Result<void> QuotaFS::RemoveAll(std::string_view path) {
  std::string a = VOK_TRY(fs_->Abs(path));
  int64_t s = VOK_TRY(DirUsage(*fs_, a));
  VOK_CHECK(fs_->RemoveAll(a));
  accountant_->Commit(a, -s);
  return {};
}

Result<std::string> QuotaFS::HostPath(std::string_view path) {
  HostPather* hp = fs_->AsHostPather();
  if (!hp) return std::unexpected(ErrInvalid);
  return hp->HostPath(path);
}

Result<std::string> QuotaFS::Abs(std::string_view path) { return fs_->Abs(path); }
Result<void> QuotaFS::Chdir(std::string_view path) { return fs_->Chdir(path); }
Result<std::string> QuotaFS::Getwd() { return fs_->Getwd(); }
Result<FileInfo> QuotaFS::Lstat(std::string_view path) { return fs_->Lstat(path); }
Result<void> QuotaFS::Mkdir(std::string_view path) { return fs_->Mkdir(path); }
Result<void> QuotaFS::MkdirAll(std::string_view path) { return fs_->MkdirAll(path); }
Result<FilePtr> QuotaFS::Open(std::string_view path) { return fs_->Open(path); }
Result<FilePtr> QuotaFS::OpenIfExists(std::string_view path) { return fs_->OpenIfExists(path); }
Result<std::string> QuotaFS::Readlink(std::string_view path) { return fs_->Readlink(path); }
Result<void> QuotaFS::SetHome(std::string_view path) { return fs_->SetHome(path); }
Result<FileInfo> QuotaFS::Stat(std::string_view path) { return fs_->Stat(path); }

Result<DirUsageResult> DirUsageFiles(FS& fs, std::string_view path) {
  return usageOf(
      path, [&](std::string_view p) { return fs.Stat(p); }, [&](const std::string& dir) { return ReadDir(fs, dir); });
}

Result<int64_t> DirUsage(FS& fs, std::string_view path) {
  auto r = DirUsageFiles(fs, path);
  if (!r) return std::unexpected(r.error());
  return r->bytes;
}

}  // namespace vesk::vfs
