// A pass of the print-job queue over 200 record-print rows, each a one-page
// Word print form of text fields, beside the same 200 documents written
// directly in turns within one run, on both servers: each record loaded
// through one structure cache entry (LoadTrans, FillAndValidate) and filled
// and saved by a Word run of its own, with no queue rows. Reported: the
// median milliseconds of each side and their ratio (target: within 1.5).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "db/uDBManager.h"
#include "documents/uMSWord.h"
#include "jobs/uDbObj.h"
#include "jobs/uPrintDocs.h"
#include "platform/os/Process.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

// Compares printing 200 Word documents through queue rows with filling the same form directly. The
// TRun constructor prepares everything both sides need: the records, one queue row for each, the
// connected manager, the structure, the form file and its registration, and a parser. QueuePass
// then lets Compare run the sides and finally reads the queue table to see that the rows were
// really printed. The status column carries the state between passes: Ours sets it back before a
// pass, and the pass is expected to leave it at Completed.
constexpr int kRecords = 200;
constexpr int kFields = 8;
constexpr double kTarget = 1.5;

std::string FieldName(int f) { return "f" + std::to_string(f); }

std::string Structure() {
  std::string s = "<root><header><a1>pqbench</a1><a2>Bench</a2></header>"
                  "<dc1 cat=\"dc\"><a3>1</a3><a5>pqbhdr</a5><a6>False</a6></dc1>";
  for (int f = 1; f <= kFields; ++f) {
    const std::string n = FieldName(f);
    s += "<" + n + " cat=\"field\"><a1>" + n + "</a1><a2>" + n + "</a2><a3>c</a3><a4>40</a4><a5>0</a5>"
         "<a6>to be entered</a6><a12>True</a12><a15>True</a15><a7><a22/></a7></" + n + ">";
  }
  return s + "</root>";
}

struct TWorkFolder {
  TWorkFolder() { qnbench::EnterWorkFolder(); }
};

struct TRun {
  explicit TRun(const std::string& kind) : db(kind) {
    start = std::filesystem::current_path().string() + "/";
    db.WriteProjectFiles(start, "benchqueue", "qwerty");
    std::string cols, names;
    for (int f = 1; f <= kFields; ++f) {
      cols += ", " + FieldName(f) + " varchar(40)";
      names += ", " + FieldName(f);
    }
    Exec("create table pqbhdr (pqbhdrid bigint primary key, sourceid bigint, cancel varchar(1), cancelremarks "
         "varchar(50)" + cols + ")");
    for (int r = 1; r <= kRecords; ++r) {
      std::string values = std::to_string(r);
      for (int f = 1; f <= kFields; ++f) values += ", 'Record " + std::to_string(r) + " value " + std::to_string(f) + "'";
      Exec("insert into pqbhdr (pqbhdrid" + names + ") values (" + values + ")");
      // One queue row per record, with file names q1 to q200 so that no two rows share one. The
      // printfilename benchform is the name the form is registered under below.
      Exec("insert into QnPrinting (transid, recordid, filename, printfilename, source, filepath, status) values "
           "('pqbench', " + std::to_string(r) + ", 'q" + std::to_string(r) + "', 'benchform', 'a', '', 'InQueue')");
    }
    dbmtest::ServiceRun(mgr, start);
    if (!mgr.ConnectToDatabase("benchqueue")) throw ESqlError("could not connect the bench project");
    mgr.gf->DoDebug->Msg = [](const std::string&) {};
    prov = std::make_unique<TQnProvider>(&mgr);
    prov->SetStructure("tstructs", "pqbench", "Bench", LoadXMLData(Structure()), false);
    // The print form: one page of text fields.
    std::filesystem::create_directories(start + "Docs");
    std::filesystem::create_directories(start + "ref");
    template_ = start + "Docs/benchform.docx";
    // With -c, Python puts the arguments after the script into sys.argv from index 1: the target
    // path, then the field count. The loop writes eight paragraphs, from 'Field 1 ~f1' to 'Field 8
    // ~f8', whose marks carry the structure's field names, so the form follows kFields.
    std::vector<std::string> args{"-c",
                                  "import sys, docx\nd = docx.Document()\n"
                                  "for i in range(1, int(sys.argv[2]) + 1): d.add_paragraph('Field %d ~f%d' % (i, i))\n"
                                  "d.save(sys.argv[1])\n",
                                  template_, std::to_string(kFields)};
    const TProcessResult r = RunProcess("/usr/bin/python3", args);
    // A machine without the Python docx module stops here, and the script's own error text becomes
    // the skip message.
    if (r.ExitCode != 0) throw ESqlError("python3-docx could not write the print form: " + r.StdErr);
    prov->SetPrintTemplate("benchform", "pqbench", "M",
                           LoadXMLData("<root doctype=\"M\" filename=\"benchform.docx\"><props>autosize=false,</props></root>"));
    parser = std::make_unique<TGelmarEVAL>(prov.get());
  }
  void Exec(const std::string& sql) { db.Session().Execute(sql, {}); }

  // The queue pass of the scheduled job.
  qnbench::TSide Ours() {
    // Runs when the side is made, not inside the returned function. A finished pass leaves its
    // rows Completed, so without this a second pass would find no row in the queue. The returned
    // function holds this, so the TRun must outlive it.
    Exec("update QnPrinting set status = 'InQueue'");
    return [this] {
      TPrintDocs d;
      d.Zyv = prov.get();
      d.CallFromIview = true;
      d.parser = parser.get();
      d.BulkPrint("");
    };
  }
  // The same documents: one cache entry, one Word run per record.
  void Reference() {
    std::unique_ptr<TDbObj> o = NewDbObj(prov.get(), "pqbench", mgr.gf->username);
    for (int r = 1; r <= kRecords; ++r) {
      // The one object is reused for all 200 records, so each load has to be followed by
      // FillAndValidate before the Word run reads its store and parser.
      LoadDbObjRecord(prov.get(), *o, r);
      o->val->FillAndValidate(false);
      TMSWord w;
      w.SD = o->sd.get();
      w.dbm = &mgr;
      w.parser = o->parser.get();
      w.SaveFile = start + "ref/r" + std::to_string(r) + ".docx";
      // A failed start skips DoBulkPrint, and either failure throws with the Word run's own
      // message, so a pass cannot count as complete with a document missing.
      if (!w.StartBulkPrint(template_, false) || !w.DoBulkPrint()) throw ESqlError(w.PrintJobException);
      w.EndBulkPrint();
    }
  }

  // First member, so the work folder is entered before db and start are set up; parser, the last,
  // is destroyed before the provider it was built on.
  TWorkFolder folder;
  dbmtest::ProjectDb db;
  std::string start, template_;
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TGelmarEVAL> parser;
};

void QueuePass(benchmark::State& state, const std::string& kind) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, kind)) return;
  try {
    TRun run(kind);
    // Ours is called anew for each side Compare asks for, since its update must run again;
    // Reference needs no such reset and is wrapped in Always.
    qnbench::Compare(state, qnbench::Always([&] { run.Reference(); }), [&] { return run.Ours(); }, kTarget,
                     "the records loaded and filled directly");
    // Looks at what the last queue pass left, as each Ours call resets the rows first. With all
    // 200 rows Completed the count reads "0"; a single row still InQueue gives "1" and the result
    // is marked as an error.
    if (run.db.Session().Execute("select count(*) from QnPrinting where status <> 'Completed'", {})->Value(0, 0) !=
        std::string("0"))
      state.SkipWithError("the queue pass left rows unprinted");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_PrintQueuePassPostgres(benchmark::State& state) { QueuePass(state, "postgre"); }
void BM_PrintQueuePassMariaDb(benchmark::State& state) { QueuePass(state, "mysql"); }
BENCHMARK(BM_PrintQueuePassPostgres)->UseManualTime()->Iterations(qnbench::Turns(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintQueuePassMariaDb)->UseManualTime()->Iterations(qnbench::Turns(3))->Unit(benchmark::kMillisecond);

}  // namespace
