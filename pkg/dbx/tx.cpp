// Transactions, savepoints and commit hooks of DB.
#include <cstdio>

#include "pkg/dbx/db.h"
#include "pkg/dbx/db_internal.h"
#include "pkg/dbx/deadline.h"
#include "pkg/dbx/tx_state.h"
#include "vesk/text/gofmt.h"
#include "vesk/timex/time.h"

namespace pkg::dbx {

using vesk::errorx::Errorf;
using vesk::errorx::Wrap;
using vesk::text::Sprintf;

namespace {

Error noTransaction() { return vesk::errorx::New("no transaction open"); }

}  // namespace

Result<std::string> isolationLevel(std::string_view name) {
  static constexpr std::string_view kLevels[] = {"READ UNCOMMITTED", "READ COMMITTED", "WRITE COMMITTED", "REPEATABLE READ",
                                                 "SNAPSHOT",         "SERIALIZABLE",   "LINEARIZABLE"};
  if (name.empty()) return std::string();
  for (auto l : kLevels) {
    if (l == name) return std::string(l);
  }
  return std::unexpected(Errorf("unknown isolation level %q (expected e.g. \"READ UNCOMMITTED\")", name));
}

Result<void> DB::Begin() {
  if (Readonly && IsolationLevel.empty()) return std::unexpected(ErrReadOnly());
  if (tx_) return std::unexpected(vesk::errorx::New("there is a transaction open"));
  auto now = std::chrono::steady_clock::now();
  std::optional<SteadyTime> deadline;
  if (TxTimeout.count() > 0) deadline = now + TxTimeout;
  TxOptions opts;
  if (!IsolationLevel.empty() || Readonly) {
    opts.Isolation = VOK_TRY(isolationLevel(IsolationLevel));
    opts.ReadOnly = Readonly;
  }
  auto wpool = writePool();
  auto pool = wpool ? wpool : shared_->read;
  SteadyTime turnDeadline = now + shared_->options.WriteTurnWait;
  bool txFirst = deadline && *deadline < turnDeadline;
  auto lease = pool->Take(txFirst ? *deadline : turnDeadline);
  if (!lease) {
    Error err = lease.error();
    if (!txFirst) err = waitedError(err);
    return std::unexpected(err);
  }
  auto begun = (*lease)->Begin(opts);
  if (!begun) {
    auto released = lease->Release();
    if (!released) return std::unexpected(Wrap(begun.error(), Sprintf("begin (releasing the connection also failed: %v)", released.error())));
    return std::unexpected(begun.error());
  }
  auto state = std::make_shared<TxState>();
  state->conn = lease->conn();
  state->lease = std::move(*lease);
  state->dropOnDeadline = wpool != nullptr;
  if (deadline) {
    std::weak_ptr<TxState> weak = state;
    state->timer = Deadlines::Schedule(*deadline, [weak] {
      if (auto s = weak.lock()) s->Expire();
    });
  }
  tx_ = std::move(state);
  txStart_ = std::chrono::steady_clock::now();
  txOnWriter_ = wpool != nullptr;
  return {};
}

void DB::longWriteCheck() {
  if (!txOnWriter_ || !txStart_) return;
  auto held = std::chrono::steady_clock::now() - *txStart_;
  txStart_.reset();
  if (held >= std::chrono::seconds(2)) {
    auto ms = std::chrono::round<std::chrono::milliseconds>(held);
    log(Sprintf("dbx: a write transaction held the writer of %q for %v — every other writer of that tenant waited "
                "(docs/CONCURRENCY.md)",
                shared_->label, vesk::timex::FormatDuration(ms)));
  }
}

// Ends the transaction: stops the deadline, gives the connection back,
// checks the time held.
void DB::endTx(bool, const Error&) {
  auto state = std::move(tx_);
  tx_.reset();
  Deadlines::Cancel(state->timer);
  Result<void> released;
  {
    std::lock_guard lock(state->mu);
    state->done = true;
    released = state->lease.Release();
  }
  if (!released) log(Sprintf("dbx: releasing the transaction's connection failed (db=%s): %v", shared_->label, released.error()));
  longWriteCheck();
  txStart_.reset();
}

Result<void> DB::Commit() {
  if (!tx_) return std::unexpected(noTransaction());
  if (lost_) {
    Error lost = lost_;
    auto r = Rollback();
    if (!r) return std::unexpected(Wrap(r.error(), Sprintf("roll back after: %v", lost)));
    return std::unexpected(lost);
  }
  Error err;
  {
    std::lock_guard lock(tx_->mu);
    if (tx_->ended) {
      err = tx_->ended;
    } else {
      auto r = tx_->conn->Commit();
      if (!r) err = r.error();
    }
    tx_->done = true;
  }
  auto hooks = std::move(afterCommit_);
  if (err) {
    for (auto it = onUndo_.rbegin(); it != onUndo_.rend(); ++it) (*it)();
  }
  lost_ = Error();
  afterCommit_.clear();
  onUndo_.clear();
  marks_.clear();
  if (err) emptyDecimalCache();
  endTx(!err, err);
  if (err) {
    if (err.kind() == vesk::errorx::Kind::Deadline) {
      log(Sprintf("dbx: transaction hit TxTimeout=%v (db=%s): %v", vesk::timex::FormatDuration(TxTimeout), Database, err));
    }
    return std::unexpected(err);
  }
  for (auto& hook : hooks) {
    auto r = hook();
    if (!r) log(Sprintf("dbx: after the commit of db=%s: %v", shared_->label, r.error()));
  }
  return {};
}

Result<void> DB::Rollback() {
  if (!tx_) return std::unexpected(noTransaction());
  Error err;
  {
    std::lock_guard lock(tx_->mu);
    if (tx_->ended) {
      err = tx_->ended;
    } else {
      auto r = tx_->conn->Rollback();
      if (!r) err = r.error();
    }
    tx_->done = true;
  }
  for (auto it = onUndo_.rbegin(); it != onUndo_.rend(); ++it) (*it)();
  lost_ = Error();
  afterCommit_.clear();
  onUndo_.clear();
  marks_.clear();
  emptyDecimalCache();
  endTx(false, err);
  if (err) {
    if (err.kind() == vesk::errorx::Kind::Deadline) {
      log(Sprintf("dbx: transaction hit TxTimeout=%v (db=%s): %v", vesk::timex::FormatDuration(TxTimeout), Database, err));
    }
    return std::unexpected(err);
  }
  return {};
}

Result<void> DB::AfterCommit(std::function<Result<void>()> fn) {
  if (!tx_) return fn();
  afterCommit_.push_back(std::move(fn));
  return {};
}

void DB::OnUndo(std::function<void()> fn) {
  if (tx_) onUndo_.push_back(std::move(fn));
}

Result<void> DB::Savepoint(std::string_view name) {
  if (!tx_) return std::unexpected(noTransaction());
  if (lost_) return std::unexpected(lost_);
  VOK_TRY(execInTx("SAVEPOINT " + std::string(name), {}));
  return {};
}

Result<void> DB::RollbackToSavepoint(std::string_view name) {
  if (!tx_) return std::unexpected(noTransaction());
  if (lost_) return std::unexpected(lost_);
  auto r = execInTx("ROLLBACK TO SAVEPOINT " + std::string(name), {});
  emptyDecimalCache();
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<void> DB::ReleaseSavepoint(std::string_view name) {
  if (!tx_) return std::unexpected(noTransaction());
  if (lost_) return std::unexpected(lost_);
  VOK_TRY(execInTx("RELEASE SAVEPOINT " + std::string(name), {}));
  return {};
}

Result<std::string> DB::PushSavepoint() {
  std::string name = "sp" + std::to_string(marks_.size() + 1);
  VOK_CHECK(Savepoint(name));
  marks_.push_back(Mark{afterCommit_.size(), onUndo_.size()});
  return name;
}

Result<void> DB::PopSavepoint(std::string_view name, bool rollback) {
  if (!tx_) return std::unexpected(noTransaction());
  if (marks_.empty()) return std::unexpected(vesk::errorx::New("no savepoint open"));
  Mark mark = marks_.back();
  marks_.pop_back();
  if (rollback) {
    if (afterCommit_.size() > mark.after) afterCommit_.resize(mark.after);
    while (onUndo_.size() > mark.undo) {
      auto fn = std::move(onUndo_.back());
      onUndo_.pop_back();
      fn();
    }
  }
  if (lost_) return std::unexpected(lost_);
  if (rollback) {
    auto r = RollbackToSavepoint(name);
    if (!r) {
      lost_ = Wrap(r.error(), "the transaction is lost: its savepoint could not be rolled back to");
      return std::unexpected(lost_);
    }
  }
  return ReleaseSavepoint(name);
}

Error DB::EndedByServer(Error err) {
  if (tx_ && MySQLErrorNumber(err) == 1213) lost_ = Wrap(err, "the transaction is lost: the database ended it");
  return err;
}

}  // namespace pkg::dbx
