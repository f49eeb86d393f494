#include "vesk/lib/bufio.h"

#include <gtest/gtest.h>

#include "vesk/lib/testutil_test.h"
#include "vesk/parser/parser.h"

namespace vesk::lib {
namespace {

constexpr std::string_view kScript = R"(
function lines(s) {
  let out = []
  while (s.scan()) { out.push(s.text()) }
  out.push("end:" + s.text())
  return out
}
function scanAll(s) { let n = 0; while (s.scan()) { n++ } return n }
function readStrings(r) {
  let out = []
  for (let i = 0; i < 3; i++) { out.push(r.readString("\n")) }
  return out
}
function readBad(r, d) { return r.readBytes(d) }
function readBytes(r) { let out = []; let b = r.readByte(); while (b !== null) { out.push(b); b = r.readByte() } return out }
function runes(r) { return [r.readRune(), r.readRune(), r.readRune()] }
function writeThings(w) {
  let n = w.writeString("héllo ")
  w.writeByte(65 + 256)
  let m = w.writeRune(65)
  let k = w.write(Convert.toBytes("!"))
  return [n, m, k]
}
function writeRune(w, v) { return w.writeRune(v) }
function flush(w) { w.flush() }
function printed(p) { return p.string() }
)";

Value bufferWith(std::string_view text) {
  Value b = NewBufferValue();
  (void)static_cast<Buffer*>(b.hostObject())->Write(std::span<const char>(text.data(), text.size()));
  return b;
}

std::string contentOf(const Value& b) { return std::string(static_cast<Buffer*>(b.hostObject())->Content()); }

TEST(Bufio, ScannerSplitsLines) {
  testing::Script s(kScript);
  EXPECT_EQ(s.Call("lines", {{*NewScannerValue(bufferWith("a\r\nb"))}}), "array:[\"a\",\"b\",\"end:\"]");
  EXPECT_EQ(s.Call("lines", {{*NewScannerValue(bufferWith("one\n\ntwo\n"))}}), "array:[\"one\",\"\",\"two\",\"end:\"]");
  std::string fits(65535, 'x');
  EXPECT_EQ(s.Call("scanAll", {{*NewScannerValue(bufferWith(fits + "\nz"))}}), "int:2");
  std::string tooLong(65536, 'x');
  EXPECT_EQ(s.Call("scanAll", {{*NewScannerValue(bufferWith(tooLong + "\n"))}}), "error: bufio.Scanner: token too long");
  EXPECT_EQ(NewScannerValue(Value::Int(3)).error().Text(), "expected a io.Reader, got 3");
}

TEST(Bufio, ReaderReadsToDelimiters) {
  testing::Script s(kScript);
  // The unterminated rest comes once, then null.
  EXPECT_EQ(s.Call("readStrings", {{*NewBufReaderValue(bufferWith("a\nb"))}}), "array:[\"a\\n\",\"b\",null]");
  Value r = *NewBufReaderValue(bufferWith("x"));
  EXPECT_EQ(s.Call("readBad", {{r, Value::String("ab")}}), "error: invalid delimiter lenght. Must be a byte: ab");
  EXPECT_EQ(s.Call("readBad", {{r, Value::String("")}}), "error: invalid delimiter lenght. Must be a byte: ");
  EXPECT_EQ(s.Call("readBytes", {{*NewBufReaderValue(bufferWith("\x01\xff"))}}), "array:[1,255]");
  // A bad byte is U+FFFD and one byte.
  EXPECT_EQ(s.Call("runes", {{*NewBufReaderValue(bufferWith("\xc3\xa9\xff"))}}), "array:[\"é\",\"\xef\xbf\xbd\",null]");
}

TEST(Bufio, WriterBuffersUntilFlush) {
  testing::Script s(kScript);
  Value sink = NewBufferValue();
  Value w = *NewBufWriterValue(sink);
  EXPECT_EQ(s.Call("writeThings", {{w}}), "array:[7,1,1]");
  EXPECT_EQ(contentOf(sink), "");  // not flushed, not passed on
  EXPECT_EQ(s.Call("writeRune", {{w, Value::String("A")}}), "error: expected rune, got string");
  EXPECT_EQ(s.Call("writeRune", {{w, Value::Int(0xD800)}}), "int:3");
  EXPECT_EQ(s.Call("flush", {{w}}), "null:null");
  EXPECT_EQ(contentOf(sink), "héllo AA!\xef\xbf\xbd");

  // A failed writer stays failed.
  struct Broken : HostObject, HostWriter {
    IOResult Write(std::span<const char>) override { return {0, errorx::New("disk full")}; }
  };
  Value bw = *NewBufWriterValue(Value::Object(new Broken(), ObjectKind::Host));
  EXPECT_EQ(s.Call("writeThings", {{bw}}), "array:[7,1,1]");
  EXPECT_EQ(s.Call("flush", {{bw}}), "error: disk full");
  EXPECT_EQ(s.Call("writeThings", {{bw}}), "error: disk full");
}

TEST(Bufio, AstProgramPrints) {
  testing::Script s(kScript);
  auto parsed = parser::ParseStr("let x = 1");
  ASSERT_TRUE(parsed.has_value());
  Value p = Value::Object(new AstProgramObj(std::move(*parsed)), ObjectKind::Host);
  std::string got = s.Call("printed", {{p}});
  EXPECT_TRUE(got.starts_with("string:")) << got;
  EXPECT_NE(got.find("x"), std::string::npos) << got;
}

}  // namespace
}  // namespace vesk::lib
