// The mail's document items through the built program on PostgreSQL and
// MariaDB: "bulkemail" rows of a stored structure whose mails list a Word
// print form ("w__") and a PDF definition ("p__") receive documents made
// from their own records; a print form without a definition and a report
// pack ("f__") fail only their own rows.
#include <filesystem>

#include "jobs/uQnfastRun.h"
#include "platform/os/Process.h"
#include "tests/platform/pdf_tools.h"
#include "tests/platform/word_support.h"
#include "tests/runner/e2e_mail_fixture.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// Sends mails whose attachments are produced during the run from the records 11 and 12, then reads
// the attachments back as text and looks for each record's own number and amount. SetUp stores the
// records and three kinds of document, two of which cannot be produced. The test queues six job
// rows, runs the action once, and compares the row statuses, the logs and the mails that reached
// the sink. The sink has to be started before the run.
class E2ePrintDocs : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    if (HasFatalFailure()) return;
    // The Word form is built with python-docx, so without it the test is skipped; a skip in SetUp
    // also keeps the test body from running.
    if (!wordtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed (scripts/setup)";
    Exec("insert into mhdr (mhdrid, docno, amount) values (11, 'D-11', 12.5), (12, 'D-12', 7)");
    // The Word form: made here, stored, and removed from "Docs", so that the
    // run writes it from the database.
    fs::create_directories(Dir() / "Docs");
    const std::string path = (Dir() / "Docs" / "invoice.docx").string();
    // The ~docno and ~amount marks are the places the run fills from the record; for record 11 the
    // first paragraph becomes "Order D-11".
    const TProcessResult r = RunProcess(
        "/usr/bin/python3", {"-c",
                             "import sys, docx\nd = docx.Document()\nd.add_paragraph('Order ~docno')\n"
                             "d.add_paragraph('Amount ~amount')\nd.save(sys.argv[1])\n",
                             path});
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    // The form has to be stored before the file is removed below, since the file is its source.
    prov->SetPrintTemplate("invoice", "tmdoc", "M",
                           LoadXMLData("<root doctype=\"M\" filename=\"invoice.docx\"><props>autosize=false,</props></root>"));
    fs::remove(path);
    // Listed as a print form, but without a definition.
    Exec("insert into prints (name, caption, sname, printdoctype, blobno) values ('noform', 'Noform', 'tmdoc', 'W', 1)");
    // The text box holds {docno} and {amount}, so record 12 reads "Order D-12 comes to 7.00".
    prov->SetStructure("pdfprops", "bill", "bill",
                       LoadXMLData("<root><reportheader height=\"40\"></reportheader><reportfooter height=\"40\">"
                                   "</reportfooter><page><controls height=\"600\"><p1><t1 name=\"t1\" type=\"textbox\" "
                                   "top=\"10\" left=\"10\" width=\"400\" height=\"14\" bold=\"false\" italic=\"false\" "
                                   "constant=\"Order {docno} comes to {amount}\"/></p1></controls><pageheader "
                                   "height=\"30\"></pageheader><pagefooter height=\"30\"></pagefooter></page></root>"),
                       false);
    // This ties the definition to the structure the jobs name, and it must follow SetStructure,
    // which creates the row it updates.
    Exec("update pdfprops set transid = 'mdoc' where name = 'bill'");
    // A report pack of the structure; this system runs none.
    Exec("insert into zudivivozurar (caption, blobno) values ('summary', 1)");
    WriteFile("design.src", "<report/>");
    TQnfastRun pack(prov.get());
    // The condition selects the row inserted just above, so that insert has to come first.
    pack.WriteFastReport("lower(caption) = 'summary'", (Dir() / "design.src").string(),
                         (Dir() / "design.tmp").string());
    Exec("insert into qnfastlink (transid, caption, output) values ('mdoc', 'summary', 'pdf')");
  }
  // Each call overwrites the same file, which is harmless because the text is returned before the
  // next call.
  std::string Docx(const std::string& bytes) {
    WriteFile("received.docx", bytes);
    return wordtest::ReadBack((Dir() / "received.docx").string());
  }
  std::string Pdf(const std::string& bytes) {
    WriteFile("received.pdf", bytes);
    return pdftools::Text((Dir() / "received.pdf").string(), 1);
  }
};

TEST_P(E2ePrintDocs, EachMailCarriesTheDocumentsOfItsOwnRecord) {
  StartSink();
  // The first two rows ask for the same documents for different records, so text carried over from
  // one mail to the next would show. The rows that must fail, j3 and j5, are each followed by a
  // good one, which shows that the run goes on after them.
  const std::vector<TJob> jobs = {
      {"j1", "mdoc", "11", "", "", "ann@shop.test", "", "Order :docno", "", "w__invoice;p__bill"},
      {"j2", "mdoc", "12", "", "", "bob@shop.test", "", "Order :docno", "", "w__invoice;p__bill"},
      {"j3", "mdoc", "11", "", "", "cid@shop.test", "", "No form", "", "w__noform"},
      {"j4", "mdoc", "12", "", "", "dan@shop.test", "", "After", "", ""},
      {"j5", "mdoc", "11", "", "", "eve@shop.test", "", "Pack", "", "f__summary"},
      {"j6", "mdoc", "12", "", "", "fay@shop.test", "", "Last", "", "p__bill"},
  };
  for (const auto& j : jobs) AddJob(j);
  // The action returns 0 although two of its rows fail; a failure is reported in the row's status,
  // 2 instead of 1.
  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();

  const Texts rows = JobRows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], "j1|1|");
  EXPECT_EQ(rows[1], "j2|1|");
  // rfind with position 0 matches only at the start of the text, so this checks the row's id and
  // status and leaves the message to the next checks.
  EXPECT_EQ(rows[2].rfind("j3|2|", 0), 0u) << rows[2];
  EXPECT_NE(rows[2].find("noform"), std::string::npos) << rows[2];
  EXPECT_NE(rows[2].find("Print Document Not Found."), std::string::npos) << rows[2];
  EXPECT_EQ(rows[3], "j4|1|");
  EXPECT_EQ(rows[4].rfind("j5|2|", 0), 0u) << rows[4];
  EXPECT_NE(rows[4].find("summary"), std::string::npos) << rows[4];
  EXPECT_EQ(rows[5], "j6|1|");
  EXPECT_NE(ErrorLog().find("\\uPrintDocs\\PrintDocForm( overload with 4 params ) - Print Document Not Found."),
            std::string::npos)
      << ErrorLog();
  EXPECT_NE(Trace().find("Report-pack templates cannot be run on this system."), std::string::npos);

  const auto mails = Mails();
  // Six rows give four mails: j3 and j5 send nothing at all, not even a mail without its
  // attachment, while j4, which lists no document, is still sent.
  ASSERT_EQ(mails.size(), 4u);
  const struct {
    const char* To;
    const char* Docno;
    // Amounts are printed with two decimals: the stored 12.5 is expected as 12.50 and 7 as 7.00.
    const char* Amount;
  } expected[] = {{"ann@shop.test", "D-11", "12.50"}, {"bob@shop.test", "D-12", "7.00"}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.To);
    const peers::TSinkMail* m = MailTo(mails, e.To);
    ASSERT_TRUE(m);
    // The Word document is attached under the bare form name, without an extension, while the PDF
    // has one.
    EXPECT_EQ(PartNames(*m), (Texts{"bill.pdf", "invoice"}));
    const std::string word = Docx(PartData(*m, "invoice"));
    // The leading "P " comes from ReadBack and is not text of the form, whose paragraph begins
    // with "Order".
    EXPECT_NE(word.find(std::string("P Order ") + e.Docno), std::string::npos) << word;
    const std::string pdf = Pdf(PartData(*m, "bill.pdf"));
    EXPECT_NE(pdf.find(std::string("Order ") + e.Docno), std::string::npos) << pdf;
    EXPECT_NE(word.find(std::string("P Amount ") + e.Amount), std::string::npos) << word;
    EXPECT_NE(pdf.find(std::string("comes to ") + e.Amount), std::string::npos) << pdf;
  }
  // This mail comes after the failed pack of record 11, so finding D-12 shows that its document
  // was made from its own record.
  const peers::TSinkMail* last = MailTo(mails, "fay@shop.test");
  ASSERT_TRUE(last);
  EXPECT_NE(Pdf(PartData(*last, "bill.pdf")).find("Order D-12"), std::string::npos);
  // The produced files do not stay behind.
  EXPECT_FALSE(fs::exists(Dir() / "invoice"));
  EXPECT_FALSE(fs::exists(Dir() / "PDF" / "bill.pdf"));
}

INSTANTIATE_TEST_SUITE_P(Servers, E2ePrintDocs, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace e2e
