#include "vesk/lib/watcher.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "vesk/lib/fileutil.h"
#include "vesk/lib/testutil_test.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/host.h"
#include "vesk/vfs/virtual.h"

namespace vesk::lib {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A source the test feeds.
class FakeSource final : public EventSource {
 public:
  Result<void> Add(const std::string& path) override {
    std::lock_guard lock(mu_);
    added.push_back(path);
    return {};
  }
  Next Wait() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (closed_) return Next{std::nullopt, Error(), true};
    Next n = std::move(queue_.front());
    queue_.pop_front();
    return n;
  }
  Result<void> Close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
    return {};
  }
  void Send(Next n) {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(n));
    cv_.notify_all();
  }
  std::vector<std::string> added;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Next> queue_;
  bool closed_ = false;
};

// Waits until f() holds or a second passes.
template <class F>
bool eventually(F f) {
  for (int i = 0; i < 200; i++) {
    if (f()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return f();
}

TEST(Debouncer, MergesRepeatsAndDeliversInOrderAfterTheQuietPeriod) {
  std::mutex mu;
  std::vector<std::string> got;
  Clock::time_point deliveredAt;
  auto d = Debouncer::Make(50ms, [&](const FsEvent& e) {
    std::lock_guard lock(mu);
    got.push_back(e.name + ":" + std::to_string(e.op));
    deliveredAt = Clock::now();
  });
  d->Push({"/a", FsCreate});
  d->Push({"/a", FsWrite});
  std::this_thread::sleep_for(20ms);
  d->Push({"/a", FsWrite});  // a repeat: dropped, the timer untouched
  d->Push({"/b", FsWrite});
  auto last = Clock::now();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mu);
    return got.size() == 3;
  }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(d->Pending(), 0u);
  std::lock_guard lock(mu);
  EXPECT_EQ(got, (std::vector<std::string>{"/a:1", "/a:2", "/b:2"}));
  auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(deliveredAt - last).count();
  EXPECT_GE(quiet, 45);
  EXPECT_LE(quiet, 120);
}

constexpr std::string_view kScript = R"(
function onEvent(e) { console.log(e.name + " " + e.operation + " " + (e.other === undefined)) }
function failing(e) { throw new Error("handler broke on " + e.name) }
)";

TEST(Watcher, EventsReachTheHandlerOnClones) {
  testing::Script s(kScript);
  auto src = std::make_unique<FakeSource>();
  FakeSource* fake = src.get();
  auto w = NewFileWatcher(s.Fn("onEvent"), s.vm(), std::move(src));
  ASSERT_TRUE(w.has_value()) << w.error().Text();
  fake->Send({FsEvent{"/x/a.txt", FsCreate}, Error(), false});
  fake->Send({FsEvent{"/x/a.txt", FsWrite}, Error(), false});
  fake->Send({FsEvent{"/x/a.txt", FsWrite}, Error(), false});
  fake->Send({std::nullopt, errorx::New("queue overflow"), false});
  ASSERT_TRUE(eventually([&] { return s.out->Text().find("/x/a.txt 2") != std::string::npos; })) << s.out->Text();
  EXPECT_EQ(s.out->Text(), "FsWatcher ERROR queue overflow\n/x/a.txt 1 true\n/x/a.txt 2 true\n");
  auto& obj = *static_cast<FsWatcherObj*>(w->hostObject());
  EXPECT_TRUE(obj.Core->Close().has_value());
  EXPECT_TRUE(obj.Core->Close().has_value());  // the second close does nothing
  fake->Send({FsEvent{"/late", FsWrite}, Error(), false});
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(s.out->Text().find("/late"), std::string::npos);
}

TEST(Watcher, AFailedHandlerIsPrintedAndDeliveryGoesOn) {
  testing::Script s(kScript);
  auto src = std::make_unique<FakeSource>();
  FakeSource* fake = src.get();
  auto w = NewFileWatcher(s.Fn("failing"), s.vm(), std::move(src));
  ASSERT_TRUE(w.has_value());
  fake->Send({FsEvent{"/one", FsWrite}, Error(), false});
  fake->Send({FsEvent{"/two", FsWrite}, Error(), false});
  ASSERT_TRUE(eventually([&] { return s.out->Text().find("/two") != std::string::npos; })) << s.out->Text();
  EXPECT_NE(s.out->Text().find("handler broke on /one"), std::string::npos);
  EXPECT_TRUE(static_cast<FsWatcherObj*>(w->hostObject())->Core->Close().has_value());
  EXPECT_EQ(NewFileWatcher(Value::Int(1), s.vm()).error().Text(), "int is not a function");
}

TEST(Watcher, AddResolvesThroughTheRunsFileSystem) {
  testing::Script s(kScript);
  s.vm().FileSystem = vfs::NewVirtualFS();
  auto src = std::make_unique<FakeSource>();
  auto w = NewFileWatcher(s.Fn("onEvent"), s.vm(), std::move(src));
  ASSERT_TRUE(w.has_value());
  auto& core = *static_cast<FsWatcherObj*>(w->hostObject())->Core;
  // An in-memory file system has no host paths to watch.
  EXPECT_EQ(core.Add("/etc", true).error().Text(), "watch /etc: the file system has no host paths");
  EXPECT_TRUE(core.Close().has_value());
}

struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/vesk_watch_XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { (void)vfs::HostFS()->RemoveAll(path); }
};

void writeFile(const std::string& p, std::string_view data) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fd);
}

TEST(Watcher, RealInotifyOnATemporaryFolder) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir.path + "/sub").c_str(), 0755), 0);
  writeFile(dir.path + "/old.txt", "x");
  testing::Script s(kScript);
  auto w = NewFileWatcher(s.Fn("onEvent"), s.vm());
  ASSERT_TRUE(w.has_value()) << w.error().Text();
  auto& core = *static_cast<FsWatcherObj*>(w->hostObject())->Core;
  ASSERT_TRUE(core.Add(dir.path, true).has_value());
  // Two writes within the quiet period: one call.
  writeFile(dir.path + "/old.txt", "one");
  writeFile(dir.path + "/old.txt", "two");
  ASSERT_TRUE(eventually([&] { return !s.out->Text().empty(); }));
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(s.out->Text(), dir.path + "/old.txt 2 true\n");
  // A new file in a sub-folder: create, then write.
  writeFile(dir.path + "/sub/new.txt", "n");
  ASSERT_TRUE(eventually([&] { return s.out->Text().find("new.txt 2") != std::string::npos; })) << s.out->Text();
  EXPECT_NE(s.out->Text().find(dir.path + "/sub/new.txt 1 true\n" + dir.path + "/sub/new.txt 2 true\n"),
            std::string::npos)
      << s.out->Text();
  ASSERT_TRUE(core.Close().has_value());
  std::string before = s.out->Text();
  writeFile(dir.path + "/after.txt", "z");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(s.out->Text(), before);
  EXPECT_FALSE(core.Add(dir.path + "/missing", true).has_value());
}

TEST(Fileutil, IsDirEmptyAndCopyFile) {
  auto fs = vfs::NewVirtualFS();
  ASSERT_TRUE(fs->MkdirAll("/empty").has_value());
  ASSERT_TRUE(vfs::WritePath(*fs, "/full/a.txt", "abc").has_value());
  ASSERT_TRUE(vfs::WritePath(*fs, "/dst.txt", "old content, longer").has_value());
  EXPECT_EQ(*IsDirEmpty(*fs, "/empty"), true);
  EXPECT_EQ(*IsDirEmpty(*fs, "/full"), false);
  EXPECT_TRUE(errorx::IsKind(IsDirEmpty(*fs, "/missing").error(), errorx::Kind::NotExist));
  ASSERT_TRUE(CopyFile(*fs, "/full/a.txt", "/dst.txt").has_value());
  EXPECT_EQ(*vfs::ReadAll(*fs, "/dst.txt"), "abc");
  EXPECT_FALSE(CopyFile(*fs, "/nope", "/x").has_value());
}

}  // namespace
}  // namespace vesk::lib
