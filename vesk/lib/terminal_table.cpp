// The Terminal table: a trusted script takes over the console as a
// character grid (terminal.h). The screen lives in one slot shared by the
// process, guarded by a mutex.
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "vesk/lib/terminal.h"
#include "vesk/lib/terminal_table.h"
#include "vesk/map_value.h"
#include "vesk/std/validate.h"
#include "vesk/text/utf8.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {
namespace {

using term::Color;
using term::Style;

struct Slot {
  std::mutex mu;
  std::shared_ptr<term::Screen> screen;
  ScreenFactory factory;
};

Slot& slot() {
  static Slot s;
  return s;
}

// The slot's screen with its lock held, or "terminal not initialized".
struct Held {
  std::unique_lock<std::mutex> lock;
  term::Screen* screen;
};

Result<Held> held() {
  std::unique_lock lock(slot().mu);
  if (!slot().screen) return std::unexpected(errorx::New("terminal not initialized"));
  term::Screen* s = slot().screen.get();
  return Held{std::move(lock), s};
}

// The screen without the lock (for blocking waits): the pointer keeps it.
Result<std::shared_ptr<term::Screen>> shared() {
  std::lock_guard lock(slot().mu);
  if (!slot().screen) return std::unexpected(errorx::New("terminal not initialized"));
  return slot().screen;
}

// The value's integer: null and undefined 0, floats truncated, bools 0 or
// 1; anything else "<fn>: expected int, got %s".
Result<int64_t> toInt(const Value& v, std::string_view fn) {
  switch (v.type()) {
    case Type::Null:
    case Type::Undefined: return 0;
    case Type::Int: return v.AsInt();
    case Type::Bool: return v.AsBool() ? 1 : 0;
    case Type::Rune: return static_cast<int64_t>(v.AsInt());
    case Type::Float: {
      double f = v.AsFloat();
      if (!(f > -9.2e18 && f < 9.2e18)) return 0;
      return static_cast<int64_t>(f);
    }
    default: return std::unexpected(errorx::Errorf("%s: expected int, got %s", fn, v.TypeName()));
  }
}

// Screen coordinates are ints; larger values land off the grid.
int clampInt(int64_t n) {
  if (n < -(1 << 30)) return -(1 << 30);
  if (n > (1 << 30)) return 1 << 30;
  return static_cast<int>(n);
}

// a + b without overflow: sums past the int64 range stick at its ends.
int64_t addSat(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

Result<int64_t> argInt(std::span<Value> args, size_t i, std::string_view fn) {
  if (i >= args.size()) return 0;
  return toInt(args[i], fn);
}

}  // namespace

Color TermColor(int64_t v) {
  if (v & 0x1000000) return Color{Color::RGB, static_cast<uint32_t>(v & 0xffffff)};
  uint32_t n = static_cast<uint32_t>(v & 0xff);
  if (n == 0) return Color{};
  return Color{Color::Palette, n - 1};
}

Style TermStyle(int64_t fg, int64_t bg) {
  Style s;
  s.fg = TermColor(fg);
  s.bg = TermColor(bg);
  if (!(fg & 0x1000000)) {
    s.bold = (fg & 512) != 0;
    s.underline = (fg & 1024) != 0;
    s.reverse = (fg & 2048) != 0;
  }
  return s;
}

void SetScreenFactory(ScreenFactory f) {
  std::lock_guard lock(slot().mu);
  slot().factory = std::move(f);
}

std::shared_ptr<term::Screen> CurrentScreen() {
  std::lock_guard lock(slot().mu);
  return slot().screen;
}

namespace {

Value nullValue() { return Value::Null(); }

Result<Value> initFn(const Value&, std::span<Value>, vm::VM&) {
  std::lock_guard lock(slot().mu);
  std::shared_ptr<term::Screen> s;
  if (slot().factory) {
    s = slot().factory();
  } else {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
      return std::unexpected(errorx::New("terminal: standard input and output are not a terminal"));
    }
    s = std::make_shared<term::TtyScreen>(STDIN_FILENO, STDOUT_FILENO);
  }
  VOK_CHECK(s->Init());
  slot().screen = std::move(s);
  return nullValue();
}

Result<Value> closeFn(const Value&, std::span<Value>, vm::VM&) {
  std::lock_guard lock(slot().mu);
  if (slot().screen) {
    slot().screen->Fini();
    slot().screen.reset();
  }
  return nullValue();
}

Result<Value> syncFn(const Value&, std::span<Value>, vm::VM&) {
  Held h = VOK_TRY(held());
  h.screen->Sync();
  return nullValue();
}

Result<Value> sizeFn(const Value&, std::span<Value>, vm::VM&) {
  Held h = VOK_TRY(held());
  Value out = Value::NewMap(2);
  out.mapValue()->SetString("width", Value::Int(h.screen->Width()));
  out.mapValue()->SetString("height", Value::Int(h.screen->Height()));
  return out;
}

Result<Value> flushFn(const Value&, std::span<Value>, vm::VM&) {
  Held h = VOK_TRY(held());
  h.screen->Show();
  return nullValue();
}

Result<Value> clearFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateOptionalArgs(args, {Type::Int, Type::Int}));
  Held h = VOK_TRY(held());
  int64_t fg = VOK_TRY(argInt(args, 0, "Terminal.clear"));
  int64_t bg = VOK_TRY(argInt(args, 1, "Terminal.clear"));
  h.screen->SetStyle(TermStyle(fg, bg));
  h.screen->Clear();
  return nullValue();
}

Result<Value> setInputModeFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::Int}));
  Held h = VOK_TRY(held());
  if (args[0].ToInt() == 3) h.screen->EnableMouse();
  return nullValue();
}

Result<Value> setOutputModeFn(const Value&, std::span<Value>, vm::VM&) { return nullValue(); }

Result<Value> setCursorFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::Int, Type::Int}));
  Held h = VOK_TRY(held());
  h.screen->ShowCursor(clampInt(args[0].ToInt()), clampInt(args[1].ToInt()));
  return nullValue();
}

Result<Value> hideCursorFn(const Value&, std::span<Value>, vm::VM&) {
  std::lock_guard lock(slot().mu);
  if (slot().screen) slot().screen->HideCursor();
  return nullValue();
}

Result<Value> setCellFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgRange(args, {3, 4, 5}));
  Held h = VOK_TRY(held());
  constexpr std::string_view fn = "Terminal.setCell";
  int64_t x = VOK_TRY(toInt(args[0], fn));
  int64_t y = VOK_TRY(toInt(args[1], fn));
  char32_t ch = 0;
  const Value& r = args[2];
  if (r.type() == Type::Int || r.type() == Type::Rune) {
    ch = static_cast<char32_t>(r.AsInt());
  } else if (r.type() == Type::String && r.Str().size() == 1) {
    ch = static_cast<unsigned char>(r.Str()[0]);
  } else {
    return std::unexpected(errorx::Errorf("invalid rune: %s", r.TypeName()));
  }
  int64_t fg = VOK_TRY(argInt(args, 3, fn));
  int64_t bg = VOK_TRY(argInt(args, 4, fn));
  h.screen->SetContent(clampInt(x), clampInt(y), ch, TermStyle(fg, bg));
  return nullValue();
}

void fill(term::Screen& s, int64_t x, int64_t y, int64_t w, int64_t h, char32_t ch, const Style& st) {
  // Only the part on the grid is visited: a huge rectangle costs no more
  // than the screen.
  int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  int64_t x1 = std::min<int64_t>(addSat(x, std::max<int64_t>(w, 0)), s.Width());
  int64_t y1 = std::min<int64_t>(addSat(y, std::max<int64_t>(h, 0)), s.Height());
  for (int64_t j = y0; j < y1; j++) {
    for (int64_t i = x0; i < x1; i++) s.SetContent(static_cast<int>(i), static_cast<int>(j), ch, st);
  }
}

Result<Value> fillRectFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgRange(args, {5, 6, 7}));
  Held h = VOK_TRY(held());
  constexpr std::string_view fn = "Terminal.fillRect";
  int64_t n[4];
  for (size_t i = 0; i < 4; i++) n[i] = VOK_TRY(toInt(args[i], fn));
  char32_t ch = U' ';
  const Value& c = args[4];
  if (c.type() == Type::Int || c.type() == Type::Rune) {
    ch = static_cast<char32_t>(c.AsInt());
  } else if (c.type() == Type::String && !c.Str().empty()) {
    ch = static_cast<unsigned char>(c.Str()[0]);
  }
  int64_t fg = VOK_TRY(argInt(args, 5, fn));
  int64_t bg = VOK_TRY(argInt(args, 6, fn));
  fill(*h.screen, n[0], n[1], n[2], n[3], ch, TermStyle(fg, bg));
  return nullValue();
}

Result<Value> drawTextFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgRange(args, {3, 4, 5}));
  Held h = VOK_TRY(held());
  constexpr std::string_view fn = "Terminal.drawText";
  int64_t x = VOK_TRY(toInt(args[0], fn));
  int64_t y = VOK_TRY(toInt(args[1], fn));
  std::string text = args[2].String();
  int64_t fg = VOK_TRY(argInt(args, 3, fn));
  int64_t bg = VOK_TRY(argInt(args, 4, fn));
  Style st = TermStyle(fg, bg);
  std::string_view rest = text;
  for (int64_t k = 0; !rest.empty(); k++) {
    auto [r, size] = text::utf8::DecodeRune(rest);
    rest.remove_prefix(static_cast<size_t>(size > 0 ? size : 1));
    int64_t at = addSat(x, k);
    if (at >= h.screen->Width()) break;  // the rest is off the grid
    h.screen->SetContent(clampInt(at), clampInt(y), r, st);
  }
  return nullValue();
}

Result<Value> fillRectsFn(const Value&, std::span<Value> args, vm::VM&) {
  Held h = VOK_TRY(held());
  const ArrayObject* a = args[0].arrayObject();
  if (!a) return std::unexpected(errorx::Errorf("expected array, got %s", args[0].TypeName()));
  constexpr std::string_view fn = "Terminal.fillRects";
  int64_t count = VOK_TRY(toInt(args[1], fn));
  int64_t size = static_cast<int64_t>(a->Array.size());
  int64_t limit = count > size / 5 ? size : std::max<int64_t>(count, 0) * 5;
  Style st;
  for (int64_t i = 0; i + 4 < limit; i += 5) {
    int64_t r[5];
    for (int64_t k = 0; k < 5; k++) r[k] = VOK_TRY(toInt(a->Array[static_cast<size_t>(i + k)], fn));
    fill(*h.screen, r[0], r[1], r[2], r[3], U' ', TermStyle(0, r[4]));
  }
  return nullValue();
}

Result<Value> renderMapFn(const Value&, std::span<Value> args, vm::VM&) {
  Held h = VOK_TRY(held());
  const ArrayObject* ceiling = args[3].arrayObject();
  const ArrayObject* floor = args[4].arrayObject();
  if (!ceiling || !floor) return std::unexpected(errorx::New("ceiling and floor must be arrays"));
  constexpr std::string_view fn = "Terminal.renderMap";
  int64_t scrollX = VOK_TRY(toInt(args[0], fn));
  int64_t width = std::min<int64_t>(VOK_TRY(toInt(args[1], fn)), h.screen->Width());
  int64_t height = std::min<int64_t>(VOK_TRY(toInt(args[2], fn)), h.screen->Height());
  int64_t wallBg = VOK_TRY(toInt(args[5], fn));
  Style wall = TermStyle(0, wallBg);
  Style open = h.screen->DefaultStyle();
  // An index before the start or past the end of an array reads 0.
  auto at = [](const ArrayObject* arr, int64_t i) -> Result<int64_t> {
    if (i < 0 || i >= static_cast<int64_t>(arr->Array.size())) return 0;
    return toInt(arr->Array[static_cast<size_t>(i)], "Terminal.renderMap");
  };
  for (int64_t j = 0; j < width; j++) {
    int64_t top = VOK_TRY(at(ceiling, addSat(scrollX, j)));
    int64_t bottom = VOK_TRY(at(floor, addSat(scrollX, j)));
    for (int64_t i = 0; i < height; i++) {
      h.screen->SetContent(static_cast<int>(j), static_cast<int>(i), U' ', top < i && i < bottom ? open : wall);
    }
  }
  return nullValue();
}

constexpr char32_t kUpperHalf = U'\u2580';
constexpr char32_t kLowerHalf = U'\u2584';

// Half-block pixels; Sprite makes -1 and missing pixels transparent.
template <bool Sprite>
Result<Value> drawPixelsFn(const Value&, std::span<Value> args, vm::VM&) {
  Held h = VOK_TRY(held());
  const ArrayObject* px = args[4].arrayObject();
  if (!px) return std::unexpected(errorx::New("pixels must be an array"));
  constexpr std::string_view fn = Sprite ? "Terminal.drawSprite" : "Terminal.drawBuffer";
  int64_t x = VOK_TRY(toInt(args[0], fn));
  int64_t y = VOK_TRY(toInt(args[1], fn));
  int64_t w = VOK_TRY(toInt(args[2], fn));
  int64_t hh = VOK_TRY(toInt(args[3], fn));
  if (w <= 0 || hh <= 0) return nullValue();
  const int64_t size = static_cast<int64_t>(px->Array.size());
  // Indexes in int64 and bounds-checked: a missing pixel is the default
  // (transparent for a sprite), never a read outside the array.
  auto pixel = [&](int64_t row, int64_t col) -> Result<int64_t> {
    if (row > (INT64_MAX - col) / w) return Sprite ? -1 : 0;
    int64_t i = row * w + col;
    if (i < 0 || i >= size) return Sprite ? -1 : 0;
    return toInt(px->Array[static_cast<size_t>(i)], fn);
  };
  std::unordered_map<int64_t, Color> colors;
  colors.reserve(64);
  auto color = [&](int64_t v) {
    if (Sprite) return TermColor(v);
    auto [it, fresh] = colors.try_emplace(v);
    if (fresh) it->second = TermColor(v);
    return it->second;
  };
  int64_t rows = hh / 2 + hh % 2;
  // Cells off the grid change nothing: visit only those on it.
  // Positions far off the grid draw nothing (and keep the sums in range).
  constexpr int64_t kFar = int64_t{1} << 40;
  if (x < -kFar || x > kFar || y < -kFar || y > kFar) return nullValue();
  int64_t i0 = std::max<int64_t>(0, -y), i1 = std::min<int64_t>(rows, h.screen->Height() - y);
  int64_t j0 = std::max<int64_t>(0, -x), j1 = std::min<int64_t>(w, h.screen->Width() - x);
  for (int64_t i = i0; i < i1; i++) {
    for (int64_t j = j0; j < j1; j++) {
      int64_t top = VOK_TRY(pixel(2 * i, j));
      int64_t bottom = VOK_TRY(pixel(2 * i + 1, j));
      int cx = static_cast<int>(x + j), cy = static_cast<int>(y + i);  // on the grid
      Style st;
      if (!Sprite || (top != -1 && bottom != -1)) {
        st.fg = color(top);
        st.bg = color(bottom);
      } else if (top == -1 && bottom == -1) {
        continue;
      } else {
        term::Cell cur = h.screen->GetContent(cx, cy);
        Color t = cur.style.bg, b = cur.style.bg;
        if (cur.ch == kUpperHalf) {
          t = cur.style.fg;
        } else if (cur.ch == kLowerHalf) {
          b = cur.style.fg;
        }
        if (top != -1) t = TermColor(top);
        if (bottom != -1) b = TermColor(bottom);
        st.fg = t;
        st.bg = b;
      }
      h.screen->SetContent(cx, cy, kUpperHalf, st);
    }
  }
  return nullValue();
}

Result<Value> rgbFn(const Value&, std::span<Value> args, vm::VM&) {
  constexpr std::string_view fn = "Terminal.rgb";
  int64_t r = VOK_TRY(toInt(args[0], fn));
  int64_t g = VOK_TRY(toInt(args[1], fn));
  int64_t b = VOK_TRY(toInt(args[2], fn));
  return Value::Int(0x1000000 | (r & 255) << 16 | (g & 255) << 8 | (b & 255));
}

// "terminal.Event": an immutable record of one event.
class TermEvent final : public HostObject {
 public:
  explicit TermEvent(const term::Event& e) {
    switch (e.kind) {
      case term::Event::Key:
        type_ = 0;
        key_ = e.ch ? 0 : e.key;
        ch_ = e.ch ? e.ch : 0;
        mod_ = e.alt ? 1 : 0;
        break;
      case term::Event::Resize:
        type_ = 1;
        width_ = e.width;
        height_ = e.height;
        break;
      case term::Event::Mouse:
        type_ = 2;
        x_ = e.x;
        y_ = e.y;
        mod_ = e.alt ? 1 : 0;
        key_ = (e.buttons & term::kButton1)     ? 1000
               : (e.buttons & term::kButton2)   ? 1001
               : (e.buttons & term::kButton3)   ? 1002
               : (e.buttons & term::kWheelUp)   ? 1004
               : (e.buttons & term::kWheelDown) ? 1005
                                                : 1003;
        break;
      case term::Event::Error:
        type_ = 3;
        err_ = e.err;
        hasErr_ = true;
        break;
      case term::Event::Interrupt: type_ = 4; break;
      case term::Event::None: break;
    }
  }
  static Value None() {
    auto* t = new TermEvent(term::Event{});
    t->type_ = 6;
    return Value::Object(t, ObjectKind::Host);
  }
  std::string TypeName() const override { return "terminal.Event"; }
  uint32_t protocols() const override { return kFieldGetter; }
  Result<Value> GetField(std::string_view name, vm::VM&) override {
    if (name == "type") return Value::Int(type_);
    if (name == "mod") return Value::Int(mod_);
    if (name == "key") return Value::Int(key_);
    if (name == "ch") return Value::Rune(ch_);
    if (name == "chStr") {
      std::string s;
      text::utf8::AppendRune(s, ch_);
      return Value::String(std::move(s));
    }
    if (name == "width") return Value::Int(width_);
    if (name == "height") return Value::Int(height_);
    if (name == "mouseX") return Value::Int(x_);
    if (name == "mouseY") return Value::Int(y_);
    if (name == "err") return hasErr_ ? Value::String(err_) : Value::Null();
    return Value::Undefined();
  }

 private:
  int64_t type_ = 0, mod_ = 0, key_ = 0, width_ = 0, height_ = 0, x_ = 0, y_ = 0;
  char32_t ch_ = 0;
  std::string err_;
  bool hasErr_ = false;
};

Value eventValue(const term::Event& e) { return Value::Object(new TermEvent(e), ObjectKind::Host); }

Result<Value> pollEventFn(const Value&, std::span<Value>, vm::VM&) {
  auto s = VOK_TRY(shared());
  return eventValue(s->PollEvent());
}

Result<Value> pollEventTimeoutFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::Int}));
  auto s = VOK_TRY(shared());
  int64_t ms = std::clamp<int64_t>(args[0].ToInt(), 0, int64_t{24} * 3600 * 1000);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (s->HasPendingEvent()) return eventValue(s->PollEvent());
    if (std::chrono::steady_clock::now() >= deadline) return TermEvent::None();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Result<Value> hasEventFn(const Value&, std::span<Value>, vm::VM&) {
  Held h = VOK_TRY(held());
  return Value::Bool(h.screen->HasPendingEvent());
}

constexpr std::string_view kTypeDefs = R"(declare namespace Terminal {
    interface Event {
        type: number
        mod: number
        key: number
        ch: number
        chStr: string
        width: number
        height: number
        mouseX: number
        mouseY: number
        err: string
    }
    export function init(): void
    export function close(): void
    export function sync(): void
    export function size(): { width: number, height: number }
    export function flush(): void
    export function show(): void
    export function clear(fg?: number, bg?: number): void
    export function setInputMode(v: number): void
    export function setOutputMode(v: number): void
    export function setCursor(x: number, y: number): void
    export function hideCursor(): void
    export function setCell(x: number, y: number, r: number | string, fg?: number, bg?: number): void
    export function fillRect(x: number, y: number, w: number, h: number, ch: number | string, fg?: number, bg?: number): void
    export function drawText(x: number, y: number, text: string, fg?: number, bg?: number): void
    export function fillRects(data: number[], count: number): void
    export function renderMap(scrollX: number, width: number, height: number, ceiling: number[], floor: number[], wallBg: number): void
    export function drawSprite(x: number, y: number, w: number, h: number, pixels: number[]): void
    export function rgb(r: number, g: number, b: number): number
    export function drawBuffer(x: number, y: number, w: number, h: number, pixels: number[]): void
    export function pollEvent(): Event
    export function pollEventTimeout(ms: number): Event
    export function hasEvent(): boolean

    const Transparent = -1
    const ColorDefault = 0
    const ColorBlack = 1
    const ColorRed = 2
    const ColorGreen = 3
    const ColorYellow = 4
    const ColorBlue = 5
    const ColorMagenta = 6
    const ColorCyan = 7
    const ColorWhite = 8
    const EventKey = 0
    const EventResize = 1
    const EventMouse = 2
    const EventError = 3
    const EventInterrupt = 4
    const EventRaw = 5
    const EventNone = 6
    const InputCurrent = 0
    const InputEsc = 1
    const InputAlt = 2
    const InputMouse = 3
    const OutputCurrent = 0
    const OutputNormal = 1
    const Output256 = 2
    const Output216 = 3
    const OutputGrayscale = 4
    const AttrBold = 512
    const AttrUnderline = 1024
    const AttrReverse = 2048
    const ModAlt = 1
    const ModMotion = 2
    const KeyCtrlTilde = 0
    const KeyCtrl2 = 0
    const KeyCtrlSpace = 0
    const KeyCtrlA = 1
    const KeyCtrlB = 2
    const KeyCtrlC = 3
    const KeyCtrlD = 4
    const KeyCtrlE = 5
    const KeyCtrlF = 6
    const KeyCtrlG = 7
    const KeyBackspace = 8
    const KeyCtrlH = 8
    const KeyTab = 9
    const KeyCtrlI = 9
    const KeyCtrlJ = 10
    const KeyCtrlK = 11
    const KeyCtrlL = 12
    const KeyEnter = 13
    const KeyCtrlM = 13
    const KeyCtrlN = 14
    const KeyCtrlO = 15
    const KeyCtrlP = 16
    const KeyCtrlQ = 17
    const KeyCtrlR = 18
    const KeyCtrlS = 19
    const KeyCtrlT = 20
    const KeyCtrlU = 21
    const KeyCtrlV = 22
    const KeyCtrlW = 23
    const KeyCtrlX = 24
    const KeyCtrlY = 25
    const KeyCtrlZ = 26
    const KeyEsc = 27
    const KeyCtrlLsqBracket = 27
    const KeyCtrl3 = 27
    const KeyCtrl4 = 28
    const KeyCtrlBackslash = 28
    const KeyCtrl5 = 29
    const KeyCtrlRsqBracket = 29
    const KeyCtrl6 = 30
    const KeyCtrl7 = 31
    const KeyCtrlSlash = 31
    const KeyCtrlUnderscore = 31
    const KeySpace = 32
    const KeyBackspace2 = 127
    const KeyCtrl8 = 127
    const KeyF1 = 279
    const KeyF2 = 280
    const KeyF3 = 281
    const KeyF4 = 282
    const KeyF5 = 283
    const KeyF6 = 284
    const KeyF7 = 285
    const KeyF8 = 286
    const KeyF9 = 287
    const KeyF10 = 288
    const KeyF11 = 289
    const KeyF12 = 290
    const KeyInsert = 270
    const KeyDelete = 271
    const KeyHome = 268
    const KeyEnd = 269
    const KeyPgup = 266
    const KeyPgdn = 267
    const KeyArrowUp = 257
    const KeyArrowDown = 258
    const KeyArrowLeft = 260
    const KeyArrowRight = 259
    const MouseLeft = 1000
    const MouseMiddle = 1001
    const MouseRight = 1002
    const MouseRelease = 1003
    const MouseWheelUp = 1004
    const MouseWheelDown = 1005
}
)";

NativeFunction trusted(std::string name, NativeFn fn, int64_t args) {
  NativeFunction row = NativeRow(std::move(name), fn, args);
  row.Permissions = {"trusted"};
  return row;
}

}  // namespace

std::vector<NativeFunction> TerminalFunctionRows() {
  return {
      trusted("Terminal.init", initFn, 0),
      trusted("Terminal.close", closeFn, 0),
      trusted("Terminal.sync", syncFn, 0),
      trusted("Terminal.size", sizeFn, 0),
      trusted("Terminal.flush", flushFn, 0),
      trusted("Terminal.show", flushFn, 0),
      trusted("Terminal.clear", clearFn, -1),
      trusted("Terminal.setInputMode", setInputModeFn, 1),
      trusted("Terminal.setOutputMode", setOutputModeFn, 1),
      trusted("Terminal.setCursor", setCursorFn, 2),
      trusted("Terminal.hideCursor", hideCursorFn, 0),
      trusted("Terminal.setCell", setCellFn, -1),
      trusted("Terminal.fillRect", fillRectFn, -1),
      trusted("Terminal.drawText", drawTextFn, -1),
      trusted("Terminal.fillRects", fillRectsFn, 2),
      trusted("Terminal.renderMap", renderMapFn, 6),
      trusted("Terminal.drawSprite", drawPixelsFn<true>, 5),
      trusted("Terminal.rgb", rgbFn, 3),
      trusted("Terminal.drawBuffer", drawPixelsFn<false>, 5),
      trusted("Terminal.pollEvent", pollEventFn, -1),
      trusted("Terminal.pollEventTimeout", pollEventTimeoutFn, 1),
      trusted("Terminal.hasEvent", hasEventFn, 0),
  };
}

std::string_view TerminalTypeDefs() { return kTypeDefs; }

}  // namespace vesk::lib
