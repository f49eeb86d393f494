// Interactive evaluation over a live VM, and the shell's print text.
#include "vesk/vm/interactive.h"

#include <algorithm>

#include "vesk/compiler.h"
#include "vesk/parser/parser.h"
#include "vesk/vm/debug.h"
#include "vesk/vm/json.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

std::pair<bool, Error> EvalInteractive(VM& vm, std::string_view source) {
  // An expression line prints its value. The newline keeps a trailing line
  // comment from swallowing the closing parenthesis.
  std::string wrapped = "print(" + std::string(source) + "\n)";
  std::string_view chosen = parser::ParseExpr(wrapped) ? std::string_view(wrapped) : source;

  std::shared_ptr<Program> old = vm.program_;
  auto next = appendCompile(*old, chosen);
  if (!next) return {false, next.error()};
  std::shared_ptr<Program> p = std::move(*next);
  auto record = std::make_shared<InteractiveProgram>();
  if (old->interactive) {
    record->root = old->interactive->root;
    record->revision = old->interactive->revision + 1;
  } else {
    record->root = old.get();
    record->revision = 1;
  }
  p->interactive = std::move(record);

  // The new code starts where the old global code's final instruction was.
  const Function& oldGlobal = *old->Functions[0];
  int64_t resume = vm.initialized_ ? std::max<int64_t>(static_cast<int64_t>(oldGlobal.Instructions.size()) - 1, 0) : 0;

  vm.program_ = p;
  // Per-program lookups the VM caches are rebuilt for the new revision.
  vm.classInfos_.clear();

  // The global frame only grows: old registers keep their values.
  const Function& g = *p->Functions[0];
  Frame& f = *vm.callStack_[0];
  if (static_cast<int64_t>(vm.globals_->size()) < g.MaxRegIndex) vm.globals_->resize(static_cast<size_t>(g.MaxRegIndex));
  f.maxRegIndex = std::max(f.maxRegIndex, g.MaxRegIndex);
  // New lines may capture global variables in cells too.
  if (static_cast<int64_t>(f.cells.size()) < g.NumCells) f.cells.resize(static_cast<size_t>(g.NumCells));

  vm.fp_ = 0;
  vm.cur_ = &f;
  vm.abandonAbove();
  f.pc = resume;
  f.funcIndex = 0;
  f.exit = true;
  vm.error_ = {};
  vm.tryCatchs_.clear();
  vm.pendingFp_ = vm.pendingPc_ = -1;
  Debugger* dbg = CurrentDebugger();
  if (dbg) dbg->enter(vm);
  vm.run();
  if (dbg) dbg->exit(vm);
  if (vm.error_ && !vm.error_.SameAs(EndOfInput())) vm.onError(1);
  vm.tryCatchs_.clear();
  vm.pendingRet_ = Value();
  vm.pendingFp_ = vm.pendingPc_ = -1;
  Error e = std::move(vm.error_);
  vm.error_ = {};
  vm.fp_ = 0;
  vm.cur_ = &f;
  vm.abandonAbove();
  vm.retValue_ = Value();
  if (e.SameAs(EndOfInput())) e = {};
  if (!e) vm.initialized_ = true;
  bool failed = static_cast<bool>(e);
  return {failed, std::move(e)};
}

std::string PrintText(std::span<const Value> args, VM* vm) {
  std::string out;
  for (const Value& v : args) {
    switch (v.type()) {
      case Type::Null:
      case Type::Undefined: continue;
      case Type::Int:
      case Type::Float:
      case Type::Bool:
      case Type::String: out += v.String(); break;
      default: {
        auto j = vm ? JSONOf(v, *vm) : JSON(v);
        out += j ? IndentJSON(*j) : v.String();
        break;
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace vesk::vm
