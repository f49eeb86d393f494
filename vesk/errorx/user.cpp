#include "vesk/errorx/user.h"

#include "vesk/errorx/format.h"

namespace vesk::errorx {

namespace {

std::string applyArgs(const std::string& message, const std::vector<text::Arg>& args) {
  if (args.empty()) return message;
  return text::Sprintf(message, std::span<const text::Arg>(args));
}

}  // namespace

std::string UserError::Text() const { return applyArgs(Message, Args); }

std::string FieldProblem::Sentence() const { return applyArgs(Message, Args); }

std::string FieldError::Text() const {
  std::string out;
  for (size_t i = 0; i < Problems.size(); i++) {
    if (i > 0) out += ' ';
    out += Problems[i].Sentence();
  }
  return out;
}

std::string HTTPError::Text() const { return applyArgs(Message, Args); }

// Each constructor captures in its own body with a skip of 2: frame 0 is the
// capture, 1 the constructor, 2 its caller.

Error NewUserError(std::string message) {
  return Error(std::make_shared<UserError>(std::move(message), std::vector<text::Arg>{}, captureStack(2)));
}

Error NewUserErrorf(std::string_view format, const std::vector<text::Arg>& values) {
  Stack stack = captureStack(2);
  return Error(std::make_shared<UserError>(text::Sprintf(format, std::span<const text::Arg>(values)),
                                           std::vector<text::Arg>{}, std::move(stack)));
}

Error NewUserErrorKey(std::string key, std::vector<text::Arg> values) {
  return Error(std::make_shared<UserError>(std::move(key), std::move(values), captureStack(2)));
}

Error NewFieldError(std::vector<FieldProblem> problems) {
  return Error(std::make_shared<FieldError>(std::move(problems), captureStack(2)));
}

Error NewHTTPError(int64_t status, std::string message) {
  return Error(std::make_shared<HTTPError>(status, std::move(message), std::vector<text::Arg>{}, false, captureStack(2)));
}

Error NewHTTPErrorf(int64_t status, std::string_view format, const std::vector<text::Arg>& values) {
  Stack stack = captureStack(2);
  return Error(std::make_shared<HTTPError>(status, text::Sprintf(format, std::span<const text::Arg>(values)),
                                           std::vector<text::Arg>{}, false, std::move(stack)));
}

Error NewHTTPErrorKey(int64_t status, std::string key, std::vector<text::Arg> values) {
  return Error(std::make_shared<HTTPError>(status, std::move(key), std::move(values), false, captureStack(2)));
}

Error NewExpectedHTTPError(int64_t status, std::string message) {
  return Error(std::make_shared<HTTPError>(status, std::move(message), std::vector<text::Arg>{}, true, captureStack(2)));
}

Error NewExpectedHTTPErrorKey(int64_t status, std::string key, std::vector<text::Arg> values) {
  return Error(std::make_shared<HTTPError>(status, std::move(key), std::move(values), true, captureStack(2)));
}

Error WrapAsHTTPError(Error cause, int64_t status, std::string message) {
  if (!cause) return Error(std::make_shared<HTTPError>());
  auto e = std::make_shared<HTTPError>(status, std::move(message));
  e->trace_ = FormatError(cause);
  return Error(std::move(e));
}

}  // namespace vesk::errorx
