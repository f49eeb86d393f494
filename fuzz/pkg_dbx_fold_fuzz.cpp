// Fuzzes folding, the NOCASE collation and LIKE on arbitrary bytes: the
// first byte splits the input into pattern and text, the second picks an
// escape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pkg/dbx/fold.h"
#include "pkg/dbx/sqlite.h"

using namespace pkg::dbx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Startup();
  std::string_view all(reinterpret_cast<const char*>(data) + 2, size - 2);
  size_t cut = data[0] % (all.size() + 1);
  std::string_view a = all.substr(0, cut), b = all.substr(cut);
  std::string fa = Fold(a), fb = Fold(b);
  int c = compareFolded(a, b);
  // the collation is the byte order of the folds
  int want = fa.compare(fb);
  if ((c < 0) != (want < 0) || (c == 0) != (want == 0)) std::abort();
  int r = compareFolded(b, a);
  if ((r < 0) != (c > 0) || (r == 0) != (c == 0)) std::abort();
  Value esc(std::string(1, static_cast<char>(data[1] & 0x7F)));
  (void)likeFolded(Value(std::string(a)), Value(std::string(b)), data[1] & 0x80 ? &esc : nullptr);
  return 0;
}
