// The console as a character grid for the Terminal library: cells with
// styles, a default style, a cursor and an event queue, behind a Screen
// interface with two implementations:
// - TtyScreen: a terminal file descriptor in raw mode (termios), the
//   alternate screen, ANSI SGR colours (38;2;r;g;b, 38;5;n), SGR-1006 mouse
//   reports; Show writes only the cells that changed since the last frame.
// - SimScreen: the same grid in memory with injectable events, for tests.
//
// Thread-safety: a screen belongs to one task at a time; only the event
// queue of SimScreen (Post) may be fed from another thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"

namespace vesk::lib::term {

struct Color {
  enum Kind : uint8_t { Default, Palette, RGB };
  Kind kind = Default;
  uint32_t value = 0;  // palette index 0..254, or 0xRRGGBB
  bool operator==(const Color&) const = default;
};

struct Style {
  Color fg, bg;
  bool bold = false, underline = false, reverse = false;
  bool operator==(const Style&) const = default;
};

struct Cell {
  char32_t ch = U' ';
  Style style;
  bool operator==(const Cell&) const = default;
};

// Mouse button mask bits.
inline constexpr int kButton1 = 1, kButton2 = 2, kButton3 = 4, kWheelUp = 8, kWheelDown = 16;

struct Event {
  enum Kind : uint8_t { None, Key, Resize, Mouse, Error, Interrupt };
  Kind kind = None;
  int key = 0;         // key code (the table's), 0 for a character
  char32_t ch = 0;     // the character of a character key
  bool alt = false;    // Alt held
  int width = 0, height = 0;
  int x = 0, y = 0;    // mouse cell
  int buttons = 0;     // mouse button mask
  std::string err;     // error text
};

// Decodes terminal input bytes into events, appended to out. Returns the
// bytes consumed; an incomplete escape sequence at the end is left
// unconsumed unless final is set (then a lone ESC is the Esc key and the
// rest is read as keys). Never reads outside in.
size_t DecodeInput(std::string_view in, bool final, std::vector<Event>& out);

class Screen {
 public:
  virtual ~Screen() = default;
  virtual Result<void> Init() = 0;
  virtual void Fini() = 0;
  // Shows the pending changes; Sync redraws everything.
  virtual void Show() = 0;
  virtual void Sync() = 0;
  virtual void EnableMouse() = 0;
  // Blocks until an event comes.
  virtual Event PollEvent() = 0;
  virtual bool HasPendingEvent() = 0;

  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetStyle(const Style& s) { default_ = s; }
  const Style& DefaultStyle() const { return default_; }
  // Every cell a space in the default style.
  void Clear();
  // Cells outside the grid are ignored.
  void SetContent(int x, int y, char32_t ch, const Style& s);
  // A cell outside the grid reads as a space in the default style.
  Cell GetContent(int x, int y) const;
  void ShowCursor(int x, int y) { cursorX_ = x, cursorY_ = y; }
  void HideCursor() { cursorX_ = cursorY_ = -1; }
  int CursorX() const { return cursorX_; }
  int CursorY() const { return cursorY_; }

 protected:
  void resize(int w, int h);
  std::vector<Cell> cells_;
  int width_ = 0, height_ = 0;
  Style default_;
  int cursorX_ = -1, cursorY_ = -1;
};

class SimScreen final : public Screen {
 public:
  SimScreen(int w, int h) { resize(w, h); }
  Result<void> Init() override;
  void Fini() override { finalized_ = true; }
  void Show() override { shown_ = cells_, shows_++; }
  void Sync() override { Show(); }
  void EnableMouse() override { mouse_ = true; }
  Event PollEvent() override;
  bool HasPendingEvent() override;

  // Queues an event; a resize event also resizes the grid when taken.
  void Post(Event e);
  // What the last Show made visible.
  const std::vector<Cell>& Shown() const { return shown_; }
  int Shows() const { return shows_; }
  bool Mouse() const { return mouse_; }
  bool Finalized() const { return finalized_; }
  Error InitError;  // Init fails with it when set

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> events_;
  std::vector<Cell> shown_;
  int shows_ = 0;
  bool mouse_ = false;
  bool finalized_ = false;
};

// Writes to out the bytes that make the terminal show next where it showed
// prev (same size): cursor moves and SGR changes only where cells differ.
void DiffFrame(const std::vector<Cell>& prev, const std::vector<Cell>& next, int width, std::string& out);

class TtyScreen final : public Screen {
 public:
  // in and out are the terminal's descriptors (not owned).
  TtyScreen(int in, int out);
  ~TtyScreen() override;
  Result<void> Init() override;
  void Fini() override;
  void Show() override;
  void Sync() override;
  void EnableMouse() override;
  Event PollEvent() override;
  bool HasPendingEvent() override;

 private:
  // Reads what is there (waiting at most ms; -1 forever) into pending_.
  void readInput(int ms);
  void write(std::string_view s);
  void querySize();

  int in_, out_;
  bool active_ = false;
  bool mouse_ = false;
  std::vector<Cell> front_;  // what the terminal shows
  std::string raw_;          // undecoded input
  std::deque<Event> pending_;
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace vesk::lib::term
