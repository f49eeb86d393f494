// Tokens from the kernel's random source (boot secrets, software versions).
#pragma once

#include <cstddef>
#include <string>

#include "vesk/errorx/error.h"

namespace pkg::core {

using vesk::Result;

// n random bytes as 2n lower-case hex characters; the source's error when
// it fails (the caller names the step).
Result<std::string> RandomHex(size_t n);

}  // namespace pkg::core
