// The bulk e-mail job "bulkemail" through the built program on PostgreSQL
// and MariaDB, mailing to a local SMTP sink: every pending row of
// "zyv_mailjobs" ends sent or failed with its message and the server's
// time, each mail carries its own row's record, files and images only, a
// run killed mid-way leaves only the unsent rows pending, and a status
// that cannot be written ends the job before another mail goes out.
#include <signal.h>

#include <map>

#include "platform/rtl/FileUtils.h"
#include "tests/runner/e2e_mail_fixture.h"

namespace e2e {
namespace {

class E2eMail : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    if (HasFatalFailure()) return;
    Exec("insert into mhdr (mhdrid, docno, amount, dc1_image) values (11, 'D-11', 12.5, 'front.png,Back.JPG'), "
         "(12, 'D-12', 7, 'side.png')");
    Exec("insert into nhdr (nhdrid, code) values (31, 'N-31')");
    TSqlConnection& s = db->Session();
    s.Execute("insert into mdocattach values ('11', '11$terms.txt', 'terms.txt', " + s.Placeholder(0) + ", 1)",
              qntest::Args({TSqlValue::Bytes(std::string("terms\0of 11", 11))}));
    // The image folder: a folder per structure and field, "RECID-NAME".
    WriteFile("imgs/mdoc/dc1_image/11-front.png", std::string("\x89PNG front\0", 12));
    WriteFile("imgs/mdoc/dc1_image/11-Back.JPG", "jpeg back of 11");
    WriteFile("imgs/mdoc/dc1_image/12-side.png", "side of 12");
    // A print form of the structure, listed for "w__" items.
    Exec("insert into prints (name, caption, sname, printdoctype, blobno) values ('invoice', 'Invoice', 'tmdoc', 'W', 1)");
  }
};

TEST_P(E2eMail, EveryRowEndsSentOrFailedWithItsOwnMail) {
  StartSink("<ZyvImagePath value=\"imgs/\"/>");
  WriteFile("outside.txt", "x");
  const std::string outside = "/etc/hostname";
  const std::string longAddress = "a b" + std::string(990, 'x') + "@x.org";
  const std::vector<TJob> jobs = {
      {"j01", "mdoc", "11", "", "", "ann@shop.test", "cc@shop.test", "Order :docno",
       "Dear customer,\nyour order :docno comes to :amount today\nThanks", "a__terms.txt;i__*.*"},
      {"j02", "mdoc", "12", "sales", "mona", "bob@shop.test", "", "Order :docno", "Only :docno", "i__*.*"},
      {"j03", "ndoc", "31", "", "", "cid@shop.test", "", "Note :code", "Code :code", ""},
      {"j04", "", "", "", "mona", "dan@shop.test", "", "Plain :docno", "Nothing :docno", ""},
      {"j05", "   ", "", "", "omar", "eve@shop.test", "", "Blank", "", ""},
      {"j06", "", "", "sales", "", "fay@shop.test", "", "Iview", "", ""},
      {"j07", "nosuch", "1", "", "", "gus@shop.test", "", "No structure", "", ""},
      {"j08", "mdoc", "99", "", "", "hal@shop.test", "", "Gone", "", ""},
      {"j09", "", "", "", "", "", "", "Nobody", "", ""},
      {"j10", "", "", "", "", "reject@shop.test", "", "Refused", "", ""},
      {"j11", "mdoc", "11", "", "", "ivy@shop.test", "", "Invoice", "", "w__invoice"},
      {"j12", "", "", "", "", "jon@shop.test", "", "Outside", "", outside},
      {"j13", "", "", "", "", longAddress, "", "Long", "", ""},
      {"j14", "mdoc", "", "", "", "kim@shop.test", "", "No record", "", ""},
  };
  for (const auto& j : jobs) AddJob(j);

  const std::string before = ServerNow();
  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  const std::string after = ServerNow();
  const std::string longMessage = "Invalid e-mail address \"" + longAddress + "\"";
  EXPECT_EQ(JobRows(), (Texts{"j01|1|", "j02|1|", "j03|1|", "j04|1|", "j05|1|",
                              "j06|2|The iview \"sales\" is not defined in iviews",
                              "j07|2|The structure \"nosuch\" could not be loaded",
                              "j08|2|Record 99 of mdoc does not exist", "j09|2|To address can't be empty",
                              "j10|2|User unknown\r\n5.1.1",
                              "j11|2|Cannot produce the file " + Dir().string() +
                                  "/invoice: Print Document Not Found.",
                              "j12|2|File " + outside + " is outside the folders this run may use",
                              "j13|2|" + longMessage.substr(0, 1000), "j14|2|The job row has no record id"}));
  // Every row has its time, by the server's clock, within the run.
  EXPECT_EQ(Rows("select jobid from zyv_mailjobs where senton is null or senton < '" + before +
                 "' or senton > '" + after + "'"),
            Texts{});

  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 5u);
  const peers::TSinkMail* m1 = MailTo(mails, "ann@shop.test");
  ASSERT_TRUE(m1);
  EXPECT_EQ(m1->Envelope, (Texts{"MAIL FROM:<clerk@shop.test>", "RCPT TO:<ann@shop.test>", "RCPT TO:<cc@shop.test>"}));
  EXPECT_EQ(m1->Header("Cc"), "cc@shop.test");
  EXPECT_EQ(m1->Header("Subject"), "Order D-11");
  EXPECT_EQ(m1->Body, "Dear customer,\r\nyour order D-11 comes to 12.50 today\r\nThanks");
  // The one text of the column goes out with CR LF line ends.
  EXPECT_NE(m1->Raw.find("Dear customer,\r\nyour order D-11"), std::string::npos) << m1->Raw;
  EXPECT_EQ(PartNames(*m1), (Texts{"11-Back.JPG", "11-front.png", "terms.txt"}));
  EXPECT_EQ(PartData(*m1, "terms.txt"), std::string("terms\0of 11", 11));
  EXPECT_EQ(PartData(*m1, "11-front.png"), std::string("\x89PNG front\0", 12));
  EXPECT_EQ(PartData(*m1, "11-Back.JPG"), "jpeg back of 11");

  // The second record of the structure: its own values and its one image,
  // none of the first's; the iview name of a transaction row is ignored.
  const peers::TSinkMail* m2 = MailTo(mails, "bob@shop.test");
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->Envelope.front(), "MAIL FROM:<mona@shop.test>");
  EXPECT_EQ(m2->Header("Subject"), "Order D-12");
  EXPECT_EQ(m2->Body, "Only D-12");
  EXPECT_EQ(PartNames(*m2), Texts{"12-side.png"});
  EXPECT_EQ(PartData(*m2, "12-side.png"), "side of 12");

  const peers::TSinkMail* m3 = MailTo(mails, "cid@shop.test");
  ASSERT_TRUE(m3);
  EXPECT_EQ(m3->Header("Subject"), "Note N-31");
  EXPECT_EQ(m3->Body, "Code N-31\r\n");

  // A plain row after transaction rows sees none of their values or images.
  const peers::TSinkMail* m4 = MailTo(mails, "dan@shop.test");
  ASSERT_TRUE(m4);
  EXPECT_EQ(m4->Header("Subject"), "Plain :docno");
  EXPECT_EQ(m4->Body, "Nothing :docno\r\n");
  EXPECT_TRUE(m4->Parts.empty());
  EXPECT_EQ(m4->Envelope.front(), "MAIL FROM:<mona@shop.test>");
  // A "mailfrom" user without an address: the run's user sends.
  const peers::TSinkMail* m5 = MailTo(mails, "eve@shop.test");
  ASSERT_TRUE(m5);
  EXPECT_EQ(m5->Envelope.front(), "MAIL FROM:<clerk@shop.test>");
  EXPECT_TRUE(m5->Parts.empty());

  // Nothing of the images stays behind in the program folder.
  EXPECT_FALSE(std::filesystem::exists(Dir() / "temp" / "mdoc_11"));
  EXPECT_FALSE(std::filesystem::exists(Dir() / "temp" / "12-side.png"));

  // The rows are done: a second run sends nothing.
  ForgetRun();
  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  EXPECT_EQ(Mails().size(), 5u);
  EXPECT_EQ(Rows("select count(*) from zyv_mailjobs where status = 0"), Texts{"0"});
}

// A refused recipient fails only its own row; without a "mailfrom" column
// every mail comes from the run's user.
TEST_P(E2eMail, ARefusedRecipientFailsOnlyItsRow) {
  StartSink();
  Exec("alter table zyv_mailjobs drop column mailfrom");
  TSqlConnection& s = db->Session();
  for (const auto& [id, to] : {std::pair{"r1", "one@shop.test"}, {"r2", "two.reject@shop.test"}, {"r3", "three@shop.test"}})
    s.Execute(std::string("insert into zyv_mailjobs (jobid, mailto, subject, status) values ('") + id + "', '" + to +
                  "', 'Hello', 0)",
              {});
  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  EXPECT_EQ(JobRows(), (Texts{"r1|1|", "r2|2|User unknown\r\n5.1.1", "r3|1|"}));
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].Envelope, (Texts{"MAIL FROM:<clerk@shop.test>", "RCPT TO:<one@shop.test>"}));
  EXPECT_EQ(mails[1].Envelope, (Texts{"MAIL FROM:<clerk@shop.test>", "RCPT TO:<three@shop.test>"}));
  EXPECT_TRUE(HasLineStartingWith(Trace(), "Error while sending mail :User unknown")) << Trace();
}

// A run killed while the sink holds the third mail: the rows before are
// sent and marked, the rest stay pending and the next run sends them.
TEST_P(E2eMail, AKilledRunLeavesOnlyTheUnsentRowsPending) {
  StartSink("", 3);
  for (int i = 1; i <= 6; ++i)
    AddJob({"k" + std::to_string(i), "", "", "", "", "k" + std::to_string(i) + "@shop.test", "", "Mail " + std::to_string(i), "", ""});
  const pid_t pid = Start({kProject, kUser, "bulkemail", "true"});
  const auto held = SinkDir() / "held";
  for (int i = 0; i < 3000 && !std::filesystem::exists(held); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(held));
  EXPECT_EQ(ReadFile("sink/held"), "held 3\n");
  kill(pid, SIGKILL);
  EXPECT_EQ(Wait(pid), 128 + SIGKILL);
  EXPECT_EQ(Rows("select jobid, status from zyv_mailjobs order by jobid"),
            (Texts{"k1|1", "k2|1", "k3|0", "k4|0", "k5|0", "k6|0"}));
  EXPECT_EQ(Rows("select jobid from zyv_mailjobs where senton is not null order by jobid"), (Texts{"k1", "k2"}));
  WriteFile("sink/release", "");

  ForgetRun();
  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  EXPECT_EQ(Rows("select jobid, status from zyv_mailjobs order by jobid"),
            (Texts{"k1|1", "k2|1", "k3|1", "k4|1", "k5|1", "k6|1"}));
  std::map<std::string, int> received;
  for (const auto& mail : Mails()) ++received[mail.Header("To")];
  for (const char* once : {"k1@shop.test", "k2@shop.test", "k4@shop.test", "k5@shop.test", "k6@shop.test"})
    EXPECT_EQ(received[once], 1) << once;
  EXPECT_GE(received["k3@shop.test"], 1);
  EXPECT_LE(received["k3@shop.test"], 2);
}

// A status that cannot be written (no "senton"): the row's two writes fail,
// the job ends with the error and no later row is sent.
TEST_P(E2eMail, AFailingStatusWriteEndsTheJob) {
  StartSink();
  Exec("alter table zyv_mailjobs drop column senton");
  for (const char* id : {"s1", "s2", "s3"})
    AddJob({id, "", "", "", "", std::string(id) + "@shop.test", "", "Status", "", ""});
  EXPECT_EQ(RunAction("bulkemail"), 1);
  EXPECT_TRUE(HasLineStartingWith(ErrorLog(), "\\uMain\\DoScheduledAction - ")) << ErrorLog();
  EXPECT_NE(ErrorLog().find("senton"), std::string::npos) << ErrorLog();
  // The first mail went before its status write failed; no other did.
  EXPECT_EQ(Mails().size(), 1u);
  EXPECT_EQ(Rows("select count(*) from zyv_mailjobs where status = 0"), Texts{"3"});
}

// An empty job table sends nothing, writes nothing and ends well.
TEST_P(E2eMail, AnEmptyJobTableEndsWell) {
  StartSink();
  EXPECT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  EXPECT_EQ(ErrorLog(), "");
  EXPECT_TRUE(Mails().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eMail, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "Pg" : "MariaDb"; });

}  // namespace
}  // namespace e2e
