#include "vesk/task/adopt.h"

#include <pthread.h>

#include "vesk/task/thread.h"

namespace vesk::task {
namespace {

thread_local bool tls_adopted = false;

}  // namespace

Result<StackBounds> AdoptThread() {
  pthread_attr_t attr;
  if (int rc = pthread_getattr_np(pthread_self(), &attr); rc != 0) {
    return std::unexpected(errorx::Wrap(errorx::Errno(rc), "adopt thread: stack bounds"));
  }
  void* addr = nullptr;
  size_t size = 0;
  int rc = pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(errorx::Wrap(errorx::Errno(rc), "adopt thread: stack bounds"));
  StackBounds b{reinterpret_cast<uintptr_t>(addr), size};
  if (b.size >= kStackSize) {
    RegisterStackLimit(b.low);
  } else {
    // A small stack is not registered as a big one; the guard probes the
    // same bounds on its first test, made now so that it never waits.
    (void)StackLow();
  }
  tls_adopted = true;
  return b;
}

bool Adopted() { return tls_adopted || StackLimit() != 0; }

}  // namespace vesk::task
