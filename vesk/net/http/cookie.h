// Cookies by Go's rules: reading the Cookie header of a request, the
// Set-Cookie lines of a response, and writing a Set-Cookie value with
// invalid bytes dropped.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk/net/http/header.h"
#include "vesk/timex/time.h"

namespace vesk::net::http {

enum class SameSite { Unset, Default, Lax, Strict, None };

struct Cookie {
  std::string Name;
  std::string Value;
  std::string Path;
  std::string Domain;
  timex::Time Expires;     // zero: none
  std::string RawExpires;  // as read from Set-Cookie
  // 0: no Max-Age; < 0: delete now ("Max-Age=0"); > 0: seconds.
  int64_t MaxAge = 0;
  bool Secure = false;
  bool HttpOnly = false;
  SameSite SameSiteMode = SameSite::Unset;
  std::string Raw;
  std::vector<std::string> Unparsed;  // attributes not understood

  // The Set-Cookie value (or the Cookie pair when only Name and Value are
  // set); "" when the name is invalid.
  std::string String() const;
};

// The cookies of the request's Cookie lines, all of them or those named
// filter; malformed pairs are skipped.
std::vector<Cookie> ReadCookies(const Header& h, std::string_view filter = {});
// The cookies of a response's Set-Cookie lines.
std::vector<Cookie> ReadSetCookies(const Header& h);

bool IsCookieNameValid(std::string_view name);

}  // namespace vesk::net::http
