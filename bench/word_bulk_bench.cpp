// Word bulk print. Records per second of 100 records collected into one
// document (each record a fresh copy of the template, added after a page
// break) beside 100 single fills of the same template, same run (target:
// within 2 times). Documents per second printed to the private queue
// "qntest" beside the office suite's PDF conversion and lp run by hand on
// the same saved documents (target: within 1.3 times). The second needs the
// print server of scripts/services and the office suite.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "documents/uMSWord.h"
#include "platform/os/Process.h"
#include "platform/word/WordDocument.h"
#include "tests/support/CupsQueue.h"
#include "transaction/UGelmarEVAL.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 100;
constexpr int kPrinted = 3;

std::string Name(int k) { return "customer " + std::to_string(k); }
std::string Amount(int k) { return std::to_string(k * 7) + ".5"; }

// A template of a letter: markers in paragraphs and in a small table.
std::string MakeTemplate(const std::string& start) {
  TWordDocument tmpl;
  tmpl.AddParagraph("Dear ~custname,");
  tmpl.AddParagraph("your balance on account ~account is ~amount.");
  TWordTable& t = tmpl.AddTable(2, 2);
  t.Cell(0, 0).AddRun("Account");
  t.Cell(0, 1).AddRun("Balance");
  t.Cell(1, 0).AddRun("~account");
  t.Cell(1, 1).AddRun("~amount");
  tmpl.AddParagraph("Yours, ~signer");
  const std::string file = start + "bulk_tmpl.docx";
  tmpl.SaveToFile(file);
  return file;
}

struct TRun {
  TDBManager mgr;
  std::unique_ptr<TGelmarEVAL> parser;
  std::string start;
  TRun() {
    qnbench::EnterWorkFolder();
    start = fs::current_path().string() + "/";
    mgr.gf->IsService = true;
    mgr.gf->StartPath = start;
    parser = std::make_unique<TGelmarEVAL>(nullptr, mgr.gf);
    parser->RegisterVar("signer", 'c', "the office");
  }
  void Record(int k) {
    parser->RegisterVar("custname", 'c', Name(k));
    parser->RegisterVar("account", 'c', "A-" + std::to_string(1000 + k));
    parser->RegisterVar("amount", 'n', Amount(k));
  }
  std::unique_ptr<TMSWord> Producer(const std::string& saveFile) {
    auto w = std::make_unique<TMSWord>();
    w->dbm = &mgr;
    w->parser = parser.get();
    w->SaveFile = saveFile;
    return w;
  }
};

void Check(const TMSWord& w) {
  if (!w.PrintJobException.empty()) throw std::runtime_error(w.PrintJobException);
}

void BM_WordBulkCollect(benchmark::State& state) {
  TRun run;
  const std::string tmpl = MakeTemplate(run.start);
  auto ours = qnbench::Always([&] {
    fs::remove(run.start + "bulk_out.docx");
    auto w = run.Producer(run.start + "bulk_out.docx");
    if (!w->StartBulkPrint(tmpl, false)) Check(*w);
    for (int k = 1; k <= kRecords; ++k) {
      run.Record(k);
      if (!w->DoBulkPrint()) Check(*w);
    }
    w->EndBulkPrint();
  });
  auto reference = qnbench::Always([&] {
    for (int k = 1; k <= kRecords; ++k) {
      run.Record(k);
      auto w = run.Producer(run.start + "single_out.docx");
      // The single fill takes its values from the field list.
      w->FillFromParser();
      w->FillDoc(tmpl, false);
      Check(*w);
    }
  });
  try {
    qnbench::Compare(state, reference, ours, 2.0, std::to_string(kRecords) + " single fills of the template");
    TWordApp app;
    state.counters["pages"] = app.DocumentsOpen(run.start + "bulk_out.docx").PagesCount();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_WordBulkCollect)->UseManualTime()->Iterations(qnbench::Turns())->Unit(benchmark::kMillisecond);

void BM_WordBulkPrint(benchmark::State& state) {
  qntest::TCupsQueue cups;
  if (!cups.Present()) {
    state.SkipWithError("the print server of scripts/services is not running");
    return;
  }
  TRun run;
  const std::string tmpl = MakeTemplate(run.start);
  // The same documents saved, for the hand-run side.
  std::vector<std::string> saved;
  for (int k = 1; k <= kPrinted; ++k) {
    run.Record(k);
    const std::string file = run.start + "saved_" + std::to_string(k) + ".docx";
    auto w = run.Producer(file);
    w->FillFromParser();
    w->FillDoc(tmpl, false);
    Check(*w);
    saved.push_back(file);
  }
  auto ours = qnbench::Always([&] {
    auto w = run.Producer("");
    if (!w->StartBulkPrint(tmpl, true)) Check(*w);
    for (int k = 1; k <= kPrinted; ++k) {
      run.Record(k);
      if (!w->DoBulkPrint()) Check(*w);
    }
    w->EndBulkPrint();
  });
  const std::string profile = "-env:UserInstallation=file://" + run.start + "Office/handprofile";
  auto reference = qnbench::Always([&] {
    for (const std::string& file : saved) {
      const TProcessResult c = RunProcess(
          "soffice", {profile, "--headless", "--norestore", "--convert-to", "pdf", "--outdir", run.start + "hand", file});
      if (c.ExitCode != 0) throw std::runtime_error("soffice: " + c.StdErr);
      const std::string pdf = run.start + "hand/" + fs::path(file).stem().string() + ".pdf";
      const TProcessResult p = RunProcess("lp", {"--", pdf});
      if (p.ExitCode != 0) throw std::runtime_error("lp: " + p.StdErr);
      fs::remove(pdf);
    }
  });
  try {
    qnbench::Compare(state, reference, ours, 1.3, "soffice --convert-to pdf and lp by hand");
    state.counters["documents"] = kPrinted;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_WordBulkPrint)->UseManualTime()->Iterations(qnbench::Turns(2))->Unit(benchmark::kMillisecond);

}  // namespace
