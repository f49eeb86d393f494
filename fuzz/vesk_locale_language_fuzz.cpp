// DetectLanguage on any header value, and language-file decoding: the bytes
// served as the file of a language, then looked up.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vesk/locale/languages.h"
#include "vesk/locale/program.h"

namespace {

class oneFile final : public vesk::locale::TranslationsFS {
 public:
  std::string data;
  vesk::Result<std::string> ReadFile(std::string_view) override { return data; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)locale::DetectLanguage(in);
  auto src = std::make_shared<oneFile>();
  src->data = std::string(in);
  locale::SetTranslationsFS(src);
  if (locale::Load("zz", "zz.json")) (void)locale::T("zz", "in a date::March");
  locale::resetProgramTranslations();
  return 0;
}
