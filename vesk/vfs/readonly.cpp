#include "vesk/vfs/readonly.h"

#include "vesk/vfs/fsutil.h"

namespace vesk::vfs {

namespace {

class writeRefusingFile final : public ForwardingFile {
 public:
  writeRefusingFile(FilePtr inner, Error refusal) : ForwardingFile(std::move(inner)), refusal_(std::move(refusal)) {}
  IOResult Write(std::span<const char>) override { return {0, refusal_}; }
  IOResult WriteAt(std::span<const char>, int64_t) override { return {0, refusal_}; }
  // Listing names writes nothing: the inner file's own, when it has one.
  NameLister* AsNameLister() override { return f_->AsNameLister(); }

 private:
  Error refusal_;
};

Result<FilePtr> refuseWrites(Result<FilePtr> f) {
  if (!f || !*f) return f;
  return NewWriteRefusingFile(std::move(*f), ErrReadOnly);
}

}  // namespace

FilePtr NewWriteRefusingFile(FilePtr inner, Error refusal) {
  if (!inner) return inner;
  return std::make_shared<writeRefusingFile>(std::move(inner), std::move(refusal));
}

std::shared_ptr<ReadOnlyFS> NewReadOnlyFS(FSPtr inner) { return std::make_shared<ReadOnlyFS>(std::move(inner)); }

Result<std::string> ReadOnlyFS::Abs(std::string_view path) { return fs_->Abs(path); }
Result<void> ReadOnlyFS::Append(std::string_view, std::string_view) { return std::unexpected(ErrReadOnly); }
Result<void> ReadOnlyFS::AppendPath(std::string_view, std::string_view) { return std::unexpected(ErrReadOnly); }
Result<void> ReadOnlyFS::Chdir(std::string_view path) { return fs_->Chdir(path); }
Result<std::string> ReadOnlyFS::Getwd() { return fs_->Getwd(); }
Result<FileInfo> ReadOnlyFS::Lstat(std::string_view path) { return fs_->Lstat(path); }
Result<void> ReadOnlyFS::Mkdir(std::string_view) { return std::unexpected(ErrReadOnly); }
Result<void> ReadOnlyFS::MkdirAll(std::string_view) { return std::unexpected(ErrReadOnly); }
Result<FilePtr> ReadOnlyFS::Open(std::string_view path) { return refuseWrites(fs_->Open(path)); }
Result<FilePtr> ReadOnlyFS::OpenForAppend(std::string_view) { return std::unexpected(ErrReadOnly); }
Result<FilePtr> ReadOnlyFS::OpenForWrite(std::string_view) { return std::unexpected(ErrReadOnly); }
Result<FilePtr> ReadOnlyFS::OpenIfExists(std::string_view path) { return refuseWrites(fs_->OpenIfExists(path)); }
Result<std::string> ReadOnlyFS::Readlink(std::string_view path) { return fs_->Readlink(path); }
Result<void> ReadOnlyFS::RemoveAll(std::string_view) { return std::unexpected(ErrReadOnly); }
Result<void> ReadOnlyFS::Rename(std::string_view, std::string_view) { return std::unexpected(ErrReadOnly); }
Result<void> ReadOnlyFS::SetHome(std::string_view path) { return fs_->SetHome(path); }
Result<FileInfo> ReadOnlyFS::Stat(std::string_view path) { return fs_->Stat(path); }
Result<void> ReadOnlyFS::Write(std::string_view, std::string_view) { return std::unexpected(ErrReadOnly); }
Result<void> ReadOnlyFS::WritePrivate(std::string_view, std::string_view) { return std::unexpected(ErrReadOnly); }

void ReadOnlyFS::VisitHeld(const Visitor& visit) { visitHeld(*fs_, visit); }

}  // namespace vesk::vfs
