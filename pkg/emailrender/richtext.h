// Rich text: escaped text with the prose marks (b strong i em u s a br p)
// as bare tags, links as <a href> with checked addresses. The gate is used
// twice: when a template is saved (final false: placeholders may still sit
// in addresses) and when a mail is rendered (final true).
//
// Thread-safety: pure functions; a link rewriter runs on the calling thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/text/htmltok/htmltok.h"

namespace pkg::emailrender {

using LinkRewriter = std::function<std::string(std::string_view)>;

// The input with every tag outside the marks dropped (script, style and
// title with their content), attributes dropped but a link's href, links
// checked and passed through rewrite (when set), marks closed at the end.
vesk::Result<std::string> sanitizeRichText(std::string_view in, bool final, const LinkRewriter& rewrite = nullptr);

// The checked href of an opening <a> tag (the last one, trimmed).
vesk::Result<std::string> linkHref(const vesk::text::htmltok::Token& tag, bool final);

// A link address: https://, http://, mailto: or tel: (any case).
vesk::Result<std::string> checkURL(std::string_view url, bool final);

// A picture address: one leading "/", https://, http://, data: or cid:.
vesk::Result<std::string> checkAssetURL(std::string_view url, bool final);

// The words of rich text: references decoded, paragraphs and breaks as line
// feeds, a link's address in parentheses after its words. Never fails.
std::string richTextToPlain(std::string_view in);

}  // namespace pkg::emailrender
