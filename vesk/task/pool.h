// Pool runs tasks on a bounded set of big-stack threads (StartThread) with a
// bounded queue in front: past both bounds TrySubmit refuses, so callers can
// shed load (the HTTP server answers 503). Workers start on demand, up to
// the cap, and stay until Stop.
//
// Thread-safe: TrySubmit, Busy and Stop may be called from any thread; Stop
// must not be called from a task of the same pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vesk/task/thread.h"

namespace vesk::task {

class Pool {
 public:
  // workers ≥ 1 threads at most, queue tasks waiting at most (0: none wait).
  // onPanic sees the text of an exception escaping a task (the task ends,
  // the worker goes on).
  Pool(size_t workers, size_t queue, std::function<void(const std::string&)> onPanic = {});
  ~Pool() { Stop(); }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Queues fn; false when the pool is stopped or every worker is busy and
  // the queue is full.
  bool TrySubmit(std::function<void()> fn);

  // Tasks running now.
  size_t Busy() const;

  // Refuses new tasks, runs the queued ones, joins every worker.
  void Stop();

 private:
  void work();

  const size_t maxWorkers_;
  const size_t maxQueue_;
  std::function<void(const std::string&)> onPanic_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<Thread> threads_;
  size_t idle_ = 0;
  size_t busy_ = 0;
  bool stopped_ = false;
};

}  // namespace vesk::task
