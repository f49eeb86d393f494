// The compiled program: functions of register instructions (function 0 is
// the global code of every file), classes, enums, the constant pool and the
// source files that instruction positions point into. The compiler fills it;
// the machine runs, copies, freezes and shares it.
//
// Addresses come from the program's own arena: they keep their identity for
// the program's life, several instructions may share one, and resolving a
// name rewrites one in place. The one void address is shared by every
// program and never changes.
//
// Thread-safety: built by one thread. Once handed over, the machine's lazily
// built lookups are guarded by mu_; everything else is read-only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/opcode.h"
#include "vesk/value.h"

namespace vesk {

// One operand: a kind and a 32-bit value whose meaning depends on the kind.
struct Address {
  AddressKind Kind = AddrVoid;
  int32_t Value = 0;

  // "--" for void, else the value and one letter ("3L", "0K", "7D").
  std::string String() const;
};

// The shared void address: every empty operand.
Address* VoidAddress();

// A new free-standing address (tests, machine-made operands). The compiler
// takes its addresses from Program::NewAddress instead.
std::unique_ptr<Address> NewAddress(AddressKind kind, int32_t value);

struct Instruction {
  Address* A = nullptr;
  Address* B = nullptr;
  Address* C = nullptr;
  vesk::Opcode Opcode = Opcode::op_return;

  // "Add                 1L     0L     2K": name without "op_", first letter
  // upper, left in 15 columns, then A, B and C right in 6 columns each.
  std::string String() const;
};

Instruction NewInstruction(Opcode op, Address* a, Address* b, Address* c);

// An instruction's source: an index into Program::Files and a line.
struct Position {
  int64_t File = 0;
  int64_t Line = 0;
};

struct Register {
  Address* KAddress = nullptr;  // the constant a name is bound to, or null
  std::string Module;
  std::string Name;
  int64_t Index = 0;
  int64_t StartPC = 0;
  int64_t EndPC = 0;
  int64_t CellSlot = 0;
  bool Exported = false;
  bool Captured = false;
  // Closed scopes may leave EndPC at 0; this tells them from open ones.
  bool Closed = false;
};

enum class FunctionKind : uint8_t { Normal = 0, Main = 1, Global = 2 };

// The machine's per-function execution cache; empty until it runs.
struct FunctionCode;

struct Function {
  std::string Name;
  std::string Module;
  std::vector<std::string> Attributes;
  std::vector<Position> Positions;
  std::vector<Instruction> Instructions;
  std::vector<Register*> Closures;
  std::vector<std::unique_ptr<Register>> Registers;
  std::vector<std::string> requested;
  int64_t Arguments = 0;
  int64_t OptionalArguments = 0;
  int64_t Index = 0;
  int64_t WrapClass = -1;
  int64_t MaxRegIndex = 0;
  int64_t NumCells = 0;
  int64_t Class = 0;
  int64_t Parent = 0;
  bool Lambda = false;
  bool IsGlobal = false;
  bool IsClass = false;
  bool OwnThis = false;
  bool Exported = false;
  bool Variadic = false;
  bool Async = false;
  FunctionKind Kind = FunctionKind::Normal;
  int64_t DeclLine = 0;
  std::shared_ptr<FunctionCode> code;
};

std::unique_ptr<Function> MakeFunction();

struct Field {
  std::string Name;
  bool Exported = false;
};

struct Class {
  std::string Name;
  std::string Module;
  std::vector<std::string> Attributes;
  std::vector<vesk::Field> Fields;
  std::vector<int64_t> Getters;
  std::vector<int64_t> Setters;
  std::vector<int64_t> Functions;
  bool Exported = false;
  int64_t Base = -1;
  std::string NativeBase;
  // The machine's lazily built lookups live behind this.
  std::shared_ptr<void> lookups;
};

struct EnumValue {
  std::string Name;
  int64_t KIndex = 0;
};

struct EnumList {
  std::string Name;
  std::string Module;
  std::vector<EnumValue> Values;
  bool Exported = false;
};

// Key of the constant pool's index: strings by text, the scalar kinds by
// (type, payload).
struct ConstantKey {
  Type t = Type::Null;
  int64_t n = 0;
  std::string str;
  bool operator==(const ConstantKey&) const = default;
};
struct ConstantKeyHash {
  size_t operator()(const ConstantKey& k) const;
};

class Program {
 public:
  Program() = default;
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // A new address owned by this program.
  Address* NewAddress(AddressKind kind, int32_t value);

  // The constant's pool entry (deduplicated), as a new AddrConstant address.
  // Indexes past the 32-bit range are the caller's to refuse (see
  // ConstantIndexFits).
  Address* addConstant(Value v);
  int64_t constantIndex(const Value& v);

  // Index of the first entry of Files equal to name, or -1.
  int64_t FileIndex(std::string_view name) const;

  // Checks the "Export " aliases of the functions that are not class members.
  Result<void> validateExportAliases() const;

  std::mutex mu_;  // machine: lazy lookups and attribute accessors
  std::shared_ptr<void> interactive;
  std::map<std::string, std::string> Resources;
  std::shared_ptr<void> funcMap;
  std::vector<std::string> Attributes;
  std::vector<EnumList> Enums;
  std::vector<vesk::Class> Classes;
  std::vector<std::string> Files;
  std::vector<std::string> requested;
  std::vector<std::unique_ptr<Function>> Functions;
  std::vector<Value> Constants;
  std::string Name;
  std::string BasePath;
  int64_t kSize = 0;
  bool frozen = false;
  bool globalsShared = false;
  bool constantsOnce = false;
  bool constantsOwned = false;
  bool frozenOwned = false;

 private:
  std::unique_ptr<std::unordered_map<ConstantKey, int64_t, ConstantKeyHash>> constantMap_;
  std::deque<Address> addresses_;  // stable identity: never moved or erased
};

}  // namespace vesk
