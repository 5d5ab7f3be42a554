// The bulk printing job "zyv_print" through the built program on PostgreSQL
// and MariaDB: record-print rows of two structures print their own records'
// Word forms, failing rows end "Error-" and the pass goes on, the condition
// keeps its case, named jobs fill one Word run from an iview's report SQL,
// a pass the server refuses fails the run, and a killed run leaves the rows
// it had not finished for the next.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "jobs/uQnfastRun.h"
#include "platform/os/Process.h"
#include "tests/platform/pdf_tools.h"
#include "tests/support/CupsQueue.h"
#include "tests/platform/word_support.h"
#include "tests/runner/e2e_mail_fixture.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// Queues rows in QnPrinting, lets the built program print them and reads back the rows' statuses
// and the Word files. SetUp stores records of two structures, their Word forms, a text form and a
// report pack; a test then queues its own rows or puts another queue table in place. The run is a
// process of its own, so the tests see its work only through the database, the project folder, its
// logs and its exit code. Where a test runs the program again, ForgetRun comes first, so that the
// checks read the later run's logs.
class E2eBulkPrint : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    if (HasFatalFailure()) return;
    if (!wordtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed (scripts/setup)";
    // The third number holds a quote, D'13, which has to come through the form and the job
    // parameters unchanged. The amounts 12.5, 7 and 3 all exceed the minimum of 2 used for the
    // named job.
    Exec("insert into mhdr (mhdrid, docno, amount) values (11, 'D-11', 12.5), (12, 'D-12', 7), (13, 'D''13', 3)");
    Exec("insert into nhdr (nhdrid, code) values (21, 'C-21')");
    StoreWordForm("invoice", "mdoc", {"Order ~docno", "Amount ~amount"});
    StoreWordForm("notef", "ndoc", {"Code ~code"});
    StoreWordForm("listform", "mdoc", {"Listed ~docno"});
    // A text-mode print form: the Word layer cannot open it.
    WriteFile("Docs/textf.txt", "Order ~docno\n");
    prov->SetPrintTemplate("textf", "mdoc", "D", LoadXMLData("<root doctype=\"D\" filename=\"textf.txt\"></root>"));
    fs::remove(Dir() / "Docs" / "textf.txt");
    // A report pack of the structure; this system runs none.
    Exec("insert into zudivivozurar (caption, blobno) values ('summary', 1)");
    WriteFile("design.src", "<report/>");
    TQnfastRun pack(prov.get());
    // The condition picks the pack by the caption inserted above, so the insert has to come first.
    pack.WriteFastReport("lower(caption) = 'summary'", (Dir() / "design.src").string(),
                         (Dir() / "design.tmp").string());
    Exec("insert into qnfastlink (transid, caption, output) values ('mdoc', 'summary', 'pdf')");
  }
  // A Word form of lines stored for the structure and removed from "Docs",
  // so that the run writes it from the database.
  void StoreWordForm(const std::string& name, const std::string& sname, const std::vector<std::string>& lines) {
    fs::create_directories(Dir() / "Docs");
    const std::string path = (Dir() / "Docs" / (name + ".docx")).string();
    // With "-c" the script sees the path as sys.argv[1] and the lines from sys.argv[2] on. Passed
    // as arguments, the lines need no quoting for Python.
    std::vector<std::string> args{"-c",
                                  "import sys, docx\nd = docx.Document()\nfor l in sys.argv[2:]: d.add_paragraph(l)\n"
                                  "d.save(sys.argv[1])\n",
                                  path};
    args.insert(args.end(), lines.begin(), lines.end());
    const TProcessResult r = RunProcess("/usr/bin/python3", args);
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    prov->SetPrintTemplate(name, sname, "M",
                           LoadXMLData("<root doctype=\"M\" filename=\"" + name + ".docx\"><props>autosize=false,</props></root>"));
    fs::remove(path);
  }
  // The tests fill this by position, so the order of the fields matters. Six values leave the
  // status at "InQueue", the state in which a run takes a row.
  struct TRow {
    std::string transid, recordid, filename, printfilename, source, filepath, status = "InQueue";
  };
  void Queue(const TRow& r) {
    TSqlConnection& s = db->Session();
    // An empty text is stored as null, so a row without a folder or a record has no value there at
    // all.
    auto v = [](const std::string& t) { return t.empty() ? TSqlValue() : TSqlValue::Of(t); };
    std::string sql = "insert into QnPrinting (transid, recordid, filename, printfilename, source, filepath, status) "
                      "values (" + s.Placeholder(0);
    // The seven placeholders, the seven columns and the seven arguments below must stay in the
    // same order.
    for (int i = 1; i < 7; ++i) sql += ", " + s.Placeholder(i);
    s.Execute(sql + ")", qntest::Args({v(r.transid), v(r.recordid), v(r.filename), v(r.printfilename), v(r.source),
                                       v(r.filepath), v(r.status)}));
  }
  // Expects filename to be unique in the queue, as it reads the first row found. A missing row
  // gives a text that no expected status equals, so the check fails and names the row.
  std::string Status(const std::string& filename) {
    // MariaDB compares texts case-blind unless told otherwise.
    const Texts r = Rows(std::string("select status from QnPrinting where filename = ") + (Pg() ? "" : "binary ") +
                         "'" + filename + "'");
    return r.empty() ? "<no row " + filename + ">" : r[0];
  }
  // A missing file gives a text without any form lines. A check that something is absent would
  // pass on it, so it needs a check beside it that something is present.
  std::string Docx(const fs::path& p) {
    if (!fs::exists(p)) return "<no file " + p.string() + ">";
    return wordtest::ReadBack(p.string());
  }
};

TEST_P(E2eBulkPrint, RecordRowsPrintTheirOwnRecordsAndFailingRowsDoNotStopThePass) {
  // The process number keeps parallel runs apart, and the removal makes sure that a folder found
  // later was made by this run.
  const std::string outside = "/tmp/qn-bulkprint-outside-" + std::to_string(getpid());
  fs::remove_all(outside);
  // The order counts, since a row without a folder uses that of an earlier row: n21 prints into
  // "out1" and o13 into "later". The failing rows stand between good ones, so the later good rows
  // show that the pass went on.
  const std::vector<TRow> rows = {
      {"mdoc", "11", "o11", "invoice", "a", "out1"},
      {"ndoc", "21", "n21", "notef", "a", ""},  // the folder of the row before
      {"mdoc", "12", "o12", "nosuch", "a", ""},
      {"mdoc", "12", "t12", "textf", "a", ""},
      {"mdoc", "11", "f11", "summary", "f", "packs"},
      {"mdoc", "12", "x12", "invoice", "a", outside},
      {"zzz", "1", "z1", "invoice", "a", ""},
      {"mdoc", "99", "g99", "invoice", "a", ""},
      {"mdoc", "12", "o12b", "invoice", "a", "later"},
      {"mdoc", "13", "o13", "invoice", "a", ""},
      {"mdoc", "", "n0", "invoice", "a", ""},
  };
  for (const auto& r : rows) Queue(r);
  // The documents are collected and saved: the printer sees none of them.
  qntest::TCupsQueue printer;
  // Only jobs numbered after this one are looked at, so older jobs in the queue cannot disturb the
  // check.
  const int lastJob = printer.Present() ? printer.LastJobId() : 0;
  // The name runs on after "zyv_print" and still starts the job, as the prefix decides.
  ASSERT_EQ(RunAction("zyv_printing"), 0) << ErrorLog();
  if (printer.Present()) {
    for (const std::string& job : pdftools::JobTextsSince(printer, lastJob, (Dir() / "job.pdf").string()))
      EXPECT_TRUE(job.find("Order D-") == std::string::npos && job.find("Code C-21") == std::string::npos) << job;
  }

  EXPECT_EQ(Status("o11"), "Completed");
  EXPECT_EQ(Status("n21"), "Completed");
  // A status holds at most 30 characters, "Error-" included. This message fits but for its full
  // stop, which the log line checked at the end still has; the messages below are cut in mid-word.
  EXPECT_EQ(Status("o12"), "Error-Print Document Not Found");
  // The wording is left open, but some reason has to follow the prefix.
  EXPECT_TRUE(Status("t12").rfind("Error-", 0) == 0 && Status("t12") != "Error-") << Status("t12");
  EXPECT_EQ(Status("f11"), "Error-Report-pack templates ca");
  EXPECT_TRUE(Status("x12").rfind("Error-", 0) == 0) << Status("x12");
  // The row names an absolute folder outside the project: it must fail without even creating the
  // folder.
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(Status("z1"), "Error-The structure \"zzz\" coul");
  EXPECT_EQ(Status("g99"), "Error-Record 99 of mdoc does n");
  EXPECT_EQ(Status("o12b"), "Completed");
  EXPECT_EQ(Status("o13"), "Completed");
  EXPECT_EQ(Status("n0"), "Error-The job row has no recor");
  // Every row ended: the next pass takes none again.
  EXPECT_EQ(Rows("select filename from QnPrinting where status = 'InQueue' or status = 'InProgress'"), Texts{});

  const std::string o11 = Docx(Dir() / "out1" / "o11.docx");
  EXPECT_NE(o11.find("Order D-11"), std::string::npos) << o11;
  EXPECT_EQ(o11.find("D-12"), std::string::npos) << o11;
  EXPECT_NE(Docx(Dir() / "out1" / "n21.docx").find("Code C-21"), std::string::npos);
  // The report row's folder stood in for the start folder only while it ran.
  const std::string o12b = Docx(Dir() / "later" / "o12b.docx");
  EXPECT_NE(o12b.find("Order D-12"), std::string::npos) << o12b;
  // This folder would exist if "later" had been taken relative to the folder of the report row
  // f11.
  EXPECT_FALSE(fs::exists(Dir() / "packs" / "later"));
  EXPECT_NE(Docx(Dir() / "later" / "o13.docx").find("Order D'13"), std::string::npos);
  EXPECT_TRUE(HasLineEndingWith(ErrorLog(), "\\uPrintDocs\\BulkPrinting (overload with 2 params) - Print Document Not Found."))
      << ErrorLog();
}

// Only the "zyv_print" prefix is compared case-blind: a quoted value of the
// condition selects the rows it names.
TEST_P(E2eBulkPrint, TheConditionKeepsItsCase) {
  Queue({"mdoc", "11", "Sales", "invoice", "a", ""});
  Queue({"mdoc", "12", "sales", "invoice", "a", ""});
  // The text after "~" is the condition for the rows. MariaDB needs "binary" to tell "Sales" from
  // "sales"; PostgreSQL does so by itself.
  const std::string action = Pg() ? "Zyv_Print~filename='Sales'" : "Zyv_Print~filename = binary 'Sales'";
  ASSERT_EQ(RunAction(action), 0) << ErrorLog();
  EXPECT_EQ(Status("Sales"), "Completed");
  EXPECT_EQ(Status("sales"), "InQueue");
  // With no folder in this or an earlier row, the file goes to "PrintJobs".
  EXPECT_NE(Docx(Dir() / "PrintJobs" / "Sales.docx").find("Order D-11"), std::string::npos);
}

TEST_P(E2eBulkPrint, NamedJobsFillOneWordRunFromTheReportSql) {
  // A queue without transid and recordid holds named jobs only.
  Exec("drop table QnPrinting");
  Exec(std::string("create table QnPrinting (filename varchar(250), printfilename varchar(250), source varchar(1), "
                   "filepath varchar(500), status varchar(30), enddatetime ") + (Pg() ? "timestamp" : "datetime NULL") +
       ", jobname varchar(50), jobid varchar(50), paramsnamevalue varchar(2000))");
  // The parameters of the job fill :docs and {minamt}. The "&gt;" is XML for the greater-than sign
  // of the statement.
  StoreDefinition("iviews", "ordlist",
                  "<root><ordlist cat=\"iview\"><a0>ordlist</a0><a2>Orders</a2></ordlist>"
                  "<q1 cat=\"sql\"><a1>q1</a1><a2>select 'a' as source, docno, amount from mhdr where docno in (:docs) "
                  "and amount &gt; {minamt} order by docno</a2><a4>reportsql</a4></q1></root>");
  Exec("insert into qnprintjobs (jobname, iviewname, printfilename) values ('orders', 'ordlist', 'listform')");
  // "~" parts the parameters and the comma parts the values of docs. D-11 with 12.5 and D'13 with
  // 3 are both listed and above 2. D-12 with 7 is above 2 as well but not listed, so its absence
  // shows that docs was applied.
  Exec("insert into QnPrinting (status, jobname, jobid, paramsnamevalue) values "
       "('InQueue', 'orders', 'J1', 'docs=D-11,D''13~minamt=2'), "
       "('InQueue', 'nojob', 'J2', '')");
  ASSERT_EQ(RunAction("zyv_print"), 0) << ErrorLog();

  const Texts r = Rows("select jobid, status, case when enddatetime is null then 'open' else 'ended' end "
                       "from QnPrinting order by jobid");
  // The job "nojob" has no row in qnprintjobs: it stays queued without an end time and does not
  // fail the run.
  EXPECT_EQ(r, (Texts{"J1|Completed|ended", "J2|InQueue|open"})) << ErrorLog();
  // These rows have no filename, so the document is named after the job id.
  const std::string doc = Docx(Dir() / "PrintJobs" / "J1.docx");
  EXPECT_NE(doc.find("Listed D-11"), std::string::npos) << doc;
  EXPECT_NE(doc.find("Listed D'13"), std::string::npos) << doc;
  EXPECT_EQ(doc.find("D-12"), std::string::npos) << doc;
}

TEST_P(E2eBulkPrint, ARefusedSelectionFailsTheRunAndAnEmptyQueueEndsWell) {
  Queue({"mdoc", "11", "o11", "invoice", "a", ""});
  // A failing row leaves the exit code at 0, but a selection that the server refuses ends the run
  // with 1 and touches no row.
  EXPECT_EQ(RunAction("zyv_print~nosuchcolumn = 1"), 1);
  EXPECT_TRUE(HasLineStartingWith(ErrorLog(), "\\uMain\\DoScheduledAction - ")) << ErrorLog();
  EXPECT_NE(ErrorLog().find("nosuchcolumn"), std::string::npos) << ErrorLog();
  EXPECT_EQ(Status("o11"), "InQueue");

  Exec("delete from QnPrinting");
  ForgetRun();
  EXPECT_EQ(RunAction("zyv_print"), 0) << ErrorLog();
  EXPECT_TRUE(HasLine(Trace(), "\\\\UPrintDocs\\BulkPrint procedure starts")) << Trace();
}

// A run killed in the middle of row 2 has finished row 1; rows 2 and 3 are
// picked up by the next run.
TEST_P(E2eBulkPrint, AKilledRunLeavesItsUnfinishedRowsForTheNext) {
  // The trigger holds each update of row c2 for four seconds, which gives the kill a wide window
  // inside that row.
  if (Pg()) {
    Exec("create function qn_slow() returns trigger as $$ begin if new.filename = 'c2' then perform pg_sleep(4); "
         "end if; return new; end $$ language plpgsql");
    Exec("create trigger qn_slow before update on QnPrinting for each row execute procedure qn_slow()");
  } else {
    Exec("create trigger qn_slow before update on QnPrinting for each row begin if new.filename = 'c2' then "
         "do sleep(4); end if; end");
  }
  for (const char* f : {"c1", "c2", "c3"}) Queue({"mdoc", "11", f, "invoice", "a", ""});
  // Start returns while the program is still running, which the kill below needs.
  const pid_t pid = Start({kProject, kUser, "zyv_print", "true"});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Status("c1") != "Completed" && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Status("c1"), "Completed");
  // The pause lets the run get from c1 into the held update of c2, and is short against its four
  // seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // SIGKILL cannot be caught, so the run has no chance to tidy up its rows.
  kill(pid, SIGKILL);
  Wait(pid);
  // Without this the next run would be held at c2 too. PostgreSQL wants the table named with the
  // trigger, MariaDB does not.
  Exec(Pg() ? "drop trigger qn_slow on QnPrinting" : "drop trigger qn_slow");
  EXPECT_NE(Docx(Dir() / "PrintJobs" / "c1.docx").find("Order D-11"), std::string::npos);
  for (const char* f : {"c2", "c3"}) {
    const std::string s = Status(f);
    // Either state is right, as it depends on how far the update had come when the run died. The
    // next run has to take rows in both.
    EXPECT_TRUE(s == "InQueue" || s == "InProgress") << f << ": " << s;
  }
  ForgetRun();
  ASSERT_EQ(RunAction("zyv_print"), 0) << ErrorLog();
  for (const char* f : {"c1", "c2", "c3"}) EXPECT_EQ(Status(f), "Completed") << f;
  EXPECT_NE(Docx(Dir() / "PrintJobs" / "c3.docx").find("Order D-11"), std::string::npos);
}

// The last argument names the instances by server, so a failure report shows which one it came
// from.
INSTANTIATE_TEST_SUITE_P(Kinds, E2eBulkPrint, ::testing::Values("postgre", "mysql"),
                         [](const auto& p) { return std::string(p.param == "postgre" ? "PostgreSQL" : "MariaDB"); });

}  // namespace
}  // namespace e2e
