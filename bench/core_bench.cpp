// Hot helpers of the core: GetNthString runs inside loops over every field of
// a structure, FormatDateTime on every date written to the database.

#include <benchmark/benchmark.h>

#include <string>

#include "core/uGeneralFunctions.h"

namespace {

std::string FieldList(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ",";
    s += "field" + std::to_string(i);
  }
  return s;
}

void BM_GetNthString_WalkAllParts(benchmark::State& state) {
  TGeneralFunctions gf;
  const int n = static_cast<int>(state.range(0));
  const std::string list = FieldList(n);
  for (auto _ : state) {
    for (int i = 1; i <= n; ++i) benchmark::DoNotOptimize(gf.GetNthString(list, i));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GetNthString_WalkAllParts)->Arg(10)->Arg(100)->Arg(400);

void BM_FormatDateTime(benchmark::State& state) {
  const TDateTime dt = EncodeDate(2026, 12, 16) + EncodeTime(18, 2, 15, 123);
  for (auto _ : state) benchmark::DoNotOptimize(FormatDateTime("dd/mm/yyyy hh:nn:ss", dt));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatDateTime);

}  // namespace
