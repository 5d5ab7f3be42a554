// Filling a grid of 1,000 rows of 20 fields in the transaction value store
// and reading every value back (by name, then through the fields' row
// index), beside the same values in a plain std::vector of rows, in turns
// within one run; there is no target.
//
// Then the cost per row of the store's grid work at 10, 100, 1,000 and
// 10,000 rows, each beside the same work at 100 rows in the same run
// (target: within 2 times): the submission of every value, the read of
// every value by name, ten row deletions spread over the grid, whose
// time is divided by the rows, since each deletion renumbers the rows
// below it, and the deletion of every other row (half of the grid) in one
// call, as a grid is cleared or trimmed, whose time is divided by the rows
// deleted and whose target is the 10,000-row grid's (the other sizes are
// figures without a target).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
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
BENCHMARK(BM_StoreDataGrid)->UseManualTime()->Iterations(qnbench::Turns())->Unit(benchmark::kMillisecond);

// The definition and cell texts of the per-row benchmarks, made once.
struct TGridWork {
  TGridWork() {
    sd = std::make_unique<TStructDef>(run.prov.get(), "", "", "", LoadXMLData(Definition()));
    for (int i = 1; i <= kFields; ++i) flds.push_back(sd->GetField("g" + std::to_string(i)));
  }
  const std::vector<std::string>& Cells(int rows) {
    while (static_cast<int>(cells.size()) < rows * kFields) {
      const int n = static_cast<int>(cells.size());
      cells.push_back(Cell(n / kFields + 1, n % kFields + 1));
    }
    return cells;
  }
  // Each store has its own definition: the fields' row index lives there.
  std::unique_ptr<TStoreData> Filled(TStructDef* def, int rows) {
    auto store = std::make_unique<TStoreData>(def, "bench");
    Submit(*store, def, rows);
    return store;
  }
  void Submit(TStoreData& store, TStructDef* def, int rows) {
    const auto& c = Cells(rows);
    std::vector<pFld> own;
    for (const pFld f : flds) own.push_back(def->GetField(f->FieldName));
    for (int r = 1; r <= rows; ++r)
      for (int f = 0; f < kFields; ++f)
        store.SubmitValue(own[f], own[f]->FieldName, r, c[(r - 1) * kFields + f], "", 0, 0, 0);
    if (store.RowCount(2) != rows) throw std::runtime_error("rows lost");
  }
  std::unique_ptr<TStructDef> Def() {
    return std::make_unique<TStructDef>(run.prov.get(), "", "", "", LoadXMLData(Definition()));
  }
  qnbench::TOfflineRun run;
  std::unique_ptr<TStructDef> sd;
  std::vector<pFld> flds;
  std::vector<std::string> cells;
};

constexpr int kRefRows = 100;
constexpr double kPerRowTarget = 2.0;

void PerRowArgs(benchmark::internal::Benchmark* b) {
  for (const int rows : {10, 100, 1000, 10000}) b->Arg(rows);
  b->UseManualTime()->Iterations(qnbench::Turns())->Unit(benchmark::kMillisecond);
}

// fill: the store a pass starts from (not timed); pass: the measured work.
using TFill = std::function<std::unique_ptr<TStoreData>(TGridWork&, TStructDef*, int)>;
using TPass = std::function<void(TGridWork&, TStoreData&, int)>;

// counted: the rows a pass over n rows works on (n when not given).
void PerRow(benchmark::State& state, const TFill& fill, const TPass& pass, double target = kPerRowTarget,
            const std::function<int(int)>& counted = nullptr) {
  qnbench::ApplyMallocSetting();
  qnbench::EnterWorkFolder();
  try {
    TGridWork work;
    // Each size has its own definition and store, made again just before
    // each pass: a side's store takes the memory its own last store freed,
    // never the other side's.
    std::map<int, std::unique_ptr<TStructDef>> defs;
    std::map<int, std::unique_ptr<TStoreData>> stores;
    qnbench::ComparePerRow(
        state, static_cast<int>(state.range(0)), kRefRows,
        [&](int rows) -> qnbench::TSide {
          auto& def = defs[rows];
          if (!def) def = work.Def();
          auto& store = stores[rows];
          store.reset();
          store = fill(work, def.get(), rows);
          return [&work, &pass, s = store.get(), rows] { pass(work, *s, rows); };
        },
        target, counted);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

std::unique_ptr<TStoreData> Empty(TGridWork&, TStructDef* def, int) {
  return std::make_unique<TStoreData>(def, "bench");
}
std::unique_ptr<TStoreData> Full(TGridWork& w, TStructDef* def, int rows) { return w.Filled(def, rows); }

void BM_StoreSubmitPerRow(benchmark::State& state) {
  PerRow(state, Empty, [](TGridWork& w, TStoreData& store, int rows) { w.Submit(store, store.structdef, rows); });
}
BENCHMARK(BM_StoreSubmitPerRow)->Apply(PerRowArgs);

void BM_StoreReadByNamePerRow(benchmark::State& state) {
  PerRow(state, Full, [](TGridWork& w, TStoreData& store, int rows) {
    size_t bytes = 0;
    for (int r = 1; r <= rows; ++r)
      for (int f = 0; f < kFields; ++f) bytes += store.GetFieldValue(w.flds[f]->FieldName, r).size();
    benchmark::DoNotOptimize(bytes);
    if (bytes == 0) throw std::runtime_error("nothing read");
  });
}
BENCHMARK(BM_StoreReadByNamePerRow)->Apply(PerRowArgs);

void BM_StoreDeleteRowsPerRow(benchmark::State& state) {
  PerRow(state, Full, [](TGridWork&, TStoreData& store, int rows) {
    const int deletions = std::min(10, rows / 2);
    for (int k = deletions; k >= 1; --k) store.DeleteRow(2, rows * k / (deletions + 1));
    if (store.RowCount(2) != rows - deletions) throw std::runtime_error("the deletions went wrong");
  });
}
BENCHMARK(BM_StoreDeleteRowsPerRow)->Apply(PerRowArgs);

// Half of the grid deleted, every second row, as the callers that clear
// rows hand them over at once: the cost a deleted row at 10,000 rows beside
// 100.
void BM_StoreDeleteHalfPerRow(benchmark::State& state) {
  PerRow(
      state, Full,
      [](TGridWork&, TStoreData& store, int rows) {
        // Rows 2, 4, 6 ... as they were: each number as the ones before left it.
        std::vector<int> half;
        for (int k = 0; k < rows / 2; ++k) half.push_back(k + 2);
        store.DeleteRows(2, half);
        if (store.RowCount(2) != rows - rows / 2 || store.GetFieldValue("g1", 2) != "text 3")
          throw std::runtime_error("the deletions went wrong");
      },
      state.range(0) == 10000 ? kPerRowTarget : 0.0, [](int rows) { return rows / 2; });
}
BENCHMARK(BM_StoreDeleteHalfPerRow)->Apply(PerRowArgs);

}  // namespace
