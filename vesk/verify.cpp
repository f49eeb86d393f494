// Invariant checks of a finished program, run by debug and test builds.
#include "vesk/compiler.h"
#include "vesk/text/gofmt.h"

namespace vesk {

namespace {

Error fault(const Function& f, size_t i, std::string_view what) {
  return errorx::Errorf("verify %s: instruction %d (%s): %s", f.Name, static_cast<int64_t>(i),
                        i < f.Instructions.size() ? f.Instructions[i].String() : std::string(), what);
}

// The length of the captured-cell list of f when it runs as a closure: the
// cells of its enclosing functions, and of the global frame when the
// outermost of them was made by the global code.
int64_t closureCells(const Program& p, const Function& f) {
  int64_t sum = 0;
  const Function* top = &f;
  for (int64_t i = f.Parent; i > 0; i = p.Functions[static_cast<size_t>(i)]->Parent) {
    top = p.Functions[static_cast<size_t>(i)].get();
    sum += static_cast<int64_t>(top->Closures.size());
  }
  if (top->Lambda && f.Parent >= 0) sum += static_cast<int64_t>(p.Functions[0]->Closures.size());
  return sum;
}

}  // namespace

Result<void> VerifyProgram(const Program& p) {
  if (p.Functions.empty()) return std::unexpected(errorx::New("verify: no global function"));
  const Function& global = *p.Functions[0];
  for (size_t fi = 0; fi < p.Functions.size(); fi++) {
    const Function& f = *p.Functions[fi];
    if (f.Index != static_cast<int64_t>(fi)) return std::unexpected(fault(f, 0, "index differs from position"));
    if (fi > 0 && (f.Parent < 0 || f.Parent >= f.Index)) return std::unexpected(fault(f, 0, "parent after child"));
    if (f.Positions.size() != f.Instructions.size()) {
      return std::unexpected(fault(f, 0, "positions and instructions differ in length"));
    }
    if (f.MaxRegIndex != static_cast<int64_t>(f.Registers.size())) {
      return std::unexpected(fault(f, 0, "register count"));
    }
    int64_t captured = 0;
    for (size_t r = 0; r < f.Registers.size(); r++) {
      if (f.Registers[r]->Index != static_cast<int64_t>(r)) return std::unexpected(fault(f, 0, "register index"));
      captured += f.Registers[r]->Captured ? 1 : 0;
    }
    if (captured != f.NumCells) return std::unexpected(fault(f, 0, "cell count"));
    int64_t size = static_cast<int64_t>(f.Instructions.size());
    int64_t cells = closureCells(p, f);
    for (size_t i = 0; i < f.Instructions.size(); i++) {
      const Instruction& in = f.Instructions[i];
      for (const Address* a : {in.A, in.B, in.C}) {
        if (a == nullptr) return std::unexpected(fault(f, i, "missing operand"));
        int64_t v = a->Value;
        bool ok = true;
        switch (a->Kind) {
          case AddrUnresolved: return std::unexpected(fault(f, i, "unresolved operand"));
          case AddrLocal: ok = v >= 0 && v < f.MaxRegIndex; break;
          case AddrGlobal: ok = v >= 0 && v < global.MaxRegIndex; break;
          case AddrConstant: ok = v >= 0 && v < static_cast<int64_t>(p.Constants.size()); break;
          case AddrClosure: ok = v >= 0 && v < cells; break;
          case AddrEnum: ok = v >= 0 && v < static_cast<int64_t>(p.Enums.size()); break;
          case AddrFunc: ok = v >= 0 && v < static_cast<int64_t>(p.Functions.size()); break;
          case AddrClass: ok = v >= 0 && v < static_cast<int64_t>(p.Classes.size()); break;
          case AddrCell: ok = v >= 0 && v < f.NumCells; break;
          default: break;
        }
        if (!ok) return std::unexpected(fault(f, i, "operand out of range"));
      }
      int64_t at = static_cast<int64_t>(i);
      auto target = [&](const Address* a, int64_t base, int64_t sign) -> bool {
        if (a->Kind != AddrData) return false;
        int64_t t = base + sign * a->Value;
        return t >= 0 && t <= size;
      };
      bool ok = true;
      switch (in.Opcode) {
        case Opcode::op_jump: ok = target(in.A, at + 1, 1); break;
        case Opcode::op_jumpBack: ok = target(in.A, at, -1) && at - in.A->Value < size; break;
        case Opcode::op_testJump: ok = target(in.B, at + 1, 1); break;
        case Opcode::op_setRegister: ok = target(in.A, at + 1, 1); break;
        case Opcode::op_try:
          ok = (in.A->Kind == AddrVoid || target(in.A, 0, 1)) && (in.C->Kind == AddrVoid || target(in.C, 0, 1));
          break;
        default: break;
      }
      if (!ok) return std::unexpected(fault(f, i, "jump outside the function"));
    }
  }
  return {};
}

}  // namespace vesk
