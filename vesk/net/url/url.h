// The project's one URL type and parser, with Go's net/url behaviour: Parse
// for references ("http://u@h:8080/p?q#f", "../x"), ParseRequestURI for
// HTTP request targets, String, ResolveReference and the accessors of the
// host, port, path and query. Parse errors are URLError values reading as
// Go's ("parse "http://a b.com/": invalid character " " in host name").
//
// A URL is a plain value: copy it freely; not synchronized.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/net/url/escape.h"
#include "vesk/net/url/values.h"

namespace vesk::net::url {

// An operation on a URL that failed: "Op "URL": cause" (Go's url.Error).
// The HTTP client uses it too ("Get "https://x/": ..."), so its kind is the
// cause's (a deadline stays a deadline).
class URLError final : public errorx::ErrorNode {
 public:
  URLError(std::string op, std::string url, Error cause)
      : Op(std::move(op)), URL(std::move(url)), Err(std::move(cause)) {}

  std::string Op;   // "parse", "Get", ...
  std::string URL;  // the URL as given (redacted by callers that log it)
  Error Err;

  std::string Text() const override;
  Error Unwrap() const override { return Err; }
  errorx::Kind kind() const override { return Err.kind(); }
  std::string_view TypeName() const override { return "*url.Error"; }
};

Error NewURLError(std::string op, std::string url, Error cause);

// A user name and an optional password of a URL's authority.
class Userinfo {
 public:
  Userinfo() = default;

  const std::string& Username() const { return username_; }
  // The password, when one was given (even an empty one).
  std::optional<std::string_view> Password() const;
  // "user" or "user:password", escaped for an authority.
  std::string String() const;

  bool operator==(const Userinfo&) const = default;

 private:
  friend Userinfo User(std::string username);
  friend Userinfo UserPassword(std::string username, std::string password);

  std::string username_;
  std::string password_;
  bool password_set_ = false;
};

Userinfo User(std::string username);
Userinfo UserPassword(std::string username, std::string password);

// A parsed URL: [scheme:][//[userinfo@]host][/]path[?query][#fragment], or
// scheme:opaque[?query][#fragment]. Path and Fragment hold decoded text;
// RawPath and RawFragment keep the original encoding only when it differs
// from the default one and is valid.
struct URL {
  std::string Scheme;
  std::string Opaque;             // encoded opaque data
  std::optional<Userinfo> User;   // user name and password, if any
  std::string Host;               // host or host:port
  std::string Path;               // decoded path
  std::string RawPath;            // encoded path hint (see EscapedPath)
  bool OmitHost = false;          // no "//" for an empty host ("http:/p")
  bool ForceQuery = false;        // "?" even when RawQuery is empty
  std::string RawQuery;           // encoded query, without "?"
  std::string Fragment;           // decoded fragment, without "#"
  std::string RawFragment;        // encoded fragment hint (see EscapedFragment)

  // The URL's text, escaped as needed. A path starting "//" with no
  // authority before it is written "/%2F...", so it never reads back as a
  // host.
  std::string String() const;
  // String with any password replaced by "xxxxx".
  std::string Redacted() const;

  // RawPath when it is a valid encoding of Path, else Path escaped.
  std::string EscapedPath() const;
  // RawFragment when it is a valid encoding of Fragment, else Fragment escaped.
  std::string EscapedFragment() const;

  // Host without the port and without IPv6 brackets.
  std::string_view Hostname() const;
  // The numeric port of Host, or "".
  std::string_view Port() const;

  // The encoded path?query (or opaque?query) sent in an HTTP request line.
  std::string RequestURI() const;
  // Whether the URL has a scheme.
  bool IsAbs() const { return !Scheme.empty(); }
  // RawQuery parsed; bad pairs are skipped.
  Values Query() const;

  // ref resolved against this URL as base (RFC 3986 section 5.2), dot
  // segments removed.
  URL ResolveReference(const URL& ref) const;
  // Parses ref and resolves it against this URL.
  Result<URL> Parse(std::string_view ref) const;

  // Sets Path from its encoded form p (RawPath set only when needed).
  Error SetPath(std::string_view p);
  // Sets Fragment from its encoded form f (RawFragment set only when needed).
  Error SetFragment(std::string_view f);

  bool operator==(const URL&) const = default;
};

// Parses a URL or a relative reference. The fragment after "#" is kept.
Result<URL> Parse(std::string_view raw);

// Parses an HTTP request target: an absolute URL or an absolute path ("*"
// too). "#" is not special: it belongs to the path or query.
Result<URL> ParseRequestURI(std::string_view raw);

}  // namespace vesk::net::url
