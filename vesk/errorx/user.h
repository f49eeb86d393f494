// Errors made for people: a sentence for the end user (UserError), the
// problems of a submitted record (FieldError), an error that carries the
// HTTP status of the answer (HTTPError) and the failure of a remote service
// (RemoteError). A message that begins with "::" is a translation key; it is
// stored unchanged, its arguments kept apart until the error is shown.
//
// The constructors record the stack of their caller; StackTrace() gives it
// as trace lines for logs, never for an HTTP answer.
//
// Thread-safe: the records are immutable once made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/errorx/stack.h"
#include "vesk/text/gofmt.h"

namespace vesk::errorx {

// A sentence shown to the end user, or a format, or a translation key.
class UserError final : public ErrorNode {
 public:
  explicit UserError(std::string message, std::vector<text::Arg> args = {}, Stack stack = {})
      : Message(std::move(message)), Args(std::move(args)), stack_(std::move(stack)) {}

  std::string Message;
  std::vector<text::Arg> Args;  // only for keys: applied when shown

  // Message formatted with Args when there are any, else Message.
  std::string Text() const override;
  const std::string& StackTrace() const { return stack_.Text(); }
  std::optional<int64_t> ErrorCode() const override { return 400; }
  std::string_view TypeName() const override { return "errorx.UserError"; }

 private:
  Stack stack_;
};

// One field's problem in a submitted record.
struct FieldProblem {
  std::string Field;
  std::string Message;
  std::vector<text::Arg> Args;

  // Message formatted with Args when there are any, else Message.
  std::string Sentence() const;
};

// The problems of one submitted record, in the order found.
class FieldError final : public ErrorNode {
 public:
  explicit FieldError(std::vector<FieldProblem> problems, Stack stack = {})
      : Problems(std::move(problems)), stack_(std::move(stack)) {}

  std::vector<FieldProblem> Problems;

  // Every problem's sentence joined by one blank (field names left out).
  std::string Text() const override;
  const std::string& StackTrace() const { return stack_.Text(); }
  std::optional<int64_t> ErrorCode() const override { return 400; }
  std::string_view TypeName() const override { return "errorx.FieldError"; }

 private:
  Stack stack_;
};

// An error that carries the HTTP status of the answer.
class HTTPError final : public ErrorNode {
 public:
  HTTPError() = default;
  HTTPError(int64_t status, std::string message, std::vector<text::Arg> args = {}, bool expected = false,
            Stack stack = {})
      : StatusCode(status), Message(std::move(message)), Args(std::move(args)), Expected(expected),
        stack_(std::move(stack)) {}

  int64_t StatusCode = 0;
  std::string Message;
  std::vector<text::Arg> Args;  // only for keys: applied when shown
  // A refusal that is a normal answer to traffic that always arrives; the
  // request's error recorder keeps no record of it.
  bool Expected = false;

  std::string Text() const override;
  const std::string& StackTrace() const { return stack_.empty() ? trace_ : stack_.Text(); }
  std::optional<int64_t> ErrorCode() const override { return StatusCode; }
  std::string_view TypeName() const override { return "errorx.HTTPError"; }

 private:
  friend Error WrapAsHTTPError(Error cause, int64_t status, std::string message);
  Stack stack_;
  std::string trace_;  // a cause's rendering, in place of a stack
};

// A transient failure of a remote service (an answer with a failing status).
// No stack, no error code.
class RemoteError final : public ErrorNode {
 public:
  RemoteError(int64_t status, std::string message) : Status(status), Message(std::move(message)) {}

  int64_t Status = 0;
  std::string Message;

  std::string Text() const override { return Message; }
  std::string_view TypeName() const override { return "errorx.RemoteError"; }
};

// Constructors. Each records the stack from the function that called it.
// None applies Args to the message; the ...f forms format at once (with the
// Go verbs, never the C printf family) and keep no Args.
Error NewUserError(std::string message);
Error NewUserErrorf(std::string_view format, const std::vector<text::Arg>& values);
Error NewUserErrorKey(std::string key, std::vector<text::Arg> values);
Error NewFieldError(std::vector<FieldProblem> problems);
Error NewHTTPError(int64_t status, std::string message);
Error NewHTTPErrorf(int64_t status, std::string_view format, const std::vector<text::Arg>& values);
Error NewHTTPErrorKey(int64_t status, std::string key, std::vector<text::Arg> values);
Error NewExpectedHTTPError(int64_t status, std::string message);
Error NewExpectedHTTPErrorKey(int64_t status, std::string key, std::vector<text::Arg> values);

// An HTTPError whose trace is FormatError of the cause (for logs only: the
// cause's text never becomes the answer's). No cause gives the empty
// HTTPError (status 0, no message).
Error WrapAsHTTPError(Error cause, int64_t status, std::string message);

}  // namespace vesk::errorx
