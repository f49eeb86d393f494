// The website engine's inner steps, shared by its files and its tests.
// Each HTML injection is a pure function from the page's text to the new
// text; anchors are case-insensitive scans, patterns are compiled once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/site/site.h"

namespace pkg::site::detail {

// One request on one tree.
struct HostRequest {
  std::string lang;        // the path's language prefix, "" for the default
  bool inApp = false;      // the app page inside the website
  bool inErrorPage = false;  // an error page is being served: its failure is bare
  std::string policyPath;  // "" means the page path
  std::string nonce;
  Tree tree;

  bool speaks(std::string_view l) const;
  std::string servedLang() const { return lang.empty() ? tree.DefaultLang : lang; }
};

// A file found in one of the tree's folders.
struct Found {
  std::string dir;   // the folder as the tree names it
  std::string rel;   // slash path below it, without a leading "/"
  std::string name;  // dir + "/" + rel, for messages
  int64_t modNs = 0;  // modification time when it was found
  bool endsHTML() const { return rel.ends_with(".html"); }
};

std::string cleanPath(std::string_view p);
// Sets the "lang" cookie when the query names two lower-case letters.
void keepLangChoice(http::ResponseWriter& w, const http::Request& r);
// "/" + p cleaned lexically (the root stays "/").
std::string cleanURLPath(std::string_view p);
bool isUnservedPath(std::string_view path);
std::string newNonce();  // "" when the random source fails
std::string stampNonce(std::string_view html, std::string_view nonce);
std::string escape(std::string_view s);
bool equalFold(std::string_view a, std::string_view b);
// Position of needle in hay ignoring ASCII case, npos when absent.
size_t findFold(std::string_view hay, std::string_view needle, size_t from = 0);

// Anchors. npos when missing.
size_t afterHeadTag(std::string_view html);
size_t beforeHeadEnd(std::string_view html);
size_t afterBodyTag(std::string_view html);
size_t beforeBodyEnd(std::string_view html);
std::string insertAt(std::string_view html, size_t at, std::string_view text);
std::string injectBeforeHeadEnd(std::string_view html, std::string_view text);

// Finishing steps that need only text.
std::string injectCanonical(std::string_view html, std::string_view address);
std::string injectAlternates(std::string_view html, const std::vector<std::pair<std::string, std::string>>& links);
std::string injectPageToken(std::string_view html, std::string_view token);
std::string injectHead(std::string_view html, std::string_view markup, std::string_view nonce);
std::string injectTestMark(std::string_view html, std::string_view env, std::string_view lang, std::string_view nonce);
std::string injectPoweredBy(std::string_view html, std::string_view text, std::string_view url, std::string_view lang);
std::string injectParts(std::string_view html, const SiteBrand& brand, std::string_view nonce);
std::string injectSiteScript(std::string_view html);
std::string injectSiteWords(std::string_view html, std::string_view lang);
std::string injectTokens(std::string_view html, std::string_view tokens);
std::string injectFrameReporter(std::string_view html, std::string_view adminOrigin);
// href/src values beginning with "/": f(path, rest) gives the new value or
// nullopt to keep it.
std::string rewriteRefs(std::string_view html,
                        const std::function<std::optional<std::string>(std::string_view path, std::string_view rest)>& f);
std::string rewriteLangRefs(std::string_view html, std::string_view lang,
                            const std::function<bool(std::string_view path)>& isSitePage);
std::string carryQuery(std::string_view html, std::string_view query,
                       const std::function<bool(std::string_view path)>& isTreeFile);
std::string injectCacheBuster(std::string_view html, const std::function<std::string(std::string_view path)>& version);
std::string rewriteCSSRefs(std::string_view css, const std::function<std::string(std::string_view path)>& version);
std::string contentSecurityPolicy(std::string_view nonce, const std::vector<std::string>& scriptHosts,
                                  const std::vector<std::string>& framers, logger::Logger* log);

// The app menu and mount.
std::string injectAppMenu(std::string_view html, std::string_view lang, const Tree& tree);
std::string injectAppMount(std::string_view html, const HostRequest& hr);

// The app page.
std::optional<std::string> appPlace(std::string_view html);
std::optional<std::string> appPage(std::string_view html, std::string_view title);
std::string appTitle(std::string_view lang, std::string_view path, const Tree& tree);
size_t outermostOpen(std::string_view html);

// The sitemap.
struct SitemapAlternate {
  std::string Hreflang, Href;
};
struct SitemapURL {
  std::string Loc;
  std::vector<SitemapAlternate> Alternates;
};
std::string encodeSitemap(const std::vector<SitemapURL>& urls, bool xhtml);
std::optional<std::string> pageURLPath(std::string_view prefix, std::string_view name);

}  // namespace pkg::site::detail
