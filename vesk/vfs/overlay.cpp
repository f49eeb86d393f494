#include "vesk/vfs/overlay.h"

#include <algorithm>
#include <cstring>

#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"

namespace vesk::vfs {

namespace {

FileInfo overlayInfo(std::string_view key, int64_t size, bool dir) {
  FileInfo fi;
  fi.name = std::string(base(key));
  fi.size = size;
  fi.is_dir = dir;
  fi.mode = dir ? (kModeDir | 0555) : 0444;
  return fi;
}

// A byte reader over shared content; a directory reads as empty and lists
// the merged entries made when it was opened.
class overlayFile final : public File {
 public:
  overlayFile(std::shared_ptr<const std::string> data, FileInfo info, std::vector<FileInfo> entries)
      : data_(std::move(data)), info_(std::move(info)), entries_(std::move(entries)) {}

  Result<void> Close() override { return {}; }

  IOResult Read(std::span<char> buf) override {
    IOResult r = ReadAt(buf, pos_);
    pos_ += r.n;
    if (r.n > 0 && r.err) r.err = Error();  // a short read is no end of file yet
    return r;
  }

  IOResult ReadAt(std::span<char> buf, int64_t off) override {
    if (off < 0) return {0, errorx::New("bytes.Reader.ReadAt: negative offset")};
    int64_t size = static_cast<int64_t>(data_->size());
    if (off >= size) return {0, ErrEOF};
    int64_t n = std::min<int64_t>(static_cast<int64_t>(buf.size()), size - off);
    if (n > 0) std::memcpy(buf.data(), data_->data() + off, static_cast<size_t>(n));
    if (n < static_cast<int64_t>(buf.size())) return {n, ErrEOF};
    return {n, Error()};
  }

  Result<std::vector<FileInfo>> Readdir(int count) override {
    if (!info_.is_dir) {
      return std::unexpected(NewPathError("readdir", info_.name, errorx::New("not a directory")));
    }
    size_t left = entries_.size() - listed_;
    if (count > 0 && left == 0) return std::unexpected(ErrEOF);
    size_t take = count > 0 ? std::min(left, static_cast<size_t>(count)) : left;
    std::vector<FileInfo> out(entries_.begin() + static_cast<ptrdiff_t>(listed_),
                              entries_.begin() + static_cast<ptrdiff_t>(listed_ + take));
    listed_ += take;
    return out;
  }

  Result<int64_t> Seek(int64_t off, int whence) override {
    int64_t basepos = 0;
    switch (whence) {
      case 0: break;
      case 1: basepos = pos_; break;
      case 2: basepos = static_cast<int64_t>(data_->size()); break;
      default: return std::unexpected(errorx::New("bytes.Reader.Seek: invalid whence"));
    }
    int64_t abs = 0;
    if (__builtin_add_overflow(basepos, off, &abs)) return std::unexpected(ErrInvalid);
    if (abs < 0) return std::unexpected(errorx::New("bytes.Reader.Seek: negative position"));
    pos_ = abs;
    return abs;
  }

  Result<FileInfo> Stat() override { return info_; }
  Result<void> Sync() override { return {}; }
  IOResult Write(std::span<const char>) override { return {0, ErrReadOnly}; }
  IOResult WriteAt(std::span<const char>, int64_t) override { return {0, ErrReadOnly}; }

 private:
  std::shared_ptr<const std::string> data_;
  FileInfo info_;
  std::vector<FileInfo> entries_;
  size_t listed_ = 0;
  int64_t pos_ = 0;
};

const std::shared_ptr<const std::string>& emptyContent() {
  static const auto empty = std::make_shared<const std::string>();
  return empty;
}

[[gnu::cold]] Error notLink(std::string_view path) {
  return NewPathError("readlink", std::string(path), errorx::New("not a symbolic link"));
}

}  // namespace

Result<std::shared_ptr<OverlayFS>> NewOverlayFS(FSPtr lower, const std::map<std::string, std::string>& files) {
  std::shared_ptr<OverlayFS> fs(new OverlayFS(std::move(lower)));
  for (const auto& [path, bytes] : files) {
    std::string key = ToSlash(VOK_TRY(fs->fs_->Abs(path)));
    fs->files_[key] = std::make_shared<const std::string>(bytes);
    std::string d = Dir(key);
    while (fs->dirs_.insert(d).second) {
      std::string up = Dir(d);
      if (up == d) break;
      d = std::move(up);
    }
  }
  return fs;
}

Result<FilePtr> OverlayFS::openDir(std::string_view path, const std::string& key) {
  std::map<std::string, FileInfo> table;
  if (auto st = fs_->Stat(path); st && st->is_dir) {
    for (auto& e : VOK_TRY(ReadDir(*fs_, path))) {
      std::string name = e.name;
      table[name] = std::move(e);
    }
  }
  for (const auto& [k, data] : files_) {
    if (Dir(k) != key) continue;
    FileInfo fi = overlayInfo(k, static_cast<int64_t>(data->size()), false);
    table[fi.name] = std::move(fi);
  }
  for (const auto& d : dirs_) {
    if (d == key || Dir(d) != key) continue;
    FileInfo fi = overlayInfo(d, 0, true);
    table.try_emplace(fi.name, std::move(fi));
  }
  std::vector<FileInfo> entries;
  entries.reserve(table.size());
  for (auto& [name, fi] : table) entries.push_back(std::move(fi));
  return FilePtr(std::make_shared<overlayFile>(emptyContent(), overlayInfo(key, 0, true), std::move(entries)));
}

Result<FilePtr> OverlayFS::open(std::string_view path, bool if_exists) {
  std::string key = ToSlash(VOK_TRY(fs_->Abs(path)));
  if (auto it = files_.find(key); it != files_.end()) {
    return FilePtr(std::make_shared<overlayFile>(
        it->second, overlayInfo(key, static_cast<int64_t>(it->second->size()), false), std::vector<FileInfo>{}));
  }
  if (dirs_.count(key)) return openDir(path, key);
  if (if_exists) return ReadOnlyFS::OpenIfExists(path);
  return ReadOnlyFS::Open(path);
}

Result<FilePtr> OverlayFS::Open(std::string_view path) { return open(path, false); }
Result<FilePtr> OverlayFS::OpenIfExists(std::string_view path) { return open(path, true); }

Result<FileInfo> OverlayFS::Stat(std::string_view path) {
  std::string key = ToSlash(VOK_TRY(fs_->Abs(path)));
  if (auto it = files_.find(key); it != files_.end()) {
    return overlayInfo(key, static_cast<int64_t>(it->second->size()), false);
  }
  if (dirs_.count(key)) return overlayInfo(key, 0, true);
  return fs_->Stat(path);
}

Result<FileInfo> OverlayFS::Lstat(std::string_view path) {
  std::string key = ToSlash(VOK_TRY(fs_->Abs(path)));
  if (auto it = files_.find(key); it != files_.end()) {
    return overlayInfo(key, static_cast<int64_t>(it->second->size()), false);
  }
  if (dirs_.count(key)) return overlayInfo(key, 0, true);
  return fs_->Lstat(path);
}

Result<std::string> OverlayFS::Readlink(std::string_view path) {
  std::string key = ToSlash(VOK_TRY(fs_->Abs(path)));
  if (files_.count(key) || dirs_.count(key)) return std::unexpected(notLink(path));
  return fs_->Readlink(path);
}

}  // namespace vesk::vfs
