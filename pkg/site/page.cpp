// Page rendering through the template language, and finishing.
#include "pkg/site/impl.h"
#include "vesk/jsonx/reader.h"
#include "vesk/vfs/fsutil.h"

namespace pkg::site {

using detail::Found;
using detail::HostRequest;

namespace {

constexpr size_t kMaxReports = 10000;

// Finds a PageError in an error chain.
const PageError* pageErrorIn(const Error& err) {
  for (Error e = err; e; e = e.Unwrap()) {
    if (auto* p = dynamic_cast<const PageError*>(e.node())) return p;
  }
  return nullptr;
}

}  // namespace

void Server::Impl::serveHTML(http::ResponseWriter& w, http::Request& r, std::string_view pagePath, const Found& f,
                             int status, HostRequest hr) {
  auto text = read(f);
  if (!text) {
    answerError(w, r, f.name, 404, text.error(), std::move(hr));
    return;
  }
  auto html = renderSource(w, r, pagePath, *text, f.name, hr);
  if (!html) return;
  finishHTML(w, r, pagePath, status, std::move(*html), hr);
}

void Server::Impl::serveDraft(http::ResponseWriter& w, http::Request& r, std::string_view pagePath, HostRequest hr) {
  std::string source = hr.tree.Draft->Source;
  auto html = renderSource(w, r, pagePath, source, std::string(pagePath), hr);
  if (!html) return;
  finishHTML(w, r, pagePath, 200, std::move(*html), hr);
}

std::optional<std::string> Server::Impl::renderSource(http::ResponseWriter& w, http::Request& r,
                                                      std::string_view pagePath, std::string_view source,
                                                      const std::string& fileName, const HostRequest& hr) {
  auto html = renderTemplate(pagePath, hr.servedLang(), source, hr.nonce, hr.tree);
  if (html) return std::move(*html);
  if (const PageError* pe = pageErrorIn(html.error())) {
    answerError(w, r, fileName, pe->Status, html.error(), hr);
  } else {
    answerError(w, r, fileName, 500, vesk::errorx::Wrap(html.error(), "render " + fileName), hr);
  }
  return std::nullopt;
}

Result<std::string> Server::Impl::renderTemplate(std::string_view pagePath, std::string_view lang,
                                                 std::string_view source, std::string_view nonce, const Tree& tree) {
  std::string stamped = detail::stampNonce(source, nonce);
  if (!tree.Values) return stamped;

  auto data = tree.Values(pagePath, lang);
  if (!data) return std::unexpected(data.error());
  auto tmpl = vesk::prose::Parse(stamped);
  if (!tmpl) return std::unexpected(tmpl.error());
  auto words = treeWords(lang, tree);
  if (!words) return std::unexpected(words.error());

  std::string page(pagePath);
  vesk::prose::RenderOptions opts;
  opts.Escape = "html";
  opts.Localizer = tree.Localizer;
  opts.Translate = [&w = *words](std::string_view key) -> std::string {
    auto it = w.find(std::string(key));
    if (it != w.end() && !it->second.empty()) return it->second;
    return std::string(key);
  };
  std::string nonceText(nonce);
  opts.Include = [this, &tree, page, nonceText](std::string_view name) -> Result<std::string> {
    std::string_view bare = name;
    if (bare.starts_with("/")) bare.remove_prefix(1);
    std::string pageName = "/" + std::string(bare);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.substr(dot) != ".html" ||
        name.substr(dot).find('/') != std::string_view::npos) {
      return std::unexpected(
          vesk::errorx::New(vesk::text::Sprintf("only a page can be included, and %q is not one", name)));
    }
    if (pageName.find("..") != std::string::npos) {
      return std::unexpected(vesk::errorx::New(vesk::text::Sprintf("an include cannot leave the site: %q", name)));
    }
    auto f = resolveTreePath(pageName, tree, true);
    if (!f) {
      report(tree, "include", name,
             vesk::text::Sprintf(
                 "site: module %s, page %s: [INCLUDE %s] names a partial this site does not have — it renders empty",
                 tree.Module, page, name));
      return std::string();
    }
    auto text = read(*f);
    if (!text) return std::unexpected(text.error());
    return detail::stampNonce(*text, nonceText);
  };
  opts.OnMissing = [this, &tree, page](std::string_view name) {
    report(tree, "value", name,
           vesk::text::Sprintf("site: module %s, page %s reads {{%s}}, which its values do not carry — it renders empty",
                               tree.Module, page, name));
  };
  return tmpl->Render(&*data, &opts);
}

Result<std::map<std::string, std::string>> Server::Impl::treeWords(std::string_view lang, const Tree& tree) {
  std::map<std::string, std::string> words;
  if (lang.empty() || lang == "en") return words;
  auto readWords = [&](const std::string& dir) -> Result<void> {
    std::string rel = "translations/" + std::string(lang) + ".json";
    if (lang.find('/') != std::string_view::npos || lang.find("..") != std::string_view::npos) return {};
    vesk::vfs::FSPtr v = view(dir);
    if (!v || !v->Stat("/" + rel)) return {};
    std::string file = dir + "/" + rel;
    auto text = vesk::vfs::ReadAll(*v, "/" + rel);
    if (!text) return std::unexpected(vesk::errorx::Wrap(text.error(), "read " + file));
    auto parsed = vesk::jsonx::ParseStringMap(*text);
    if (!parsed) return std::unexpected(vesk::errorx::Wrap(parsed.error(), "parse " + file));
    for (auto& [k, t] : *parsed) {
      if (!t.empty()) words[k] = std::move(t);
    }
    return {};
  };
  for (const std::string& dir : tree.Fallback) {
    if (auto ok = readWords(dir); !ok) return std::unexpected(ok.error());
  }
  for (const std::string& dir : tree.Dirs) {
    if (auto ok = readWords(dir); !ok) return std::unexpected(ok.error());
  }
  if (tree.Draft) {
    if (auto it = tree.Draft->Words.find(std::string(lang)); it != tree.Draft->Words.end()) {
      for (const auto& [k, t] : it->second) {
        if (t.empty()) {
          words.erase(k);
        } else {
          words[k] = t;
        }
      }
    }
  }
  return words;
}

void Server::Impl::report(const Tree& tree, std::string_view kind, std::string_view name, std::string_view line) {
  std::string key = tree.Tenant + '\0' + tree.Module + '\0' + std::string(kind) + '\0' + std::string(name);
  {
    std::lock_guard lock(reportsMu);
    if (reports.contains(key)) return;
    if (reports.size() >= kMaxReports) {
      if (reportsFull) return;
      reportsFull = true;
      line = "site: too many distinct missing names; further ones are not reported";
    } else {
      reports.insert(std::move(key));
    }
  }
  if (log) log->Tenant(tree.Tenant, line);
}

// ---- finishing ----

bool Server::Impl::isSitePage(std::string_view path, const Tree& tree) {
  if (!SplitLang(path, tree.OtherLangs).first.empty()) return false;
  std::string clean = detail::cleanPath(path);
  if (tree.App) {
    std::string base = "/" + tree.App->Realm;
    if (clean == base || clean.starts_with(base + "/")) return false;
  }
  if (auto f = resolveTreePath(clean, tree, false); f && f->endsHTML()) return true;
  if (!tree.PageFor) return false;
  auto page = tree.PageFor(clean);
  if (!page) {
    logf(vesk::text::Sprintf("site: page for %s: %s", clean, page.error()));
    return false;
  }
  return !page->empty();
}

static void setPageCacheHeaders(http::ResponseWriter& w, bool priv, bool hidden) {
  if (hidden) w.Header().Set("X-Robots-Tag", "noindex");
  w.Header().Set("Cache-Control", priv ? "private, no-store" : "public, no-cache");
  w.Header().Add("Vary", "Cookie");
}

void Server::Impl::finishHTML(http::ResponseWriter& w, http::Request& r, std::string_view pagePath, int status,
                              std::string html, const HostRequest& hr) {
  const Tree& tree = hr.tree;
  std::string served = hr.servedLang();
  std::string lang = served.empty() ? "en" : served;

  html = detail::rewriteLangRefs(html, hr.lang, [&](std::string_view p) { return isSitePage(p, tree); });
  if (status == 200) {
    std::string orig = origin(r, tree);
    if (!tree.OtherLangs.empty()) {
      std::vector<std::pair<std::string, std::string>> links;
      links.emplace_back(tree.DefaultLang, orig + std::string(pagePath));
      for (const std::string& l : tree.OtherLangs) {
        links.emplace_back(l, orig + "/" + l + (pagePath == "/" ? std::string("/") : std::string(pagePath)));
      }
      links.emplace_back("x-default", orig + std::string(pagePath));
      html = detail::injectAlternates(html, links);
    }
    std::string canonical(pagePath);
    if (served != tree.DefaultLang) canonical = "/" + served + (pagePath == "/" ? std::string("/") : canonical);
    html = detail::injectCanonical(html, orig + canonical);
    html = detail::injectPageToken(html, tree.PageToken);
    if (tree.HeadHTML) {
      auto markup = tree.HeadHTML(served);
      if (!markup) {
        onError(r, 500, markup.error());
      } else {
        html = detail::injectHead(html, *markup, hr.nonce);
      }
    }
    html = detail::injectTestMark(html, tree.Env, lang, hr.nonce);
  }
  html = detail::injectPoweredBy(html, tree.PoweredBy, tree.PoweredByURL, lang);
  html = detail::injectAppMenu(html, served, tree);
  if (hr.inApp) html = detail::injectAppMount(html, hr);
  html = detail::injectParts(html, tree.Brand, hr.nonce);
  html = detail::injectSiteScript(html);
  html = detail::injectSiteWords(html, lang);
  html = detail::injectTokens(html, tree.Tokens);
  html = detail::injectFrameReporter(html, tree.AdminOrigin);
  html = detail::carryQuery(html, tree.CarryQuery,
                            [&](std::string_view p) { return resolveTreePath(p, tree, false).has_value(); });
  // One status lookup per distinct reference.
  std::map<std::string, std::string, std::less<>> memo;
  html = detail::injectCacheBuster(html, [&](std::string_view p) {
    auto it = memo.find(p);
    if (it == memo.end()) it = memo.emplace(std::string(p), assetVersion(p, tree)).first;
    return it->second;
  });

  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.Header().Set("Content-Security-Policy",
                 detail::contentSecurityPolicy(hr.nonce, tree.ScriptHosts, tree.Framers, log.get()));
  PagePolicy policy;
  if (tree.Policy) policy = tree.Policy(hr.policyPath.empty() ? pagePath : std::string_view(hr.policyPath));
  setPageCacheHeaders(w, policy.Private, policy.Hidden);
  writeBody(w, r, status, html);
}

}  // namespace pkg::site
