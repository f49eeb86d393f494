#include "vesk/lib/gosync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace vesk::lib {
namespace {

using namespace std::chrono_literals;

TEST(GoMutex, AnyThreadMayReleaseIt) {
  GoMutex m;
  ASSERT_FALSE(m.Lock());
  std::thread([&] { EXPECT_TRUE(m.Unlock().has_value()); }).join();
  EXPECT_TRUE(m.TryLock());
  EXPECT_TRUE(m.Unlock().has_value());
  auto again = m.Unlock();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Text(), "unlock of unlocked mutex");
}

TEST(GoMutex, AStoppedWaitEndsWithTheStopError) {
  GoMutex m;
  ASSERT_TRUE(m.TryLock());
  Error e = m.Lock([] { return errorx::New("halted"); });
  EXPECT_EQ(e.Text(), "halted");
}

TEST(Channel, CapacityZeroHandsOverAndCapacityNQueues) {
  auto c0 = *Channel::Make(0);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    EXPECT_FALSE(c0->Send(Value::Int(7)));
    sent = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(sent.load()) << "a rendezvous send returned before a receive";
  auto r = c0->Receive();
  sender.join();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->value.AsInt(), 7);
  EXPECT_TRUE(sent.load());

  auto c2 = *Channel::Make(2);
  EXPECT_FALSE(c2->Send(Value::Int(1)));
  EXPECT_FALSE(c2->Send(Value::Int(2)));
  EXPECT_FALSE(c2->TrySend(Value::Int(3))) << "a third value fits a channel of two";
}

TEST(Channel, CloseDrainsThenAnswersNotOK) {
  auto c = *Channel::Make(3);
  ASSERT_FALSE(c->Send(Value::Int(1)));
  ASSERT_FALSE(c->Send(Value::Int(2)));
  ASSERT_TRUE(c->Close().has_value());
  EXPECT_EQ(c->Receive()->value.AsInt(), 1);
  EXPECT_EQ(c->Receive()->value.AsInt(), 2);
  for (int i = 0; i < 2; i++) {
    auto r = c->Receive();
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->ok);
    EXPECT_TRUE(r->value.IsNil());
  }
  EXPECT_EQ(c->Send(Value::Int(3)).Text(), "send on closed channel");
  EXPECT_EQ(c->Close().error().Text(), "close of closed channel");
  EXPECT_FALSE(Channel::Make(-1).has_value());
}

TEST(Channel, CloseWakesAParkedSenderAndWithdrawsItsValue) {
  auto c = *Channel::Make(0);
  Error sendErr;
  std::thread sender([&] { sendErr = c->Send(Value::Int(9)); });
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(c->Close().has_value());
  sender.join();
  EXPECT_EQ(sendErr.Text(), "send on closed channel");
  EXPECT_FALSE(c->Receive()->ok) << "a failed send's value was delivered";
}

TEST(Select, PicksAmongReadyChannelsAtRandom) {
  auto a = *Channel::Make(100), b = *Channel::Make(100);
  for (int i = 0; i < 100; i++) {
    ASSERT_FALSE(a->Send(Value::Int(0)));
    ASSERT_FALSE(b->Send(Value::Int(1)));
  }
  std::shared_ptr<Channel> chans[] = {a, b};
  std::set<int64_t> seen;
  for (int i = 0; i < 60; i++) {
    auto r = Select(chans, false);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->second.value.AsInt(), r->first);
    seen.insert(r->first);
  }
  EXPECT_EQ(seen.size(), 2u);
}

TEST(Select, DefaultClosedEmptyAndWaiting) {
  auto a = *Channel::Make(0), b = *Channel::Make(0);
  std::shared_ptr<Channel> chans[] = {a, b};
  auto d = Select(chans, true);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->first, 2);
  EXPECT_FALSE(d->second.ok);

  EXPECT_FALSE(Select({}, false).has_value());
  EXPECT_EQ(Select({}, true)->first, 0);

  std::thread later([&] {
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(b->Send(Value::Int(5)));
  });
  auto w = Select(chans, false);
  later.join();
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->first, 1);
  EXPECT_EQ(w->second.value.AsInt(), 5);
  EXPECT_TRUE(w->second.ok);

  ASSERT_TRUE(a->Close().has_value());
  auto c = Select(chans, false);
  EXPECT_EQ(c->first, 0);
  EXPECT_FALSE(c->second.ok);
}

TEST(Select, ManyProducersLoseNoValue) {
  constexpr int kPer = 2000;
  auto a = *Channel::Make(0), b = *Channel::Make(4);
  std::thread pa([&] {
    for (int i = 0; i < kPer; i++) ASSERT_FALSE(a->Send(Value::Int(1)));
  });
  std::thread pb([&] {
    for (int i = 0; i < kPer; i++) ASSERT_FALSE(b->Send(Value::Int(1)));
  });
  std::shared_ptr<Channel> chans[] = {a, b};
  int64_t sum = 0;
  for (int i = 0; i < 2 * kPer; i++) sum += Select(chans, false)->second.value.AsInt();
  pa.join();
  pb.join();
  EXPECT_EQ(sum, 2 * kPer);
}

TEST(LockTable, ReentryOwnersAndRemoval) {
  LockTable t;
  auto r = t.Ref("a");
  ASSERT_TRUE(r->Lock("c1", 1'000'000).has_value());
  auto r2 = t.Ref("a");
  ASSERT_TRUE(r2->Lock("c1", 1'000'000).has_value());
  auto snap = t.Snapshot();
  ASSERT_EQ(snap.size(), 1u);
  EXPECT_EQ(snap[0].lockCount, 2);
  EXPECT_EQ(snap[0].owner, "c1");
  EXPECT_EQ(snap[0].refCount, 2);

  EXPECT_EQ(r->Unlock("c2").error().Text(), R"(unlock called by wrong context: owner="c1", caller="c2")");
  EXPECT_TRUE(r->IsHeld("c1"));
  ASSERT_TRUE(r->Unlock("c1").has_value());
  t.Unref("a", r);
  EXPECT_TRUE(r->IsHeld("c1"));
  ASSERT_TRUE(r2->Unlock("c1").has_value());
  t.Unref("a", r2);
  EXPECT_EQ(t.Get("a"), nullptr) << "a free, unreferenced record stayed";
  EXPECT_EQ(r->Unlock("c1").error().Text(), R"(unlock called without holding lock for key "a")");
}

TEST(LockTable, EmptyContextNeverReentersAndIsNeverHeld) {
  LockTable t;
  auto r = t.Ref("k");
  ASSERT_TRUE(r->Lock("", 1'000'000).has_value());
  EXPECT_FALSE(r->IsHeld(""));
  auto again = r->Lock("", 30'000'000);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Text(), R"(lock timeout after 30ms for key "k")");
  EXPECT_EQ(t.Snapshot()[0].pendingTimeouts, 1);
  // The final release drains the timed-out acquisition.
  ASSERT_TRUE(r->Unlock("").has_value());
  EXPECT_EQ(r->Snapshot(std::chrono::steady_clock::now()).pendingTimeouts, 0);
  ASSERT_TRUE(r->Lock("x", 0).has_value()) << "a zero timeout on a free lock is one successful try";
  ASSERT_TRUE(r->Unlock("x").has_value());
}

TEST(LockTable, HandOffBetweenThreadsAndDefaultTimeout) {
  LockTable t;
  EXPECT_EQ(DurationText(t.DefaultTimeout()), "50s");
  EXPECT_EQ(t.SetDefaultTimeout(0).error().Text(), "setDefaultTimeout: timeout must be positive, got 0s");
  ASSERT_TRUE(t.SetDefaultTimeout(5'000'000'000).has_value());
  EXPECT_EQ(t.DefaultTimeout(), 5'000'000'000);

  auto r = t.Ref("h");
  ASSERT_TRUE(r->Lock("", 1'000'000).has_value());
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    auto w = t.Ref("h");
    EXPECT_TRUE(w->Lock("", 2'000'000'000).has_value());
    got = true;
    EXPECT_TRUE(w->Unlock("").has_value());
    t.Unref("h", w);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(got.load());
  ASSERT_TRUE(r->Unlock("").has_value());
  waiter.join();
  EXPECT_TRUE(got.load());
  t.Unref("h", r);
  EXPECT_EQ(t.Size(), 0u);
}

TEST(LockTable, ManyThreadsKeepMutualExclusion) {
  LockTable t;
  int64_t counter = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; i++) {
    ts.emplace_back([&] {
      for (int j = 0; j < 500; j++) {
        auto r = t.Ref("m");
        ASSERT_TRUE(r->Lock("", 10'000'000'000).has_value());
        counter++;
        ASSERT_TRUE(r->Unlock("").has_value());
        t.Unref("m", r);
      }
    });
  }
  for (auto& th : ts) th.join();
  EXPECT_EQ(counter, 4000);
  EXPECT_EQ(t.Size(), 0u);
}

}  // namespace
}  // namespace vesk::lib
