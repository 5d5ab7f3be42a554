// The print documents' own rules on PostgreSQL and MariaDB: the props of a
// print definition, the names taken from the record or the evaluator, the
// messages of the operations, the print settings, and names from data that
// would lead outside the start folder.

#include <filesystem>
#include <functional>

#include "documents/uTPrinterSettings.h"
#include "tests/jobs/printdocs_fixture.h"
#include "tests/support/CupsQueue.h"

namespace fs = std::filesystem;

namespace printdocstest {
namespace {

class PrintDocs : public PrintDocsTest {};

std::string B(bool b) { return b ? "1" : "0"; }

TEST_P(PrintDocs, PropsOfADefinitionAddUpOverCalls) {
  TPrintDocs d;
  using S = TPrintDocs::TSettings;
  struct TCase {
    std::string Props;
    std::function<std::string(const S&)> Read;
    std::string Expected;
  } cases[] = {
      // Values are lower-cased: "TRUE" counts.
      {"autosize=true,autogrow=TRUE,showprintdialog=true,",
       [](const S& s) { return B(s.AutoSize) + B(s.AutoGrow) + B(s.ShowPrintDialog); }, "111"},
      // The value keeps its blank: " true" is not true; the others stay.
      {"autosize= true,", [](const S& s) { return B(s.AutoSize) + B(s.AutoGrow); }, "01"},
      {"gridtables=Lines;Taxes;FOOT,", [](const S& s) { return s.GridTables; }, "lines,taxes,foot"},
      // The last item has no closing ",": it is no item.
      {"linesperpage=40,noofcopies=2", [](const S& s) { return s.LinesPerPage + "|" + s.NoOfCopy; }, "40|"},
      // Keys are trimmed and matched in any case; unknown keys and items
      // without "=" change nothing; the value is all after the first "=".
      {" CustomPaperHeight =12.5,custompaperwidth=8,unknown=1,noequals,printername=Lp=Main,",
       [](const S& s) { return s.CustomPaperHeight + "|" + s.CustomPaperWidth + "|" + s.PrinterName; },
       "12.5|8|lp=main"},
      {"papersize=A4,papersource=Tray 2,paperorientation=Landscape,pgcolumn=2,pageheadtable=Hdr,"
       "defaultdecimals=3,leftmargin=1,rightmargin=2,topmargin=3,bottommargin=4,",
       [](const S& s) {
         return s.PaperSize + "|" + s.PaperSource + "|" + s.PaperOrientation + "|" + s.PGColumn + "|" +
                s.PageHeadTable + "|" + s.DefaultDecimals + "|" + s.LeftMargin + s.RightMargin + s.TopMargin +
                s.BottomMargin;
       },
       "a4|tray 2|landscape|2|hdr|3|1234"},
      // A later definition without a key keeps the earlier value.
      {"", [](const S& s) { return s.PaperSize + "|" + s.GridTables + "|" + s.CustomPaperWidth; },
       "a4|lines,taxes,foot|8"},
  };
  for (const TCase& c : cases) {
    d.ParseProps(c.Props);
    EXPECT_EQ(c.Read(d.Settings()), c.Expected) << c.Props;
  }
}

TEST_P(PrintDocs, FormAndFileNamesComeFromTheRecordOrTheEvaluator) {
  // A lower-case "m" is no Word form: nothing is made, "Step4" is traced.
  StoreForm("invoice", "m", "invoice.docx", "x");
  TDbCall& rec = Loaded(101);
  auto d = Docs(&rec);
  d->PrintDocForm(false, "R", ":form", ":outname");
  EXPECT_TRUE(Traced("Form Name - invoice")) << TraceText();
  EXPECT_TRUE(Traced("FileName Name - inv101.docx"));
  EXPECT_TRUE(Traced("doc type : m"));
  EXPECT_TRUE(Traced("Step4"));
  EXPECT_EQ(LogLines(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(Dir() / "inv101.docx"));

  // Without a record in memory the names are evaluator variables.
  trace.clear();
  parser->RegisterVar("form", 'c', "invoice");
  parser->RegisterVar("outname", 'c', "fromvar.docx");
  auto v = Docs();
  v->CallFromIview = true;
  v->PrintDocForm(false, "R", ":form", ":outname");
  EXPECT_TRUE(Traced("Form Name - invoice"));
  EXPECT_TRUE(Traced("FileName Name - fromvar.docx"));

  // An empty form name does nothing at all.
  trace.clear();
  v->PrintDocForm(false, "R", "", "x");
  EXPECT_TRUE(trace.empty());
}

TEST_P(PrintDocs, MessagesOfTheOperations) {
  StorePdf("bill");
  auto d = Docs();
  auto iview = Docs();
  iview->CallFromIview = true;
  auto untyped = Docs();
  untyped->CallFromIview = true;
  untyped->Transid.clear();
  TDbCall& rec = Loaded(101);
  auto inMemory = Docs(&rec);
  struct TCase {
    std::string Name;
    std::function<void()> Call;
    std::string Message;
  } cases[] = {
      {"document without form", [&] { d->PrintDocument(1, "", "f", false); },
       "Form/File Name not defined for printing the document"},
      {"document without file", [&] { d->PrintDocument(1, "f", "", false); },
       "Form/File Name not defined for printing the document"},
      {"document of id 0", [&] { iview->PrintDocument(0, "f", "x", false); },
       "Recordid not defind for printing the document"},
      {"document without type", [&] { untyped->PrintDocument(5, "f", "x", false); }, "Transaction is not attached."},
      {"missing print form", [&] { inMemory->PrintDocForm(false, "R", "nosuchform", "x.docx"); },
       "Print Document Not Found."},
      {"pdf without file", [&] { d->PDFPrint(1, "bill", ""); }, "Form/File Name not defined to create PDF file"},
      {"pdf of id 0", [&] { iview->PDFPrint(0, "bill", "x"); }, "Recordid not defind to create PDF file"},
      {"pdf of no definition", [&] { inMemory->PDFPrint(101, "nosuch", "x"); }, "PDF Doc Not Found."},
      {"report without form", [&] { d->FastReportPrint(1, "", "x"); },
       "Form/File Name not defined to create PDF file"},
      {"report of id 0", [&] { iview->FastReportPrint(0, "inv", "x"); },
       "Recordid not defined to create print document."},
      {"report of no pack", [&] { inMemory->FastReportPrint(101, "nosuch", "x"); }, "Document Not Found."},
  };
  for (const TCase& c : cases) {
    trace.clear();
    EXPECT_EQ(Failure(c.Call), c.Message) << c.Name;
    if (c.Name.rfind("report", 0) == 0) {
      EXPECT_TRUE(Traced("Exception on Creating FastReport.")) << c.Name;
    }
  }
  // Only the print form writes its own error-log line.
  EXPECT_EQ(LogLines(),
            std::vector<std::string>{"\\uPrintDocs\\PrintDocForm( overload with 4 params ) - Print Document Not Found."});
  EXPECT_FALSE(fs::exists(Dir() / "PDF" / "x.pdf"));
}

TEST_P(PrintDocs, PrintSettingsOfAFormReachThePrinter) {
  qntest::TCupsQueue queue;
  if (!queue.Present()) GTEST_SKIP() << "the private print server is not running (scripts/services)";
  TPrintDocs d;
  d.Zyv = prov.get();
  d.ParseProps("papersize=A4,noofcopies=two,custompaperwidth=,custompaperheight=12.5,leftmargin=1.5,topmargin=x,");
  TPrinterSettings ps;
  d.LoadPrintSettings(ps);
  EXPECT_EQ(ps.NoOfCopies, 1);
  EXPECT_EQ(ps.CustomPaperWidth, 0);
  EXPECT_EQ(ps.CustomPaperLength, 12.5);
  EXPECT_FLOAT_EQ(ps.Left, 1.5f);
  EXPECT_EQ(ps.Top, 0);
  EXPECT_EQ(ps.Size, "a4");
  // One line for the copy count and one for the margin; the blank width none.
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u) << ErrorLog();
  EXPECT_EQ(lines[0].rfind("\\uPrintDocs\\LoadPrintSettings - ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("two"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("x"), std::string::npos) << lines[1];

  d.ParseProps("noofcopies=3,custompaperwidth=,");
  TPrinterSettings again;
  d.LoadPrintSettings(again);
  EXPECT_EQ(again.NoOfCopies, 3);
  EXPECT_EQ(LogLines().size(), 3u);  // "x" of the margin is still the setting
}

TEST_P(PrintDocs, NamesFromDataStayInsideTheFoldersOfTheRun) {
  StoreForm("invoice", "m", "invoice.docx", "x");
  StorePdf("bill");
  TDbCall& rec = Loaded(102);  // outname "../escape.docx", the long name "/etc/escape"
  auto d = Docs(&rec);
  const std::string outside = (Dir().parent_path() / "escape.docx").string();
  EXPECT_EQ(Failure([&] { d->PrintDocForm(false, "R", "invoice", ":outname"); }),
            "File ../escape.docx is outside the folders this run may use");
  EXPECT_EQ(Failure([&] { d->PDFPrint(102, "bill", ":customer_document_file_name"); }),
            "File /etc/escape is outside the folders this run may use");
  parser->RegisterVar("formvar", 'c', "/tmp/elsewhere");
  auto iv = Docs();
  iv->CallFromIview = true;
  EXPECT_EQ(Failure([&] { iv->PrintDocForm(false, "R", ":formvar", "x"); }),
            "File /tmp/elsewhere is outside the folders this run may use");
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(Dir() / "PDF" / "escape.pdf"));

  // A folder of "allowedfolders" serves.
  const fs::path allowed = Dir().parent_path() / (Dir().filename().string() + "-allowed");
  fs::create_directories(allowed);
  gf->SetRegistry("allowedfolders", allowed.string());
  Exec("update pdhdr set customer_document_file_name = '" + (allowed / "ok").string() + "' where pdhdrid = 102");
  TDbCall& again = Loaded(102);
  auto a = Docs(&again);
  EXPECT_EQ(Failure([&] { a->PDFPrint(102, "bill", ":customer_document_file_name"); }), "(no failure)");
  // A service run writes its PDF under the start folder whatever the folder.
  EXPECT_TRUE(fs::exists(Dir() / "PDF" / "ok.pdf"));
  fs::remove_all(allowed);
}

INSTANTIATE_TEST_SUITE_P(Servers, PrintDocs, ::testing::Values("postgre", "mysql"), KindName);

}  // namespace
}  // namespace printdocstest
