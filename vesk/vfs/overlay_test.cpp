#include "vesk/vfs/overlay.h"

#include <gtest/gtest.h>

#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/layer_test_util.h"
#include "vesk/vfs/virtual.h"

namespace vesk::vfs {
namespace {

using errorx::Kind;

std::vector<std::string> names(const std::vector<FileInfo>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.name + (e.is_dir ? "/" : ""));
  return out;
}

struct Fixture {
  VirtualFSPtr lower = NewVirtualFS();
  std::shared_ptr<OverlayFS> fs;

  Fixture() {
    EXPECT_TRUE(lower->MkdirAll("/p"));
    EXPECT_TRUE(lower->Write("/p/b.ts", "lower b"));
    EXPECT_TRUE(lower->Write("/p/c.ts", "lower c"));
    EXPECT_TRUE(lower->MkdirAll("/q/dir"));
    EXPECT_TRUE(lower->Write("/q/dir/l.ts", "l"));
    auto r = NewOverlayFS(lower, {{"/p/a.ts", "1"}, {"/p/c.ts", "over c"}, {"/new/dir/x.ts", "xx"}, {"/q/dir/y.ts", "y"}});
    EXPECT_TRUE(r);
    fs = *r;
  }
};

TEST(OverlayFS, OverlayFilesAnswerAndHideLowerFiles) {
  Fixture f;
  auto st = f.fs->Stat("/p/a.ts");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->size, 1);
  EXPECT_EQ(st->mode, 0444u);
  EXPECT_EQ(st->name, "a.ts");
  EXPECT_EQ(*ReadAll(*f.fs, "/p/c.ts"), "over c");
  EXPECT_EQ(f.fs->Stat("/p/c.ts")->size, 6);
  EXPECT_EQ(*ReadAll(*f.fs, "/p/b.ts"), "lower b");
  EXPECT_EQ(f.fs->Lstat("/p/a.ts")->size, 1);
  auto link = f.fs->Readlink("/p/a.ts");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().Text(), "readlink /p/a.ts: not a symbolic link");
  EXPECT_TRUE(f.fs->Readlink("/new").error().Text().find("not a symbolic link") != std::string::npos);
}

TEST(OverlayFS, DirectoriesLeadingToOverlayFilesExist) {
  Fixture f;
  for (const char* d : {"/", "/p", "/new", "/new/dir"}) {
    auto st = f.fs->Stat(d);
    ASSERT_TRUE(st) << d;
    EXPECT_TRUE(st->is_dir) << d;
  }
  EXPECT_EQ(f.fs->Stat("/new")->mode, kModeDir | 0555);
  EXPECT_EQ(names(*ReadDir(*f.fs, "/p")), (std::vector<std::string>{"a.ts", "b.ts", "c.ts"}));
  EXPECT_EQ(names(*ReadDir(*f.fs, "/new")), (std::vector<std::string>{"dir/"}));
  EXPECT_EQ(names(*ReadDir(*f.fs, "/q/dir")), (std::vector<std::string>{"l.ts", "y.ts"}));
  // The lower entry named like an overlay directory stays as the lower side
  // describes it.
  auto root = *ReadDir(*f.fs, "/");
  EXPECT_EQ(names(root), (std::vector<std::string>{"new/", "p/", "q/"}));
}

TEST(OverlayFS, OpensReadIndependentlyAndListInPages) {
  Fixture f;
  auto a = *f.fs->Open("/new/dir/x.ts");
  auto b = *f.fs->Open("/new/dir/x.ts");
  char buf[1];
  EXPECT_EQ(a->Read(buf).n, 1);
  EXPECT_EQ(b->Read(buf).n, 1);
  EXPECT_EQ(a->Read(buf).n, 1);
  EXPECT_TRUE(errorx::IsKind(a->Read(buf).err, Kind::EndOfFile));
  EXPECT_EQ(*b->Seek(0, 0), 0);
  EXPECT_EQ(b->Readdir(1).error().Text(), "readdir x.ts: not a directory");

  auto dir = *f.fs->Open("/q/dir");
  EXPECT_EQ(dir->Readdir(1)->size(), 1u);
  EXPECT_EQ(dir->Readdir(1)->size(), 1u);
  auto end = dir->Readdir(1);
  ASSERT_FALSE(end);
  EXPECT_TRUE(errorx::IsKind(end.error(), Kind::EndOfFile));
  EXPECT_TRUE(dir->Readdir(0)->empty());
}

TEST(OverlayFS, RefusesEveryWriteAlsoThroughOpenFiles) {
  Fixture f;
  EXPECT_TRUE(f.fs->Write("/p/a.ts", "x").error().SameAs(ErrReadOnly));
  EXPECT_TRUE(f.fs->Write("/p/b.ts", "x").error().SameAs(ErrReadOnly));
  EXPECT_TRUE(f.fs->MkdirAll("/z").error().SameAs(ErrReadOnly));
  EXPECT_TRUE(f.fs->OpenForWrite("/p/b.ts").error().SameAs(ErrReadOnly));
  for (const char* p : {"/p/a.ts", "/p/b.ts"}) {
    auto file = *f.fs->Open(p);
    EXPECT_TRUE(file->Write("x").err.SameAs(ErrReadOnly)) << p;
    EXPECT_TRUE(file->WriteAt("x", 0).err.SameAs(ErrReadOnly)) << p;
  }
  EXPECT_EQ(*ReadAll(*f.lower, "/p/b.ts"), "lower b");
}

TEST(OverlayFS, OtherPathsAreTheLowerFS) {
  Fixture f;
  EXPECT_TRUE(errorx::IsKind(f.fs->Open("/p/missing").error(), Kind::NotExist));
  auto none = f.fs->OpenIfExists("/p/missing");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);
  auto rec = std::make_shared<testing::RecordingFS>(NewVirtualFS());
  rec->abs_error = errorx::New("bad abs");
  EXPECT_EQ(NewOverlayFS(rec, {{"/a", "1"}}).error().Text(), "bad abs");
}

}  // namespace
}  // namespace vesk::vfs
