#include "vesk/ast/printer.h"

#include <gtest/gtest.h>

namespace vesk::ast {
namespace {

TEST(Printer, IdentExprIsThreeLines) {
  Arena a;
  auto* id = a.New<IdentExpr>();
  id->Name = "x";
  EXPECT_EQ(*Sprint(id), "*ast.IdentExpr {\n\tName string \"x\"\n}\n");
  EXPECT_EQ(*Sprint(static_cast<Node*>(nullptr)), " nil\n");
}

TEST(Printer, LayoutOfFieldsListsAndNils) {
  Arena a;
  auto* call = a.New<CallExpr>();
  auto* callee = a.New<IdentExpr>();
  callee->Name = "f";
  call->Ident = callee;
  auto* arg = a.New<ConstantExpr>();
  arg->Value = "1";
  arg->Kind = Type::INT;
  call->Args.push_back(arg);
  call->First = true;
  auto* ret = a.New<ReturnStmt>();
  ret->Value = call;
  auto* empty = a.New<ReturnStmt>();
  auto* tr = a.New<TryStmt>();
  tr->Body = a.New<BlockStmt>();
  tr->Body->List.push_back(ret);
  tr->Body->List.push_back(empty);
  EXPECT_EQ(*Sprint(tr),
            "*ast.TryStmt {\n"
            "\tBody *ast.BlockStmt {\n"
            "\t\tList []ast.Stmt[\n"
            "\t\t\t*ast.ReturnStmt {\n"
            "\t\t\t\tValue *ast.CallExpr {\n"
            "\t\t\t\t\tIdent *ast.IdentExpr {\n"
            "\t\t\t\t\t\tName string \"f\"\n"
            "\t\t\t\t\t}\n"
            "\t\t\t\t\tArgs []ast.Expr[\n"
            "\t\t\t\t\t\t*ast.ConstantExpr {\n"
            "\t\t\t\t\t\t\tValue string \"1\"\n"
            "\t\t\t\t\t\t\tKind ast.Type INT\n"
            "\t\t\t\t\t\t}\n"
            "\t\t\t\t\t]\n"
            "\t\t\t\t\tSpread bool false\n"
            "\t\t\t\t\tOptional bool false\n"
            "\t\t\t\t\tFirst bool true\n"
            "\t\t\t\t}\n"
            "\t\t\t}\n"
            "\t\t\t*ast.ReturnStmt {\n"
            "\t\t\t\tValue  nil\n"
            "\t\t\t}\n"
            "\t\t]\n"
            "\t}\n"
            "\tCatchIdent *ast.VarDeclStmt nil\n"
            "\tCatch *ast.BlockStmt nil\n"
            "\tFinally *ast.BlockStmt nil\n"
            "}\n");
}

TEST(Printer, StringsAreCutAndEscaped) {
  Arena a;
  auto* c = a.New<Comment>();
  std::string long100(100, 'x');
  c->Str = long100;
  EXPECT_EQ(*Sprint(c), "*ast.Comment {\n\tStr string \"" + std::string(70, 'x') + " ...\"\n\tMultiLine bool false\n}\n");
  c->Str = "a\nb";
  c->MultiLine = true;
  EXPECT_EQ(*Sprint(c), "*ast.Comment {\n\tStr string \"a\\nb\"\n\tMultiLine bool true\n}\n");
}

TEST(Printer, LoopMarksArePrivate) {
  Arena a;
  auto* w = a.New<WhileStmt>();
  w->SetLabel("outer");
  w->SetBreakPC(7);
  w->SetContinuePC(3);
  EXPECT_EQ(w->Label(), "outer");
  EXPECT_EQ(w->BreakPC(), 7);
  EXPECT_EQ(w->ContinuePC(), 3);
  EXPECT_EQ(*Sprint(w), "*ast.WhileStmt {\n\tExpression  nil\n\tBody *ast.BlockStmt nil\n}\n");
}

TEST(Printer, Program) {
  Program p;
  p.File = p.arena->New<File>();
  p.File->Path = "main.ts";
  p.File->Attributes.push_back("A");
  p.Modules["m"] = p.arena->New<File>();
  EXPECT_EQ(*Sprint(p),
            "*ast.Program {\n"
            "\tFile *ast.File {\n"
            "\t\tPath string \"main.ts\"\n"
            "\t\tExports []*ast.ExportStmt\n"
            "\t\tStms []ast.Stmt\n"
            "\t\tGlobal []ast.Stmt\n"
            "\t\tComments []*ast.Comment\n"
            "\t\tImports []*ast.ImportStmt\n"
            "\t\tAttributes []string[\n"
            "\t\t\tstring \"A\"\n"
            "\t\t]\n"
            "\t}\n"
            "\tModules map[string]*ast.File{\n"
            "\t\t\"m\": *ast.File {\n"
            "\t\t\tPath string \"\"\n"
            "\t\t\tExports []*ast.ExportStmt\n"
            "\t\t\tStms []ast.Stmt\n"
            "\t\t\tGlobal []ast.Stmt\n"
            "\t\t\tComments []*ast.Comment\n"
            "\t\t\tImports []*ast.ImportStmt\n"
            "\t\t\tAttributes []string\n"
            "\t\t}\n"
            "\t}\n"
            "\tBasePath string \"\"\n"
            "}\n");
}

TEST(Printer, PositionsAndRoles) {
  Arena a;
  auto mk = [&](std::string_view name, int64_t line) {
    auto* id = a.New<IdentExpr>();
    id->Name = name;
    id->Pos = Position{"f.ts", line, 0};
    return id;
  };
  auto* b = a.New<BinaryExpr>();
  b->Left = mk("a", 1);
  b->Right = mk("b", 2);
  auto* call = a.New<CallExpr>();
  call->Ident = mk("obj", 5);
  auto* cs = a.New<CallStmt>();
  cs->CallExpr = call;
  EXPECT_EQ(b->Position().Line, 1);
  EXPECT_EQ(cs->Position().Line, 5);
  EXPECT_TRUE(cs->IsExpr());
  EXPECT_TRUE(cs->IsStmt());
  EXPECT_FALSE(cs->IsDecl());
  EXPECT_TRUE(b->IsExpr());
  EXPECT_FALSE(b->IsStmt());
  auto* v = a.New<VarDeclStmt>();
  EXPECT_TRUE(v->IsDecl());
  EXPECT_EQ(text::Sprintf("%T", NodeArg(v)), "*ast.VarDeclStmt");
}

TEST(Printer, FileImportFindsFirstAlias) {
  Arena a;
  auto* f = a.New<File>();
  auto* i1 = a.New<ImportStmt>();
  i1->Alias = "N";
  i1->Path = "1";
  auto* i2 = a.New<ImportStmt>();
  i2->Alias = "N";
  i2->Path = "2";
  f->Imports.push_back(i1);
  f->Imports.push_back(i2);
  EXPECT_EQ(f->Import("N"), i1);
  EXPECT_EQ(f->Import("M"), nullptr);
}

TEST(Printer, RefusesTreesDeeperThanTheCap) {
  Arena a;
  Node* e = a.New<IdentExpr>();
  for (int i = 0; i < kMaxTreeDepth + 5; i++) {
    auto* u = a.New<UnaryExpr>();
    u->Operand = e;
    u->Operator = Type::NOT;
    e = u;
  }
  auto s = Sprint(e);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Text(), "nesting too deep (max 10000)");
}

}  // namespace
}  // namespace vesk::ast
