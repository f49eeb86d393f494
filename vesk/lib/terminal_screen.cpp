#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "vesk/lib/terminal.h"
#include "vesk/text/utf8.h"

namespace vesk::lib::term {

// ---- the grid ----

void Screen::resize(int w, int h) {
  width_ = w > 0 ? w : 0;
  height_ = h > 0 ? h : 0;
  cells_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), Cell{U' ', default_});
}

void Screen::Clear() {
  for (Cell& c : cells_) c = Cell{U' ', default_};
}

void Screen::SetContent(int x, int y, char32_t ch, const Style& s) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  cells_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] = Cell{ch, s};
}

Cell Screen::GetContent(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Cell{U' ', default_};
  return cells_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

// ---- the simulation ----

Result<void> SimScreen::Init() {
  if (InitError) return std::unexpected(InitError);
  return {};
}

void SimScreen::Post(Event e) {
  std::lock_guard lock(mu_);
  events_.push_back(std::move(e));
  cv_.notify_one();
}

Event SimScreen::PollEvent() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return !events_.empty(); });
  Event e = std::move(events_.front());
  events_.pop_front();
  lock.unlock();
  if (e.kind == Event::Resize) {
    std::vector<Cell> old = cells_;
    int ow = width_, oh = height_;
    resize(e.width, e.height);
    for (int y = 0; y < oh && y < height_; y++) {
      for (int x = 0; x < ow && x < width_; x++) {
        cells_[static_cast<size_t>(y * width_ + x)] = old[static_cast<size_t>(y * ow + x)];
      }
    }
  }
  return e;
}

bool SimScreen::HasPendingEvent() {
  std::lock_guard lock(mu_);
  return !events_.empty();
}

// ---- input decoding ----

namespace {

Event key(int code, bool alt = false) {
  Event e;
  e.kind = Event::Key;
  e.key = code;
  e.alt = alt;
  return e;
}

Event character(char32_t ch, bool alt = false) {
  Event e;
  e.kind = Event::Key;
  e.ch = ch;
  e.alt = alt;
  return e;
}

// The table's code of a control byte (below 32, or 127).
int controlKey(unsigned char b) {
  switch (b) {
    case 8: return 8;     // KeyBackspace
    case 9: return 9;     // KeyTab
    case 13: return 13;   // KeyEnter
    case 24: return 24;   // KeyCtrlX
    case 27: return 27;   // KeyEsc
    case 127: return 127; // KeyBackspace2
    default: return 64 + b;
  }
}

// The named key of "ESC [ n ~".
int tildeKey(int n) {
  switch (n) {
    case 1: case 7: return 268;  // Home
    case 2: return 270;          // Insert
    case 3: return 271;          // Delete
    case 4: case 8: return 269;  // End
    case 5: return 266;          // PgUp
    case 6: return 267;          // PgDn
    case 11: case 12: case 13: case 14: case 15: return 279 + (n - 11);  // F1-F5
    case 17: case 18: case 19: case 20: case 21: return 284 + (n - 17);  // F6-F10
    case 23: case 24: return 289 + (n - 23);                             // F11, F12
    default: return 0;
  }
}

// The named key of a final letter of "ESC [" or "ESC O".
int letterKey(char c) {
  switch (c) {
    case 'A': return 257;
    case 'B': return 258;
    case 'C': return 259;
    case 'D': return 260;
    case 'H': return 268;
    case 'F': return 269;
    case 'P': return 279;
    case 'Q': return 280;
    case 'R': return 281;
    case 'S': return 282;
    default: return 0;
  }
}

// Parses "ESC [" sequences at in (in[0] == ESC, in[1] == '['): bytes used,
// 0 when incomplete; -1 when not a sequence we know (the ESC is then a key).
int64_t csi(std::string_view in, std::vector<Event>& out) {
  size_t i = 2;
  bool sgrMouse = i < in.size() && in[i] == '<';
  if (sgrMouse) i++;
  int params[4] = {0, 0, 0, 0};
  int np = 0;
  bool any = false;
  for (; i < in.size(); i++) {
    char c = in[i];
    if (c >= '0' && c <= '9') {
      if (np < 4 && params[np] < 100000) params[np] = params[np] * 10 + (c - '0');
      any = true;
      continue;
    }
    if (c == ';') {
      if (np < 4) np++;
      continue;
    }
    if (c < 0x40 || c > 0x7e) return -1;
    int count = np + (any || np > 0 ? 1 : 0);
    int mods = count >= 2 ? params[1] : 1;
    bool alt = mods >= 2 && ((mods - 1) & 2) != 0;
    if (sgrMouse) {
      if ((c != 'M' && c != 'm') || count < 3) return -1;
      Event e;
      e.kind = Event::Mouse;
      int b = params[0];
      e.x = params[1] - 1;
      e.y = params[2] - 1;
      e.alt = (b & 8) != 0;
      if (c == 'M') {
        if (b & 64) {
          e.buttons = (b & 1) ? kWheelDown : kWheelUp;
        } else {
          switch (b & 3) {
            case 0: e.buttons = kButton1; break;
            case 1: e.buttons = kButton2; break;
            case 2: e.buttons = kButton3; break;
            default: break;
          }
        }
      }
      out.push_back(e);
      return static_cast<int64_t>(i + 1);
    }
    int code = c == '~' ? tildeKey(params[0]) : letterKey(c);
    if (code == 0) return static_cast<int64_t>(i + 1);  // known shape, unknown key: dropped
    out.push_back(key(code, alt));
    return static_cast<int64_t>(i + 1);
  }
  // Runaway sequences are no key: give up on them after a bound.
  return in.size() > 64 ? -1 : 0;
}

// The length a UTF-8 lead byte announces (1 for a bad one).
size_t seqLen(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 1;
}

}  // namespace

size_t DecodeInput(std::string_view in, bool final, std::vector<Event>& out) {
  size_t i = 0;
  while (i < in.size()) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    if (b == 0x1b) {
      std::string_view rest = in.substr(i);
      if (rest.size() == 1) {
        if (!final) return i;
        out.push_back(key(27));
        i++;
        continue;
      }
      if (rest[1] == '[') {
        int64_t n = csi(rest, out);
        if (n == 0) {
          if (!final) return i;
          n = -1;
        }
        if (n > 0) {
          i += static_cast<size_t>(n);
          continue;
        }
        out.push_back(key(27));
        i++;
        continue;
      }
      if (rest[1] == 'O') {
        if (rest.size() < 3) {
          if (!final) return i;
          out.push_back(character(U'O', true));
          i += 2;
          continue;
        }
        int code = letterKey(rest[2]);
        if (code) {
          out.push_back(key(code));
          i += 3;
          continue;
        }
      }
      // ESC before a key: that key with Alt.
      std::vector<Event> next;
      size_t used = DecodeInput(rest.substr(1, 1), true, next);
      unsigned char nb = static_cast<unsigned char>(rest[1]);
      if (nb >= 0x80) {
        if (rest.size() < 1 + seqLen(nb) && !final) return i;
        auto [r, size] = text::utf8::DecodeRune(rest.substr(1));
        out.push_back(character(r, true));
        i += 1 + static_cast<size_t>(size);
        continue;
      }
      if (used == 1 && !next.empty()) {
        next[0].alt = true;
        out.push_back(next[0]);
      }
      i += 2;
      continue;
    }
    if (b < 0x20 || b == 0x7f) {
      out.push_back(key(controlKey(b)));
      i++;
      continue;
    }
    if (b < 0x80) {
      out.push_back(character(b));
      i++;
      continue;
    }
    auto [r, size] = text::utf8::DecodeRune(in.substr(i));
    if (r == text::utf8::RuneError && size <= 1 && !final && in.size() - i < seqLen(b)) return i;
    out.push_back(character(r));
    i += static_cast<size_t>(size > 0 ? size : 1);
  }
  return i;
}

// ---- output ----

namespace {

void appendInt(std::string& out, int64_t n) { out += std::to_string(n); }

void appendColor(std::string& out, const Color& c, bool fg) {
  switch (c.kind) {
    case Color::Default: out += fg ? ";39" : ";49"; break;
    case Color::Palette:
      out += fg ? ";38;5;" : ";48;5;";
      appendInt(out, c.value);
      break;
    case Color::RGB:
      out += fg ? ";38;2;" : ";48;2;";
      appendInt(out, (c.value >> 16) & 255);
      out += ';';
      appendInt(out, (c.value >> 8) & 255);
      out += ';';
      appendInt(out, c.value & 255);
      break;
  }
}

void appendStyle(std::string& out, const Style& s) {
  out += "\x1b[0";
  if (s.bold) out += ";1";
  if (s.underline) out += ";4";
  if (s.reverse) out += ";7";
  appendColor(out, s.fg, true);
  appendColor(out, s.bg, false);
  out += 'm';
}

void moveTo(std::string& out, int x, int y) {
  out += "\x1b[";
  appendInt(out, y + 1);
  out += ';';
  appendInt(out, x + 1);
  out += 'H';
}

}  // namespace

void DiffFrame(const std::vector<Cell>& prev, const std::vector<Cell>& next, int width, std::string& out) {
  bool haveStyle = false;
  Style cur;
  int atX = -1, atY = -1;
  for (size_t i = 0; i < next.size(); i++) {
    if (i < prev.size() && prev[i] == next[i]) continue;
    int x = static_cast<int>(i % static_cast<size_t>(width));
    int y = static_cast<int>(i / static_cast<size_t>(width));
    if (x != atX || y != atY) moveTo(out, x, y);
    if (!haveStyle || !(cur == next[i].style)) {
      appendStyle(out, next[i].style);
      cur = next[i].style;
      haveStyle = true;
    }
    char32_t ch = next[i].ch;
    // Control characters would move the terminal's cursor.
    if (ch < 0x20 || ch == 0x7f || (ch >= 0x80 && ch < 0xa0)) ch = U' ';
    text::utf8::AppendRune(out, ch);
    atX = x + 1;
    atY = y;
  }
}

struct TtyScreen::Saved {
  termios tio;
};

TtyScreen::TtyScreen(int in, int out) : in_(in), out_(out) {}

TtyScreen::~TtyScreen() { Fini(); }

void TtyScreen::write(std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(out_, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

void TtyScreen::querySize() {
  winsize ws{};
  int w = 80, h = 24;
  if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) w = ws.ws_col, h = ws.ws_row;
  if (w != width_ || h != height_) {
    resize(w, h);
    front_.assign(cells_.size(), Cell{0, Style{}});
  }
}

Result<void> TtyScreen::Init() {
  auto saved = std::make_unique<Saved>();
  if (tcgetattr(in_, &saved->tio) != 0) return std::unexpected(errorx::Errorf("terminal: %w", errorx::Errno(errno)));
  termios raw = saved->tio;
  cfmakeraw(&raw);
  if (tcsetattr(in_, TCSAFLUSH, &raw) != 0) {
    return std::unexpected(errorx::Errorf("terminal: %w", errorx::Errno(errno)));
  }
  saved_ = std::move(saved);
  active_ = true;
  querySize();
  // Alternate screen, cursor hidden, cleared.
  write("\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J");
  return {};
}

void TtyScreen::Fini() {
  if (!active_) return;
  active_ = false;
  std::string s;
  if (mouse_) s += "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l";
  s += "\x1b[0m\x1b[?25h\x1b[?1049l";
  write(s);
  if (saved_) (void)tcsetattr(in_, TCSAFLUSH, &saved_->tio);
}

void TtyScreen::Show() {
  std::string out;
  DiffFrame(front_, cells_, width_, out);
  front_ = cells_;
  if (cursorX_ >= 0 && cursorY_ >= 0 && cursorX_ < width_ && cursorY_ < height_) {
    moveTo(out, cursorX_, cursorY_);
    out += "\x1b[?25h";
  } else {
    out += "\x1b[?25l";
  }
  write(out);
}

void TtyScreen::Sync() {
  front_.assign(cells_.size(), Cell{0, Style{}});
  write("\x1b[0m\x1b[2J");
  Show();
}

void TtyScreen::EnableMouse() {
  mouse_ = true;
  write("\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h");
}

void TtyScreen::readInput(int ms) {
  pollfd p{in_, POLLIN, 0};
  int r = ::poll(&p, 1, ms);
  if (r <= 0) {
    if (!raw_.empty()) {
      std::vector<Event> evs;
      raw_.erase(0, DecodeInput(raw_, true, evs));
      for (auto& e : evs) pending_.push_back(std::move(e));
    }
    return;
  }
  char buf[4096];
  ssize_t n = ::read(in_, buf, sizeof buf);
  if (n <= 0) {
    Event e;
    e.kind = Event::Error;
    e.err = n == 0 ? "terminal: end of input" : "terminal: read failed";
    pending_.push_back(std::move(e));
    return;
  }
  raw_.append(buf, static_cast<size_t>(n));
  std::vector<Event> evs;
  raw_.erase(0, DecodeInput(raw_, false, evs));
  for (auto& e : evs) pending_.push_back(std::move(e));
}

Event TtyScreen::PollEvent() {
  for (;;) {
    int w = width_, h = height_;
    querySize();
    if (w != width_ || h != height_) {
      Event e;
      e.kind = Event::Resize;
      e.width = width_;
      e.height = height_;
      return e;
    }
    if (!pending_.empty()) {
      Event e = std::move(pending_.front());
      pending_.pop_front();
      return e;
    }
    // A lone ESC waits briefly for the rest of its sequence.
    readInput(raw_.empty() ? 100 : 25);
  }
}

bool TtyScreen::HasPendingEvent() {
  if (pending_.empty()) readInput(0);
  return !pending_.empty();
}

}  // namespace vesk::lib::term
