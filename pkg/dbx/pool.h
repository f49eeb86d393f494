// ConnPool: the layer's own connection pool. Limits on open and idle
// connections, lifetimes, statistics, a timed take, and a Lease that gives
// the connection back when it goes out of scope. A pool of one connection is
// the write turn of an SQLite file.
//
// Thread-safe: every operation may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "pkg/dbx/driver.h"

namespace pkg::dbx {

using Duration = std::chrono::nanoseconds;

struct PoolStats {
  int MaxOpenConnections = 0;
  int OpenConnections = 0;
  int InUse = 0;
  int Idle = 0;
  int64_t WaitCount = 0;
  Duration WaitDuration{0};
  int64_t MaxIdleClosed = 0;
  int64_t MaxLifetimeClosed = 0;
};

class ConnPool;

// One taken connection. Giving it back happens in the destructor unless
// Release or Discard ran first.
class Lease {
 public:
  Lease() = default;
  Lease(std::shared_ptr<ConnPool> pool, ConnPtr conn, SteadyTime created = {})
      : pool_(std::move(pool)), conn_(std::move(conn)), created_(created) {}
  Lease(Lease&& other) noexcept = default;
  Lease& operator=(Lease&& other) noexcept;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { (void)Release(); }

  Conn* operator->() const { return conn_.get(); }
  const ConnPtr& conn() const { return conn_; }
  explicit operator bool() const { return conn_ != nullptr; }

  // Gives the connection back; a reset that fails discards it and is reported.
  Result<void> Release();
  // Closes the connection instead of giving it back (a broken link, or a
  // transaction dropped by its deadline): the slot frees at once.
  void Discard();

 private:
  std::shared_ptr<ConnPool> pool_;
  ConnPtr conn_;
  SteadyTime created_;  // when the connection was opened, for lifetimes
};

class ConnPool : public std::enable_shared_from_this<ConnPool> {
 public:
  using Opener = std::function<Result<ConnPtr>()>;

  // pinned: the pool keeps its connections for its whole life (an in-memory
  // database lives in its connection): no lifetime, idle expiry or discard.
  static std::shared_ptr<ConnPool> New(Opener open, bool pinned = false);
  ~ConnPool();

  // Takes a connection, waiting until the deadline (none: without limit).
  // A wait that runs out fails with a Deadline-kind error.
  Result<Lease> Take(std::optional<SteadyTime> deadline = std::nullopt);

  void SetMaxOpenConns(int n);
  void SetMaxIdleConns(int n);
  void SetConnMaxLifetime(Duration d);
  void SetConnMaxIdleTime(Duration d);
  PoolStats Stats() const;
  Result<void> Ping();
  // Closes the idle connections and refuses further takes; connections in
  // use close when they come back.
  Result<void> Close();
  bool Closed() const;

 private:
  friend class Lease;
  struct Idle {
    ConnPtr conn;
    SteadyTime created;
    SteadyTime returned;
  };
  ConnPool(Opener open, bool pinned) : open_(std::move(open)), pinned_(pinned) {}
  void put(ConnPtr conn, SteadyTime created, bool discard);
  bool expiredLocked(const Idle& c, SteadyTime now);
  // Wakes one more sleeping taker when something is free and no wake-up
  // is outstanding for it.
  void passWakeLocked();

  Opener open_;
  bool pinned_;
  mutable std::mutex mu_;
  std::condition_variable freed_;
  std::deque<Idle> idle_;
  int waiters_ = 0;  // takers asleep on freed_
  // Wake-ups sent and not yet taken up: one outstanding wake-up is enough,
  // more only wake takers that find nothing (a woken taker passes the wake
  // on when more connections are free).
  int wakes_ = 0;
  int open_count_ = 0;
  int in_use_ = 0;
  int max_open_ = 0;
  int max_idle_ = 2;
  Duration max_lifetime_{0};
  Duration max_idle_time_{0};
  bool closed_ = false;
  int64_t wait_count_ = 0;
  Duration wait_duration_{0};
  int64_t idle_closed_ = 0;
  int64_t lifetime_closed_ = 0;
};

// The error of a take on a closed pool.
Error ErrPoolClosed();

}  // namespace pkg::dbx
