// vok: the server program's entry point. For now it knows only its version
// and usage; the command table grows as the server does.
#include <cstdio>
#include <string_view>

#include "build_info.h"

namespace {

constexpr std::string_view kUsage =
    "Usage:\n"
    "  vok [command]\n"
    "\n"
    "Commands:\n"
    "  help      print this help\n"
    "  version   print the version\n";

void printBanner(std::FILE* out) {
  std::fprintf(out, "vok %s\n\n%.*s", VOK_VERSION, static_cast<int>(kUsage.size()), kUsage.data());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printBanner(stdout);
    return 0;
  }
  std::string_view cmd = argv[1];
  if (cmd == "help" || cmd == "version" || cmd == "-h" || cmd == "--help") {
    printBanner(stdout);
    return 0;
  }
  std::fprintf(stderr, "vok: unknown command %.*s\n\n", static_cast<int>(cmd.size()), cmd.data());
  printBanner(stderr);
  return 1;
}
