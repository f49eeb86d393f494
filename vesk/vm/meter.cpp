#include "vesk/vm/meter.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>

#include "vesk/text/gofmt.h"
#include "vesk/vm/memwalk.h"

namespace vesk::vm {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// a + b, pinned at the largest count instead of wrapping: a huge charge
// must read as over every limit.
int64_t addSat(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : std::numeric_limits<int64_t>::min();
  return r;
}

int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The same clock as of its last tick: a few ns to read where the precise
// clock costs tens, and it only lags, so a walk it finds due is never early.
// The check after every host call reads this one.
int64_t coarseNanos() {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0) return steadyNanos();
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// What a walk found over a limit; made into an error by the VM, off the lock.
struct Verdict {
  const char* phrase = nullptr;  // none: no error
  int64_t held = 0, ask = 0, limit = 0;
};

constexpr const char* kRunPhrase = "Memory limit reached: the run holds";
constexpr const char* kTenantPhrase = "Tenant memory limit reached: its runs hold";

}  // namespace

std::string formatBytes(int64_t n) {
  if (n < 1048576) return text::Sprintf("%d KB", n / 1024);
  return text::Sprintf("%.1f MB", static_cast<double>(n) / 1048576.0);
}

// ---- the meter ----

memoryMeter::memoryMeter(int64_t max_, std::shared_ptr<MemoryPool> pool_, MeterClock clock_)
    : max(max_), pool(std::move(pool_)), clock(std::move(clock_)), start(now()) {}

memoryMeter::~memoryMeter() = default;

int64_t memoryMeter::now() const { return clock ? clock() : steadyNanos(); }

int64_t memoryMeter::poolCeiling() const {
  int64_t own = max > 0 ? max : kMax;
  int64_t limit = pool->MemoryLimit();
  if (limit <= 0) return own;
  // The limit less what the tenant's other runs hold. A pool that is full
  // already leaves no room, which is not "no limit": every charge walks.
  int64_t room = limit - (pool->AddMemory(0) - pooled.load(std::memory_order_relaxed));
  return std::min(room, own);
}

void memoryMeter::pause(std::unique_lock<std::mutex>& lock, memThread* t) {
  if (!t) {
    if (stopping) cond.wait(lock);
    return;
  }
  t->paused++;
  cond.notify_all();
  cond.wait(lock, [&] { return !stopping; });
  t->paused--;
}

bool memoryMeter::stopOthers(std::unique_lock<std::mutex>& lock, memThread* self) {
  stopping = true;
  pausing.store(true, std::memory_order_release);
  uint64_t mine = ++round;
  expired = false;
  // The wait itself is the timer: nothing outlives the attempt.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
  for (;;) {
    bool all = std::all_of(threads.begin(), threads.end(),
                           [&](const std::unique_ptr<memThread>& t) { return t.get() == self || t->paused > 0; });
    if (all) return true;
    if (expired) break;
    if (cond.wait_until(lock, deadline) == std::cv_status::timeout && round == mine) expired = true;
  }
  endStop();
  return false;
}

void memoryMeter::endStop() {
  stopping = false;
  pausing.store(false, std::memory_order_release);
  cond.notify_all();
}

int64_t memoryMeter::walkLocked() {
  if (!scratch) scratch = std::make_unique<memWalk>();
  walkList_.clear();
  for (const auto& t : threads) {
    for (VM* v = t->top; v; v = v->Parent.get()) {
      if (v->memThread == t.get()) walkList_.push_back(v);
      if (v == t->base) break;
    }
  }
  return scratch->walk(walkList_);
}

std::pair<bool, Error> memoryMeter::measure(VM& vm, int64_t ask) {
  memThread* self = vm.memThread;
  if (!self) return {false, Error()};
  Verdict v;
  {
    std::unique_lock lock(mu);
    if (closed) return {false, Error()};
    int64_t before = live.load(std::memory_order_relaxed);
    int64_t found = before;
    if (stopping) {
      // Another task walks: its figure stands.
      pause(lock, self);
      found = before = live.load(std::memory_order_relaxed);
    } else {
      if (threads.size() > 1 && !stopOthers(lock, self)) {
        // Tried again 5 ms on; a walk put off by a charge never brings the
        // schedule forward.
        next.store(std::max(next.load(std::memory_order_relaxed), elapsed() + kInterval), std::memory_order_relaxed);
        return {false, Error()};
      }
      int64_t t0 = now();
      found = walkLocked();
      int64_t t1 = now();
      if (stopping) endStop();
      // Record.
      debt.store(0, std::memory_order_relaxed);
      live.store(found, std::memory_order_relaxed);
      if (found > peak.load(std::memory_order_relaxed)) peak.store(found, std::memory_order_relaxed);
      walked += t1 - t0;
      next.store(std::max(t1 - start + kInterval, kWalkShare * walked), std::memory_order_relaxed);
      if (pool) {
        int64_t old = pooled.exchange(found);
        pool->AddMemory(found - old);
      }
    }
    // Judge.
    int64_t growth = found - before;
    if (max > 0 && addSat(found, ask) > max) {
      v = {kRunPhrase, found, ask, max};
    } else if (pool && (growth > 0 || ask > 0)) {
      int64_t limit = pool->MemoryLimit();
      int64_t total = pool->AddMemory(0);
      if (limit > 0 && addSat(total, ask) > limit) v = {kTenantPhrase, total, ask, limit};
    }
  }
  if (!v.phrase) return {true, Error()};
  // An announcement that does not fit is refused and the script may catch
  // that; a run found over its limit ends.
  if (v.ask == 0) {
    return {true,
            vm.newError(text::Sprintf("%s %s, the limit is %s", v.phrase, formatBytes(v.held), formatBytes(v.limit)),
                        true)};
  }
  return {true, vm.newError(text::Sprintf("%s %s and asks for %s more, the limit is %s", v.phrase, formatBytes(v.held),
                                          formatBytes(v.ask), formatBytes(v.limit)))};
}

Error memoryMeter::atBoundary(VM& vm) {
  if (pausing.load(std::memory_order_acquire)) {
    std::unique_lock lock(mu);
    pauseWhileStopping(lock, vm.memThread);
  }
  int64_t t = clock ? clock() : coarseNanos();
  if (t - start < next.load(std::memory_order_relaxed)) return Error();
  return measure(vm, 0).second;
}

// ---- the VM's side ----

Error VM::chargeMemory(int64_t bytes, bool hold) {
  if (bytes < 0) return errorx::Errorf("invalid memory charge: %d", bytes);
  memoryMeter& m = *meter;
  if (!hold) {
    // Far from every limit, take a batch of credit ahead with the charge,
    // so the next announcements cost no shared write; near one, each
    // charge is tested exactly.
    int64_t want = addSat(bytes, kMemCredit);
    int64_t old = m.debt.fetch_add(want, std::memory_order_relaxed);
    if (addSat(addSat(old, want), m.live.load(std::memory_order_relaxed)) <= m.ceiling()) {
      memCredit_ += kMemCredit;
      return Error();
    }
    m.debt.fetch_sub(want, std::memory_order_relaxed);
  }
  if (hold) memHeld.fetch_add(bytes, std::memory_order_relaxed);
  int64_t old = m.debt.fetch_add(bytes, std::memory_order_relaxed);
  if (addSat(addSat(old, bytes), m.live.load(std::memory_order_relaxed)) <= m.ceiling()) return Error();
  // The walk settles the figure: credit taken before it is spent.
  memCredit_ = 0;
  auto [measured, err] = m.measure(*this, bytes);
  if (err) return err;
  // The walk started the debt afresh; this charge is not in what it found.
  if (measured) m.debt.fetch_add(bytes, std::memory_order_relaxed);
  return Error();
}

int64_t VM::MemoryDebt() const { return meter ? meter->debt.load(std::memory_order_relaxed) - memCredit_ : 0; }

int64_t VM::Memory() const { return meter ? meter->peak.load(std::memory_order_relaxed) : 0; }

Result<int64_t> VM::MeasureMemory() {
  if (!meter || !memThread) return std::unexpected(errorx::New("the run is not measured"));
  // Held: the measurement must not outlive the meter if a nested exit drops it.
  std::shared_ptr<memoryMeter> m = meter;
  auto [measured, err] = m->measure(*this, 0);
  if (err) return std::unexpected(std::move(err));
  if (!measured) return std::unexpected(errorx::New("the run could not be measured now"));
  return m->live.load(std::memory_order_relaxed);
}

void VM::WhileBlocked(const std::function<void()>& fn) {
  std::shared_ptr<memoryMeter> m = meter;
  vm::memThread* t = memThread;
  if (!m || !t) {
    fn();
    return;
  }
  {
    std::lock_guard lock(m->mu);
    t->paused++;
    m->cond.notify_all();
  }
  // Back to script memory only once no walk is under way, however fn ends.
  struct Resume {
    memoryMeter& m;
    vm::memThread* t;
    ~Resume() {
      std::unique_lock lock(m.mu);
      m.cond.wait(lock, [&] { return !m.stopping; });
      t->paused--;
    }
  } resume{*m, t};
  fn();
}

void VM::giveBackCredit() {
  int64_t c = memCredit_;
  memCredit_ = 0;
  if (c <= 0 || !meter) return;
  // A walk since it was taken may have started the debt afresh: never
  // below zero.
  int64_t d = meter->debt.load(std::memory_order_relaxed);
  while (!meter->debt.compare_exchange_weak(d, d - std::min(c, std::max<int64_t>(d, 0)), std::memory_order_relaxed)) {
  }
}

void VM::enterMeter() {
  if (meterDepth++ > 0) return;
  // A VM nested in a running ancestor joins the ancestor's task record; an
  // async VM runs apart and never does.
  VM* host = nullptr;
  if (!Async) {
    for (VM* a = Parent.get(); a; a = a->Parent.get()) {
      if (a->meterDepth > 0 && a->memThread) {
        host = a;
        break;
      }
      if (a->Async) break;
    }
  }
  if (host) {
    std::shared_ptr<memoryMeter> m = host->meter;
    std::unique_lock lock(m->mu);
    m->pauseWhileStopping(lock, host->memThread);
    meter = m;
    memThread = host->memThread;
    memPrevTop = memThread->top;
    memNested = true;
    memThread->top = this;
    return;
  }
  if (meter) {
    std::unique_lock lock(meter->mu);
    if (!meter->closed) {
      meter->cond.wait(lock, [&] { return !meter->stopping; });
      auto t = std::make_unique<vm::memThread>();
      t->top = t->base = this;
      memThread = t.get();
      meter->threads.push_back(std::move(t));
      memNested = false;
      return;
    }
  }
  // A new meter. A child never runs with a weaker limit than its ancestors:
  // the smallest positive MaxMemory along the chain, and the nearest pool.
  int64_t max = 0;
  std::shared_ptr<vm::MemoryPool> pool;
  for (VM* a = this; a; a = a->Parent.get()) {
    if (a->MaxMemory > 0 && (max <= 0 || a->MaxMemory < max)) max = a->MaxMemory;
    if (!pool) pool = a->MemoryPool;
  }
  auto m = std::make_shared<memoryMeter>(max, std::move(pool));
  auto t = std::make_unique<vm::memThread>();
  t->top = t->base = this;
  memThread = t.get();
  m->threads.push_back(std::move(t));
  memNested = false;
  meter = std::move(m);
}

void VM::exitMeter() {
  if (meterDepth <= 0) return;
  if (--meterDepth > 0) return;
  giveBackCredit();
  if (!meter || !memThread) return;
  // Held: a nested VM drops its reference below.
  std::shared_ptr<memoryMeter> m = meter;
  std::unique_lock lock(m->mu);
  m->pauseWhileStopping(lock, memThread);
  vm::memThread* t = memThread;
  memThread = nullptr;
  if (memNested) {
    t->top = memPrevTop;
    memPrevTop = nullptr;
    memNested = false;
    meter.reset();
    return;
  }
  // The others keep their order.
  auto it = std::find_if(m->threads.begin(), m->threads.end(),
                         [&](const std::unique_ptr<vm::memThread>& p) { return p.get() == t; });
  if (it != m->threads.end()) m->threads.erase(it);
  // A stop attempt may be waiting on this record.
  m->cond.notify_all();
  if (!m->threads.empty()) return;
  m->closed = true;
  m->scratch.reset();
  if (m->pool) {
    int64_t old = m->pooled.exchange(0);
    m->pool->AddMemory(-old);
  }
  // A VM that is not nested keeps its meter: Memory still answers the peak.
}

}  // namespace vesk::vm
