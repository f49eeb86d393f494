// Test helpers over the assembler: a listing's program or a failed test,
// and the text of a run's result for comparisons.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/program.h"
#include "vesk/value.h"

namespace vesk::vm {

// The listing assembled; an empty program after failing the test.
std::shared_ptr<Program> AssembleOrFail(std::string_view listing);
// A script error's message (its text without details and trace lines), or
// any other error's text.
std::string ErrText(const Error& e);
// "type:text" of a run's result, "Error:message" of a caught error object,
// or the error's text.
std::string ShowResult(const Result<Value>& r);

}  // namespace vesk::vm
