// Schedule texts from scripts and stored overrides: Parse and FromParts take
// any bytes and give a schedule or one error, never a crash or a hang. What
// Parse accepts prints a canonical form that reads back to the same value,
// and Next in several zones is strictly later and within 62 days.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pkg/schedule/schedule.h"
#include "vesk/timex/zone.h"

namespace {

void checkSchedule(const pkg::schedule::Schedule& s) {
  auto back = pkg::schedule::Parse(s.String());
  if (!back || !(*back == s)) std::abort();
  static const vesk::timex::ZonePtr zones[] = {
      nullptr,
      *vesk::timex::LoadLocation("Europe/Madrid"),
      *vesk::timex::LoadLocation("America/Santiago"),
      *vesk::timex::LoadLocation("Australia/Lord_Howe"),
      *vesk::timex::LoadLocation("Pacific/Apia"),
  };
  constexpr int64_t kWindow = 62 * 86400 + 2 * 86400;  // 62 days, plus a zone shift
  for (const auto& z : zones) {
    for (int64_t start : {int64_t{1293840000}, int64_t{1325030400}, int64_t{1711800000}, int64_t{1730000000}}) {
      vesk::timex::Time t{start, 0, z};
      auto n = s.Next(t);
      if (!n) std::abort();
      if (!n->After(t)) std::abort();
      if (!s.IsInterval() && n->unix_sec - start > kWindow) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto s = pkg::schedule::Parse(in)) checkSchedule(*s);
  // The same bytes cut into four parts at 0x01 bytes.
  std::string_view parts[4];
  for (int i = 0; i < 4; i++) {
    size_t cut = in.find('\x01');
    parts[i] = in.substr(0, cut);
    in = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
  }
  if (auto s = pkg::schedule::FromParts(parts[0], parts[1], parts[2], parts[3])) checkSchedule(*s);
  return 0;
}
