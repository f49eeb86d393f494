// The script form of the command line: `vok file.ts [args...]`, optionally
// behind the debugger options. A plain script (a .ts file outside module and
// app folders) is compiled from the host file system and run in a new VM with
// every capability, its arguments passed as strings.
//
// Thread-safety: one process runs one script form, on the main task.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/value.h"

namespace vok::cmd {

// The position of the first argument that is not a debugger option; the
// length of the list when all are.
size_t debuggerFlagsEnd(std::span<const std::string> args);
// The position of the script file behind the debugger options, or -1.
int64_t scriptFileIndex(std::span<const std::string> args);
// True when the entry point hands the arguments to the script form.
bool isScriptForm(std::span<const std::string> args);

// The nearest folder, from the file's own folder up to the working
// directory, that holds an entry of that name; empty when none. A file
// outside the working directory is never searched above.
vesk::Result<std::string> dirWith(std::string_view file, std::string_view name);

// Compiles and runs one plain script; the result value of the run.
vesk::Result<vesk::Value> runScript(std::string_view file, std::span<const std::string> args);

// The whole script form; returns the process status.
int script(std::span<const std::string> args);

}  // namespace vok::cmd
