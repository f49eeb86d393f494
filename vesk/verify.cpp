// Invariant checks of a finished program: run by debug and test builds
// after a compile, and by every load of a program from outside, before any
// machine sees it.
#include "vesk/compiler.h"
#include "vesk/native.h"
#include "vesk/text/gofmt.h"

namespace vesk {

namespace {

Error fault(const Function& f, size_t i, std::string_view what) {
  return errorx::Errorf("verify %s: instruction %d (%s): %s", f.Name, static_cast<int64_t>(i),
                        i < f.Instructions.size() ? f.Instructions[i].String() : std::string(), what);
}

Error programFault(std::string_view what, int64_t at) { return errorx::Errorf("verify: %s %d", what, at); }

bool inRange(int64_t v, size_t n) { return v >= 0 && static_cast<uint64_t>(v) < n; }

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

// Classes and enums point into the function and constant lists.
Result<void> verifyTables(const Program& p) {
  for (size_t i = 0; i < p.Classes.size(); i++) {
    const Class& c = p.Classes[i];
    if (c.Base < -1 || c.Base >= static_cast<int64_t>(p.Classes.size())) {
      return std::unexpected(programFault("base class out of range in class", static_cast<int64_t>(i)));
    }
    for (const auto* list : {&c.Functions, &c.Setters, &c.Getters}) {
      for (int64_t f : *list) {
        if (!inRange(f, p.Functions.size())) {
          return std::unexpected(programFault("function out of range in class", static_cast<int64_t>(i)));
        }
      }
    }
  }
  for (size_t i = 0; i < p.Enums.size(); i++) {
    for (const EnumValue& v : p.Enums[i].Values) {
      if (!inRange(v.KIndex, p.Constants.size())) {
        return std::unexpected(programFault("constant out of range in enum", static_cast<int64_t>(i)));
      }
    }
  }
  return {};
}

// What the compiler's tree guarantees and a loaded program must show.
Result<void> verifyFunctionShape(const Program& p, const Function& f, VerifyMode mode) {
  if (mode == VerifyMode::Loaded) {
    // A loaded program has no positions when it was stripped.
    if (!f.Positions.empty() && f.Positions.size() != f.Instructions.size()) {
      return std::unexpected(fault(f, 0, "positions and instructions differ in length"));
    }
    for (const Position& pos : f.Positions) {
      if (pos.File < 0 || (pos.File > 0 && static_cast<uint64_t>(pos.File) >= p.Files.size()) || pos.Line < 0) {
        return std::unexpected(fault(f, 0, "position out of range"));
      }
    }
    if (f.Arguments < 0 || f.OptionalArguments < 0 || f.OptionalArguments > f.Arguments) {
      return std::unexpected(fault(f, 0, "argument count"));
    }
    int64_t classes = static_cast<int64_t>(p.Classes.size());
    if (f.WrapClass < -1 || f.WrapClass >= classes || (f.IsClass && !inRange(f.Class, p.Classes.size()))) {
      return std::unexpected(fault(f, 0, "class out of range"));
    }
    for (const Register* r : f.Closures) {
      if (!r || !inRange(r->CellSlot, static_cast<size_t>(f.NumCells))) {
        return std::unexpected(fault(f, 0, "closure register out of range"));
      }
    }
    return {};
  }
  if (f.Index > 0 && (f.Parent < 0 || f.Parent >= f.Index)) return std::unexpected(fault(f, 0, "parent after child"));
  if (f.Positions.size() != f.Instructions.size()) {
    return std::unexpected(fault(f, 0, "positions and instructions differ in length"));
  }
  return {};
}

}  // namespace

Result<void> VerifyProgram(const Program& p, VerifyMode mode) {
  if (p.Functions.empty() || !p.Functions[0]) return std::unexpected(errorx::New("verify: no global function"));
  VOK_CHECK(verifyTables(p));
  const Function& global = *p.Functions[0];
  const size_t natives = AllNativeFuncs().size();
  const bool loaded = mode == VerifyMode::Loaded;
  for (size_t fi = 0; fi < p.Functions.size(); fi++) {
    if (!p.Functions[fi]) return std::unexpected(programFault("missing function", static_cast<int64_t>(fi)));
    const Function& f = *p.Functions[fi];
    if (f.Index != static_cast<int64_t>(fi)) return std::unexpected(fault(f, 0, "index differs from position"));
    VOK_CHECK(verifyFunctionShape(p, f, mode));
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
    // Without the function tree only the machine's own check bounds a
    // closure operand (it refuses one past the running closure's cells).
    int64_t cells = loaded ? INT32_MAX : closureCells(p, f);
    for (size_t i = 0; i < f.Instructions.size(); i++) {
      const Instruction& in = f.Instructions[i];
      if (static_cast<int>(in.Opcode) >= kOpcodeCount) return std::unexpected(fault(f, i, "unknown opcode"));
      for (const Address* a : {in.A, in.B, in.C}) {
        if (a == nullptr) return std::unexpected(fault(f, i, "missing operand"));
        int64_t v = a->Value;
        bool ok = true;
        switch (a->Kind) {
          case AddrUnresolved: return std::unexpected(fault(f, i, "unresolved operand"));
          case AddrVoid: break;
          case AddrData: break;
          case AddrLocal: ok = v >= 0 && v < f.MaxRegIndex; break;
          case AddrGlobal: ok = v >= 0 && v < global.MaxRegIndex; break;
          case AddrConstant: ok = inRange(v, p.Constants.size()); break;
          case AddrClosure: ok = v >= 0 && v < cells; break;
          case AddrEnum: ok = inRange(v, p.Enums.size()); break;
          case AddrFunc: ok = inRange(v, p.Functions.size()); break;
          case AddrClass: ok = inRange(v, p.Classes.size()); break;
          case AddrCell: ok = v >= 0 && v < f.NumCells; break;
          case AddrNativeFunc: ok = inRange(v, natives); break;
          default: return std::unexpected(fault(f, i, "unknown operand kind"));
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
        case Opcode::op_jumpIfEqual:
        case Opcode::op_jumpIfNotEqual: ok = target(in.C, at + 1, 1); break;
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
