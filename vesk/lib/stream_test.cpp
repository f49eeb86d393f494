#include "vesk/lib/stream.h"

#include <gtest/gtest.h>

#include "vesk/lib/testutil_test.h"

namespace vesk::lib {
namespace {

constexpr std::string_view kScript = R"(
function write(b, v) { b.write(v); return b.length }
function writeLine(b, s) { b.writeLine(s); return b.length }
function text(b) { return b.string() }
function fields(b) { return [b.length, b.cap > 0, b.other === undefined] }
function shareThenWrite(b) {
  let bytes = b.toBytes()
  bytes[0] = 65
  let before = b.string()
  b.write("!")
  bytes[1] = 66
  return before + "|" + b.string() + "|" + Convert.toString(bytes)
}
function readOnce(r, n) { let buf = Convert.toBytes("x".repeat(n)); return r.read(buf) }
function badCounts(b) { try { b.write() } catch (e) { return e.message } }
)";

Buffer& buf(const Value& v) { return *static_cast<Buffer*>(v.hostObject()); }

TEST(BufferObject, WritesFollowTheByteRules) {
  testing::Script s(kScript);
  struct Case {
    Value v;
    std::string want;  // the buffer's length or the error
  };
  const Case cases[] = {
      {Value::Int(255), "int:1"},
      {Value::Int(256), "error: invalid byte value 256"},
      {Value::Int(-1), "error: invalid byte value -1"},
      {Value::Null(), "int:0"},
      {Value::Undefined(), "int:0"},
      {Value::String("abc"), "int:3"},
      {Value::Rune(233), "int:1"},
      {Value::NewArrayValues({Value::Int(1), Value::Int(2)}), "int:2"},
      {Value::NewArrayValues({Value::Int(1), Value::Int(300)}), "error: invalid byte value 300 at 1"},
      // Not written as a silent 0.
      {Value::NewArrayValues({Value::Int(1), Value::String("a"), Value::Int(2)}), "error: invalid byte value at 1"},
      {Value::Bool(true), "error: invalid value type"},
  };
  for (const Case& c : cases) {
    Value b = NewBufferValue();
    EXPECT_EQ(s.Call("write", {{b, c.v}}), c.want) << c.v.String();
  }
  Value b = NewBufferValue();
  EXPECT_EQ(s.Call("write", {{b, Value::Rune(233)}}), "int:1");
  EXPECT_EQ(static_cast<uint8_t>(buf(b).Content()[0]), 233);
  EXPECT_EQ(s.Call("writeLine", {{b, Value::String("x")}}), "int:3");
  EXPECT_EQ(buf(b).Content().substr(1), "x\n");
  EXPECT_EQ(s.Call("badCounts", {{b}}), "string:expected 1 argument, got 0");
  // A readable object is read to its end.
  Value src = NewBufferValue();
  (void)buf(src).Write(std::span<const char>("from a reader", 13));
  Value dst = NewBufferValue();
  EXPECT_EQ(s.Call("write", {{dst, src}}), "int:13");
}

TEST(BufferObject, HostReadsConsumeAndEmpty) {
  testing::Script s(kScript);
  Value b = NewBufferValue();
  (void)buf(b).Write(std::span<const char>("abc", 3));
  char two[2];
  EXPECT_EQ(buf(b).Read(two).n, 2);
  EXPECT_EQ(s.Call("fields", {{b}}), "array:[1,true,true]");
  char one[4];
  auto r = buf(b).Read(one);
  EXPECT_EQ(r.n, 1);
  EXPECT_FALSE(r.err);
  r = buf(b).Read(one);
  EXPECT_EQ(r.n, 0);
  EXPECT_TRUE(errorx::IsKind(r.err, errorx::Kind::EndOfFile));
  EXPECT_EQ(s.Call("fields", {{b}}), "array:[0,true,true]");
  // Asking for nothing at the end is no end of data.
  EXPECT_FALSE(buf(b).Read(std::span<char>()).err);
}

TEST(BufferObject, ToBytesSharesUntilTheNextWrite) {
  testing::Script s(kScript);
  Value b = NewBufferValue();
  (void)buf(b).Write(std::span<const char>("xyz", 3));
  EXPECT_EQ(s.Call("shareThenWrite", {{b}}), "string:Ayz|Ayz!|ABz");
}

TEST(Streams, ReadAllCopyAndFailures) {
  testing::Script s(kScript);
  // Two chunks, then 0 bytes with a failure: the bytes so far.
  struct Flaky : HostReader {
    int calls = 0;
    IOResult Read(std::span<char> b) override {
      if (calls++ < 2) {
        std::fill(b.begin(), b.begin() + 3, 'q');
        return {3, Error()};
      }
      return {0, errorx::New("connection reset")};
    }
  } flaky;
  EXPECT_EQ(*ReadAll(flaky, s.vm()), "qqqqqq");
  struct Broken : HostReader {
    IOResult Read(std::span<char>) override { return {1, errorx::New("disk error")}; }
  } broken;
  EXPECT_EQ(ReadAll(broken, s.vm()).error().Text(), "disk error");

  Value from = NewBufferValue(), to = NewBufferValue();
  (void)buf(from).Write(std::span<const char>("0123456789", 10));
  EXPECT_EQ(*Copy(buf(to), buf(from), s.vm()), 10);
  EXPECT_EQ(buf(to).Content(), "0123456789");

  // A full disk is reported, never a success.
  struct Full : HostWriter {
    IOResult Write(std::span<const char> d) override { return {static_cast<int64_t>(d.size() / 2), errorx::New("no space left on device")}; }
  } full;
  EXPECT_EQ(Write(full, Value::String("abcd"), s.vm()).error().Text(), "no space left on device");
  struct Short : HostWriter {
    IOResult Write(std::span<const char> d) override { return {static_cast<int64_t>(d.size() - 1), Error()}; }
  } shortW;
  EXPECT_EQ(Write(shortW, Value::String("abcd"), s.vm()).error().Text(), "short write");

  // A reader object answers 0 at the end, without failure.
  auto inner = std::make_shared<Buffer>();
  Value r = Value::Object(new ReaderObj(std::shared_ptr<HostReader>(inner, inner.get())), ObjectKind::Host);
  EXPECT_EQ(s.Call("readOnce", {{r, Value::Int(4)}}), "int:0");
}

TEST(Streams, StringReaderReadsItsTextOnce) {
  testing::Script s("function readAll(r) { let b = Convert.toBytes(\"....\"); let out = \"\"; let n = r.read(b); while (n > 0) { out += Convert.toString(b).substring(0, n); n = r.read(b) } return out }");
  EXPECT_EQ(s.Call("readAll", {{NewStringReaderValue("hello, reader")}}), "string:hello, reader");
  Value r = NewStringReaderValue("abc");
  EXPECT_EQ(*ReadAll(*AsReader(r), s.vm()), "abc");
  EXPECT_EQ(*ReadAll(*AsReader(r), s.vm()), "");
}

TEST(Streams, WriteAtRefusesRunes) {
  testing::Script s(kScript);
  struct At : HostWriterAt {
    std::string got;
    IOResult WriteAt(std::span<const char> d, int64_t off) override {
      got = std::to_string(off) + ":" + std::string(d.data(), d.size());
      return {static_cast<int64_t>(d.size()), Error()};
    }
  } at;
  EXPECT_EQ(WriteAt(at, Value::Rune(233), 0, s.vm()).error().Text(), "invalid value type");
  ASSERT_TRUE(WriteAt(at, Value::String("hi"), 7, s.vm()).has_value());
  EXPECT_EQ(at.got, "7:hi");
}

}  // namespace
}  // namespace vesk::lib
