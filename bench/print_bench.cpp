// The graphic print markup printed to PDF: a table document of 50 A4 pages
// (a page header with a box, a three-column table header, 3,610 rows with
// their frame lines) laid out through every PrintString and drawn by
// StartPrint onto the printer's PDF canvas; the finished file is handed to
// a sink that does nothing, so the print server is not counted.
// Beside it, in turns within the same run, a minimal program drawing the
// same words at the same places, and the same lines, with cairo and pango
// on 50 PDF pages: the least any drawing of that document costs.
// Target: within 2 times.

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "markup/UPrintReport.h"
#include "platform/canvas/CairoCanvas.h"
#include "platform/canvas/TextMetrics.h"
#include "platform/print/Printer.h"
#include "platform/rtl/FileUtils.h"

namespace {

constexpr int kRows = 3610;

const std::vector<std::string>& Document() {
  static const std::vector<std::string> doc = [] {
    std::vector<std::string> d = {
        "{/PHSTART}{/FontStart FontName = Arial; FontSize = 10}{/BOXSTART}Stock list{/BOXEND}{/NEWLINE}", "{/PHEND}",
        "{/THSTART TABLEWIDTH=4000}",
        "{/TCOL WIDTH=800; ALIGN=LEFT; FONTNAME=Arial; FONTSIZE=8; VALUE=Code}",
        "{/TCOL WIDTH=2400; ALIGN=LEFT; FONTNAME=Arial; FONTSIZE=8; VALUE=Description}",
        "{/TCOL WIDTH=800; ALIGN=RIGHT; FONTNAME=Arial; FONTSIZE=8; VALUE=Amount}",
        "{/TCOL WIDTH=0; VALUE=}", "{/TCOLEND}", "{/THEND}", "{/TABLESTART}"};
    for (int r = 1; r <= kRows; ++r) {
      const std::string code = "C" + std::to_string(100000 + r);
      const std::string desc = "Item number " + std::to_string(r) + " of the stock list";
      const std::string amount = std::to_string(r * 7 % 10000) + "." + std::to_string(10 + r % 90);
      d.push_back("{/TRSTART}{/TD VALUE=" + code + "}{/TD VALUE=" + desc + "}{/TD VALUE=" + amount + "}{/TREND}");
    }
    d.insert(d.end(), {"{/TABLEEND}", "{/REPORTEND}", "{/ENDOFFILE}"});
    return d;
  }();
  return doc;
}

// What the drawing pass draws, recorded once: the minimal program's input.
struct TDrawn {
  struct TText {
    int page, x, y;
    std::string text;
    TFont font;
  };
  struct TLine {
    int page, x1, y1, x2, y2, width;
  };
  std::vector<TText> texts;
  std::vector<TLine> lines;
  int pages = 1;
};

class TRecorder : public TCanvas {
 public:
  explicit TRecorder(TDrawn* d) : TCanvas(600), d_(d) {}
  void TextOut(int X, int Y, const std::string& Text) override { d_->texts.push_back({d_->pages, X, Y, Text, Font}); }
  void LineTo(int X, int Y) override {
    d_->lines.push_back({d_->pages, PenPos.x, PenPos.y, X, Y, PenWidth});
    PenPos = {X, Y};
  }
  void BeginDoc() override { d_->pages = 1; }
  void NewPage() override { ++d_->pages; }

 private:
  TDrawn* d_;
};

std::string TempPdf() {
  char name[] = "/tmp/qnbench-XXXXXX.pdf";
  const int fd = mkstemps(name, 4);
  if (fd >= 0) close(fd);
  return name;
}

// The minimal program: one layout per font, each text shown at its place.
void DrawMinimal(const TDrawn& d, const std::string& file) {
  cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), 4960 * 0.12, 7015 * 0.12);
  cairo_t* cr = cairo_create(s);
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* ctx = pango_font_map_create_context(map);
  pango_cairo_context_set_resolution(ctx, 72);
  std::map<std::tuple<std::string, int, bool>, PangoLayout*> layouts;
  size_t t = 0, l = 0;
  for (int page = 1; page <= d.pages; ++page) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (; l < d.lines.size() && d.lines[l].page == page; ++l) {
      const auto& ln = d.lines[l];
      cairo_set_line_width(cr, ln.width * 0.12);
      cairo_move_to(cr, ln.x1 * 0.12, ln.y1 * 0.12);
      cairo_line_to(cr, ln.x2 * 0.12, ln.y2 * 0.12);
      cairo_stroke(cr);
    }
    for (; t < d.texts.size() && d.texts[t].page == page; ++t) {
      const auto& tx = d.texts[t];
      const bool bold = tx.font.Style.Contains(fsBold);
      const auto key = std::make_tuple(std::string(FamilyFontName(FamilyOf(tx.font.Name))), tx.font.Size, bold);
      PangoLayout*& layout = layouts[key];
      if (!layout) {
        layout = pango_layout_new(ctx);
        PangoFontDescription* desc = pango_font_description_new();
        pango_font_description_set_family(desc, std::get<0>(key).c_str());
        pango_font_description_set_size(desc, tx.font.Size * PANGO_SCALE);
        pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_layout_set_font_description(layout, desc);
        pango_font_description_free(desc);
      }
      pango_layout_set_text(layout, tx.text.data(), static_cast<int>(tx.text.size()));
      cairo_move_to(cr, tx.x * 0.12, tx.y * 0.12);
      pango_cairo_show_layout(cr, layout);
    }
    cairo_show_page(cr);
  }
  for (auto& [k, layout] : layouts) g_object_unref(layout);
  g_object_unref(ctx);
  cairo_destroy(cr);
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
}

struct TRun {
  TRun() {
    qnbench::EnterWorkFolder();
    start = GetCurrentDir() + "/";
    mgr.gf->IsService = true;
    mgr.gf->StartPath = start;
    mgr.gf->DoDebug->Zyv_logfname = start + "Errorslog\\vykerrorlog.txt";
    // No print server: the paper is A4 (page_height and page_width are set,
    // so the layout does not ask for it).
    Printer().Host = "127.0.0.1:9";
    Printer().Reset();
    Printer().SetCanvas(std::make_unique<TRecorder>(&drawn));
    Print();
    Printer().SetCanvas(std::make_unique<TPdfCanvas>(
        600,
        [](int& w, int& h) {
          w = 4960;
          h = 7015;
        },
        [this](const std::string& pdf) { delivered = FileSize(pdf); }));
  }
  void Print() {
    TPrintReport p(&mgr);
    p.page_width = 4960;
    p.page_height = 7015;
    p.SetPreview(false);
    for (const std::string& l : Document()) p.PrintString(l);
    p.StartPrint();
  }
  static long FileSize(const std::string& f) {
    FILE* in = fopen(f.c_str(), "rb");
    if (!in) return 0;
    fseek(in, 0, SEEK_END);
    const long n = ftell(in);
    fclose(in);
    return n;
  }
  std::string start;
  TDBManager mgr;
  TDrawn drawn;
  long delivered = 0;
};

void BM_PrintToPdf(benchmark::State& state) {
  qnbench::ApplyMallocSetting();
  static TRun run;
  if (run.drawn.pages != 50) {
    state.SkipWithError(("the document drew " + std::to_string(run.drawn.pages) + " pages, not 50").c_str());
    return;
  }
  state.counters["pages"] = run.drawn.pages;
  state.counters["texts"] = static_cast<double>(run.drawn.texts.size());
  state.counters["lines"] = static_cast<double>(run.drawn.lines.size());
  const std::string minimal = TempPdf();
  qnbench::Compare(
      state, qnbench::Always([&] { DrawMinimal(run.drawn, minimal); }),
      qnbench::Always([] {
        run.Print();
        benchmark::DoNotOptimize(run.delivered);
      }),
      2.0, "cairo and pango drawing the same pages");
  unlink(minimal.c_str());
}

}  // namespace

BENCHMARK(BM_PrintToPdf)->UseManualTime()->Iterations(qnbench::Turns(10))->Unit(benchmark::kMillisecond);
