// RWMutex: a read-write lock that prefers writers. glibc's default rwlock
// (the one under std::shared_mutex) lets a steady stream of readers starve a
// waiting writer; a registry whose requests read it all day still needs its
// rare writers (loads, creations) to get through. With the writer-preferring
// kind, a waiting writer holds back new readers.
//
// It meets the Lockable and SharedLockable requirements, so std::unique_lock,
// std::shared_lock and std::lock_guard work with it. Not recursive: a thread
// that holds it shared must not take it again shared while a writer may be
// waiting (that deadlocks, by design of the writer preference).
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <pthread.h>

#include <cstdlib>

namespace vesk::task {

class RWMutex {
 public:
  RWMutex() {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    if (pthread_rwlock_init(&lock_, &attr) != 0) std::abort();
    pthread_rwlockattr_destroy(&attr);
  }
  ~RWMutex() { pthread_rwlock_destroy(&lock_); }
  RWMutex(const RWMutex&) = delete;
  RWMutex& operator=(const RWMutex&) = delete;

  void lock() {
    // EDEADLK (this thread holds it already) is a programming fault.
    if (pthread_rwlock_wrlock(&lock_) != 0) std::abort();
  }
  bool try_lock() { return pthread_rwlock_trywrlock(&lock_) == 0; }
  void unlock() { pthread_rwlock_unlock(&lock_); }

  void lock_shared() {
    // EAGAIN only when the reader count overflows.
    if (pthread_rwlock_rdlock(&lock_) != 0) std::abort();
  }
  bool try_lock_shared() { return pthread_rwlock_tryrdlock(&lock_) == 0; }
  void unlock_shared() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

}  // namespace vesk::task
