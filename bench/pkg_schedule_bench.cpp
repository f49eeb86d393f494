// Schedules: reading and printing the text form, and the next occurrence of
// a daily and of a day-of-month schedule in a zone with daylight saving.
#include <benchmark/benchmark.h>

#include "pkg/schedule/schedule.h"
#include "vesk/timex/zone.h"

namespace {

using pkg::schedule::Parse;
using pkg::schedule::Schedule;

void BM_ParseAndString(benchmark::State& state) {
  for (auto _ : state) {
    auto s = Parse("at 09:30 weekdays mon,wed,fri");
    std::string text = s->String();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ParseAndString);

vesk::timex::Time madridNoon(int month, int day) {
  auto z = vesk::timex::LoadLocation("Europe/Madrid");
  return vesk::timex::Date(2024, month, day, 12, 0, 0, 0, *z);
}

void BM_NextDaily(benchmark::State& state) {
  Schedule s = *Parse("at 04:15");
  vesk::timex::Time t = madridNoon(3, 30);
  for (auto _ : state) benchmark::DoNotOptimize(s.Next(t));
}
BENCHMARK(BM_NextDaily);

// The worst valid case: day 1 asked on the 2nd of a 31-day month scans the
// whole month.
void BM_NextDayOfMonth(benchmark::State& state) {
  Schedule s = *Parse("at 04:15 day 1");
  vesk::timex::Time t = madridNoon(1, 2);
  for (auto _ : state) benchmark::DoNotOptimize(s.Next(t));
}
BENCHMARK(BM_NextDayOfMonth);

}  // namespace
