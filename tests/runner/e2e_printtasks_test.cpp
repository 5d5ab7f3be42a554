// The tasks "pdf", "print form" and "preview form" through the built
// program on PostgreSQL and MariaDB. A structure "invdoc" binds an action
// to its load; a scheduled action posts source rows into it and posts them
// again by "invno", so each stored record is loaded and the bound action
// makes its documents: PDFs of a PDF definition, a Word print form sent to
// the private queue, a text print form, a Word preview. Without a record
// the tasks fail alone, except the report-pack path, which fails the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "db/uDBManager.h"
#include "jobs/uQnfastRun.h"
#include "platform/os/Process.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"
#include "tests/platform/pdf_tools.h"
#include "tests/platform/word_support.h"
#include "tests/runner/e2e_fixture.h"
#include "tests/support/CupsQueue.h"
#include "tests/support/SourceTree.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

using Texts = std::vector<std::string>;

std::string Field(const std::string& name, const std::string& type, int dec = 0) {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>40</a4><a5>" + std::to_string(dec) +
         "</a5><a6>to be entered</a6><a9>True</a9><a12>True</a12><a15>True</a15><a7><a22/></a7></" + name + ">";
}

// One task step of an action; params are the elements of its parameter node.
std::string Step(int n, const std::string& task, const std::string& params) {
  const std::string tag = "s" + std::to_string(n);
  return "<" + tag + " op=\"5\" task=\"" + task + "\"><p>" + params + "</p></" + tag + ">";
}
std::string ScriptStep(int n, const Texts& lines) {
  std::string body;
  for (const auto& l : lines) body += "<line>" + XmlEscape(l) + "</line>";
  const std::string tag = "s" + std::to_string(n);
  return "<" + tag + " op=\"5\" task=\"scripts\"><params><expr>" + body + "</expr></params></" + tag + ">";
}
std::string MarkStep(int n, const std::string& mark) { return ScriptStep(n, {ActionXml::Mark(mark)}); }

class E2ePrintTasks : public RunnerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    OpenProject(GetParam());
    if (HasFatalFailure()) return;
    if (!wordtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed (scripts/setup)";
    ConnectInProcess(m, prov);
    const std::string ts = GetParam() == "postgre" ? "timestamp" : "datetime";
    Exec("create table invhdr (invhdrid bigint primary key, sourceid bigint, mapname varchar(30), cancel "
         "varchar(1), cancelremarks varchar(100), createdon " + ts + " NULL, createdby varchar(30), modifiedon " +
         ts + " NULL, username varchar(30), siteno integer, invno varchar(40), cust varchar(40), amount "
         "numeric(12,2))");
    Exec("create table invsrc (invno varchar(40), cust varchar(40), amount numeric(12,2))");
    Exec("insert into invsrc values ('INV-1', 'Acme Traders', 12.5), ('INV-2', 'Bolt and Nut', 7)");
    prov->SetStructure("pdfprops", "bill", "bill",
                       LoadXMLData("<root><reportheader height=\"40\"></reportheader><reportfooter height=\"40\">"
                                   "</reportfooter><page><controls height=\"600\"><p1><t1 name=\"t1\" type=\"textbox\" "
                                   "top=\"10\" left=\"10\" width=\"400\" height=\"14\" bold=\"false\" italic=\"false\" "
                                   "constant=\"Bill {invno} for {cust}\"/></p1></controls><pageheader "
                                   "height=\"30\"></pageheader><pagefooter height=\"30\"></pagefooter></page></root>"),
                       false);
  }
  void TearDown() override {
    prov.reset();
    m.reset();
  }

  // "invdoc" with the action of steps bound to its load.
  void StoreInvDoc(const std::string& steps) {
    prov->SetStructure("tstructs", "invdoc", "invdoc",
                       LoadXMLData("<root><header><a1>invdoc</a1><a2>Invoices</a2></header>"
                                   "<dc1 cat=\"dc\"><a3>1</a3><a5>invhdr</a5><a6>False</a6></dc1>" +
                                   Field("invno", "c") + Field("cust", "c") + Field("amount", "n", 2) +
                                   "<actions><printit localnum=\"1\" apply=\"After DBLoad\">" + steps +
                                   "</printit></actions></root>"),
                       false);
  }
  // Posts the source rows, then posts them again by "invno": the second
  // post loads each stored record.
  void StoreTwoPosts() {
    ActionXml action("nightpost");
    action.Task({"sqlpost({select invno, cust, amount from invsrc order by invno}, {invdoc}, {}, {}, {})"});
    action.Task({"sqlpost({select invno, cust, amount from invsrc order by invno}, {invdoc}, {}, {invno}, {})"});
    StoreAction("nightpost", action.Do("posted"));
    ForgetRun();
  }
  // A Word print form with the record's markers, stored and then removed
  // from "Docs": the run writes it from the database.
  void StoreWordForm(const std::string& name) {
    fs::create_directories(Dir() / "Docs");
    const std::string path = (Dir() / "Docs" / "form.docx").string();
    const TProcessResult r = RunProcess(
        "/usr/bin/python3",
        {"-c", "import sys, docx\nd = docx.Document()\nd.add_paragraph('Invoice ' + sys.argv[2] + ' ~invno')\n"
               "d.add_paragraph('Customer ~cust')\nd.save(sys.argv[1])\n",
         path, Tag()});
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    prov->SetPrintTemplate(name, "invdoc", "M",
                           LoadXMLData("<root doctype=\"M\" filename=\"form.docx\"><props>autosize=false,"
                                       "</props></root>"));
    fs::remove(path);
  }
  void StoreTextForm(const std::string& name) {
    fs::create_directories(Dir() / "Docs");
    WriteFile("Docs/slip.txt", "<ph>\r\nSlip {invno     } for {cust              }\r\n</ph>\r\n");
    prov->SetPrintTemplate(name, "invdoc", "D",
                           LoadXMLData("<root doctype=\"D\" filename=\"slip.txt\"><props>linesperpage=10,</props>"
                                       "</root>"));
    fs::remove(Dir() / "Docs" / "slip.txt");
  }
  void StoreReportPack(const std::string& caption) {
    Exec("insert into zudivivozurar (caption, blobno) values ('" + caption + "', 1)");
    WriteFile("design.src", "<report/>");
    TQnfastRun pack(prov.get());
    pack.WriteFastReport("lower(caption) = '" + caption + "'", (Dir() / "design.src").string(),
                         (Dir() / "design.tmp").string());
  }
  // Marks the Word documents of this test: tests running side by side
  // print to the same server.
  std::string Tag() const { return (GetParam() == "postgre" ? "P" : "M") + std::to_string(getpid()); }
  std::string PdfText(const std::string& relative) { return pdftools::Text((Dir() / relative).string(), 1); }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  std::unique_ptr<TDBManager> m;
  std::unique_ptr<TQnProvider> prov;
};

TEST_P(E2ePrintTasks, TheBoundActionMakesTheDocumentsOfEachLoadedRecord) {
  qntest::TCupsQueue queue;
  if (!queue.Present()) GTEST_SKIP() << "the private print server is not running (scripts/services)";
  StoreWordForm("invoice");
  StoreWordForm("letter.docx");
  StoreTextForm("slip");
  int n = 0;
  StoreInvDoc(ScriptStep(++n, {"outname := {../../elsewhere/bill_} + invno"}) +
              Step(++n, "pdf",
                   "<pdfformlist>bill</pdfformlist><pdffilename>:outname</pdffilename><showpdf>t</showpdf>") +
              Step(++n, "pdf", "<pdfformlist>bill</pdfformlist><pdffilename>Copy.PDF</pdffilename>") +
              Step(++n, "print form", "<printformlist>invoice</printformlist>") +
              Step(++n, "print form", "<printformlist>slip</printformlist>") +
              Step(++n, "preview form", "<previewformlist>letter.docx</previewformlist>") +
              Step(++n, "print form", "<printformlist>nosuch</printformlist>") +
              // Sources of another path make nothing.
              Step(++n, "pdf", "<source>doc</source><pdfformlist>bill</pdfformlist><pdffilename>doc</pdffilename>") +
              Step(++n, "print form", "<source>pdf</source><printformlist>slip2</printformlist>") +
              Step(++n, "pdf", "<pdfformlist>bill</pdfformlist><pdffilename>signed</pdffilename><dsign>t</dsign>") +
              MarkStep(++n, "printed"));
  StoreTwoPosts();
  const int before = queue.LastJobId();

  ASSERT_EQ(RunAction("nightpost"), 0) << ErrorLog();
  EXPECT_EQ(Marks(), (Texts{"posted", "printed", "printed"}));

  // "pdf": a name from a variable keeps only its file-name part.
  for (const char* inv : {"INV-1", "INV-2"}) {
    const std::string file = std::string("PDF/bill_") + inv + ".pdf";
    ASSERT_TRUE(fs::exists(Dir() / file)) << file << "\n" << ErrorLog();
    EXPECT_EQ(pdftools::Check((Dir() / file).string()), "");
    EXPECT_TRUE(Has(PdfText(file), std::string("Bill ") + inv)) << PdfText(file);
  }
  EXPECT_FALSE(fs::exists(Dir() / ".." / "elsewhere"));
  // ".PDF" is found whatever its case; the last record's document stays.
  EXPECT_TRUE(Has(PdfText("PDF/Copy.PDF"), "Bill INV-2 for Bolt and Nut"));
  EXPECT_FALSE(fs::exists(Dir() / "PDF" / "Copy.PDF.pdf"));

  // "print form" of a Word form without extension: printed, nothing saved.
  // Other tests may print to the same server meanwhile: the jobs are told
  // apart by what they hold.
  Texts printed;
  for (int job = before + 1; job <= queue.LastJobId(); ++job) {
    if (!queue.WaitCompleted(job)) continue;
    // Jobs of other tests need not be PDFs.
    std::string text = queue.Received(job);
    if (text.rfind("%PDF", 0) == 0) {
      WriteFile("job.pdf", text);
      text = pdftools::Text((Dir() / "job.pdf").string(), 1);
    }
    if (Has(text, "Invoice " + Tag() + " INV-1") && Has(text, "Acme Traders")) printed.push_back("INV-1");
    if (Has(text, "Invoice " + Tag() + " INV-2") && Has(text, "Bolt and Nut")) printed.push_back("INV-2");
    // The text form is never printed in a scheduled run.
    if (Has(text, "Slip INV") && Has(text, "Acme Traders")) printed.push_back("slip");
  }
  EXPECT_EQ(printed, (Texts{"INV-1", "INV-2"})) << ErrorLog();
  EXPECT_FALSE(fs::exists(Dir() / "invoice.txt"));

  // A text form: its document in the start folder, never printed.
  const std::string golden =
      wordtest::Slurp(qntest::SourceTree() / "tests" / "runner" / "golden" / "printtasks_slip.txt");
  EXPECT_EQ(ReadFile("slip.txt"), golden);
  const std::string ini = ReadFile("GELMAR5RM.INI");
  EXPECT_TRUE(Has(LowerCase(ini), "startingpageno=0")) << ini;

  // "preview form" of a form with an extension saves the document.
  EXPECT_EQ(wordtest::ReadBack((Dir() / "letter.docx").string()),
            "P Invoice " + Tag() + " INV-2\nP Customer Bolt and Nut\n");

  const std::string log = ErrorLog();
  EXPECT_TRUE(HasLine(log, "\\uPrintDocs\\PrintDocForm( overload with 4 params ) - Print Document Not Found.")) << log;
  EXPECT_TRUE(HasLine(log, "\\uDoCoreAction\\PrintForm - Print Document Not Found.")) << log;
  // Without a signing host the PDF is made and the task reports.
  EXPECT_TRUE(HasLine(log, "\\uDoCoreAction\\PDF - Error in Digital signature : The host of this action does not "
                           "handle signing the document"))
      << log;
  EXPECT_TRUE(fs::exists(Dir() / "PDF" / "signed.pdf"));
  EXPECT_FALSE(fs::exists(Dir() / "PDF" / "doc.pdf"));
  EXPECT_FALSE(fs::exists(Dir() / "slip2.txt"));
  // Three lines for each of the two records: nothing else was logged.
  EXPECT_EQ(Lines(log).size(), 6u) << log;
}

TEST_P(E2ePrintTasks, AReportPackFormListFailsTheBoundAction) {
  StoreReportPack("summary");
  StoreInvDoc(ScriptStep(1, {"forms := {summary}"}) +
              Step(2, "pdf", "<pdfformlist>:forms</pdfformlist><pdffilename>pack</pdffilename>") +
              MarkStep(3, "after"));
  StoreTwoPosts();
  ASSERT_EQ(RunAction("nightpost"), 0) << ErrorLog();
  const std::string log = ErrorLog();
  // The bound action fails at the task, and the post with it; the
  // scheduled action, which does not break on errors, goes on.
  EXPECT_TRUE(HasLine(log, "\\uDoCoreAction\\ExecTask - Report-pack templates cannot be run on this system.")) << log;
  EXPECT_TRUE(HasLine(log, "\\uDoCoreAction\\SQLPost - Report-pack templates cannot be run on this system.")) << log;
  EXPECT_EQ(Marks(), (Texts{"posted"}));
  EXPECT_FALSE(fs::exists(Dir() / "PDF" / "pack.pdf"));
}

TEST_P(E2ePrintTasks, WithoutARecordTheTasksFailAlone) {
  StoreDefinition("qnscheduler", "alone",
                  "<root><alone localnum=\"1\">" + Step(1, "pdf", "<pdfformlist>bill</pdfformlist>") +
                      Step(2, "print form", "<printformlist>invoice</printformlist>") +
                      Step(3, "preview form", "<previewformlist>invoice.docx</previewformlist>") +
                      MarkStep(4, "went on") + "</alone></root>");
  ForgetRun();
  ASSERT_EQ(RunAction("alone"), 0) << ErrorLog();
  EXPECT_EQ(Marks(), (Texts{"went on"}));
  EXPECT_EQ(Lines(ErrorLog()), (Texts{"\\uDoCoreAction\\PDF - Recordid not defind to create PDF file",
                                      "\\uDoCoreAction\\PrintForm - Recordid not defind to create printform",
                                      "\\uDoCoreAction\\PreviewForm - Recordid not defind to create PDF file"}));

  // The report-pack path raises to the dispatcher, and so ends the run.
  StoreDefinition("qnscheduler", "pack",
                  "<root><pack localnum=\"1\">" +
                      Step(1, "pdf", "<source>FastReport</source><pdfformlist>bill</pdfformlist>") +
                      MarkStep(2, "never") + "</pack></root>");
  ForgetRun();
  Exec("delete from marks");
  EXPECT_EQ(RunAction("pack"), 1);
  EXPECT_TRUE(Has(ErrorLog(), "Recordid not defind to create PDF file")) << ErrorLog();
  EXPECT_TRUE(Marks().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, E2ePrintTasks, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "Pg" : "MariaDb"; });

}  // namespace
}  // namespace e2e
