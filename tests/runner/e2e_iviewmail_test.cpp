// Iview rows of the bulk e-mail job through the built program on PostgreSQL
// and MariaDB, mailing to a local SMTP sink: the iview runs into the form's
// grid with the row's parameters, the mail carries its page ("IVIEW AS
// HTML"), its ":name" texts take the iview's variables, an iview function
// reading the grid sees the rows before it, nothing of an earlier
// transaction row goes with it, without a sender the iview's "email"
// sends, and a row cannot replace the iview's statement.
#include "platform/rtl/Encoding.h"
#include "platform/rtl/StrUtils.h"
#include "tests/iview/html_fixture.h"
#include "tests/runner/e2e_mail_fixture.h"

namespace e2e {
namespace {

// The iview "msales" over "rsales" (tests/iview/html_fixture.h): item,
// amount and a column that reads the first data row's amount back from
// the grid; the statement takes the branch from the row's parameters, and
// so does the first heading; its rows are 18 high. The converter's golden
// page in process is made from the same iview.
const htmlfixture::TCase& Sales() { return htmlfixture::MailCase(); }

class E2eIviewMail : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    if (HasFatalFailure()) return;
    for (const auto& t : Sales().tables) {
      Exec("create table " + t.name + " (" + t.columns + ")");
      for (const auto& r : t.rows) Exec("insert into " + t.name + " values (" + r + ")");
    }
    prov->SetStructure("iviews", "msales", "msales", LoadXMLData(Sales().definition), false);
    Exec("insert into mhdr (mhdrid, docno, amount, dc1_image) values (11, 'D-11', 12.5, 'front.png')");
    WriteFile("imgs/mdoc/dc1_image/11-front.png", "front of 11");
  }
  void AddIviewJob(const std::string& jobid, const std::string& params, const std::string& mailfrom,
                   const std::string& to, const std::string& subject, const std::string& body,
                   const std::string& attachments) {
    AddJob({jobid, "", "", "msales", mailfrom, to, "", subject, body, attachments});
    TSqlConnection& s = db->Session();
    s.Execute("update zyv_mailjobs set iviewparams = " + s.Placeholder(0) + " where jobid = " + s.Placeholder(1),
              qntest::Args({TSqlValue::Of(params), TSqlValue::Of(jobid)}));
  }
};

// The page of the mail is the converter's file of the grid the iview filled.
std::string PageText(const peers::TSinkMail& m) {
  const std::string bytes = PartData(m, "msales.htm");
  if (bytes.substr(0, 2) != "\xFF\xFE") return "<no UTF-16 page>";
  return Utf16ToUtf8(bytes, 2, false);
}

TEST_P(E2eIviewMail, IviewRowsMailTheirOwnPagesAndVariables) {
  StartSink("<ZyvImagePath value=\"imgs/\"/>");
  AddJob({"j1", "mdoc", "11", "", "", "ann@shop.test", "", "Order :docno", "", "i__*.*"});
  AddIviewJob("j2", "branch(c)=North", "", "bob@shop.test", "Sales of :branch",
              "Branch :branch of :company at :first", "IVIEW AS HTML;i__*.*");
  AddIviewJob("j3", "branch(c)=South~", "", "cid@shop.test", "Sales of :branch", "Only :item", "IVIEW AS HTML");
  AddIviewJob("j4", "branch(c)=<West & co>", "", "dan@shop.test", "Nothing", "", "IVIEW AS HTML");

  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  EXPECT_EQ(JobRows(), (Texts{"j1|1|", "j2|1|", "j3|1|", "j4|1|"}));
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 4u);

  const peers::TSinkMail* north = MailTo(mails, "bob@shop.test");
  ASSERT_TRUE(north);
  // The iview's parser fills the texts: the row's parameter, an application
  // variable, and a column's value of the last row.
  EXPECT_EQ(north->Header("Subject"), "Sales of North");
  EXPECT_EQ(TrimRight(north->Body), "Branch North of Sample Traders at 1000.00");
  // The page only: the transaction row's images stay with their own mail.
  EXPECT_EQ(PartNames(*north), Texts{"msales.htm"});
  // Byte for byte: UTF-16LE with its mark, the converter's rows and fonts.
  EXPECT_TRUE(PartData(*north, "msales.htm") == SourceFile("tests/iview/golden/convert/msales.htm"))
      << "the page differs from tests/iview/golden/convert/msales.htm";
  // What the golden shows. The heading of the row's own branch:
  const std::string page = PageText(*north);
  EXPECT_NE(page.find("<font color=\"Orange\">Branch North </font>"), std::string::npos) << page;
  // The iview's row height is the form's grid's; the mail's copy of the
  // grid draws its rows at the default height.
  EXPECT_NE(page.find("height=\"24\""), std::string::npos) << page;
  EXPECT_EQ(page.find("height=\"18\""), std::string::npos) << page;
  // Row by row: item, amount, and the first row's amount read from the
  // grid, which the first row itself does not find yet.
  size_t at = 0;
  for (const char* cell : {">Pens<", ">1000.00<", ">0.00<", ">Ink<", ">2.50<", ">1000.00<"}) {
    at = page.find(cell, at);
    ASSERT_NE(at, std::string::npos) << cell << "\n" << page;
  }
  EXPECT_EQ(page.find("Caps"), std::string::npos) << page;

  const peers::TSinkMail* south = MailTo(mails, "cid@shop.test");
  ASSERT_TRUE(south);
  EXPECT_EQ(south->Header("Subject"), "Sales of South");
  EXPECT_EQ(TrimRight(south->Body), "Only Caps");
  const std::string southPage = PageText(*south);
  EXPECT_NE(southPage.find(">Caps<"), std::string::npos) << southPage;
  EXPECT_EQ(southPage.find("Pens"), std::string::npos) << "a page of the grid of an earlier row";

  // No rows: the head of the page without a row of the last iview. The
  // value in its heading is text, not markup.
  const peers::TSinkMail* west = MailTo(mails, "dan@shop.test");
  ASSERT_TRUE(west);
  const std::string westPage = PageText(*west);
  EXPECT_NE(westPage.find("Branch sales"), std::string::npos) << westPage;
  EXPECT_NE(westPage.find("<font color=\"Orange\">Branch &lt;West &amp; co&gt; </font>"), std::string::npos)
      << westPage;
  EXPECT_EQ(westPage.find("Caps"), std::string::npos) << westPage;
}

// Iview rows whose statement takes no value, after a transaction row: the
// rows of each came in while they arrived, and what the next row reads of
// the database (the mail settings, the iview) is whole.
TEST_P(E2eIviewMail, IviewRowsWithoutValuesEachMailTheirPage) {
  std::string all = Sales().definition;
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {" where branch = :branch", ""}, {"Branch {branch}", "All branches"}}) {
    const size_t at = all.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    all.replace(at, from.size(), to);
  }
  prov->SetStructure("iviews", "msales", "msales", LoadXMLData(all), false);
  StartSink();
  AddJob({"j1", "mdoc", "11", "", "", "ann@shop.test", "", "Order :docno", "", ""});
  AddJob({"j2", "", "", "msales", "", "bob@shop.test", "", "All sales", "", "IVIEW AS HTML"});
  AddJob({"j3", "", "", "msales", "", "cid@shop.test", "", "All sales again", "", "IVIEW AS HTML"});

  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  EXPECT_EQ(JobRows(), (Texts{"j1|1|", "j2|1|", "j3|1|"}));
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 3u);
  for (const char* to : {"bob@shop.test", "cid@shop.test"}) {
    SCOPED_TRACE(to);
    const peers::TSinkMail* mail = MailTo(mails, to);
    ASSERT_TRUE(mail);
    EXPECT_EQ(PartNames(*mail), Texts{"msales.htm"});
    const std::string page = PageText(*mail);
    EXPECT_NE(page.find("All branches"), std::string::npos) << page;
    size_t at = 0;
    for (const char* cell : {">Pens<", ">1000.00<", ">Ink<", ">2.50<", ">Caps<", ">7.00<"}) {
      at = page.find(cell, at);
      ASSERT_NE(at, std::string::npos) << cell << "\n" << page;
    }
  }
}

// Without an address of the row's user or the run's, the iview's variable
// "email" is the sender; a missing iview fails only its row.
TEST_P(E2eIviewMail, WithoutASenderTheIviewsEmailSends) {
  StartSink();
  Exec("update qnusers set email = NULL where username = 'clerk'");
  AddIviewJob("j1", "branch(c)=North~email(c)=reports@shop.test", "omar", "eve@shop.test", "From the iview", "",
              "");
  AddJob({"j2", "", "", "nosuch", "", "fay@shop.test", "", "Missing", "", ""});
  AddIviewJob("j3", "branch(c)=North", "omar", "gus@shop.test", "Nobody sends", "", "");

  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  const Texts rows = JobRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "j1|1|");
  EXPECT_EQ(rows[1].substr(0, 5), "j2|2|");
  EXPECT_GT(rows[1].size(), 5u);
  EXPECT_EQ(rows[2], "j3|2|Authentication details for sending mail are not found");
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].Envelope.front(), "MAIL FROM:<reports@shop.test>");
  EXPECT_EQ(mails[0].Header("To"), "eve@shop.test");
}

// A row's parameters are data: one that would replace the iview's
// statement fails its row, no mail goes for it, and the next row mails.
TEST_P(E2eIviewMail, AnIviewRowCannotGiveTheReportStatement) {
  StartSink();
  Exec("create table canary (name varchar(20))");
  Exec("insert into canary values ('tweet')");
  AddIviewJob("j1", "branch(c)=North~zyv_PrimarySql(c)=with x as (delete from canary returning *) select * from x",
              "", "eve@shop.test", "Refused", "", "IVIEW AS HTML");
  AddIviewJob("j2", "branch(c)=South", "", "fay@shop.test", "Sales of :branch", "", "IVIEW AS HTML");

  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  EXPECT_EQ(JobRows(),
            (Texts{"j1|2|The parameter \"zyv_PrimarySql\" cannot be given by a job row", "j2|1|"}));
  EXPECT_EQ(Rows("select name from canary"), Texts{"tweet"});
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].Header("Subject"), "Sales of South");
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eIviewMail, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "PostgreSQL" : "MariaDB"; });

}  // namespace
}  // namespace e2e
