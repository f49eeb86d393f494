// Fuzzes every HTML injection and the CSS reference rewriter on arbitrary
// page text: never a crash, and the output grows by a bounded amount.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pkg/site/internal.h"

using namespace pkg::site;
using namespace pkg::site::detail;

namespace {

void check(std::string_view in, const std::string& out, size_t perMatch) {
  // Each step inserts a fixed amount, or a bounded amount per reference.
  if (out.size() > in.size() * (perMatch + 1) + 4096) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  auto yes = [](std::string_view) { return true; };
  auto v = [](std::string_view) { return std::string("42"); };
  check(html, stampNonce(html, "0123456789abcdef0123456789abcdef"), 40);
  check(html, injectCanonical(html, "https://a/x"), 0);
  check(html, injectAlternates(html, {{"en", "https://a/"}, {"x-default", "https://a/"}}), 0);
  check(html, injectPageToken(html, "t"), 0);
  check(html, injectHead(html, "<script></script>", "n"), 0);
  check(html, injectTestMark(html, "dev", "en", "n"), 0);
  check(html, injectPoweredBy(html, "V", "https://v/", "en"), 0);
  check(html, injectParts(html, SiteBrand{"#000", "#fff"}, "n"), 0);
  check(html, injectSiteScript(html), 0);
  check(html, injectSiteWords(html, "en"), 0);
  check(html, injectFrameReporter(html, "https://admin"), 0);
  check(html, rewriteLangRefs(html, "es", yes), 4);
  check(html, carryQuery(html, "template=a", yes), 12);
  check(html, injectCacheBuster(html, v), 6);
  check(html, rewriteCSSRefs(html, v), 6);
  check(html, injectBeforeHeadEnd(html, "x"), 0);
  (void)outermostOpen(html);
  (void)appPlace(html);
  (void)appPage(html, "Title");
  (void)HasAppPlace(html);

  Tree tree;
  auto app = std::make_shared<SiteApp>();
  app->Realm = "shop";
  app->Tabs["en"] = {{"home", "Home"}, {"orders", "Orders"}, {"account", "Account"}};
  tree.App = app;
  check(html, injectAppMenu(html, "en", tree), 60);
  HostRequest hr;
  hr.tree = tree;
  hr.nonce = "n";
  check(html, injectAppMount(html, hr), 0);
  return 0;
}
