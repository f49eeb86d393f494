// Fuzzes page rendering: arbitrary page text rendered with the site's
// include and translate functions over a small fixture site. Never a crash
// or hang; a cyclic include fails the render.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "pkg/site/impl.h"

using namespace pkg::site;

namespace {

struct Fixture {
  std::string root;
  Tree tree;
  Server server;
  Fixture() {
    std::string tmpl = "/tmp/vok-site-fuzz-XXXXXX";
    root = mkdtemp(tmpl.data());
    std::filesystem::create_directories(root + "/site/translations");
    std::ofstream(root + "/site/a.html") << "A[INCLUDE b.html]{{x}}";
    std::ofstream(root + "/site/b.html") << "B[INCLUDE a.html]";
    std::ofstream(root + "/site/c.html") << "<script>c</script>{{t: Hello}}";
    std::ofstream(root + "/site/translations/es.json") << "{\"Hello\":\"[INCLUDE c.html]{{t: Hello}}\"}";
    tree.Dirs = {root + "/site"};
    tree.Values = [](std::string_view, std::string_view) -> vesk::Result<vesk::prose::Map> {
      return vesk::prose::Map{{"x", vesk::prose::Value("<x>")}};
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)f.server.impl().renderTemplate("/p", "es", text, "n", f.tree);
  return 0;
}
