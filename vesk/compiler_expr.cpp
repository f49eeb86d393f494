// Expressions: the dispatcher, operators, literals, function expressions
// and identifiers.
#include "vesk/compiler_impl.h"
#include "vesk/num/num.h"
#include "vesk/text/numfmt.h"

namespace vesk {

using K = ast::NodeKind;
using T = ast::Type;

namespace {

// Whether e holds an increment (++/--) of the variable name, outside nested
// functions.
bool incrementsVar(ast::Node* e, std::string_view name) {
  if (!e) return false;
  switch (e->kind) {
    case K::IncExpr: {
      auto* x = static_cast<ast::IncExpr*>(e);
      if (auto* id = ast::As<ast::IdentExpr>(x->Left); id && id->Name == name) return true;
      return incrementsVar(x->Left, name);
    }
    case K::BinaryExpr: {
      auto* x = static_cast<ast::BinaryExpr*>(e);
      return incrementsVar(x->Left, name) || incrementsVar(x->Right, name);
    }
    case K::TernaryExpr: {
      auto* x = static_cast<ast::TernaryExpr*>(e);
      return incrementsVar(x->Condition, name) || incrementsVar(x->Left, name) || incrementsVar(x->Right, name);
    }
    case K::UnaryExpr: return incrementsVar(static_cast<ast::UnaryExpr*>(e)->Operand, name);
    case K::TypeofExpr: return incrementsVar(static_cast<ast::TypeofExpr*>(e)->Expr, name);
    case K::VoidExpr: return incrementsVar(static_cast<ast::VoidExpr*>(e)->Expr, name);
    case K::AwaitExpr: return incrementsVar(static_cast<ast::AwaitExpr*>(e)->Expr, name);
    case K::DeleteExpr: return incrementsVar(static_cast<ast::DeleteExpr*>(e)->Expr, name);
    case K::SpreadExpr: return incrementsVar(static_cast<ast::SpreadExpr*>(e)->Value, name);
    case K::SelectorExpr: return incrementsVar(static_cast<ast::SelectorExpr*>(e)->X, name);
    case K::IndexExpr: {
      auto* x = static_cast<ast::IndexExpr*>(e);
      return incrementsVar(x->Left, name) || incrementsVar(x->Index, name);
    }
    case K::CallExpr: {
      auto* x = static_cast<ast::CallExpr*>(e);
      if (incrementsVar(x->Ident, name)) return true;
      for (auto* a : x->Args) {
        if (incrementsVar(a, name)) return true;
      }
      return false;
    }
    case K::NewInstanceExpr: {
      auto* x = static_cast<ast::NewInstanceExpr*>(e);
      for (auto* a : x->Args) {
        if (incrementsVar(a, name)) return true;
      }
      return false;
    }
    case K::ArrayDeclExpr:
      for (auto* a : static_cast<ast::ArrayDeclExpr*>(e)->List) {
        if (incrementsVar(a, name)) return true;
      }
      return false;
    case K::MapDeclExpr:
      for (auto& kv : static_cast<ast::MapDeclExpr*>(e)->List) {
        if (incrementsVar(kv.KeyExpr, name) || incrementsVar(kv.Value, name)) return true;
      }
      return false;
    default: return false;
  }
}

}  // namespace

bool binaryOpcode(ast::Type t, Opcode* op, bool* swap) {
  *swap = false;
  switch (t) {
    case T::ADD: *op = Opcode::op_add; return true;
    case T::SUB: *op = Opcode::op_subtract; return true;
    case T::MUL: *op = Opcode::op_multiply; return true;
    case T::DIV: *op = Opcode::op_divide; return true;
    case T::MOD: *op = Opcode::op_modulo; return true;
    case T::EXP: *op = Opcode::op_exponentiate; return true;
    case T::AND: *op = Opcode::op_and; return true;
    case T::BOR: *op = Opcode::op_binaryOr; return true;
    case T::XOR: *op = Opcode::op_xor; return true;
    case T::LSH: *op = Opcode::op_leftShift; return true;
    case T::RSH: *op = Opcode::op_rightShift; return true;
    case T::EQL: *op = Opcode::op_equal, *swap = true; return true;
    case T::NEQ: *op = Opcode::op_notEqual, *swap = true; return true;
    case T::SEQ: *op = Opcode::op_strictEqual, *swap = true; return true;
    case T::SNE: *op = Opcode::op_strictNotEqual, *swap = true; return true;
    case T::LSS: *op = Opcode::op_less; return true;
    case T::GTR: *op = Opcode::op_less, *swap = true; return true;
    case T::LEQ: *op = Opcode::op_lessOrEqual; return true;
    case T::GEQ: *op = Opcode::op_lessOrEqual, *swap = true; return true;
    case T::IN: *op = Opcode::op_in; return true;
    case T::INSTANCEOF: *op = Opcode::op_instanceof; return true;
    default: return false;
  }
}

Addr compiler::compileExpr(ast::Node* e, Address* dst) {
  if (dst->Kind == AddrConstant) return std::unexpected(errorx::New("can't modify a constant"));
  if (e == nullptr) compilerBug("compileExpr: missing expression");
  switch (e->kind) {
    case K::CallExpr: return compileCallExpr(static_cast<ast::CallExpr*>(e), dst, true);
    case K::CallStmt: return compileCallExpr(static_cast<ast::CallStmt*>(e)->CallExpr, dst, true);
    case K::NewInstanceExpr: return compileNewInstanceExpr(static_cast<ast::NewInstanceExpr*>(e), dst);
    case K::IndexExpr: return compileIndexExpr(static_cast<ast::IndexExpr*>(e), dst);
    case K::SelectorExpr: {
      auto* s = static_cast<ast::SelectorExpr*>(e);
      if (auto* id = ast::As<ast::IdentExpr>(s->X); id && id->Name == "super") {
        return compileSuper(s->Sel->Name, id->Pos, dst);
      }
      return compileSelectorExpr(s, dst);
    }
    case K::IdentExpr: {
      auto* id = static_cast<ast::IdentExpr*>(e);
      if (id->Name == "super") return compileSuper("constructor", id->Pos, dst);
      return compileIdentExpr(id, dst);
    }
    case K::IncExpr: return compileIncExpr(static_cast<ast::IncExpr*>(e), dst);
    case K::DeleteExpr: return compileDeleteExpr(static_cast<ast::DeleteExpr*>(e), dst);
    case K::TernaryExpr: return compileTernaryExpr(static_cast<ast::TernaryExpr*>(e), dst);
    case K::TypeofExpr: return compileTypeofExpr(static_cast<ast::TypeofExpr*>(e), dst);
    case K::AwaitExpr: return compileAwaitExpr(static_cast<ast::AwaitExpr*>(e), dst);
    case K::AwaitStmt: return compileAwaitExpr(static_cast<ast::AwaitStmt*>(e)->AwaitExpr, dst);
    case K::FuncDeclExpr: return compileFuncDeclExpr(static_cast<ast::FuncDeclExpr*>(e), dst);
    case K::MapDeclExpr: return compileMapDeclExpr(static_cast<ast::MapDeclExpr*>(e), dst);
    case K::BinaryExpr: return compileBinaryExpr(static_cast<ast::BinaryExpr*>(e), dst);
    case K::UnaryExpr: return compileUnaryExpr(static_cast<ast::UnaryExpr*>(e), dst);
    case K::ArrayDeclExpr: return compileArrayDeclExpr(static_cast<ast::ArrayDeclExpr*>(e), dst);
    case K::ConstantExpr: return compileConstantExpr(static_cast<ast::ConstantExpr*>(e), dst);
    case K::VoidExpr:
    case K::VoidStmt: {
      auto* v = e->kind == K::VoidExpr ? static_cast<ast::VoidExpr*>(e) : static_cast<ast::VoidStmt*>(e)->VoidExpr;
      VOK_CHECK(compileExpr(v->Expr, voidAddr()));
      auto* u = node<ast::ConstantExpr>();
      u->Kind = T::UNDEFINED;
      u->Value = "undefined";
      u->Pos = v->Pos;
      return compileConstantExpr(u, dst);
    }
    case K::SpreadExpr:
      return std::unexpected(newError(static_cast<ast::SpreadExpr*>(e)->Pos,
                                      "spread operator `...` is only valid inside array literals"));
    default:
      compilerBug("compileExpr: missing case for AST node %T (value=%v)", ast::NodeArg(e), ast::NodeArg(e));
  }
}

Addr compiler::compileOperand(ast::Node* e, std::initializer_list<ast::Node*> later) {
  Address* a = VOK_TRY(compileExpr(e, voidAddr()));
  auto* id = ast::As<ast::IdentExpr>(e);
  if (!id) return a;
  bool hazard = false;
  switch (a->Kind) {
    case AddrGlobal:
    case AddrClosure:
    case AddrUnresolved:
    case AddrCell:
      for (auto* l : later) hazard = hazard || runsCode(l);
      break;
    case AddrLocal:
      // A later operand may increment this very variable (i + i++).
      for (auto* l : later) hazard = hazard || incrementsVar(l, id->Name);
      break;
    default: break;
  }
  if (!hazard) return a;
  Address* t = temp();
  emit(Opcode::op_move, t, a, voidAddr(), id->Pos);
  return t;
}

bool compiler::runsCode(ast::Node* e) {
  if (!e) return false;
  switch (e->kind) {
    case K::IdentExpr:
    case K::ConstantExpr:
    case K::FuncDeclExpr:
    case K::RegisterExpr: return false;
    case K::DeleteExpr: return runsCode(static_cast<ast::DeleteExpr*>(e)->Expr);
    case K::TypeofExpr: return runsCode(static_cast<ast::TypeofExpr*>(e)->Expr);
    case K::VoidExpr: return runsCode(static_cast<ast::VoidExpr*>(e)->Expr);
    case K::SpreadExpr: return runsCode(static_cast<ast::SpreadExpr*>(e)->Value);
    case K::UnaryExpr: return runsCode(static_cast<ast::UnaryExpr*>(e)->Operand);
    case K::BinaryExpr: {
      auto* b = static_cast<ast::BinaryExpr*>(e);
      return runsCode(b->Left) || runsCode(b->Right);
    }
    case K::TernaryExpr: {
      auto* t = static_cast<ast::TernaryExpr*>(e);
      return runsCode(t->Condition) || runsCode(t->Left) || runsCode(t->Right);
    }
    case K::MapDeclExpr:
      for (auto& kv : static_cast<ast::MapDeclExpr*>(e)->List) {
        if (runsCode(kv.Value) || runsCode(kv.KeyExpr)) return true;
      }
      return false;
    case K::ArrayDeclExpr:
      for (auto* x : static_cast<ast::ArrayDeclExpr*>(e)->List) {
        if (runsCode(x)) return true;
      }
      return false;
    default: return true;
  }
}

Addr compiler::compileBinaryExpr(ast::BinaryExpr* e, Address* dst) {
  switch (e->Operator) {
    case T::LAND: return compileAndOrExpr(e, 1, dst);
    case T::LOR: return compileAndOrExpr(e, 0, dst);
    case T::NOR: return compileNullCoalesceExpr(e, dst);
    default: break;
  }
  Address* l = VOK_TRY(compileOperand(e->Left, {e->Right}));
  Address* r = nullptr;
  if (e->Operator == T::INSTANCEOF) {
    r = VOK_TRY(classAddress(e->Right));
  }
  if (r == nullptr) r = VOK_TRY(compileExpr(e->Right, voidAddr()));
  Opcode op;
  bool swap = false;
  if (!binaryOpcode(e->Operator, &op, &swap)) {
    return std::unexpected(newError(e->Left->Position(), "Unknown operator %s", tokenArg(e->Operator)));
  }
  if (dst->Kind == AddrVoid) dst = temp();
  emit(op, dst, swap ? r : l, swap ? l : r, e->Left->Position());
  return dst;
}

Addr compiler::compileAndOrExpr(ast::BinaryExpr* e, int64_t mode, Address* dst) {
  ast::Position pos = e->Left->Position();
  Address* l = VOK_TRY(compileExpr(e->Left, voidAddr()));
  Address* r = temp();
  Address* t = temp();
  emit(Opcode::op_moveAndTest, r, l, t, pos);
  int64_t jump = emit(Opcode::op_testJump, t, voidAddr(), data(mode), pos);
  Address* rv = VOK_TRY(compileExpr(e->Right, voidAddr()));
  emit(Opcode::op_move, r, rv, voidAddr(), pos);
  inst(jump).B = data(pc() - jump - 1);
  if (dst->Kind == AddrVoid) dst = temp();
  emit(Opcode::op_move, dst, r, voidAddr(), pos);
  return dst;
}

Addr compiler::compileNullCoalesceExpr(ast::BinaryExpr* e, Address* dst) {
  ast::Position pos = e->Left->Position();
  Address* l = VOK_TRY(compileExpr(e->Left, voidAddr()));
  Address* r = temp();
  emit(Opcode::op_move, r, l, voidAddr(), pos);
  int64_t jump = emit(Opcode::op_testJump, l, voidAddr(), data(2), pos);
  Address* rv = VOK_TRY(compileExpr(e->Right, voidAddr()));
  emit(Opcode::op_move, r, rv, voidAddr(), pos);
  inst(jump).B = data(pc() - jump - 1);
  if (dst->Kind == AddrVoid) dst = temp();
  emit(Opcode::op_move, dst, r, voidAddr(), pos);
  return dst;
}

Addr compiler::compileTernaryExpr(ast::TernaryExpr* e, Address* dst) {
  if (dst->Kind == AddrVoid) dst = temp();
  Address* c = VOK_TRY(compileExpr(e->Condition, voidAddr()));
  int64_t test = emit(Opcode::op_testJump, c, voidAddr(), data(1), e->Left->Position());
  VOK_CHECK(compileExpr(e->Left, dst));
  int64_t jump = emit(Opcode::op_jump, voidAddr(), voidAddr(), voidAddr(), ast::Position{});
  inst(test).B = data(pc() - test - 1);
  VOK_CHECK(compileExpr(e->Right, dst));
  inst(jump).A = data(pc() - jump - 1);
  return dst;
}

Addr compiler::compileUnaryExpr(ast::UnaryExpr* e, Address* dst) {
  if (auto* c = ast::As<ast::ConstantExpr>(e->Operand); c && c->Kind != T::NULL_ && c->Kind != T::UNDEFINED) {
    return compileUnaryConstantExpr(e->Operator, c, dst);
  }
  Address* v = VOK_TRY(compileExpr(e->Operand, voidAddr()));
  Opcode op;
  Address* b = v;
  Address* c = voidAddr();
  switch (e->Operator) {
    case T::ADD: op = Opcode::op_move; break;
    case T::SUB:
      op = Opcode::op_subtract;
      b = konst(Value::Int(0));
      c = v;
      break;
    case T::BNT: op = Opcode::op_bitwiseNot; break;
    case T::NOT: op = Opcode::op_not; break;
    default: return std::unexpected(newError(e->Pos, "Invalid unary operator %s", tokenArg(e->Operator)));
  }
  if (dst->Kind == AddrVoid) dst = temp();
  emit(op, dst, b, c, e->Pos);
  return dst;
}

Addr compiler::compileUnaryConstantExpr(ast::Type op, ast::ConstantExpr* c, Address* dst) {
  auto refused = [&]() { return std::unexpected(newError(c->Pos, "Invalid unary operator %s", tokenArg(op))); };
  Value result;
  switch (c->Kind) {
    case T::INT:
    case T::HEX: {
      auto v = text::ParseInt(c->Value, 0, 64);
      if (!v) return std::unexpected(newError(c->Pos, "Invalid int value %s", c->Value));
      switch (op) {
        case T::ADD: result = Value::Int(*v); break;
        case T::SUB: result = Value::Int(num::WrapNeg(*v)); break;
        case T::BNT: result = Value::Int(~*v); break;
        case T::NOT: result = Value::Bool(*v == 0); break;
        default: return refused();
      }
      break;
    }
    case T::FLOAT: {
      auto v = text::ParseFloat(c->Value, 64);
      if (!v) return std::unexpected(newError(c->Pos, "Invalid float value %s", c->Value));
      switch (op) {
        case T::ADD: result = Value::Float(*v); break;
        case T::SUB: result = Value::Float(-*v); break;
        case T::NOT: result = Value::Bool(*v == 0); break;
        default: return refused();
      }
      break;
    }
    case T::STRING:
    case T::RUNE:
      if (op != T::NOT) return refused();
      result = Value::Bool(c->Value.empty());
      break;
    case T::TRUE_:
    case T::FALSE_:
      if (op != T::NOT) return refused();
      result = Value::Bool(c->Value != "true");
      break;
    default: return refused();
  }
  Address* k = konst(std::move(result));
  if (dst->Kind != AddrVoid) emit(Opcode::op_loadConstant, dst, k, voidAddr(), c->Pos);
  return k;
}

Addr compiler::compileTypeofExpr(ast::TypeofExpr* e, Address* dst) {
  Address* v = VOK_TRY(compileExpr(e->Expr, voidAddr()));
  if (dst->Kind == AddrVoid) dst = temp();
  emit(Opcode::op_typeof, dst, v, voidAddr(), e->Expr->Position());
  return dst;
}

Addr compiler::compileAwaitExpr(ast::AwaitExpr* e, Address* dst) {
  if (!currentFunc->function->Async) {
    return std::unexpected(newError(e->Pos, "await is only valid in async functions"));
  }
  Address* v = VOK_TRY(compileExpr(e->Expr, voidAddr()));
  if (dst->Kind == AddrVoid) dst = temp();
  emit(Opcode::op_await, dst, v, voidAddr(), e->Pos);
  return dst;
}

Addr compiler::compileDeleteExpr(ast::DeleteExpr* e, Address* dst) {
  if (dst->Kind == AddrVoid) dst = temp();
  emit(Opcode::op_loadConstant, dst, konst(Value::Bool(true)), voidAddr(), e->Pos);
  VOK_CHECK(compileDelete(e->Expr, e->Pos));
  return dst;
}

Addr compiler::compileFuncDeclExpr(ast::FuncDeclExpr* e, Address* dst) {
  int64_t i = static_cast<int64_t>(program->Functions.size());
  auto* d = node<ast::FuncDeclStmt>();
  d->Name = arena->Save("@lambda_" + text::Itoa(i));
  d->Lambda = true;
  d->Variadic = e->Variadic;
  d->Async = e->Async;
  d->OwnThis = e->OwnThis;
  d->Args = e->Args;
  d->Body = e->Body;
  d->Pos = e->Pos;
  functionInfo* info = VOK_TRY(compileFuncDecl(d, false));
  // The global frame counts too: its captured cells head the list.
  for (functionInfo* f = info; f != nullptr; f = f->function->IsGlobal ? nullptr : f->parent) {
    if (!f->function->Closures.empty()) {
      if (dst->Kind == AddrVoid) dst = temp();
      emit(Opcode::op_createClosure, dst, addr(AddrFunc, i, "functions"), voidAddr(), e->Pos);
      return dst;
    }
  }
  Address* fa = addr(AddrFunc, i, "functions");
  if (dst->Kind == AddrVoid) return fa;
  emit(Opcode::op_move, dst, fa, voidAddr(), e->Pos);
  return dst;
}

Addr compiler::compileMapDeclExpr(ast::MapDeclExpr* e, Address* dst) {
  int64_t n = static_cast<int64_t>(e->List.size());
  Address* target;
  bool moveAtEnd = false;
  if (dst->Kind == AddrVoid) {
    target = dst = temp();
  } else if (n > 0) {
    target = temp();
    moveAtEnd = true;
  } else {
    target = dst;
  }
  emit(Opcode::op_newMap, target, data(n), voidAddr(), e->Pos);
  for (auto& kv : e->List) {
    if (kv.Spread) {
      Address* v = VOK_TRY(compileExpr(kv.Value, voidAddr()));
      emit(Opcode::op_mergeMap, target, v, voidAddr(), kv.Value->Position());
      continue;
    }
    if (kv.KeyExpr) {
      Address* k = VOK_TRY(compileExpr(kv.KeyExpr, voidAddr()));
      Address* v = VOK_TRY(compileExpr(kv.Value, voidAddr()));
      emit(Opcode::op_setIndexOrKey, target, k, v, kv.KeyExpr->Position());
      continue;
    }
    Address* k;
    switch (kv.KeyType) {
      case T::IDENT:
      case T::STRING:
      case T::DEFAULT:
      case T::FUNCTION:
      case T::DELETE: k = konst(Value::String(std::string(kv.Key))); break;
      case T::INT: {
        auto v = text::ParseInt(kv.Key, 10, 64);
        if (!v) return std::unexpected(newError(e->Pos, "Invalid key type: %v", tokenArg(kv.KeyType)));
        k = konst(Value::Int(*v));
        break;
      }
      default: return std::unexpected(newError(e->Pos, "Invalid key type: %v", tokenArg(kv.KeyType)));
    }
    Address* v = VOK_TRY(compileExpr(kv.Value, voidAddr()));
    if (kv.Getter) {
      emit(Opcode::op_defineGetter, target, k, v, kv.Value->Position());
    } else if (kv.Setter) {
      emit(Opcode::op_defineSetter, target, k, v, kv.Value->Position());
    } else {
      emit(Opcode::op_setIndexOrKey, target, k, v, ast::Position{});
    }
  }
  if (moveAtEnd) emit(Opcode::op_move, dst, target, voidAddr(), e->Pos);
  return dst;
}

Addr compiler::compileArrayDeclExpr(ast::ArrayDeclExpr* e, Address* dst) {
  if (dst->Kind == AddrVoid) dst = temp();
  int64_t n = static_cast<int64_t>(e->List.size());
  if (n == 0) {
    emit(Opcode::op_newArray, dst, data(0), voidAddr(), e->Pos);
    return dst;
  }
  bool spread = false;
  for (auto* x : e->List) spread = spread || x->kind == K::SpreadExpr;
  Address* t = temp();
  if (!spread) {
    emit(Opcode::op_newArray, t, data(n), voidAddr(), e->Pos);
    for (int64_t i = 0; i < n; i++) {
      Address* v = VOK_TRY(compileExpr(e->List[static_cast<size_t>(i)], voidAddr()));
      emit(Opcode::op_setIndexOrKey, t, data(i), v, e->Pos);
    }
  } else {
    emit(Opcode::op_newArray, t, data(0), voidAddr(), e->Pos);
    for (auto* x : e->List) {
      if (auto* s = ast::As<ast::SpreadExpr>(x)) {
        Address* v = VOK_TRY(compileExpr(s->Value, voidAddr()));
        emit(Opcode::op_mergeArray, t, v, voidAddr(), s->Pos);
      } else {
        Address* v = VOK_TRY(compileExpr(x, voidAddr()));
        emit(Opcode::op_arrayPush, t, v, voidAddr(), x->Position());
      }
    }
  }
  emit(Opcode::op_move, dst, t, voidAddr(), e->Pos);
  return dst;
}

Addr compiler::compileIdentExpr(ast::IdentExpr* e, Address* dst) { return compileIdentExprWithSelector(e, dst, ""); }

Addr compiler::compileIdentExprWithSelector(ast::IdentExpr* e, Address* dst, std::string_view member) {
  auto found = findRegister(e->Name, currentFunc);
  if (!found) {
    if (errorx::As<CompilerError>(found.error())) return std::unexpected(found.error());
    return std::unexpected(posError(found.error(), e->Pos));
  }
  Address* a = *found;
  if (a->Kind == AddrClass) return loadClass(a, dst, e->Pos);
  if (a->Kind == AddrVoid) a = getUnresolvedWithSelector(e->Name, e->Pos, member);
  if (dst->Kind == AddrVoid) return a;
  emit(Opcode::op_move, dst, a, voidAddr(), e->Pos);
  return dst;
}

Address* compiler::loadClass(Address* cls, Address* dst, const ast::Position& pos) {
  if (dst->Kind == AddrVoid) dst = temp();
  emit(Opcode::op_loadClass, dst, cls, voidAddr(), pos);
  return dst;
}

Addr compiler::classAddress(ast::Node* e) {
  if (auto* id = ast::As<ast::IdentExpr>(e)) {
    Address* a = VOK_TRY(findRegister(id->Name, currentFunc));
    return a->Kind == AddrClass ? a : nullptr;
  }
  auto* s = ast::As<ast::SelectorExpr>(e);
  if (!s) return nullptr;
  auto* id = ast::As<ast::IdentExpr>(s->X);
  if (!id || !imports) return nullptr;
  ast::ImportStmt* match = nullptr;
  for (auto* imp : *imports) {
    if (imp->Alias == id->Name && !imp->IsPartial && !imp->AbsPath.empty()) match = imp;
  }
  if (!match) return nullptr;
  Address* self = VOK_TRY(findRegister(id->Name, currentFunc));
  if (self->Kind != AddrVoid) return nullptr;
  Address* a = VOK_TRY(findExported(std::string(match->AbsPath) + "." + std::string(s->Sel->Name), 0));
  return a->Kind == AddrClass ? a : nullptr;
}

}  // namespace vesk
