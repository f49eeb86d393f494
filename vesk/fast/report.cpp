// Which functions the fast tier refuses and why, and the tier report.
#include <array>

#include "vesk/fast/tier.h"

namespace vesk::fast {
namespace {

// The opcodes a fast function may contain.
constexpr std::array<bool, 256> fastOpcodes() {
  std::array<bool, 256> set{};
  for (Opcode op :
       {Opcode::op_loadConstant, Opcode::op_move,        Opcode::op_moveAndTest,    Opcode::op_add,
        Opcode::op_subtract,     Opcode::op_multiply,    Opcode::op_divide,         Opcode::op_modulo,
        Opcode::op_exponentiate, Opcode::op_binaryOr,    Opcode::op_and,            Opcode::op_xor,
        Opcode::op_leftShift,    Opcode::op_rightShift,  Opcode::op_inc,            Opcode::op_dec,
        Opcode::op_not,          Opcode::op_bitwiseNot,  Opcode::op_newClass,       Opcode::op_newClassSingleArg,
        Opcode::op_newArray,     Opcode::op_newMap,      Opcode::op_keys,           Opcode::op_values,
        Opcode::op_length,       Opcode::op_getEnumValue, Opcode::op_tryGetIndex,   Opcode::op_getIndexOrKey,
        Opcode::op_setIndexOrKey, Opcode::op_spread,     Opcode::op_equal,          Opcode::op_notEqual,
        Opcode::op_strictEqual,  Opcode::op_strictNotEqual, Opcode::op_less,        Opcode::op_lessOrEqual,
        Opcode::op_call,         Opcode::op_callSingleArg, Opcode::op_readNativeField, Opcode::op_createClosure,
        Opcode::op_throw,        Opcode::op_deleteField, Opcode::op_typeof,         Opcode::op_mergeMap,
        Opcode::op_arrayPush,    Opcode::op_mergeArray,  Opcode::op_superGet,       Opcode::op_in,
        Opcode::op_instanceof,   Opcode::op_loadClass,   Opcode::op_getMember,      Opcode::op_defineGetter,
        Opcode::op_defineSetter}) {
    set[static_cast<uint8_t>(op)] = true;
  }
  return set;
}
constexpr std::array<bool, 256> kFastOpcodes = fastOpcodes();

bool local(const Address* a) { return a->Kind == AddrLocal; }
bool localOrConstant(const Address* a) { return a->Kind == AddrLocal || a->Kind == AddrConstant; }

}  // namespace

std::string FastRefusedOpcode(Opcode op) {
  switch (op) {
    case Opcode::op_throw: return "throws";
    case Opcode::op_try:
    case Opcode::op_tryEnd:
    case Opcode::op_finallyEnd:
    case Opcode::op_tryExit: return "has a try";
    default: {
      std::string name = OpcodeString(op);
      if (name.starts_with("op_")) name.erase(0, 3);
      return "uses " + name;
    }
  }
}

bool FastNative(const Instruction& in, const Program& p) {
  switch (in.Opcode) {
    case Opcode::op_loadConstant: return local(in.A) && in.B->Kind == AddrConstant;
    case Opcode::op_move:
    case Opcode::op_not: return local(in.A) && localOrConstant(in.B);
    case Opcode::op_moveAndTest: return local(in.A) && local(in.C) && localOrConstant(in.B);
    case Opcode::op_inc:
    case Opcode::op_dec: return local(in.A);
    case Opcode::op_add:
    case Opcode::op_subtract:
    case Opcode::op_multiply:
    case Opcode::op_divide:
    case Opcode::op_modulo:
    case Opcode::op_equal:
    case Opcode::op_notEqual:
    case Opcode::op_strictEqual:
    case Opcode::op_strictNotEqual:
    case Opcode::op_less:
    case Opcode::op_lessOrEqual: return local(in.A) && localOrConstant(in.B) && localOrConstant(in.C);
    case Opcode::op_getIndexOrKey: return local(in.A) && local(in.B) && localOrConstant(in.C);
    case Opcode::op_setIndexOrKey: return local(in.A) && localOrConstant(in.B) && localOrConstant(in.C);
    case Opcode::op_jump:
    case Opcode::op_jumpBack: return true;
    case Opcode::op_testJump: return localOrConstant(in.A);
    case Opcode::op_return: return in.A == VoidAddress() || localOrConstant(in.A);
    case Opcode::op_callSingleArg: {
      if (!localOrConstant(in.C) || !(in.B == VoidAddress() || local(in.B))) return false;
      if (in.A->Kind == AddrNativeFunc) return true;
      if (in.A->Kind != AddrFunc) return false;
      auto i = static_cast<size_t>(in.A->Value);
      if (in.A->Value < 0 || i >= p.Functions.size() || !p.Functions[i]) return false;
      const Function& f = *p.Functions[i];
      return !f.Variadic && !f.IsClass && !f.OwnThis;
    }
    default: return false;
  }
}

std::string FastRefusal(const Function& fn, const Program& p) {
  if (fn.IsGlobal) return "the program's top level";
  if (fn.Async) return "async";
  if (fn.Variadic) return "takes ...rest";
  if (fn.OwnThis) return "has a this of its own";
  if (fn.NumCells > 0) return "a closure captures its variables";
  if (!fn.Closures.empty()) return "makes closures";
  if (fn.Instructions.empty()) return "empty";
  for (const Instruction& in : fn.Instructions) {
    switch (in.Opcode) {
      case Opcode::op_jump:
      case Opcode::op_jumpBack:
      case Opcode::op_testJump:
      case Opcode::op_return:
        if (!FastNative(in, p)) return "a " + OpcodeString(in.Opcode) + " the tier does not run";
        continue;
      default:
        if (!kFastOpcodes[static_cast<uint8_t>(in.Opcode)]) return FastRefusedOpcode(in.Opcode);
    }
  }
  return "";
}

std::vector<TierFunction> Tier(const Program& p) {
  std::vector<TierFunction> out;
  for (const auto& f : p.Functions) {
    if (!f || f->IsGlobal || f->Instructions.empty()) continue;
    TierFunction row;
    row.Name = f->Name;
    int64_t line = 0;
    if (!f->Positions.empty()) {
      const Position& pos = f->Positions.front();
      if (!p.Files.empty() && pos.File >= 0 && static_cast<size_t>(pos.File) < p.Files.size()) {
        row.File = p.Files[static_cast<size_t>(pos.File)];
      }
      line = pos.Line;
    }
    row.Line = f->DeclLine != 0 ? f->DeclLine : line;
    if (!f->code.built.load(std::memory_order_acquire)) {
      row.State = "cold";
    } else {
      row.State = f->code.fast ? "fast" : "loop";
    }
    row.Reason = FastRefusal(*f, p);
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace vesk::fast
