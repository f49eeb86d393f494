#include "vesk/errorx/stack.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <link.h>
#include <pthread.h>
#include <unwind.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "build_info.h"

namespace vesk::errorx {

namespace {

// Room for the skipped frames above the recorded ones. A skip larger than
// this (no caller needs one) loses frames at the outer end.
constexpr int kMaxPCs = 64;

// The module paths come from the build; the language's packages are built
// inside the main module here, so its own module path is the main one.
struct PathState {
  std::string mainModule = VOK_MODULE_PATH;
  std::string mainPackage = VOK_MAIN_PACKAGE;
  std::string langModule = VOK_MODULE_PATH;
  std::once_flag ownOnce;
  std::string ownRoot;
  std::mutex mu;         // guards mainRoot
  std::string mainRoot;  // empty until learned, then never changed
};

PathState& state() {
  static PathState* s = new PathState;  // never destroyed: errors may be rendered at exit
  return *s;
}

bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool hasSuffix(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// The source tree's root, from this file's compiled-in path
// (<root>/vesk/errorx/stack.cpp); empty when the path has another shape.
std::string rootFromOwnFile() {
  std::string_view self = __FILE__;
  constexpr std::string_view tail = "/vesk/errorx/stack.cpp";
  if (!hasSuffix(self, tail) || self.size() == tail.size()) return std::string();
  return std::string(self.substr(0, self.size() - tail.size()));
}

// A copy of the main root; it goes from empty to its final value once.
std::string mainRoot() {
  PathState& st = state();
  std::lock_guard lock(st.mu);
  return st.mainRoot;
}

// ---- capture ----

struct Unwinding {
  uintptr_t* pcs;
  int n;
  int max;
};

_Unwind_Reason_Code collectPC(_Unwind_Context* ctx, void* arg) {
  auto* u = static_cast<Unwinding*>(arg);
  int beforeInsn = 0;
  uintptr_t ip = _Unwind_GetIPInfo(ctx, &beforeInsn);
  if (ip == 0) return _URC_END_OF_STACK;
  // A return address points after the call; look up the call itself.
  u->pcs[u->n++] = beforeInsn ? ip : ip - 1;
  return u->n >= u->max ? _URC_END_OF_STACK : _URC_NO_REASON;
}

struct AddressRange {
  uintptr_t lo = 0, hi = 0;
  bool contains(uintptr_t a) const { return a >= lo && a < hi; }
};

// The program's own machine code. The packages link statically into the
// executable, so every frame of the project lies in it.
const AddressRange& ownText() {
  static const AddressRange range = [] {
    AddressRange r;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* arg) -> int {
          auto* out = static_cast<AddressRange*>(arg);
          for (int i = 0; i < info->dlpi_phnum; i++) {
            const ElfW(Phdr)& ph = info->dlpi_phdr[i];
            if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
            uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
            if (out->lo == 0 || lo < out->lo) out->lo = lo;
            out->hi = std::max<uintptr_t>(out->hi, lo + ph.p_memsz);
          }
          return 1;  // the executable comes first
        },
        &r);
    return r;
  }();
  return range;
}

// This thread's stack, learned once per thread.
const AddressRange& threadStack() {
  thread_local const AddressRange range = [] {
    AddressRange r;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return r;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
      r.lo = reinterpret_cast<uintptr_t>(addr);
      r.hi = r.lo + size;
    }
    pthread_attr_destroy(&attr);
    return r;
  }();
  return range;
}

// Walks the frame-pointer chain from frame fp (the project builds with frame
// pointers), which costs a few nanoseconds a frame where the unwinder costs
// hundreds. Every read stays within this thread's stack, and the walk stops at
// the first return address outside the program's own code: a library built
// without frame pointers may have broken the chain there, and nothing of the
// project lies beyond it but the program's entry. Returns the frames added.
int walkFramePointers(uintptr_t fp, uintptr_t* pcs, int max) {
  const AddressRange& text = ownText();
  const AddressRange& stack = threadStack();
  if (text.hi == 0 || stack.hi == 0) return 0;
  int n = 0;
  while (n < max) {
    if (fp < stack.lo || fp > stack.hi - 2 * sizeof(uintptr_t) || fp % alignof(uintptr_t) != 0) break;
    const auto* frame = reinterpret_cast<const uintptr_t*>(fp);
    uintptr_t ret = frame[1];
    if (!text.contains(ret)) break;
    // A return address points after the call; look up the call itself.
    pcs[n++] = ret - 1;
    uintptr_t next = frame[0];
    if (next <= fp) break;
    fp = next;
  }
  return n;
}

// ---- symbolisation ----

backtrace_state* symbolState() {
  static std::once_flag once;
  static backtrace_state* st = nullptr;
  std::call_once(once, [] {
    // Missing debug information only means frames without files.
    st = backtrace_create_state(nullptr, /*threaded=*/1, [](void*, const char*, int) {}, nullptr);
  });
  return st;
}

struct RawFrame {
  std::string function;  // as the debug information names it (mangled)
  std::string file;
  int line = 0;
};

int collectFrame(void* arg, uintptr_t, const char* file, int line, const char* function) {
  auto* out = static_cast<std::vector<RawFrame>*>(arg);
  // This build records absolute source paths; a relative one comes from a
  // foreign library's debug information and says nothing about the project.
  if (file != nullptr && file[0] != '/') file = nullptr;
  out->push_back({function ? function : "", file ? file : "", file ? line : 0});
  return 0;
}

void collectSymbol(void* arg, uintptr_t, const char* symbol, uintptr_t, uintptr_t) {
  if (symbol != nullptr) *static_cast<std::string*>(arg) = symbol;
}

std::string demangle(const std::string& name) {
  if (!hasPrefix(name, "_Z")) return name;
  int status = 0;
  char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (d == nullptr) return name;
  std::string out(d);
  std::free(d);
  return out;
}

// Index just past the group that opens at s[i], counting only open/close.
size_t skipGroup(std::string_view s, size_t i, char open, char close) {
  int depth = 0;
  for (; i < s.size(); i++) {
    if (s[i] == open) depth++;
    if (s[i] == close && --depth == 0) return i + 1;
  }
  return s.size();
}

bool isIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Namespaces are lower-case here (vesk, errorx, pkg, core); classes are not.
bool looksLikeNamespace(std::string_view c) {
  if (c.empty() || !((c[0] >= 'a' && c[0] <= 'z') || c[0] == '_')) return false;
  return std::all_of(c.begin(), c.end(), [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_'; });
}

// "{lambda(int)#2}" → "func2"; other braced names lose their braces.
std::string bracedName(std::string_view g) {
  std::string_view inner = g.size() >= 2 ? g.substr(1, g.size() - 2) : g;
  if (hasPrefix(inner, "lambda")) {
    size_t hash = inner.rfind('#');
    std::string n = hash == std::string_view::npos ? "" : std::string(inner.substr(hash + 1));
    return "func" + n;
  }
  std::string out;
  for (char c : inner) out += isIdentChar(c) ? c : '_';
  return out;
}

}  // namespace

// ---- Stack ----

struct Stack::Record {
  int skip = 0;
  int n = 0;
  uintptr_t pcs[kMaxPCs];
  std::once_flag framesOnce;
  std::vector<Frame> frames;
  std::once_flag textOnce;
  std::string text;
};

Stack captureStack(int skip) {
  Stack s;
  s.record_ = std::make_shared<Stack::Record>();
  Stack::Record& r = *s.record_;
  r.skip = std::max(skip, 0);
  int max = std::min(r.skip + kMaxStackFrames, kMaxPCs);
  // Frame 0 is this function; its callers follow.
  r.pcs[0] = reinterpret_cast<uintptr_t>(&captureStack);
  r.n = 1 + walkFramePointers(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), r.pcs + 1, max - 1);
  if (r.n > 1) return s;
  // No usable chain (an unknown stack, or code without frame pointers).
  Unwinding u{r.pcs, 0, max};
  _Unwind_Backtrace(collectPC, &u);
  r.n = u.n;
  return s;
}

std::string CaptureStackTrace(int skip) {
  Stack s = captureStack(std::max(skip, 0) + 1);
  return s.Text();
}

const std::vector<Frame>& Stack::Frames() const {
  static const std::vector<Frame> none;
  if (!record_) return none;
  Record& r = *record_;
  std::call_once(r.framesOnce, [&r] {
    backtrace_state* st = symbolState();
    std::vector<RawFrame> raw;
    int skip = r.skip;
    for (int i = 0; i < r.n && static_cast<int>(r.frames.size()) < kMaxStackFrames; i++) {
      raw.clear();
      if (st != nullptr) backtrace_pcinfo(st, r.pcs[i], collectFrame, [](void*, const char*, int) {}, &raw);
      if (raw.empty()) raw.push_back({});
      // Debug information may name a function without its namespaces; the
      // symbol table has the full (mangled) name of the outermost one.
      if (st != nullptr && !hasPrefix(raw.back().function, "_Z")) {
        std::string symbol;
        backtrace_syminfo(st, r.pcs[i], collectSymbol, [](void*, const char*, int) {}, &symbol);
        if (hasPrefix(symbol, "_Z") || raw.back().function.empty()) raw.back().function = symbol;
      }
      // Frame 0 is the capture itself; whatever it inlined is not a caller.
      if (i == 0) raw.erase(raw.begin(), raw.end() - 1);
      for (RawFrame& f : raw) {
        if (skip > 0) {
          skip--;
          continue;
        }
        if (static_cast<int>(r.frames.size()) >= kMaxStackFrames) break;
        std::string fn = f.function.empty() ? std::string() : detail::goFunctionName(demangle(f.function));
        r.frames.push_back({std::move(fn), std::move(f.file), f.line});
      }
    }
  });
  return r.frames;
}

const std::string& Stack::Text() const {
  static const std::string none;
  if (!record_) return none;
  Record& r = *record_;
  const std::vector<Frame>& frames = Frames();
  std::call_once(r.textOnce, [&r, &frames] {
    for (const Frame& f : frames) {
      if (f.file.empty() || hasPrefix(f.file, "<autogenerated>")) continue;
      detail::learnMainRoot(f.function, f.file);
      detail::ProjectPath p = detail::projectPath(f.file);
      if (!p.keep || hasPrefix(p.path, "vendor/")) continue;
      r.text += " -> ";
      r.text += p.path;
      r.text += ':';
      r.text += std::to_string(f.line);
      r.text += '\n';
    }
  });
  return r.text;
}

namespace detail {

const std::string& getOwnRoot() {
  PathState& st = state();
  std::call_once(st.ownOnce, [&st] { st.ownRoot = rootFromOwnFile(); });
  return st.ownRoot;
}

std::string_view functionPackage(std::string_view function) {
  std::string_view name = function.substr(0, function.find('['));
  size_t slash = name.rfind('/');
  size_t dot = name.find('.', slash == std::string_view::npos ? 0 : slash + 1);
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

void learnMainRoot(std::string_view function, std::string_view file) {
  PathState& st = state();
  if (st.mainModule.empty() || st.mainModule == st.langModule || function.empty()) return;
  std::string_view pkg = functionPackage(function);
  if (pkg == "main") pkg = st.mainPackage;
  if (!hasPrefix(pkg, st.mainModule)) return;
  std::string_view folder = pkg.substr(st.mainModule.size());
  if (!folder.empty() && folder[0] != '/') return;

  std::string dir(file);
  std::replace(dir.begin(), dir.end(), '\\', '/');
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  if (!hasSuffix(dir, folder)) return;
  std::string root = dir.substr(0, dir.size() - folder.size());
  if (root.empty()) return;

  std::lock_guard lock(st.mu);
  if (st.mainRoot.empty()) st.mainRoot = std::move(root);
}

ProjectPath projectPath(std::string_view file) {
  PathState& st = state();
  std::string main = mainRoot();
  const std::string& own = getOwnRoot();
  if (!main.empty() && file.size() > main.size() && hasPrefix(file, main) && file[main.size()] == '/') {
    return {std::string(file.substr(main.size() + 1)), true};
  }
  if (!own.empty() && file.size() > own.size() && hasPrefix(file, own) && file[own.size()] == '/') {
    std::string rest(file.substr(own.size() + 1));
    // The language's packages lie in the folder "vesk" of the main tree, so
    // a frame in them reads the same before and after the main root is known.
    if (!st.mainModule.empty() && st.mainModule != st.langModule) rest = "vesk/" + rest;
    return {std::move(rest), true};
  }
  bool absolute = hasPrefix(file, "/");
  if (!absolute) {
    if (!own.empty() && !hasPrefix(own, "/")) {
      // A build that records module-relative paths: only script sources are ours.
      size_t sep = file.find_last_of("/\\");
      size_t dot = file.rfind('.');
      bool ts = dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep) && file.substr(dot) == ".ts";
      return {std::string(file), ts};
    }
    return {std::string(file), true};
  }
  // Outside the project: the platform's sources, system headers.
  if (!main.empty() || !own.empty()) return {std::string(), false};
  return {std::string(file), true};
}

std::string goFunctionName(std::string_view s) {
  std::vector<std::string> comps;
  std::string cur;
  size_t i = 0;
  bool done = false;
  auto push = [&] {
    comps.push_back(std::move(cur));
    cur.clear();
  };
  while (i < s.size() && !done) {
    char c = s[i];
    if (c == ':' && i + 1 < s.size() && s[i + 1] == ':') {
      push();
      i += 2;
      continue;
    }
    if (cur == "operator" && !isIdentChar(c)) {
      // operator(), operator<<, operator new[], conversion operators.
      if (hasPrefix(s.substr(i), "()")) {
        cur += "()";
        i += 2;
      } else if (c == ' ') {
        size_t end = s.find('(', i);
        if (end == std::string_view::npos) end = s.size();
        for (char ch : s.substr(i, end - i)) cur += ch == ' ' ? '_' : ch;
        i = end;
      } else {
        while (i < s.size() && std::string_view("<>=!+-*/%^&|~,[]").find(s[i]) != std::string_view::npos) cur += s[i++];
      }
      // Anything else (operator"" suffixes) is taken as it comes.
      if (cur == "operator") cur += s[i++];
      continue;
    }
    switch (c) {
      case ' ':
        // A return type in front of a template function's name.
        comps.clear();
        cur.clear();
        i++;
        break;
      case '<':
        i = skipGroup(s, i, '<', '>');
        break;
      case '[':
        i = skipGroup(s, i, '[', ']');
        break;
      case '{': {
        size_t end = skipGroup(s, i, '{', '}');
        cur += bracedName(s.substr(i, end - i));
        i = end;
        break;
      }
      case '(':
        if (cur.empty() && hasPrefix(s.substr(i), "(anonymous namespace)")) {
          i += std::string_view("(anonymous namespace)").size();
          break;
        }
        // The parameter list ends the name unless a local entity follows.
        i = skipGroup(s, i, '(', ')');
        if (!hasPrefix(s.substr(i), "::")) done = true;
        break;
      default:
        cur += c;
        i++;
    }
  }
  if (!cur.empty()) push();
  std::erase_if(comps, [](const std::string& c) { return c.empty(); });
  if (comps.empty()) return "main.?";

  size_t ns = 0;
  while (ns + 1 < comps.size() && looksLikeNamespace(comps[ns])) ns++;
  std::string out;
  if (ns == 0) {
    out = "main";
  } else {
    out = VOK_MODULE_PATH;
    for (size_t k = 0; k < ns; k++) out += "/" + comps[k];
  }
  for (size_t k = ns; k < comps.size(); k++) out += "." + comps[k];
  return out;
}

void SetPathsForTest(const PathsForTest& paths) {
  PathState& st = state();
  getOwnRoot();  // run the once first so it cannot overwrite the test value
  st.mainModule = paths.mainModule;
  st.mainPackage = paths.mainPackage;
  st.langModule = paths.langModule;
  st.ownRoot = paths.ownRoot;
  std::lock_guard lock(st.mu);
  st.mainRoot.clear();
}

void ResetPathsForTest() {
  PathState& st = state();
  getOwnRoot();
  st.mainModule = VOK_MODULE_PATH;
  st.mainPackage = VOK_MAIN_PACKAGE;
  st.langModule = VOK_MODULE_PATH;
  st.ownRoot = rootFromOwnFile();
  std::lock_guard lock(st.mu);
  st.mainRoot.clear();
}

std::string MainRootForTest() { return mainRoot(); }

}  // namespace detail

}  // namespace vesk::errorx
