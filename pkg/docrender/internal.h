// Rules shared by the design reader, the fields and both renderers.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "pkg/docrender/docrender.h"

namespace pkg::docrender {

// "^[a-z]{2}$" and "^#[0-9a-fA-F]{6}$", where $ is the end of the text.
bool isLangCode(std::string_view s);
bool isAccent(std::string_view s);
std::string lower(std::string_view s);

// Appends s escaped as XML text (a line feed becomes "&#xA;").
void esc(std::string& out, std::string_view s);
// "#rrggbb" read as three numbers; a part that cannot be read counts 0.
std::array<int, 3> parseHex(std::string_view colour);
// The ink for text set on colour: white on dark, near-black on light.
std::string_view contrastInk(std::string_view colour);
// The base font size in points of a design size.
double baseSize(std::string_view size);
// Only Hebrew among the supported languages runs right to left.
bool rightToLeft(std::string_view lang);

}  // namespace pkg::docrender
