// Building strings by appends: a value that ends where its body ends grows
// the body in place, every other holder keeps the text it saw, shared and
// program-owned bodies are never written, and the meter is charged for the
// room a body gets, not for every append.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "vesk/compiler.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

Result<Value> runMain(std::string_view src, int64_t maxMemory = 0) {
  auto p = CompileStr(src);
  if (!p) return std::unexpected(p.error());
  VMPtr vm = NewVM(std::shared_ptr<Program>(std::move(*p)));
  if (auto r = vm->Initialize(); !r) return std::unexpected(r.error());
  if (maxMemory > 0) {
    vm->StatsEnabled = true;
    vm->MaxMemory = maxMemory;
  }
  return vm->RunFunc("main");
}

TEST(Append, HoldersKeepTheTextTheySaw) {
  struct Case {
    const char* name;
    const char* body;
    const char* want;
  };
  const Case cases[] = {
      {"copy before append", "let s = \"ab\"; s = s + \"x\"; let t = s; s = s + \"c\"; t = t + \"d\"; return s + \"|\" + t",
       "abxc|abxd"},
      {"two appends to one value", "let s = \"q\"; s = s + \"r\"; const a = s + \"1\"; const b = s + \"2\"; return a + b + s",
       "qr1qr2qr"},
      {"self append", "let s = \"ab\"; s = s + \"c\"; s += s; s = s + s; return s", "abcabcabcabc"},
      {"compound assignment", "let s = \"\"; for (let i = 0; i < 5; i++) { s += i } return s", "01234"},
      {"intermediates kept",
       "const keep = {}; let s = \"\"; for (let i = 0; i < 40; i++) { s = s + i + \",\"; keep[i] = s }"
       " let ok = true; for (let i = 1; i < 40; i++) { if (keep[i].length <= keep[i-1].length) { ok = false } }"
       " return keep[2] + \"/\" + keep[39].length + \"/\" + ok",
       "0,1,2,/110/true"},
      {"number on the left", "let s = \"a\"; s = s + \"b\"; const t = 1 + s; s = s + \"c\"; return t + s", "1ababc"},
      {"constant untouched", "let s = \"k\"; for (let i = 0; i < 3; i++) { s = s + \"z\" } let t = \"k\"; return t + s",
       "kkzzz"},
      {"map key then append",
       "const m = {}; let s = \"key\"; s = s + \"1\"; m[s] = 1; s = s + \"2\"; m[s] = 2; return m[\"key1\"] + \",\" + m[\"key12\"] + \",\" + m[\"key\"]",
       "1,2,"},
  };
  for (const Case& c : cases) {
    auto r = runMain(std::string("function main() { ") + c.body + " }");
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().Text();
    EXPECT_EQ(r->String(), c.want) << c.name;
  }
}

TEST(Append, GrowsInPlaceOnlyAtTheEndOfAPrivateBody) {
  Value s = Value::Concat(Value::String("ab"), "cd");  // a body made by an append
  Value t = Value::Concat(s, "ef");                    // doubled room
  Value u = Value::Concat(t, "g");                     // fits: same body
  EXPECT_EQ(u.pointer(), t.pointer());
  EXPECT_EQ(t.Str(), "abcdef");
  EXPECT_EQ(u.Str(), "abcdefg");
  EXPECT_EQ(Value::ConcatCost(u, 1), 0);

  Value v = Value::Concat(t, "h");  // t no longer ends the body: a copy
  EXPECT_NE(v.pointer(), t.pointer());
  EXPECT_EQ(v.Str(), "abcdefh");
  EXPECT_EQ(u.Str(), "abcdefg");

  // Shared and pinned bodies are never written.
  Value shared = Value::Concat(Value::Concat(Value::String("x"), "y"), "z");
  shared.MarkShared();
  Value w = Value::Concat(shared, "!");
  EXPECT_NE(w.pointer(), shared.pointer());
  EXPECT_EQ(shared.Str(), "xyz");
  EXPECT_GT(Value::ConcatCost(shared, 1), 0);

  Value pinned = Value::Concat(Value::Concat(Value::String("p"), "q"), "r");
  pinned.Pin();
  Value x = Value::Concat(pinned, "s");
  EXPECT_NE(x.pointer(), pinned.pointer());
  EXPECT_EQ(pinned.Str(), "pqr");
  pinned.FreePinned();
}

TEST(Append, ManyAppendsAreLinear) {
  // 100,000 appends of 10 bytes: quadratic copying would move 50 GB.
  auto start = std::chrono::steady_clock::now();
  auto r = runMain("function main() { let s = \"\"; for (let i = 0; i < 100000; i++) { s = s + \"0123456789\" } "
                   "return s.length }");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(r->ToInt(), 1000000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(Append, MeterChargesTheRoomNotEveryAppend) {
  // About 2 MB of room for a 1 MB text; charging each append's full text
  // would pass the 16 MB limit after about 6,000 appends.
  const char* src = "function main() { let s = \"\"; for (let i = 0; i < 100000; i++) { s = s + \"0123456789\" } "
                    "return s.length }";
  auto r = runMain(src, int64_t{16} << 20);
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(r->ToInt(), 1000000);

  auto small = runMain(src, int64_t{512} << 10);
  ASSERT_FALSE(small.has_value());
}

}  // namespace
}  // namespace vesk::vm
