// Assignments, compound assignments and increments.
#include "vesk/compiler_impl.h"

namespace vesk {

using K = ast::NodeKind;
using T = ast::Type;

Status compiler::compileAsignStmt(ast::AsignStmt* s) {
  ast::Node* left = s->Left;
  switch (left->kind) {
    case K::IdentExpr: {
      Address* p = VOK_TRY(compileExpr(left, voidAddr()));
      VOK_CHECK(compileExpr(s->Value, p));
      return {};
    }
    case K::SelectorExpr: {
      auto* sel = static_cast<ast::SelectorExpr*>(left);
      Address* st = VOK_TRY(staticAddress(sel));
      if (st) {
        if (st->Kind != AddrGlobal) {
          return std::unexpected(newError(sel->X->Position(), "%s is a static method, not a field", sel->Sel->Name));
        }
        VOK_CHECK(compileExpr(s->Value, st));
        return {};
      }
      if (auto* bin = ast::As<ast::BinaryExpr>(s->Value); bin && bin->Left == left) {
        return compileCompoundMember(s, bin);
      }
      Address* o = VOK_TRY(compileOperand(sel->X, {s->Value}));
      Address* k = konst(Value::String(std::string(sel->Sel->Name)));
      Address* v = VOK_TRY(compileExpr(s->Value, voidAddr()));
      emit(Opcode::op_setIndexOrKey, o, k, v, sel->X->Position());
      return {};
    }
    case K::IndexExpr: {
      auto* ix = static_cast<ast::IndexExpr*>(left);
      if (auto* bin = ast::As<ast::BinaryExpr>(s->Value); bin && bin->Left == left) {
        return compileCompoundMember(s, bin);
      }
      Address* o = VOK_TRY(compileOperand(ix->Left, {ix->Index, s->Value}));
      Address* i = VOK_TRY(compileOperand(ix->Index, {s->Value}));
      Address* v = VOK_TRY(compileExpr(s->Value, voidAddr()));
      emit(Opcode::op_setIndexOrKey, o, i, v, ix->Left->Position());
      return {};
    }
    default: return std::unexpected(newError(left->Position(), "Invalid asign"));
  }
}

// o.k op= v and o[i] op= v: the object and the key are evaluated once, then
// read, changed and stored.
Status compiler::compileCompoundMember(ast::AsignStmt* s, ast::BinaryExpr* bin) {
  Opcode op;
  bool swap;
  if (bin->Operator == T::LAND || bin->Operator == T::LOR || bin->Operator == T::NOR ||
      !binaryOpcode(bin->Operator, &op, &swap)) {
    // Short-circuit forms keep the plain shape.
    if (s->Left->kind == K::SelectorExpr) {
      auto* sel = static_cast<ast::SelectorExpr*>(s->Left);
      Address* o = VOK_TRY(compileOperand(sel->X, {bin}));
      Address* v = VOK_TRY(compileExpr(bin, voidAddr()));
      emit(Opcode::op_setIndexOrKey, o, konst(Value::String(std::string(sel->Sel->Name))), v, sel->X->Position());
      return {};
    }
    auto* ix = static_cast<ast::IndexExpr*>(s->Left);
    Address* o = VOK_TRY(compileOperand(ix->Left, {ix->Index, bin}));
    Address* i = VOK_TRY(compileOperand(ix->Index, {bin}));
    Address* v = VOK_TRY(compileExpr(bin, voidAddr()));
    emit(Opcode::op_setIndexOrKey, o, i, v, ix->Left->Position());
    return {};
  }
  Address *o, *k;
  ast::Position objPos;
  if (auto* sel = ast::As<ast::SelectorExpr>(s->Left)) {
    o = VOK_TRY(compileOperand(sel->X, {bin->Right}));
    k = konst(Value::String(std::string(sel->Sel->Name)));
    objPos = sel->X->Position();
  } else {
    auto* ix = static_cast<ast::IndexExpr*>(s->Left);
    o = VOK_TRY(compileOperand(ix->Left, {ix->Index, bin->Right}));
    k = VOK_TRY(compileOperand(ix->Index, {bin->Right}));
    objPos = ix->Left->Position();
  }
  Address* t = temp();
  ast::Position pos = s->Left->Position();
  emit(Opcode::op_getIndexOrKey, t, o, k, pos);
  Address* r = VOK_TRY(compileExpr(bin->Right, voidAddr()));
  emit(op, t, swap ? r : t, swap ? t : r, pos);
  emit(Opcode::op_setIndexOrKey, o, k, t, objPos);
  return {};
}

Status compiler::incOp(Address* a, ast::Type op, const ast::Position& pos) {
  if (op != T::INC && op != T::DEC) {
    return std::unexpected(newError(pos, "Invalid operator %s, expected ++ or --", tokenArg(op)));
  }
  emit(op == T::INC ? Opcode::op_inc : Opcode::op_dec, a, voidAddr(), voidAddr(), pos);
  return {};
}

Status compiler::compileIncStmt(ast::Node* left, ast::Type op) {
  Address* target = nullptr;
  if (left->kind == K::IdentExpr) {
    target = VOK_TRY(compileExpr(left, voidAddr()));
  } else if (auto* sel = ast::As<ast::SelectorExpr>(left)) {
    target = VOK_TRY(staticAddress(sel));
    if (!target) {
      Address* o = VOK_TRY(compileExpr(sel->X, voidAddr()));
      Address* k = konst(Value::String(std::string(sel->Sel->Name)));
      Address* t = temp();
      emit(Opcode::op_getIndexOrKey, t, o, k, left->Position());
      VOK_CHECK(incOp(t, op, left->Position()));
      emit(Opcode::op_setIndexOrKey, o, k, t, sel->X->Position());
      return {};
    }
  } else if (auto* ix = ast::As<ast::IndexExpr>(left)) {
    Address* o = VOK_TRY(compileOperand(ix->Left, {ix->Index}));
    Address* i = VOK_TRY(compileExpr(ix->Index, voidAddr()));
    Address* t = temp();
    emit(Opcode::op_getIndexOrKey, t, o, i, left->Position());
    VOK_CHECK(incOp(t, op, left->Position()));
    emit(Opcode::op_setIndexOrKey, o, i, t, ix->Left->Position());
    return {};
  } else {
    return std::unexpected(newError(left->Position(), "Invalid inc/dec statement"));
  }
  if (target->Kind == AddrConstant) return std::unexpected(errorx::New("can't modify a constant"));
  return incOp(target, op, left->Position());
}

Addr compiler::compileIncExpr(ast::IncExpr* e, Address* dst) {
  ast::Node* left = e->Left;
  Address *o = nullptr, *k = nullptr;
  ast::Position objPos;
  if (auto* sel = ast::As<ast::SelectorExpr>(left)) {
    Address* st = VOK_TRY(staticAddress(sel));
    if (!st) {
      o = VOK_TRY(compileExpr(sel->X, voidAddr()));
      k = konst(Value::String(std::string(sel->Sel->Name)));
      objPos = sel->X->Position();
    }
  } else if (auto* ix = ast::As<ast::IndexExpr>(left)) {
    o = VOK_TRY(compileOperand(ix->Left, {ix->Index}));
    k = VOK_TRY(compileExpr(ix->Index, voidAddr()));
    objPos = ix->Left->Position();
  }
  if (o) {
    // The object and key are evaluated once.
    Address* t = temp();
    emit(Opcode::op_getIndexOrKey, t, o, k, left->Position());
    if (!e->Prefix) {
      if (dst->Kind == AddrVoid) dst = temp();
      emit(Opcode::op_move, dst, t, voidAddr(), e->Pos);
    }
    VOK_CHECK(incOp(t, e->Operator, left->Position()));
    emit(Opcode::op_setIndexOrKey, o, k, t, objPos);
    if (!e->Prefix) return dst;
    if (dst->Kind == AddrVoid) return t;
    emit(Opcode::op_move, dst, t, voidAddr(), e->Pos);
    return dst;
  }
  if (e->Prefix) {
    VOK_CHECK(compileIncStmt(left, e->Operator));
    return compileExpr(left, dst);
  }
  Address* p = VOK_TRY(compileExpr(left, voidAddr()));
  if (dst->Kind == AddrVoid) dst = temp();
  emit(Opcode::op_move, dst, p, voidAddr(), e->Pos);
  VOK_CHECK(compileIncStmt(left, e->Operator));
  return dst;
}

}  // namespace vesk
