#include "vesk/vfs/iofs.h"

#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"

namespace vesk::vfs {

ioFS IOFS(FSPtr fs, std::string root) { return ioFS(std::move(fs), std::move(root)); }

Result<std::string> ioFS::resolve(std::string_view name) const {
  if (name == ".") return root_;
  // Names are relative to the root: a ".." element would climb out of it.
  if (containsParentSegment(name)) return std::unexpected(ErrInvalid);
  return Clean(root_ + "/" + std::string(name), PathRules::Posix);
}

Result<FilePtr> ioFS::Open(std::string_view name) const {
  auto p = resolve(name);
  if (!p) return std::unexpected(NewPathError("open", std::string(name), p.error()));
  auto f = fs_->Open(*p);
  if (!f) return std::unexpected(NewPathError("open", std::string(name), f.error()));
  return f;
}

Result<std::string> ioFS::ReadFile(std::string_view name) const {
  auto p = resolve(name);
  if (!p) return std::unexpected(NewPathError("read", std::string(name), p.error()));
  auto data = ReadAll(*fs_, *p);
  if (!data) return std::unexpected(NewPathError("read", std::string(name), data.error()));
  return data;
}

Result<std::vector<DirEntry>> ioFS::ReadDir(std::string_view name) const {
  auto p = resolve(name);
  if (!p) return std::unexpected(NewPathError("readdir", std::string(name), p.error()));
  auto list = vfs::ReadDir(*fs_, *p);
  if (!list) return std::unexpected(NewPathError("readdir", std::string(name), list.error()));
  std::vector<DirEntry> out;
  out.reserve(list->size());
  for (auto& fi : *list) {
    DirEntry e;
    e.name = fi.name;
    e.is_dir = fi.is_dir;
    e.type = fi.mode & kModeType;
    e.info = std::move(fi);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace vesk::vfs
