#include "vesk/task/thread.h"

#include <pthread.h>

#include <cerrno>
#include <exception>
#include <memory>

namespace vesk::task {
namespace {

thread_local uintptr_t tls_stack_limit = 0;
thread_local bool tls_stack_probed = false;
thread_local uintptr_t tls_probed_limit = 0;
// Made by StartThread, or registered its own stack.
thread_local bool tls_big_stack = false;

// The lowest stack address of the calling thread as the system reports it
// (the main thread's comes from its stack rlimit); 0 when unknown.
uintptr_t probeStackLimit() {
  pthread_attr_t attr;
  uintptr_t limit = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) limit = reinterpret_cast<uintptr_t>(addr);
    pthread_attr_destroy(&attr);
  }
  return limit;
}

// A thread that registered nothing (the main thread, a foreign pool's)
// still gets a guard: its limit is probed once.
uintptr_t knownLimit() {
  if (tls_stack_limit != 0) return tls_stack_limit;
  if (!tls_stack_probed) {
    tls_stack_probed = true;
    tls_probed_limit = probeStackLimit();
  }
  return tls_probed_limit;
}

struct Start {
  std::function<void()> fn;
};

void* threadMain(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  tls_stack_limit = probeStackLimit();
  tls_big_stack = true;
  start->fn();
  return nullptr;
}

}  // namespace

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Join();
    handle_ = other.handle_;
    started_ = other.started_;
    other.started_ = false;
  }
  return *this;
}

void Thread::Join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

Result<Thread> StartThread(std::function<void()> fn) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(errorx::Errno(rc));
  int rc = pthread_attr_setstacksize(&attr, kStackSize);
  if (rc != 0) {
    pthread_attr_destroy(&attr);
    return std::unexpected(errorx::Errno(rc));
  }
  auto* start = new Start{std::move(fn)};
  pthread_t handle;
  rc = pthread_create(&handle, &attr, threadMain, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return std::unexpected(errorx::Errorf("start thread: %w", errorx::Errno(rc)));
  }
  Thread t;
  t.handle_ = static_cast<unsigned long>(handle);
  t.started_ = true;
  return t;
}

uintptr_t StackLimit() { return tls_stack_limit; }

void RegisterStackLimit(uintptr_t limit) {
  tls_stack_limit = limit;
  tls_big_stack = limit != 0;
}

bool StackLow(size_t margin) {
  uintptr_t limit = knownLimit();
  if (limit == 0) return false;
  // The frame address, not a local's: sanitizers may move locals off the stack.
  auto sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return sp < limit + margin;
}

Result<void> RunOnBigStack(const std::function<void()>& fn) {
  if (tls_big_stack) {
    fn();
    return {};
  }
  auto t = StartThread([&fn] { fn(); });
  if (!t) return std::unexpected(t.error());
  t->Join();
  return {};
}

}  // namespace vesk::task
