#include "pkg/emailrender/richtext.h"

#include <vector>

#include "vesk/text/escape.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/unicode.h"

namespace pkg::emailrender {

using vesk::Result;
using vesk::text::htmltok::Token;
using vesk::text::htmltok::Tokenizer;
using vesk::text::htmltok::TokenType;

namespace {

bool hasPrefixFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && vesk::text::EqualFoldASCII(s.substr(0, prefix.size()), prefix);
}

bool isMark(std::string_view n) {
  return n == "b" || n == "strong" || n == "i" || n == "em" || n == "u" || n == "s" || n == "a" || n == "br" ||
         n == "p";
}

const std::string* lastHref(const Token& t) {
  const std::string* href = nullptr;
  for (const auto& a : t.Attr) {
    if (a.Key == "href") href = &a.Val;
  }
  return href;
}

}  // namespace

Result<std::string> checkURL(std::string_view url, bool final) {
  if (!final && url.find("{{") != std::string_view::npos) return std::string(url);
  for (std::string_view p : {"https://", "http://", "mailto:", "tel:"}) {
    if (hasPrefixFold(url, p)) return std::string(url);
  }
  return std::unexpected(
      vesk::errorx::Errorf("%q is not a valid link address (use https://, mailto: or tel:)", std::string(url)));
}

Result<std::string> checkAssetURL(std::string_view url, bool final) {
  if (!final && url.find("{{") != std::string_view::npos) return std::string(url);
  if (url.starts_with("/") && !url.starts_with("//")) return std::string(url);
  for (std::string_view p : {"https://", "http://", "data:", "cid:"}) {
    if (hasPrefixFold(url, p)) return std::string(url);
  }
  return std::unexpected(vesk::errorx::Errorf(
      "%q is not a picture a mail client can fetch (use https:// or a picture from your library)", std::string(url)));
}

Result<std::string> linkHref(const Token& tag, bool final) {
  const std::string* href = lastHref(tag);
  const std::string_view v = href ? vesk::text::TrimSpace(*href) : std::string_view();
  if (v.empty()) return std::unexpected(vesk::errorx::New("a link needs an address"));
  return checkURL(v, final);
}

Result<std::string> sanitizeRichText(std::string_view in, bool final, const LinkRewriter& rewrite) {
  std::string out;
  if (in.empty()) return out;
  out.reserve(in.size() + in.size() / 8);
  std::vector<std::string> open;
  std::string skipped;
  Tokenizer z(in);
  for (;;) {
    const Token& t = z.Next();
    switch (t.Type) {
      case TokenType::Error:
        for (auto it = open.rbegin(); it != open.rend(); ++it) out += "</" + *it + ">";
        return out;
      case TokenType::Text:
        if (skipped.empty()) vesk::text::AppendEscapeHTML(out, t.Data, true);
        break;
      case TokenType::StartTag:
        if (!skipped.empty()) break;
        if (t.Data == "script" || t.Data == "style" || t.Data == "title") {
          skipped = t.Data;
        } else if (t.Data == "br") {
          out += "<br/>";
        } else if (t.Data == "a") {
          std::string href = VOK_TRY(linkHref(t, final));
          if (rewrite) href = rewrite(href);
          out += "<a href=\"";
          vesk::text::AppendEscapeHTML(out, href, true);
          out += "\">";
          open.emplace_back("a");
        } else if (isMark(t.Data)) {
          out += '<';
          out += t.Data;
          out += '>';
          open.push_back(t.Data);
        }
        break;
      case TokenType::EndTag: {
        if (!skipped.empty()) {
          if (t.Data == skipped) skipped.clear();
          break;
        }
        if (!isMark(t.Data) || t.Data == "br") break;
        for (size_t i = open.size(); i-- > 0;) {
          if (open[i] == t.Data) {
            out += "</";
            out += t.Data;
            out += '>';
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            break;
          }
        }
        break;
      }
      case TokenType::SelfClosingTag:
        if (skipped.empty() && t.Data == "br") out += "<br/>";
        break;
      case TokenType::Comment:
      case TokenType::Doctype: break;
    }
  }
}

std::string richTextToPlain(std::string_view in) {
  std::string out;
  if (in.empty()) return out;
  std::string link;
  Tokenizer z(in);
  for (;;) {
    const Token& t = z.Next();
    if (t.Type == TokenType::Error) break;
    switch (t.Type) {
      case TokenType::Text: out += t.Data; break;
      case TokenType::StartTag:
      case TokenType::SelfClosingTag:
        if (t.Data == "a") {
          if (const std::string* href = lastHref(t)) link = *href;
        } else if (t.Data == "p" || t.Data == "br") {
          out += '\n';
        }
        break;
      case TokenType::EndTag:
        if (t.Data == "a" && !link.empty()) {
          out += " (" + link + ")";
          link.clear();
        } else if (t.Data == "p") {
          out += '\n';
        }
        break;
      default: break;
    }
  }
  return std::string(vesk::text::TrimSpace(out));
}

}  // namespace pkg::emailrender
