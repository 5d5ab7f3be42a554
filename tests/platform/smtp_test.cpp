// The mail writer, the address lists and the SMTP client against the test
// mail server (tests/runner/peers/smtp_sink.py), which keeps what it
// receives and what Python's mail reader decodes of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/net/Curl.h"
#include "platform/net/Http.h"
#include "platform/net/MailMessage.h"
#include "platform/net/Smtp.h"
#include "tests/runner/peers/peers.h"
#include "tests/runner/peers/smtp_sink.h"
#include "tests/support/TestCerts.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using peers::SinkMails;
using peers::TSinkMail;

// Turns a throwing call into its message, so a test can compare success and failure in one
// expression: "" stands for no exception. Only the text comes back; a test that needs the
// exception's type has to catch it inside f and throw it on.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(MailAddresses, ListsSplitIntoAddressesAndNames) {
  struct Case {
    const char* text;
    std::vector<TMailAddress> expected;
  } cases[] = {
      {"a@x.org", {{"", "a@x.org"}}},
      {"Ann Lee <ann@x.org>", {{"Ann Lee", "ann@x.org"}}},
      {"<ann@x.org>", {{"", "ann@x.org"}}},
      {"a@x.org, b@y.org;c@z.org", {{"", "a@x.org"}, {"", "b@y.org"}, {"", "c@z.org"}}},
      // A quoted name may hold either separator, and escaped quotes.
      {"\"Lee, Ann; \\\"Sales\\\"\" <ann@x.org>; b@y.org",
       {{"Lee, Ann; \"Sales\"", "ann@x.org"}, {"", "b@y.org"}}},
      {" ; a@x.org ,, ;", {{"", "a@x.org"}}},
      {"", {}},
      {"  ", {}},
      {"Jörg Müller <joerg@x.org>", {{"Jörg Müller", "joerg@x.org"}}},
      {"o'neil+tag@mail.x-y.org", {{"", "o'neil+tag@mail.x-y.org"}}},
      {"root@[127.0.0.1]", {{"", "root@[127.0.0.1]"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<TMailAddress> got = ParseAddressList(c.text);
    // The sizes must agree before the loop, which indexes c.expected by positions of got.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Name, c.expected[i].Name);
      EXPECT_EQ(got[i].Address, c.expected[i].Address);
    }
  }
}

TEST(MailAddresses, AnythingElseIsRefusedByItsItem) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"a b@x.org", "Invalid e-mail address \"a b@x.org\""},
      {"ok@x.org, nobody", "Invalid e-mail address \"nobody\""},
      // Unquoted, the comma splits the name from its address.
      {"Lee, Ann <ann@x.org>", "Invalid e-mail address \"Lee\""},
      {"Ann <ann@x.org", "Invalid e-mail address \"Ann <ann@x.org\""},
      {"Ann <ann@x.org> x", "Invalid e-mail address \"Ann <ann@x.org> x\""},
      {"@x.org", "Invalid e-mail address \"@x.org\""},
      {"a@", "Invalid e-mail address \"a@\""},
      {"a@@x.org", "Invalid e-mail address \"a@@x.org\""},
      {"a@x..org", "Invalid e-mail address \"a@x..org\""},
      {"<>", "Invalid e-mail address \"<>\""},
      {"\"Ann\" x <ann@x.org>", "Invalid e-mail address \"\"Ann\" x <ann@x.org>\""},
      // A line break would add headers or recipients.
      {"a@x.org\r\nBcc: spy@x.org", "Invalid mail header value"},
      {"a@x.org\n", "Invalid mail header value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ErrorOf([&] { ParseAddressList(c.text); }), c.error);
  }
}

TEST(MailMessage, HeaderValuesWithLineBreaksAreRefused) {
  // A colon followed by a blank looks like a header's own separator but is allowed inside a value.
  EXPECT_NO_THROW(CheckHeaderValue("plain text: 10:30"));
  for (const char* bad : {"a\rb", "a\nb", "a\r\nBcc: spy@x.org"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ErrorOf([&] { CheckHeaderValue(bad); }), "Invalid mail header value");
    // Write must refuse the value by itself, since callers can fill the fields without going
    // through CheckHeaderValue or ParseAddressList.
    TMailMessage m;
    m.From = {"", "from@x.org"};
    m.To = {{"", "to@x.org"}};
    m.Subject = bad;
    EXPECT_EQ(ErrorOf([&] { m.Write(); }), "Invalid mail header value");
    // With the subject valid again, the next failure can only come from the recipient's display
    // name.
    m.Subject = "ok";
    m.To = {{bad, "to@x.org"}};
    EXPECT_EQ(ErrorOf([&] { m.Write(); }), "Invalid mail header value");
  }
}

// Port 465 gives implicit TLS and 587 STARTTLS whether or not there is a login. The other ports
// tried, 25 and 2525, are plain without a login and move to STARTTLS with one.
TEST(SmtpPortRule, SecurityByPortAndLogin) {
  struct Case {
    uint16_t port;
    bool login;
    TSmtpSecurity expected;
  } cases[] = {
      {25, false, TSmtpSecurity::Plain},     {25, true, TSmtpSecurity::StartTls},
      {587, false, TSmtpSecurity::StartTls}, {587, true, TSmtpSecurity::StartTls},
      {465, false, TSmtpSecurity::ImplicitTls}, {465, true, TSmtpSecurity::ImplicitTls},
      {2525, false, TSmtpSecurity::Plain},   {2525, true, TSmtpSecurity::StartTls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.port) + (c.login ? " with login" : ""));
    EXPECT_EQ(SmtpSecurityFor(c.port, c.login), c.expected);
  }
}

// A sink per test, and one certificate authority for the whole program.
class SmtpSend : public qntest::TempStartFolder {
 protected:
  // Runs once before the first test of the suite, so the certificates are made a single time and
  // shared. The folder's path has to exist first because MakeTestCerts is given it.
  static void SetUpTestSuite() {
    certDir_ = new fs::path(fs::temp_directory_path() / qntest::UniqueName("smtpcerts"));
    certs_ = new qntest::TTestCerts(qntest::MakeTestCerts(*certDir_));
  }
  static void TearDownTestSuite() {
    // The folder is removed while certDir_ still points at its path; the path object itself is
    // deleted last.
    fs::remove_all(*certDir_);
    delete certs_;
    delete certDir_;
  }
  // The CA file is a setting of the whole process, not of one client. Clearing it here, which also
  // happens after a failed assertion, keeps the test CA from being trusted in the next test;
  // TheCaFileServesHttpsToo begins by expecting its certificate to be refused.
  ~SmtpSend() override { SetCaFile(""); }

  const qntest::TTestCerts& Certs() const { return *certs_; }
  // The folder handed to the sink and read back by Mails. Tests that start several sinks empty it
  // between cases, so that a count covers one case only.
  fs::path Out() const { return Dir() / "out"; }

  // mode: "plain", "starttls" or "tls"; extra: further arguments.
  void StartSink(const std::string& mode, std::vector<std::string> extra = {},
                 bool otherName = false) {
    // The output folder and the mode come first, then the certificate pair for the two TLS modes,
    // then the caller's extra arguments. otherName swaps certificate and key together, as a key
    // only fits its own certificate.
    std::vector<std::string> args{Out().string(), "--mode", mode};
    if (mode != "plain") {
      args.insert(args.end(), {"--cert", otherName ? Certs().OtherCert : Certs().Cert, "--key",
                               otherName ? Certs().OtherKey : Certs().Key});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    // The new peer is constructed before the assignment destroys the previous one, so for a moment
    // both exist. Settings takes the port from sink_ and therefore has to be called again after
    // each start.
    sink_ = std::make_unique<peers::TPeer>("smtp_sink.py", args);
  }

  // Needs a running sink: sink_ is dereferenced for the port, so StartSink has to come first.
  TSmtpSettings Settings(TSmtpSecurity security, const std::string& user = "",
                         const std::string& password = "") const {
    TSmtpSettings s;
    s.Host = "127.0.0.1";
    s.Port = static_cast<uint16_t>(sink_->Port());
    s.User = user;
    s.Password = password;
    s.Security = security;
    return s;
  }

  // The smallest mail that can be sent. Its body has no final line break, and tests change single
  // fields of the copy they get.
  static TMailMessage Simple() {
    TMailMessage m;
    m.From = {"", "from@x.org"};
    m.To = {{"", "to@x.org"}};
    m.Subject = "Hello";
    m.Body = "one line";
    return m;
  }

  // Connects, sends and disconnects; the error text, "" on success.
  static std::string SendOne(const TSmtpSettings& s, const TMailMessage& m) {
    // A new client for each call, so each mail sent this way has a connection of its own. When
    // Connect or Send throws, the later steps are skipped and the client is destroyed while the
    // exception travels to ErrorOf.
    return ErrorOf([&] {
      TSmtp smtp(s);
      smtp.Connect();
      smtp.Send(m);
      smtp.Disconnect();
    });
  }

  std::vector<TSinkMail> Mails() const { return SinkMails(Out()); }

 private:
  static fs::path* certDir_;
  static qntest::TTestCerts* certs_;
  // Belongs to the fixture object, which GoogleTest creates anew for each test. As a member it is
  // destroyed before the base class, whose folder holds the sink's output.
  std::unique_ptr<peers::TPeer> sink_;
};

fs::path* SmtpSend::certDir_ = nullptr;
qntest::TTestCerts* SmtpSend::certs_ = nullptr;

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every line break of the message is CR LF.
bool OnlyCrLf(const std::string& raw) {
  // Looks at both halves of a pair, so a lone CR and a lone LF are both found. In "a\r\nb" the CR
  // at 1 sees the LF at 2 and the other way round, and the result is true; in "\n\r" the LF at 0
  // has nothing before it and the result is false. The index tests keep the neighbour lookups
  // inside the string.
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) return false;
    if (raw[i] == '\r' && (i + 1 == raw.size() || raw[i + 1] != '\n')) return false;
  }
  return true;
}

TEST_F(SmtpSend, ARecordMailArrivesAsWritten) {
  StartSink("plain");
  // Longer than the 998 characters a mail line may have, so it cannot travel as one line and has
  // to be put together again by the reader.
  const std::string longLine(2000, 'w');
  // In SMTP a line holding only "." ends the message, so lines beginning with a dot must be
  // escaped on the way; one missed would cut the mail short or lose a dot. The blank line and the
  // blank at a line's end have to survive as well.
  const std::vector<std::string> lines = {
      "Dear customer,", ".a line that starts with a dot", ".", "..", longLine,
      "Grüße aus Köln – 10:30 € ✓", "", "trailing blank ", "end"};
  std::string body;
  // The breaks go between the lines and none after the last, which is why the decoded body is
  // expected with one more "\r\n" than was given.
  for (size_t i = 0; i < lines.size(); ++i) body += (i ? "\r\n" : "") + lines[i];

  TMailMessage m;
  m.From = {"Büro Süd", "office@x.org"};
  m.To = ParseAddressList("Ann Lee <ann@x.org>; \"Lee, Bob\" <bob@x.org>");
  m.Cc = ParseAddressList("carol@y.org");
  m.Bcc = ParseAddressList("Hidden One <hidden@z.org>");
  m.Subject = "Überfällige Rechnung 10:30";
  m.Body = body;
  ASSERT_EQ(SendOne(Settings(TSmtpSecurity::Plain), m), "");

  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 1u);
  const TSinkMail& got = mails[0];
  // The envelope names the recipients in the order To, Cc, Bcc, as bare addresses without display
  // names. This is the only place where the Bcc recipient may appear: the checks below want
  // neither a Bcc header nor the address anywhere in the raw text.
  EXPECT_EQ(got.Envelope,
            (std::vector<std::string>{"MAIL FROM:<office@x.org>", "RCPT TO:<ann@x.org>",
                                      "RCPT TO:<bob@x.org>", "RCPT TO:<carol@y.org>",
                                      "RCPT TO:<hidden@z.org>"}));
  EXPECT_EQ(got.Header("From"), "Büro Süd <office@x.org>");
  // The list was given with ";" but is written with ", ". Only the name containing a comma keeps
  // its quotes, since without them it would read as two items.
  EXPECT_EQ(got.Header("To"), "Ann Lee <ann@x.org>, \"Lee, Bob\" <bob@x.org>");
  EXPECT_EQ(got.Header("Cc"), "carol@y.org");
  EXPECT_EQ(got.Header("Subject"), "Überfällige Rechnung 10:30");
  EXPECT_EQ(got.Header("MIME-Version"), "1.0");
  EXPECT_NE(got.Header("Date"), "");
  EXPECT_EQ(got.Header("Message-ID").front(), '<');
  EXPECT_FALSE(got.HasHeader("Bcc"));
  EXPECT_EQ(got.Raw.find("hidden"), std::string::npos);
  EXPECT_TRUE(OnlyCrLf(got.Raw));
  EXPECT_EQ(got.Body, body + "\r\n");
}

TEST_F(SmtpSend, BodyLineEndsAndEmptyBodies) {
  StartSink("plain");
  struct Case {
    const char* body;
    const char* decoded;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n\r\n"},
      {"a\rb", "a\r\nb\r\n"},
      {"", "\r\n"},
      {"=3D is not decoded twice", "=3D is not decoded twice\r\n"},
  };
  // A lone LF or CR becomes CR LF, and one more break is added at the end even if the body already
  // ends with one: "a\nb\n" arrives as "a\r\nb\r\n\r\n". The text "=3D" must come back literally,
  // so an equals sign of the body itself has to be encoded too.
  for (const Case& c : cases) {
    TMailMessage m = Simple();
    m.Body = c.body;
    ASSERT_EQ(SendOne(Settings(TSmtpSecurity::Plain), m), "") << c.body;
  }
  const auto mails = Mails();
  // One mail for each case, in sending order, lets the loop below pair mails and cases by index.
  ASSERT_EQ(mails.size(), std::size(cases));
  for (size_t i = 0; i < mails.size(); ++i) {
    SCOPED_TRACE(cases[i].body);
    EXPECT_EQ(mails[i].Body, cases[i].decoded);
    EXPECT_TRUE(OnlyCrLf(mails[i].Raw));
  }
}

// Long headers are folded and encoded in pieces: none of it may show.
TEST_F(SmtpSend, LongHeadersArriveWhole) {
  StartSink("plain");
  std::string foreign;
  // 16 bytes but 11 characters a round, 960 bytes in all, so pieces cut by byte count would soon
  // split a multi-byte character. The trailing blank also has to survive the joining of the
  // pieces.
  for (int i = 0; i < 60; ++i) foreign += "Straße € ✓ ";
  // Plain ASCII, yet over the line limit and without a blank at which it could be folded.
  const std::string longAscii(1200, 's');
  std::string toText, toHeader;
  // Builds the same thirty recipients twice: as typed, with ";" after each and so a trailing one,
  // and as the header should read, with ", " between them.
  for (int i = 0; i < 30; ++i) {
    const std::string box = "Person Nr " + std::to_string(i) + " <p" + std::to_string(i) + "@x.org>";
    toText += box + ";";
    toHeader += (i ? ", " : "") + box;
  }
  for (const std::string& subject : {foreign, longAscii}) {
    TMailMessage m = Simple();
    m.From = {"Grüße-Büro Süd", "from@x.org"};
    m.To = ParseAddressList(toText);
    m.Subject = subject;
    ASSERT_EQ(SendOne(Settings(TSmtpSecurity::Plain), m), "");
  }
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].Header("Subject"), foreign);
  EXPECT_EQ(mails[1].Header("Subject"), longAscii);
  for (const TSinkMail& mail : mails) {
    EXPECT_EQ(mail.Header("To"), toHeader);
    EXPECT_EQ(mail.Header("From"), "Grüße-Büro Süd <from@x.org>");
    // One MAIL FROM and thirty RCPT TO lines.
    EXPECT_EQ(mail.Envelope.size(), 31u);
    // getline removes the LF but leaves the CR, so a line of the permitted 998 characters counts
    // 999 here.
    std::istringstream raw(mail.Raw);
    // The hard limit of a mail line, CR included.
    for (std::string line; std::getline(raw, line);) EXPECT_LE(line.size(), 999u) << line;
  }
}

TEST_F(SmtpSend, FilesArriveByteForByteUnderTheirNames) {
  StartSink("plain");
  std::string binary;
  // Forty rounds of all 256 byte values contain NUL, CR, LF and dots in plenty. With the five
  // zeros there are 10245 bytes, divisible by three, so the Base64 of this file ends without
  // padding, and the zeros at the end must not be dropped.
  for (int round = 0; round < 40; ++round)
    for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
  binary += std::string(5, '\0');
  qntest::Spit(Dir() / "blob.bin", binary);
  qntest::Spit(Dir() / "Prüf bericht.txt", "");

  TMailMessage m = Simple();
  m.Body = "see the files";
  // A file held in memory is never looked for on disk; its length leaves a
  // short last line of one byte.
  const std::string held = (Dir() / "held" / "held.bin").string();
  m.Files = {(Dir() / "blob.bin").string(), held, (Dir() / "Prüf bericht.txt").string()};
  // The key is the same string as the entry in Files. The folder "held" is never created, so an
  // attempt to read the path from disk would fail the send.
  m.Held[held] = binary.substr(0, 58);
  ASSERT_EQ(SendOne(Settings(TSmtpSecurity::Plain), m), "");

  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 1u);
  // The text and three files, in the order of Files.
  ASSERT_EQ(mails[0].Parts.size(), 4u);
  // No line break is added here, unlike in a mail without files: in MIME the break before a
  // boundary belongs to the boundary and not to the part.
  EXPECT_EQ(mails[0].Body, "see the files");
  EXPECT_EQ(mails[0].Parts[0].Type, "text/plain");
  EXPECT_EQ(mails[0].Parts[1].Name, "blob.bin");
  EXPECT_EQ(mails[0].Parts[1].Data, binary);
  EXPECT_EQ(mails[0].Parts[2].Name, "held.bin");
  EXPECT_EQ(mails[0].Parts[2].Data, binary.substr(0, 58));
  EXPECT_EQ(mails[0].Parts[3].Name, "Prüf bericht.txt");
  EXPECT_EQ(mails[0].Parts[3].Data, "");
  EXPECT_TRUE(OnlyCrLf(mails[0].Raw));
  // Base64 lines of 76 characters, the last one shorter.
  const std::string raw = mails[0].Raw;
  // Starts at the part's file name and finds the blank line ending its headers. If the name is
  // missing, the inner find returns npos, the outer one then does too, and the assertion below
  // reports it.
  const size_t at = raw.find("\r\n\r\n", raw.find("filename=\"held.bin\""));
  ASSERT_NE(at, std::string::npos);
  // 57 of the 58 bytes fill one line of 76 characters, and the last byte, 57 or '9', becomes
  // "OQ==". With both line breaks that is 76 + 2 + 4 + 2 = 84 characters.
  EXPECT_EQ(raw.substr(at + 4, 84), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\nOQ==\r\n");

  // A file that cannot be read stops the mail before the server sees it.
  m.Files.push_back((Dir() / "missing.pdf").string());
  EXPECT_NE(SendOne(Settings(TSmtpSecurity::Plain), m).find("missing.pdf"), std::string::npos);
  // Still the one mail from before.
  EXPECT_EQ(Mails().size(), 1u);
}

TEST_F(SmtpSend, ARefusedRecipientStopsTheWholeMail) {
  StartSink("plain");
  TMailMessage m = Simple();
  // The acceptable recipient comes first, so the refusal arrives when one recipient has already
  // been given to the server; even so, nobody may get the mail.
  m.To = ParseAddressList("ok@x.org, reject-me@x.org");
  TSmtp smtp(Settings(TSmtpSecurity::Plain));
  smtp.Connect();
  EXPECT_EQ(ErrorOf([&] { smtp.Send(m); }), "User unknown\r\n5.1.1");
  // A refused mail also ends the connection, so the caller has to connect again before the next
  // Send.
  EXPECT_FALSE(smtp.Connected());
  EXPECT_TRUE(Mails().empty());
}

TEST_F(SmtpSend, OneConnectionCarriesSeveralMails) {
  // The colon and the blank in the password show that user and password are not joined into one
  // "user:password" text that would be split at the wrong place.
  StartSink("starttls", {"--user", "mailer", "--password", "pa:ss word"});
  SetCaFile(Certs().CaFile);
  TSmtp smtp(Settings(TSmtpSecurity::StartTls, "mailer", "pa:ss word"));
  smtp.Connect();
  TMailMessage m = Simple();
  smtp.Send(m);
  m.Subject = "second";
  // Sent without another Connect, over the connection the first mail used.
  smtp.Send(m);
  smtp.Disconnect();
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 2u);
  for (const TSinkMail& mail : mails) {
    EXPECT_TRUE(HasLine(mail.Envelope, "LOGIN mailer"));
    EXPECT_TRUE(HasLine(mail.Envelope, "TLS"));
  }
  EXPECT_EQ(mails[1].Header("Subject"), "second");
  // After Disconnect, Send does not connect by itself but raises.
  EXPECT_EQ(ErrorOf([&] { smtp.Send(m); }), "The SMTP client is not connected");
}

// The login was checked on the connection Connect opened: when the server
// has closed it meanwhile, the send fails and nothing goes out over another.
TEST_F(SmtpSend, ALostConnectionFailsTheSend) {
  StartSink("starttls", {"--user", "mailer", "--password", "pw", "--idle", "0.5"});
  SetCaFile(Certs().CaFile);
  TSmtp smtp(Settings(TSmtpSecurity::StartTls, "mailer", "pw"));
  smtp.Connect();
  // Well beyond the sink's idle time of half a second, so the connection is closed by the server
  // while the client still holds it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  bool server = false;
  const std::string error = ErrorOf([&] {
    // ErrorOf returns only the text, so the type is noted here and the exception thrown on.
    try {
      smtp.Send(Simple());
    } catch (const ESmtpServerFailure&) {
      server = true;
      throw;
    }
  });
  EXPECT_NE(error, "");
  EXPECT_TRUE(server);
  EXPECT_FALSE(smtp.Connected());
  EXPECT_TRUE(Mails().empty());

  // Should libcurl open a new connection in its place, the handle stops
  // before the first command on it.
  TCurl c;
  // This handle has no earlier connection to reuse, so Perform must open one. After KeepConnection
  // that has to end in the "was lost" error, although the sink is there to answer.
  c.SetProtocols("smtp");
  c.SetUrl("smtp://127.0.0.1:" + std::to_string(Settings(TSmtpSecurity::Plain).Port));
  c.KeepConnection(1);
  std::string ignored;
  c.ReceiveInto(ignored);
  EXPECT_NE(ErrorOf([&] { c.Perform(); }).find("was lost"), std::string::npos);
}

// What a failure was: the server's (it could not be reached, kept silent,
// went away or said it is closing) or the mail's (the server refused it, or
// it could not be sent from here). Only the first may stop a job that mails
// row by row; the text is the one the row keeps either way.
TEST_F(SmtpSend, AFailingServerIsToldFromARefusedMail) {
  struct Restore {
    // NetLimits returns a reference to shared settings. The copy is taken before the two
    // assignments below and written back by the destructor, however the test ends, so later tests
    // do not run with limits of one second.
    TNetLimits saved = NetLimits();
    ~Restore() { NetLimits() = saved; }
  } restore;
  NetLimits().ConnectSeconds = 1;
  NetLimits().StallSeconds = 1;
  StartSink("plain");
  peers::TPeer silent("bad_server.py", {"silent"});
  peers::TPeer hangup("bad_server.py", {"hangup"});
  int gone = 0;
  {
    // Started only to obtain a port number; the peer is destroyed at the end of the block, and the
    // number then stands for a port where nothing listens.
    peers::TPeer ended("bad_server.py", {"hangup"});
    gone = ended.Port();
  }
  const int sink = Settings(TSmtpSecurity::Plain).Port;
  struct Case {
    const char* what;
    int port;
    const char* to;
    bool login;
    bool server;
    std::string error;  // "%" for the port; "": libcurl's words, which vary
  } cases[] = {
      {"silent", silent.Port(), "to@x.org", false, true, "Connecting to smtp://127.0.0.1:%/ took more than 1 second"},
      {"silent, with a login", silent.Port(), "to@x.org", true, true,
       "Connecting to smtp://127.0.0.1:%/ took more than 1 second"},
      {"hangs up without a word", hangup.Port(), "to@x.org", false, true, ""},
      {"nothing listens", gone, "to@x.org", false, true, ""},
      {"closing (421)", sink, "busy@x.org", false, true, "Service not available, closing channel\r\n4.3.2"},
      {"a refused recipient", sink, "reject@x.org", false, false, "User unknown\r\n5.1.1"},
      {"a refused message", sink, "nodata@x.org", false, false, "Message refused\r\n5.6.0"},
      {"no plain address", sink, "a b@x.org", false, false, "Invalid e-mail address \"a b@x.org\""},
  };
  peers::TDeadline guard(silent, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSmtpSettings s = Settings(TSmtpSecurity::Plain, c.login ? "u1" : "", c.login ? "pw" : "");
    // Settings filled in the sink's port; the case's own replaces it.
    s.Port = static_cast<uint16_t>(c.port);
    TMailMessage m = Simple();
    m.To = {{"", c.to}};
    bool server = false;
    const std::string error = ErrorOf([&] {
      try {
        // Construction and Connect lie inside the try as well, because a silent or absent server
        // already fails there, while the sink's refusals come during Send.
        TSmtp smtp(s);
        smtp.Connect();
        smtp.Send(m);
      } catch (const ESmtpServerFailure&) {
        server = true;
        throw;
      }
    });
    EXPECT_EQ(server, c.server) << error;
    if (c.error.empty()) {
      EXPECT_NE(error, "");
    } else {
      std::string expected = c.error;
      if (const size_t at = expected.find('%'); at != std::string::npos)
        expected.replace(at, 1, std::to_string(c.port));
      EXPECT_EQ(error, expected);
    }
  }
  EXPECT_TRUE(Mails().empty());
}

TEST_F(SmtpSend, LoginOnlyWithUserAndPasswordAndNeverInClear) {
  struct Case {
    const char* what;
    const char* mode;
    std::vector<std::string> sinkArgs;
    TSmtpSecurity security;
    const char* user;
    const char* password;
    const char* error;  // "": delivered
    bool loggedIn;
  } cases[] = {
      {"login over STARTTLS", "starttls", {"--user", "u1", "--password", "pw"},
       TSmtpSecurity::StartTls, "u1", "pw", "", true},
      {"login over implicit TLS", "tls", {"--user", "u1", "--password", "pw"},
       TSmtpSecurity::ImplicitTls, "u1", "pw", "", true},
      {"a user without a password does not log in", "starttls",
       {"--user", "u1", "--password", "pw"}, TSmtpSecurity::StartTls, "u1", "", "", false},
      {"a password without a user does not log in", "starttls",
       {"--user", "u1", "--password", "pw"}, TSmtpSecurity::StartTls, "", "pw", "", false},
      {"a login on a plain port still takes STARTTLS", "starttls",
       {"--user", "u1", "--password", "pw"}, TSmtpSecurity::Plain, "u1", "pw", "", true},
      {"wrong password", "starttls", {"--user", "u1", "--password", "pw"},
       TSmtpSecurity::StartTls, "u1", "wrong", "SMTP authentication failed", false},
      {"a server that offers no AUTH", "starttls", {"--user", "u1", "--password", "pw", "--no-auth"},
       TSmtpSecurity::StartTls, "u1", "pw", "SMTP authentication failed", false},
      {"a server that knows no login offers no AUTH", "tls", {}, TSmtpSecurity::ImplicitTls,
       "u1", "pw", "SMTP authentication failed", false},
  };
  // One setting does for all cases, as the sinks started here use the same certificate.
  SetCaFile(Certs().CaFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the previous case delivered; otherwise its mail would be counted for this one.
    fs::remove_all(Out());
    StartSink(c.mode, c.sinkArgs);
    // The row with TSmtpSecurity::Plain and a login expects delivery over TLS: a login makes the
    // client take STARTTLS even if the settings do not ask for it. With only a user or only a
    // password the mail is delivered without logging in.
    EXPECT_EQ(SendOne(Settings(c.security, c.user, c.password), Simple()), c.error);
    const auto mails = Mails();
    if (*c.error) {
      EXPECT_TRUE(mails.empty());
      continue;
    }
    ASSERT_EQ(mails.size(), 1u);
    // Compared in both directions, so a login that should not have happened fails the case too.
    EXPECT_EQ(HasLine(mails[0].Envelope, "LOGIN u1"), c.loggedIn);
    EXPECT_TRUE(HasLine(mails[0].Envelope, "TLS"));
  }

  // With no STARTTLS to be had, the login is not sent in clear at all.
  fs::remove_all(Out());
  StartSink("plain");
  // Any error will do; what counts is that the send fails instead of going on without TLS.
  EXPECT_NE(SendOne(Settings(TSmtpSecurity::Plain, "u1", "pw"), Simple()), "");
  EXPECT_TRUE(Mails().empty());
}

TEST_F(SmtpSend, TlsIsVerifiedAndNeverOptional) {
  struct Case {
    const char* what;
    const char* mode;
    bool otherName;
    TSmtpSecurity security;
    bool trustCa;
    bool delivered;
  } cases[] = {
      {"STARTTLS required, the server has none", "plain", false, TSmtpSecurity::StartTls, true,
       false},
      {"a plain client at a STARTTLS-only server", "starttls", false, TSmtpSecurity::Plain, true,
       false},
      {"STARTTLS with the test CA trusted", "starttls", false, TSmtpSecurity::StartTls, true, true},
      {"STARTTLS, the test CA not trusted", "starttls", false, TSmtpSecurity::StartTls, false,
       false},
      {"implicit TLS with the test CA trusted", "tls", false, TSmtpSecurity::ImplicitTls, true,
       true},
      {"implicit TLS, the test CA not trusted", "tls", false, TSmtpSecurity::ImplicitTls, false,
       false},
      {"a certificate for another name", "tls", true, TSmtpSecurity::ImplicitTls, true, false},
      {"STARTTLS, a certificate for another name", "starttls", true, TSmtpSecurity::StartTls, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Out());
    // An empty name takes back the trust left by the previous case, which the "not trusted" rows
    // depend on.
    SetCaFile(c.trustCa ? Certs().CaFile : "");
    StartSink(c.mode, {}, c.otherName);
    const std::string error = SendOne(Settings(c.security), Simple());
    // Only success or failure is compared, and the text is printed to explain a mismatch. The
    // count below checks separately that a failed send left no mail behind.
    EXPECT_EQ(error.empty(), c.delivered) << error;
    EXPECT_EQ(Mails().size(), c.delivered ? 1u : 0u);
  }
}

TEST_F(SmtpSend, AnUnreadableCaFileIsNamed) {
  StartSink("tls");
  fs::create_directories(Dir() / "a folder");
  qntest::Spit(Dir() / "garbage.pem", "not a certificate\n");
  // A missing file, a folder and a file without a certificate must all give the same message, so
  // the user learns which setting to correct instead of seeing a general TLS error.
  for (const fs::path& p :
       {Dir() / "missing.pem", Dir() / "a folder", Dir() / "garbage.pem"}) {
    SCOPED_TRACE(p.string());
    SetCaFile(p.string());
    EXPECT_EQ(SendOne(Settings(TSmtpSecurity::ImplicitTls), Simple()),
              "The CA file \"" + p.string() + "\" named by \"cafile\" cannot be read");
  }
  EXPECT_TRUE(Mails().empty());
}

// The same setting serves the other TLS clients of the layer.
TEST_F(SmtpSend, TheCaFileServesHttpsToo) {
  fs::create_directories(Dir() / "rec");
  peers::TPeer web("soap_server.py",
                   {"urn:test/", (Dir() / "rec").string(), Certs().Cert, Certs().Key});
  const std::string url = "https://127.0.0.1:" + std::to_string(web.Port()) + "/service.wsdl";
  // No CA file is set yet, so the server's certificate, signed by the test CA, has to be refused.
  EXPECT_NE(ErrorOf([&] { THttpClient().Get(url); }).find("certificate"), std::string::npos);

  SetCaFile(Certs().CaFile);
  EXPECT_EQ(THttpClient().Get(url).Status, 200);
  // A handle keeps the setting across Reset.
  TCurl c;
  // Reset clears the options of a handle, so the CA file must be applied again for the request
  // below to pass verification.
  c.Reset();
  c.SetProtocols("https");
  c.SetUrl(url);
  std::string body;
  c.ReceiveInto(body);
  EXPECT_NO_THROW(c.Perform());
  EXPECT_NE(body.find("wsdl:definitions"), std::string::npos);

  // A changed setting reaches the next client, and the HTTP side words the error exactly as the
  // SMTP side does.
  SetCaFile((Dir() / "missing.pem").string());
  EXPECT_EQ(ErrorOf([&] { THttpClient().Get(url); }),
            "The CA file \"" + (Dir() / "missing.pem").string() +
                "\" named by \"cafile\" cannot be read");
}

}  // namespace
