#include "vesk/vfs/restricted.h"

#include <algorithm>

#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"

namespace vesk::vfs {

namespace {

[[gnu::cold]] Error notAllowed(const std::string& a) { return errorx::Errorf("invalid path: not allowed: %s", a); }
[[gnu::cold]] Error protectedFiles(const std::string& a) {
  return errorx::Errorf("invalid path: contains protected files: %s", a);
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

Result<void> addUnique(FS& fs, std::vector<std::string>& list, std::string_view path) {
  auto a = fs.Abs(path);
  if (!a) return std::unexpected(errorx::Errorf("invalid path: %w", a.error()));
  if (std::find(list.begin(), list.end(), *a) == list.end()) list.push_back(std::move(*a));
  return {};
}

}  // namespace

std::shared_ptr<RestrictedFS> NewRestrictedFS(FSPtr inner) { return std::make_shared<RestrictedFS>(std::move(inner)); }

Result<void> RestrictedFS::AddToAllowed(std::string_view path) { return addUnique(*fs_, allowed_, path); }
Result<void> RestrictedFS::AddToForbidden(std::string_view path) { return addUnique(*fs_, forbidden_, path); }

Result<void> RestrictedFS::AddToForbiddenPrefix(std::string_view prefix) {
  forbidden_prefixes_.push_back(VOK_TRY(fs_->Abs(prefix)));
  return {};
}

Result<void> RestrictedFS::checkPath(std::string_view path) {
  if (containsParentSegment(path)) {
    return std::unexpected(errorx::Errorf("invalid path: %q contains a \"..\" segment", path));
  }
  auto a = fs_->Abs(path);
  if (!a) return std::unexpected(errorx::Errorf("invalid path: %v", a.error().Text()));
  for (const auto& p : forbidden_prefixes_) {
    if (startsWith(*a, p)) return std::unexpected(notAllowed(*a));
  }
  for (const auto& f : forbidden_) {
    if (PathWithin(*a, f)) return std::unexpected(notAllowed(*a));
  }
  for (const auto& d : allowed_) {
    if (PathWithin(*a, d)) return {};
  }
  return std::unexpected(notAllowed(*a));
}

Result<void> RestrictedFS::checkRecursive(std::string_view path) {
  VOK_CHECK(checkPath(path));
  std::string a = VOK_TRY(fs_->Abs(path));
  for (const auto& f : forbidden_) {
    if (PathWithin(f, a)) return std::unexpected(protectedFiles(a));
  }
  for (const auto& f : forbidden_prefixes_) {
    if (PathWithin(f, a)) return std::unexpected(protectedFiles(a));
  }
  return {};
}

void RestrictedFS::VisitHeld(const Visitor& visit) { visitHeld(*fs_, visit); }

Result<std::string> RestrictedFS::Abs(std::string_view path) {
  if (path.empty()) return std::unexpected(errorx::New("empty path"));
  return fs_->Abs(path);
}

Result<void> RestrictedFS::Append(std::string_view path, std::string_view data) {
  VOK_CHECK(checkPath(path));
  return fs_->Append(path, data);
}

Result<void> RestrictedFS::AppendPath(std::string_view path, std::string_view data) {
  VOK_CHECK(checkPath(path));
  std::string d = Dir(path);
  // When the path is an allowed directory itself, its parent lies outside
  // what is allowed and is never made from here.
  if (d != "." && checkPath(d)) VOK_CHECK(fs_->MkdirAll(d));
  return fs_->Append(path, data);
}

Result<void> RestrictedFS::Chdir(std::string_view path) {
  VOK_CHECK(checkPath(path));
  working_dir_ = std::string(path);
  return {};
}

Result<std::string> RestrictedFS::Getwd() { return working_dir_; }

Result<FileInfo> RestrictedFS::Lstat(std::string_view path) {
  VOK_CHECK(checkPath(path));
  return fs_->Lstat(path);
}

Result<void> RestrictedFS::Mkdir(std::string_view path) {
  VOK_CHECK(checkPath(path));
  return fs_->Mkdir(path);
}

Result<void> RestrictedFS::MkdirAll(std::string_view path) {
  VOK_CHECK(checkPath(path));
  return fs_->MkdirAll(path);
}

Result<FilePtr> RestrictedFS::Open(std::string_view path) {
  VOK_CHECK(checkPath(path));
  return fs_->Open(path);
}

Result<FilePtr> RestrictedFS::OpenForAppend(std::string_view path) {
  VOK_CHECK(checkPath(path));
  return fs_->OpenForAppend(path);
}

Result<FilePtr> RestrictedFS::OpenForWrite(std::string_view path) {
  VOK_CHECK(checkPath(path));
  return fs_->OpenForWrite(path);
}

Result<FilePtr> RestrictedFS::OpenIfExists(std::string_view path) {
  VOK_CHECK(checkPath(path));
  auto f = fs_->Open(path);
  if (!f && errorx::IsKind(f.error(), errorx::Kind::NotExist)) return FilePtr();
  return f;
}

Result<std::string> RestrictedFS::Readlink(std::string_view path) {
  VOK_CHECK(checkPath(path));
  return fs_->Readlink(path);
}

Result<void> RestrictedFS::RemoveAll(std::string_view path) {
  VOK_CHECK(checkRecursive(path));
  return fs_->RemoveAll(path);
}

Result<void> RestrictedFS::Rename(std::string_view from, std::string_view to) {
  VOK_CHECK(checkRecursive(from));
  VOK_CHECK(checkRecursive(to));
  return fs_->Rename(from, to);
}

Result<void> RestrictedFS::SetHome(std::string_view) { return {}; }

Result<FileInfo> RestrictedFS::Stat(std::string_view path) {
  VOK_CHECK(checkPath(path));
  return fs_->Stat(path);
}

Result<void> RestrictedFS::Write(std::string_view path, std::string_view data) {
  VOK_CHECK(checkPath(path));
  return fs_->Write(path, data);
}

Result<void> RestrictedFS::WritePrivate(std::string_view path, std::string_view data) {
  VOK_CHECK(checkPath(path));
  return fs_->WritePrivate(path, data);
}

}  // namespace vesk::vfs
