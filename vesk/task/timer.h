// TimerService: one thread that fires one-shot timers in deadline order (a
// min-heap on steady_clock), instead of a thread per timer.
//
// A timer is a handle (id, generation). Reset re-arms a pending timer with
// a new deadline; Stop cancels it. Either answers false once the timer has
// fired or was stopped, so neither races a firing: the callback runs at most
// once per arming. Callbacks run on the service's thread and must be short;
// longer work goes to a Runner.
//
// Thread-safety: every member may be called from any thread, callbacks
// included. The destructor stops the thread; pending timers never fire.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <unordered_map>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/task/thread.h"

namespace vesk::task {

class TimerService {
 public:
  using Clock = std::chrono::steady_clock;
  using TimerID = uint64_t;

  TimerService() = default;
  ~TimerService();
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // Arms a timer that calls fn at when (at once when when has passed).
  // Fails only when the service thread cannot start.
  Result<TimerID> Schedule(Clock::time_point when, std::function<void()> fn);
  Result<TimerID> After(Clock::duration d, std::function<void()> fn) { return Schedule(Clock::now() + d, std::move(fn)); }
  // Moves a pending timer's deadline; false when it fired or was stopped.
  bool Reset(TimerID id, Clock::time_point when);
  // Cancels a pending timer; false when it fired or was stopped.
  bool Stop(TimerID id);
  // Timers armed and not yet fired or stopped.
  size_t Pending();

 private:
  struct Armed {
    std::function<void()> fn;
    uint64_t generation = 0;
    Clock::time_point when;
  };
  struct Slot {
    Clock::time_point when;
    TimerID id;
    uint64_t generation;
    bool operator>(const Slot& o) const { return when > o.when; }
  };
  void loop();
  // Drops stale heap slots once they outnumber the armed timers (lock held).
  void compact();

  std::mutex mu_;
  std::condition_variable cv_;
  std::priority_queue<Slot, std::vector<Slot>, std::greater<>> heap_;
  std::unordered_map<TimerID, Armed> armed_;
  TimerID nextID_ = 1;
  bool stopping_ = false;
  bool started_ = false;
  Thread thread_;
};

// The process's timer service (file watchers, script timers and tickers).
TimerService& Timers();

}  // namespace vesk::task
