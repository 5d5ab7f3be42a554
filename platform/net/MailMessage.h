#pragma once
// The mail a run sends, written as the text an SMTP server receives: CR LF
// line ends, Date, Message-ID and MIME-Version always present, names and
// subjects outside ASCII encoded for mail headers. Without files the body is
// one text/plain UTF-8 part in quoted-printable; with files the mail is
// multipart/mixed and each file follows in base64 under its own name, typed
// by its extension (a text type with the charset its bytes are written in).

#include <map>
#include <string>
#include <vector>

struct TMailAddress {
  std::string Name;
  std::string Address;
};

// Splits at "," or ";" (a quoted name may hold either); items "addr" or
// "Name <addr>"; empty items are skipped; anything else raises ENetError
// 'Invalid e-mail address "X"'. A text with CR or LF raises
// "Invalid mail header value" first.
std::vector<TMailAddress> ParseAddressList(const std::string& text);

// Raises ENetError "Invalid mail header value" when text holds CR or LF: a
// line break in a value read from data would add headers or recipients.
void CheckHeaderValue(const std::string& text);

class TMailMessage {
 public:
  TMailAddress From;
  std::vector<TMailAddress> To, Cc, Bcc;  // Bcc goes into the envelope only
  std::string Subject;
  // Lines joined by CR LF; a LF alone is accepted and written CR LF.
  std::string Body;
  // Paths of files to attach, each under its own file name.
  std::vector<std::string> Files;
  // Contents of paths of Files already in memory: such a file goes out with
  // these bytes, and nothing is read from the file system for it.
  std::map<std::string, std::string> Held;

  void Clear();
  // The whole message. Raises ENetError for a header value with a line
  // break and EInOutError for a file that cannot be read.
  std::string Write() const;
  // The envelope recipients: the addresses of To, Cc and Bcc.
  std::vector<std::string> Recipients() const;
};
