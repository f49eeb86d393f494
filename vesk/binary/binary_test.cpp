#include "vesk/binary/binary.h"

#include <gtest/gtest.h>

#include <bit>

#include "vesk/io/gzip.h"
#include "vesk/compiler.h"
#include "vesk/native.h"
#include "vesk/std/register.h"
#include "vesk/vm/vm.h"

namespace vesk::binary {
namespace {
using io::Gunzip;
using io::Gzip;

std::shared_ptr<Program> compile(std::string_view src) {
  stdlib::RegisterCore();
  auto p = CompileStr(src);
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().Text());
  return p ? std::shared_ptr<Program>(std::move(*p)) : nullptr;
}

std::string run(std::shared_ptr<Program> p) {
  auto vm = vm::NewVM(std::move(p));
  auto r = vm->Run();
  if (!r) return "error: " + r.error().Text();
  return r->String();
}

std::string encode(const Program& p) {
  auto b = Encode(p);
  EXPECT_TRUE(b.has_value()) << (b ? "" : b.error().Text());
  return b ? *b : std::string();
}

std::string loadError(std::string_view file) {
  auto p = Load(file);
  return p ? std::string("loaded") : p.error().Text();
}

// Field-by-field comparison of what the file keeps.
void expectSameProgram(const Program& a, const Program& b) {
  EXPECT_EQ(a.Attributes, b.Attributes);
  EXPECT_EQ(a.Files, b.Files);
  EXPECT_EQ(a.Resources, b.Resources);
  ASSERT_EQ(a.Enums.size(), b.Enums.size());
  for (size_t i = 0; i < a.Enums.size(); i++) {
    EXPECT_EQ(a.Enums[i].Name, b.Enums[i].Name);
    ASSERT_EQ(a.Enums[i].Values.size(), b.Enums[i].Values.size());
    for (size_t j = 0; j < a.Enums[i].Values.size(); j++) {
      EXPECT_EQ(a.Enums[i].Values[j].Name, b.Enums[i].Values[j].Name);
      EXPECT_EQ(a.Enums[i].Values[j].KIndex, b.Enums[i].Values[j].KIndex);
    }
  }
  ASSERT_EQ(a.Classes.size(), b.Classes.size());
  for (size_t i = 0; i < a.Classes.size(); i++) {
    const Class &x = a.Classes[i], &y = b.Classes[i];
    EXPECT_EQ(x.Name, y.Name);
    EXPECT_EQ(x.Base, y.Base);
    EXPECT_EQ(x.NativeBase, y.NativeBase);
    EXPECT_EQ(x.Functions, y.Functions);
    EXPECT_EQ(x.Getters, y.Getters);
    EXPECT_EQ(x.Setters, y.Setters);
    EXPECT_EQ(x.Attributes, y.Attributes);
    ASSERT_EQ(x.Fields.size(), y.Fields.size());
  }
  ASSERT_EQ(a.Constants.size(), b.Constants.size());
  for (size_t i = 0; i < a.Constants.size(); i++) {
    EXPECT_EQ(a.Constants[i].type(), b.Constants[i].type());
    EXPECT_EQ(a.Constants[i].String(), b.Constants[i].String());
  }
  ASSERT_EQ(a.Functions.size(), b.Functions.size());
  for (size_t i = 0; i < a.Functions.size(); i++) {
    const Function &x = *a.Functions[i], &y = *b.Functions[i];
    EXPECT_EQ(x.Name, y.Name);
    EXPECT_EQ(x.Attributes, y.Attributes);
    EXPECT_EQ(x.Arguments, y.Arguments);
    EXPECT_EQ(x.OptionalArguments, y.OptionalArguments);
    EXPECT_EQ(x.WrapClass, y.WrapClass);
    EXPECT_EQ(x.Class, y.Class);
    EXPECT_EQ(x.NumCells, y.NumCells);
    EXPECT_EQ(x.DeclLine, y.DeclLine);
    EXPECT_EQ(std::tie(x.Lambda, x.IsGlobal, x.IsClass, x.OwnThis, x.Exported, x.Variadic, x.Async),
              std::tie(y.Lambda, y.IsGlobal, y.IsClass, y.OwnThis, y.Exported, y.Variadic, y.Async));
    ASSERT_EQ(x.Instructions.size(), y.Instructions.size());
    for (size_t j = 0; j < x.Instructions.size(); j++) {
      EXPECT_EQ(x.Instructions[j].String(), y.Instructions[j].String()) << x.Name << " " << j;
    }
    ASSERT_EQ(x.Registers.size(), y.Registers.size());
    for (size_t j = 0; j < x.Registers.size(); j++) {
      EXPECT_TRUE(x.Registers[j]->Equals(*y.Registers[j]));
      EXPECT_EQ(x.Registers[j]->CellSlot, y.Registers[j]->CellSlot);
    }
    ASSERT_EQ(x.Closures.size(), y.Closures.size());
    for (size_t j = 0; j < x.Closures.size(); j++) EXPECT_EQ(x.Closures[j]->CellSlot, y.Closures[j]->CellSlot);
    ASSERT_EQ(x.Positions.size(), y.Positions.size());
    for (size_t j = 0; j < x.Positions.size(); j++) {
      EXPECT_EQ(x.Positions[j].File, y.Positions[j].File);
      EXPECT_EQ(x.Positions[j].Line, y.Positions[j].Line);
    }
    // read functions start cold
    EXPECT_FALSE(y.code.built.load());
    EXPECT_EQ(y.code.entries.load(), 0);
    EXPECT_EQ(y.code.ops, nullptr);
  }
}

constexpr std::string_view kScript = R"(
enum Color { Red = 1, Green = 2 }
class Base { name = "b"; hello() { return "hi " + this.name } }
class Child extends Base { get size() { return 3 } }
function counter() { let n = 0; return () => { n++; return n } }
function main() {
  let c = counter(); c(); c();
  let ch = new Child();
  let r = 'x';
  return ch.hello() + ":" + c() + ":" + ch.size + ":" + Color.Green + ":" + Math.floor(2.5) + ":" + 1.5 + ":" + true + ":" + null
}
)";

TEST(ProgramFile, RoundTripsAndRunsTheSameWay) {
  auto p = compile(kScript);
  ASSERT_TRUE(p);
  p->Resources["b.txt"] = std::string("\x00\xff\x01", 3);
  p->Resources["a.txt"] = "plain";
  p->Attributes = {"name demo", "note kept"};
  std::string first = encode(*p), second = encode(*p);
  // A fresh mask per write: different bytes, the same program.
  EXPECT_NE(first, second);
  for (const std::string& file : {first, second}) {
    auto back = Load(file);
    ASSERT_TRUE(back.has_value()) << back.error().Text();
    expectSameProgram(*p, **back);
    EXPECT_EQ(run(*back), run(p));
  }
  EXPECT_EQ(run(p), "hi b:3:3:2:2:1.5:true:");
}

TEST(ProgramFile, GzipHeaderIsEmpty) {
  auto p = compile("function main() { return 1 }");
  std::string file = encode(*p);
  ASSERT_GE(file.size(), 10u);
  EXPECT_EQ(static_cast<uint8_t>(file[0]), 0x1f);
  EXPECT_EQ(static_cast<uint8_t>(file[1]), 0x8b);
  EXPECT_EQ(file[3], 0);                                  // no name, comment or extra
  EXPECT_EQ(file.substr(4, 4), std::string(4, '\0'));    // time 0
  EXPECT_EQ(static_cast<uint8_t>(file[9]), 255);          // operating system
}

TEST(ProgramFile, ReadTakesAByteSource) {
  struct SliceReader : vm::Reader {
    std::string data;
    size_t at = 0;
    Result<size_t> Read(std::span<char> buf) override {
      size_t n = std::min<size_t>({buf.size(), data.size() - at, 7});
      std::copy_n(data.data() + at, n, buf.data());
      at += n;
      return n;
    }
  } r;
  auto p = compile("function main() { return 'ok' }");
  r.data = encode(*p);
  auto back = Read(r);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(run(*back), "ok");

  struct Sink : vm::Writer {
    std::string got;
    Result<void> Write(std::string_view d) override {
      got += d;
      return {};
    }
  } w;
  ASSERT_TRUE(Write(w, *p).has_value());
  EXPECT_EQ(run(*Load(w.got)), "ok");
}

TEST(ProgramFile, WriterRefusesWhatTheFormatCannotHold) {
  auto p = compile("function main() { return 1 }");
  p->Functions[0]->DeclLine = int64_t{1} << 40;
  EXPECT_EQ(Encode(*p).error().Text(), "value out of 32-bit range: 1099511627776");
  p->Functions[0]->DeclLine = 0;
  p->Constants.push_back(Value::NewArrayValues({}));
  EXPECT_EQ(Encode(*p).error().Text(), "invalid constant type: array");
}

// A hand-made content, to reach what the writer never produces.
class Content {
 public:
  Content& u64(uint64_t v) {
    for (int i = 7; i >= 0; i--) s.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  Content& i32(int64_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 3; i >= 0; i--) s.push_back(static_cast<char>(u >> (8 * i)));
    return *this;
  }
  Content& u8(uint8_t v) {
    s.push_back(static_cast<char>(v));
    return *this;
  }
  Content& word(SectionType t, uint64_t n) { return u64(static_cast<uint64_t>(t) | (n << 5)); }
  Content& text(std::string_view t, uint8_t mask) {
    word(section_string, t.size());
    for (char c : t) s.push_back(static_cast<char>(static_cast<uint8_t>(c) ^ mask));
    return *this;
  }
  std::string s;
};

struct Parts {
  int64_t maskWord = 0x7a;
  std::string header = "SIM v1";
  uint8_t flag = 0;
  std::string native = "Math.floor";
  SectionType constantKind = section_kInt;
  SectionType enumsTag = section_enums;
  uint8_t opcode = static_cast<uint8_t>(Opcode::op_return);
  int64_t constIndex = 0;
  std::string trailer;
  bool twoResources = false;
};

// One global function: "move 0L <- a host function; loadConstant 0L <- 0K;
// return 0L".
std::string content(const Parts& q) {
  auto mask = static_cast<uint8_t>(q.maskWord & 0xff);
  Content c;
  c.i32(q.maskWord).text(q.header, mask);
  c.word(section_attributes, 1).text("name t", mask);
  c.word(q.enumsTag, 0).word(section_classes, 0).word(section_functions, 1);
  c.i32(0).word(section_attributes, 0).text("@global", mask);
  for (int i = 0; i < 6; i++) c.u8(i == 0 ? q.flag : 0);
  c.i32(0).i32(-1).u8(1);                       // Class, WrapClass, IsGlobal
  c.i32(0).i32(0).i32(1).i32(0).i32(3);         // Arguments ... DeclLine
  c.word(section_registers, 1).text("r", mask).i32(0).i32(0).i32(0).u8(0).u8(0).i32(0);
  c.word(section_registers, 0);
  c.word(section_instructions, 3);
  c.u8(static_cast<uint8_t>(Opcode::op_move)).u8(1).i32(0).u8(7).text(q.native, mask).u8(0).i32(0);
  c.u8(static_cast<uint8_t>(Opcode::op_loadConstant)).u8(1).i32(0).u8(3).i32(q.constIndex).u8(0).i32(0);
  c.u8(q.opcode).u8(1).i32(0).u8(0).i32(0).u8(0).i32(0);
  c.word(section_positions, 0);
  c.word(section_constants, 2);
  c.word(q.constantKind, 0).u64(42);
  c.word(section_kRune, 99).u64(0x1234500000041ULL);   // the length of a fixed-width word is ignored
  c.word(section_files, 1).text("main.ts", mask);
  c.word(section_resources, q.twoResources ? 2 : 1).text("r.bin", mask).word(section_bytes, 2).u8(0).u8(mask);
  if (q.twoResources) c.text("r.bin", mask).word(section_bytes, 1).u8('z');
  c.word(section_EOF, 0);
  c.s += q.trailer;
  return c.s;
}

std::string gz(std::string_view s) { return *Gzip(s); }

TEST(ProgramFile, ReadsHandMadeContent) {
  stdlib::RegisterCore();
  Parts q;
  q.trailer = "bytes after the end do not matter";
  auto p = Load(gz(content(q)));
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  const Program& prog = **p;
  EXPECT_EQ(prog.Attributes, std::vector<std::string>{"name t"});
  EXPECT_EQ(prog.Files, std::vector<std::string>{"main.ts"});
  EXPECT_EQ(prog.Constants[0].AsInt(), 42);
  // A rune keeps the low 32 bits of its 8 bytes.
  EXPECT_EQ(prog.Constants[1].type(), Type::Rune);
  EXPECT_EQ(prog.Constants[1].AsInt(), 0x41);
  // Resource bytes are never masked.
  EXPECT_EQ(prog.Resources.at("r.bin"), std::string("\x00\x7a", 2));
  // The host function is found by name and gets this process's slot.
  EXPECT_EQ(prog.Functions[0]->Instructions[0].B->Value, NativeFuncByName("Math.floor")->Index);
  // A void operand is the shared one.
  EXPECT_EQ(prog.Functions[0]->Instructions[2].B, VoidAddress());
  EXPECT_EQ(run(*p), "42");
}

TEST(ProgramFile, MaskUsesOnlyTheLowByte) {
  stdlib::RegisterCore();
  Parts q;
  q.maskWord = 0x12345600;  // low byte 0: texts stored as they are
  EXPECT_EQ(loadError(gz(content(q))), "loaded");
  q.maskWord = -0x1000 + 0x33;
  EXPECT_EQ(loadError(gz(content(q))), "loaded");
}

TEST(ProgramFile, LaterResourceOfOneNameWins) {
  stdlib::RegisterCore();
  Parts q;
  q.twoResources = true;
  auto p = Load(gz(content(q)));
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  EXPECT_EQ((*p)->Resources.at("r.bin"), "z");
}

TEST(ProgramFile, RefusesBadContent) {
  stdlib::RegisterCore();
  struct Case {
    std::string name;
    std::function<void(Parts&)> change;
    std::string want;
  };
  std::vector<Case> cases = {
      {"header", [](Parts& q) { q.header = "SIM v2"; }, "invalid header"},
      {"build tag", [](Parts& q) { q.enumsTag = section_build; },
       "invalid section, expected section_enums, got section_build"},
      {"sources tag", [](Parts& q) { q.enumsTag = section_sources; },
       "invalid section, expected section_enums, got section_sources"},
      {"tag 30", [](Parts& q) { q.enumsTag = static_cast<SectionType>(30); },
       "invalid section, expected section_enums, got SectionType(30)"},
      {"flag", [](Parts& q) { q.flag = 2; }, "invalid bool value: 2"},
      {"negative flag", [](Parts& q) { q.flag = 0xff; }, "invalid bool value: -1"},
      {"native", [](Parts& q) { q.native = "Nope.fn"; }, "invalid native function Nope.fn"},
      {"constant kind", [](Parts& q) { q.constantKind = section_bytes; }, "Invalid constant type: section_bytes"},
      {"constant kind 31", [](Parts& q) { q.constantKind = static_cast<SectionType>(31); },
       "Invalid constant type: SectionType(31)"},
      {"opcode", [](Parts& q) { q.opcode = 200; }, "unknown opcode"},
      {"constant index", [](Parts& q) { q.constIndex = 9; },
       "operand out of range"},
  };
  for (const Case& c : cases) {
    Parts q;
    c.change(q);
    std::string got = loadError(gz(content(q)));
    // Verifier texts name the instruction; the fault is at their end.
    if (got.starts_with("verify ")) {
      EXPECT_TRUE(got.ends_with(c.want)) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

TEST(ProgramFile, TruncatedContentIsAnError) {
  stdlib::RegisterCore();
  std::string whole = content(Parts{});
  // Every cut fails cleanly; a cut before a section word says so.
  for (size_t n = 0; n < whole.size() - 8; n++) {
    std::string err = loadError(gz(whole.substr(0, n)));
    EXPECT_NE(err, "loaded") << n;
    EXPECT_TRUE(err.find("EOF") != std::string::npos) << n << ": " << err;
  }
  EXPECT_EQ(loadError(gz(whole.substr(0, 18))), "error reading section: EOF");
  EXPECT_EQ(loadError(gz(whole.substr(0, 14))), "unexpected EOF");
  EXPECT_EQ(loadError(gz(whole.substr(0, 4))), "error reading section: EOF");
  EXPECT_EQ(loadError(gz(whole.substr(0, 2))), "unexpected EOF");
}

TEST(ProgramFile, HugeDeclaredCountsFailWithoutReserving) {
  stdlib::RegisterCore();
  Content c;
  c.i32(0).text("SIM v1", 0).word(section_attributes, uint64_t{1} << 58);
  EXPECT_EQ(loadError(gz(c.s)), "error reading section: EOF");
  Content d;
  d.i32(0).text("SIM v1", 0).word(section_attributes, 1).word(section_string, uint64_t{1} << 58).u8('x');
  EXPECT_EQ(loadError(gz(d.s)), "unexpected EOF");
}

TEST(Gzip, RefusesCorruptAndOversizedStreams) {
  EXPECT_EQ(loadError("not gzip at all"), "gzip: invalid header");
  EXPECT_EQ(loadError(""), "EOF");
  std::string good = gz("hello world, hello world");
  std::string cut = good.substr(0, good.size() - 3);
  EXPECT_EQ(Gunzip(cut, 1000).error().Text(), "unexpected EOF");
  std::string badCRC = good;
  badCRC[badCRC.size() - 6] ^= 1;
  EXPECT_EQ(Gunzip(badCRC, 1000).error().Text(), "gzip: invalid checksum");
  // Members are joined; trailing garbage after a member is a bad header.
  EXPECT_EQ(*Gunzip(gz("ab") + gz("cd"), 1000), "abcd");
  EXPECT_EQ(Gunzip(gz("ab") + "zz", 1000).error().Text(), "gzip: invalid header");
  // A bomb: 64 MiB of zeros compresses to ~64 KiB and stops at the cap.
  std::string bomb = gz(std::string(64 << 20, '\0'));
  EXPECT_LT(bomb.size(), 100000u);
  EXPECT_EQ(Gunzip(bomb, 1 << 20).error().Text(), "gzip: content exceeds 1048576 bytes");
  ReadOptions small;
  small.maxContent = 1 << 20;
  EXPECT_EQ(Load(bomb, small).error().Text(), "gzip: content exceeds 1048576 bytes");
}

TEST(ProgramFile, ChargeSeesTheContentSize) {
  auto p = compile("function main() { return 1 }");
  ReadOptions o;
  int64_t seen = 0;
  o.charge = [&](int64_t n) {
    seen = n;
    return errorx::New("memory limit");
  };
  EXPECT_EQ(Load(encode(*p), o).error().Text(), "memory limit");
  EXPECT_GT(seen, 0);
}

TEST(ProgramFile, SectionTypeText) {
  EXPECT_EQ(SectionTypeString(section_attributes), "section_attributes");
  EXPECT_EQ(SectionTypeString(section_EOF), "section_EOF");
  EXPECT_EQ(SectionTypeString(static_cast<SectionType>(26)), "SectionType(26)");
}

}  // namespace
}  // namespace vesk::binary

namespace vesk::binary {
namespace {
using io::Gzip;

// Every one-byte change of a real program's content either is refused or
// loads a program that a machine runs to an ordinary end or error.
TEST(ProgramFile, MutatedContentIsRefusedOrRunsSafely) {
  auto p = compile(R"(
class A { x = 1; m(y) { return this.x + y } }
function f(a, b) { let s = 0; for (let i = 0; i < a; i++) { s += i * b } return s }
function main() { let c = (v) => v + 1; return f(3, c(1)) + new A().m(2) }
)");
  ASSERT_TRUE(p);
  std::string file = encode(*p);
  std::string content = *Gunzip(file, kMaxContent);
  int loaded = 0;
  for (size_t i = 0; i < content.size(); i++) {
    for (uint8_t delta : {1, 0x80, 0xff}) {
      std::string m = content;
      m[i] = static_cast<char>(static_cast<uint8_t>(m[i]) ^ delta);
      auto prog = Load(*Gzip(m));
      if (!prog) continue;
      loaded++;
      auto vm = vm::NewVM(*prog);
      vm->StatsEnabled = true;
      vm->MaxSteps = 100000;
      struct Sink : vm::Writer {
        Result<void> Write(std::string_view) override { return {}; }
      };
      vm->Stderr = std::make_shared<Sink>();
      vm->Stdout = vm->Stderr;
      (void)vm->Run();
    }
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace vesk::binary
