#include "pkg/dbx/pool.h"

#include <algorithm>

namespace pkg::dbx {

Error ErrPoolClosed() {
  static const Error err = vesk::errorx::New("sql: database is closed", vesk::errorx::Kind::Closed);
  return err;
}

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    (void)Release();
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
    created_ = other.created_;
  }
  return *this;
}

Result<void> Lease::Release() {
  if (!conn_) return {};
  ConnPtr conn = std::move(conn_);
  auto pool = std::move(pool_);
  conn_.reset();
  pool_.reset();
  bool discard = conn->Broken();
  Result<void> reset = {};
  if (!discard) {
    reset = conn->ResetIfDirty();
    if (!reset) discard = true;
  }
  pool->put(std::move(conn), created_, discard);
  return reset;
}

void Lease::Discard() {
  if (!conn_) return;
  ConnPtr conn = std::move(conn_);
  auto pool = std::move(pool_);
  pool->put(std::move(conn), created_, true);
}

std::shared_ptr<ConnPool> ConnPool::New(Opener open, bool pinned) {
  return std::shared_ptr<ConnPool>(new ConnPool(std::move(open), pinned));
}

ConnPool::~ConnPool() = default;

bool ConnPool::expiredLocked(const Idle& c, SteadyTime now) {
  if (pinned_) return false;
  if (max_lifetime_.count() > 0 && now - c.created >= max_lifetime_) return true;
  if (max_idle_time_.count() > 0 && now - c.returned >= max_idle_time_) return true;
  return false;
}

void ConnPool::passWakeLocked() {
  bool free = !idle_.empty() || max_open_ <= 0 || open_count_ < max_open_;
  if (free && waiters_ > wakes_) {
    wakes_++;
    freed_.notify_one();
  }
}

Result<Lease> ConnPool::Take(std::optional<SteadyTime> deadline) {
  std::vector<ConnPtr> expired;  // closed outside the lock
  std::unique_lock lock(mu_);
  bool waited = false;
  SteadyTime waitStart{};
  for (;;) {
    if (closed_) return std::unexpected(ErrPoolClosed());
    // The clock is read only when something needs it.
    const bool timed = waited || (!pinned_ && (max_lifetime_.count() > 0 || max_idle_time_.count() > 0));
    auto now = timed ? std::chrono::steady_clock::now() : SteadyTime{};
    if (waited && wakes_ > 0) wakes_--;
    if (timed) {
      for (auto it = idle_.begin(); it != idle_.end();) {
        if (!expiredLocked(*it, now)) {
          ++it;
          continue;
        }
        open_count_--;
        (max_lifetime_.count() > 0 && now - it->created >= max_lifetime_ ? lifetime_closed_ : idle_closed_)++;
        expired.push_back(std::move(it->conn));
        it = idle_.erase(it);
      }
    }
    if (!idle_.empty()) {
      // The connection given back last: still warm in the caches of the
      // thread likely to ask next, and the others may expire.
      Idle c = std::move(idle_.back());
      idle_.pop_back();
      in_use_++;
      if (waited) wait_duration_ += now - waitStart;
      passWakeLocked();
      return Lease(shared_from_this(), std::move(c.conn), c.created);
    }
    if (max_open_ <= 0 || open_count_ < max_open_) {
      open_count_++;
      in_use_++;
      if (waited) wait_duration_ += now - waitStart;
      passWakeLocked();
      lock.unlock();
      expired.clear();
      auto conn = open_();
      lock.lock();
      if (!conn) {
        open_count_--;
        in_use_--;
        passWakeLocked();
        return std::unexpected(conn.error());
      }
      return Lease(shared_from_this(), std::move(*conn), std::chrono::steady_clock::now());
    }
    if (!waited) {
      waited = true;
      waitStart = now;
      wait_count_++;
    }
    waiters_++;
    if (deadline) {
      bool timedOut = freed_.wait_until(lock, *deadline) == std::cv_status::timeout &&
                      std::chrono::steady_clock::now() >= *deadline;
      waiters_--;
      if (timedOut) {
        wait_duration_ += std::chrono::steady_clock::now() - waitStart;
        // pass on a wake-up this taker may have swallowed
        if (wakes_ > 0) wakes_--;
        passWakeLocked();
        return std::unexpected(vesk::errorx::New("context deadline exceeded", vesk::errorx::Kind::Deadline));
      }
    } else {
      freed_.wait(lock);
      waiters_--;
    }
  }
}

void ConnPool::put(ConnPtr conn, SteadyTime created, bool discard) {
  ConnPtr drop;
  bool wake = false;
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mu_);
    in_use_--;
    if (pinned_) discard = false;
    Idle idle{std::move(conn), created, now};
    bool tooMany = !pinned_ && max_idle_ >= 0 && static_cast<int>(idle_.size()) >= std::max(max_idle_, 0);
    if (closed_ || discard || tooMany || expiredLocked(idle, now)) {
      if (tooMany && !discard && !closed_) idle_closed_++;
      open_count_--;
      drop = std::move(idle.conn);
    } else {
      idle_.push_back(std::move(idle));
    }
    wake = waiters_ > 0 && wakes_ == 0;
    if (wake) wakes_++;
  }
  if (wake) freed_.notify_one();
  // drop closes outside the lock
}

void ConnPool::SetMaxOpenConns(int n) {
  std::lock_guard lock(mu_);
  max_open_ = n;
  if (n > 0 && max_idle_ > n) max_idle_ = n;
  passWakeLocked();
}

void ConnPool::SetMaxIdleConns(int n) {
  std::vector<ConnPtr> drop;
  std::lock_guard lock(mu_);
  max_idle_ = n <= 0 ? 0 : n;
  if (max_open_ > 0 && max_idle_ > max_open_) max_idle_ = max_open_;
  while (!pinned_ && static_cast<int>(idle_.size()) > max_idle_) {
    drop.push_back(std::move(idle_.back().conn));
    idle_.pop_back();
    open_count_--;
    idle_closed_++;
  }
}

void ConnPool::SetConnMaxLifetime(Duration d) {
  std::lock_guard lock(mu_);
  max_lifetime_ = d;
}

void ConnPool::SetConnMaxIdleTime(Duration d) {
  std::lock_guard lock(mu_);
  max_idle_time_ = d;
}

PoolStats ConnPool::Stats() const {
  std::lock_guard lock(mu_);
  PoolStats s;
  s.MaxOpenConnections = max_open_;
  s.OpenConnections = open_count_;
  s.InUse = in_use_;
  s.Idle = static_cast<int>(idle_.size());
  s.WaitCount = wait_count_;
  s.WaitDuration = wait_duration_;
  s.MaxIdleClosed = idle_closed_;
  s.MaxLifetimeClosed = lifetime_closed_;
  return s;
}

Result<void> ConnPool::Ping() {
  Lease lease = VOK_TRY(Take());
  auto r = lease->Ping();
  if (!r) {
    lease.Discard();
    return r;
  }
  return lease.Release();
}

Result<void> ConnPool::Close() {
  std::deque<Idle> drop;
  {
    std::lock_guard lock(mu_);
    if (closed_) return {};
    closed_ = true;
    open_count_ -= static_cast<int>(idle_.size());
    drop.swap(idle_);
  }
  freed_.notify_all();
  return {};
}

bool ConnPool::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

}  // namespace pkg::dbx
