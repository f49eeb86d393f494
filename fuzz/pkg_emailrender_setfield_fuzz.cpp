// SetField with arbitrary typed words (language and name taken from the
// first byte), then WriteDocument and ParseDocument: the written document
// reads back or fails with the reader's message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/emailrender/words.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pkg::emailrender;
  if (size == 0) return 0;
  static constexpr std::string_view kNames[] = {"subject", "preview", "block:heading1", "block:paragraph1",
                                                "block:image1", "block:none", "title"};
  static constexpr std::string_view kLangs[] = {"en", "es", "EN", ""};
  const std::string_view name = kNames[data[0] % 7];
  const std::string_view lang = kLangs[(data[0] >> 3) % 4];
  std::string_view typed(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto d = ParseDocument(R"(<document lang="en"><subject><text><en>Hi</en></text></subject><section>
<heading><text><en>H</en></text></heading><paragraph><text><en>P <b>b</b></en></text></paragraph><image src="x"/>
</section></document>)");
  if (!d) __builtin_trap();
  const std::string before = WriteDocument(*d);
  if (!SetField(*d, lang, name, typed)) {
    if (WriteDocument(*d) != before) __builtin_trap();
    return 0;
  }
  auto again = ParseDocument(WriteDocument(*d));
  if (!again && !again.error().Text().starts_with("email document: ")) __builtin_trap();
  return 0;
}
