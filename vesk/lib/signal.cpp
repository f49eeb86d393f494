// Signal.notify and Fsnotify.newWatcher.
//
// Signals reach scripts through one hub: a handler that only writes the
// signal's number to a pipe, and one relay thread that hands the signal's
// name to every subscribed channel without waiting (a full channel drops
// it). Only the hang-up, interrupt, quit and termination signals are ever
// taken over; faults, broken pipes and child exits stay the process's.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <mutex>
#include <thread>

#include "vesk/lib/sync.h"
#include "vesk/lib/watcher.h"
#include "vesk/task/thread.h"

namespace vesk::lib {

namespace {

struct SignalName {
  std::string_view name;
  int number;
  std::string_view text;
};

constexpr SignalName kSignals[] = {
    {"SIGHUP", SIGHUP, "hangup"},
    {"SIGINT", SIGINT, "interrupt"},
    {"SIGQUIT", SIGQUIT, "quit"},
    {"SIGTERM", SIGTERM, "terminated"},
};

int hubPipe[2] = {-1, -1};

void onSignal(int sig) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  // Non-blocking: a full pipe drops the signal.
  (void)!::write(hubPipe[1], &b, 1);
  errno = saved;
}

class SignalHub {
 public:
  Result<void> Subscribe(std::vector<int> sigs, std::shared_ptr<Channel> c) {
    std::lock_guard lock(mu_);
    if (!started_) {
      if (::pipe2(hubPipe, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(errorx::Errno(errno));
      // The reading end blocks; only the handler's end must not.
      ::fcntl(hubPipe[0], F_SETFL, 0);
      auto t = task::StartThread([this] { relay(); });
      if (!t) return std::unexpected(t.error());
      thread_ = std::move(*t);
      started_ = true;
    }
    for (int s : sigs) {
      if (installed_[s]) continue;
      struct sigaction sa {};
      sa.sa_handler = onSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      if (::sigaction(s, &sa, nullptr) != 0) return std::unexpected(errorx::Errno(errno));
      installed_[s] = true;
    }
    subs_.push_back({std::move(sigs), std::move(c)});
    return {};
  }

 private:
  struct Sub {
    std::vector<int> sigs;
    std::shared_ptr<Channel> c;
  };

  void relay() {
    for (;;) {
      unsigned char b = 0;
      ssize_t n = ::read(hubPipe[0], &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::string_view text;
      for (const auto& s : kSignals) {
        if (s.number == b) text = s.text;
      }
      std::lock_guard lock(mu_);
      for (const auto& sub : subs_) {
        if (std::find(sub.sigs.begin(), sub.sigs.end(), b) != sub.sigs.end()) {
          (void)sub.c->TrySend(Value::String(std::string(text)));
        }
      }
    }
  }

  std::mutex mu_;
  bool started_ = false;
  bool installed_[65] = {};
  std::vector<Sub> subs_;
  task::Thread thread_;
};

SignalHub& hub() {
  static SignalHub* h = new SignalHub();  // lives as long as the handler may run
  return *h;
}

Result<Value> signalNotify(const Value&, std::span<Value> args, vm::VM&) {
  auto* arr = args[0].arrayObject();
  if (!arr) return std::unexpected(errorx::Errorf("expected array, got %s", TypeString(args[0].type())));
  std::vector<int> sigs;
  for (const Value& v : arr->Array) {
    std::string name = v.String();
    auto it = std::find_if(std::begin(kSignals), std::end(kSignals), [&](const auto& s) { return s.name == name; });
    if (it == std::end(kSignals)) return std::unexpected(errorx::Errorf("unknown signal %q", name));
    sigs.push_back(it->number);
  }
  if (sigs.empty()) {
    for (const auto& s : kSignals) sigs.push_back(s.number);
  }
  auto c = std::make_shared<Channel>(1);
  VOK_CHECK(NotifySignals(std::move(sigs), c));
  return NewChannelValue(std::move(c), 1);
}

Result<Value> fsnotifyNewWatcher(const Value&, std::span<Value> args, vm::VM& vm) {
  return NewFileWatcher(args[0], vm);
}

NativeFunction trustedRow(std::string name, NativeFn fn, int64_t args) {
  NativeFunction r = NativeRow(std::move(name), fn, args);
  r.Permissions = {"trusted"};
  return r;
}

constexpr std::string_view kSignalDefs = R"(declare namespace Signal {
  /** A channel that receives "hangup", "interrupt", "quit" or "terminated" as the signals arrive. */
  function notify(signals: ("SIGHUP" | "SIGINT" | "SIGQUIT" | "SIGTERM")[]): Sync.Channel
}
)";

constexpr std::string_view kFsnotifyDefs = R"(declare namespace Fsnotify {
  const Create = 1, Write = 2, Remove = 4, Rename = 8, Chmod = 16
  interface Event { name: string; operation: number }
  interface Watcher { add(path: string, recursive?: boolean): void; close(): void }
  /** Calls onEvent for every change, in batches closed by 100 ms without a new event. */
  function newWatcher(onEvent: (e: Event) => void): Watcher
}
)";

}  // namespace

Result<void> NotifySignals(std::vector<int> signals, std::shared_ptr<Channel> c) {
  for (int s : signals) {
    if (std::none_of(std::begin(kSignals), std::end(kSignals), [&](const auto& k) { return k.number == s; })) {
      return std::unexpected(errorx::Errorf("unknown signal %d", static_cast<int64_t>(s)));
    }
  }
  return hub().Subscribe(std::move(signals), std::move(c));
}

LibTable SignalTable() { return {{trustedRow("Signal.notify", signalNotify, 1)}, kSignalDefs}; }

LibTable FsnotifyTable() { return {{trustedRow("Fsnotify.newWatcher", fsnotifyNewWatcher, 1)}, kFsnotifyDefs}; }

}  // namespace vesk::lib
