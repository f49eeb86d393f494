#include "vesk/vfs/writeguard.h"

#include <gtest/gtest.h>

#include "vesk/vfs/fs_conformance.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/layer_test_util.h"
#include "vesk/vfs/virtual.h"

namespace vesk::vfs {
namespace {

using testing::RecordingFS;

std::string sentence(const char* path) {
  return std::string("write to \"") + path +
         "\" is not allowed: module source is written through the authoring endpoints, never by module code";
}

struct Fixture {
  VirtualFSPtr mem = NewVirtualFS();
  std::shared_ptr<RecordingFS> rec = std::make_shared<RecordingFS>(mem);
  std::shared_ptr<WriteGuardFS> fs;

  Fixture() {
    EXPECT_TRUE(mem->MkdirAll("/software/app"));
    EXPECT_TRUE(mem->MkdirAll("/data"));
    EXPECT_TRUE(mem->MkdirAll("/softwarex"));
    EXPECT_TRUE(mem->Write("/software/app/main.ts", "src"));
    const std::string dirs[] = {"/software"};
    fs = *NewWriteGuardFS(rec, dirs);
    rec->Clear();
  }
};

TEST(WriteGuardFS, RefusesWritesUnderGuardedDirectories) {
  Fixture f;
  EXPECT_EQ(f.fs->Write("/software/app/main.ts", "x").error().Text(), sentence("/software/app/main.ts"));
  EXPECT_EQ(f.fs->Mkdir("/software").error().Text(), sentence("/software"));
  EXPECT_FALSE(f.fs->WritePrivate("/software/a", "x"));
  EXPECT_FALSE(f.fs->Append("/software/a", "x"));
  EXPECT_FALSE(f.fs->AppendPath("/software/n/a", "x"));
  EXPECT_FALSE(f.fs->MkdirAll("/software/n"));
  EXPECT_FALSE(f.fs->RemoveAll("/software/app"));
  EXPECT_FALSE(f.fs->OpenForWrite("/software/app/main.ts"));
  EXPECT_FALSE(f.fs->OpenForAppend("/software/app/main.ts"));
  EXPECT_EQ(f.rec->Touches(), 0u);
  EXPECT_TRUE(f.fs->Write("/softwarex/a", "1"));
  EXPECT_TRUE(f.fs->Write("/data/a", "1"));
  EXPECT_EQ(f.fs->Stat("/software/app/main.ts")->size, 3);
  EXPECT_EQ(*ReadAll(*f.fs, "/software/app/main.ts"), "src");
}

TEST(WriteGuardFS, RenameIsJudgedOnBothPaths) {
  Fixture f;
  ASSERT_TRUE(f.mem->Write("/data/a", "1"));
  EXPECT_EQ(f.fs->Rename("/data/a", "/software/a").error().Text(), sentence("/software/a"));
  EXPECT_EQ(f.fs->Rename("/software/app/main.ts", "/data/a").error().Text(), sentence("/software/app/main.ts"));
  EXPECT_TRUE(f.fs->Rename("/data/a", "/data/b"));
}

TEST(WriteGuardFS, TreeOperationsMayNotTakeAGuardedDirectoryAlong) {
  Fixture f;
  EXPECT_EQ(f.fs->RemoveAll("/").error().Text(), sentence("/"));
  EXPECT_EQ(f.fs->Rename("/", "/data/x").error().Text(), sentence("/"));
  EXPECT_TRUE(f.mem->Stat("/software/app/main.ts"));
  EXPECT_TRUE(f.fs->RemoveAll("/data"));
}

TEST(WriteGuardFS, RelativePathsAreJudgedByTheirInnerAbsoluteForm) {
  Fixture f;
  ASSERT_TRUE(f.mem->Chdir("/software"));
  EXPECT_EQ(f.fs->Write("a.txt", "x").error().Text(), sentence("a.txt"));
}

TEST(WriteGuardFS, GuardedFilesOpenedForReadingRefuseWrites) {
  Fixture f;
  auto file = *f.fs->Open("/software/app/main.ts");
  IOResult w = file->Write("hack");
  EXPECT_EQ(w.n, 0);
  EXPECT_EQ(w.err.Text(), sentence("/software/app/main.ts"));
  EXPECT_EQ(file->WriteAt("hack", 0).err.Text(), sentence("/software/app/main.ts"));
  auto again = *f.fs->OpenIfExists("/software/app/main.ts");
  EXPECT_FALSE(again->Write("x").err.Text().empty());
  EXPECT_EQ(*ReadAll(*f.mem, "/software/app/main.ts"), "src");
  auto missing = f.fs->OpenIfExists("/software/nope");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, nullptr);
}

TEST(WriteGuardFS, ConstructionReturnsTheInnerAbsFailure) {
  auto rec = std::make_shared<RecordingFS>(NewVirtualFS());
  rec->abs_error = errorx::New("bad abs");
  const std::string dirs[] = {"/x"};
  auto r = NewWriteGuardFS(rec, dirs);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "bad abs");
}

using conformance::FSCase;
using conformance::FSUnderTest;

VOK_INSTANTIATE_FS_CONFORMANCE(
    WriteGuard, FSCase{"WriteGuardOverMemory", [] {
                                                    auto mem = NewVirtualFS();
                                                    EXPECT_TRUE(mem->MkdirAll("/w"));
                                                    const std::string dirs[] = {"/guarded"};
                                                    return FSUnderTest{*NewWriteGuardFS(mem, dirs), "/w", nullptr};
                                                  }});

}  // namespace
}  // namespace vesk::vfs
