#include "vesk/vfs/readonly.h"

#include <gtest/gtest.h>

#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/layer_test_util.h"
#include "vesk/vfs/virtual.h"

namespace vesk::vfs {
namespace {

using testing::RecordingFS;

TEST(ReadOnlyFS, RefusesEveryChangeWithoutCallingTheInnerFS) {
  auto mem = NewVirtualFS();
  ASSERT_TRUE(mem->Write("/f", "abc"));
  auto rec = std::make_shared<RecordingFS>(mem);
  auto fs = NewReadOnlyFS(rec);
  std::vector<Result<void>> writes = {fs->Write("/f", "x"),    fs->WritePrivate("/f", "x"), fs->Append("/f", "x"),
                                      fs->AppendPath("/n/f", "x"), fs->Mkdir("/d"),        fs->MkdirAll("/d/e"),
                                      fs->Rename("/f", "/g"),   fs->RemoveAll("/f")};
  for (const auto& r : writes) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().SameAs(ErrReadOnly));
    EXPECT_EQ(r.error().Text(), "this file is readonly");
  }
  EXPECT_TRUE(fs->OpenForWrite("/f").error().SameAs(ErrReadOnly));
  EXPECT_TRUE(fs->OpenForAppend("/f").error().SameAs(ErrReadOnly));
  EXPECT_TRUE(rec->calls.empty());
  EXPECT_EQ(*ReadAll(*mem, "/f"), "abc");
}

TEST(ReadOnlyFS, ReadsGoThroughButOpenFilesRefuseWrites) {
  auto mem = NewVirtualFS();
  ASSERT_TRUE(mem->MkdirAll("/d"));
  ASSERT_TRUE(mem->Write("/d/f", "abc"));
  auto fs = NewReadOnlyFS(mem);
  EXPECT_EQ(fs->Stat("/d/f")->size, 3);
  EXPECT_EQ(*ReadAll(*fs, "/d/f"), "abc");
  EXPECT_EQ(ReadDir(*fs, "/d")->size(), 1u);
  auto missing = fs->OpenIfExists("/nope");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, nullptr);
  for (auto f : {*fs->Open("/d/f"), *fs->OpenIfExists("/d/f")}) {
    IOResult w = f->Write("zz");
    EXPECT_EQ(w.n, 0);
    EXPECT_TRUE(w.err.SameAs(ErrReadOnly));
    EXPECT_TRUE(f->WriteAt("zz", 0).err.SameAs(ErrReadOnly));
    char buf[3];
    EXPECT_EQ(f->Read(buf).n, 3);
    EXPECT_TRUE(f->Close());
  }
  EXPECT_EQ(*ReadAll(*mem, "/d/f"), "abc");
}

TEST(ReadOnlyFS, ForwardsMemoryHolding) {
  auto mem = NewVirtualFS();
  ASSERT_TRUE(mem->Write("/f", "abc"));
  auto fs = NewReadOnlyFS(mem);
  int inner = 0, outer = 0;
  mem->VisitHeld([&](const void*, int64_t) { inner++; });
  fs->VisitHeld([&](const void*, int64_t) { outer++; });
  EXPECT_GT(inner, 0);
  EXPECT_EQ(inner, outer);
}

}  // namespace
}  // namespace vesk::vfs
