#include "vesk/parser/parser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "vesk/ast/printer.h"
#include "vesk/parser/parser_state.h"
#include "vesk/parser/testutil_test.h"

namespace vesk::parser {
namespace {

using testing::ParseErr;
using testing::ParseShow;
using testing::ParseShowFile;

struct Case {
  const char* src;
  const char* want;
};

// Expressions and statements: the top-level statements of each source.
TEST(Parser, ExpressionsAndStatements) {
  const Case cases[] = {
      {R"~({ type = 1 })~",
       R"~(BlockStmt{List:[AsignStmt{Left:type Value:1}]})~"},
      {R"~(async function g() { await f() + 1 })~",
       R"~(FuncDeclStmt{Args:Arguments{} Body:BlockStmt{List:[AwaitStmt{AwaitExpr:AwaitExpr{Expr:CallExpr{Ident:f First:true}}} ExprStmt{Expr:UnaryExpr{Operand:1 Operator:ADD}}]} Name:g Async:true})~"},
      {R"~(x = a ?? b ? c : d)~",
       R"~(AsignStmt{Left:x Value:TernaryExpr{Condition:(a NOR b) Left:c Right:d}})~"},
      {R"~(x = p.catch + x.default)~",
       R"~(AsignStmt{Left:x Value:(SelectorExpr{X:p Sel:catch First:true} ADD SelectorExpr{X:x Sel:default First:true})})~"},
      {R"~(x = new (getClass())(1))~",
       R"~(AsignStmt{Left:x Value:NewInstanceExpr{Name:CallExpr{Ident:getClass First:true} Args:[1]}})~"},
      {R"~(x = f(...[1, 2]))~",
       R"~(AsignStmt{Left:x Value:CallExpr{Ident:f Args:[ArrayDeclExpr{List:[1 2]}] Spread:true First:true}})~"},
      {R"~(for (let i = 0, j = 1; i < j; i++) {})~",
       R"~(ForStmt{Expression:(i LSS j) Step:IncStmt{Left:i Operator:INC} Body:BlockStmt{} Declaration:[VarDeclStmt{Value:0 Name:i} VarDeclStmt{Value:1 Name:j}]})~"},
      {R"~(x = a satisfies T)~",
       R"~(AsignStmt{Left:x Value:a})~"},
      {R"~(1 + 2 * 3)~",
       R"~(ExprStmt{Expr:(1 ADD (2 MUL 3))})~"},
      {R"~(a - b - c)~",
       R"~(ExprStmt{Expr:((a SUB b) SUB c)})~"},
      {R"~(a && b || c)~",
       R"~(ExprStmt{Expr:((a LAND b) LOR c)})~"},
      {R"~(a < b == c)~",
       R"~(ExprStmt{Expr:((a LSS b) EQL c)})~"},
      {R"~(a & b == c)~",
       R"~(ExprStmt{Expr:((a AND b) EQL c)})~"},
      {R"~(a + b << 2)~",
       R"~(ExprStmt{Expr:((a ADD b) LSH 2)})~"},
      {R"~(2 ** 3 ** 2)~",
       R"~(ExprStmt{Expr:((2 EXP 3) EXP 2)})~"},
      {R"~(a || b ?? c)~",
       R"~(ExprStmt{Expr:((a LOR b) NOR c)})~"},
      {R"~(x in obj)~",
       R"~(ExprStmt{Expr:(x IN obj)})~"},
      {R"~(a instanceof B)~",
       R"~(ExprStmt{Expr:(a INSTANCEOF B)})~"},
      {R"~(obj.in)~",
       R"~(ExprStmt{Expr:SelectorExpr{X:obj Sel:in First:true}})~"},
      {R"~(f((a, b) => a + b))~",
       R"~(CallStmt{CallExpr:CallExpr{Ident:f Args:[FuncDeclExpr{Args:Arguments{List:[Field{Name:a} Field{Name:b}]} Body:BlockStmt{List:[ReturnStmt{Value:(a ADD b)}]}}] First:true}})~"},
      {R"~(f((a): number => a))~",
       R"~(CallStmt{CallExpr:CallExpr{Ident:f Args:[FuncDeclExpr{Args:Arguments{List:[Field{Name:a}]} Body:BlockStmt{List:[ReturnStmt{Value:a}]}}] First:true}})~"},
      {R"~(f((a + b) * c))~",
       R"~(CallStmt{CallExpr:CallExpr{Ident:f Args:[((a ADD b) MUL c)] First:true}})~"},
      {R"~(f(x => x * 2))~",
       R"~(CallStmt{CallExpr:CallExpr{Ident:f Args:[FuncDeclExpr{Args:Arguments{List:[Field{Name:x}]} Body:BlockStmt{List:[ReturnStmt{Value:(x MUL 2)}]}}] First:true}})~"},
      {R"~(a?.b)~",
       R"~(ExprStmt{Expr:SelectorExpr{X:a Sel:b Optional:true First:true}})~"},
      {R"~(a?.[0])~",
       R"~(ExprStmt{Expr:IndexExpr{Left:a Index:0 Optional:true First:true}})~"},
      {R"~(a?.(1))~",
       R"~(CallStmt{CallExpr:CallExpr{Ident:a Args:[1] Optional:true First:true}})~"},
      {R"~(a ? b : c ? d : e)~",
       R"~(ExprStmt{Expr:TernaryExpr{Condition:a Left:b Right:TernaryExpr{Condition:c Left:d Right:e}}})~"},
      {R"~(a ? b ? c : d : e)~",
       R"~(ExprStmt{Expr:TernaryExpr{Condition:a Left:TernaryExpr{Condition:b Left:c Right:d} Right:e}})~"},
      {R"~(f(a b))~",
       R"~(CallStmt{CallExpr:CallExpr{Ident:f Args:[a b] First:true}})~"},
      {R"~(f(,a,,b,))~",
       R"~(CallStmt{CallExpr:CallExpr{Ident:f Args:[a b] First:true}})~"},
      {R"~(f(...xs))~",
       R"~(CallStmt{CallExpr:CallExpr{Ident:f Args:[xs] Spread:true First:true}})~"},
      {R"~(x = {a, b: 2, [k]: 3, ...o, m() {}, get x() {}, set x(v) {}, "s": 1, 5: 2, default: 1})~",
       R"~(AsignStmt{Left:x Value:MapDeclExpr{List:[KeyValue{Value:a Key:a KeyType:IDENT} KeyValue{Value:2 Key:b KeyType:IDENT} KeyValue{Value:3 KeyType:ERROR KeyExpr:k} KeyValue{Value:o KeyType:ERROR Spread:true} KeyValue{Value:FuncDeclExpr{Args:Arguments{} Body:BlockStmt{} OwnThis:true} Key:m KeyType:IDENT} KeyValue{Value:FuncDeclExpr{Args:Arguments{} Body:BlockStmt{} OwnThis:true} Key:x KeyType:STRING Getter:true} KeyValue{Value:FuncDeclExpr{Args:Arguments{List:[Field{Name:v}]} Body:BlockStmt{} OwnThis:true} Key:x KeyType:STRING Setter:true} KeyValue{Value:1 Key:s KeyType:STRING} KeyValue{Value:2 Key:5 KeyType:INT} KeyValue{Value:1 Key:default KeyType:IDENT}]}})~"},
      {R"~(x = [1, , ...rest])~",
       R"~(AsignStmt{Left:x Value:ArrayDeclExpr{List:[1 SpreadExpr{Value:rest}]}})~"},
      {R"~(x = 0x10)~",
       R"~(AsignStmt{Left:x Value:16})~"},
      {R"~(new Foo)~",
       R"~(ExprStmt{Expr:NewInstanceExpr{Name:Foo}})~"},
      {R"~(new Foo())~",
       R"~(ExprStmt{Expr:NewInstanceExpr{Name:Foo}})~"},
      {R"~(new a.b.Cls<T>(1))~",
       R"~(ExprStmt{Expr:NewInstanceExpr{Name:SelectorExpr{X:SelectorExpr{X:a Sel:b} Sel:Cls} Args:[1]}})~"},
      {R"~(new Foo().bar())~",
       R"~(CallStmt{CallExpr:CallExpr{Ident:SelectorExpr{X:NewInstanceExpr{Name:Foo} Sel:bar}}})~"},
      {R"~(a.b.c())~",
       R"~(CallStmt{CallExpr:CallExpr{Ident:SelectorExpr{X:SelectorExpr{X:a Sel:b} Sel:c} First:true}})~"},
      {R"~((a).b())~",
       R"~(CallStmt{CallExpr:CallExpr{Ident:SelectorExpr{X:a Sel:b}}})~"},
      {R"~(i
++j)~",
       R"~(ExprStmt{Expr:i}; IncStmt{Left:j Operator:INC})~"},
      {R"~(i++)~",
       R"~(IncStmt{Left:i Operator:INC})~"},
      {R"~(a!.b)~",
       R"~(ExprStmt{Expr:SelectorExpr{X:a Sel:b First:true}})~"},
      {R"~("abc".length)~",
       R"~(ExprStmt{Expr:SelectorExpr{X:"abc" Sel:length}})~"},
      {R"~(x = a;
-b)~",
       R"~(AsignStmt{Left:x Value:a}; ExprStmt{Expr:UnaryExpr{Operand:b Operator:SUB}})~"},
      {R"~(f<string>(1))~",
       R"~(CallStmt{CallExpr:CallExpr{Ident:f Args:[1] First:true}})~"},
      {R"~(a < b)~",
       R"~(ExprStmt{Expr:(a LSS b)})~"},
      {R"~(a<b>c)~",
       R"~(ExprStmt{Expr:((a LSS b) GTR c)})~"},
      {R"~(x as any as T)~",
       R"~(ExprStmt{Expr:x})~"},
      {R"~(x
as(y))~",
       R"~(ExprStmt{Expr:x}; CallStmt{CallExpr:CallExpr{Ident:as Args:[y] First:true}})~"},
      {R"~(/a+/g.test(s))~",
       R"~(error: Expecting statement but got /a+/g)~"},
      {R"~(typeof x)~",
       R"~(ExprStmt{Expr:TypeofExpr{Expr:x}})~"},
      {R"~(delete a.b)~",
       R"~(DeleteStmt{Expr:SelectorExpr{X:a Sel:b First:true}})~"},
      {R"~(-x)~",
       R"~(ExprStmt{Expr:UnaryExpr{Operand:x Operator:SUB}})~"},
      {R"~(- 5)~",
       R"~(ExprStmt{Expr:UnaryExpr{Operand:5 Operator:SUB}})~"},
      {R"~(-5)~",
       R"~(ExprStmt{Expr:-5})~"},
      {R"~(!a)~",
       R"~(ExprStmt{Expr:UnaryExpr{Operand:a Operator:NOT}})~"},
      {R"~(~a)~",
       R"~(ExprStmt{Expr:UnaryExpr{Operand:a Operator:BNT}})~"},
      {R"~(--a)~",
       R"~(IncStmt{Left:a Operator:DEC})~"},
      {R"~(x = function (a) { return a })~",
       R"~(AsignStmt{Left:x Value:FuncDeclExpr{Args:Arguments{List:[Field{Name:a}]} Body:BlockStmt{List:[ReturnStmt{Value:a}]} OwnThis:true}})~"},
      {R"~(x => y = x)~",
       R"~(error: Expecting statement but got =>)~"},
      {R"~(await -1)~",
       R"~(ExprStmt{Expr:(await SUB 1)})~"},
      {R"~(async function f() { await -1 })~",
       R"~(FuncDeclStmt{Args:Arguments{} Body:BlockStmt{List:[AwaitStmt{AwaitExpr:AwaitExpr{Expr:UnaryExpr{Operand:1 Operator:SUB}}}]} Name:f Async:true})~"},
      {R"~(const g = async () => 1)~",
       R"~(VarDeclStmt{Value:FuncDeclExpr{Args:Arguments{} Body:BlockStmt{List:[ReturnStmt{Value:1}]} Async:true} Name:g Const:true})~"},
      {R"~(const h = async x => x)~",
       R"~(VarDeclStmt{Value:FuncDeclExpr{Args:Arguments{List:[Field{Name:x}]} Body:BlockStmt{List:[ReturnStmt{Value:x}]} Async:true} Name:h Const:true})~"},
      {R"~(obj.async(1))~",
       R"~(CallStmt{CallExpr:CallExpr{Ident:SelectorExpr{X:obj Sel:async} Args:[1] First:true}})~"},
      {R"~(let async = 1)~",
       R"~(VarDeclStmt{Value:1 Name:async})~"},
      {R"~(x = <T>y)~",
       R"~(AsignStmt{Left:x Value:y})~"},
      {R"~(`a${b}c`)~",
       R"~(CallStmt{CallExpr:CallExpr{Ident:SelectorExpr{X:Fmt Sel:sprintf} Args:["a%vc" b] First:true}})~"},
      {R"~(x = /a+/g.test(s))~",
       R"~(AsignStmt{Left:x Value:CallExpr{Ident:SelectorExpr{X:CallExpr{Ident:SelectorExpr{X:Jsregex Sel:newRegExp} Args:["/a+/g"]} Sel:test} Args:[s]}})~"},
      {R"~(f = x => y = x)~",
       R"~(AsignStmt{Left:f Value:FuncDeclExpr{Args:Arguments{List:[Field{Name:x}]} Body:BlockStmt{List:[AsignStmt{Left:y Value:x} ReturnStmt{Value:y}]}}})~"},
      {R"~(f = x => i++)~",
       R"~(AsignStmt{Left:f Value:FuncDeclExpr{Args:Arguments{List:[Field{Name:x}]} Body:BlockStmt{List:[ReturnStmt{Value:IncExpr{Left:i Operator:INC}}]}}})~"},
      {R"~(f = (a, ...r) => r)~",
       R"~(AsignStmt{Left:f Value:FuncDeclExpr{Args:Arguments{List:[Field{Name:a} Field{Name:r}]} Body:BlockStmt{List:[ReturnStmt{Value:r}]} Variadic:true}})~"},
      {R"~(if (a) { b() } else if x > 1 { c() } else { d() })~",
       R"~(IfStmt{Else:BlockStmt{List:[CallStmt{CallExpr:CallExpr{Ident:d First:true}}]} IfBlocks:[IfBlock{Condition:a Body:BlockStmt{List:[CallStmt{CallExpr:CallExpr{Ident:b First:true}}]}} IfBlock{Condition:(x GTR 1) Body:BlockStmt{List:[CallStmt{CallExpr:CallExpr{Ident:c First:true}}]}}]})~"},
      {R"~(while (x) { break; continue })~",
       R"~(WhileStmt{Expression:x Body:BlockStmt{List:[BreakStmt{} ContinueStmt{}]}})~"},
      {R"~(for (;;) {})~",
       R"~(ForStmt{Body:BlockStmt{}})~"},
      {R"~(for (let i = 0;; i++) {})~",
       R"~(ForStmt{Step:IncStmt{Left:i Operator:INC} Body:BlockStmt{} Declaration:[VarDeclStmt{Value:0 Name:i}]})~"},
      {R"~(for (let i = 0; i < n;) {})~",
       R"~(ForStmt{Expression:(i LSS n) Body:BlockStmt{} Declaration:[VarDeclStmt{Value:0 Name:i}]})~"},
      {R"~(for (i = 0; i < n; i++) {})~",
       R"~(ForStmt{Expression:(i LSS n) Step:IncStmt{Left:i Operator:INC} Body:BlockStmt{} Declaration:[AsignStmt{Left:i Value:0}]})~"},
      {R"~(for (x of xs) {})~",
       R"~(ForStmt{Expression:of Step:ExprStmt{Expr:xs} Body:BlockStmt{} Declaration:[ExprStmt{Expr:x}]})~"},
      {R"~(for (const [a, b] of pairs) {})~",
       R"~(ForStmt{OfExpression:pairs Body:BlockStmt{List:[ArrayDeclDestructuringedStmt{Value:@item1 Names:['a' 'b'] Const:true}]} Declaration:[VarDeclStmt{Name:@item1}]})~"},
      {R"~(for (let {id, name} of rows) {})~",
       R"~(ForStmt{OfExpression:rows Body:BlockStmt{List:[ObjDeclDestructuringedStmt{Value:@item1 Names:['id' 'name']}]} Declaration:[VarDeclStmt{Name:@item1}]})~"},
      {R"~(for await (let x of s) {})~",
       R"~(ForStmt{OfExpression:s Body:BlockStmt{List:[VarDeclStmt{Value:AwaitExpr{Expr:@await1} Name:x}]} Declaration:[VarDeclStmt{Name:@await1}]})~"},
      {R"~(for (const k in o) {})~",
       R"~(ForStmt{InExpression:o Body:BlockStmt{} Declaration:[VarDeclStmt{Name:k}]})~"},
      {R"~(outer: for (;;) { break outer })~",
       R"~(ForStmt{Body:BlockStmt{List:[BreakStmt{Label:outer}]}})~"},
      {R"~(switch (x) { case 1: a(); case 2: default: b() })~",
       R"~(SwitchStmt{Expression:x Default:CaseBlock{Stmts:[CallStmt{CallExpr:CallExpr{Ident:b First:true}}]} Blocks:[CaseBlock{Expression:1 Stmts:[CallStmt{CallExpr:CallExpr{Ident:a First:true}}]} CaseBlock{Expression:2}] Order:[CaseBlock{Expression:1 Stmts:[CallStmt{CallExpr:CallExpr{Ident:a First:true}}]} CaseBlock{Expression:2} CaseBlock{Stmts:[CallStmt{CallExpr:CallExpr{Ident:b First:true}}]}]})~"},
      {R"~(try { a() } catch (e: any) { b() } finally { c() })~",
       R"~(TryStmt{Body:BlockStmt{List:[CallStmt{CallExpr:CallExpr{Ident:a First:true}}]} CatchIdent:VarDeclStmt{Name:e} Catch:BlockStmt{List:[CallStmt{CallExpr:CallExpr{Ident:b First:true}}]} Finally:BlockStmt{List:[CallStmt{CallExpr:CallExpr{Ident:c First:true}}]}})~"},
      {R"~(try { a() } catch { b() })~",
       R"~(TryStmt{Body:BlockStmt{List:[CallStmt{CallExpr:CallExpr{Ident:a First:true}}]} Catch:BlockStmt{List:[CallStmt{CallExpr:CallExpr{Ident:b First:true}}]}})~"},
      {R"~(function f() { return
 g() })~",
       R"~(FuncDeclStmt{Args:Arguments{} Body:BlockStmt{List:[ReturnStmt{} CallStmt{CallExpr:CallExpr{Ident:g First:true}}]} Name:f})~"},
      {R"~(function f() { return })~",
       R"~(FuncDeclStmt{Args:Arguments{} Body:BlockStmt{List:[ReturnStmt{}]} Name:f})~"},
      {R"~(const x;)~",
       R"~(VarDeclStmt{Value:undefined Name:x})~"},
      {R"~(let a = 1, b)~",
       R"~(DeclListStmt{List:[VarDeclStmt{Value:1 Name:a} VarDeclStmt{Value:undefined Name:b}]})~"},
      {R"~(let [a, , c] = arr)~",
       R"~(ArrayDeclDestructuringedStmt{Value:arr Names:['a' '' 'c']})~"},
      {R"~(let {a, b} = o)~",
       R"~(ObjDeclDestructuringedStmt{Value:o Names:['a' 'b']})~"},
      {R"~(x += 1)~",
       R"~(AsignStmt{Left:x Value:(x ADD 1)})~"},
      {R"~(x.y -= f())~",
       R"~(AsignStmt{Left:SelectorExpr{X:x Sel:y First:true} Value:(SelectorExpr{X:x Sel:y First:true} SUB CallExpr{Ident:f First:true})})~"},
      {R"~(a[i] = 2)~",
       R"~(AsignStmt{Left:IndexExpr{Left:a Index:i First:true} Value:2})~"},
      {R"~(throw new Error("x"))~",
       R"~(ThrowStmt{Value:NewInstanceExpr{Name:Error Args:["x"]}})~"},
      {R"~(type T = number
let t = 1)~",
       R"~(VarDeclStmt{Value:1 Name:t})~"},
      {R"~({ type T = X; x() })~",
       R"~(BlockStmt{List:[CallStmt{CallExpr:CallExpr{Ident:x First:true}}]})~"},
      {R"~(type = 1)~",
       R"~(error: Expecting IDENT got ASSIGN)~"},
      {R"~(void f())~",
       R"~(VoidStmt{VoidExpr:VoidExpr{Expr:CallExpr{Ident:f First:true}}})~"},
      {R"~(void 0)~",
       R"~(VoidStmt{VoidExpr:VoidExpr{Expr:0}})~"},
      {R"~(x = void f())~",
       R"~(AsignStmt{Left:x Value:VoidExpr{Expr:CallExpr{Ident:f First:true}}})~"},
      {R"~(do { a() })~",
       R"~(ExprStmt{Expr:do}; BlockStmt{List:[CallStmt{CallExpr:CallExpr{Ident:a First:true}}]})~"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseShow(c.src), c.want) << "source: " << c.src;
}

// Declarations, classes, enums, imports, exports, attributes, type syntax.
TEST(Parser, FilesAndDeclarations) {
  const Case cases[] = {
      {R"~()~", R"~(File{})~"},
      {R"~(async function f() {})~",
       R"~(File{Stms:[FuncDeclStmt{Args:Arguments{} Body:BlockStmt{} Name:f Async:true}]})~"},
      {R"~(class A { async m() {} })~",
       R"~(File{Stms:[ClassDeclStmt{Name:A Functions:[FuncDeclStmt{Args:Arguments{} Body:BlockStmt{} Name:m Exported:true Async:true}]}]})~"},
      {R"~(x = { async m() {} })~",
       R"~(File{Stms:[AsignStmt{Left:x Value:MapDeclExpr{List:[KeyValue{Value:FuncDeclExpr{Args:Arguments{} Body:BlockStmt{} Async:true OwnThis:true} Key:m KeyType:IDENT}]}}]})~"},
      {R"~(const k = async (a): Promise<void> => {})~",
       R"~(File{Stms:[VarDeclStmt{Value:FuncDeclExpr{Args:Arguments{List:[Field{Name:a}]} Body:BlockStmt{} Async:true} Name:k Const:true}]})~"},
      {R"~(function f(n) { return f(n - 1) })~",
       R"~(File{Stms:[FuncDeclStmt{Args:Arguments{List:[Field{Name:n}]} Body:BlockStmt{List:[TailCallStmt{CallExpr:CallExpr{Ident:f Args:[(n SUB 1)] First:true}}]} Name:f}]})~"},
      {R"~(function f(n) { if (n) { return f(n - 1) } })~",
       R"~(File{Stms:[FuncDeclStmt{Args:Arguments{List:[Field{Name:n}]} Body:BlockStmt{List:[IfStmt{IfBlocks:[IfBlock{Condition:n Body:BlockStmt{List:[ReturnStmt{Value:CallExpr{Ident:f Args:[(n SUB 1)] First:true}}]}}]}]} Name:f}]})~"},
      {R"~(async function f() { return f() })~",
       R"~(File{Stms:[FuncDeclStmt{Args:Arguments{} Body:BlockStmt{List:[ReturnStmt{Value:CallExpr{Ident:f First:true}}]} Name:f Async:true}]})~"},
      {R"~(const f = function () { return f() })~",
       R"~(File{Stms:[VarDeclStmt{Value:FuncDeclExpr{Args:Arguments{} Body:BlockStmt{List:[ReturnStmt{Value:CallExpr{Ident:f First:true}}]} OwnThis:true} Name:f Const:true}]})~"},
      {R"~(function f(n) { f(n) })~",
       R"~(File{Stms:[FuncDeclStmt{Args:Arguments{List:[Field{Name:n}]} Body:BlockStmt{List:[TailCallStmt{CallExpr:CallExpr{Ident:f Args:[n] First:true}}]} Name:f}]})~"},
      {R"~(export function f(n) { return f(n) })~",
       R"~(File{Stms:[FuncDeclStmt{Args:Arguments{List:[Field{Name:n}]} Body:BlockStmt{List:[TailCallStmt{CallExpr:CallExpr{Ident:f Args:[n] First:true}}]} Name:f Exported:true}]})~"},
      {R"~(class A { m() { return m() } })~",
       R"~(File{Stms:[ClassDeclStmt{Name:A Functions:[FuncDeclStmt{Args:Arguments{} Body:BlockStmt{List:[ReturnStmt{Value:CallExpr{Ident:m First:true}}]} Name:m Exported:true}]}]})~"},
      {R"~(function f(a?, b = 1) {})~",
       R"~(File{Stms:[FuncDeclStmt{Args:Arguments{List:[Field{Name:a Optional:true} Field{Default:1 Name:b Optional:true}]} Body:BlockStmt{} Name:f}]})~"},
      {R"~(function f({a, b}, [c]) {})~",
       R"~(File{Stms:[FuncDeclStmt{Args:Arguments{List:[Field{Name:@arg1 Pattern:ObjDeclDestructuringedStmt{Value:@arg1 Names:['a' 'b']}} Field{Name:@arg2 Pattern:ArrayDeclDestructuringedStmt{Value:@arg2 Names:['c']}}]} Body:BlockStmt{} Name:f}]})~"},
      {R"~(class A { constructor(private x: number, y) {} })~",
       R"~(File{Stms:[ClassDeclStmt{Name:A Functions:[FuncDeclStmt{Args:Arguments{List:[Field{Name:x Property:true} Field{Name:y}]} Body:BlockStmt{} Name:constructor Exported:true}]}]})~"},
      {R"~(class A { private a = 1; protected b = 2; declare c: number })~",
       R"~(File{Stms:[ClassDeclStmt{Name:A Fields:[VarDeclStmt{Value:1 Name:a} VarDeclStmt{Value:2 Name:b Exported:true}]}]})~"},
      {R"~(class A { abstract m(): void; m(x) {} })~",
       R"~(File{Stms:[ClassDeclStmt{Name:A Functions:[FuncDeclStmt{Args:Arguments{List:[Field{Name:x}]} Body:BlockStmt{} Name:m Exported:true}]}]})~"},
      {R"~(abstract class A {})~",
       R"~(File{Stms:[ClassDeclStmt{Name:A}]})~"},
      {R"~(class A extends b.C<T> implements I, J { static s = 1; static f() {} get x() { return 1 } set x(v) {} })~",
       R"~(File{Stms:[ClassDeclStmt{Extends:SelectorExpr{X:b Sel:C} Name:A Setters:[FuncDeclStmt{Args:Arguments{List:[Field{Name:v}]} Body:BlockStmt{} Name:x Exported:true}] Getters:[FuncDeclStmt{Args:Arguments{} Body:BlockStmt{List:[ReturnStmt{Value:1}]} Name:x Exported:true}] StaticFields:[VarDeclStmt{Value:1 Name:s Exported:true}] StaticFunctions:[FuncDeclStmt{Args:Arguments{} Body:BlockStmt{} Name:f Exported:true}]}]})~"},
      {R"~(enum E { p = 5, q, r = 10, s })~",
       R"~(File{Stms:[EnumDeclStmt{Name:E Values:[EnumValue{Value:5 Name:p Kind:INT} EnumValue{Value:6 Name:q Kind:INT} EnumValue{Value:10 Name:r Kind:INT} EnumValue{Value:11 Name:s Kind:INT}]}]})~"},
      {R"~(enum E { a = "x", b })~",
       R"~(File{Stms:[EnumDeclStmt{Name:E Values:[EnumValue{Value:"x" Name:a Kind:STRING} EnumValue{Value:1 Name:b Kind:INT}]}]})~"},
      {R"~(enum E { p = -1, q, r })~",
       R"~(File{Stms:[EnumDeclStmt{Name:E Values:[EnumValue{Value:-1 Name:p Kind:INT} EnumValue{Value:0 Name:q Kind:INT} EnumValue{Value:1 Name:r Kind:INT}]}]})~"},
      {R"~(enum E { p, q = 5, r })~",
       R"~(File{Stms:[EnumDeclStmt{Name:E Values:[EnumValue{Value:0 Name:p Kind:INT} EnumValue{Value:5 Name:q Kind:INT} EnumValue{Value:6 Name:r Kind:INT}]}]})~"},
      {R"~(enum E { a delete })~",
       R"~(File{Stms:[EnumDeclStmt{Name:E Values:[EnumValue{Value:0 Name:a Kind:INT} EnumValue{Value:1 Name:delete Kind:INT}]}]})~"},
      {R"~(X.prototype.m = function (a) { })~",
       R"~(File{Stms:[FuncDeclStmt{Args:Arguments{List:[Field{Name:a}]} Body:BlockStmt{} Name:m ReceiverType:X}]})~"},
      {R"~(function f(): void;
function f() {})~",
       R"~(File{Stms:[FuncDeclStmt{Args:Arguments{} Body:BlockStmt{} Name:f}]})~"},
      {R"~(import { a, b as c } from "./m"; import * as N from "./n"; import "./side")~",
       R"~(File{Imports:[ImportStmt{Path:./m Items:[ImportItem{Name:a} ImportItem{Name:b Alias:c}] IsPartial:true} ImportStmt{Alias:N Path:./n} ImportStmt{Path:./side}]})~"},
      {R"~(import { a, } from "./a")~",
       R"~(File{Imports:[ImportStmt{Path:./a Items:[ImportItem{Name:a}] IsPartial:true}]})~"},
      {R"~(import type { T } from "./m"
export type { T })~",
       R"~(File{})~"},
      {R"~(let x = 1
export { x as y })~",
       R"~(File{Exports:[ExportStmt{Items:[ImportItem{Name:x Alias:y}]}] Stms:[VarDeclStmt{Value:1 Name:x Exported:true}]})~"},
      {R"~(let x = 1
export { x })~",
       R"~(File{Stms:[VarDeclStmt{Value:1 Name:x Exported:true}]})~"},
      {R"~(import { p as q } from "./m"; export { q as r })~",
       R"~(File{Exports:[ExportStmt{Import:ImportStmt{Path:./m Items:[ImportItem{Name:p Alias:q}] IsPartial:true} Items:[ImportItem{Name:p Alias:r}]}] Imports:[ImportStmt{Path:./m Items:[ImportItem{Name:p Alias:q}] IsPartial:true}]})~"},
      {R"~(interface T {}
export { T })~",
       R"~(File{})~"},
      {R"~(export * from "./t")~",
       R"~(File{Exports:[ExportStmt{Import:ImportStmt{Path:./t} Star:true}] Imports:[ImportStmt{Path:./t}]})~"},
      {R"~(export * as ns from "./t")~",
       R"~(File{Exports:[ExportStmt{Import:ImportStmt{Path:./t} As:ns Star:true}] Imports:[ImportStmt{Path:./t}]})~"},
      {R"~(import { a } from "./a"
export { b } from "./m")~",
       R"~(File{Exports:[ExportStmt{Import:ImportStmt{Path:./m} Items:[ImportItem{Name:b}]}] Imports:[ImportStmt{Path:./a Items:[ImportItem{Name:a}] IsPartial:true} ImportStmt{Path:./m}]})~"},
      {R"~(export const c = 1; export let [a, b] = x; export enum E { A })~",
       R"~(File{Stms:[VarDeclStmt{Value:1 Name:c Exported:true Const:true} ArrayDeclDestructuringedStmt{Value:x Names:['a' 'b'] Exported:true} EnumDeclStmt{Name:E Values:[EnumValue{Value:0 Name:A Kind:INT}] Exported:true}]})~"},
      {R"~(export abstract class A {})~",
       R"~(File{Stms:[ClassDeclStmt{Name:A Exported:true}]})~"},
      {R"~(export interface I { m(): void })~",
       R"~(File{})~"},
      {R"~(export declare const x: number)~",
       R"~(File{})~"},
      {R"~(export type A = B)~",
       R"~(File{})~"},
      {R"~(// [A]
function f() {})~",
       R"~(File{Stms:[FuncDeclStmt{Args:Arguments{} Body:BlockStmt{} Name:f Attributes:['A']}]})~"},
      {R"~(// [A]

function f() {})~",
       R"~(File{Stms:[FuncDeclStmt{Args:Arguments{} Body:BlockStmt{} Name:f}] Attributes:['A']})~"},
      {R"~(// [A]
// [B]
let x = 1)~",
       R"~(File{Stms:[VarDeclStmt{Value:1 Name:x}] Attributes:['A' 'B']})~"},
      {R"~(let y = 2
// [A]
export const x = 1
function g() {})~",
       R"~(File{Stms:[VarDeclStmt{Value:2 Name:y} VarDeclStmt{Value:1 Name:x Exported:true Const:true} FuncDeclStmt{Args:Arguments{} Body:BlockStmt{} Name:g Attributes:['A']}]})~"},
      {R"~(// [A]
export class C {})~",
       R"~(File{Stms:[ClassDeclStmt{Name:C Attributes:['A'] Exported:true}]})~"},
      {R"~(declare global { const G = 1; enum E { A } interface I {} })~",
       R"~(File{Global:[VarDeclStmt{Value:1 Name:G Const:true} EnumDeclStmt{Name:E Values:[EnumValue{Value:0 Name:A Kind:INT}]}]})~"},
      {R"~(declare namespace N { x })~",
       R"~(File{})~"},
      {R"~(declare function f(a: number): void)~",
       R"~(File{})~"},
      {R"~(declare let a: string, b)~",
       R"~(File{})~"},
      {R"~(declare abstract class A { })~",
       R"~(File{})~"},
      {R"~(declare type A = B)~",
       R"~(File{})~"},
      {R"~(declare module "m" { })~",
       R"~(File{})~"},
      {R"~(// c
/* d */ let x = 1)~",
       R"~(File{Stms:[VarDeclStmt{Value:1 Name:x}] Comments:[Comment{Str: c} Comment{Str: d  MultiLine:true}]})~"},
      {R"~(let a: Map<string, number[]>[] = x)~",
       R"~(File{Stms:[VarDeclStmt{Value:x Name:a}]})~"},
      {R"~(let f: (a: T) => U)~",
       R"~(File{Stms:[VarDeclStmt{Value:undefined Name:f}]})~"},
      {R"~(let p: (A | B)[])~",
       R"~(File{Stms:[VarDeclStmt{Value:undefined Name:p}]})~"},
      {R"~(let x: keyof T)~",
       R"~(File{Stms:[VarDeclStmt{Value:undefined Name:x}]})~"},
      {R"~(let y: readonly string[])~",
       R"~(File{Stms:[VarDeclStmt{Value:undefined Name:y}]})~"},
      {R"~(function f(v): asserts v is string {})~",
       R"~(File{Stms:[FuncDeclStmt{Args:Arguments{List:[Field{Name:v}]} Body:BlockStmt{} Name:f}]})~"},
      {R"~(let readonly = 1)~",
       R"~(File{Stms:[VarDeclStmt{Value:1 Name:readonly}]})~"},
      {R"~(let n: -1 | 2 = 1)~",
       R"~(File{Stms:[VarDeclStmt{Value:1 Name:n}]})~"},
      {R"~(type A<T extends B = K, const U,> = T extends U ? X : Y;)~",
       R"~(File{})~"},
      {R"~(let a: string
[1, 2].forEach(g))~",
       R"~(File{Stms:[VarDeclStmt{Value:undefined Name:a} CallStmt{CallExpr:CallExpr{Ident:SelectorExpr{X:ArrayDeclExpr{List:[1 2]} Sel:forEach} Args:[g]}}]})~"},
      {R"~(interface I extends A<B>, J { m(): void })~",
       R"~(File{})~"},
      {R"~(let t: typeof x.y)~",
       R"~(File{Stms:[VarDeclStmt{Value:undefined Name:t}]})~"},
      {R"~(let c: new () => T)~",
       R"~(File{Stms:[VarDeclStmt{Value:undefined Name:c}]})~"},
      {R"~(let g: <T>(x: T) => T)~",
       R"~(File{Stms:[VarDeclStmt{Value:undefined Name:g}]})~"},
      {R"~(let o: { a: number })~",
       R"~(File{Stms:[VarDeclStmt{Value:undefined Name:o}]})~"},
      {R"~(let z: [a, b])~",
       R"~(File{Stms:[VarDeclStmt{Value:undefined Name:z}]})~"},
      {R"~(let q: A["k"])~",
       R"~(File{Stms:[VarDeclStmt{Value:undefined Name:q}]})~"},
      {R"~(let u: unique symbol)~",
       R"~(File{Stms:[VarDeclStmt{Value:undefined Name:u}]})~"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseShowFile(c.src), c.want) << "source: " << c.src;
}

// Refusals: message and line.
TEST(Parser, Errors) {
  const Case cases[] = {
      {R"~(f(...xs, 1))~", R"~(Spread argument must be the last @1)~"},
      {R"~(f(...xs,))~", R"~(Spread argument must be the last @1)~"},
      {R"~(f(.5))~", R"~(Expecting spread operator @1)~"},
      {R"~(x = {'c': 1})~", R"~(Expecting string or ident as key @1)~"},
      {R"~(x = {1.5: 1})~", R"~(Expecting string or ident as key @1)~"},
      {R"~(x = 0xFFFFFFFFFFFFFFFF)~", R"~(Error parsing Hex: strconv.ParseInt: parsing "0xFFFFFFFFFFFFFFFF": value out of range @1)~"},
      {R"~(x = 0x)~", R"~(Error parsing Hex: strconv.ParseInt: parsing "0x": invalid syntax @1)~"},
      {R"~((1 ])~", R"~(Expecting ), got ] @1)~"},
      {R"~(1 +)~", R"~(Expecting expression, got EOF @0)~"},
      {R"~(let a = 1; import {x} from "./x")~", R"~(non-declaration statement outside function body @1)~"},
      {R"~(import {x} from "./x"
import {y} from "./y")~", R"~(ok)~"},
      {R"~(namespace N {})~", R"~(namespaces are not supported @1)~"},
      {R"~(let x = 1
// [A]
let y = 2)~", R"~(invalid attribute @2)~"},
      {R"~(// [A])~", R"~(ok)~"},
      {R"~(for await (;;) {})~", R"~(for await takes for (const x of …) @1)~"},
      {R"~(for await (let i = 0; i < 3; i++) {})~", R"~(for await takes for (const x of …) @1)~"},
      {R"~(do { a() } while (c))~", R"~(While statements require curly braces around the body. Single-statement syntax like 'while (condition) statement;' is not supported @0)~"},
      {R"~(if (a) b())~", R"~(If statements require curly braces around the body. Single-statement syntax like 'if (condition) statement;' is not supported @1)~"},
      {R"~(switch (x) { case 1: case 1: })~", R"~(Duplicate case: 1 @1)~"},
      {R"~(switch (x) { case "a": case "a": })~", R"~(Duplicate case: a @1)~"},
      {R"~(switch (x) { case y: case y: })~", R"~(ok)~"},
      {R"~(switch (x) { case 1: case 1.0: })~", R"~(ok)~"},
      {R"~(let {a: b} = o)~", R"~(Expecting , or } got : @1)~"},
      {R"~(let [a, b])~", R"~(Expecting ASSIGN got EOF @0)~"},
      {R"~(declare foo)~", R"~(Unexpected foo after declare @1)~"},
      {R"~({ function f() {} })~", R"~(Expecting statement but got function @1)~"},
      {R"~(lbl: { })~", R"~(Unexpected LBRACE @1)~"},
      {R"~(class A { async get x() {} })~", R"~(A getter or a setter can't be async: write an async method @1)~"},
      {R"~(class A { static get x() { return 1 } })~", R"~(A static getter or setter is not supported @1)~"},
      {R"~(class A { get x(a) {} })~", R"~(Getters can't have arguments @1)~"},
      {R"~(class A { set x() {} })~", R"~(Setters must have one argument @1)~"},
      {R"~(class A { [k: string]: any })~", R"~(A member with a computed name is not supported @1)~"},
      {R"~(class A { exported x = 1 })~", R"~(Unexpected 'exported'. Members are exported by default @1)~"},
      {R"~(class A { constructor = 1 })~", R"~(invalid field name @1)~"},
      {R"~(class A { get constructor() {} })~", R"~(Invalid getter name @1)~"},
      {R"~(class A { + })~", R"~(Unexepected + @1)~"},
      {R"~(class A {)~", R"~(Unclosed class @0)~"},
      {R"~(function f(...rest, x) {})~", R"~(No more parameters allowed after a variadic one @1)~"},
      {R"~(enum E { p = - 1 })~", R"~(Expecting ast.INT or STRING, got SUB @1)~"},
      {R"~(enum E { 1 })~", R"~(Expecting enum value got INT @1)~"},
      {R"~(X.prototype.m = (a) => a)~", R"~(Expecting FUNCTION got LPAREN @1)~"},
      {R"~(import X from "./a")~", R"~(Expecting MUL got IDENT @1)~"},
      {R"~(export default 1)~", R"~(Unexpected DEFAULT after export @1)~"},
      {R"~(export foo)~", R"~(Unexpected IDENT after export @1)~"},
      {R"~(import {} from "./a")~", R"~(Expecting ast.IDENT got RBRACE @1)~"},
      {R"~(import { a b } from "./a")~", R"~(Expected ',' or '}' in import statement @1)~"},
      {R"~(import { a } form "./a")~", R"~(Expected 'from' after import items @1)~"},
      {R"~(import * from "./a")~", R"~(Expected 'as' @1)~"},
      {R"~(import * as N form "./a")~", R"~(Expected 'from' @1)~"},
      {R"~(export *;)~", R"~(Expecting from after export * @1)~"},
      {R"~(export { 1 })~", R"~(Expecting a name, got 1 @1)~"},
      {R"~(export namespace N {})~", R"~(namespaces are not supported @1)~"},
      {R"~(let n: -x)~", R"~(Expecting a type, got x @1)~"},
      {R"~(let o: { a: number)~", R"~(Unclosed { @1)~"},
      {R"~({)~", R"~(Unclosed block @1)~"},
      {R"~(switch (x) { case 1: )~", R"~(Unclosed case @1)~"},
      {R"~(while (x) y())~", R"~(While statements require curly braces around the body. Single-statement syntax like 'while (condition) statement;' is not supported @1)~"},
      {R"~(for (;;) x())~", R"~(For statements require curly braces around the body. Single-statement syntax like 'for (...) statement;' is not supported @1)~"},
      {R"~(for (let x on y) {})~", R"~(ok)~"},
      {R"~(for (1;;) {})~", R"~(Expecting declaration @1)~"},
      {R"~(if (a) {} else x)~", R"~(Expecting ast.ELSE @1)~"},
      {R"~(declare global { let x = 1 })~", R"~(Unexpected token: let @1)~"},
      {R"~(declare g)~", R"~(Unexpected g after declare @1)~"},
      {R"~(x = "abc)~", R"~(unterminated string)~"},
      {R"~(x = `${a`)~", R"~(unterminated multiline string)~"},
      {R"~(@)~", R"~(Expecting statement but got  @1)~"},
      {R"~(return })~", R"~(Expecting statement but got } @1)~"},
      {R"~(let x = (a, b)~", R"~(Expecting ), got , @1)~"},
      {R"~(new)~", R"~(Expecting IDENT, got EOF @0)~"},
      {R"~(a.b.)~", R"~(Expecting IDENT, got EOF @0)~"},
      {R"~(x = {get})~", R"~(ok)~"},
      {R"~(enum E { a = 99999999999999999999, b })~", R"~(strconv.ParseInt: parsing "99999999999999999999": value out of range)~"},
      {R"~(try {} catch ()~", R"~(Expecting IDENT, got EOF @0)~"},
      {R"~(break 1)~", R"~(ok)~"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseErr(c.src), c.want) << "source: " << c.src;
}

// The printer over a parsed program, byte for byte.
TEST(Parser, SprintOfParsedProgram) {
  auto p = ParseStr("// [A]\nimport { x as y } from \"./m\"\nexport function f(a, ...r) { return a ?? r[0] }\n");
  ASSERT_TRUE(p.has_value());
  auto s = ast::Sprint(**p);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s,
      "*ast.Program {\n"
      "\tFile *ast.File {\n"
      "\t\tPath string \"\"\n"
      "\t\tExports []*ast.ExportStmt\n"
      "\t\tStms []ast.Stmt[\n"
      "\t\t\t*ast.FuncDeclStmt {\n"
      "\t\t\t\tArgs *ast.Arguments {\n"
      "\t\t\t\t\tList []*ast.Field[\n"
      "\t\t\t\t\t\t*ast.Field {\n"
      "\t\t\t\t\t\t\tDefault  nil\n"
      "\t\t\t\t\t\t\tName string \"a\"\n"
      "\t\t\t\t\t\t\tOptional bool false\n"
      "\t\t\t\t\t\t\tProperty bool false\n"
      "\t\t\t\t\t\t\tPattern  nil\n"
      "\t\t\t\t\t\t}\n"
      "\t\t\t\t\t\t*ast.Field {\n"
      "\t\t\t\t\t\t\tDefault  nil\n"
      "\t\t\t\t\t\t\tName string \"r\"\n"
      "\t\t\t\t\t\t\tOptional bool false\n"
      "\t\t\t\t\t\t\tProperty bool false\n"
      "\t\t\t\t\t\t\tPattern  nil\n"
      "\t\t\t\t\t\t}\n"
      "\t\t\t\t\t]\n"
      "\t\t\t\t}\n"
      "\t\t\t\tComment *ast.Comment nil\n"
      "\t\t\t\tBody *ast.BlockStmt {\n"
      "\t\t\t\t\tList []ast.Stmt[\n"
      "\t\t\t\t\t\t*ast.ReturnStmt {\n"
      "\t\t\t\t\t\t\tValue *ast.BinaryExpr {\n"
      "\t\t\t\t\t\t\t\tLeft *ast.IdentExpr {\n"
      "\t\t\t\t\t\t\t\t\tName string \"a\"\n"
      "\t\t\t\t\t\t\t\t}\n"
      "\t\t\t\t\t\t\t\tRight *ast.IndexExpr {\n"
      "\t\t\t\t\t\t\t\t\tLeft *ast.IdentExpr {\n"
      "\t\t\t\t\t\t\t\t\t\tName string \"r\"\n"
      "\t\t\t\t\t\t\t\t\t}\n"
      "\t\t\t\t\t\t\t\t\tIndex *ast.ConstantExpr {\n"
      "\t\t\t\t\t\t\t\t\t\tValue string \"0\"\n"
      "\t\t\t\t\t\t\t\t\t\tKind ast.Type INT\n"
      "\t\t\t\t\t\t\t\t\t}\n"
      "\t\t\t\t\t\t\t\t\tTryGet bool false\n"
      "\t\t\t\t\t\t\t\t\tOptional bool false\n"
      "\t\t\t\t\t\t\t\t\tFirst bool true\n"
      "\t\t\t\t\t\t\t\t}\n"
      "\t\t\t\t\t\t\t\tOperator ast.Type NOR\n"
      "\t\t\t\t\t\t\t}\n"
      "\t\t\t\t\t\t}\n"
      "\t\t\t\t\t]\n"
      "\t\t\t\t}\n"
      "\t\t\t\tName string \"f\"\n"
      "\t\t\t\tReceiverType string \"\"\n"
      "\t\t\t\tAttributes []string\n"
      "\t\t\t\tExported bool true\n"
      "\t\t\t\tLambda bool false\n"
      "\t\t\t\tVariadic bool true\n"
      "\t\t\t\tAsync bool false\n"
      "\t\t\t\tOwnThis bool false\n"
      "\t\t\t}\n"
      "\t\t]\n"
      "\t\tGlobal []ast.Stmt\n"
      "\t\tComments []*ast.Comment\n"
      "\t\tImports []*ast.ImportStmt[\n"
      "\t\t\t*ast.ImportStmt {\n"
      "\t\t\t\tAlias string \"\"\n"
      "\t\t\t\tPath string \"./m\"\n"
      "\t\t\t\tAbsPath string \"\"\n"
      "\t\t\t\tItems []ast.ImportItem[\n"
      "\t\t\t\t\tast.ImportItem {\n"
      "\t\t\t\t\t\tName string \"x\"\n"
      "\t\t\t\t\t\tAlias string \"y\"\n"
      "\t\t\t\t\t}\n"
      "\t\t\t\t]\n"
      "\t\t\t\tIsPartial bool true\n"
      "\t\t\t\tIsDirectoryImport bool false\n"
      "\t\t\t}\n"
      "\t\t]\n"
      "\t\tAttributes []string[\n"
      "\t\t\tstring \"A\"\n"
      "\t\t]\n"
      "\t}\n"
      "\tModules map[string]*ast.File\n"
      "\tBasePath string \"\"\n"
      "}\n");
}

}  // namespace
}  // namespace vesk::parser
