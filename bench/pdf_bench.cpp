// PDF documents of records, each written to a file: a one-page document
// (report header with the company texts and a box, page header, 30 field
// texts, page footer with the page number) and the same for 20 record ids
// (20 pages), beside a minimal cairo and pango program in the same run that
// draws the same texts, rectangles and lines in the same fonts on 1 and 20
// pages (target: within 2 times). The figure shows documents per second.
//
// Invoices with a bound grid on PostgreSQL: a one-page invoice (report
// header with company texts and a box, page header, a grid of 15 rows of 5
// columns from a data source, the totals of the amount column, page footer
// with the page number) and one of 600 rows over 20 pages, beside the bare
// client reading the same rows and cairo and pango drawing the same texts,
// cell rectangles and lines.

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/OfflineRun.h"
#include "core/uDialect.h"
#include "db/uDBManager.h"
#include "documents/uPDFPrint.h"
#include "platform/sql/Sql.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace {

// Shared by the structure, the page definition, Load and the bare drawing, so changing it alters
// both sides of the comparison alike.
constexpr int kFields = 30;

// Numbers count from 1. The same name links a field of Structure, the field attribute of a textbox
// in Definition and the value Load submits, so all three must get it from here.
std::string FieldName(int f) { return "f" + std::to_string(f); }

// Builds the record structure as XML: one "dc1" entry followed by kFields character fields, each
// of which uses its name as the element tag as well as in a1 and a2.
std::string Structure() {
  std::string s = "<root><header><a1>pdfb</a1></header><dc1 cat=\"dc\"><a3>1</a3><a5>pdfb</a5><a6>False</a6></dc1>";
  for (int f = 1; f <= kFields; ++f) {
    const std::string n = FieldName(f);
    s += "<" + n + " cat=\"field\"><a1>" + n + "</a1><a2>" + n + "</a2><a3>c</a3><a4>40</a4><a5>0</a5>"
         "<a6>to be entered</a6><a15>True</a15><a7><a22/></a7></" + n + ">";
  }
  return s + "</root>";
}

// The name becomes the element tag too, so it must be a valid XML name. The string in more is
// spliced in unescaped as further attributes, so callers pass finished name="value" pairs.
std::string Text(const std::string& name, int top, int left, const std::string& more, const char* bold = "false") {
  return "<" + name + " name=\"" + name + "\" type=\"textbox\" top=\"" + std::to_string(top) + "\" left=\"" +
         std::to_string(left) + "\" width=\"250\" height=\"14\" bold=\"" + bold + "\" italic=\"false\" " + more +
         "/>";
}

std::string Definition() {
  std::string fields;
  // Fields fill two columns row by row, in steps of 18: f = 1 lands at top 10, left 20; f = 2 at
  // top 10, left 300; f = 3 at top 28, left 20; and f = 30 at top 10 + 14 * 18 = 262.
  // TBare::Document repeats this formula, so the two must change together.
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

// Holds what outlives a single document: the service objects, the structure and the filled store.
// Member order matters, because sd is built from run.prov and store from sd, and destruction in
// reverse order releases each user before what it points to.
struct TOurs {
  TOurs() : sd(std::make_unique<TStructDef>(run.prov.get(), "", "", "", LoadXMLData(Structure()))) {
    store = std::make_unique<TStoreData>(sd.get(), "pdfb");
    // Replaces the debug message handler with one that does nothing, so messages sent through it
    // cost no output during the timed runs.
    run.mgr.gf->DoDebug->Msg = [](const std::string&) {};
    // A one-record document puts no ids in pglist, so the values of record 1 are put in the store
    // up front.
    Load(1);
  }
  // Overwrites row 1 of every field with the texts of the given record. The id is cast to int
  // because to_string of a double would give "3.000000", and the text must read "Record 3 value 7"
  // as on the bare side.
  void Load(double id) {
    for (int f = 1; f <= kFields; ++f)
      store->SubmitValue(FieldName(f), 1, "Record " + std::to_string(static_cast<int>(id)) + " value " +
                                             std::to_string(f),
                         "", 0, 0, 0);
  }
  // Makes a new printer object and parses the definition again for every document, so both are
  // part of the measured time; the XML text itself was built once.
  void Document(int records) {
    TPDFPrint p(&run.mgr);
    p.PDFXML = LoadXMLData(xml);
    p.storedata = store.get();
    p.PDFFileName = "bench_ours.pdf";
    // Connects a record id to the store: the callback reloads the same store object that storedata
    // points to, so the next page drawn from it shows that record's values.
    p.SetStoreData = [this](int64_t id) { Load(static_cast<double>(id)); };
    // Only a document of several records gets an id list; for 20 records it holds "1" to "20".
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
    // At 72 dots per inch a font's point size equals the same number of PDF user units, so "10"
    // here means 10 points on the page.
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72.0);
    ctx = pango_font_map_create_context(map);
  }
  ~TBare() {
    g_object_unref(ctx);
    g_object_unref(map);
  }
  // Draws one text with a layout of its own. The y given is the top of the text, not its baseline,
  // because pango places the layout's upper left corner at the current point; this lets callers
  // use the top values of the definition directly.
  void Show(cairo_t* cr, const std::string& text, const char* font, double x, double y) {
    pango_cairo_update_context(cr, ctx);
    PangoLayout* l = pango_layout_new(ctx);
    PangoFontDescription* d = pango_font_description_from_string(font);
    pango_layout_set_font_description(l, d);
    pango_layout_set_text(l, text.c_str(), -1);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, l);
    // The layout keeps its own copy of the description, so this one is freed here; likewise the
    // layout is released after each text, and nothing is carried over to the next.
    pango_font_description_free(d);
    g_object_unref(l);
  }
  // The company's lines in their box, on the first page.
  void ReportHeader(cairo_t* cr) {
    Show(cr, "Acme Traders Private Limited", "Liberation Sans Bold 14", 20, 5);
    Show(cr, "12 Harbour Road, Port Town", "Liberation Sans 10", 20, 25);
    Show(cr, "Telephone 555 0100", "Liberation Serif 10", 20, 40);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 10, 2, 570, 60);
    cairo_stroke(cr);
  }
  void Document(int records) {
    // The size is in points, which makes an A4 page. The file is overwritten on each call.
    cairo_surface_t* s = cairo_pdf_surface_create("bench_bare.pdf", 596, 842);
    cairo_t* cr = cairo_create(s);
    for (int r = 1; r <= records; ++r) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      if (r == 1) ReportHeader(cr);
      // Page header and fields keep the same height on every page, although the report header
      // above them is drawn on the first page only.
      Show(cr, "Sales order", "Liberation Mono 10", 20, 76);
      // The 10 and the 18 per row come from Definition and 107 is the offset of the controls area,
      // so the last field, f = 30, is drawn at 107 + 262 = 369.
      for (int f = 1; f <= kFields; ++f)
        Show(cr, "Record " + std::to_string(r) + " value " + std::to_string(f), "Liberation Sans 10",
             (f - 1) % 2 ? 300 : 20, 107 + 10 + ((f - 1) / 2) * 18);
      // The footer textbox reaches from 20 to 20 + 250 = 270 and is right aligned, hence a number
      // starting at 260.
      Show(cr, std::to_string(r), "Liberation Sans 10", 260, 713);
      // Emits the page and starts an empty one; without it all records would be drawn on top of
      // each other.
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing the surface writes out the rest of the PDF and closes the file, so that cost is
    // counted inside the timed call.
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
  }
  PangoFontMap* map;
  PangoContext* ctx;
};

// The argument is the number of records, and so of pages, in one document. Both sides are set up
// before Compare, which takes the reference first and the measured side second.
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
      // Looks the counter up with find, since indexing would create a missing one as zero. A
      // median of 20 ms becomes 1000 / 20 = 50 documents per second, and a document of 20 pages
      // still counts as one.
      auto it = state.counters.find(ms);
      if (it != state.counters.end() && it->second.value > 0) state.counters[rate] = 1000.0 / it->second.value;
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// ---- invoices with a bound grid

constexpr int kRowHeight = 19;
// The grid definition also writes the column count, types and headings out as literals, so another
// number of columns means changing those, the two arrays below and both queries.
constexpr int kCols = 5;
const int kColWidths[kCols] = {40, 200, 60, 80, 100};
const char* const kColNames[kCols] = {"n", "item", "qty", "price", "amt"};

// The query is placed inside an XML element, so "<" has to be written as an entity; the bare side
// sends the same query with a plain "<=". The ordering by n gives both sides the same row
// sequence.
std::string InvoiceSql(int rows) {
  return "select n, item, qty, price, amt from pdfb_lines where n &lt;= " + std::to_string(rows) + " order by n";
}

// The row count enters only through the query of data source s1; the grid's own rows and trcount
// stay fixed. The grid and the total both refer to s1, the total by the column name "amt" behind a
// "#".
std::string InvoiceDefinition(int rows) {
  std::string widths, names;
  for (int c = 0; c < kCols; ++c) {
    // Every entry, the last included, is followed by a comma, giving "40,200,60,80,100,", the same
    // form as the literal types and headings.
    widths += std::to_string(kColWidths[c]) + ",";
    names += std::string(kColNames[c]) + ",";
  }
  const std::string grid = "<g name=\"g\" type=\"grid\" top=\"10\" left=\"20\" width=\"500\" height=\"40\" rows=\"2\" "
                           "rowheight=\"" + std::to_string(kRowHeight) + "\" trcount=\"1\" cols=\"5\" colnames=\"" + names +
                           "\" colwidths=\"" + widths + "\" coltypes=\"n,c,n,n,n,\" startrow=\"0\" datasource=\"s1\" "
                           "heading=\"No,Item,Qty,Price,Amount,\" showg=\"true\" fontsize=\"10\"/>";
  return "<root name=\"invoice\"><reportheader height=\"70\">" +
         Text("co", 5, 20, "constant=\"Acme Traders Private Limited\" fontsize=\"14\"", "true") +
         Text("addr", 25, 20, "constant=\"12 Harbour Road, Port Town\"") +
         Text("tel", 40, 20, "constant=\"Telephone 555 0100\" fontname=\"fnTimesRoman\"") +
         "<box name=\"box\" type=\"box\" top=\"2\" left=\"10\" width=\"570\" height=\"60\" thick=\"2\"/>"
         "</reportheader><reportfooter height=\"20\"/><page><controls height=\"600\"><p1>" +
         grid + Text("total", 60, 280, "constant=\"\" field=\"#amt\" sourcesql=\"s1\" al=\"right\"") +
         "</p1></controls><pageheader height=\"30\">" +
         Text("ph", 5, 20, "constant=\"Invoice\" fontname=\"fnFixedWidth\"") + "</pageheader><pagefooter height=\"30\">" +
         Text("pf", 5, 20, "constant=\"Page\" field=\"pageno\" al=\"right\"") +
         "</pagefooter></page><datasource><sqls><s name=\"s1\">" + InvoiceSql(rows) +
         "</s></sqls></datasource></root>";
}

// Rebuilds the table with 600 rows, so a larger benchmark argument would add no lines. Amounts
// follow from g alone and repeat exactly between runs: g = 10 gives quantity 4, price 10 * 2.5 + 1
// = 26 and amount 104.
void MakeInvoiceLines() {
  PGconn* c = qnbench::BarePg();
  qnbench::BarePgExec(c, "drop table if exists pdfb_lines");
  qnbench::BarePgExec(c, "create table pdfb_lines as select g as n, 'Item number ' || g as item, (g % 7) + 1 as qty, "
                         "(g % 13) * 2.5 + 1 as price, ((g % 7) + 1) * ((g % 13) * 2.5 + 1) as amt "
                         "from generate_series(1, 600) g");
  PQfinish(c);
}

// Keeps one manager with an open PostgreSQL connection for all documents, so connecting is not
// timed, while parsing the definition and printing are.
struct TInvoiceOurs {
  TInvoiceOurs() {
    mgr.gf->IsService = true;
    mgr.gf->DoDebug->Msg = [](const std::string&) {};
    ApplyDialect(*mgr.gf, "postgre");
    auto r = std::make_unique<TConnection>();
    r->ConnectionName = "bench";
    r->DbType = "postgre";
    r->Driver = "dbx";
    r->dbx = CreateDriverConnection("postgre");
    r->dbx->Open(qnbench::Params("postgre"));
    // The plain pointer is taken before the move below, which leaves r empty; the record itself
    // then belongs to the Connections list.
    mgr.Connection = r.get();
    mgr.Connect->Connections.push_back(std::move(r));
  }
  void Document(const std::string& xml) {
    TPDFPrint p(&mgr);
    p.PDFXML = LoadXMLData(xml);
    p.PDFFileName = "bench_invoice_ours.pdf";
    p.CreatePDF();
  }
  TDBManager mgr;
};

// The same invoice drawn directly from the rows the bare client reads: the
// header, one heading line, per row five texts in cells of four hairline
// rectangles each, the total and the page number.
struct TInvoiceBare : TBare {
  void Document(int rows) {
    PGresult* r = PQexec(pg, ("select n, item, qty, price, amt from pdfb_lines where n <= " + std::to_string(rows) +
                              " order by n")
                                 .c_str());
    const int n = PQntuples(r);
    cairo_surface_t* s = cairo_pdf_surface_create("bench_invoice_bare.pdf", 596, 842);
    cairo_t* cr = cairo_create(s);
    // The controls area of 600 divided by 20 per row gives 30 lines, one of which is the heading:
    // 29 data rows on a page.
    const int perPage = 600 / (kRowHeight + 1) - 1;
    double total = 0;
    int page = 0;
    // The inner loop advances row, so there is no step here. The test on page makes an empty
    // result still produce one page with heading, total and page number.
    for (int row = 0; row < n || page == 0;) {
      ++page;
      cairo_set_source_rgb(cr, 0, 0, 0);
      if (page == 1) ReportHeader(cr);
      Show(cr, "Invoice", "Liberation Mono 10", 20, 76);
      double y = 82;
      // Draws one grid line at the current y and moves y down by a row. x is where the text
      // starts, and the cell begins 2 to its left, so the cells start at 20, 61, 262, 323 and 404.
      auto line = [&](const char* const* cells, bool bold) {
        double x = 22;
        for (int c = 0; c < kCols; ++c) {
          Show(cr, cells[c], bold ? "Liberation Sans Bold 10" : "Liberation Sans 10", x, y + 2);
          cairo_set_line_width(cr, 0.01);
          // The first rectangle is the whole cell; the next three are strips 1 wide along its
          // left, bottom and right edges. All four are gathered in one path and drawn by a single
          // stroke.
          cairo_rectangle(cr, 20 + x - 22, y, kColWidths[c] + 2, kRowHeight + 1);
          cairo_rectangle(cr, 20 + x - 22, y, 1, kRowHeight + 1);
          cairo_rectangle(cr, 20 + x - 22, y + kRowHeight, kColWidths[c] + 2, 1);
          cairo_rectangle(cr, x + kColWidths[c] - 1, y, 1, kRowHeight + 1);
          cairo_stroke(cr);
          x += kColWidths[c] + 1;
        }
        y += kRowHeight;
      };
      const char* heading[kCols] = {"No", "Item", "Qty", "Price", "Amount"};
      line(heading, true);
      for (int k = 0; k < perPage && row < n; ++k, ++row) {
        const char* cells[kCols];
        // These pointers lead into the result's own memory, so the result may be cleared only
        // after the last page is drawn.
        for (int c = 0; c < kCols; ++c) cells[c] = PQgetvalue(r, row, c);
        // The sum is kept across pages, and column 4 is "amt" in the query's order.
        total += std::atof(cells[4]);
        line(cells, false);
      }
      // Only the page that takes the last row shows the total, just below that row.
      if (row >= n) Show(cr, std::to_string(total), "Liberation Sans 10", 480, y + 20);
      Show(cr, std::to_string(page), "Liberation Sans 10", 260, 713);
      cairo_show_page(cr);
    }
    PQclear(r);
    cairo_destroy(cr);
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
  }
  // Opened once with the object, so only the query and the reading of its rows fall into the timed
  // part.
  PGconn* pg = qnbench::BarePg();
  ~TInvoiceBare() { PQfinish(pg); }
};

void BM_PdfInvoice(benchmark::State& state) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, "postgre")) return;
  qnbench::EnterWorkFolder();
  const int rows = static_cast<int>(state.range(0));
  try {
    // The table must exist before either side runs its query, so it is made first, over a separate
    // connection.
    MakeInvoiceLines();
    TInvoiceOurs ours;
    TInvoiceBare bare;
    // Built once outside the timing; each Document call parses this text anew.
    const std::string xml = InvoiceDefinition(rows);
    qnbench::Compare(state, qnbench::Always([&] { bare.Document(rows); }),
                     qnbench::Always([&] { ours.Document(xml); }), 2.0,
                     "libpq rows drawn by cairo and pango");
    for (const auto& [ms, rate] : {std::pair{"qn_ms", "qn_docs_per_s"}, std::pair{"ref_ms", "ref_docs_per_s"}}) {
      auto it = state.counters.find(ms);
      if (it != state.counters.end() && it->second.value > 0) state.counters[rate] = 1000.0 / it->second.value;
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

}  // namespace

// The arguments arrive as state.range(0): an invoice of 15 rows, then one of all 600 rows in the
// table. With manual time the library reports the times handed to it instead of its own clock.
BENCHMARK(BM_PdfInvoice)->Arg(15)->Arg(600)->UseManualTime()->Iterations(qnbench::Turns(10))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfRecordDocument)->Arg(1)->Arg(20)->UseManualTime()->Iterations(qnbench::Turns(20))->Unit(benchmark::kMillisecond);
