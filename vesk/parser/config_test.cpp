#include "vesk/parser/config.h"

#include <gtest/gtest.h>

#include "vesk/io/md5.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/rooted.h"
#include "vesk/vfs/virtual.h"

namespace vesk::parser {
namespace {

using Paths = std::vector<std::pair<std::string, std::vector<std::string>>>;
const Paths kDefaultPaths = {{"*", {"*"}}};

vfs::VirtualFSPtr treeWith(std::vector<std::pair<std::string, std::string>> files) {
  auto fs = vfs::NewVirtualFS();
  for (const auto& [path, text] : files) {
    EXPECT_TRUE(fs->MkdirAll(vfs::Dir(path)));
    EXPECT_TRUE(fs->Write(path, text));
  }
  return fs;
}

TEST(Config, ReadConfigDecodesTheProjectFile) {
  struct Case {
    std::string name, text;
    Paths paths;
    std::string base;
    std::vector<std::string> refs;
  } cases[] = {
      {"empty object", "{}", kDefaultPaths, "/p", {}},
      {"null", "null", kDefaultPaths, "/p", {}},
      {"baseUrl dot", R"({"compilerOptions": {"baseUrl": "."}})", kDefaultPaths, "/p", {}},
      {"baseUrl rooted is still below", R"({"compilerOptions": {"baseUrl": "/src"}})", kDefaultPaths, "/p/src", {}},
      {"baseUrl up", R"({"compilerOptions": {"baseUrl": "../lib/"}})", kDefaultPaths, "/lib", {}},
      {"baseUrl not a string", R"({"compilerOptions": {"baseUrl": 3}})", kDefaultPaths, "/p", {}},
      {"compilerOptions not an object", R"({"compilerOptions": [1]})", kDefaultPaths, "/p", {}},
      {"patterns ordered, own star replaces the default",
       R"({"compilerOptions": {"paths": {"*": ["src/*"], "lib/*": ["a/*", "b/*"], "lib/core": ["core"]}}})",
       {{"lib/core", {"core"}}, {"lib/*", {"a/*", "b/*"}}, {"*", {"src/*"}}},
       "/p",
       {}},
      {"star added when missing", R"({"compilerOptions": {"paths": {"x": ["y"], "ab*": [], "a*": ["z"]}}})",
       {{"x", {"y"}}, {"ab*", {}}, {"a*", {"z"}}, {"*", {"*"}}},
       "/p",
       {}},
      {"empty paths", R"({"compilerOptions": {"paths": {}}})", kDefaultPaths, "/p", {}},
      {"references joined and cleaned",
       R"({"references": [{"path": "../shared"}, {"path": "/abs/x", "extra": 1}, {"path": "./mods/"}]})",
       kDefaultPaths,
       "/p",
       {"/shared", "/abs/x", "/p/mods"}},
      {"references not an array", R"({"references": {"path": "x"}})", kDefaultPaths, "/p", {}},
      {"whole-line comments",
       "{\n  // a comment\n\t// another\n  \"compilerOptions\": {\"baseUrl\": \"src\"}\n//last\n}",
       kDefaultPaths,
       "/p/src",
       {}},
      {"other keys ignored", R"({"include": ["**/*"], "files": 3})", kDefaultPaths, "/p", {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto fs = treeWith({{"/p/tsconfig.json", tc.text}});
    auto c = ReadConfig(*fs, "/p");
    ASSERT_TRUE(c) << c.error().Text();
    EXPECT_EQ(c->Paths, tc.paths);
    EXPECT_EQ(c->BasePath, tc.base);
    EXPECT_EQ(c->References, tc.refs);
  }
}

TEST(Config, ReadConfigErrors) {
  const std::string kBadPaths = "invalid tsconfig paths. Format is map[string][]string";
  const std::string kBadRefs = "invalid tsconfig references. Each reference must have a 'path' field";
  struct Case {
    std::string text, want;  // want: the error after "error reading /p/tsconfig.json: "
  } cases[] = {
      {R"({"compilerOptions": {"paths": []}})", kBadPaths},
      {R"({"compilerOptions": {"paths": null}})", kBadPaths},
      {R"({"compilerOptions": {"paths": {"a": "b"}}})", kBadPaths},
      {R"({"compilerOptions": {"paths": {"a": ["b", 1]}}})", kBadPaths},
      {R"({"references": [{"path": 1}]})", kBadRefs},
      {R"({"references": ["x"]})", kBadRefs},
      {R"({"references": [{}]})", kBadRefs},
      {"[1, 2]", "error unmarshaling /p/tsconfig.json: json: cannot unmarshal array into Go value of type "
                 "map[string]interface {}"},
  };
  for (const auto& tc : cases) {
    auto fs = treeWith({{"/p/tsconfig.json", tc.text}});
    auto c = ReadConfig(*fs, "/p");
    ASSERT_FALSE(c) << tc.text;
    EXPECT_EQ(c.error().Text(), "error reading /p/tsconfig.json: " + tc.want) << tc.text;
  }

  // Text the decoder refuses: a comment after a value, a block comment, a
  // trailing comma, nesting past the cap, nothing at all.
  std::string deep(100000, '[');
  for (const std::string& text :
       std::vector<std::string>{"{\"a\": 1 // no\n}", "{/* no */}", "{\"a\": 1,}", "{\"a\": " + deep, ""}) {
    auto fs = treeWith({{"/p/tsconfig.json", text}});
    auto c = ReadConfig(*fs, "/p");
    ASSERT_FALSE(c) << text.substr(0, 40);
    EXPECT_TRUE(c.error().Text().starts_with("error reading /p/tsconfig.json: error unmarshaling /p/tsconfig.json: "))
        << c.error().Text();
  }

  // A tsconfig.json that cannot be read (a directory) is no missing file.
  auto fs = vfs::NewVirtualFS();
  ASSERT_TRUE(fs->MkdirAll("/p/tsconfig.json"));
  auto c = ReadConfig(*fs, "/p");
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().Text().starts_with("error reading /p/tsconfig.json: ")) << c.error().Text();
}

TEST(Config, InvalidUTF8AndHugeArraysDecode) {
  std::string huge = R"({"compilerOptions": {"paths": {"*": [)";
  for (int i = 0; i < 100000; i++) huge += i ? ",\"t\"" : "\"t\"";
  huge += "]}}}";
  auto fs = treeWith({{"/p/tsconfig.json", huge}, {"/q/tsconfig.json", "{\"compilerOptions\": {\"baseUrl\": \"a\xff\"}}"}});
  auto c = ReadConfig(*fs, "/p");
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->Paths.at(0).second.size(), 100000u);
  auto q = ReadConfig(*fs, "/q");
  ASSERT_TRUE(q) << q.error().Text();
  EXPECT_EQ(q->BasePath, "/q/a\xef\xbf\xbd");
}

TEST(Config, ProjectRootIsTheNearestDirectoryWithAConfig) {
  auto fs = treeWith({{"/w/proj/tsconfig.json", R"({"compilerOptions": {"baseUrl": "src"}})"},
                      {"/w/proj/src/a/b/main.ts", ""},
                      {"/w/loose/x.ts", ""}});
  struct Case {
    std::string dir, root;
  } cases[] = {
      {"/w/proj/src/a/b", "/w/proj"},
      {"/w/proj", "/w/proj"},
      {"/w/loose", "/w/loose"},  // none above: the start itself
      {"/w/proj/missing/dir", "/w/proj"},
  };
  for (const auto& tc : cases) {
    auto r = findProjectRoot(*fs, tc.dir);
    ASSERT_TRUE(r) << tc.dir;
    EXPECT_EQ(*r, tc.root) << tc.dir;
  }
  ASSERT_TRUE(fs->Chdir("/w/proj/src"));
  EXPECT_EQ(*findProjectRoot(*fs, "a/b"), "/w/proj");

  EXPECT_EQ(*BasePath(*fs, "/w/proj/src/a/b/main.ts"), "/w/proj/src");
  EXPECT_EQ(*BasePath(*fs, "a/b/main.ts"), "/w/proj/src");
  EXPECT_EQ(*BasePath(*fs, "/w/loose/x.ts"), "/w/loose");
  auto none = ReadConfig(*fs, "/w/loose");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Paths, kDefaultPaths);
  EXPECT_TRUE(none->References.empty());
}

// Tenant code is read through a sealed rooted view: the project search and
// the configuration stay inside it whatever tsconfig.json says.
TEST(Config, RootedViewKeepsTheSearchInside) {
  auto host = treeWith({{"/tsconfig.json", R"({"compilerOptions": {"baseUrl": "outside"}})"},
                        {"/tenants/t1/app/main.ts", ""},
                        {"/tenants/t2/tsconfig.json", R"({"compilerOptions": {"baseUrl": "../../../.."},
                                                         "references": [{"path": "../../../etc"}]})"}});
  auto t1 = vfs::NewSealedRootedFS("/tenants/t1", host);
  ASSERT_TRUE(t1) << t1.error().Text();
  auto root = findProjectRoot(**t1, "/app");
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, "/app");  // the host's /tsconfig.json is out of sight
  auto c = ReadConfig(**t1, *root);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->BasePath, "/app");

  auto t2 = vfs::NewSealedRootedFS("/tenants/t2", host);
  ASSERT_TRUE(t2);
  auto c2 = ReadConfig(**t2, "/");
  ASSERT_TRUE(c2) << c2.error().Text();
  EXPECT_EQ(c2->BasePath, "/");
  EXPECT_EQ(c2->References, (std::vector<std::string>{"/etc"}));  // the view's own /etc
}

TEST(Config, PatternsAndMatching) {
  Config c;
  c.Paths = {{"*", {"*"}}, {"lib/*", {}}, {"lib/core", {}}, {"a*", {}}, {"lib/x/*", {}}, {"abc", {}}};
  EXPECT_EQ(patterns(c), (std::vector<std::string>{"abc", "lib/core", "lib/x/*", "lib/*", "a*", "*"}));

  struct Case {
    std::string pattern, spec;
    std::optional<std::string> capture;
  } cases[] = {
      {"x/*", "x/", ""},
      {"x/*", "x", std::nullopt},
      {"x/*", "x/a/b", "a/b"},
      {"*", "anything", "anything"},
      {"*.js", "a.js", "a"},
      {"a*a", "a", std::nullopt},  // prefix and suffix may not overlap
      {"a*a", "aa", ""},
      {"p/*/q*", "p/1/q*", "1"},  // only the first * splits
      {"p/*/q*", "p/1/q2", std::nullopt},
      {"exact", "exact", ""},
      {"exact", "exactly", std::nullopt},
  };
  for (const auto& tc : cases) {
    auto m = matchPattern(tc.pattern, tc.spec);
    ASSERT_EQ(m.has_value(), tc.capture.has_value()) << tc.pattern << " " << tc.spec;
    if (m) {
      EXPECT_EQ(*m, *tc.capture) << tc.pattern << " " << tc.spec;
    }
  }
}

TEST(Config, MakeRelative) {
  struct Case {
    std::string base, path;
    bool absEntry;
    std::string want;
  } cases[] = {
      {"/p", "/p/a/b.ts", false, "a/b.ts"},
      {"/p", "/p/a/b.ts", true, "/p/a/b.ts"},
      {"/p", "/pa/b.ts", false, "/pa/b.ts"},
      {"/p/", "/p/a.ts", false, "a.ts"},
      {"/p", "/p", false, "/p"},
      {"/p/", "/p/", false, ""},
      {"", "/x/a.ts", false, "x/a.ts"},
      {"/p", "/q/a.ts", false, "/q/a.ts"},
  };
  for (const auto& tc : cases) {
    Config c;
    c.BasePath = tc.base;
    EXPECT_EQ(makeRelative(tc.path, c, tc.absEntry), tc.want) << tc.base << " " << tc.path;
  }
}

std::string hex(const ModuleHash& h) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : h) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

ModuleHash hashOf(vfs::FS& fs, std::vector<std::string> paths) {
  auto h = hashFiles(fs, std::move(paths));
  EXPECT_TRUE(h) << h.error().Text();
  return h ? *h : ModuleHash{};
}

TEST(Config, HashFramesEachFileByPathAndLength) {
  auto fs = treeWith({{"/p/a.ts", "AB"}, {"/p/b.ts", "C"}});
  // The framing, spelled out: path, 0, length (8 bytes big-endian), content.
  std::string framed = std::string("/p/a.ts") + '\0' + std::string(7, '\0') + '\x02' + "AB" + std::string("/p/b.ts") +
                       '\0' + std::string(7, '\0') + '\x01' + "C";
  EXPECT_EQ(hashOf(*fs, {"/p/b.ts", "/p/a.ts"}), *io::SumMD5(framed));
  EXPECT_EQ(hashOf(*fs, {"/p/a.ts", "/p/b.ts"}), hashOf(*fs, {"/p/b.ts", "/p/a.ts"}));
  EXPECT_EQ(hex(hashOf(*fs, {})), "d41d8cd98f00b204e9800998ecf8427e");

  auto moved = treeWith({{"/p/a.ts", "A"}, {"/p/b.ts", "BC"}});
  EXPECT_NE(hashOf(*moved, {"/p/a.ts", "/p/b.ts"}), hashOf(*fs, {"/p/a.ts", "/p/b.ts"}));
  auto renamed = treeWith({{"/p/a2.ts", "AB"}, {"/p/b.ts", "C"}});
  EXPECT_NE(hashOf(*renamed, {"/p/a2.ts", "/p/b.ts"}), hashOf(*fs, {"/p/a.ts", "/p/b.ts"}));

  auto missing = hashFiles(*fs, {"/p/a.ts", "/p/gone.ts"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Text().starts_with("error reading /p/gone.ts: ")) << missing.error().Text();
  EXPECT_TRUE(errorx::IsKind(missing.error(), errorx::Kind::NotExist));
}

TEST(Config, HashProgramUsesRecordedPaths) {
  auto fs = treeWith({{"/p/main.ts", "main"}, {"/p/lib/u.ts", "u"}});
  ASSERT_TRUE(fs->Chdir("/p"));
  ast::Program prog;
  auto* entry = prog.arena->New<ast::File>();
  entry->Path = "main.ts";
  auto* mod = prog.arena->New<ast::File>();
  mod->Path = "lib/u.ts";
  prog.File = entry;
  prog.Modules["lib/u"] = mod;
  auto h = hashProgram(*fs, prog);
  ASSERT_TRUE(h) << h.error().Text();
  EXPECT_EQ(*h, hashOf(*fs, {"lib/u.ts", "main.ts"}));

  // A directory program without main.ts: its empty entry names nothing.
  entry->Path = "/p/lib/main.ts";
  auto d = hashProgram(*fs, prog);
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ(*d, hashOf(*fs, {"lib/u.ts"}));
}

}  // namespace
}  // namespace vesk::parser
