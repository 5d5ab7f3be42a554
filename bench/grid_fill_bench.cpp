// A grouped fill grid through the transaction engine's dofillgrid handler:
// a source frame of 2,000 rows (ten group values, two amounts) into a target
// frame, one target row per group with the amounts summed, beside the same
// sums computed over a plain std::vector of the values, in turns within one
// run on PostgreSQL. The engine's side also refreshes the source frame after
// each group, as the fill does; the second figure is the same fill with that
// refresh switched off (RefreshInLoadDc), which leaves the grouping and the
// sums. Reported: milliseconds of each side, their ratio, and the
// microseconds per source row of each.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/uDbCall.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"

namespace {

constexpr int kRows = 2000;
constexpr int kGroups = 10;

std::string Field(const std::string& name, const std::string& type) {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>14</a4><a5>" + (type == "n" ? "2" : "0") +
         "</a5><a6>to be entered</a6><a12>True</a12><a15>True</a15><a7><a22/></a7></" + name + ">";
}

std::string Frame(int no, const std::string& table, bool grid) {
  const std::string n = std::to_string(no);
  return "<dc" + n + " cat=\"dc\"><a3>" + n + "</a3><a5>" + table + "</a5><a6>" + (grid ? "True" : "False") +
         "</a6></dc" + n + ">";
}

std::string Definition() {
  return "<root><header><a1>bgfill</a1><a2>Bench fill</a2></header>" + Frame(1, "bgfhdr", false) +
         Field("docno", "c") + Frame(2, "bgfsrc", true) + Field("sg", "c") + Field("sa", "n") + Field("sb", "n") +
         Frame(3, "bgftgt", true) + Field("tg", "c") + Field("ta", "n") + Field("tb", "n") +
         "<fg1 cat=\"fillgrid\"><a4>grp</a4><a6>dc3</a6><a7 gfld=\"sg\"><tg>sg</tg><ta>sa</ta><tb>sb</tb></a7>"
         "<a10>dc2</a10></fg1></root>";
}

std::string Group(int row) { return "G" + std::to_string(row % kGroups); }
std::string AmountA(int row) { return std::to_string(row % 97) + ".25"; }
std::string AmountB(int row) { return std::to_string(row % 13) + ".5"; }

struct TWorkFolder {
  TWorkFolder() { qnbench::EnterWorkFolder(); }
};

struct TRun {
  explicit TRun(const std::string& kind) : db(kind) {
    start = std::filesystem::current_path().string() + "/";
    db.WriteProjectFiles(start, "benchfill", "qwerty");
    Exec("create table bgfhdr (bgfhdrid bigint primary key, docno varchar(20))");
    Exec("create table bgfsrc (bgfsrcid bigint primary key, bgfhdrid bigint, bgfsrcrow integer, sg varchar(10), "
         "sa numeric(14,2), sb numeric(14,2))");
    Exec("create table bgftgt (bgftgtid bigint primary key, bgfhdrid bigint, bgftgtrow integer, tg varchar(10), "
         "ta numeric(14,2), tb numeric(14,2))");
    dbmtest::ServiceRun(mgr, start);
    if (!mgr.ConnectToDatabase("benchfill")) throw ESqlError("could not connect the bench project");
    mgr.gf->username = "bench";
    prov = std::make_unique<TQnProvider>(&mgr);
    call = std::make_unique<TDbCall>();
    call->Dbm = &mgr;
    call->qnprovider = prov.get();
    call->sxml = LoadXMLData(Definition());
    call->Settransid("bgfill");
  }
  void Exec(const std::string& sql) { db.Session().Execute(sql, {}); }

  // A new transaction holding the source rows only; not measured.
  void Reset() {
    call->Clear();
    TStoreData& sd = *call->StoreData;
    for (int r = 1; r <= kRows; ++r) {
      sd.SubmitValue("sg", r, Group(r), "", 0, 0, 0);
      sd.SubmitValue("sa", r, AmountA(r), "", 0, 0, 0);
      sd.SubmitValue("sb", r, AmountB(r), "", 0, 0, 0);
    }
  }
  void Fill() {
    call->DoFillgrid("grp");
    if (call->StoreData->GetRowCount(3) != kGroups) throw Exception("the grouped fill gave another row count");
  }

  TWorkFolder folder;
  dbmtest::ProjectDb db;
  std::string start;
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TDbCall> call;
};

// The same groups and sums over the values in plain vectors.
struct TPlain {
  TPlain() {
    for (int r = 1; r <= kRows; ++r) rows.push_back({Group(r), {AmountA(r), AmountB(r)}});
  }
  void Sum() {
    groups.clear();
    sums.clear();
    for (const auto& [g, amounts] : rows) {
      size_t i = 0;
      while (i < groups.size() && groups[i] != g) ++i;
      if (i == groups.size()) {
        groups.push_back(g);
        sums.push_back({0, 0});
      }
      sums[i].first += std::strtod(amounts.first.c_str(), nullptr);
      sums[i].second += std::strtod(amounts.second.c_str(), nullptr);
    }
    benchmark::DoNotOptimize(sums.data());
    if (groups.size() != kGroups) throw Exception("the plain sums gave another group count");
  }
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> rows;
  std::vector<std::string> groups;
  std::vector<std::pair<double, double>> sums;
};

void GroupedFill(benchmark::State& state, bool refresh) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, "postgre")) return;
  try {
    TRun run("postgre");
    run.call->RefreshInLoadDc = !refresh;
    TPlain plain;
    qnbench::Compare(
        state, qnbench::Always([&] { plain.Sum(); }),
        [&] {
          run.Reset();
          return qnbench::TSide([&] { run.Fill(); });
        },
        0, "sums over a std::vector");
    state.counters["qn_us_per_row"] = state.counters["qn_ms"] * 1000 / kRows;
    state.counters["ref_us_per_row"] = state.counters["ref_ms"] * 1000 / kRows;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_GroupedFillGrid(benchmark::State& state) { GroupedFill(state, true); }
void BM_GroupedFillGridWithoutRefresh(benchmark::State& state) { GroupedFill(state, false); }
BENCHMARK(BM_GroupedFillGrid)->UseManualTime()->Iterations(qnbench::Turns(2))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupedFillGridWithoutRefresh)->UseManualTime()->Iterations(qnbench::Turns(3))->Unit(benchmark::kMillisecond);

}  // namespace
