#include "vesk/net/http/cookie.h"

#include <charconv>

#include "vesk/net/ip/addr.h"
#include "vesk/timex/layout.h"

namespace vesk::net::http {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool validCookieValueByte(unsigned char b) { return 0x20 <= b && b < 0x7f && b != '"' && b != ';' && b != '\\'; }
bool validCookiePathByte(unsigned char b) { return 0x20 <= b && b < 0x7f && b != ';'; }

// Go's parseCookieValue: optional surrounding quotes, then only valid bytes.
bool parseCookieValue(std::string_view raw, bool allowQuote, std::string& out) {
  if (allowQuote && raw.size() > 1 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
  for (char c : raw) {
    if (!validCookieValueByte(static_cast<unsigned char>(c))) return false;
  }
  out.assign(raw);
  return true;
}

// Lower case of ASCII text; false when it holds another byte.
bool asciiLower(std::string_view s, std::string& out) {
  out.clear();
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return true;
}

bool isCookieDomainName(std::string_view s) {
  if (s.empty() || s.size() > 255) return false;
  if (s[0] == '.') s.remove_prefix(1);
  char last = '.';
  bool ok = false;
  int partlen = 0;
  for (char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      ok = true;
      ++partlen;
    } else if (c >= '0' && c <= '9') {
      ++partlen;
    } else if (c == '-') {
      if (last == '.') return false;
      ++partlen;
    } else if (c == '.') {
      if (last == '.' || last == '-') return false;
      if (partlen > 63 || partlen == 0) return false;
      partlen = 0;
    } else {
      return false;
    }
    last = c;
  }
  if (last == '-' || partlen > 63) return false;
  return ok;
}

// A name, or an IP address without ':' (so IPv4 only).
bool validCookieDomain(std::string_view v) {
  return isCookieDomainName(v) || (v.find(':') == std::string_view::npos && ip::ParseAddr(v).has_value());
}

template <class Valid>
std::string sanitize(std::string_view v, Valid ok) {
  std::string out;
  out.reserve(v.size());
  for (char c : v) {
    if (ok(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

}  // namespace

bool IsCookieNameValid(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsTokenByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string Cookie::String() const {
  if (!IsCookieNameValid(Name)) return "";
  std::string b = Name;
  b += '=';
  std::string v = sanitize(Value, validCookieValueByte);
  if (v.find_first_of(" ,") != std::string::npos) v = "\"" + v + "\"";
  b += v;
  if (!Path.empty()) {
    b += "; Path=";
    b += sanitize(Path, validCookiePathByte);
  }
  if (!Domain.empty() && validCookieDomain(Domain)) {
    b += "; Domain=";
    b += Domain[0] == '.' ? std::string_view(Domain).substr(1) : std::string_view(Domain);
  }
  if (!Expires.IsZero() && Expires.UTC().Year() >= 1601) {
    b += "; Expires=";
    Expires.UTC().AppendFormat(b, "Mon, 02 Jan 2006 15:04:05 GMT");
  }
  if (MaxAge > 0) {
    b += "; Max-Age=";
    b += std::to_string(MaxAge);
  } else if (MaxAge < 0) {
    b += "; Max-Age=0";
  }
  if (HttpOnly) b += "; HttpOnly";
  if (Secure) b += "; Secure";
  switch (SameSiteMode) {
    case SameSite::None: b += "; SameSite=None"; break;
    case SameSite::Lax: b += "; SameSite=Lax"; break;
    case SameSite::Strict: b += "; SameSite=Strict"; break;
    default: break;
  }
  return b;
}

std::vector<Cookie> ReadCookies(const Header& h, std::string_view filter) {
  std::vector<Cookie> out;
  for (const auto& [key, value] : h.Fields()) {
    if (key != "Cookie") continue;
    std::string_view line = trim(value);
    while (!line.empty()) {
      size_t semi = line.find(';');
      std::string_view part = trim(line.substr(0, semi));
      line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
      if (part.empty()) continue;
      size_t eq = part.find('=');
      std::string_view name = trim(part.substr(0, eq));
      std::string_view val = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
      if (!IsCookieNameValid(name)) continue;
      if (!filter.empty() && filter != name) continue;
      Cookie c;
      if (!parseCookieValue(val, true, c.Value)) continue;
      c.Name = name;
      out.push_back(std::move(c));
    }
  }
  return out;
}

std::vector<Cookie> ReadSetCookies(const Header& h) {
  std::vector<Cookie> out;
  for (const auto& [key, line] : h.Fields()) {
    if (key != "Set-Cookie") continue;
    std::vector<std::string_view> parts;
    std::string_view rest = trim(line);
    for (;;) {
      size_t semi = rest.find(';');
      parts.push_back(rest.substr(0, semi));
      if (semi == std::string_view::npos) break;
      rest = rest.substr(semi + 1);
    }
    if (parts.size() == 1 && parts[0].empty()) continue;
    std::string_view first = trim(parts[0]);
    size_t eq = first.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = trim(first.substr(0, eq));
    if (!IsCookieNameValid(name)) continue;
    Cookie c;
    if (!parseCookieValue(first.substr(eq + 1), true, c.Value)) continue;
    c.Name = name;
    c.Raw = line;
    std::string lower, val;
    for (size_t i = 1; i < parts.size(); ++i) {
      std::string_view p = trim(parts[i]);
      if (p.empty()) continue;
      size_t e = p.find('=');
      std::string_view attr = p.substr(0, e);
      std::string_view rawVal = e == std::string_view::npos ? std::string_view() : p.substr(e + 1);
      if (!asciiLower(attr, lower)) continue;
      if (!parseCookieValue(rawVal, false, val)) {
        c.Unparsed.emplace_back(p);
        continue;
      }
      if (lower == "samesite") {
        std::string lv;
        if (!asciiLower(val, lv)) c.SameSiteMode = SameSite::Default;
        else if (lv == "lax") c.SameSiteMode = SameSite::Lax;
        else if (lv == "strict") c.SameSiteMode = SameSite::Strict;
        else if (lv == "none") c.SameSiteMode = SameSite::None;
        else c.SameSiteMode = SameSite::Default;
        continue;
      }
      if (lower == "secure") {
        c.Secure = true;
        continue;
      }
      if (lower == "httponly") {
        c.HttpOnly = true;
        continue;
      }
      if (lower == "domain") {
        c.Domain = val;
        continue;
      }
      if (lower == "max-age") {
        int64_t secs = 0;
        std::string_view digits = val;
        bool neg = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '+' || neg)) digits.remove_prefix(1);
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), secs);
        if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() ||
            (secs != 0 && val[0] == '0')) {
          c.Unparsed.emplace_back(p);
          continue;
        }
        if (neg) secs = -secs;
        c.MaxAge = secs <= 0 ? -1 : secs;
        continue;
      }
      if (lower == "expires") {
        c.RawExpires = val;
        auto t = timex::Parse(timex::kRFC1123, val);
        if (!t) t = timex::Parse("Mon, 02-Jan-2006 15:04:05 MST", val);
        if (!t) {
          c.Expires = timex::Time();
          c.Unparsed.emplace_back(p);
          continue;
        }
        c.Expires = t->UTC();
        continue;
      }
      if (lower == "path") {
        c.Path = val;
        continue;
      }
      c.Unparsed.emplace_back(p);
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace vesk::net::http
