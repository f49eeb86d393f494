// Classes (bases, constructors, fields, accessors, statics, super), enums
// and the rewriting of parameter defaults and patterns.
#include "vesk/compiler_impl.h"
#include "vesk/native.h"

namespace vesk {

using K = ast::NodeKind;
using T = ast::Type;

namespace {

// The call of super(...) when s is a call statement of it.
bool isSuperCall(ast::Node* s) {
  ast::CallExpr* call = nullptr;
  if (auto* c = ast::As<ast::CallStmt>(s)) call = c->CallExpr;
  if (auto* e = ast::As<ast::ExprStmt>(s)) call = ast::As<ast::CallExpr>(e->Expr);
  if (!call) return false;
  auto* id = ast::As<ast::IdentExpr>(call->Ident);
  return id && id->Name == "super";
}

}  // namespace

Status compiler::compileClassDeclStmt(ast::ClassDeclStmt* c) {
  Class cls;
  cls.Name = registerName(c->Name);
  cls.Module = modulePrefix;
  cls.Exported = c->Exported;
  for (auto a : c->Attributes) cls.Attributes.emplace_back(a);
  if (c->Extends) VOK_CHECK(resolveBase(cls, c->Extends));
  bool hasBase = cls.Base >= 0 || !cls.NativeBase.empty();
  if (hasBase) {
    const Class* root = &cls;
    while (root->Base >= 0) root = &program->Classes[static_cast<size_t>(root->Base)];
    if (!root->NativeBase.empty()) VOK_CHECK(ownMembersOnly(c, root->NativeBase));
  }
  for (auto* f : c->Functions) {
    if (f->Name != "constructor" || !f->Args) continue;
    for (auto* a : f->Args->List) {
      if (a->Property) cls.Fields.push_back(Field{std::string(a->Name), true});
    }
  }
  for (auto* f : c->Fields) cls.Fields.push_back(Field{std::string(f->Name), f->Exported});

  currentFunc = globalFunc;
  closures.clear();
  closureIndex.clear();
  VOK_CHECK(compileStatics(cls, c));

  currentFunc = globalFunc;
  closures.clear();
  closureIndex.clear();
  int64_t index = static_cast<int64_t>(program->Classes.size());
  currentClass = index;
  classDecl = &cls;
  struct Reset {
    compiler& c;
    ~Reset() {
      c.classDecl = nullptr;
      c.currentClass = -1;
      c.currentFunc = c.globalFunc;
    }
  } reset{*this};

  std::string_view receiver = arena->Save(cls.Name);
  bool hasCtor = false;
  auto member = [&](ast::FuncDeclStmt* f, std::vector<int64_t>& into) -> Status {
    f->ReceiverType = receiver;
    functionInfo* info = VOK_TRY(compileFuncDecl(f, true));
    info->function->IsClass = true;
    info->function->Class = index;
    into.push_back(info->function->Index);
    return {};
  };
  for (auto* f : c->Functions) {
    if (f->Name == "constructor") {
      f->ReceiverType = receiver;
      hasCtor = true;
      VOK_CHECK(compileConstructor(cls, f, index, c));
      continue;
    }
    VOK_CHECK(member(f, cls.Functions));
  }
  for (auto* f : c->Getters) VOK_CHECK(member(f, cls.Getters));
  for (auto* f : c->Setters) VOK_CHECK(member(f, cls.Setters));
  if (!hasCtor && (!c->Fields.empty() || hasBase)) {
    auto* ctor = node<ast::FuncDeclStmt>();
    ctor->Name = "constructor";
    ctor->ReceiverType = receiver;
    ctor->Pos = c->Pos;
    ctor->Args = arena->New<ast::Arguments>();
    ctor->Args->Opening = c->Pos;
    ctor->Body = node<ast::BlockStmt>();
    ctor->Body->Lbrace = ctor->Body->Rbrace = c->Pos;
    if (hasBase) {
      auto* arg = arena->New<ast::Field>();
      arg->Name = "args";
      arg->Pos = c->Pos;
      ctor->Args->List.push_back(arg);
      ctor->Variadic = true;
      auto* call = node<ast::CallExpr>();
      auto* sup = node<ast::IdentExpr>();
      sup->Name = "super";
      sup->Pos = c->Pos;
      auto* args = node<ast::IdentExpr>();
      args->Name = "args";
      args->Pos = c->Pos;
      call->Ident = sup;
      call->Args.push_back(args);
      call->Spread = true;
      call->First = true;
      call->Lparen = call->Rparen = c->Pos;
      auto* st = node<ast::CallStmt>();
      st->CallExpr = call;
      ctor->Body->List.push_back(st);
    }
    VOK_CHECK(compileConstructor(cls, ctor, index, c));
  }
  program->Classes.push_back(std::move(cls));
  return {};
}

Status compiler::compileConstructor(Class& cls, ast::FuncDeclStmt* ctor, int64_t classIndex, ast::ClassDeclStmt* node_) {
  if (ctor->Async) {
    return std::unexpected(
        newError(ctor->Pos, "a constructor can't be async: new answers the object, not a promise"));
  }
  bool hasBase = cls.Base >= 0 || !cls.NativeBase.empty();
  ast::BlockStmt* body = node<ast::BlockStmt>();
  body->Lbrace = ctor->Body ? ctor->Body->Lbrace : ctor->Pos;
  body->Rbrace = ctor->Body ? ctor->Body->Rbrace : ctor->Pos;
  size_t rest = 0;
  if (hasBase) {
    bool found = false;
    if (ctor->Body) {
      for (size_t i = 0; i < ctor->Body->List.size(); i++) {
        if (isSuperCall(ctor->Body->List[i])) {
          rest = i + 1;
          found = true;
          break;
        }
      }
    }
    if (!found) return std::unexpected(newError(ctor->Pos, "the constructor of a class that extends calls super(…)"));
    for (size_t i = 0; i < rest; i++) body->List.push_back(ctor->Body->List[i]);
  }
  auto assignThis = [&](std::string_view name, ast::Node* value, const ast::Position& pos) {
    auto* self = node<ast::IdentExpr>();
    self->Name = "this";
    self->Pos = pos;
    auto* selName = node<ast::IdentExpr>();
    selName->Name = name;
    selName->Pos = pos;
    auto* sel = node<ast::SelectorExpr>();
    sel->X = self;
    sel->Sel = selName;
    auto* as = node<ast::AsignStmt>();
    as->Left = sel;
    as->Value = value;
    body->List.push_back(as);
  };
  if (ctor->Args) {
    for (auto* a : ctor->Args->List) {
      if (!a->Property) continue;
      auto* v = node<ast::IdentExpr>();
      v->Name = a->Name;
      v->Pos = a->Pos;
      assignThis(a->Name, v, a->Pos);
    }
  }
  for (auto* f : node_->Fields) {
    ast::Node* value = f->Value;
    if (!value) {
      auto* u = node<ast::ConstantExpr>();
      u->Kind = T::UNDEFINED;
      u->Value = "undefined";
      u->Pos = f->Pos;
      value = u;
    }
    assignThis(f->Name, value, f->Pos);
  }
  if (ctor->Body) {
    for (size_t i = rest; i < ctor->Body->List.size(); i++) body->List.push_back(ctor->Body->List[i]);
  }
  auto* copy = node<ast::FuncDeclStmt>();
  copy->Args = ctor->Args ? ctor->Args : arena->New<ast::Arguments>();
  copy->Comment = ctor->Comment;
  copy->Body = body;
  copy->Name = ctor->Name;
  copy->ReceiverType = ctor->ReceiverType;
  for (auto a : ctor->Attributes) copy->Attributes.push_back(a);
  copy->Pos = ctor->Pos;
  copy->Exported = ctor->Exported;
  copy->Variadic = ctor->Variadic;
  copy->OwnThis = ctor->OwnThis;
  functionInfo* info = VOK_TRY(compileFuncDecl(copy, true));
  info->function->IsClass = true;
  info->function->Class = classIndex;
  cls.Functions.push_back(info->function->Index);
  return {};
}

Status compiler::resolveBase(Class& cls, ast::Node* base) {
  if (auto* id = ast::As<ast::IdentExpr>(base)) {
    Address* a = VOK_TRY(findRegister(id->Name, globalFunc));
    if (a->Kind == AddrClass) {
      cls.Base = a->Value;
      return {};
    }
    if (NativeFuncByName(id->Name) && isBuiltinFunc(id->Name)) {
      cls.NativeBase = std::string(id->Name);
      return {};
    }
    return std::unexpected(newError(id->Pos, "%s is not a class declared before this one", id->Name));
  }
  auto* sel = ast::As<ast::SelectorExpr>(base);
  auto* ns = sel ? ast::As<ast::IdentExpr>(sel->X) : nullptr;
  if (!ns) return std::unexpected(newError(base->Position(), "a class extends a class or a namespace's class"));
  bool itemItself = false;
  Address* r = VOK_TRY(findModuleRegister(ns->Name, sel->Sel->Name, ns->Pos, &itemItself));
  if (r->Kind == AddrClass && !itemItself) {
    cls.Base = r->Value;
    return {};
  }
  std::string dotted = std::string(ns->Name) + "." + std::string(sel->Sel->Name);
  if (NativeFuncByName(dotted)) {
    cls.NativeBase = dotted;
    return {};
  }
  return std::unexpected(newError(ns->Pos, "%s is not a class", dotted));
}

Status compiler::ownMembersOnly(ast::ClassDeclStmt* c, const std::string& host) {
  auto check = [&](std::string_view name, const ast::Position& pos) -> Status {
    if (!name.starts_with("_")) return {};
    return std::unexpected(newError(
        pos, "%s: a class that extends %s names its members without a leading _, which marks the native class's own",
        name, host));
  };
  for (auto* f : c->Fields) VOK_CHECK(check(f->Name, f->Pos));
  for (auto* f : c->Functions) VOK_CHECK(check(f->Name, f->Pos));
  for (auto* f : c->Getters) VOK_CHECK(check(f->Name, f->Pos));
  for (auto* f : c->Setters) VOK_CHECK(check(f->Name, f->Pos));
  return {};
}

Status compiler::compileStatics(Class& cls, ast::ClassDeclStmt* c) {
  if (c->StaticFields.empty() && c->StaticFunctions.empty()) return {};
  auto& names = statics[cls.Name];
  for (auto* f : c->StaticFunctions) names.emplace(f->Name);
  for (auto* f : c->StaticFields) names.emplace(f->Name);
  for (auto* f : c->StaticFields) {
    auto* v = node<ast::VarDeclStmt>();
    v->Name = arena->Save(cls.Name + "." + std::string(f->Name));
    v->Pos = f->Pos;
    v->Exported = cls.Exported && f->Exported;
    if (f->Value) {
      v->Value = f->Value;
    } else {
      auto* u = node<ast::ConstantExpr>();
      u->Kind = T::UNDEFINED;
      u->Value = "undefined";
      u->Pos = f->Pos;
      v->Value = u;
    }
    VOK_CHECK(compileVarDeclStmt(v));
  }
  staticsOf_ = &cls;
  struct Reset {
    const Class*& p;
    ~Reset() { p = nullptr; }
  } reset{staticsOf_};
  for (auto* f : c->StaticFunctions) {
    auto* copy = node<ast::FuncDeclStmt>();
    copy->Args = f->Args;
    copy->Comment = f->Comment;
    copy->Body = f->Body;
    copy->Name = arena->Save(cls.Name + "." + std::string(f->Name));
    for (auto a : f->Attributes) copy->Attributes.push_back(a);
    copy->Pos = f->Pos;
    copy->Exported = cls.Exported && f->Exported;
    copy->Variadic = f->Variadic;
    copy->Async = f->Async;
    copy->OwnThis = f->OwnThis;
    VOK_CHECK(compileFuncDecl(copy, false));
    currentFunc = globalFunc;
  }
  return {};
}

Result<Address*> compiler::staticAddress(ast::SelectorExpr* e) {
  if (statics.empty()) return nullptr;
  std::string_view sel = e->Sel->Name;
  Address* cls = VOK_TRY(classAddress(e->X));
  std::string candidate;
  if (cls) {
    for (int64_t i = cls->Value; i >= 0; i = program->Classes[static_cast<size_t>(i)].Base) {
      const std::string& name = program->Classes[static_cast<size_t>(i)].Name;
      auto it = statics.find(name);
      if (it != statics.end() && it->second.contains(sel)) {
        candidate = name;
        break;
      }
    }
  } else if (auto* id = ast::As<ast::IdentExpr>(e->X)) {
    const Class* declaring = classDecl ? classDecl : staticsOf_;
    if (declaring && registerName(id->Name) == declaring->Name) {
      Address* a = VOK_TRY(findRegister(id->Name, currentFunc));
      if (a->Kind == AddrVoid) candidate = declaring->Name;
    }
  }
  if (candidate.empty()) return nullptr;
  auto it = statics.find(candidate);
  if (it == statics.end() || !it->second.contains(sel)) return nullptr;
  auto found = findRegister(candidate + "." + std::string(sel), globalFunc);
  if (!found || (*found)->Kind == AddrVoid || (*found)->Kind == AddrUnresolved) {
    return std::unexpected(newError(e->X->Position(), "%s.%s is not exported", candidate, sel));
  }
  return *found;
}

Addr compiler::compileSuper(std::string_view member, const ast::Position& pos, Address* dst) {
  if (!classDecl) return std::unexpected(newError(pos, "super is only valid in a class"));
  if (classDecl->Base < 0 && classDecl->NativeBase.empty()) {
    return std::unexpected(newError(pos, "super in a class that extends nothing"));
  }
  auto* self = node<ast::IdentExpr>();
  self->Name = "this";
  self->Pos = pos;
  Address* t = VOK_TRY(compileExpr(self, voidAddr()));
  if (dst->Kind == AddrVoid) dst = temp();
  emit(Opcode::op_superGet, dst, t, konst(Value::String(std::string(member))), pos);
  return dst;
}

void compiler::applyDefaults(ast::FuncDeclStmt* d) {
  if (!d->Args) return;
  std::vector<ast::Node*> produced;
  for (auto* a : d->Args->List) {
    if (!a->Default) continue;
    auto* param = node<ast::IdentExpr>();
    param->Name = a->Name;
    param->Pos = a->Pos;
    auto* undef = node<ast::ConstantExpr>();
    undef->Kind = T::UNDEFINED;
    undef->Value = "undefined";
    undef->Pos = a->Pos;
    auto* cond = node<ast::BinaryExpr>();
    cond->Left = param;
    cond->Right = undef;
    cond->Operator = T::SEQ;
    auto* target = node<ast::IdentExpr>();
    target->Name = a->Name;
    target->Pos = a->Pos;
    auto* as = node<ast::AsignStmt>();
    as->Left = target;
    as->Value = a->Default;
    auto* body = node<ast::BlockStmt>();
    body->Lbrace = body->Rbrace = a->Pos;
    body->List.push_back(as);
    auto* block = arena->New<ast::IfBlock>();
    block->Condition = cond;
    block->Body = body;
    auto* ifs = node<ast::IfStmt>();
    ifs->Pos = a->Pos;
    ifs->IfBlocks.push_back(block);
    produced.push_back(ifs);
    a->Default = nullptr;
  }
  for (auto* a : d->Args->List) {
    if (!a->Pattern) continue;
    produced.push_back(a->Pattern);
    a->Pattern = nullptr;
  }
  if (produced.empty()) return;
  if (!d->Body) {
    d->Body = node<ast::BlockStmt>();
    d->Body->Lbrace = d->Body->Rbrace = d->Pos;
  }
  d->Body->List.insert(d->Body->List.begin(), produced.begin(), produced.end());
}

Status compiler::compileEnumDeclStmt(ast::EnumDeclStmt* e) {
  EnumList list;
  list.Name = registerName(e->Name);
  list.Module = modulePrefix;
  list.Exported = e->Exported;
  for (auto& v : e->Values) {
    Address* k;
    if (v.Value) {
      k = VOK_TRY(newConstant(v.Value));
    } else {
      k = konst(Value::Int(static_cast<int64_t>(list.Values.size())));
    }
    list.Values.push_back(EnumValue{std::string(v.Name), k->Value});
  }
  addr(AddrEnum, static_cast<int64_t>(program->Enums.size()), "enums");
  program->Enums.push_back(std::move(list));
  return {};
}

}  // namespace vesk
