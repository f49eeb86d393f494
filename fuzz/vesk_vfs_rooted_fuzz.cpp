// Fuzzes the rooted and restricted decisions with paths of any bytes: every
// path that reaches the inner FS lies within the root (and, for the
// restricted layer, within what is allowed), and a refused path never
// reaches the inner FS at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vesk/vfs/layer_test_util.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/restricted.h"
#include "vesk/vfs/rooted.h"
#include "vesk/vfs/virtual.h"

using namespace vesk::vfs;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Runs one operation chosen by op on path (and on other for Rename).
bool run(FS& fs, uint8_t op, std::string_view path, std::string_view other) {
  switch (op % 9) {
    case 0: return bool(fs.Stat(path));
    case 1: return bool(fs.Write(path, "x"));
    case 2: return bool(fs.MkdirAll(path));
    case 3: return bool(fs.AppendPath(path, "x"));
    case 4: return bool(fs.RemoveAll(path));
    case 5: return bool(fs.Rename(path, other));
    case 6: return bool(fs.OpenIfExists(path));
    case 7: return bool(fs.Chdir(path));
    default: return bool(fs.Readlink(path));
  }
}

void fuzzRooted(uint8_t op, std::string_view path, std::string_view other) {
  auto mem = NewVirtualFS();
  (void)mem->MkdirAll("/r/a");
  auto rec = std::make_shared<testing::RecordingFS>(mem);
  auto fs = *NewRootedFS("/r", rec);
  rec->Clear();
  bool refused = !fs->Abs(path) || (op % 9 == 5 && !fs->Abs(other));
  (void)run(*fs, op, path, other);
  if (refused) check(rec->Touches() == 0);
  for (const auto& p : rec->paths) check(PathWithin(p, "/r"));
  // Whatever happened, nothing appeared beside the root (removing "/" may
  // take the root itself).
  auto top = mem->Open("/");
  check(top && *top);
  auto list = (*top)->Readdir(-1);
  check(list && list->size() <= 1 && (list->empty() || (*list)[0].name == "r"));
}

void fuzzRestricted(uint8_t op, std::string_view path, std::string_view other) {
  auto mem = NewVirtualFS();
  auto rec = std::make_shared<testing::RecordingFS>(mem);
  auto fs = NewRestrictedFS(rec);
  (void)fs->AddToAllowed("/a");
  (void)fs->AddToForbidden("/a/envs");
  (void)fs->AddToForbiddenPrefix("/a/t.db");
  rec->Clear();
  bool refused = !fs->checkPath(path) || (op % 9 == 5 && !fs->checkPath(other));
  rec->Clear();
  (void)run(*fs, op, path, other);
  if (refused) check(rec->Touches() == 0);
  for (const auto& p : rec->paths) {
    auto a = mem->Abs(p);
    check(a.has_value());
    check(PathWithin(*a, "/a") && !PathWithin(*a, "/a/envs") && a->rfind("/a/t.db", 0) != 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t op = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // A NUL-free separator splits the input into the path and a second path.
  size_t cut = rest.find('\x01');
  std::string_view path = rest.substr(0, cut);
  std::string_view other = cut == std::string_view::npos ? std::string_view("/b") : rest.substr(cut + 1);
  fuzzRooted(op, path, other);
  fuzzRestricted(op, path, other);
  return 0;
}
