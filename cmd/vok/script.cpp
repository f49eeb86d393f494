#include "cmd/vok/script.h"

#include <cstdio>
#include <memory>

#include "vesk/compiler.h"
#include "vesk/errorx/format.h"
#include "vesk/lib/register.h"
#include "vesk/task/thread.h"
#include "vesk/vfs/host.h"
#include "vesk/vfs/path.h"
#include "vesk/vm/mapset.h"
#include "vesk/vm/vm.h"

namespace vok::cmd {

using vesk::Error;
using vesk::Result;
using vesk::Value;

size_t debuggerFlagsEnd(std::span<const std::string> args) {
  size_t i = 0;
  while (i < args.size()) {
    const std::string& a = args[i];
    if (a == "-d" || a == "--debugger") {
      i++;
    } else if (a == "--debugger-port" || a == "--target") {
      // The value goes with it, whatever it is; a missing one is the
      // option parser's to report.
      if (i + 1 >= args.size()) return args.size();
      i += 2;
    } else if (a.starts_with("--debugger-port=") || a.starts_with("--target=")) {
      i++;
    } else {
      break;
    }
  }
  return i;
}

namespace {

bool programName(std::string_view f) {
  return !f.starts_with("-") && (f.ends_with(".ts") || f.ends_with(".xml"));
}

std::string slashes(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// The misuse path: "vok <name>: <message>", status 1.
int misuse(std::string_view name, std::string_view message) {
  std::string line = "vok " + std::string(name) + ": " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

bool webClient(const std::string& p) { return p.starts_with("client/") || p.find("/client/") != std::string::npos; }
bool appScreen(const std::string& p) {
  return p.starts_with("client/catalog/") || p.find("/client/consumer/") != std::string::npos;
}

}  // namespace

int64_t scriptFileIndex(std::span<const std::string> args) {
  size_t n = debuggerFlagsEnd(args);
  if (n >= args.size() || !programName(args[n])) return -1;
  return static_cast<int64_t>(n);
}

bool isScriptForm(std::span<const std::string> args) {
  return scriptFileIndex(args) != -1 || debuggerFlagsEnd(args) > 0;
}

Result<std::string> dirWith(std::string_view file, std::string_view name) {
  auto& fs = *vesk::vfs::HostFS();
  std::string abs = VOK_TRY(fs.Abs(file));
  std::string wd = VOK_TRY(fs.Getwd());
  std::string dir = vesk::vfs::Dir(abs);
  while (dir.starts_with(wd)) {
    if (fs.Stat(vesk::vfs::Join(dir, name))) return dir;
    if (dir == wd) break;
    std::string parent = vesk::vfs::Dir(dir);
    if (parent == dir) break;
    dir = std::move(parent);
  }
  return std::string();
}

Result<Value> runScript(std::string_view file, std::span<const std::string> args) {
  // Host rows first: the compiler resolves them by name.
  vesk::lib::RegisterLibraries();
  std::string path = slashes(file);
  auto compiled = vesk::Compile(*vesk::vfs::HostFS(), path);
  if (!compiled) return std::unexpected(compiled.error());
  std::shared_ptr<vesk::Program> program(std::move(*compiled));

  vesk::vm::VMPtr vm = vesk::vm::NewVM(program);
  vm->Grant({"trusted"});
  vm->FileSystem = vesk::vfs::HostFS();
  std::vector<Value> values;
  values.reserve(args.size());
  for (const auto& a : args) values.push_back(Value::String(a));

  // The global code, then main when the program has one; the global
  // frame's objects are closed either way.
  Result<Value> r = vm->Run(values);
  Error closed = vm->FinalizeGlobals();
  if (r && closed) return std::unexpected(closed);
  return r;
}

int script(std::span<const std::string> args) {
  size_t n = debuggerFlagsEnd(args);
  if (n > 0) {
    return misuse(n < args.size() ? args[n] : "-d",
                  "the debugger and the server are not part of this build; run a plain script without options");
  }
  const std::string& file = args[n];
  std::span<const std::string> rest = args.subspan(n + 1);
  if (!programName(file)) return misuse(file, file + " is not a program: vok runs a .ts or an .xml file");
  // Backslashes count as slashes for every check below and the compile.
  std::string path = slashes(file);
  if (!vesk::vfs::HostFS()->Stat(path)) return misuse(file, "no such file " + file);

  std::string clean = vesk::vfs::Clean(path);
  auto module = dirWith(path, "module.xml");
  if (!module) return misuse(file, module.error().Text());
  if (!module->empty() || webClient(clean) || appScreen(clean)) {
    return misuse(file, "a module's or a client's file runs in the server, which is not part of this build");
  }
  auto app = dirWith(path, "app.xml");
  if (!app) return misuse(file, app.error().Text());
  if (!app->empty()) return misuse(file, "an app's file runs in the app command, which is not part of this build");
  if (!file.ends_with(".ts")) return misuse(file, file + " is not a program, nor a file of a module or of an app");

  Result<Value> result = Value();
  auto ran = vesk::task::RunOnBigStack([&] { result = runScript(file, rest); });
  Error err = ran ? (result ? Error() : result.error()) : ran.error();
  if (!err) return 0;
  std::string line = "vok " + file + ": " + vesk::errorx::FormatError(err) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

}  // namespace vok::cmd
