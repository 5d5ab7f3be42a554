// A flowing text document over one datasource SQL on PostgreSQL: 20,000 rows
// of five columns with two totals in the table footer, opened through the
// validator, laid out over pages of 66 lines and saved. The figure is the
// whole PrepareDoc per row beside the same over 2,000 rows in the same run
// (target: within 1.3 times): the cost of a row must not grow with the rows
// before it.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/BenchSupport.h"
#include "db/uDBManager.h"
#include "documents/uDosObject.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

namespace {

constexpr int kRows = 20000;

struct TWorkFolder {
  TWorkFolder() { qnbench::EnterWorkFolder(); }
};

struct TRun {
  TRun() : db("postgre") {
    start = std::filesystem::current_path().string() + "/";
    db.WriteProjectFiles(start, "benchdos", "qwerty");
    db.Session().Execute("create table dbench (id int, code varchar(10), descr varchar(40), qty numeric(10,2), "
                         "amount numeric(12,2))",
                         {});
    db.Session().Execute("insert into dbench select g, 'C' || g, 'item number ' || g, g % 7, g * 1.25 "
                         "from generate_series(1, " + std::to_string(kRows) + ") g",
                         {});
    dbmtest::ServiceRun(mgr, start);
    if (!mgr.ConnectToDatabase("benchdos")) throw std::runtime_error("could not connect the bench project");
    mgr.gf->DoDebug->Msg = [](const std::string&) {};
    prov = std::make_unique<TQnProvider>(&mgr);
    sd = std::make_unique<TStructDef>(
        prov.get(), "", "", "",
        LoadXMLData("<root><header><a1>dbench</a1></header><dc1 cat=\"dc\"><a3>1</a3><a5>dhdr</a5><a6>False</a6>"
                    "</dc1><docno cat=\"field\"><a1>docno</a1><a2>docno</a2><a3>c</a3><a4>10</a4><a5>0</a5>"
                    "<a6>to be entered</a6><a15>True</a15><a7><a22/></a7></docno></root>"));
    store = std::make_unique<TStoreData>(sd.get(), "dbench");
    val = std::make_unique<TValidate>(prov.get());
    val->sdef = sd.get();
    val->SetStoreData(store.get());
  }
  // One document over the first rows of the table.
  void Document(int rows) {
    TDosObject d;
    d.dbm = &mgr;
    d.StoreData = store.get();
    d.validate = val.get();
    d.AutoGrow = true;
    d.formname = "benchdoc";
    IXMLDocument src = LoadXMLData("<datasource><sql1>select id, code, descr, qty, amount from dbench where id &lt;= " +
                                   std::to_string(rows) + " order by id</sql1></datasource>");
    d.DSourceNode = src->DocumentElement();
    for (const char* l : {"<ph>", "Bench document", "</ph>", "<table name=lines source=sql1>", "<th>",
                          "Id      Code      Description               Qty       Amount", "</th>",
                          "{id     }  {code    }  {descr                 }  {qty   }  {amount   }", "<tf>", "Quantity {#qty}",
                          "Amount   {#amount}", "</tf>", "</table>"})
      d.FormatLines.Add(l);
    d.PrepareDoc();
    if (d.pTableList.empty() || d.pTableList[0]->value.Count() != rows)
      throw std::runtime_error("the document lost rows");
  }

  TWorkFolder folder;
  dbmtest::ProjectDb db;
  std::string start;
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TValidate> val;
};

void BM_DosObjectFlowing(benchmark::State& state) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, "postgre")) return;
  static std::unique_ptr<TRun> run;
  if (!run) run = std::make_unique<TRun>();
  qnbench::ComparePerRow(
      state, kRows, kRows / 10,
      [&](int rows) -> qnbench::TSide { return [rows] { run->Document(rows); }; }, 1.3);
}
BENCHMARK(BM_DosObjectFlowing)->UseManualTime()->Iterations(qnbench::Turns())->Unit(benchmark::kMillisecond);

}  // namespace
