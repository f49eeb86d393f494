// Paths, languages, files, cache headers, asset versions and error answers.
#include <openssl/rand.h>

#include <chrono>

#include "pkg/site/impl.h"
#include "vesk/net/http/status.h"
#include "vesk/net/url/values.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/rooted.h"
#include "vesk/vfs/host.h"

namespace pkg::site {

using detail::Found;
using detail::HostRequest;
namespace vfs = vesk::vfs;

namespace {

constexpr size_t kMaxViews = 4096;

std::string_view lastSegment(std::string_view p) {
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

bool hasExtension(std::string_view p) { return lastSegment(p).find('.') != std::string_view::npos; }

std::string_view extensionOf(std::string_view p) {
  std::string_view last = lastSegment(p);
  size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : last.substr(dot);
}

std::string base64URL(const unsigned char* b, size_t n) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < n; i++) {
    acc = (acc << 8) | b[i];
    bits += 8;
    while (bits >= 6) {
      out.push_back(kAlphabet[(acc >> (bits - 6)) & 63]);
      bits -= 6;
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 63]);
  return out;
}

bool twoLowerLetters(std::string_view s) {
  return s.size() == 2 && s[0] >= 'a' && s[0] <= 'z' && s[1] >= 'a' && s[1] <= 'z';
}

// Reads a site file for the body writer, through one bounded buffer.
class FileBody final : public http::Body {
 public:
  explicit FileBody(vfs::FilePtr f) : f_(std::move(f)) {}
  http::ReadResult Read(std::span<char> buf) override {
    vfs::IOResult r = f_->Read(buf);
    if (r.err && r.err.kind() == vesk::errorx::Kind::EndOfFile) return {size_t(r.n), http::EndOfBody()};
    return {size_t(r.n), r.err};
  }

 private:
  vfs::FilePtr f_;
};

}  // namespace

namespace detail {

std::string cleanURLPath(std::string_view p) {
  std::string s(p);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  if (!s.starts_with("/")) s.insert(s.begin(), '/');
  return vfs::Clean(s, vfs::PathRules::Posix);
}

std::string cleanPath(std::string_view p) {
  std::string out = cleanURLPath(p);
  if ((p.ends_with("/") || p.ends_with("\\")) && out != "/") out.push_back('/');
  return out;
}

bool isUnservedPath(std::string_view path) {
  std::string p = cleanURLPath(path);
  std::string_view first = std::string_view(p).substr(1);
  first = first.substr(0, first.find('/'));
  return first == "partials" || first == "translations";
}

std::string newNonce() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

bool HostRequest::speaks(std::string_view l) const {
  if (l == tree.DefaultLang) return true;
  for (const std::string& o : tree.OtherLangs) {
    if (o == l) return true;
  }
  return false;
}

}  // namespace detail

std::string_view TypeByExtension(std::string_view ext) {
  // Go's built-in table and the common web types; never /etc/mime.types.
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".mp4", "video/mp4"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".webm", "video/webm"},
      {".webmanifest", "application/manifest+json"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xml", "text/xml; charset=utf-8"},
  };
  std::string lower(ext);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  for (const auto& [e, t] : kTypes) {
    if (e == lower) return t;
  }
  return {};
}

std::pair<std::string, std::string> SplitLang(std::string_view path, const std::vector<std::string>& langs) {
  std::string clean = detail::cleanPath(path);
  std::string_view rest = std::string_view(clean).substr(1);
  size_t slash = rest.find('/');
  std::string_view first = rest.substr(0, slash);
  for (const std::string& l : langs) {
    if (!l.empty() && first == l) {
      std::string remainder = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash + 1));
      return {l, "/" + remainder};
    }
  }
  return {"", clean};
}

std::vector<std::string> PageFiles(std::string_view path) {
  std::string p = detail::cleanURLPath(path).substr(1);
  if (p.empty()) return {"index.html"};
  std::vector<std::string> out{p, p + "/index.html"};
  if (!hasExtension(p)) out.push_back(p + ".html");
  return out;
}

Error NewPageError(int status, std::string message) {
  return Error(std::make_shared<PageError>(status, std::move(message)));
}

// ---- Server::Impl: files ----

vfs::FSPtr Server::Impl::view(const std::string& dir) {
  std::lock_guard lock(viewsMu);
  if (auto it = views.find(dir); it != views.end()) return it->second;
  vfs::FSPtr inner = fs ? fs : vfs::FSPtr(vfs::HostFS());
  auto rooted = vfs::NewSealedRootedFS(dir, inner);
  vfs::FSPtr v = rooted ? vfs::FSPtr(*rooted) : nullptr;
  // A folder that cannot be rooted yet (it may appear later) is not kept.
  if (!v) return nullptr;
  if (views.size() >= kMaxViews) views.clear();
  views.emplace(dir, v);
  return v;
}

std::optional<vfs::FileInfo> Server::Impl::regularFile(const std::string& dir, std::string_view rel) {
  if (rel.find('\0') != std::string_view::npos) return std::nullopt;
  vfs::FSPtr v = view(dir);
  if (!v) return std::nullopt;
  auto info = v->Stat("/" + std::string(rel));
  if (!info || info->is_dir || (info->mode & vfs::kModeType) != 0) return std::nullopt;
  return std::move(*info);
}

std::optional<Found> Server::Impl::resolvePath(const std::string& dir, std::string_view urlPath) {
  std::string p = detail::cleanURLPath(urlPath);
  auto found = [&](std::string rel) -> std::optional<Found> {
    auto info = regularFile(dir, rel);
    if (!info) return std::nullopt;
    Found f{dir, rel, dir + "/" + rel, info->mod_time_ns};
    return f;
  };
  if (p == "/") return found("index.html");
  std::string rel = p.substr(1);
  if (auto f = found(rel)) return f;
  if (vfs::FSPtr v = view(dir)) {
    auto info = v->Stat("/" + rel);
    if (info && info->is_dir) {
      if (auto f = found(rel + "/index.html")) return f;
    }
  }
  if (!hasExtension(rel)) return found(rel + ".html");
  return std::nullopt;
}

std::optional<Found> Server::Impl::resolveTreePath(std::string_view path, const Tree& tree, bool includes) {
  for (const std::string& dir : tree.Dirs) {
    if (auto f = resolvePath(dir, path)) return f;
  }
  for (const std::string& dir : tree.Fallback) {
    auto f = resolvePath(dir, path);
    if (f && (includes || !f->endsHTML())) return f;
  }
  return std::nullopt;
}

Result<vfs::FileInfo> Server::Impl::stat(const Found& f) {
  vfs::FSPtr v = view(f.dir);
  if (!v) return std::unexpected(vesk::errorx::New("open " + f.name + ": file does not exist"));
  return v->Stat("/" + f.rel);
}

Result<std::string> Server::Impl::read(const Found& f) {
  vfs::FSPtr v = view(f.dir);
  if (!v) return std::unexpected(vesk::errorx::New("open " + f.name + ": file does not exist"));
  return vfs::ReadAll(*v, "/" + f.rel);
}

// ---- logging and errors ----

void Server::Impl::logf(std::string_view line) {
  if (log) log->Line(line);
}

void Server::Impl::onError(const http::Request& r, int status, const Error& err) {
  if (owner->OnError) owner->OnError(r, status, err);
}

void Server::Impl::answerBare(http::ResponseWriter& w, const http::Request& r, int status, const Error& err) {
  onError(r, status, err);
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  writeBody(w, r, status, http::StatusText(status));
}

void Server::Impl::answerError(http::ResponseWriter& w, http::Request& r, const std::string& failed, int status,
                               const Error& err, HostRequest hr) {
  onError(r, status, err);
  std::string page = status == 404 ? "/404.html" : "/500.html";
  auto f = resolveTreePath(page, hr.tree, true);
  // At most one error page per request: an error page that fails writes
  // the bare status.
  if (f && f->name != failed && !hr.inErrorPage) {
    hr.inErrorPage = true;
    serveHTML(w, r, status == 404 ? "/404" : "/500", *f, status, std::move(hr));
    return;
  }
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  writeBody(w, r, status, http::StatusText(status));
}

void Server::Impl::writeBody(http::ResponseWriter& w, const http::Request& r, int status, std::string_view body) {
  if (Error err = bodies->Write(w, r, status, body)) logf(vesk::text::Sprintf("site: write body: %v", err));
}

// ---- asset versions ----

std::string Server::Impl::cacheBusterToken() {
  {
    std::shared_lock lock(mu);
    if (!cacheBuster.empty()) return cacheBuster;
  }
  return owner->ResetCacheBuster();
}

std::string Server::Impl::assetVersion(std::string_view path, const Tree& tree) {
  if (!tree.Software.empty() && path.starts_with("/static/")) return tree.Software;
  // The status read while finding the file gives the version.
  if (auto f = resolveTreePath(path, tree, false)) return std::to_string(f->modNs / 1000000);
  return cacheBusterToken();
}

// ---- languages ----

std::string Server::Impl::detectLang(const http::Request& r, const Tree& tree) {
  auto query = r.URL.Query();
  if (std::string_view q = query.Get("lang"); !q.empty()) return std::string(q);
  for (const http::Cookie& c : r.Cookies()) {
    if (c.Name == "lang") {
      if (!c.Value.empty()) return c.Value;
      break;
    }
  }
  std::string header = r.Header.Get("Accept-Language");
  std::string_view rest = header;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view elem = rest.substr(0, comma);
    elem = elem.substr(0, elem.find(';'));
    while (!elem.empty() && (elem.front() == ' ' || elem.front() == '\t')) elem.remove_prefix(1);
    while (!elem.empty() && (elem.back() == ' ' || elem.back() == '\t')) elem.remove_suffix(1);
    std::string first(elem.substr(0, elem.find('-')));
    for (char& c : first) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (twoLowerLetters(first)) {
      if (first == tree.DefaultLang) return first;
      for (const std::string& o : tree.OtherLangs) {
        if (o == first) return first;
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return tree.DefaultLang;
}

void detail::keepLangChoice(http::ResponseWriter& w, const http::Request& r) {
  auto query = r.URL.Query();
  std::string_view lang = query.Get("lang");
  if (!twoLowerLetters(lang)) return;
  http::Cookie c;
  c.Name = "lang";
  c.Value = std::string(lang);
  c.Path = "/";
  c.MaxAge = 31536000;
  c.SameSiteMode = http::SameSite::Lax;
  http::SetCookie(w, c);
}

std::string Server::Impl::langAddress(const HostRequest& hr, std::string_view lang, const http::Request& r,
                                      std::string_view path) {
  if (!hr.speaks(lang)) return "";
  std::string out;
  if (lang == hr.tree.DefaultLang) {
    out = std::string(path);
  } else if (path == "/") {
    out = "/" + std::string(lang) + "/";
  } else {
    out = "/" + std::string(lang) + std::string(path);
  }
  auto query = r.URL.Query();
  query.erase("lang");
  if (!query.empty()) out += "?" + query.Encode();
  return out;
}

std::string Server::Impl::origin(const http::Request& r, const Tree& tree) {
  if (!tree.Origin.empty()) return tree.Origin;
  return std::string(r.TLS ? "https" : "http") + "://" + r.Host;
}

// ---- serving ----

bool Server::Impl::serveTree(http::ResponseWriter& w, http::Request& r, std::string_view path, HostRequest hr) {
  const Tree& tree = hr.tree;
  w.Header().Set("X-Content-Type-Options", "nosniff");
  detail::keepLangChoice(w, r);
  auto query = r.URL.Query();
  if (std::string_view q = query.Get("lang"); !q.empty() && q != hr.servedLang()) {
    std::string to = langAddress(hr, q, r, path);
    if (!to.empty()) {
      http::Redirect(w, r, to, http::StatusFound);
      return true;
    }
  }
  if (path == "/" && hr.lang.empty()) {
    std::string visitor = detectLang(r, tree);
    if (visitor != tree.DefaultLang) {
      std::string to = langAddress(hr, visitor, r, path);
      if (!to.empty()) {
        http::Redirect(w, r, to, http::StatusFound);
        return true;
      }
    }
  }
  std::string prefix = "/" + tree.DefaultLang;
  std::string rawQuery = r.URL.RawQuery.empty() ? "" : "?" + r.URL.RawQuery;
  if (path == prefix || path == prefix + "/") {
    http::Redirect(w, r, "/" + rawQuery, http::StatusMovedPermanently);
    return true;
  }
  if (path.starts_with(prefix + "/")) {
    http::Redirect(w, r, std::string(path.substr(prefix.size())) + rawQuery, http::StatusMovedPermanently);
    return true;
  }
  if (detail::isUnservedPath(path)) return false;
  if (tree.Draft && tree.Draft->Path == path) {
    serveDraft(w, r, path, std::move(hr));
    return true;
  }
  auto f = resolveTreePath(path, tree, false);
  if (!f) {
    if (!tree.PageFor) return false;
    auto page = tree.PageFor(path);
    if (!page) {
      answerBare(w, r, 500, page.error());
      return true;
    }
    if (page->empty()) return false;
    f = resolveTreePath(*page, tree, false);
    if (!f) return false;
  }
  if (f->endsHTML()) {
    if (tree.TemplateOnly) {
      auto only = tree.TemplateOnly(r.URL.Path);
      if (!only) {
        answerBare(w, r, 500, only.error());
        return true;
      }
      if (*only) return false;
    }
    serveHTML(w, r, path, *f, 200, std::move(hr));
    return true;
  }
  serveFile(w, r, *f, std::move(hr));
  return true;
}

static void setCacheHeaders(http::ResponseWriter& w, const http::Request& r, std::string_view name) {
  if (name.ends_with(".xml") || name.ends_with(".txt")) {
    w.Header().Set("Cache-Control", "public, no-cache");
  } else if (!r.URL.Query().Get("v").empty()) {
    w.Header().Set("Cache-Control", "public, max-age=31536000, immutable");
  } else {
    w.Header().Set("Cache-Control", "no-store");
  }
}

void Server::Impl::serveFile(http::ResponseWriter& w, http::Request& r, const Found& f, HostRequest hr) {
  std::string_view type = TypeByExtension(extensionOf(f.rel));
  if (type.empty() && lastSegment(f.rel) == "apple-app-site-association") type = "application/json";
  if (!type.empty()) w.Header().Set("Content-Type", type);
  if (f.rel.ends_with(".css")) {
    auto css = read(f);
    if (!css) {
      answerError(w, r, f.name, 404, css.error(), std::move(hr));
      return;
    }
    std::map<std::string, std::string, std::less<>> memo;
    std::string out = detail::rewriteCSSRefs(*css, [&](std::string_view p) {
      auto it = memo.find(p);
      if (it == memo.end()) it = memo.emplace(std::string(p), assetVersion(p, hr.tree)).first;
      return it->second;
    });
    setCacheHeaders(w, r, f.rel);
    writeBody(w, r, 200, out);
    return;
  }
  vfs::FSPtr v = view(f.dir);
  auto file = v ? v->Open("/" + f.rel) : Result<vfs::FilePtr>(std::unexpected(vesk::errorx::New("no folder")));
  if (!file) {
    answerError(w, r, f.name, 404, file.error(), std::move(hr));
    return;
  }
  auto info = (*file)->Stat();
  if (!info) {
    (void)(*file)->Close();
    answerError(w, r, f.name, 404, info.error(), std::move(hr));
    return;
  }
  setCacheHeaders(w, r, f.rel);
  FileBody body(*file);
  if (Error err = bodies->Stream(w, r, 200, body, info->size)) {
    logf(vesk::text::Sprintf("site: stream body: %v", err));
  }
  (void)(*file)->Close();
}

// ---- Server ----

Server::Server(vfs::FSPtr fs, std::shared_ptr<httpbody::Writer> bodies, std::shared_ptr<logger::Logger> log)
    : impl_(std::make_unique<Impl>()) {
  impl_->fs = std::move(fs);
  impl_->bodies = bodies ? std::move(bodies) : std::make_shared<httpbody::Writer>();
  impl_->log = std::move(log);
  impl_->owner = this;
}

Server::~Server() = default;

bool Server::ServeSite(http::ResponseWriter& w, http::Request& r, Tree tree) {
  if (r.Method != "GET" && r.Method != "HEAD") return false;
  auto [lang, rest] = SplitLang(r.URL.Path, tree.OtherLangs);
  std::string path = detail::cleanPath(rest);
  std::string nonce = detail::newNonce();
  if (nonce.empty()) {
    impl_->answerBare(w, r, 500, vesk::errorx::New("mint a content-policy nonce: random source failed"));
    return true;
  }
  HostRequest hr;
  hr.lang = lang;
  hr.nonce = nonce;
  hr.tree = std::move(tree);
  if (impl_->serveTree(w, r, path, hr)) return true;
  return impl_->serveGenerated(w, r, hr.tree);
}

void Server::NotFound(http::ResponseWriter& w, http::Request& r, Tree tree) {
  impl_->onError(r, 404, vesk::errorx::New("no page at " + r.URL.Path));
  auto f = impl_->resolveTreePath("/404.html", tree, true);
  if (!f) {
    w.Header().Set("Content-Type", "text/plain; charset=utf-8");
    impl_->writeBody(w, r, 404, http::StatusText(404));
    return;
  }
  auto [lang, rest] = SplitLang(r.URL.Path, tree.OtherLangs);
  std::string nonce = detail::newNonce();
  if (nonce.empty()) {
    impl_->answerBare(w, r, 500, vesk::errorx::New("mint a content-policy nonce: random source failed"));
    return;
  }
  HostRequest hr;
  hr.lang = lang;
  hr.nonce = nonce;
  hr.inErrorPage = true;
  hr.tree = std::move(tree);
  impl_->serveHTML(w, r, detail::cleanPath(rest), *f, 404, std::move(hr));
}

bool Server::HasNotFoundPage(const Tree& tree) { return impl_->resolveTreePath("/404.html", tree, true).has_value(); }

bool Server::HasPage(const std::vector<std::string>& dirs, std::string_view path) {
  for (const std::string& dir : dirs) {
    for (const std::string& name : PageFiles(path)) {
      if (impl_->isFile(dir, name)) return true;
    }
  }
  return false;
}

std::string Server::PagePath(const std::vector<std::string>& dirs, std::string_view path) {
  std::string clean = detail::cleanPath(path);
  for (const std::string& dir : dirs) {
    auto f = impl_->resolvePath(dir, clean);
    if (!f) continue;
    std::string_view rel = f->rel;
    size_t slash = rel.rfind('/');
    std::string folder = slash == std::string_view::npos ? "" : "/" + std::string(rel.substr(0, slash));
    std::string_view name = lastSegment(rel);
    if (!name.ends_with(".html")) return clean;
    if (name == "index.html") return folder + "/";
    return folder + "/" + std::string(name.substr(0, name.size() - 5));
  }
  return clean;
}

std::string Server::ResetCacheBuster() {
  unsigned char b[8];
  std::string token;
  if (RAND_bytes(b, sizeof b) == 1) {
    token = base64URL(b, sizeof b);
  } else {
    impl_->logf("site: cache buster: random source failed");
    token = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count());
  }
  std::unique_lock lock(impl_->mu);
  impl_->cacheBuster = token;
  return token;
}

}  // namespace pkg::site
