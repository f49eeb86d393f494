// The generated robots file and sitemap.
#include <algorithm>
#include <set>

#include "pkg/site/impl.h"
#include "vesk/vfs/fsutil.h"

namespace pkg::site {

namespace {

constexpr size_t kMaxSitemapPages = 5000;

// Go's xml.EscapeText.
void escapeXML(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    switch (c) {
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default: out.push_back(c);
    }
  }
}

std::string addressIn(std::string_view origin, std::string_view lang, std::string_view path, const Tree& tree) {
  if (lang == tree.DefaultLang) return std::string(origin) + std::string(path);
  if (path == "/") return std::string(origin) + "/" + std::string(lang) + "/";
  return std::string(origin) + "/" + std::string(lang) + std::string(path);
}

std::vector<detail::SitemapURL> sitemapNodes(std::string_view origin, std::string_view path,
                                             const std::vector<std::string>& langs, const Tree& tree) {
  std::vector<detail::SitemapURL> out;
  if (langs.empty()) return out;
  if (langs.size() == 1) {
    out.push_back({addressIn(origin, langs[0], path, tree), {}});
    return out;
  }
  std::vector<detail::SitemapAlternate> alts;
  for (const std::string& l : langs) alts.push_back({l, addressIn(origin, l, path, tree)});
  alts.push_back({"x-default", addressIn(origin, langs[0], path, tree)});
  for (const std::string& l : langs) out.push_back({addressIn(origin, l, path, tree), alts});
  return out;
}

std::string joinDirs(const std::vector<std::string>& dirs) {
  std::string out;
  for (size_t i = 0; i < dirs.size(); i++) out += (i ? ", " : "") + dirs[i];
  return out;
}

}  // namespace

namespace detail {

std::optional<std::string> pageURLPath(std::string_view prefix, std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.substr(dot) != ".html") return std::nullopt;
  if (name == "index.html") return prefix.empty() ? std::string("/") : std::string(prefix) + "/";
  return std::string(prefix) + "/" + std::string(name.substr(0, dot));
}

// Go's xml.MarshalIndent("", "\t") of the url set: one tab per level,
// elements never self-closed, attributes in declared order.
std::string encodeSitemap(const std::vector<SitemapURL>& urls, bool xhtml) {
  std::string out = "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"";
  if (xhtml) out += " xmlns:xhtml=\"http://www.w3.org/1999/xhtml\"";
  out += ">";
  for (const SitemapURL& u : urls) {
    out += "\n\t<url>\n\t\t<loc>";
    escapeXML(out, u.Loc);
    out += "</loc>";
    for (const SitemapAlternate& a : u.Alternates) {
      out += "\n\t\t<xhtml:link rel=\"alternate\" hreflang=\"";
      escapeXML(out, a.Hreflang);
      out += "\" href=\"";
      escapeXML(out, a.Href);
      out += "\"></xhtml:link>";
    }
    out += "\n\t</url>";
  }
  out += urls.empty() ? "</urlset>" : "\n</urlset>";
  return out;
}

}  // namespace detail

bool Server::Impl::serveGenerated(http::ResponseWriter& w, http::Request& r, const Tree& tree) {
  if (r.URL.Path == "/robots.txt") {
    serveRobots(w, r, tree);
    return true;
  }
  if (r.URL.Path == "/sitemap.xml") {
    serveSitemap(w, r, tree);
    return true;
  }
  return false;
}

void Server::Impl::serveRobots(http::ResponseWriter& w, http::Request& r, const Tree& tree) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("Cache-Control", "public, no-cache");
  writeBody(w, r, 200, "User-agent: *\nAllow: /\n\nSitemap: " + origin(r, tree) + "/sitemap.xml\n");
}

void Server::Impl::serveSitemap(http::ResponseWriter& w, http::Request& r, const Tree& tree) {
  // pagePaths: the page files of Dirs, at most 5000.
  std::vector<std::string> found;
  std::function<Result<void>(const vesk::vfs::FSPtr&, const std::string&, const std::string&)> walk =
      [&](const vesk::vfs::FSPtr& v, const std::string& rel, const std::string& prefix) -> Result<void> {
    auto entries = vesk::vfs::ReadDir(*v, rel.empty() ? "/" : "/" + rel);
    if (!entries) return std::unexpected(entries.error());
    std::sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& e : *entries) {
      if (e.name.starts_with(".")) continue;
      if (e.is_dir) {
        if (prefix.empty() && e.name == "partials") continue;
        if (auto ok = walk(v, rel.empty() ? e.name : rel + "/" + e.name, prefix + "/" + e.name); !ok) return ok;
        continue;
      }
      if ((e.mode & vesk::vfs::kModeType) != 0) continue;
      if (found.size() >= kMaxSitemapPages) break;
      if (e.name == "404.html") continue;
      if (auto p = detail::pageURLPath(prefix, e.name)) found.push_back(*p);
    }
    return {};
  };
  for (const std::string& dir : tree.Dirs) {
    vesk::vfs::FSPtr v = view(dir);
    if (!v) continue;
    auto info = v->Stat("/");
    if (!info || !info->is_dir) continue;
    if (auto ok = walk(v, "", ""); !ok) {
      answerBare(w, r, 500,
                 vesk::errorx::Wrap(ok.error(), vesk::text::Sprintf("sitemap walk %s", joinDirs(tree.Dirs))));
      return;
    }
  }
  std::set<std::string> seen;
  std::vector<std::string> paths;
  for (const std::string& p : found) {
    if (!seen.insert(p).second) continue;
    if (tree.Policy && tree.Policy(p).Hidden) continue;
    if (tree.TemplateOnly) {
      auto only = tree.TemplateOnly(p);
      if (!only) {
        answerBare(w, r, 500,
                   vesk::errorx::Wrap(only.error(), vesk::text::Sprintf("sitemap walk %s", joinDirs(tree.Dirs))));
        return;
      }
      if (*only) continue;
    }
    paths.push_back(p);
  }
  std::sort(paths.begin(), paths.end());

  std::string orig = origin(r, tree);
  std::vector<std::string> langs{tree.DefaultLang};
  langs.insert(langs.end(), tree.OtherLangs.begin(), tree.OtherLangs.end());
  std::vector<detail::SitemapURL> urls;
  for (const std::string& p : paths) {
    if (tree.OtherLangs.empty()) {
      urls.push_back({orig + p, {}});
    } else {
      for (auto& u : sitemapNodes(orig, p, langs, tree)) urls.push_back(std::move(u));
    }
  }
  if (tree.ExtraPaths) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> byPath;
    for (const std::string& l : langs) {
      auto extra = tree.ExtraPaths(l);
      if (!extra) {
        answerBare(w, r, 500,
                   vesk::errorx::Wrap(extra.error(), vesk::text::Sprintf("sitemap addresses %s", joinDirs(tree.Dirs))));
        return;
      }
      for (const std::string& p : *extra) {
        auto [it, fresh] = byPath.try_emplace(p);
        if (fresh) order.push_back(p);
        it->second.push_back(l);
      }
    }
    for (const std::string& p : order) {
      if (tree.Policy && tree.Policy(p).Hidden) continue;
      for (auto& u : sitemapNodes(orig, p, byPath[p], tree)) urls.push_back(std::move(u));
    }
  }
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                     detail::encodeSitemap(urls, !tree.OtherLangs.empty()) + "\n";
  w.Header().Set("Content-Type", "application/xml; charset=utf-8");
  w.Header().Set("Cache-Control", "public, no-cache");
  writeBody(w, r, 200, body);
}

}  // namespace pkg::site
