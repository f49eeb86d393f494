// The Terminal table's rows and the screen slot they share.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "vesk/lib/terminal.h"
#include "vesk/native.h"

namespace vesk::lib {

// The 22 function rows, in table order (the constant rows follow them).
std::vector<NativeFunction> TerminalFunctionRows();
std::string_view TerminalTypeDefs();

// Makes the screen Terminal.init stores; unset, init takes the process's
// console (standard input and output must be a terminal). Tests set a
// simulation here.
using ScreenFactory = std::function<std::shared_ptr<term::Screen>()>;
void SetScreenFactory(ScreenFactory f);
// The screen in the slot, or null.
std::shared_ptr<term::Screen> CurrentScreen();

// A script colour value as a screen colour, and fg/bg as a style.
term::Color TermColor(int64_t v);
term::Style TermStyle(int64_t fg, int64_t bg);

}  // namespace vesk::lib
