// The errors of script runs. VMError is every failure a script can see: made
// at the current script position with the script stack (VM::NewError), made
// around a host failure (VM::WrapError), or made by host code without a VM
// (NewCodeError). Its text carries details, trace lines and the errors it
// wraps; scripts read a few fields and two methods of it (errorField,
// ErrorObject); clients get it as JSON.
//
// Host stack text (NewCodeError's HostStack, the host lines of a fault) is
// for the log only: it never reaches Message, the text, script fields or
// JSON.
//
// Thread-safety: a VMError is not changed after it is handed to a script,
// except Name and Details (script writes) and IsRethrow (Errors.rethrow,
// WrapError); those belong to the one task that runs the script.
#pragma once

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/errorx/script.h"
#include "vesk/program.h"
#include "vesk/value.h"

namespace vesk::vm {

class VM;

// An error that gives scripts a message of its own, apart from its text.
class ErrorMessenger {
 public:
  virtual ~ErrorMessenger() = default;
  virtual std::string ErrorMessage() const = 0;
};

class VMError final : public errorx::ScriptError {
 public:
  VMError() = default;
  // A message with a trace of text lines (each kept as a function name).
  VMError(std::string message, std::vector<std::string> trace, bool uncatchable);

  Error hostError;                           // the host failure this wraps
  const Instruction* instruction = nullptr;  // running when made
  Error Wrapped;                             // an inner script error (Wrap)
  std::string Message;
  mutable std::string Details;  // script-writable
  mutable std::string Name;     // script-writable; empty means "Error"
  Value Thrown;                 // the thrown instance of an error class, or null
  std::string HostStack;        // log only
  std::string Kind;
  std::any Data;  // a Value when scripts are to read it
  int64_t Code = 0;
  mutable bool IsRethrow = false;
  std::vector<TraceLine> TraceLines;  // innermost first
  // Whether TraceLines was made at all (the JSON tells null from []).
  bool HasTraceLines = false;
  TraceLine CurrentLine;
  const Function* CurrentFuction = nullptr;
  int64_t pc = 0;
  bool Uncatchable = false;

  // Message, details, trace lines and the wrapped errors' texts.
  std::string Text() const override;
  std::string ErrorMessage() const override { return Message; }
  // " -> line\n" for every trace line with any field set.
  std::string Stack() const override;
  Error Unwrap() const override { return Wrapped ? Wrapped : hostError; }
  std::optional<int64_t> ErrorCode() const override { return Code; }
  std::string_view TypeName() const override { return "*vesk.VMError"; }

  // The wrapped host error: its own, else the first along Wrapped.
  Error HostError() const;
  // True when the host error of this error, or of one it wraps, has
  // exactly this text (or unwraps to one that has).
  bool MatchString(std::string_view t) const;

  // Script-visible fields: a value, undefined for unknown names, or an error.
  Result<Value> GetField(std::string_view name) const;
  Result<void> SetField(std::string_view name, const Value& v) const;
  // The methods "is" and "string"; null for any other name.
  Value GetMethod(std::string_view name, const Error& self) const;

  // {"Message","Details","Kind","TraceLines","Code"}; <, > and & escaped.
  Result<std::string> MarshalJSON() const;
};

// True when err's text is t, or the text of an error it unwraps to.
bool hostErrorIs(const Error& err, std::string_view t);

// True when err, or an error along its chain, is an uncatchable VMError.
bool IsUncatchable(const Error& err);

// The VMError of err itself, or null.
const VMError* AsVMError(const Error& err);

// Host code without a VM: the format filled with the arguments (unchanged
// when there are none), the code, and the host stack for the log.
Error NewCodeError(int64_t code, std::string_view format, std::span<const text::Arg> args = {});
template <class... A>
Error NewCodeErrorf(int64_t code, std::string_view format, const A&... args) {
  const text::Arg list[] = {text::Arg(args)..., text::Arg()};
  return NewCodeError(code, format, std::span<const text::Arg>(list, sizeof...(A)));
}

// A script error around err with a code and message (err stays Wrapped);
// any other error gives "message: err" without the code.
Error Wrap(int64_t code, std::string message, const Error& err);

// Where host stack text goes: the log. Set once at start-up; the default
// writes to standard error, null drops it (and faults skip the capture).
using HostStackLog = void (*)(std::string_view text);
void SetHostStackLog(HostStackLog log);
bool HostStackLogged();
void LogHostStack(std::string_view text);

// The host call stack as " -> file:line\n" lines, the capture left out.
std::string Stacktrace();

// A fault of a bad program (an index out of range, a bad opcode): thrown
// inside the loop and turned into a "PANIC" error by run.
class Fault : public std::exception {
 public:
  explicit Fault(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// A script error as a script value: what a catch variable receives. Field
// and method reads go to the error (errorField).
// The property read of an error object: a field, else a method, else
// undefined. Errors are plain host errors (property access makes them
// script errors).
Result<Value> errorField(const Error& err, std::string_view name);
// The property write of an error object.
Result<void> setErrorField(const Error& err, std::string_view name, const Value& v);

class ErrorObject final : public HostObject {
 public:
  explicit ErrorObject(Error e) : err(std::move(e)) {}
  std::string TypeName() const override { return "Error"; }
  std::string String() const override { return err.Text(); }
  uint32_t protocols() const override { return kCallable | kFieldGetter | kFieldSetter; }
  Value GetMethod(std::string_view name) override {
    const VMError* e = AsVMError(err);
    return e ? e->GetMethod(name, err) : Value();
  }
  Result<Value> GetField(std::string_view name, VM&) override { return errorField(err, name); }
  Result<void> SetField(std::string_view name, const Value& v, VM&) override { return setErrorField(err, name, v); }
  const Error err;
};

}  // namespace vesk::vm
