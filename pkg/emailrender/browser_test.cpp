// A rendered message opens in a real browser: headless Chromium takes a
// screenshot, which must show content and the button's outline in the
// brand's accent.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "pkg/emailrender/render.h"

extern char** environ;

namespace pkg::emailrender {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
};

bool readPNG(const std::string& path, Image* img) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, path.c_str())) return false;
  p.format = PNG_FORMAT_RGBA;
  img->width = static_cast<int>(p.width);
  img->height = static_cast<int>(p.height);
  img->rgba.resize(PNG_IMAGE_SIZE(p));
  const bool ok = png_image_finish_read(&p, nullptr, img->rgba.data(), 0, nullptr) != 0;
  png_image_free(&p);
  return ok;
}

// Runs argv and waits; the coreutils timeout ends a hung browser.
int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The browser's own chatter (no session bus here) stays out of the log.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int err = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (err != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Browser, RenderedMessageShowsInChromium) {
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed at " << kChromium;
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

  char tmpl[] = "/tmp/vok-mail-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir(tmpl);
  const std::string html = (dir / "mail.html").string();
  const std::string png = (dir / "shot.png").string();
  std::ofstream(html) << r->HTML;
  const int rc = run({"timeout", "90", kChromium, "--headless", "--no-sandbox", "--disable-gpu",
                      "--disable-background-networking", "--disable-component-update", "--disable-sync",
                      "--no-first-run", "--hide-scrollbars", "--user-data-dir=" + (dir / "profile").string(),
                      "--window-size=800,900", "--screenshot=" + png, "file://" + html});
  Image img;
  const bool decoded = readPNG(png, &img);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  ASSERT_TRUE(decoded) << "no screenshot (chromium exit " << rc << ")";
  ASSERT_GT(img.width, 100);
  ASSERT_GT(img.height, 100);

  std::set<uint32_t> colours;
  int longestRun = 0;  // of accent pixels in one row: the outline's top edge
  for (int y = 0; y < img.height; y++) {
    int run = 0;
    for (int x = 0; x < img.width; x++) {
      const unsigned char* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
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
