// Statements: declarations, destructuring, if, loops, switch, break and
// continue, try, throw, return and delete; pending jump patching.
#include "vesk/compiler_impl.h"

namespace vesk {

using K = ast::NodeKind;

namespace {

template <class V>
Status drop(Result<V> r) {
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

int64_t breakPCOf(ast::Node* n) {
  if (auto* w = ast::As<ast::WhileStmt>(n)) return w->BreakPC();
  if (auto* f = ast::As<ast::ForStmt>(n)) return f->BreakPC();
  if (auto* s = ast::As<ast::SwitchStmt>(n)) return s->BreakPC();
  return 0;
}

int64_t continuePCOf(ast::Node* n) {
  if (auto* w = ast::As<ast::WhileStmt>(n)) return w->ContinuePC();
  if (auto* f = ast::As<ast::ForStmt>(n)) return f->ContinuePC();
  return 0;
}

bool isContinueTarget(ast::Node* n) { return n->kind == K::WhileStmt || n->kind == K::ForStmt; }

}  // namespace

branch& compiler::openBranch(ast::Node* stmt) {
  branches.emplace_back();
  branches.back().stmt = stmt;
  return branches.back();
}

void compiler::closeBranch() {
  for (auto it = branches.rbegin(); it != branches.rend(); ++it) {
    if (!it->outOfScope) {
      it->outOfScope = true;
      return;
    }
  }
}

Status compiler::compileStmt(ast::Node* s) {
  switch (s->kind) {
    case K::ExprStmt: return drop(compileExpr(static_cast<ast::ExprStmt*>(s)->Expr, voidAddr()));
    case K::VoidStmt:
      return drop(compileExpr(static_cast<ast::VoidStmt*>(s)->VoidExpr->Expr, voidAddr()));
    case K::CallStmt:
      return drop(compileCallExpr(static_cast<ast::CallStmt*>(s)->CallExpr, voidAddr(), false));
    case K::AwaitStmt:
      return drop(compileAwaitExpr(static_cast<ast::AwaitStmt*>(s)->AwaitExpr, voidAddr()));
    case K::TailCallStmt: return compileTailCallStmt(static_cast<ast::TailCallStmt*>(s)->CallExpr);
    case K::AsignStmt: return compileAsignStmt(static_cast<ast::AsignStmt*>(s));
    case K::IncStmt: {
      auto* i = static_cast<ast::IncStmt*>(s);
      return compileIncStmt(i->Left, i->Operator);
    }
    case K::VarDeclStmt: return compileVarDeclStmt(static_cast<ast::VarDeclStmt*>(s));
    case K::DeclListStmt:
      for (auto* v : static_cast<ast::DeclListStmt*>(s)->List) VOK_CHECK(compileVarDeclStmt(v));
      return {};
    case K::ArrayDeclDestructuringedStmt: return compileDestructuring(s, true);
    case K::ObjDeclDestructuringedStmt: return compileDestructuring(s, false);
    case K::FuncDeclStmt: return drop(compileFuncDecl(static_cast<ast::FuncDeclStmt*>(s), false));
    case K::ClassDeclStmt: return compileClassDeclStmt(static_cast<ast::ClassDeclStmt*>(s));
    case K::EnumDeclStmt: return compileEnumDeclStmt(static_cast<ast::EnumDeclStmt*>(s));
    case K::BlockStmt: return compileBlockStmt(static_cast<ast::BlockStmt*>(s));
    case K::IfStmt: return compileIfStmt(static_cast<ast::IfStmt*>(s));
    case K::WhileStmt: return compileWhileStmt(static_cast<ast::WhileStmt*>(s));
    case K::ForStmt: return compileForStmt(static_cast<ast::ForStmt*>(s));
    case K::SwitchStmt: return compileSwitchStmt(static_cast<ast::SwitchStmt*>(s));
    case K::BreakStmt: return compileBreakContinue(s, true);
    case K::ContinueStmt: return compileBreakContinue(s, false);
    case K::TryStmt: return compileTryStmt(static_cast<ast::TryStmt*>(s));
    case K::ThrowStmt: {
      auto* t = static_cast<ast::ThrowStmt*>(s);
      Address* v = VOK_TRY(compileExpr(t->Value, voidAddr()));
      emit(Opcode::op_throw, v, voidAddr(), voidAddr(), t->Pos);
      return {};
    }
    case K::ReturnStmt: {
      auto* r = static_cast<ast::ReturnStmt*>(s);
      Address* v = voidAddr();
      if (r->Value) v = VOK_TRY(compileExpr(r->Value, voidAddr()));
      emit(Opcode::op_return, v, voidAddr(), voidAddr(), r->Pos);
      return {};
    }
    case K::DeleteStmt: {
      auto* d = static_cast<ast::DeleteStmt*>(s);
      return compileDelete(d->Expr, d->Pos);
    }
    default:
      return std::unexpected(newError(s->Position(), "stmt not implemented: %T", ast::NodeArg(s)));
  }
}

Status compiler::compileVarDeclStmt(ast::VarDeclStmt* s) {
  if (auto it = currentFunc->hoisted.find(s); it != currentFunc->hoisted.end()) {
    if (it->second->Kind != AddrConstant && s->Value) VOK_CHECK(compileExpr(s->Value, it->second));
    return {};
  }
  if (isInScope(s->Name)) {
    return std::unexpected(newError(s->Pos, "Redeclared identifier in the same block: '%s'", s->Name));
  }
  if (s->Const && s->Value && s->Value->kind == K::ConstantExpr) {
    Address* k = VOK_TRY(newConstant(static_cast<ast::ConstantExpr*>(s->Value)));
    newRegister(s->Name, s->Exported, k);
    return {};
  }
  Address* a = newDeclRegister(s->Name, s->Exported, s);
  if (a->Kind == AddrCell) emit(Opcode::op_allocCell, a, voidAddr(), voidAddr(), s->Pos);
  if (s->Value == nullptr) {
    emit(Opcode::op_loadConstant, a, konst(Value::Undefined()), voidAddr(), s->Pos);
    return {};
  }
  VOK_CHECK(compileExpr(s->Value, a));
  return {};
}

Status compiler::compileDestructuring(ast::Node* s, bool array) {
  ast::Node* value;
  const ast::List<std::string_view>* names;
  ast::Position pos;
  bool exported;
  if (array) {
    auto* d = static_cast<ast::ArrayDeclDestructuringedStmt*>(s);
    value = d->Value, names = &d->Names, pos = d->Pos, exported = d->Exported;
  } else {
    auto* d = static_cast<ast::ObjDeclDestructuringedStmt*>(s);
    value = d->Value, names = &d->Names, pos = d->Pos, exported = d->Exported;
  }
  for (auto n : *names) {
    if (!n.empty() && isInScope(n)) {
      return std::unexpected(newError(pos, "Redeclared identifier in the same block: '%s'", n));
    }
  }
  Address* v = temp();
  VOK_CHECK(compileExpr(value, v));
  for (size_t i = 0; i < names->size(); i++) {
    std::string_view n = (*names)[i];
    if (n.empty()) continue;  // a hole
    Address* a = newDeclRegister(n, exported, s);
    if (a->Kind == AddrCell) emit(Opcode::op_allocCell, a, voidAddr(), voidAddr(), pos);
    if (array) {
      emit(Opcode::op_tryGetIndex, a, v, konst(Value::Int(static_cast<int64_t>(i))), pos);
    } else {
      emit(Opcode::op_getIndexOrKey, a, v, konst(Value::String(std::string(n))), pos);
    }
  }
  return {};
}

Status compiler::compileIfStmt(ast::IfStmt* s) {
  if (s->IfBlocks.size() == 1 && s->Else == nullptr) {
    ast::IfBlock* b = s->IfBlocks[0];
    Address* v = VOK_TRY(compileExpr(b->Condition, voidAddr()));
    int64_t test = emit(Opcode::op_testJump, v, data(1), data(1), s->Pos);
    int64_t c = pc();
    VOK_CHECK(compileBlockStmt(b->Body));
    inst(test).B = data(pc() - c);
    return {};
  }
  std::vector<int64_t> exits;
  for (auto* b : s->IfBlocks) {
    Address* v = VOK_TRY(compileExpr(b->Condition, voidAddr()));
    emit(Opcode::op_testJump, v, data(1), voidAddr(), ast::Position{});
    int64_t j1 = emit(Opcode::op_jump, voidAddr(), voidAddr(), voidAddr(), ast::Position{});
    int64_t n = pc();
    VOK_CHECK(compileBlockStmt(b->Body));
    exits.push_back(emit(Opcode::op_jump, voidAddr(), voidAddr(), voidAddr(), ast::Position{}));
    inst(j1).A = data(pc() - n);
  }
  if (s->Else) VOK_CHECK(compileBlockStmt(s->Else));
  for (int64_t j : exits) inst(j).A = data(pc() - j - 1);
  return {};
}

Status compiler::compileWhileStmt(ast::WhileStmt* s) {
  openBranch(s);
  openScope();
  int64_t n = pc();
  s->SetContinuePC(n);
  Address* v = VOK_TRY(compileExpr(s->Expression, voidAddr()));
  int64_t t = emit(Opcode::op_testJump, v, voidAddr(), data(1), s->Pos);
  VOK_CHECK(compileBlockStmt(s->Body));
  emit(Opcode::op_jumpBack, data(pc() - n), voidAddr(), voidAddr(), ast::Position{});
  s->SetBreakPC(pc());
  inst(t).B = data(s->BreakPC() - t - 1);
  closeScope();
  closeBranch();
  return {};
}

Status compiler::compileForStmt(ast::ForStmt* s) {
  if (s->InExpression) return compileForInOfStmt(s, true);
  if (s->OfExpression) return compileForInOfStmt(s, false);
  if (!s->Declaration.empty() || s->Expression || s->Step) return compileForWithStepStmt(s);
  return compileForWithNoExpression(s);
}

Status compiler::compileForWithStepStmt(ast::ForStmt* s) {
  openBranch(s);
  openScope();
  for (auto* d : s->Declaration) VOK_CHECK(compileStmt(d));
  std::vector<Register*> renewed;
  for (auto* d : s->Declaration) {
    auto* v = ast::As<ast::VarDeclStmt>(d);
    if (!v || v->Name.empty()) continue;
    std::string name = currentFunc == globalFunc ? registerName(v->Name) : std::string(v->Name);
    auto it = currentFunc->byName.find(name);
    if (it == currentFunc->byName.end() || it->second.empty()) continue;
    Register* r = currentFunc->function->Registers[static_cast<size_t>(it->second.back())].get();
    if (r->Captured) renewed.push_back(r);
  }
  int64_t j = emit(Opcode::op_jump, voidAddr(), voidAddr(), voidAddr(), ast::Position{});
  int64_t n = pc();
  s->SetContinuePC(n);
  for (Register* r : renewed) {
    emit(Opcode::op_allocCell, addr(AddrCell, r->CellSlot, "cells"), addr(AddrCell, r->CellSlot, "cells"),
         voidAddr(), ast::Position{});
  }
  if (s->Step) VOK_CHECK(compileStmt(s->Step));
  inst(j).A = data(pc() - n);
  int64_t t = -1;
  if (s->Expression) {
    Address* v = VOK_TRY(compileExpr(s->Expression, voidAddr()));
    t = emit(Opcode::op_testJump, v, voidAddr(), data(1), ast::Position{});
  }
  VOK_CHECK(compileBlockStmt(s->Body));
  emit(Opcode::op_jumpBack, data(pc() - n), voidAddr(), voidAddr(), ast::Position{});
  s->SetBreakPC(pc());
  if (t >= 0) inst(t).B = data(s->BreakPC() - t - 1);
  closeScope();
  closeBranch();
  return {};
}

Status compiler::compileForWithNoExpression(ast::ForStmt* s) {
  openBranch(s);
  int64_t n = pc();
  s->SetContinuePC(n);
  VOK_CHECK(compileBlockStmt(s->Body));
  emit(Opcode::op_jumpBack, data(pc() - n), voidAddr(), voidAddr(), ast::Position{});
  s->SetBreakPC(pc());
  closeBranch();
  return {};
}

Status compiler::compileForInOfStmt(ast::ForStmt* s, bool in) {
  openBranch(s);
  openScope();
  if (s->Declaration.size() != 1) {
    return std::unexpected(newError(s->Pos, "Invalid range declaration. Only one variable is valid."));
  }
  auto* decl = ast::As<ast::VarDeclStmt>(s->Declaration[0]);
  if (!decl) return std::unexpected(newError(s->Pos, "Invalid range declaration"));
  Address* x = VOK_TRY(compileExpr(in ? s->InExpression : s->OfExpression, voidAddr()));
  Address* v = newDeclRegister(decl->Name, false, decl);
  Address* keys = temp();
  emit(in ? Opcode::op_keys : Opcode::op_values, keys, x, voidAddr(), decl->Pos);
  Address* len = temp();
  emit(Opcode::op_length, len, keys, voidAddr(), ast::Position{});
  Address* i = temp();
  emit(Opcode::op_loadConstant, i, konst(Value::Int(0)), voidAddr(), ast::Position{});
  Address* t = temp();
  emit(Opcode::op_jump, data(1), voidAddr(), voidAddr(), ast::Position{});
  int64_t n = pc();
  s->SetContinuePC(n);
  emit(Opcode::op_inc, i, voidAddr(), voidAddr(), ast::Position{});
  emit(Opcode::op_less, t, i, len, ast::Position{});
  int64_t test = emit(Opcode::op_testJump, t, voidAddr(), data(1), ast::Position{});
  if (v->Kind == AddrCell) emit(Opcode::op_allocCell, v, voidAddr(), voidAddr(), decl->Pos);
  emit(Opcode::op_getIndexOrKey, v, keys, i, ast::Position{});
  VOK_CHECK(compileBlockStmt(s->Body));
  emit(Opcode::op_jumpBack, data(pc() - n), voidAddr(), voidAddr(), ast::Position{});
  s->SetBreakPC(pc());
  inst(test).B = data(s->BreakPC() - test - 1);
  closeScope();
  closeBranch();
  return {};
}

Status compiler::compileSwitchStmt(ast::SwitchStmt* s) {
  openBranch(s);
  Address* v = VOK_TRY(compileExpr(s->Expression, voidAddr()));
  std::vector<ast::CaseBlock*> blocks;
  if (!s->Order.empty()) {
    blocks.assign(s->Order.begin(), s->Order.end());
  } else {
    blocks.assign(s->Blocks.begin(), s->Blocks.end());
    if (s->Default) blocks.push_back(s->Default);
  }
  struct Test {
    ast::CaseBlock* block;
    int64_t pc, after;
  };
  std::vector<Test> tests;
  for (auto* b : blocks) {
    if (b == s->Default) continue;
    Address* e = VOK_TRY(compileExpr(b->Expression, voidAddr()));
    Address* r = temp();
    emit(Opcode::op_strictEqual, r, v, e, b->Pos);
    int64_t t = emit(Opcode::op_testJump, r, voidAddr(), data(0), b->Pos);
    tests.push_back(Test{b, t, pc()});
  }
  int64_t j = emit(Opcode::op_jump, voidAddr(), voidAddr(), voidAddr(), s->Pos);
  int64_t n = pc();
  std::unordered_map<ast::CaseBlock*, int64_t> starts;
  openScope();
  for (auto* b : blocks) {
    starts[b] = pc();
    for (auto* st : b->Stmts) VOK_CHECK(compileStmt(st));
  }
  closeScope();
  for (auto& t : tests) inst(t.pc).B = data(starts[t.block] - t.after);
  inst(j).A = data((s->Default ? starts[s->Default] : pc()) - n);
  s->SetBreakPC(pc());
  closeBranch();
  return {};
}

Status compiler::compileBreakContinue(ast::Node* s, bool isBreak) {
  std::string_view label;
  ast::Position pos;
  if (isBreak) {
    label = static_cast<ast::BreakStmt*>(s)->Label, pos = static_cast<ast::BreakStmt*>(s)->Pos;
  } else {
    label = static_cast<ast::ContinueStmt*>(s)->Label, pos = static_cast<ast::ContinueStmt*>(s)->Pos;
  }
  if (branches.empty()) return std::unexpected(newError(pos, "Unexpected exit"));
  for (auto it = branches.rbegin(); it != branches.rend(); ++it) {
    if (it->outOfScope) continue;
    if (it->stmt) break;
    if (it->inFinally) return std::unexpected(newError(pos, "Control cannot leave the body of a finally clause"));
  }
  int64_t target = -1;
  for (int64_t i = static_cast<int64_t>(branches.size()) - 1; i >= 0; i--) {
    branch& b = branches[static_cast<size_t>(i)];
    if (!b.isValidTarget(label)) continue;
    if (!isBreak && !isContinueTarget(b.stmt)) continue;
    target = i;
    break;
  }
  if (target < 0) return std::unexpected(newError(pos, isBreak ? "Invalid break" : "Invalid continue"));
  for (int64_t i = static_cast<int64_t>(branches.size()) - 1; i >= target; i--) {
    branch& b = branches[static_cast<size_t>(i)];
    if (b.outOfScope) continue;
    for (size_t k = 0; k < b.tryCatchs.size(); k++) {
      emit(Opcode::op_tryExit, voidAddr(), voidAddr(), voidAddr(), pos);
    }
  }
  branch& t = branches[static_cast<size_t>(target)];
  int64_t j = emit(isBreak ? Opcode::op_jump : Opcode::op_jumpBack, voidAddr(), voidAddr(), voidAddr(), pos);
  (isBreak ? t.breaks : t.continues).push_back(jumpInstr{t.stmt, j});
  return {};
}

void compiler::setTargetOffsets() {
  for (auto& b : branches) {
    for (auto& j : b.breaks) {
      int64_t target = breakPCOf(j.target);
      int64_t off = target - j.pc - 1;
      if (off < 0) {
        compilerBug("negative break offset: target=%d pc=%d offset=%d in %T", target, j.pc, off,
                    ast::NodeArg(j.target));
      }
      inst(j.pc).A = data(off);
    }
    for (auto& j : b.continues) {
      int64_t target = continuePCOf(j.target);
      int64_t off = j.pc - target;
      if (off < 0) {
        compilerBug("negative continue offset: target=%d pc=%d offset=%d in %T", target, j.pc, off,
                    ast::NodeArg(j.target));
      }
      inst(j.pc).A = data(off);
    }
    b.breaks.clear();
    b.continues.clear();
  }
}

Status compiler::compileTryStmt(ast::TryStmt* s) {
  int64_t p = emit(Opcode::op_try, voidAddr(), voidAddr(), voidAddr(), s->Pos);
  openScope();
  branch& rec = openBranch(nullptr);
  rec.tryCatchs.push_back(s);
  size_t recIndex = branches.size() - 1;
  VOK_CHECK(compileBlockStmt(s->Body));
  if (!s->Finally) emit(Opcode::op_tryEnd, voidAddr(), voidAddr(), voidAddr(), ast::Position{});
  int64_t j = emit(Opcode::op_jump, voidAddr(), voidAddr(), voidAddr(), ast::Position{});
  int64_t c = pc();
  if (s->CatchIdent) {
    Address* v = newDeclRegister(s->CatchIdent->Name, false, s->CatchIdent);
    currentFunc->function->Registers.back()->StartPC = 0;
    inst(p).B = v;
  }
  if (s->Catch) {
    inst(p).A = data(c);
    VOK_CHECK(compileBlockStmt(s->Catch));
    if (!s->Finally) emit(Opcode::op_catchEnd, voidAddr(), voidAddr(), voidAddr(), ast::Position{});
  }
  inst(j).A = data(pc() - c);
  if (s->Finally) {
    branches[recIndex].inFinally = true;
    inst(p).C = data(pc());
    VOK_CHECK(compileBlockStmt(s->Finally));
    emit(Opcode::op_finallyEnd, voidAddr(), voidAddr(), voidAddr(), ast::Position{});
    branches[recIndex].inFinally = false;
  }
  // Close this try's own record (inner records were closed already).
  branches[recIndex].outOfScope = true;
  closeScope();
  return {};
}

Status compiler::compileDelete(ast::Node* e, const ast::Position& pos) {
  if (auto* ix = ast::As<ast::IndexExpr>(e)) {
    Address* o = VOK_TRY(compileExpr(ix->Left, voidAddr()));
    Address* k = VOK_TRY(compileExpr(ix->Index, voidAddr()));
    emit(Opcode::op_deleteField, o, k, voidAddr(), pos);
  } else if (auto* sel = ast::As<ast::SelectorExpr>(e)) {
    Address* o = VOK_TRY(compileExpr(sel->X, voidAddr()));
    emit(Opcode::op_deleteField, o, konst(Value::String(std::string(sel->Sel->Name))), voidAddr(), pos);
  }
  return {};
}

}  // namespace vesk
