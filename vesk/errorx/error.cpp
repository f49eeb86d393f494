#include "vesk/errorx/error.h"

#include <cerrno>
#include <vector>

namespace vesk::errorx {

namespace {

class plainError final : public ErrorNode {
 public:
  plainError(std::string text, Kind kind) : text_(std::move(text)), kind_(kind) {}
  std::string Text() const override { return text_; }
  Kind kind() const override { return kind_; }

 private:
  std::string text_;
  Kind kind_;
};

class wrapError final : public ErrorNode {
 public:
  wrapError(std::string text, Error cause) : text_(std::move(text)), cause_(std::move(cause)) {}
  std::string Text() const override { return text_; }
  Error Unwrap() const override { return cause_; }
  std::string_view TypeName() const override { return "*fmt.wrapError"; }

 private:
  std::string text_;
  Error cause_;
};

class joinError final : public ErrorNode {
 public:
  joinError(Error a, Error b) : a_(std::move(a)), b_(std::move(b)) {}
  std::string Text() const override { return a_.Text() + "\n" + b_.Text(); }
  Error Unwrap() const override { return a_; }
  Error Joined() const override { return b_; }
  std::string_view TypeName() const override { return "*errors.joinError"; }

 private:
  Error a_, b_;
};

class errnoError final : public ErrorNode {
 public:
  explicit errnoError(int code) : code_(code) {}
  std::string Text() const override;
  Kind kind() const override {
    switch (code_) {
      case ENOENT: return Kind::NotExist;
      case EEXIST:
      case ENOTEMPTY: return Kind::Exist;
      case EINVAL: return Kind::Invalid;
      case EACCES:
      case EPERM: return Kind::Permission;
      default: return Kind::None;
    }
  }
  std::string_view TypeName() const override { return "syscall.Errno"; }

 private:
  int code_;
};

std::string errnoError::Text() const {
  // Go's syscall texts for the codes file and socket code meets; others by number.
  switch (code_) {
    case EPERM: return "operation not permitted";
    case ENOENT: return "no such file or directory";
    case EINTR: return "interrupted system call";
    case EIO: return "input/output error";
    case EBADF: return "bad file descriptor";
    case EAGAIN: return "resource temporarily unavailable";
    case ENOMEM: return "cannot allocate memory";
    case EACCES: return "permission denied";
    case EBUSY: return "device or resource busy";
    case EEXIST: return "file exists";
    case EXDEV: return "invalid cross-device link";
    case ENOTDIR: return "not a directory";
    case EISDIR: return "is a directory";
    case EINVAL: return "invalid argument";
    case EMFILE: return "too many open files";
    case EFBIG: return "file too large";
    case ENOSPC: return "no space left on device";
    case ESPIPE: return "illegal seek";
    case EROFS: return "read-only file system";
    case EPIPE: return "broken pipe";
    case ENAMETOOLONG: return "file name too long";
    case ENOTEMPTY: return "directory not empty";
    case ELOOP: return "too many levels of symbolic links";
    case EDQUOT: return "disk quota exceeded";
    case ETIMEDOUT: return "connection timed out";
    case ECONNREFUSED: return "connection refused";
    case ECONNRESET: return "connection reset by peer";
    default: break;
  }
  return "errno " + std::to_string(code_);
}

}  // namespace

Error New(std::string text, Kind kind) { return Error(std::make_shared<plainError>(std::move(text), kind)); }

Error Errorf(std::string_view format, std::span<const text::Arg> args, Error cause) {
  std::string text = text::Sprintf(format, args);
  if (cause && format.find("%w") != std::string_view::npos) {
    return Error(std::make_shared<wrapError>(std::move(text), std::move(cause)));
  }
  return Error(std::make_shared<plainError>(std::move(text), Kind::None));
}

Error Wrap(Error cause, std::string phrase) {
  if (!cause) return cause;
  std::string text = std::move(phrase);
  text += ": ";
  text += cause.Text();
  return Error(std::make_shared<wrapError>(std::move(text), std::move(cause)));
}

bool Is(const Error& err, const Error& target) {
  if (!target) return !err;
  Kind k = target.kind();
  return AnyInChain(err, [&](const Error& e) { return e.SameAs(target) || (k != Kind::None && e.kind() == k); });
}

bool IsKind(const Error& err, Kind kind) {
  return AnyInChain(err, [&](const Error& e) { return e.kind() == kind; });
}

Error Join(Error a, Error b) {
  if (!a) return b;
  if (!b) return a;
  return Error(std::make_shared<joinError>(std::move(a), std::move(b)));
}

Error Errno(int code) { return Error(std::make_shared<errnoError>(code)); }

}  // namespace vesk::errorx
