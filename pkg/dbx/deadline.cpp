#include "pkg/dbx/deadline.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <queue>
#include <vector>

#include "vesk/task/thread.h"

namespace pkg::dbx {

namespace {

class Service {
 public:
  ~Service() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.Join();
  }

  uint64_t Schedule(SteadyTime at, std::function<void()> fn) {
    std::lock_guard lock(mu_);
    if (!thread_.Joinable()) {
      auto t = vesk::task::StartThread([this] { run(); });
      if (t) thread_ = std::move(*t);
      else std::fputs("dbx: the deadline thread did not start\n", stderr);
    }
    uint64_t id = ++next_;
    fns_.emplace(id, std::move(fn));
    heap_.push({at, id});
    cv_.notify_all();
    return id;
  }

  void Cancel(uint64_t id) {
    std::lock_guard lock(mu_);
    fns_.erase(id);  // the heap entry is skipped when it comes up
  }

 private:
  using Entry = std::pair<SteadyTime, uint64_t>;

  void run() {
    std::unique_lock lock(mu_);
    while (!stop_) {
      while (!heap_.empty() && !fns_.contains(heap_.top().second)) heap_.pop();
      if (heap_.empty()) {
        cv_.wait(lock);
        continue;
      }
      Entry top = heap_.top();
      if (std::chrono::steady_clock::now() < top.first) {
        cv_.wait_until(lock, top.first);
        continue;
      }
      heap_.pop();
      auto it = fns_.find(top.second);
      std::function<void()> fn = std::move(it->second);
      fns_.erase(it);
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap_;
  std::map<uint64_t, std::function<void()>> fns_;
  uint64_t next_ = 0;
  bool stop_ = false;
  vesk::task::Thread thread_;
};

Service& service() {
  static Service s;
  return s;
}

}  // namespace

uint64_t Deadlines::Schedule(SteadyTime at, std::function<void()> fn) { return service().Schedule(at, std::move(fn)); }
void Deadlines::Cancel(uint64_t id) { service().Cancel(id); }

}  // namespace pkg::dbx
