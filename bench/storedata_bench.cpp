// Filling a grid of 1,000 rows of 20 fields in the transaction value store
// and reading every value back (by name, then through the fields' row
// index), beside the same values in a plain std::vector of rows, in turns
// within one run. The store finds values by linear scans of its one flat
// list, so the figure shows what that layout costs; there is no target.

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/OfflineRun.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace {

constexpr int kRows = 1000;
constexpr int kFields = 20;

std::string Definition() {
  std::string s =
      "<root><header><a1>bench</a1></header>"
      "<dc1 cat=\"dc\"><a3>1</a3><a5>hdr</a5><a6>False</a6></dc1>"
      "<dc2 cat=\"dc\"><a3>2</a3><a5>lines</a5><a6>True</a6></dc2>";
  for (int i = 1; i <= kFields; ++i) {
    const std::string name = "g" + std::to_string(i);
    s += "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + (i % 2 ? "c" : "n") +
         "</a3><a4>20</a4><a5>2</a5><a6>to be entered</a6><a12>True</a12><a15>True</a15><a7><a22/></a7></" + name + ">";
  }
  return s + "</root>";
}

std::string Cell(int row, int field) {
  return field % 2 ? "text " + std::to_string(row) : std::to_string(row) + "," + std::to_string(field) + "00.50";
}

void BM_StoreDataGrid(benchmark::State& state) {
  qnbench::ApplyMallocSetting();
  qnbench::EnterWorkFolder();
  qnbench::TOfflineRun run;
  std::unique_ptr<TStructDef> sd;
  std::vector<pFld> flds;
  try {
    sd = std::make_unique<TStructDef>(run.prov.get(), "", "", "", LoadXMLData(Definition()));
    for (int i = 1; i <= kFields; ++i) flds.push_back(sd->GetField("g" + std::to_string(i)));
    TStoreData check(sd.get(), "bench");
    for (int r = 1; r <= 2; ++r)
      for (int f = 0; f < kFields; ++f) check.SubmitValue(flds[f], flds[f]->FieldName, r, Cell(r, f + 1), "", 0, 0, 0);
    if (check.RowCount(2) != 2 || check.GetFieldValue("g2", 2) != "2200.50")
      throw std::runtime_error("the store does not hold the grid it was given");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }

  // The cell texts are made once for both sides.
  std::vector<std::vector<std::string>> cells(kRows, std::vector<std::string>(kFields));
  for (int r = 0; r < kRows; ++r)
    for (int f = 0; f < kFields; ++f) cells[r][f] = Cell(r + 1, f + 1);

  size_t bytes = 0;
  const qnbench::TSide reference = [&] {
    std::vector<std::vector<std::string>> grid;
    for (int r = 0; r < kRows; ++r) {
      grid.emplace_back(kFields);
      for (int f = 0; f < kFields; ++f) grid.back()[f] = cells[r][f];
    }
    for (int r = 0; r < kRows; ++r)
      for (int f = 0; f < kFields; ++f) bytes += grid[r][f].size() * 2;
  };
  const qnbench::TSide ours = [&] {
    TStoreData store(sd.get(), "bench");
    for (int r = 1; r <= kRows; ++r)
      for (int f = 0; f < kFields; ++f) store.SubmitValue(flds[f], flds[f]->FieldName, r, cells[r - 1][f], "", 0, 0, 0);
    for (int r = 1; r <= kRows; ++r)
      for (int f = 0; f < kFields; ++f) {
        bytes += store.GetFieldValue(flds[f]->FieldName, r).size();
        bytes += store.GetFieldRec(flds[f], r)->Value.size();
      }
    if (store.RowCount(2) != kRows) throw std::runtime_error("rows lost");
  };
  qnbench::Compare(state, qnbench::Always(reference), qnbench::Always(ours), 0.0, "std::vector of rows");
  state.counters["values"] = kRows * kFields;
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_StoreDataGrid)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
