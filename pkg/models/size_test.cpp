#include "pkg/models/size.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace pkg::models {
namespace {

TEST(FormatSize, PrintsBytesKilobytesAndMegabytes) {
  struct Case {
    int64_t in;
    const char* want;
  } cases[] = {
      {0, "0 bytes"},          {1, "1 bytes"},          {-5, "-5 bytes"},       {100, "100 bytes"},
      {1023, "1023 bytes"},    {1024, "1 KB"},          {1536, "1.5 KB"},       {102400, "100 KB"},
      {1048575, "1024 KB"},    {1048576, "1 MB"},       {5242880, "5 MB"},      {1572864, "1.5 MB"},
      {1280, "1.2 KB"},  // 1.25: the half goes to the even digit
      {1792, "1.8 KB"},  // 1.75
      {INT64_MIN, "-9223372036854775808 bytes"},
      {INT64_MAX, "8796093022208 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace pkg::models
