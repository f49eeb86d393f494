// The FS contract (see fs_conformance.h), run here against HostFS and
// VirtualFS; the layers' test files instantiate it for themselves.
#include "vesk/vfs/fs_conformance.h"

#include <algorithm>
#include <set>

#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/host.h"
#include "vesk/vfs/virtual.h"

namespace vesk::vfs::conformance {
namespace {

using errorx::Kind;
using namespace std::string_view_literals;

std::string readAll(FS& fs, std::string_view path) {
  auto r = ReadAll(fs, path);
  EXPECT_TRUE(r.has_value()) << path << ": " << r.error().Text();
  return r ? *r : std::string();
}

std::string read(File& f, size_t n) {
  std::string buf(n, '\0');
  IOResult r = f.Read(buf);
  buf.resize(static_cast<size_t>(r.n));
  return buf;
}

TEST_P(FSConformance, WriteReplacesContentAndStatDescribesIt) {
  ASSERT_TRUE(fs().Write(P("a.txt"), "hello"));
  EXPECT_EQ(readAll(fs(), P("a.txt")), "hello");
  auto st = fs().Stat(P("a.txt"));
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(st->name, "a.txt");
  EXPECT_EQ(st->size, 5);
  EXPECT_FALSE(st->is_dir);
  EXPECT_FALSE(st->IsSymlink());
  auto lst = fs().Lstat(P("a.txt"));
  ASSERT_TRUE(lst);
  EXPECT_EQ(lst->size, 5);

  ASSERT_TRUE(fs().Write(P("a.txt"), "x"));
  EXPECT_EQ(readAll(fs(), P("a.txt")), "x");
  ASSERT_TRUE(fs().Write(P("empty"), ""));
  EXPECT_EQ(readAll(fs(), P("empty")), "");
  EXPECT_TRUE(Exists(fs(), P("empty")));
}

TEST_P(FSConformance, MissingPathsAreNotExist) {
  EXPECT_TRUE(errorx::IsKind(fs().Stat(P("nope")).error(), Kind::NotExist));
  EXPECT_TRUE(errorx::IsKind(fs().Lstat(P("nope")).error(), Kind::NotExist));
  EXPECT_TRUE(errorx::IsKind(fs().Open(P("nope")).error(), Kind::NotExist));
  EXPECT_TRUE(errorx::IsKind(fs().Write(P("nope/a"), "x").error(), Kind::NotExist));
  EXPECT_TRUE(errorx::IsKind(fs().Append(P("nope/a"), "x").error(), Kind::NotExist));
  EXPECT_TRUE(errorx::IsKind(fs().Mkdir(P("nope/a")).error(), Kind::NotExist));
  auto rd = ReadAll(fs(), P("nope"));
  ASSERT_FALSE(rd);
  EXPECT_TRUE(errorx::IsKind(rd.error(), Kind::NotExist));
  EXPECT_FALSE(Exists(fs(), P("nope")));
  EXPECT_FALSE(IsDir(fs(), P("nope")));

  auto f = fs().OpenIfExists(P("nope"));
  ASSERT_TRUE(f) << f.error().Text();
  EXPECT_EQ(*f, nullptr);
  ASSERT_TRUE(fs().Write(P("yes"), "1"));
  f = fs().OpenIfExists(P("yes"));
  ASSERT_TRUE(f && *f);
  EXPECT_EQ(read(**f, 8), "1");
  EXPECT_TRUE((*f)->Close());
}

TEST_P(FSConformance, MkdirAndMkdirAll) {
  ASSERT_TRUE(fs().Mkdir(P("d")));
  EXPECT_TRUE(IsDir(fs(), P("d")));
  auto again = fs().Mkdir(P("d"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(errorx::IsKind(again.error(), Kind::Exist)) << again.error().Text();

  ASSERT_TRUE(fs().MkdirAll(P("a/b/c")));
  ASSERT_TRUE(fs().MkdirAll(P("a/b/c")));
  EXPECT_TRUE(IsDir(fs(), P("a")));
  EXPECT_TRUE(IsDir(fs(), P("a/b")));
  auto st = fs().Stat(P("a/b/c"));
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->is_dir);
  EXPECT_TRUE(st->mode & kModeDir);
  EXPECT_EQ(st->name, "c");

  ASSERT_TRUE(fs().Write(P("file"), "x"));
  EXPECT_FALSE(fs().Mkdir(P("file")));
  EXPECT_FALSE(fs().MkdirAll(P("file/sub")));
  EXPECT_FALSE(fs().Write(P("file/sub"), "x"));
}

TEST_P(FSConformance, AppendAndAppendPath) {
  ASSERT_TRUE(fs().Append(P("log"), "ab"));
  ASSERT_TRUE(fs().Append(P("log"), "cd"));
  EXPECT_EQ(readAll(fs(), P("log")), "abcd");
  ASSERT_TRUE(fs().AppendPath(P("x/y/log"), "1"));
  ASSERT_TRUE(fs().AppendPath(P("x/y/log"), "2"));
  EXPECT_EQ(readAll(fs(), P("x/y/log")), "12");
  EXPECT_TRUE(IsDir(fs(), P("x/y")));
}

TEST_P(FSConformance, OpenForWriteCutsAndOpenForAppendKeeps) {
  ASSERT_TRUE(fs().Write(P("w"), "abcdef"));
  auto w = fs().OpenForWrite(P("w"));
  ASSERT_TRUE(w) << w.error().Text();
  EXPECT_EQ((*w)->Write("xy"sv).n, 2);
  EXPECT_EQ((*w)->Write("z"sv).n, 1);
  auto fst = (*w)->Stat();
  ASSERT_TRUE(fst);
  EXPECT_EQ(fst->size, 3);
  EXPECT_TRUE((*w)->Close());
  EXPECT_EQ(readAll(fs(), P("w")), "xyz");
  EXPECT_EQ(fs().Stat(P("w"))->size, 3);

  auto a = fs().OpenForAppend(P("w"));
  ASSERT_TRUE(a) << a.error().Text();
  EXPECT_EQ((*a)->Write("12"sv).n, 2);
  EXPECT_TRUE((*a)->Close());
  EXPECT_EQ(readAll(fs(), P("w")), "xyz12");

  auto n = fs().OpenForWrite(P("new"));
  ASSERT_TRUE(n) << n.error().Text();
  EXPECT_EQ((*n)->Write("q"sv).n, 1);
  EXPECT_TRUE((*n)->Close());
  EXPECT_EQ(readAll(fs(), P("new")), "q");
  auto na = fs().OpenForAppend(P("new2"));
  ASSERT_TRUE(na);
  EXPECT_TRUE((*na)->Close());
  EXPECT_TRUE(Exists(fs(), P("new2")));
}

TEST_P(FSConformance, ReadSeekAndReadAt) {
  ASSERT_TRUE(fs().Write(P("f"), "0123456789"));
  auto fr = fs().Open(P("f"));
  ASSERT_TRUE(fr);
  File& f = **fr;
  EXPECT_EQ(read(f, 4), "0123");
  std::string buf(3, '\0');
  IOResult at = f.ReadAt(buf, 5);
  EXPECT_EQ(at.n, 3);
  EXPECT_EQ(buf, "567");
  EXPECT_EQ(read(f, 4), "4567");
  auto pos = f.Seek(0, 0);
  ASSERT_TRUE(pos);
  EXPECT_EQ(*pos, 0);
  EXPECT_EQ(read(f, 4), "0123");
  pos = f.Seek(-2, 2);
  ASSERT_TRUE(pos);
  EXPECT_EQ(*pos, 8);
  EXPECT_EQ(read(f, 10), "89");
  IOResult end = f.Read(buf);
  EXPECT_EQ(end.n, 0);
  EXPECT_TRUE(errorx::IsKind(end.err, Kind::EndOfFile)) << end.err.Text();

  std::string big(8, '\0');
  IOResult tail = f.ReadAt(big, 6);
  EXPECT_EQ(tail.n, 4);
  EXPECT_TRUE(errorx::IsKind(tail.err, Kind::EndOfFile));
  EXPECT_TRUE(f.ReadAt(buf, -1).err);
  EXPECT_FALSE(f.Seek(-1, 0));
  EXPECT_FALSE(f.Seek(0, 7));
  EXPECT_TRUE(f.Close());
}

TEST_P(FSConformance, ListingsAreSortedAndPageable) {
  ASSERT_TRUE(fs().Mkdir(P("l")));
  for (const char* n : {"b", "B", "a"}) ASSERT_TRUE(fs().Write(P(std::string("l/") + n), n));
  ASSERT_TRUE(fs().Mkdir(P("l/d")));
  auto list = ReadDir(fs(), P("l"));
  ASSERT_TRUE(list) << list.error().Text();
  std::vector<std::string> names;
  for (const auto& fi : *list) names.push_back(fi.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b", "d"}));
  EXPECT_TRUE(list->back().is_dir);
  EXPECT_EQ((*list)[0].size, 1);

  ASSERT_TRUE(fs().Mkdir(P("two")));
  ASSERT_TRUE(fs().Write(P("two/x"), ""));
  ASSERT_TRUE(fs().Write(P("two/y"), ""));
  auto d = fs().Open(P("two"));
  ASSERT_TRUE(d) << d.error().Text();
  std::set<std::string> seen;
  for (int i = 0; i < 2; i++) {
    auto page = (*d)->Readdir(1);
    ASSERT_TRUE(page) << page.error().Text();
    ASSERT_EQ(page->size(), 1u);
    seen.insert((*page)[0].name);
  }
  auto last = (*d)->Readdir(1);
  ASSERT_FALSE(last);
  EXPECT_TRUE(errorx::IsKind(last.error(), Kind::EndOfFile));
  EXPECT_EQ(seen, (std::set<std::string>{"x", "y"}));
  EXPECT_TRUE((*d)->Sync());
  EXPECT_TRUE((*d)->Close());
}

// Names alone, where an open directory offers them: the same names as
// Readdir, paged the same way.
TEST_P(FSConformance, NamesOnlyListingMatchesReaddir) {
  ASSERT_TRUE(fs().MkdirAll(P("n/sub")));
  ASSERT_TRUE(fs().Write(P("n/f"), "x"));
  auto d = fs().Open(P("n"));
  ASSERT_TRUE(d) << d.error().Text();
  NameLister* nl = (*d)->AsNameLister();
  if (!nl) GTEST_SKIP() << "no names-only listing";
  auto all = nl->Readdirnames(-1);
  ASSERT_TRUE(all) << all.error().Text();
  EXPECT_EQ(std::set<std::string>(all->begin(), all->end()), (std::set<std::string>{"f", "sub"}));
  ASSERT_TRUE((*d)->Close());

  auto again = fs().Open(P("n"));
  ASSERT_TRUE(again);
  nl = (*again)->AsNameLister();
  ASSERT_NE(nl, nullptr);
  std::set<std::string> seen;
  for (int i = 0; i < 2; i++) {
    auto page = nl->Readdirnames(1);
    ASSERT_TRUE(page) << page.error().Text();
    ASSERT_EQ(page->size(), 1u);
    seen.insert((*page)[0]);
  }
  auto last = nl->Readdirnames(1);
  ASSERT_FALSE(last);
  EXPECT_TRUE(errorx::IsKind(last.error(), Kind::EndOfFile));
  EXPECT_EQ(seen, (std::set<std::string>{"f", "sub"}));
  EXPECT_TRUE((*again)->Close());
}

TEST_P(FSConformance, RemoveAllRemovesTreesAndIgnoresMissing) {
  ASSERT_TRUE(fs().MkdirAll(P("t/a/b")));
  ASSERT_TRUE(fs().Write(P("t/a/b/f"), "x"));
  ASSERT_TRUE(fs().Write(P("t/g"), "y"));
  ASSERT_TRUE(fs().RemoveAll(P("t")));
  EXPECT_FALSE(Exists(fs(), P("t")));
  EXPECT_TRUE(fs().RemoveAll(P("t")));
  ASSERT_TRUE(fs().Write(P("single"), "x"));
  EXPECT_TRUE(fs().RemoveAll(P("single")));
  EXPECT_FALSE(Exists(fs(), P("single")));
  EXPECT_TRUE(Exists(fs(), ut_.dir));
}

TEST_P(FSConformance, RenameMovesFilesAndTrees) {
  ASSERT_TRUE(fs().Write(P("from"), "data"));
  ASSERT_TRUE(fs().Rename(P("from"), P("to")));
  EXPECT_FALSE(Exists(fs(), P("from")));
  EXPECT_EQ(readAll(fs(), P("to")), "data");

  ASSERT_TRUE(fs().Write(P("other"), "new"));
  ASSERT_TRUE(fs().Rename(P("other"), P("to")));
  EXPECT_EQ(readAll(fs(), P("to")), "new");

  ASSERT_TRUE(fs().MkdirAll(P("tree/sub")));
  ASSERT_TRUE(fs().Write(P("tree/sub/f"), "deep"));
  ASSERT_TRUE(fs().Rename(P("tree"), P("moved")));
  EXPECT_FALSE(Exists(fs(), P("tree")));
  EXPECT_EQ(readAll(fs(), P("moved/sub/f")), "deep");

  EXPECT_FALSE(fs().Rename(P("to"), P("missing/to")));
  EXPECT_EQ(readAll(fs(), P("to")), "new");
  EXPECT_FALSE(fs().Rename(P("nothing"), P("x")));
}

TEST_P(FSConformance, WritePrivateReplacesContent) {
  ASSERT_TRUE(fs().Write(P("secret"), "old content"));
  ASSERT_TRUE(fs().WritePrivate(P("secret"), "new"));
  EXPECT_EQ(readAll(fs(), P("secret")), "new");
  ASSERT_TRUE(fs().WritePrivate(P("fresh"), "s"));
  EXPECT_EQ(readAll(fs(), P("fresh")), "s");
}

TEST_P(FSConformance, ReadlinkOfPlainFileFails) {
  ASSERT_TRUE(fs().Write(P("plain"), "x"));
  EXPECT_FALSE(fs().Readlink(P("plain")));
  EXPECT_FALSE(fs().Readlink(P("missing")));
}

TEST_P(FSConformance, NulByteNeverShortensAPath) {
  std::string withNul = P(std::string("x\0y", 3));
  (void)fs().Write(withNul, "z");
  (void)fs().Mkdir(withNul + "d");
  EXPECT_FALSE(Exists(fs(), P("x")));
  EXPECT_FALSE(Exists(fs(), P("xd")));
}

// Paths from scripts may be any bytes of any length: every call gives an
// error or a result, never a crash or a hang.
TEST_P(FSConformance, HostilePathsGiveErrorsOrResults) {
  std::vector<std::string> paths = {
      "", ".", "..", "../../..", "/", "//", "\\", "a\\..\\..\\b", std::string(1, '\0'),
      std::string("ab\0/../", 7), "\xff\xfe/\x80", std::string(70000, 'a'), "/./.", "x/./../..//./y",
  };
  std::string deep;
  for (int i = 0; i < 3000; i++) deep += "d/";
  paths.push_back(deep);
  std::string dots;
  for (int i = 0; i < 3000; i++) dots += "../";
  paths.push_back(dots);
  size_t n = paths.size();
  for (size_t i = 0; i < n; i++) paths.push_back(P(paths[i]));
  for (const auto& p : paths) {
    (void)fs().Abs(p);
    (void)fs().Stat(p);
    (void)fs().Lstat(p);
    (void)fs().Readlink(p);
    if (auto f = fs().Open(p); f && *f) (void)(*f)->Close();
    if (auto f = fs().OpenIfExists(p); f && *f) (void)(*f)->Close();
    (void)IsDir(fs(), p);
    (void)ReadDir(fs(), p);
  }
  EXPECT_TRUE(Exists(fs(), ut_.dir));
}

}  // namespace
}  // namespace vesk::vfs::conformance

namespace vesk::vfs {
namespace {

using conformance::FSCase;
using conformance::FSUnderTest;
using conformance::TempDir;

// HostFS and VirtualFS themselves.
VOK_INSTANTIATE_FS_CONFORMANCE(
    Base,
    FSCase{"Host",
           [] {
             auto tmp = std::make_shared<TempDir>();
             return FSUnderTest{HostFS(), tmp->Path(), tmp};
           }},
    FSCase{"Virtual", [] { return FSUnderTest{NewVirtualFS(), "/", nullptr}; }},
    FSCase{"VirtualSubdir", [] {
             auto v = NewVirtualFS();
             EXPECT_TRUE(v->MkdirAll("/work/here"));
             return FSUnderTest{v, "/work/here", nullptr};
           }});

}  // namespace
}  // namespace vesk::vfs
