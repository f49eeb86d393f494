#include "vesk/vm/run_clock.h"

#include <algorithm>
#include <thread>

namespace vesk::vm {

namespace {
constexpr auto kPoll = std::chrono::milliseconds(10);
}

bool SystemClock::SleepUntil(const timex::Time& until, const std::function<bool()>& stop) {
  while (true) {
    if (stop && stop()) return false;
    timex::Duration left = until.Sub(timex::Now());
    if (left <= timex::Duration::zero()) return true;
    std::this_thread::sleep_for(std::min<timex::Duration>(left, kPoll));
  }
}

timex::Time ManualClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

void ManualClock::Set(const timex::Time& t) {
  {
    std::lock_guard lock(mu_);
    now_ = t;
  }
  moved_.notify_all();
}

void ManualClock::Advance(timex::Duration d) {
  {
    std::lock_guard lock(mu_);
    now_ = now_.Add(d);
  }
  moved_.notify_all();
}

bool ManualClock::SleepUntil(const timex::Time& until, const std::function<bool()>& stop) {
  std::unique_lock lock(mu_);
  while (now_.Before(until)) {
    lock.unlock();
    if (stop && stop()) return false;
    lock.lock();
    if (!now_.Before(until)) break;
    moved_.wait_for(lock, kPoll);
  }
  return true;
}

}  // namespace vesk::vm
