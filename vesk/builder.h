// Builder appends instructions and their source positions to one function
// in lockstep, adding file names to the program's file list as they appear.
// The compiler and the shell's incremental compile write through it.
// Thread-safety: one builder per function, one thread.
#pragma once

#include <utility>

#include "vesk/ast/token.h"
#include "vesk/program.h"

namespace vesk {

class Builder {
 public:
  Builder() = default;
  Builder(Function* fn, Program* p) : fn_(fn), p_(p) {}

  // Appends the instruction and its position; never fails.
  Instruction* Emit(Opcode op, Address* a, Address* b, Address* c, const ast::Position& pos);

  // The position's file index (the name added to Files when new) and line.
  Position position(const ast::Position& pos);

  // Removes the last instruction and its position. An empty function or
  // lists out of step are internal faults (CompilerBug).
  std::pair<Instruction, Position> Pop();

  Function* fn() const { return fn_; }

 private:
  Function* fn_ = nullptr;
  Program* p_ = nullptr;
};

inline Builder NewBuilder(Function* fn, Program* p) { return Builder(fn, p); }

}  // namespace vesk
