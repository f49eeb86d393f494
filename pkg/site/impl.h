// The Server's state and its steps, shared by the package's files.
#pragma once

#include <optional>
#include <set>
#include <shared_mutex>

#include "pkg/site/internal.h"
#include "vesk/vfs/fs.h"

namespace pkg::site {

struct Server::Impl {
  vesk::vfs::FSPtr fs;
  std::shared_ptr<httpbody::Writer> bodies;
  std::shared_ptr<logger::Logger> log;
  Server* owner = nullptr;

  std::shared_mutex mu;
  std::string cacheBuster;

  // Sealed views of the folders, made on first use; dropped wholesale when
  // the bound is reached.
  std::mutex viewsMu;
  std::map<std::string, vesk::vfs::FSPtr, std::less<>> views;

  // Once-only reports of missing values and includes, bounded.
  std::mutex reportsMu;
  std::set<std::string, std::less<>> reports;
  bool reportsFull = false;

  vesk::vfs::FSPtr view(const std::string& dir);
  std::optional<detail::Found> resolvePath(const std::string& dir, std::string_view urlPath);
  std::optional<detail::Found> resolveTreePath(std::string_view path, const Tree& tree, bool includes);
  Result<vesk::vfs::FileInfo> stat(const detail::Found& f);
  Result<std::string> read(const detail::Found& f);
  bool isFile(const std::string& dir, std::string_view rel) { return regularFile(dir, rel).has_value(); }
  // The status of a regular file, or nullopt.
  std::optional<vesk::vfs::FileInfo> regularFile(const std::string& dir, std::string_view rel);

  void logf(std::string_view line);
  void onError(const http::Request& r, int status, const Error& err);
  void answerBare(http::ResponseWriter& w, const http::Request& r, int status, const Error& err);
  void answerError(http::ResponseWriter& w, http::Request& r, const std::string& failed, int status, const Error& err,
                   detail::HostRequest hr);
  void writeBody(http::ResponseWriter& w, const http::Request& r, int status, std::string_view body);

  bool serveTree(http::ResponseWriter& w, http::Request& r, std::string_view path, detail::HostRequest hr);
  void serveFile(http::ResponseWriter& w, http::Request& r, const detail::Found& f, detail::HostRequest hr);
  bool serveGenerated(http::ResponseWriter& w, http::Request& r, const Tree& tree);
  void serveRobots(http::ResponseWriter& w, http::Request& r, const Tree& tree);
  void serveSitemap(http::ResponseWriter& w, http::Request& r, const Tree& tree);

  std::string assetVersion(std::string_view path, const Tree& tree);
  std::string cacheBusterToken();

  void serveHTML(http::ResponseWriter& w, http::Request& r, std::string_view pagePath, const detail::Found& f,
                 int status, detail::HostRequest hr);
  void serveDraft(http::ResponseWriter& w, http::Request& r, std::string_view pagePath, detail::HostRequest hr);
  std::optional<std::string> renderSource(http::ResponseWriter& w, http::Request& r, std::string_view pagePath,
                                          std::string_view source, const std::string& fileName,
                                          const detail::HostRequest& hr);
  Result<std::string> renderTemplate(std::string_view pagePath, std::string_view lang, std::string_view source,
                                     std::string_view nonce, const Tree& tree);
  Result<std::map<std::string, std::string>> treeWords(std::string_view lang, const Tree& tree);
  void report(const Tree& tree, std::string_view kind, std::string_view name, std::string_view line);

  bool isSitePage(std::string_view path, const Tree& tree);
  void finishHTML(http::ResponseWriter& w, http::Request& r, std::string_view pagePath, int status, std::string html,
                  const detail::HostRequest& hr);
  std::string origin(const http::Request& r, const Tree& tree);
  std::string langAddress(const detail::HostRequest& hr, std::string_view lang, const http::Request& r,
                          std::string_view path);
  std::string detectLang(const http::Request& r, const Tree& tree);
};

// Content type by file extension (".css" → "text/css; charset=utf-8").
std::string_view TypeByExtension(std::string_view ext);

}  // namespace pkg::site
