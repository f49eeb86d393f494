// Member access, optional chains, calls, self tail calls, new, enum members,
// module members and host functions.
#include "vesk/compiler_impl.h"
#include "vesk/native.h"

namespace vesk {

using K = ast::NodeKind;

namespace {

bool isPostfix(const ast::Node* n) {
  return n && (n->kind == K::SelectorExpr || n->kind == K::IndexExpr || n->kind == K::CallExpr);
}

bool isRegisterKind(AddressKind k) {
  switch (k) {
    case AddrLocal:
    case AddrGlobal:
    case AddrCell:
    case AddrClosure:
    case AddrConstant: return true;
    default: return false;
  }
}

}  // namespace

void compiler::openChain() { selectors.emplace_back(); }

void compiler::closeChain(Address* dst) {
  if (selectors.empty()) compilerBug("closeChain without an open chain");
  int64_t n = pc();
  for (int64_t m : selectors.back().optChains) {
    Instruction& in = inst(m);
    in.A = data(n - (m + 1));
    in.B = dst;
  }
  selectors.pop_back();
}

void compiler::addOptChain() {
  if (selectors.empty()) compilerBug("optional link outside a chain");
  int64_t k = pc();
  emit(Opcode::op_setRegister, data(k + 1), voidAddr(), voidAddr(), ast::Position{});
  selectors.back().optChains.push_back(k);
}

// Runs body inside a chain record when this node is a chain's outermost
// node; the record closes on every way out with the final destination.
template <class F>
static Addr withChain(compiler& c, bool outermost, F&& body) {
  if (!outermost) return body();
  c.openChain();
  Addr r = body();
  c.closeChain(r ? *r : VoidAddress());
  return r;
}

Addr compiler::compileIndexExpr(ast::IndexExpr* e, Address* dst) {
  bool isCallee = callee;
  callee = false;
  bool outermost = !chainChild_ || e->First;
  chainChild_ = false;
  return withChain(*this, outermost, [&]() -> Addr {
    chainChild_ = isPostfix(e->Left);
    auto o = compileOperand(e->Left, {e->Index});
    chainChild_ = false;
    if (!o) return o;
    Address* i = VOK_TRY(compileExpr(e->Index, voidAddr()));
    if (dst->Kind == AddrVoid) dst = temp();
    Opcode op;
    if (e->Optional) {
      addOptChain();
      op = isCallee ? Opcode::op_getMemberOptChain : Opcode::op_getOptChain;
    } else if (e->TryGet) {
      op = Opcode::op_tryGetIndex;
    } else {
      op = isCallee ? Opcode::op_getMember : Opcode::op_getIndexOrKey;
    }
    emit(op, dst, *o, i, e->Left->Position());
    return dst;
  });
}

Addr compiler::compileSelectorExpr(ast::SelectorExpr* e, Address* dst) {
  bool isCallee = callee;
  callee = false;
  bool outermost = !chainChild_ || e->First;
  chainChild_ = false;
  Address* st = VOK_TRY(staticAddress(e));
  if (st) {
    if (dst->Kind == AddrVoid) return st;
    emit(Opcode::op_move, dst, st, voidAddr(), e->X->Position());
    return dst;
  }
  std::string_view m = e->Sel->Name;
  Address* host = nullptr;
  if (auto* n = ast::As<ast::IdentExpr>(e->X)) {
    Address* a = VOK_TRY(findRegister(n->Name, currentFunc));
    if (a->Kind == AddrEnum) return compileEnumValueExpr(a, m, dst, n->Pos);
    Address* r = VOK_TRY(compileModuleExpr(n->Name, m, dst, n->Pos));
    if (r->Kind != AddrVoid) return r;
    r = VOK_TRY(compileNativeFunction(n->Name, m, dst, n->Pos));
    if (r->Kind != AddrVoid) return r;
    r = VOK_TRY(compileNativeField(n->Name, m, dst, n->Pos));
    if (r->Kind != AddrVoid) return r;
    if (auto* obj = NativeFuncByName("->" + std::string(n->Name))) {
      host = temp();
      emit(Opcode::op_readNativeField, host, addr(AddrNativeFunc, obj->Index, "host functions"), voidAddr(), n->Pos);
    }
  } else if (auto* inner = ast::As<ast::SelectorExpr>(e->X)) {
    if (auto* a = ast::As<ast::IdentExpr>(inner->X)) {
      std::string_view b = inner->Sel->Name;
      Address* aa = VOK_TRY(findRegister(a->Name, currentFunc));
      bool isReg = isRegisterKind(aa->Kind);
      bool handled = false;
      if (!isReg) {
        std::string s = importedNamespace(a->Name, b);
        if (!s.empty()) {
          auto found = findExported(s + "." + std::string(m), 0);
          if (!found) return std::unexpected(posError(found.error(), e->X->Position()));
          if ((*found)->Kind == AddrVoid) {
            return std::unexpected(newError(e->X->Position(), "%s does not export %s", b, m));
          }
          if (dst->Kind == AddrVoid) return *found;
          emit(Opcode::op_move, dst, *found, voidAddr(), e->X->Position());
          return dst;
        }
      }
      if (!handled) {
        bool itemItself = false;
        Address* r = VOK_TRY(findModuleRegister(a->Name, b, a->Pos, &itemItself));
        if (itemItself) r = voidAddr();  // a named import: A.B is a member read
        if (r->Kind == AddrEnum) return compileEnumValueExpr(r, m, dst, e->X->Position());
        if (r->Kind == AddrVoid && !isReg) {
          std::string ns = std::string(a->Name) + "." + std::string(b);
          Address* nf = VOK_TRY(compileNativeFunction(ns, m, dst, e->X->Position()));
          if (nf->Kind != AddrVoid) return nf;
        }
      }
    }
  }
  return withChain(*this, outermost, [&]() -> Addr {
    Address* o = host;
    if (!o) {
      if (auto* id = ast::As<ast::IdentExpr>(e->X)) {
        o = VOK_TRY(compileIdentExprWithSelector(id, voidAddr(), m));
      } else {
        chainChild_ = isPostfix(e->X);
        auto r = compileExpr(e->X, voidAddr());
        chainChild_ = false;
        if (!r) return r;
        o = *r;
      }
    }
    Address* k = konst(Value::String(std::string(m)));
    if (dst->Kind == AddrVoid) dst = temp();
    Opcode op;
    if (e->Optional) {
      addOptChain();
      op = isCallee ? Opcode::op_getMemberOptChain : Opcode::op_getOptChain;
    } else {
      op = isCallee ? Opcode::op_getMember : Opcode::op_getIndexOrKey;
    }
    emit(op, dst, o, k, e->X->Position());
    return dst;
  });
}

Addr compiler::enumKeyAddress(int64_t enumIndex, std::string_view key, const ast::Position& pos) {
  const EnumList& en = program->Enums[static_cast<size_t>(enumIndex)];
  for (size_t i = 0; i < en.Values.size(); i++) {
    if (en.Values[i].Name == key) return data(static_cast<int64_t>(i));
  }
  return std::unexpected(newError(pos, "Invalid enum key: %s.%s", en.Name, key));
}

Addr compiler::compileEnumValueExpr(Address* en, std::string_view key, Address* dst, const ast::Position& pos) {
  Address* member = VOK_TRY(enumKeyAddress(en->Value, key, pos));
  if (dst->Kind == AddrVoid) dst = temp();
  emit(Opcode::op_getEnumValue, dst, en, member, pos);
  return dst;
}

Addr compiler::compileModuleExpr(std::string_view alias, std::string_view member, Address* dst,
                                 const ast::Position& pos) {
  bool itemItself = false;
  Address* r = VOK_TRY(findModuleRegister(alias, member, pos, &itemItself));
  // A named import is a value: its member is read like any other.
  if (itemItself) return voidAddr();
  if (r->Kind == AddrVoid) return r;
  if (r->Kind == AddrClass) return loadClass(r, dst, pos);
  if (dst->Kind == AddrVoid) return r;
  emit(Opcode::op_move, dst, r, voidAddr(), pos);
  return dst;
}

Addr compiler::compileNativeFunction(std::string_view ns, std::string_view name, Address* dst,
                                     const ast::Position& pos) {
  std::string key = ns.empty() ? std::string(name) : std::string(ns) + "." + std::string(name);
  const NativeFunction* f = NativeFuncByName(key);
  if (!f) return voidAddr();
  Address* a = addr(AddrNativeFunc, f->Index, "host functions");
  if (dst->Kind == AddrVoid) return a;
  emit(Opcode::op_move, dst, a, voidAddr(), pos);
  return dst;
}

Addr compiler::compileNativeField(std::string_view ns, std::string_view name, Address* dst,
                                  const ast::Position& pos) {
  std::string key = ns.empty() ? "->" + std::string(name) : "->" + std::string(ns) + "." + std::string(name);
  const NativeFunction* f = NativeFuncByName(key);
  if (!f) return voidAddr();
  if (dst->Kind == AddrVoid) dst = temp();
  emit(Opcode::op_readNativeField, dst, addr(AddrNativeFunc, f->Index, "host functions"), voidAddr(), pos);
  return dst;
}

Addr compiler::compileCallExpr(ast::CallExpr* e, Address* dst, bool wanted) {
  bool outermost = !chainChild_ || e->First;
  chainChild_ = false;
  return withChain(*this, outermost, [&]() -> Addr {
    bool member = e->Ident->kind == K::SelectorExpr || e->Ident->kind == K::IndexExpr;
    if (member) callee = true;
    chainChild_ = isPostfix(e->Ident);
    auto f = compileExpr(e->Ident, voidAddr());
    chainChild_ = false;
    callee = false;
    if (!f) return f;
    if (wanted && dst->Kind == AddrVoid) dst = temp();
    ast::Position pos = e->Ident->Position();
    if (e->Spread || e->Args.size() != 1) {
      Address* g = VOK_TRY(compileCallArgs(e->Args, e->Spread));
      if (e->Optional) addOptChain();
      emit(e->Optional ? Opcode::op_calOptChain : Opcode::op_call, *f, dst, g, pos);
    } else {
      Address* v = VOK_TRY(compileExpr(e->Args[0], voidAddr()));
      if (e->Optional) addOptChain();
      emit(e->Optional ? Opcode::op_calOptChainSingleArg : Opcode::op_callSingleArg, *f, dst, v, pos);
    }
    return dst;
  });
}

Addr compiler::compileCallArgs(const ast::List<ast::Node*>& args, bool spread) {
  if (args.empty()) return voidAddr();
  Address* t = temp();
  emit(Opcode::op_newArray, t, data(static_cast<int64_t>(args.size())), voidAddr(), args[0]->Position());
  for (size_t i = 0; i < args.size(); i++) {
    ast::Node* a = args[i];
    // The parser keeps a spread argument as a SpreadExpr or marks the call.
    if (auto* s = ast::As<ast::SpreadExpr>(a)) a = s->Value;
    Address* v = VOK_TRY(compileExpr(a, voidAddr()));
    emit(Opcode::op_setIndexOrKey, t, data(static_cast<int64_t>(i)), v, args[i]->Position());
  }
  if (spread) emit(Opcode::op_spread, t, voidAddr(), voidAddr(), args.back()->Position());
  return t;
}

Status compiler::compileTailCallStmt(ast::CallExpr* call) {
  Function* fn = currentFunc->function;
  bool spread = call->Spread;
  for (auto* a : call->Args) spread = spread || a->kind == K::SpreadExpr;
  if (fn->Variadic || spread || fn->IsClass || currentClass >= 0 || staticsOf_ != nullptr) {
    // Rest parameters and spreads need the machine's argument binding, and a
    // member's bare name is not the member: call and return the result
    // instead of restarting the frame.
    Address* r = VOK_TRY(compileCallExpr(call, voidAddr(), true));
    emit(Opcode::op_return, r, voidAddr(), voidAddr(), call->Ident->Position());
    return {};
  }
  ast::Position pos = call->Ident->Position();
  std::vector<Address*> vals;
  for (size_t j = 0; j < call->Args.size(); j++) {
    Address* v = VOK_TRY(compileExpr(call->Args[j], voidAddr()));
    vals.push_back(v);
  }
  // A value read from a parameter that an earlier move overwrites is saved
  // first, so every parameter gets what the call passed.
  for (size_t j = 0; j < vals.size() && static_cast<int64_t>(j) < fn->Arguments; j++) {
    Address* v = vals[j];
    if (v->Kind == AddrLocal && v->Value < static_cast<int32_t>(j)) {
      Address* t = temp();
      emit(Opcode::op_move, t, v, voidAddr(), pos);
      vals[j] = t;
    }
  }
  for (int64_t i = 0; i < fn->Arguments; i++) {
    Address* v = static_cast<size_t>(i) < vals.size() ? vals[static_cast<size_t>(i)] : voidAddr();
    emit(Opcode::op_move, addr(AddrLocal, i, "registers"), v, voidAddr(), pos);
  }
  int64_t k = pc();
  emit(Opcode::op_jumpBack, data(k), voidAddr(), voidAddr(), pos);
  return {};
}

Addr compiler::compileNewInstanceExpr(ast::NewInstanceExpr* e, Address* dst) {
  auto asCall = [&]() -> Addr {
    auto* c = node<ast::CallExpr>();
    c->Ident = e->Name;
    c->Lparen = e->Lparen;
    c->Rparen = e->Rparen;
    for (auto* a : e->Args) c->Args.push_back(a);
    c->Spread = e->Spread;
    c->First = true;
    chainChild_ = false;
    return compileCallExpr(c, dst, true);
  };
  Address* q = nullptr;
  if (auto* n = ast::As<ast::IdentExpr>(e->Name)) {
    Address* a = VOK_TRY(findRegister(n->Name, currentFunc));
    if (a->Kind == AddrNativeFunc || (!isRegisterKind(a->Kind) && isBuiltinFunc(n->Name))) return asCall();
    q = a->Kind == AddrVoid ? getUnresolvedWithSelector(n->Name, n->Pos, "") : a;
  } else if (auto* s = ast::As<ast::SelectorExpr>(e->Name); s && ast::As<ast::IdentExpr>(s->X)) {
    auto* a = static_cast<ast::IdentExpr*>(s->X);
    Address* aa = VOK_TRY(findRegister(a->Name, currentFunc));
    bool itemItself = false;
    Address* r = voidAddr();
    if (!isRegisterKind(aa->Kind)) r = VOK_TRY(findModuleRegister(a->Name, s->Sel->Name, a->Pos, &itemItself));
    if (!isRegisterKind(aa->Kind) && !itemItself) {
      if (r->Kind == AddrVoid) {
        if (NativeFuncByName(std::string(a->Name) + "." + std::string(s->Sel->Name))) return asCall();
        return std::unexpected(newError(a->Pos, "Expected class name"));
      }
      q = r;
    } else {
      q = VOK_TRY(compileExpr(e->Name, voidAddr()));
    }
  } else {
    q = VOK_TRY(compileExpr(e->Name, voidAddr()));
  }
  if (dst->Kind == AddrVoid) dst = temp();
  ast::Position pos = e->Name->Position();
  if (e->Spread || e->Args.size() != 1) {
    Address* g = VOK_TRY(compileCallArgs(e->Args, e->Spread));
    emit(Opcode::op_newClass, q, dst, g, pos);
  } else {
    Address* v = VOK_TRY(compileExpr(e->Args[0], voidAddr()));
    emit(Opcode::op_newClassSingleArg, q, dst, v, pos);
  }
  return dst;
}

}  // namespace vesk
