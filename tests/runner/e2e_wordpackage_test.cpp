// Word templates that unpack past what a package may give, through the built
// program on PostgreSQL and MariaDB: a form whose package states 4 GiB for
// its main part, and one with a gibibyte of zeros in a megabyte, fail the
// rows that use them with 'The Word document "NAME" is damaged or too
// large', in the mail jobs and in the print queue; the other rows are made
// and the run goes on.
#include <filesystem>

#include "platform/os/Process.h"
#include "tests/platform/word_support.h"
#include "tests/platform/zip_craft.h"
#include "tests/runner/e2e_mail_fixture.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

class E2eWordPackage : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    if (HasFatalFailure()) return;
    if (!wordtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed (scripts/setup)";
    Exec("insert into mhdr (mhdrid, docno, amount) values (11, 'D-11', 12.5), (12, 'D-12', 7)");
    fs::create_directories(Dir() / "Docs");
    const std::string path = (Dir() / "Docs" / "invoice.docx").string();
    const TProcessResult r = RunProcess(
        "/usr/bin/python3",
        {"-c", "import sys, docx\nd = docx.Document()\nd.add_paragraph('Order ~docno')\nd.save(sys.argv[1])\n", path});
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    const std::string invoice = wordtest::Slurp(path);
    StoreForm("invoice", invoice);
    StoreForm("stated", ziptest::StatingSize(invoice, "word/document.xml", 0xFFFFFFFE));
    StoreForm("zeros", ziptest::WithParts(invoice, {ziptest::ZeroPart("word/media/zeros.bin", 1ull << 30)}));
  }
  // A Word form of the structure "mdoc" (listed as "t" and its name, as
  // the mail finds its forms) stored from the package and removed from
  // "Docs", so that the run writes it from the database.
  void StoreForm(const std::string& name, const std::string& package) {
    const std::string file = "Docs/" + name + ".docx";
    WriteFile(file, package);
    prov->SetPrintTemplate(name, "tmdoc", "M",
                           LoadXMLData("<root doctype=\"M\" filename=\"" + name +
                                       ".docx\"><props>autosize=false,</props></root>"));
    fs::remove(Dir() / file);
  }
  std::string Damaged(const std::string& name) {
    return "The Word document \"" + StartPath() + "Docs/" + name + ".docx\" is damaged or too large";
  }
};

TEST_P(E2eWordPackage, MailRowsWithAnOversizedFormFailAndTheOthersAreSent) {
  StartSink();
  AddJob({"j1", "mdoc", "11", "", "", "ann@shop.test", "", "Order", "", "w__invoice"});
  AddJob({"j2", "mdoc", "11", "", "", "bob@shop.test", "", "Order", "", "w__stated"});
  AddJob({"j3", "mdoc", "12", "", "", "cid@shop.test", "", "Order", "", "w__zeros"});
  AddJob({"j4", "mdoc", "12", "", "", "dan@shop.test", "", "Order", "", "w__invoice"});
  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();

  const Texts rows = JobRows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "j1|1|");
  EXPECT_EQ(rows[1].rfind("j2|2|", 0), 0u) << rows[1];
  EXPECT_NE(rows[1].find(Damaged("stated")), std::string::npos) << rows[1];
  EXPECT_EQ(rows[2].rfind("j3|2|", 0), 0u) << rows[2];
  EXPECT_NE(rows[2].find(Damaged("zeros")), std::string::npos) << rows[2];
  EXPECT_EQ(rows[3], "j4|1|");
  EXPECT_NE(ErrorLog().find(Damaged("stated")), std::string::npos) << ErrorLog();
  EXPECT_NE(ErrorLog().find(Damaged("zeros")), std::string::npos) << ErrorLog();

  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 2u);
  for (const char* to : {"ann@shop.test", "dan@shop.test"}) {
    const peers::TSinkMail* m = MailTo(mails, to);
    ASSERT_TRUE(m) << to;
    EXPECT_EQ(PartNames(*m), Texts{"invoice"});
  }
}

TEST_P(E2eWordPackage, QueueRowsWithAnOversizedFormEndInError) {
  TSqlConnection& s = db->Session();
  for (const auto& [id, form] : std::vector<std::pair<std::string, std::string>>{
           {"o1", "invoice"}, {"o2", "stated"}, {"o3", "zeros"}, {"o4", "invoice"}}) {
    s.Execute("insert into QnPrinting (transid, recordid, filename, printfilename, source, status) values ('mdoc', "
              "'11', " + s.Placeholder(0) + ", " + s.Placeholder(1) + ", 'a', 'InQueue')",
              qntest::Args({TSqlValue::Of(id), TSqlValue::Of(form)}));
  }
  ASSERT_EQ(RunAction("zyv_printing"), 0) << ErrorLog();
  // The queue keeps the first 24 characters of a row's error.
  const std::string error = "Error-" + Damaged("stated").substr(0, 24);
  EXPECT_EQ(Rows("select filename, status from QnPrinting order by filename"),
            (Texts{"o1|Completed", "o2|" + error, "o3|" + error, "o4|Completed"}));
  EXPECT_NE(ErrorLog().find(Damaged("stated")), std::string::npos) << ErrorLog();
  EXPECT_NE(ErrorLog().find(Damaged("zeros")), std::string::npos) << ErrorLog();
  EXPECT_NE(wordtest::ReadBack((Dir() / "PrintJobs" / "o4.docx").string()).find("Order D-11"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eWordPackage, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "PostgreSQL" : "MariaDB"; });

}  // namespace
}  // namespace e2e
