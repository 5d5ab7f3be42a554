#pragma once
// SMTP client of the mail sender, over TCurl. TLS is 1.2 or later with
// verified certificates and host names; a login never goes in clear.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/Curl.h"

class TMailMessage;

enum class TSmtpSecurity { Plain, StartTls, ImplicitTls };

// A send that failed by the server, not by the mail: it could not be
// reached, did not answer within the limits, dropped the connection or said
// it is closing (421). The next mail to it would fare no better, so a job
// that mails row by row may stop instead of waiting on it row after row. A
// refused sender, recipient or message is the server's answer about that
// mail and stays a plain ENetError.
class ESmtpServerFailure : public ENetError {
 public:
  using ENetError::ENetError;
};

// The port rule in one place: 465 implicit TLS; 587 STARTTLS required; any
// other port plain, except with a login (user and password both set), which
// requires STARTTLS.
TSmtpSecurity SmtpSecurityFor(uint16_t Port, bool WithLogin);

struct TSmtpSettings {
  std::string Host;
  uint16_t Port = 25;
  std::string User;
  std::string Password;
  TSmtpSecurity Security = TSmtpSecurity::Plain;
};

class TSmtp {
 public:
  explicit TSmtp(TSmtpSettings s);
  TSmtp(const TSmtp&) = delete;
  TSmtp& operator=(const TSmtp&) = delete;
  ~TSmtp();

  // Connects (with STARTTLS where the security asks for it) and, when User
  // and Password are both set, authenticates; a server that offers no AUTH
  // or refuses the login gives ENetError "SMTP authentication failed". With
  // a login, Plain is taken as StartTls: a password never goes in clear.
  void Connect();
  // Sends with the envelope sender m.From and the recipients
  // m.Recipients(). A refusal raises ENetError with the server's text, the
  // enhanced code on its own line ("550 5.1.1 User unknown" gives
  // "User unknown\r\n5.1.1"); a refused recipient stops the whole mail.
  // Any failure closes the connection. The envelope addresses must be
  // plain addresses ('Invalid e-mail address "X"'). A failure of the
  // server, here or in Connect, is an ESmtpServerFailure.
  void Send(const TMailMessage& m);
  // Says QUIT and closes; nothing when not connected.
  void Disconnect();
  bool Connected() const;

 private:
  bool WithLogin() const;
  void Prepare();
  std::string Url() const;

  TSmtpSettings settings_;
  std::unique_ptr<TCurl> curl_;
  long localPort_ = 0;  // of the connection Connect checked
};
