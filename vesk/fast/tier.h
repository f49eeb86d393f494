// The tier system's entry for the interpreter loop: when a function is
// worth preparing, and its prepared per-instruction operations. A function
// with a backward jump is prepared on its first entry, any other on its
// 16th; VESK_TIER, read once, makes that "hot" (every function on its first
// entry) or "off" (none). Preparing happens once per function for every VM
// that runs the program; the loop then runs the operations, whose operands
// are decoded once, instead of decoding each instruction.
//
// Thread-safety: Enter and Compiled may be called from any number of tasks
// at once on one program; the state of a function is atomic and prepared
// under its once-guard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/program.h"

namespace vesk::fast {

// How functions tier up.
struct Settings {
  int32_t threshold = 16;  // counted entries that prepare a function without a loop
  bool off = false;        // never prepare
};
// The settings VESK_TIER asks for: exactly "hot" or exactly "off", any
// other value the defaults.
Settings SettingsFor(std::string_view value);
// The process's settings, read from VESK_TIER once, before the first run.
const Settings& ProcessSettings();

// What a prepared operation does; Generic runs the instruction itself.
enum class OpKind : uint8_t {
  Generic,
  LoadConstant,  // reg a = constant b
  MoveRegister,  // reg a = reg b
  AddRR,         // reg a = reg b + reg c, for ints and floats
  AddRK,         // reg a = reg b + constant c, for ints
  SubRR,
  SubRK,
  MulRR,
  MulRK,
  LessRR,
  LessRK,
  LessEqRR,
  LessEqRK,
  Inc,       // reg a += 1, for an int
  Dec,       // reg a -= 1, for an int
  TestJump,  // mode c (0 truthy, 1 not) of reg a, for a bool: pc += b
  Jump,      // pc += a
  JumpBack,  // pc -= a, go on there
  FieldGet,   // reg a = field constant c of the instance in reg b, through cache
  FieldSetR,  // field constant b of the instance in reg a = reg c, through cache
  FieldSetK,  // the same with constant c
  IndexGet,   // reg a = element reg c of the array in reg b
  IndexSetR,  // element reg b of the array in reg a = reg c
  IndexSetK,  // the same with constant c
  DivRR,      // reg a = reg b / reg c, for numbers and a divisor not 0
  DivRK,
};
inline constexpr int kOpKinds = 26;

// One instruction's operation: indexes taken from its operands once.
// Register indexes are below the function's MaxRegIndex. slot is where the
// loop's handler table has it: the kind, or for a generic operation
// kOpKinds + the opcode, so the loop dispatches once either way.
//
// A field read caches the class it last served and the field's slot in
// cache, (class index + 1) << 32 | slot, read and replaced atomically by
// every VM that runs the function (the last writer wins; a reader compares
// the class before it uses the slot).
// An operation is as large as an instruction, so the loop finds it at the
// instruction's byte offset.
struct alignas(8) Op {
  OpKind kind = OpKind::Generic;
  uint16_t slot = 0;
  int32_t a = 0, b = 0, c = 0;
  uint64_t cache = 0;
  uint64_t spare = 0;
};
static_assert(sizeof(Op) == sizeof(Instruction));
inline uint64_t FieldCache(int64_t classIndex, int32_t slot) {
  return (static_cast<uint64_t>(classIndex) + 1) << 32 | static_cast<uint32_t>(slot);
}
inline constexpr int kOpSlots = kOpKinds + 256;

// The decoded operation of one instruction of fn.
Op BuildOp(const Function& fn, const Instruction& in);

// Prepares fn now if it is not yet prepared (once for all callers) and
// answers its operations.
const Op* Compiled(const Function& fn);

// Called when a frame of fn starts at instruction 0: the operations when
// fn is prepared (preparing it now when it is due), else null.
const Op* EnterSlow(const Function& fn, const Settings& s);
inline const Op* Enter(const Function& fn) {
  const FunctionCode& c = fn.code;
  if (c.built.load(std::memory_order_acquire)) return static_cast<const Op*>(c.ops);
  return EnterSlow(fn, ProcessSettings());
}
// For a frame resumed elsewhere: the operations only when prepared.
inline const Op* Prepared(const Function& fn) {
  const FunctionCode& c = fn.code;
  return c.built.load(std::memory_order_acquire) ? static_cast<const Op*>(c.ops) : nullptr;
}

// Why fn may not run as a fast function, or empty when it may.
std::string FastRefusal(const Function& fn, const Program& p);
// The reason for an opcode a fast function may not contain.
std::string FastRefusedOpcode(Opcode op);
// Whether the fast tier has a native form of the instruction's shape.
bool FastNative(const Instruction& in, const Program& p);

// One function of the tier report.
struct TierFunction {
  std::string Name;
  std::string File;
  int64_t Line = 0;
  std::string State;  // "fast", "loop" or "cold"
  std::string Reason;
};
// How every function of p stands now (the global code and empty functions
// left out). Prepares nothing.
std::vector<TierFunction> Tier(const Program& p);

}  // namespace vesk::fast
