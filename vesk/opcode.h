// The instruction set of compiled programs: 71 one-byte operation codes and
// the kinds of operand addresses, with the text forms listings use.
// Thread-safety: constants only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

#define VESK_OPCODES(X)                                                                                  \
  X(op_loadConstant) X(op_move) X(op_moveAndTest) X(op_add) X(op_subtract) X(op_multiply) X(op_divide)  \
  X(op_modulo) X(op_exponentiate) X(op_binaryOr) X(op_and) X(op_xor) X(op_leftShift) X(op_rightShift)    \
  X(op_inc) X(op_dec) X(op_not) X(op_bitwiseNot) X(op_setRegister) X(op_newClass)                        \
  X(op_newClassSingleArg) X(op_newArray) X(op_newMap) X(op_keys) X(op_values) X(op_length)               \
  X(op_getEnumValue) X(op_tryGetIndex) X(op_getIndexOrKey) X(op_getOptChain) X(op_setIndexOrKey)         \
  X(op_spread) X(op_jump) X(op_jumpBack) X(op_jumpIfEqual) X(op_jumpIfNotEqual) X(op_testJump)           \
  X(op_equal) X(op_notEqual) X(op_strictEqual) X(op_strictNotEqual) X(op_less) X(op_lessOrEqual)         \
  X(op_call) X(op_calOptChain) X(op_callSingleArg) X(op_calOptChainSingleArg) X(op_readNativeField)      \
  X(op_return) X(op_createClosure) X(op_throw) X(op_try) X(op_tryEnd) X(op_catchEnd) X(op_finallyEnd)    \
  X(op_tryExit) X(op_deleteField) X(op_typeof) X(op_mergeMap) X(op_arrayPush) X(op_mergeArray)           \
  X(op_allocCell) X(op_await) X(op_superGet) X(op_in) X(op_instanceof) X(op_loadClass) X(op_getMember)   \
  X(op_getMemberOptChain) X(op_defineGetter) X(op_defineSetter)

enum class Opcode : uint8_t {
#define VESK_X(name) name,
  VESK_OPCODES(VESK_X)
#undef VESK_X
};

inline constexpr int kOpcodeCount = 71;

// "op_add"; "Opcode(N)" above the last value.
std::string OpcodeString(Opcode op);

enum class AddressKind : uint8_t {
  AddrVoid = 0,
  AddrLocal = 1,
  AddrGlobal = 2,
  AddrConstant = 3,
  AddrClosure = 4,
  AddrEnum = 5,
  AddrFunc = 6,
  AddrNativeFunc = 7,
  AddrClass = 8,
  AddrData = 9,
  AddrUnresolved = 10,
  AddrCell = 11,
};
using enum AddressKind;

// "AddrLocal"; "AddressKind(N)" above the last value.
std::string AddressKindString(AddressKind k);

}  // namespace vesk
