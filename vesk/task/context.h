// Context carries a cancellation signal, a deadline and request-scoped values
// across API boundaries (Go's context.Context). A Context is a cheap handle;
// copies share one state. A child is done when its parent is, and keeps the
// earlier of the two deadlines.
//
// Deadlines are judged lazily: Done() and Err() compare the deadline with the
// steady clock, and waiters wait with wait_until(Deadline()). Callbacks from
// AfterDone run on cancellation only (of the context or an ancestor), on the
// cancelling thread.
//
// Thread-safe: every method may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <utility>
#include <vector>

#include "vesk/errorx/error.h"

namespace vesk::task {

using SteadyTime = std::chrono::steady_clock::time_point;

// "context canceled" and "context deadline exceeded": sentinels, compared
// with errorx::Is (or by kind).
const Error& Canceled();
const Error& DeadlineExceeded();

namespace detail {
struct ContextState;
}

class Context {
 public:
  // The background context: never done, no deadline, no values.
  Context() = default;
  static Context Background() { return Context(); }

  // True once cancelled or past the deadline.
  bool Done() const;
  // Why it is done (Canceled, DeadlineExceeded or the cause given to the
  // cancel), or no error while not done.
  Error Err() const;
  std::optional<SteadyTime> Deadline() const;

  // Runs fn once when the context is cancelled (at once, on this thread, if
  // it already is). Returns a key for StopAfterDone; 0 when fn already ran
  // or can never run.
  uint64_t AfterDone(std::function<void()> fn) const;
  // Removes a callback; true when it had not run.
  bool StopAfterDone(uint64_t key) const;

  // The value stored under T by WithValue on this context or an ancestor.
  template <class T>
  std::shared_ptr<const T> Value() const {
    return std::static_pointer_cast<const T>(lookup(std::type_index(typeid(T))));
  }

  // Blocks until done or until `until`; true when done.
  bool WaitUntil(SteadyTime until) const;

 private:
  friend class CancelFunc;
  friend std::pair<Context, class CancelFunc> WithCancel(const Context& parent);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline);
  template <class T>
  friend Context WithValue(const Context& parent, std::shared_ptr<const T> value);
  friend Context withValue(const Context& parent, std::type_index key, std::shared_ptr<const void> value);

  explicit Context(std::shared_ptr<detail::ContextState> s) : state_(std::move(s)) {}
  std::shared_ptr<const void> lookup(std::type_index key) const;

  std::shared_ptr<detail::ContextState> state_;
};

// Cancels its context (and every child) with an optional cause; later calls
// do nothing. Copies cancel the same context.
class CancelFunc {
 public:
  CancelFunc() = default;
  void operator()(Error cause = Error()) const;

 private:
  friend std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline);
  explicit CancelFunc(std::shared_ptr<detail::ContextState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::ContextState> state_;
};

std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline);
inline std::pair<Context, CancelFunc> WithTimeout(const Context& parent, std::chrono::nanoseconds d) {
  return WithDeadline(parent, std::chrono::steady_clock::now() + d);
}

Context withValue(const Context& parent, std::type_index key, std::shared_ptr<const void> value);
// A child holding value under the key T (Go's WithValue with a typed key).
template <class T>
Context WithValue(const Context& parent, std::shared_ptr<const T> value) {
  return withValue(parent, std::type_index(typeid(T)), std::move(value));
}

}  // namespace vesk::task
