// The website engine: one Server serves the public website of every
// business of the process. A request's Tree says everything particular to
// one business and one request (its folders, languages, hooks, app); the
// Server maps the path to a file, handles language prefixes and the
// visitor's language choice, serves files with cache headers and asset
// versions, renders pages through the template language, finishes them
// with the platform's markup, headers and content-security policy, and
// answers errors with the site's own 404 and 500 pages.
//
// Site files are read only through a sealed rooted view of each folder: a
// link that leaves the folder finds nothing.
//
// Thread-safety: a Server may serve any number of requests at once. The
// Tree's hooks are called from many request threads and must be safe for
// that; a Tree is a cheap value passed by value.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/httpbody/httpbody.h"
#include "pkg/logger/logger.h"
#include "vesk/errorx/error.h"
#include "vesk/net/http/request.h"
#include "vesk/net/http/response.h"
#include "vesk/prose/template.h"
#include "vesk/vfs/fs.h"

namespace pkg::site {

namespace http = vesk::net::http;
using vesk::Result;
using vesk::errorx::Error;

// An error with an HTTP status that a page's data function gives; the page
// is then answered with that status instead of 500.
class PageError final : public vesk::errorx::ErrorNode {
 public:
  PageError(int status, std::string message) : Status(status), Message(std::move(message)) {}
  int Status;
  std::string Message;
  std::string Text() const override { return Message; }
  std::string_view TypeName() const override { return "*site.PageError"; }
};
Error NewPageError(int status, std::string message);

struct PagePolicy {
  bool Private = false;  // shows something of the visitor: no shared caching
  bool Hidden = false;   // search engines must not index it
};
using PagePolicyFunc = std::function<PagePolicy(std::string_view path)>;

// The data of a page (path, language) for the template renderer.
using PageValues = std::function<Result<vesk::prose::Map>(std::string_view path, std::string_view lang)>;

// An unsaved page shown in place of the file at Path.
struct Draft {
  std::string Path;
  std::string Source;
  // language -> key -> text; an empty text removes the key.
  std::map<std::string, std::map<std::string, std::string>> Words;
};

struct AppTab {
  std::string ID;
  std::string Title;
};

struct SiteApp {
  std::string Realm;
  std::string Name;
  std::string Script;
  std::string Accent;
  std::string AccentContrast;
  std::map<std::string, std::vector<AppTab>> Tabs;  // by language, menu order
};

struct SiteBrand {
  std::string Accent;
  std::string AccentContrast;
};

// One business's website for one request.
struct Tree {
  std::string Tenant;
  std::string Module;
  std::vector<std::string> Dirs;
  std::vector<std::string> Fallback;
  std::string Origin;
  std::string DefaultLang = "en";
  std::vector<std::string> OtherLangs;
  PageValues Values;
  std::function<Result<std::string>(std::string_view path)> PageFor;
  std::function<Result<bool>(std::string_view path)> TemplateOnly;
  std::function<Result<std::vector<std::string>>(std::string_view lang)> ExtraPaths;
  std::string Software;
  PagePolicyFunc Policy;
  std::shared_ptr<const vesk::prose::Localizer> Localizer;
  std::function<Result<std::string>(std::string_view lang)> HeadHTML;
  std::string PoweredBy;
  std::string PoweredByURL;
  std::string PageToken;
  std::shared_ptr<const SiteApp> App;
  SiteBrand Brand;
  std::string Env;
  std::shared_ptr<const site::Draft> Draft;
  std::string CarryQuery;
  std::string AdminOrigin;
  std::vector<std::string> Framers;
  std::string Tokens;
  std::vector<std::string> ScriptHosts;
};

namespace detail {
struct HostRequest;
struct Found;
class Views;
class Reports;
}  // namespace detail

class Server {
 public:
  // fs: where the tree's folders live (the host's file system when null).
  // bodies: the shared body writer (one of its own when null). log: the
  // server log (nothing is logged when null).
  explicit Server(vesk::vfs::FSPtr fs = nullptr, std::shared_ptr<httpbody::Writer> bodies = nullptr,
                  std::shared_ptr<logger::Logger> log = nullptr);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Called before every error answer of this package.
  std::function<void(const http::Request& r, int status, const Error& err)> OnError;

  // True when the package answered (a page, a file, a redirect or an
  // error); false leaves the answer to the caller.
  bool ServeSite(http::ResponseWriter& w, http::Request& r, Tree tree);
  // Answers 404, with the site's 404 page when it has one.
  void NotFound(http::ResponseWriter& w, http::Request& r, Tree tree);
  bool HasNotFoundPage(const Tree& tree);
  // The business's app drawn inside the site's home page; false declines.
  bool ServeApp(http::ResponseWriter& w, http::Request& r, Tree tree);

  std::string PagePath(const std::vector<std::string>& dirs, std::string_view path);
  bool HasPage(const std::vector<std::string>& dirs, std::string_view path);
  std::string ResetCacheBuster();

  // Internal steps, shared by the package's files.
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The relative file names that can hold the page of a path.
std::vector<std::string> PageFiles(std::string_view path);
// The language prefix of a path among langs, and the rest ("/es/about" →
// "es", "/about"); "" and the cleaned path when it has none.
std::pair<std::string, std::string> SplitLang(std::string_view path, const std::vector<std::string>& langs);
// The script tag that brings the site's interactive parts to life.
std::string PartsScript(std::string_view accent, std::string_view accentContrast, std::string_view nonce);
// The text has a head end and a place for the app.
bool HasAppPlace(std::string_view html);

}  // namespace pkg::site
