#include "vesk/vfs/virtual.h"

#include <gtest/gtest.h>

#include <limits>

#include "vesk/vfs/fsutil.h"

namespace vesk::vfs {
namespace {

using errorx::Kind;
using namespace std::string_view_literals;

bool isKind(const Error& e, Kind k) { return errorx::IsKind(e, k); }

std::string readN(File& f, size_t n) {
  std::string buf(n, '\0');
  IOResult r = f.Read(buf);
  buf.resize(static_cast<size_t>(std::max<int64_t>(r.n, 0)));
  return buf;
}

class VirtualFSTest : public ::testing::Test {
 protected:
  VirtualFSPtr v_ = NewVirtualFS();
  VirtualFS& fs() { return *v_; }
};

TEST_F(VirtualFSTest, FreshTree) {
  EXPECT_EQ(*fs().Getwd(), "/");
  auto st = fs().Stat("/");
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->is_dir);
  EXPECT_EQ(st->name, "/");
  EXPECT_EQ(st->mode, kModeDir);
  EXPECT_TRUE(ReadDir(fs(), "/")->empty());
  EXPECT_EQ(fs().AsHostPather(), nullptr);
  EXPECT_EQ(fs().AsMemoryHolder(), &fs());
}

TEST_F(VirtualFSTest, Abs) {
  EXPECT_EQ(fs().Abs("").error().Text(), "empty path");
  ASSERT_TRUE(fs().MkdirAll("/w"));
  ASSERT_TRUE(fs().Chdir("/w"));
  struct {
    std::string in, want;
  } cases[] = {
      {".", "/w"}, {"a/b", "/w/a/b"}, {"/x/", "/x"}, {"/x/../y", "/x/../y"}, {"a\\b", "/w/a/b"},
      {"../q", "/q"}, {"/", "/"}, {"//", "/"}, {"a/", "/w/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(*fs().Abs(c.in), c.want) << c.in;
  EXPECT_TRUE(isKind(fs().Stat("/x/../y").error(), Kind::NotExist));
}

TEST_F(VirtualFSTest, WriteNeedsParentAndReportsMode) {
  EXPECT_TRUE(isKind(fs().Write("/a/b.txt", "xyz").error(), Kind::NotExist));
  ASSERT_TRUE(fs().MkdirAll("/a"));
  ASSERT_TRUE(fs().Write("/a/b.txt", "xyz"));
  auto st = fs().Stat("/a/b.txt");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->size, 3);
  EXPECT_EQ(st->mode, 0777u);
  EXPECT_EQ(st->name, "b.txt");
  // A file as parent is an invalid argument, not a missing one.
  EXPECT_TRUE(isKind(fs().Write("/a/b.txt/c", "x").error(), Kind::Invalid));
  EXPECT_TRUE(isKind(fs().Mkdir("/a/b.txt/c").error(), Kind::Invalid));
  EXPECT_TRUE(isKind(fs().OpenForWrite("/a/b.txt/c").error(), Kind::Invalid));
  EXPECT_TRUE(isKind(fs().Write("/", "x").error(), Kind::Invalid));
}

TEST_F(VirtualFSTest, WriteOverDirectoryReplacesIt) {
  ASSERT_TRUE(fs().MkdirAll("/d/sub"));
  ASSERT_TRUE(fs().Write("/d/sub/f", "x"));
  ASSERT_TRUE(fs().Write("/d", "now a file"));
  EXPECT_FALSE(IsDir(fs(), "/d"));
  EXPECT_EQ(*ReadAll(fs(), "/d"), "now a file");
  EXPECT_FALSE(Exists(fs(), "/d/sub/f"));
}

TEST_F(VirtualFSTest, AppendKeepsContentOfReplacedNode) {
  ASSERT_TRUE(fs().Write("/f", "ab"));
  auto old = fs().Open("/f");
  ASSERT_TRUE(old);
  ASSERT_TRUE(fs().Append("/f", "cd"));
  EXPECT_EQ(*ReadAll(fs(), "/f"), "abcd");
  // The file opened before still reads the node it opened.
  EXPECT_EQ(readN(**old, 10), "ab");
}

TEST_F(VirtualFSTest, OpenFilesShareOnePosition) {
  ASSERT_TRUE(fs().Write("/f", "0123456789"));
  auto a = fs().Open("/f");
  auto b = fs().Open("/f");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(readN(**a, 3), "012");
  EXPECT_EQ(readN(**b, 3), "345");
  ASSERT_TRUE((*b)->Close());
  EXPECT_EQ(readN(**a, 3), "012");
}

TEST_F(VirtualFSTest, WritesThroughFilesAppendAndReadersSeeTheirMoment) {
  auto w = fs().OpenForWrite("/f");
  ASSERT_TRUE(w);
  EXPECT_EQ((*w)->Write("ab"sv).n, 2);
  EXPECT_EQ((*w)->Write("cd"sv).n, 2);
  ASSERT_TRUE((*w)->Close());
  EXPECT_EQ(*ReadAll(fs(), "/f"), "abcd");
  EXPECT_EQ(fs().Stat("/f")->size, 4);

  auto r = fs().Open("/f");
  ASSERT_TRUE(r);
  EXPECT_EQ(readN(**r, 2), "ab");
  // Writes go to the end whatever the read position; the reader keeps the
  // content of its first read until Close.
  EXPECT_EQ((*r)->Write("ef"sv).n, 2);
  EXPECT_EQ(readN(**r, 10), "cd");
  EXPECT_TRUE(isKind((*r)->Read(std::span<char>()).err, Kind::EndOfFile));
  ASSERT_TRUE((*r)->Close());
  EXPECT_EQ(readN(**r, 10), "abcdef");

  auto again = fs().OpenForWrite("/f");
  ASSERT_TRUE(again);
  EXPECT_EQ(fs().Stat("/f")->size, 0);
  EXPECT_EQ((*again)->WriteAt("x"sv, 0).err.Text(), "not implemented");
}

TEST_F(VirtualFSTest, SeekAndReadAtBounds) {
  ASSERT_TRUE(fs().Write("/f", "abc"));
  auto f = *fs().Open("/f");
  EXPECT_EQ(*f->Seek(10, 0), 10);  // beyond the end is allowed
  EXPECT_TRUE(isKind(f->Read(std::span<char>()).err, Kind::EndOfFile));
  EXPECT_FALSE(f->Seek(-11, 1));
  EXPECT_FALSE(f->Seek(std::numeric_limits<int64_t>::max(), 1));  // overflow, not UB
  EXPECT_FALSE(f->Seek(0, 3));
  std::string buf(2, '\0');
  EXPECT_TRUE(isKind(f->ReadAt(buf, 3).err, Kind::EndOfFile));
  EXPECT_TRUE(isKind(f->ReadAt(buf, std::numeric_limits<int64_t>::max()).err, Kind::EndOfFile));
  EXPECT_TRUE(f->ReadAt(buf, -1).err);
}

TEST_F(VirtualFSTest, ReaddirPages) {
  ASSERT_TRUE(fs().Mkdir("/d"));
  ASSERT_TRUE(fs().Write("/d/b", ""));
  ASSERT_TRUE(fs().Write("/d/a", ""));
  auto d = *fs().Open("/d");
  auto p1 = d->Readdir(1);
  auto p2 = d->Readdir(1);
  ASSERT_TRUE(p1 && p2);
  EXPECT_EQ((*p1)[0].name, "a");
  EXPECT_EQ((*p2)[0].name, "b");
  EXPECT_TRUE(isKind(d->Readdir(1).error(), Kind::EndOfFile));
  auto all = d->Readdir(-1);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].name, "a");
  ASSERT_TRUE(d->Close());
  EXPECT_EQ((*d->Readdir(5)).size(), 2u);
}

TEST_F(VirtualFSTest, MkdirAndMkdirAllOverFiles) {
  EXPECT_TRUE(isKind(fs().Mkdir("/").error(), Kind::Exist));
  ASSERT_TRUE(fs().Write("/f", "x"));
  EXPECT_TRUE(isKind(fs().Mkdir("/f").error(), Kind::Exist));
  EXPECT_TRUE(fs().MkdirAll("/f"));
  EXPECT_FALSE(IsDir(fs(), "/f"));
  EXPECT_TRUE(isKind(fs().MkdirAll("/f/g").error(), Kind::Invalid));
}

TEST_F(VirtualFSTest, RemoveAll) {
  EXPECT_TRUE(fs().RemoveAll("/missing"));
  EXPECT_TRUE(isKind(fs().RemoveAll("/missing/x").error(), Kind::NotExist));
  ASSERT_TRUE(fs().Write("/keep", "k"));
  EXPECT_TRUE(fs().RemoveAll("/"));
  EXPECT_TRUE(Exists(fs(), "/keep"));
}

TEST_F(VirtualFSTest, Rename) {
  ASSERT_TRUE(fs().MkdirAll("/a/b"));
  ASSERT_TRUE(fs().Write("/a/b/f", "1"));
  ASSERT_TRUE(fs().Rename("/a", "/c"));
  EXPECT_EQ(*ReadAll(fs(), "/c/b/f"), "1");
  EXPECT_FALSE(Exists(fs(), "/a"));

  EXPECT_TRUE(isKind(fs().Rename("/c/b/f", "/nope/f").error(), Kind::NotExist));
  EXPECT_TRUE(Exists(fs(), "/c/b/f"));

  // Onto itself or into its own subtree: refused, nothing lost.
  EXPECT_TRUE(isKind(fs().Rename("/c", "/c").error(), Kind::Invalid));
  EXPECT_TRUE(isKind(fs().Rename("/c", "/c/b/inner").error(), Kind::Invalid));
  EXPECT_TRUE(isKind(fs().Rename("/", "/x").error(), Kind::Invalid));
  EXPECT_TRUE(isKind(fs().CopyAt("/c/b/copy", "/c", fs()).error(), Kind::Invalid));
  EXPECT_EQ(*ReadAll(fs(), "/c/b/f"), "1");

  // A destination directory receives the entries beside its own.
  ASSERT_TRUE(fs().MkdirAll("/dst"));
  ASSERT_TRUE(fs().Write("/dst/own", "o"));
  ASSERT_TRUE(fs().Rename("/c", "/dst"));
  EXPECT_TRUE(Exists(fs(), "/dst/own"));
  EXPECT_TRUE(Exists(fs(), "/dst/b/f"));

  // A directory onto a file is refused and both stay.
  ASSERT_TRUE(fs().MkdirAll("/emptydir"));
  ASSERT_TRUE(fs().Write("/plain", "p"));
  EXPECT_TRUE(isKind(fs().Rename("/emptydir", "/plain").error(), Kind::Exist));
  EXPECT_TRUE(IsDir(fs(), "/emptydir"));
  EXPECT_EQ(*ReadAll(fs(), "/plain"), "p");
}

TEST_F(VirtualFSTest, ChdirAndGetwd) {
  ASSERT_TRUE(fs().MkdirAll("/w/sub"));
  ASSERT_TRUE(fs().Write("/file", "x"));
  ASSERT_TRUE(fs().Chdir("/w"));
  EXPECT_TRUE(isKind(fs().Chdir("/file").error(), Kind::Invalid));
  EXPECT_EQ(*fs().Getwd(), "/w");
  ASSERT_TRUE(fs().Chdir("sub"));
  ASSERT_TRUE(fs().Write("rel", "r"));
  EXPECT_EQ(*ReadAll(fs(), "/w/sub/rel"), "r");
  ASSERT_TRUE(fs().RemoveAll("/w"));
  EXPECT_TRUE(isKind(fs().Getwd().error(), Kind::NotExist));
}

TEST_F(VirtualFSTest, ReadlinkAndSetHome) {
  ASSERT_TRUE(fs().Write("/f", ""));
  EXPECT_EQ(fs().Readlink("/f").error().Text(), "readlink /f: not a symbolic link");
  EXPECT_TRUE(isKind(fs().Readlink("/g").error(), Kind::NotExist));
  EXPECT_EQ(fs().SetHome("/").error().Text(), "not implemented");
}

TEST_F(VirtualFSTest, OpenIfExists) {
  auto none = fs().OpenIfExists("/nope");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);
  EXPECT_TRUE(isKind(fs().OpenIfExists("").error(), Kind::None));
}

// Deep trees come from scripts: destruction, walks and copies must not
// recurse on the native stack.
TEST_F(VirtualFSTest, DeepTreesAreWalkedWithoutRecursion) {
  constexpr int kDepth = 100000;
  std::string path;
  {
    auto deep = NewVirtualFS();
    std::string p;
    p.reserve(kDepth * 2);
    for (int i = 0; i < kDepth; i++) p += "/d";
    ASSERT_TRUE(deep->MkdirAll(p));
    int64_t nodes = 0;
    deep->VisitHeld([&](const void*, int64_t) { nodes++; });
    EXPECT_EQ(nodes, kDepth + 1);
    std::FILE* null = std::fopen("/dev/null", "w");
    ASSERT_NE(null, nullptr);
    deep->PrintPaths(null);
    std::fclose(null);
    // A copy this deep stops with an error instead of going on.
    EXPECT_TRUE(isKind(fs().CopyAt("/copy", "/", *deep).error(), Kind::Invalid));
    auto held = deep->Open(p.substr(0, 20));  // an open node keeps its subtree
    ASSERT_TRUE(held);
    ASSERT_TRUE(deep->RemoveAll("/d"));
  }  // the rest goes here, with the last holder
  SUCCEED();
}

TEST_F(VirtualFSTest, OpenFileKeepsRemovedSubtree) {
  ASSERT_TRUE(fs().MkdirAll("/a/b"));
  ASSERT_TRUE(fs().Write("/a/b/f", "x"));
  auto dir = fs().Open("/a");
  ASSERT_TRUE(dir);
  ASSERT_TRUE(fs().RemoveAll("/a"));
  auto list = (*dir)->Readdir(-1);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].name, "b");
}

TEST_F(VirtualFSTest, VisitHeldReportsCapacity) {
  ASSERT_TRUE(fs().Mkdir("/d"));
  ASSERT_TRUE(fs().Write("/d/f", std::string(1000, 'x')));
  std::vector<int64_t> sizes;
  fs().VisitHeld([&](const void* obj, int64_t n) {
    EXPECT_NE(obj, nullptr);
    sizes.push_back(n);
  });
  ASSERT_EQ(sizes.size(), 3u);  // root, d, f: node before children
  EXPECT_EQ(sizes[0], 0);
  EXPECT_GE(sizes[2], 1000);
  int64_t via = 0;
  visitHeld(fs(), [&](const void*, int64_t n) { via += n; });
  EXPECT_GE(via, 1000);
}

TEST_F(VirtualFSTest, PrintPathsIndentsByLevel) {
  ASSERT_TRUE(fs().MkdirAll("/a/b"));
  ASSERT_TRUE(fs().Write("/c", ""));
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  ASSERT_NE(out, nullptr);
  fs().PrintPaths(out);
  std::fclose(out);
  EXPECT_EQ(std::string(buf, len), " a\n  b\n c\n");
  std::free(buf);
}

TEST_F(VirtualFSTest, CopyAtFromAnotherFS) {
  auto src = NewVirtualFS();
  ASSERT_TRUE(src->MkdirAll("/s/t"));
  ASSERT_TRUE(src->Write("/s/t/f", "F"));
  ASSERT_TRUE(src->Write("/s/g", "G"));
  ASSERT_TRUE(fs().CopyAt("/dst", "/s", *src));
  EXPECT_EQ(*ReadAll(fs(), "/dst/t/f"), "F");
  EXPECT_EQ(*ReadAll(fs(), "/dst/g"), "G");
  EXPECT_TRUE(isKind(fs().CopyAt("/x", "/missing", *src).error(), Kind::NotExist));
}

}  // namespace
}  // namespace vesk::vfs
