// The error values the Errors and Fmt tables make, and codeErrorf, which
// they share.
//
// CodeError is the script error with a code, kind, details and a wrapped
// error that these tables build until the VM's own error record carries
// those members; it is the one place that gives way to it.
//
// Thread-safety: a CodeError is changed only by the task that runs the
// script holding it (Details and IsRethrow, as Errors.rethrow does).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/errorx/script.h"
#include "vesk/std/shared.h"
#include "vesk/text/gofmt.h"

namespace vesk::stdlib {

class CodeError final : public errorx::ScriptError {
 public:
  CodeError(int64_t code, std::string message) : Code(code), Message(std::move(message)) {}
  // The message, then the details on their own line.
  std::string Text() const override { return Details.empty() ? Message : Message + "\n" + Details; }
  std::string ErrorMessage() const override { return Message; }
  std::string Stack() const override { return {}; }
  Error Unwrap() const override { return Wrapped ? Wrapped : Host; }
  std::optional<int64_t> ErrorCode() const override { return Code; }
  std::string_view TypeName() const override { return "*vesk.VMError"; }

  const int64_t Code;
  const std::string Message;
  std::string Kind;
  Error Wrapped;  // an inner script error
  Error Host;     // the host failure it carries
  mutable std::string Details;
  mutable bool IsRethrow = false;
};

// The error held by a script value (an error object), or none.
Error ScriptErrorOf(const Value& v);
// Whether e is a script error (not a plain host failure).
bool IsScriptError(const Error& e);
// The script value of an error.
Value ErrorValue(Error e);

// A script value as a formatter argument: objects by their text form (and
// script errors by their message alone when errorsByMessage), everything
// else exported; deeper than 200 levels fails.
Result<text::Arg> FormatArg(const Value& v, bool errorsByMessage);

// The shared code-error builder: arguments converted with script errors by
// message, the first %w made %s when one is a script error (which the new
// error then wraps), formatted only when there are arguments.
Result<Value> CodeErrorf(int64_t code, std::string_view format, std::span<const Value> args);

}  // namespace vesk::stdlib
