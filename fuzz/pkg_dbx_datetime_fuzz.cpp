// Fuzzes the readers of stored date-time and time cells.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/dbx/table.h"
#include "vesk/timex/zone.h"

using namespace pkg::dbx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto zone = vesk::timex::FixedZone("", 3600);
  (void)ParseDateTimeStr(text, zone);
  (void)parseTimeCell(text);
  Value cell(pkg::sqx::ByteString{std::string(text)});
  for (auto t : {ColType::Int, ColType::Decimal, ColType::Bool, ColType::Time, ColType::DateTime, ColType::String}) {
    (void)Convert(cell, t, zone);
  }
  (void)ScanWallClock(Value(std::string(text)), zone);
  return 0;
}
