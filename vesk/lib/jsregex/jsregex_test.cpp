#include "vesk/lib/jsregex/jsregex.h"

#include <gtest/gtest.h>

#include <thread>

namespace vesk::jsregex {
namespace {

std::string show(const std::optional<Strings>& s) {
  if (!s) return "none";
  std::string out = "[";
  for (size_t i = 0; i < s->size(); i++) out += (i ? "|" : "") + (*s)[i];
  return out + "]";
}

TEST(ParseRegex, Forms) {
  struct C {
    std::string_view in, pattern, flags, err;
  };
  const C cases[] = {
      {"", "", "", ""},
      {"/", "", "", ""},
      {"//", "", "", ""},
      {"abc", "abc", "", ""},
      {"/abc", "abc", "", ""},
      {"/a/b/gi", "a/b", "gi", ""},
      {"/a/sim", "a", "sim", ""},
      {"/a/uv", "a", "uv", ""},
      {"/a/gg", "", "", "duplicate regex flag: g"},
      {"/a/d", "", "", "invalid regex flag: d"},
      {"/a/dd", "", "", "invalid regex flag: d"},
      {"/a/é", "", "", "invalid regex flag: é"},
  };
  for (const C& c : cases) {
    auto r = ParseRegex(c.in);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.has_value()) << c.in;
      EXPECT_EQ(r.error().Text(), c.err);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.in;
    EXPECT_EQ(r->pattern, c.pattern) << c.in;
    EXPECT_EQ(r->flags, c.flags) << c.in;
  }
}

TEST(NewJSRegExp, FlagsBecomeInlineGroup) {
  auto re = NewJSRegExp("/^b.c$/smi");
  ASSERT_TRUE(re.has_value());
  EXPECT_EQ(re->Flags(), "smi");
  EXPECT_EQ(re->Source(), "^b.c$");
  EXPECT_EQ(re->Pattern().String(), "(?ims)^b.c$");
  EXPECT_FALSE(re->Global());
  EXPECT_TRUE(re->Test("a\nB\nC"));
  auto plain = NewJSRegExp("/(?<y>\\d+)/g");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->Source(), "(?<y>\\d+)");
  auto bad = NewJSRegExp("/a(?=b)/");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "invalid regex pattern 'a(?=b)': error parsing regexp: invalid or unsupported Perl syntax: `(?=`");
  EXPECT_EQ(NewJSRegExp("/a/gy").error().Text(), "sticky flag 'y' is not fully supported");
  EXPECT_EQ(NewJSRegExp("/a/gg").error().Text(), "failed to parse regex '/a/gg': duplicate regex flag: g");
}

TEST(JSRegExp, GlobalExecWalksAndResets) {
  auto re = *NewJSRegExp("/(\\d)/g");
  EXPECT_EQ(show(re.Exec("a1b2")), "[1|1]");
  EXPECT_EQ(re.LastIndex(), 2);
  EXPECT_EQ(show(re.Exec("a1b2")), "[2|2]");
  EXPECT_EQ(re.LastIndex(), 4);
  EXPECT_EQ(show(re.Exec("a1b2")), "none");
  EXPECT_EQ(re.LastIndex(), 0);

  auto empty = *NewJSRegExp("/x*/g");
  EXPECT_EQ(show(empty.Exec("")), "none");
  EXPECT_EQ(empty.LastIndex(), 0);
  empty.SetLastIndex(2);
  EXPECT_EQ(show(empty.Exec("ab")), "none");  // at the end, even for an empty match
  EXPECT_EQ(empty.LastIndex(), 0);
  // Empty matches move one byte, into the middle of a character.
  EXPECT_TRUE(empty.Test("é"));
  EXPECT_EQ(empty.LastIndex(), 1);
  EXPECT_TRUE(empty.Test("é"));
  EXPECT_EQ(empty.LastIndex(), 2);
  EXPECT_FALSE(empty.Test("é"));

  // The suffix is a text of its own: ^ matches at lastIndex.
  auto anchored = *NewJSRegExp("/^b/g");
  anchored.SetLastIndex(1);
  EXPECT_TRUE(anchored.Test("ab"));
  // Not global: lastIndex is neither read nor moved.
  auto once = *NewJSRegExp("/b/");
  once.SetLastIndex(7);
  EXPECT_EQ(show(once.Exec("ab")), "[b]");
  EXPECT_EQ(once.LastIndex(), 7);
}

TEST(Operations, QuietResults) {
  EXPECT_EQ(show(*Match("abc", "")), "[]" + std::string());  // one empty string
  EXPECT_EQ((*Match("abc", ""))->size(), 1u);
  EXPECT_EQ(show(*Match("abc", "//")), "none");
  EXPECT_EQ(show(*Match("abc", "/(/")), "none");
  EXPECT_EQ(show(*Match("a1b22", "/\\d+/g")), "[1|22]");
  EXPECT_EQ(show(*Match("ab", "/\\d+/g")), "none");
  EXPECT_FALSE(MatchAll("a1", "/\\d/")->has_value());
  auto all = *MatchAll("a1b2", "/(\\d)/g");
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ(show((*all)[1]), "[2|2]");
  // The walk is exec's: no match is sought at the very end.
  auto empties = *MatchAll("ab", "/x*/g");
  ASSERT_TRUE(empties.has_value());
  EXPECT_EQ(empties->size(), 2u);
  EXPECT_EQ(*Replace("a1b2", "/(\\d)/", "$1"), "a$1b2");
  EXPECT_EQ(*Replace("a1b2", "/(\\d)/g", "<$1>"), "a<1>b<2>");
  EXPECT_EQ(*Replace("ab", "/z/", "x"), "ab");
  EXPECT_EQ(*Replace("ab", "/(/", "x"), "ab");
  EXPECT_EQ(*ReplaceAll("a1b2", "/\\d/", "x"), "a1b2");
  EXPECT_EQ(*ReplaceAll("a1b2", "/\\d/g", "x"), "axbx");
  EXPECT_EQ(Search("xab", "/b/"), 2);
  EXPECT_EQ(Search("xab", "/(/"), -1);
  EXPECT_EQ(*Split("a(b", "/(/"), (Strings{"a(b"}));
  EXPECT_EQ(*Split("", ""), Strings{});
  EXPECT_EQ(*Split("héj", ""), (Strings{"h", "é", "j"}));
  EXPECT_EQ(*Split("a1b2c", "/\\d/", 2), (Strings{"a", "b"}));
}

TEST(Operations, ReplaceFunc) {
  auto fn = [](const Strings& g, int64_t at) -> Result<std::string> {
    return "<" + g[0] + "@" + std::to_string(at) + (g.size() > 2 ? "," + g[2] : "") + ">";
  };
  EXPECT_EQ(*ReplaceFunc("a1b2", "/(\\d)(x)?/", false, fn), "a<1@1,>b2");
  EXPECT_EQ(*ReplaceFunc("a1b2", "/(\\d)(x)?/", true, fn), "a<1@1,>b<2@3,>");
  EXPECT_EQ(*ReplaceFunc("a1b2", "/(\\d)(x)?/g", false, fn), "a<1@1,>b<2@3,>");
  EXPECT_EQ(ReplaceFunc("ab", "/(/", true, fn).error().Text(),
            "invalid regex pattern '(': error parsing regexp: missing closing ): `(`");
  auto failing = [](const Strings&, int64_t) -> Result<std::string> { return std::unexpected(errorx::New("nope")); };
  EXPECT_EQ(ReplaceFunc("a1", "/\\d/", true, failing).error().Text(), "nope");
  EXPECT_EQ(*ReplaceFunc("ab", "/\\d/", true, failing), "ab");  // no match, no call
}

TEST(Cache, CopiesNeverShareLastIndex) {
  auto a = *CachedJSRegExp("/x/g");
  a.SetLastIndex(5);
  auto b = *CachedJSRegExp("/x/g");
  EXPECT_EQ(b.LastIndex(), 0);
  EXPECT_EQ(a.compiled(), b.compiled());  // one program
  EXPECT_LT(b.MemorySize(), NewJSRegExp("/x/g")->MemorySize());
}

TEST(Cache, BoundedUnderSixteenThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; t++) {
    threads.emplace_back([t] {
      for (int i = 0; i < 300; i++) {
        std::string k = std::to_string((i * 7 + t) % 700);
        auto re = CachedJSRegExp("/b" + k + "$/g");
        if (!re || !re->Test("ab" + k)) ADD_FAILURE() << k;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(CacheSize(), kCacheEntries);
}

}  // namespace
}  // namespace vesk::jsregex
