#include "pkg/useragent/useragent.h"

#include <gtest/gtest.h>

namespace pkg::useragent {
namespace {

TEST(UserAgent, Describe) {
  struct Case {
    std::string_view ua, want;
  };
  const Case cases[] = {
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
       "Safari/537.36 Edg/120.0.2210.91",
       "Edge \u00b7 Windows"},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "CriOS/120.0.6099.119 Mobile/15E148 Safari/604.1",
       "Chrome \u00b7 iPhone"},
      {"Mozilla/5.0 (Linux; Android 13; SM-S911B) AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/23.0 "
       "Chrome/115.0.0.0 Mobile Safari/537.36",
       "Samsung Internet \u00b7 Android"},
      {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
       "Safari/537.36",
       "Chrome \u00b7 ChromeOS"},
      {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox \u00b7 Linux"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 "
       "Safari/605.1.15",
       "Safari \u00b7 macOS"},
      {"Mozilla/5.0 (iPad; CPU OS 17_2 like Mac OS X) FxiOS/121.0 Mobile/15E148", "Firefox \u00b7 iPad"},
      {"Mozilla/5.0 (Windows NT 10.0) Chrome/120.0 Safari/537.36 OPR/106.0", "Opera \u00b7 Windows"},
      {"curl/8.5.0", ""},
      {"", ""},
      {"Windows", "Windows"},
      {"Chrome/120", "Chrome"},
      {"mozilla chrome/120 windows", ""},  // case-sensitive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(c.ua), c.want) << c.ua;
    // The one-pass Describe agrees with the row-by-row lookups.
    std::string joined(BrowserName(c.ua));
    if (!joined.empty() && !OSName(c.ua).empty()) joined += " \u00b7 ";
    joined += OSName(c.ua);
    EXPECT_EQ(Describe(c.ua), joined) << c.ua;
  }
}

TEST(UserAgent, SeparatorIsFourBytes) {
  EXPECT_EQ(Describe("Chrome/1 Linux").size(), std::string_view("Chrome").size() + 4 + std::string_view("Linux").size());
}

}  // namespace
}  // namespace pkg::useragent
