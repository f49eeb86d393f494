// The script objects of the introspection libraries that other tables hand
// around: "runtime.Program" (one compiled program, shared by every VM that
// runs it), the implementation type names that "%T" prints, and the stream
// adaptors that let the program-file reader and writer use script streams.
//
// Thread-safety: a ProgramObj only points at its program; the program's own
// rules apply (attribute and lookup methods take its lock).
#pragma once

#include <memory>
#include <string>

#include "vesk/lib/stream.h"
#include "vesk/program.h"
#include "vesk/vm/hooks.h"

namespace vesk::lib {

class ProgramObj final : public HostObject {
 public:
  explicit ProgramObj(std::shared_ptr<Program> p) : Prog(std::move(p)) {}
  std::string TypeName() const override { return "runtime.Program"; }
  uint32_t protocols() const override { return kCallable | kFieldGetter; }
  Value GetMethod(std::string_view name) override;
  Result<Value> GetField(std::string_view name, vm::VM& vm) override;

  const std::shared_ptr<Program> Prog;

 private:
  Value programMethod(std::string_view name);
};

// "runtime.FunctionInfo": one function of a program and the program.
class FunctionInfoObj final : public HostObject {
 public:
  FunctionInfoObj(std::shared_ptr<Program> p, std::shared_ptr<vesk::Function> fn)
      : Prog(std::move(p)), Fn(std::move(fn)) {}
  std::string TypeName() const override { return "runtime.FunctionInfo"; }
  uint32_t protocols() const override { return kCallable | kFieldGetter; }
  Value GetMethod(std::string_view name) override;
  Result<Value> GetField(std::string_view name, vm::VM& vm) override;

  const std::shared_ptr<Program> Prog;
  const std::shared_ptr<vesk::Function> Fn;
};

// An object value over a new FunctionInfoObj for function i of p.
Value NewFunctionInfoValue(std::shared_ptr<Program> p, int64_t i);

// The first function whose name is name or ends with "/" and name: the
// program order decides, not the kind of match. -1 when none.
int64_t FindFunction(const Program& p, std::string_view name);

// An object value over a new ProgramObj.
Value NewProgramValue(std::shared_ptr<Program> p);
// The program a value holds, or null when it holds no ProgramObj.
std::shared_ptr<Program> ProgramOf(const Value& v);

// What "%T" prints for a value: the implementation type name of the host
// object it wraps ("lib.program"), "<nil>" when it wraps none.
std::string HostTypeName(const Value& v);

// vm::Writer over a script writer; nothing is owned.
class WriterAdapter final : public vm::Writer {
 public:
  explicit WriterAdapter(HostWriter& w) : w_(w) {}
  Result<void> Write(std::string_view data) override;

 private:
  HostWriter& w_;
};

// vm::Reader over a script reader: its end of data reads as 0 bytes.
class ReaderAdapter final : public vm::Reader {
 public:
  explicit ReaderAdapter(HostReader& r) : r_(r) {}
  Result<size_t> Read(std::span<char> buf) override;

 private:
  HostReader& r_;
};

}  // namespace vesk::lib
