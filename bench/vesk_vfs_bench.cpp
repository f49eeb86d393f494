// Benchmarks of the file-system package: pure path decisions, the in-memory
// tree, and (appended below) the layers. "allocs" counts heap allocations per
// iteration, to show which paths stay allocation-free once warm.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/alloc_counter.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/virtual.h"


namespace {

using namespace vesk::vfs;

// Reports heap allocations per iteration of the timed loop.
class AllocCounter {
 public:
  explicit AllocCounter(benchmark::State& s) : s_(s), start_(benchalloc::allocs.load()) {}
  ~AllocCounter() {
    s_.counters["allocs"] = benchmark::Counter(static_cast<double>(benchalloc::allocs.load() - start_),
                                               benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& s_;
  int64_t start_;
};

void BM_Clean(benchmark::State& state) {
  const std::string p = "/srv/tenants/acme/./files/../files//2024/report.pdf";
  AllocCounter c(state);
  for (auto _ : state) benchmark::DoNotOptimize(Clean(p));
}
BENCHMARK(BM_Clean);

void BM_CleanTo(benchmark::State& state) {
  const std::string p = "/srv/tenants/acme/./files/../files//2024/report.pdf";
  std::string out;
  CleanTo(out, p);
  AllocCounter c(state);
  for (auto _ : state) {
    CleanTo(out, p);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CleanTo);

void BM_CleanShort(benchmark::State& state) {
  const std::string p = "a/./b/../c";
  AllocCounter c(state);
  for (auto _ : state) benchmark::DoNotOptimize(Clean(p));
}
BENCHMARK(BM_CleanShort);

void BM_Join(benchmark::State& state) {
  const std::string root = "/srv/tenants/acme";
  const std::string rel = "files/2024/../2025/report.pdf";
  AllocCounter c(state);
  for (auto _ : state) benchmark::DoNotOptimize(Join(root, rel));
}
BENCHMARK(BM_Join);

void BM_PathWithin(benchmark::State& state) {
  const std::string root = "/srv/tenants/acme";
  const std::string p = "/srv/tenants/acme/files/2025/report.pdf";
  AllocCounter c(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(PathWithin(p, root));
    benchmark::DoNotOptimize(containsParentSegment(p));
  }
}
BENCHMARK(BM_PathWithin);

void BM_VirtualWriteReadAll1K(benchmark::State& state) {
  auto v = NewVirtualFS();
  if (!v->MkdirAll("/data/tenant")) state.SkipWithError("mkdir");
  const std::string data(1024, 'x');
  AllocCounter c(state);
  for (auto _ : state) {
    if (!v->Write("/data/tenant/f.txt", data)) state.SkipWithError("write");
    auto r = ReadAll(*v, "/data/tenant/f.txt");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_VirtualWriteReadAll1K);

void BM_VirtualStatDeep(benchmark::State& state) {
  auto v = NewVirtualFS();
  if (!v->MkdirAll("/a/b/c/d/e/f")) state.SkipWithError("mkdir");
  AllocCounter c(state);
  for (auto _ : state) benchmark::DoNotOptimize(v->Stat("/a/b/c/d/e/f"));
}
BENCHMARK(BM_VirtualStatDeep);

}  // namespace

// ---- File-system layers: path decisions, the sealed walk, quota overhead
// and tree measurement.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/host.h"
#include "vesk/vfs/quota.h"
#include "vesk/vfs/restricted.h"
#include "vesk/vfs/rooted.h"
#include "vesk/vfs/virtual.h"
#include "vesk/vfs/writeguard.h"

namespace vesk::vfs {
namespace {

// A scratch directory on tmpfs when there is one.
class benchDir {
 public:
  benchDir() {
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/vokbench-XXXXXX";
    if (char* p = mkdtemp(pattern.data())) path_ = p;
  }
  ~benchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::shared_ptr<RootedFS> memRooted() {
  auto mem = NewVirtualFS();
  (void)mem->MkdirAll("/data/t1");
  return *NewRootedFS("/data/t1", mem);
}

void BM_RootedAbs(benchmark::State& state) {
  auto fs = memRooted();
  (void)fs->Chdir("/data");
  AllocCounter c(state);
  for (auto _ : state) {
    auto a = fs->Abs("app/models/customer.ts");
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_RootedAbs);

void BM_RestrictedCheck(benchmark::State& state) {
  auto fs = NewRestrictedFS(memRooted());
  (void)fs->AddToAllowed("/");
  (void)fs->AddToForbidden("/envs");
  (void)fs->AddToForbiddenPrefix("/t1.db");
  AllocCounter c(state);
  for (auto _ : state) {
    auto r = fs->checkPath("/data/app/models/customer.ts");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RestrictedCheck);

void BM_WriteGuardCheck(benchmark::State& state) {
  const std::string guarded[] = {"/software"};
  auto fs = *NewWriteGuardFS(memRooted(), guarded);
  AllocCounter c(state);
  for (auto _ : state) {
    auto r = fs->guardWrite("/data/app/models/customer.ts");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_WriteGuardCheck);

void BM_SealedRootedStat6(benchmark::State& state) {
  benchDir dir;
  (void)HostFS()->MkdirAll(dir.Path() + "/a/b/c/d/e");
  (void)HostFS()->Write(dir.Path() + "/a/b/c/d/e/f", "x");
  auto fs = *NewSealedRootedFS(dir.Path(), HostFS());
  for (auto _ : state) {
    auto st = fs->Stat("/a/b/c/d/e/f");
    if (!st) state.SkipWithError("stat failed");
  }
}
BENCHMARK(BM_SealedRootedStat6);

// Counts the inner calls and the accountant calls of QuotaFS.Write.
class countingFS final : public FS {
 public:
  explicit countingFS(FSPtr inner) : fs_(std::move(inner)) {}
  int64_t stats = 0;
  Result<std::string> Abs(std::string_view p) override { return fs_->Abs(p); }
  Result<void> Append(std::string_view p, std::string_view d) override { return fs_->Append(p, d); }
  Result<void> AppendPath(std::string_view p, std::string_view d) override { return fs_->AppendPath(p, d); }
  Result<void> Chdir(std::string_view p) override { return fs_->Chdir(p); }
  Result<std::string> Getwd() override { return fs_->Getwd(); }
  Result<FileInfo> Lstat(std::string_view p) override { return fs_->Lstat(p); }
  Result<void> Mkdir(std::string_view p) override { return fs_->Mkdir(p); }
  Result<void> MkdirAll(std::string_view p) override { return fs_->MkdirAll(p); }
  Result<FilePtr> Open(std::string_view p) override { return fs_->Open(p); }
  Result<FilePtr> OpenForAppend(std::string_view p) override { return fs_->OpenForAppend(p); }
  Result<FilePtr> OpenForWrite(std::string_view p) override { return fs_->OpenForWrite(p); }
  Result<FilePtr> OpenIfExists(std::string_view p) override { return fs_->OpenIfExists(p); }
  Result<std::string> Readlink(std::string_view p) override { return fs_->Readlink(p); }
  Result<void> RemoveAll(std::string_view p) override { return fs_->RemoveAll(p); }
  Result<void> Rename(std::string_view a, std::string_view b) override { return fs_->Rename(a, b); }
  Result<void> SetHome(std::string_view p) override { return fs_->SetHome(p); }
  Result<FileInfo> Stat(std::string_view p) override {
    stats++;
    return fs_->Stat(p);
  }
  Result<void> Write(std::string_view p, std::string_view d) override { return fs_->Write(p, d); }
  Result<void> WritePrivate(std::string_view p, std::string_view d) override { return fs_->WritePrivate(p, d); }

 private:
  FSPtr fs_;
};

class countingAccountant final : public Accountant {
 public:
  int64_t calls = 0;
  void Commit(std::string_view, int64_t) override { calls++; }
  Result<void> Reserve(std::string_view, int64_t) override {
    calls++;
    return {};
  }
};

void BM_HostWrite1K(benchmark::State& state) {
  benchDir dir;
  std::string path = dir.Path() + "/f", data(1024, 'x');
  for (auto _ : state) {
    if (!HostFS()->Write(path, data)) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_HostWrite1K);

void BM_QuotaWrite1K(benchmark::State& state) {
  benchDir dir;
  auto inner = std::make_shared<countingFS>(HostFS());
  auto acc = std::make_shared<countingAccountant>();
  auto fs = NewQuotaFS(inner, acc);
  std::string path = dir.Path() + "/f", data(1024, 'x');
  for (auto _ : state) {
    if (!fs->Write(path, data)) state.SkipWithError("write failed");
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["stats_per_write"] = static_cast<double>(inner->stats) / n;
  state.counters["accountant_calls_per_write"] = static_cast<double>(acc->calls) / n;
}
BENCHMARK(BM_QuotaWrite1K);

void BM_DirUsage10k(benchmark::State& state) {
  benchDir dir;
  for (int i = 0; i < 10000; i++) (void)HostFS()->Write(dir.Path() + "/f" + std::to_string(i), "0123456789");
  for (auto _ : state) {
    auto u = DirUsage(*HostFS(), dir.Path());
    if (!u || *u != 100000) state.SkipWithError("wrong usage");
  }
}
BENCHMARK(BM_DirUsage10k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesk::vfs

// ---- Read cache: cached Stat hits on one thread, and on 8 threads over 2
// roots (the module loader's pattern: many tasks probing module folders).

#include <mutex>

#include "vesk/vfs/readcache.h"

namespace vesk::vfs {
namespace readcache_bench {

// Two module folders in memory under one cache, every probe path warm. The
// memory tree is only touched while warming, on one thread.
ReadCacheFS& warmCache() {
  static ReadCacheFSPtr cache = [] {
    auto mem = NewVirtualFS();
    for (const char* m : {"/srv/modules/sales", "/srv/modules/stock"}) {
      (void)mem->MkdirAll(std::string(m) + "/src/lib");
      (void)mem->Write(std::string(m) + "/src/lib/util.ts", "export const x = 1;");
    }
    auto c = NewReadCacheFS(mem);
    const std::string roots[] = {"/srv/modules/sales", "/srv/modules/stock"};
    (void)c->AddRoots(roots);
    for (const auto& r : roots) {
      (void)c->Stat(r + "/src/lib/util.ts");
      (void)c->Stat(r + "/src/lib/util.d.ts");
    }
    return c;
  }();
  return *cache;
}

// Stats one path in the timed loop, counting allocations.
void statLoop(benchmark::State& state, const std::string& path) {
  ReadCacheFS& c = warmCache();
  AllocCounter a(state);
  for (auto _ : state) {
    auto st = c.Stat(path);
    benchmark::DoNotOptimize(st);
  }
}

void BM_ReadCacheStatHit(benchmark::State& state) { statLoop(state, "/srv/modules/sales/src/lib/util.ts"); }
BENCHMARK(BM_ReadCacheStatHit);

// The same entry through a path that needs cleaning first.
void BM_ReadCacheStatHitUnclean(benchmark::State& state) {
  statLoop(state, "/srv/modules/sales/./src//lib/util.ts");
}
BENCHMARK(BM_ReadCacheStatHitUnclean);

// A missing path known from the parent's names: the resolver's usual probe.
void BM_ReadCacheStatKnownMissing(benchmark::State& state) {
  statLoop(state, "/srv/modules/sales/src/lib/util.d.ts");
}
BENCHMARK(BM_ReadCacheStatKnownMissing);

// items_per_second is the total over all threads.
void BM_ReadCacheStatHitThreads(benchmark::State& state) {
  ReadCacheFS& c = warmCache();
  const std::string p = state.thread_index() % 2 == 0 ? "/srv/modules/sales/src/lib/util.ts"
                                                      : "/srv/modules/stock/src/lib/util.ts";
  for (auto _ : state) {
    auto st = c.Stat(p);
    benchmark::DoNotOptimize(st);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadCacheStatHitThreads)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace readcache_bench
}  // namespace vesk::vfs
