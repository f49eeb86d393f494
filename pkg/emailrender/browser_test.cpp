// A rendered message opens in a real browser: headless Chromium takes a
// screenshot, which must show content and the button's outline in the
// brand's accent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "pkg/emailrender/chromium_test_util.h"
#include "pkg/emailrender/render.h"

namespace pkg::emailrender {
namespace {

using testutil::Image;

TEST(Browser, RenderedMessageShowsInChromium) {
  if (!testutil::HaveChromium()) GTEST_SKIP() << "chromium is not installed at " << testutil::kChromium;
  vesk::Result<Document> doc = ParseDocument(R"(<document lang="en">
  <subject><text><en>Your order</en></text></subject>
  <section>
    <heading><text><en>Hello {{name}}</en></text></heading>
    <paragraph><text><en>Your order is <b>ready</b>. Read the <a href="https://shop.example/help">help</a>.</en></text></paragraph>
    <fields><item value="{{order}}"><text><en>Order</en></text></item><item value="{{total}}"><text><en>Total</en></text></item></fields>
    <button url="https://shop.example/orders/1" size="lg"><text><en>View your order</en></text></button>
  </section>
</document>)");
  ASSERT_TRUE(doc) << doc.error().Text();
  Options o;
  o.Brand.Name = "Shop";
  o.Brand.Accent = "#b5179e";
  o.UnsubscribeURL = "https://shop.example/unsubscribe";
  o.Data = std::make_shared<vesk::prose::Map>(
      vesk::prose::Map{{"name", "Ann"}, {"order", "A-1001"}, {"total", "$12.50"}});
  vesk::Result<Result> r = Render(&*doc, o);
  ASSERT_TRUE(r) << r.error().Text();

  int rc = 0;
  std::optional<Image> shot = testutil::Screenshot(r->HTML, 800, 900, &rc);
  ASSERT_TRUE(shot) << "no screenshot (chromium exit " << rc << ")";
  const Image& img = *shot;
  ASSERT_GT(img.width, 100);
  ASSERT_GT(img.height, 100);

  std::set<uint32_t> colours;
  int longestRun = 0;  // of accent pixels in one row: the outline's top edge
  for (int y = 0; y < img.height; y++) {
    int run = 0;
    for (int x = 0; x < img.width; x++) {
      const unsigned char* p = img.At(x, y);
      colours.insert(static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]);
      const bool accent = std::abs(p[0] - 0xb5) <= 2 && std::abs(p[1] - 0x17) <= 2 && std::abs(p[2] - 0x9e) <= 2;
      run = accent ? run + 1 : 0;
      longestRun = std::max(longestRun, run);
    }
  }
  EXPECT_GT(colours.size(), 20u) << "the screenshot looks blank";
  EXPECT_GT(longestRun, 120) << "the button's border does not show the accent";
}

}  // namespace
}  // namespace pkg::emailrender
