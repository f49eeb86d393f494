#include "vesk/lib/watcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>

#include "vesk/lib/background.h"
#include "vesk/std/validate.h"
#include "vesk/vfs/fs.h"
#include "vesk/vm/callables.h"

namespace vesk::lib {

namespace {

// ---- inotify ----

constexpr uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_DELETE_SELF |
                           IN_MOVED_FROM | IN_MOVE_SELF | IN_ATTRIB;

// The operations one inotify mask stands for, in bit order.
std::vector<uint32_t> opsOf(uint32_t mask) {
  std::vector<uint32_t> ops;
  if (mask & (IN_CREATE | IN_MOVED_TO)) ops.push_back(FsCreate);
  if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) ops.push_back(FsWrite);
  if (mask & (IN_DELETE | IN_DELETE_SELF)) ops.push_back(FsRemove);
  if (mask & (IN_MOVED_FROM | IN_MOVE_SELF)) ops.push_back(FsRename);
  if (mask & IN_ATTRIB) ops.push_back(FsChmod);
  return ops;
}

class InotifySource final : public EventSource {
 public:
  InotifySource(int fd, int wake) : fd_(fd), wake_(wake) {}
  ~InotifySource() override {
    ::close(fd_);
    ::close(wake_);
  }

  Result<void> Add(const std::string& path) override {
    int wd = inotify_add_watch(fd_, path.c_str(), kMask);
    if (wd < 0) return std::unexpected(vfs::NewPathError("watch", path, errorx::Errno(errno)));
    std::lock_guard lock(mu_);
    paths_[wd] = path;
    return {};
  }

  Next Wait() override {
    for (;;) {
      if (!queue_.empty()) {
        Next n = std::move(queue_.front());
        queue_.pop_front();
        return n;
      }
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      int rc = ::poll(fds, 2, -1);
      if (rc < 0) {
        if (errno == EINTR) continue;
        return Next{std::nullopt, errorx::Errno(errno), false};
      }
      if (fds[1].revents != 0) return Next{std::nullopt, Error(), true};
      if (fds[0].revents != 0) readEvents();
    }
  }

  Result<void> Close() override {
    uint64_t one = 1;
    // Wakes Wait; the descriptors go with the source.
    if (::write(wake_, &one, sizeof one) < 0 && errno != EAGAIN) return std::unexpected(errorx::Errno(errno));
    return {};
  }

 private:
  void readEvents() {
    alignas(inotify_event) char buf[16 << 10];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno != EAGAIN && errno != EINTR) queue_.push_back(Next{std::nullopt, errorx::Errno(errno), false});
      return;
    }
    std::lock_guard lock(mu_);
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        queue_.push_back(Next{std::nullopt, errorx::New("fsnotify: queue or buffer overflow"), false});
        continue;
      }
      auto it = paths_.find(ev->wd);
      if (it == paths_.end()) continue;
      std::string name = it->second;
      if (ev->len > 0) name += "/" + std::string(ev->name, strnlen(ev->name, ev->len));
      for (uint32_t op : opsOf(ev->mask)) queue_.push_back(Next{FsEvent{name, op}, Error(), false});
      if (ev->mask & IN_IGNORED) paths_.erase(it);
    }
  }

  int fd_, wake_;
  std::mutex mu_;  // paths_: Add runs on the script's thread
  std::map<int, std::string> paths_;
  std::deque<Next> queue_;  // the event task's own
};

// Every directory at or below root, root first, in lexical order; links
// are never followed.
void walkDirs(const std::string& root, std::vector<std::string>& out) {
  std::vector<std::string> todo{root};
  while (!todo.empty()) {
    std::string dir = std::move(todo.back());
    todo.pop_back();
    out.push_back(dir);
    DIR* d = ::opendir(dir.c_str());
    if (!d) continue;  // a walk failure is ignored
    std::vector<std::string> subs;
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      std::string p = dir + "/" + std::string(n);
      struct stat st;
      if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) subs.push_back(std::move(p));
    }
    ::closedir(d);
    std::sort(subs.begin(), subs.end());
    // Reversed onto the stack so the first name is walked first.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) todo.push_back(std::move(*it));
  }
}

Value method(HostObject* self, vm::NativeMethod::Fn fn) {
  return Value::Object(new vm::NativeMethod(std::move(fn), {}, Value::Retained(self, ObjectKind::Host)),
                       ObjectKind::Host);
}

}  // namespace

Result<std::unique_ptr<EventSource>> NewInotifySource() {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return std::unexpected(errorx::Wrap(errorx::Errno(errno), "inotify"));
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    Error e = errorx::Errno(errno);
    ::close(fd);
    return std::unexpected(errorx::Wrap(e, "eventfd"));
  }
  return std::make_unique<InotifySource>(fd, wake);
}

// ---- Debouncer ----

std::shared_ptr<Debouncer> Debouncer::Make(std::chrono::milliseconds quiet, Deliver deliver, task::TimerService& timers,
                                           task::Runner& runner) {
  return std::shared_ptr<Debouncer>(new Debouncer(quiet, std::move(deliver), timers, runner));
}

void Debouncer::Push(FsEvent e) {
  std::lock_guard lock(mu_);
  for (const FsEvent& p : pending_) {
    if (p.op == e.op && p.name == e.name) return;
  }
  pending_.push_back(std::move(e));
  auto when = task::TimerService::Clock::now() + quiet_;
  if (timer_) {
    // A timer that already fired has a batch on its way that will take
    // this event too (it has not taken the lock yet).
    (void)timers_.Reset(*timer_, when);
    return;
  }
  std::weak_ptr<Debouncer> self = weak_from_this();
  auto id = timers_.Schedule(when, [self] {
    auto d = self.lock();
    if (!d) return;
    // The timer thread only hands the batch on: handlers run scripts.
    if (!d->runner_.Start([d] { d->deliverBatch(); })) d->deliverBatch();
  });
  if (id) timer_ = *id;
}

void Debouncer::deliverBatch() {
  std::lock_guard lock(mu_);
  for (const FsEvent& e : pending_) deliver_(e);
  pending_.clear();
  timer_.reset();
}

size_t Debouncer::Pending() {
  std::lock_guard lock(mu_);
  return pending_.size();
}

// ---- WatcherCore ----

WatcherCore::WatcherCore(std::unique_ptr<EventSource> source, Value handler, vm::VMPtr vm)
    : source_(std::move(source)), handler_(std::move(handler)), vm_(std::move(vm)) {}

Result<void> WatcherCore::Start(std::chrono::milliseconds quiet) {
  // The handler runs in other VMs on other threads.
  vm_->Share(std::span<const Value>(&handler_, 1));
  std::weak_ptr<WatcherCore> weak = weak_from_this();
  debouncer_ = Debouncer::Make(quiet, [weak](const FsEvent& e) {
    if (auto core = weak.lock()) core->deliver(e);
  });
  closer_ = vm::RegisterCloser("fsnotify-watcher", [weak]() -> Error {
    auto core = weak.lock();
    if (!core) return Error();
    auto r = core->Close();
    return r ? Error() : r.error();
  });
  auto self = shared_from_this();
  auto started = task::Background().Start([self] { self->eventTask(); });
  if (!started) {
    closer_.Drop();
    return std::unexpected(started.error());
  }
  return {};
}

void WatcherCore::eventTask() {
  while (!Closed()) {
    EventSource::Next n = source_->Wait();
    if (Closed() || n.closed) return;
    if (n.failure) {
      print("FsWatcher ERROR " + n.failure.Text());
      continue;
    }
    if (n.event) debouncer_->Push(std::move(*n.event));
  }
}

void WatcherCore::print(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  (void)vm_->GetStdout().Write(text);
}

void WatcherCore::deliver(const FsEvent& e) {
  Value ev = Value::Object(new FsEventObj(e), ObjectKind::Host);
  if (Error err = runAsyncFuncOrClosure(*vm_, handler_, std::span<const Value>(&ev, 1))) print(err.Text());
}

Result<void> WatcherCore::Add(std::string_view path, bool recursive) {
  std::string host(path);
  if (vm_->FileSystem) {
    vfs::HostPather* hp = vm_->FileSystem->AsHostPather();
    if (!hp) return std::unexpected(errorx::Errorf("watch %s: the file system has no host paths", path));
    host = VOK_TRY(hp->HostPath(path));
  }
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return std::unexpected(vfs::NewPathError("stat", host, errorx::Errno(errno)));
  if (!S_ISDIR(st.st_mode) || !recursive) return source_->Add(host);
  std::vector<std::string> dirs;
  walkDirs(host, dirs);
  for (const std::string& d : dirs) VOK_CHECK(source_->Add(d));
  return {};
}

Result<void> WatcherCore::Close() {
  std::call_once(closeOnce_, [&] {
    closed_.store(true, std::memory_order_release);
    auto r = source_->Close();
    if (!r) closeErr_ = r.error();
    closer_.Drop();
  });
  if (closeErr_) return std::unexpected(closeErr_);
  return {};
}

// ---- script objects ----

Value FsWatcherObj::GetMethod(std::string_view name) {
  if (name == "add") {
    return method(this, [this](std::span<Value> args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgRange(args, {1, 2}));
      VOK_CHECK(stdlib::ValidateOptionalArgs(args, {Type::String, Type::Bool}));
      bool recursive = args.size() < 2 || args[1].IsNil() || args[1].AsBool();
      VOK_CHECK(Core->Add(args[0].String(), recursive));
      return Value();
    });
  }
  if (name == "close") {
    return method(this, [this](std::span<Value> args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {}));
      VOK_CHECK(Core->Close());
      return Value();
    });
  }
  return Value();
}

Result<Value> FsEventObj::GetField(std::string_view name, vm::VM&) {
  if (name == "name") return Value::String(Event.name);
  if (name == "operation") return Value::Int(Event.op);
  return Value::Undefined();
}

Result<Value> NewFileWatcher(const Value& handler, vm::VM& vm, std::unique_ptr<EventSource> source) {
  if (handler.type() != Type::Func && handler.type() != Type::Object) {
    return std::unexpected(errorx::Errorf("%v is not a function", TypeString(handler.type())));
  }
  if (!source) source = VOK_TRY(NewInotifySource());
  vm::VMPtr owner = vm.weak_from_this().lock();
  if (!owner) return std::unexpected(errorx::New("file watcher: the VM is not shared-owned"));
  auto core = std::make_shared<WatcherCore>(std::move(source), handler, std::move(owner));
  VOK_CHECK(core->Start());
  return Value::Object(new FsWatcherObj(std::move(core)), ObjectKind::Host);
}

}  // namespace vesk::lib
