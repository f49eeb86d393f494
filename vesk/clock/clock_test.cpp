#include "vesk/clock/clock.h"

#include <thread>

#include <gtest/gtest.h>

namespace vesk::clock {
namespace {

using timex::Date;
using timex::kHour;
using timex::kMinute;
using timex::kSecond;

ClockPtr madrid() { return *New("Europe/Madrid"); }

Time utcTime(int y, int mo, int d, int h, int mi, int s) { return Date(y, mo, d, h, mi, s, 0, timex::UTC()); }

TEST(Clock, FormatDBWritesTheWallTimeOfTheClocksZone) {
  Time t = utcTime(2024, 3, 5, 7, 8, 9);
  EXPECT_EQ(madrid()->FormatDB(t), "2024-03-05 08:08:09");
  EXPECT_EQ(NewUTC()->FormatDB(t), "2024-03-05 07:08:09");
  EXPECT_EQ(madrid()->FormatDB(t.Add(timex::Duration(999999999))), "2024-03-05 08:08:09");  // no fraction
  EXPECT_EQ(NewUTC()->FormatDB(Time()), "0001-01-01 00:00:00");
  EXPECT_EQ(NewUTC()->FormatDB(utcTime(12345, 1, 2, 3, 4, 5)), "12345-01-02 03:04:05");
  EXPECT_EQ(NewUTC()->FormatDB(utcTime(-5, 1, 2, 3, 4, 5)), "-0005-01-02 03:04:05");
}

TEST(Clock, FromDBRelabelsWithoutConverting) {
  auto c = madrid();
  Time stored = utcTime(2024, 3, 5, 8, 8, 9);
  Time t = c->FromDB(stored);
  EXPECT_EQ(t.Location(), c->Location());
  EXPECT_EQ(t.UTC().Format(timex::kDateTime), "2024-03-05 07:08:09");
  EXPECT_EQ(c->FormatDB(t), "2024-03-05 08:08:09");
  // nanoseconds are kept
  EXPECT_EQ(c->FromDB(stored.Add(timex::Duration(5))).Nanosecond(), 5);
}

TEST(Clock, FormatDBAndFromDBRoundTripAcrossDaylightSavingChanges) {
  const char* zones[] = {"Europe/Madrid", "America/New_York", "Australia/Sydney", "Pacific/Chatham",
                         "America/Sao_Paulo", "Europe/London", "UTC"};
  for (const char* name : zones) {
    auto c = *New(name);
    int twins = 0;
    // every 10 minutes through 2018, the days of both changes included
    for (Time t = utcTime(2018, 1, 1, 0, 0, 0); t.Before(utcTime(2019, 1, 1, 0, 0, 0)); t = t.Add(kMinute * 10)) {
      std::string text = c->FormatDB(t);
      auto stored = timex::Parse(kDBLayout, text);  // what the database gives back: labelled UTC
      ASSERT_TRUE(stored.has_value()) << text;
      Time back = c->FromDB(*stored);
      ASSERT_EQ(c->FormatDB(back), text) << name;
      // only an instant of the repeated hour may come back as its twin
      if (!back.Equal(t)) {
        twins++;
        EXPECT_NE(back.ZoneOffset(), t.In(c->Location()).ZoneOffset()) << name << " " << text;
      }
    }
    EXPECT_LE(twins, 6) << name;  // one repeated hour a year, sampled every 10 minutes
  }
}

TEST(Clock, ParseLocalReadsWallTimeInTheZone) {
  auto c = madrid();
  auto t = c->ParseLocal(kDBLayout, "2024-03-05 08:08:09");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->UTC().Format(timex::kDateTime), "2024-03-05 07:08:09");
  auto m = c->ParseLocal(kDBMinuteLayout, "2024-07-05 10:30");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->UTC().Format(timex::kDateTime), "2024-07-05 08:30:00");

  auto bad = c->ParseLocal(kDBLayout, "2024-13-01 00:00:00");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(),
            "failed to parse '2024-13-01 00:00:00' with layout '2006-01-02 15:04:05': "
            "parsing time \"2024-13-01 00:00:00\": month out of range");
  EXPECT_NE(errorx::As<timex::ParseError>(bad.error()), nullptr);
}

TEST(Clock, NewChecksTheZoneName) {
  struct Case {
    std::string_view name, error;
  };
  const Case cases[] = {
      {"Mars/Base", "invalid timezone 'Mars/Base': unknown time zone Mars/Base"},
      {"../etc/passwd", "invalid timezone '../etc/passwd': time: invalid location name"},
      {"/etc/localtime", "invalid timezone '/etc/localtime': time: invalid location name"},
  };
  for (const auto& c : cases) {
    auto clk = New(c.name);
    ASSERT_FALSE(clk.has_value()) << c.name;
    EXPECT_EQ(clk.error().Text(), c.error);
  }
  EXPECT_EQ(madrid()->Timezone(), "Europe/Madrid");
  EXPECT_EQ(NewUTC()->Timezone(), "UTC");
  EXPECT_EQ((*New("Etc/GMT+5"))->Timezone(), "Etc/GMT+5");
  EXPECT_EQ(NewClock()->Timezone(), "Local");
}

TEST(Clock, LiveClockFollowsTheSystemInItsZone) {
  auto c = madrid();
  Time before = timex::Now();
  Time now = c->Now();
  Time after = timex::Now();
  EXPECT_EQ(now.Location(), c->Location());
  EXPECT_FALSE(now.Before(before));
  EXPECT_FALSE(now.After(after));
  EXPECT_EQ(c->ToLocal(before).Location(), c->Location());
}

TEST(Clock, TestControls) {
  auto c = madrid();
  // Advance on a live clock freezes it one hour ahead
  Time start = timex::Now();
  c->Advance(kHour);
  Time a = c->Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(c->Now().Equal(a));
  EXPECT_GE(a.Sub(start), kHour);
  EXPECT_LT(a.Sub(start), kHour + kSecond * 5);
  // Advance on a fixed clock moves it and keeps it fixed
  c->Advance(kMinute);
  EXPECT_EQ(c->Now().Sub(a), kMinute);
  // SetFixed returns the value unconverted; FormatDB still writes Madrid
  Time fixed = utcTime(2024, 3, 5, 7, 8, 9);
  c->SetFixed(fixed);
  EXPECT_EQ(c->Now().Location(), timex::UTC());
  EXPECT_EQ(c->FormatDB(c->Now()), "2024-03-05 08:08:09");
  // Freeze keeps the current value
  c->Freeze();
  EXPECT_TRUE(c->Now().Equal(fixed));
  // Reset makes it live again
  c->Reset();
  Time live = c->Now();
  EXPECT_LT(live.Sub(timex::Now()), kSecond);
  EXPECT_EQ(live.Location(), c->Location());
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(c->Now().After(live));
}

TEST(Clock, ReadersNeverSeeATornNowFunction) {
  auto c = madrid();
  Time fixed = utcTime(2024, 3, 5, 7, 8, 9);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      Time t = c->Now();
      ASSERT_TRUE(t.Location() != nullptr);
    }
  });
  for (int i = 0; i < 2000; i++) {
    if (i % 2) {
      c->SetFixed(fixed);
    } else {
      c->Reset();
    }
  }
  stop = true;
  reader.join();
}

TEST(Clock, PackageNowIsTheProcessClock) {
  auto c = NewUTC();
  c->SetFixed(utcTime(2000, 1, 1, 0, 0, 0));
  Time n = Now();
  EXPECT_EQ(n.Location(), timex::Local());
  EXPECT_GT(n.Year(), 2020);
}

}  // namespace
}  // namespace vesk::clock
