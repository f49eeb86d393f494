#include "vesk/vfs/writeguard.h"

#include "vesk/vfs/path.h"
#include "vesk/vfs/readonly.h"

namespace vesk::vfs {

namespace {

[[gnu::cold]] Error guarded(std::string_view path) {
  return errorx::Errorf(
      "write to %q is not allowed: module source is written through the authoring endpoints, never by module code",
      path);
}

}  // namespace

Result<std::shared_ptr<WriteGuardFS>> NewWriteGuardFS(FSPtr inner, std::span<const std::string> directories) {
  std::shared_ptr<WriteGuardFS> fs(new WriteGuardFS(std::move(inner)));
  for (const auto& d : directories) fs->forbidden_.push_back(VOK_TRY(fs->fs_->Abs(d)));
  return fs;
}

Result<void> WriteGuardFS::guardWrite(std::string_view path) {
  std::string a = VOK_TRY(fs_->Abs(path));
  for (const auto& g : forbidden_) {
    if (PathWithin(a, g)) return std::unexpected(guarded(path));
  }
  return {};
}

// Removing or moving a directory that holds a guarded one would change the
// guarded source as well.
Result<void> WriteGuardFS::guardTree(std::string_view path) {
  VOK_CHECK(guardWrite(path));
  std::string a = VOK_TRY(fs_->Abs(path));
  for (const auto& g : forbidden_) {
    if (PathWithin(g, a)) return std::unexpected(guarded(path));
  }
  return {};
}

// A file opened for reading under a guarded directory must not be writable
// through the handle either.
Result<FilePtr> WriteGuardFS::guardOpened(std::string_view path, Result<FilePtr> f) {
  if (!f || !*f) return f;
  auto a = fs_->Abs(path);
  if (!a) {
    // Unknown whereabouts: refuse writes through it rather than guess.
    return NewWriteRefusingFile(std::move(*f), guarded(path));
  }
  for (const auto& g : forbidden_) {
    if (PathWithin(*a, g)) return NewWriteRefusingFile(std::move(*f), guarded(path));
  }
  return f;
}

Result<std::string> WriteGuardFS::Abs(std::string_view path) { return fs_->Abs(path); }

Result<void> WriteGuardFS::Append(std::string_view path, std::string_view data) {
  VOK_CHECK(guardWrite(path));
  return fs_->Append(path, data);
}

Result<void> WriteGuardFS::AppendPath(std::string_view path, std::string_view data) {
  VOK_CHECK(guardWrite(path));
  return fs_->AppendPath(path, data);
}

Result<void> WriteGuardFS::Chdir(std::string_view path) { return fs_->Chdir(path); }
Result<std::string> WriteGuardFS::Getwd() { return fs_->Getwd(); }
Result<FileInfo> WriteGuardFS::Lstat(std::string_view path) { return fs_->Lstat(path); }

Result<void> WriteGuardFS::Mkdir(std::string_view path) {
  VOK_CHECK(guardWrite(path));
  return fs_->Mkdir(path);
}

Result<void> WriteGuardFS::MkdirAll(std::string_view path) {
  VOK_CHECK(guardWrite(path));
  return fs_->MkdirAll(path);
}

Result<FilePtr> WriteGuardFS::Open(std::string_view path) { return guardOpened(path, fs_->Open(path)); }

Result<FilePtr> WriteGuardFS::OpenForAppend(std::string_view path) {
  VOK_CHECK(guardWrite(path));
  return fs_->OpenForAppend(path);
}

Result<FilePtr> WriteGuardFS::OpenForWrite(std::string_view path) {
  VOK_CHECK(guardWrite(path));
  return fs_->OpenForWrite(path);
}

Result<FilePtr> WriteGuardFS::OpenIfExists(std::string_view path) {
  return guardOpened(path, fs_->OpenIfExists(path));
}

Result<std::string> WriteGuardFS::Readlink(std::string_view path) { return fs_->Readlink(path); }

Result<void> WriteGuardFS::RemoveAll(std::string_view path) {
  VOK_CHECK(guardTree(path));
  return fs_->RemoveAll(path);
}

Result<void> WriteGuardFS::Rename(std::string_view from, std::string_view to) {
  VOK_CHECK(guardTree(from));
  VOK_CHECK(guardTree(to));
  return fs_->Rename(from, to);
}

Result<void> WriteGuardFS::SetHome(std::string_view path) { return fs_->SetHome(path); }
Result<FileInfo> WriteGuardFS::Stat(std::string_view path) { return fs_->Stat(path); }

Result<void> WriteGuardFS::Write(std::string_view path, std::string_view data) {
  VOK_CHECK(guardWrite(path));
  return fs_->Write(path, data);
}

Result<void> WriteGuardFS::WritePrivate(std::string_view path, std::string_view data) {
  VOK_CHECK(guardWrite(path));
  return fs_->WritePrivate(path, data);
}

}  // namespace vesk::vfs
