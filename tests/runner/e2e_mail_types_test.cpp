// The media type of every file a "bulkemail" mail carries, as a mail
// client reads it: the sink's copy of each mail parsed by Python's own
// mail parser, each attachment's Content-Type by its extension, and the
// charset of an HTML or text file the one its bytes are written in (the
// iview's page in UTF-16, a page in the system's 8-bit code page, UTF-8),
// so that the text the parser decodes is the text that was attached.
#include "platform/os/Process.h"
#include "tests/iview/html_fixture.h"
#include "tests/runner/e2e_mail_fixture.h"

namespace e2e {
namespace {

class E2eMailTypes : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    if (HasFatalFailure()) return;
    const htmlfixture::TCase& sales = htmlfixture::MailCase();
    for (const auto& t : sales.tables) {
      Exec("create table " + t.name + " (" + t.columns + ")");
      for (const auto& r : t.rows) Exec("insert into " + t.name + " values (" + r + ")");
    }
    prov->SetStructure("iviews", "msales", "msales", LoadXMLData(sales.definition), false);
  }

  // What the parser makes of each file of the mail to `to`, a line each:
  // "NAME|TYPE|CHARSET|TEXT", TEXT the part decoded by its own charset (text
  // types only), written as UTF-8.
  Texts Parsed(const std::string& to) {
    const std::string script =
        "import email, email.policy, sys\n"
        "for n in range(1, 100):\n"
        "    try:\n"
        "        raw = open('%s/mail-%d/raw.eml' % (sys.argv[1], n), 'rb').read()\n"
        "    except FileNotFoundError:\n"
        "        break\n"
        "    msg = email.message_from_bytes(raw, policy=email.policy.default)\n"
        "    if msg['To'] != sys.argv[2]:\n"
        "        continue\n"
        "    for part in msg.walk():\n"
        "        name = part.get_filename()\n"
        "        if part.is_multipart() or name is None:\n"
        "            continue\n"
        "        text = part.get_content() if part.get_content_maintype() == 'text' else ''\n"
        "        text = text.replace('\\r', '\\\\r').replace('\\n', '\\\\n')\n"
        "        line = '|'.join([name, part.get_content_type(), part.get_param('charset') or '', text])\n"
        "        sys.stdout.buffer.write(line.encode('utf-8') + b'\\n')\n";
    const TProcessResult r = RunProcess("/usr/bin/python3", {"-c", script, SinkDir().string(), to});
    EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
    Texts lines = Lines(r.StdOut);
    std::sort(lines.begin(), lines.end());
    return lines;
  }
};

TEST_P(E2eMailTypes, EveryAttachmentCarriesTheTypeOfItsExtension) {
  StartSink();
  WriteFile("files/report.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  WriteFile("files/page.html", "<p>Gr\xC3\xBC\xC3\x9F" "e</p>");  // UTF-8
  WriteFile("files/old.HTM", "<p>Caf\xE9</p>");                   // the 8-bit code page
  WriteFile("files/letter.docx", std::string("PK\x03\x04 word", 9));
  WriteFile("files/memo.DOC", "\xD0\xCF\x11\xE0 doc");
  WriteFile("files/pack.zip", std::string("PK\x03\x04 zip", 8));
  WriteFile("files/photo.png", "\x89PNG picture");
  WriteFile("files/shot.jpeg", "\xFF\xD8\xFF jpeg");
  WriteFile("files/Back.JPG", "\xFF\xD8\xFF JPG");
  WriteFile("files/notes.txt", "plain notes\r\n");
  WriteFile("files/list.csv", "item,amount\r\nPens,12.50\r\n");
  WriteFile("files/data.bin", std::string("\0\1\2", 3));
  WriteFile("files/README", "no extension");
  std::string files;
  for (const char* f : {"report.pdf", "page.html", "old.HTM", "letter.docx", "memo.DOC", "pack.zip", "photo.png",
                        "shot.jpeg", "Back.JPG", "notes.txt", "list.csv", "data.bin", "README"})
    files += std::string(files.empty() ? "" : ";") + "files/" + f;
  AddJob({"t1", "", "", "", "", "ann@shop.test", "", "Files", "See the files", files});
  // The iview's page, which the converter writes in UTF-16 with its mark.
  AddJob({"t2", "", "", "msales", "", "bob@shop.test", "", "Sales", "", "IVIEW AS HTML"});
  TSqlConnection& s = db->Session();
  s.Execute("update zyv_mailjobs set iviewparams = 'branch(c)=North' where jobid = 't2'", {});

  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  ASSERT_EQ(JobRows(), (Texts{"t1|1|", "t2|1|"}));

  EXPECT_EQ(Parsed("ann@shop.test"),
            (Texts{
                "Back.JPG|image/jpeg||",
                "README|application/octet-stream||",
                "data.bin|application/octet-stream||",
                "letter.docx|application/vnd.openxmlformats-officedocument.wordprocessingml.document||",
                "list.csv|text/csv|utf-8|item,amount\\r\\nPens,12.50\\r\\n",
                "memo.DOC|application/msword||",
                "notes.txt|text/plain|utf-8|plain notes\\r\\n",
                "old.HTM|text/html|windows-1252|<p>Caf\xC3\xA9</p>",
                "pack.zip|application/zip||",
                "page.html|text/html|utf-8|<p>Gr\xC3\xBC\xC3\x9F" "e</p>",
                "photo.png|image/png||",
                "report.pdf|application/pdf||",
                "shot.jpeg|image/jpeg||",
            }));
  // The bytes and names go as they did: base64 under both name parameters.
  const auto mails = Mails();
  const peers::TSinkMail* files1 = MailTo(mails, "ann@shop.test");
  ASSERT_TRUE(files1);
  EXPECT_EQ(PartData(*files1, "memo.DOC"), "\xD0\xCF\x11\xE0 doc");
  EXPECT_NE(files1->Raw.find("Content-Type: application/pdf; name=\"report.pdf\"\r\n"
                             "Content-Transfer-Encoding: base64\r\n"
                             "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"),
            std::string::npos)
      << files1->Raw;

  const Texts page = Parsed("bob@shop.test");
  ASSERT_EQ(page.size(), 1u);
  const std::string head = "msales.htm|text/html|utf-16|";
  ASSERT_EQ(page[0].substr(0, head.size()), head);
  // Decoded by its charset, the page reads as the converter wrote it.
  EXPECT_NE(page[0].find("<font color=\"Orange\">Branch North </font>"), std::string::npos) << page[0];
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eMailTypes, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "Pg" : "MariaDb"; });

}  // namespace
}  // namespace e2e
