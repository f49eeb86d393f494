#include "vesk/vfs/fs.h"

#include "vesk/vfs/beneath.h"

namespace vesk::vfs {

const Error ErrNotExist = errorx::New("file does not exist", errorx::Kind::NotExist);
const Error ErrExist = errorx::New("file already exists", errorx::Kind::Exist);
const Error ErrInvalid = errorx::New("invalid argument", errorx::Kind::Invalid);
const Error ErrEOF = errorx::New("EOF", errorx::Kind::EndOfFile);
const Error ErrReadOnly = errorx::New("this file is readonly", errorx::Kind::ReadOnly);
// No kind: errorx::Is matches kinds, and this one must be told apart by
// identity alone.
const Error ErrThroughLink = errorx::New("path passes through a symbolic link");

Error NewPathError(std::string op, std::string path, Error cause) {
  return Error(std::make_shared<PathError>(std::move(op), std::move(path), std::move(cause)));
}

Error NewLinkError(std::string op, std::string old_path, std::string new_path, Error cause) {
  return Error(
      std::make_shared<LinkError>(std::move(op), std::move(old_path), std::move(new_path), std::move(cause)));
}

}  // namespace vesk::vfs
