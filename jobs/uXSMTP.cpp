#include "jobs/uXSMTP.h"

#include "core/uGeneralFunctions.h"
#include "iview/uGelmarQuery.h"
#include "platform/net/MailMessage.h"
#include "platform/net/Smtp.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

namespace {

bool Contains(const std::string& s, char c) { return s.find(c) != std::string::npos; }

bool StartsWithColon(const std::string& s) { return !s.empty() && s[0] == ':'; }

// An address list read from the node or made by substitution. A line break
// would let a variable's value add headers or recipients.
std::vector<TMailAddress> Addresses(const std::string& text) {
  CheckHeaderValue(text);
  return ParseAddressList(text);
}

// The sender setting may be a bare address or "Name <addr>".
TMailAddress Sender(const std::string& mailFrom) {
  CheckHeaderValue(mailFrom);
  const std::vector<TMailAddress> list = ParseAddressList(mailFrom);
  return list.empty() ? TMailAddress{} : list.front();
}

// The message takes lines joined by CR LF: the list's text ends each line
// with one, which would add an empty line at the end of the mail.
std::string JoinedLines(const TStringList& lines) {
  std::string text = lines.Text();
  if (text.size() >= 2) text.resize(text.size() - 2);
  return text;
}

uint16_t MailPortNumber(const std::string& text) {
  if (text.empty()) return 25;
  const int port = StrToInt(text);
  // A port outside the range would otherwise wrap to another server's port.
  if (port < 1 || port > 65535)
    throw EConvertError("'" + text + "' is not a valid port number");
  return static_cast<uint16_t>(port);
}

}  // namespace

TXSMTP::TXSMTP() = default;

TXSMTP::~TXSMTP() {
  MailMessage.reset();
  SMTP.reset();
  try {
    DeleteTempFiles();
  } catch (...) {
    // A file that cannot be removed must not end the run from a destructor.
  }
}

TGeneralFunctions& TXSMTP::gf() const {
  if (!Qnpro || !Qnpro->dbm || !Qnpro->dbm->gf)
    throw Exception("The mail sender has no provider");
  return *Qnpro->dbm->gf;
}

void TXSMTP::Trace(const std::string& s) const {
  if (Qnpro && Qnpro->dbm && Qnpro->dbm->gf) Qnpro->dbm->gf->Trace(s);
}

// A required element is looked up by its index: reading it by name would
// append an empty one, and a missing one must fail the mail.
std::string TXSMTP::ReadRequired(const std::string& name) const {
  IXMLNodeList children = xn.ChildNodes();
  return children[children.IndexOf(name)].NodeValue();
}

bool TXSMTP::HasVariables() const {
  return StartsWithColon(mailto) || StartsWithColon(cc) || StartsWithColon(bcc) ||
         Contains(subject, ':') || Contains(attach, ':') || Contains(body, ':');
}

std::string TXSMTP::SendMail(IXMLNode xmls) {
  FileList.Clear();
  HeldFiles.clear();
  sl.Clear();
  std::string result;
  SetHeaderCaptions();
  TGeneralFunctions& g = gf();
  PathName = g.StartPath;
  const std::string trimmed = Trim(PathName);
  if (!EndsStr("/", trimmed) && !EndsStr("\\", trimmed)) PathName += "/";
  if (Parser) ZyvAttPath = Parser->GetVarValue("ZyvAttachmentPath");
  xn = xmls;
  const IXMLNode chk = xn.ChildNodes().FindNode("ChkCompress");
  Compress = chk && LowerCase(chk.NodeValue()) == "true";
  if (LowerCase(ReadRequired("msoutlook")) == "true") {
    Trace("Sending mail through Outlook");
    IsEmailClient = true;
    if (!GetClientMessageData()) throw Exception(rStr);
    result = "The mail has been sent";
  } else {
    Trace("Sending mail through SMTP");
    IsEmailClient = false;
    QundorMailClent(result);
    Trace(result);
  }
  return result;
}

void TXSMTP::QundorMailClent(std::string& result) {
  Trace("QundorMailClent function strats");
  result.clear();
  MailMessage = std::make_unique<TMailMessage>();
  try {
    GetMessageData(result);
  } catch (...) {
    MailMessage.reset();
    throw;
  }
  MailMessage.reset();
  if (!result.empty()) throw Exception(result);
  Trace("QundorMailClent function ends");
}

void TXSMTP::GetMessageData(std::string& result) {
  Trace("GetMessageData function starts");
  result.clear();
  if (Trim(ReadRequired("mailto")).empty()) {
    result = "To address can't be empty";
    Trace(result);
    return;
  }
  IXMLNodeList children = xn.ChildNodes();
  const IXMLNode bodyNode = children.FindNode("body");
  if (bodyNode) {
    const IXMLNodeList lines = bodyNode.ChildNodes();
    for (int i = 0; i < lines.Count(); ++i) sl.Add(lines[i].NodeValue());
  }
  body = sl.Text();
  MailMessage->Body = JoinedLines(sl);
  ClearMessageParts();

  mailto = Trim(ReadRequired("mailto"));
  cc = Trim(ReadRequired("cc"));
  // An object may send more than one mail: a missing "bcc" must not keep
  // the recipients of the one before.
  const IXMLNode bccNode = children.FindNode("bcc");
  bcc = bccNode ? Trim(bccNode.NodeValue()) : "";
  subject = Trim(ReadRequired("subject"));
  const IXMLNode edAttach = children.FindNode("edAttach");
  const IXMLNode attachNode = edAttach ? edAttach : children.FindNode("attach");
  attach = attachNode ? Trim(attachNode.NodeValue()) : "";

  if (Parser && !Trim(attach).empty()) LoadAttachmentList(CurRowno);
  if (Send_Mail == "smtp")
    for (int i = 0; i < FileList.Count(); ++i) MailMessage->Files.push_back(FileList[i]);

  const bool recordMail = StructType == "tstruct";
  if (!HasVariables()) {
    int32_t row = 0;
    if (!recordMail) {
      row = CurRowno;
      if (!attach.empty()) {
        const std::string first = Trim(attach.substr(0, attach.find(';')));
        if (!IsFileInList(first) && StartsStr("*", first)) row = 1;
      }
    }
    SubmitAttachments(row);
    AssignMessageData();
    ConnectSMTP();
  } else if (recordMail) {
    SubmitAttachments(0);
    AssignData(0);
  } else {
    SubmitAttachments(CurRowno);
    AssignData(CurRowno);
    ClearMessageParts();
  }
  Trace("GetMessageData function ends");
}

void TXSMTP::AssignMessageData() {
  Trace("Assigning data to MailMessage");
  MailMessage->From = Sender(gf().MailFrom);
  MailMessage->To = Addresses(mailto);
  MailMessage->Cc = Addresses(cc);
  MailMessage->Bcc = Addresses(bcc);
  CheckHeaderValue(subject);
  MailMessage->Subject = subject;
  MailMessage->Body = JoinedLines(sl);
}

bool TXSMTP::AssignData(int32_t rowno) {
  Trace("AssignData function starts");
  MailMessage->To =
      Addresses(StartsWithColon(mailto) ? Trim(SubstituteVariables(mailto, rowno)) : mailto);
  MailMessage->Cc = Addresses(StartsWithColon(cc) ? SubstituteVariables(cc, rowno) : cc);
  MailMessage->Bcc = Addresses(StartsWithColon(bcc) ? SubstituteVariables(bcc, rowno) : bcc);
  const std::string s = Contains(subject, ':') ? SubstituteVariables(subject, rowno) : subject;
  CheckHeaderValue(s);
  MailMessage->Subject = s;
  sbody.Clear();
  for (int i = 0; i < sl.Count(); ++i)
    sbody.Add(Contains(sl[i], ':') ? SubstituteVariables(sl[i], rowno) : sl[i]);
  MailMessage->Body = JoinedLines(sbody);
  const bool ok = ConnectSMTP();
  Trace("AssignData function ends");
  return ok;
}

std::string TXSMTP::SubstituteVariables(const std::string& text, int32_t) {
  std::string out;
  std::string rest = text;
  size_t p;
  while ((p = rest.find(':')) != std::string::npos) {
    // A name ends at a blank or the line end; a CR belongs to the line end
    // of a body given as one text.
    const size_t end = rest.find_first_of(" \n\r", p + 1);
    const std::string name = rest.substr(p + 1, end == std::string::npos ? end : end - p - 1);
    std::string value;
    bool known = false;
    if (Parser && !name.empty()) {
      value = Parser->GetVarValue(name);
      known = !Parser->LastVarType.empty();
    }
    if (known) {
      out += rest.substr(0, p) + value;
      rest = rest.substr(p + 1 + name.size());
    } else {
      out += rest.substr(0, p + 1);
      rest = rest.substr(p + 1);
    }
  }
  return out + rest;
}

void TXSMTP::ClearMessageParts() {
  if (MailMessage) MailMessage->Files.clear();
}

bool TXSMTP::ConnectSMTP() {
  Trace("ConnectSMTP function strats");
  TGeneralFunctions& g = gf();
  MailMessage->From = Sender(g.MailFrom);
  DoAttachments();
  MailMessage->Held = std::move(HeldFiles);
  HeldFiles.clear();

  TSmtpSettings s;
  s.Host = g.MailHost;
  s.Port = MailPortNumber(g.MailPort);
  const bool withLogin = !g.MailUserId.empty() && !g.MailPassword.empty();
  if (withLogin) {
    s.User = g.MailUserId;
    s.Password = g.MailPassword;
  }
  s.Security = SmtpSecurityFor(s.Port, withLogin);
  SMTP = std::make_unique<TSmtp>(s);

  Trace("Connecting to SMTP");
  // The user is not yet given to the client here, so the line ends with
  // "user="; the password is never traced.
  Trace("Host=" + s.Host + " port=" + std::to_string(s.Port) + " user=");
  try {
    SMTP->Connect();
    Trace("  About to send mail");
    SMTP->Send(*MailMessage);
    DeleteTempFiles();
    FileList.Clear();
    HeldFiles.clear();
    Trace("  After send mail");
  } catch (...) {
    try {
      if (SMTP->Connected()) SMTP->Disconnect();
    } catch (...) {
      // The send's failure is the one to report.
    }
    throw;
  }
  if (SMTP->Connected()) SMTP->Disconnect();
  Trace("ConnectSMTP function ends");
  return true;
}

void TXSMTP::SetHeaderCaptions() {
  if (!iview) return;
  TGelmarQuery& iv = *iview;
  std::string* texts[] = {&x__headtext1, &x__headtext2, &x__headtext3};
  const char* names[] = {"b9", "b10", "b11"};
  for (int i = 0; i < 3; ++i) {
    IXMLNode n = iv.XMaster ? iv.XMaster.ChildNodes().FindNode(names[i]) : IXMLNode();
    const std::string text = n ? n.Text() : "";
    *texts[i] = text.empty() ? text : iv.RePlaceCaption("headercaption", text);
    HtmlHeading[i] = text.empty() ? text : iv.HtmlCaption("headercaption", text);
  }
  HtmlHeadingsSet = true;
  Heading1 = x__headtext1;
  Heading2 = x__headtext2;
  Heading3 = x__headtext3;
  StructCaption = iv.QueryCaption;
}

void TXSMTP::DeleteTempFiles() {
  for (int i = 0; i < DelFileList.Count(); ++i)
    if (FileExists(DelFileList[i])) DeleteFile(DelFileList[i]);
}

// No local mail client can be driven on this system: the road fails with
// the system's message before any document is made.
bool TXSMTP::GetClientMessageData() {
  Trace("GetClientMessageData function starts");
  if (Trim(ReadRequired("mailto")).empty()) {
    rStr = "To address can't be empty";
    return false;
  }
  const bool ok = SendMailByClient();
  Trace("GetClientMessageData function ends");
  return ok;
}

bool TXSMTP::SendMailByClient() {
  Trace("Sending mail through outlook");
  FileList.Clear();
  HeldFiles.clear();
  sl.Clear();
  gf().LogError("uXSMTP", "SendMailByClient", "The mail client road cannot run on this system");
  rStr = "MS Outlook not installed...";
  throw Exception(rStr);
}
