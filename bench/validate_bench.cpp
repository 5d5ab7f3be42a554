// One fill-and-validate pass over a grid of 1,000 rows of 20 fields: every
// other field computed by a simple expression from its neighbour, the rest
// entered values, all checks on. The store is filled anew outside the timed
// part; the figure is the pass alone, also given per row. There is no target.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "platform/sql/fake/FakeConnection.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

namespace {

constexpr int kRows = 1000;
constexpr int kFields = 20;

std::string Name(int i) { return "g" + std::to_string(i); }

std::string Definition() {
  std::string s = "<root><header><a1>vbench</a1><a2>Bench</a2></header>"
                  "<dc1 cat=\"dc\"><a3>1</a3><a5>vhdr</a5><a6>False</a6></dc1>"
                  "<docno cat=\"field\"><a1>docno</a1><a2>docno</a2><a3>c</a3><a4>20</a4><a5>0</a5>"
                  "<a6>to be entered</a6><a15>True</a15><a7><a22/></a7></docno>"
                  "<dc2 cat=\"dc\"><a3>2</a3><a5>vline</a5><a6>True</a6></dc2>";
  for (int i = 1; i <= kFields; ++i) {
    const std::string n = Name(i);
    s += "<" + n + " cat=\"field\"><a1>" + n + "</a1><a2>" + n + "</a2><a3>n</a3><a4>15</a4><a5>2</a5><a6>" +
         (i % 2 ? "to be entered" : "calculate") + "</a6><a15>True</a15><a7><a22/></a7></" + n + ">";
  }
  return s + "</root>";
}

struct TRun {
  TRun() {
    auto r = std::make_unique<TConnection>();
    r->ConnectionName = "bench";
    r->DbType = "postgre";
    r->Driver = "dbx";
    auto fake = std::make_unique<TFakeConnection>();
    fake->Open({});
    r->dbx = std::move(fake);
    mgr.Connection = r.get();
    mgr.Connect->Connections.push_back(std::move(r));
    mgr.gf->dbase = "postgre";
    mgr.gf->IsService = true;
    prov = std::make_unique<TQnProvider>(&mgr);
    sd = std::make_unique<TStructDef>(prov.get(), "", "", "", LoadXMLData(Definition()));
    store = std::make_unique<TStoreData>(sd.get(), "vbench");
    val = std::make_unique<TValidate>(prov.get());
    val->sdef = sd.get();
    val->SetStoreData(store.get());
    for (auto& f : sd->flds) {
      f->Empty = true;
      f->NoDuplicate = false;
      f->Tablename.clear();
    }
    for (int i = 2; i <= kFields; i += 2) {
      pFld f = sd->GetField(Name(i));
      f->ModeofEntry = "calculate";
      f->cexp = Name(i - 1) + " * 2 + 1";
      f->Exprn = val->Parser->Prepare(f->cexp);
    }
  }
  void Fill() {
    store->ClearFieldList();
    store->LastSavedRecordId = 1;
    store->SetFieldValue("docno", "c", "", "B-1", "", 1, 0, 0, 1, 0, false);
    for (int r = 1; r <= kRows; ++r)
      for (int i = 1; i <= kFields; i += 2)
        store->SetFieldValue(Name(i), "n", "", std::to_string(r + i), "", r, 0, 0, 2, 0, false);
  }
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TValidate> val;
};

void BM_ValidateGrid(benchmark::State& state) {
  qnbench::ApplyMallocSetting();
  qnbench::EnterWorkFolder();
  TRun run;
  for (auto _ : state) {
    state.PauseTiming();
    run.Fill();
    state.ResumeTiming();
    if (!run.val->FillAndValidate(false)) {
      state.SkipWithError(("the pass failed: " + run.val->ErrorStr).c_str());
      break;
    }
  }
  if (StrToFloatDef(run.store->GetFieldValue(Name(2), kRows), 0) != (kRows + 1) * 2 + 1)
    state.SkipWithError("the computed fields are wrong");
  state.counters["per_row"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_ValidateGrid)->Unit(benchmark::kMillisecond);

}  // namespace
