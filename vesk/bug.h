// Internal faults of the compiler: a broken invariant, never a fault of the
// source. compilerBug throws CompilerBug; every entry point of the compiler
// catches it and returns its text as an error, so it never leaves the
// package. Thread-safety: plain functions.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vesk/text/gofmt.h"

namespace vesk {

class CompilerBug : public std::runtime_error {
 public:
  explicit CompilerBug(const std::string& text) : std::runtime_error(text) {}
};

// "compiler bug: " + message + "\n  at fn (file:line)".
[[noreturn]] void ThrowCompilerBug(std::string message, std::source_location where);

struct BugFormat {
  std::string_view format;
  std::source_location where;
  BugFormat(const char* f, std::source_location w = std::source_location::current()) : format(f), where(w) {}
};

template <class... A>
[[noreturn]] void compilerBug(BugFormat fmt, const A&... args) {
  ThrowCompilerBug(text::Sprintf(fmt.format, args...), fmt.where);
}

}  // namespace vesk
