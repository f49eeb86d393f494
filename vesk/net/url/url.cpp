#include "vesk/net/url/url.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "vesk/text/gofmt.h"

namespace vesk::net::url {

using detail::Encoding;

std::string URLError::Text() const {
  std::string s = Op;
  s += ' ';
  text::AppendQuote(s, URL);
  s += ": ";
  s += Err.Text();
  return s;
}

Error NewURLError(std::string op, std::string url, Error cause) {
  return Error(std::make_shared<URLError>(std::move(op), std::move(url), std::move(cause)));
}

Userinfo User(std::string username) {
  Userinfo u;
  u.username_ = std::move(username);
  return u;
}

Userinfo UserPassword(std::string username, std::string password) {
  Userinfo u;
  u.username_ = std::move(username);
  u.password_ = std::move(password);
  u.password_set_ = true;
  return u;
}

std::optional<std::string_view> Userinfo::Password() const {
  if (!password_set_) return std::nullopt;
  return std::string_view(password_);
}

std::string Userinfo::String() const {
  std::string s = detail::Escape(username_, Encoding::UserPassword);
  if (password_set_) {
    s += ':';
    detail::AppendEscaped(s, password_, Encoding::UserPassword);
  }
  return s;
}

namespace {

[[gnu::cold]] Error Fail(std::string text) { return errorx::New(std::move(text), errorx::Kind::Invalid); }

// Any byte below 0x20 or equal to 0x7f. Eight bytes at a time: the tests
// "some byte < n" and "some byte == 0" on a word are exact for n <= 128.
bool ContainsCTLByte(std::string_view s) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const uint64_t below = (w - kOnes * 0x20) & ~w & kHighs;
    const uint64_t del = w ^ (kOnes * 0x7f);
    if ((below | ((del - kOnes) & ~del & kHighs)) != 0) return true;
  }
  for (; i < s.size(); i++) {
    const unsigned char c = s[i];
    if (c < ' ' || c == 0x7f) return true;
  }
  return false;
}

bool IsLetter(unsigned char c) { return ('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z'); }

struct SchemeSplit {
  std::string_view scheme, rest;
};

// A leading "scheme:" ([a-zA-Z][a-zA-Z0-9+.-]*), or none with the whole text.
Result<SchemeSplit> GetScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); i++) {
    const unsigned char c = raw[i];
    if (IsLetter(c)) continue;
    if (('0' <= c && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return SchemeSplit{{}, raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::unexpected(Fail("missing protocol scheme"));
      return SchemeSplit{raw.substr(0, i), raw.substr(i + 1)};
    }
    return SchemeSplit{{}, raw};
  }
  return SchemeSplit{{}, raw};
}

// "" or ":" followed by digits only.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (unsigned char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// RFC 3986 userinfo bytes; escapes are checked when decoded.
bool ValidUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (IsLetter(c) || ('0' <= c && c <= '9')) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// Whether s is a valid encoded path or fragment: nothing that the default
// encoding would escape, apart from sub-delims, ":@[]" and escapes.
bool ValidEncoded(std::string_view s, Encoding mode) {
  for (unsigned char c : s) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        break;
      default:
        if (detail::ShouldEscape(c, mode)) return false;
    }
  }
  return true;
}

// Whether s is already in its default encoding: no escapes and no byte
// that would be escaped. Then the decoded text is s itself.
bool PlainEncoded(std::string_view s, Encoding mode) {
  for (unsigned char c : s) {
    if (c == '%' || detail::ShouldEscape(c, mode)) return false;
  }
  return true;
}

[[gnu::cold]] Error InvalidPort(std::string_view colon_port) {
  return Fail("invalid port " + text::Quote(colon_port) + " after host");
}

// host[:port] of an authority, with IPv6 literals and zones (RFC 6874),
// decoded into out.
Error ParseHost(std::string_view host, std::string& out) {
  if (host.starts_with('[')) {
    const size_t i = host.rfind(']');
    if (i == std::string_view::npos) return Fail("missing ']' in host");
    const std::string_view colon_port = host.substr(i + 1);
    if (!ValidOptionalPort(colon_port)) return InvalidPort(colon_port);
    // "%25" starts the zone, which may escape more than the host may.
    const size_t zone = host.substr(0, i).find("%25");
    if (zone != std::string_view::npos) {
      std::string part;
      if (Error err = detail::UnescapeTo(out, host.substr(0, zone), Encoding::Host)) return err;
      if (Error err = detail::UnescapeTo(part, host.substr(zone, i - zone), Encoding::Zone)) return err;
      out += part;
      if (Error err = detail::UnescapeTo(part, host.substr(i), Encoding::Host)) return err;
      out += part;
      return Error();
    }
  } else if (const size_t i = host.rfind(':'); i != std::string_view::npos) {
    const std::string_view colon_port = host.substr(i);
    if (!ValidOptionalPort(colon_port)) return InvalidPort(colon_port);
  }
  return detail::UnescapeTo(out, host, Encoding::Host);
}

// [userinfo@]host; the user info ends at the last "@".
Error ParseAuthority(std::string_view authority, URL& u) {
  const size_t at = authority.rfind('@');
  if (Error err = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1), u.Host)) {
    return err;
  }
  if (at == std::string_view::npos) return Error();
  const std::string_view info = authority.substr(0, at);
  if (!ValidUserinfo(info)) return Fail("net/url: invalid userinfo");
  const size_t colon = info.find(':');
  std::string name, password;
  if (Error err = detail::UnescapeTo(name, info.substr(0, colon), Encoding::UserPassword)) return err;
  if (colon == std::string_view::npos) {
    u.User = User(std::move(name));
    return Error();
  }
  if (Error err = detail::UnescapeTo(password, info.substr(colon + 1), Encoding::UserPassword)) return err;
  u.User = UserPassword(std::move(name), std::move(password));
  return Error();
}

// Parses raw without a fragment into u, which starts empty.
Error ParseInto(std::string_view raw, bool via_request, URL& u) {
  if (ContainsCTLByte(raw)) return Fail("net/url: invalid control character in URL");
  if (raw.empty() && via_request) return Fail("empty url");
  if (raw == "*") {
    u.Path = "*";
    return Error();
  }

  // A scheme holds no escapes.
  auto scheme = GetScheme(raw);
  if (!scheme) return std::move(scheme).error();
  const SchemeSplit split = *scheme;
  u.Scheme.assign(split.scheme);
  for (char& c : u.Scheme) {
    if ('A' <= c && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view rest = split.rest;

  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    if (q == rest.size() - 1) {
      u.ForceQuery = true;
    } else {
      u.RawQuery.assign(rest.substr(q + 1));
    }
    rest = rest.substr(0, q);
  }

  if (!rest.starts_with('/')) {
    if (!u.Scheme.empty()) {
      // A rootless path after a scheme is opaque (RFC 3986).
      u.Opaque.assign(rest);
      return Error();
    }
    if (via_request) return Fail("invalid URI for request");
    // A colon in the first segment of a relative path would read as a
    // scheme ("cache_object:foo/bar").
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return Fail("first path segment in URL cannot contain colon");
    }
  }

  if ((!u.Scheme.empty() || (!via_request && !rest.starts_with("///"))) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (Error err = ParseAuthority(authority, u)) return err;
  } else if (!u.Scheme.empty() && rest.starts_with('/')) {
    // "http:/p" has no authority at all, unlike "http:///p".
    u.OmitHost = true;
  }

  return u.SetPath(rest);
}

// Go's splitHostPort of URL.Host: a port only when it is numeric.
std::pair<std::string_view, std::string_view> SplitHostPort(std::string_view host_port) {
  std::string_view host = host_port, port;
  const size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && ValidOptionalPort(host.substr(colon))) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return {host, port};
}

// Applies ref's path to base's and removes dot segments (RFC 3986 5.2).
std::string ResolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full.assign(base);
  } else if (ref[0] != '/') {
    const size_t i = base.rfind('/');
    full.assign(base.substr(0, i == std::string_view::npos ? 0 : i + 1));
    full += ref;
  } else {
    full.assign(ref);
  }
  if (full.empty()) return full;

  // dst always starts with the "/" written here.
  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    const size_t slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      const size_t index = std::string_view(dst).substr(1).rfind('/');
      if (index == std::string_view::npos) {
        dst.resize(1);
        first = true;
      } else {
        dst.resize(index + 1);
      }
    } else {
      if (!first) dst += '/';
      dst += elem;
      first = false;
    }
  }
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

}  // namespace

Error URL::SetPath(std::string_view p) {
  if (PlainEncoded(p, Encoding::Path)) {
    Path.assign(p);
    RawPath.clear();
    return Error();
  }
  auto path = detail::Unescape(p, Encoding::Path);
  if (!path) return std::move(path).error();
  Path = std::move(*path);
  if (detail::Escape(Path, Encoding::Path) == p) {
    RawPath.clear();
  } else {
    RawPath.assign(p);
  }
  return Error();
}

Error URL::SetFragment(std::string_view f) {
  if (PlainEncoded(f, Encoding::Fragment)) {
    Fragment.assign(f);
    RawFragment.clear();
    return Error();
  }
  auto frag = detail::Unescape(f, Encoding::Fragment);
  if (!frag) return std::move(frag).error();
  Fragment = std::move(*frag);
  if (detail::Escape(Fragment, Encoding::Fragment) == f) {
    RawFragment.clear();
  } else {
    RawFragment.assign(f);
  }
  return Error();
}

std::string URL::EscapedPath() const {
  if (!RawPath.empty() && ValidEncoded(RawPath, Encoding::Path)) {
    auto p = detail::Unescape(RawPath, Encoding::Path);
    if (p && *p == Path) return RawPath;
  }
  if (Path == "*") return Path;  // the request target "*" stays as it is
  return detail::Escape(Path, Encoding::Path);
}

std::string URL::EscapedFragment() const {
  if (!RawFragment.empty() && ValidEncoded(RawFragment, Encoding::Fragment)) {
    auto f = detail::Unescape(RawFragment, Encoding::Fragment);
    if (f && *f == Fragment) return RawFragment;
  }
  return detail::Escape(Fragment, Encoding::Fragment);
}

std::string URL::String() const {
  std::string buf;
  buf.reserve(Scheme.size() + Host.size() + Path.size() + RawQuery.size() + Fragment.size() + 16);
  if (!Scheme.empty()) {
    buf += Scheme;
    buf += ':';
  }
  if (!Opaque.empty()) {
    buf += Opaque;
  } else {
    bool authority = false;
    if (!Scheme.empty() || !Host.empty() || User) {
      if (!(OmitHost && Host.empty() && !User)) {
        if (!Host.empty() || !Path.empty() || User) {
          buf += "//";
          authority = true;
        }
        if (User) {
          buf += User->String();
          buf += '@';
        }
        detail::AppendEscaped(buf, Host, Encoding::Host);
      }
    }
    const std::string path = EscapedPath();
    if (!path.empty() && path[0] != '/' && !Host.empty()) buf += '/';
    if (buf.empty()) {
      // A first segment with ":" would read as a scheme: "./" keeps it a path.
      const std::string_view path_view = path;
      if (path_view.substr(0, path_view.find('/')).find(':') != std::string_view::npos) buf += "./";
    }
    if (!authority && path.starts_with("//") && (!Scheme.empty() || !path.starts_with("///"))) {
      // With no authority written, a path starting "//" would read back as
      // one (the path "//evil/x" as host "evil"), so the second slash is
      // escaped. Without a scheme, "///" already reads back as a path.
      buf += "/%2F";
      buf.append(path, 2);
    } else {
      buf += path;
    }
  }
  if (ForceQuery || !RawQuery.empty()) {
    buf += '?';
    buf += RawQuery;
  }
  if (!Fragment.empty()) {
    buf += '#';
    buf += EscapedFragment();
  }
  return buf;
}

std::string URL::Redacted() const {
  if (!User || !User->Password()) return String();
  URL copy = *this;
  copy.User = UserPassword(User->Username(), "xxxxx");
  return copy.String();
}

std::string_view URL::Hostname() const { return SplitHostPort(Host).first; }

std::string_view URL::Port() const { return SplitHostPort(Host).second; }

std::string URL::RequestURI() const {
  std::string result;
  if (Opaque.empty()) {
    result = EscapedPath();
    if (result.empty()) result = "/";
  } else if (Opaque.starts_with("//")) {
    result = Scheme + ":" + Opaque;
  } else {
    result = Opaque;
  }
  if (ForceQuery || !RawQuery.empty()) {
    result += '?';
    result += RawQuery;
  }
  return result;
}

Values URL::Query() const {
  Values v;
  (void)ParseQueryInto(RawQuery, v);
  return v;
}

URL URL::ResolveReference(const URL& ref) const {
  URL u = ref;
  if (ref.Scheme.empty()) u.Scheme = Scheme;
  if (!ref.Scheme.empty() || !ref.Host.empty() || ref.User) {
    // An absolute URL or a network-path reference: only its own dot
    // segments go. A resolved path is validly escaped, so SetPath can't fail.
    (void)u.SetPath(ResolvePath(ref.EscapedPath(), ""));
    return u;
  }
  if (!ref.Opaque.empty()) {
    u.User.reset();
    u.Host.clear();
    u.Path.clear();
    return u;
  }
  if (ref.Path.empty() && !ref.ForceQuery && ref.RawQuery.empty()) {
    u.RawQuery = RawQuery;
    if (ref.Fragment.empty()) {
      u.Fragment = Fragment;
      u.RawFragment = RawFragment;
    }
  }
  u.Host = Host;
  u.User = User;
  (void)u.SetPath(ResolvePath(EscapedPath(), ref.EscapedPath()));
  return u;
}

Result<URL> URL::Parse(std::string_view ref) const {
  URL r = VOK_TRY(url::Parse(ref));
  return ResolveReference(r);
}

// Both parsers fill the URL in place and return one object, so the result
// is built where the caller receives it.
Result<URL> Parse(std::string_view raw) {
  Result<URL> r(std::in_place);
  const size_t hash = raw.find('#');
  const std::string_view no_frag = raw.substr(0, hash);
  if (Error err = ParseInto(no_frag, false, *r)) {
    r = std::unexpected(NewURLError("parse", std::string(no_frag), std::move(err)));
  } else if (hash != std::string_view::npos && hash + 1 < raw.size()) {
    if (Error err = r->SetFragment(raw.substr(hash + 1))) {
      r = std::unexpected(NewURLError("parse", std::string(raw), std::move(err)));
    }
  }
  return r;
}

Result<URL> ParseRequestURI(std::string_view raw) {
  Result<URL> r(std::in_place);
  if (Error err = ParseInto(raw, true, *r)) r = std::unexpected(NewURLError("parse", std::string(raw), std::move(err)));
  return r;
}

}  // namespace vesk::net::url
