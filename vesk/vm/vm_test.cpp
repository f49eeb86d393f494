#include "vesk/vm/vm.h"

#include <gtest/gtest.h>

#include <chrono>

#include "vesk/compiler.h"
#include "vesk/disasm.h"
#include "vesk/vm/asm_test.h"
#include "vesk/vm/result_test.h"
#include "vesk/vm/collections.h"

namespace vesk::vm {
namespace {

std::string runMain(std::string_view listing, std::vector<Value> args = {}) {
  VM vm(AssembleOrFail(listing));
  return ShowResult(vm.RunFunc("main", args));
}

TEST(Assembler, BuildsProgram) {
  auto p = AssembleOrFail(R"(
    const int 2
    const str "hi"     # a comment
    func global
      Return -- -- --
    end
    func f args=2 regs=3 variadic ownthis
      Add 2L 0L 0K
      Return 2L
    end
  )");
  ASSERT_EQ(p->Functions.size(), 2u);
  EXPECT_TRUE(p->Functions[0]->IsGlobal);
  const Function& f = *p->Functions[1];
  EXPECT_EQ(f.Arguments, 2);
  EXPECT_TRUE(f.Variadic && f.OwnThis);
  EXPECT_EQ(Disassemble(f), "Add                 2L     0L     0K\nReturn              2L     --     --\n");
  EXPECT_EQ(f.Instructions[1].B, VoidAddress());
  EXPECT_EQ(p->Constants[1].Str(), "hi");
}

TEST(Assembler, RefusesBadText) {
  const std::pair<const char*, const char*> cases[] = {
      {"func f\n Frobnicate 1L\nend", "line 2: unknown opcode"},
      {"func f\n Add 1Q\nend", "line 2: bad operand"},
      {"func f\n Add 99999999999L\nend", "line 2: bad operand"},
      {"func f\n Add 1L 1L 1L 1L\nend", "line 2: too many operands"},
      {"Add 1L", "line 1: instruction outside func"},
      {"func f\n", "line 1: missing end"},
      {"const int x", "line 1: bad int"},
      {"const str \"open", "line 1: bad string"},
      {"func f regs=-1\nend", "line 1: unknown function option"},
  };
  for (const auto& [text, want] : cases) {
    auto p = Assemble(text);
    ASSERT_FALSE(p.has_value()) << text;
    EXPECT_EQ(p.error().Text(), want);
  }
}

constexpr std::string_view kHeader = "func global\n Return\nend\n";

TEST(VM, MovesConstantsAndArithmetic) {
  std::string prog = std::string(kHeader) + R"(
    const int 40
    const int 2
    const float 0.5
    const str "x"
    func main regs=6
      LoadConstant 0L 0K
      Move 1L 1K
      Add 2L 0L 1L        # 42
      Multiply 2L 2L 1K   # 84
      Subtract 2L 2L 0K   # 44
      Inc 2L
      Dec 2L
      Dec 2L              # 43
      Divide 3L 2L 1K     # 21.5
      Add 3L 3L 2K        # 22
      Add 4L 3K 2L        # "x43"
      Add 4L 4L 3L        # "x4322"
      Return 4L
    end
  )";
  EXPECT_EQ(runMain(prog), "string:x4322");
}

TEST(VM, OperatorRefusalsEndTheRun) {
  std::string prog = std::string(kHeader) + R"(
    const bool true
    const int 1
    func main regs=2
      Add 0L 0K 1K
      Return 0L
    end
  )";
  VM vm(AssembleOrFail(prog));
  auto r = vm.RunFunc("main");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(ErrText(r.error()), "Invalid operation on bool and int");
  auto* e = errorx::As<VMError>(r.error());
  ASSERT_NE(e, nullptr);
  ASSERT_FALSE(e->TraceLines.empty());
  EXPECT_EQ(e->TraceLines[0], "main");
  EXPECT_FALSE(e->Uncatchable);
}

TEST(VM, ComparisonsAndJumps) {
  // Counts to 10 with Less + TestJump + JumpBack; sums with JumpIfNotEqual.
  std::string prog = std::string(kHeader) + R"(
    const int 0
    const int 10
    const int 1
    func main regs=4
      LoadConstant 0L 0K     # i = 0
      LoadConstant 1L 0K     # s = 0
      Less 2L 0L 1K          # 2: i < 10
      TestJump 2L 3D 1D      # if !(i<10) goto 7
      Add 1L 1L 0L           # s += i
      Inc 0L
      JumpBack 4D            # goto 2
      JumpIfNotEqual 1L 0K 1D   # s != 0: skip next
      Return 0K
      Return 1L
    end
  )";
  EXPECT_EQ(runMain(prog), "int:45");
}

TEST(VM, EqualityOpcodesAndTestModes) {
  struct Case {
    const char* op;
    const char* b;
    const char* c;
    const char* want;
  };
  // Constants: 0 int 1, 1 float 1.0, 2 null, 3 undefined, 4 str "", 5 bool false.
  const Case cases[] = {
      {"Equal", "0K", "1K", "bool:true"},          {"StrictEqual", "0K", "1K", "bool:true"},
      {"Equal", "2K", "3K", "bool:true"},          {"StrictEqual", "2K", "3K", "bool:false"},
      {"NotEqual", "2K", "3K", "bool:false"},      {"StrictNotEqual", "2K", "3K", "bool:true"},
      {"LessOrEqual", "0K", "1K", "bool:true"},    {"Less", "0K", "1K", "bool:false"},
      {"Not", "4K", "--", "bool:true"},            {"Not", "0K", "--", "bool:false"},
      {"Typeof", "1K", "--", "string:number"},     {"Typeof", "2K", "--", "string:null"},
      {"BitwiseNot", "0K", "--", "int:-2"},        {"Exponentiate", "0K", "1K", "float:1"},
  };
  for (const auto& c : cases) {
    std::string prog = std::string(kHeader) +
                       "const int 1\nconst float 1.0\nconst null\nconst undefined\nconst str \"\"\n"
                       "const bool false\nfunc main regs=2\n " +
                       c.op + " 0L " + c.b + " " + c.c + "\n Return 0L\nend\n";
    EXPECT_EQ(runMain(prog), c.want) << c.op << " " << c.b << " " << c.c;
  }

  // TestJump mode 2 jumps for 0, false and "", not for null or undefined.
  for (auto [k, jumps] : std::initializer_list<std::pair<const char*, bool>>{
           {"0K", true}, {"5K", true}, {"4K", true}, {"2K", false}, {"3K", false}}) {
    std::string prog = std::string(kHeader) +
                       "const int 1\nconst float 1.0\nconst null\nconst undefined\nconst str \"\"\n"
                       "const bool false\nfunc main regs=2\n TestJump " +
                       k + " 1D 2D\n Return 5K\n Return 0K\nend\n";
    EXPECT_EQ(runMain(prog), jumps ? "int:1" : "bool:false") << k;
  }
}

TEST(VM, MoveAndTestWritesBoth) {
  std::string prog = std::string(kHeader) + R"(
    const str ""
    func main regs=3
      MoveAndTest 0L 0K 1L
      NewArray 2L 2D
      SetIndexOrKey 2L 0D 0L
      SetIndexOrKey 2L 1D 1L
      Return 2L
    end
  )";
  VM vm(AssembleOrFail(prog));
  auto r = vm.RunFunc("main");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  auto& a = r->ToArray();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].type(), Type::String);
  EXPECT_EQ(a[1].String(), "false");
}

TEST(VM, CallsBindArguments) {
  // f(a, b) returns [a, b]; called with one argument, with three, and
  // through a function value; rest gathers extras.
  std::string prog = std::string(kHeader) + R"(
    const int 7
    const int 8
    const int 9
    func main regs=6
      NewArray 1L 3D
      SetIndexOrKey 1L 0D 0K
      SetIndexOrKey 1L 1D 1K
      SetIndexOrKey 1L 2D 2K
      Call 2F 2L 1L          # pair(7, 8, 9)
      CallSingleArg 2F 3L 0K # pair(7)
      Move 4L 3F
      Call 4L 5L 1L          # rest(7, 8, 9) via a function value
      NewArray 0L 3D
      SetIndexOrKey 0L 0D 2L
      SetIndexOrKey 0L 1D 3L
      SetIndexOrKey 0L 2D 5L
      Return 0L
    end
    func pair args=2 regs=3
      NewArray 2L 2D
      SetIndexOrKey 2L 0D 0L
      SetIndexOrKey 2L 1D 1L
      Return 2L
    end
    func rest args=2 regs=3 variadic
      NewArray 2L 2D
      SetIndexOrKey 2L 0D 0L
      SetIndexOrKey 2L 1D 1L
      Return 2L
    end
  )";
  VM vm(AssembleOrFail(prog));
  auto r = vm.RunFunc("main");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  auto& all = r->ToArray();
  ASSERT_EQ(all.size(), 3u);
  auto text = [](const Value& pair) {
    std::string s;
    for (const Value& v : pair.ToArray()) {
      if (v.type() == Type::Array) {
        s += "[";
        for (const Value& e : v.ToArray()) s += e.String() + ",";
        s += "]";
      } else {
        s += v.String() + ",";
      }
    }
    return s;
  };
  EXPECT_EQ(text(all[0]), "7,8,");
  EXPECT_EQ(text(all[1]), "7,undefined,");
  EXPECT_EQ(text(all[2]), "7,[8,9,]");
}

TEST(VM, HostArgumentsAndReturnValues) {
  std::string prog = std::string(kHeader) + R"(
    func add args=2 regs=3
      Add 2L 0L 1L
      Return 2L
    end
    func nothing
      Return
    end
  )";
  VM vm(AssembleOrFail(prog));
  Value args[] = {Value::Int(2), Value::Int(3)};
  EXPECT_EQ(ShowResult(vm.RunFunc("add", args)), "int:5");
  EXPECT_EQ(ShowResult(vm.RunFunc("add", std::span<const Value>(args, 1))), "int:2");  // 2 + undefined
  EXPECT_EQ(ShowResult(vm.RunFunc("nothing")), "null:null");
  EXPECT_EQ(ShowResult(vm.RunFuncIndex(2)), "null:null");
  auto missing = vm.RunFunc("missing");
  EXPECT_EQ(ShowResult(missing), "missing: function not found");
  EXPECT_TRUE(errorx::Is(missing.error(), ErrFunctionNotFound()));
  EXPECT_EQ(vm.Frames(), 1);
}

TEST(VM, CallErrors) {
  std::string prog = std::string(kHeader) + R"(
    const int 5
    const str "s"
    func main regs=2
      CallSingleArg 0K 1L 0K
      Return 1L
    end
    func callstr regs=2
      Call 1K 1L
      Return 1L
    end
    func callnull regs=2
      Call 0L 1L
      Return 1L
    end
  )";
  VM vm(AssembleOrFail(prog));
  EXPECT_EQ(ShowResult(vm.RunFunc("main")),
            "Cannot call int (5) as a function. If this is from a property access like obj.year(), remove the "
            "parentheses to access the property: obj.year");
  EXPECT_EQ(ShowResult(vm.RunFunc("callstr")), "Cannot call string (\"s\") as a function. Strings are not callable");
  EXPECT_EQ(ShowResult(vm.RunFunc("callnull")),
            "Cannot call null as a function. Check that the value is properly initialized");
}

TEST(VM, GlobalsAndInitialize) {
  auto p = AssembleOrFail(R"(
    const int 3
    func global regs=2
      LoadConstant 0G 0K
      Return
    end
    func get regs=1
      Add 0L 0G 0G
      Return 0L
    end
  )");
  VM vm(p);
  ASSERT_TRUE(vm.Initialize().has_value());
  EXPECT_EQ(ShowResult(vm.RunFunc("get")), "int:6");
}

TEST(VM, AddressRefusals) {
  struct Case {
    const char* code;
    const char* want;
  };
  const Case cases[] = {
      {"Move 0K 0L", "can't modify a constant: 0K"},
      {"Move 1D 0L", "invalid register address: 09 (expected 0-10)"},
      {"Move 0L 2A", "invalid address kind: 08 (expected 0-10)"},
      {"Move 0L 4U", "unresolved address: 4U"},
  };
  for (const auto& c : cases) {
    std::string prog = std::string(kHeader) + "const int 1\nfunc main regs=2\n " + c.code + "\n Return 0L\nend\n";
    EXPECT_EQ(runMain(prog), c.want) << c.code;
  }

  auto p = AssembleOrFail(std::string(kHeader) + "const int 1\nfunc main regs=2\n Move 0G 0K\n Return\nend\n");
  p->frozen = true;
  p->Functions[0]->MaxRegIndex = 1;
  VM vm(p);
  EXPECT_EQ(ShowResult(vm.RunFunc("main")), "write to frozen global register 0 ()");
}

TEST(VM, CorruptProgramsPanic) {
  struct Case {
    const char* code;
    const char* want;
  };
  const Case cases[] = {
      {"Move 0L 9L", "PANIC: [0] register 9 out of range"},
      {"LoadConstant 0L 7K", "PANIC: [0] constant 7 out of range"},
      {"Move 0L 3K", "PANIC: [0] constant 3 out of range"},
      {"Call 9F 0L", "PANIC: [0] function index 9 out of range"},
      {"Move 0L 0B",
       "PANIC: [0] AddrCell 0 not allocated — compiler missed an op_allocCell at this var's declaration site"},
      {"Jump 100D", "PANIC: [101] pc out of range"},
      {"Call 0L 0L 0L", "PANIC: [0] call arguments are not an array"},
      {"NewArray 0L -1D", "PANIC: [0] array length -1 out of range"},
  };
  for (const auto& c : cases) {
    std::string prog = std::string(kHeader) + "func main regs=2\n " + c.code + "\n Return 0L\nend\n";
    std::string got = runMain(prog);
    EXPECT_EQ(got.substr(0, got.find('\n')), c.want) << c.code;
  }

  auto p = AssembleOrFail(std::string(kHeader) + "func main regs=1\n Return\nend\n");
  p->Functions[1]->Instructions[0].Opcode = static_cast<Opcode>(200);
  VM vm(p);
  std::string got = ShowResult(vm.RunFunc("main"));
  // Frames at the same place (no positions here) are listed once.
  EXPECT_EQ(got, "PANIC: [0] invalid opcode 200\n [TS] -> main");
}

TEST(VM, UsableAfterAPanic) {
  VM vm(AssembleOrFail(std::string(kHeader) + R"(
    const int 1
    func bad regs=1
      Move 0L 9L
      Return 0L
    end
    func main regs=2
      Call 1F 0L
      Return 0L
    end
    func good regs=1
      Return 0K
    end
  )"));
  std::string got = ShowResult(vm.RunFunc("main"));
  EXPECT_EQ(got, "PANIC: [0] register 9 out of range\n [TS] -> bad");
  EXPECT_EQ(vm.Frames(), 1);
  EXPECT_EQ(ShowResult(vm.RunFunc("good")), "int:1");
}

constexpr std::string_view kLoop = R"(
  const int 1
  func global
    Return
  end
  func main regs=1
    LoadConstant 0L 0K
    Inc 0L
    JumpBack 1D
  end
)";

TEST(VM, JumpDistancesAndReturns) {
  // Jump 0 goes on at the next instruction; JumpBack 0 runs itself again
  // (stopped here by the step limit); a void return answers null.
  EXPECT_EQ(runMain(std::string(kHeader) + "const int 4\nfunc main regs=1\n Jump 0D\n Return 0K\nend\n"), "int:4");
  EXPECT_EQ(runMain(std::string(kHeader) + "func main regs=1\n Return --\nend\n"), "null:null");
  VM vm(AssembleOrFail(std::string(kHeader) + "func main regs=1\n JumpBack 0D\n Return\nend\n"));
  vm.StatsEnabled = true;
  vm.MaxSteps = 1;
  EXPECT_EQ(ShowResult(vm.RunFunc("main")), "Step limit reached: 1");
}

TEST(VM, StepLimit) {
  VM vm(AssembleOrFail(kLoop));
  vm.StatsEnabled = true;
  vm.MaxSteps = 5000;
  auto r = vm.RunFunc("main");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(ErrText(r.error()), "Step limit reached: 5000");
  auto* e = errorx::As<VMError>(r.error());
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->Uncatchable);
  // Charged per batch: the run stops at the first boundary past the limit.
  EXPECT_EQ(vm.Steps(), 5 * 1024);
  vm.ResetSteps();
  EXPECT_EQ(vm.Steps(), 0);
}

TEST(VM, DeadlineAndHalt) {
  {
    VM vm(AssembleOrFail(kLoop));
    vm.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    EXPECT_EQ(ShowResult(vm.RunFunc("main")), "Time limit reached");
  }
  {
    VM vm(AssembleOrFail(kLoop));
    vm.Halt("first");
    vm.Halt("shutting down");
    EXPECT_EQ(ShowResult(vm.RunFunc("main")), "Stopped: shutting down");
  }
  {
    VM vm(AssembleOrFail(kLoop));
    vm.StatsEnabled = true;
    vm.Halt("stats");
    EXPECT_EQ(ShowResult(vm.RunFunc("main")), "Stopped: stats");
  }
}

TEST(VM, FrameLimits) {
  std::string prog = std::string(kHeader) + R"(
    func main regs=1
      Call 1F 0L
      Return 0L
    end
  )";
  VM vm(AssembleOrFail(prog));
  EXPECT_EQ(ShowResult(vm.RunFunc("main")), "Too many nested calls: 20000");
  EXPECT_EQ(vm.Frames(), 1);

  VM limited(AssembleOrFail(prog));
  limited.StatsEnabled = true;
  limited.MaxFrames = 50;
  EXPECT_EQ(ShowResult(limited.RunFunc("main")), "Max stack frames reached: 50");
  // The VM stays usable after a failed run.
  EXPECT_EQ(ShowResult(limited.RunFunc("main")), "Max stack frames reached: 50");

  // The one-argument path checks the same limits.
  std::string single = std::string(kHeader) + R"(
    func main args=1 regs=2
      CallSingleArg 1F 1L 0L
      Return 1L
    end
  )";
  VM deep(AssembleOrFail(single));
  EXPECT_EQ(ShowResult(deep.RunFunc("main")), "Too many nested calls: 20000");
  VM limitedSingle(AssembleOrFail(single));
  limitedSingle.StatsEnabled = true;
  limitedSingle.MaxFrames = 7;
  EXPECT_EQ(ShowResult(limitedSingle.RunFunc("main")), "Max stack frames reached: 7");
}

// ---- cells and closures ----

TEST(VMClosures, CountersShareCellsAndFreshCellsSplitThem) {
  // main: a counter closure and a reader over the same cell, then a new
  // cell and a second reader: 10 * old reader + new reader.
  std::string prog = std::string(kHeader) + R"(
    const int 0
    const int 10
    func main regs=6 cells=1 closures=0
      AllocCell 0D 0K
      CreateClosure 1L 2F
      CreateClosure 2L 3F
      Call 1L 5L --
      Call 1L 5L --
      AllocCell 0D 0K
      CreateClosure 3L 3F
      Call 2L 4L --
      Call 3L 5L --
      Multiply 4L 4L 1K
      Add 4L 4L 5L
      Return 4L
    end
    func inc regs=1
      Move 0L 0C
      Inc 0L
      Move 0C 0L
      Return 0L
    end
    func get regs=1
      Return 0C
    end
  )";
  EXPECT_EQ(runMain(prog), "int:20");
}

TEST(VMClosures, InnerClosuresPassCellsOn) {
  // outer captures cell 0 of main; the closure it makes gets the same cell
  // first, then outer's own cell 0.
  std::string prog = std::string(kHeader) + R"(
    const int 5
    const int 7
    func main regs=3 cells=1 closures=0
      AllocCell 0D 0K
      CreateClosure 1L 2F
      Call 1L 2L --
      Call 2L 1L --
      Return 1L
    end
    func outer regs=2 cells=1 closures=0
      AllocCell 0D 1K
      CreateClosure 1L 3F
      Return 1L
    end
    func inner regs=1
      Add 0L 0C 1C
      Return 0L
    end
  )";
  EXPECT_EQ(runMain(prog), "int:12");
}

TEST(VMClosures, ValuesAndRefusals) {
  struct Case {
    const char* body;
    const char* want;
  };
  const Case cases[] = {
      {"CreateClosure 1L 2F\n Return 1L", "Closure:Closure"},
      {"CreateClosure 1L 2F\n Typeof 1L 1L\n Return 1L", "string:function"},
      {"AllocCell 0D 1K\n Return 0B", "int:3"},
      {"AllocCell 0D -- 0K\n Move 1L 0B\n Return 1L", "'x' is used before it is declared"},
      {"AllocCell 0D -- 2K\n Move 1L 0B\n Return 1L", "'?' is used before it is declared"},
      {"AllocCell 0D -- 0K\n Move 0B 1K\n Return 0B", "int:3"},
      {"Move 1L 0B\n Return 1L",
       "PANIC: [0] AddrCell 0 not allocated — compiler missed an op_allocCell at this var's declaration site"},
      {"Move 0B 1L\n Return 1L",
       "PANIC: [0] AddrCell 0 not allocated — compiler missed an op_allocCell at this var's declaration site"},
      {"AllocCell 4D\n Return", "PANIC: [0] cell 4 out of range"},
      {"Move 1L 2C\n Return 1L", "PANIC: [0] closure cell 2 out of range"},
      {"CreateClosure 1L 9F\n Return 1L", "PANIC: [0] function index 9 out of range"},
  };
  for (const auto& c : cases) {
    std::string prog = std::string(kHeader) + "const str \"x\"\nconst int 3\nconst str \"\"\n" +
                       "func main regs=2 cells=1\n " + c.body + "\nend\nfunc g\n Return\nend\n";
    std::string got = runMain(prog);
    EXPECT_EQ(got.substr(0, got.find('\n')), c.want) << c.body;
  }
}

// ---- collections ----

TEST(VMCollections, InstructionsAndRefusals) {
  // Constants: 0K int 1, 1K int 2, 2K str "ab", 3K null, 4K undefined,
  // 5K bool true, 6K int 0.
  struct Case {
    const char* body;
    const char* want;
  };
  const Case cases[] = {
      {"NewArray 1L 2D\n SetIndexOrKey 1L 6K 0K\n SetIndexOrKey 1L 0K 1K\n MergeArray 1L 1L\n Length 2L 1L\n"
       " Return 2L",
       "int:4"},
      {"NewArray 1L 0D\n ArrayPush 1L 0K\n ArrayPush 1L 1K\n GetIndexOrKey 2L 1L 0K\n Return 2L", "int:2"},
      {"NewArray 1L 0D\n ArrayPush 1L 2K\n ArrayPush 1L 2K\n Keys 2L 1L\n GetIndexOrKey 2L 2L 0K\n Return 2L",
       "int:1"},
      {"Keys 1L 3K\n Length 1L 1L\n Return 1L", "int:0"},
      {"Values 1L 4K\n Length 1L 1L\n Return 1L", "int:0"},
      {"Keys 1L 4K\n Return 1L", "Expected a enumerable, got undefined"},
      {"Values 1L 2K\n Return 1L", "Expected a enumerable, got ab"},
      {"Length 1L 2K\n Return 1L", "The value is not a collection string"},
      {"ArrayPush 0K 1K\n Return", "Expected array as push target, got int"},
      {"NewArray 1L 0D\n MergeArray 1L 0K\n Return", "Expected an iterable as spread source, got int"},
      {"NewArray 1L 0D\n MergeArray 1L 3K\n Length 1L 1L\n Return 1L", "int:0"},
      {"NewArray 1L 0D\n MergeMap 1L 3K\n Return", "Expected map as merge target, got array"},
      {"NewMap 1L 0D\n MergeMap 1L 0K\n Return", "Expected map as merge source, got int"},
      {"NewMap 1L 0D\n SetIndexOrKey 1L 2K 0K\n MergeMap 1L 1L\n Length 1L 1L\n Return 1L", "int:1"},
      {"Spread 0K\n Return", "Expected array, got int"},
      {"NewArray 1L 2D\n SetIndexOrKey 1L 0K 0K\n Spread 1L\n Return", "Expected an iterable, got int"},
      {"NewArray 1L 2D\n SetIndexOrKey 1L 0K 3K\n Spread 1L\n Length 1L 1L\n Return 1L", "int:1"},
      {"NewArray 1L 0D\n Spread 1L\n Length 1L 1L\n Return 1L", "int:0"},
      {"NewArray 1L 1D\n DeleteField 1L 6K 2L\n Length 1L 1L\n Add 1L 1L 2L\n Return 1L",
       "Invalid operation on int and bool"},
      {"NewArray 1L 1D\n DeleteField 1L 6K 2L\n Return 2L", "bool:true"},
      {"NewMap 1L 0D\n SetIndexOrKey 1L 0K 0K\n DeleteField 1L 0K\n DeleteField 1L 1K\n Length 1L 1L\n Return 1L",
       "int:0"},
      {"GetIndexOrKey 1L 5K 6K\n Return 1L", "The value must be Array or Indexer: bool"},
      {"GetIndexOrKey 1L 2K 5K\n Return 1L", "Invalid index bool"},
      {"GetIndexOrKey 1L 3K 2K\n Return 1L", "Can't read property ab of null"},
      {"LoadConstant 1L 0K\n TryGetIndex 1L 3K 6K\n Return 1L", "int:1"},
      {"GetIndexOrKey 1L 2K 6K\n Return 1L", "rune:a"},
      {"In 1L 2K 0K\n Return 1L", "Cannot use 'in' operator to search for 'ab' in 1"},
      {"NewMap 1L 0D\n SetIndexOrKey 1L 0K 0K\n In 2L 0K 1L\n Return 2L", "bool:true"},
  };
  for (const auto& c : cases) {
    std::string prog = std::string(kHeader) +
                       "const int 1\nconst int 2\nconst str \"ab\"\nconst null\nconst undefined\nconst bool true\n"
                       "const int 0\nfunc main regs=3\n " +
                       c.body + "\nend\n";
    std::string got = runMain(prog);
    EXPECT_EQ(got.substr(0, got.find('\n')), c.want) << c.body;
  }
}

TEST(VMCollections, FrozenArraysRefuseChanges) {
  Value arr = Value::NewArrayValues({Value::Int(1)});
  arr.arrayObject()->Freeze();
  auto pushed = arrayPush(arr, Value::Int(2));
  ASSERT_FALSE(pushed.has_value());
  EXPECT_EQ(pushed.error().Text(), "Cannot modify frozen array");
  auto merged = mergeArray(arr, arr);
  ASSERT_FALSE(merged.has_value());
  EXPECT_EQ(merged.error().Text(), "Cannot modify frozen array");
  EXPECT_EQ(arr.arrayObject()->Array.size(), 1u);
}

TEST(VMCollections, MapDeleteKeepsOrderAndIndexes) {
  Value m = Value::NewMap();
  MapValue* mv = m.mapValue();
  for (int i = 0; i < 5; i++) mv->Set(Value::Int(i), Value::Int(i * 10));
  mv->Set(Value::String("k"), Value::Int(99));
  mv->Delete(Value::Float(1.0));  // normalised to the int key
  mv->Delete(Value::Int(42));     // missing: no change
  ASSERT_EQ(mv->Len(), 5);
  EXPECT_EQ(mv->Keys()[1].AsInt(), 2);
  ASSERT_NE(mv->Get(Value::Int(4)), nullptr);
  EXPECT_EQ(mv->Get(Value::Int(4))->AsInt(), 40);
  EXPECT_EQ(mv->Get(Value::String("k"))->AsInt(), 99);
  EXPECT_EQ(mv->Get(Value::Int(1)), nullptr);
  mv->Set(Value::Int(1), Value::Int(7));  // back at the end
  EXPECT_EQ(mv->Keys().back().AsInt(), 1);
}

// ---- compiled scripts ----

std::shared_ptr<Program> compile(std::string_view src) {
  auto p = CompileStr(src);
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().Text());
  return p ? std::shared_ptr<Program>(std::move(*p)) : std::make_shared<Program>();
}

TEST(VMScripts, Fib) {
  VM vm(compile("function fib(n) { if (n < 2) { return n } return fib(n - 1) + fib(n - 2) }"));
  ASSERT_TRUE(vm.Initialize().has_value());
  Value arg[] = {Value::Int(20)};
  EXPECT_EQ(ShowResult(vm.RunFunc("fib", arg)), "int:6765");
}

TEST(VMScripts, Loops) {
  struct Case {
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      {"function f() { let s = 0; for (let i = 0; i < 100; i++) { s = s + i } return s }", "int:4950"},
      {"function f() { let s = 0; let i = 10; while (i > 0) { s += i; i-- } return s }", "int:55"},
      {"function f() { let s = 1.5; for (let i = 0; i < 3; i++) { s *= 2 } return s }", "float:12"},
      {"function f() { let s = ''; for (let i = 0; i < 3; i++) { s = s + i } return s }", "string:012"},
      {"function f() { return 7 / 2 }", "float:3.5"},
      {"function f() { return 1 >= 2 || 3 > 2 && 5 % 3 == 2 }", "bool:true"},
      {"function f() { return typeof 1 }", "string:number"},
      {"function g(a, b) { return a - b } function f() { return g(10, 3) }", "int:7"},
      {"function g(a, b) { return b } function f() { return g(1) }", "undefined:undefined"},
      {"function f() { return 1 + true }", "Invalid operation on int and bool"},
      // closures
      {"function f() { let n = 0; const inc = () => { n++ }; inc(); inc(); return n }", "int:2"},
      {"function mk(k) { return (x) => x + k } function f() { const add = mk(5); return add(2) }", "int:7"},
      {"function f() { let x = 1; const g = () => () => x + 1; x = 4; return g()() }", "int:5"},
      {"function f() { let a; let b; for (let i = 0; i < 2; i++) { if (i == 0) { a = () => i } else { b = () => i } }"
       " return a() * 10 + b() }",
       "int:1"},
      {"function f() { const g = function (a, b) { return b }; return g(1) }", "undefined:undefined"},
      {"function f() { const g = () => y; const r = g(); let y = 1; return r }", "'y' is used before it is declared"},
      {"function f() { let s = 0; const add = (k) => { s += k }; for (let i = 0; i < 4; i++) { add(i) } return s }",
       "int:6"},
      // collections
      {"function f() { const a = [1, 2, 3]; return a[0] + a[2] }", "int:4"},
      {"function f() { const a = [1, 2]; return a[5] }", "undefined:undefined"},
      {"function f() { const m = {x: 1, yy: 2}; return m['yy'] }", "int:2"},
      {"function f() { const a = [1, 2]; const b = [0, ...a, 3]; let s = 0; for (const v of b) { s = s * 10 + v }"
       " return s }",
       "int:123"},
      {"function f() { const m = {a: 1, b: 2}; const n = {...m, b: 5}; let s = ''; for (const k in n) { s += k + n[k] }"
       " return s }",
       "string:a1b5"},
      {"function f() { const m = {aa: 1, b: 2, cc: 3}; delete m['aa']; m['dd'] = 4; let s = '';"
       " for (const k in m) { s += k + m[k] } return s }",
       "string:b2cc3dd4"},
      {"function f() { const m = {a: 1}; return ('a' in m) && !('b' in m) }", "bool:true"},
      {"function f() { const a = [7]; return (0 in a) && !(1 in a) }", "bool:true"},
      {"function f() { return 'a' in 5 }", "Cannot use 'in' operator to search for 'a' in 5"},
      {"function g(a, b, c) { return a + b * 10 + c * 100 } function f() { const r = [2, 3]; return g(1, ...r) }",
       "int:321"},
      {"function f() { let s = 0; for (let i in [5, 6, 7]) { s += i } return s }", "int:3"},
      {"function f() { const s = 'hé'; return s[1] }", "rune:é"},
      {"function f() { const a = null; return a[0] }", "Can't read index 0 of null"},
  };
  for (const auto& c : cases) {
    VM vm(compile(c.src));
    auto init = vm.Initialize();
    ASSERT_TRUE(init.has_value()) << init.error().Text();
    auto r = vm.RunFunc("f");
    std::string got = ShowResult(r);
    EXPECT_EQ(got, c.want) << c.src << "\n" << DisassembleWithPositions(vm.program(), *vm.program().Functions[1]);
  }
}

TEST(VMScripts, TryCatchFinally) {
  struct Case {
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      {"function f() { try { throw 'boom' } catch (e) { return 1 } return 2 }", "int:1"},
      {"function f() { throw 'xx' }", "xx"},
      {"function f() { throw 42 }", "42"},
      {"function g() { throw 'bad' } function f() { let s = 0; try { g(); s = 5 } catch (e) { s = 7 } return s }",
       "int:7"},
      {"function f() { let s = 0; try { s = 1 } finally { s = s + 10 } return s }", "int:11"},
      {"function f() { let s = 0; try { try { throw 'x1' } finally { s = 1 } } catch (e) { s = s + 10 } return s }",
       "int:11"},
      {"function f() { let s = 0; try { try { throw 'x1' } finally { s = 1 } } catch (e) { return e } }", "Error:x1"},
      {"function f() { let s = 0; try { s = 1; return s } finally { s = 5 } }", "int:1"},
      {"function f() { try { return 1 } finally { return 2 } }", "int:2"},
      {"function g() { let s = 0; try { s = 1; return s } finally { s = 5 } } function f() { return g() + 10 }",
       "int:11"},
      {"function g() { let s = 0; try { try { s = 1; return s } finally { s = 5 } } finally { s = 7 } }"
       " function f() { return g() }",
       "int:1"},
      {"function f() { let s = 0; try { try { throw 'a1' } catch (e) { throw 'b1' } finally { s = 1 } }"
       " catch (e) { s = s + 10 } return s }",
       "int:11"},
      {"function f() { let s = 0; for (let i = 0; i < 5; i++) { try { if (i == 2) { break } } finally { s++ } }"
       " return s }",
       "int:3"},
      {"function f() { let s = 0; for (let i = 0; i < 5; i++) { try { if (i == 2) { continue } s += 10 } catch (e) {} }"
       " return s }",
       "int:40"},
      {"function f() { try { return 1 + true } catch (e) { return e } }", "Error:Invalid operation on int and bool"},
      {"function f() { try { try { throw 'r1' } catch (e) { throw e } } catch (e2) { return e2 } }", "Error:r1"},
      {"function g() { try { try { return 1 } catch (e) {} } catch (e) {} } function f() { g(); throw 'late' }",
       "late"},
      {"function f() { let a; let b; for (let i = 0; i < 2; i++) { try { throw 'er' + i } catch (e) {"
       " if (i == 0) { a = () => e } else { b = () => e } } } return a() }",
       "Error:er0"},
      {"function f() { try { const g = () => y; g(); let y = 1 } catch (e) { return e } }",
       "Error:'y' is used before it is declared"},
  };
  for (const auto& c : cases) {
    VM vm(compile(c.src));
    ASSERT_TRUE(vm.Initialize().has_value());
    std::string got = ShowResult(vm.RunFunc("f"));
    EXPECT_EQ(got, c.want) << c.src << "\n" << DisassembleWithPositions(vm.program(), *vm.program().Functions[1]);
  }
}

TEST(VMScripts, LimitsPassTryBlocks) {
  VM vm(compile("function f() { try { while (true) {} } catch (e) { return 1 } finally { return 2 } }"));
  ASSERT_TRUE(vm.Initialize().has_value());
  vm.StatsEnabled = true;
  vm.MaxSteps = 5000;
  EXPECT_EQ(ShowResult(vm.RunFunc("f")), "Step limit reached: 5000");
  // The VM is usable again: no try record of the failed run is left.
  vm.StatsEnabled = false;
  VM vm2(compile("function f() { try { return 1 } finally { } }"));
  ASSERT_TRUE(vm2.Initialize().has_value());
  EXPECT_EQ(ShowResult(vm2.RunFunc("f")), "int:1");
}

TEST(VM, TryFaultsAreNotCaught) {
  std::string prog = std::string(kHeader) + R"(
    func main regs=2
      Try 3D -- --
      LoadConstant 1L 9K
      Return 1L
      Return 0L
    end
  )";
  EXPECT_EQ(runMain(prog).substr(0, 33), "PANIC: [1] constant 9 out of rang");
  for (const char* op : {"TryEnd", "CatchEnd", "FinallyEnd"}) {
    std::string bad = std::string(kHeader) + "func main\n " + op + "\n Return\nend\n";
    EXPECT_EQ(runMain(bad).substr(0, 10), "PANIC: [0]") << op;
  }
}

TEST(VMScripts, TraceNamesScriptLines) {
  VM vm(compile("function f() {\n  let a = 1\n  return a + true\n}"));
  ASSERT_TRUE(vm.Initialize().has_value());
  auto r = vm.RunFunc("f");
  ASSERT_FALSE(r.has_value());
  auto* e = errorx::As<VMError>(r.error());
  ASSERT_NE(e, nullptr);
  ASSERT_FALSE(e->TraceLines.empty());
  EXPECT_EQ(e->TraceLines[0], "[inline]:3");
}

}  // namespace
}  // namespace vesk::vm
