#include "vesk/net/http/mime.h"

#include <gtest/gtest.h>

namespace vesk::net::http {
namespace {

TEST(TypeByExtension, KnownTypesIgnoreCaseAndUnknownIsEmpty) {
  struct Case {
    std::string_view ext, want;
  } cases[] = {
      {".css", "text/css; charset=utf-8"},
      {".HTML", "text/html; charset=utf-8"},
      {".Woff2", "font/woff2"},
      {".webmanifest", "application/manifest+json"},
      {".exe", ""},
      {"css", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TypeByExtension(c.ext), c.want) << c.ext;
}

}  // namespace
}  // namespace vesk::net::http
