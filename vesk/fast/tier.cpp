#include "vesk/fast/tier.h"

#include <cstdlib>
#include <memory_resource>

namespace vesk::fast {

Settings SettingsFor(std::string_view value) {
  Settings s;
  if (value == "hot") {
    s.threshold = 1;
  } else if (value == "off") {
    s.off = true;
  }
  return s;
}

const Settings& ProcessSettings() {
  static const Settings s = [] {
    const char* v = std::getenv("VESK_TIER");
    return SettingsFor(v ? std::string_view(v) : std::string_view());
  }();
  return s;
}

namespace {

bool local(const Address* a, const Function& fn) {
  return a->Kind == AddrLocal && a->Value >= 0 && a->Value < fn.MaxRegIndex;
}
bool constant(const Address* a) { return a->Kind == AddrConstant && a->Value >= 0; }
Op op(OpKind k, int32_t a, int32_t b, int32_t c) {
  Op o;
  o.kind = k;
  o.a = a;
  o.b = b;
  o.c = c;
  return o;
}

// The register-register or register-constant form of a binary instruction.
Op binary(const Function& fn, const Instruction& in, OpKind rr, OpKind rk) {
  if (!local(in.A, fn) || !local(in.B, fn)) return {};
  if (local(in.C, fn)) return op(rr, in.A->Value, in.B->Value, in.C->Value);
  if (constant(in.C)) return op(rk, in.A->Value, in.B->Value, in.C->Value);
  return {};
}

// The arena that owns a function's operations, freed with the function.
struct Arena {
  std::pmr::monotonic_buffer_resource res;
};

}  // namespace

namespace {

Op decode(const Function& fn, const Instruction& in) {
  switch (in.Opcode) {
    case Opcode::op_loadConstant:
      if (local(in.A, fn) && constant(in.B)) return op(OpKind::LoadConstant, in.A->Value, in.B->Value, 0);
      return {};
    case Opcode::op_move:
      if (local(in.A, fn) && local(in.B, fn)) return op(OpKind::MoveRegister, in.A->Value, in.B->Value, 0);
      if (local(in.A, fn) && constant(in.B)) return op(OpKind::LoadConstant, in.A->Value, in.B->Value, 0);
      return {};
    case Opcode::op_add: return binary(fn, in, OpKind::AddRR, OpKind::AddRK);
    case Opcode::op_subtract: return binary(fn, in, OpKind::SubRR, OpKind::SubRK);
    case Opcode::op_multiply: return binary(fn, in, OpKind::MulRR, OpKind::MulRK);
    case Opcode::op_divide: return binary(fn, in, OpKind::DivRR, OpKind::DivRK);
    case Opcode::op_less: return binary(fn, in, OpKind::LessRR, OpKind::LessRK);
    case Opcode::op_lessOrEqual: return binary(fn, in, OpKind::LessEqRR, OpKind::LessEqRK);
    case Opcode::op_inc:
    case Opcode::op_dec:
      if (local(in.A, fn)) return op(in.Opcode == Opcode::op_inc ? OpKind::Inc : OpKind::Dec, in.A->Value, 0, 0);
      return {};
    case Opcode::op_testJump:
      if (local(in.A, fn) && (in.C->Value == 0 || in.C->Value == 1)) {
        return op(OpKind::TestJump, in.A->Value, in.B->Value, in.C->Value);
      }
      return {};
    case Opcode::op_getIndexOrKey:
      // Whether the key is a string is tested when it runs.
      if (local(in.A, fn) && local(in.B, fn) && constant(in.C)) {
        return op(OpKind::FieldGet, in.A->Value, in.B->Value, in.C->Value);
      }
      if (local(in.A, fn) && local(in.B, fn) && local(in.C, fn)) {
        return op(OpKind::IndexGet, in.A->Value, in.B->Value, in.C->Value);
      }
      return {};
    case Opcode::op_setIndexOrKey:
      if (local(in.A, fn) && constant(in.B)) {
        if (local(in.C, fn)) return op(OpKind::FieldSetR, in.A->Value, in.B->Value, in.C->Value);
        if (constant(in.C)) return op(OpKind::FieldSetK, in.A->Value, in.B->Value, in.C->Value);
      }
      if (local(in.A, fn) && local(in.B, fn)) {
        if (local(in.C, fn)) return op(OpKind::IndexSetR, in.A->Value, in.B->Value, in.C->Value);
        if (constant(in.C)) return op(OpKind::IndexSetK, in.A->Value, in.B->Value, in.C->Value);
      }
      return {};
    case Opcode::op_jump: return op(OpKind::Jump, in.A->Value, 0, 0);
    case Opcode::op_jumpBack: return op(OpKind::JumpBack, in.A->Value, 0, 0);
    default: return {};
  }
}

}  // namespace

Op BuildOp(const Function& fn, const Instruction& in) {
  Op o = decode(fn, in);
  o.slot = o.kind == OpKind::Generic ? static_cast<uint16_t>(kOpKinds + static_cast<uint8_t>(in.Opcode))
                                     : static_cast<uint16_t>(o.kind);
  return o;
}

const Op* Compiled(const Function& fn) {
  FunctionCode& c = fn.code;
  std::call_once(c.once, [&] {
    auto arena = std::make_shared<Arena>();
    size_t n = fn.Instructions.size();
    void* mem = arena->res.allocate(std::max<size_t>(n, 1) * sizeof(Op), alignof(Op));
    Op* ops = static_cast<Op*>(mem);
    for (size_t i = 0; i < n; i++) new (&ops[i]) Op(BuildOp(fn, fn.Instructions[i]));
    c.ops = ops;
    c.arena = std::move(arena);
    c.built.store(true, std::memory_order_release);
  });
  return static_cast<const Op*>(c.ops);
}

const Op* EnterSlow(const Function& fn, const Settings& s) {
  if (s.off) return nullptr;
  FunctionCode& c = fn.code;
  int32_t loops = c.loops.load(std::memory_order_relaxed);
  if (loops == 0) {
    loops = 1;
    for (const Instruction& in : fn.Instructions) {
      if (in.Opcode == Opcode::op_jumpBack) {
        loops = 2;
        break;
      }
    }
    c.loops.store(loops, std::memory_order_relaxed);
  }
  if (loops == 2) return Compiled(fn);
  if (c.entries.fetch_add(1, std::memory_order_relaxed) + 1 < s.threshold) return nullptr;
  return Compiled(fn);
}

}  // namespace vesk::fast
