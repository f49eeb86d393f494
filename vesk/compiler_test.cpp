#include <gtest/gtest.h>

#include <thread>

#include "vesk/builder.h"
#include "vesk/compiler_impl.h"
#include "vesk/disasm.h"
#include "vesk/parser/parser.h"
#include "vesk/testutil_test.h"

namespace vesk {
namespace {

using testing::CompileErrorMessage;
using testing::Listing;

struct Shape {
  const char* name;
  const char* source;
  const char* function;
  const char* want;
};

class Shapes : public ::testing::TestWithParam<Shape> {};

TEST_P(Shapes, Listing) {
  const Shape& c = GetParam();
  EXPECT_EQ(Listing(c.source, c.function), c.want) << c.source;
}

std::string caseName(const ::testing::TestParamInfo<Shape>& info) { return info.param.name; }

const Shape kExpressions[] = {
    {"LocalCompoundIsOneAdd", "function f(x) { x += 1 }", "f",
     "Add 0L 0L 0K\n"
     "Return -- -- --"},
    {"GreaterSwapsLess", "function f(a, b) { return a > b }", "f",
     "Less 2L 1L 0L\n"
     "Return 2L -- --\n"
     "Return -- -- --"},
    {"EqualPutsRightInB", "function f(a, b) { return a == b }", "f",
     "Equal 2L 1L 0L\n"
     "Return 2L -- --\n"
     "Return -- -- --"},
    {"GlobalCopiedBeforeCall", "let g = 1; function h() { g = 2; return 1 } let s = g + h();", "@global",
     "LoadConstant 0G 0K --\n"
     "Move 2G 0G --\n"
     "Call 1F 3G --\n"
     "Add 1G 2G 3G\n"
     "Return -- -- --"},
    {"LocalReadInPlaceBeforeCall", "function h() { return 1 } function f(x) { return x + h() }", "f",
     "Call 1F 1L --\n"
     "Add 2L 0L 1L\n"
     "Return 2L -- --\n"
     "Return -- -- --"},
    {"LocalCopiedBeforeItsIncrement", "function f(i) { return i + i++ }", "f",
     "Move 1L 0L --\n"
     "Move 2L 0L --\n"
     "Inc 0L -- --\n"
     "Add 3L 1L 2L\n"
     "Return 3L -- --\n"
     "Return -- -- --"},
    {"AndOr", "function f(a, b) { return a && b }", "f",
     "MoveAndTest 2L 0L 3L\n"
     "TestJump 3L 1D 1D\n"
     "Move 2L 1L --\n"
     "Move 4L 2L --\n"
     "Return 4L -- --\n"
     "Return -- -- --"},
    {"NullCoalesce", "function f(a, b) { return a ?? b }", "f",
     "Move 2L 0L --\n"
     "TestJump 0L 1D 2D\n"
     "Move 2L 1L --\n"
     "Move 3L 2L --\n"
     "Return 3L -- --\n"
     "Return -- -- --"},
    {"Ternary", "function f(a) { return a ? 1 : 2 }", "f",
     "TestJump 0L 2D 1D\n"
     "LoadConstant 1L 0K --\n"
     "Jump 1D -- --\n"
     "LoadConstant 1L 1K --\n"
     "Return 1L -- --\n"
     "Return -- -- --"},
    {"FoldedUnary", "function f() { return -5 + (!0 ? ~1 : !\"x\") }", "f",
     "TestJump 1K 2D 1D\n"
     "LoadConstant 0L 2K --\n"
     "Jump 1D -- --\n"
     "LoadConstant 0L 3K --\n"
     "Add 1L 0K 0L\n"
     "Return 1L -- --\n"
     "Return -- -- --"},
    {"UnaryOnVariable", "function f(a) { return -a }", "f",
     "Subtract 1L 0K 0L\n"
     "Return 1L -- --\n"
     "Return -- -- --"},
    {"UnaryOnNullCompilesLikeAVariable", "function f() { return !null }", "f",
     "Not 0L 0K --\n"
     "Return 0L -- --\n"
     "Return -- -- --"},
    {"TypeofVoidDelete", "function f(o) { let t = typeof o; void o.g(); return delete o.k }", "f",
     "Typeof 1L 0L --\n"
     "GetMember 2L 0L 0K\n"
     "Call 2L 3L --\n"
     "LoadConstant 4L 1K --\n"
     "DeleteField 0L 2K --\n"
     "Return 4L -- --\n"
     "Return -- -- --"},
    {"ObjectLiteral", "function f(o, k) { return {...o, a: 1, [k]: 2} }", "f",
     "NewMap 2L 3D --\n"
     "MergeMap 2L 0L --\n"
     "SetIndexOrKey 2L 0K 1K\n"
     "SetIndexOrKey 2L 1L 2K\n"
     "Return 2L -- --\n"
     "Return -- -- --"},
    {"EmptyObjectIntoVariable", "function f() { let o = {}; return o }", "f",
     "NewMap 0L 0D --\n"
     "Return 0L -- --\n"
     "Return -- -- --"},
    {"ObjectReadingItsTarget", "function f(o) { o = {a: o}; return o }", "f",
     "NewMap 1L 1D --\n"
     "SetIndexOrKey 1L 0K 0L\n"
     "Move 0L 1L --\n"
     "Return 0L -- --\n"
     "Return -- -- --"},
    {"ArrayLiteral", "function f(a, b) { return [a, b] }", "f",
     "NewArray 3L 2D --\n"
     "SetIndexOrKey 3L 0D 0L\n"
     "SetIndexOrKey 3L 1D 1L\n"
     "Move 2L 3L --\n"
     "Return 2L -- --\n"
     "Return -- -- --"},
    {"ArrayWithSpread", "function f(a, b) { return [...a, b] }", "f",
     "NewArray 3L 0D --\n"
     "MergeArray 3L 0L --\n"
     "ArrayPush 3L 1L --\n"
     "Move 2L 3L --\n"
     "Return 2L -- --\n"
     "Return -- -- --"},
    {"LambdaWithoutCaptureCostsNothing", "let f = () => 1;", "@global",
     "Move 0G 1F --\n"
     "Return -- -- --"},
    {"ClosureOverParameter", "function f(p) { return () => p }", "f",
     "AllocCell 0B 0L --\n"
     "CreateClosure 1L 2F --\n"
     "Return 1L -- --\n"
     "Return -- -- --"},
    {"ClosureOverParameterReads", "function f(p) { return () => p }", "@lambda_2",
     "Return 0C -- --\n"
     "Return -- -- --"},
    {"AccessorsInObject", "function f() { return { get a() { return 1 }, set a(v) {} } }", "f",
     "NewMap 0L 2D --\n"
     "DefineGetter 0L 0K 2F\n"
     "DefineSetter 0L 0K 3F\n"
     "Return 0L -- --\n"
     "Return -- -- --"},
};

const Shape kCalls[] = {
    {"MethodCallBindsReceiver", "function f(o, x) { o.f(x); const g = o.f; }", "f",
     "GetMember 2L 0L 0K\n"
     "CallSingleArg 2L -- 1L\n"
     "GetIndexOrKey 3L 0L 0K\n"
     "Return -- -- --"},
    {"CallShapes", "function g() {} function f(a, b, xs) { g(); g(a, b); g(...xs) }", "f",
     "Call 1F -- --\n"
     "NewArray 3L 2D --\n"
     "SetIndexOrKey 3L 0D 0L\n"
     "SetIndexOrKey 3L 1D 1L\n"
     "Call 1F -- 3L\n"
     "NewArray 4L 1D --\n"
     "SetIndexOrKey 4L 0D 2L\n"
     "Spread 4L -- --\n"
     "Call 1F -- 4L\n"
     "Return -- -- --"},
    {"OptionalChain", "function f(a) { return a?.b.c }", "f",
     "SetRegister 2D 2L --\n"
     "GetOptChain 1L 0L 0K\n"
     "GetIndexOrKey 2L 1L 1K\n"
     "Return 2L -- --\n"
     "Return -- -- --"},
    {"OptionalCall", "function f(a, x) { return a.b?.(x) }", "f",
     "GetMember 2L 0L 0K\n"
     "SetRegister 1D 3L --\n"
     "CalOptChainSingleArg 2L 3L 1L\n"
     "Return 3L -- --\n"
     "Return -- -- --"},
    {"EnumMember", "enum Color { Red, Green } let c = Color.Green;", "@global",
     "GetEnumValue 0G 0E 1D\n"
     "Return -- -- --"},
    {"HostFunctionIsAValue", "let m = Math.max; let n = Math.max(1, 2);", "@global",
     "Move 0G 0N --\n"
     "NewArray 2G 2D --\n"
     "SetIndexOrKey 2G 0D 0K\n"
     "SetIndexOrKey 2G 1D 1K\n"
     "Call 0N 1G 2G\n"
     "Return -- -- --"},
    {"HostPropertyIsRead", "let pi = Math.PI;", "@global",
     "ReadNativeField 0G 2N --\n"
     "Return -- -- --"},
    {"HostGlobalObject", "console.log(1);", "@global",
     "ReadNativeField 0G 3N --\n"
     "GetMember 1G 0G 0K\n"
     "CallSingleArg 1G -- 1K\n"
     "Return -- -- --"},
    {"HostNameWinsOverLocal", "function f(Math) { return Math.max }", "f",
     "Return 0N -- --\n"
     "Return -- -- --"},
    {"NewOfBuiltinIsACall", "let m = new Map(); let p = new Promise(1);", "@global",
     "Call 4N 0G --\n"
     "CallSingleArg 5N 1G 0K\n"
     "Return -- -- --"},
    {"NewOfClass", "class A {} let a = new A(1, 2);", "@global",
     "NewArray 1G 2D --\n"
     "SetIndexOrKey 1G 0D 0K\n"
     "SetIndexOrKey 1G 1D 1K\n"
     "NewClass 0A 0G 1G\n"
     "Return -- -- --"},
    {"SelfTailCallSwaps", "function swap(a, b) { return swap(b, a) }", "swap",
     "Move 2L 0L --\n"
     "Move 0L 1L --\n"
     "Move 1L 2L --\n"
     "JumpBack 3D -- --\n"
     "Return -- -- --"},
    {"VariadicTailCallIsACall", "function v(a, ...r) { return v(...r) }", "v",
     "NewArray 3L 1D --\n"
     "SetIndexOrKey 3L 0D 1L\n"
     "Spread 3L -- --\n"
     "Call 1F 2L 3L\n"
     "Return 2L -- --\n"
     "Return -- -- --"},
};

const Shape kStatements[] = {
    {"ConstLiteralEmitsNothing", "function f() { const c = 1; return c }", "f",
     "Return 0K -- --\n"
     "Return -- -- --"},
    {"IfElse", "function f(a) { if (a) { a = 1 } else if (a > 2) { a = 2 } else { a = 3 } }", "f",
     "TestJump 0L 1D --\n"
     "Jump 2D -- --\n"
     "LoadConstant 0L 0K --\n"
     "Jump 6D -- --\n"
     "Less 1L 1K 0L\n"
     "TestJump 1L 1D --\n"
     "Jump 2D -- --\n"
     "LoadConstant 0L 1K --\n"
     "Jump 1D -- --\n"
     "LoadConstant 0L 2K --\n"
     "Return -- -- --"},
    {"While", "function f(a) { while (a) { a = 0 } }", "f",
     "TestJump 0L 2D 1D\n"
     "LoadConstant 0L 0K --\n"
     "JumpBack 2D -- --\n"
     "Return -- -- --"},
    {"SteppedLoopRenewsCapturedCell", "function f() { for (let i = 0; i < 3; i++) { let g = () => i } }", "f",
     "AllocCell 0B -- --\n"
     "LoadConstant 0B 0K --\n"
     "Jump 2D -- --\n"
     "AllocCell 0B 0B --\n"
     "Inc 0B -- --\n"
     "Less 1L 0B 1K\n"
     "TestJump 1L 2D 1D\n"
     "CreateClosure 2L 2F --\n"
     "JumpBack 5D -- --\n"
     "Return -- -- --"},
    {"ForIn", "function f(o) { for (const k in o) { continue } }", "f",
     "Keys 2L 0L --\n"
     "Length 3L 2L --\n"
     "LoadConstant 4L 0K --\n"
     "Jump 1D -- --\n"
     "Inc 4L -- --\n"
     "Less 5L 4L 3L\n"
     "TestJump 5L 3D 1D\n"
     "GetIndexOrKey 1L 2L 4L\n"
     "JumpBack 4D -- --\n"
     "JumpBack 5D -- --\n"
     "Return -- -- --"},
    {"ForOf", "function f(o) { for (const v of o) { break } }", "f",
     "Values 2L 0L --\n"
     "Length 3L 2L --\n"
     "LoadConstant 4L 0K --\n"
     "Jump 1D -- --\n"
     "Inc 4L -- --\n"
     "Less 5L 4L 3L\n"
     "TestJump 5L 3D 1D\n"
     "GetIndexOrKey 1L 2L 4L\n"
     "Jump 1D -- --\n"
     "JumpBack 5D -- --\n"
     "Return -- -- --"},
    {"SwitchDefaultFirst", "function f(a) { switch (a) { default: a = 0; case 1: a = 1; break } }", "f",
     "StrictEqual 1L 0L 0K\n"
     "TestJump 1L 2D 0D\n"
     "Jump 0D -- --\n"
     "LoadConstant 0L 1K --\n"
     "LoadConstant 0L 0K --\n"
     "Jump 0D -- --\n"
     "Return -- -- --"},
    {"TryCatch", "function f() { try { f() } catch (e) { f() } }", "f",
     "Try 4D 0L --\n"
     "Call 1F -- --\n"
     "TryEnd -- -- --\n"
     "Jump 2D -- --\n"
     "Call 1F -- --\n"
     "CatchEnd -- -- --\n"
     "Return -- -- --"},
    {"TryFinally", "function f() { try { f() } finally { f() } }", "f",
     "Try -- -- 3D\n"
     "Call 1F -- --\n"
     "Jump 0D -- --\n"
     "Call 1F -- --\n"
     "FinallyEnd -- -- --\n"
     "Return -- -- --"},
    {"TryCatchFinally", "function f() { try { f() } catch (e) { f() } finally { f() } }", "f",
     "Try 3D 0L 4D\n"
     "Call 1F -- --\n"
     "Jump 1D -- --\n"
     "Call 1F -- --\n"
     "Call 1F -- --\n"
     "FinallyEnd -- -- --\n"
     "Return -- -- --"},
    {"BreakThroughTwoTries", "function f() { while (true) { try { try { break } finally {} } finally {} } }", "f",
     "TestJump 0K 10D 1D\n"
     "Try -- -- 9D\n"
     "Try -- -- 7D\n"
     "TryExit -- -- --\n"
     "TryExit -- -- --\n"
     "Jump 5D -- --\n"
     "Jump 0D -- --\n"
     "FinallyEnd -- -- --\n"
     "Jump 0D -- --\n"
     "FinallyEnd -- -- --\n"
     "JumpBack 10D -- --\n"
     "Return -- -- --"},
    {"LabelledBreak", "function f() { outer: while (true) { while (true) { break outer } } }", "f",
     "TestJump 0K 4D 1D\n"
     "TestJump 0K 2D 1D\n"
     "Jump 2D -- --\n"
     "JumpBack 2D -- --\n"
     "JumpBack 4D -- --\n"
     "Return -- -- --"},
    {"ArrayDestructuring", "function f(a) { let [x, , z] = a }", "f",
     "Move 1L 0L --\n"
     "TryGetIndex 2L 1L 0K\n"
     "TryGetIndex 3L 1L 1K\n"
     "Return -- -- --"},
    {"ObjectDestructuring", "function f(a) { let {x, y} = a }", "f",
     "Move 1L 0L --\n"
     "GetIndexOrKey 2L 1L 0K\n"
     "GetIndexOrKey 3L 1L 1K\n"
     "Return -- -- --"},
    {"ThrowAndReturn", "function f(a) { if (a) { throw a } return }", "f",
     "TestJump 0L 1D 1D\n"
     "Throw 0L -- --\n"
     "Return -- -- --\n"
     "Return -- -- --"},
    {"DeleteOfCallIsNothing", "function f(o) { delete o.k; delete o[1]; delete f() }", "f",
     "DeleteField 0L 0K --\n"
     "DeleteField 0L 1K --\n"
     "Return -- -- --"},
    {"ForwardDeclaredCell", "function f() { let g = () => x; let x = 1; return g }", "f",
     "AllocCell 0B -- 0K\n"
     "CreateClosure 1L 2F --\n"
     "LoadConstant 0B 1K --\n"
     "Return 1L -- --\n"
     "Return -- -- --"},
    {"CapturedParameterCellFirst", "function f(p) { let q = 1; return () => p }", "f",
     "AllocCell 0B 0L --\n"
     "LoadConstant 1L 0K --\n"
     "CreateClosure 2L 2F --\n"
     "Return 2L -- --\n"
     "Return -- -- --"},
};

const Shape kAssignments[] = {
    {"MemberStore", "function f(o, v) { o.a = v; o[1] = v }", "f",
     "SetIndexOrKey 0L 0K 1L\n"
     "SetIndexOrKey 0L 1K 1L\n"
     "Return -- -- --"},
    {"GlobalArrayCopiedBeforeCall", "let a = []; function h() { a = []; return 1 } a[0] = h();", "@global",
     "NewArray 0G 0D --\n"
     "Move 1G 0G --\n"
     "Call 1F 2G --\n"
     "SetIndexOrKey 1G 1K 2G\n"
     "Return -- -- --"},
    {"IncrementStatements", "function f(o, i) { i++; o.n++; o[i]--; }", "f",
     "Inc 1L -- --\n"
     "GetIndexOrKey 2L 0L 0K\n"
     "Inc 2L -- --\n"
     "SetIndexOrKey 0L 0K 2L\n"
     "GetIndexOrKey 3L 0L 1L\n"
     "Dec 3L -- --\n"
     "SetIndexOrKey 0L 1L 3L\n"
     "Return -- -- --"},
    {"PostfixValue", "function f(x) { return x++ }", "f",
     "Move 1L 0L --\n"
     "Inc 0L -- --\n"
     "Return 1L -- --\n"
     "Return -- -- --"},
    {"PrefixValue", "function f(x) { return ++x }", "f",
     "Inc 0L -- --\n"
     "Return 0L -- --\n"
     "Return -- -- --"},
    {"MemberIncrementValueEvaluatesObjectOnce", "function f(g) { return g().n++ }", "f",
     "Call 0L 1L --\n"
     "GetIndexOrKey 2L 1L 0K\n"
     "Move 3L 2L --\n"
     "Inc 2L -- --\n"
     "SetIndexOrKey 1L 0K 2L\n"
     "Return 3L -- --\n"
     "Return -- -- --"},
    {"CompoundMemberEvaluatesObjectOnce", "function f(g) { g().a += 1 }", "f",
     "Call 0L 1L --\n"
     "GetIndexOrKey 2L 1L 0K\n"
     "Add 2L 2L 1K\n"
     "SetIndexOrKey 1L 0K 2L\n"
     "Return -- -- --"},
    {"CompoundElementEvaluatesKeyOnce", "function f(o, k) { o[k()] *= 2 }", "f",
     "Call 1L 2L --\n"
     "GetIndexOrKey 3L 0L 2L\n"
     "Multiply 3L 3L 0K\n"
     "SetIndexOrKey 0L 2L 3L\n"
     "Return -- -- --"},
};

const Shape kClasses[] = {
    {"GeneratedConstructorAssignsFields", "class A { x = 1; y }", "constructor",
     "SetIndexOrKey 0L 0K 1K\n"
     "SetIndexOrKey 0L 2K 3K\n"
     "Return -- -- --"},
    {"DerivedWithoutConstructorPassesArgs", "class A {} class B extends A { z = 2 }", "constructor",
     "SuperGet 2L 1L 0K\n"
     "NewArray 3L 1D --\n"
     "SetIndexOrKey 3L 0D 0L\n"
     "Spread 3L -- --\n"
     "Call 2L -- 3L\n"
     "SetIndexOrKey 1L 1K 2K\n"
     "Return -- -- --"},
    {"ConstructorOrder", "class A {} class B extends A { w = 3; constructor(public p) { let a = 1; super(a); this.q = 2 } }", "constructor",
     "LoadConstant 2L 0K --\n"
     "SuperGet 3L 1L 1K\n"
     "CallSingleArg 3L -- 2L\n"
     "SetIndexOrKey 1L 2K 0L\n"
     "SetIndexOrKey 1L 3K 4K\n"
     "SetIndexOrKey 1L 5K 6K\n"
     "Return -- -- --"},
    {"StaticFieldIsGlobal", "class C { static count = 0; static inc() { C.count++ } m() { return C.count } }", "@global",
     "LoadConstant 0G 0K --\n"
     "Return -- -- --"},
    {"StaticMethodReachesStatic", "class C { static count = 0; static inc() { C.count++ } }", "C.inc",
     "Inc 0G -- --\n"
     "Return -- -- --"},
    {"MethodReachesStatic", "class C { static count = 0; m() { return C.count } }", "m",
     "Return 0G -- --\n"
     "Return -- -- --"},
    {"InheritedStatic", "class A { static s = 1 } class B extends A {} let v = B.s;", "@global",
     "LoadConstant 0G 0K --\n"
     "Move 1G 0G --\n"
     "Return -- -- --"},
    {"SuperMember", "class A { n() {} } class B extends A { m() { return super.n() } }", "m",
     "SuperGet 1L 0L 0K\n"
     "Call 1L 2L --\n"
     "Return 2L -- --\n"
     "Return -- -- --"},
    {"Defaults", "function f(a = 1, b) { return a }", "f",
     "StrictEqual 2L 0K 0L\n"
     "TestJump 2L 1D 1D\n"
     "LoadConstant 0L 1K --\n"
     "Return 0L -- --\n"
     "Return -- -- --"},
    {"EnumValues", "enum E { A = 5, B = \"x\" } let e = E.B;", "@global",
     "GetEnumValue 0G 0E 1D\n"
     "Return -- -- --"},
    {"InstanceofClass", "class A {} function f(x) { return x instanceof A }", "f",
     "Instanceof 1L 0L 0A\n"
     "Return 1L -- --\n"
     "Return -- -- --"},
};

INSTANTIATE_TEST_SUITE_P(Expressions, Shapes, ::testing::ValuesIn(kExpressions), caseName);
INSTANTIATE_TEST_SUITE_P(Calls, Shapes, ::testing::ValuesIn(kCalls), caseName);
INSTANTIATE_TEST_SUITE_P(Statements, Shapes, ::testing::ValuesIn(kStatements), caseName);
INSTANTIATE_TEST_SUITE_P(Assignments, Shapes, ::testing::ValuesIn(kAssignments), caseName);
INSTANTIATE_TEST_SUITE_P(Classes, Shapes, ::testing::ValuesIn(kClasses), caseName);

struct Fault {
  const char* source;
  const char* message;
};

TEST(CompileErrors, Messages) {
  const Fault cases[] = {
      {"let x = y;", "Undeclared identifier: y"},
      {"let x = 1; let x = 2;", "Redeclared identifier in the same block: 'x'"},
      {"function f() {} function f() {}", "Redeclared function 'f'"},
      {"function f() { while (true) { try { } finally { break } } }",
       "Control cannot leave the body of a finally clause"},
      {"function f() { try { } finally { while (true) { break } } }", ""},
      {"function f() { break }", "Unexpected exit"},
      {"function f() { while (true) {} break }", "Invalid break"},
      {"function f(a) { switch (a) { case 1: continue } }", "Invalid continue"},
      {"function f() { a: while (true) { break b } }", "Invalid break"},
      {"let a = 09;", "Invalid int value 09"},
      {"let a = 010;", ""},
      {"let a = 9223372036854775808;", "Invalid int value 9223372036854775808"},
      // The lexer reads a signed literal whole; a unary minus folds its operand.
      {"let a = -9223372036854775808;", ""},
      {"let a = -(9223372036854775808);", "Invalid int value 9223372036854775808"},
      {"let a = 1e999;", "Invalid float value 1e999"},
      {"let a = 1e-999;", ""},
      {"let a = -\"x\";", "Invalid unary operator SUB"},
      {"let a = ~1.5;", "Invalid unary operator BNT"},
      {"function f() { await f() }", "await is only valid in async functions"},
      {"async function f() { await f() }", ""},
      {"enum Color { Red } let c = Color.Pink;", "Invalid enum key: Color.Pink"},
      {"class A { m() { return super.m() } }", "super in a class that extends nothing"},
      {"class A {} class B extends A { async constructor() { super() } }",
       "a constructor can't be async: new answers the object, not a promise"},
      {"class A {} class B extends A { constructor(a) { if (a) { super() } } }",
       "the constructor of a class that extends calls super(…)"},
      {"class B extends A {} class A {}", "A is not a class declared before this one"},
      {"class B extends Math.max {}", ""},
      {"class B extends Nope.Thing {}", "Nope.Thing is not a class"},
      {"class B extends Map { _size() {} }",
       "_size: a class that extends Map names its members without a leading _, which marks the native class's own"},
      {"class B extends Map { static _size() {} }", ""},
      {"class C { static m() {} } C.m = 1;", "m is a static method, not a field"},
      {"let a = new ns.Thing();", "Expected class name"},
      {"let h = new Http.Client();", ""},
      {"function f() { let g = () => later; return g } let later = 1;", ""},
      {"let g = () => x; let x = 1;", ""},
      {"function f() { { let x = 1 } return x }", "Undeclared identifier: x"},
      {"let v = w; let w = 1;", "Undeclared identifier: w"},
      {"function f() { return g() } function g() {}", ""},
      {"const c = 1; c = 2;", "can't modify a constant"},
      {"const c = 1; c++;", "can't modify a constant"},
      {"Mathh.max(1);", "Unknown object or module 'Mathh'. Did you mean: Math?"},
      {"Math.mux(1);", "Property or method 'mux' does not exist on 'Math'. Available: max(), min(), PI"},
      {"function f() { let x = 1; let x = 2 }", "Redeclared identifier in the same block: 'x'"},
      {"function f() { let [a, b] = [1, 2]; let {a} = {a: 1} }", "Redeclared identifier in the same block: 'a'"},
      {"function f() { let g = () => x; let x = 1; let x = 2 }", "Redeclared identifier in the same block: 'x'"},
  };
  for (const auto& c : cases) EXPECT_EQ(CompileErrorMessage(c.source), c.message) << c.source;
}

TEST(CompileErrors, CarryPosition) {
  auto p = testing::CompileChecked("let a = 1;\nlet b = c;\n");
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().Text(), "Compiler error: Undeclared identifier: c\n -> [inline]:2");
}

TEST(Compile, EmptyFunctionIsOneReturn) {
  EXPECT_EQ(Listing("function f() {}", "f"), "Return -- -- --");
  auto p = testing::CompileChecked("function main() {} class A { main() {} }");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  // The class is compiled first, so its method comes first.
  ASSERT_EQ((*p)->Functions.size(), 3u);
  EXPECT_TRUE((*p)->Functions[1]->IsClass);
  EXPECT_EQ((*p)->Functions[1]->Kind, FunctionKind::Normal);
  EXPECT_EQ((*p)->Functions[2]->Kind, FunctionKind::Main);
  EXPECT_EQ((*p)->Functions[0]->Kind, FunctionKind::Global);
  EXPECT_TRUE((*p)->Functions[0]->IsGlobal);
}

TEST(Compile, EnumsAndClassesBeforeOtherStatements) {
  auto p = testing::CompileChecked("let a = new A(); let c = E.X; class A {} enum E { X }");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  EXPECT_EQ((*p)->Classes.size(), 1u);
  EXPECT_EQ((*p)->Enums.size(), 1u);
}

TEST(Compile, ClassRecords) {
  auto p = testing::CompileChecked(
      "class A { constructor(public p, q) {} x = 1; get g() { return 1 } set g(v) {} m() {} }"
      "class B extends A {} class C extends Map {} class D {}");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  const auto& cs = (*p)->Classes;
  ASSERT_EQ(cs.size(), 4u);
  ASSERT_EQ(cs[0].Fields.size(), 2u);
  EXPECT_EQ(cs[0].Fields[0].Name, "p");
  EXPECT_TRUE(cs[0].Fields[0].Exported);
  EXPECT_EQ(cs[0].Fields[1].Name, "x");
  EXPECT_EQ(cs[0].Functions.size(), 2u);  // constructor and m, in order
  EXPECT_EQ((*p)->Functions[static_cast<size_t>(cs[0].Functions[0])]->Name, "constructor");
  EXPECT_EQ(cs[0].Getters.size(), 1u);
  EXPECT_EQ(cs[0].Setters.size(), 1u);
  EXPECT_EQ(cs[1].Base, 0);
  EXPECT_EQ(cs[1].Functions.size(), 1u);  // generated constructor
  EXPECT_EQ(cs[2].NativeBase, "Map");
  EXPECT_TRUE(cs[3].Functions.empty());   // no fields, no base: no constructor
  for (int64_t i : cs[0].Functions) {
    const Function& f = *(*p)->Functions[static_cast<size_t>(i)];
    EXPECT_TRUE(f.IsClass);
    EXPECT_EQ(f.Class, 0);
  }
}

TEST(Compile, ConstantsAndFiles) {
  auto p = testing::CompileChecked("let a = \"s\"; let b = \"s\"; let c = 1; let d = 1.0; let e = 010;");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  int strings = 0, eight = 0;
  for (const auto& v : (*p)->Constants) {
    strings += v.type() == Type::String;
    eight += v.type() == Type::Int && v.AsInt() == 8;
  }
  EXPECT_EQ(strings, 1);
  EXPECT_EQ(eight, 1);
  // The final return has no position: the empty file name is listed.
  EXPECT_NE((*p)->FileIndex(""), -1);
  EXPECT_NE((*p)->FileIndex("[inline]"), -1);
}

TEST(Compile, ExportAliasesChecked) {
  EXPECT_EQ(CompileErrorMessage("// @Export x\nfunction a() {}\n// @Export x\nfunction b() {}"), "");
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

const Shape kTopLevel[] = {
    {"LoopVariableIsRenewedCell", "let fs = []; for (let i = 0; i < 3; i++) { fs.push(() => i) }", "@global",
     "NewArray 0G 0D --\nAllocCell 0B -- --\nLoadConstant 0B 0K --\nJump 2D -- --\nAllocCell 0B 0B --\n"
     "Inc 0B -- --\nLess 2G 0B 1K\nTestJump 2G 4D 1D\nGetMember 3G 0G 2K\nCreateClosure 4G 1F --\n"
     "CallSingleArg 3G -- 4G\nJumpBack 7D -- --\nReturn -- -- --"},
    {"ClosureReadsGlobalCell", "let fs = []; for (let i = 0; i < 3; i++) { fs.push(() => i) }", "@lambda_1",
     "Return 0C -- --\nReturn -- -- --"},
    {"FileLevelStaysGlobal", "let top = 1; let f = () => top; { let b = 2; let g = () => b + top; }", "@lambda_2",
     "Add 0L 0C 0G\nReturn 0L -- --\nReturn -- -- --"},
    {"ForwardDeclaredInTopLevelBlock", "{ let later = () => w; let w = 2; }", "@global",
     "AllocCell 0B -- 0K\nCreateClosure 1G 1F --\nLoadConstant 0B 1K --\nReturn -- -- --"},
    // The global frame's cells head every closure list of the global code,
    // so a later capture moves the cells of an earlier closure's own.
    {"NestedIndexFollowsGlobalCells",
     "for (let i = 0; i < 2; i++) { let f = () => { let k = i; return () => k; }; }\n"
     "for (let j = 0; j < 2; j++) { let g = () => j; }",
     "@lambda_2", "Return 2C -- --\nReturn -- -- --"},
    {"SecondTopLevelClosure",
     "for (let i = 0; i < 2; i++) { let f = () => { let k = i; return () => k; }; }\n"
     "for (let j = 0; j < 2; j++) { let g = () => j; }",
     "@lambda_3", "Return 1C -- --\nReturn -- -- --"},
    {"TailCallInMethodIsACall", "class A { m(n) { return m(n) } } function m(x) {}", "m",
     "CallSingleArg 2F 2L 0L\nReturn 2L -- --\nReturn -- -- --"},
    {"SpreadTailCallIsACall", "function s(a, xs) { return s(...xs) }", "s",
     "NewArray 3L 1D --\nSetIndexOrKey 3L 0D 1L\nSpread 3L -- --\nCall 1F 2L 3L\nReturn 2L -- --\nReturn -- -- --"},
};
INSTANTIATE_TEST_SUITE_P(TopLevel, Shapes, ::testing::ValuesIn(kTopLevel), caseName);

TEST(Compile, MinusOfSmallestIntWraps) {
  auto p = testing::CompileChecked("let a = -(-9223372036854775808);");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  ASSERT_EQ((*p)->Constants.size(), 1u);
  EXPECT_EQ((*p)->Constants[0].AsInt(), INT64_MIN);
}

TEST(Compile, TinyFloatIsZero) {
  auto p = testing::CompileChecked("let a = 1e-999;");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  EXPECT_EQ((*p)->Constants[0].type(), Type::Float);
  EXPECT_EQ((*p)->Constants[0].AsFloat(), 0.0);
}

TEST(Compile, InternalFaultIsReturnedAsError) {
  auto parsed = parser::ParseStr("let x = 1;");
  ASSERT_TRUE(parsed.has_value());
  auto* decl = ast::As<ast::VarDeclStmt>((*parsed)->File->Stms[0]);
  ASSERT_NE(decl, nullptr);
  decl->Value = (*parsed)->arena->New<ast::RegisterExpr>();  // the parser never makes it
  auto p = CompileParsed(**parsed);
  ASSERT_FALSE(p.has_value());
  EXPECT_TRUE(p.error().Text().starts_with("compiler bug: compileExpr: missing case for AST node")) << p.error().Text();
  EXPECT_NE(p.error().Text().find("\n  at "), std::string::npos);
}

TEST(Compile, DeepestTreesTheParserAccepts) {
  struct Case {
    std::string open, close, middle;
  } cases[] = {
      {"(", ")", "1"},
      {"[", "]", "1"},
      {"{a: ", "}", "1"},
      {"() => ", "", "1"},
      {"-(", ")", "x"},
      {"f(", ")", "1"},
  };
  for (const auto& c : cases) {
    // Find the deepest nesting the parser takes, then compile it.
    int lo = 1, hi = 4096;
    while (lo < hi) {
      int mid = (lo + hi + 1) / 2;
      std::string src = "let x = 1; function f(a) {} let v = ";
      for (int i = 0; i < mid; i++) src += c.open;
      src += c.middle;
      for (int i = 0; i < mid; i++) src += c.close;
      src += ";";
      if (parser::ParseStr(src)) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    std::string src = "let x = 1; function f(a) {} let v = ";
    for (int i = 0; i < lo; i++) src += c.open;
    src += c.middle;
    for (int i = 0; i < lo; i++) src += c.close;
    src += ";";
    auto p = testing::CompileChecked(src);
    EXPECT_TRUE(p.has_value()) << c.open << " x" << lo << ": " << p.error().Text();
  }
  std::string chain = "let o = {}; let v = o";
  for (int i = 0; i < 900; i++) chain += ".a";
  chain += ";";
  EXPECT_EQ(CompileErrorMessage(chain), "");
  std::string blocks = "function f() { ";
  for (int i = 0; i < 400; i++) blocks += "if (1) { ";
  blocks += "let g = () => 1;";
  for (int i = 0; i < 400; i++) blocks += " }";
  blocks += " }";
  EXPECT_EQ(CompileErrorMessage(blocks), "");
}

TEST(Verify, CatchesBrokenPrograms) {
  auto p = testing::CompileChecked("let a = 1; while (a) { a = 0 }");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  Program& prog = **p;
  Function& g = *prog.Functions[0];
  Address* saved = g.Instructions[1].B;
  g.Instructions[1].B = prog.NewAddress(AddrData, 100);  // the while test
  EXPECT_FALSE(VerifyProgram(prog).has_value());
  g.Instructions[1].B = saved;
  Address* a = g.Instructions[0].A;
  g.Instructions[0].A = prog.NewAddress(AddrUnresolved, 0);
  EXPECT_FALSE(VerifyProgram(prog).has_value());
  g.Instructions[0].A = a;
  g.Positions.pop_back();
  EXPECT_FALSE(VerifyProgram(prog).has_value());
}

TEST(Shell, PopCompileMoreAndPutBack) {
  auto first = testing::CompileChecked("let a = 1; function f() { return a }");
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  auto prog = std::move(*first);
  Builder b(prog->Functions[0].get(), prog.get());
  auto [last, pos] = b.Pop();
  EXPECT_EQ(last.Opcode, Opcode::op_return);

  auto more = parser::ParseStr("let b = a + 1; f(); g();");
  ASSERT_TRUE(more.has_value());
  Status st = guardCompile([&]() -> Status {
    auto c = NewCompiler();
    c->adoptProgram(std::move(prog));
    c->imports = &(*more)->File->Imports;
    VOK_CHECK(c->compileGlobalStmts((*more)->File->Stms));
    auto fixed = c->fixUnresolved();
    prog = c->takeProgram();
    return fixed;
  });
  ASSERT_FALSE(st.has_value());  // g is undeclared
  EXPECT_EQ(errorx::As<CompilerError>(st.error())->ErrorMessage(), "Undeclared identifier: g");

  auto again = testing::CompileChecked("let a = 1; function f() { return a }");
  prog = std::move(*again);
  Builder b2(prog->Functions[0].get(), prog.get());
  auto popped = b2.Pop();
  auto ok = parser::ParseStr("let b = a + 1; f();");
  st = guardCompile([&]() -> Status {
    auto c = NewCompiler();
    c->adoptProgram(std::move(prog));
    c->imports = &(*ok)->File->Imports;
    VOK_CHECK(c->compileGlobalStmts((*ok)->File->Stms));
    VOK_CHECK(c->fixUnresolved());
    prog = c->takeProgram();
    return {};
  });
  ASSERT_TRUE(st.has_value()) << st.error().Text();
  prog->Functions[0]->Instructions.push_back(popped.first);
  prog->Functions[0]->Positions.push_back(popped.second);
  EXPECT_TRUE(VerifyProgram(*prog).has_value());
  EXPECT_EQ(testing::Compact(*prog->Functions[0]),
            "LoadConstant 0G 0K --\nAdd 1G 0G 0K\nCall 1F -- --\nReturn -- -- --");
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

TEST(Compile, AddressesBeyond32BitsAreRefused) {
  Status st = guardCompile([]() -> Status {
    compiler c;
    c.data(int64_t{1} << 33);
    return {};
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "program too large: too many jump offsets");
}

TEST(Compile, EveryReferenceToALaterNameIsSettled) {
  EXPECT_EQ(Listing("function f() { return g() + g() } function g() {}", "f"),
            "Call 2F 0L --\nCall 2F 1L --\nAdd 2L 0L 1L\nReturn 2L -- --\nReturn -- -- --");
}

TEST(Compile, RunsOnItsOwnBigStack) {
  // From a thread with an ordinary stack the work moves to a big one.
  std::string deep = "let v = " + std::string(900, '(') + "1" + std::string(900, ')') + ";";
  std::thread t([&] { EXPECT_TRUE(CompileStr(deep).has_value()); });
  t.join();
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

TEST(Shell, NewGlobalCellsShiftEarlierClosures) {
  auto first = testing::CompileChecked(
      "for (let i = 0; i < 2; i++) { let f = () => { let k = i; return () => k; }; }");
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  auto prog = std::move(*first);
  EXPECT_EQ(testing::Compact(*testing::Find(*prog, "@lambda_2")), "Return 1C -- --\nReturn -- -- --");
  auto popped = Builder(prog->Functions[0].get(), prog.get()).Pop();
  auto more = parser::ParseStr("for (let j = 0; j < 2; j++) { let g = () => j; }");
  ASSERT_TRUE(more.has_value());
  Status st = guardCompile([&]() -> Status {
    auto c = NewCompiler();
    c->adoptProgram(std::move(prog));
    c->imports = &(*more)->File->Imports;
    VOK_CHECK(c->compileGlobalStmts((*more)->File->Stms));
    VOK_CHECK(c->fixUnresolved());
    prog = c->takeProgram();
    return {};
  });
  ASSERT_TRUE(st.has_value()) << st.error().Text();
  prog->Functions[0]->Instructions.push_back(popped.first);
  prog->Functions[0]->Positions.push_back(popped.second);
  EXPECT_TRUE(VerifyProgram(*prog).has_value());
  EXPECT_EQ(testing::Compact(*testing::Find(*prog, "@lambda_2")), "Return 2C -- --\nReturn -- -- --");
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

const Shape kClosures[] = {
    // b comes after the outer function's cells in the innermost list.
    {"TwoDeep", "function f(a) { let m = () => { let b = 1; return () => a + b; }; }", "@lambda_3",
     "Add 0L 0C 1C\nReturn 0L -- --\nReturn -- -- --"},
    {"SharedCaptureOneEntry", "function f(p) { let x = () => p; let y = () => p; }", "@lambda_3",
     "Return 0C -- --\nReturn -- -- --"},
    {"ArrowCapturesMethodThis", "class A { m() { return () => this } }", "m",
     "AllocCell 0B 0L --\nCreateClosure 1L 2F --\nReturn 1L -- --\nReturn -- -- --"},
    {"ShadowingParameterCapturesNothing", "function f(p) { let g = (p) => p; return g }", "f",
     "Move 1L 2F --\nReturn 1L -- --\nReturn -- -- --"},
    {"GlobalsCaptureNothing", "let g = 1; function f() { return () => g }", "f",
     "Return 2F -- --\nReturn -- -- --"},
};
INSTANTIATE_TEST_SUITE_P(Closures, Shapes, ::testing::ValuesIn(kClosures), caseName);

}  // namespace
}  // namespace vesk
