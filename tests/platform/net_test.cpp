// The FTP and HTTP clients against real peers on 127.0.0.1: a pyftpdlib
// server with one user, and the test web service over http.server.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/net/Curl.h"
#include "platform/net/Ftp.h"
#include "platform/net/Http.h"
#include "tests/runner/peers/peers.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using qntest::Slurp;

using qntest::Spit;

TEST(NetHostPort, SplitsTheAddress) {
  struct Case {
    const char* address;
    const char* host;
    int port;  // 0: refused
  } cases[] = {
      {"ftp.example.org", "ftp.example.org", 21},
      {"10.0.0.5:2121", "10.0.0.5", 2121},
      {"h:65535", "h", 65535},
      {"h:", "", 0},
      {"h:x21", "", 0},
      {"h:0", "", 0},
      {"h:70000", "", 0},
      {"[::1]", "[::1]", 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    if (c.port == 0) {
      EXPECT_THROW(SplitHostPort(c.address, 21), ENetError);
      continue;
    }
    const THostPort hp = SplitHostPort(c.address, 21);
    EXPECT_EQ(hp.Host, c.host);
    EXPECT_EQ(hp.Port, c.port);
  }
}

class NetFtp : public qntest::TempStartFolder {
 protected:
  NetFtp() {
    fs::create_directories(Root() / "in");
    server = std::make_unique<peers::TPeer>(
        "ftp_server.py",
        std::vector<std::string>{Root().string(), "tester", "s3cret", (Dir() / "events").string()});
  }
  fs::path Root() const { return Dir() / "root"; }
  std::string Events() const { return ReadFile("events"); }
  std::unique_ptr<TFtpClient> Client(const std::string& password = "s3cret") {
    auto c = std::make_unique<TFtpClient>();
    c->Host = "127.0.0.1:" + std::to_string(server->Port());
    c->Username = "tester";
    c->Password = password;
    return c;
  }
  std::unique_ptr<peers::TPeer> server;
};

TEST_F(NetFtp, PutAndGetMoveEveryByte) {
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  bytes += "\r\n\n\r";  // an ASCII transfer would change these
  Spit(Dir() / "up.bin", bytes);
  Spit(Root() / "in" / "up.bin", "old content that is longer than nothing");
  auto c = Client();
  c->Connect();
  EXPECT_TRUE(c->Connected());
  c->Put(StartPath() + "up.bin", "/in/up.bin");
  EXPECT_EQ(Slurp(Root() / "in" / "up.bin"), bytes);

  Spit(Dir() / "down.bin", "a local file the download replaces");
  c->Get("in/up.bin", StartPath() + "down.bin");
  EXPECT_EQ(Slurp(Dir() / "down.bin"), bytes);
  c->Disconnect();
  EXPECT_FALSE(c->Connected());
  for (const auto& e : fs::directory_iterator(Dir()))
    EXPECT_NE(e.path().extension(), ".part") << "temporary file left: " << e.path();
  const std::string events = Events();
  EXPECT_NE(events.find("CMD TYPE I"), std::string::npos);
  EXPECT_NE(events.find("CMD STOR /in/up.bin"), std::string::npos);
  EXPECT_NE(events.find("CMD RETR in/up.bin"), std::string::npos);
  EXPECT_NE(events.find("CMD QUIT"), std::string::npos);
}

TEST_F(NetFtp, FailedDownloadKeepsTheLocalFile) {
  Spit(Dir() / "keep.txt", "still here");
  auto c = Client();
  c->Connect();
  try {
    c->Get("/in/none.txt", StartPath() + "keep.txt");
    FAIL() << "no error";
  } catch (const ENetError& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 4), "550 ");
  }
  EXPECT_EQ(Slurp(Dir() / "keep.txt"), "still here");
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir()), fs::directory_iterator()), 3)
      << "only keep.txt, root and events";
}

TEST_F(NetFtp, CommandsWithoutTransfer) {
  Spit(Root() / "in" / "gone.txt", "x");
  auto c = Client();
  c->Connect();
  c->Delete("/in/gone.txt");
  c->ChangeDir("/in");
  c->MakeDir("made");
  c->Disconnect();
  EXPECT_FALSE(fs::exists(Root() / "in" / "gone.txt"));
  EXPECT_TRUE(fs::is_directory(Root() / "in" / "made"));
  const std::string events = Events();
  EXPECT_NE(events.find("CMD DELE /in/gone.txt"), std::string::npos);
  EXPECT_NE(events.find("CMD CWD /in\nCMD MKD made"), std::string::npos) << events;
  EXPECT_EQ(events.find("CMD RETR"), std::string::npos);
  EXPECT_EQ(events.find("CMD STOR"), std::string::npos);
}

TEST_F(NetFtp, ServerRefusalsBecomeTheMessage) {
  auto bad = Client("wrong");
  try {
    bad->Connect();
    FAIL() << "logged in with a wrong password";
  } catch (const ENetError& e) {
    EXPECT_EQ(std::string(e.what()), "530 Authentication failed.");
  }
  EXPECT_FALSE(bad->Connected());

  auto c = Client();
  c->Connect();
  try {
    c->Delete("/in/none.txt");
    FAIL() << "no error";
  } catch (const ENetError& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 4), "550 ");
  }
}

TEST_F(NetFtp, LineBreaksNeverReachTheServer) {
  auto c = Client();
  c->Connect();
  EXPECT_THROW(c->Delete("a.txt\r\nDELE b.txt"), ENetError);
  EXPECT_THROW(c->MakeDir("x\nRMD in"), ENetError);
  EXPECT_THROW(c->Put(StartPath() + "events", "a\r\nb"), ENetError);
  auto d = Client("s3cret\r\nDELE x");
  EXPECT_THROW(d->Connect(), ENetError);
  const std::string events = Events();
  EXPECT_EQ(events.find("DELE"), std::string::npos) << events;
  EXPECT_EQ(events.find("RMD"), std::string::npos) << events;
}

TEST_F(NetFtp, UnreachableServer) {
  auto c = Client();
  // A port nobody listens on: the server's own, once it has stopped.
  c->Host = "127.0.0.1:" + std::to_string(server->Port());
  server.reset();
  EXPECT_THROW(c->Connect(), ENetError);
  EXPECT_FALSE(c->Connected());
}

class NetHttp : public qntest::TempStartFolder {
 protected:
  NetHttp() {
    fs::create_directories(Dir() / "rec");
    server = std::make_unique<peers::TPeer>(
        "soap_server.py", std::vector<std::string>{"urn:test/", (Dir() / "rec").string()});
    base = "http://127.0.0.1:" + std::to_string(server->Port());
  }
  std::unique_ptr<peers::TPeer> server;
  std::string base;
};

TEST_F(NetHttp, GetAndPost) {
  THttpClient http;
  const THttpResponse wsdl = http.Get(base + "/service.wsdl");
  EXPECT_EQ(wsdl.Status, 200);
  EXPECT_EQ(wsdl.StatusLine.substr(0, 5), "HTTP/");
  EXPECT_NE(wsdl.Body.find("targetNamespace=\"urn:test/\""), std::string::npos);

  const THttpResponse missing = http.Get(base + "/nothing");
  EXPECT_EQ(missing.Status, 404);
  EXPECT_NE(missing.StatusLine.find("404"), std::string::npos);

  const std::string body = "<x>\xC3\xA9</x>";
  const THttpResponse posted =
      http.Post(base + "/service", body, {"Content-Type: text/xml; charset=utf-8", "X-Test: 1"});
  EXPECT_EQ(posted.Status, 200);
  EXPECT_EQ(Slurp(Dir() / "rec" / "request-1.body"), body);
  const std::string headers = Slurp(Dir() / "rec" / "request-1.headers");
  EXPECT_NE(headers.find("Content-Type: text/xml; charset=utf-8\n"), std::string::npos);
  EXPECT_NE(headers.find("X-Test: 1\n"), std::string::npos);
  EXPECT_EQ(headers.find("Expect:"), std::string::npos);

  EXPECT_THROW(http.Post(base + "/service", "", {"X-Bad: a\r\nX-Evil: b"}), ENetError);
}

TEST_F(NetHttp, TransportFailuresAndForeignSchemes) {
  THttpClient http;
  const std::string url = base + "/service.wsdl";
  server.reset();
  EXPECT_THROW(http.Get(url), ENetError);
  EXPECT_THROW(http.Get("file:///etc/passwd"), ENetError);
  EXPECT_THROW(http.Get("ftp://127.0.0.1/x"), ENetError);
}

class NetHttps : public qntest::TempStartFolder {};

TEST_F(NetHttps, AServerWithoutATrustedCertificateIsRefused) {
  const std::string cert = (Dir() / "cert.pem").string();
  const std::string key = (Dir() / "key.pem").string();
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + key +
      " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  fs::create_directories(Dir() / "rec");
  peers::TPeer server("soap_server.py", {"urn:test/", (Dir() / "rec").string(), cert, key});
  try {
    THttpClient().Get("https://127.0.0.1:" + std::to_string(server.Port()) + "/service.wsdl");
    FAIL() << "a self-signed certificate was accepted";
  } catch (const ENetError& e) {
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }
}

}  // namespace
