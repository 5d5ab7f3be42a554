/*
 * Runs transfers on a libcurl easy handle: options are set first, Perform runs them, and callbacks
 * report back while it does. The callbacks leave their findings in flags and in Replies, from
 * which Perform, with libcurl's result code, builds one exception text. NetLimits and CaFile
 * belong to the whole process and are applied when a handle is built or Reset. SetUrl, SetLogin
 * and ReceiveInto must come after Reset, which undoes them.
 */
#include "platform/net/Curl.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace {

// call_once leaves the flag unset when the lambda throws, so after a failure the next TCurl tries
// the initialisation again.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw ENetError("The network library could not be initialised");
  });
}

// "NNN text" or "NNN-text" with NNN from 400 to 599: a server's refusal.
bool IsErrorReply(const std::string& line) {
  if (line.size() < 4) return false;
  if (line[0] != '4' && line[0] != '5') return false;
  if (!isdigit(static_cast<unsigned char>(line[1])) ||
      !isdigit(static_cast<unsigned char>(line[2])))
    return false;
  return line[3] == ' ' || line[3] == '-';
}

// "1 second", "30 seconds".
std::string Seconds(long n) { return std::to_string(n) + (n == 1 ? " second" : " seconds"); }

std::string Bytes(int64_t n) {
  const int64_t mib = int64_t{1} << 20;
  if (n >= mib && n % mib == 0) return std::to_string(n / mib) + " MiB";
  return std::to_string(n) + " bytes";
}

// Empty when the part is absent, as the port is in a URL that writes none. The text belongs to
// libcurl, so it is copied before curl_free.
std::string UrlPart(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK) return "";
  std::string s = text;
  curl_free(text);
  return s;
}

// Who a failure names: "host:port" of an FTP server, the address of an HTTP
// resource. User, password and query stay out: they may hold secrets.
std::string PeerOf(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return "the server";
  std::string peer = "the server";
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    const std::string scheme = UrlPart(u, CURLUPART_SCHEME);
    const std::string host = UrlPart(u, CURLUPART_HOST);
    const std::string port = UrlPart(u, CURLUPART_PORT);
    const std::string hostPort = port.empty() ? host : host + ":" + port;
    peer = scheme == "ftp" ? hostPort : scheme + "://" + hostPort + UrlPart(u, CURLUPART_PATH);
  }
  curl_url_cleanup(u);
  return peer;
}

std::string& CaFileSetting() {
  static std::string path;
  return path;
}

}  // namespace

void SetCaFile(const std::string& path) { CaFileSetting() = path; }
const std::string& CaFile() { return CaFileSetting(); }

TNetLimits& NetLimits() {
  static TNetLimits limits;
  return limits;
}

// Splits at the last colon: "[::1]:2121" gives "[::1]" and 2121, while "[::1]" alone has a "]"
// after its last colon and keeps defaultPort. A colon with nothing after it is an error, not the
// default.
THostPort SplitHostPort(const std::string& address, uint16_t defaultPort) {
  THostPort hp;
  hp.Host = address;
  hp.Port = defaultPort;
  const size_t colon = address.rfind(':');
  // An IPv6 literal in brackets keeps its colons.
  if (colon == std::string::npos || address.find(']', colon) != std::string::npos) return hp;
  const std::string port = address.substr(colon + 1);
  hp.Host = address.substr(0, colon);
  long value = 0;
  bool ok = !port.empty() && port.size() <= 5;
  for (char c : port) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    value = value * 10 + (c - '0');
  }
  if (!ok || value < 1 || value > 65535)
    throw ENetError("The port \"" + port + "\" of the server " + hp.Host + " is not valid");
  hp.Port = static_cast<uint16_t>(value);
  return hp;
}

std::string UrlEncodePath(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because isalnum is undefined for negative values and c >> 4 must stay within 0 to
  // 15. A UTF-8 "é" (C3 A9) becomes "%C3%A9".
  for (unsigned char c : path) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TCurlList::~TCurlList() {
  if (list_) curl_slist_free_all(list_);
}

void TCurlList::Add(const std::string& item) {
  // On failure curl_slist_append returns null and leaves the old list alone; assigning list_ only
  // after the check keeps that list for the destructor.
  curl_slist* l = curl_slist_append(list_, item.c_str());
  if (!l) throw ENetError("Out of memory while preparing a network request");
  list_ = l;
}

TCurl::TCurl() : errbuf_(new char[CURL_ERROR_SIZE]) {
  GlobalInit();
  curl_ = curl_easy_init();
  if (!curl_) throw ENetError("The network library could not create a connection handle");
  SetShared();
}

void TCurl::Reset() {
  curl_easy_reset(curl_);
  SetShared();
}

void TCurl::SetShared() {
  errbuf_[0] = 0;
  // Forgets the last caller's string, which may be gone by the next transfer.
  body_ = nullptr;
  peer_ = "the server";
  // A copy, so that the limits applied and those named in an error text agree even if NetLimits()
  // changes in between.
  limits_ = NetLimits();
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errbuf_.get());
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &TCurl::HeaderLine);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!CaFile().empty()) {
    // Only the named authorities: the built-in folder of the system store
    // would trust the rest again.
    curl_easy_setopt(curl_, CURLOPT_CAINFO, CaFile().c_str());
    curl_easy_setopt(curl_, CURLOPT_CAPATH, nullptr);
  }
  keepPort_ = 0;
  // libcurl counts the protocol's own connecting (the FTP greeting and
  // login) against the connect limit; the callback marks where it ends.
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, limits_.ConnectSeconds);
  curl_easy_setopt(curl_, CURLOPT_PREREQFUNCTION, &TCurl::Connected);
  curl_easy_setopt(curl_, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, limits_.LowSpeedBytes);
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, limits_.StallSeconds);
  curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, limits_.StallSeconds);
  curl_easy_setopt(curl_, CURLOPT_TCP_KEEPALIVE, 1L);
}

TCurl::~TCurl() {
  if (curl_) curl_easy_cleanup(curl_);
}

void TCurl::SetProtocols(const std::string& list) {
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, list.c_str());
  curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, list.c_str());
}

void TCurl::SetUrl(const std::string& url) {
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  peer_ = PeerOf(url);
}

void TCurl::SetLogin(const std::string& user, const std::string& password) {
  curl_easy_setopt(curl_, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(curl_, CURLOPT_PASSWORD, password.c_str());
}

void TCurl::ReceiveInto(std::string& body) {
  // Only the address is kept: body must outlive the Perform calls up to the next Reset. Each reply
  // is appended, not put in place of the old text.
  body_ = &body;
  // A length announced over the cap is refused before any of the body comes.
  curl_easy_setopt(curl_, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(limits_.MaxReplyBytes));
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &TCurl::WriteCapped);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
}

void TCurl::Perform() {
  Replies.clear();
  errbuf_[0] = 0;
  received_ = 0;
  overflow_ = false;
  connected_ = false;
  otherConnection_ = false;
  const CURLcode rc = curl_easy_perform(curl_);
  lastResult_ = rc;
  if (rc == CURLE_OK) return;
  // Goes first: the stop made by Connected comes back only as a general callback abort, which
  // would hide the cause.
  if (otherConnection_)
    throw ENetError("The connection to " + peer_ + " was lost");
  if (rc == CURLE_SSL_CACERT_BADFILE && !CaFile().empty())
    throw ENetError("The CA file \"" + CaFile() + "\" named by \"cafile\" cannot be read");
  if (overflow_ || rc == CURLE_FILESIZE_EXCEEDED)
    throw ENetError("The reply of " + peer_ + " is larger than " + Bytes(limits_.MaxReplyBytes) +
                    "; it was refused");
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    // libcurl has one code for both timeouts; connected_ tells whether the connect limit or the
    // stall limit ran out.
    if (!connected_)
      throw ENetError("Connecting to " + peer_ + " took more than " +
                      Seconds(limits_.ConnectSeconds));
    throw ENetError("Nothing moved to or from " + peer_ + " for " + Seconds(limits_.StallSeconds) +
                    "; the transfer was ended");
  }
  throw ENetError(ErrorText(rc));
}

long TCurl::ResponseCode() const {
  long code = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

std::string TCurl::ErrorText(int code) const {
  // Searches from the end: after "331 Password required" and "530 Login incorrect." the 530 line
  // is returned.
  for (auto it = Replies.rbegin(); it != Replies.rend(); ++it)
    if (IsErrorReply(*it)) return *it;
  std::string text = curl_easy_strerror(static_cast<CURLcode>(code));
  if (errbuf_[0]) text += ": " + std::string(errbuf_.get());
  return text;
}

size_t TCurl::HeaderLine(char* data, size_t size, size_t n, void* self) {
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) static_cast<TCurl*>(self)->Replies.push_back(line);
  return size * n;
}

size_t TCurl::WriteCapped(char* data, size_t size, size_t n, void* self) {
  auto* c = static_cast<TCurl*>(self);
  const int64_t bytes = static_cast<int64_t>(size * n);
  // Subtracting on the right avoids an overflow of the sum. With a cap of 1000 and 900 received,
  // 100 more bytes pass and 101 do not. This also stops replies that announced no length.
  if (bytes > c->limits_.MaxReplyBytes - c->received_) {
    c->overflow_ = true;
    // Taking fewer bytes than offered makes libcurl end the transfer with a write error; overflow_
    // lets Perform name the real reason.
    return 0;
  }
  c->received_ += bytes;
  c->body_->append(data, size * n);
  return size * n;
}

long TCurl::LocalPort() const {
  long port = 0;
  curl_easy_getinfo(curl_, CURLINFO_LOCAL_PORT, &port);
  return port;
}

// libcurl calls this once the connection is ready, reused or new, and before the request. With
// keepPort_ 50112, a transfer on local port 50344 is on another connection and is aborted; 0
// accepts any port.
int TCurl::Connected(void* self, char*, char*, int, int localPort) {
  auto* c = static_cast<TCurl*>(self);
  c->connected_ = true;
  if (c->keepPort_ != 0 && localPort != c->keepPort_) {
    c->otherConnection_ = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// A 10-byte text and a 4-byte buffer give 4, 4, 2 and then 0, which libcurl takes as the end. The
// string must outlive the transfer, and Pos must be set back to 0 before a second one.
size_t TCurl::ReadFromString(char* data, size_t size, size_t n, void* source) {
  auto* src = static_cast<TReadSource*>(source);
  const size_t left = src->Data->size() - src->Pos;
  const size_t take = std::min(left, size * n);
  std::memcpy(data, src->Data->data() + src->Pos, take);
  src->Pos += take;
  return take;
}
