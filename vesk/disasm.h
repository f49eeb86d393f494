// Listings of compiled functions: one instruction a line in the text form of
// Instruction::String, for tests, the shell and debugging.
// Thread-safety: reads the program only.
#pragma once

#include <string>

#include "vesk/program.h"

namespace vesk {

// Each instruction on its own line ending in a line feed.
std::string Disassemble(const Function& fn);
// Like Disassemble, each line prefixed with its index and source line
// ("   3  12  Add ...").
std::string DisassembleWithPositions(const Program& p, const Function& fn);

}  // namespace vesk
