// Errors as values. An Error is a handle to an immutable error node (or none);
// nodes form a chain through Unwrap(). Typed errors (UserError, HTTPError,
// path errors, SQL errors...) derive from ErrorNode, and As<T> finds them in a
// chain. Kinds (NotExist, Exist, Invalid...) tell failures apart without
// looking at texts. Result<T> is std::expected<T, Error>.
//
// Thread-safe: nodes are immutable after construction and shared by
// std::shared_ptr<const ErrorNode>.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/text/gofmt.h"

namespace vesk::errorx {

// What kind of failure, for callers that branch on it (errors.Is of Go's
// sentinels). None for errors that are only a sentence.
enum class Kind : uint8_t {
  None,
  NotExist,    // file or record not found
  Exist,       // already exists
  Invalid,     // invalid argument
  Permission,  // permission denied
  Closed,      // use of a closed file or handle
  EndOfFile,   // io.EOF
  UnexpectedEOF,
  ReadOnly,    // write to a read-only file system
  Deadline,    // context deadline exceeded
  Canceled,    // context canceled
  NoRows,      // query returned no rows
};

class Error;

// One link of an error chain. Subclasses are immutable once made.
class ErrorNode : public text::Formattable {
 public:
  // The full text, causes included ("open x: no such file or directory").
  virtual std::string Text() const = 0;
  // The next error of the chain, or none.
  virtual Error Unwrap() const;
  // A second chain this error also stands for (a join), or none.
  virtual Error Joined() const;
  virtual Kind kind() const { return Kind::None; }
  // An HTTP-like status for errors made for people (400, 403...), if any.
  virtual std::optional<int64_t> ErrorCode() const { return std::nullopt; }

  std::string String() const override { return Text(); }
  std::string_view TypeName() const override { return "*errors.errorString"; }
};

class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

  explicit operator bool() const { return node_ != nullptr; }
  // The error's text; empty for no error.
  std::string Text() const { return node_ ? node_->Text() : std::string(); }
  Kind kind() const { return node_ ? node_->kind() : Kind::None; }
  Error Unwrap() const;
  const ErrorNode* node() const { return node_.get(); }
  const std::shared_ptr<const ErrorNode>& shared() const { return node_; }

  // Same node: sentinels compare by identity.
  bool SameAs(const Error& other) const { return node_ == other.node_; }

  // Errors format as their text with %v, %s and %q (and nil as <nil>).
  operator text::Arg() const { return text::Arg(std::static_pointer_cast<const text::Formattable>(node_)); }

 private:
  std::shared_ptr<const ErrorNode> node_;
};

inline Error ErrorNode::Unwrap() const { return Error(); }
inline Error ErrorNode::Joined() const { return Error(); }
inline Error Error::Unwrap() const { return node_ ? node_->Unwrap() : Error(); }

// A plain error: a fixed text with an optional kind (errors.New).
Error New(std::string text, Kind kind = Kind::None);

// fmt.Errorf: formats with the Go verbs; the first argument formatted with %w
// becomes the cause (so Is/As see through it).
Error Errorf(std::string_view format, std::span<const text::Arg> args, Error cause);
template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  const text::Arg list[] = {text::Arg(args)..., text::Arg()};
  Error cause;
  // %w takes the first Error argument; callers pass at most one.
  ((void)([&] {
     if constexpr (std::is_same_v<std::decay_t<A>, Error>) {
       if (!cause) cause = args;
     }
   }()),
   ...);
  return Errorf(format, std::span<const text::Arg>(list, sizeof...(A)), cause);
}

// Wraps a cause with the phrase of the step that failed: "phrase: cause".
// No stack is recorded (use WrapError of format.h for that).
Error Wrap(Error cause, std::string phrase);

// errors.Join of two: the text is a's and b's on two lines, and Is and As
// find either of them (and what each wraps). A missing one gives the other.
Error Join(Error a, Error b);

// Whether match answers true for some error of err's chain or of a chain
// joined to it (a work list: joins may nest deeply).
template <class F>
bool AnyInChain(const Error& err, F&& match) {
  std::vector<Error> joined;
  Error e = err;
  for (;;) {
    for (; e; e = e.Unwrap()) {
      if (match(e)) return true;
      if (Error j = e.node()->Joined()) joined.push_back(std::move(j));
    }
    if (joined.empty()) return false;
    e = std::move(joined.back());
    joined.pop_back();
  }
}

// errors.Is: true when some error of the chain is target itself, or has
// target's kind when target is a kinded sentinel.
bool Is(const Error& err, const Error& target);
// True when some error of the chain has this kind.
bool IsKind(const Error& err, Kind kind);

// errors.As: the first error of the chain of type T, or null.
template <class T>
const T* As(const Error& err) {
  const T* found = nullptr;
  AnyInChain(err, [&](const Error& e) { return (found = dynamic_cast<const T*>(e.node())) != nullptr; });
  return found;
}

// The error of an errno value, with Go's fixed texts (never strerror) and the
// kinds ENOENT→NotExist, EEXIST→Exist, EINVAL→Invalid, EACCES/EPERM→Permission.
// ENOTDIR is not NotExist.
Error Errno(int code);

}  // namespace vesk::errorx

namespace vesk {

template <class T>
using Result = std::expected<T, errorx::Error>;
using errorx::Error;

// Early return of an error. VOK_TRY(expr) yields the value of a Result<T>;
// VOK_CHECK(expr) is for Result<void>.
#define VOK_TRY(expr)                                                     \
  __extension__({                                                         \
    auto&& vok_try_r_ = (expr);                                           \
    if (!vok_try_r_) return std::unexpected(std::move(vok_try_r_).error()); \
    std::move(*vok_try_r_);                                               \
  })
#define VOK_CHECK(expr)                                                   \
  do {                                                                    \
    auto&& vok_try_r_ = (expr);                                           \
    if (!vok_try_r_) return std::unexpected(std::move(vok_try_r_).error()); \
  } while (0)

}  // namespace vesk
