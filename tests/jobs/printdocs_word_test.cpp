// Word and text print forms of a record on PostgreSQL and MariaDB: the
// template written from the database, the data-source SQLs, the switch
// "doprint", printing to the private queue, the record-list print into one
// Word run, and the text document of a scheduled run against its golden file.

#include <algorithm>
#include <filesystem>

#include "platform/os/Process.h"
#include "tests/jobs/printdocs_fixture.h"
#include "tests/support/CupsQueue.h"
#include "tests/support/SourceTree.h"

namespace fs = std::filesystem;

namespace printdocstest {
namespace {

const char* kSource = "<datasource><n1>select 'from sql' as note</n1></datasource>";

class PrintDocsWord : public PrintDocsTest {
 protected:
  void SetUp() override {
    PrintDocsTest::SetUp();
    if (HasFatalFailure()) return;
    if (!wordtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed (scripts/setup)";
    StoreForm("invoice", "M", "invoice.docx", "", "autosize=false,", kSource);
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_P(PrintDocsWord, TheWordPrintOfTheRecordInMemory) {
  // An older template in "Docs" is replaced by the stored one.
  WriteFile("Docs/invoice.docx", "an older template");
  TDbCall& rec = Loaded(101);
  auto d = Docs(&rec);
  d->PrintDocForm(false, "R", "invoice", "inv101.docx");
  EXPECT_EQ(ReadFile("Docs/invoice.docx"), ReadFile("stored-invoice.docx"));
  const std::string text = WordText(StartPath() + "inv101.docx");
  EXPECT_EQ(text, "P Invoice INV-101\nP Customer Acme Traders\nP Note from sql\n");
  EXPECT_TRUE(Traced("Data  Source : " + LoadXMLData(kSource)->DocumentElement().XML())) << TraceText();
  EXPECT_EQ(LogLines(), std::vector<std::string>{});

  // "doprint" is compared lower-cased: "T" goes ahead, anything else fails
  // with its own text.
  parser->RegisterVar("doprint", 'c', "T");
  d->PrintDocForm(false, "R", "invoice", "again.docx");
  EXPECT_TRUE(fs::exists(Dir() / "again.docx"));
  parser->RegisterVar("doprint", 'c', "Not Today");
  EXPECT_EQ(Failure([&] { d->PrintDocForm(false, "R", "invoice", "refused.docx"); }), "not today");
  EXPECT_FALSE(fs::exists(Dir() / "refused.docx"));
  EXPECT_EQ(LogLines(), std::vector<std::string>{"\\uPrintDocs\\PrintDocForm( overload with 4 params ) - not today"});

  // Without a record in memory the print loads the record through an
  // engine of its own.
  parser->RegisterVar("doprint", 'c', "");
  auto iview = Docs();
  iview->CallFromIview = true;
  iview->PrintDocument(102, "invoice", "iview.docx", false);
  EXPECT_EQ(WordText(StartPath() + "iview.docx"), "P Invoice INV-102\nP Customer Bolt and Nut\nP Note from sql\n");
  EXPECT_TRUE(Traced("Loading Record - 102"));
}

TEST_P(PrintDocsWord, PrintModeSendsTheDocumentToTheQueue) {
  qntest::TCupsQueue queue;
  if (!queue.Present()) GTEST_SKIP() << "the private print server is not running (scripts/services)";
  const int before = queue.LastJobId();
  TDbCall& rec = Loaded(102);
  auto d = Docs(&rec);
  d->PrintDocForm(true, "R", "invoice", "printed.docx");
  const auto jobs = pdftools::JobTextsSince(queue, before, StartPath() + "job.pdf");
  // The other server's run of this test prints the same document.
  EXPECT_TRUE(std::any_of(jobs.begin(), jobs.end(), [](const std::string& t) { return Has(t, "INV-102"); }))
      << ErrorLog();
  EXPECT_FALSE(fs::exists(Dir() / "printed.docx"));
}

TEST_P(PrintDocsWord, TheRecordListPrintFeedsOneWordRun) {
  auto d = Docs();
  d->CallFromIview = true;
  d->FromRemoteDoAction = true;
  for (const char* id : {"101", "102", "103"}) d->RecidList.Add(id);
  d->PrintDocForm(false, "R", "invoice", "All.docx");
  ASSERT_EQ(d->BulkEntries().size(), 1u);
  EXPECT_EQ(d->BulkEntries()[0]->Name, "all.docx");
  EXPECT_TRUE(d->BulkEntries()[0]->Started);
  bool timed = false;
  for (const auto& l : trace) timed = timed || l.rfind("Time elapsed = ", 0) == 0;
  EXPECT_TRUE(timed) << TraceText();
  // The run ends with the object.
  d.reset();
  const std::string text = WordText(StartPath() + "All.docx");
  const size_t a = text.find("Invoice INV-101"), b = text.find("Invoice INV-102"), c = text.find("Invoice INV-103");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos) << text;
  ASSERT_NE(c, std::string::npos) << text;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_TRUE(Has(text, "Customer Cord Works"));
  EXPECT_EQ(LogLines(), std::vector<std::string>{});
}

TEST_P(PrintDocsWord, ARecordListPrintThatCannotGoOnFails) {
  struct TCase {
    std::vector<std::string> Ids;
    std::string Doprint;
    std::string Message;
    bool Written;  // a record went into the list document before the failure
  } cases[] = {
      {{"101", "abc"}, "", "'abc' is not a valid record id", true},
      // A refused run takes no record.
      {{"101", "102"}, "No", "no", false},
  };
  for (const TCase& c : cases) {
    fs::remove(Dir() / "Errorslog" / "vykerrorlog.txt");
    fs::remove(Dir() / "list.docx");
    parser->RegisterVar("doprint", 'c', c.Doprint);
    auto d = Docs();
    d->CallFromIview = true;
    d->FromRemoteDoAction = true;
    for (const auto& id : c.Ids) d->RecidList.Add(id);
    EXPECT_EQ(Failure([&] { d->PrintDocForm(false, "R", "invoice", "list.docx"); }), c.Message);
    // Logged by the list print and again by the print form.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"\\uPrintDocs\\BulkPrinting (overload with 4 params)- " + c.Message,
                                                    "\\uPrintDocs\\PrintDocForm( overload with 4 params ) - " +
                                                        c.Message}));
    // The object still prints one record afterwards.
    parser->RegisterVar("doprint", 'c', "");
    d->FromRemoteDoAction = false;
    TDbCall& rec = Loaded(103);
    d->CallFromIview = false;
    d->storedata = rec.StoreData.get();
    d->PrintDocForm(false, "R", "invoice", "single.docx");
    EXPECT_TRUE(Has(WordText(StartPath() + "single.docx"), "INV-103"));
    d.reset();
    EXPECT_EQ(fs::exists(Dir() / "list.docx"), c.Written) << c.Message;
    if (c.Written) {
      EXPECT_TRUE(Has(WordText(StartPath() + "list.docx"), "INV-101"));
    }
  }
}

TEST_P(PrintDocsWord, TheTextPrintOfAScheduledRunWritesAndNeverPrints) {
  qntest::TCupsQueue queue;
  const int before = queue.Present() ? queue.LastJobId() : 0;
  StoreForm("slip", "D", "slip.txt",
            "<ph>\r\nSlip {invno     } for {cust              }\r\nNote {sql1.note}\r\n</ph>\r\n", "linesperpage=10,",
            "<datasource><sql1>select 'from sql' as note</sql1></datasource>");
  TDbCall& rec = Loaded(101);
  auto d = Docs(&rec);
  d->validate = rec.Validate;
  d->PrintDocForm(true, "R", "slip", "slip");
  const std::string golden = wordtest::Slurp(qntest::SourceTree() / "tests" / "jobs" / "golden" / "printdocs_slip.txt");
  EXPECT_EQ(ReadFile("slip.txt"), golden);
  EXPECT_TRUE(Traced("Step4"));
  if (queue.Present()) {
    for (const std::string& job : pdftools::JobTextsSince(queue, before, StartPath() + "job.pdf"))
      EXPECT_FALSE(Has(job, "Slip ")) << job;
  }
  EXPECT_EQ(LogLines(), std::vector<std::string>{});

  // A failing text print releases its objects and reports: the next call
  // starts afresh.
  StoreForm("broken", "D", "broken.txt", "<table name=t source=sql2>\r\n{x}\r\n</table>\r\n", "",
            "<datasource><sql1>select 1 as x</sql1></datasource>");
  EXPECT_NE(Failure([&] { d->PrintDocForm(true, "R", "broken", "broken"); }), "(no failure)");
  EXPECT_FALSE(fs::exists(Dir() / "broken.txt"));
  d->PrintDocForm(true, "R", "slip", "slip");
  EXPECT_EQ(ReadFile("slip.txt"), golden);
}

INSTANTIATE_TEST_SUITE_P(Servers, PrintDocsWord, ::testing::Values("postgre", "mysql"), KindName);

}  // namespace
}  // namespace printdocstest
