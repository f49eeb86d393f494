// The website through the real listener: a keep-alive client, and headless
// Chromium showing a fixture site.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pkg/site/site_test_util.h"
#include "vesk/net/http/client.h"
#include "vesk/net/http/server.h"

extern char** environ;

namespace pkg::site {
namespace {

using testing::TempSite;

constexpr const char* kChromium = "/usr/bin/chromium";

// Runs argv with its standard output into outFile; the coreutils timeout
// ends a hung browser.
int run(std::vector<std::string> args, const std::string& outFile) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (err != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SiteListener : public ::testing::Test {
 protected:
  void SetUp() override {
    s.Put("site/index.html",
          "<html><head><title>Acme home</title></head><body><header><nav><a href=\"/about\">About</a></nav></header>"
          "<main><div data-vok-app></div></main><footer>f</footer></body></html>");
    s.Put("site/about.html",
          "<!doctype html><html><head><title>About Acme</title><link rel=\"stylesheet\" href=\"/style.css\"></head>"
          "<body><p id=\"m\">waiting</p>"
          "<script>document.getElementById('m').textContent='MARKER-' + 'RAN';</script>"
          "{{ injected | raw }}</body></html>");
    s.Put("site/style.css", "body{background:url(/bg.png)}");
    s.Put("site/bg.png", "png");
    s.Put("site/small.txt", std::string(2048, 'x'));
    tree.Dirs = {s.Dir("site")};
    tree.DefaultLang = "en";
    tree.OtherLangs = {"es"};
    tree.Values = [](std::string_view, std::string_view) -> Result<vesk::prose::Map> {
      // Placed from a value: not stamped with the nonce, so the policy
      // must stop it.
      return vesk::prose::Map{
          {"injected", vesk::prose::Value("<script>document.body.insertAdjacentHTML('beforeend',"
                                          "'<p>INJECTED-' + 'RAN</p>');</script>")}};
    };
    server = std::make_unique<http::Server>([this](http::ResponseWriter& w, http::Request& r) {
      if (r.URL.Path == "/empty") {
        httpbody::Writer bw;
        (void)bw.Write(w, r, 200, "");
        return;
      }
      if (!site.ServeSite(w, r, tree)) site.NotFound(w, r, tree);
    });
    auto addr = server->ListenTCP("127.0.0.1:0");
    ASSERT_TRUE(addr) << addr.error().Text();
    base = "http://" + *addr;
  }
  void TearDown() override {
    if (server) server->Close();
  }

  TempSite s;
  Tree tree;
  Server site;
  std::unique_ptr<http::Server> server;
  std::string base;
};

TEST_F(SiteListener, KeepAliveClientNeverHangs) {
  http::ClientOptions o;
  o.Timeout = std::chrono::seconds(10);
  http::Client client(o);
  for (int i = 0; i < 3; i++) {
    for (std::string path : {"/empty", "/small.txt", "/about"}) {
      auto resp = client.Get(base + path);
      ASSERT_TRUE(resp) << path << ": " << resp.error().Text();
      EXPECT_EQ(resp->StatusCode, 200) << path;
      auto body = http::ReadAll(*resp->Body);
      ASSERT_TRUE(body) << path << ": " << body.error().Text();
      if (path == "/empty") {
        EXPECT_EQ(*body, "");
        EXPECT_EQ(resp->ContentLength, 0);
      }
      if (path == "/small.txt") {
        EXPECT_EQ(body->size(), 2048u);
      }
    }
  }
}

TEST_F(SiteListener, ChromiumShowsThePage) {
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed at " << kChromium;
  std::string profile = s.Dir("profile");
  std::string out = s.Dir("dom.html");
  int rc = run({"timeout", "90", kChromium, "--headless", "--no-sandbox", "--disable-gpu",
                "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
                "--user-data-dir=" + profile, "--dump-dom", base + "/es/about"},
               out);
  ASSERT_EQ(rc, 0);
  std::ifstream in(out);
  std::string dom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(dom.find("<title>About Acme</title>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("MARKER-RAN"), std::string::npos) << dom;  // the nonce'd script ran
  EXPECT_EQ(dom.find("INJECTED-RAN"), std::string::npos) << dom;  // the other did not
  EXPECT_NE(dom.find("hreflang=\"es\""), std::string::npos) << dom;
  EXPECT_NE(dom.find("href=\"http://" + base.substr(7) + "/es/about\""), std::string::npos) << dom;
  EXPECT_NE(dom.find("/style.css?v="), std::string::npos) << dom;
}

}  // namespace
}  // namespace pkg::site
