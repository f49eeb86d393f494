#include "pkg/site/internal.h"
#include "pkg/site/site_test_util.h"

namespace pkg::site {
namespace {

using namespace detail;
using testing::Get;
using testing::TempSite;

Tree shopTree() {
  auto app = std::make_shared<SiteApp>();
  app->Realm = "shop";
  app->Name = "Club";
  app->Script = "/shop/app.js";
  app->Tabs["en"] = {{"home", "Home"}, {"orders", "Orders"}, {"account", "Account"}};
  Tree t;
  t.App = app;
  return t;
}

struct Golden {
  std::string in, want;
};

TEST(SiteAppMenu, Goldens) {
  Tree tree = shopTree();
  const std::string acc = "<a class=\"account-link\" data-vok-me=\"/api/shop/whoami\" href=\"/shop/account\">Account</a>";
  const Golden cases[] = {
      // Bare links: the missing sections go at the end of the menu.
      {"<header><nav><a href=\"/\">Home</a><a href=\"/about\">About</a></nav></header>",
       "<header><nav data-vok-app-nav data-vok-app-start=\"home\"><a href=\"/\">Home</a><a href=\"/about\">About</a>"
       "<a href=\"/shop/home\">Home</a><a href=\"/shop/orders\">Orders</a>" + acc + "</nav></header>"},
      // A list: as list items before the list end.
      {"<header><nav><ul><li><a href=\"/\">Home</a></li></ul></nav></header>",
       "<header><nav data-vok-app-nav data-vok-app-start=\"home\"><ul><li><a href=\"/\">Home</a></li>"
       "<li><a href=\"/shop/home\">Home</a></li><li><a href=\"/shop/orders\">Orders</a></li><li>" + acc +
       "</li></ul></nav></header>"},
      // Present sections: only the account, before the first app link.
      {"<header><nav><a href=\"/\">H</a><a href=\"/shop/\">S</a><a href=\"/shop/orders\">O</a></nav></header>",
       "<header><nav data-vok-app-nav data-vok-app-start=\"home\"><a href=\"/\">H</a>" + acc +
       "<a href=\"/shop/\">S</a><a href=\"/shop/orders\">O</a></nav></header>"},
      // ... before the list item that holds it.
      {"<header><nav><ul><li><a href=\"/\">H</a></li><li><a href=\"/shop/orders/12\">O</a></li></ul></nav></header>",
       "<header><nav data-vok-app-nav data-vok-app-start=\"home\"><ul><li><a href=\"/\">H</a></li>"
       "<li><a href=\"/shop/home\">Home</a></li><li>" + acc +
       "</li><li><a href=\"/shop/orders/12\">O</a></li></ul></nav></header>"},
      // An account link after the header's menu counts and is marked.
      {"<header><nav><a href=\"/\">H</a></nav><a href=\"/shop/account\">Me</a></header>",
       "<header><nav data-vok-app-nav data-vok-app-start=\"home\"><a href=\"/\">H</a><a href=\"/shop/home\">Home</a>"
       "<a href=\"/shop/orders\">Orders</a></nav><a class=\"account-link\" data-vok-me=\"/api/shop/whoami\" "
       "href=\"/shop/account\">Me</a></header>"},
      // ... but not before an unmarked header menu.
      {"<header><a class=\"me\" href=\"/shop/account\">Me</a><nav></nav></header>",
       "<header><a class=\"me account-link\" data-vok-me=\"/api/shop/whoami\" href=\"/shop/account\">Me</a><nav "
       "data-vok-app-nav data-vok-app-start=\"home\"><a href=\"/shop/home\">Home</a><a href=\"/shop/orders\">Orders</a>" +
       acc + "</nav></header>"},
      // No header and no marked menu: unchanged.
      {"<nav><a href=\"/\">H</a></nav>", "<nav><a href=\"/\">H</a></nav>"},
  };
  for (const Golden& g : cases) EXPECT_EQ(injectAppMenu(g.in, "en", tree), g.want) << g.in;
  EXPECT_EQ(injectAppMenu("<header><nav></nav></header>", "es", tree), "<header><nav></nav></header>");
}

TEST(SiteAppMenu, TenantTitlesAreEscaped) {
  Tree tree = shopTree();
  auto app = std::make_shared<SiteApp>(*tree.App);
  app->Tabs["en"] = {{"x\"><script>", "<img src=x onerror=alert(1)>"}};
  tree.App = app;
  std::string out = injectAppMenu("<nav data-vok-app-nav></nav>", "en", tree);
  EXPECT_EQ(out.find("<img"), std::string::npos) << out;
  EXPECT_EQ(out.find("<script"), std::string::npos) << out;
}

TEST(SiteAppMount, Attributes) {
  HostRequest hr;
  hr.tree = shopTree();
  hr.tree.Software = "9";
  hr.nonce = "N";
  EXPECT_EQ(injectAppMount("<head></head><div class=a data-vok-app></div>", hr),
            "<head><script type=\"module\" src=\"/shop/app.js\" nonce=\"N\"></script>\n</head><div class=a "
            "data-vok-app data-realm=\"shop\" data-nonce=\"N\" data-version=\"9\" data-failed=\"Could not reach the "
            "server. Please try again.\" data-retry=\"Try again\"></div>");
  EXPECT_EQ(injectAppMount("<div data-vok-app-nav>", hr), "<div data-vok-app-nav>");
}

TEST(SiteAppPage, Place) {
  const std::string mount = "<div class=\"vok-app-page\" data-vok-app data-vok-app-page "
                            "style=\"box-sizing:border-box;padding-top:24px;padding-bottom:64px\"></div>";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"<main><header><nav data-vok-app-nav></nav></header><p>x</p></main><footer>f</footer>",
       "<main><header><nav data-vok-app-nav></nav></header>" + mount + "</main><footer>f</footer>"},
      {"<header><nav></nav></header><main><div class=w><section>s</section><footer>f</footer></div></main>",
       "<header><nav></nav></header><main>" + mount + "<div class=w><section>s</section><footer>f</footer></div></main>"},
      {"<main><div class=w><section>s</section><footer>f</footer></div></main>",
       "<main>" + mount + "<div class=w><section>s</section><footer>f</footer></div></main>"},
      {"<header>h</header><section>x</section><footer>f</footer>",
       "<header>h</header>\n<main>" + mount + "</main>\n<footer>f</footer>"},
      {"<header>h</header><section>x</section>", std::nullopt},
      {"<p>nothing</p>", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(appPlace(in), want) << in;
  EXPECT_EQ(outermostOpen("<div><p>a<br><img/></p>"), 0u);
  EXPECT_EQ(outermostOpen("<p></p>"), 7u);
}

TEST(SiteAppPage, PageAndTitle) {
  Tree tree = shopTree();
  tree.App = [&] {
    auto a = std::make_shared<SiteApp>(*tree.App);
    a->Realm = "consumer";
    a->Tabs["en"] = {{"start", "Start"}, {"bookings", "Bookings"}};
    return a;
  }();
  EXPECT_EQ(appTitle("en", "/consumer/bookings", tree), "Bookings \u00b7 Club");
  EXPECT_EQ(appTitle("en", "/consumer", tree), "Start \u00b7 Club");
  EXPECT_EQ(appTitle("en", "/consumer/nope/1", tree), "Club");

  std::string home =
      "<html><head><title>Home</title><link rel=\"canonical\" href=\"/\">\n<link rel=alternate hreflang=es "
      "href=/es/> <meta property=\"og:url\" content=\"/\"><meta property=og:title content=Home></head><body>"
      "<header><nav><a href=\"#contact\">C</a><a href=\"#top\">T</a><a href=\"#x\" data-vok-open>X</a></nav>"
      "</header><section id=contact>c</section><footer id=\"top\">f</footer></body></html>";
  auto page = appPage(home, "Bookings & Club");
  ASSERT_TRUE(page);
  EXPECT_EQ(*page,
            "<html><head><title>Bookings &amp; Club</title><meta property=\"og:title\" content=\"Bookings &amp; "
            "Club\">\n</head><body><header><nav><a href=\"/#contact\">C</a><a href=\"#top\">T</a><a href=\"#x\" "
            "data-vok-open>X</a></nav></header>\n<main><div class=\"vok-app-page\" data-vok-app data-vok-app-page "
            "style=\"box-sizing:border-box;padding-top:24px;padding-bottom:64px\"></div></main>\n<footer "
            "id=\"top\">f</footer></body></html>");
  EXPECT_TRUE(HasAppPlace(home));
  EXPECT_FALSE(HasAppPlace("<header></header><footer></footer>"));
}

TEST(SiteAppPage, ServeApp) {
  TempSite s;
  s.Put("site/index.html",
        "<html><head><title>Home</title></head><body><header><nav><a href=\"/\">H</a></nav></header>"
        "<section>welcome</section><footer>f</footer></body></html>");
  Server server;
  Tree tree = shopTree();
  tree.Dirs = {s.Dir("site")};
  tree.Software = "3";
  http::Recorder w;
  http::Request r = Get("/shop/orders");
  ASSERT_TRUE(server.ServeApp(w, r, tree));
  EXPECT_EQ(w.Code, 200);
  EXPECT_EQ(w.Body.find("welcome"), std::string::npos);
  EXPECT_NE(w.Body.find("<title>Orders \u00b7 Club</title>"), std::string::npos) << w.Body;
  EXPECT_NE(w.Body.find("data-vok-app data-realm=\"shop\""), std::string::npos) << w.Body;
  EXPECT_NE(w.Body.find("<script type=\"module\" src=\"/shop/app.js?v="), std::string::npos);
  EXPECT_NE(w.Body.find("<a href=\"/shop/orders\">Orders</a>"), std::string::npos) << w.Body;

  // A home page that fails with a page error declines.
  tree.Values = [](std::string_view, std::string_view) -> Result<vesk::prose::Map> {
    return std::unexpected(NewPageError(401, "sign in"));
  };
  http::Recorder w2;
  EXPECT_FALSE(server.ServeApp(w2, r, tree));
  EXPECT_FALSE(w2.WroteHeader());
}

}  // namespace
}  // namespace pkg::site
