// Internal: the server's reading of a request head (Beast's parser plus
// Go's Host, header and transfer-coding rules) over raw bytes, for fuzzing
// and benchmarks. The server itself runs the same checks.
#pragma once

#include <string>
#include <string_view>

#include "vesk/net/http/request.h"

namespace vesk::net::http::detail {

struct ParsedHead {
  bool ok = false;
  // When refused: the bare answer the server sends ("431"/"400" when the
  // parser itself failed).
  std::string answer;
  Request req;
};

ParsedHead ParseHead(std::string_view raw, size_t maxHeaderBytes = size_t{1} << 20);

}  // namespace vesk::net::http::detail
