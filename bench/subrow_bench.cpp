// The pop-grid total of every parent row of a transaction in memory: the
// engine's GetSubTotal for each of 500 parent rows (each with two sub rows
// tied to it by a text and a number field), beside the same sums computed
// over a plain std::vector of (parent key, amount) pairs scanned once per
// parent row, in turns within one run on PostgreSQL. Reported: the time
// per parent row of each side and their ratio; no target.
//
// Both sides find a parent's sub rows by its key values, so both scan every
// sub row for every parent row; the engine also reads the values as text
// and compares the number key as a number.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/uDbCall.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"
#include "transaction/uStoreData.h"

namespace {

constexpr int kParents = 500;
constexpr int kSubRowsPerParent = 2;

std::string Field(const std::string& name, const std::string& type, int dec) {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type + "</a3><a4>14</a4><a5>" +
         std::to_string(dec) + "</a5><a6>to be entered</a6><a9>True</a9><a12>True</a12><a15>True</a15><a7><a22/></a7></" +
         name + ">";
}

std::string Definition() {
  return "<root><header><a1>bsub</a1><a2>Bench sub rows</a2></header>"
         "<dc1 cat=\"dc\"><a3>1</a3><a5>bshdr</a5><a6>False</a6></dc1>" +
         Field("docno", "c", 0) +
         "<dc2 cat=\"dc\"><a3>2</a3><a5>bspar</a5><a6>True</a6></dc2>" + Field("pcode", "c", 0) +
         Field("plot", "n", 0) +
         "<dc3 cat=\"dc\"><a3>3</a3><a5>bspop</a5><a6>True</a6><a17>True</a17>"
         "<a9 pop=\"t\"><a18>Lots</a18><a19>dc2</a19><a20>pcode,plot</a20><a21></a21><a23 cond=\"\"/>"
         "<a24 firm=\"f\" auto=\"f\" kcol=\"\"></a24></a9></dc3>" +
         Field("amt", "n", 2) + Field("sub3_pcode", "c", 0) + Field("sub3_plot", "n", 2) + "</root>";
}

// The system writes its files into the current folder from the moment its
// manager is made: the work folder is entered before any member is built.
struct TWorkFolder {
  TWorkFolder() { qnbench::EnterWorkFolder(); }
};

struct TPair {
  int parent;
  double amount;
};

struct TRun {
  TRun() : db("postgre") {
    start = std::filesystem::current_path().string() + "/";
    db.WriteProjectFiles(start, "benchsub", "qwerty");
    db.Session().Execute("create table bshdr (bshdrid bigint primary key, sourceid bigint, docno varchar(20))", {});
    dbmtest::ServiceRun(mgr, start);
    if (!mgr.ConnectToDatabase("benchsub")) throw ESqlError("could not connect the bench project");
    mgr.gf->username = "bench";
    mgr.gf->DoDebug->Msg = [](const std::string&) {};
    prov = std::make_unique<TQnProvider>(&mgr);
    call = std::make_unique<TDbCall>();
    call->Dbm = &mgr;
    call->qnprovider = prov.get();
    call->sxml = LoadXMLData(Definition());
    call->Settransid("bsub");

    TStoreData& sd = *call->StoreData;
    sd.SubmitValue("docno", 1, "B-1", "", 0, 0, 0);
    for (int p = 1; p <= kParents; ++p) {
      sd.SubmitValue("pcode", p, "P" + std::to_string(p % 50), "", 0, 0, 0);
      sd.SubmitValue("plot", p, std::to_string(p / 50), "", 0, 0, 0);
    }
    // The sub rows of the parents in turns, as rows entered over time lie.
    int row = 0;
    for (int k = 0; k < kSubRowsPerParent; ++k) {
      for (int p = 1; p <= kParents; ++p) {
        ++row;
        const double amount = (p % 97) * 1.25 + k;
        sd.SubmitValue("amt", row, FloatToStr(amount), "", 0, 0, 0);
        sd.SubmitValue("sub3_pcode", row, "P" + std::to_string(p % 50), "", 0, 0, 0);
        sd.SubmitValue("sub3_plot", row, std::to_string(p / 50) + ".00", "", 0, 0, 0);
        pairs.push_back({p, amount});
      }
    }
  }

  double Engine() {
    double all = 0;
    for (int p = 1; p <= kParents; ++p) all += call->GetSubTotal("amt", p);
    return all;
  }
  double Plain() const {
    double all = 0;
    for (int p = 1; p <= kParents; ++p) {
      double sum = 0;
      for (const TPair& v : pairs)
        if (v.parent == p) sum += v.amount;
      all += sum;
    }
    return all;
  }

  TWorkFolder folder;
  dbmtest::ProjectDb db;
  std::string start;
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TDbCall> call;
  std::vector<TPair> pairs;
};

void BM_GetSubTotalPerParentRow(benchmark::State& state) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, "postgre")) return;
  try {
    TRun run;
    const double want = run.Plain(), got = run.Engine();
    if (std::fabs(want - got) > 1e-6) throw Exception("the sums differ: " + FloatToStr(got) + " for " + FloatToStr(want));
    volatile double sink = 0;
    qnbench::Compare(state, qnbench::Always([&] { sink = sink + run.Plain(); }),
                     qnbench::Always([&] { sink = sink + run.Engine(); }), 0, "a plain vector scan");
    const double qn = state.counters["qn_ms"], ref = state.counters["ref_ms"];
    state.counters["qn_us_per_row"] = qn * 1000 / kParents;
    state.counters["ref_us_per_row"] = ref * 1000 / kParents;
    char label[200];
    std::snprintf(label, sizeof label, "per parent row: GetSubTotal %.2f us, plain vector %.3f us, ratio %.1f; no target",
                  qn * 1000 / kParents, ref * 1000 / kParents, ref > 0 ? qn / ref : 0);
    state.SetLabel(label);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

BENCHMARK(BM_GetSubTotalPerParentRow)->UseManualTime()->Iterations(qnbench::Turns(10))->Unit(benchmark::kMillisecond);

}  // namespace
