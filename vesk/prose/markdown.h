// The "markdown" filter: Markdown to HTML with links only to safe addresses,
// raw HTML dropped, heading ids written as {#id}, XHTML empty elements.
//
// Thread-safe: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace vesk::prose {

// The HTML of s; the empty text for an empty s. Never fails.
std::string RenderMarkdown(std::string_view s);

}  // namespace vesk::prose
