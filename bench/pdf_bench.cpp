// PDF documents of records, each written to a file: a one-page document
// (report header with the company texts and a box, page header, 30 field
// texts, page footer with the page number) and the same for 20 record ids
// (20 pages), beside a minimal cairo and pango program in the same run that
// draws the same texts, rectangles and lines in the same fonts on 1 and 20
// pages (target: within 2 times). The figure shows documents per second.

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/OfflineRun.h"
#include "documents/uPDFPrint.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace {

constexpr int kFields = 30;

std::string FieldName(int f) { return "f" + std::to_string(f); }

std::string Structure() {
  std::string s = "<root><header><a1>pdfb</a1></header><dc1 cat=\"dc\"><a3>1</a3><a5>pdfb</a5><a6>False</a6></dc1>";
  for (int f = 1; f <= kFields; ++f) {
    const std::string n = FieldName(f);
    s += "<" + n + " cat=\"field\"><a1>" + n + "</a1><a2>" + n + "</a2><a3>c</a3><a4>40</a4><a5>0</a5>"
         "<a6>to be entered</a6><a15>True</a15><a7><a22/></a7></" + n + ">";
  }
  return s + "</root>";
}

std::string Text(const std::string& name, int top, int left, const std::string& more, const char* bold = "false") {
  return "<" + name + " name=\"" + name + "\" type=\"textbox\" top=\"" + std::to_string(top) + "\" left=\"" +
         std::to_string(left) + "\" width=\"250\" height=\"14\" bold=\"" + bold + "\" italic=\"false\" " + more +
         "/>";
}

std::string Definition() {
  std::string fields;
  for (int f = 1; f <= kFields; ++f)
    fields += Text("t" + std::to_string(f), 10 + ((f - 1) / 2) * 18, (f - 1) % 2 ? 300 : 20,
                   "constant=\"\" field=\"" + FieldName(f) + "\"");
  return "<root name=\"bench\"><reportheader height=\"70\">" +
         Text("co", 5, 20, "constant=\"Acme Traders Private Limited\" fontsize=\"14\"", "true") +
         Text("addr", 25, 20, "constant=\"12 Harbour Road, Port Town\"") +
         Text("tel", 40, 20, "constant=\"Telephone 555 0100\" fontname=\"fnTimesRoman\"") +
         "<box name=\"box\" type=\"box\" top=\"2\" left=\"10\" width=\"570\" height=\"60\" thick=\"2\"/>"
         "</reportheader><reportfooter height=\"20\"/><page><controls height=\"600\"><p1>" +
         fields + "</p1></controls><pageheader height=\"30\">" +
         Text("ph", 5, 20, "constant=\"Sales order\" fontname=\"fnFixedWidth\"") +
         "</pageheader><pagefooter height=\"30\">" + Text("pf", 5, 20, "constant=\"Page\" field=\"pageno\" al=\"right\"") +
         "</pagefooter></page></root>";
}

struct TOurs {
  TOurs() : sd(std::make_unique<TStructDef>(run.prov.get(), "", "", "", LoadXMLData(Structure()))) {
    store = std::make_unique<TStoreData>(sd.get(), "pdfb");
    run.mgr.gf->DoDebug->Msg = [](const std::string&) {};
    Load(1);
  }
  void Load(double id) {
    for (int f = 1; f <= kFields; ++f)
      store->SubmitValue(FieldName(f), 1, "Record " + std::to_string(static_cast<int>(id)) + " value " +
                                             std::to_string(f),
                         "", 0, 0, 0);
  }
  void Document(int records) {
    TPDFPrint p(&run.mgr);
    p.PDFXML = LoadXMLData(xml);
    p.storedata = store.get();
    p.PDFFileName = "bench_ours.pdf";
    p.SetStoreData = [this](double id) { Load(id); };
    if (records > 1)
      for (int r = 1; r <= records; ++r) p.pglist.Add(std::to_string(r));
    p.CreatePDF();
  }
  qnbench::TOfflineRun run;
  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  const std::string xml = Definition();
};

// The same page drawn directly: texts by pango with the same faces, the box
// and the page number, one page per record.
struct TBare {
  TBare() {
    map = pango_cairo_font_map_new();
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72.0);
    ctx = pango_font_map_create_context(map);
  }
  ~TBare() {
    g_object_unref(ctx);
    g_object_unref(map);
  }
  void Show(cairo_t* cr, const std::string& text, const char* font, double x, double y) {
    pango_cairo_update_context(cr, ctx);
    PangoLayout* l = pango_layout_new(ctx);
    PangoFontDescription* d = pango_font_description_from_string(font);
    pango_layout_set_font_description(l, d);
    pango_layout_set_text(l, text.c_str(), -1);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, l);
    pango_font_description_free(d);
    g_object_unref(l);
  }
  void Document(int records) {
    cairo_surface_t* s = cairo_pdf_surface_create("bench_bare.pdf", 596, 842);
    cairo_t* cr = cairo_create(s);
    for (int r = 1; r <= records; ++r) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      if (r == 1) {
        Show(cr, "Acme Traders Private Limited", "Liberation Sans Bold 14", 20, 5);
        Show(cr, "12 Harbour Road, Port Town", "Liberation Sans 10", 20, 25);
        Show(cr, "Telephone 555 0100", "Liberation Serif 10", 20, 40);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, 10, 2, 570, 60);
        cairo_stroke(cr);
      }
      Show(cr, "Sales order", "Liberation Mono 10", 20, 76);
      for (int f = 1; f <= kFields; ++f)
        Show(cr, "Record " + std::to_string(r) + " value " + std::to_string(f), "Liberation Sans 10",
             (f - 1) % 2 ? 300 : 20, 107 + 10 + ((f - 1) / 2) * 18);
      Show(cr, std::to_string(r), "Liberation Sans 10", 260, 713);
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
  }
  PangoFontMap* map;
  PangoContext* ctx;
};

void BM_PdfRecordDocument(benchmark::State& state) {
  qnbench::ApplyMallocSetting();
  qnbench::EnterWorkFolder();
  const int records = static_cast<int>(state.range(0));
  try {
    TOurs ours;
    TBare bare;
    qnbench::Compare(state, qnbench::Always([&] { bare.Document(records); }),
                     qnbench::Always([&] { ours.Document(records); }), 2.0,
                     "cairo and pango drawing the same pages");
    // Documents per second of each side, from the medians Compare reports.
    for (const auto& [ms, rate] : {std::pair{"qn_ms", "qn_docs_per_s"}, std::pair{"ref_ms", "ref_docs_per_s"}}) {
      auto it = state.counters.find(ms);
      if (it != state.counters.end() && it->second.value > 0) state.counters[rate] = 1000.0 / it->second.value;
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

}  // namespace

BENCHMARK(BM_PdfRecordDocument)->Arg(1)->Arg(20)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
