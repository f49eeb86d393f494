// Map and Set operations and JSON writing of script values.
#include <benchmark/benchmark.h>

#include "vesk/vm/json.h"
#include "vesk/vm/mapset.h"

namespace vesk::vm {
namespace {

Value newMap() { return Value::Object(new JSMap(), ObjectKind::Host); }
JSCollection& of(const Value& v) { return *static_cast<JSCollection*>(v.hostObject()); }

void BM_MapSetIntKey(benchmark::State& state) {
  Value m = newMap();
  JSCollection& c = of(m);
  int64_t i = 0;
  for (auto _ : state) {
    auto r = c.set(m, Value::Int(i & 1023), Value::Int(i));
    benchmark::DoNotOptimize(r);
    i++;
  }
}
BENCHMARK(BM_MapSetIntKey);

void BM_MapGetIntKey(benchmark::State& state) {
  Value m = newMap();
  JSCollection& c = of(m);
  for (int64_t i = 0; i < 1024; i++) (void)c.set(m, Value::Int(i), Value::Int(i));
  int64_t i = 0;
  for (auto _ : state) {
    auto r = c.get(Value::Int(i & 1023));
    benchmark::DoNotOptimize(r);
    i++;
  }
}
BENCHMARK(BM_MapGetIntKey);

void BM_MapGetStringKey(benchmark::State& state) {
  Value m = newMap();
  JSCollection& c = of(m);
  std::vector<Value> keys;
  for (int64_t i = 0; i < 64; i++) {
    keys.push_back(Value::String("key" + std::to_string(i)));
    (void)c.set(m, keys.back(), Value::Int(i));
  }
  size_t i = 0;
  for (auto _ : state) {
    auto r = c.get(keys[i & 63]);
    benchmark::DoNotOptimize(r);
    i++;
  }
}
BENCHMARK(BM_MapGetStringKey);

// n small records (10,000 is the reference): {id, name, price, active, tags}.
void BM_JSONRecords(benchmark::State& state) {
  // Keys are shared, as a script's constants are.
  const Value id = Value::String("id"), name = Value::String("name"), price = Value::String("price"),
              active = Value::String("active"), tags = Value::String("tags");
  std::vector<Value> records;
  for (int64_t i = 0; i < state.range(0); i++) {
    Value r = Value::NewMap();
    MapValue* m = r.mapValue();
    m->Set(id, Value::Int(i));
    m->Set(name, Value::String("customer " + std::to_string(i)));
    m->Set(price, Value::Float(static_cast<double>(i) * 1.25));
    m->Set(active, Value::Bool(i % 2 == 0));
    m->Set(tags, Value::NewArrayValues({Value::String("a"), Value::String("b")}));
    records.push_back(std::move(r));
  }
  Value all = Value::NewArrayValues(std::move(records));
  size_t bytes = 0;
  for (auto _ : state) {
    auto j = JSON(all);
    bytes += j->size();
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_JSONRecords)->Arg(10000)->Arg(100);

}  // namespace
}  // namespace vesk::vm
