// Call stacks of errors. A Stack holds the return addresses captured where an
// error was made; they are turned into frames (function, file, line) only when
// the stack is first shown, so making an error stays cheap. Frames show as
// project-relative trace lines " -> vesk/vfs/host.cpp:42\n". Stack text is
// for logs only, never for an HTTP answer.
//
// Thread-safe: a Stack is immutable once captured (its frames are worked out
// once, under a once flag); the main root is learned under one mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::errorx {

// One frame of a stack. Function is in the package.path.Function form
// ("vok/vesk/errorx.NewUserError", "main.main"); file is as the debug
// information has it (absolute here); both are empty when unknown.
struct Frame {
  std::string function;
  std::string file;
  int line = 0;
};

// The most frames an error records.
inline constexpr int kMaxStackFrames = 32;

// Captured return addresses. Copies share the same record.
class Stack {
 public:
  Stack() = default;

  bool empty() const { return record_ == nullptr; }
  // The frames, innermost first, at most kMaxStackFrames. Inlined calls are
  // frames of their own. Symbolised on first use.
  const std::vector<Frame>& Frames() const;
  // The trace lines of the frames that lie within the project, each
  // " -> path:line\n"; empty when none.
  const std::string& Text() const;

 private:
  struct Record;
  friend Stack captureStack(int skip);
  std::shared_ptr<Record> record_;
};

// Captures the calling stack. Skip counts frames from this function itself:
// 0 starts at captureStack, 1 at its caller, 2 at the caller's caller.
[[gnu::noinline]] Stack captureStack(int skip);

// The exported capture for error records made outside this package, as trace
// text. Skip counts from CaptureStackTrace itself: 0 starts with it, 1 at the
// function that called it, 2 at that function's caller.
[[gnu::noinline]] std::string CaptureStackTrace(int skip);

namespace detail {

// The rules that turn source paths into project-relative ones. Exposed for
// tests and for the chain renderer.

// A project-relative form of a source path, and whether the frame is kept.
struct ProjectPath {
  std::string path;
  bool keep = false;
};
ProjectPath projectPath(std::string_view file);

// Learns the main module's source root from a frame of the main module; the
// first root learned stays.
void learnMainRoot(std::string_view function, std::string_view file);

// The function's package path ("vok/vesk/errorx" of
// "vok/vesk/errorx.NewUserError"; "main" stays "main").
std::string_view functionPackage(std::string_view function);

// The root of the language's sources, from this package's own source path.
const std::string& getOwnRoot();

// The package.path.Function form of a demangled C++ name: the leading
// namespaces become "vok/" plus the namespaces with "/" between them; a name
// at global scope belongs to "main". Classes, lambdas and the function join
// with ".". Never contains a blank.
std::string goFunctionName(std::string_view demangled);

// Test-only: replaces the build's module paths and the own root, and forgets
// the main root. Not safe while other threads render errors.
struct PathsForTest {
  std::string mainModule;   // module path of the main program
  std::string mainPackage;  // import path of the main package
  std::string langModule;   // the language's own module path
  std::string ownRoot;
};
void SetPathsForTest(const PathsForTest& paths);
// Test-only: back to the build's values, with the main root forgotten.
void ResetPathsForTest();
// The main root learned so far (for tests).
std::string MainRootForTest();

}  // namespace detail

}  // namespace vesk::errorx
