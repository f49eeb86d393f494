#include "pkg/logger/logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "vesk/timex/time.h"

namespace pkg::logger {
namespace {

vesk::clock::ClockPtr fixedClock() {
  auto c = vesk::clock::NewUTC();
  c->SetFixed(vesk::timex::UnixIn(1700000000, 123000000, vesk::timex::UTC()));
  return c;
}

TEST(Logger, TenantLineHasStampStoreAndCollapsedMessage) {
  auto sink = std::make_shared<TestSink>();
  Logger log(sink, fixedClock());
  LogTenant(&log, "acme_dev", "%s, after the commit: %s", "index the roster", "line one\n\tline  two");
  LogTenant(&log, "", "no store");
  ASSERT_EQ(sink->Lines().size(), 2u);
  EXPECT_EQ(sink->Lines()[0], "2023-11-14T22:13:20.123Z acme_dev index the roster, after the commit: line one line two");
  EXPECT_EQ(sink->Lines()[1], "2023-11-14T22:13:20.123Z - no store");
  LogTenant(nullptr, "acme", "nothing happens");  // the log is not open
}

TEST(Logger, OutsideTextIsNeverAFormat) {
  auto sink = std::make_shared<TestSink>();
  Logger log(sink, fixedClock());
  log.Printf("tenant %q said %s", "a%sb", "%d%n");
  EXPECT_EQ(sink->Lines()[0], "2023-11-14T22:13:20.123Z tenant \"a%sb\" said %d%n");
}

TEST(Logger, CollapseSpace) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"  a  ", "a"},
      {"a\r\nb", "a b"},
      {"a\u00a0\u2028b", "a b"},
      {"caf\xc3\xa9 \xff x", "caf\xc3\xa9 \xff x"},  // bad bytes pass as they are
  };
  for (const auto& c : cases) EXPECT_EQ(CollapseSpace(c.in), c.want) << c.in;
}

TEST(Logger, FileSinkKeepsConcurrentLinesWhole) {
  char tmpl[] = "/tmp/vok-logger-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/server.log";
  auto sink = FileSink::Open(path);
  ASSERT_TRUE(sink) << sink.error().Text();
  Logger log(*sink);
  std::vector<std::thread> threads;
  std::string payload(300, 'x');
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; i++) log.Tenant("t" + std::to_string(t), payload);
    });
  }
  for (auto& t : threads) t.join();
  std::ifstream in(path);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    n++;
    EXPECT_TRUE(line.ends_with(" " + payload)) << line.substr(0, 60);
  }
  EXPECT_EQ(n, 800);
  std::filesystem::remove_all(tmpl);
  EXPECT_FALSE(FileSink::Open("/nonexistent-dir/x.log"));
}

}  // namespace
}  // namespace pkg::logger
