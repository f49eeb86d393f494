// Escaping of text for HTML and XML output.
//
// EscapeHTML replaces the five characters that can end text or an attribute
// value: & ' < > " become &amp; &#39; &lt; &gt; &#34;; with cr set, a carriage
// return becomes &#13; too (e-mail bodies, where a bare CR is rewritten by
// mail transfer agents). Everything else, invalid UTF-8 included, is copied.
//
// EscapeXMLText is Go's xml.EscapeText: the five characters, tab, line feed
// and carriage return as references, and any rune outside the XML character
// range (or invalid UTF-8) as U+FFFD.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace vesk::text {

void AppendEscapeHTML(std::string& out, std::string_view s, bool cr = false);
std::string EscapeHTML(std::string_view s, bool cr = false);

void AppendEscapeXMLText(std::string& out, std::string_view s);
std::string EscapeXMLText(std::string_view s);

}  // namespace vesk::text
