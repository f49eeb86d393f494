// Registers, scopes, constants and name resolution.
#include <algorithm>

#include "vesk/compiler_impl.h"
#include "vesk/native.h"
#include "vesk/suggest.h"
#include "vesk/text/numfmt.h"

namespace vesk {

namespace {

bool visibleAt(const Register& r, int64_t n) { return r.StartPC <= n && (!r.Closed || r.EndPC >= n); }

int64_t count(const functionInfo* f) { return static_cast<int64_t>(f->function->Instructions.size()); }

// The newest register of f with this exact name visible now and passing
// accept, or null.
template <class Accept>
Register* newestVisible(functionInfo* f, const std::string& name, Accept accept) {
  auto it = f->byName.find(name);
  if (it == f->byName.end()) return nullptr;
  int64_t n = count(f);
  for (auto i = it->second.rbegin(); i != it->second.rend(); ++i) {
    Register* r = f->function->Registers[static_cast<size_t>(*i)].get();
    if (visibleAt(*r, n) && accept(*r)) return r;
  }
  return nullptr;
}

}  // namespace

std::string compiler::registerName(std::string_view name) const {
  if (name.find('.') == std::string_view::npos && !modulePrefix.empty()) {
    return modulePrefix + "." + std::string(name);
  }
  return std::string(name);
}

Address* compiler::newRegister(std::string_view name, bool exported, Address* k) {
  functionInfo* f = currentFunc;
  bool global = f == globalFunc;
  auto reg = std::make_unique<Register>();
  reg->Name = global ? registerName(name) : std::string(name);
  reg->Module = modulePrefix;
  reg->StartPC = count(f);
  reg->Exported = exported;
  reg->KAddress = k;
  reg->Index = f->registerTop++;
  if (reg->Index > INT32_MAX) throw CompileAbort{errorx::Errorf("program too large: too many %s", "registers")};
  f->function->MaxRegIndex = std::max(f->function->MaxRegIndex, f->registerTop);
  // Global code too: block-scoped variables that closures capture live in
  // cells of the global frame.
  if (k == nullptr && f->pendingDecl != nullptr &&
      f->capturedDecls.contains(declKey{f->pendingDecl, std::string(name)})) {
    reg->Captured = true;
    reg->CellSlot = f->cellTop++;
    f->function->NumCells = std::max(f->function->NumCells, f->cellTop);
  }
  Register* r = reg.get();
  f->byName[r->Name].push_back(r->Index);
  f->function->Registers.push_back(std::move(reg));
  if (k) return k;
  if (r->Captured) return addr(AddrCell, r->CellSlot, "cells");
  if (global) return addr(AddrGlobal, r->Index, "registers");
  return addr(AddrLocal, r->Index, "registers");
}

Address* compiler::newDeclRegister(std::string_view name, bool exported, const void* node) {
  const void* saved = currentFunc->pendingDecl;
  currentFunc->pendingDecl = node;
  Address* a = newRegister(name, exported, nullptr);
  currentFunc->pendingDecl = saved;
  return a;
}

Addr compiler::newConstant(ast::ConstantExpr* l) {
  std::string_view t = l->Value;
  switch (l->Kind) {
    case ast::Type::INT:
    case ast::Type::HEX: {
      auto v = text::ParseInt(t, 0, 64);
      if (!v) return std::unexpected(newError(l->Pos, "Invalid int value %s", t));
      return konst(Value::Int(*v));
    }
    case ast::Type::FLOAT: {
      auto v = text::ParseFloat(t, 64);
      if (!v) return std::unexpected(newError(l->Pos, "Invalid float value %s", t));
      return konst(Value::Float(*v));
    }
    case ast::Type::RUNE:
      return konst(Value::Rune(t.empty() ? 0 : static_cast<unsigned char>(t[0])));
    case ast::Type::STRING: return konst(Value::String(std::string(t)));
    case ast::Type::NULL_: return konst(Value::Null());
    case ast::Type::UNDEFINED: return konst(Value::Undefined());
    case ast::Type::TRUE_: return konst(Value::Bool(true));
    case ast::Type::FALSE_: return konst(Value::Bool(false));
    default: return std::unexpected(newError(l->Pos, "Invalid type %s", t));
  }
}

Addr compiler::compileConstantExpr(ast::ConstantExpr* l, Address* dst) {
  Address* k = VOK_TRY(newConstant(l));
  if (dst->Kind != AddrVoid) emit(Opcode::op_loadConstant, dst, k, voidAddr(), l->Pos);
  return k;
}

void compiler::closeScope() {
  functionInfo* f = currentFunc;
  if (f->scopes.empty()) compilerBug("closeScope without an open scope in %q", f->function->Name);
  int64_t s = f->scopes.back();
  f->scopes.pop_back();
  int64_t end = count(f) - 1;
  auto& regs = f->function->Registers;
  for (size_t i = static_cast<size_t>(s); i < regs.size(); i++) {
    if (!regs[i]->Closed) {
      regs[i]->EndPC = end;
      regs[i]->Closed = true;
    }
  }
}

bool compiler::isInScope(std::string_view name) {
  functionInfo* f = currentFunc;
  int64_t s = f->scopes.empty() ? 0 : f->scopes.back();
  auto it = f->byName.find(std::string(name));
  if (it == f->byName.end()) return false;
  int64_t n = count(f);
  for (auto i = it->second.rbegin(); i != it->second.rend() && *i >= s; ++i) {
    const Register& r = *f->function->Registers[static_cast<size_t>(*i)];
    if (!r.Closed || r.EndPC >= n) return true;
  }
  return false;
}

Address* compiler::markAsClosure(functionInfo* owner, Register* reg) {
  auto key = std::make_pair(owner->function, reg);
  auto [it, inserted] = closureIndex.try_emplace(key, static_cast<int64_t>(closures.size()));
  if (inserted) {
    // The global frame's list outlives the records, which each file-level
    // function starts anew.
    auto& cl = owner->function->Closures;
    if (owner != globalFunc || std::find(cl.begin(), cl.end(), reg) == cl.end()) cl.push_back(reg);
    closures.push_back(closureRecord{owner->function, reg, 0});
  }
  return addr(AddrClosure, it->second, "closures");
}

void compiler::indexTypes() {
  for (; enumsIndexed_ < program->Enums.size(); enumsIndexed_++) {
    enumByName_[program->Enums[enumsIndexed_].Name].push_back(static_cast<int64_t>(enumsIndexed_));
  }
  for (; classesIndexed_ < program->Classes.size(); classesIndexed_++) {
    classByName_[program->Classes[classesIndexed_].Name].push_back(static_cast<int64_t>(classesIndexed_));
  }
}

Addr compiler::findRegister(std::string_view name, functionInfo* f) {
  std::string n(name);
  if (f != globalFunc) {
    // 1. own function
    if (Register* r = newestVisible(f, n, [](const Register&) { return true; })) {
      if (r->KAddress) return r->KAddress;
      if (r->Captured) return addr(AddrCell, r->CellSlot, "cells");
      return addr(AddrLocal, r->Index, "registers");
    }
    // 2. enclosing functions, up to the global code
    for (functionInfo* p = f->parent; p != nullptr && p != globalFunc; p = p->parent) {
      if (Register* r = newestVisible(p, n, [](const Register&) { return true; })) {
        if (r->KAddress) return r->KAddress;
        return markAsClosure(p, r);
      }
    }
  }
  // 3. globals of the module
  std::string q = registerName(name);
  auto ownOrExported = [this](const Register& r) { return r.Module == modulePrefix || r.Exported; };
  if (Register* r = newestVisible(globalFunc, q, ownOrExported)) {
    if (r->KAddress) return r->KAddress;
    if (r->Captured) {
      if (f == globalFunc) return addr(AddrCell, r->CellSlot, "cells");
      return markAsClosure(globalFunc, r);
    }
    return addr(AddrGlobal, r->Index, "registers");
  }
  // 4, 5. enums, classes
  indexTypes();
  if (auto it = enumByName_.find(q); it != enumByName_.end()) {
    for (int64_t i : it->second) {
      const auto& e = program->Enums[static_cast<size_t>(i)];
      if (e.Module == modulePrefix || e.Exported) return addr(AddrEnum, i, "enums");
    }
  }
  if (auto it = classByName_.find(q); it != classByName_.end()) {
    for (int64_t i : it->second) {
      const auto& c = program->Classes[static_cast<size_t>(i)];
      if (c.Module == modulePrefix || c.Exported) return addr(AddrClass, i, "classes");
    }
  }
  // 6. functions
  if (auto it = functions.find(q); it != functions.end()) {
    functionInfo* fi = it->second;
    if (name.find('@') == std::string_view::npos && fi->module != modulePrefix && !fi->function->Exported) {
      return std::unexpected(errorx::Errorf("%s is not exported", name));
    }
    return addr(AddrFunc, fi->function->Index, "functions");
  }
  // 7. re-exports
  {
    Address* a = VOK_TRY(findReexport(n, 0));
    if (a->Kind != AddrVoid) return a;
  }
  // 8, 9. builtin functions and properties
  if (isBuiltinFunc(name)) return compileNativeFunction("", name, voidAddr(), ast::Position{});
  if (isBuiltinProperty(name)) return compileNativeField("", name, voidAddr(), ast::Position{});
  // 10. global declarations
  std::string g = name.find('.') != std::string_view::npos ? n : "--globalnamespace." + n;
  if (Register* r = newestVisible(globalFunc, g, [](const Register&) { return true; })) {
    if (r->KAddress) return r->KAddress;
    return addr(AddrGlobal, r->Index, "registers");
  }
  if (auto it = enumByName_.find(g); it != enumByName_.end() && !it->second.empty()) {
    return addr(AddrEnum, it->second.front(), "enums");
  }
  // 11. named imports of the current file
  if (imports) {
    for (auto* imp : *imports) {
      for (auto& item : imp->Items) {
        std::string_view local = item.Alias.empty() ? item.Name : item.Alias;
        if (local != name) continue;
        std::string abs(imp->AbsPath);
        if (!namespaceOf(abs, item.Name, 0).empty()) return voidAddr();
        std::string t = abs + "." + std::string(item.Name);
        Address* a = VOK_TRY(findRegister(t, globalFunc));
        if (a->Kind == AddrVoid) return getUnresolvedWithSelector(t, ast::Position{}, "");
        return a;
      }
    }
  }
  return voidAddr();
}

Addr compiler::findExported(const std::string& t, int depth) {
  Address* a = VOK_TRY(findRegister(t, globalFunc));
  if (a->Kind != AddrVoid) return a;
  return findReexport(t, depth + 1);
}

Addr compiler::findReexport(const std::string& t, int depth) {
  auto dot = t.rfind('.');
  if (dot == std::string::npos || dot == 0) return voidAddr();
  std::string m = t.substr(0, dot), n = t.substr(dot + 1);
  auto ex = exports.find(m);
  if (ex == exports.end() || ex->second->empty()) return voidAddr();
  if (depth > 64) return std::unexpected(errorx::Errorf("%s: the modules export it from each other in a circle", t));
  // Star exports can branch: remember each name within the outermost lookup,
  // so the walk stays linear and a name reaching itself is a circle.
  if (reexportScope_ == 0) reexportMemo_.clear();
  struct Scope {
    int& n;
    explicit Scope(int& c) : n(c) { n++; }
    ~Scope() { n--; }
  } scope(reexportScope_);
  auto [memo, fresh] = reexportMemo_.try_emplace(t, std::make_pair(1, voidAddr()));
  if (!fresh) {
    if (memo->second.first == 1) {
      return std::unexpected(errorx::Errorf("%s: the modules export it from each other in a circle", t));
    }
    return memo->second.second;
  }
  auto finish = [&](Address* a) -> Addr {
    reexportMemo_[t] = std::make_pair(2, a);
    return a;
  };
  for (auto* e : *ex->second) {
    std::string p = e->Import && !e->Import->AbsPath.empty() ? std::string(e->Import->AbsPath) : m;
    if (e->Star) {
      if (n == "default" || !e->As.empty()) continue;
      Address* a = VOK_TRY(findExported(p + "." + n, depth));
      if (a->Kind != AddrVoid) return finish(a);
      continue;
    }
    for (auto& item : e->Items) {
      std::string_view exported = item.Alias.empty() ? item.Name : item.Alias;
      if (exported != n) continue;
      Address* a = VOK_TRY(findExported(p + "." + std::string(item.Name), depth));
      if (a->Kind != AddrVoid) return finish(a);
      return std::unexpected(errorx::Errorf("%s exports %s, which %s does not", m, n, p));
    }
  }
  return finish(voidAddr());
}

std::string compiler::namespaceOf(const std::string& module, std::string_view name, int depth) {
  if (depth > 64) return "";
  if (depth == 0) namespaceSeen_.clear();
  // A module already searched for this name found nothing then.
  if (!namespaceSeen_.insert(module).second) return "";
  auto ex = exports.find(module);
  if (ex == exports.end()) return "";
  for (auto* e : *ex->second) {
    if (!e->Star || e->Import == nullptr) continue;
    if (e->As == name) return std::string(e->Import->AbsPath);
    if (e->As.empty()) {
      std::string r = namespaceOf(std::string(e->Import->AbsPath), name, depth + 1);
      if (!r.empty()) return r;
    }
  }
  return "";
}

std::string compiler::importedNamespace(std::string_view alias, std::string_view name) {
  if (!imports) return "";
  for (auto* imp : *imports) {
    if (!imp->Items.empty() || imp->Alias != alias || imp->AbsPath.empty()) continue;
    return namespaceOf(std::string(imp->AbsPath), name, 0);
  }
  return "";
}

Addr compiler::findModuleRegister(std::string_view alias, std::string_view member, const ast::Position& pos,
                                  bool* itemItself) {
  if (itemItself) *itemItself = false;
  if (imports) {
    for (auto* imp : *imports) {
      for (auto& item : imp->Items) {
        std::string_view local = item.Alias.empty() ? item.Name : item.Alias;
        if (local != alias) continue;
        std::string abs(imp->AbsPath);
        std::string ns = namespaceOf(abs, item.Name, 0);
        if (!ns.empty()) {
          auto a = findExported(ns + "." + std::string(member), 0);
          if (!a) return std::unexpected(posError(a.error(), pos));
          if ((*a)->Kind != AddrVoid) return *a;
          return std::unexpected(newError(pos, "%s does not export %s", item.Name, member));
        }
        std::string t = abs + "." + std::string(item.Name);
        auto a = findRegister(t, globalFunc);
        if (!a) return std::unexpected(posError(a.error(), pos));
        if (itemItself) *itemItself = true;
        if ((*a)->Kind != AddrVoid) return *a;
        return getUnresolvedWithSelector(t, pos, "");
      }
    }
  }
  std::string p;
  if (imports) {
    for (auto* imp : *imports) {
      if (imp->Items.empty() && imp->Alias == alias) {
        p = std::string(imp->AbsPath);
        break;
      }
    }
  }
  if (p.empty()) return voidAddr();
  std::string t = p + "." + std::string(member);
  auto a = findRegister(t, globalFunc);
  if (!a) return std::unexpected(posError(a.error(), pos));
  if ((*a)->Kind != AddrVoid) return *a;
  Address* local = VOK_TRY(findRegister(alias, currentFunc));
  if (local->Kind == AddrVoid) return getUnresolvedWithSelector(t, pos, "");
  return voidAddr();
}

Address* compiler::getUnresolvedWithSelector(std::string_view name, const ast::Position& pos,
                                             std::string_view member) {
  auto key = std::make_pair(std::string(name), modulePrefix);
  int64_t value;
  if (auto it = unresolvedByName.find(key); it != unresolvedByName.end()) {
    value = it->second;
  } else {
    value = unresolvedIndex++;
  }
  Address* a = addr(AddrUnresolved, value, "unresolved names");
  unresolvedByName[key] = static_cast<int64_t>(unresolved.size());
  unresolved.push_back(
      unresolvedRecord{a, currentFunc, std::string(name), modulePrefix, pos, count(currentFunc), std::string(member)});
  return a;
}

Status compiler::fixUnresolved() {
  // The global frame's captured cells are all known now.
  shiftTopLevelClosures();
  std::string savedPrefix = modulePrefix;
  // Index loop: a lookup may add records (imports of missing members).
  for (size_t ri = 0; ri < unresolved.size(); ri++) {
    unresolvedRecord rec = unresolved[ri];
    Address* found = nullptr;
    if (rec.function->lambda) {
      for (functionInfo* f = rec.function; f != nullptr && f != globalFunc; f = f->parent) {
        auto it = f->byName.find(rec.name);
        if (it == f->byName.end() || it->second.empty()) continue;
        Register* r = f->function->Registers[static_cast<size_t>(it->second.front())].get();
        if (f != rec.function) {
          return std::unexpected(newError(
              rec.pos, "'%s' is used in a closure before it is declared: declare it before the closure", rec.name));
        }
        if (r->StartPC <= rec.pc && (r->EndPC == 0 || r->EndPC >= rec.pc)) {
          found = addr(AddrLocal, r->Index, "registers");
        }
      }
    }
    if (found == nullptr) {
      modulePrefix = rec.module;
      auto a = findRegister(rec.name, globalFunc);
      if (!a) return std::unexpected(posError(a.error(), rec.pos));
      found = *a;
      if (found->Kind == AddrVoid && !rec.module.empty()) {
        auto b = findRegister(rec.module + "." + rec.name, globalFunc);
        if (!b) return std::unexpected(posError(b.error(), rec.pos));
        found = *b;
      }
    }
    bool undeclared = found->Kind == AddrVoid || found->Kind == AddrUnresolved;
    if (!undeclared && found->Kind == AddrGlobal && rec.function == globalFunc) {
      const Register& r = *globalFunc->function->Registers[static_cast<size_t>(found->Value)];
      undeclared = r.Module == rec.module && r.StartPC >= rec.pc;
    }
    if (undeclared) {
      if (!rec.selectorProp.empty()) {
        return std::unexpected(
            Error(std::make_shared<CompilerError>(generateNativeFunctionSuggestions(rec.name, rec.selectorProp), rec.pos)));
      }
      return std::unexpected(newError(rec.pos, "Undeclared identifier: %s", rec.name));
    }
    rec.address->Kind = found->Kind;
    rec.address->Value = found->Value;
  }
  modulePrefix = savedPrefix;
  unresolved.clear();
  unresolvedByName.clear();
  return {};
}

}  // namespace vesk
