// Runner: runs background tasks on big-stack threads (task::StartThread)
// with an idle pool for reuse, a cap on tasks running at once, and per-owner
// caps (a VM's tasks) through TaskLimit.
//
// A task that finds an idle thread takes it; otherwise a new thread starts.
// A thread that ends its task waits for the next one while fewer than
// maxIdle threads wait, at most idleTimeout; then it ends. No exception
// crosses a task's thread: one that escapes the task is written to the
// process's standard error and the thread goes on.
//
// Thread-safety: every member may be called from any thread, tasks
// included. The destructor waits for running tasks and joins every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/task/thread.h"

namespace vesk::task {

// A count of running tasks with a cap, shared by the tasks of one owner.
class TaskLimit {
 public:
  explicit TaskLimit(int64_t cap) : cap_(cap) {}
  // Takes one place; false when cap places are taken.
  bool Acquire();
  void Release() { n_.fetch_sub(1, std::memory_order_acq_rel); }
  int64_t Count() const { return n_.load(std::memory_order_acquire); }
  int64_t Cap() const { return cap_; }

 private:
  const int64_t cap_;
  std::atomic<int64_t> n_{0};
};

class Runner {
 public:
  struct Options {
    int64_t maxTasks = 10'000;  // tasks running at once
    size_t maxIdle = 16;        // threads kept waiting for work
    std::chrono::milliseconds idleTimeout{30'000};
  };

  Runner() : Runner(Options{}) {}
  explicit Runner(Options opts);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Starts fn. Fails with "too many background tasks" past maxTasks or
  // past limit's cap (nothing starts then), or when no thread can be made.
  Result<void> Start(std::function<void()> fn, std::shared_ptr<TaskLimit> limit = nullptr);

  // Tasks started and not yet ended.
  int64_t Live() const { return live_.load(std::memory_order_acquire); }
  // Threads alive (running a task or idle).
  size_t Threads();
  size_t Idle();
  // Waits until no task runs.
  void Wait();

 private:
  struct Job {
    std::function<void()> fn;
    std::shared_ptr<TaskLimit> limit;
  };
  void work(uint64_t id);
  // Joins the threads that ended; call without the lock.
  void reap();

  const Options opts_;
  std::atomic<int64_t> live_{0};
  std::mutex mu_;
  std::condition_variable work_;   // a job queued, or stopping
  std::condition_variable done_;   // a job ended
  std::deque<Job> queue_;
  size_t idle_ = 0;
  bool stopping_ = false;
  uint64_t nextID_ = 1;
  std::map<uint64_t, Thread> threads_;
  std::vector<Thread> ended_;  // threads past their last lock, to join
};

// The process's runner for script background tasks.
Runner& Background();

}  // namespace vesk::task
