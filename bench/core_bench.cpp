// Hot helpers of the core: GetNthString runs inside loops over every field of
// a structure, FormatDateTime on every date written to the database.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Joins n names with commas and puts none at the end, so the list has exactly n parts: n = 3 gives
// "field0,field1,field2", and n = 0 an empty string.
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
    // Parts are asked for from 1 to n, so i = 1 is meant for "field0". Each call gets the whole
    // list again and keeps no place between calls.
    for (int i = 1; i <= n; ++i) benchmark::DoNotOptimize(gf.GetNthString(list, i));
  }
  // One item is one lookup, so the rates for 10, 100 and 400 parts can be compared: a lookup that
  // costs more in longer lists shows as fewer items per second.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GetNthString_WalkAllParts)->Arg(10)->Arg(100)->Arg(400);

void BM_FormatDateTime(benchmark::State& state) {
  const TDateTime dt = EncodeDate(2026, 12, 16) + EncodeTime(18, 2, 15, 123);
  for (auto _ : state) benchmark::DoNotOptimize(FormatDateTime("dd/mm/yyyy hh:nn:ss", dt));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatDateTime);

// The expression engine keeps values as text, so every operator reads its
// numbers and writes its result through these two.
const std::vector<double>& NumberMix() {
  static const std::vector<double> mix = {
      0,        1,       -7,          42,       1000,    123456789,  1234.5,   -99.95,
      0.1 + 0.2, 19.99,  2.0 / 3.0,   -0.001,   1e15,    1.5e-7,     6.02e23,  -1e-300,
      3.14159265358979, 250000.75, 1e20, 0.5,   -123.25, 1e14 + 0.5, 7.0 / 100, 100.0 / 3,
  };
  return mix;
}

const std::vector<std::string>& NumberTexts() {
  // Built once, on the first call. The benchmarks make that call before their timed loop, so the
  // FloatToStr work here is not measured.
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    for (double v : NumberMix()) t.push_back(FloatToStr(v));
    // Two forms added by hand: spaces on both sides, and an exponent without a decimal point.
    t.push_back(" 12.5 ");
    t.push_back("-3e5");
    return t;
  }();
  return texts;
}

void BM_FloatToStr(benchmark::State& state) {
  const auto& mix = NumberMix();
  for (auto _ : state) {
    for (double v : mix) benchmark::DoNotOptimize(FloatToStr(v));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mix.size()));
}
BENCHMARK(BM_FloatToStr);

void BM_FloatToStr_Integers(benchmark::State& state) {
  for (auto _ : state) {
    // Whole numbers held as doubles, from -18500 to 18278 (i = 494 is the last).
    for (int i = -500; i < 500; i += 7) benchmark::DoNotOptimize(FloatToStr(i * 37.0));
  }
  // 143 is the number of passes of the inner loop, 1000 / 7 rounded up; it must change with the
  // loop's bounds or step.
  state.SetItemsProcessed(state.iterations() * 143);
}
BENCHMARK(BM_FloatToStr_Integers);

void BM_TryStrToFloat(benchmark::State& state) {
  const auto& texts = NumberTexts();
  double v = 0;
  for (auto _ : state) {
    for (const auto& t : texts) benchmark::DoNotOptimize(TryStrToFloat(t, v));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_TryStrToFloat);

// Reads the same texts as BM_TryStrToFloat, so the two rates compare directly.
void BM_StrToFloat(benchmark::State& state) {
  const auto& texts = NumberTexts();
  for (auto _ : state) {
    for (const auto& t : texts) benchmark::DoNotOptimize(StrToFloat(t));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_StrToFloat);

}  // namespace
