// The print, preview and PDF tasks inside the process, where a host's
// selected rows can be given: record ids read from the selected-row grid,
// the commands the tasks offer the host, the numbered name of a report-pack
// print form, and a grid without ids. On PostgreSQL and MariaDB, with the
// records and forms of the print-document tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jobs/uQnfastRun.h"
#include "platform/ui/StringGrid.h"
#include "runner/uDoCoreAction.h"
#include "tests/jobs/printdocs_fixture.h"
#include "tests/support/ScriptedReportEngine.h"

namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

// A grid of row 0 names and the rows below it.
std::unique_ptr<TStringGrid> Grid(const Texts& names, const std::vector<Texts>& rows) {
  auto g = std::make_unique<TStringGrid>();
  g->SetColCount(static_cast<int>(names.size()));
  g->SetRowCount(static_cast<int>(rows.size()) + 1);
  g->SetFixedRows(1);
  for (size_t c = 0; c < names.size(); ++c) g->Cells(static_cast<int>(c), 0) = names[c];
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) g->Cells(static_cast<int>(c), static_cast<int>(r) + 1) = rows[r][c];
  return g;
}

Texts Items(const TStringList& l) {
  Texts out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l[i]);
  return out;
}

TEST(ActionPrintRows, RecordIdsOfTheSelectedRows) {
  struct TCase {
    const char* Name;
    std::string Table;
    Texts Names;
    std::vector<Texts> Rows;
    Texts Ids, IdsAndForms, Forms;
  } cases[] = {
      // One column: repeats dropped, compared case-blind; with forms, kept.
      {"one column", "", {"RecordId"}, {{"7a"}, {"8"}, {"7A"}, {"8"}}, {"7a", "8"}, {"7a", "8", "7A", "8"}, {}},
      {"forms",
       "",
       {"f_PrintFormName", "recordid"},
       {{"inv", "1"}, {"dn", "2"}, {"inv", "1"}},
       {"1", "2"},
       {"1", "2", "1"},
       {"inv", "dn", "inv"}},
      // The key column of the iview's table comes first when it stands first.
      {"table key", "Sales", {"salesid", "recordid"}, {{"31", "9"}, {"32", "9"}}, {"31", "32"}, {"31", "32"}, {}},
      {"no key", "", {"name", "f_printformname"}, {{"x", "inv"}}, {}, {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDoCoreAction act(nullptr);
    act.iviewtable = c.Table;
    act.SelectedRowList = Grid(c.Names, c.Rows);
    TStringList ids, ids2, forms;
    act.GetSelectedRecIds(ids);
    EXPECT_EQ(Items(ids), c.Ids);
    act.GetSelectedRecIdsAndForms(ids2, forms);
    EXPECT_EQ(Items(ids2), c.IdsAndForms);
    EXPECT_EQ(Items(forms), c.Forms);
  }
}

class ActionPrint : public printdocstest::PrintDocsTest {
 protected:
  void Prepare() override {
    PrintDocsTest::Prepare();
    StorePdf("bill");
    act = std::make_unique<TDoCoreAction>(prov.get());
  }
  void TearDown() override {
    act.reset();
    PrintDocsTest::TearDown();
  }
  // Runs one task step; its result, or "raised: " and the message.
  std::string RunTask(const std::string& task, const std::string& params) {
    doc = LoadXMLData("<root><act localnum=\"1\"><s op=\"5\" task=\"" + task + "\"><p>" + params +
                      "</p></s></act></root>");
    act->root = doc->DocumentElement().ChildNodes()[0];
    act->cmdnode = kCmd0;
    try {
      return act->Execute();
    } catch (const std::exception& e) {
      return "raised: " + std::string(e.what());
    }
  }
  // What the command list grew by.
  std::string Commands() const { return act->cmdnode.substr(kCmd0.size()); }
  void StorePack(const std::string& report) {
    Exec("insert into zudivivozurar (caption, blobno) values ('" + report + "', 1)");
    WriteFile("design.src", "<report/>");
    TQnfastRun r(prov.get());
    r.WriteFastReport("lower(caption) = '" + report + "'", StartPath() + "design.src", StartPath() + "design.tmp");
  }

  const std::string kCmd0 = "{\"command\":[";
  std::unique_ptr<TDoCoreAction> act;
  IXMLDocument doc;
};

TEST_P(ActionPrint, ThePdfOfTheSelectedRowsAndItsCommand) {
  act->stype = "iviews";
  act->transid = "pdinv";
  act->FromRemoteDoAction = true;
  act->SelectedRowList = Grid({"recordid"}, {{"102"}, {"101"}, {"102"}});
  // A name from a variable keeps its file-name part, in the command too.
  act->CoreParser->RegisterVar("out", 'c', "..\\away/sel");
  EXPECT_EQ(RunTask("pdf", "<pdfformlist>bill</pdfformlist><pdffilename>:out</pdffilename><showpdf>t</showpdf>"),
            StartPath() + "PDF/sel.pdf");
  EXPECT_EQ(Commands(), "{\"cmd\":\"openfile\",\"cmdval\":\"PDF\\\\sel.pdf\"},");
  EXPECT_EQ(act->RecId, "102");
  // One page per record, the repeat dropped.
  const std::string file = StartPath() + "PDF/sel.pdf";
  ASSERT_EQ(pdftools::Pages(file), 2);
  EXPECT_NE(pdftools::Text(file, 1).find("INV-102"), std::string::npos);
  EXPECT_NE(pdftools::Text(file, 2).find("INV-101"), std::string::npos);
  EXPECT_EQ(LogLines(), Texts{});
}

TEST_P(ActionPrint, PrintAndPreviewOfTheRecordInMemory) {
  if (!wordtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed (scripts/setup)";
  StoreForm("invoice.docx", "M", "invoice.docx", "");
  TDbCall& rec = Loaded(103);
  act->stype = "tstructs";
  act->StoreData = rec.StoreData.get();
  act->RecId = "103";
  struct TCase {
    const char* Task;
    const char* List;
    const char* Member;
  } cases[] = {{"print form", "printformlist", "print"}, {"preview form", "previewformlist", "preview"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Task);
    fs::remove(Dir() / "invoice.docx");
    const std::string list = std::string("<") + c.List + ">invoice.docx</" + c.List + ">";
    EXPECT_EQ(RunTask(c.Task, list), "opendocument," + StartPath() + "invoice.docx");
    EXPECT_EQ(Commands(), std::string("{\"cmd\":\"openfile\",\"cmdval\":\"invoice.docx\",\"") + c.Member +
                              "\":\"yes\"},");
    EXPECT_NE(WordText(StartPath() + "invoice.docx").find("Customer Cord Works"), std::string::npos);
    // Another kind of definition makes no document and offers none.
    act->stype = "";
    fs::remove(Dir() / "invoice.docx");
    EXPECT_EQ(RunTask(c.Task, list), "opendocument,");
    EXPECT_EQ(Commands(), "");
    EXPECT_FALSE(fs::exists(Dir() / "invoice.docx"));
    act->stype = "tstructs";
  }
  // A form naming a file outside the run's folders makes nothing.
  EXPECT_EQ(RunTask("preview form", "<previewformlist>../away.docx</previewformlist>"), "opendocument,");
  EXPECT_FALSE(fs::exists(Dir().parent_path() / "away.docx"));
  // A record id that is no number fails the task alone.
  act->RecId = "10x";
  EXPECT_EQ(RunTask("print form", "<printformlist>invoice.docx</printformlist>"), "opendocument,");
  const Texts log = LogLines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].rfind("\\uDoCoreAction\\PreviewForm - File ", 0), 0u) << log[0];
  EXPECT_NE(log[0].find("is outside the folders this run may use"), std::string::npos) << log[0];
  EXPECT_EQ(log[1], "\\uDoCoreAction\\PrintForm - '10x' is not a valid record id");
}

TEST_P(ActionPrint, ReportPackCommandsAndTheNumberedPrintForm) {
  qntest::TScriptedReportEngineScope engine;
  StorePack("inv");
  StorePack("dn");
  TDbCall& rec = Loaded(101);
  act->stype = "tstructs";
  act->StoreData = rec.StoreData.get();
  act->RecId = "101";
  // Several forms: one command for all, and the folder of a PDF.
  EXPECT_EQ(RunTask("pdf", "<source>fastreport</source><pdfformlist>inv,dn</pdfformlist><pdffilename>x"
                           "</pdffilename>"),
            "");
  EXPECT_EQ(Commands(), "{\"cmd\":\"openfile\",\"cmdval\":\"inv.pdf|dn.pdf\",\"multiprintdocs\":\"yes\","
                        "\"directory\":\"PDF\\\\\"},");
  // A print form's output takes the first number no document has yet.
  fs::create_directories(Dir() / "PDF");
  WriteFile("PDF/inv0.pdf", "older");
  WriteFile("inv1.txt", "other");
  EXPECT_EQ(RunTask("print form", "<source>fastreport</source><printformlist>inv.pdf</printformlist>"),
            "opendocument,inv2.pdf");
  EXPECT_EQ(Commands(), "{\"cmd\":\"openfile\",\"cmdval\":\"PDF\\\\inv2.pdf\"},");
  EXPECT_EQ(ReadFile("PDF/inv0.pdf"), "older");
  EXPECT_TRUE(fs::exists(Dir() / "PDF" / "inv2.pdf"));
  // The input messages are results, not failures.
  EXPECT_EQ(RunTask("preview form", "<source>fastreport</source>"),
            "opendocument,No Print Doc Template has been selected.");
}

// The system's report engine refuses every template: over several selected
// records the task says so once, in its message and in the error log.
TEST_P(ActionPrint, AReportPackOverSelectedRowsSaysItCannotRunOnce) {
  StorePack("inv");
  act->stype = "iviews";
  act->transid = "pdinv";
  act->SelectedRowList = Grid({"recordid"}, {{"101"}, {"102"}, {"103"}});
  const std::string msg0 = act->msgnode;
  EXPECT_EQ(RunTask("pdf", "<pdfformlist>inv</pdfformlist><pdffilename>all</pdffilename>"), "");
  EXPECT_EQ(act->msgnode.substr(msg0.size()), std::string(kReportPacksNotRun) + ",");
  EXPECT_EQ(LogLines(), (Texts{std::string("\\uDoCoreAction\\PDF - ") + kReportPacksNotRun}));
  EXPECT_FALSE(fs::exists(Dir() / "PDF" / "all.pdf"));
}

TEST_P(ActionPrint, SelectedRowsWithoutIdsFailThePrintDocumentTasks) {
  act->stype = "iviews";
  act->transid = "pdinv";
  act->RecId = "101";
  act->SelectedRowList = Grid({"name"}, {{"x"}});
  EXPECT_EQ(RunTask("pdf", "<pdfformlist>bill</pdfformlist>"), "");
  EXPECT_EQ(RunTask("print form", "<printformlist>invoice</printformlist>"), "opendocument,");
  EXPECT_EQ(RunTask("preview form", "<previewformlist>invoice.doc</previewformlist>"), "opendocument,");
  EXPECT_EQ(LogLines(), (Texts{"\\uDoCoreAction\\PDF - The selected rows hold no record id",
                               "\\uDoCoreAction\\PrintForm - The selected rows hold no record id",
                               "\\uDoCoreAction\\PreviewForm - The selected rows hold no record id"}));
  EXPECT_FALSE(fs::exists(Dir() / "PDF" / "bill.pdf"));
  // The report-pack path keeps the engine's record.
  qntest::TScriptedReportEngineScope engine;
  StorePack("inv");
  EXPECT_EQ(RunTask("pdf", "<source>fastreport</source><pdfformlist>inv</pdfformlist><pdffilename>kept"
                           "</pdffilename>"),
            "kept.pdf");
  EXPECT_EQ(act->RecId, "101");
}

INSTANTIATE_TEST_SUITE_P(Servers, ActionPrint, ::testing::Values("postgre", "mysql"), printdocstest::KindName);

}  // namespace
