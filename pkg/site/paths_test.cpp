#include "pkg/site/internal.h"
#include "pkg/site/site_test_util.h"

namespace pkg::site {
namespace {

using testing::Get;
using testing::TempSite;

TEST(SitePaths, CleanSplitAndPageFiles) {
  EXPECT_EQ(detail::cleanPath("a\\b/../c/"), "/a/c/");
  EXPECT_EQ(detail::cleanPath(""), "/");
  EXPECT_EQ(detail::cleanPath("/../../etc/passwd"), "/etc/passwd");
  EXPECT_EQ(detail::cleanPath("/x/./y//z"), "/x/y/z");

  struct Split {
    std::string_view path, lang, rest;
  };
  const std::vector<std::string> langs{"es", "ca"};
  const Split splits[] = {
      {"/es", "es", "/"},  {"/es/", "es", "/"},       {"/es/about", "es", "/about"}, {"/ES/about", "", "/ES/about"},
      {"/about", "", "/about"}, {"/esp/x", "", "/esp/x"}, {"/ca/a/b/", "ca", "/a/b/"},
  };
  for (const Split& c : splits) {
    auto [lang, rest] = SplitLang(c.path, langs);
    EXPECT_EQ(lang, c.lang) << c.path;
    EXPECT_EQ(rest, c.rest) << c.path;
  }

  EXPECT_EQ(PageFiles("/"), (std::vector<std::string>{"index.html"}));
  EXPECT_EQ(PageFiles("/about"), (std::vector<std::string>{"about", "about/index.html", "about.html"}));
  EXPECT_EQ(PageFiles("/logo.png"), (std::vector<std::string>{"logo.png", "logo.png/index.html"}));
  EXPECT_EQ(PageFiles("/../x/"), (std::vector<std::string>{"x", "x/index.html", "x.html"}));
}

TEST(SitePaths, PagePathAndHasPage) {
  TempSite s;
  s.Put("site/blog/index.html", "b");
  s.Put("site/blog/post.html", "p");
  s.Put("site/logo.png", "png");
  s.Put("site/contact.html", "c");
  Server server;
  std::vector<std::string> dirs{s.Dir("site")};
  struct Case {
    std::string_view path, want;
  };
  const Case cases[] = {
      {"/blog/index.html", "/blog/"}, {"/blog", "/blog/"},           {"/blog/post", "/blog/post"},
      {"/logo.png", "/logo.png"},     {"/contact", "/contact"},      {"/contact.old", "/contact.old"},
      {"/missing/", "/missing/"},     {"/../blog/post.html", "/blog/post"},
  };
  for (const Case& c : cases) EXPECT_EQ(server.PagePath(dirs, c.path), c.want) << c.path;
  EXPECT_TRUE(server.HasPage(dirs, "/blog/post"));
  EXPECT_FALSE(server.HasPage(dirs, "/"));  // no index.html at the top
  EXPECT_FALSE(server.HasPage(dirs, "/nothing"));
}

}  // namespace
}  // namespace pkg::site
