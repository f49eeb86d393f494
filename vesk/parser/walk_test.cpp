#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "vesk/parser/config.h"
#include "vesk/parser/parser.h"
#include "vesk/parser/parser_state.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/host.h"
#include "vesk/vfs/layer_test_util.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/readcache.h"
#include "vesk/vfs/rooted.h"
#include "vesk/vfs/virtual.h"

namespace vesk::parser {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

void writeAll(vfs::FS& fs, const Files& files) {
  for (const auto& [path, text] : files) {
    ASSERT_TRUE(fs.MkdirAll(vfs::Dir(path))) << path;
    ASSERT_TRUE(fs.Write(path, text)) << path;
  }
}

vfs::VirtualFSPtr tree(const Files& files, std::string_view wd = "/") {
  auto fs = vfs::NewVirtualFS();
  writeAll(*fs, files);
  EXPECT_TRUE(fs->Chdir(wd));
  return fs;
}

// "key=Path" of every module, in key order.
std::string modules(const ast::Program& p) {
  std::string out;
  for (const auto& [key, file] : p.Modules) {
    if (!out.empty()) out += ' ';
    out += key + "=" + std::string(file->Path);
  }
  return out;
}

// The AbsPath of every import of a file, "-" for an empty one.
std::string absPaths(const ast::File& f) {
  std::string out;
  for (const auto* imp : f.Imports) {
    if (!out.empty()) out += ' ';
    out += imp->AbsPath.empty() ? "-" : std::string(imp->AbsPath);
  }
  return out;
}

// How often each source file was opened, in first-open order ("a.ts:1").
std::string opens(const vfs::testing::RecordingFS& fs) {
  std::vector<std::pair<std::string, int>> seen;
  for (const auto& c : fs.calls) {
    if (!c.starts_with("Open ") || !c.ends_with(".ts")) continue;
    std::string path = c.substr(5);
    auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == path; });
    if (it == seen.end()) {
      seen.push_back({path, 1});
    } else {
      it->second++;
    }
  }
  std::string out;
  for (const auto& [path, n] : seen) {
    if (!out.empty()) out += ' ';
    out += path + ":" + std::to_string(n);
  }
  return out;
}

const Files kProject = {
    {"/p/tsconfig.json",
     "{\n  // import patterns\n  \"compilerOptions\": {\"baseUrl\": \".\",\n"
     "    \"paths\": {\"@lib/*\": [\"missing/*\", \"lib/*\"], \"exact\": [\"lib/exact.ts\"]}}\n}\n"},
    {"/p/lib/u.ts", "export const u = 1"},
    {"/p/lib/exact.ts", "export const e = 1"},
    {"/p/src/util.ts", "export function f() {}"},
    {"/p/src/dir/index.ts", "export const i = 1"},
    {"/p/src/dir/other.ts", "export const o = 1"},
    {"/p/src/all/b.ts", "let b = 1"},
    {"/p/src/all/a.ts", "let a = 1"},
    {"/p/src/all/c.d.ts", "declare const c: number"},
    {"/p/src/all/sub/d.ts", "let d = 1"},
    {"/p/src/decl.d.ts", "declare const x: number"},
    {"/p/src/didx/index.d.ts", "declare const y: number"},
    {"/p/src/didx/z.ts", "let z = 1"},
    {"/p/pkg.ts", "let base = 1"},
    {"/vendor/p/pkg.ts", "let vendored = 1"},
    {"/p/plain.ts", "let plain = 1"},
    {"/vendor/p/vdir/x.ts", "let vx = 1"},
    {"/p/src/js.js", "not typescript at all"},
};

TEST(Walk, ResolvesSpecifiers) {
  struct Case {
    std::string import, absPath, modules;
  };
  const std::vector<Case> cases = {
      {"import \"./util.js\"", "/p/src/util", "/p/src/util=/p/src/util.ts"},
      {"import \"./util.ts\"", "/p/src/util", "/p/src/util=/p/src/util.ts"},
      {"import { f } from \"./util\"", "/p/src/util", "/p/src/util=/p/src/util.ts"},
      {"import \"./dir\"", "/p/src/dir/index", "/p/src/dir/index=/p/src/dir/index.ts"},
      {"import \"../src/dir/\"", "/p/src/dir/index", "/p/src/dir/index=/p/src/dir/index.ts"},
      // A directory without index.ts: its .ts files in name order, no
      // declaration files, no sub-directories.
      {"import \"./all\"", "-", "/p/src/all/a=/p/src/all/a.ts /p/src/all/b=/p/src/all/b.ts"},
      {"import \"./decl\"", "-", ""},
      {"import \"./didx\"", "-", ""},
      // Pattern targets in order; an exact pattern; the "*" default.
      {"import * as L from \"@lib/u\"", "/p/lib/u", "/p/lib/u=/p/lib/u.ts"},
      {"import \"exact\"", "/p/lib/exact", "/p/lib/exact=/p/lib/exact.ts"},
      {"import \"lib/u\"", "/p/lib/u", "/p/lib/u=/p/lib/u.ts"},
      {"import \"../lib/u.js\"", "/p/lib/u", "/p/lib/u=/p/lib/u.ts"},
      // vendor of the working directory, joined with the candidate path,
      // comes before the base path.
      {"import \"pkg\"", "/vendor/p/pkg", "/vendor/p/pkg=/vendor/p/pkg.ts"},
      {"import \"plain\"", "/p/plain", "/p/plain=/p/plain.ts"},
      {"import \"vdir\"", "-", "/vendor/p/vdir/x=/vendor/p/vdir/x.ts"},
  };
  auto fs = tree(kProject);
  for (const auto& tc : cases) {
    ASSERT_TRUE(fs->Write("/p/src/main.ts", tc.import + ";\nlet m = 1\n"));
    auto prog = Parse(*fs, "/p/src/main.ts");
    ASSERT_TRUE(prog) << tc.import << ": " << prog.error().Text();
    EXPECT_EQ(absPaths(*(*prog)->File), tc.absPath) << tc.import;
    EXPECT_EQ(modules(**prog), tc.modules) << tc.import;
    EXPECT_EQ((*prog)->File->Path, "/p/src/main.ts");
    EXPECT_EQ((*prog)->BasePath, "/p");
  }
}

TEST(Walk, ImportErrors) {
  struct Case {
    std::string import, text;
  };
  const std::string at = "\n -> /p/src/main.ts:1";
  const std::vector<Case> cases = {
      {"import \"./nope\"",
       "Import error in file '/p/src/main.ts': './nope' Import error: cannot resolve module './nope'. Check if the "
       "package exists in vendor/ or if it's correctly installed." +
           at + at},
      {"import \"nope/x.js\"",
       "Import error in file '/p/src/main.ts': 'nope/x.js' Import error: cannot resolve module 'nope/x.js'. Check if "
       "the package exists in vendor/ or if it's correctly installed." +
           at + at},
      // .js is no source: the .ts beside it is looked for.
      {"import \"./js.js\"",
       "Import error in file '/p/src/main.ts': './js.js' Import error: cannot resolve module './js.js'. Check if "
       "the package exists in vendor/ or if it's correctly installed." +
           at + at},
      {"import * as A from \"./all\"",
       "Import error in file '/p/src/main.ts': './all' Import error './all': directories can only be imported "
       "without an alias for side effects" +
           at + at},
  };
  auto fs = tree(kProject);
  for (const auto& tc : cases) {
    ASSERT_TRUE(fs->Write("/p/src/main.ts", tc.import + "\n"));
    auto prog = Parse(*fs, "/p/src/main.ts");
    ASSERT_FALSE(prog) << tc.import;
    EXPECT_TRUE(prog.error().Text().starts_with(tc.text)) << prog.error().Text();
    EXPECT_NE(errorx::As<ParseError>(prog.error()), nullptr) << tc.import;
  }
}

TEST(Walk, ModuleKeysFollowTheEntryPath) {
  const Files files = {
      {"/p/tsconfig.json", "{}"},
      {"/p/main.ts", "import \"./lib/u\"\nimport * as V from \"lib/v.js\"\n"},
      {"/p/lib/u.ts", "import \"../other/w\"\nlet u = 1"},
      {"/p/lib/v.ts", "let v = 1"},
      {"/p/other/w.ts", "let w = 1"},
      {"/q/tsconfig.json", "{\"compilerOptions\": {\"baseUrl\": \"src\"}}"},
      {"/q/main.ts", "import \"a\"\n"},
      {"/q/src/a.ts", "let a = 1"},
  };
  struct Case {
    std::string wd, entry, entryPath, modules, base;
  };
  const std::vector<Case> cases = {
      {"/p", "/p/main.ts", "/p/main.ts", "/p/lib/u=/p/lib/u.ts /p/lib/v=/p/lib/v.ts /p/other/w=/p/other/w.ts", "/p"},
      // Relative entry: keys relative to the base path, no leading slash.
      {"/p", "main.ts", "main.ts", "lib/u=lib/u.ts lib/v=lib/v.ts other/w=other/w.ts", "/p"},
      {"/", "p/main.ts", "main.ts", "lib/u=lib/u.ts lib/v=lib/v.ts other/w=other/w.ts", "/p"},
      // An entry outside the base path keeps its absolute path.
      {"/q", "main.ts", "/q/main.ts", "a=a.ts", "/q/src"},
      {"/q", "/q/main.ts", "/q/main.ts", "/q/src/a=/q/src/a.ts", "/q/src"},
  };
  auto fs = tree(files);
  for (const auto& tc : cases) {
    ASSERT_TRUE(fs->Chdir(tc.wd));
    auto prog = Parse(*fs, tc.entry);
    ASSERT_TRUE(prog) << tc.entry << ": " << prog.error().Text();
    EXPECT_EQ((*prog)->File->Path, tc.entryPath) << tc.entry;
    EXPECT_EQ(modules(**prog), tc.modules) << tc.wd << " " << tc.entry;
    EXPECT_EQ((*prog)->BasePath, tc.base);
  }
  ASSERT_TRUE(fs->Chdir("/p"));
  auto prog = Parse(*fs, "main.ts");
  ASSERT_TRUE(prog);
  EXPECT_EQ(absPaths(*(*prog)->File), "lib/u lib/v");
  EXPECT_EQ(absPaths(*(*prog)->Modules.at("lib/u")), "other/w");
}

struct Walked {
  std::string modules, opens, error;
};

Walked walk(const Files& files, std::string_view entry) {
  auto recording = std::make_shared<vfs::testing::RecordingFS>(tree(files));
  auto prog = Parse(*recording, entry);
  Walked w;
  w.opens = opens(*recording);
  if (!prog) {
    w.error = prog.error().Text();
    return w;
  }
  w.modules = modules(**prog);
  return w;
}

TEST(Walk, EachFileIsReadOnceByTheRules) {
  struct Case {
    std::string name;
    Files files;
    std::string modules, opens;
  };
  const std::vector<Case> cases = {
      {"cycle between modules; the entry imported back is read once more, as a module",
       {{"/p/main.ts", "import \"./a\""},
        {"/p/a.ts", "import \"./b\"\nimport \"./a\""},
        {"/p/b.ts", "import \"./a\"\nimport \"./main\""}},
       "/p/a=/p/a.ts /p/b=/p/b.ts /p/main=/p/main.ts",
       "/p/main.ts:2 /p/a.ts:1 /p/b.ts:1"},
      {"alias first, then without: parsed twice, one entry",
       {{"/p/main.ts", "import * as M from \"./m\"\nimport \"./m\""}, {"/p/m.ts", "let m = 1"}},
       "/p/m=/p/m.ts",
       "/p/main.ts:1 /p/m.ts:2"},
      {"without alias, then with one: parsed once",
       {{"/p/main.ts", "import \"./m\"\nimport * as M from \"./m\""}, {"/p/m.ts", "let m = 1"}},
       "/p/m=/p/m.ts",
       "/p/main.ts:1 /p/m.ts:1"},
      {"two aliases: parsed once",
       {{"/p/main.ts", "import * as M from \"./m\"\nimport * as N from \"./m\""}, {"/p/m.ts", "let m = 1"}},
       "/p/m=/p/m.ts",
       "/p/main.ts:1 /p/m.ts:1"},
      {"a directory imported twice, and by one of its own files",
       {{"/p/main.ts", "import \"./d\"\nimport \"./d/\""},
        {"/p/d/x.ts", "import \".\"\nimport \"../d\""},
        {"/p/d/y.ts", "let y = 1"}},
       "/p/d/x=/p/d/x.ts /p/d/y=/p/d/y.ts",
       "/p/main.ts:1 /p/d/x.ts:1 /p/d/y.ts:1"},
      {"depth first: a file's imports before the next import of its importer; re-exports last",
       {{"/p/main.ts", "import \"./a\"\nimport { b } from \"./b\"\nexport { c } from \"./c\"\nexport const q = b"},
        {"/p/a.ts", "import \"./a1\""},
        {"/p/a1.ts", "let a1 = 1"},
        {"/p/b.ts", "export const b = 1"},
        {"/p/c.ts", "export const c = 1"}},
       "/p/a=/p/a.ts /p/a1=/p/a1.ts /p/b=/p/b.ts /p/c=/p/c.ts",
       "/p/main.ts:1 /p/a.ts:1 /p/a1.ts:1 /p/b.ts:1 /p/c.ts:1"},
  };
  for (const auto& tc : cases) {
    Walked w = walk(tc.files, "/p/main.ts");
    EXPECT_EQ(w.error, "") << tc.name;
    EXPECT_EQ(w.modules, tc.modules) << tc.name;
    EXPECT_EQ(w.opens, tc.opens) << tc.name;
  }
}

TEST(Walk, ReferencesLoadWithEveryProgram) {
  const Files files = {
      {"/p/tsconfig.json", "{\"references\": [{\"path\": \"shared\"}, {\"path\": \"/p/extra\"}]}"},
      {"/p/main.ts", "import \"./shared\""},
      {"/p/shared/s.ts", "declare global { const G = 1 }\nlet s = 1"},
      {"/p/shared/t.d.ts", "declare const t: number"},
      {"/p/extra/e.ts", "import \"../lib/l\""},
      {"/p/lib/l.ts", "let l = 1"},
  };
  auto recording = std::make_shared<vfs::testing::RecordingFS>(tree(files));
  auto prog = Parse(*recording, "/p/main.ts");
  ASSERT_TRUE(prog) << prog.error().Text();
  EXPECT_EQ(modules(**prog), "/p/extra/e=/p/extra/e.ts /p/lib/l=/p/lib/l.ts /p/shared/s=/p/shared/s.ts");
  EXPECT_EQ(opens(*recording), "/p/main.ts:1 /p/shared/s.ts:1 /p/extra/e.ts:1 /p/lib/l.ts:1");
  // The reference directory already loaded by an import is listed again.
  EXPECT_EQ(std::count(recording->calls.begin(), recording->calls.end(), "Open /p/shared"), 2);
  // declare global blocks of every file read reach the entry.
  EXPECT_EQ((*prog)->File->Global.size(), 1u);

  auto missing = tree({{"/p/tsconfig.json", "{\"references\": [{\"path\": \"gone\"}]}"}, {"/p/main.ts", ""}});
  auto bad = Parse(*missing, "/p/main.ts");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with("error loading reference '/p/gone': Import error '/p/gone': "))
      << bad.error().Text();
  EXPECT_TRUE(errorx::IsKind(bad.error(), errorx::Kind::NotExist));
}

TEST(Walk, DirectoryEntry) {
  const Files files = {
      {"/app/b.ts", "import \"./lib/x\"\nlet b = 1"},
      {"/app/a.ts", "declare global { const G = 1 }\nlet a = 1"},
      {"/app/c.d.ts", "declare const c: number"},
      {"/app/lib/x.ts", "let x = 1"},
      {"/app/lib/y.ts", "let y = 1"},
  };
  // Without main.ts: an empty entry, every .ts file a module.
  auto fs = tree(files);
  auto prog = Parse(*fs, "app");
  ASSERT_TRUE(prog) << prog.error().Text();
  EXPECT_EQ((*prog)->File->Path, "/app/main.ts");
  EXPECT_TRUE((*prog)->File->Stms.empty());
  EXPECT_EQ(modules(**prog), "a=a.ts b=b.ts lib/x=lib/x.ts");
  EXPECT_EQ((*prog)->BasePath, "/app");
  EXPECT_EQ((*prog)->File->Global.size(), 1u);

  // With main.ts: the entry is parsed under its absolute path; what it
  // imported is not read again.
  ASSERT_TRUE(fs->Write("/app/main.ts", "import \"./b\"\nlet m = 1"));
  auto recording = std::make_shared<vfs::testing::RecordingFS>(fs);
  auto withMain = Parse(*recording, "/app");
  ASSERT_TRUE(withMain) << withMain.error().Text();
  EXPECT_EQ((*withMain)->File->Path, "/app/main.ts");
  EXPECT_EQ((*withMain)->File->Stms.size(), 1u);
  EXPECT_EQ(modules(**withMain), "/app/a=/app/a.ts /app/b=/app/b.ts /app/lib/x=/app/lib/x.ts");
  EXPECT_EQ(opens(*recording), "/app/main.ts:1 /app/b.ts:1 /app/lib/x.ts:1 /app/a.ts:1");

  ASSERT_TRUE(fs->Write("/app/a.ts", "let = 1"));
  auto bad = Parse(*fs, "app");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with("failed to parse referenced file 'a.ts': ")) << bad.error().Text();
  auto* pe = errorx::As<ParseError>(bad.error());
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(pe->Position().String(), "a.ts:1");
}

TEST(Walk, FailuresCarryOneLinePerLevel) {
  auto fs = tree({{"/p/main.ts", "import \"./a\""},
                  {"/p/a.ts", "let a = 1\n"},
                  {"/p/b.ts", "let ok = 1\nlet = 2\n"}});
  ASSERT_TRUE(fs->Write("/p/a.ts", "import { x } from \"./b\"\nlet a = 1\n"));
  auto prog = Parse(*fs, "/p/main.ts");
  ASSERT_FALSE(prog);
  const std::string text = prog.error().Text();
  EXPECT_EQ(text,
            "Import error in file '/p/main.ts': './a' Import error in file '/p/a.ts': './b' Expecting IDENT got "
            "ASSIGN\n -> /p/b.ts:2\n -> /p/a.ts:1\n -> /p/main.ts:1");
  // The syntax error of the imported file stays reachable as the cause.
  const ParseError* inner = nullptr;
  for (Error e = prog.error(); e; e = e.Unwrap()) {
    if (auto* pe = dynamic_cast<const ParseError*>(e.node())) inner = pe;
  }
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->ErrorMessage(), "Expecting IDENT got ASSIGN");
  EXPECT_EQ(inner->Position().String(), "/p/b.ts:2");
  auto* outer = errorx::As<ParseError>(prog.error());
  EXPECT_EQ(outer->Position().String(), "/p/main.ts:1");
  EXPECT_EQ(outer->ErrorMessage() + "\n -> /p/main.ts:1", text);
}

TEST(Walk, EntryErrors) {
  auto none = Parse(nullptr, "/p/main.ts");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "there is no vfs.FS");

  auto fs = tree({{"/p/main.ts", "let x = 1"}, {"/q/tsconfig.json", "{\"compilerOptions\": {\"paths\": []}}"},
                  {"/q/main.ts", ""}});
  auto missing = Parse(*fs, "/p/gone.ts");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errorx::IsKind(missing.error(), errorx::Kind::NotExist));
  auto config = Parse(*fs, "/q/main.ts");
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().Text(),
            "error reading /q/tsconfig.json: invalid tsconfig paths. Format is map[string][]string");
  auto entrySyntax = Parse(*fs, "/p/main.ts");
  ASSERT_TRUE(entrySyntax);
  ASSERT_TRUE(fs->Write("/p/main.ts", "let = 1"));
  auto bad = Parse(*fs, "/p/main.ts");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "Expecting IDENT got ASSIGN\n -> /p/main.ts:1");
}

TEST(Walk, DeepImportChainsEnd) {
  // A chain one file longer than the limit fails at the limit; the text
  // stays one line per level.
  Files files;
  const int n = kMaxImportDepth + 1;
  for (int i = 0; i <= n; i++) {
    std::string next = i < n ? "import \"./f" + std::to_string(i + 1) + "\"\n" : "";
    files.push_back({"/p/f" + std::to_string(i) + ".ts", next + "let x = 1"});
  }
  auto fs = tree(files);
  auto prog = Parse(*fs, "/p/f0.ts");
  ASSERT_FALSE(prog);
  const std::string text = prog.error().Text();
  EXPECT_NE(text.find("import chain too deep (max 1000)"), std::string::npos);
  EXPECT_LT(text.size(), size_t{200} << 10);

  // The limit itself is fine.
  ASSERT_TRUE(fs->Write("/p/f" + std::to_string(n - 1) + ".ts", "let x = 1"));
  auto ok = Parse(*fs, "/p/f0.ts");
  ASSERT_TRUE(ok) << ok.error().Text().substr(0, 300);
  EXPECT_EQ((*ok)->Modules.size(), size_t(n - 1));
}

// Tenant code is parsed through a sealed RootedFS: whatever a specifier, a
// path pattern, a reference or the vendor lookup names, nothing outside the
// root is read, and the import fails as an import error.
TEST(Walk, SealedRootedViewKeepsImportsInside) {
  struct Case {
    std::string name, tsconfig, main, error;
  };
  const std::string unresolved = "Import error: cannot resolve module";
  const std::vector<Case> cases = {
      {"dot-dot", "{}", "import \"../secret\"", unresolved},
      {"many dot-dots", "{}", "import \"../../../outside/x\"", unresolved},
      {"absolute", "{}", "import \"/outside/x\"", unresolved},
      {"bare with dot-dots", "{}", "import \"a/../../outside/x\"", unresolved},
      {"paths target", "{\"compilerOptions\": {\"paths\": {\"@up/*\": [\"../outside/*\"]}}}", "import \"@up/x\"",
       unresolved},
      {"baseUrl", "{\"compilerOptions\": {\"baseUrl\": \"../outside\"}}", "import \"x\"", unresolved},
      {"vendor", "{}", "import \"x\"", unresolved},
      {"relative reference", "{\"references\": [{\"path\": \"../outside\"}]}", "let m = 1",
       "error loading reference '/outside'"},
      {"absolute reference", "{\"references\": [{\"path\": \"/outside\"}]}", "let m = 1",
       "error loading reference '/outside'"},
  };
  for (const auto& tc : cases) {
    auto inner = tree({{"/t/tsconfig.json", tc.tsconfig},
                       {"/t/main.ts", tc.main},
                       {"/secret.ts", "let s = 1"},
                       {"/outside/x.ts", "let x = 1"},
                       {"/vendor/outside/x.ts", "let v = 1"},
                       {"/vendor/x.ts", "let v = 1"}});
    auto recording = std::make_shared<vfs::testing::RecordingFS>(inner);
    auto view = vfs::NewSealedRootedFS("/t", recording);
    ASSERT_TRUE(view);
    auto prog = Parse(**view, "/main.ts");
    ASSERT_FALSE(prog) << tc.name;
    EXPECT_NE(prog.error().Text().find(tc.error), std::string::npos) << tc.name << ": " << prog.error().Text();
    for (const auto& p : recording->paths) EXPECT_TRUE(vfs::PathWithin(p, "/t")) << tc.name << ": " << p;
  }

  // Inside the root, the same kinds of import work.
  auto inner = tree({{"/t/tsconfig.json", "{\"compilerOptions\": {\"paths\": {\"@in/*\": [\"lib/*\"]}}}"},
                     {"/t/main.ts", "import \"@in/x\"\nimport \"../lib/y\"\nimport \"v\""},
                     {"/t/lib/x.ts", ""},
                     {"/t/lib/y.ts", ""},
                     {"/t/vendor/v.ts", ""}});
  auto view = vfs::NewSealedRootedFS("/t", inner);
  ASSERT_TRUE(view);
  auto prog = Parse(**view, "/main.ts");
  ASSERT_TRUE(prog) << prog.error().Text();
  EXPECT_EQ(modules(**prog), "/lib/x=/lib/x.ts /lib/y=/lib/y.ts /vendor/v=/vendor/v.ts");
}

// A temporary host folder, removed at the end.
class HostDir {
 public:
  HostDir() {
    char tmpl[] = "/tmp/vesk_walk_XXXXXX";
    char* d = ::mkdtemp(tmpl);
    if (d) path_ = d;
  }
  ~HostDir() {
    if (!path_.empty()) (void)vfs::HostFS()->RemoveAll(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(Walk, HostProjectAndLinksOutOfASealedView) {
  HostDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const std::string t = tmp.path() + "/tenant", out = tmp.path() + "/outside";
  auto& host = *vfs::HostFS();
  writeAll(host, {{t + "/tsconfig.json", "{\"compilerOptions\": {\"paths\": {\"@lib/*\": [\"lib/*\"]}},\n"
                                         " \"references\": [{\"path\": \"shared\"}]}"},
                  {t + "/main.ts", "import { u } from \"@lib/u.js\"\nimport \"./dir\"\nlet m = u"},
                  {t + "/lib/u.ts", "export const u = 1"},
                  {t + "/dir/index.ts", "let i = 1"},
                  {t + "/shared/s.ts", "let s = 1"},
                  {out + "/secret.ts", "let secret = 1"}});
  ASSERT_EQ(::symlink(out.c_str(), (t + "/link").c_str()), 0);

  auto prog = Parse(host, t + "/main.ts");
  ASSERT_TRUE(prog) << prog.error().Text();
  EXPECT_EQ(modules(**prog), t + "/dir/index=" + t + "/dir/index.ts " + t + "/lib/u=" + t + "/lib/u.ts " + t +
                                 "/shared/s=" + t + "/shared/s.ts");

  auto view = vfs::NewSealedRootedFS(t, vfs::HostFS());
  ASSERT_TRUE(view);
  auto inside = Parse(**view, "/main.ts");
  ASSERT_TRUE(inside) << inside.error().Text();
  EXPECT_EQ(modules(**inside), "/dir/index=/dir/index.ts /lib/u=/lib/u.ts /shared/s=/shared/s.ts");

  // Through the link the host would lead outside; the sealed view refuses.
  ASSERT_TRUE(host.Write(t + "/main.ts", "import \"./link/secret\""));
  EXPECT_TRUE(Parse(host, t + "/main.ts"));
  auto escaped = Parse(**view, "/main.ts");
  ASSERT_FALSE(escaped);
  EXPECT_TRUE(escaped.error().Text().starts_with("Import error in file '/main.ts': './link/secret' Import error: "))
      << escaped.error().Text();

  // Found as existing (a directory named like a file), then unreadable.
  ASSERT_TRUE(host.MkdirAll(t + "/vendor/dts.ts"));
  ASSERT_TRUE(host.Write(t + "/main.ts", "import \"dts\""));
  auto unreadable = Parse(**view, "/main.ts");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().Text().starts_with(
      "Import error in file '/main.ts': 'dts' Import error: cannot read file '/vendor/dts.ts' (resolved from 'dts'): "))
      << unreadable.error().Text();
}

TEST(Walk, HashOfAProgram) {
  const Files files = {{"/p/main.ts", "import \"./lib/u\""}, {"/p/lib/u.ts", "let u = 1"}};
  auto fs = tree(files);
  auto h1 = Hash(*fs, "/p/main.ts");
  ASSERT_TRUE(h1) << h1.error().Text();
  EXPECT_EQ(*h1, *hashFiles(*fs, {"/p/main.ts", "/p/lib/u.ts"}));
  EXPECT_EQ(*Hash(*fs, "/p/main.ts"), *h1);

  ASSERT_TRUE(fs->Write("/p/lib/u.ts", "let u = 2"));
  EXPECT_NE(*Hash(*fs, "/p/main.ts"), *h1);

  // A relative entry records paths below the base path; they are read
  // there, whatever the working directory.
  ASSERT_TRUE(fs->Chdir("/"));
  auto rel = Hash(*fs, "p/main.ts");
  ASSERT_TRUE(rel) << rel.error().Text();
  auto atBase = tree(files, "/p");
  ASSERT_TRUE(atBase->Write("/p/lib/u.ts", "let u = 2"));
  EXPECT_EQ(*rel, *hashFiles(*atBase, {"main.ts", "lib/u.ts"}));

  // A directory program without main.ts hashes its modules only.
  auto dir = Hash(*fs, "/p/lib");
  ASSERT_TRUE(dir) << dir.error().Text();
  EXPECT_EQ(*dir, *hashFiles(*fs, {"/p/lib/u.ts"}));

  auto bad = Hash(*fs, "/p/gone.ts");
  EXPECT_FALSE(bad);
}

// The walk's probes are all cacheable: a second parse through a warm read
// cache asks the file system below nothing, and finds the same program.
// (The working directory is /p here, so vendor means /p/vendor.)
TEST(Walk, ThroughAWarmReadCache) {
  auto recording = std::make_shared<vfs::testing::RecordingFS>(tree(kProject, "/p"));
  ASSERT_TRUE(recording->Write("/p/src/main.ts",
                               "import \"./util.js\"\nimport \"./all\"\nimport \"@lib/u\"\nimport \"pkg\"\nimport \"./dir\""));
  auto cache = vfs::NewReadCacheFS(recording);
  std::vector<std::string> roots = {"/"};
  ASSERT_TRUE(cache->AddRoots(roots));
  auto first = Parse(*cache, "/p/src/main.ts");
  ASSERT_TRUE(first) << first.error().Text();
  recording->Clear();
  auto second = Parse(*cache, "/p/src/main.ts");
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_EQ(recording->Touches(), 0u) << recording->calls.front();
  EXPECT_EQ(modules(**second), modules(**first));
  EXPECT_EQ(modules(**second),
            "/p/lib/u=/p/lib/u.ts /p/pkg=/p/pkg.ts /p/src/all/a=/p/src/all/a.ts /p/src/all/b=/p/src/all/b.ts "
            "/p/src/dir/index=/p/src/dir/index.ts /p/src/util=/p/src/util.ts");
}

TEST(Walk, DeclarationFileTestSeesTheConfiguration) {
  auto fs = tree({{"/p/tsconfig.json", "{\"compilerOptions\": {\"baseUrl\": \"types\"}}"},
                  {"/p/types/api.d.ts", "declare const a: number"},
                  {"/p/main.ts", "import { A } from \"api\"\nexport * from \"api\"\nimport \"./x\"\nlet m = 1"},
                  {"/p/x.ts", ""}});
  auto prog = Parse(*fs, "/p/main.ts");
  ASSERT_TRUE(prog) << prog.error().Text();
  EXPECT_EQ((*prog)->File->Imports.size(), 1u);
  EXPECT_TRUE((*prog)->File->Exports.empty());
  EXPECT_EQ(modules(**prog), "/p/x=/p/x.ts");
}

}  // namespace
}  // namespace vesk::parser
