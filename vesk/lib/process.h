// Child processes and the process environment, for the OS table.
//
// A child is started with posix_spawnp from an argument vector (no shell
// ever), standard input /dev/null unless a reader is given, and the
// process's own output streams unless writers are given; the launcher
// waits for it and reports "exit status N" or "signal: NAME".
//
// The environment is one table under one mutex, read from the process's
// at first use; setEnv writes the table and the process's variable, and
// a child without an environment of its own gets a copy of the table.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/lib/stream.h"

namespace vesk::lib {

struct ProcessSpec {
  std::vector<std::string> argv;  // argv[0] is the program, looked up in PATH
  std::string dir;                // empty: the process's own
  std::vector<std::string> env;   // empty: the process's environment
  HostReader* in = nullptr;       // null: /dev/null
  HostWriter* out = nullptr;      // null: the process's standard output
  HostWriter* err = nullptr;      // null: the process's standard error
};

// Starts the child, copies its streams, and waits for it to end.
Result<void> RunProcess(const ProcessSpec& spec);
// Starts the child with /dev/null and the process's own streams and
// returns at once; a thread of its own reaps it.
Result<void> StartProcess(const ProcessSpec& spec);

// A writer that keeps what it is given (captured output).
class StringWriter final : public HostWriter {
 public:
  IOResult Write(std::span<const char> data) override {
    text.append(data.data(), data.size());
    return {static_cast<int64_t>(data.size()), Error()};
  }
  std::string text;
};

// The variable's value; empty when unset.
std::string GetEnv(const std::string& key);
Result<void> SetEnv(const std::string& key, const std::string& value);
// The table as name=value entries.
std::vector<std::string> Environ();

// One line of the process's standard input without its newline; "EOF"
// when the input ends first. Input after the line stays for the next call.
Result<std::string> ReadStdinLine();

}  // namespace vesk::lib
