#pragma once
// The one wrapper over libcurl that the FTP, HTTP and mail clients share: one
// easy handle, the replies of the server as lines, and failures turned into
// ENetError with a text the system can show.
//
// Rules every client of this layer keeps:
//   - User names and passwords go through SetLogin (libcurl's own options),
//     never into a URL: libcurl repeats URLs in its error texts.
//   - A failure's text is the server's last error reply ("530 Login
//     incorrect.") when it sent one, else libcurl's own description.
//   - The connection lives as long as the TCurl: libcurl keeps it open
//     between Perform calls and closes it (QUIT for FTP) when freed.
//   - Every transfer keeps the limits of NetLimits(), so that a peer that
//     goes silent or never stops sending cannot hold a run (and with it the
//     single-instance lock) for ever. Their failures name the peer.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

typedef void CURL;
struct curl_slist;

class ENetError : public Exception {
 public:
  using Exception::Exception;
};

struct TNetLimits {
  // Connecting, with the FTP greeting and login.
  long ConnectSeconds = 30;
  // A transfer ends when less than LowSpeedBytes a second move for this
  // long, and an FTP command when its reply takes longer. libcurl averages
  // the speed over its last five seconds, so the end may come that much
  // later after the last bytes moved.
  long StallSeconds = 60;
  long LowSpeedBytes = 1;
  // The most an HTTP reply body may hold in memory (libcurl bounds the
  // headers itself).
  int64_t MaxReplyBytes = int64_t{64} << 20;
};
// The limits of this process: the defaults above; tests lower them.
TNetLimits& NetLimits();

// The PEM file of the certificate authorities every TLS transfer of this
// process trusts (the local setting "cafile"); empty, the default: the
// system store. With a file, only its authorities are trusted. A file that
// cannot be read fails the first TLS transfer with
// 'The CA file "PATH" named by "cafile" cannot be read'.
void SetCaFile(const std::string& path);
const std::string& CaFile();

// "host" or "host:port"; port is defaultPort when none is written. A port
// that is not a number from 1 to 65535 raises ENetError.
struct THostPort {
  std::string Host;
  uint16_t Port = 0;
};
THostPort SplitHostPort(const std::string& address, uint16_t defaultPort);

// Percent-encodes every byte but the unreserved ones and "/".
std::string UrlEncodePath(const std::string& path);

// A list of texts handed to libcurl (headers, FTP commands, mail recipients).
class TCurlList {
 public:
  TCurlList() = default;
  TCurlList(const TCurlList&) = delete;
  TCurlList& operator=(const TCurlList&) = delete;
  ~TCurlList();
  void Add(const std::string& item);
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

class TCurl {
 public:
  TCurl();
  TCurl(const TCurl&) = delete;
  TCurl& operator=(const TCurl&) = delete;
  ~TCurl();

  CURL* Handle() const { return curl_; }
  // Clears every option of the previous transfer (the open connection stays)
  // and sets the shared ones again.
  void Reset();
  // The protocols this handle may speak, as libcurl names them ("ftp",
  // "http,https"); redirects are held to the same list.
  void SetProtocols(const std::string& list);
  void SetUrl(const std::string& url);
  void SetLogin(const std::string& user, const std::string& password);
  // The reply body of the transfers goes into body, which may not grow
  // past NetLimits().MaxReplyBytes.
  void ReceiveInto(std::string& body);

  // Runs the transfer set up on the handle. The reply lines of this call are
  // kept in Replies. Raises ENetError on failure.
  void Perform();
  // The response code of the last transfer (FTP reply or HTTP status).
  long ResponseCode() const;
  // libcurl's result of the last Perform (0: it succeeded).
  int LastResult() const { return lastResult_; }
  // The local port of the connection the last Perform used.
  long LocalPort() const;
  // When not 0, the transfers up to the next Reset must run on the
  // connection from this local port: one that would open a new connection
  // (the old one was lost) is stopped before its first command, so that a
  // state the old connection had (a login) is never silently missing.
  void KeepConnection(long localPort) { keepPort_ = localPort; }
  // The last Perform stopped because KeepConnection's connection was lost.
  bool LostConnection() const { return otherConnection_; }

  // Header lines of the last Perform: FTP and mail server replies, HTTP
  // response headers; line ends removed.
  std::vector<std::string> Replies;

  // Libcurl's read callback over a TReadSource.
  static size_t ReadFromString(char* data, size_t size, size_t n, void* source);

 private:
  static size_t HeaderLine(char* data, size_t size, size_t n, void* self);
  static size_t WriteCapped(char* data, size_t size, size_t n, void* self);
  static int Connected(void* self, char*, char*, int, int localPort);
  void SetShared();
  std::string ErrorText(int code) const;

  CURL* curl_ = nullptr;
  std::unique_ptr<char[]> errbuf_;
  TNetLimits limits_;  // of the transfer being set up
  std::string peer_;   // the URL's peer, without user or password
  std::string* body_ = nullptr;
  int64_t received_ = 0;    // body bytes of this Perform
  bool overflow_ = false;   // the body would have passed the cap
  bool connected_ = false;  // this Perform got past connecting
  long keepPort_ = 0;
  bool otherConnection_ = false;  // stopped by KeepConnection
  int lastResult_ = 0;
};

// A string that ReadFromString hands out piece by piece.
struct TReadSource {
  const std::string* Data = nullptr;
  size_t Pos = 0;
};
