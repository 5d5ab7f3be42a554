// The mail sender against a real SMTP server on 127.0.0.1 (the sink peer),
// with the context of a provider on a test database: what the server
// receives, the node's rules, the ":name" variables, the trace, and the
// errors that must leave nothing sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "jobs/uXSMTP.h"
#include "platform/xml/XmlDom.h"
#include "platform/net/Curl.h"
#include "tests/runner/peers/peers.h"
#include "tests/runner/peers/smtp_sink.h"
#include "tests/store/store_fixture.h"
#include "tests/support/TestCerts.h"
#include "transaction/UGelmarEVAL.h"

namespace fs = std::filesystem;

namespace {

const std::string kPassword = "pw-Qz83!secret";

// The envelope of a mail as the sink lists it.
std::vector<std::string> Envelope(const std::vector<std::string>& rcpt,
                                  const std::string& from = "runner@example.org") {
  std::vector<std::string> e{"MAIL FROM:<" + from + ">"};
  for (const auto& r : rcpt) e.push_back("RCPT TO:<" + r + ">");
  return e;
}

class XSmtp : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h4mail"; }
  void Settings(TGeneralFunctions& g) override { KeepTrace(g); }
  void Prepare() override {
    StartSink({});
    gf->MailFrom = "runner@example.org";
    gf->MailUserId.clear();
    gf->MailPassword.clear();
    parser = std::make_unique<TGelmarEVAL>(prov.get());
    parser->RegisterVar("custmail", 'c', "buyer@example.org");
    parser->RegisterVar("who", 'c', "Anna");
    parser->RegisterVar("ordno", 'n', "4711");
    parser->RegisterVar("when", 'c', ":who");  // a value that itself looks like a variable
    parser->RegisterVar("evil", 'c', "x@example.org\r\nBcc: spy@example.org");
    parser->RegisterVar("evilsubj", 'c', "Hi\nBcc: spy@example.org");
  }
  void StartSink(std::vector<std::string> more) {
    sink.reset();
    fs::remove_all(SinkDir());
    more.insert(more.begin(), SinkDir().string());
    sink = std::make_unique<peers::TPeer>("smtp_sink.py", more);
    gf->MailHost = "127.0.0.1";
    gf->MailPort = std::to_string(sink->Port());
  }
  fs::path SinkDir() const { return Dir() / "sink"; }

  // A mail node: the given children inside <mail>.
  std::string Send(const std::string& children, const std::string& structType = "tstruct") {
    doc = LoadXMLData("<mail>" + children + "</mail>");
    TXSMTP x;
    x.Qnpro = prov.get();
    x.Parser = parser.get();
    x.StructName = "invoice";
    x.StructType = structType;
    x.RecId = "17";
    return x.SendMail(doc->DocumentElement());
  }
  // The message of the failure of Send, or "<sent>".
  std::string Failure(const std::string& children) {
    try {
      Send(children);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "<sent>";
  }

  std::vector<peers::TSinkMail> Mails() const { return peers::SinkMails(SinkDir()); }
  int MailCount() const { return static_cast<int>(Mails().size()); }
  // The index of the first trace line equal to s, or -1.
  int TraceIndex(const std::string& s) const {
    const auto it = std::find(trace.begin(), trace.end(), s);
    return it == trace.end() ? -1 : static_cast<int>(it - trace.begin());
  }
  std::string HostLine() const { return "Host=127.0.0.1 port=" + gf->MailPort + " user="; }

  std::unique_ptr<peers::TPeer> sink;
  std::unique_ptr<TGelmarEVAL> parser;
  IXMLDocument doc;
};

// The usual parts of a node, so that a case names only what it is about.
std::string Node(const std::string& mailto, const std::string& cc = "",
                 const std::string& subject = "Invoice", const std::string& more = "") {
  return "<mailto>" + mailto + "</mailto><cc>" + cc + "</cc><subject>" + subject +
         "</subject><msoutlook></msoutlook>" + more;
}

TEST_P(XSmtp, RecordMailReachesTheServerWholeAndWithoutBcc) {
  const std::string longLine(2000, 'x');
  const std::string result =
      Send("<bcc>hidden@example.org</bcc>"
           "<mailto>a@example.org, Bob Brown &lt;b@example.org&gt;</mailto>"
           "<cc> c@example.org </cc><subject>  Rechnung für Jörg  </subject>"
           "<body><l>Grüße aus Köln</l><l>.a line that starts with a dot</l><l>.</l><l>" +
           longLine + "</l><l>last line</l></body><msoutlook></msoutlook>");
  EXPECT_EQ(result, "");
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 1u);
  const peers::TSinkMail& m = mails[0];
  EXPECT_EQ(m.Envelope,
            Envelope({"a@example.org", "b@example.org", "c@example.org", "hidden@example.org"}));
  EXPECT_EQ(m.Header("From"), "runner@example.org");
  EXPECT_EQ(m.Header("To"), "a@example.org, Bob Brown <b@example.org>");
  EXPECT_EQ(m.Header("Cc"), "c@example.org");
  EXPECT_EQ(m.Header("Subject"), "Rechnung für Jörg");
  for (const char* h : {"Date", "Message-ID", "MIME-Version"}) EXPECT_TRUE(m.HasHeader(h)) << h;
  EXPECT_FALSE(m.HasHeader("Bcc"));
  EXPECT_EQ(m.Raw.find("hidden@"), std::string::npos) << "a bcc address shows in the message";
  EXPECT_EQ(m.Body, "Grüße aus Köln\r\n.a line that starts with a dot\r\n.\r\n" + longLine +
                        "\r\nlast line\r\n");

  // The road through the sender, in order, with the host line right after
  // the connect line.
  int at = -1;
  for (const std::string& line : std::vector<std::string>{
           "Sending mail through SMTP", "QundorMailClent function strats",
        "GetMessageData function starts", "Assigning data to MailMessage",
        "ConnectSMTP function strats", "Connecting to SMTP", HostLine(), "  About to send mail",
        "  After send mail", "ConnectSMTP function ends", "GetMessageData function ends",
        "QundorMailClent function ends"}) {
    const int i = TraceIndex(line);
    EXPECT_GT(i, at) << "trace line \"" << line << "\" missing or out of order";
    at = std::max(at, i);
  }
  EXPECT_EQ(TraceIndex(HostLine()), TraceIndex("Connecting to SMTP") + 1);
}

TEST_P(XSmtp, BodyGivenAsOneTextGoesOutLineByLine) {
  EXPECT_EQ(Send(Node("a@example.org") + "<body>first\nsecond\n.third</body>"), "");
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 1u);
  const peers::TSinkMail& m = mails[0];
  EXPECT_EQ(m.Body, "first\r\nsecond\r\n.third\r\n");
  EXPECT_EQ(m.Raw.find("first\nsecond"), std::string::npos) << "a bare LF went out";
}

// Every case fails before anything reaches the server, with the system's
// message, and leaves the node as it was.
TEST_P(XSmtp, NodeAndSettingErrorsSendNothing) {
  struct Case {
    std::string children, message, port = "";
  };
  const std::string oob = "List index out of bounds (-1)";
  const std::vector<Case> cases = {
      {Node(""), "To address can't be empty"},
      {Node("   "), "To address can't be empty"},
      {"<cc/><subject>s</subject><msoutlook/>", oob},
      {"<mailto>a@example.org</mailto><subject>s</subject><msoutlook/>", oob},
      {"<mailto>a@example.org</mailto><cc/><msoutlook/>", oob},
      {"<mailto>a@example.org</mailto><cc/><subject>s</subject>", oob},
      {Node("a b@x.org"), "Invalid e-mail address \"a b@x.org\""},
      {Node("a@example.org"), "'x5' is not a valid integer value", "x5"},
      {Node("a@example.org"), "'70000' is not a valid port number", "70000"},
      {Node("a@example.org, reject@example.org"), "User unknown\r\n5.1.1"},
  };
  const std::string port = gf->MailPort;
  for (const auto& c : cases) {
    gf->MailPort = c.port.empty() ? port : c.port;
    EXPECT_EQ(Failure(c.children), c.message) << c.children;
    EXPECT_EQ(doc->DocumentElement().XML(), LoadXMLData("<mail>" + c.children + "</mail>")
                                                ->DocumentElement()
                                                .XML())
        << "the node was changed: " << c.children;
  }
  EXPECT_EQ(MailCount(), 0);
}

TEST_P(XSmtp, SubstituteVariablesTable) {
  TXSMTP x;
  x.Qnpro = prov.get();
  x.Parser = parser.get();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Meeting at 10:30", "Meeting at 10:30"},
      {":custmail", "buyer@example.org"},
      {":nosuch", ":nosuch"},
      {"Order :ordno for :who", "Order 4711 for Anna"},
      {"Dear :who", "Dear Anna"},
      {"Dear :who, see you", "Dear :who, see you"},  // the comma is part of the name
      {"line :who\nnext :who", "line Anna\nnext Anna"},
      {":when", ":who"},  // an inserted value is not searched again
      {": alone", ": alone"},
      {"::who", ":Anna"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(x.SubstituteVariables(in, 3), out) << in;
}

// A mail with variables goes out with them replaced where they stand; the
// rest is sent as written.
TEST_P(XSmtp, VariablesInTheMailAreReplaced) {
  struct Case {
    std::string mailto, subject, line;
    std::vector<std::string> rcpt;
    std::string wantSubject, wantBody;
  };
  const std::vector<Case> cases = {
      {":custmail", "Order :ordno", "Dear :who", {"buyer@example.org"}, "Order 4711", "Dear Anna\r\n"},
      {"a@example.org", "Order :ordno", "plain", {"a@example.org"}, "Order 4711", "plain\r\n"},
      {"a@example.org", "Meeting", "at 10:30 :when", {"a@example.org"}, "Meeting",
       "at 10:30 :who\r\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(Send(Node(c.mailto, "", c.subject, "<body><l>" + c.line + "</l></body>")), "");
    const auto mails = Mails();
    ASSERT_EQ(static_cast<int>(mails.size()), ++n);
    const peers::TSinkMail& m = mails.back();
    EXPECT_EQ(m.Envelope, Envelope(c.rcpt)) << c.mailto;
    EXPECT_EQ(m.Header("Subject"), c.wantSubject);
    EXPECT_EQ(m.Body, c.wantBody);
  }
  // An unknown variable stays as written, so the recipient is refused as
  // an address rather than sent somewhere else.
  EXPECT_EQ(Failure(Node(":nosuch", "", "x :who")), "Invalid e-mail address \":nosuch\"");
  EXPECT_EQ(MailCount(), n);
}

// An iview mail (no grid here) sends exactly one mail, with or without
// variables.
TEST_P(XSmtp, IviewMailSendsOneMailEitherWay) {
  EXPECT_EQ(Send(Node("a@example.org"), "iview"), "");
  EXPECT_EQ(Send(Node(":custmail", "", "Order :ordno"), "iview"), "");
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].Envelope, Envelope({"a@example.org"}));
  EXPECT_EQ(mails[1].Envelope, Envelope({"buyer@example.org"}));
  EXPECT_EQ(mails[1].Header("Subject"), "Order 4711");
}

TEST_P(XSmtp, LineBreakFromAVariableInAHeaderIsRefused) {
  for (const std::string& children : std::vector<std::string>{
           Node(":evil"), Node("a@example.org", ":evil"), Node("a@example.org", "", ":evilsubj"),
        "<bcc>:evil</bcc>" + Node("a@example.org")})
    EXPECT_EQ(Failure(children), "Invalid mail header value") << children;
  EXPECT_EQ(MailCount(), 0);
}

TEST_P(XSmtp, BccOfOneMailIsNotKeptForTheNext) {
  doc = LoadXMLData("<mail><bcc>hidden@example.org</bcc>" + Node("a@example.org") + "</mail>");
  IXMLDocument second = LoadXMLData("<mail>" + Node("b@example.org") + "</mail>");
  TXSMTP x;
  x.Qnpro = prov.get();
  x.StructType = "tstruct";
  EXPECT_EQ(x.SendMail(doc->DocumentElement()), "");
  EXPECT_EQ(x.SendMail(second->DocumentElement()), "");
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[1].Envelope, Envelope({"b@example.org"}));
}

// A user without a password does not log in: the mail goes out plain.
// With both set the login needs TLS, which this server lacks: the mail
// fails before the login.
TEST_P(XSmtp, LoginOnlyWithBothSettingsAndNeverInClear) {
  StartSink({"--user", "tester", "--password", kPassword});
  gf->MailUserId = "tester";
  EXPECT_EQ(Send(Node("a@example.org")), "");
  auto mails = Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].Envelope, Envelope({"a@example.org"})) << "logged in without a password";

  gf->MailPassword = kPassword;
  const std::string message = Failure(Node("b@example.org"));
  EXPECT_NE(message, "<sent>");
  EXPECT_EQ(message.find(kPassword), std::string::npos) << message;
  EXPECT_EQ(MailCount(), 1);
}

// Restores the process's trust when a test that set "cafile" ends.
struct TCaFileScope {
  explicit TCaFileScope(const std::string& path) { SetCaFile(path); }
  ~TCaFileScope() { SetCaFile(""); }
};

// Over STARTTLS on a port of its own, with the test authority trusted: a
// wrong password and a server that offers no login both fail the mail with
// the system's message, the right one delivers it; the password shows in no
// trace line, error log or message.
TEST_P(XSmtp, LoginOverStartTlsAndThePasswordStaysSecret) {
  const qntest::TTestCerts certs = qntest::MakeTestCerts(Dir() / "certs");
  TCaFileScope trust(certs.CaFile);
  const std::vector<std::string> tls{"--mode", "starttls", "--cert", certs.Cert, "--key", certs.Key,
                                     "--user", "tester", "--password", kPassword};
  gf->MailUserId = "tester";
  std::vector<std::string> messages;

  StartSink(tls);
  gf->MailPassword = "wrong-" + kPassword;
  messages.push_back(Failure(Node("a@example.org")));
  EXPECT_EQ(messages.back(), "SMTP authentication failed");
  EXPECT_EQ(MailCount(), 0);

  std::vector<std::string> noAuth = tls;
  noAuth.push_back("--no-auth");
  StartSink(noAuth);
  gf->MailPassword = kPassword;
  messages.push_back(Failure(Node("a@example.org")));
  EXPECT_EQ(messages.back(), "SMTP authentication failed");
  EXPECT_EQ(MailCount(), 0);

  StartSink(tls);
  trace.clear();
  EXPECT_EQ(Send(Node("a@example.org")), "");
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 1u);
  std::vector<std::string> want = Envelope({"a@example.org"});
  want.insert(want.end(), {"LOGIN tester", "TLS"});
  EXPECT_EQ(mails[0].Envelope, want);
  EXPECT_EQ(TraceIndex(HostLine()), TraceIndex("Connecting to SMTP") + 1);

  for (const auto& m : messages) EXPECT_EQ(m.find(kPassword), std::string::npos) << m;
  for (const auto& line : trace) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  EXPECT_EQ(ErrorLog().find(kPassword), std::string::npos);
  EXPECT_EQ(ReadFile("tracemsg.txt").find(kPassword), std::string::npos);
}

TEST_P(XSmtp, MailClientRoadFailsWithItsMessageAndSendsNothing) {
  const std::string node = "<mailto>a@example.org</mailto><cc/><subject>s</subject>"
                           "<edAttach>w__invoice</edAttach><msoutlook>TRUE</msoutlook>";
  EXPECT_EQ(Failure(node), "MS Outlook not installed...");
  EXPECT_NE(ErrorLog().find("\\uXSMTP\\SendMailByClient - The mail client road cannot run on "
                            "this system"),
            std::string::npos)
      << ErrorLog();
  EXPECT_NE(TraceIndex("Sending mail through Outlook"), -1);
  EXPECT_EQ(TraceIndex("Sending mail through SMTP"), -1);
  EXPECT_EQ(Failure("<mailto> </mailto><cc/><subject>s</subject><msoutlook>true</msoutlook>"),
            "To address can't be empty");
  EXPECT_EQ(MailCount(), 0);
  for (const auto& e : fs::directory_iterator(Dir()))
    EXPECT_NE(e.path().filename().string().rfind("invoice", 0), 0u) << "a document was made";
}

INSTANTIATE_TEST_SUITE_P(Servers, XSmtp, ::testing::Values("postgre"));

}  // namespace
