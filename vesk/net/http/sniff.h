// Go's content sniffing (http.DetectContentType): the MIME type of at most
// the first 512 bytes, "application/octet-stream" when nothing matches.
//
// Thread-safe: a pure function.
#pragma once

#include <string_view>

namespace vesk::net::http {

inline constexpr size_t kSniffLen = 512;

std::string_view DetectContentType(std::string_view data);

}  // namespace vesk::net::http
