#include "platform/net/Smtp.h"

#include <curl/curl.h>

#include <utility>

#include "platform/net/Curl.h"
#include "platform/net/MailMessage.h"

namespace {

const char kAuthFailed[] = "SMTP authentication failed";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "5.1.1": class 2, 4 or 5, then two numbers of one to three digits.
bool IsEnhancedCode(const std::string& s) {
  if (s.size() < 5 || (s[0] != '2' && s[0] != '4' && s[0] != '5') || s[1] != '.') return false;
  size_t i = 2;
  for (int part = 0; part < 2; ++part) {
    const size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == start || i - start > 3) return false;
    if (part == 0) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
  }
  return i == s.size();
}

bool IsRefusal(const std::string& line) {
  return line.size() >= 4 && (line[0] == '4' || line[0] == '5') && IsDigit(line[1]) &&
         IsDigit(line[2]) && (line[3] == ' ' || line[3] == '-');
}

// The server's last refusal as the mail's error text: the reply text, then
// its enhanced status code on a line of its own, the way the system has
// always shown it ("550 5.1.1 User unknown" gives "User unknown\r\n5.1.1").
// A refusal over several lines keeps every line's text.
std::string RefusalText(const std::vector<std::string>& replies) {
  size_t last = replies.size();
  while (last > 0 && !IsRefusal(replies[last - 1])) --last;
  if (last == 0) return "";
  const std::string code = replies[last - 1].substr(0, 3);
  size_t first = last - 1;
  while (first > 0 && replies[first - 1].compare(0, 4, code + "-") == 0) --first;
  std::string text, enhanced;
  for (size_t i = first; i < last; ++i) {
    std::string rest = replies[i].substr(4);
    const size_t blank = rest.find(' ');
    const std::string word = rest.substr(0, blank);
    if (IsEnhancedCode(word)) {
      enhanced = word;
      rest = blank == std::string::npos ? "" : rest.substr(blank + 1);
    }
    if (!text.empty() && !rest.empty()) text += ' ';
    text += rest;
  }
  return enhanced.empty() ? text : text + "\r\n" + enhanced;
}

// Whether a failed transfer failed by the server (ESmtpServerFailure). A
// refusal among its replies is the server's answer about this mail, except
// 421, with which it says it is closing; without one, libcurl's result
// tells a server that could not be reached, kept silent past the limits or
// dropped the connection from a failure of the mail or of this side. libcurl
// gives SEND_ERROR for a refused recipient too: the reply decides first.
bool IsServerFailure(const TCurl& c) {
  if (c.LostConnection()) return true;
  for (auto it = c.Replies.rbegin(); it != c.Replies.rend(); ++it)
    if (IsRefusal(*it)) return it->compare(0, 3, "421") == 0;
  switch (c.LastResult()) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void RaiseFailure(const TCurl& c, const std::string& text) {
  if (IsServerFailure(c)) throw ESmtpServerFailure(text);
  throw ENetError(text);
}

// An envelope address goes into an SMTP command: it must be one plain
// address, or it could end the command and start another.
void CheckEnvelopeAddress(const std::string& address) {
  const std::vector<TMailAddress> parsed = ParseAddressList(address);
  if (parsed.size() != 1 || parsed[0].Address != address || !parsed[0].Name.empty())
    throw ENetError("Invalid e-mail address \"" + address + "\"");
}

}  // namespace

TSmtpSecurity SmtpSecurityFor(uint16_t Port, bool WithLogin) {
  if (Port == 465) return TSmtpSecurity::ImplicitTls;
  if (Port == 587 || WithLogin) return TSmtpSecurity::StartTls;
  return TSmtpSecurity::Plain;
}

TSmtp::TSmtp(TSmtpSettings s) : settings_(std::move(s)) {}
TSmtp::~TSmtp() = default;

bool TSmtp::WithLogin() const { return !settings_.User.empty() && !settings_.Password.empty(); }

std::string TSmtp::Url() const {
  std::string host = settings_.Host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  const char* scheme = settings_.Security == TSmtpSecurity::ImplicitTls ? "smtps://" : "smtp://";
  return scheme + host + ":" + std::to_string(settings_.Port);
}

void TSmtp::Prepare() {
  TCurl& c = *curl_;
  c.Reset();
  c.SetProtocols("smtp,smtps");
  c.SetUrl(Url());
  CURL* h = c.Handle();
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // A login never goes in clear, whatever port the caller chose.
  const bool startTls = settings_.Security == TSmtpSecurity::StartTls ||
                        (settings_.Security == TSmtpSecurity::Plain && WithLogin());
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(startTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
  if (WithLogin()) c.SetLogin(settings_.User, settings_.Password);
}

void TSmtp::Connect() {
  Disconnect();
  const std::string& host = settings_.Host;
  if (host.empty()) throw ENetError("No SMTP server is given");
  if (host.find_first_of("/@?#\\ \t\r\n") != std::string::npos)
    throw ENetError("The SMTP server \"" + host + "\" is not a host name");
  if (settings_.Port == 0) throw ENetError("The port \"0\" of the server " + host + " is not valid");
  curl_ = std::make_unique<TCurl>();
  Prepare();
  localPort_ = 0;
  // Without a login there is nothing to check before the first mail: the
  // connection opens with it, which spares the server a command per mail.
  if (!WithLogin()) return;
  // libcurl logs in while it connects, but goes on without a login when
  // the server offers none: a NOOP on the new connection shows whether the
  // login happened (its "235" is among the replies).
  CURL* h = curl_->Handle();
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "NOOP");
  std::string ignored;
  curl_->ReceiveInto(ignored);
  try {
    curl_->Perform();
  } catch (const ENetError& e) {
    const std::unique_ptr<TCurl> failed = std::move(curl_);
    if (failed->LastResult() == CURLE_LOGIN_DENIED) throw ENetError(kAuthFailed);
    RaiseFailure(*failed, e.what());
  }
  if (WithLogin()) {
    bool loggedIn = false;
    for (const std::string& line : curl_->Replies)
      if (line.compare(0, 3, "235") == 0) loggedIn = true;
    if (!loggedIn) {
      curl_.reset();
      throw ENetError(kAuthFailed);
    }
  }
  localPort_ = curl_->LocalPort();
}

void TSmtp::Send(const TMailMessage& m) {
  if (!curl_) throw ENetError("The SMTP client is not connected");
  const std::vector<std::string> recipients = m.Recipients();
  if (recipients.empty()) throw ENetError("The mail has no recipients");
  CheckEnvelopeAddress(m.From.Address);
  for (const std::string& r : recipients) CheckEnvelopeAddress(r);
  // Written whole before the server hears of the mail: a file that cannot
  // be read fails the send before anything is sent.
  const std::string data = m.Write();

  Prepare();
  // The login was checked on the connection Connect made; a new one would
  // not have been. Without a login any connection serves.
  if (localPort_ != 0) curl_->KeepConnection(localPort_);
  CURL* h = curl_->Handle();
  const std::string from = "<" + m.From.Address + ">";
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
  TCurlList rcpt;
  for (const std::string& r : recipients) rcpt.Add("<" + r + ">");
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
  // libcurl stuffs the leading dots of the lines itself: the text is sent
  // as written.
  TReadSource source{&data, 0};
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &TCurl::ReadFromString);
  curl_easy_setopt(h, CURLOPT_READDATA, &source);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
  try {
    curl_->Perform();
  } catch (const ENetError& e) {
    const std::unique_ptr<TCurl> failed = std::move(curl_);
    const std::string refusal = RefusalText(failed->Replies);
    RaiseFailure(*failed, refusal.empty() ? std::string(e.what()) : refusal);
  }
}

void TSmtp::Disconnect() { curl_.reset(); }

bool TSmtp::Connected() const { return curl_ != nullptr; }
