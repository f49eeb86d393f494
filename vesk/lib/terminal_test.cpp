#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <climits>

#include "vesk/lib/tables_testutil_test.h"
#include "vesk/lib/terminal.h"
#include "vesk/lib/terminal_table.h"

namespace vesk::lib {
namespace {

using term::Cell;
using term::Color;
using term::Event;

// Every test draws on a fresh 20x10 simulation screen.
struct Sim {
  std::shared_ptr<term::SimScreen> screen = std::make_shared<term::SimScreen>(20, 10);
  testing::Script s{R"(
function run(body) { return body() }
function notInit() {
  let out = []
  for (const f of [() => Terminal.flush(), () => Terminal.setCell(0, 0, 65), () => Terminal.size(), () => Terminal.pollEventTimeout(0)]) {
    try { f() } catch (e) { out.push(e.message) }
  }
  Terminal.close(); Terminal.close(); Terminal.hideCursor()
  return out
}
function init() { Terminal.init() }
function close() { Terminal.close() }
function cell(x, y, r, fg, bg) { Terminal.setCell(x, y, r, fg, bg) }
function rect(x, y, w, h, ch, fg, bg) { Terminal.fillRect(x, y, w, h, ch, fg, bg) }
function rects(data, n) { Terminal.fillRects(data, n) }
function text(x, y, t, fg) { Terminal.drawText(x, y, t, fg) }
function cave(scroll, w, h, c, f, wall) { Terminal.renderMap(scroll, w, h, c, f, wall) }
function sprite(x, y, w, h, px) { Terminal.drawSprite(x, y, w, h, px) }
function buffer(x, y, w, h, px) { Terminal.drawBuffer(x, y, w, h, px) }
function rgb(r, g, b) { return Terminal.rgb(r, g, b) }
function size() { const s = Terminal.size(); return [s.width, s.height] }
function poll(ms) { const e = Terminal.pollEventTimeout(ms); return [e.type, e.key, e.chStr, e.mod, e.mouseX, e.mouseY, e.width, e.err] }
function has() { return Terminal.hasEvent() }
function flush() { Terminal.flush() }
function clear(fg, bg) { Terminal.clear(fg, bg) }
function mouse() { Terminal.setInputMode(terminal.InputMouse) }
function keyA() { return terminal.KeyCtrlA }
)"};
  Sim() {
    auto sc = screen;
    SetScreenFactory([sc] { return sc; });
    EXPECT_EQ(s.Call("init"), "null:null");
  }
  ~Sim() {
    (void)s.Call("close");
    SetScreenFactory(nullptr);
  }
  std::string call(std::string_view fn, std::vector<Value> args) { return s.Call(fn, args); }
  Cell at(int x, int y) { return screen->GetContent(x, y); }
};

Value I(int64_t n) { return Value::Int(n); }
Value S(std::string_view s) { return Value::String(std::string(s)); }
Value A(std::vector<int64_t> v) {
  std::vector<Value> out;
  for (int64_t n : v) out.push_back(I(n));
  return Value::NewArrayValues(std::move(out));
}
Color pal(uint32_t n) { return Color{Color::Palette, n}; }
Color rgbc(uint32_t n) { return Color{Color::RGB, n}; }

TEST(Terminal, NeedsAScreen) {
  testing::Script s("function f() { Terminal.close(); Terminal.close(); Terminal.hideCursor(); Terminal.setOutputMode(1); "
                    "let out = []; for (const g of [() => Terminal.flush(), () => Terminal.drawBuffer(0, 0, 1, 1, [])]) "
                    "{ try { g() } catch (e) { out.push(e.message) } } return out }\n");
  EXPECT_EQ(s.Call("f"), "array:[\"terminal not initialized\",\"terminal not initialized\"]");
  testing::Script untrusted("function f() { return Terminal.rgb(1, 2, 3) }\nfunction g() { return terminal.KeyEnter }\n", {});
  EXPECT_NE(untrusted.Call("f").find("unauthorized"), std::string::npos);
  EXPECT_NE(untrusted.Call("g").find("unauthorized"), std::string::npos);
}

TEST(Terminal, ColoursAndStyles) {
  Sim t;
  EXPECT_EQ(t.call("rgb", {I(255), I(0), I(0)}), "int:" + std::to_string(0x1FF0000));
  EXPECT_EQ(t.call("rgb", {I(256), I(0), I(0)}), "int:" + std::to_string(0x1000000));
  EXPECT_EQ(t.call("keyA", {}), "int:65");
  EXPECT_EQ(TermColor(9), pal(8));
  EXPECT_EQ(TermColor(255), pal(254));
  EXPECT_EQ(TermColor(256), Color{});
  EXPECT_EQ(TermColor(1), pal(0));
  EXPECT_EQ(TermColor(-1), rgbc(0xffffff));
  t.call("cell", {I(1), I(2), S("x"), I(1026), I(5)});
  Cell c = t.at(1, 2);
  EXPECT_EQ(c.ch, U'x');
  EXPECT_EQ(c.style.fg, pal(1));
  EXPECT_EQ(c.style.bg, pal(4));
  EXPECT_TRUE(c.style.underline);
  EXPECT_FALSE(c.style.bold);
  t.call("cell", {I(0), I(0), I(65), I(0x1FF0000 + 512)});
  EXPECT_EQ(t.at(0, 0).style.fg, rgbc(0xFF0200));  // 512 is a green bit here, not bold
  EXPECT_FALSE(t.at(0, 0).style.bold);
  EXPECT_EQ(t.call("cell", {I(0), I(0), S("ab")}), "error: invalid rune: string");
  EXPECT_EQ(t.call("cell", {I(0), I(0), S("é")}), "error: invalid rune: string");
  EXPECT_EQ(t.call("cell", {S("a"), I(0), I(65)}), "error: Terminal.setCell: expected int, got string");
  EXPECT_EQ(t.call("size", {}), "array:[20,10]");
}

TEST(Terminal, Rectangles) {
  Sim t;
  t.call("rect", {I(1), I(1), I(2), I(2), S(""), I(0), I(3)});
  EXPECT_EQ(t.at(2, 2).ch, U' ');
  EXPECT_EQ(t.at(2, 2).style.bg, pal(2));
  EXPECT_EQ(t.at(3, 3).style.bg, Color{});
  t.call("rect", {I(0), I(5), I(1000000000), I(1), S("#")});
  EXPECT_EQ(t.at(19, 5).ch, U'#');
  // 9 numbers, count 2: only the whole record is drawn.
  t.call("rects", {A({0, 0, 1, 1, 4, 5, 5, 1, 1}), I(2)});
  EXPECT_EQ(t.at(0, 0).style.bg, pal(3));
  EXPECT_EQ(t.at(5, 5).style.bg, Color{});
  // 10 numbers, count 1: one record.
  t.call("rects", {A({7, 7, 1, 1, 6, 8, 8, 1, 1, 6}), I(1)});
  EXPECT_EQ(t.at(7, 7).style.bg, pal(5));
  EXPECT_EQ(t.at(8, 8).style.bg, Color{});
  EXPECT_EQ(t.call("rects", {I(5), I(1)}), "error: expected array, got int");
  t.call("text", {I(18), I(0), S("héllo"), I(2)});
  EXPECT_EQ(t.at(18, 0).ch, U'h');
  EXPECT_EQ(t.at(19, 0).ch, U'é');
}

TEST(Terminal, Cave) {
  Sim t;
  Value wall = I(5);
  EXPECT_EQ(t.call("cave", {I(0), I(3), I(8), A({2}), I(1), wall}), "error: ceiling and floor must be arrays");
  t.call("cave", {I(1), I(3), I(8), A({0, 2, 2}), A({0, 5, 5}), wall});
  for (int i = 0; i < 8; i++) {
    bool open = i == 3 || i == 4;
    EXPECT_EQ(t.at(0, i).style.bg, open ? Color{} : pal(4)) << i;
    EXPECT_EQ(t.at(2, i).style.bg, pal(4)) << "past the arrays: wall " << i;
  }
  // A negative scroll reads nothing before the arrays: wall.
  t.call("cave", {I(-5), I(2), I(8), A({2}), A({5}), wall});
  EXPECT_EQ(t.at(0, 3).style.bg, pal(4));
}

TEST(Terminal, HalfBlockPixels) {
  Sim t;
  // h = 3: rows 0 and 1 in the first cell row, row 2 over a missing row 3.
  t.call("sprite", {I(0), I(0), I(1), I(3), A({2, 3, 4})});
  EXPECT_EQ(t.at(0, 0).ch, U'\u2580');
  EXPECT_EQ(t.at(0, 0).style.fg, pal(1));
  EXPECT_EQ(t.at(0, 0).style.bg, pal(2));
  EXPECT_EQ(t.at(0, 1).style.fg, pal(3));
  EXPECT_EQ(t.at(0, 1).style.bg, Color{});  // a space's background
  // A transparent bottom over a lower-half block keeps its foreground.
  t.screen->SetContent(5, 0, U'\u2584', TermStyle(6, 7));
  t.call("sprite", {I(5), I(0), I(1), I(2), A({2, -1})});
  EXPECT_EQ(t.at(5, 0).style.fg, pal(1));
  EXPECT_EQ(t.at(5, 0).style.bg, pal(5));
  // Both transparent: untouched.
  t.call("sprite", {I(5), I(0), I(1), I(2), A({-1, -1})});
  EXPECT_EQ(t.at(5, 0).style.bg, pal(5));
  // drawBuffer: missing pixels are the default colour, -1 is white.
  t.call("buffer", {I(10), I(0), I(2), I(2), A({-1})});
  EXPECT_EQ(t.at(10, 0).style.fg, rgbc(0xffffff));
  EXPECT_EQ(t.at(11, 0).style.fg, Color{});
  // Off-grid and negative positions read nothing outside the array.
  EXPECT_EQ(t.call("buffer", {I(-3), I(-3), I(4), I(9), A({1, 2})}), "null:null");
  EXPECT_EQ(t.call("sprite", {I(0), I(0), I(4611686018427387904), I(4), A({1})}), "null:null");
  EXPECT_EQ(t.call("buffer", {I(0), I(0), I(1), I(1), I(3)}), "error: pixels must be an array");
  // Extreme positions and sizes: nothing outside the grid or the arrays.
  constexpr int64_t kMax = INT64_MAX, kMin = INT64_MIN;
  for (auto [x, y, w, h] : std::vector<std::array<int64_t, 4>>{
           {kMax, kMax, kMax, kMax}, {kMin, kMin, kMax, kMax}, {0, 0, kMax, kMax}, {-5, 0, kMax, 2}}) {
    EXPECT_EQ(t.call("buffer", {I(x), I(y), I(w), I(h), A({1})}), "null:null");
    EXPECT_EQ(t.call("sprite", {I(x), I(y), I(w), I(h), A({1})}), "null:null");
    EXPECT_EQ(t.call("rect", {I(x), I(y), I(w), I(h), S("x")}), "null:null");
    EXPECT_EQ(t.call("cave", {I(x), I(w), I(h), A({1}), A({2}), I(1)}), "null:null");
    EXPECT_EQ(t.call("text", {I(x), I(y), S("abc"), I(1)}), "null:null");
  }
}

TEST(Terminal, Events) {
  Sim t;
  EXPECT_EQ(t.call("has", {}), "bool:false");
  EXPECT_EQ(t.call("poll", {I(0)}), "array:[6,0,\"\\u0000\",0,0,0,0,null]");
  Event k;
  k.kind = Event::Key;
  k.ch = U'q';
  k.alt = true;
  t.screen->Post(k);
  EXPECT_EQ(t.call("has", {}), "bool:true");
  EXPECT_EQ(t.call("poll", {I(10)}), "array:[0,0,\"q\",1,0,0,0,null]");
  Event m;
  m.kind = Event::Mouse;
  m.x = 3, m.y = 4, m.buttons = term::kButton3;
  t.screen->Post(m);
  EXPECT_EQ(t.call("poll", {I(10)}), "array:[2,1002,\"\\u0000\",0,3,4,0,null]");
  Event r;
  r.kind = Event::Resize;
  r.width = 30, r.height = 12;
  t.screen->Post(r);
  EXPECT_EQ(t.call("poll", {I(10)}), "array:[1,0,\"\\u0000\",0,0,0,30,null]");
  EXPECT_EQ(t.call("size", {}), "array:[30,12]");
  Event i;
  i.kind = Event::Interrupt;
  t.screen->Post(i);
  EXPECT_EQ(t.call("poll", {I(10)}), "array:[4,0,\"\\u0000\",0,0,0,0,null]");
  Event e;
  e.kind = Event::Error;
  e.err = "gone";
  t.screen->Post(e);
  EXPECT_EQ(t.call("poll", {I(10)}), "array:[3,0,\"\\u0000\",0,0,0,0,\"gone\"]");
  t.call("mouse", {});
  EXPECT_TRUE(t.screen->Mouse());
}

TEST(Terminal, ClearAndFlush) {
  Sim t;
  t.call("clear", {I(2), I(3)});
  EXPECT_EQ(t.at(4, 4).style.bg, pal(2));
  EXPECT_EQ(t.screen->Shows(), 0);
  t.call("flush", {});
  EXPECT_EQ(t.screen->Shows(), 1);
  EXPECT_EQ(t.screen->Shown()[0].style.bg, pal(2));
}

TEST(TerminalDecode, Keys) {
  struct Case {
    std::string in;
    int key;
    char32_t ch;
    bool alt;
  };
  const Case cases[] = {
      {"a", 0, U'a', false},        {"\xc3\xa9", 0, U'é', false}, {"\r", 13, 0, false},
      {"\x01", 65, 0, false},       {"\x18", 24, 0, false},       {"\x7f", 127, 0, false},
      {"\x1b[A", 257, 0, false},    {"\x1b[D", 260, 0, false},    {"\x1bOP", 279, 0, false},
      {"\x1b[3~", 271, 0, false},   {"\x1b[24~", 290, 0, false},  {"\x1b[1;3C", 259, 0, true},
      {"\x1bx", 0, U'x', true},     {"\x1b", 27, 0, false},       {"\x09", 9, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<Event> out;
    EXPECT_EQ(term::DecodeInput(c.in, true, out), c.in.size()) << c.in;
    ASSERT_EQ(out.size(), 1u) << c.in;
    EXPECT_EQ(out[0].key, c.key) << c.in;
    EXPECT_EQ(out[0].ch, c.ch) << c.in;
    EXPECT_EQ(out[0].alt, c.alt) << c.in;
  }
  // SGR mouse: press of the right button at column 5, row 3; release.
  std::vector<Event> out;
  EXPECT_EQ(term::DecodeInput("\x1b[<2;5;3M\x1b[<0;5;3m\x1b[<65;1;1M", false, out), 28u);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].kind, Event::Mouse);
  EXPECT_EQ(out[0].buttons, term::kButton3);
  EXPECT_EQ(out[0].x, 4);
  EXPECT_EQ(out[0].y, 2);
  EXPECT_EQ(out[1].buttons, 0);
  EXPECT_EQ(out[2].buttons, term::kWheelDown);
  // An incomplete sequence waits for more unless the input ended.
  out.clear();
  EXPECT_EQ(term::DecodeInput("x\x1b[1", false, out), 1u);
  EXPECT_EQ(term::DecodeInput("\xc3", false, out), 0u);
}

TEST(TerminalDiff, OnlyChangedCells) {
  std::vector<Cell> a(80 * 24), b;
  std::string out;
  term::DiffFrame(a, a, 80, out);
  EXPECT_EQ(out, "");
  b = a;
  b[81] = Cell{U'Z', TermStyle(2, 0x1000000 | 0x0a0b0c)};
  term::DiffFrame(a, b, 80, out);
  EXPECT_EQ(out, "\x1b[2;2H\x1b[0;38;5;1;48;2;10;11;12mZ");
}

// The real console layer on a pseudo-terminal.
TEST(TerminalTty, DrawsAndReadsThroughAPty) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = 40;
  ws.ws_row = 12;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  {
    term::TtyScreen screen(slave, slave);
    ASSERT_TRUE(screen.Init().has_value());
    EXPECT_EQ(screen.Width(), 40);
    EXPECT_EQ(screen.Height(), 12);
    auto drain = [&] {
      std::string got;
      char buf[4096];
      fcntl(master, F_SETFL, O_NONBLOCK);
      for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      return got;
    };
    (void)drain();
    screen.Show();
    std::string first = drain();
    screen.SetContent(3, 1, U'Q', TermStyle(2, 0));
    screen.Show();
    std::string second = drain();
    EXPECT_NE(second.find("\x1b[2;4H"), std::string::npos) << second;
    EXPECT_NE(second.find("Q"), std::string::npos);
    EXPECT_LT(second.size(), 40u) << "one changed cell, not a frame";
    EXPECT_GT(first.size(), second.size());
    ASSERT_EQ(write(master, "\x1b[B", 3), 3);
    Event e = screen.PollEvent();
    EXPECT_EQ(e.kind, Event::Key);
    EXPECT_EQ(e.key, 258);
    screen.Fini();
    EXPECT_NE(drain().find("\x1b[?1049l"), std::string::npos);
  }
  close(master);
  close(slave);
}

}  // namespace
}  // namespace vesk::lib
