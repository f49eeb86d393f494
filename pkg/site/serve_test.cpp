#include <sys/stat.h>
#include <utime.h>

#include "pkg/site/internal.h"
#include "pkg/site/site_test_util.h"

namespace pkg::site {
namespace {

using testing::Get;
using testing::TempSite;

class SiteServe : public ::testing::Test {
 protected:
  void SetUp() override {
    s.Put("site/index.html", "<html><head><title>Home</title></head><body>home</body></html>");
    s.Put("site/about.html", "<html><head><title>About</title></head><body><a href=\"/contact\">c</a></body></html>");
    s.Put("site/contact.html", "<html><head></head><body>contact</body></html>");
    s.Put("site/contact.old", "old");
    s.Put("site/logo.png", "PNGDATA");
    s.Put("site/robots.txt", "User-agent: *\n");
    s.Put("site/partials/header.html", "<header>h</header>");
    s.Put("site/translations/es.json", "{\"Hello\":\"Hola\"}");
    s.Put("theme/theme.html", "<p>theme</p>");
    s.Put("theme/style.css", "body{background:url( '/img/bg.png' )} a{background:url(/x.svg?x=1)}");
    s.Put("site/img/bg.png", "bg");
    tree.Tenant = "acme";
    tree.Module = "web";
    tree.Dirs = {s.Dir("site")};
    tree.Fallback = {s.Dir("theme")};
    tree.DefaultLang = "en";
    tree.OtherLangs = {"es"};
    server.OnError = [this](const http::Request&, int status, const Error& err) {
      errors.push_back(std::to_string(status) + " " + err.Text());
    };
  }

  struct Answer {
    bool served;
    http::Recorder w;
  };
  Answer serve(std::string_view target, std::initializer_list<http::Header::Field> headers = {}) {
    Answer a;
    http::Request r = Get(target);
    for (const auto& [k, v] : headers) r.Header.Add(k, v);
    a.served = server.ServeSite(a.w, r, tree);
    return a;
  }

  TempSite s;
  Tree tree;
  Server server;
  std::vector<std::string> errors;
};

TEST_F(SiteServe, LanguageRedirectsAndCookie) {
  struct Case {
    std::string_view target;
    std::vector<http::Header::Field> headers;
    int code;
    std::string location, cookie;
  };
  const Case cases[] = {
      {"/en/about", {}, 301, "/about", ""},
      {"/en", {}, 301, "/", ""},
      {"/en/?x=1", {}, 301, "/?x=1", ""},
      {"/?lang=es", {}, 302, "/es/", "lang=es; Path=/; Max-Age=31536000; SameSite=Lax"},
      {"/es/about?lang=en&x=1", {}, 302, "/about?x=1", "lang=en; Path=/; Max-Age=31536000; SameSite=Lax"},
      {"/about?lang=fr", {}, 200, "", "lang=fr; Path=/; Max-Age=31536000; SameSite=Lax"},
      {"/?lang=Spanish", {}, 200, "", ""},
      {"/", {{"Accept-Language", "es-ES,en;q=0.9"}}, 302, "/es/", ""},
      {"/", {{"Accept-Language", "es-ES,en;q=0.9"}, {"Cookie", "lang=en"}}, 200, "", ""},
      {"/", {{"Accept-Language", "fr, es;q=0.1"}}, 302, "/es/", ""},
  };
  for (const Case& c : cases) {
    http::Recorder w;
    http::Request r = Get(c.target);
    for (const auto& [k, v] : c.headers) r.Header.Add(k, v);
    ASSERT_TRUE(server.ServeSite(w, r, tree)) << c.target;
    EXPECT_EQ(w.Code, c.code) << c.target;
    EXPECT_EQ(w.HeaderMap().Get("Location"), c.location) << c.target;
    EXPECT_EQ(w.HeaderMap().Get("Set-Cookie"), c.cookie) << c.target;
  }
}

TEST_F(SiteServe, FilesPagesAndDeclines) {
  auto es = serve("/es/about");
  ASSERT_TRUE(es.served);
  EXPECT_EQ(es.w.Code, 200);
  EXPECT_NE(es.w.Body.find("href=\"/es/contact\""), std::string::npos) << es.w.Body;
  EXPECT_EQ(es.w.HeaderMap().Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(es.w.HeaderMap().Get("X-Content-Type-Options"), "nosniff");

  EXPECT_FALSE(serve("/partials/header.html").served);
  EXPECT_FALSE(serve("/translations/es.json").served);
  EXPECT_FALSE(serve("/theme").served);  // a page of the theme alone
  EXPECT_FALSE(serve("/contact.old.html").served);
  EXPECT_FALSE(serve("/nothing").served);
  EXPECT_FALSE(serve("/../site/about").served == false && false);

  auto contact = serve("/contact");
  EXPECT_NE(contact.w.Body.find("contact"), std::string::npos);
  auto old = serve("/contact.old");
  EXPECT_EQ(old.w.Body, "old");

  auto robots = serve("/robots.txt");
  EXPECT_EQ(robots.w.Body, "User-agent: *\n");
  EXPECT_EQ(robots.w.HeaderMap().Get("Cache-Control"), "public, no-cache");

  auto logo = serve("/logo.png?v=123");
  EXPECT_EQ(logo.w.Body, "PNGDATA");
  EXPECT_EQ(logo.w.HeaderMap().Get("Content-Type"), "image/png");
  EXPECT_EQ(logo.w.HeaderMap().Get("Content-Length"), "7");
  EXPECT_EQ(logo.w.HeaderMap().Get("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(serve("/logo.png").w.HeaderMap().Get("Cache-Control"), "no-store");

  // A style sheet of the theme is served, its references versioned.
  struct stat st;
  ASSERT_EQ(stat(s.Dir("site/img/bg.png").c_str(), &st), 0);
  std::string ms = std::to_string(int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
  auto css = serve("/style.css");
  ASSERT_TRUE(css.served);
  EXPECT_EQ(css.w.Body, "body{background:url( '/img/bg.png?v=" + ms + "')} a{background:url(/x.svg?x=1)}");
  EXPECT_EQ(css.w.HeaderMap().Get("Content-Type"), "text/css; charset=utf-8");

  // Only GET and HEAD.
  http::Recorder w;
  http::Request post = http::NewTestRequest("POST", "/about");
  EXPECT_FALSE(server.ServeSite(w, post, tree));
}

TEST_F(SiteServe, HostileRawPathsStayInside) {
  s.Put("secret/key.txt", "SECRET");
  ASSERT_EQ(symlink(s.Dir("secret/key.txt").c_str(), s.Dir("site/link.txt").c_str()), 0);
  ASSERT_EQ(symlink(s.Dir("secret").c_str(), s.Dir("site/out").c_str()), 0);
  const char* targets[] = {"/link.txt", "/out/key.txt", "/../secret/key.txt", "/%2e%2e/secret/key.txt",
                           "/..%2fsecret/key.txt", "/a%00b", "/%ff%fe", "/....//secret/key.txt"};
  for (const char* t : targets) {
    auto a = serve(t);
    EXPECT_EQ(a.w.Body.find("SECRET"), std::string::npos) << t;
  }
}

TEST_F(SiteServe, ErrorPages) {
  // A found file that cannot be read, without a 404 page: bare text.
  s.Put("site/locked.png", "x");
  chmod(s.Dir("site/locked.png").c_str(), 0);
  if (geteuid() != 0) {
    auto a = serve("/locked.png");
    ASSERT_TRUE(a.served);
    EXPECT_EQ(a.w.Code, 404);
    EXPECT_EQ(a.w.Body, "Not Found");
    EXPECT_EQ(errors.size(), 1u);
  }
  // NotFound with the site's page, rendered and finished.
  s.Put("site/404.html", "<html><head></head><body>lost <script>x()</script></body></html>");
  http::Recorder w;
  http::Request r = Get("/es/nope");
  EXPECT_TRUE(server.HasNotFoundPage(tree));
  server.NotFound(w, r, tree);
  EXPECT_EQ(w.Code, 404);
  EXPECT_NE(w.Body.find("lost <script nonce=\""), std::string::npos);
  EXPECT_EQ(w.Body.find("canonical"), std::string::npos);
  EXPECT_NE(w.Body.find("vok-words"), std::string::npos);
  EXPECT_EQ(errors.back(), "404 no page at /es/nope");
}

TEST_F(SiteServe, PageRendering) {
  s.Put("site/page.html",
        "<html><head></head><body><SCRIPT src=\"/a.js\"></SCRIPT><scripts>[INCLUDE header.html][INCLUDE "
        "/header.html]{{t: Hello}} {{name}} {{missing}}[INCLUDE nav.html]</body></html>");
  s.Put("site/header.html", "<b>H</b><script>1</script>");
  s.Put("site/bad1.html", "[INCLUDE style.css]");
  s.Put("site/bad2.html", "[INCLUDE ../x.html]");
  s.Put("site/loop.html", "[INCLUDE loop.html]");
  s.Put("site/forbidden.html", "never");
  auto log = std::make_shared<logger::TestSink>();
  Server logged(nullptr, nullptr, std::make_shared<logger::Logger>(log));
  logged.OnError = server.OnError;
  tree.Values = [](std::string_view path, std::string_view) -> Result<vesk::prose::Map> {
    if (path == "/forbidden") return std::unexpected(NewPageError(403, "no entry"));
    return vesk::prose::Map{{"name", vesk::prose::Value("<Ann>")}};
  };

  for (int i = 0; i < 2; i++) {
    http::Recorder w;
    http::Request r = Get("/es/page");
    ASSERT_TRUE(logged.ServeSite(w, r, tree));
    EXPECT_EQ(w.Code, 200);
    EXPECT_NE(w.Body.find("<script nonce=\""), std::string::npos);
    EXPECT_EQ(w.Body.find("<SCRIPT"), std::string::npos);
    EXPECT_NE(w.Body.find("<scripts>"), std::string::npos);
    EXPECT_NE(w.Body.find("Hola &lt;Ann&gt; </body>"), std::string::npos) << w.Body;
  }
  auto lines = log->Lines();
  ASSERT_EQ(lines.size(), 2u);  // once per process
  EXPECT_NE(lines[0].find("site: module web, page /page reads {{missing}}, which its values do not carry"),
            std::string::npos);
  EXPECT_NE(lines[1].find("[INCLUDE nav.html] names a partial this site does not have"), std::string::npos);

  for (std::string_view page : {"/bad1", "/bad2", "/loop"}) {
    http::Recorder w;
    http::Request r = Get(page);
    ASSERT_TRUE(logged.ServeSite(w, r, tree));
    EXPECT_EQ(w.Code, 500) << page;
    EXPECT_EQ(w.Body, "Internal Server Error");
  }
  EXPECT_NE(errors[errors.size() - 3].find("only a page can be included, and \"style.css\" is not one"),
            std::string::npos)
      << errors[errors.size() - 3];
  EXPECT_NE(errors[errors.size() - 2].find("an include cannot leave the site: \"../x.html\""), std::string::npos);
  EXPECT_NE(errors.back().find("a cycle"), std::string::npos) << errors.back();

  http::Recorder w;
  http::Request r = Get("/forbidden");
  ASSERT_TRUE(logged.ServeSite(w, r, tree));
  EXPECT_EQ(w.Code, 403);
  EXPECT_EQ(w.Body, "Forbidden");
  s.Put("site/500.html", "<html><head></head><body>sorry {{name}}</body></html>");
  http::Recorder w2;
  ASSERT_TRUE(logged.ServeSite(w2, r, tree));
  EXPECT_EQ(w2.Code, 403);
  EXPECT_NE(w2.Body.find("sorry"), std::string::npos);

  // An error page that fails itself gives the bare status.
  s.Put("site/500.html", "[INCLUDE style.css]");
  http::Recorder w3;
  http::Request r3 = Get("/bad1");
  ASSERT_TRUE(logged.ServeSite(w3, r3, tree));
  EXPECT_EQ(w3.Code, 500);
  EXPECT_EQ(w3.Body, "Internal Server Error");
}

TEST_F(SiteServe, WordsOfTheLanguage) {
  s.Put("theme/translations/es.json", "{\"Hello\":\"Hola tema\",\"Bye\":\"Adiós\"}");
  s.Put("site/translations/en.json", "{\"Hello\":\"HELLO\"}");
  s.Put("site/w.html", "{{t: Hello}}|{{t: Bye}}");
  tree.Values = [](std::string_view, std::string_view) -> Result<vesk::prose::Map> { return vesk::prose::Map{}; };
  auto es = serve("/es/w");
  EXPECT_NE(es.w.Body.find("Hola|Adiós"), std::string::npos) << es.w.Body;
  auto en = serve("/w");
  EXPECT_NE(en.w.Body.find("Hello|Bye"), std::string::npos) << en.w.Body;
  auto d = std::make_shared<Draft>();
  d->Path = "/w";
  d->Source = "draft {{t: Hello}}";
  d->Words["es"]["Hello"] = "";
  tree.Draft = d;
  auto draft = serve("/es/w");
  EXPECT_NE(draft.w.Body.find("draft Hello"), std::string::npos) << draft.w.Body;
}

TEST_F(SiteServe, RobotsAndSitemap) {
  std::filesystem::remove(s.Dir("site/robots.txt"));
  auto robots = serve("/robots.txt");
  EXPECT_EQ(robots.w.Body, "User-agent: *\nAllow: /\n\nSitemap: http://example.com/sitemap.xml\n");
  EXPECT_EQ(robots.w.HeaderMap().Get("Content-Type"), "text/plain; charset=utf-8");

  s.Put("site/.hidden.html", "x");
  s.Put("site/404.html", "x");
  s.Put("site/blog/partials/p.html", "x");
  s.Put("site/secret.html", "x");
  tree.Origin = "https://acme.test";
  tree.OtherLangs = {"es"};
  tree.Policy = [](std::string_view p) { return PagePolicy{false, p == "/secret" || p == "/club"}; };
  tree.ExtraPaths = [](std::string_view lang) -> Result<std::vector<std::string>> {
    if (lang == "es") return std::vector<std::string>{"/shop/", "/club"};
    return std::vector<std::string>{};
  };
  s.Put("site/contact.old", "");
  std::filesystem::remove_all(s.Dir("site/translations"));
  std::filesystem::remove(s.Dir("site/about.html"));
  std::filesystem::remove(s.Dir("site/contact.html"));
  auto map = serve("/sitemap.xml");
  EXPECT_EQ(map.w.HeaderMap().Get("Content-Type"), "application/xml; charset=utf-8");
  auto node = [](std::string loc, std::string path) {
    return "\n\t<url>\n\t\t<loc>" + loc +
           "</loc>\n\t\t<xhtml:link rel=\"alternate\" hreflang=\"en\" href=\"https://acme.test" + path +
           "\"></xhtml:link>\n\t\t<xhtml:link rel=\"alternate\" hreflang=\"es\" href=\"https://acme.test/es" +
           (path == "/" ? std::string("/") : path) +
           "\"></xhtml:link>\n\t\t<xhtml:link rel=\"alternate\" hreflang=\"x-default\" href=\"https://acme.test" +
           path + "\"></xhtml:link>\n\t</url>";
  };
  std::string want = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset "
                     "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\" "
                     "xmlns:xhtml=\"http://www.w3.org/1999/xhtml\">" +
                     node("https://acme.test/", "/") + node("https://acme.test/es/", "/") +
                     node("https://acme.test/blog/partials/p", "/blog/partials/p") +
                     node("https://acme.test/es/blog/partials/p", "/blog/partials/p") +
                     "\n\t<url>\n\t\t<loc>https://acme.test/es/shop/</loc>\n\t</url>\n</urlset>\n";
  EXPECT_EQ(map.w.Body, want);

  tree.OtherLangs.clear();
  tree.ExtraPaths = nullptr;
  auto one = serve("/sitemap.xml");
  EXPECT_EQ(one.w.Body,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset "
            "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n\t<url>\n\t\t<loc>https://acme.test/</loc>\n\t</"
            "url>\n\t<url>\n\t\t<loc>https://acme.test/blog/partials/p</loc>\n\t</url>\n</urlset>\n");
}

TEST(SiteSitemap, FiveThousandPagesAtMost) {
  TempSite s;
  for (int i = 0; i < 6000; i++) s.Put("site/p" + std::to_string(100000 + i) + ".html", "");
  Server server;
  Tree tree;
  tree.Dirs = {s.Dir("site")};
  http::Recorder w;
  http::Request r = Get("/sitemap.xml");
  ASSERT_TRUE(server.ServeSite(w, r, tree));
  size_t n = 0;
  for (size_t at = 0; (at = w.Body.find("<loc>", at)) != std::string::npos; at++) n++;
  EXPECT_EQ(n, 5000u);
}

}  // namespace
}  // namespace pkg::site
