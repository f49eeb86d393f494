#include "vesk/regexp/regexp.h"

#include <gtest/gtest.h>

#include <thread>

#include "vesk/regexp/cache.h"

namespace vesk::regexp {
namespace {

std::shared_ptr<const Regexp> must(std::string_view expr) {
  auto r = Regexp::Compile(expr);
  EXPECT_TRUE(r.has_value()) << expr << ": " << (r ? "" : r.error().Text());
  return r ? *r : nullptr;
}

std::string join(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); i++) out += (i ? "|" : "") + v[i];
  return out + "]";
}

TEST(RewriteNamedGroups, OnlyOutsideEscapesAndClasses) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"(?<year>\\d+)", "(?P<year>\\d+)"},
      {"\\(?<x>", "\\(?<x>"},
      {"[(?<x>]", "[(?<x>]"},
      {"[]](?<x>a)", "[]](?P<x>a)"},
      {"[^]](?<x>a)", "[^]](?P<x>a)"},
      {"[[:alpha:]](?<x>a)", "[[:alpha:]](?P<x>a)"},
      {"\\Q(?<x>\\E(?<y>a)", "\\Q(?<x>\\E(?P<y>a)"},
      {"(?<=a)(?<!b)", "(?<=a)(?<!b)"},
      {"(?P<x>a)", "(?P<x>a)"},
      {"\\", "\\"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(RewriteNamedGroups(in), want) << in;
}

TEST(Compile, ErrorsReadLikeGo) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a(", "error parsing regexp: missing closing ): `a(`"},
      {"a)", "error parsing regexp: unexpected ): `a)`"},
      {"[a", "error parsing regexp: missing closing ]: `[a`"},
      {"a**", "error parsing regexp: invalid nested repetition operator: `**`"},
      {"*", "error parsing regexp: missing argument to repetition operator: `*`"},
      {"\\1", "error parsing regexp: invalid escape sequence: `\\1`"},
      {"(?=x)", "error parsing regexp: invalid or unsupported Perl syntax: `(?=`"},
      {"a{2000}", "error parsing regexp: invalid repeat count: `{2000}`"},
      {"(?<n>a", "error parsing regexp: missing closing ): `(?<n>a`"},
  };
  for (auto [in, want] : cases) {
    auto r = Regexp::Compile(in);
    ASSERT_FALSE(r.has_value()) << in;
    EXPECT_EQ(r.error().Text(), want);
  }
  auto big = Regexp::Compile(std::string(kMaxPattern + 1, 'a'));
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().Text(), "error parsing regexp: expression too large: 32769 bytes, limit 32768");
  EXPECT_TRUE(Regexp::Compile(std::string(kMaxPattern, 'a')).has_value());
}

TEST(Compile, NamedGroupsKeepTheirText) {
  auto re = must("(?<y>\\d{4})-(\\d\\d)");
  EXPECT_EQ(re->String(), "(?<y>\\d{4})-(\\d\\d)");
  EXPECT_EQ(re->SubexpIndex("y"), 1);
  EXPECT_EQ(re->SubexpIndex("z"), -1);
  EXPECT_EQ(re->NumSubexp(), 2);
}

TEST(FindAll, GoRules) {
  struct C {
    std::string_view re, text;
    int64_t n;
    std::string_view want;
  };
  const C cases[] = {
      {"a*", "baaab", -1, "[|aaa|]"},
      {"", "héllo", -1, "[|||||]"},  // six empty matches
      {"\\b", "ab cd", -1, "[|||]"},
      {"^a", "aaa", -1, "[a]"},
      {"(?m)^a", "a\na", -1, "[a|a]"},
      {"\\w+", "héllo wörld", -1, "[h|llo|w|rld]"},  // \w is ASCII
      {"\\pL+", "héllo wörld", -1, "[héllo|wörld]"},
      {"(?i)straße", "STRASSE Straße", -1, "[Straße]"},
      {".", "a\xff" "b", -1, "[a|b]"},  // '.' never takes an invalid byte
      {"x", "xxxx", 2, "[x|x]"},
      {"x", "xxxx", 0, "[]"},
  };
  for (const C& c : cases) {
    auto r = must(c.re)->FindAllString(c.text, c.n);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(join(*r), c.want) << c.re << " on " << c.text;
  }
  auto idx = must("(a)|(b)")->FindAllStringSubmatchIndex("ab", -1);
  ASSERT_TRUE(idx.has_value());
  ASSERT_EQ(idx->size(), 2u);
  EXPECT_EQ((*idx)[1], (Match{1, 2, -1, -1, 1, 2}));
  // An empty group that took part differs from one that did not.
  auto sub = must("(a*)(b)?")->FindSubmatchIndex("c");
  EXPECT_EQ(sub, (Match{0, 0, 0, 0, -1, -1}));
}

TEST(Split, GoRules) {
  struct C {
    std::string_view re, text;
    int64_t n;
    std::string_view want;
  };
  const C cases[] = {
      {",", "a,b,,c", -1, "[a|b||c]"},
      {",", "a,b,,c", 2, "[a|b,,c]"},
      {",", "a,b", 0, "[]"},
      {"x*", "", -1, "[]"},
      {"", "", -1, "[]"},
      {"", "abc", -1, "[a|b|c]"},
      {"a", "abca", -1, "[|bc|]"},
      {"z", "abc", -1, "[abc]"},
      {"x*", "axbc", -1, "[a|b|c]"},
  };
  for (const C& c : cases) {
    auto r = must(c.re)->Split(c.text, c.n);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(join(*r), c.want) << c.re << " on " << c.text;
  }
  // A non-empty pattern on an empty text gives one empty piece.
  auto one = must("x*")->Split("", -1);
  ASSERT_EQ(one->size(), 1u);
}

TEST(Replace, TemplatesAndEmptyMatches) {
  struct C {
    std::string_view re, text, repl;
    std::string_view want;
  };
  const C cases[] = {
      {"a*", "baaac", "-", "-b-c-"},
      {"(\\w)(\\w)", "ab cd", "$2$1", "ba dc"},
      {"(\\w)", "ab", "$1x", ""},  // $1x names group "1x", which is absent
      {"(\\w)", "ab", "${1}x", "axbx"},
      {"(?P<n>\\w)", "ab", "[$n]", "[a][b]"},
      {"(?<n>\\w)", "ab", "[${n}]", "[a][b]"},
      {"a", "a", "$$", "$"},
      {"a", "a", "$", "$"},
      {"a", "a", "$!", "$!"},
      {"a", "a", "${0", "${0"},
      {"a", "a", "$&$`$'", "$&$`$'"},
      {"(a)", "a", "$01", ""},
      {"(a)", "a", "$0$1", "aa"},
      {"x", "héx", "-", "hé-"},
      {"", "hé", "-", "-h-é-"},
  };
  for (const C& c : cases) {
    auto r = must(c.re)->ReplaceAllString(c.text, c.repl);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, c.want) << c.re << " " << c.repl;
  }
  auto lit = must("(a)")->ReplaceAllString("a", "$1", true);
  EXPECT_EQ(*lit, "$1");
}

TEST(Control, PollStopsLongLoops) {
  int polls = 0;
  Control ctl;
  ctl.poll = [&]() -> Error {
    if (++polls == 2) return errorx::New("Time limit reached");
    return {};
  };
  std::string text(10000, 'a');
  auto r = must("a")->FindAllString(text, -1, &ctl);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "Time limit reached");
  EXPECT_EQ(polls, 2);
  auto ok = must("a")->FindAllString(std::string(100, 'a'), -1, &ctl);
  EXPECT_TRUE(ok.has_value());
}

TEST(Cache, EmptiedWholeAndSharedAcrossThreads) {
  Cache cache(4);
  for (int i = 0; i < 4; i++) ASSERT_TRUE(cache.Get("p" + std::to_string(i)).has_value());
  EXPECT_EQ(cache.Size(), 4u);
  ASSERT_TRUE(cache.Get("p9").has_value());
  EXPECT_EQ(cache.Size(), 1u);
  EXPECT_FALSE(cache.Get("(").has_value());
  EXPECT_EQ(cache.Size(), 1u);

  Cache shared(16);
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; t++) {
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < 200; i++) {
        std::string k = std::to_string((i + t) % 24);
        auto re = shared.Get("b" + k + "$");
        if (!re || !(*re)->MatchString("ab" + k)) ADD_FAILURE();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(shared.Size(), 16u);
}

}  // namespace
}  // namespace vesk::regexp
