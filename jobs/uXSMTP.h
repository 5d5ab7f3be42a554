#pragma once
// TXSMTP: composes and sends one e-mail that a mail-definition node describes
// (recipients, subject, body lines, attach text). The runner creates one
// object per mail, sets the structure fields and the document events, calls
// SendMail and frees it. Mail goes out over SMTP; the office-client road
// cannot run on this system and fails with its own message.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"

class TSmtp;
class TMailMessage;
class TQnProvider;
class TGelmarEVAL;
class TGelmarQuery;
class TStringGrid;
class TGeneralFunctions;
struct TColData;

// Writes the print document form of the current record to FileName.
using TOnPrintDocForm = std::function<void(bool PrintMode, const std::string& PrintType,
                                           const std::string& FormName,
                                           const std::string& FileName)>;
// Writes print documents of a grid row; doclist holds four lines per
// document: structure, record id, form, target file.
using TOnPrintDocForMail = std::function<void(bool PrintMode, int32_t Row, TStringList& doclist)>;
using TOnPrintPDF = std::function<void(const std::string& FormName, const std::string& FileName)>;
using TOnPrintPDFaws = std::function<std::string(int64_t Recordid, const std::string& FormName,
                                                 const std::string& FileName)>;
// Gathers the record's images into a folder; returns that folder or "".
using TOnGetImagesForAttachment =
    std::function<std::string(const std::string& AttachedImgs, const std::string& RefferedImgs)>;

// What a structure's definitions offer the mail of each of its records: the
// attachment flag and the print, PDF and report forms. A job that sends many
// mails keeps them by structure for its run, as it keeps the structures
// themselves; each record's own attachments and images are read for every
// mail.
struct TRecordMailOffers {
  bool ChkAttach = false;
  bool Listed = false;  // Xml and Delim hold the forms
  std::string Xml;
  std::string Delim;
};
using TRecordMailOffersMap = std::map<std::string, TRecordMailOffers>;

class TXSMTP {
 public:
  std::unique_ptr<TSmtp> SMTP;               // made by each ConnectSMTP
  std::unique_ptr<TMailMessage> MailMessage;  // exists only during the SMTP road

 private:
  IXMLNode xn;           // the mail-definition node of the current call
  std::string rStr;      // last error text of the attachment and client steps
  TStringList FileList;  // full names of the files to attach to the current mail
  // Stored attachments read into memory, by the name in FileList they go out
  // under: no copy of them is written unless a later step needs the file.
  std::map<std::string, std::string> HeldFiles;
  // Files to delete after sending; never cleared, so every send deletes all
  // files listed since creation again (a missing one is passed over).
  TStringList DelFileList;
  TStringList sl;     // body lines as read from the node
  TStringList sbody;  // body lines after variable substitution
  std::string mailto, cc, bcc, subject;
  std::string body;        // the body lines, each ended by CR LF
  std::string DelimFiles;  // ";"-separated available attachments
  bool Compress = false;   // "ChkCompress"
  bool ChkAttach = false;  // the structure keeps record attachments
  std::string PathName;    // the start folder, ended by "/"
  std::string ZyvAttPath;  // "ZyvAttachmentPath"; empty: attachments come from the database
  std::string x__headtext1, x__headtext2, x__headtext3;
  // The same lines for the HTML page, the values put in escaped; set with
  // them from the iview's definition.
  std::string HtmlHeading[3];
  bool HtmlHeadingsSet = false;
  bool IsEmailClient = false;

 public:
  TStringGrid* sg = nullptr;  // result grid of an iview mail (not owned)
  TStringList ColNames;       // grid column = list index + 1
  TStringList AlignList;
  std::string Heading1, Heading2, Heading3;
  std::string ColumnsDatatype;
  std::string Send_Mail;  // "smtp": files already in FileList go into the message at once
  std::string attach;
  TQnProvider* Qnpro = nullptr;  // not owned; its database manager gives the context
  std::string StructName;
  std::string StructType;  // "tstruct": a record mail; anything else: an iview mail
  std::string StructCaption;
  std::string RecId;  // decimal text
  int32_t BorderSize = 0;
  TGelmarEVAL* Parser = nullptr;  // not owned; its variables fill ":name" texts
  TOnPrintDocForm OnPrintDocForm;
  TOnPrintDocForMail OnPrintDocForMail;
  TOnPrintPDF OnPrintPDF;
  TOnPrintPDFaws OnPrintPDFaws;
  TOnGetImagesForAttachment OnGetImagesForAttachment;
  TStringList SelectedDocs;
  std::string AssTStruct;
  std::string AssPTable;
  int32_t CurRowno = 0;
  bool IsAttach = false;
  bool LoadAttach = false;
  bool AttachImg = true;
  IXMLDocument Attachxml;
  // The job's offers by structure (not owned); null: read for this mail.
  TRecordMailOffersMap* Offers = nullptr;
  std::vector<TColData*> cols;  // not owned
  int32_t pivot = -1;
  TGelmarQuery* iview = nullptr;  // not owned
  int32_t myid = 0;

  TXSMTP();
  virtual ~TXSMTP();
  TXSMTP(const TXSMTP&) = delete;
  TXSMTP& operator=(const TXSMTP&) = delete;

  // Sends the mail of xmls: "" after an SMTP send. Failure: an exception
  // whose message is the error text.
  std::string SendMail(IXMLNode xmls);
  void QundorMailClent(std::string& result);
  void GetMessageData(std::string& result);
  bool ConnectSMTP();
  void AssignMessageData();
  bool AssignData(int32_t rowno);
  // Replaces each ":name" the parser knows by its value; the row is unused.
  std::string SubstituteVariables(const std::string& text, int32_t rowno);
  void ClearMessageParts();
  void SetHeaderCaptions();
  void DeleteTempFiles();
  bool GetClientMessageData();
  bool SendMailByClient();

  // ---- attachments
  void LoadAttachmentList(int32_t rowno);
  bool CheckAttachFiles();
  void GetPrintFormsList(const std::string& sname, const std::string& filter, IXMLNode node);
  void GetPdfsList(const std::string& transid, const std::string& filter, IXMLNode node);
  void GetFastReportsList(const std::string& transid, const std::string& filter,
                          const std::string& output, IXMLNode node);
  void AddAttachmentList(int32_t rowno, IXMLNode node, const std::string& filter);
  void AddAttachFolderList(const std::string& folder, IXMLNode node);
  void AddFolderFiles(const std::string& folder);
  void SubmitAttachments(int32_t rowno);
  IXMLNode IsFileInList(const std::string& item);
  void CopyAttachFile(const std::string& filename, const std::string& structure,
                      const std::string& recordid);
  std::string GetRowRecordId(int32_t rowno);
  std::string GetGridValue(const std::string& colname, int32_t rowno);
  void DoAttachments();
  // Writes a held attachment out to its path (deleted after the send).
  void WriteHeldFile(const std::string& path);
  std::string ZipFile(const std::string& path, int32_t index);
  void ZipHtmlFile(const std::string& name);
  int64_t GetFileSize(const std::string& path);
  // What the list step found (DelimFiles) and the files to attach, for
  // those who check the steps one by one.
  const std::string& AttachmentNames() const;
  const TStringList& AttachFiles() const;

 private:
  void ListSimple(int32_t rowno, IXMLNode root, bool recordMail, TRecordMailOffers* kept);
  void ListWildcards(int32_t rowno, IXMLNode root, bool recordMail);
  void GatherImages(const std::string& item, const std::string& attached, const std::string& referred);
  void SubmitRecordItems(const std::string& list);
  void SubmitIviewItems(std::string list, int32_t rowno);
  void SubmitPrintForMail(const std::string& list, int32_t rowno);
  void GenerateHtmlFile();
  void GenerateWordFile();
  void MakeRowDoc(const std::string& item, const std::string& form, const std::string& structure,
                  const std::string& recordid, int32_t rowno, TStringList& docs);
  void MakePrintDoc(const std::string& item);
  void MakePdf(const std::string& item, const std::string& recordid);
  void MakeReport(const std::string& item, const std::string& recordid, const std::string& generating,
                  const std::string& attaching);
  std::string RowRecordId(int32_t rowno);
  std::string PlainFile(const std::string& item);
  void AttachNow(const std::string& file);
  void ZipHtmlEntry(const std::string& file, const std::string& archive);
  void RequireFreshArchive(const std::string& source, const std::string& archive);
  std::string AsWritten(const std::string& item) const;
  // The attach text before the list step lower-cased it: plain file items
  // keep their spelling, which a case-sensitive file system needs.
  std::string AttachAsWritten;

 public:
  // ---- end of attachments

 private:
  TGeneralFunctions& gf() const;
  void Trace(const std::string& s) const;
  bool HasVariables() const;
  std::string ReadRequired(const std::string& name) const;
};
