// Content types by file extension: Go's built-in table plus the common web
// types. Never read from /etc/mime.types, so answers are the same on every
// host.
#pragma once

#include <string_view>

namespace vesk::net::http {

// The content type of an extension with its dot (".css" gives
// "text/css; charset=utf-8"); case is ignored. Empty when unknown.
std::string_view TypeByExtension(std::string_view ext);

}  // namespace vesk::net::http
