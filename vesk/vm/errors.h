// The errors of script runs: the error a run answers, the fault of a bad
// program, and the object a catch variable receives.
// Thread-safety: immutable once made.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/value.h"

namespace vesk::vm {

// A script error: the message, the script stack at the place it was made
// (innermost first, "file:line" or the function's name), and whether a try
// block may take it.
class VMError final : public errorx::ErrorNode {
 public:
  VMError(std::string message, std::vector<std::string> trace, bool uncatchable)
      : Message(std::move(message)), TraceLines(std::move(trace)), Uncatchable(uncatchable) {}
  std::string Text() const override { return Message; }
  std::string_view TypeName() const override { return "*vesk.VMError"; }

  const std::string Message;
  const std::vector<std::string> TraceLines;
  const bool Uncatchable;
};

// A fault of a bad program (an index out of range, a bad opcode): thrown
// inside the loop and turned into a "PANIC" error by run.
class Fault : public std::exception {
 public:
  explicit Fault(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// A script error as a script value: what a catch variable receives.
class ErrorObject final : public HostObject {
 public:
  explicit ErrorObject(Error e) : err(std::move(e)) {}
  std::string TypeName() const override { return "Error"; }
  std::string String() const override { return err.Text(); }
  const Error err;
};

}  // namespace vesk::vm
