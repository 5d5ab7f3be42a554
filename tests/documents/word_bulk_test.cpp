// Many records of one template through one Word producer on PostgreSQL:
// collected into one document or printed through the private print queue,
// each record's datasource run again; how a failed record and a template
// that cannot be opened are reported; the iview export of a grid; and the
// wait for background printing when Word is quit.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "documents/uMSWord.h"
#include "platform/os/Process.h"
#include "platform/ui/StringGrid.h"
#include "tests/documents/word_fixture.h"
#include "tests/platform/word_support.h"
#include "tests/store/store_fixture.h"
#include "tests/support/CupsQueue.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"

namespace {

namespace fs = std::filesystem;
using sdtest::Field;

struct TRecord {
  int Id;
  std::string Name, Amount;
};
const std::vector<TRecord> kRecords = {{1, "Acme", "1250.5"}, {2, "Bolt", "7"}, {3, "Cog", "30.25"}};

std::string Dec2(const std::string& name) {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name +
         "</a2><a3>n</a3><a4>12</a4><a5>2</a5><a6>to be entered</a6><a15>True</a15><a7><a22/></a7></" + name + ">";
}

class WordBulk : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "cwordbulk"; }
  void Prepare() override {
    if (!wordtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed (scripts/setup)";
    Exec("create table bk_lines (custid int, item varchar(10), qty int)");
    Exec("insert into bk_lines values (1, 'pen', 2), (1, 'ink', 5), (2, 'cap', 1), (3, 'nib', 4), (3, 'pad', 6), "
         "(3, 'box', 1)");
    // A long letter: its rows run onto a second page.
    std::string many;
    for (int k = 1; k <= 45; ++k) many += std::string(k > 1 ? ", " : "") + "(4, 'r" + std::to_string(100 + k) + "', " + std::to_string(k) + ")";
    Exec("insert into bk_lines values " + many);
    gf->AppName = "app";
    gf->username = "ravi";
    KeepTrace(*gf);
    sd = std::make_unique<TStructDef>(
        prov.get(), "", "", "",
        LoadXMLData("<root><header><a1>bk</a1></header><dc1 cat=\"dc\"><a3>1</a3><a5>bk_hdr</a5><a6>False</a6></dc1>" +
                    Field("custname") + Dec2("amount") + "</root>"));
    parser = std::make_unique<TGelmarEVAL>(prov.get());
    fs::create_directories(Dir() / "Docs");
    fs::copy_file(wordtest::Templates() + "bulk.docx", Dir() / "Docs" / "bulk.docx");
  }
  void TearDown() override {
    if (!oldPath.empty()) setenv("PATH", oldPath.c_str(), 1);
    parser.reset();
    store.reset();
    sd.reset();
    StoreServerTest::TearDown();
  }
  std::string Template() { return StartPath() + "Docs/bulk.docx"; }
  std::unique_ptr<TMSWord> Make(bool fromParser) {
    auto w = std::make_unique<TMSWord>();
    w->dbm = mgr.get();
    w->parser = parser.get();
    w->AutoGrow = true;
    w->GridTables = "1";
    w->SaveFile = StartPath() + "bulk-out.docx";
    w->PrintSQLS = LoadXMLData(
        "<root><datasource><a>select item, qty from bk_lines where custid = :custid order by item</a>"
        "</datasource></root>");
    fromParser_ = fromParser;
    return w;
  }
  // The record's values: in a store, or as parser variables (the rows of a
  // print job's report).
  void Load(TMSWord& w, const TRecord& r) {
    parser->RegisterVar("custid", 'n', std::to_string(r.Id));
    if (fromParser_) {
      parser->RegisterVar("custname", 'c', r.Name);
      parser->RegisterVar("amount", 'n', r.Amount);
      w.SD = nullptr;
      return;
    }
    store = std::make_unique<TStoreData>(sd.get(), "bk");
    store->SubmitValue("custname", 1, r.Name, "", 0, 0, 0);
    store->SubmitValue("amount", 1, r.Amount, "", 0, 0, 0);
    w.SD = store.get();
  }
  // A stand-in office suite first on PATH.
  void StandIn(const std::string& body) { oldPath = wordtest::StandInOffice(Dir(), body); }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile("Errorslog/vykerrorlog.txt"));
    for (std::string l; std::getline(in, l);)
      if (!l.empty() && l.back() == '\r') l.pop_back(), out.push_back(l);
      else if (!l.empty()) out.push_back(l);
    return out;
  }
  // Trace lines holding part, in order.
  std::vector<std::string> Traced(const std::string& part) const {
    std::vector<std::string> out;
    for (const auto& l : trace)
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }
  // Names marked with this process, so that the jobs of this test are told
  // from those of other programs printing to the same server meanwhile.
  static std::string Marked(const std::string& name) { return name + "-" + std::to_string(::getpid()); }
  // The jobs after before that hold one of our marked letters, with their
  // PDF's pages and text.
  struct TJobSeen {
    int Id, Pages;
    std::string Text;
  };
  std::vector<TJobSeen> OurJobs(const qntest::TCupsQueue& cups, int before) {
    std::vector<TJobSeen> out;
    for (int id = before + 1; id <= cups.LastJobId(); ++id) {
      const std::string bytes = cups.Received(id);
      if (bytes.substr(0, 5) != "%PDF-") continue;
      const std::string file = StartPath() + "job" + std::to_string(id) + ".pdf";
      std::ofstream(file, std::ios::binary) << bytes;
      const std::string text = RunProcess("pdftotext", {"-layout", file, "-"}).StdOut;
      if (text.find(Marked("")) == std::string::npos) continue;
      const std::string info = RunProcess("pdfinfo", {file}).StdOut;
      const size_t at = info.find("Pages:");
      out.push_back({id, at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6), text});
    }
    return out;
  }
  // What a record looks like read back, and what the office suite prints.
  // A store's number takes its field's decimals; a parser variable's none.
  std::string RecordText(const TRecord& r) const {
    const std::string shown = fromParser_ ? (r.Amount == "1250.5" ? "1,250.5" : r.Amount)
                                          : (r.Amount == "1250.5" ? "1,250.50" : r.Amount == "7" ? "7.00" : r.Amount);
    return "P Customer " + r.Name + " owes " + shown;
  }

  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TGelmarEVAL> parser;
  std::string oldPath;
  bool fromParser_ = false;
};

// The dated report line: date and time, application, user, method, message.
// With more, anything may follow the tail (a server's message of many lines).
std::regex Dated(const std::string& tail, bool more = false) {
  return std::regex(R"(\d\d/\d\d/\d{4} \d\d?:\d\d:\d\d\\app\\ravi)" +
                    std::regex_replace(tail, std::regex(R"([\\.()*+?\[\]^$|{}])"), R"(\$&)") + (more ? "[^]*" : ""));
}

TEST_P(WordBulk, RecordsCollectIntoOneDocumentOnePageEach) {
  if (!wordtest::HaveOffice()) GTEST_SKIP() << "libreoffice-writer-nogui is not installed (scripts/setup)";
  for (const bool fromParser : {false, true}) {
    SCOPED_TRACE(fromParser ? "parser variables" : "store");
    fs::remove(Dir() / "bulk-out.docx");
    auto w = Make(fromParser);
    ASSERT_TRUE(w->StartBulkPrint(Template(), false)) << w->PrintJobException;
    for (const TRecord& r : kRecords) {
      Load(*w, r);
      EXPECT_TRUE(w->DoBulkPrint()) << w->PrintJobException;
    }
    w->EndBulkPrint();
    EXPECT_FALSE(w->wordapp);
    const std::string out = StartPath() + "bulk-out.docx";
    EXPECT_EQ(wordtest::CheckPackage(out), "ok\n");
    // Each record's own rows, in the order the calls came; a page break
    // ends the first and the second.
    EXPECT_EQ(wordtest::ReadBack(out),
              RecordText(kRecords[0]) +
                  "\nT\nR Item|Qty\nR ink|5\nR pen|2\nR Total|7\nP <page> End of Acme\n" +
                  RecordText(kRecords[1]) +
                  "\nT\nR Item|Qty\nR cap|1\nR Total|1\nP <page> End of Bolt\n" +
                  RecordText(kRecords[2]) + "\nT\nR Item|Qty\nR box|1\nR nib|4\nR pad|6\nR Total|11\nP End of Cog\n");
    const wordtest::TPdf pdf = wordtest::ToPdf(out, StartPath());
    TWordApp app;
    EXPECT_EQ(app.DocumentsOpen(out).PagesCount(), 3);
    EXPECT_EQ(pdf.Pages, 3);
    EXPECT_LT(pdf.Text.find("Acme"), pdf.Text.find("Bolt"));
    EXPECT_LT(pdf.Text.find("Bolt"), pdf.Text.find("End of Cog"));
  }
  EXPECT_TRUE(Traced("uMSWord\\DoBulkPrint - ").empty());
  EXPECT_EQ(Traced("\\\\UMSWord\\DoBulkprint Ends").size(), 6u);
}

TEST_P(WordBulk, PrintedRecordsAreOneJobEachAndLeaveNoFile) {
  if (!wordtest::HaveOffice()) GTEST_SKIP() << "libreoffice-writer-nogui is not installed (scripts/setup)";
  qntest::TCupsQueue cups;
  ASSERT_TRUE(cups.Present()) << "run the tests through scripts/test";
  const int before = cups.LastJobId();
  const std::vector<TRecord> records = {
      {1, Marked("Acme"), "1250.5"}, {2, Marked("Bolt"), "7"}, {4, Marked("Dent"), "12"}};
  auto w = Make(false);
  ASSERT_TRUE(w->StartBulkPrint(Template(), true)) << w->PrintJobException;
  for (const TRecord& r : records) {
    Load(*w, r);
    EXPECT_TRUE(w->DoBulkPrint()) << w->PrintJobException;
  }
  w->EndBulkPrint();
  EXPECT_FALSE(fs::exists(Dir() / "bulk-out.docx"));
  EXPECT_TRUE(fs::is_empty(Dir() / "Office" / "print"));
  // Each job is that record's PDF, as many pages as the fill counted.
  const auto jobs = OurJobs(cups, before);
  ASSERT_EQ(jobs.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    // The same record filled into a file gives the page count to match.
    auto one = Make(false);
    Load(*one, records[k]);
    one->SaveFile = StartPath() + "one.docx";
    ASSERT_TRUE(one->StartBulkPrint(Template(), false));
    ASSERT_TRUE(one->DoBulkPrint());
    one->EndBulkPrint();
    EXPECT_EQ(jobs[k].Pages, TWordApp().DocumentsOpen(StartPath() + "one.docx").PagesCount()) << jobs[k].Text;
    EXPECT_NE(jobs[k].Text.find("Customer " + records[k].Name), std::string::npos) << jobs[k].Text;
    EXPECT_NE(jobs[k].Text.find("End of " + records[k].Name), std::string::npos) << jobs[k].Text;
  }
  EXPECT_EQ(jobs[2].Pages, 2);
  EXPECT_NE(jobs[2].Text.find("r145"), std::string::npos) << jobs[2].Text;
}

// A single fill that asks for the print dialog prints directly in a
// scheduled run and says so.
TEST_P(WordBulk, ThePrintDialogOfAScheduledRunPrintsDirectly) {
  if (!wordtest::HaveOffice()) GTEST_SKIP() << "libreoffice-writer-nogui is not installed (scripts/setup)";
  qntest::TCupsQueue cups;
  ASSERT_TRUE(cups.Present()) << "run the tests through scripts/test";
  const int before = cups.LastJobId();
  auto w = Make(false);
  Load(*w, {2, Marked("Bolt"), "7"});
  w->FillFromStoreData();
  w->AddToList("item", 1, "c", "cap", 0);
  w->AddToList("qty", 1, "n", "1", 0);
  w->ShowPrintDialog = true;
  w->FillDoc(Template(), true);
  EXPECT_EQ(w->PrintJobException, "");
  EXPECT_EQ(Traced("Print dialog not shown in a scheduled run: printing directly").size(), 1u);
  const auto jobs = OurJobs(cups, before);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].Text.find("Customer " + Marked("Bolt")), std::string::npos) << jobs[0].Text;
  EXPECT_TRUE(fs::is_empty(Dir() / "Office" / "print"));
}

TEST_P(WordBulk, AConversionThatFailsIsTheRecordsFailure) {
  qntest::TCupsQueue cups;
  StandIn("echo 'Error: no export filter' >&2; exit 1");
  const int before = cups.LastJobId();
  auto w = Make(false);
  ASSERT_TRUE(w->StartBulkPrint(Template(), true)) << w->PrintJobException;
  Load(*w, {1, Marked("Acme"), "1"});
  EXPECT_FALSE(w->DoBulkPrint());
  EXPECT_EQ(w->PrintJobException, "Printing the Word document failed: Error: no export filter");
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], Dated("\\uMSWord\\DoBulkPrint - Printing the Word document failed: "
                                               "Error: no export filter")))
      << lines[0];
  EXPECT_FALSE(w->wordapp);
  EXPECT_TRUE(fs::is_empty(Dir() / "Office" / "print"));
  EXPECT_TRUE(OurJobs(cups, before).empty());
}

TEST_P(WordBulk, AFailedRecordIsReportedOnceAndTheNextIsProduced) {
  auto w = Make(false);
  ASSERT_TRUE(w->StartBulkPrint(Template(), false));
  const IXMLDocument good = w->PrintSQLS;
  for (const TRecord& r : kRecords) {
    Load(*w, r);
    w->PrintSQLS = r.Id == 2 ? LoadXMLData("<root><datasource><a>select nosuch from bk_lines</a></datasource></root>")
                             : good;
    EXPECT_EQ(w->DoBulkPrint(), r.Id != 2);
    if (r.Id == 2) {
      EXPECT_FALSE(w->wordapp) << "the failure ends the application object";
    }
  }
  w->EndBulkPrint();
  const std::string failure = w->PrintJobException;
  EXPECT_EQ(failure, "");
  // The second record's report: one dated trace line and the same error-log
  // line; its Ends trace follows.
  const auto reports = Traced("\\uMSWord\\DoBulkPrint - ");
  ASSERT_EQ(reports.size(), 1u);
  const std::string tail = "\\uMSWord\\DoBulkPrint - ERROR:  column \"nosuch\" does not exist";
  EXPECT_TRUE(std::regex_match(reports[0], Dated(tail, true))) << reports[0];
  // The dataset's own line of the failed statement, then the record's.
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 13), "\\uXDS\\open - ");
  EXPECT_TRUE(std::regex_match(lines[1], Dated(tail, true))) << lines[1];
  const auto at = std::find(trace.begin(), trace.end(), reports[0]);
  ASSERT_NE(at + 1, trace.end());
  EXPECT_EQ(*(at + 1), "\\\\UMSWord\\DoBulkprint Ends");
  // The first and the third record.
  const std::string back = wordtest::ReadBack(StartPath() + "bulk-out.docx");
  EXPECT_NE(back.find(RecordText(kRecords[0])), std::string::npos) << back;
  EXPECT_EQ(back.find("Bolt"), std::string::npos) << back;
  EXPECT_NE(back.find("P <page> End of Acme\n" + RecordText(kRecords[2])), std::string::npos) << back;
}

// A value that is no number fails the replacement, which reports itself and
// ends the application object: the record makes no report of its own and
// no Ends line, and the next record is produced.
TEST_P(WordBulk, AFailedReplacementReportsItselfOnly) {
  auto w = Make(false);
  ASSERT_TRUE(w->StartBulkPrint(Template(), false));
  for (TRecord r : kRecords) {
    if (r.Id == 2) r.Amount = "lots";
    Load(*w, r);
    EXPECT_EQ(w->DoBulkPrint(), r.Id != 2);
  }
  w->EndBulkPrint();
  EXPECT_TRUE(Traced("\\uMSWord\\DoBulkPrint - ").empty());
  const std::string why = "'lots' is not a valid floating point value";
  const auto reports = Traced("\\uMSWord\\ReplaceFieldsAG- ");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(std::regex_match(reports[0], Dated("\\uMSWord\\ReplaceFieldsAG- " + why))) << reports[0];
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], Dated("\\uMSWord\\ReplaceFieldsAG- " + why))) << lines[0];
  EXPECT_EQ(Traced("\\\\UMSWord\\DoBulkprint Ends").size(), 2u);
  const std::string back = wordtest::ReadBack(StartPath() + "bulk-out.docx");
  EXPECT_EQ(back.find("Bolt"), std::string::npos) << back;
  EXPECT_NE(back.find("P <page> End of Acme\n" + RecordText(kRecords[2])), std::string::npos) << back;
}

TEST_P(WordBulk, ATemplateThatCannotBeOpenedFailsEveryRecord) {
  WriteFile("Docs/broken.docx", "no package");
  auto w = Make(false);
  EXPECT_FALSE(w->StartBulkPrint(StartPath() + "Docs/broken.docx", false));
  const std::string why = "The Word template \"" + StartPath() + "Docs/broken.docx\" is not a Word document";
  EXPECT_EQ(w->PrintJobException, why);
  // The report stands between two empty trace lines.
  const auto start = std::find_if(trace.begin(), trace.end(),
                                  [](const std::string& l) { return l.find("StartBulkPrint - ") != std::string::npos; });
  ASSERT_NE(start, trace.end());
  EXPECT_TRUE(std::regex_match(*start, Dated("\\uMSWord\\StartBulkPrint - " + why))) << *start;
  EXPECT_EQ(*(start - 1), "");
  EXPECT_EQ(*(start + 1), "");
  for (const TRecord& r : kRecords) {
    Load(*w, r);
    EXPECT_FALSE(w->DoBulkPrint());
    EXPECT_EQ(w->PrintJobException, why);
  }
  w->EndBulkPrint();
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(std::regex_match(lines[0], Dated("\\uMSWord\\StartBulkPrint - " + why))) << lines[0];
  for (int k = 1; k < 4; ++k) EXPECT_TRUE(std::regex_match(lines[k], Dated("\\uMSWord\\DoBulkPrint - " + why))) << lines[k];
  EXPECT_FALSE(fs::exists(Dir() / "bulk-out.docx"));
}

// An interactive run collects into the start folder's preview copy, which
// the preview opens read-only in a visible Word left to the user; for mail
// each record is saved as "sendmail.doc" in the start folder, the last one
// staying.
TEST_P(WordBulk, ThePreviewCopyAndTheMailDocument) {
  gf->IsService = false;
  gf->SesCount = 7;
  int messages = 0;
  gf->Ui.OnMessage = [&](const std::string&, const std::string&, const std::string&) { ++messages; };
  auto w = Make(false);
  w->SaveFile.clear();
  ASSERT_TRUE(w->StartBulkPrint(Template(), false));
  EXPECT_EQ(w->PrvFile, StartPath() + "Prv7bulk.docx");
  for (int k = 0; k < 2; ++k) {
    Load(*w, kRecords[k]);
    ASSERT_TRUE(w->DoBulkPrint()) << w->PrintJobException;
  }
  ASSERT_TRUE(w->PreviewBulkPrintDoc());
  ASSERT_TRUE(w->wordapp);
  EXPECT_TRUE(w->wordapp->Visible);
  EXPECT_FALSE(w->AutoQuit);
  EXPECT_NE(w->wordapp->ActiveDocument().DocumentXml().find("Bolt"), std::string::npos);
  w->EndBulkPrint();
  EXPECT_FALSE(w->wordapp);
  EXPECT_EQ(messages, 0);
  const std::string back = wordtest::ReadBack(StartPath() + "Prv7bulk.docx");
  EXPECT_NE(back.find("Customer Bolt"), std::string::npos) << back;

  auto mail = Make(false);
  mail->ForMail = true;
  ASSERT_TRUE(mail->StartBulkPrint(Template(), false));
  for (int k = 0; k < 2; ++k) {
    Load(*mail, kRecords[k]);
    ASSERT_TRUE(mail->DoBulkPrint()) << mail->PrintJobException;
  }
  mail->EndBulkPrint();
  const std::string sent = wordtest::ReadBack(StartPath() + "sendmail.doc");
  EXPECT_NE(sent.find("Customer Bolt"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Acme"), std::string::npos) << sent;
  EXPECT_FALSE(fs::exists(Dir() / "bulk-out.docx"));
}

// Background printing that never ends: ten looks half a second apart, then
// Word is quit all the same, and a scheduled run shows no message.
TEST_P(WordBulk, QuittingWaitsTenTimesForBackgroundPrinting) {
  std::vector<std::chrono::milliseconds> waits;
  std::vector<int> quits;
  int messages = 0;
  gf->Ui.OnMessage = [&](const std::string&, const std::string&, const std::string&) { ++messages; };
  {
    TMSWord w;
    w.dbm = mgr.get();
    w.Sleep = [&](std::chrono::milliseconds d) { waits.push_back(d); };
    w.wordapp = std::make_unique<TWordApp>();
    w.wordapp->PrintingStatus = [] { return 1; };
    w.wordapp->OnQuit = [&](int how) { quits.push_back(how); };
    w.EndBulkPrint();
    EXPECT_FALSE(w.wordapp);
  }
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(10, std::chrono::milliseconds(500)));
  EXPECT_EQ(quits, std::vector<int>{0});
  EXPECT_EQ(messages, 0);
}

// ---- the iview export ---------------------------------------------------------------

class WordIviewExport : public sdtest::LightRun {
 protected:
  void SetUp() override {
    if (!wordtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed (scripts/setup)";
    // Three rows, one fixed; column 3 hidden; the last column is the
    // grid's row marker, which no column name covers.
    grid.SetColCount(6);
    grid.SetRowCount(3);
    grid.SetFixedRows(1);
    const char* cells[3][4] = {{"Item", "Amount", "Hidden", "Note"},
                               {"pen", "1,250.50", "x", ""},
                               {"ink", "7.00", "y", "last"}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) grid.Cells(c + 1, r) = cells[r][c];
    for (auto [col, width] : {std::pair{1, 80}, {2, 64}, {3, 0}, {4, 120}}) grid.SetColWidths(col, width);
    for (const char* n : {"item", "amount", "hidden", "note"}) names.Add(n);
    for (const char* a : {"left", "Right", "R", "l"}) align.Add(a);
  }
  std::unique_ptr<TMSWord> Make() {
    auto w = std::make_unique<TMSWord>();
    w->dbm = &mgr;
    w->SG = &grid;
    w->ColNames = &names;
    w->AlignList = &align;
    w->TransDesc = "sales";
    w->Head1 = "First head";
    w->Head3 = "Third head";
    return w;
  }
  // Paragraph text (breaks as "\n"), bold and alignment of the heading
  // paragraph, then per cell: text, width in points, bold, alignment.
  std::string Shape(const std::string& file) {
    return wordtest::Python(R"(import sys, docx
d = docx.Document(sys.argv[1])
body = list(d.element.body.iterchildren())
p = d.paragraphs[0]
print(repr(p.text), p.alignment, [(r.text, r.bold) for r in p.runs if r.text.strip()])
print(len(d.tables), [t.tag.split('}')[1] for t in body][:2])
t = d.tables[0]
for row in t.rows:
    out = []
    for c in row.cells:
        par = c.paragraphs[0]
        out.append('%s/%d/%s/%s' % (c.text, c.width.pt, any(r.bold for r in par.runs), par.alignment))
    print(' | '.join(out))
)",
                            file);
  }
  TStringGrid grid;
  TStringList names, align;
};

TEST_F(WordIviewExport, TheGridsVisibleColumnsBecomeOneTableUnderTheHeadings) {
  auto w = Make();
  w->SaveFile = StartPath() + "export";
  w->CopyIViewToWord();
  EXPECT_FALSE(w->wordapp);
  EXPECT_FALSE(fs::exists(Dir() / "export.doc"));
  ASSERT_TRUE(fs::exists(Dir() / "export"));
  EXPECT_EQ(wordtest::CheckPackage(StartPath() + "export"), "ok\n");
  // The empty first line, then the heading lines that are set; the
  // heading row is centred whatever its column's alignment, "R..." is
  // right, anything else centred.
  EXPECT_EQ(Shape(StartPath() + "export"),
            "'\\nFirst head\\nThird head\\n' CENTER (1) [('First head', True), ('Third head', True)]\n"
            "1 ['p', 'tbl']\n"
            "Item/80/True/CENTER (1) | Amount/64/True/CENTER (1) | Note/120/True/CENTER (1)\n"
            "pen/80/False/CENTER (1) | 1,250.50/64/False/RIGHT (2) | /120/False/CENTER (1)\n"
            "ink/80/False/CENTER (1) | 7.00/64/False/RIGHT (2) | last/120/False/CENTER (1)\n");
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(WordIviewExport, ForMailTheFileTakesDocAndAFileThatCannotBeWrittenIsLogged) {
  auto w = Make();
  w->ForMail = true;
  w->Querycaption = "Sales";
  w->SaveFile = StartPath() + "export";
  w->CopyIViewToWord();
  EXPECT_TRUE(fs::exists(Dir() / "export.doc"));
  EXPECT_FALSE(fs::exists(Dir() / "export"));
  const std::string shape = Shape(StartPath() + "export.doc");
  EXPECT_EQ(shape.substr(0, shape.find(']') + 1),
            "'\\nSales\\nFirst head\\nThird head\\n' CENTER (1) [('Sales', True), ('First head', True), "
            "('Third head', True)]");
  // Without a save name the export is named after the iview.
  auto plain = Make();
  plain->ForMail = true;
  plain->CopyIViewToWord();
  EXPECT_TRUE(fs::exists(Dir() / "sales.doc"));

  auto lost = Make();
  lost->ForMail = true;
  lost->SaveFile = StartPath() + "no/such/folder/export";
  lost->CopyIViewToWord();
  EXPECT_FALSE(lost->wordapp);
  EXPECT_EQ(lost->Errstr, "");
  EXPECT_NE(ErrorLog().find("\\uMSWord\\CopyIViewToWord - Cannot write the document " + StartPath() +
                            "no/such/folder/export.doc"),
            std::string::npos)
      << ErrorLog();
}

INSTANTIATE_TEST_SUITE_P(Servers, WordBulk, ::testing::Values("postgre"));

}  // namespace
