#include "vesk/task/runner.h"

#include <unistd.h>

#include <exception>
#include <string>

namespace vesk::task {

namespace {

Error tooMany() { return errorx::New("too many background tasks"); }

void report(std::string_view what) {
  std::string line = "background task failed: ";
  line += what;
  line += "\n";
  // Best effort: nothing else can be done with a failed write here.
  ssize_t n = ::write(2, line.data(), line.size());
  (void)n;
}

}  // namespace

bool TaskLimit::Acquire() {
  int64_t n = n_.load(std::memory_order_acquire);
  do {
    if (n >= cap_) return false;
  } while (!n_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel));
  return true;
}

Runner::Runner(Options opts) : opts_(opts) {}

Runner::~Runner() {
  {
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return live_.load() == 0; });
    stopping_ = true;
  }
  work_.notify_all();
  std::map<uint64_t, Thread> threads;
  {
    std::lock_guard lock(mu_);
    threads.swap(threads_);
  }
  threads.clear();  // joins
  reap();
}

Result<void> Runner::Start(std::function<void()> fn, std::shared_ptr<TaskLimit> limit) {
  reap();
  if (limit && !limit->Acquire()) return std::unexpected(tooMany());
  std::unique_lock lock(mu_);
  if (live_.load(std::memory_order_relaxed) >= opts_.maxTasks) {
    if (limit) limit->Release();
    return std::unexpected(tooMany());
  }
  live_.fetch_add(1, std::memory_order_acq_rel);
  queue_.push_back(Job{std::move(fn), std::move(limit)});
  // An idle thread takes the job, unless the queue already holds one for
  // each idle thread.
  if (idle_ >= queue_.size()) {
    lock.unlock();
    work_.notify_one();
    return {};
  }
  uint64_t id = nextID_++;
  auto t = StartThread([this, id] { work(id); });
  if (!t) {
    queue_.pop_back();
    live_.fetch_sub(1, std::memory_order_acq_rel);
    return std::unexpected(errorx::Wrap(t.error(), "start background task"));
  }
  threads_.emplace(id, std::move(*t));
  return {};
}

void Runner::work(uint64_t id) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!queue_.empty()) {
      Job job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        job.fn();
      } catch (const std::exception& e) {
        report(e.what());
      } catch (...) {
        report("unknown exception");
      }
      // The job's captures go before the task counts as ended.
      job.fn = nullptr;
      if (job.limit) job.limit->Release();
      job.limit.reset();
      lock.lock();
      live_.fetch_sub(1, std::memory_order_acq_rel);
      done_.notify_all();
      continue;
    }
    if (stopping_) return;  // the destructor joins this thread
    if (idle_ >= opts_.maxIdle) break;
    idle_++;
    bool woke = work_.wait_for(lock, opts_.idleTimeout, [&] { return !queue_.empty() || stopping_; });
    idle_--;
    if (!woke) break;
  }
  // Leave the map for the list to join; the lock is not taken again.
  auto it = threads_.find(id);
  if (it != threads_.end()) {
    ended_.push_back(std::move(it->second));
    threads_.erase(it);
  }
}

void Runner::reap() {
  std::vector<Thread> ended;
  {
    std::lock_guard lock(mu_);
    ended.swap(ended_);
  }
  ended.clear();  // joins threads that are past their last lock
}

size_t Runner::Threads() {
  reap();
  std::lock_guard lock(mu_);
  return threads_.size();
}

size_t Runner::Idle() {
  std::lock_guard lock(mu_);
  return idle_;
}

void Runner::Wait() {
  std::unique_lock lock(mu_);
  done_.wait(lock, [&] { return live_.load() == 0; });
}

Runner& Background() {
  // Never destroyed: tasks may still run while the process exits.
  static Runner* r = new Runner();
  return *r;
}

}  // namespace vesk::task
