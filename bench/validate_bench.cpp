// One fill-and-validate pass over a grid of 10, 100, 1,000 and 10,000 rows
// of 20 fields: every other field computed by a simple expression from its
// neighbour, the rest entered values, all checks on. The store is filled
// anew outside the timed part; the figure is the pass alone per row, beside
// the same pass over 100 rows in the same run (target: within 2 times).

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/BenchSupport.h"
#include "platform/sql/fake/FakeConnection.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

namespace {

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
  explicit TRun(int rows) : kRows(rows) {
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
  const int kRows;
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TValidate> val;
};

void BM_ValidateGrid(benchmark::State& state) {
  qnbench::ApplyMallocSetting();
  qnbench::EnterWorkFolder();
  // A run of its own for each size, filled again just before each pass.
  std::map<int, std::unique_ptr<TRun>> runs;
  qnbench::ComparePerRow(
      state, static_cast<int>(state.range(0)), 100,
      [&](int rows) -> qnbench::TSide {
        auto& run = runs[rows];
        if (!run) run = std::make_unique<TRun>(rows);
        run->Fill();
        return [r = run.get()] {
          if (!r->val->FillAndValidate(false)) throw std::runtime_error("the pass failed: " + r->val->ErrorStr);
          if (StrToFloatDef(r->store->GetFieldValue(Name(2), r->kRows), 0) != (r->kRows + 1) * 2 + 1)
            throw std::runtime_error("the computed fields are wrong");
        };
      },
      2.0);
}
BENCHMARK(BM_ValidateGrid)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(qnbench::Turns())
    ->Unit(benchmark::kMillisecond);

}  // namespace
