#include "vesk/lib/gosync.h"

#include <algorithm>
#include <numeric>
#include <random>

#include "vesk/timex/time.h"

namespace vesk::lib {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiter asks its Stop predicate.
constexpr auto kStopSlice = std::chrono::milliseconds(50);

// Waits on cv until ready() or stop() answers an error.
template <class Ready>
Error waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const Stop& stop, Ready ready) {
  while (!ready()) {
    if (!stop) {
      cv.wait(lock);
      continue;
    }
    cv.wait_for(lock, kStopSlice);
    if (ready()) break;
    if (Error e = stop()) return e;
  }
  return Error();
}

}  // namespace

std::string DurationText(int64_t ns) { return timex::FormatDuration(timex::Duration(ns)); }

// ---- GoMutex ----

Error GoMutex::Lock(const Stop& stop) {
  std::unique_lock lock(mu_);
  if (Error e = waitFor(lock, cv_, stop, [&] { return !locked_; })) return e;
  locked_ = true;
  return Error();
}

bool GoMutex::TryLock() {
  std::lock_guard lock(mu_);
  if (locked_) return false;
  locked_ = true;
  return true;
}

bool GoMutex::LockUntil(Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_until(lock, deadline, [&] { return !locked_; })) return false;
  locked_ = true;
  return true;
}

Result<void> GoMutex::Unlock() {
  {
    std::lock_guard lock(mu_);
    if (!locked_) return std::unexpected(errorx::New("unlock of unlocked mutex"));
    locked_ = false;
  }
  cv_.notify_one();
  return {};
}

bool GoMutex::Locked() {
  std::lock_guard lock(mu_);
  return locked_;
}

// ---- channels ----

class SelectWaiter {
 public:
  void Notify() {
    {
      std::lock_guard lock(mu);
      fired = true;
    }
    cv.notify_one();
  }
  std::mutex mu;
  std::condition_variable cv;
  bool fired = false;
};

Result<std::shared_ptr<Channel>> Channel::Make(int64_t capacity) {
  if (capacity < 0) return std::unexpected(errorx::Errorf("negative channel capacity %d", capacity));
  return std::make_shared<Channel>(capacity);
}

void Channel::wake() {
  cv_.notify_all();
  for (SelectWaiter* w : waiters_) w->Notify();
}

Error Channel::Send(Value v, const Stop& stop) {
  std::unique_lock lock(mu_);
  if (closed_) return errorx::New("send on closed channel");
  if (cap_ > 0) {
    if (Error e = waitFor(lock, cv_, stop, [&] { return closed_ || static_cast<int64_t>(q_.size()) < cap_; })) return e;
    if (closed_) return errorx::New("send on closed channel");
    q_.emplace_back(nextTicket_++, std::move(v));
    wake();
    return Error();
  }
  // Capacity 0: the value waits in the queue, and its sender with it, until
  // a receiver takes it.
  uint64_t ticket = nextTicket_++;
  q_.emplace_back(ticket, std::move(v));
  wake();
  Error e = waitFor(lock, cv_, stop, [&] { return taken_ >= ticket || closed_; });
  if (taken_ >= ticket) return Error();
  // Not taken: withdraw the value, so no receiver gets what failed.
  auto it = std::find_if(q_.begin(), q_.end(), [&](const auto& p) { return p.first == ticket; });
  if (it != q_.end()) q_.erase(it);
  return e ? e : errorx::New("send on closed channel");
}

bool Channel::TrySend(Value v) {
  std::lock_guard lock(mu_);
  if (closed_ || static_cast<int64_t>(q_.size()) >= std::max<int64_t>(cap_, 1)) return false;
  q_.emplace_back(nextTicket_++, std::move(v));
  wake();
  return true;
}

std::optional<Channel::Received> Channel::TryReceive() {
  std::lock_guard lock(mu_);
  if (!q_.empty()) {
    auto [ticket, v] = std::move(q_.front());
    q_.pop_front();
    taken_ = std::max(taken_, ticket);
    wake();
    return Received{std::move(v), true};
  }
  if (closed_) return Received{Value(), false};
  return std::nullopt;
}

Result<Channel::Received> Channel::Receive(const Stop& stop) {
  {
    std::unique_lock lock(mu_);
    if (Error e = waitFor(lock, cv_, stop, [&] { return closed_ || !q_.empty(); })) return std::unexpected(e);
  }
  for (;;) {
    if (auto r = TryReceive()) return std::move(*r);
    std::unique_lock lock(mu_);
    if (Error e = waitFor(lock, cv_, stop, [&] { return closed_ || !q_.empty(); })) return std::unexpected(e);
  }
}

Result<void> Channel::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return std::unexpected(errorx::New("close of closed channel"));
  closed_ = true;
  wake();
  return {};
}

bool Channel::Closed() {
  std::lock_guard lock(mu_);
  return closed_;
}

Result<std::pair<int64_t, Channel::Received>> Select(std::span<const std::shared_ptr<Channel>> chans, bool withDefault,
                                                     const Stop& stop) {
  if (chans.empty() && !withDefault) return std::unexpected(errorx::New("select with no channels would wait forever"));
  thread_local std::minstd_rand rng(std::random_device{}());
  std::vector<size_t> order(chans.size());
  std::iota(order.begin(), order.end(), 0);
  auto tryAll = [&]() -> std::optional<std::pair<int64_t, Channel::Received>> {
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i : order) {
      if (auto r = chans[i]->TryReceive()) return std::pair{static_cast<int64_t>(i), std::move(*r)};
    }
    return std::nullopt;
  };
  if (auto r = tryAll()) return std::move(*r);
  if (withDefault) return std::pair{static_cast<int64_t>(chans.size()), Channel::Received{}};
  SelectWaiter w;
  auto attach = [&](bool on) {
    for (const auto& c : chans) {
      std::lock_guard lock(c->mu_);
      if (on) {
        c->waiters_.push_back(&w);
      } else {
        std::erase(c->waiters_, &w);
      }
    }
  };
  attach(true);
  for (;;) {
    {
      std::lock_guard lock(w.mu);
      w.fired = false;
    }
    // Tried after attaching, so a value that came meanwhile is not missed.
    if (auto r = tryAll()) {
      attach(false);
      return std::move(*r);
    }
    std::unique_lock lock(w.mu);
    if (Error e = waitFor(lock, w.cv, stop, [&] { return w.fired; })) {
      lock.unlock();
      attach(false);
      return std::unexpected(e);
    }
  }
}

// ---- named locks ----

Result<void> LockRecord::Lock(const std::string& ctx, int64_t timeoutNs) {
  {
    std::lock_guard lock(ctxMu_);
    if (!ctx.empty() && ctx == owner_ && count_ > 0) {
      count_++;
      return {};
    }
  }
  bool got = timeoutNs <= 0 ? mu_.TryLock()
                            : mu_.LockUntil(Clock::now() + std::chrono::nanoseconds(timeoutNs));
  if (!got) {
    std::lock_guard lock(ctxMu_);
    // The lock may have come free just now: take it as the late token.
    if (mu_.TryLock()) {
      owner_ = ctx;
      count_ = 1;
      acquiredAt_ = Clock::now();
      epoch_ = nextEpoch_++;
      return {};
    }
    phantoms_++;
    pendingTimeouts_.fetch_add(1, std::memory_order_acq_rel);
    return std::unexpected(errorx::Errorf("lock timeout after %v for key %q", DurationText(timeoutNs), key_));
  }
  std::lock_guard lock(ctxMu_);
  owner_ = ctx;
  count_ = 1;
  acquiredAt_ = Clock::now();
  epoch_ = nextEpoch_++;
  return {};
}

uint64_t LockRecord::Epoch() {
  std::lock_guard lock(ctxMu_);
  return count_ > 0 ? epoch_ : 0;
}

bool LockRecord::UnlockIfEpoch(const std::string& ctx, uint64_t epoch) {
  std::lock_guard lock(ctxMu_);
  if (count_ <= 0 || epoch_ != epoch || owner_ != ctx) return false;
  return unlockHeld(ctx).has_value();
}

Result<void> LockRecord::Unlock(const std::string& ctx) {
  std::lock_guard lock(ctxMu_);
  return unlockHeld(ctx);
}

Result<void> LockRecord::unlockHeld(const std::string& ctx) {
  if (count_ <= 0) return std::unexpected(errorx::Errorf("unlock called without holding lock for key %q", key_));
  if (ctx != owner_) {
    return std::unexpected(errorx::Errorf("unlock called by wrong context: owner=%q, caller=%q", owner_, ctx));
  }
  if (--count_ > 0) return {};
  owner_.clear();
  acquiredAt_ = {};
  epoch_ = 0;
  // The timed-out acquisitions would each take and give back the lock now.
  if (phantoms_ > 0) {
    pendingTimeouts_.fetch_sub(phantoms_, std::memory_order_acq_rel);
    phantoms_ = 0;
  }
  (void)mu_.Unlock();
  return {};
}

bool LockRecord::IsHeld(const std::string& ctx) {
  std::lock_guard lock(ctxMu_);
  return count_ > 0 && !ctx.empty() && ctx == owner_;
}

LockRecord::Info LockRecord::Snapshot(Clock::time_point now) {
  Info i;
  i.key = key_;
  {
    std::lock_guard lock(ctxMu_);
    i.owner = owner_;
    i.lockCount = count_;
    if (acquiredAt_ != Clock::time_point{}) {
      i.ageMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - acquiredAt_).count();
    }
  }
  i.refCount = refCount_.load(std::memory_order_acquire);
  i.pendingTimeouts = pendingTimeouts_.load(std::memory_order_acquire);
  return i;
}

std::shared_ptr<LockRecord> LockTable::Ref(const std::string& key) {
  std::lock_guard lock(mu_);
  auto& r = locks_[key];
  if (!r) r = std::make_shared<LockRecord>(key);
  r->refCount_.fetch_add(1, std::memory_order_acq_rel);
  return r;
}

std::shared_ptr<LockRecord> LockTable::Get(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = locks_.find(key);
  return it == locks_.end() ? nullptr : it->second;
}

void LockTable::Unref(const std::string& key, const std::shared_ptr<LockRecord>& r) {
  if (r->refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1 > 0) return;
  std::lock_guard lock(mu_);
  auto it = locks_.find(key);
  if (it == locks_.end() || it->second != r) return;
  std::lock_guard rl(r->ctxMu_);
  if (r->refCount_.load(std::memory_order_acquire) > 0 || r->count_ > 0) return;
  locks_.erase(it);
}

std::vector<LockRecord::Info> LockTable::Snapshot() {
  auto now = Clock::now();
  std::vector<std::shared_ptr<LockRecord>> all;
  {
    std::lock_guard lock(mu_);
    all.reserve(locks_.size());
    for (const auto& [_, r] : locks_) all.push_back(r);
  }
  std::vector<LockRecord::Info> out;
  out.reserve(all.size());
  for (const auto& r : all) {
    auto i = r->Snapshot(now);
    if (i.lockCount > 0) out.push_back(std::move(i));
  }
  return out;
}

Result<void> LockTable::SetDefaultTimeout(int64_t ns) {
  if (ns <= 0) {
    return std::unexpected(errorx::Errorf("setDefaultTimeout: timeout must be positive, got %v", DurationText(ns)));
  }
  defaultTimeout_.store(ns, std::memory_order_release);
  return {};
}

size_t LockTable::Size() {
  std::lock_guard lock(mu_);
  return locks_.size();
}

LockTable& Locks() {
  static LockTable t;
  return t;
}

}  // namespace vesk::lib
