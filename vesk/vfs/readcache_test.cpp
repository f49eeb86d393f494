#include "vesk/vfs/readcache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "vesk/vfs/fs_conformance.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/host.h"
#include "vesk/vfs/virtual.h"

namespace vesk::vfs {
namespace {

using errorx::Kind;
using namespace std::string_view_literals;

// Listings made through open files: whole entries, or names alone.
struct listingCounts {
  int entries = 0;
  int names = 0;
};

// Forwards to an open file, counting its listings; offers names alone only
// when told to and the inner file can.
class countingFile final : public ForwardingFile, public NameLister {
 public:
  countingFile(FilePtr f, listingCounts& n, bool names) : ForwardingFile(std::move(f)), n_(n), names_(names) {}
  Result<std::vector<FileInfo>> Readdir(int count) override {
    n_.entries++;
    return f_->Readdir(count);
  }
  NameLister* AsNameLister() override { return names_ && f_->AsNameLister() ? this : nullptr; }
  Result<std::vector<std::string>> Readdirnames(int count) override {
    n_.names++;
    return f_->AsNameLister()->Readdirnames(count);
  }

 private:
  listingCounts& n_;
  bool names_;
};

// Forwards to an inner FS, counting the calls that reach it ("Stat /r/a"),
// and can fail Stat of chosen paths or run a hook inside Stat. With counts
// set, opened files count their listings.
class probeFS final : public FS {
 public:
  explicit probeFS(FSPtr inner) : fs_(std::move(inner)) {}

  std::shared_ptr<listingCounts> counts;
  bool offerNames = true;

  std::vector<std::string> calls;
  std::map<std::string, Error> statFaults;
  std::function<void(std::string_view)> onStat;

  size_t Count(std::string_view call) const { return std::count(calls.begin(), calls.end(), call); }
  size_t CountPrefix(std::string_view prefix) const {
    size_t n = 0;
    for (const auto& c : calls) n += c.starts_with(prefix) ? 1 : 0;
    return n;
  }

  Result<std::string> Abs(std::string_view p) override { return fs_->Abs(p); }
  Result<void> Append(std::string_view p, std::string_view d) override { return fs_->Append(p, d); }
  Result<void> AppendPath(std::string_view p, std::string_view d) override { return fs_->AppendPath(p, d); }
  Result<void> Chdir(std::string_view p) override { return fs_->Chdir(p); }
  Result<std::string> Getwd() override { return fs_->Getwd(); }
  Result<FileInfo> Lstat(std::string_view p) override { return note("Lstat", p), fs_->Lstat(p); }
  Result<void> Mkdir(std::string_view p) override { return fs_->Mkdir(p); }
  Result<void> MkdirAll(std::string_view p) override { return fs_->MkdirAll(p); }
  Result<FilePtr> Open(std::string_view p) override {
    note("Open", p);
    auto f = fs_->Open(p);
    if (!f || !counts) return f;
    return FilePtr(std::make_shared<countingFile>(*f, *counts, offerNames));
  }
  Result<FilePtr> OpenForAppend(std::string_view p) override { return fs_->OpenForAppend(p); }
  Result<FilePtr> OpenForWrite(std::string_view p) override { return fs_->OpenForWrite(p); }
  Result<FilePtr> OpenIfExists(std::string_view p) override { return note("OpenIfExists", p), fs_->OpenIfExists(p); }
  Result<std::string> Readlink(std::string_view p) override { return fs_->Readlink(p); }
  Result<void> RemoveAll(std::string_view p) override { return fs_->RemoveAll(p); }
  Result<void> Rename(std::string_view a, std::string_view b) override { return fs_->Rename(a, b); }
  Result<void> SetHome(std::string_view p) override { return fs_->SetHome(p); }
  Result<FileInfo> Stat(std::string_view p) override {
    note("Stat", p);
    if (onStat) onStat(p);
    if (auto it = statFaults.find(std::string(p)); it != statFaults.end()) return std::unexpected(it->second);
    return fs_->Stat(p);
  }
  Result<void> Write(std::string_view p, std::string_view d) override { return fs_->Write(p, d); }
  Result<void> WritePrivate(std::string_view p, std::string_view d) override { return fs_->WritePrivate(p, d); }

 private:
  void note(const char* op, std::string_view p) { calls.push_back(std::string(op) + " " + std::string(p)); }
  FSPtr fs_;
};

std::string contentOf(FS& fs, std::string_view path) {
  auto r = ReadAll(fs, path);
  return r ? *r : "<" + r.error().Text() + ">";
}

// A memory tree /r with a few files, a probe on it and a cache over that.
class ReadCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mem_->MkdirAll("/r/a/sub"));
    ASSERT_TRUE(mem_->MkdirAll("/out"));
    for (const char* p : {"/r/a/b.txt", "/r/a/c.txt", "/r/a/sub/d.txt", "/out/o.txt"}) {
      ASSERT_TRUE(mem_->Write(p, std::string("content of ") + p));
    }
  }
  ReadCacheFSPtr cache(std::vector<std::string> roots, ReadCacheLimits limits = {}) {
    auto c = NewReadCacheFS(probe_, limits);
    EXPECT_TRUE(c->AddRoots(roots));
    return c;
  }

  VirtualFSPtr mem_ = NewVirtualFS();
  std::shared_ptr<probeFS> probe_ = std::make_shared<probeFS>(mem_);
};

TEST_F(ReadCacheTest, RepeatedReadsUnderARootReachTheInnerFSOnce) {
  auto c = cache({"/r"});
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(c->Stat("/r/a/b.txt"));
    ASSERT_TRUE(c->Lstat("/r/a/b.txt"));
    EXPECT_EQ(contentOf(*c, "/r/a/b.txt"), "content of /r/a/b.txt");
    auto list = ReadDir(*c, "/r/a");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 3u);
  }
  EXPECT_EQ(probe_->Count("Stat /r/a/b.txt"), 1u);
  EXPECT_EQ(probe_->Count("Lstat /r/a/b.txt"), 1u);
  EXPECT_EQ(probe_->Count("Open /r/a/b.txt"), 1u);
  EXPECT_EQ(probe_->Count("Stat /r/a"), 1u);
  // /r/a is listed once for its names and once for its entries.
  EXPECT_EQ(probe_->Count("Open /r/a"), 2u);

  // Outside every root, and relative paths, pass straight through.
  ASSERT_TRUE(mem_->Chdir("/r/a"));
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(c->Stat("/out/o.txt"));
    ASSERT_TRUE(c->Stat("b.txt"));
  }
  EXPECT_EQ(probe_->Count("Stat /out/o.txt"), 2u);
  EXPECT_EQ(probe_->Count("Stat b.txt"), 2u);
}

// A directory's name set comes from a names-only listing when its open file
// offers one, else from the full listing.
TEST_F(ReadCacheTest, NameSetsComeFromNamesOnlyListingsWhenOffered) {
  for (bool offer : {true, false}) {
    probe_->counts = std::make_shared<listingCounts>();
    probe_->offerNames = offer;
    auto c = cache({"/r"});
    ASSERT_TRUE(c->Stat("/r/a/b.txt"));
    for (const char* p : {"/r/a/missing.ts", "/r/a/missing.d.ts"}) {
      auto st = c->Stat(p);
      ASSERT_FALSE(st) << p;
      EXPECT_TRUE(errorx::IsKind(st.error(), Kind::NotExist)) << p;
    }
    EXPECT_EQ(probe_->Count("Stat /r/a/missing.ts"), 0u);
    // /r and /r/a, each listed once.
    EXPECT_EQ(probe_->counts->names, offer ? 2 : 0) << offer;
    EXPECT_EQ(probe_->counts->entries, offer ? 0 : 2) << offer;
    probe_->calls.clear();
  }
}

// The probing pattern of module resolution: once a directory's information
// and names are known, missing paths below it cost no inner call.
TEST_F(ReadCacheTest, ProbeOfMissingPathUnderCachedDirectoryMakesNoInnerCall) {
  auto c = cache({"/r"});
  ASSERT_TRUE(c->Stat("/r/a/b.txt"));
  probe_->calls.clear();
  for (const char* p : {"/r/a/b.ts", "/r/a/b.d.ts", "/r/a/index.ts", "/r/a/nope/deeper/x.ts", "/r/a/c.txt/x"}) {
    auto st = c->Stat(p);
    ASSERT_FALSE(st) << p;
    if (std::string_view(p) != "/r/a/c.txt/x") {
      EXPECT_TRUE(errorx::IsKind(st.error(), Kind::NotExist)) << p;
      EXPECT_EQ(st.error().Text(), std::string("stat ") + p + ": file does not exist");
    }
  }
  // Only the file that is not a directory needed its own look.
  EXPECT_EQ(probe_->calls, (std::vector<std::string>{"Stat /r/a/c.txt", "Stat /r/a/c.txt/x"}));
  auto f = c->OpenIfExists("/r/a/b.ts");
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, nullptr);
}

TEST_F(ReadCacheTest, SpellingsOfOnePathShareOneEntry) {
  auto c = cache({"/r/"});
  for (const char* p : {"/r/a/b.txt", "/r/a//b.txt", "/r/a/./b.txt", "/r/sub/../a/b.txt", "\\r\\a\\b.txt"}) {
    ASSERT_TRUE(c->Stat(p)) << p;
    EXPECT_EQ(contentOf(*c, p), "content of /r/a/b.txt") << p;
  }
  EXPECT_EQ(probe_->Count("Stat /r/a/b.txt"), 1u);
  EXPECT_EQ(probe_->Count("Open /r/a/b.txt"), 1u);

  // The inner FS is asked for the clean path; names that only look odd stay.
  ASSERT_TRUE(mem_->Write("/r/a/.h", "1"));
  ASSERT_TRUE(mem_->Write("/r/a/..x", "2"));
  c->Forget("/r/a");
  struct Case {
    std::string given, asked;
  } cases[] = {
      {"/r/a/sub/..", "Stat /r/a"},
      {"/r/a/.h", "Stat /r/a/.h"},
      {"/r/a/..x", "Stat /r/a/..x"},
      {"/r/a/b.txt/", "Stat /r/a/b.txt"},
      {"/r//a/c.txt/.", "Stat /r/a/c.txt"},
  };
  for (const auto& tc : cases) {
    probe_->calls.clear();
    ASSERT_TRUE(c->Stat(tc.given)) << tc.given;
    ASSERT_TRUE(c->Stat(tc.given)) << tc.given;
    EXPECT_EQ(probe_->Count(tc.asked), 1u) << tc.given;
  }

  // Forgetting another spelling drops the same entry.
  ASSERT_TRUE(mem_->Write("/r/a/b.txt", "new"));
  c->Forget("/r/a/./b.txt");
  EXPECT_EQ(contentOf(*c, "/r/a//b.txt"), "new");
}

// What each write through the layer drops, and what it keeps.
TEST_F(ReadCacheTest, WritesDropWhatTheyCouldHaveChanged) {
  struct Case {
    std::string name;
    std::function<void(FS&)> write;
    bool keepsSibling;  // /r/a/c.txt's content
  } cases[] = {
      {"Write", [](FS& fs) { EXPECT_TRUE(fs.Write("/r/a/b.txt", "new")); }, true},
      {"WritePrivate", [](FS& fs) { EXPECT_TRUE(fs.WritePrivate("/r/a/b.txt", "new")); }, true},
      {"Append", [](FS& fs) { EXPECT_TRUE(fs.Append("/r/a/b.txt", "+")); }, true},
      {"RemoveAll", [](FS& fs) { EXPECT_TRUE(fs.RemoveAll("/r/a/b.txt")); }, true},
      {"Mkdir", [](FS& fs) { EXPECT_TRUE(fs.Mkdir("/r/a/newdir")); }, true},
      {"Rename", [](FS& fs) { EXPECT_TRUE(fs.Rename("/r/a/b.txt", "/r/a/moved.txt")); }, true},
      {"OpenForWrite",
       [](FS& fs) {
         auto f = fs.OpenForWrite("/r/a/b.txt");
         ASSERT_TRUE(f);
         EXPECT_EQ((*f)->Write("new"sv).n, 3);
         EXPECT_TRUE((*f)->Close());
       },
       true},
      {"OpenForAppend",
       [](FS& fs) {
         auto f = fs.OpenForAppend("/r/a/b.txt");
         ASSERT_TRUE(f);
         EXPECT_EQ((*f)->Write("+"sv).n, 1);
         EXPECT_TRUE((*f)->Close());
       },
       true},
      {"AppendPath", [](FS& fs) { EXPECT_TRUE(fs.AppendPath("/r/a/b.txt", "+")); }, false},
      {"MkdirAll", [](FS& fs) { EXPECT_TRUE(fs.MkdirAll("/r/a/x/y")); }, false},
      {"Forget", [](FS& fs) { static_cast<ReadCacheFS&>(fs).Forget("/r/a/b.txt"); }, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    mem_ = NewVirtualFS();
    probe_ = std::make_shared<probeFS>(mem_);
    SetUp();
    auto c = cache({"/r"});
    EXPECT_EQ(contentOf(*c, "/r/a/b.txt"), "content of /r/a/b.txt");
    EXPECT_EQ(contentOf(*c, "/r/a/c.txt"), "content of /r/a/c.txt");
    ASSERT_TRUE(ReadDir(*c, "/r/a"));
    probe_->calls.clear();

    tc.write(*c);
    auto got = ReadAll(*c, "/r/a/b.txt");
    auto want = ReadAll(*mem_, "/r/a/b.txt");
    ASSERT_EQ(got.has_value(), want.has_value());
    if (got) {
      EXPECT_EQ(*got, *want);
    } else {
      EXPECT_TRUE(errorx::IsKind(got.error(), Kind::NotExist));
    }
    auto list = ReadDir(*c, "/r/a");
    auto wantList = ReadDir(*mem_, "/r/a");
    ASSERT_TRUE(list && wantList);
    EXPECT_EQ(list->size(), wantList->size());
    EXPECT_EQ(probe_->Count("Stat /r/a"), 1u);  // the parent's information went too
    EXPECT_EQ(contentOf(*c, "/r/a/c.txt"), "content of /r/a/c.txt");
    EXPECT_EQ(probe_->Count("Open /r/a/c.txt"), tc.keepsSibling ? 0u : 1u);
  }
}

TEST_F(ReadCacheTest, ChangesBehindTheLayerNeedForget) {
  auto c = cache({"/r"});
  auto st = c->Stat("/r/a/new.txt");
  ASSERT_FALSE(st);
  ASSERT_TRUE(mem_->Write("/r/a/new.txt", "x"));
  EXPECT_FALSE(c->Stat("/r/a/new.txt"));  // still known missing
  c->Forget("/r/a");                       // a directory above it
  EXPECT_TRUE(c->Stat("/r/a/new.txt"));

  // Through the layer, a new file shows at once.
  ASSERT_FALSE(c->Stat("/r/a/other.txt"));
  ASSERT_TRUE(c->Write("/r/a/other.txt", "y"));
  EXPECT_TRUE(c->Stat("/r/a/other.txt"));

  // A relative path never invalidates anything, even one naming a file under a root.
  ASSERT_TRUE(mem_->Chdir("/r/a"));
  EXPECT_EQ(contentOf(*c, "/r/a/c.txt"), "content of /r/a/c.txt");
  ASSERT_TRUE(c->Write("c.txt", "changed"));
  EXPECT_EQ(contentOf(*c, "/r/a/c.txt"), "content of /r/a/c.txt");
  c->Forget("/r/a/c.txt");
  EXPECT_EQ(contentOf(*c, "/r/a/c.txt"), "changed");
}

TEST_F(ReadCacheTest, RootsAreAbsoluteCleanAndOrdered) {
  auto c = NewReadCacheFS(probe_);
  std::vector<std::string> roots = {"/r/a", "rel", "/out"};
  auto r = c->AddRoots(roots);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "read cache: root \"rel\" is not absolute");
  // /r/a stays, /out was never added.
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(c->Stat("/r/a/b.txt"));
    ASSERT_TRUE(c->Stat("/out/o.txt"));
  }
  EXPECT_EQ(probe_->Count("Stat /r/a/b.txt"), 1u);
  EXPECT_EQ(probe_->Count("Stat /out/o.txt"), 2u);

  // /r/a/ and /r/a//. are the same root; removing it by any spelling drops it.
  std::vector<std::string> again = {"/r/a/", "/r/a//."};
  ASSERT_TRUE(c->AddRoots(again));
  c->RemoveRoot("/r/a/");
  probe_->calls.clear();
  ASSERT_TRUE(c->Stat("/r/a/b.txt"));
  ASSERT_TRUE(c->Stat("/r/a/b.txt"));
  EXPECT_EQ(probe_->Count("Stat /r/a/b.txt"), 2u);
  EXPECT_EQ(c->heldEntries(), 0u);
  c->RemoveRoot("/not/a/root");
}

TEST_F(ReadCacheTest, OverlappingRootsReadFromTheFirstAndBothAreInvalidated) {
  auto c = cache({"/r", "/r/a"});
  EXPECT_EQ(contentOf(*c, "/r/a/b.txt"), "content of /r/a/b.txt");
  size_t held = c->heldEntries();
  EXPECT_GT(held, 0u);
  // /r/a is the second root: nothing of the above went into it, so dropping it changes nothing.
  c->RemoveRoot("/r/a");
  EXPECT_EQ(c->heldEntries(), held);

  auto d = cache({"/r/a", "/r"});
  EXPECT_EQ(contentOf(*d, "/r/a/b.txt"), "content of /r/a/b.txt");  // into /r/a
  ASSERT_TRUE(d->Stat("/r/a"));                                       // into /r/a, its own dir
  ASSERT_FALSE(d->Stat("/r/x"));                                      // into /r
  ASSERT_TRUE(mem_->Write("/r/a/b.txt", "behind"));
  ASSERT_TRUE(d->Write("/r/a/b.txt", "through"));
  EXPECT_EQ(contentOf(*d, "/r/a/b.txt"), "through");

  // RemoveAll of /r covers the whole root /r/a.
  EXPECT_EQ(contentOf(*d, "/r/a/c.txt"), "content of /r/a/c.txt");
  ASSERT_TRUE(d->RemoveAll("/r"));
  EXPECT_EQ(d->heldEntries(), 0u);
  EXPECT_FALSE(d->Stat("/r/a/c.txt"));
}

TEST_F(ReadCacheTest, OnlySuccessAndNotExistAreStored) {
  auto c = cache({"/r"});
  probe_->statFaults["/r/a/b.txt"] = errorx::Errno(EACCES);
  for (int i = 0; i < 2; i++) {
    auto st = c->Stat("/r/a/b.txt");
    ASSERT_FALSE(st);
    EXPECT_TRUE(errorx::IsKind(st.error(), Kind::Permission));
    auto f = c->OpenIfExists("/r/a/b.txt");
    ASSERT_FALSE(f);
    EXPECT_TRUE(errorx::IsKind(f.error(), Kind::Permission));
  }
  EXPECT_EQ(probe_->Count("Stat /r/a/b.txt"), 4u);
}

// A fill that raced with an invalidation is returned but not kept.
TEST_F(ReadCacheTest, FillRacingAnInvalidationIsNotStored) {
  auto c = cache({"/r"});
  ASSERT_TRUE(c->Stat("/r/a"));
  bool once = true;
  probe_->onStat = [&](std::string_view p) {
    if (p == "/r/a/b.txt" && once) {
      once = false;
      ASSERT_TRUE(c->Write("/r/a/b.txt", "newer"));
    }
  };
  auto st = c->Stat("/r/a/b.txt");
  ASSERT_TRUE(st);
  auto again = c->Stat("/r/a/b.txt");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size, 5);
  EXPECT_EQ(probe_->Count("Stat /r/a/b.txt"), 2u);
}

// The inner FS calling back into the cache while a root is in use: the root
// is replaced under the outer call, which must neither crash nor store into
// the removed root.
TEST_F(ReadCacheTest, RootReplacedDuringAnInnerCall) {
  auto c = cache({"/r"});
  ASSERT_TRUE(c->Stat("/r/a"));
  bool once = true;
  probe_->onStat = [&](std::string_view p) {
    if (p != "/r/a/b.txt" || !once) return;
    once = false;
    c->RemoveRoot("/r");
    std::vector<std::string> roots = {"/r"};
    ASSERT_TRUE(c->AddRoots(roots));
    EXPECT_TRUE(c->Stat("/r/a/c.txt"));
  };
  ASSERT_TRUE(c->Stat("/r/a/b.txt"));
  probe_->calls.clear();
  ASSERT_TRUE(c->Stat("/r/a/b.txt"));
  ASSERT_TRUE(c->Stat("/r/a/c.txt"));
  EXPECT_EQ(probe_->calls, (std::vector<std::string>{"Stat /r/a/b.txt"}));
}

TEST_F(ReadCacheTest, CachedFilesReadLikeByteReaders) {
  auto c = cache({"/r"});
  auto fr = c->Open("/r/a/b.txt");
  ASSERT_TRUE(fr);
  File& f = **fr;
  ASSERT_TRUE(f.Stat());
  EXPECT_EQ(f.Stat()->name, "b.txt");
  std::string buf(7, '\0');
  EXPECT_EQ(f.Read(buf).n, 7);
  EXPECT_EQ(buf, "content");
  EXPECT_EQ(*f.Seek(3, 1), 10);
  EXPECT_EQ(*f.Seek(-3, 2), 18);
  EXPECT_EQ(f.Read(buf).n, 3);
  EXPECT_TRUE(errorx::IsKind(f.Read(buf).err, Kind::EndOfFile));
  EXPECT_EQ(f.Seek(-1, 0).error().Text(), "bytes.Reader.Seek: negative position");
  EXPECT_EQ(f.Seek(0, 3).error().Text(), "bytes.Reader.Seek: invalid whence");
  EXPECT_EQ(f.ReadAt(buf, -1).err.Text(), "bytes.Reader.ReadAt: negative offset");
  EXPECT_EQ(f.Write("x"sv).err.Text(), "read cache: file opened for reading");
  EXPECT_EQ(f.WriteAt("x"sv, 0).err.Text(), "read cache: file opened for reading");
  EXPECT_EQ(f.Readdir(-1).error().Text(), "read cache: b.txt is not a directory");
  EXPECT_TRUE(f.Sync());

  // Dropping the entry leaves an open reader alone.
  ASSERT_TRUE(c->Write("/r/a/b.txt", "replaced"));
  EXPECT_EQ(f.ReadAt(buf, 0).n, 7);
  EXPECT_EQ(buf, "content");
  EXPECT_TRUE(f.Close());
}

TEST_F(ReadCacheTest, CachedDirectoriesPageTheirListing) {
  auto c = cache({"/r"});
  auto dr = c->Open("/r/a");
  ASSERT_TRUE(dr);
  File& d = **dr;
  std::vector<std::string> names;
  for (int i = 0; i < 2; i++) {
    auto page = d.Readdir(2);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), i == 0 ? 2u : 1u);
    for (const auto& e : *page) names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "c.txt", "sub"}));
  EXPECT_TRUE(errorx::IsKind(d.Readdir(2).error(), Kind::EndOfFile));
  auto rest = d.Readdir(0);
  ASSERT_TRUE(rest);
  EXPECT_TRUE(rest->empty());

  std::string buf(4, '\0');
  EXPECT_EQ(d.Read(buf).err.Text(), "read cache: a is a directory");
  EXPECT_EQ(d.ReadAt(buf, 0).err.Text(), "read cache: a is a directory");
  EXPECT_EQ(d.Seek(0, 0).error().Text(), "read cache: a is a directory");
  EXPECT_EQ(d.Write("x"sv).err.Text(), "read cache: file opened for reading");
  EXPECT_TRUE(d.Close());

  // A new open starts at the beginning; the cached list was not changed.
  auto again = (*c->Open("/r/a"))->Readdir(-1);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 3u);
}

TEST_F(ReadCacheTest, HostPathComesFromTheInnerFS) {
  auto c = cache({"/r"});
  auto hp = c->HostPath("/r/a");
  ASSERT_FALSE(hp);
  EXPECT_EQ(hp.error().Text(), "read cache: *vfs.probeFS has no host paths");

  conformance::TempDir tmp;
  auto h = NewReadCacheFS(HostFS());
  auto p = h->HostPath(tmp.Path() + "/x");
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_EQ(*p, tmp.Path() + "/x");
}

// The cap holds; the oldest contents go first, over all roots; what was
// dropped is read again.
TEST_F(ReadCacheTest, ContentBytesStayUnderTheCap) {
  ASSERT_TRUE(mem_->MkdirAll("/big"));
  const std::string kb(1000, 'x');
  for (int i = 0; i < 20; i++) {
    ASSERT_TRUE(mem_->Write("/r/f" + std::to_string(i), kb));
    ASSERT_TRUE(mem_->Write("/big/f" + std::to_string(i), kb));
  }
  ASSERT_TRUE(mem_->Write("/big/huge", std::string(5000, 'h')));
  auto c = cache({"/r", "/big"}, ReadCacheLimits{4500, 1000});
  for (int i = 0; i < 20; i++) {
    EXPECT_EQ(contentOf(*c, "/r/f" + std::to_string(i)), kb);
    EXPECT_EQ(contentOf(*c, "/big/f" + std::to_string(i)), kb);
    EXPECT_LE(c->heldBytes(), 4500);
  }
  EXPECT_EQ(c->heldBytes(), 4000);
  probe_->calls.clear();
  // The four newest stay: /r/f18, /big/f18, /r/f19, /big/f19.
  for (const char* p : {"/r/f18", "/big/f18", "/r/f19", "/big/f19"}) EXPECT_EQ(contentOf(*c, p), kb);
  EXPECT_EQ(probe_->CountPrefix("Open"), 0u);
  EXPECT_EQ(contentOf(*c, "/r/f0"), kb);
  EXPECT_EQ(probe_->Count("Open /r/f0"), 1u);
  // Larger than the whole cap: returned, never kept.
  EXPECT_EQ(contentOf(*c, "/big/huge").size(), 5000u);
  EXPECT_EQ(contentOf(*c, "/big/huge").size(), 5000u);
  EXPECT_EQ(probe_->Count("Open /big/huge"), 2u);
  EXPECT_LE(c->heldBytes(), 4500);
  c->RemoveRoot("/big");
  c->RemoveRoot("/r");
  EXPECT_EQ(c->heldBytes(), 0);
}

TEST_F(ReadCacheTest, EntryCapDropsTheOldest) {
  ASSERT_TRUE(mem_->Mkdir("/r/many"));
  for (int i = 0; i < 100; i++) ASSERT_TRUE(mem_->Write("/r/many/f" + std::to_string(i), "x"));
  auto c = cache({"/r"}, ReadCacheLimits{1 << 20, 8});
  for (int i = 0; i < 100; i++) {
    EXPECT_TRUE(c->Stat("/r/many/f" + std::to_string(i)));
    EXPECT_FALSE(c->Stat("/r/many/m" + std::to_string(i)));
    EXPECT_LE(c->heldEntries(), 5u * 8u);
  }
  probe_->calls.clear();
  EXPECT_TRUE(c->Stat("/r/many/f99"));
  EXPECT_FALSE(c->Stat("/r/many/m99"));
  EXPECT_TRUE(probe_->calls.empty());
  EXPECT_TRUE(c->Stat("/r/many/f0"));
  EXPECT_EQ(probe_->Count("Stat /r/many/f0"), 1u);
}

// Hostile paths under a root: errors or results, no deep recursion.
TEST_F(ReadCacheTest, DeepPathsUnderARootEnd) {
  auto c = cache({"/r"});
  std::string deep = "/r";
  for (int i = 0; i < 5000; i++) deep += "/d";
  EXPECT_FALSE(c->Stat(deep));
  EXPECT_FALSE(c->Open(deep + "/x.ts"));
  auto f = c->OpenIfExists(deep);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, nullptr);
}

// Concurrent readers, writers and Forget over overlapping roots, on the host
// (thread-safe). Run under ThreadSanitizer. Afterwards, every file reads as
// the host has it: no stale entry survived an invalidation.
TEST(ReadCacheStress, ConcurrentReadersWritersAndForget) {
  conformance::TempDir tmp;
  const std::string root = tmp.Path();
  ASSERT_TRUE(HostFS()->MkdirAll(root + "/sub/deep"));
  std::vector<std::string> files;
  for (int i = 0; i < 8; i++) {
    files.push_back(root + "/f" + std::to_string(i));
    files.push_back(root + "/sub/g" + std::to_string(i));
    files.push_back(root + "/sub/deep/h" + std::to_string(i));
  }
  for (const auto& f : files) ASSERT_TRUE(HostFS()->Write(f, "0"));
  auto c = NewReadCacheFS(HostFS(), ReadCacheLimits{64, 16});  // small caps: eviction runs too
  std::vector<std::string> roots = {root, root + "/sub"};
  ASSERT_TRUE(c->AddRoots(roots));

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t));
      for (int i = 0; i < 400 && !stop; i++) {
        const std::string& f = files[rng() % files.size()];
        switch (rng() % 10) {
          case 0: (void)c->Write(f, std::to_string(i)); break;
          case 1: {
            if (auto w = c->OpenForWrite(f)) {
              (void)(*w)->Write(std::to_string(i));
              (void)(*w)->Close();
            }
            break;
          }
          case 2: c->Forget(rng() % 2 ? root + "/sub" : f); break;
          case 3: (void)ReadDir(*c, Dir(f)); break;
          case 4: (void)c->Stat(f + ".missing"); break;
          case 5: (void)c->Lstat(f); break;
          default: {
            auto r = ReadAll(*c, f);
            EXPECT_TRUE(r) << f << ": " << r.error().Text();
          }
        }
      }
    });
  }
  std::thread roots_churn([&] {
    std::vector<std::string> extra = {root + "/sub/deep"};
    for (int i = 0; i < 50; i++) {
      (void)c->AddRoots(extra);
      c->RemoveRoot(extra[0]);
    }
  });
  for (auto& th : threads) th.join();
  roots_churn.join();
  for (const auto& f : files) EXPECT_EQ(contentOf(*c, f), contentOf(*HostFS(), f)) << f;
  EXPECT_LE(c->heldBytes(), 64);
}

}  // namespace

using conformance::FSCase;
using conformance::FSUnderTest;
using conformance::TempDir;

VOK_INSTANTIATE_FS_CONFORMANCE(
    ReadCache,
    FSCase{"ReadCacheOverMemory",
           [] {
             auto c = NewReadCacheFS(NewVirtualFS());
             std::vector<std::string> roots = {"/"};
             EXPECT_TRUE(c->AddRoots(roots));
             return FSUnderTest{c, "/", nullptr};
           }},
    FSCase{"ReadCacheOverHost", [] {
             auto tmp = std::make_shared<TempDir>();
             auto c = NewReadCacheFS(HostFS());
             std::vector<std::string> roots = {tmp->Path()};
             EXPECT_TRUE(c->AddRoots(roots));
             return FSUnderTest{c, tmp->Path(), tmp};
           }});

}  // namespace vesk::vfs
