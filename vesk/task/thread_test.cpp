#include "vesk/task/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace vesk::task {
namespace {

int deep(int n) {
  volatile char pad[512];
  pad[0] = static_cast<char>(n);
  if (n == 0) return pad[0];
  return deep(n - 1) + 1 + pad[0] * 0;
}

TEST(Thread, BigStackTakesDeepRecursion) {
  int got = -1;
  uintptr_t limit = 0;
  auto t = StartThread([&] {
    limit = StackLimit();
    got = deep(50000);  // ~25 MiB of frames: more than a default stack
  });
  ASSERT_TRUE(t.has_value());
  t->Join();
  EXPECT_EQ(got, 50000);
  EXPECT_NE(limit, 0u);
}

int untilLow(int n) {
  volatile char pad[1024];
  pad[0] = 0;
  if (StackLow(1 << 20)) return n;
  return untilLow(n + 1) + pad[0];
}

// The depth guard sees the end of the stack coming, well past where a
// default-sized stack would have ended.
TEST(Thread, StackLowWarnsBeforeTheEnd) {
  int frames = 0;
  auto t = StartThread([&] { frames = untilLow(0); });
  ASSERT_TRUE(t.has_value());
  t->Join();
  EXPECT_GT(frames, 10000);
  EXPECT_FALSE(StackLow());  // a thread without a known limit
}

// A thread made elsewhere with a small stack (a foreign pool's) still has
// a guard: its limit is probed, and the warning comes before the end.
TEST(Thread, StackLowGuardsForeignThreads) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, size_t{4} << 20), 0);
  struct Out {
    int frames = 0;
    uintptr_t limit = 1;
  } out;
  pthread_t th;
  ASSERT_EQ(pthread_create(
                &th, &attr,
                [](void* p) -> void* {
                  auto* o = static_cast<Out*>(p);
                  o->limit = StackLimit();
                  o->frames = untilLow(0);
                  return nullptr;
                },
                &out),
            0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(out.limit, 0u);  // nothing registered
  EXPECT_GT(out.frames, 100);
  EXPECT_LT(out.frames, 4000);  // 4 MiB of 1 KiB frames, less the margin
}

TEST(Thread, RunOnBigStackMovesPlainThreads) {
  EXPECT_EQ(StackLimit(), 0u);
  bool big = false;
  ASSERT_TRUE(RunOnBigStack([&] { big = StackLimit() != 0 && !StackLow(); }).has_value());
  EXPECT_TRUE(big);
}

}  // namespace
}  // namespace vesk::task
