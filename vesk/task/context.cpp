#include "vesk/task/context.h"

#include <condition_variable>
#include <thread>

namespace vesk::task {

const Error& Canceled() {
  static const Error err = errorx::New("context canceled", errorx::Kind::Canceled);
  return err;
}

const Error& DeadlineExceeded() {
  static const Error err = errorx::New("context deadline exceeded", errorx::Kind::Deadline);
  return err;
}

namespace detail {

struct ContextState;
void stopParent(const std::shared_ptr<ContextState>& parent, uint64_t key);

// One node of the context tree. Value nodes share their parent's
// cancellation: they forward Done/Err to it and own no signal of their own.
struct ContextState : std::enable_shared_from_this<ContextState> {
  std::shared_ptr<ContextState> parent;
  // cancellation node (self for cancel/deadline nodes, nearest ancestor's for value nodes)
  bool cancellable = false;
  std::optional<SteadyTime> deadline;
  std::type_index key = std::type_index(typeid(void));
  std::shared_ptr<const void> value;

  std::atomic<bool> done{false};
  std::mutex mu;
  std::condition_variable cv;
  Error cause;
  uint64_t nextKey = 1;
  std::vector<std::pair<uint64_t, std::function<void()>>> callbacks;
  uint64_t parentKey = 0;  // our callback on the parent's cancel node

  ~ContextState();

  // The nearest cancellable node at or above this one.
  ContextState* canceller() {
    ContextState* s = this;
    while (s && !s->cancellable) s = s->parent.get();
    return s;
  }

  void cancel(Error why) {
    std::vector<std::pair<uint64_t, std::function<void()>>> run;
    {
      std::lock_guard lock(mu);
      if (done.load(std::memory_order_relaxed)) return;
      cause = why ? std::move(why) : Canceled();
      done.store(true, std::memory_order_release);
      run.swap(callbacks);
    }
    cv.notify_all();
    for (auto& [k, fn] : run) fn();
  }
};

ContextState::~ContextState() {
  // a long-lived parent must not keep a callback per finished child
  if (parent && parentKey) stopParent(parent, parentKey);
}

}  // namespace detail

namespace {

using detail::ContextState;

// Links a new cancellable child to its parent's cancellation.
void attach(const std::shared_ptr<ContextState>& child, const Context& parent) {
  std::weak_ptr<ContextState> weak = child;
  uint64_t key = parent.AfterDone([weak] {
    if (auto c = weak.lock()) {
      Error why;
      ContextState* p = c->parent ? c->parent->canceller() : nullptr;
      if (p) {
        std::lock_guard lock(p->mu);
        why = p->cause;
      }
      c->cancel(why);
    }
  });
  child->parentKey = key;
}

}  // namespace

namespace detail {
void stopParent(const std::shared_ptr<ContextState>& parent, uint64_t key) {
  ContextState* s = parent->canceller();
  if (!s) return;
  std::lock_guard lock(s->mu);
  std::erase_if(s->callbacks, [&](const auto& cb) { return cb.first == key; });
}
}  // namespace detail

bool Context::Done() const {
  ContextState* s = state_ ? state_->canceller() : nullptr;
  for (; s; s = s->parent ? s->parent->canceller() : nullptr) {
    if (s->done.load(std::memory_order_acquire)) return true;
    if (s->deadline && std::chrono::steady_clock::now() >= *s->deadline) return true;
  }
  return false;
}

Error Context::Err() const {
  // The nearest node's cancel wins: a parent's cancel reached it through
  // the callback, a deadline is judged here.
  ContextState* s = state_ ? state_->canceller() : nullptr;
  std::optional<SteadyTime> dl = Deadline();
  for (; s; s = s->parent ? s->parent->canceller() : nullptr) {
    if (s->done.load(std::memory_order_acquire)) {
      std::lock_guard lock(s->mu);
      return s->cause;
    }
  }
  if (dl && std::chrono::steady_clock::now() >= *dl) return DeadlineExceeded();
  return Error();
}

std::optional<SteadyTime> Context::Deadline() const {
  std::optional<SteadyTime> best;
  for (ContextState* s = state_ ? state_->canceller() : nullptr; s; s = s->parent ? s->parent->canceller() : nullptr) {
    if (s->deadline && (!best || *s->deadline < *best)) best = s->deadline;
  }
  return best;
}

uint64_t Context::AfterDone(std::function<void()> fn) const {
  ContextState* s = state_ ? state_->canceller() : nullptr;
  if (!s) return 0;
  {
    std::lock_guard lock(s->mu);
    if (!s->done.load(std::memory_order_relaxed)) {
      uint64_t key = s->nextKey++;
      s->callbacks.emplace_back(key, std::move(fn));
      return key;
    }
  }
  fn();
  return 0;
}

bool Context::StopAfterDone(uint64_t key) const {
  ContextState* s = state_ ? state_->canceller() : nullptr;
  if (!s || key == 0) return false;
  std::lock_guard lock(s->mu);
  for (auto it = s->callbacks.begin(); it != s->callbacks.end(); ++it) {
    if (it->first == key) {
      s->callbacks.erase(it);
      return true;
    }
  }
  return false;
}

bool Context::WaitUntil(SteadyTime until) const {
  ContextState* s = state_ ? state_->canceller() : nullptr;
  if (auto dl = Deadline(); dl && *dl < until) until = *dl;
  if (!s) {
    std::this_thread::sleep_until(until);
    return Done();
  }
  std::unique_lock lock(s->mu);
  s->cv.wait_until(lock, until, [&] { return s->done.load(std::memory_order_relaxed); });
  lock.unlock();
  return Done();
}

std::shared_ptr<const void> Context::lookup(std::type_index key) const {
  for (ContextState* s = state_.get(); s; s = s->parent.get()) {
    if (!s->cancellable && s->value && s->key == key) return s->value;
  }
  return nullptr;
}

void CancelFunc::operator()(Error cause) const {
  if (!state_) return;
  state_->cancel(std::move(cause));
  // a cancelled child no longer needs its parent's callback
  if (state_->parent && state_->parentKey) {
    detail::stopParent(state_->parent, state_->parentKey);
    state_->parentKey = 0;
  }
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto s = std::make_shared<ContextState>();
  s->parent = parent.state_;
  s->cancellable = true;
  attach(s, parent);
  return {Context(s), CancelFunc(s)};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline) {
  auto s = std::make_shared<ContextState>();
  s->parent = parent.state_;
  s->cancellable = true;
  s->deadline = deadline;
  attach(s, parent);
  return {Context(s), CancelFunc(s)};
}

Context withValue(const Context& parent, std::type_index key, std::shared_ptr<const void> value) {
  auto s = std::make_shared<ContextState>();
  s->parent = parent.state_;
  s->key = key;
  s->value = std::move(value);
  return Context(s);
}

}  // namespace vesk::task
