// The limits every network transfer keeps, against peers on 127.0.0.1 that
// misbehave (bad_server.py): one that never answers, one that stops in the
// middle of a reply, one that sends far more than an HTTP reply may hold.
// The time limits are lowered to seconds so the runs stay short; the size
// limit is the real one.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/net/Curl.h"
#include "platform/net/Ftp.h"
#include "platform/net/Http.h"
#include "tests/runner/peers/peers.h"
#include "tests/support/TestSupport.h"

namespace {

struct TOutcome {
  std::string Error;  // "" when the call succeeded
  double Seconds = 0;
};

// Runs call and gives its ENetError text and the time it took; the peer is
// stopped if the call still runs at the deadline.
TOutcome EndsBy(double deadline, peers::TPeer& peer, const std::function<void()>& call) {
  TOutcome out;
  peers::TDeadline guard(peer, deadline);
  const auto start = std::chrono::steady_clock::now();
  try {
    call();
  } catch (const ENetError& e) {
    out.Error = e.what();
  }
  out.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return out;
}

class NetTransferLimits : public qntest::TempStartFolder {
 protected:
  NetTransferLimits() : saved_(NetLimits()) {}
  ~NetTransferLimits() override { NetLimits() = saved_; }

 private:
  TNetLimits saved_;
};

TEST_F(NetTransferLimits, SilentAndStalledPeersEndAtTheLimitNamingThePeer) {
  const long kLimit = 2;  // for connecting and for a stall alike
  NetLimits().ConnectSeconds = kLimit;
  NetLimits().StallSeconds = kLimit;
  qntest::Spit(Dir() / "up.txt", "a small upload");
  const std::string kStalled = " for 2 seconds; the transfer was ended";
  const auto ftp = [this](int port, const std::function<void(TFtpClient&)>& then) {
    TFtpClient c;
    c.Host = "127.0.0.1:" + std::to_string(port);
    c.Username = "tester";
    c.Password = "Ftp-Secret-4";
    c.Connect();
    then(c);
  };
  struct Case {
    const char* name;
    const char* mode;  // of bad_server.py
    // Runs the transfer against the peer at the port.
    std::function<void(int)> run;
    // The error, with "%" where the peer's port goes.
    std::string error;
  } cases[] = {
      {"HTTP GET, never answered", "silent",
       [](int port) {
         // Credentials and query of the address stay out of the message.
         THttpClient().Get("http://web:Http-Secret-9@127.0.0.1:" + std::to_string(port) +
                           "/service.wsdl?token=Http-Secret-9");
       },
       "Nothing moved to or from http://127.0.0.1:%/service.wsdl" + kStalled},
      {"HTTP POST, never answered", "silent",
       [](int port) {
         THttpClient().Post("http://127.0.0.1:" + std::to_string(port) + "/service", "<x/>",
                            {"Content-Type: text/xml"});
       },
       "Nothing moved to or from http://127.0.0.1:%/service" + kStalled},
      {"HTTP GET, stops in the body", "http-stall",
       [](int port) { THttpClient().Get("http://127.0.0.1:" + std::to_string(port) + "/a"); },
       "Nothing moved to or from http://127.0.0.1:%/a" + kStalled},
      {"HTTP POST, stops in the body", "http-stall",
       [](int port) {
         THttpClient().Post("http://127.0.0.1:" + std::to_string(port) + "/b", "<x/>", {});
       },
       "Nothing moved to or from http://127.0.0.1:%/b" + kStalled},
      {"FTP, no greeting", "silent", [&](int port) { ftp(port, [](TFtpClient&) {}); },
       "Connecting to 127.0.0.1:% took more than 2 seconds"},
      {"FTP download, stops in the file", "ftp-stall",
       [&](int port) {
         ftp(port, [this](TFtpClient& c) { c.Get("/a.bin", StartPath() + "down.bin"); });
       },
       "Nothing moved to or from 127.0.0.1:%" + kStalled},
      {"FTP upload, never confirmed", "ftp-stall",
       [&](int port) {
         ftp(port, [this](TFtpClient& c) { c.Put(StartPath() + "up.txt", "/up.txt"); });
       },
       "Nothing moved to or from 127.0.0.1:%" + kStalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peers::TPeer peer("bad_server.py", {c.mode});
    const TOutcome out = EndsBy(20, peer, [&] { c.run(peer.Port()); });
    std::string expected = c.error;
    expected.replace(expected.find('%'), 1, std::to_string(peer.Port()));
    EXPECT_EQ(out.Error, expected);
    // libcurl reckons the speed over its last five seconds, so a stall
    // after some bytes is seen up to five seconds late.
    EXPECT_GE(out.Seconds, kLimit - 0.2);
    EXPECT_LT(out.Seconds, kLimit + 8.0);
  }
}

// A reply body may not pass the cap, whether the peer announces its length
// or sends no length.
TEST_F(NetTransferLimits, HttpRepliesOverTheCapAreRefused) {
  struct Case {
    const char* path;  // of bad_server.py http-flood
    int64_t cap;       // 0: the default of 64 MiB
    bool post;
    bool refused;
  } cases[] = {
      {"/sized/104857600", 0, false, true}, {"/bytes/104857600", 0, false, true},
      {"/bytes/104857600", 0, true, true},  {"/bytes/4096", 4096, false, false},
      {"/sized/4096", 4096, true, false},   {"/bytes/4097", 4096, false, true},
      {"/sized/4097", 4096, false, true},
  };
  peers::TPeer peer("bad_server.py", {"http-flood"});
  const std::string base = "http://127.0.0.1:" + std::to_string(peer.Port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    NetLimits().MaxReplyBytes = c.cap ? c.cap : TNetLimits().MaxReplyBytes;
    THttpResponse r;
    const TOutcome out = EndsBy(60, peer, [&] {
      r = c.post ? THttpClient().Post(base + c.path, "<x/>", {}) : THttpClient().Get(base + c.path);
    });
    if (!c.refused) {
      EXPECT_EQ(out.Error, "");
      EXPECT_EQ(r.Body, std::string(4096, 'x'));
      continue;
    }
    EXPECT_EQ(out.Error, "The reply of " + base + c.path + " is larger than " +
                             (c.cap ? "4096 bytes" : "64 MiB") + "; it was refused");
    EXPECT_TRUE(r.Body.empty());
  }
}

}  // namespace
