#include "vesk/builder.h"

#include "vesk/bug.h"

namespace vesk {

Instruction* Builder::Emit(Opcode op, Address* a, Address* b, Address* c, const ast::Position& pos) {
  fn_->Instructions.push_back(NewInstruction(op, a, b, c));
  fn_->Positions.push_back(position(pos));
  return &fn_->Instructions.back();
}

Position Builder::position(const ast::Position& pos) {
  int64_t i = p_->FileIndex(pos.FileName);
  if (i < 0) {
    p_->Files.emplace_back(pos.FileName);
    i = static_cast<int64_t>(p_->Files.size() - 1);
  }
  return Position{i, pos.Line};
}

std::pair<Instruction, Position> Builder::Pop() {
  size_t n = fn_->Instructions.size();
  if (n == 0) compilerBug("Builder.Pop: function %q has no instructions", fn_->Name);
  if (fn_->Positions.size() != n) {
    compilerBug("Builder.Pop: Instructions and Positions out of sync (instr=%d, pos=%d) in %q",
                static_cast<int64_t>(n), static_cast<int64_t>(fn_->Positions.size()), fn_->Name);
  }
  std::pair<Instruction, Position> out{fn_->Instructions.back(), fn_->Positions.back()};
  fn_->Instructions.pop_back();
  fn_->Positions.pop_back();
  return out;
}

}  // namespace vesk
