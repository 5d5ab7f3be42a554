// The layout pass of the graphic print markup: a table document of 50 A4
// pages (a page header, a three-column table header, 3,650 rows) through
// every PrintString, measured on the printer's canvas by the real metrics
// source, the page file written page by page and closed with a saved copy.
// The printer is set up once outside the timed part (see TRun).
// Beside it, in turns within the same run, the same cell texts measured by
// the same source in a bare loop: the least any layout of them costs.
// Target: within 3 times.

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "markup/UPrintReport.h"
#include "platform/canvas/TextMetrics.h"
#include "platform/print/Printer.h"
#include "platform/rtl/FileUtils.h"

namespace {

constexpr int kRows = 3650;

struct TDocument {
  std::vector<std::string> lines;
  std::vector<std::string> cells;  // the texts the layout measures
};

const TDocument& Document() {
  static const TDocument doc = [] {
    TDocument d;
    d.lines = {"{/PHSTART}{/FontStart FontName = Arial; FontSize = 10}Stock list", "{/PHEND}",
               "{/THSTART TABLEWIDTH=4000}",
               "{/TCOL WIDTH=800; ALIGN=LEFT; FONTNAME=Arial; FONTSIZE=8; VALUE=Code}",
               "{/TCOL WIDTH=2400; ALIGN=LEFT; FONTNAME=Arial; FONTSIZE=8; VALUE=Description}",
               "{/TCOL WIDTH=800; ALIGN=RIGHT; FONTNAME=Arial; FONTSIZE=8; VALUE=Amount}",
               "{/TCOL WIDTH=0; VALUE=}", "{/TCOLEND}", "{/THEND}", "{/TABLESTART}"};
    for (int r = 1; r <= kRows; ++r) {
      const std::string code = "C" + std::to_string(100000 + r);
      const std::string desc = "Item number " + std::to_string(r) + " of the stock list";
      const std::string amount = std::to_string(r * 7 % 10000) + "." + std::to_string(10 + r % 90);
      d.lines.push_back("{/TRSTART}{/TD VALUE=" + code + "}{/TD VALUE=" + desc + "}{/TD VALUE=" + amount +
                        "}{/TREND}");
      d.cells.insert(d.cells.end(), {code, desc, amount});
    }
    d.lines.insert(d.lines.end(), {"{/TABLEEND}", "{/REPORTEND}", "{/ENDOFFILE}"});
    return d;
  }();
  return doc;
}

struct TRun {
  TRun() {
    qnbench::EnterWorkFolder();
    start = GetCurrentDir() + "/";
    mgr.gf->IsService = true;
    mgr.gf->StartPath = start;
    mgr.gf->DoDebug->Zyv_logfname = start + "Errorslog\\vykerrorlog.txt";
    // The printer is set up once, as a run's print settings select the
    // queue on the process's printer before its documents are laid out and
    // every document then reads the held settings: the test queue (A4), or
    // without the test server no queue (A4 as well), looked up again for
    // every document as a run without a queue does.
    Printer().Reset();
    Printer().SetCanvas(nullptr);
    const std::string server = qnbench::Env("QN_CUPS_SERVER");
    if (server.empty()) {
      Printer().Host = "127.0.0.1:9";
    } else {
      Printer().Host = server;
      Printer().SetPrinter("qntest", "", "", nullptr);
    }
    int w = 0, h = 0;
    Printer().PageSize(w, h);
    if (w != 4960 || h != 7015) setupError = "the printer's page is not A4 at 600 per inch";
  }
  int Layout() {
    TPrintReport p(&mgr);
    p.SetPreview(true);
    for (const std::string& l : Document().lines) p.PrintString(l);
    p.SaveToFile("printreport_copy.txt");
    return p.PgNo + 1;  // the page breaks, and the page they leave open
  }
  std::string start;
  std::string setupError;
  TDBManager mgr;
};

void BM_PrintReportLayout(benchmark::State& state) {
  qnbench::ApplyMallocSetting();
  static TRun run;
  if (!run.setupError.empty()) {
    state.SkipWithError(run.setupError.c_str());
    return;
  }
  const int pages = run.Layout();
  if (pages < 50) {
    state.SkipWithError(("the document laid out on " + std::to_string(pages) + " pages, not 50").c_str());
    return;
  }
  state.counters["pages"] = pages;
  TFont cellFont;
  cellFont.Name = "ARIAL";
  cellFont.Size = 8;
  qnbench::Compare(
      state,
      qnbench::Always([cellFont] {
        // The face held for the whole loop, as the canvas holds it while
        // its font stays the same: the cheapest measuring the source offers.
        TTextMetrics& m = TTextMetrics::Instance();
        const TTextMetrics::THeldFace face = m.HoldFace(cellFont, 600);
        long sum = 0;
        for (const std::string& c : Document().cells) sum += m.TextWidthAt(c, face);
        benchmark::DoNotOptimize(sum);
      }),
      qnbench::Always([] { benchmark::DoNotOptimize(run.Layout()); }), 3.0, "measuring the cells alone");
}

}  // namespace

BENCHMARK(BM_PrintReportLayout)->UseManualTime()->Iterations(qnbench::Turns(20))->Unit(benchmark::kMillisecond);
