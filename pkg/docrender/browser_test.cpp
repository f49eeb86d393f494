// Every shipped design, rendered over a long invoice and placed in a page's
// shadow root, opens in headless Chromium: the screenshot must show content
// and the title (or the bar behind it) in the design's accent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "pkg/docrender/docrender.h"
#include "pkg/docrender/fixture_test_util.h"
#include "pkg/docrender/internal.h"
#include "pkg/emailrender/chromium_test_util.h"
#include "vesk/jsonx/writer.h"

namespace pkg::docrender {
namespace {

using pkg::testutil::Image;

TEST(Browser, EveryDesignShowsInChromium) {
  if (!pkg::testutil::HaveChromium()) GTEST_SKIP() << "chromium is not installed at " << pkg::testutil::kChromium;
  const Data data = testutil::Invoice(60);
  const std::vector<std::string> names = *DesignNames();
  for (const std::string& name : names) {
    auto doc = Parse(*Design(name));
    ASSERT_TRUE(doc);
    const std::string page = "<!doctype html><html><body style=\"margin:0;background:#ccc\"><div id=\"host\"></div><script>"
                             "document.getElementById('host').attachShadow({mode:'open'}).innerHTML = " +
                             vesk::jsonx::Quote(HTML(*doc, data, "en"), true) + ";</script></body></html>";
    int rc = 0;
    std::optional<Image> shot = pkg::testutil::Screenshot(page, 820, 1200, &rc);
    ASSERT_TRUE(shot) << name << ": no screenshot (chromium exit " << rc << ")";
    ASSERT_GT(shot->width, 100);
    const auto [r, g, b] = parseHex(doc->Accent);
    std::set<uint32_t> colours;
    int accent = 0;
    for (int y = 0; y < shot->height; y++) {
      for (int x = 0; x < shot->width; x++) {
        const unsigned char* p = shot->At(x, y);
        colours.insert(static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]);
        if (y < 250 && std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2) accent++;
      }
    }
    EXPECT_GT(colours.size(), 20u) << name << ": the screenshot looks blank";
    EXPECT_GT(accent, 100) << name << ": the title does not show the accent " << doc->Accent;
  }
}

}  // namespace
}  // namespace pkg::docrender
