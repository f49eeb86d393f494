#include "pkg/models/jobs.h"

#include <gtest/gtest.h>

namespace pkg::models {
namespace {

std::string parseErr(std::string_view xml) {
  auto r = ParseJobsXML(xml);
  return r ? std::string("<ok>") : r.error().Text();
}

TEST(Jobs, DefaultsAndSchedule) {
  auto r = ParseJobsXML(R"(<jobs ignored="x"><job name="purge" label="::Purge" at="04:30"/>
    <job name="sync" fn="syncAll" every="90m" missed="skip" enabled="0" timeout="15m"/></jobs>)");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  ASSERT_EQ(r->Jobs.size(), 2u);
  const Job& a = r->Jobs[0];
  EXPECT_EQ(a.Fn, "purge");
  EXPECT_TRUE(a.Enabled);
  EXPECT_EQ(a.Missed, "");
  EXPECT_EQ(a.ScheduleText, "at 04:30");
  EXPECT_EQ(a.Schedule.Hour, 4);
  const Job& b = r->Jobs[1];
  EXPECT_EQ(b.Fn, "syncAll");
  EXPECT_FALSE(b.Enabled);
  EXPECT_EQ(b.ScheduleText, "every 1h30m0s");
  EXPECT_EQ(b.Timeout, std::chrono::minutes(15));
  EXPECT_EQ(MarshalJSON(*r),
            R"({"jobs":[{"name":"purge","label":"::Purge","fn":"purge","schedule":"at 04:30","enabled":true},)"
            R"({"name":"sync","fn":"syncAll","schedule":"every 1h30m0s","missed":"skip","enabled":false,)"
            R"("timeout":900000000000}]})");
  EXPECT_EQ(MarshalJSON(*ParseJobsXML("<jobs/>")), R"({"jobs":[]})");
}

TEST(Jobs, Enabled) {
  struct Case {
    std::string_view value;
    bool enabled;
  } ok[] = {{"", true}, {"true", true}, {"1", true}, {"false", false}, {"0", false}};
  for (const auto& c : ok) {
    auto r = ParseJobsXML("<jobs><job name='a' at='1:00' enabled='" + std::string(c.value) + "'/></jobs>");
    ASSERT_TRUE(r.has_value()) << c.value;
    EXPECT_EQ(r->Jobs[0].Enabled, c.enabled) << c.value;
  }
  for (std::string_view bad : {"TRUE", "True", "yes", "T"}) {
    EXPECT_EQ(parseErr("<jobs><job name='a' at='1:00' enabled='" + std::string(bad) + "'/></jobs>"),
              "job \"a\": invalid enabled \"" + std::string(bad) + "\"");
  }
}

TEST(Jobs, Errors) {
  struct Case {
    std::string_view xml, err;
  } cases[] = {
      {"<jobs><job name='a'/></jobs>", R"(job "a": a schedule needs exactly one of every="" or at="")"},
      {"<jobs><job name='purge-history' at='1:00'/></jobs>", R"(job "purge-history": name must be alphanumeric)"},
      {"<jobs><job at='1:00'/></jobs>", "job[0]: name is required"},
      {"<jobs><job name='a' at='1:00'/><job name='b' at='x'/></jobs>", R"(job "b": invalid at "x" (want HH:MM))"},
      {"<jobs><job name='a' at='1:00' fn='do-it'/></jobs>", R"(job "a": fn must be alphanumeric)"},
      {"<jobs><job name='a' at='1:00' fn=''/></jobs>", "<ok>"},
      {"<jobs><job name='a' at='1:00' timeout='16m'/></jobs>",
       "job[0]: timeout 16m0s is over the 15m0s lease a run holds: a job that takes longer keeps its lease by "
       "checkpointing (Cron.checkpoint), it does not ask for more"},
      {"<jobs><job name='a' at='1:00' timeout='0s'/></jobs>", "job[0]: timeout must be positive, got 0s"},
      {"<jobs><job name='a' at='1:00' timeout='-1m'/></jobs>", "job[0]: timeout must be positive, got -1m0s"},
      {"<jobs><job name='a' at='1:00' timeout='2'/></jobs>", R"(job[0]: timeout "2" is not a duration ("2m", "90s"))"},
      // timeout is read in the attribute walk, before the name is checked
      {"<jobs><job timeout='x' name=''/></jobs>", R"(job[0]: timeout "x" is not a duration ("2m", "90s"))"},
      {"<jobs><job name='a' at='1:00' missed='later'/></jobs>",
       R"(job "a": unknown missed policy "later" (want run or skip))"},
      {"<jobs><job name='a' at='1:00' Name='b'/></jobs>", R"(job[0]: unknown attribute "Name")"},
      {"<jobs><job name='a' at='1:00' xmlns='urn:x'/></jobs>", R"(job[0]: unknown attribute "xmlns")"},
      {"<jobs xmlns:p='urn:p'><job xmlns:q='urn:q' p:name='a' at='1:00'/></jobs>", "<ok>"},
      {"<jobs><job name='a' at='1:00'/><job name='a' every='5m'/></jobs>", R"(jobs: duplicate job "a")"},
      {"<jobs><job name='x' name='a' at='1:00'/><job name='a' every='5m'/></jobs>", R"(jobs: duplicate job "a")"},
      {"<job/>", "invalid XML syntax: expected element type <jobs> but have <job>"},
      {"", "invalid XML syntax: EOF"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseErr(c.xml), c.err) << c.xml;
  EXPECT_TRUE(parseErr("<jobs><job name='a' at='1:00'/>").starts_with("invalid XML syntax: XML syntax error on line 1"));
}

}  // namespace
}  // namespace pkg::models
