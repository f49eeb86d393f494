// The compiler driver: entry points, module and file order, function
// declarations and bodies, block scopes and hoisting.
#include <algorithm>

#include "vesk/compiler_impl.h"
#include "vesk/native.h"
#include "vesk/parser/parser.h"
#include "vesk/task/thread.h"
#include "vesk/text/numfmt.h"

namespace vesk {

std::vector<ast::VarDeclStmt*> allDecls(const ast::List<ast::Node*>& stmts) {
  std::vector<ast::VarDeclStmt*> out;
  for (auto* s : stmts) {
    auto decls = ast::Decls(s);
    out.insert(out.end(), decls.begin(), decls.end());
  }
  return out;
}

bool branch::isValidTarget(std::string_view label) const {
  if (outOfScope || stmt == nullptr) return false;
  if (label.empty()) return true;
  std::string_view own;
  if (auto* w = ast::As<ast::WhileStmt>(stmt)) own = w->Label();
  if (auto* f = ast::As<ast::ForStmt>(stmt)) own = f->Label();
  if (auto* s = ast::As<ast::SwitchStmt>(stmt)) own = s->Label();
  return !own.empty() && own == label;
}

Status guardCompile(const std::function<Status()>& fn) {
  Status result;
  auto ran = task::RunOnBigStack([&] {
    try {
      result = fn();
    } catch (const CompilerBug& bug) {
      result = std::unexpected(errorx::New(bug.what()));
    } catch (const CompileAbort& abort) {
      result = std::unexpected(abort.err);
    }
  });
  if (!ran) return std::unexpected(errorx::Wrap(ran.error(), "start compiler thread"));
  return result;
}

compiler::compiler() : program(std::make_unique<Program>()) {
  builtinFuncs = BuiltinFuncs();
  builtinProperties = BuiltinProperties();
  auto g = addFunction(FunctionKind::Global, registerName("@global"), false, false, ast::Position{});
  if (!g) compilerBug("NewCompiler: %v", g.error());
  (*g)->function->IsGlobal = true;
  (*g)->function->Parent = -1;
  globalFunc = *g;
}

std::unique_ptr<compiler> NewCompiler() { return std::make_unique<compiler>(); }

void compiler::adoptProgram(std::unique_ptr<Program> p) {
  program = std::move(p);
  infos.clear();
  functions.clear();
  closures.clear();
  closureIndex.clear();
  enumByName_.clear();
  classByName_.clear();
  enumsIndexed_ = classesIndexed_ = 0;
  if (!ownArena) ownArena = std::make_unique<ast::Arena>();
  arena = ownArena.get();
  std::vector<functionInfo*> byIndex;
  for (auto& fn : program->Functions) {
    auto info = std::make_unique<functionInfo>();
    info->function = fn.get();
    info->bld = NewBuilder(fn.get(), program.get());
    info->module = fn->Module;
    info->registerTop = fn->MaxRegIndex;
    info->cellTop = fn->NumCells;
    info->lambda = fn->Lambda;
    if (fn->Parent >= 0 && static_cast<size_t>(fn->Parent) < byIndex.size()) {
      info->parent = byIndex[static_cast<size_t>(fn->Parent)];
    }
    for (auto& r : fn->Registers) info->byName[r->Name].push_back(r->Index);
    byIndex.push_back(info.get());
    functions[fn->Name] = info.get();
    infos.push_back(std::move(info));
  }
  if (byIndex.empty()) compilerBug("adoptProgram: program has no global function");
  globalFunc = currentFunc = byIndex[0];
  // Closures of the global code count the global cells known so far; more
  // captures by the new statements shift them (fixUnresolved).
  auto globalCells = static_cast<int64_t>(globalFunc->function->Closures.size());
  for (auto& fn : program->Functions) {
    if (fn->Lambda && fn->Parent == 0) topLambdaOffsets_.emplace_back(fn->Index, globalCells);
  }
  modulePrefix.clear();
}

bool compiler::isBuiltinFunc(std::string_view n) const {
  return std::find(builtinFuncs.begin(), builtinFuncs.end(), n) != builtinFuncs.end();
}
bool compiler::isBuiltinProperty(std::string_view n) const {
  return std::find(builtinProperties.begin(), builtinProperties.end(), n) != builtinProperties.end();
}

Address* compiler::addr(AddressKind k, int64_t v, const char* what) {
  if (v > INT32_MAX || v < INT32_MIN) {
    throw CompileAbort{errorx::Errorf("program too large: too many %s", what)};
  }
  return program->NewAddress(k, static_cast<int32_t>(v));
}

Address* compiler::konst(Value v) {
  int64_t i = program->constantIndex(v);
  return addr(AddrConstant, i, "constants");
}

int64_t compiler::emit(Opcode op, Address* a, Address* b, Address* c, const ast::Position& pos) {
  currentFunc->bld.Emit(op, a, b, c, pos);
  return pc() - 1;
}

void compiler::addAttributes(const ast::List<std::string_view>& attrs) {
  for (auto a : attrs) {
    if (std::find(program->Attributes.begin(), program->Attributes.end(), a) == program->Attributes.end()) {
      program->Attributes.emplace_back(a);
    }
  }
}

Result<std::unique_ptr<Program>> compiler::Compile(ast::Program& parsed) {
  arena = parsed.arena.get();
  ast::File* entry = parsed.File;
  if (entry == nullptr) compilerBug("Compile: parsed program has no entry file");
  std::set<std::string> compiled;
  modulePrefix = "--globalnamespace";
  VOK_CHECK(compileGlobalStmts(entry->Global));
  modules_ = &parsed.Modules;
  for (auto* imp : entry->Imports) {
    if (!imp->AbsPath.empty()) VOK_CHECK(compileModule(std::string(imp->AbsPath), compiled));
  }
  for (const auto& [key, file] : parsed.Modules) VOK_CHECK(compileModule(key, compiled));
  modulePrefix = "";
  program->BasePath = parsed.BasePath;
  VOK_CHECK(compileFile(entry));
  VOK_CHECK(fixUnresolved());
  VOK_CHECK(program->validateExportAliases());
  emit(Opcode::op_return, voidAddr(), voidAddr(), voidAddr(), ast::Position{});
  return std::move(program);
}

Status compiler::compileModule(const std::string& key, std::set<std::string>& compiled) {
  if (compiled.contains(key)) return {};
  // Depth-first over imports with an explicit stack: import chains can be
  // long. Each module is compiled after the modules it imports, once.
  struct Frame {
    std::string key;
    ast::File* file;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](const std::string& k) {
    compiled.insert(k);
    auto it = modules_ ? modules_->find(k) : decltype(modules_->find(k))();
    if (!modules_ || it == modules_->end()) {
      compilerBug("module %q listed as compiled but not present in modules map", k);
    }
    stack.push_back(Frame{k, it->second});
  };
  enter(key);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.file->Imports.size()) {
      auto* imp = top.file->Imports[top.next++];
      std::string abs(imp->AbsPath);
      if (!abs.empty() && !compiled.contains(abs)) enter(abs);
      continue;
    }
    modulePrefix = top.key;
    ast::File* f = top.file;
    stack.pop_back();
    VOK_CHECK(compileFile(f));
  }
  return {};
}

Status compiler::compileFile(ast::File* f) {
  imports = &f->Imports;
  if (!f->Exports.empty()) exports[modulePrefix] = &f->Exports;
  addAttributes(f->Attributes);
  VOK_CHECK(compileGlobalStmts(f->Stms));
  setTargetOffsets();
  return {};
}

Status compiler::compileGlobalStmts(const ast::List<ast::Node*>& list) {
  // Block-scoped variables of the global code that closures capture become
  // cells of the global frame.
  if (currentFunc == globalFunc) analyzeGlobalCaptures(list);
  for (auto* s : list) {
    if (s->kind == ast::NodeKind::EnumDeclStmt) VOK_CHECK(compileStmt(s));
  }
  for (auto* s : list) {
    if (s->kind == ast::NodeKind::ClassDeclStmt) VOK_CHECK(compileStmt(s));
  }
  for (auto* s : list) {
    if (s->kind != ast::NodeKind::EnumDeclStmt && s->kind != ast::NodeKind::ClassDeclStmt) VOK_CHECK(compileStmt(s));
  }
  return {};
}

void compiler::pushFunctionScope() {
  branchFrames.push_back(std::move(branches));
  branches.clear();
}

void compiler::popFunctionScope() {
  if (branchFrames.empty()) compilerBug("popFunctionScope on empty branch frame stack");
  branches = std::move(branchFrames.back());
  branchFrames.pop_back();
}

Result<functionInfo*> compiler::compileFuncDecl(ast::FuncDeclStmt* d, bool member) {
  std::string name(d->Name);
  applyDefaults(d);
  auto kind = d->ReceiverType.empty() && name == "main" ? FunctionKind::Main : FunctionKind::Normal;
  if (!member) name = registerName(name);
  functionInfo* info = VOK_TRY(addFunction(kind, name, member, d->Lambda, d->Pos));
  info->receiverType = std::string(d->ReceiverType);
  Function* fn = info->function;
  fn->Arguments = d->Args ? static_cast<int64_t>(d->Args->List.size()) : 0;
  if (d->Args) {
    for (auto* a : d->Args->List) fn->OptionalArguments += a->Optional ? 1 : 0;
  }
  fn->WrapClass = currentClass;
  fn->Variadic = d->Variadic;
  fn->Async = d->Async;
  fn->Exported = d->Exported;
  for (auto a : d->Attributes) fn->Attributes.emplace_back(a);
  if (!info->lambda) {
    closures.clear();
    closureIndex.clear();
  }
  analyzeCaptures(d, info);
  pushFunctionScope();
  auto st = compileFuncBody(d, info);
  popFunctionScope();
  if (!st) return std::unexpected(st.error());
  return info;
}

Result<functionInfo*> compiler::addFunction(FunctionKind kind, const std::string& name, bool member, bool lambda,
                                            const ast::Position& pos) {
  if (!member && functions.contains(name)) return std::unexpected(newError(pos, "Redeclared function '%s'", name));
  auto fn = MakeFunction();
  fn->Kind = kind;
  fn->Name = name;
  fn->Module = modulePrefix;
  fn->Index = static_cast<int64_t>(program->Functions.size());
  fn->Parent = currentFunc ? currentFunc->function->Index : -1;
  fn->Lambda = lambda;
  fn->DeclLine = pos.Line;
  if (fn->Index > INT32_MAX) throw CompileAbort{errorx::Errorf("program too large: too many %s", "functions")};
  auto info = std::make_unique<functionInfo>();
  info->function = fn.get();
  info->bld = NewBuilder(fn.get(), program.get());
  info->pos = pos;
  info->module = modulePrefix;
  info->parent = currentFunc;
  info->lambda = lambda;
  program->Functions.push_back(std::move(fn));
  functionInfo* out = info.get();
  infos.push_back(std::move(info));
  currentFunc = out;
  if (!member) functions[name] = out;
  return out;
}

Status compiler::compileFuncBody(ast::FuncDeclStmt* d, functionInfo* info) {
  openScope();
  if (d->Args) {
    for (auto* a : d->Args->List) newDeclRegister(a->Name, false, a);
  }
  bool bindsThis = !info->receiverType.empty() || d->OwnThis;
  if (bindsThis) newDeclRegister("this", false, d);
  info->function->OwnThis = d->OwnThis;
  for (auto& r : info->function->Registers) {
    if (r->Captured) {
      emit(Opcode::op_allocCell, addr(AddrCell, r->CellSlot, "cells"), addr(AddrLocal, r->Index, "registers"),
           voidAddr(), d->Pos);
    }
  }
  if (d->Body) VOK_CHECK(compileBlockStmtScope(d->Body));
  emit(Opcode::op_return, voidAddr(), voidAddr(), voidAddr(), ast::Position{});
  closeScope();
  currentFunc = info->parent ? info->parent : globalFunc;
  if (info->parent == globalFunc) updateClosureIndexes(info);
  // Branch records belong to the function just finished.
  functionInfo* saved = currentFunc;
  currentFunc = info;
  setTargetOffsets();
  currentFunc = saved;
  return {};
}

Status compiler::compileBlockStmt(ast::BlockStmt* b) {
  openScope();
  auto st = compileBlockStmtScope(b);
  closeScope();
  return st;
}

Status compiler::compileBlockStmtScope(ast::BlockStmt* b) {
  VOK_CHECK(hoistForwardDecls(b));
  for (auto* s : b->List) VOK_CHECK(compileStmt(s));
  return {};
}

Status compiler::hoistForwardDecls(ast::BlockStmt* b) {
  if (currentFunc->forwardDecls.empty()) return {};
  for (auto* d : allDecls(b->List)) {
    std::string name(d->Name);
    if (!currentFunc->forwardDecls.contains(declKey{d, name})) continue;
    if (isInScope(name)) return std::unexpected(newError(d->Pos, "Redeclared identifier in the same block: '%s'", name));
    if (d->Const && d->Value && d->Value->kind == ast::NodeKind::ConstantExpr) {
      Address* k = VOK_TRY(newConstant(static_cast<ast::ConstantExpr*>(d->Value)));
      newRegister(name, d->Exported, k);
      currentFunc->hoisted[d] = k;
      continue;
    }
    Address* a = newDeclRegister(name, d->Exported, d);
    if (a->Kind == AddrCell) emit(Opcode::op_allocCell, a, voidAddr(), konst(Value::String(name)), d->Pos);
    currentFunc->hoisted[d] = a;
  }
  return {};
}

Result<std::unique_ptr<Program>> CompileParsed(ast::Program& parsed) {
  std::unique_ptr<Program> out;
  auto st = guardCompile([&]() -> Status {
    compiler c;
    out = VOK_TRY(c.Compile(parsed));
#ifndef NDEBUG
    VOK_CHECK(VerifyProgram(*out));
#endif
    return {};
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

Result<std::unique_ptr<Program>> Compile(vfs::FS& fs, std::string_view path) {
  auto parsed = parser::Parse(fs, path);
  if (!parsed) return std::unexpected(parsed.error());
  return CompileParsed(**parsed);
}

Result<std::unique_ptr<Program>> CompileStr(std::string_view source) {
  auto parsed = parser::ParseStr(source);
  if (!parsed) return std::unexpected(parsed.error());
  return CompileParsed(**parsed);
}

}  // namespace vesk
