// The task "email" of action definitions through the built program: the
// action's variables fill the mail, missing settings and a refused
// recipient fail only their own mail, and an action bound to a structure's
// load mails the loaded record with its images, compressed.
#include <cstdlib>
#include <fstream>
#include <tuple>

#include "tests/runner/e2e_mail_fixture.h"

namespace e2e {
namespace {

using TFiles = std::vector<std::pair<std::string, std::string>>;

// A mail-definition node; from: nullptr leaves "mailfrom" out.
std::string MailNode(const std::string& to, const std::string& subject, const Texts& body,
                     const char* from = nullptr, const std::string& extra = "", const std::string& outlook = "") {
  std::string xml = "<mail>";
  if (from) xml += "<mailfrom>" + XmlEscape(from) + "</mailfrom>";
  xml += "<mailto>" + XmlEscape(to) + "</mailto><cc></cc><subject>" + XmlEscape(subject) + "</subject><body>";
  for (const auto& l : body) xml += "<l>" + XmlEscape(l) + "</l>";
  return xml + "</body>" + extra + "<msoutlook>" + outlook + "</msoutlook></mail>";
}

class E2eMailTask : public MailTest {
 protected:
  // An action of steps; each step is a script (lines) or a mail node.
  void StoreSteps(const std::string& name, const std::vector<std::pair<std::string, std::string>>& steps) {
    std::string xml = "<root><" + name + " localnum=\"1\">";
    int n = 0;
    for (const auto& [task, body] : steps) {
      const std::string tag = "s" + std::to_string(++n);
      xml += "<" + tag + " op=\"5\" task=\"" + task + "\">" + body + "</" + tag + ">";
    }
    StoreDefinition("qnscheduler", name, xml + "</" + name + "></root>");
  }
  static std::string Script(const Texts& lines) {
    std::string s = "<params><expr>";
    for (const auto& l : lines) s += "<line>" + XmlEscape(l) + "</line>";
    return s + "</expr></params>";
  }
  // Members of a zip archive as Python's zipfile reads them.
  TFiles Unzip(const std::string& bytes) {
    const std::string archive = StartPath() + "check.zip", out = StartPath() + "unzipped";
    std::ofstream(archive, std::ios::binary) << bytes;
    std::ofstream(StartPath() + "unzip.py") << R"(import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
os.makedirs(sys.argv[2], exist_ok=True)
with open(os.path.join(sys.argv[2], "names"), "w") as names:
    for i, info in enumerate(z.infolist()):
        names.write(info.filename + "\n")
        open(os.path.join(sys.argv[2], str(i)), "wb").write(z.read(info))
)";
    std::filesystem::remove_all(out);
    const std::string cmd = "/usr/bin/python3 '" + StartPath() + "unzip.py' '" + archive + "' '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    TFiles r;
    std::ifstream names(out + "/names");
    std::string n;
    for (int i = 0; std::getline(names, n); ++i) r.emplace_back(n, ReadFile("unzipped/" + std::to_string(i)));
    std::sort(r.begin(), r.end());
    return r;
  }
};

TEST_P(E2eMailTask, StepsMailWithTheActionsVariablesAndGoOnAfterAFailure) {
  StartSink();
  StoreSteps("mailer",
             {{"scripts", Script({"to := {ann@shop.test}", "who := {Ann}", "bad := {reject@shop.test}"})},
              {"email", MailNode(":to", "Hi :who", {"Dear :who here", "Hello :who, at 10:30 :nobody"})},
              // A list that does not begin with ":" stays as written.
              {"email", MailNode("bob@shop.test", "For :who", {"plain"})},
              {"email", MailNode("cy@shop.test", "No sender", {}, "")},
              {"email", MailNode(":bad", "Refused", {})},
              {"email", MailNode("ol@shop.test", "Outlook", {}, nullptr, "", "TRUE")},
              {"email", MailNode("last@shop.test", "After", {})}});
  ASSERT_EQ(RunAction("mailer"), 0) << ErrorLog();
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 3u);
  EXPECT_EQ(mails[0].Envelope, (Texts{"MAIL FROM:<clerk@shop.test>", "RCPT TO:<ann@shop.test>"}));
  EXPECT_EQ(mails[0].Header("Subject"), "Hi Ann");
  // A name runs to the next blank, a comma included.
  EXPECT_EQ(mails[0].Body, "Dear Ann here\r\nHello :who, at 10:30 :nobody\r\n");
  EXPECT_EQ(mails[1].Header("To"), "bob@shop.test");
  EXPECT_EQ(mails[1].Header("Subject"), "For Ann");
  EXPECT_EQ(mails[2].Header("To"), "last@shop.test");
  EXPECT_TRUE(HasLine(Trace(), "Error while sending mail :Authentication details for sending mail are not found"))
      << Trace();
  EXPECT_TRUE(HasLineStartingWith(Trace(), "Error while sending mail :User unknown")) << Trace();
  // The office-client road does not exist here: that mail fails alone.
  EXPECT_TRUE(HasLine(Trace(), "Error while sending mail :MS Outlook not installed...")) << Trace();
}

// The mail server's password reaches no trace or log line, whatever the
// mail's fate (here: a login that needs TLS, which the sink does not offer).
TEST_P(E2eMailTask, ThePasswordIsInNoTraceOrLog) {
  StartSink();
  SetApp("", std::to_string(sink->Port()), "127.0.0.1", "mailer", "s3cret-Pw9");
  StoreSteps("mailer", {{"email", MailNode("ann@shop.test", "Hi", {})}});
  ASSERT_EQ(RunAction("mailer"), 0) << ErrorLog();
  EXPECT_TRUE(Mails().empty());
  EXPECT_TRUE(HasLineStartingWith(Trace(), "Error while sending mail :")) << Trace();
  EXPECT_EQ(Trace().find("s3cret-Pw9"), std::string::npos);
  EXPECT_EQ(ErrorLog().find("s3cret-Pw9"), std::string::npos);
}

TEST_P(E2eMailTask, AMailPortIsPartOfTheSettings) {
  StartSink();
  SetApp("", "", "127.0.0.1");
  StoreSteps("mailer", {{"email", MailNode("ann@shop.test", "Hi", {})}});
  ASSERT_EQ(RunAction("mailer"), 0) << ErrorLog();
  EXPECT_TRUE(Mails().empty());
  EXPECT_TRUE(HasLine(Trace(), "Error while sending mail :Authentication details for sending mail are not found"))
      << Trace();
}

// An action bound to the structure's load: a post with the primary field
// loads each stored record, and the action mails that record's values and
// its images from the image table, zipped.
TEST_P(E2eMailTask, AnActionBoundToTheLoadMailsTheLoadedRecord) {
  UseTestSequence();
  Exec(std::string("create table phdr (phdrid bigint primary key, ") + PrimaryColumns() +
       ", docno varchar(12), dc1_image varchar(200))");
  StoreStructure("pdoc",
                 "<root><header><a1>pdoc</a1><a2>Parcels</a2></header>"
                 "<dc1 cat=\"dc\"><a3>1</a3><a5>phdr</a5><a6>False</a6></dc1>" +
                     MailField("docno", "c") + MailField("dc1_image", "c") +
                     "<actions><mailit localnum=\"1\" apply=\"After DBLoad\"><s op=\"5\" task=\"email\">" +
                     MailNode("ann@shop.test", "Parcel :docno", {"Record :recordid"}, nullptr,
                              "<attach>i__*.*</attach><ChkCompress>True</ChkCompress>") +
                     "</s></mailit></actions></root>");
  Exec("insert into phdr (phdrid, docno, dc1_image) values (51, 'P-51', 'a.png,b.png'), (52, 'P-52', 'c.png')");
  Exec(std::string("create table pdocdc1_image (recordid numeric(20), blobno numeric(3), filename varchar(100), "
                   "ftype varchar(10), img ") + Blob() + ")");
  TSqlConnection& s = db->Session();
  for (const auto& [rid, name, bytes] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"51", "a.png", std::string("a\0of 51", 7)}, {"51", "b.png", "b of 51"}, {"52", "c.png", "c of 52"}})
    s.Execute("insert into pdocdc1_image values (" + rid + ", 1, '" + name + "', '', " + s.Placeholder(0) + ")",
              qntest::Args({TSqlValue::Bytes(bytes)}));
  Exec("create table psrc (docno varchar(12), n integer)");
  Exec("insert into psrc values ('P-51', 1), ('P-52', 2)");
  StartSink();
  StoreSteps("reload", {{"scripts", Script({"sqlpost({select docno from psrc order by n}, {pdoc}, {}, {docno}, {})"})}});
  ASSERT_EQ(RunAction("reload"), 0) << ErrorLog();
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 2u) << Trace();
  EXPECT_EQ(mails[0].Header("Subject"), "Parcel P-51");
  EXPECT_EQ(mails[0].Body, "Record 51");
  ASSERT_EQ(PartNames(mails[0]), Texts{"pdoc_51.zip"});
  EXPECT_EQ(Unzip(mails[0].Parts.back().Data),
            (TFiles{{"pdoc_51/a.png", std::string("a\0of 51", 7)}, {"pdoc_51/b.png", "b of 51"}}));
  EXPECT_EQ(mails[1].Header("Subject"), "Parcel P-52");
  ASSERT_EQ(PartNames(mails[1]), Texts{"c.zip"});
  EXPECT_EQ(Unzip(mails[1].Parts.back().Data), (TFiles{{"c.png", "c of 52"}}));
  EXPECT_FALSE(std::filesystem::exists(Dir() / "temp" / "pdoc_51"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eMailTask, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "Pg" : "MariaDb"; });

}  // namespace
}  // namespace e2e
