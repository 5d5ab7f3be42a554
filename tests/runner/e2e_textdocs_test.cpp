// Text-mode print forms in the mail's documents through the built program on
// PostgreSQL and MariaDB: a form whose template cannot be laid out fails
// its own job row with the reason, and the rows after it go on.
#include <filesystem>

#include "tests/runner/e2e_mail_fixture.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

class E2eTextDocs : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    if (HasFatalFailure()) return;
    Exec("insert into mhdr (mhdrid, docno, amount) values (11, 'D-11', 12.5), (12, 'D-12', 7)");
    // A heading that holds the table's slot marker ("t" + "dc1") with no
    // row line for it to take.
    StoreTextForm("notd", {"<table name=t source=dc1>", "<th>", "Head tdc1", "</th>", "</table>"});
  }
  // A text form stored for the structure and removed from "Docs", so that
  // the run writes it from the database.
  void StoreTextForm(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    WriteFile("Docs/" + name + ".txt", text);
    prov->SetPrintTemplate(name, "tmdoc", "D",
                           LoadXMLData("<root doctype=\"D\" filename=\"" + name + ".txt\"></root>"));
    fs::remove(Dir() / "Docs" / (name + ".txt"));
  }
};

TEST_P(E2eTextDocs, ATableWithoutRowLinesFailsItsOwnRowAndTheOthersGoOn) {
  StartSink();
  AddJob({"j1", "mdoc", "11", "", "", "ann@shop.test", "", "Bad", "", "w__notd"});
  AddJob({"j2", "mdoc", "12", "", "", "bob@shop.test", "", "After", "", ""});
  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();

  const Texts rows = JobRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].rfind("j1|2|", 0), 0u) << rows[0];
  EXPECT_NE(rows[0].find("The table \"t\" of the text document has no row lines between <td> and </td>"),
            std::string::npos)
      << rows[0];
  EXPECT_EQ(rows[1], "j2|1|");
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_TRUE(MailTo(mails, "bob@shop.test"));
  EXPECT_NE(ErrorLog().find("The table \"t\" of the text document has no row lines"), std::string::npos) << ErrorLog();
}

INSTANTIATE_TEST_SUITE_P(Servers, E2eTextDocs, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace e2e
