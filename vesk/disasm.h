// Listings of compiled programs: one instruction a line in the text form of
// Instruction::String, for tests, the shell, debugging and the program
// inspection library.
//
// The full listing (Fprint) is a fixed format that scripts read: two rules
// frame each heading (a newline and 63 "=" for sections, 63 "-" for
// functions), every element starts with its own newline, and the constant
// table ends each line with one instead. Sinks are plain strings that the
// writers append to.
//
// Thread-safety: reads the program only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/program.h"

namespace vesk {

// Each instruction on its own line ending in a line feed.
std::string Disassemble(const Function& fn);
// Like Disassemble, each line prefixed with its index and source line
// ("   3  12  Add ...").
std::string DisassembleWithPositions(const Program& p, const Function& fn);

// The whole program: attributes, functions, classes, enums and constants,
// each section only when it is not empty, then one newline.
void Fprint(std::string& out, const Program& p);
// One function block; prefix is "get" or "set" for class accessors, empty
// otherwise.
void FprintFunction(std::string& out, std::string_view prefix, const Function& fn, const Program& p);
// One instruction line, with its source place when the function has one.
void printInstruction(std::string& out, const Program& p, const Function& fn, int64_t index, const Instruction& in);
// The constant table, one line (ending in a newline) per constant.
void FprintConstants(std::string& out, const Program& p);

}  // namespace vesk
