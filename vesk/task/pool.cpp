#include "vesk/task/pool.h"

#include <exception>

namespace vesk::task {

Pool::Pool(size_t workers, size_t queue, std::function<void(const std::string&)> onPanic)
    : maxWorkers_(workers == 0 ? 1 : workers), maxQueue_(queue), onPanic_(std::move(onPanic)) {}

bool Pool::TrySubmit(std::function<void()> fn) {
  std::unique_lock lock(mu_);
  if (stopped_) return false;
  // a task waiting for an idle worker counts against the queue
  size_t waiting = queue_.size();
  if (waiting >= idle_) {
    if (threads_.size() < maxWorkers_) {
      auto t = StartThread([this] { work(); });
      if (t) {
        threads_.push_back(std::move(*t));
        ++idle_;
      }
    }
    if (waiting >= idle_ && waiting - idle_ >= maxQueue_) return false;
  }
  queue_.push_back(std::move(fn));
  lock.unlock();
  cv_.notify_one();
  return true;
}

size_t Pool::Busy() const {
  std::lock_guard lock(mu_);
  return busy_;
}

void Pool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopped and drained
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    --idle_;
    ++busy_;
    lock.unlock();
    try {
      fn();
    } catch (const std::exception& e) {
      if (onPanic_) onPanic_(e.what());
    } catch (...) {
      if (onPanic_) onPanic_("unknown exception");
    }
    fn = nullptr;  // captures die outside the lock
    lock.lock();
    --busy_;
    ++idle_;
  }
}

void Pool::Stop() {
  std::vector<Thread> threads;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) t.Join();
}

}  // namespace vesk::task
