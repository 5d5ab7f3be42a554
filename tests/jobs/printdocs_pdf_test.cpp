// PDF and report-pack documents of a record on PostgreSQL and MariaDB: the
// names a PDF gets, the record's values in it, a PDF of every record of a
// list, and report packs run on the scripted report engine.

#include <filesystem>

#include "jobs/uQnfastRun.h"
#include "tests/jobs/printdocs_fixture.h"
#include "tests/support/ScriptedReportEngine.h"

namespace fs = std::filesystem;

namespace printdocstest {
namespace {

class PrintDocsPdf : public PrintDocsTest {
 protected:
  void Prepare() override {
    PrintDocsTest::Prepare();
    StorePdf("bill");
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  // Stores a report-pack template as the runner stores one.
  void StorePack(const std::string& report) {
    Exec("insert into zudivivozurar (caption, blobno) values ('" + report + "', 1)");
    WriteFile("design.src", "<report/>");
    TQnfastRun r(prov.get());
    r.WriteFastReport("lower(caption) = '" + report + "'", StartPath() + "design.src", StartPath() + "design.tmp");
  }
};

TEST_P(PrintDocsPdf, TheNameAPdfGets) {
  parser->RegisterVar("abcdefghijklmnopqrstuvwxy", 'c', "bill");
  parser->RegisterVar("customer_document_file_na", 'c', "fromvar");
  parser->RegisterVar("form", 'c', "bill");
  struct TCase {
    int64_t Record;
    bool FromIview;
    std::string Form, File, Written, Text;
  } cases[] = {
      {101, false, "bill", "plain", "PDF/plain.pdf", "Invoice INV-101 for Acme Traders"},
      {101, false, "bill", "Report.PDF", "PDF/Report.PDF", "INV-101"},
      // A scheduled run keeps only the file-name part.
      {101, false, "bill", "sub/dir/x", "PDF/x.pdf", "INV-101"},
      // A field of the file name is read by its first 100 characters.
      {101, false, "bill", ":customer_document_file_name", "PDF/long101.pdf", "INV-101"},
      // A ":" at position 9: the first 8 characters and the value.
      {102, false, "bill", "invoice_:invno", "PDF/invoice_INV-102.pdf", "Bolt and Nut"},
      // A blank field of the form name: the variable of the same name.
      {103, false, ":form", "blank", "PDF/blank.pdf", "Cord Works"},
      // Variables by their first 25 characters.
      {101, true, ":abcdefghijklmnopqrstuvwxyz0123", ":customer_document_file_name", "PDF/fromvar.pdf",
       "Acme Traders"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Written);
    auto d = c.FromIview ? Docs() : Docs(&Loaded(c.Record));
    d->CallFromIview = c.FromIview;
    EXPECT_EQ(d->PDFPrint(c.Record, c.Form, c.File), "");
    const std::string file = StartPath() + c.Written;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(pdftools::Check(file), "");
    EXPECT_TRUE(Has(pdftools::Text(file, 1), c.Text)) << pdftools::Text(file, 1);
  }
  // Outside a scheduled run a bare name goes to "PDF" under the start folder.
  gf->IsService = false;
  auto d = Docs(&Loaded(103));
  EXPECT_EQ(d->PDFPrint(103, "bill", "bare"), "");
  EXPECT_TRUE(Has(pdftools::Text(StartPath() + "PDF/bare.pdf", 1), "INV-103"));
}

TEST_P(PrintDocsPdf, APdfOfARecordListHasEveryRecordsPages) {
  auto d = Docs();
  d->CallFromIview = true;
  for (const char* id : {"101", "102", "103"}) d->RecidList.Add(id);
  EXPECT_EQ(d->PDFPrint(101, "bill", "all"), "");
  const std::string file = StartPath() + "PDF/all.pdf";
  ASSERT_EQ(pdftools::Pages(file), 3);
  EXPECT_TRUE(Has(pdftools::Text(file, 1), "INV-101"));
  EXPECT_TRUE(Has(pdftools::Text(file, 2), "INV-102"));
  EXPECT_TRUE(Has(pdftools::Text(file, 3), "INV-103"));
}

TEST_P(PrintDocsPdf, ReportPacksOfARecord) {
  qntest::TScriptedReportEngineScope engine;
  StorePack("inv");
  StorePack("dn");
  TDbCall& rec = Loaded(101);
  // Two forms: each under its own name in the folder, joined by "|".
  auto d = Docs(&rec);
  EXPECT_EQ(d->FastReportPrint(101, "inv,dn", "ignored"), "inv.pdf|dn.pdf");
  EXPECT_TRUE(d->MultiPrintDocs);
  // One form keeps the caller's name; a form ending ".pdf" writes under "PDF".
  auto one = Docs(&rec);
  const std::string single = one->FastReportPrint(101, "inv.pdf", "mine");
  EXPECT_FALSE(one->MultiPrintDocs);
  EXPECT_EQ(single, "mine.pdf");
  ASSERT_GE(engine.Script().Exports.size(), 3u);
  // A scheduled run writes under the start folder (where the runner puts
  // PDF output into "pdf"), or under its "PDF" folder for a form ending ".pdf".
  EXPECT_TRUE(fs::exists(Dir() / "pdf" / "inv.pdf"));
  EXPECT_TRUE(fs::exists(Dir() / "pdf" / "dn.pdf"));
  EXPECT_TRUE(fs::exists(Dir() / "PDF" / "mine.pdf"));
  EXPECT_FALSE(fs::exists(Dir() / "mine.pdf"));
  // The PDF road falls back to report packs when no PDF definition exists.
  auto viaPdf = Docs(&rec);
  EXPECT_EQ(viaPdf->PDFPrint(101, "dn", "fromdn"), "fromdn.pdf");
}

TEST_P(PrintDocsPdf, AReportPackThatCannotRunFailsThePdf) {
  // Without the scripted engine, the system's own refuses every template.
  StorePack("inv");
  TDbCall& rec = Loaded(101);
  auto d = Docs(&rec);
  EXPECT_EQ(Failure([&] { d->PDFPrint(101, "inv", "x"); }), "Report-pack templates cannot be run on this system.");
  bool traced = false;
  for (const auto& l : trace)
    traced = traced || l == "Exception on Creating Qnfast : inv .\r Error : Report-pack templates cannot be run on "
                            "this system.";
  EXPECT_TRUE(traced) << TraceText();
  EXPECT_EQ(Failure([&] { d->FastReportPrint(101, "inv", "x"); }),
            "Report-pack templates cannot be run on this system.");
  EXPECT_TRUE(Traced("Exception on Creating FastReport."));
}

INSTANTIATE_TEST_SUITE_P(Servers, PrintDocsPdf, ::testing::Values("postgre", "mysql"), KindName);

}  // namespace
}  // namespace printdocstest
