// Capture analysis (which variables live in cells) and the numbering of
// captured cells in closures.
#include "vesk/compiler_impl.h"

namespace vesk {

namespace {

struct captureFrame {
  std::unordered_map<std::string_view, const void*> decls;
  std::unordered_map<std::string_view, const void*> later;
};

class captureAnalyzer {
 public:
  std::set<declKey> captured, forward;
  std::vector<captureFrame> outer, nested;
  // Analysing global code: names of the file level stay global registers.
  bool fileLevel = false;

  bool inOuter() const { return nested.empty(); }
  void pushFrame() { (inOuter() ? outer : nested).emplace_back(); }
  void popFrame() { (inOuter() ? outer : nested).pop_back(); }
  void addDecl(std::string_view name, const void* node) { (inOuter() ? outer : nested).back().decls[name] = node; }

  void resolveCapture(std::string_view name) {
    for (auto f = nested.rbegin(); f != nested.rend(); ++f) {
      if (f->decls.contains(name)) return;
    }
    for (auto f = outer.rbegin(); f != outer.rend(); ++f) {
      if (fileLevel && f == std::prev(outer.rend())) return;
      if (auto it = f->decls.find(name); it != f->decls.end()) {
        captured.emplace(it->second, std::string(name));
        return;
      }
      if (auto it = f->later.find(name); it != f->later.end()) {
        captured.emplace(it->second, std::string(name));
        forward.emplace(it->second, std::string(name));
        return;
      }
    }
  }

  void walkList(const ast::List<ast::Node*>& list) {
    for (auto* n : list) walk(n);
  }

  void walkBlock(ast::BlockStmt* b) {
    if (!b) return;
    pushFrame();
    if (inOuter()) {
      for (auto* d : allDecls(b->List)) outer.back().later[d->Name] = d;
    }
    walkList(b->List);
    popFrame();
  }

  void walkVarDecl(ast::VarDeclStmt* v) {
    walk(v->Value);
    if (!v->Name.empty()) {
      addDecl(v->Name, v);
      if (inOuter() && !outer.empty()) outer.back().later.erase(v->Name);
    }
  }

  void walkNestedFn(ast::BlockStmt* body, ast::Arguments* args, bool bindsThis) {
    nested.emplace_back();
    if (bindsThis) nested.back().decls["this"] = body;
    if (args) {
      for (auto* a : args->List) nested.back().decls[a->Name] = a;
      for (auto* a : args->List) walk(a->Default);
      // A parameter pattern declares names of the nested function.
      for (auto* a : args->List) walk(a->Pattern);
    }
    walkBlock(body);
    nested.pop_back();
  }

  void walk(ast::Node* n) {
    if (!n) return;
    using K = ast::NodeKind;
    switch (n->kind) {
      case K::BlockStmt: walkBlock(static_cast<ast::BlockStmt*>(n)); break;
      case K::VarDeclStmt: walkVarDecl(static_cast<ast::VarDeclStmt*>(n)); break;
      case K::DeclListStmt:
        for (auto* v : static_cast<ast::DeclListStmt*>(n)->List) walkVarDecl(v);
        break;
      case K::ArrayDeclDestructuringedStmt: {
        auto* s = static_cast<ast::ArrayDeclDestructuringedStmt*>(n);
        walk(s->Value);
        for (auto name : s->Names) {
          if (!name.empty()) addDecl(name, s);
        }
        break;
      }
      case K::ObjDeclDestructuringedStmt: {
        auto* s = static_cast<ast::ObjDeclDestructuringedStmt*>(n);
        walk(s->Value);
        for (auto name : s->Names) {
          if (!name.empty()) addDecl(name, s);
        }
        break;
      }
      case K::IdentExpr: {
        if (inOuter()) break;
        std::string_view name = static_cast<ast::IdentExpr*>(n)->Name;
        resolveCapture(name == "super" ? std::string_view("this") : name);
        break;
      }
      case K::FuncDeclStmt: {
        auto* f = static_cast<ast::FuncDeclStmt*>(n);
        walkNestedFn(f->Body, f->Args, f->OwnThis);
        break;
      }
      case K::FuncDeclExpr: {
        auto* f = static_cast<ast::FuncDeclExpr*>(n);
        walkNestedFn(f->Body, f->Args, f->OwnThis);
        break;
      }
      case K::ForStmt: {
        auto* f = static_cast<ast::ForStmt*>(n);
        pushFrame();
        walkList(f->Declaration);
        walk(f->Expression);
        walk(f->Step);
        walk(f->InExpression);
        walk(f->OfExpression);
        walkBlock(f->Body);
        popFrame();
        break;
      }
      case K::TryStmt: {
        auto* t = static_cast<ast::TryStmt*>(n);
        walkBlock(t->Body);
        if (t->CatchIdent || t->Catch) {
          pushFrame();
          if (t->CatchIdent && !t->CatchIdent->Name.empty()) addDecl(t->CatchIdent->Name, t->CatchIdent);
          walkBlock(t->Catch);
          popFrame();
        }
        walkBlock(t->Finally);
        break;
      }
      case K::IfStmt: {
        auto* s = static_cast<ast::IfStmt*>(n);
        for (auto* b : s->IfBlocks) {
          walk(b->Condition);
          walkBlock(b->Body);
        }
        walkBlock(s->Else);
        break;
      }
      case K::WhileStmt: {
        auto* s = static_cast<ast::WhileStmt*>(n);
        walk(s->Expression);
        walkBlock(s->Body);
        break;
      }
      case K::SwitchStmt: {
        auto* s = static_cast<ast::SwitchStmt*>(n);
        walk(s->Expression);
        for (auto* b : s->Blocks) {
          walk(b->Expression);
          walkList(b->Stmts);
        }
        if (s->Default) walkList(s->Default->Stmts);
        break;
      }
      case K::MapDeclExpr:
        for (auto& kv : static_cast<ast::MapDeclExpr*>(n)->List) {
          walk(kv.KeyExpr);
          walk(kv.Value);
        }
        break;
      case K::CallExpr: {
        auto* c = static_cast<ast::CallExpr*>(n);
        walk(c->Ident);
        walkList(c->Args);
        break;
      }
      case K::NewInstanceExpr: {
        auto* c = static_cast<ast::NewInstanceExpr*>(n);
        walk(c->Name);
        walkList(c->Args);
        break;
      }
      case K::IndexExpr: {
        auto* c = static_cast<ast::IndexExpr*>(n);
        walk(c->Left);
        walk(c->Index);
        break;
      }
      case K::SelectorExpr: walk(static_cast<ast::SelectorExpr*>(n)->X); break;
      case K::AsignStmt: {
        auto* c = static_cast<ast::AsignStmt*>(n);
        walk(c->Left);
        walk(c->Value);
        break;
      }
      case K::IndexAsignStmt: {
        auto* c = static_cast<ast::IndexAsignStmt*>(n);
        walk(c->IndexExpr);
        walk(c->Value);
        break;
      }
      case K::BinaryExpr: {
        auto* c = static_cast<ast::BinaryExpr*>(n);
        walk(c->Left);
        walk(c->Right);
        break;
      }
      case K::TernaryExpr: {
        auto* c = static_cast<ast::TernaryExpr*>(n);
        walk(c->Condition);
        walk(c->Left);
        walk(c->Right);
        break;
      }
      case K::ArrayDeclExpr: walkList(static_cast<ast::ArrayDeclExpr*>(n)->List); break;
      case K::UnaryExpr: walk(static_cast<ast::UnaryExpr*>(n)->Operand); break;
      case K::TypeofExpr: walk(static_cast<ast::TypeofExpr*>(n)->Expr); break;
      case K::VoidExpr: walk(static_cast<ast::VoidExpr*>(n)->Expr); break;
      case K::AwaitExpr: walk(static_cast<ast::AwaitExpr*>(n)->Expr); break;
      case K::DeleteExpr: walk(static_cast<ast::DeleteExpr*>(n)->Expr); break;
      case K::SpreadExpr: walk(static_cast<ast::SpreadExpr*>(n)->Value); break;
      case K::IncExpr: walk(static_cast<ast::IncExpr*>(n)->Left); break;
      case K::IncStmt: walk(static_cast<ast::IncStmt*>(n)->Left); break;
      case K::ThrowStmt: walk(static_cast<ast::ThrowStmt*>(n)->Value); break;
      case K::ReturnStmt: walk(static_cast<ast::ReturnStmt*>(n)->Value); break;
      case K::ExprStmt: walk(static_cast<ast::ExprStmt*>(n)->Expr); break;
      case K::DeleteStmt: walk(static_cast<ast::DeleteStmt*>(n)->Expr); break;
      case K::CallStmt: walk(static_cast<ast::CallStmt*>(n)->CallExpr); break;
      case K::TailCallStmt: walk(static_cast<ast::TailCallStmt*>(n)->CallExpr); break;
      case K::AwaitStmt: walk(static_cast<ast::AwaitStmt*>(n)->AwaitExpr); break;
      case K::VoidStmt: walk(static_cast<ast::VoidStmt*>(n)->VoidExpr); break;
      default: break;
    }
  }
};

}  // namespace

void compiler::analyzeCaptures(ast::FuncDeclStmt* d, functionInfo* info) {
  captureAnalyzer a;
  a.outer.emplace_back();
  if (d->Args) {
    for (auto* p : d->Args->List) a.addDecl(p->Name, p);
  }
  if (!d->ReceiverType.empty() || d->OwnThis) a.addDecl("this", d);
  a.walkBlock(d->Body);
  info->capturedDecls = std::move(a.captured);
  info->forwardDecls = std::move(a.forward);
}

void compiler::analyzeGlobalCaptures(const ast::List<ast::Node*>& stmts) {
  captureAnalyzer a;
  a.fileLevel = true;
  a.outer.emplace_back();
  for (auto* s : stmts) a.walk(s);
  globalFunc->capturedDecls.insert(a.captured.begin(), a.captured.end());
  globalFunc->forwardDecls.insert(a.forward.begin(), a.forward.end());
}

namespace {
bool isParentFunc(const Program& p, const Function* fn, int64_t g) {
  for (int64_t i = fn->Parent; i >= 0; i = p.Functions[static_cast<size_t>(i)]->Parent) {
    if (i == g) return true;
  }
  return false;
}
}  // namespace

void compiler::updateClosureIndexes(functionInfo* f) {
  if (closures.empty()) return;
  auto& fns = program->Functions;
  int64_t start = f->function->Index;
  // A closure made by the global code starts with the global frame's
  // captured cells; their count is final only at the end (see
  // shiftTopLevelClosures).
  bool topLambda = f->function->Lambda && f->function->Parent == 0;
  int64_t offset = topLambda ? static_cast<int64_t>(globalFunc->function->Closures.size()) : 0;
  if (topLambda) topLambdaOffsets_.emplace_back(start, offset);
  for (auto& rec : closures) {
    if (rec.fn == globalFunc->function) {
      auto& cl = rec.fn->Closures;
      rec.index = std::find(cl.begin(), cl.end(), rec.reg) - cl.begin();
      continue;
    }
    int64_t sum = offset;
    for (size_t gi = static_cast<size_t>(start); gi < fns.size(); gi++) {
      Function* g = fns[gi].get();
      if (g == rec.fn) {
        auto& cl = g->Closures;
        auto it = std::find(cl.begin(), cl.end(), rec.reg);
        rec.index = sum + (it - cl.begin());
        break;
      }
      if (isParentFunc(*program, rec.fn, g->Index)) sum += static_cast<int64_t>(g->Closures.size());
    }
  }
  // A closure of the global code reads the global frame's cells itself.
  for (size_t gi = static_cast<size_t>(start) + (topLambda ? 0 : 1); gi < fns.size(); gi++) {
    for (auto& in : fns[gi]->Instructions) {
      for (Address** op : {&in.A, &in.B, &in.C}) {
        if ((*op)->Kind != AddrClosure) continue;
        auto v = static_cast<size_t>((*op)->Value);
        if (v >= closures.size()) compilerBug("closure operand %d outside the closure list", (*op)->Value);
        *op = addr(AddrClosure, closures[v].index, "closures");
      }
    }
  }
}

void compiler::shiftTopLevelClosures() {
  auto& fns = program->Functions;
  int64_t total = static_cast<int64_t>(globalFunc->function->Closures.size());
  for (auto [index, offset] : topLambdaOffsets_) {
    int64_t delta = total - offset;
    if (delta == 0) continue;
    for (size_t gi = static_cast<size_t>(index); gi < fns.size(); gi++) {
      if (static_cast<int64_t>(gi) != index && !isParentFunc(*program, fns[gi].get(), index)) break;
      for (auto& in : fns[gi]->Instructions) {
        for (Address** op : {&in.A, &in.B, &in.C}) {
          if ((*op)->Kind == AddrClosure && (*op)->Value >= offset) {
            *op = addr(AddrClosure, (*op)->Value + delta, "closures");
          }
        }
      }
    }
  }
  topLambdaOffsets_.clear();
}

}  // namespace vesk
