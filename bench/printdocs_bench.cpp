// A PDF of 200 records through the print documents, as the PDF task and
// the mail make one for a list of record ids: each record loaded by the
// attached transaction engine (cleared, then loaded), beside the same PDF
// producer and definition fed by a loader that calls the value store's
// LoadTrans directly, in turns within one run, on both servers. Reported:
// the median milliseconds of each side and their ratio (target: within 1.5).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "documents/uPDFPrint.h"
#include "engine/uDbCall.h"
#include "jobs/uPrintDocs.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace {

// Times two ways of printing one PDF from the same 200 database rows, on PostgreSQL and on
// MariaDB. PdfOfRecordList builds a TRun, whose constructor makes and fills the table, connects
// the manager and stores the structure and the PDF definition; only then do Reference and Ours go
// to Compare. Both sides read through the same manager and provider, so neither may change what
// the constructor stored. A standard exception from the setup ends in a skipped benchmark that
// shows its message.
constexpr int kRecords = 200;
constexpr int kFields = 8;
constexpr double kTarget = 1.5;

// The one source of the names f1 to f8: the table columns, the structure and the text boxes of the
// PDF definition all take them from here and so stay in step.
std::string FieldName(int f) {
  std::string n = "f";
  n += std::to_string(f);
  return n;
}

std::string Structure() {
  std::string s = "<root><header><a1>pdbench</a1><a2>Bench</a2></header>"
                  "<dc1 cat=\"dc\"><a3>1</a3><a5>pdbhdr</a5><a6>False</a6></dc1>";
  for (int f = 1; f <= kFields; ++f) {
    const std::string n = FieldName(f);
    s += "<" + n + " cat=\"field\"><a1>" + n + "</a1><a2>" + n + "</a2><a3>c</a3><a4>40</a4><a5>0</a5>"
         "<a6>to be entered</a6><a12>True</a12><a15>True</a15><a7><a22/></a7></" + n + ">";
  }
  return s + "</root>";
}

std::string Definition() {
  std::string texts;
  // Each box starts 18 below the one before and is 14 high, which leaves a gap of 4: f1 has top 10
  // + 18 = 28 and f8 has 10 + 144 = 154, inside the controls height of 600.
  for (int f = 1; f <= kFields; ++f)
    texts += "<t" + std::to_string(f) + " name=\"t" + std::to_string(f) + "\" type=\"textbox\" top=\"" +
             std::to_string(10 + f * 18) + "\" left=\"20\" width=\"300\" height=\"14\" bold=\"false\" "
             "italic=\"false\" constant=\"\" field=\"" + FieldName(f) + "\"/>";
  return "<root><reportheader height=\"40\"/><reportfooter height=\"20\"/><page><controls height=\"600\"><p1>" +
         texts + "</p1></controls><pageheader height=\"30\"/><pagefooter height=\"30\"/></page></root>";
}

struct TWorkFolder {
  TWorkFolder() { qnbench::EnterWorkFolder(); }
};

struct TRun {
  explicit TRun(const std::string& kind) : db(kind) {
    start = std::filesystem::current_path().string() + "/";
    db.WriteProjectFiles(start, "benchprint", "qwerty");
    std::string cols;
    for (int f = 1; f <= kFields; ++f) cols += ", " + FieldName(f) + " varchar(40)";
    Exec("create table pdbhdr (pdbhdrid bigint primary key, sourceid bigint, cancel varchar(1), cancelremarks "
         "varchar(50)" + cols + ")");
    for (int r = 1; r <= kRecords; ++r) {
      // For record 2 the list becomes 2, 'Record 2 value 1' and so on to 'Record 2 value 8', in
      // the order of names. The key is r itself, so both sides can ask for the ids 1 to 200.
      std::string values = std::to_string(r);
      for (int f = 1; f <= kFields; ++f) values += ", 'Record " + std::to_string(r) + " value " + std::to_string(f) + "'";
      std::string names;
      for (int f = 1; f <= kFields; ++f) names += ", " + FieldName(f);
      Exec("insert into pdbhdr (pdbhdrid" + names + ") values (" + values + ")");
    }
    dbmtest::ServiceRun(mgr, start);
    if (!mgr.ConnectToDatabase("benchprint")) throw ESqlError("could not connect the bench project");
    mgr.gf->DoDebug->Msg = [](const std::string&) {};
    prov = std::make_unique<TQnProvider>(&mgr);
    prov->SetStructure("tstructs", "pdbench", "Bench", LoadXMLData(Structure()), false);
    prov->SetStructure("pdfprops", "benchpdf", "benchpdf", LoadXMLData(Definition()), false);
    sd = std::make_unique<TStructDef>(prov.get(), "pdbench", "Bench", "");
    store = std::make_unique<TStoreData>(sd.get(), "pdbench");
  }
  void Exec(const std::string& sql) { db.Session().Execute(sql, {}); }

  // The print documents: the record list through the engine they attach.
  void Ours() {
    TPrintDocs d;
    d.Zyv = prov.get();
    d.Transid = "pdbench";
    d.CallFromIview = true;
    for (int r = 1; r <= kRecords; ++r) d.RecidList.Add(std::to_string(r));
    d.PDFPrint(1, "benchpdf", "ours");
  }
  // The same producer and definition, each record read by LoadTrans.
  void Reference() {
    TPDFPrint p(&mgr);
    p.PDFXML = prov->GetStructure("pdfprops", "benchpdf", "", "");
    store->ClearFieldList();
    // Record 1 is in the store before the producer gets it; the callback below then clears and
    // reloads that same store for the id it is given.
    store->LoadTrans(1);
    p.storedata = store.get();
    p.PDFFileName = start + "PDF/reference.pdf";
    p.SetStoreData = [this](auto id) {
      store->ClearFieldList();
      store->LoadTrans(static_cast<int64_t>(id));
    };
    for (int r = 1; r <= kRecords; ++r) p.pglist.Add(std::to_string(r));
    p.CreatePDF();
  }

  // Declared first so that it is built first: the work folder is entered before db is made and
  // before the constructor body reads the current path. Members are destroyed in reverse, so
  // store, sd and prov go before the manager.
  TWorkFolder folder;
  dbmtest::ProjectDb db;
  std::string start;
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
};

void PdfOfRecordList(benchmark::State& state, const std::string& kind) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, kind)) return;
  try {
    TRun run(kind);
    // Reference writes PDF/reference.pdf below start, so the folder is made before the first pass.
    std::filesystem::create_directories(run.start + "PDF");
    qnbench::Compare(state, qnbench::Always([&] { run.Reference(); }), qnbench::Always([&] { run.Ours(); }), kTarget,
                     "the producer fed by LoadTrans");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_PrintDocsPdfListPostgres(benchmark::State& state) { PdfOfRecordList(state, "postgre"); }
void BM_PrintDocsPdfListMariaDb(benchmark::State& state) { PdfOfRecordList(state, "mysql"); }
// With manual time the library counts only the times reported to it, which keeps the table setup
// out of the result.
BENCHMARK(BM_PrintDocsPdfListPostgres)->UseManualTime()->Iterations(qnbench::Turns(6))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintDocsPdfListMariaDb)->UseManualTime()->Iterations(qnbench::Turns(6))->Unit(benchmark::kMillisecond);

}  // namespace
