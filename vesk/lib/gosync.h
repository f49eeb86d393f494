// The script-independent core of the concurrency library: a mutex any
// thread may release, channels of values with a select over several of
// them, and the process's table of named locks.
//
// Every wait takes a Stop predicate, asked a few times a second, so that a
// halted or expired run never waits forever; a wait that is stopped answers
// the predicate's error.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/value.h"

namespace vesk::lib {

// Why a wait must end now (halt, deadline), or none.
using Stop = std::function<Error()>;

// A non-reentrant lock that is a flag under a mutex, so that the thread
// that releases it need not be the one that took it.
class GoMutex {
 public:
  Error Lock(const Stop& stop = {});
  // Takes the lock unless it is held.
  bool TryLock();
  // Waits at most until deadline; false when it passed first.
  bool LockUntil(std::chrono::steady_clock::time_point deadline);
  // "unlock of unlocked mutex" when free.
  Result<void> Unlock();
  bool Locked();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool locked_ = false;
};

class SelectWaiter;

// A first-in first-out queue of values with a fixed capacity; capacity 0
// hands each value from a sender to a receiver directly (the sender waits
// until it was taken). Closing is final; queued values stay receivable.
class Channel {
 public:
  static Result<std::shared_ptr<Channel>> Make(int64_t capacity);
  explicit Channel(int64_t capacity) : cap_(capacity) {}

  // "send on closed channel" when closed before or while it waits.
  Error Send(Value v, const Stop& stop = {});
  // Adds v unless that would wait; false when full or closed.
  bool TrySend(Value v);
  // The oldest value, ok false once closed and drained.
  struct Received {
    Value value;
    bool ok = false;
  };
  Result<Received> Receive(const Stop& stop = {});
  // A value or the closed state when one is there now.
  std::optional<Received> TryReceive();
  // "close of closed channel" the second time.
  Result<void> Close();
  int64_t Capacity() const { return cap_; }
  bool Closed();

 private:
  friend class SelectWaiter;
  friend Result<std::pair<int64_t, Channel::Received>> Select(std::span<const std::shared_ptr<Channel>>, bool,
                                                             const Stop&);
  void wake();  // lock held

  const int64_t cap_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<uint64_t, Value>> q_;  // ticket, value
  uint64_t nextTicket_ = 1;
  uint64_t taken_ = 0;  // the highest ticket received (tickets leave in order)
  bool closed_ = false;
  std::vector<SelectWaiter*> waiters_;
};

// Waits until one of chans can deliver (a value or its closed state) and
// takes it; several ready ones are tried in random order. With withDefault
// it answers index chans.size() at once when none is ready. An empty list
// without a default is refused ("select with no channels would wait
// forever").
Result<std::pair<int64_t, Channel::Received>> Select(std::span<const std::shared_ptr<Channel>> chans, bool withDefault,
                                                     const Stop& stop = {});

// ---- named locks ----

// One named lock: the exclusive lock, its holder and counts.
class LockRecord {
 public:
  explicit LockRecord(std::string key) : key_(std::move(key)) {}
  // Acquires or re-enters (a non-empty ctx equal to the owner's). A
  // timeout of 0 or less is one try. "lock timeout after %v for key %q".
  Result<void> Lock(const std::string& ctx, int64_t timeoutNs);
  Result<void> Unlock(const std::string& ctx);
  // The number of the current holding (it changes with each acquisition
  // of a free lock); 0 when free.
  uint64_t Epoch();
  // Unlock, but only while the lock is still the holding numbered epoch
  // by ctx: a run's end never releases what someone else took since.
  bool UnlockIfEpoch(const std::string& ctx, uint64_t epoch);
  bool IsHeld(const std::string& ctx);

  struct Info {
    std::string key, owner;
    int64_t lockCount = 0, ageMs = 0, refCount = 0, pendingTimeouts = 0;
  };
  Info Snapshot(std::chrono::steady_clock::time_point now);

  const std::string& Key() const { return key_; }

 private:
  friend class LockTable;
  Result<void> unlockHeld(const std::string& ctx);  // ctxMu_ held

  const std::string key_;
  GoMutex mu_;
  std::atomic<int32_t> refCount_{0};
  std::atomic<int32_t> pendingTimeouts_{0};
  std::mutex ctxMu_;
  std::string owner_;
  int64_t count_ = 0;
  std::chrono::steady_clock::time_point acquiredAt_{};
  uint64_t epoch_ = 0;
  uint64_t nextEpoch_ = 1;
  // Timed-out acquisitions: each would take the lock at the final release
  // and give it back at once, so that release drains them all.
  int32_t phantoms_ = 0;
};

class LockTable {
 public:
  std::shared_ptr<LockRecord> Ref(const std::string& key);
  std::shared_ptr<LockRecord> Get(const std::string& key);
  void Unref(const std::string& key, const std::shared_ptr<LockRecord>& r);
  // The held locks; the table lock is held only while copying the list.
  std::vector<LockRecord::Info> Snapshot();
  // 50 s until set.
  int64_t DefaultTimeout() const { return defaultTimeout_.load(std::memory_order_acquire); }
  // "setDefaultTimeout: timeout must be positive, got %v" for <= 0.
  Result<void> SetDefaultTimeout(int64_t ns);
  size_t Size();

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<LockRecord>> locks_;
  std::atomic<int64_t> defaultTimeout_{50'000'000'000};
};

// The process's lock table.
LockTable& Locks();

// d as Go prints a duration ("50s", "100ms", "1h0m0s").
std::string DurationText(int64_t ns);

}  // namespace vesk::lib
