// vok: the server program's entry point. It knows its version, its usage
// and the script form (vok file.ts [args...]); the command table grows as
// the server does.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "build_info.h"
#include "cmd/vok/script.h"
#include "vesk/text/gofmt.h"

namespace {

constexpr std::string_view kUsage =
    "Usage:\n"
    "  vok [command]\n"
    "  vok file.ts [args...]\n"
    "\n"
    "Commands:\n"
    "  help      print this help\n"
    "  version   print the version\n";

void printBanner(std::FILE* out) {
  std::string text = std::string("vok ") + VOK_VERSION + "\n\n" + std::string(kUsage);
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    printBanner(stdout);
    return 0;
  }
  if (vok::cmd::isScriptForm(words)) return vok::cmd::script(words);
  const std::string& cmd = words[0];
  if (cmd == "help" || cmd == "version" || cmd == "-h" || cmd == "--help") {
    printBanner(stdout);
    return 0;
  }
  std::string line = vesk::text::Sprintf("vok: unknown command %q\n\n", cmd);
  std::fwrite(line.data(), 1, line.size(), stderr);
  printBanner(stdout);
  return 1;
}
