// A Word document from a template: an auto-grow fill of 300 data rows
// (about seven pages: the layout estimate is asked for the pages after every
// row), beside building the same filled document with the DOCX model and
// writing its parts deflated at the level the fill writes them, in the same
// run (target: within 3 times).

#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/BenchSupport.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "documents/uMSWord.h"
#include "platform/word/WordDocument.h"

namespace {

constexpr int kRows = 300;

// The parts as the fill's package writer writes them: deflated at the
// fastest level, so both sides pay the same for the file.
void WriteFastest(const TWordDocument& doc, const std::string& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("cannot write " + path);
  const auto parts = doc.Parts();
  for (const auto& [name, data] : parts) {
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    const zip_int64_t at = src ? zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (at < 0) {
      if (src) zip_source_free(src);
      zip_discard(z);
      throw std::runtime_error("cannot write " + path);
    }
    zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 1);
  }
  if (zip_close(z) != 0) {
    zip_discard(z);
    throw std::runtime_error("cannot write " + path);
  }
}

// Both sides must have built the same document: the same text, read
// through the Word model, on the same pages.
void RequireSameDocument(const std::string& ours, const std::string& reference) {
  TWordApp app;
  TWordDoc a = app.DocumentsOpen(ours);
  TWordDoc b = app.DocumentsOpen(reference);
  if (a.Range().Text() != b.Range().Text()) throw std::runtime_error("the fill wrote another text than the reference");
  if (a.PagesCount() != b.PagesCount()) throw std::runtime_error("the fill's document has other pages than the reference");
}

std::string Item(int k) { return "item " + std::to_string(k); }
std::string Qty(int k) { return std::to_string(k % 17 + 1); }
std::string Amount(int k) { return std::to_string(k * 3) + ".25"; }

void Heading(TWordTable& t) {
  t.Cell(0, 0).AddRun("Item").SizeHalfPoints = 24;
  t.Cell(0, 1).AddRun("Qty").SizeHalfPoints = 24;
  t.Cell(0, 2).AddRun("Amount").SizeHalfPoints = 24;
}

void BM_WordAutoGrowFill(benchmark::State& state) {
  qnbench::EnterWorkFolder();
  const std::string start = std::filesystem::current_path().string() + "/";
  {
    TWordDocument tmpl;
    tmpl.AddParagraph("Order ~orderno");
    TWordTable& t = tmpl.AddTable(3, 3);
    Heading(t);
    t.Cell(1, 0).AddRun("~item").SizeHalfPoints = 24;
    t.Cell(1, 1).AddRun("~qty").SizeHalfPoints = 24;
    t.Cell(1, 2).AddRun("~amount").SizeHalfPoints = 24;
    t.Cell(2, 0).AddRun("Total").SizeHalfPoints = 24;
    t.Cell(2, 2).AddRun("~#amount").SizeHalfPoints = 24;
    tmpl.AddParagraph("Thank you ~orderno");
    tmpl.SaveToFile(start + "bench_tmpl.docx");
  }
  TDBManager mgr;
  mgr.gf->IsService = true;
  mgr.gf->StartPath = start;
  int pages = 0;
  auto ours = qnbench::Always([&] {
    TMSWord w;
    w.dbm = &mgr;
    w.AutoGrow = true;
    w.GridTables = "1";
    w.SaveFile = start + "bench_out.docx";
    w.AddToList("orderno", 1, "c", "A-17", 0);
    for (int k = 1; k <= kRows; ++k) {
      w.AddToList("item", k, "c", Item(k), 0);
      w.AddToList("qty", k, "n", Qty(k), 0);
      w.AddToList("amount", k, "n", Amount(k), 2);
    }
    w.FillDoc(start + "bench_tmpl.docx", false);
    if (!w.PrintJobException.empty()) throw std::runtime_error(w.PrintJobException);
  });
  auto reference = qnbench::Always([&] {
    TWordDocument doc;
    doc.AddParagraph("Order A-17");
    TWordTable& t = doc.AddTable(kRows + 2, 3);
    Heading(t);
    double total = 0;
    for (int k = 1; k <= kRows; ++k) {
      t.Cell(k, 0).AddRun(Item(k)).SizeHalfPoints = 24;
      t.Cell(k, 1).AddRun(Qty(k)).SizeHalfPoints = 24;
      t.Cell(k, 2).AddRun(mgr.gf->InsertCommas(Amount(k))).SizeHalfPoints = 24;
      total += std::stod(Amount(k));
    }
    t.Cell(kRows + 1, 0).AddRun("Total").SizeHalfPoints = 24;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", total);
    t.Cell(kRows + 1, 2).AddRun(mgr.gf->InsertCommas(text)).SizeHalfPoints = 24;
    doc.AddParagraph("Thank you A-17");
    WriteFastest(doc, start + "bench_ref.docx");
  });
  try {
    // Like with like: one pass of each, and the two documents compared.
    reference()();
    ours()();
    RequireSameDocument(start + "bench_out.docx", start + "bench_ref.docx");
    qnbench::Compare(state, reference, ours, 3.0, "the same document built by the DOCX model, written at the same level");
    TWordApp app;
    pages = app.DocumentsOpen(start + "bench_out.docx").PagesCount();
    state.counters["pages"] = pages;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_WordAutoGrowFill)->UseManualTime()->Iterations(qnbench::Turns())->Unit(benchmark::kMillisecond);

}  // namespace
