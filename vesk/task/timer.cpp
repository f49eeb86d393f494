#include "vesk/task/timer.h"

namespace vesk::task {

TimerService::~TimerService() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.Join();
}

Result<TimerService::TimerID> TimerService::Schedule(Clock::time_point when, std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (!started_) {
    auto t = StartThread([this] { loop(); });
    if (!t) return std::unexpected(errorx::Wrap(t.error(), "start timer service"));
    thread_ = std::move(*t);
    started_ = true;
  }
  TimerID id = nextID_++;
  armed_.emplace(id, Armed{std::move(fn), 0, when});
  heap_.push(Slot{when, id, 0});
  cv_.notify_all();
  return id;
}

bool TimerService::Reset(TimerID id, Clock::time_point when) {
  std::lock_guard lock(mu_);
  auto it = armed_.find(id);
  if (it == armed_.end()) return false;
  // The old heap slot stays and is skipped by its generation.
  uint64_t gen = ++it->second.generation;
  it->second.when = when;
  heap_.push(Slot{when, id, gen});
  compact();
  cv_.notify_all();
  return true;
}

bool TimerService::Stop(TimerID id) {
  std::lock_guard lock(mu_);
  bool was = armed_.erase(id) > 0;
  compact();
  return was;
}

void TimerService::compact() {
  if (heap_.size() <= 4 * armed_.size() + 1024) return;
  std::vector<Slot> live;
  live.reserve(armed_.size());
  for (const auto& [id, a] : armed_) live.push_back(Slot{a.when, id, a.generation});
  heap_ = std::priority_queue<Slot, std::vector<Slot>, std::greater<>>(std::greater<>(), std::move(live));
}

size_t TimerService::Pending() {
  std::lock_guard lock(mu_);
  return armed_.size();
}

void TimerService::loop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (heap_.empty()) {
      cv_.wait(lock);
      continue;
    }
    Slot top = heap_.top();
    auto it = armed_.find(top.id);
    if (it == armed_.end() || it->second.generation != top.generation) {
      heap_.pop();  // stopped or re-armed
      continue;
    }
    if (Clock::now() < top.when) {
      cv_.wait_until(lock, top.when);
      continue;
    }
    heap_.pop();
    std::function<void()> fn = std::move(it->second.fn);
    armed_.erase(it);
    lock.unlock();
    try {
      fn();
    } catch (...) {
      // A callback's failure must not end the service.
    }
    fn = nullptr;
    lock.lock();
  }
}

TimerService& Timers() {
  // Never destroyed: callbacks may be pending while the process exits.
  static TimerService* t = new TimerService();
  return *t;
}

}  // namespace vesk::task
