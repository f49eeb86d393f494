// Culture formatting, date reading and translation lookups.
#include <benchmark/benchmark.h>

#include "vesk/locale/culture.h"
#include "vesk/locale/program.h"
#include "vesk/locale/store.h"
#include "vesk/timex/zone.h"

namespace {

using namespace vesk;

void BM_FormatNumber(benchmark::State& state) {
  auto c = locale::GetCulture("es-ES");
  double v = 2468013.579;
  for (auto _ : state) benchmark::DoNotOptimize(c->Format("c", v));
}
BENCHMARK(BM_FormatNumber);

void BM_FormatNumberInteger(benchmark::State& state) {
  auto c = locale::GetCulture("en-US");
  for (auto _ : state) benchmark::DoNotOptimize(c->Format("i", 1234567));
}
BENCHMARK(BM_FormatNumberInteger);

void BM_FormatDateNamed(benchmark::State& state) {
  auto c = locale::GetCulture("es-ES");
  auto t = timex::Date(2024, 3, 5, 14, 30, 0, 0, timex::LoadLocation("Europe/Madrid").value());
  for (auto _ : state) benchmark::DoNotOptimize(c->Format("longDate", t, "es"));
}
BENCHMARK(BM_FormatDateNamed);

void BM_FormatDateWithStore(benchmark::State& state) {
  auto c = locale::GetCulture("es-ES");
  auto store = locale::NewTranslationStore();
  store->SetBatch("es", {{"in a date::Tuesday", "martes"}, {"March", "marzo"}});
  auto t = timex::Date(2024, 3, 5, 14, 30, 0, 0, timex::LoadLocation("Europe/Madrid").value());
  for (auto _ : state) benchmark::DoNotOptimize(c->Format("dayMonthTime", t, "es", store.get()));
}
BENCHMARK(BM_FormatDateWithStore);

void BM_ParseDateFirstCandidate(benchmark::State& state) {
  auto c = locale::GetCulture("es-ES");
  auto zone = timex::LoadLocation("Europe/Madrid").value();
  for (auto _ : state) benchmark::DoNotOptimize(c->ParseDate("5/3/2024", "", zone));
}
BENCHMARK(BM_ParseDateFirstCandidate);

// Every candidate fails, then the ISO forms, then the error is built.
void BM_ParseDateWorst(benchmark::State& state) {
  auto c = locale::GetCulture(state.range(0) ? "en-US" : "de-DE");
  auto zone = timex::LoadLocation("Europe/Madrid").value();
  for (auto _ : state) benchmark::DoNotOptimize(c->ParseDate("05.03.2024", "", zone));
}
BENCHMARK(BM_ParseDateWorst)->Arg(0)->Arg(1);

// Worst with the missing-year retry: one "-" in a text nothing reads.
void BM_ParseDateWorstRetry(benchmark::State& state) {
  auto c = locale::GetCulture("en-US");
  auto zone = timex::LoadLocation("Europe/Madrid").value();
  for (auto _ : state) benchmark::DoNotOptimize(c->ParseDate("31/31", "", zone));
}
BENCHMARK(BM_ParseDateWorstRetry);

void BM_TranslateFourStores(benchmark::State& state) {
  auto root = locale::NewTranslationStore();
  root->SetBatch("es", {{"Cancel", "Cancelar"}, {"March", "marzo"}});
  auto chain = root->Extend()->Extend()->Extend();
  chain->Set("es", "Save", "Guardar");
  const char* key = state.range(0) == 0 ? "Cancel" : "in a date::March";
  for (auto _ : state) benchmark::DoNotOptimize(chain->Translate("es", key));
}
BENCHMARK(BM_TranslateFourStores)->Arg(0)->Arg(1);

void BM_ProgramT(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(locale::T("en", "in a date::March"));
}
BENCHMARK(BM_ProgramT);

}  // namespace
