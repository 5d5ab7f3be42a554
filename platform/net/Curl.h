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
  // Seconds allowed for connecting, and for a server's reply to a command.
  void SetTimeouts(long connectSeconds, long stallSeconds);

  // Runs the transfer set up on the handle. The reply lines of this call are
  // kept in Replies. Raises ENetError on failure.
  void Perform();
  // The response code of the last transfer (FTP reply or HTTP status).
  long ResponseCode() const;

  // Header lines of the last Perform: FTP and mail server replies, HTTP
  // response headers; line ends removed.
  std::vector<std::string> Replies;

  // Libcurl's write and read callbacks over a string and over a FILE*.
  static size_t WriteToString(char* data, size_t size, size_t n, void* target);
  static size_t ReadFromString(char* data, size_t size, size_t n, void* source);

 private:
  static size_t HeaderLine(char* data, size_t size, size_t n, void* self);
  void SetShared();
  std::string ErrorText(int code) const;

  CURL* curl_ = nullptr;
  std::unique_ptr<char[]> errbuf_;
};

// A string that ReadFromString hands out piece by piece.
struct TReadSource {
  const std::string* Data = nullptr;
  size_t Pos = 0;
};
