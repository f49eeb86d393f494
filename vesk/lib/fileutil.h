// The whole-file conveniences of the Fileutil library over any file system.
//
// Thread-safety: as the FS given.
#pragma once

#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/vfs/fs.h"

namespace vesk::lib {

// Whether the directory at path has no entry (one entry is read). Open's
// failure is returned; the directory is closed.
Result<bool> IsDirEmpty(vfs::FS& fs, std::string_view path);

// Copies every byte of src into dst (created or truncated). A failure to
// open, copy, or close the destination (which could lose data) is
// returned; the source's close is not reported.
Result<void> CopyFile(vfs::FS& fs, std::string_view src, std::string_view dst);

}  // namespace vesk::lib
