#include "vesk/lib/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace vesk::lib {

namespace {

struct EnvTable {
  std::mutex mu;
  bool loaded = false;
  std::map<std::string, std::string> vars;

  void load() {
    if (loaded) return;
    loaded = true;
    for (char** e = environ; e && *e; e++) {
      std::string_view kv(*e);
      auto eq = kv.find('=');
      if (eq == std::string_view::npos) continue;
      vars.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
    }
  }
};

EnvTable& env() {
  static EnvTable t;
  return t;
}

// The fds a spawn closes on every path out.
struct Fds {
  std::vector<int> fds;
  ~Fds() {
    for (int fd : fds) ::close(fd);
  }
  int add(int fd) {
    fds.push_back(fd);
    return fd;
  }
  void closeNow(int fd) {
    std::erase(fds, fd);
    ::close(fd);
  }
};

std::string signalName(int sig) {
  std::string s = ::strsignal(sig) ? ::strsignal(sig) : "signal " + std::to_string(sig);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

Error exitError(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return Error();
    return errorx::Errorf("exit status %d", static_cast<int64_t>(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return errorx::Errorf("signal: %s", signalName(WTERMSIG(status)));
  return errorx::New("child ended abnormally");
}

Result<int> waitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errorx::Wrap(errorx::Errno(errno), "wait"));
  }
  return status;
}

std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Spawns with the given child fds for 0, 1 and 2 (-1: inherit).
Result<pid_t> spawn(const ProcessSpec& spec, int in, int out, int err) {
  if (spec.argv.empty()) return std::unexpected(errorx::New("expected at least 1 argument"));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in >= 0) posix_spawn_file_actions_adddup2(&fa, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&fa, out, 1);
  if (err >= 0) posix_spawn_file_actions_adddup2(&fa, err, 2);
  if (!spec.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, spec.dir.c_str());
  std::vector<std::string> argv = spec.argv;
  std::vector<std::string> envs = spec.env.empty() ? Environ() : spec.env;
  auto av = cStrings(argv);
  auto ev = cStrings(envs);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), ev.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return std::unexpected(errorx::Errorf("exec: %q: %s", spec.argv[0], std::string(::strerror(rc))));
  return pid;
}

Result<std::pair<int, int>> makePipe() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return std::unexpected(errorx::Errno(errno));
  return std::pair{p[0], p[1]};
}

}  // namespace

Result<void> RunProcess(const ProcessSpec& spec) {
  Fds fds;
  int devnull = fds.add(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int inRead = devnull, inWrite = -1;
  if (spec.in) {
    auto [r, w] = VOK_TRY(makePipe());
    inRead = fds.add(r);
    inWrite = fds.add(w);
  }
  int outRead = -1, outWrite = -1, errRead = -1, errWrite = -1;
  if (spec.out) {
    auto [r, w] = VOK_TRY(makePipe());
    outRead = fds.add(r);
    outWrite = fds.add(w);
  }
  if (spec.err && spec.err == spec.out) {
    errWrite = outWrite;  // one pipe keeps the order of writes
  } else if (spec.err) {
    auto [r, w] = VOK_TRY(makePipe());
    errRead = fds.add(r);
    errWrite = fds.add(w);
  }
  pid_t pid = VOK_TRY(spawn(spec, inRead, outWrite, errWrite));
  // The child holds its ends now.
  if (spec.in) fds.closeNow(inRead);
  if (outWrite >= 0) fds.closeNow(outWrite);
  if (errWrite >= 0 && errWrite != outWrite) fds.closeNow(errWrite);

  std::thread feeder;
  if (spec.in) {
    int w = inWrite;
    std::erase(fds.fds, w);
    feeder = std::thread([w, in = spec.in] {
      char buf[32 << 10];
      for (;;) {
        IOResult r = in->Read(std::span<char>(buf, sizeof buf));
        const char* p = buf;
        int64_t n = r.n;
        while (n > 0) {
          ssize_t k = ::write(w, p, static_cast<size_t>(n));
          if (k < 0 && errno == EINTR) continue;
          if (k <= 0) {
            n = -1;
            break;
          }
          p += k;
          n -= k;
        }
        if (n < 0 || r.err || r.n == 0) break;
      }
      ::close(w);
    });
  }
  Error copyErr;
  pollfd pfds[2] = {{outRead, POLLIN, 0}, {errRead, POLLIN, 0}};
  HostWriter* dst[2] = {spec.out, spec.err};
  char buf[32 << 10];
  while (pfds[0].fd >= 0 || pfds[1].fd >= 0) {
    if (::poll(pfds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      copyErr = errorx::Errno(errno);
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (pfds[i].fd < 0 || pfds[i].revents == 0) continue;
      ssize_t n = ::read(pfds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        pfds[i].fd = -1;  // closed with the other fds
        continue;
      }
      // A failing writer drops the rest but keeps draining the pipe.
      if (!copyErr) {
        IOResult w = dst[i]->Write(std::span<const char>(buf, static_cast<size_t>(n)));
        if (w.err) copyErr = w.err;
      }
    }
  }
  auto status = waitChild(pid);
  if (feeder.joinable()) feeder.join();
  if (!status) return std::unexpected(status.error());
  if (Error e = exitError(*status)) return std::unexpected(e);
  if (copyErr) return std::unexpected(copyErr);
  return {};
}

Result<void> StartProcess(const ProcessSpec& spec) {
  Fds fds;
  int devnull = fds.add(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  pid_t pid = VOK_TRY(spawn(spec, devnull, -1, -1));
  // Reaped here so that no zombie stays; nobody reads its status.
  std::thread([pid] { (void)waitChild(pid); }).detach();
  return {};
}

std::string GetEnv(const std::string& key) {
  auto& t = env();
  std::lock_guard lock(t.mu);
  t.load();
  auto it = t.vars.find(key);
  return it == t.vars.end() ? "" : it->second;
}

Result<void> SetEnv(const std::string& key, const std::string& value) {
  if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos ||
      value.find('\0') != std::string::npos) {
    return std::unexpected(errorx::Errorf("setenv: %s", std::string("invalid argument")));
  }
  auto& t = env();
  std::lock_guard lock(t.mu);
  t.load();
  if (::setenv(key.c_str(), value.c_str(), 1) != 0) return std::unexpected(errorx::Wrap(errorx::Errno(errno), "setenv"));
  t.vars[key] = value;
  return {};
}

std::vector<std::string> Environ() {
  auto& t = env();
  std::lock_guard lock(t.mu);
  t.load();
  std::vector<std::string> out;
  out.reserve(t.vars.size());
  for (const auto& [k, v] : t.vars) out.push_back(k + "=" + v);
  return out;
}

Result<std::string> ReadStdinLine() {
  static std::mutex mu;
  static std::string pending;
  std::lock_guard lock(mu);
  for (;;) {
    auto nl = pending.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return line;
    }
    char buf[4096];
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errorx::Errno(errno));
    if (n == 0) {
      // What came before the end is not a line; it is dropped with the EOF.
      pending.clear();
      return std::unexpected(vfs::ErrEOF);
    }
    pending.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace vesk::lib
