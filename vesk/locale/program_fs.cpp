// The parts of the program translations that reach a vfs::FS, kept apart so
// that code using only T and Load does not link the file-system helpers.
#include "vesk/locale/program.h"

#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/iofs.h"

namespace vesk::locale {

namespace {

// A folder of an FS seen as a source of language files, through IOFS (names
// stay inside the folder).
class dirSource final : public TranslationsFS {
 public:
  dirSource(vfs::FSPtr fs, std::string dir) : files_(vfs::IOFS(std::move(fs), std::move(dir))) {}
  Result<std::string> ReadFile(std::string_view name) override { return files_.ReadFile(name); }

 private:
  vfs::ioFS files_;
};

}  // namespace

void SetTranslationsDir(vfs::FSPtr fs, std::string_view dir) {
  SetTranslationsFS(std::make_shared<dirSource>(std::move(fs), std::string(dir)));
}

Result<void> Save(vfs::FS& fs, std::string_view path, const Translation& texts) {
  std::string data = VOK_TRY(Marshal(texts));
  if (auto r = vfs::WritePath(fs, path, data); !r) {
    return std::unexpected(errorx::Errorf("failed to write %s: %w", path, r.error()));
  }
  return {};
}

}  // namespace vesk::locale
