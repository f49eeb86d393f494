// Test helpers for the compiler's tests: compile a source with the
// program checks on, find a function, print compact listings.
#pragma once

#include <string>

#include "vesk/compiler.h"
#include "vesk/native.h"

namespace vesk::testing {

// Registers the host names the tests use (once per process).
void RegisterTestHosts();

// Compiles and verifies; the error's text on failure.
Result<std::unique_ptr<Program>> CompileChecked(std::string_view source);

// The function named name ("@global" for the global code); null if none.
const Function* Find(const Program& p, std::string_view name);

// One instruction a line, fields separated by single blanks.
std::string Compact(const Function& f);

// The compact listing of function name of source, or "ERR: " + message.
std::string Listing(std::string_view source, std::string_view name = "@global");

// The message of a failed compile ("" when it compiles): the CompilerError's
// message alone, else the error's text.
std::string CompileErrorMessage(std::string_view source);

}  // namespace vesk::testing
