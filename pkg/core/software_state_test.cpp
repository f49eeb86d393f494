#include "pkg/core/software_state.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "pkg/core/registry.h"
#include "pkg/core/testutil_test.h"
#include "vesk/timex/layout.h"
#include "vesk/timex/zone.h"

extern char** environ;

namespace pkg::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the peer process to its end; its exit status.
int runPeer(std::vector<std::string> args) {
  args.insert(args.begin(), VOK_CORE_STATE_PEER);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

vesk::timex::Time at(std::string_view text) { return *vesk::timex::Parse(vesk::timex::kRFC3339, text); }

TEST(SoftwareStateCodec, GoExactForm) {
  SoftwareState st;
  st.Updating["beta"] = at("2026-05-12T18:30:00.25Z");
  st.Updating["acme"] = at("2026-05-12T20:30:00+02:00");
  st.Changed["acme"] = 1778610600123456789;
  EXPECT_EQ(*EncodeSoftwareState(st),
            "{\n\t\"updating\": {\n\t\t\"acme\": \"2026-05-12T18:30:00Z\",\n\t\t\"beta\": \"2026-05-12T18:30:00.25Z\"\n\t},"
            "\n\t\"changed\": {\n\t\t\"acme\": 1778610600123456789\n\t}\n}");
  EXPECT_EQ(*EncodeSoftwareState(SoftwareState{}), "{}");
  auto back = DecodeSoftwareState(*EncodeSoftwareState(st));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->Updating.at("beta").Equal(st.Updating.at("beta")));
  EXPECT_EQ(back->Changed.at("acme"), 1778610600123456789);
}

TEST(SoftwareStateCodec, BadInputIsAnError) {
  for (std::string_view bad : {"", "{", "[]", "{\"changed\":{\"a\":1.5}}", "{\"changed\":{\"a\":\"1\"}}",
                               "{\"updating\":{\"a\":\"yesterday\"}}", "{\"changed\":{\"a\":9223372036854775808}}",
                               "{\"updating\":[]}", "\xff"}) {
    EXPECT_FALSE(DecodeSoftwareState(bad)) << bad;
  }
  auto ok = DecodeSoftwareState("{\"other\":1,\"changed\":null}");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->Changed.empty());
}

class UpdateState : public ::testing::Test {
 protected:
  void SetUp() override {
    Config cfg = testing::TestConfig(dir_.path());
    clock_ = vesk::clock::NewUTC();
    clock_->SetFixed(at("2026-05-12T18:30:00Z"));
    cfg.Clock = clock_;
    o_ = testing::Open(cfg);
    ASSERT_TRUE(o_.reg);
  }
  TenantRegistry& reg() { return *o_.reg; }
  std::string file() const { return dir_.path() + "/tenants/updating.json"; }

  TempDir dir_;
  vesk::clock::ClockPtr clock_;
  testing::Opened o_;
};

TEST_F(UpdateState, SoftwareVersions) {
  ASSERT_TRUE(reg().Create("acme"));
  ASSERT_TRUE(reg().CreateIn("acme", Env("dev")));
  EXPECT_EQ(reg().SoftwareVersion(""), "");
  EXPECT_EQ(reg().SoftwareVersion("acme"), "");
  auto ctx = reg().NewContextIn("acme", Env("dev"));
  ASSERT_TRUE(ctx);
  ASSERT_TRUE((*ctx)->MintSoftwareVersion());
  std::string first = reg().SoftwareVersion("acme");
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  ASSERT_TRUE((*ctx)->MintSoftwareVersion());
  EXPECT_NE(reg().SoftwareVersion("acme"), first);
  (*ctx)->announceSoftwareChange();
  EXPECT_EQ(reg().SoftwareState()->Changed.count("acme_dev"), 1u);
}

TEST_F(UpdateState, MarksAndStaleMarks) {
  EXPECT_FALSE(reg().TenantUpdating("acme"));
  EXPECT_TRUE(reg().SoftwareState()->Updating.empty());
  ASSERT_TRUE(reg().MarkUpdating("acme"));
  EXPECT_EQ(readFile(file()), "{\n\t\"updating\": {\n\t\t\"acme\": \"2026-05-12T18:30:00Z\"\n\t}\n}");
  EXPECT_TRUE(reg().TenantUpdating("acme"));
  clock_->SetFixed(at("2026-05-12T18:31:00Z"));
  EXPECT_TRUE(reg().TenantUpdating("acme"));
  clock_->SetFixed(at("2026-05-12T18:31:01Z"));
  EXPECT_FALSE(reg().TenantUpdating("acme"));
  EXPECT_FALSE(reg().TenantUpdating("acme"));
  auto lines = o_.sink->Lines();
  int stale = 0;
  for (const auto& l : lines) {
    if (l.find("updating.json still says this tenant is updating since 2026-05-12T18:30:00Z — ignored") !=
        std::string::npos) {
      stale++;
    }
  }
  EXPECT_EQ(stale, 1);
  // A newer mark that goes stale in turn is reported again.
  ASSERT_TRUE(reg().MarkUpdating("acme"));
  clock_->SetFixed(at("2026-05-12T18:33:00Z"));
  EXPECT_FALSE(reg().TenantUpdating("acme"));
  lines = o_.sink->Lines();
  EXPECT_NE(lines.back().find("since 2026-05-12T18:31:01Z"), std::string::npos) << lines.back();

  ASSERT_TRUE(reg().MarkUpdated("acme"));
  auto st = reg().SoftwareState();
  EXPECT_TRUE(st->Updating.empty());
  EXPECT_EQ(st->Changed.at("acme"), at("2026-05-12T18:33:00Z").UnixNano());
  EXPECT_FALSE(reg().softwareChanged("acme"));
}

TEST_F(UpdateState, AFileMadeAfterAnAbsentReadIsSeen) {
  // An old, unchanged folder lets an absent file be answered from the folder.
  std::string tenants = dir_.path() + "/tenants";
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, tenants.c_str(), old, 0), 0);
  EXPECT_TRUE(reg().SoftwareState()->Changed.empty());
  EXPECT_TRUE(reg().SoftwareState()->Changed.empty());
  ASSERT_EQ(runPeer({tenants, "mark-updated", "acme"}), 0);
  EXPECT_EQ(reg().SoftwareState()->Changed.count("acme"), 1u);
  EXPECT_TRUE(reg().softwareChanged("acme"));
}

TEST_F(UpdateState, ACorruptFileReadsEmptyAndRefusesWrites) {
  std::ofstream(file()) << "{\"updating\": ";
  EXPECT_TRUE(reg().SoftwareState()->Changed.empty());
  auto w = reg().MarkUpdating("acme");
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().Text().starts_with("read updating.json: ")) << w.error().Text();
  EXPECT_EQ(readFile(file()), "{\"updating\": ");
  bool logged = false;
  for (const auto& l : o_.sink->Lines()) logged |= l.find("read updating.json: ") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(UpdateState, AnotherProcessChangeMakesThisOneReload) {
  ASSERT_TRUE(reg().Create("acme"));
  auto first = reg().Get("acme");
  ASSERT_TRUE(first);
  int64_t before = reg().LoadsRun();
  ASSERT_EQ(runPeer({dir_.path() + "/tenants", "mark-updated", "acme"}), 0);
  EXPECT_TRUE(reg().softwareChanged("acme"));
  auto again = reg().Get("acme");
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *first);
  EXPECT_EQ(reg().LoadsRun() - before, 1);
  EXPECT_FALSE(reg().softwareChanged("acme"));
  EXPECT_EQ(*reg().Get("acme"), *again);
  EXPECT_EQ(reg().LoadsRun() - before, 1);
}

TEST_F(UpdateState, WritersInTwoProcessesLoseNoUpdate) {
  std::thread local([&] {
    for (int i = 0; i < 40; i++) ASSERT_TRUE(reg().markChanged("a" + std::to_string(i)));
  });
  int status = runPeer({dir_.path() + "/tenants", "write-many", "p", "40"});
  local.join();
  ASSERT_EQ(status, 0);
  auto st = DecodeSoftwareState(readFile(file()));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->Changed.size(), 80u);
  EXPECT_FALSE(fs::exists(file() + ".writing"));
}

}  // namespace
}  // namespace pkg::core
