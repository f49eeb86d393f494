#include "vesk/lib/fileutil.h"

#include <string>

namespace vesk::lib {

namespace {

bool isEOF(const Error& e) { return e && errorx::IsKind(e, errorx::Kind::EndOfFile); }

}  // namespace

Result<bool> IsDirEmpty(vfs::FS& fs, std::string_view path) {
  vfs::FilePtr d = VOK_TRY(fs.Open(path));
  auto entries = d->Readdir(1);
  (void)d->Close();
  if (!entries) {
    if (isEOF(entries.error())) return true;
    return std::unexpected(entries.error());
  }
  return entries->empty();
}

Result<void> CopyFile(vfs::FS& fs, std::string_view src, std::string_view dst) {
  vfs::FilePtr in = VOK_TRY(fs.Open(src));
  auto out = fs.OpenForWrite(dst);
  if (!out) {
    (void)in->Close();
    return std::unexpected(out.error());
  }
  std::string buf(32 << 10, '\0');
  Error failed;
  for (;;) {
    vfs::IOResult r = in->Read(std::span<char>(buf.data(), buf.size()));
    if (r.n > 0) {
      vfs::IOResult w = (*out)->Write(std::span<const char>(buf.data(), static_cast<size_t>(r.n)));
      if (!w.err && w.n != r.n) w.err = errorx::New("short write");
      if (w.err) {
        failed = w.err;
        break;
      }
    }
    if (isEOF(r.err) || (r.n == 0 && !r.err)) break;
    if (r.err) {
      failed = r.err;
      break;
    }
  }
  (void)in->Close();
  auto closed = (*out)->Close();
  if (failed) return std::unexpected(failed);
  if (!closed) return std::unexpected(closed.error());
  return {};
}

}  // namespace vesk::lib
