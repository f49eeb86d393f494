// The state a transaction shares with its deadline timer. Every statement
// of the transaction holds mu while it runs; the firing deadline takes mu
// too, so a running statement ends before the rollback.
#pragma once

#include <mutex>
#include <optional>

#include "pkg/dbx/driver.h"
#include "pkg/dbx/pool.h"

namespace pkg::dbx {

struct TxState {
  std::mutex mu;
  Lease lease;          // the dedicated connection; empty once dropped
  ConnPtr conn;         // kept alive for open Rows even after a drop
  Error ended;          // set when the deadline ended the transaction
  bool done = false;    // committed, rolled back or ended
  bool dropOnDeadline = false;  // an SQLite file: free the turn at once
  uint64_t timer = 0;

  // Called by the deadline thread.
  void Expire() {
    std::lock_guard lock(mu);
    if (done) return;
    done = true;
    ended = DeadlineExceeded();
    (void)conn->Rollback();
    if (dropOnDeadline) lease.Discard();
  }
};

}  // namespace pkg::dbx
