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
// Thread-safety: built by one thread. Once handed over, Clone, Copy, the
// attribute accessors, RequestedPermissions and the function lookup take the
// program's own lock; frozen and globalsShared are atomic; everything else is
// read-only. addConstant, Strip, PrefixFiles, FileIndex and ToTraceLine take
// no lock: they run before the program is shared, or on an own copy.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
  bool Equal(const Address& o) const { return Kind == o.Kind && Value == o.Value; }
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
  // The same text; the flag changes nothing.
  std::string Format(bool) const { return String(); }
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

  // A copy of every field; KAddress is the same address object.
  std::unique_ptr<Register> Copy() const;
  // Same name and live range; index, module and flags are not compared.
  bool Equals(const Register& o) const { return Name == o.Name && StartPC == o.StartPC && EndPC == o.EndPC; }
};

// One line of a script stack trace.
struct TraceLine {
  std::string Function;
  std::string File;
  int64_t Line = 0;

  // "file:line" when the file is known (and not "."), else the function's
  // name when there is no line, else "line N".
  std::string String() const;
  // Same file (byte for byte) and line; the function is ignored.
  bool SameLine(const TraceLine& o) const { return File == o.File && Line == o.Line; }
  // Same line, and the files made absolute against the working folder and
  // cleaned compare equal (the raw texts when either cannot be made absolute).
  bool SameLineAbs(const TraceLine& o) const;
  // A trace line compares with its text form.
  bool operator==(std::string_view text) const { return String() == text; }
  bool operator==(const TraceLine&) const = default;
};

enum class FunctionKind : uint8_t { Normal = 0, Main = 1, Global = 2 };

// The machine's per-function execution cache; empty until it runs.
// A function's tier state (vesk/fast), shared by every VM that runs the
// program. Made cold with its function, so a function that is copied or
// read from a file starts cold. Prepared once under `once`; `built` is set
// last (release) and read first (acquire). The arena owns the prepared
// operations and is freed with the function.
struct FunctionCode {
  std::once_flag once;
  std::atomic<bool> built{false};
  std::atomic<int32_t> entries{0};  // counted while not prepared
  std::atomic<int32_t> loops{0};    // 0 unknown, 1 no backward jump, 2 one at least
  const void* ops = nullptr;        // one operation per instruction, once built
  const void* fast = nullptr;       // the fast function, when one was built
  std::shared_ptr<void> arena;
};

// A set of storage identities that a program owns (vesk/vm/memwalk.h).
struct OwnedSet;

struct Function {
  std::string Name;
  std::string Module;
  std::vector<std::string> Attributes;
  std::vector<Position> Positions;
  std::vector<Instruction> Instructions;
  std::vector<Register*> Closures;
  std::vector<std::unique_ptr<Register>> Registers;
  // Closure registers a loaded program could not match to one of Registers
  // (a compiled program leaves this empty).
  std::vector<std::unique_ptr<Register>> LoadedClosures;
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
  mutable FunctionCode code;

  // The capabilities asked for by the first "permissions " attribute; empty
  // when there is none. Derived once and published to concurrent readers.
  std::vector<std::string> RequestedPermissions() const;
  // The export aliases of the "Export " attributes, in attribute order.
  std::vector<std::string> ExportAliases() const;

  // A deep copy with a fresh tier state. Instruction addresses are made in
  // into (the void address stays shared); closure registers that are
  // registers of this function point at their copies.
  std::unique_ptr<Function> Copy(class Program& into) const;

  // The derived permissions; absent until first derived.
  mutable std::atomic<std::shared_ptr<const std::vector<std::string>>> requested;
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

  // A copy without the lookups (the copy builds its own).
  vesk::Class Copy() const;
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

  // The first value of that name and its position; none gives -1.
  std::pair<const EnumValue*, int64_t> ValueByName(std::string_view name) const;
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

// The interactive record of a program made by interactive evaluation: the
// program the session began with and this line's revision (1 for the first
// evaluated line). The chain of copies keeps root alive.
struct InteractiveProgram {
  const Program* root = nullptr;
  uint64_t revision = 0;
};

// The program test of calls: a callable that records program owner may run
// on a VM whose program is current: the same program, or a later revision
// of the same interactive session.
bool SameProgram(const Program* owner, const Program* current);

// name -> function for Program::Function (functions that are not class
// members, by name and by export alias). Looked up by string_view without
// making a key.
struct FuncNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using FuncMap = std::unordered_map<std::string, Function*, FuncNameHash, std::equal_to<>>;

class Program : public std::enable_shared_from_this<Program> {
 public:
  Program() = default;
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The program is lockable; the operations below that say so take it.
  void Lock() { mu_.lock(); }
  bool TryLock() { return mu_.try_lock(); }
  void Unlock() { mu_.unlock(); }

  // The per-VM copy of a cached program: shares the compiled code
  // (functions, classes, enums, constants, resources, function map), has its
  // own attributes, files and requested permissions. When this program is
  // owned by a shared_ptr the clone keeps it alive; otherwise the caller
  // must keep it alive as long as the clone.
  std::shared_ptr<Program> Clone();
  // A deep copy to append code to: own functions, classes and constant
  // list (the constants' contents shared), same frozen state. Kept alive
  // like Clone's source.
  std::shared_ptr<Program> Copy();

  // The rest of the first attribute that begins with name and a blank, or
  // the empty text.
  std::string Attribute(std::string_view name);
  // Replaces the first attribute that begins with key by key+value, or
  // appends it. The key is used as given (callers pass "name ").
  void SetAttribute(std::string_view key, std::string_view value);
  // The capabilities asked for by the first "permissions " attribute.
  std::vector<std::string> RequestedPermissions();
  // The function of that name or export alias (class members never).
  std::pair<vesk::Function*, bool> Function(std::string_view name);

  // A new address owned by this program.
  Address* NewAddress(AddressKind kind, int32_t value);
  // Copies owned by this program: the shared void address stays itself,
  // any other address becomes a new one with the same kind and value.
  Address* CopyAddress(const Address* a);
  Instruction CopyInstruction(const Instruction& in);

  // The constant's pool entry (deduplicated), as a new AddrConstant address.
  // Indexes past the 32-bit range are the caller's to refuse (see
  // ConstantIndexFits).
  Address* addConstant(Value v);
  int64_t constantIndex(const Value& v);

  // Index of the first entry of Files equal to name, or -1.
  int64_t FileIndex(std::string_view name) const;
  // Every relative, non-empty file name becomes dir joined with it.
  void PrefixFiles(std::string_view dir);
  // Drops positions, file names and the names of functions and of
  // registers that are not exported (methods of built-in types keep theirs;
  // "main" stays).
  void Strip();
  // The trace line of instruction pc of fn: the nearest earlier position
  // with a line.
  TraceLine ToTraceLine(const vesk::Function& fn, int64_t pc) const;
  void FreezeGlobals() { frozen.store(true); }

  // Checks the "Export " aliases of the functions that are not class members.
  Result<void> validateExportAliases() const;

  std::mutex mu_;  // the program's own lock (Lock/TryLock/Unlock)
  // Absent for an ordinary program.
  std::shared_ptr<const InteractiveProgram> interactive;
  std::map<std::string, std::string> Resources;
  // Built on first use by Function; never rebuilt (interactive evaluation
  // clears it).
  std::shared_ptr<const FuncMap> funcMap;
  std::vector<std::string> Attributes;
  std::vector<EnumList> Enums;
  std::vector<vesk::Class> Classes;
  std::vector<std::string> Files;
  // The derived requested permissions; absent until derived.
  std::optional<std::vector<std::string>> requested;
  std::vector<std::shared_ptr<vesk::Function>> Functions;
  std::vector<Value> Constants;
  std::string Name;
  std::string BasePath;
  int64_t kSize = 0;
  std::atomic<bool> frozen{false};
  std::atomic<bool> globalsShared{false};
  // Storage the memory walker never counts against a run (vesk/vm/memwalk.h
  // fills and reads these): the constants' identities, collected once on
  // first ask, and those of the frozen global graph, published whole by
  // FreezeGlobalGraph so that walks on other threads see all or nothing.
  std::once_flag constantsOnce;
  std::shared_ptr<const OwnedSet> constantsOwned;
  std::atomic<std::shared_ptr<const OwnedSet>> frozenOwned;
  // What FreezeGlobalGraph pinned (readers of frozen globals take no
  // counts), owned by the machine's record behind this handle: released
  // first when the program goes, while the constants still live.
  std::shared_ptr<void> frozenPinned;

 private:
  std::unique_ptr<std::unordered_map<ConstantKey, int64_t, ConstantKeyHash>> constantMap_;
  std::deque<Address> addresses_;  // stable identity: never moved or erased
  // Clones and copies: the program whose pinned constants (the first
  // inheritedConstants_ entries) and addresses they use.
  std::shared_ptr<Program> origin_;
  size_t inheritedConstants_ = 0;
};

}  // namespace vesk
