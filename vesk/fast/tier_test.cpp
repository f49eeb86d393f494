// Tier-up: the VESK_TIER words, when functions are prepared, copies that
// start cold, the refusal reasons, the tier report, and runs that give the
// same results, errors and step counts whether or not their functions are
// prepared.
#include "vesk/fast/tier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "vesk/compiler.h"
#include "vesk/fast/progen_test.h"
#include "vesk/task/thread.h"
#include "vesk/vm/vm.h"

namespace vesk::fast {
namespace {

std::shared_ptr<Program> compile(std::string_view src) {
  auto p = CompileStr(src);
  EXPECT_TRUE(p.has_value()) << p.error().Text();
  if (!p) return std::make_shared<Program>();
  return std::shared_ptr<Program>(std::move(*p));
}

const Function& named(const Program& p, std::string_view name) {
  for (const auto& f : p.Functions) {
    if (f && f->Name == name) return *f;
  }
  ADD_FAILURE() << "no function " << name;
  return *p.Functions[0];
}

TEST(Tier, OnlyTheExactWordsChangeTheSettings) {
  struct Case {
    const char* value;
    int32_t threshold;
    bool off;
  } cases[] = {
      {"hot", 1, false}, {"off", 16, true}, {"", 16, false},     {"HOT", 16, false},
      {" hot", 16, false}, {"off ", 16, false}, {"Off", 16, false}, {"fast", 16, false},
  };
  for (const Case& c : cases) {
    Settings s = SettingsFor(c.value);
    EXPECT_EQ(s.threshold, c.threshold) << c.value;
    EXPECT_EQ(s.off, c.off) << c.value;
  }
}

TEST(Tier, LoopsArePreparedAtOnceOthersOnTheSixteenthEntry) {
  auto p = compile(
      "function plain(x) { return x + 1 }"
      " function looping(n) { let s = 0; for (let i = 0; i < n; i++) { s = s + i } return s }");
  const Function& plain = named(*p, "plain");
  const Function& looping = named(*p, "looping");
  Settings def;
  for (int i = 1; i < 16; i++) EXPECT_EQ(EnterSlow(plain, def), nullptr) << i;
  EXPECT_EQ(Prepared(plain), nullptr);
  EXPECT_NE(EnterSlow(plain, def), nullptr);
  EXPECT_NE(Prepared(plain), nullptr);
  EXPECT_NE(EnterSlow(looping, def), nullptr);
  EXPECT_EQ(looping.code.loops.load(), 2);
  EXPECT_EQ(plain.code.loops.load(), 1);

  auto q = compile("function plain(x) { return x + 1 }");
  Settings hot = SettingsFor("hot"), off = SettingsFor("off");
  EXPECT_EQ(EnterSlow(named(*q, "plain"), off), nullptr);
  EXPECT_EQ(named(*q, "plain").code.entries.load(), 0);
  EXPECT_NE(EnterSlow(named(*q, "plain"), hot), nullptr);
}

TEST(Tier, CopiesStartCold) {
  auto p = compile("function f(n) { let s = 0; for (let i = 0; i < n; i++) { s = s + i } return s }");
  ASSERT_NE(Compiled(named(*p, "f")), nullptr);
  auto c = p->Copy();
  EXPECT_FALSE(named(*c, "f").code.built.load());
  EXPECT_EQ(Prepared(named(*c, "f")), nullptr);
  EXPECT_EQ(named(*c, "f").code.loops.load(), 0);
}

TEST(Tier, OperationsDecodeTheirOperandsOnce) {
  auto p = compile("function f(n) { let s = 0; for (let i = 0; i < n; i++) { s = s + i } return s }");
  const Function& f = named(*p, "f");
  const Op* ops = Compiled(f);
  ASSERT_NE(ops, nullptr);
  bool sawAdd = false, sawBack = false, sawLess = false;
  for (size_t i = 0; i < f.Instructions.size(); i++) {
    const Instruction& in = f.Instructions[i];
    if (in.Opcode == Opcode::op_add) {
      EXPECT_EQ(ops[i].kind, OpKind::AddRR);
      EXPECT_EQ(ops[i].a, in.A->Value);
      sawAdd = true;
    }
    if (in.Opcode == Opcode::op_jumpBack) {
      EXPECT_EQ(ops[i].kind, OpKind::JumpBack);
      EXPECT_EQ(ops[i].a, in.A->Value);
      sawBack = true;
    }
    if (in.Opcode == Opcode::op_less) sawLess = ops[i].kind == OpKind::LessRR;
    if (in.Opcode == Opcode::op_return) {
      EXPECT_EQ(ops[i].kind, OpKind::Generic);
    }
  }
  EXPECT_TRUE(sawAdd && sawBack && sawLess);
}

TEST(Tier, RefusalReasons) {
  struct Case {
    const char* src;
    const char* fn;
    const char* reason;
  } cases[] = {
      {"function f(a, b) { return a * b + 1 }", "f", ""},
      {"async function f() { return 1 }", "f", "async"},
      {"function f(...xs) { return xs }", "f", "takes ...rest"},
      {"function f() { let x = 1; return () => x }", "f", "a closure captures its variables"},
      {"function f() { try { return 1 } catch (e) { return 2 } }", "f", "has a try"},
      {"function f() { throw \"x\" }", "f", ""},
      {"function f(o) { return o?.x }", "f", "uses setRegister"},
  };
  for (const Case& c : cases) {
    auto p = compile(c.src);
    EXPECT_EQ(FastRefusal(named(*p, c.fn), *p), c.reason) << c.src;
  }
  auto p = compile("function f() { return 1 }");
  EXPECT_EQ(FastRefusal(*p->Functions[0], *p), "the program's top level");

  // Hand-built: an optional read on its own is refused for itself.
  Program hand;
  auto fn = MakeFunction();
  fn->Name = "g";
  fn->MaxRegIndex = 2;
  fn->Instructions.push_back(NewInstruction(Opcode::op_getOptChain, hand.NewAddress(AddrLocal, 0),
                                            hand.NewAddress(AddrLocal, 1), hand.NewAddress(AddrLocal, 1)));
  EXPECT_EQ(FastRefusal(*fn, hand), "uses getOptChain");
  EXPECT_EQ(FastRefusedOpcode(Opcode::op_await), "uses await");
  EXPECT_EQ(FastRefusedOpcode(Opcode::op_catchEnd), "uses catchEnd");
  EXPECT_EQ(FastRefusedOpcode(Opcode::op_throw), "throws");
  EXPECT_EQ(FastRefusedOpcode(Opcode::op_tryExit), "has a try");
}

TEST(Tier, ReportSaysColdOrLoopWithTheReason) {
  auto p = compile(
      "function add(a, b) { return a + b }\n"
      "async function later() { return 1 }\n"
      "function sum(n) { let s = 0; for (let i = 0; i < n; i++) { s = s + i } return s }");
  auto rows = Tier(*p);
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& r : rows) EXPECT_EQ(r.State, "cold") << r.Name;
  Compiled(named(*p, "sum"));
  Compiled(named(*p, "later"));
  rows = Tier(*p);
  EXPECT_EQ(rows[0].Name, "add");
  EXPECT_EQ(rows[0].State, "cold");
  EXPECT_EQ(rows[0].Reason, "");
  EXPECT_EQ(rows[0].Line, 1);
  EXPECT_EQ(rows[1].State, "loop");
  EXPECT_EQ(rows[1].Reason, "async");
  EXPECT_EQ(rows[2].State, "loop");
  EXPECT_EQ(rows[2].Line, 3);

  EXPECT_TRUE(Tier(*compile("let x = 1")).empty());
  p->Strip();
  for (const auto& r : Tier(*p)) EXPECT_EQ(r.File, "") << r.Name;
}

// The same run with every function prepared first and with none: results,
// error texts and step counts agree.
TEST(Tier, PreparedAndColdRunsAgree) {
  struct Case {
    const char* src;
    const char* fn;
  } cases[] = {
      {"function main() { let s = 0; for (let i = 0; i < 5000; i++) { s = s + i * 3 - 1 } return s }", "main"},
      {"function main() { let s = 9223372036854775800; for (let i = 0; i < 20; i++) { s = s + 1 } return s }",
       "main"},
      {"function main() { let s = 0; for (let i = 10; i > 0; i--) { s = s + 1.5 } return s }", "main"},
      {"function main() { let x = 0.5; let n = 0; for (let i = 0; i < 50; i++) { x = x * 1.0001 + 0.25 / (i + 1);"
       " if (x > 0.75) { n = n + 1 } if (i / 2 <= x) { n = n - x } } return n }",
       "main"},
      {"function main() { let s = 1; for (let i = 0; i < 5; i++) { s = s / (i - 2) } return s }", "main"},
      {"function main() { let s = 1.0; for (let i = 0; i < 5; i++) { s = s / (0.0 * i) } return s }", "main"},
      {"function main() { let s = -0.0; for (let i = 0; i < 5; i++) { s = s * -1 - 0.0 } return 1 / s }", "main"},
      {"function main() { let n = 0; const z = 0.0 / 0.0; for (let i = 0; i < 5; i++) { if (z < i) { n++ }"
       " if (i <= z) { n++ } } return n }",
       "main"},
      {"function main() { let s = \"\"; for (let i = 0; i < 10; i++) { s = s + i } return s }", "main"},
      {"function main() { let s = 0; for (let i = 0; i < 10; i++) { if (i <= 4) { s = s + i } } return s }",
       "main"},
      {"function f(n) { if (n < 2) { return n } return f(n - 1) + f(n - 2) } function main() { return f(15) }",
       "main"},
      {"function main() { let s = 0; for (let i = 0; i < 10; i++) { s = s + true } return s }", "main"},
      {"function main() { let s = null; for (let i = 0; i < 3; i++) { s = s - i } return s }", "main"},
      // Field reads through the cache, and the reads it must leave alone.
      {"class P { x = 2; y = 3 }\nfunction main() { const p = new P(); let s = 0;"
       " for (let i = 0; i < 10; i++) { s = s + p.x + p.y } return s }",
       "main"},
      {"class A { x = 1 }\nclass B { y = 0; x = 5 }\nfunction rd(o) { return o.x }\n"
       "function main() { let s = 0; const a = new A(); const b = new B();"
       " for (let i = 0; i < 10; i++) { s = s + rd(a) + rd(b) } return s }",
       "main"},
      {"class P { private x = 1 }\nfunction main() { const p = new P(); let s = 0;"
       " for (let i = 0; i < 3; i++) { s = s + p.x } return s }",
       "main"},
      {"class P { private v = 3; get w() { return this.v * 2 } }\nfunction main() { const p = new P(); let s = 0;"
       " for (let i = 0; i < 3; i++) { s = s + p.w } return s }",
       "main"},
      {"class P { x = 1; m() { return 2 } }\nfunction main() { const p = new P(); let s = 0; let m = null;"
       " for (let i = 0; i < 3; i++) { s = s + p.x; m = p.m } return s }",
       "main"},
      {"function main() { const o = {x: 4}; let s = 0; for (let i = 0; i < 3; i++) { s = s + o.x } return s }",
       "main"},
      {"class P { x = 1; y = 0 }\nfunction main() { const p = new P(); for (let i = 0; i < 10; i++) { p.x = p.x + i;"
       " p.y = 7 } return p.x * 100 + p.y }",
       "main"},
      {"class P { private x = 1 }\nfunction main() { const p = new P(); for (let i = 0; i < 3; i++) { p.x = i }"
       " return 0 }",
       "main"},
      {"class P { v = 0; set w(x) { this.v = x * 2 } }\nfunction main() { const p = new P();"
       " for (let i = 0; i < 3; i++) { p.w = i } return p.v }",
       "main"},
      {"function main() { const a = [1, 2, 3]; let s = 0; for (let i = -1; i < 5; i++) { const e = a[i];"
       " if (e != undefined) { s = s + e } a[1] = i } return s * 10 + a[1] }",
       "main"},
      {"function main() { const a = [1, 2, 3]; for (let i = 0; i < 5; i++) { a[i] = i } return a[0] }", "main"},
      {"function adder(k) { return (x) => x + k }\nfunction main() { let s = 0; const f = adder(3);"
       " for (let i = 0; i < 100; i++) { s = f(s) + i } let t = 0; for (let i = 0; i < 10; i++) { const g = adder(i);"
       " t = g(t) } return s + t }",
       "main"},
      {"function main() { let s = 0; let f = (x) => x * 2; for (let i = 0; i < 5; i++) { f = f(i) } return s }",
       "main"},
      {"function main() { const o = {k: 1}; let s = 0; for (let i = 0; i < 3; i++) { s = s + o[\"k\"] } return s }",
       "main"},
      {"class A { x = 1 }\nclass B { y = 0; x = 5 }\nfunction wr(o, v) { o.x = v }\n"
       "function main() { const a = new A(); const b = new B(); for (let i = 0; i < 10; i++) { wr(a, i); wr(b, i * 2) }"
       " return a.x * 100 + b.x + b.y }",
       "main"},
      {"function main() { const o = null; let s = 0; for (let i = 0; i < 3; i++) { s = s + o.x } return s }",
       "main"},
  };
  for (const Case& c : cases) {
    std::string results[2];
    int64_t steps[2];
    for (int prepared : {0, 1}) {
      auto p = compile(c.src);
      if (prepared) {
        for (const auto& f : p->Functions) {
          if (f) Compiled(*f);
        }
      }
      auto vm = vm::NewVM(p);
      ASSERT_TRUE(vm->Initialize().has_value());
      vm->StatsEnabled = true;
      vm->ResetSteps();
      auto r = vm->RunFunc(c.fn);
      results[prepared] = r ? r->TypeName() + ":" + r->String() : "error:" + r.error().Text();
      steps[prepared] = vm->Steps();
    }
    EXPECT_EQ(results[0], results[1]) << c.src;
    EXPECT_EQ(steps[0], steps[1]) << c.src;
  }
}

TEST(Tier, FieldCacheFollowsTheLastClass) {
  if (ProcessSettings().off) GTEST_SKIP() << "VESK_TIER=off runs no operations";
  auto p = compile(
      "class A { x = 1 }\nclass B { y = 0; x = 5 }\nfunction rd(o) { return o.x }\n"
      "function main(k) { return k == 0 ? rd(new A()) : rd(new B()) }");
  const Function& rd = named(*p, "rd");
  const Op* ops = Compiled(rd);
  size_t at = 0;
  while (at < rd.Instructions.size() && rd.Instructions[at].Opcode != Opcode::op_getIndexOrKey) at++;
  ASSERT_LT(at, rd.Instructions.size());
  ASSERT_EQ(ops[at].kind, OpKind::FieldGet);
  auto vm = vm::NewVM(p);
  ASSERT_TRUE(vm->Initialize().has_value());
  int64_t a = -1, b = -1;
  for (size_t i = 0; i < p->Classes.size(); i++) {
    if (p->Classes[i].Name == "A") a = static_cast<int64_t>(i);
    if (p->Classes[i].Name == "B") b = static_cast<int64_t>(i);
  }
  Value zero[] = {Value::Int(0)}, one[] = {Value::Int(1)};
  auto r = vm->RunFunc("main", zero);
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(r->ToInt(), 1);
  EXPECT_EQ(ops[at].cache, FieldCache(a, 0));
  r = vm->RunFunc("main", one);
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(r->ToInt(), 5);
  EXPECT_EQ(ops[at].cache, FieldCache(b, 1));
}

// Random programs over edge values give the same results, errors and
// step counts prepared and cold.
TEST(Tier, RandomProgramsAgreeAcrossTiers) {
  int compiled = 0;
  for (uint64_t seed = 1; seed <= 400; seed++) {
    Choices c(seed * 0x9E3779B97F4A7C15ull);
    std::string src = GenProgram(c);
    std::string cold = RunTier(src, false), hot = RunTier(src, true);
    ASSERT_EQ(cold, hot) << "seed " << seed << "\n" << src;
    if (!cold.starts_with("compile")) compiled++;
  }
  EXPECT_GT(compiled, 300);
}

// Sixteen tasks run VMs over one program at once: every function is
// prepared exactly once, under its guard, while the others keep running,
// and every run gives the same answer.
TEST(Tier, ManyTasksPrepareOneProgramOnce) {
  auto p = compile(
      "class P { x = 1 }\nfunction sq(x) { return x * x }"
      " function main() { const p = new P(); let s = 0; for (let i = 0; i < 2000; i++) { s = s + sq(i) + p.x;"
      " p.x = i } return s }");
  constexpr int kTasks = 16;
  std::atomic<int> wrong{0};
  std::vector<task::Thread> threads;
  for (int t = 0; t < kTasks; t++) {
    auto th = task::StartThread([&] {
      auto vm = vm::NewVM(p);
      if (!vm->Initialize()) {
        wrong++;
        return;
      }
      for (int k = 0; k < 5; k++) {
        auto r = vm->RunFunc("main");
        if (!r || r->ToInt() != 2666664002) wrong++;
      }
    });
    ASSERT_TRUE(th.has_value());
    threads.push_back(std::move(*th));
  }
  for (auto& th : threads) th.Join();
  EXPECT_EQ(wrong.load(), 0);
  if (!ProcessSettings().off) {
    EXPECT_TRUE(named(*p, "main").code.built.load());
    EXPECT_TRUE(named(*p, "sq").code.built.load());
  }
}

}  // namespace
}  // namespace vesk::fast
