#include "platform/net/MailMessage.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/net/Curl.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"

namespace {

const char kCrLf[] = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The characters a mail address may hold outside quotes: the "atext" of
// mail headers and the dot. Addresses outside ASCII would need a server
// extension the sender does not use.
bool IsAddressChar(unsigned char c) {
  if (isalnum(c)) return true;
  return std::strchr("!#$%&'*+-/=?^_`{|}~.", c) != nullptr && c != 0;
}

bool IsDomainChar(unsigned char c) { return isalnum(c) || c == '-' || c == '.'; }

bool ValidAddress(const std::string& a) {
  const size_t at = a.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= a.size()) return false;
  if (a.find('@', at + 1) != std::string::npos) return false;
  const std::string local = a.substr(0, at), domain = a.substr(at + 1);
  for (unsigned char c : local)
    if (!IsAddressChar(c)) return false;
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string::npos)
    return false;
  if (domain.front() == '[') {  // an address literal, "[127.0.0.1]"
    if (domain.back() != ']' || domain.size() < 3) return false;
    for (size_t i = 1; i + 1 < domain.size(); ++i)
      if (!isxdigit(static_cast<unsigned char>(domain[i])) && domain[i] != '.' && domain[i] != ':')
        return false;
    return true;
  }
  for (unsigned char c : domain)
    if (!IsDomainChar(c)) return false;
  return domain.front() != '.' && domain.back() != '.' && domain.find("..") == std::string::npos;
}

[[noreturn]] void InvalidAddress(const std::string& item) {
  throw ENetError("Invalid e-mail address \"" + item + "\"");
}

// One item of a list: "addr", "<addr>", "Name <addr>" or "\"Name\" <addr>".
TMailAddress ParseItem(const std::string& item) {
  TMailAddress a;
  const size_t lt = item.rfind('<');
  if (lt == std::string::npos) {
    if (!ValidAddress(item)) InvalidAddress(item);
    a.Address = item;
    return a;
  }
  const size_t gt = item.find('>', lt);
  if (gt == std::string::npos || gt + 1 != item.size()) InvalidAddress(item);
  a.Address = item.substr(lt + 1, gt - lt - 1);
  if (!ValidAddress(a.Address)) InvalidAddress(item);
  const std::string name = TrimBlanks(item.substr(0, lt));
  if (!name.empty() && name.front() == '"') {
    // A quoted name: "\" and "\\" stand for themselves, nothing may follow.
    size_t i = 1;
    for (; i < name.size() && name[i] != '"'; ++i) {
      if (name[i] == '\\' && i + 1 < name.size()) ++i;
      a.Name += name[i];
    }
    if (i + 1 != name.size()) InvalidAddress(item);
  } else {
    if (name.find_first_of("\"<>@") != std::string::npos) InvalidAddress(item);
    a.Name = name;
  }
  return a;
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 128) return false;
  return true;
}

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two base64 digits of every 12 bits: an attachment of megabytes is
// encoded two digits a look-up.
struct TBase64Pairs {
  char Of[4096][2];
  constexpr TBase64Pairs() : Of() {
    for (int v = 0; v < 4096; ++v) {
      Of[v][0] = kBase64Digits[v >> 6];
      Of[v][1] = kBase64Digits[v & 63];
    }
  }
};
constexpr TBase64Pairs kBase64Pairs;

// Writes the base64 text of n bytes at o, (n + 2) / 3 * 4 characters.
void Base64To(char* o, const unsigned char* p, size_t n) {
  const char* t = kBase64Digits;
  size_t i = 0;
  for (; i + 2 < n; i += 3, o += 4) {
    const unsigned v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
    std::memcpy(o, kBase64Pairs.Of[v >> 12], 2);
    std::memcpy(o + 2, kBase64Pairs.Of[v & 4095], 2);
  }
  if (i < n) {
    const unsigned v = p[i] << 16 | (i + 1 < n ? p[i + 1] << 8 : 0);
    o[0] = t[v >> 18];
    o[1] = t[v >> 12 & 63];
    o[2] = i + 1 < n ? t[v >> 6 & 63] : '=';
    o[3] = '=';
  }
}

std::string Base64(const unsigned char* p, size_t n) {
  // Written in place, not appended a character at a time: attachments run
  // to megabytes.
  std::string out((n + 2) / 3 * 4, '=');
  Base64To(out.data(), p, n);
  return out;
}

std::string Base64(const std::string& s) {
  return Base64(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// A text outside ASCII as encoded words of 64 characters at most,
// never splitting a UTF-8 character; the words are joined by a folding
// line break, which readers of the header drop.
std::string EncodedWords(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = std::min(text.size(), i + 39);
    while (end > i + 1 && end < text.size() &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(text.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

// A display name as a header phrase: as it stands when it is plain words,
// quoted when it holds specials, encoded when it leaves ASCII.
std::string Phrase(const std::string& name) {
  if (!IsAscii(name)) return EncodedWords(name);
  bool plain = true;
  for (unsigned char c : name)
    if (!(IsAddressChar(c) && c != '.') && c != ' ') plain = false;
  if (plain && name.find("=?") == std::string::npos) return name;
  std::string q = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

std::string Mailbox(const TMailAddress& a) {
  CheckHeaderValue(a.Name);
  CheckHeaderValue(a.Address);
  if (a.Name.empty()) return a.Address;
  return Phrase(a.Name) + " <" + a.Address + ">";
}

// "To: a, b" folded before an address that would take the line past 76.
std::string AddressHeader(const char* field, const std::vector<TMailAddress>& list) {
  std::string out = std::string(field) + ": ";
  size_t lineLen = out.size();
  for (size_t i = 0; i < list.size(); ++i) {
    std::string box = Mailbox(list[i]);
    if (i + 1 < list.size()) box += ",";
    if (i > 0) {
      if (lineLen + 1 + box.size() > 76) {
        out += "\r\n ";
        lineLen = 1;
      } else {
        out += ' ';
        ++lineLen;
      }
    }
    out += box;
    const size_t nl = box.rfind('\n');
    lineLen = nl == std::string::npos ? lineLen + box.size() : box.size() - nl - 1;
  }
  return out + kCrLf;
}

std::string DateHeader() {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  const long off = t.tm_gmtoff / 60;
  const long absOff = off < 0 ? -off : off;
  char buf[64];
  snprintf(buf, sizeof buf, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld", days[t.tm_wday], t.tm_mday,
           months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, off < 0 ? '-' : '+',
           absOff / 60, absOff % 60);
  return buf;
}

std::string RandomHex(int bytes) {
  static std::random_device rd;
  static const char hex[] = "0123456789abcdef";
  std::string s;
  // Four bytes a draw: each draw asks the processor for fresh entropy.
  unsigned bits = 0;
  for (int i = 0; i < bytes; ++i) {
    if (i % 4 == 0) bits = rd();
    const unsigned v = bits & 255;
    bits >>= 8;
    s += hex[v >> 4];
    s += hex[v & 15];
  }
  return s;
}

std::string MessageId(const TMailAddress& from) {
  const size_t at = from.Address.rfind('@');
  std::string domain = at == std::string::npos ? "" : from.Address.substr(at + 1);
  if (domain.empty()) domain = "localhost";
  return "<" + std::to_string(time(nullptr)) + "." + RandomHex(12) + "@" + domain + ">";
}

// Line ends of the body as CR LF, whether they came as CR LF, LF or CR.
std::vector<std::string> BodyLines(const std::string& body) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

// Quoted-printable with soft breaks at 76 characters. A leading "." stays
// as it is: the transport stuffs it once, as every line of the message.
std::string QuotedPrintable(const std::string& body) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  const std::vector<std::string> lines = BodyLines(body);
  for (size_t li = 0; li < lines.size(); ++li) {
    const std::string& line = lines[li];
    size_t col = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = line[i];
      const bool last = i + 1 == line.size();
      std::string piece;
      if ((c >= 33 && c <= 126 && c != '=') || (IsBlank(c) && !last)) {
        piece = static_cast<char>(c);
      } else {
        piece = {'=', hex[c >> 4], hex[c & 15]};
      }
      // Room for the piece and a soft break "=" within 76.
      if (col + piece.size() > 75) {
        out += "=\r\n";
        col = 0;
      }
      out += piece;
      col += piece.size();
    }
    if (li + 1 < lines.size()) out += kCrLf;
  }
  return out;
}

std::string ReadWholeFile(const std::string& path) {
  struct stat st;
  std::ifstream in(path, std::ios::binary);
  if (!in || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    throw EInOutError("Cannot open file \"" + path + "\"", 2);
  // In blocks: an attachment read a character at a time costs more than its encoding.
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char block[65536];
  while (in.read(block, sizeof block) || in.gcount() > 0) data.append(block, static_cast<size_t>(in.gcount()));
  if (in.bad()) throw EInOutError("Cannot read file \"" + path + "\"", 5);
  return data;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name parameters of an attached file: plain when it is a simple ASCII
// name, else in the extended form with UTF-8 and percent escapes.
std::string NameParam(const char* param, const std::string& name) {
  bool plain = IsAscii(name);
  for (unsigned char c : name)
    if (c < 32 || c == '"' || c == '\\' || c == 127) plain = false;
  if (plain) return std::string(param) + "=\"" + name + "\"";
  static const char hex[] = "0123456789ABCDEF";
  std::string v = std::string(param) + "*=UTF-8''";
  for (unsigned char c : name) {
    if (isalnum(c) || std::strchr("!#$&+-.^_`|~", c)) {
      v += static_cast<char>(c);
    } else {
      v += '%';
      v += hex[c >> 4];
      v += hex[c & 15];
    }
  }
  return v;
}

// The media types mail clients open a file by, by its extension; any other
// file goes as application/octet-stream and the reader guesses from its name.
struct TMediaType {
  const char* Extension;
  const char* Type;
  bool Text;  // carries the charset its bytes are written in
};
constexpr TMediaType kMediaTypes[] = {
    {"pdf", "application/pdf", false},
    {"htm", "text/html", true},
    {"html", "text/html", true},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", false},
    {"doc", "application/msword", false},
    {"zip", "application/zip", false},
    {"png", "image/png", false},
    {"jpg", "image/jpeg", false},
    {"jpeg", "image/jpeg", false},
    {"txt", "text/plain", true},
    {"csv", "text/csv", true},
};

// The charset of a text file as the system writes them: a byte-order mark
// says UTF-8 or UTF-16 (the iview's page is UTF-16 with its mark); without
// one the bytes are UTF-8 when they are valid UTF-8, else the system's 8-bit
// code page (the pages of the report jobs).
const char* TextCharset(const std::string& data) {
  if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) return "utf-8";
  if (data.compare(0, 2, "\xFF\xFE") == 0 || data.compare(0, 2, "\xFE\xFF") == 0) return "utf-16";
  return IsValidUtf8(data) ? "utf-8" : "windows-1252";
}

std::string AttachmentType(const std::string& name, const std::string& data) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "application/octet-stream";
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const TMediaType& t : kMediaTypes) {
    if (ext != t.Extension) continue;
    if (!t.Text) return t.Type;
    return std::string(t.Type) + "; charset=" + TextCharset(data);
  }
  return "application/octet-stream";
}

// The base64 text of data in lines of 76 characters (57 bytes a line), each
// ended by CR LF, written straight onto the end of out.
void AppendBase64Lines(std::string& out, const std::string& data) {
  constexpr size_t kLineBytes = 57;
  const size_t lines = (data.size() + kLineBytes - 1) / kLineBytes;
  const size_t at = out.size();
  const size_t size = (data.size() + 2) / 3 * 4 + lines * 2;
  // Room for the lines that follow (the next part's head, the closing
  // boundary): a message of megabytes is not copied again for them.
  out.reserve(at + size + 512);
  out.resize(at + size);
  char* o = out.data() + at;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  for (size_t i = 0; i < data.size(); i += kLineBytes) {
    const size_t n = std::min(kLineBytes, data.size() - i);
    Base64To(o, p + i, n);
    o += (n + 2) / 3 * 4;
    *o++ = '\r';
    *o++ = '\n';
  }
}

const char kTextPart[] =
    "Content-Type: text/plain; charset=UTF-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n";

}  // namespace

std::vector<TMailAddress> ParseAddressList(const std::string& text) {
  CheckHeaderValue(text);
  std::vector<TMailAddress> list;
  std::string item;
  bool quoted = false;
  auto flush = [&] {
    const std::string t = TrimBlanks(item);
    if (!t.empty()) list.push_back(ParseItem(t));
    item.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted && c == '\\' && i + 1 < text.size()) {
      item += c;
      item += text[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ',' || c == ';')) {
      flush();
      continue;
    }
    item += c;
  }
  flush();
  return list;
}

void CheckHeaderValue(const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos) throw ENetError("Invalid mail header value");
}

void TMailMessage::Clear() { *this = TMailMessage(); }

std::string TMailMessage::Write() const {
  CheckHeaderValue(Subject);
  std::string m;
  m += "Date: " + DateHeader() + kCrLf;
  m += AddressHeader("From", {From});
  if (!To.empty()) m += AddressHeader("To", To);
  if (!Cc.empty()) m += AddressHeader("Cc", Cc);
  // A long subject is encoded too: encoded words may be folded, plain text
  // would need blanks to fold at.
  const bool plainSubject =
      IsAscii(Subject) && Subject.size() <= 900 && Subject.find("=?") == std::string::npos;
  m += "Subject: " + (plainSubject ? Subject : EncodedWords(Subject)) + kCrLf;
  m += "Message-ID: " + MessageId(From) + kCrLf;
  m += "MIME-Version: 1.0\r\n";
  if (Files.empty()) {
    m += kTextPart;
    m += kCrLf;
    m += QuotedPrintable(Body) + kCrLf;
    return m;
  }
  // "=_" never occurs in quoted-printable or base64 text.
  const std::string boundary = "=_qn_" + RandomHex(16);
  m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  m += "This is a multi-part message in MIME format.\r\n";
  m += "--" + boundary + kCrLf + kTextPart + kCrLf + QuotedPrintable(Body) + kCrLf;
  for (const std::string& path : Files) {
    const auto held = Held.find(path);
    std::string read;
    if (held == Held.end()) read = ReadWholeFile(path);
    const std::string& data = held == Held.end() ? read : held->second;
    const std::string name = BaseName(path);
    m += "--" + boundary + kCrLf;
    m += "Content-Type: " + AttachmentType(name, data) + "; " + NameParam("name", name) + kCrLf;
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "Content-Disposition: attachment; " + NameParam("filename", name) + kCrLf;
    m += kCrLf;
    AppendBase64Lines(m, data);
  }
  m += "--" + boundary + "--\r\n";
  return m;
}

std::vector<std::string> TMailMessage::Recipients() const {
  std::vector<std::string> r;
  for (const auto* list : {&To, &Cc, &Bcc})
    for (const TMailAddress& a : *list) r.push_back(a.Address);
  return r;
}
