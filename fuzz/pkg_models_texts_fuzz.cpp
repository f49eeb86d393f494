// Fuzzes the small definition readers: datasets, shortcuts, activity, key
// combinations, sizes and durations. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/models/activity.h"
#include "pkg/xml/schema/dataset.h"
#include "pkg/models/duration.h"
#include "pkg/models/shortcuts.h"
#include "pkg/models/size.h"

using namespace pkg::models;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 7) {
    case 0:
      if (auto d = pkg::xml::schema::ParseDatasetXML(text)) (void)pkg::xml::schema::MarshalJSON(*d);
      break;
    case 1:
      if (auto s = ParseShortcutsXML(text)) {
        (void)MarshalJSON(*s);
        (void)MergeShortcuts({std::make_shared<ShortcutList>(ShortcutList{"m", s->Items})}, "es");
      }
      break;
    case 2:
      if (auto a = ParseActivityXML(text)) {
        for (const auto& e : a->Events) (void)e->Placeholders();
      }
      break;
    case 3: (void)NormalizeKeys(text); break;
    case 4:
      if (auto n = ParseSize(text)) (void)FormatSize(*n);
      break;
    case 5:
      if (auto m = ParseDurationLiteral(text)) (void)DurationText(*m);
      break;
    default: (void)ParseDurationUnits(text); break;
  }
  return 0;
}
