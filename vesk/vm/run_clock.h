// The clock a run reads: Time.now, dates, deadlines, timers and sleeps of
// a VM (and of its children and clones, which share it) come from it.
// Hosts that must control time (tests of timed behaviour) give a VM a
// ManualClock and set or advance it; without one the system clock runs,
// or the VM's fixed Now when set.
//
// Thread-safety: every operation may run on any thread; a manual clock's
// changes wake the sleepers waiting on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "vesk/timex/time.h"

namespace vesk::vm {

class RunClock {
 public:
  virtual ~RunClock() = default;
  virtual timex::Time Now() const = 0;
  // Blocks until the clock reads until or later, or stop answers true
  // (asked at every wake-up, at least every 10 ms). False when stopped.
  virtual bool SleepUntil(const timex::Time& until, const std::function<bool()>& stop) = 0;
};

// The system clock.
class SystemClock final : public RunClock {
 public:
  timex::Time Now() const override { return timex::Now(); }
  bool SleepUntil(const timex::Time& until, const std::function<bool()>& stop) override;
};

// A clock that moves only when told to.
class ManualClock final : public RunClock {
 public:
  explicit ManualClock(timex::Time start) : now_(start) {}
  timex::Time Now() const override;
  bool SleepUntil(const timex::Time& until, const std::function<bool()>& stop) override;
  void Set(const timex::Time& t);
  void Advance(timex::Duration d);

 private:
  mutable std::mutex mu_;
  std::condition_variable moved_;
  timex::Time now_;
};

}  // namespace vesk::vm
