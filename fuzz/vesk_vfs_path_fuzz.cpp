// Fuzzes the slash-path helpers with both rule sets: any bytes give a result,
// never a crash or hang, and the properties the layers build on hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vesk/vfs/path.h"

using namespace vesk::vfs;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void fuzzOne(std::string_view a, std::string_view b, PathRules rules) {
  std::string c = Clean(a, rules);
  check(!c.empty());
  check(c.find('\\') == std::string::npos);
  // Under the Windows rules cleaning may bring a colon to the second place
  // and so make a volume ("./D:" gives "D:"), as the host's own rules do.
  if (rules == PathRules::Posix) {
    check(Clean(c, rules) == c);
    check(IsAbs(a, rules) == IsAbs(c, rules));
  }
  std::string out;
  CleanTo(out, a, rules);
  check(out == c);

  std::string j = JoinList({a, b}, rules);
  check(j.empty() == (a.empty() && b.empty()));
  if (!j.empty() && rules == PathRules::Posix) check(Clean(j, rules) == j);

  std::string d = Dir(a, rules);
  check(!d.empty());
  (void)volume(a, rules);

  if (rules == PathRules::Posix) {
    // A rooted clean path has no ".." left.
    if (!c.empty() && c[0] == '/') check(!containsParentSegment(c));
    // Joining a relative path without ".." under a clean root stays inside.
    if (!containsParentSegment(b)) {
      std::string root = Clean(std::string("/") + std::string(a), rules);
      check(PathWithin(Join(root, b), root));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The first 0x01 byte, when there is one, separates the two paths.
  size_t cut = in.find('\x01');
  std::string_view a = in.substr(0, cut);
  std::string_view b = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
  fuzzOne(a, b, PathRules::Posix);
  fuzzOne(a, b, PathRules::Windows);
  (void)split(a);
  (void)base(a);
  (void)PathWithin(a, b);
  (void)containsParentSegment(a);
  return 0;
}
