// The error values the Errors and Fmt tables make, and codeErrorf, which
// they share. The errors are the VM's own script errors (vm::VMError).
//
// Thread-safety: an error is changed only by the task that runs the script
// holding it (Details and IsRethrow, as Errors.rethrow does).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/std/shared.h"
#include "vesk/text/gofmt.h"

namespace vesk::stdlib {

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
// error then wraps), formatted only when there are arguments. The error
// carries the host stack (for the log), not a script trace.
Result<Value> CodeErrorf(int64_t code, std::string_view format, std::span<const Value> args);

}  // namespace vesk::stdlib
