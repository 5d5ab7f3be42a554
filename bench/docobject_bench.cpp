// The field list of a print document: 20 fields over 2,000 rows put in with
// AddToList and read back with GetRowValue, beside the same keys put into
// and read from a std::unordered_map in the same run (target: within 3
// times). The list keeps the order and answers of its scans and finds its
// entries through an index by lower-cased name and row.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/BenchSupport.h"
#include "db/uDBManager.h"
#include "markup/UDocObject.h"

namespace {

constexpr int kFields = 20;
constexpr int kRows = 2000;

struct TKeys {
  std::vector<std::string> names, values;
  TKeys() {
    for (int f = 0; f < kFields; ++f) names.push_back("Field" + std::to_string(f));
    for (int r = 0; r < kRows; ++r) values.push_back("value " + std::to_string(r));
  }
};

void BM_DocObjectFieldList(benchmark::State& state) {
  static const TKeys keys;
  TDBManager mgr;
  auto ours = qnbench::Always([&mgr] {
    Tprintdocument doc;
    doc.dbm = &mgr;
    for (int r = 1; r <= kRows; ++r)
      for (int f = 0; f < kFields; ++f)
        doc.AddToList(1, keys.names[f], "c", 0, 0, keys.values[r - 1], r, true);
    size_t total = 0;
    for (int r = 1; r <= kRows; ++r)
      for (int f = 0; f < kFields; ++f) total += doc.GetRowValue(keys.names[f], r).size();
    benchmark::DoNotOptimize(total);
  });
  auto reference = qnbench::Always([] {
    std::unordered_map<std::string, std::string> map;
    map.reserve(kFields * kRows);
    for (int r = 1; r <= kRows; ++r)
      for (int f = 0; f < kFields; ++f) map[keys.names[f] + "\x1f" + std::to_string(r)] = keys.values[r - 1];
    size_t total = 0;
    for (int r = 1; r <= kRows; ++r)
      for (int f = 0; f < kFields; ++f) total += map[keys.names[f] + "\x1f" + std::to_string(r)].size();
    benchmark::DoNotOptimize(total);
  });
  try {
    qnbench::Compare(state, reference, ours, 3.0, "a std::unordered_map of the same keys");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_DocObjectFieldList)->UseManualTime()->Iterations(qnbench::Turns(10))->Unit(benchmark::kMillisecond);

}  // namespace
