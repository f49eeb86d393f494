#include "vesk/task/adopt.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "vesk/task/thread.h"

namespace vesk::task {
namespace {

// Runs fn on a plain pthread with a stack of size bytes.
template <class F>
void onPlainThread(size_t size, F fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, size), 0);
  pthread_t th;
  ASSERT_EQ(pthread_create(
                &th, &attr, [](void* p) -> void* { (*static_cast<F*>(p))(); return nullptr; }, &fn),
            0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(Adopt, SmallForeignStackFeedsTheGuardButStaysSmall) {
  bool before = true, after = false, bigAfter = true;
  StackBounds b;
  uintptr_t sp = 0;
  onPlainThread(size_t{2} << 20, [&] {
    before = Adopted();
    auto r = AdoptThread();
    if (r) b = *r;
    after = Adopted();
    sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // Not registered as big: the 256 MiB limit is StartThread's alone.
    bigAfter = StackLimit() != 0;
  });
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
  EXPECT_FALSE(bigAfter);
  EXPECT_GE(b.size, size_t{2} << 20);
  EXPECT_LT(b.size, kStackSize);
  EXPECT_GT(sp, b.low);
  EXPECT_LE(sp, b.low + b.size);
}

TEST(Adopt, BigForeignStackCountsAsBig) {
  uintptr_t limit = 0;
  StackBounds b;
  onPlainThread(kStackSize, [&] {
    auto r = AdoptThread();
    if (r) b = *r;
    limit = StackLimit();
  });
  EXPECT_NE(limit, 0u);
  EXPECT_EQ(limit, b.low);
}

TEST(Adopt, StartThreadThreadsCountAsAdopted) {
  bool adopted = false;
  auto t = StartThread([&] { adopted = Adopted(); });
  ASSERT_TRUE(t.has_value());
  t->Join();
  EXPECT_TRUE(adopted);
}

}  // namespace
}  // namespace vesk::task
