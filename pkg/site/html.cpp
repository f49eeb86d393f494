// The HTML injections of finishing: pure text-to-text steps.
#include <re2/re2.h>

#include <array>
#include <cstring>

#include "pkg/site/internal.h"
#include "vesk/locale/program.h"
#include "vesk/text/escape.h"

namespace pkg::site::detail {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Replaces every match of re in text by what f makes of its groups.
template <class F>
std::string replaceAll(const RE2& re, std::string_view text, F&& f) {
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> g(n);
  std::string out;
  size_t pos = 0, last = 0;
  while (pos <= text.size() && re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), RE2::UNANCHORED,
                                        g.data(), n)) {
    size_t start = g[0].data() - text.data();
    size_t end = start + g[0].size();
    if (out.empty()) out.reserve(text.size() + text.size() / 8);
    out.append(text.substr(last, start - last));
    f(out, g);
    last = end;
    pos = end > start ? end : end + 1;
  }
  if (last == 0) return std::string(text);
  out.append(text.substr(last));
  return out;
}

std::string_view sv(const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); }

const RE2& refPattern() {
  static const RE2 re(R"re((\s(?:href|src)=")(/[^"]*)")re");
  return re;
}

const RE2& assetPattern() {
  static const RE2 re(
      R"re((\s(?:href|src)=")(/[^"?]*\.(?:css|js|mjs|png|jpg|jpeg|webp|gif|svg|ico|woff|woff2|ttf|otf|mp4|webm|json))")re");
  return re;
}

const RE2& cssPattern() {
  static const RE2 re(
      R"re(url\((\s*['"]?)(/[^'")?]*\.(?:png|jpg|jpeg|webp|avif|gif|svg|ico|woff|woff2|ttf|otf))(['"]?)\s*\))re");
  return re;
}

std::string tr(std::string_view lang, std::string_view key) {
  return vesk::locale::T(lang.empty() ? "en" : lang, key);
}

}  // namespace

std::string escape(std::string_view s) { return vesk::text::EscapeHTML(s); }

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

size_t findFold(std::string_view hay, std::string_view needle, size_t from) {
  if (needle.empty()) return from <= hay.size() ? from : std::string_view::npos;
  char first = lower(needle[0]);
  bool letter = first >= 'a' && first <= 'z';
  for (size_t i = from; i + needle.size() <= hay.size(); i++) {
    if (!letter) {
      // Anchors begin with "<": let memchr skip to the candidates.
      const void* at = memchr(hay.data() + i, first, hay.size() - needle.size() + 1 - i);
      if (!at) break;
      i = static_cast<const char*>(at) - hay.data();
    } else if (lower(hay[i]) != first) {
      continue;
    }
    if (equalFold(hay.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

static size_t afterTag(std::string_view html, std::string_view open) {
  size_t at = findFold(html, open);
  if (at == std::string_view::npos) return at;
  size_t gt = html.find('>', at);
  return gt == std::string_view::npos ? gt : gt + 1;
}

size_t afterHeadTag(std::string_view html) { return afterTag(html, "<head"); }
size_t beforeHeadEnd(std::string_view html) { return findFold(html, "</head>"); }
size_t afterBodyTag(std::string_view html) { return afterTag(html, "<body"); }
size_t beforeBodyEnd(std::string_view html) { return findFold(html, "</body>"); }

std::string insertAt(std::string_view html, size_t at, std::string_view text) {
  if (at == std::string_view::npos) return std::string(html);
  std::string out;
  out.reserve(html.size() + text.size());
  out.append(html.substr(0, at)).append(text).append(html.substr(at));
  return out;
}

std::string injectBeforeHeadEnd(std::string_view html, std::string_view text) {
  size_t at = beforeHeadEnd(html);
  if (at == std::string_view::npos) return std::string(html);
  std::string t(text);
  t.push_back('\n');
  return insertAt(html, at, t);
}

std::string stampNonce(std::string_view html, std::string_view nonce) {
  if (nonce.empty() || findFold(html, "<script") == std::string_view::npos) return std::string(html);
  std::string out;
  out.reserve(html.size() + 64);
  size_t last = 0, at;
  while ((at = findFold(html, "<script", last)) != std::string_view::npos) {
    size_t end = at + 7;
    bool word = end >= html.size() || !(std::isalnum(static_cast<unsigned char>(html[end])) || html[end] == '_');
    out.append(html.substr(last, at - last));
    if (word) {
      out.append("<script nonce=\"").append(nonce).append("\"");
    } else {
      out.append(html.substr(at, 7));
    }
    last = end;
  }
  out.append(html.substr(last));
  return out;
}

std::string injectAlternates(std::string_view html, const std::vector<std::pair<std::string, std::string>>& links) {
  // A page that names its own languages keeps them.
  for (size_t at = findFold(html, "<link"); at != std::string_view::npos; at = findFold(html, "<link", at + 5)) {
    size_t gt = html.find('>', at);
    std::string_view tag = html.substr(at, gt == std::string_view::npos ? std::string_view::npos : gt - at);
    if (findFold(tag, "hreflang=") != std::string_view::npos) return std::string(html);
  }
  std::string text;
  for (const auto& [lang, href] : links) {
    text += "\n<link rel=\"alternate\" hreflang=\"" + escape(lang) + "\" href=\"" + escape(href) + "\">";
  }
  return insertAt(html, afterHeadTag(html), text);
}

std::string injectCanonical(std::string_view html, std::string_view address) {
  static const RE2 has(R"re((?i)<link[^>]*rel=["']?canonical)re");
  if (RE2::PartialMatch(re2::StringPiece(html.data(), html.size()), has)) return std::string(html);
  return insertAt(html, afterHeadTag(html), "\n<link rel=\"canonical\" href=\"" + escape(address) + "\">");
}

std::string injectPageToken(std::string_view html, std::string_view token) {
  if (token.empty()) return std::string(html);
  std::string tag = "<meta name=\"vok-page\" content=\"" + escape(token) + "\">";
  size_t head = afterHeadTag(html);
  if (head != std::string_view::npos) return insertAt(html, head, "\n" + tag);
  return insertAt(html, beforeBodyEnd(html), tag + "\n");
}

std::string injectHead(std::string_view html, std::string_view markup, std::string_view nonce) {
  if (markup.empty()) return std::string(html);
  return insertAt(html, afterHeadTag(html), "\n" + stampNonce(markup, nonce));
}

std::string injectTestMark(std::string_view html, std::string_view env, std::string_view lang, std::string_view nonce) {
  size_t at = afterBodyTag(html);
  if (env.empty() || at == std::string_view::npos) return std::string(html);
  std::string upper(env);
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  std::string label = tr(lang, "::ENVIRONMENT") + ": " + upper;
  std::string bar =
      "\n<div id=\"vok-test-mark\" style=\"position:fixed;inset:0 0 auto 0;z-index:2147483647;height:36px;"
      "display:flex;gap:16px;align-items:center;justify-content:center;background:#7c2d12;color:#fff;"
      "font:600 13px/1 system-ui,-apple-system,sans-serif\">" +
      escape(label) + "<a href=\"/env/exit\" style=\"color:#fff\">" + escape(tr(lang, "::Leave the environment")) +
      "</a></div><style>html{padding-top:36px}</style>" +
      stampNonce(
          "<script>document.addEventListener(\"DOMContentLoaded\",function(){var m=document.getElementById("
          "\"vok-test-mark\");document.querySelectorAll(\"body *\").forEach(function(e){if(e===m||m.contains(e))"
          "return;var s=getComputedStyle(e);if(s.top===\"0px\"&&(s.position===\"sticky\"||s.position===\"fixed\")&&"
          "e.offsetHeight<=window.innerHeight/2)e.style.top=\"36px\";});});</script>",
          nonce) +
      "\n";
  return insertAt(html, at, bar);
}

std::string injectPoweredBy(std::string_view html, std::string_view text, std::string_view url, std::string_view lang) {
  size_t at = beforeBodyEnd(html);
  if (text.empty() || at == std::string_view::npos) return std::string(html);
  std::string inner = escape(text);
  if (!url.empty()) {
    inner = "<a href=\"" + escape(url) + "\" rel=\"noopener\" style=\"color:inherit\">" + inner + "</a>";
  }
  std::string line = vesk::locale::Tf(lang.empty() ? "en" : lang, "::Powered by %s", inner);
  return insertAt(html, at,
                  "<div class=\"powered-by\" style=\"font-size:12px;line-height:1.4;opacity:.6;text-align:center;"
                  "padding:16px\">" +
                      line + "</div>\n");
}

std::string injectParts(std::string_view html, const SiteBrand& brand, std::string_view nonce) {
  if (html.find("data-vok-module=") == std::string_view::npos) return std::string(html);
  return injectBeforeHeadEnd(html, PartsScript(brand.Accent, brand.AccentContrast, nonce));
}

std::string injectSiteScript(std::string_view html) {
  static const RE2 classes(R"re(class="(?:[^"]*\s)?(?:topbar|site-languages)(?:\s[^"]*)?")re");
  if (html.find("/assets/site.js") != std::string_view::npos) return std::string(html);
  bool wanted = html.find("data-endpoint=") != std::string_view::npos ||
                html.find("data-slideshow") != std::string_view::npos ||
                html.find("data-vok-me=") != std::string_view::npos ||
                html.find("data-vok-cart=") != std::string_view::npos ||
                RE2::PartialMatch(re2::StringPiece(html.data(), html.size()), classes);
  if (!wanted) return std::string(html);
  return injectBeforeHeadEnd(html, "<script src=\"/assets/site.js\" defer></script>");
}

std::string injectSiteWords(std::string_view html, std::string_view lang) {
  std::string tag = "<meta name=\"vok-words\" data-home=\"" + escape(tr(lang, "::Home")) + "\" data-more=\"" +
                    escape(tr(lang, "::More")) + "\" data-sign-out=\"" + escape(tr(lang, "::Sign out")) +
                    "\" data-unreachable=\"" +
                    escape(tr(lang, "::Could not reach the server. Please try again.")) + "\">";
  return injectBeforeHeadEnd(html, tag);
}

std::string injectTokens(std::string_view html, std::string_view tokens) {
  if (tokens.empty()) return std::string(html);
  return injectBeforeHeadEnd(html, "<style id=\"vok-tokens\">:root{" + std::string(tokens) + "}</style>");
}

std::string injectFrameReporter(std::string_view html, std::string_view adminOrigin) {
  if (adminOrigin.empty()) return std::string(html);
  return insertAt(html, afterHeadTag(html),
                  "\n<script src=\"/assets/previewframe.js\" data-parent=\"" + escape(adminOrigin) + "\"></script>");
}

std::string rewriteRefs(std::string_view html,
                        const std::function<std::optional<std::string>(std::string_view, std::string_view)>& f) {
  return replaceAll(refPattern(), html, [&](std::string& out, const std::vector<re2::StringPiece>& g) {
    std::string_view value = sv(g[2]);
    size_t cut = value.find_first_of("?#");
    std::string_view path = value.substr(0, cut);
    std::string_view rest = cut == std::string_view::npos ? std::string_view() : value.substr(cut);
    out.append(sv(g[1]));
    if (auto nv = f(path, rest)) {
      out.append(*nv);
    } else {
      out.append(value);
    }
    out.push_back('"');
  });
}

std::string rewriteLangRefs(std::string_view html, std::string_view lang,
                            const std::function<bool(std::string_view)>& isSitePage) {
  if (lang.empty()) return std::string(html);
  return rewriteRefs(html, [&](std::string_view path, std::string_view rest) -> std::optional<std::string> {
    if (!isSitePage(path)) return std::nullopt;
    std::string v = "/" + std::string(lang);
    v += path == "/" ? std::string("/") : std::string(path);
    v += rest;
    return v;
  });
}

std::string carryQuery(std::string_view html, std::string_view query,
                       const std::function<bool(std::string_view)>& isTreeFile) {
  if (query.empty()) return std::string(html);
  return rewriteRefs(html, [&](std::string_view path, std::string_view rest) -> std::optional<std::string> {
    if (!isTreeFile(path)) return std::nullopt;
    std::string v = std::string(path) + "?" + std::string(query);
    if (rest.starts_with("?")) {
      v += "&";
      v += rest.substr(1);
    } else {
      v += rest;
    }
    return v;
  });
}

std::string injectCacheBuster(std::string_view html, const std::function<std::string(std::string_view)>& version) {
  return replaceAll(assetPattern(), html, [&](std::string& out, const std::vector<re2::StringPiece>& g) {
    out.append(sv(g[1])).append(sv(g[2])).append("?v=").append(version(sv(g[2]))).push_back('"');
  });
}

std::string rewriteCSSRefs(std::string_view css, const std::function<std::string(std::string_view)>& version) {
  return replaceAll(cssPattern(), css, [&](std::string& out, const std::vector<re2::StringPiece>& g) {
    out.append("url(").append(sv(g[1])).append(sv(g[2])).append("?v=").append(version(sv(g[2])));
    out.append(sv(g[3])).push_back(')');
  });
}

namespace {
// A policy entry that could split the header or add a directive.
bool unsafeSource(std::string_view s) {
  if (s.empty()) return true;
  for (unsigned char c : s) {
    if (c <= ' ' || c == 0x7f || c == ';' || c == ',' || c == '\'' || c == '"') return true;
  }
  return false;
}
}  // namespace

std::string contentSecurityPolicy(std::string_view nonce, const std::vector<std::string>& scriptHosts,
                                  const std::vector<std::string>& framers, logger::Logger* log) {
  std::string csp = "script-src 'self' 'nonce-" + std::string(nonce) + "'";
  for (const std::string& h : scriptHosts) {
    if (unsafeSource(h)) {
      if (log) log->Printf("site: script host %q skipped in the content policy", h);
      continue;
    }
    csp += " " + h;
  }
  csp += "; object-src 'none'; base-uri 'self'; frame-ancestors 'self'";
  for (const std::string& f : framers) {
    if (unsafeSource(f)) {
      if (log) log->Printf("site: framer %q skipped in the content policy", f);
      continue;
    }
    csp += " " + f;
  }
  return csp;
}

}  // namespace pkg::site::detail

namespace pkg::site {

std::string PartsScript(std::string_view accent, std::string_view accentContrast, std::string_view nonce) {
  std::vector<std::string> attrs;
  if (!accent.empty()) attrs.push_back("data-accent=\"" + detail::escape(accent) + "\"");
  if (!accentContrast.empty()) attrs.push_back("data-accent-contrast=\"" + detail::escape(accentContrast) + "\"");
  if (!nonce.empty()) attrs.push_back("nonce=\"" + detail::escape(nonce) + "\"");
  std::string joined;
  for (size_t i = 0; i < attrs.size(); i++) joined += (i ? " " : "") + attrs[i];
  return "<script src=\"/assets/parts.js\" " + joined + " defer></script>";
}

}  // namespace pkg::site
