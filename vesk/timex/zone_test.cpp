#include "vesk/timex/zone.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/timex/layout.h"

namespace vesk::timex {
namespace {

TEST(Zone, EmbeddedDatabaseAnswersWhateverTZDIRHolds) {
  // A TZDIR whose only file is a wrong (UTC) Pacific/Chatham: cctz's own
  // loader would read it; the built-in copy must answer instead.
  auto dir = std::filesystem::temp_directory_path() / ("vok-tzdir-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "Pacific");
  {
    std::ofstream out(dir / "Pacific" / "Chatham");  // empty: not a zone file at all
  }
  std::filesystem::create_directories(dir / "empty");
  const char* old = std::getenv("TZDIR");
  std::string saved = old ? old : "";
  ::setenv("TZDIR", dir.c_str(), 1);
  auto chatham = LoadLocation("Pacific/Chatham");
  ::setenv("TZDIR", (dir / "empty").c_str(), 1);
  auto kolkata = LoadLocation("Asia/Kolkata");
  auto link = LoadLocation("US/Pacific");  // a link name of the database
  if (old) {
    ::setenv("TZDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TZDIR");
  }
  std::filesystem::remove_all(dir);

  ASSERT_TRUE(chatham.has_value()) << chatham.error().Text();
  // 2024-01-15 is summer there: +13:45
  Time t = Date(2024, 1, 15, 12, 0, 0, 0, nullptr).In(*chatham);
  EXPECT_EQ(t.ZoneOffset(), 13 * 3600 + 45 * 60);
  EXPECT_EQ(t.Format("15:04 MST"), "01:45 +1345");
  ASSERT_TRUE(kolkata.has_value());
  EXPECT_EQ(Date(2024, 1, 15, 12, 0, 0, 0, nullptr).In(*kolkata).Format("15:04 MST"), "17:30 IST");
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ((*link)->Name(), "US/Pacific");
  EXPECT_EQ(Date(2024, 7, 1, 12, 0, 0, 0, nullptr).In(*link).Format("15:04 MST"), "05:00 PDT");
  EXPECT_FALSE(DatabaseVersion().empty());
}

TEST(Zone, LoadLocationNamesAndErrors) {
  struct Case {
    std::string_view name;
    std::string_view error;  // empty: loads
  };
  const Case cases[] = {
      {"Europe/Madrid", ""},
      {"America/Argentina/Buenos_Aires", ""},
      {"Etc/GMT+5", ""},
      {"UTC", ""},
      {"", ""},
      {"Local", ""},
      {"Mars/Base", "unknown time zone Mars/Base"},
      {"europe/madrid", "unknown time zone europe/madrid"},
      {"Europe", "unknown time zone Europe"},
      {"../../etc/passwd", "time: invalid location name"},
      {"/usr/share/zoneinfo/UTC", "time: invalid location name"},
      {"Europe/./Madrid", "time: invalid location name"},
      {"Europe\\Madrid", "time: invalid location name"},
      {std::string_view("Europe/Madrid\0x", 15), "time: invalid location name"},
      {"posix/Europe/Madrid", "unknown time zone posix/Europe/Madrid"},
      {"right/UTC", "unknown time zone right/UTC"},
      {"localtime", "unknown time zone localtime"},
  };
  for (const auto& c : cases) {
    auto z = LoadLocation(c.name);
    if (c.error.empty()) {
      EXPECT_TRUE(z.has_value()) << c.name << ": " << z.error().Text();
    } else {
      ASSERT_FALSE(z.has_value()) << c.name;
      EXPECT_EQ(z.error().Text(), c.error);
    }
  }
  EXPECT_EQ((*LoadLocation(""))->Name(), "UTC");
  EXPECT_EQ((*LoadLocation("Local"))->Name(), "Local");
}

TEST(Zone, LoadedZonesAreCachedAndShared) {
  auto a = LoadLocation("Europe/Madrid");
  auto b = LoadLocation("Europe/Madrid");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());

  std::vector<std::thread> threads;
  std::vector<const Zone*> seen(8);
  for (int i = 0; i < 8; i++) {
    threads.emplace_back([&, i] { seen[i] = LoadLocation("Asia/Tokyo")->get(); });
  }
  for (auto& t : threads) t.join();
  for (auto* z : seen) EXPECT_EQ(z, seen[0]);
}

TEST(Zone, DatabaseHoldsCanonicalZonesOnly) {
  auto names = ZoneNames();
  EXPECT_GT(names.size(), 500u);
  for (auto n : names) {
    EXPECT_FALSE(n.starts_with("posix/") || n.starts_with("right/")) << n;
    EXPECT_NE(n, "localtime");
  }
  EXPECT_TRUE(HasZone("Europe/Madrid"));
  EXPECT_TRUE(HasZone("Asia/Calcutta"));  // backward link
  EXPECT_FALSE(HasZone("zone.tab"));
}

TEST(Zone, FixedZoneUsesItsNameAsAbbreviation) {
  auto z = FixedZone("XYZ", -(3 * 3600 + 30 * 60));
  Time t = Date(2024, 3, 5, 12, 0, 0, 0, z);
  EXPECT_EQ(t.Format(std::string(kRFC3339) + " MST"), "2024-03-05T12:00:00-03:30 XYZ");
  EXPECT_EQ(t.UTC().Format(kDateTime), "2024-03-05 15:30:00");
  auto unnamed = FixedZone("", 5 * 3600);
  EXPECT_EQ(Date(2024, 3, 5, 12, 0, 0, 0, unnamed).Format("MST"), "+0500");
}

TEST(Zone, LookupAbbrevFindsThePeriodInForce) {
  auto madrid = *LoadLocation("Europe/Madrid");
  int64_t summer = Date(2024, 7, 1, 12, 0, 0, 0, nullptr).Unix();
  EXPECT_EQ(madrid->LookupAbbrev("CEST", summer), 7200);
  EXPECT_EQ(madrid->LookupAbbrev("CET", summer), 3600);  // not in force, still known
  EXPECT_EQ(madrid->LookupAbbrev("EST", summer), std::nullopt);
}

}  // namespace
}  // namespace vesk::timex
