// The task "email", the bulk e-mail job "bulkemail" over "zyv_mailjobs" and
// the images a record mail attaches.
//
// One TXSMTP per mail. The job turns each pending row into a mail-definition
// node, sends it through the task and writes the row's outcome at once, so
// a run that ends half-way leaves every sent row marked. Each row starts
// from a clean engine: no record, store or parser of an earlier row reaches
// its mail. When the mail server itself fails on two rows in a row the job
// stops: every further row would wait out the same limits only to be marked
// failed, and left pending it goes out with a later run.
#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "jobs/uDbObj.h"
#include "jobs/uPrintDocs.h"
#include "jobs/uXSMTP.h"
#include "platform/net/Smtp.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "runner/uDoCoreAction.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

namespace fs = std::filesystem;

namespace {

// The width of ERRORMESSAGE: a longer message is cut there, whole UTF-8
// characters only, or the status write itself would fail.
constexpr size_t kErrorMessageWidth = 1000;

// Rows one after another whose mail the server failed, after which the job
// stops.
constexpr int kServerFailuresToStop = 2;

std::string CutToCharacters(const std::string& s, size_t count) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == count) return s.substr(0, i);
    ++chars;
  }
  return s;
}

std::string MessageText(const std::exception& e, const char* fallback) {
  const std::string m = e.what();
  // A failure without words is still a failure: it must not read as sent.
  return Trim(m).empty() ? std::string(fallback) : m;
}

int64_t MailRecordId(const std::string& text) {
  const std::string t = Trim(text);
  int64_t id = 0;
  if (TryStrToInt64(t, id) && id > 0) return id;
  double d = 0;
  if (TryStrToFloat(t, d) && d >= 1 && d < 9.2e18 && std::trunc(d) == d) return static_cast<int64_t>(d);
  throw EConvertError("'" + text + "' is not a valid record id");
}

// A record id taken from a field value: digits only.
const std::string& RequireWholeNumber(const std::string& id) {
  if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
    throw Exception("Invalid record id \"" + id + "\"");
  return id;
}

// ---- image names and paths ------------------------------------------------------------

// An image pattern ("i__" or "r__" already cut off, lower-cased) against a name.
bool Accepts(const std::string& pattern, const std::string& name) {
  const std::string lname = LowerCase(name);
  if (StartsStr("*.*", pattern)) return true;
  if (EndsStr("*.*", pattern)) return StartsStr(StringReplace(pattern, "*.*", "", true), lname);
  if (pattern.find("*.*") != std::string::npos) return true;
  return lname == pattern;
}

std::vector<std::string> CommaList(const std::string& s) {
  std::vector<std::string> out;
  for (const std::string& part : SplitByChar(s, ',')) out.push_back(Trim(part));
  return out;
}

// "\" of a stored path is read as "/" at the file system.
std::string Slashed(const std::string& s) { return StringReplace(s, "\\", "/", true); }

// The path of rel under root (an absolute, settled folder); a name from
// data that leaves the root is refused with the path helper's message.
std::string Under(const std::string& root, const std::string& rel) {
  return rel.empty() ? root : ResolveDataPath(rel, root, "");
}

struct TImageFile {
  std::string Source;  // the file to copy; for the database store the extracted file
  std::string Name;    // the name it is delivered under
};

}  // namespace

// ---- the task "email" -----------------------------------------------------------------

std::string TDoCoreAction::SendMail(IXMLNode node) {
  std::string result;
  Trace("Sending mail");
  Trace("Params : ");
  Trace(node ? node.XML() : "");
  // Declared before the sender, which points at it, so that it goes last.
  std::unique_ptr<TPrintDocs> docs;
  std::unique_ptr<TXSMTP> mail;
  mailImagesStarted_ = false;
  mailServerFailure_.clear();
  try {
    errmsg.clear();
    RequireProvider("The task email");
    if (!node) throw Exception("The task email has no mail definition");
    zyv->SetMailVars(node);
    TGeneralFunctions& g = *gf_;
    if (g.MailFrom.empty() && stype == "iviews") {
      mail = std::make_unique<TXSMTP>();
      if (AssignIviewProps) CoreParser = AssignIviewProps(mail.get());
      g.MailFrom = CoreParser ? CoreParser->GetVarValue("email") : "";
    }
    if (g.MailHost.empty() || g.MailPort.empty() || g.MailFrom.empty())
      throw Exception("Authentication details for sending mail are not found");
    const bool copied = mail != nullptr;
    if (!mail) mail = std::make_unique<TXSMTP>();
    TXSMTP& m = *mail;
    m.Qnpro = zyv;
    m.Offers = mailOffers_.get();
    m.RecId = RecId;
    m.CurRowno = 0;
    if (stype == "tstructs") {
      docs = std::make_unique<TPrintDocs>();
      docs->Zyv = zyv;
      docs->storedata = StoreData;
      docs->parser = CoreParser;
      docs->Transid = sName;
      m.StructName = sName;
      m.StructType = "tstruct";
      m.Parser = CoreParser;
      TPrintDocs* d = docs.get();
      m.OnPrintDocForm = [d](bool mode, const std::string& type, const std::string& form, const std::string& file) {
        d->PrintDocForm(mode, type, form, file);
      };
      m.OnPrintPDFaws = [d](int64_t id, const std::string& form, const std::string& file) {
        return d->PDFPrint(id, form, file);
      };
      m.OnGetImagesForAttachment = [this](const std::string& a, const std::string& r) {
        return GetImagesForAttachment(a, r);
      };
    } else if (stype == "iviews" || stype == "listviews") {
      if (stype == "iviews" && !copied && AssignIviewProps) CoreParser = AssignIviewProps(mail.get());
      docs = std::make_unique<TPrintDocs>();
      docs->Zyv = zyv;
      if (StoreData)
        docs->storedata = StoreData;
      else
        docs->CallFromIview = true;
      docs->parser = CoreParser;
      if (stype == "listviews") docs->Transid = transid;
      m.StructName = sName;
      m.StructType = "iview";
      m.AssTStruct = AssTStruct;
      m.Parser = CoreParser;
      TPrintDocs* d = docs.get();
      m.OnPrintPDFaws = [d](int64_t id, const std::string& form, const std::string& file) {
        return d->PDFPrint(id, form, file);
      };
      if (stype == "iviews" && StoreData)
        m.OnGetImagesForAttachment = [this](const std::string& a, const std::string& r) {
          return GetImagesForAttachment(a, r);
        };
    } else {
      m.Parser = CoreParser;
    }
    result = m.SendMail(node);
    Trace("Mail sent");
    Trace("");
    mstatus = 1;
  } catch (const ESmtpServerFailure& e) {
    errmsg = MessageText(e, "The mail server failed");
    mailServerFailure_ = errmsg;
  } catch (const std::exception& e) {
    errmsg = MessageText(e, "The mail could not be sent");
  }
  if (!errmsg.empty()) {
    mstatus = 2;
    result.clear();
    Trace("Error while sending mail :" + errmsg);
    Trace("");
    createmsgnode(errmsg);
  }
  // The sender deletes what it attached; the image folders are the task's.
  try {
    mail.reset();
    docs.reset();
  } catch (...) {
  }
  RemoveMailImageFolders();
  return result;
}

void TDoCoreAction::RemoveMailImageFolders() {
  for (const std::string& f : mailImageFolders_) {
    std::error_code ec;
    fs::remove_all(f, ec);
  }
  mailImageFolders_.clear();
  mailImagesStarted_ = false;
}

// ---- the bulk e-mail job --------------------------------------------------------------

void TDoCoreAction::BulkEmail() {
  RequireProvider("The bulk e-mail job");
  Trace("BulkEmail begins");
  Error_msg.clear();
  TGelmarEVAL* own = CoreParser;
  CoreParser = nullptr;
  DbObjs.clear();
  xml = nullptr;
  mailnode = IXMLNode();

  // Whatever way the job ends, no row's store, record or parser stays
  // behind: the cache that owns them is gone.
  auto clean = [this, own] {
    StoreData = nullptr;
    RecId.clear();
    Dbobj = nullptr;
    CoreParser = own;
    stype.clear();
    sName.clear();
  };
  mailAddresses_.clear();
  mailOffers_ = std::make_unique<TRecordMailOffersMap>();
  struct TAtEnd {
    std::function<void()> f;
    ~TAtEnd() { f(); }
  } atEnd{[this, clean] {
    mailAddresses_.clear();
    mailOffers_.reset();
    if (cxds) cxds->close();
    cxds.reset();
    clean();
    FreeDbObjs();
  }};

  if (!cxds) {
    cxds = zyv->dbm->GetXDS(nullptr);
    cxds->Setbuffered(true);
  }
  cxds->close();
  cxds->SetStatement("select * from zyv_mailjobs where status = 0 order by jobid");
  cxds->open();
  int serverFailures = 0;  // of the rows just before, one after another
  while (!cxds->eof()) {
    mailServerFailure_.clear();
    try {
      jobid = cxds->fieldbyname("jobid")->AsString();
      clean();
      errmsg.clear();
      if (!Trim(cxds->fieldbyname("transid")->AsString()).empty()) {
        CoreParser = nullptr;
        LoadMailTransaction();
      } else if (!Trim(cxds->fieldbyname("iviewname")->AsString()).empty()) {
        stype = "iviews";
        sName = cxds->fieldbyname("iviewname")->AsString();
        if (!LoadIview) throw Exception(EventNotAssigned("LoadIview"));
        // The main form gives the iview a parent parser of this row's own:
        // an earlier row's values never fill its parameters.
        LoadIview(sName, nullptr, cxds.get());
      }
      PrepareMailNode();
      cxds->next();
    } catch (const std::exception& e) {
      Error_msg = MessageText(e, "The mail job row failed");
    }
    if (!Error_msg.empty()) {
      mstatus = 2;
      errmsg = Error_msg;
      LogError("BulkEmail", Error_msg);
      UpdateMailJobStatus();
      Error_msg.clear();
      cxds->next();
      // The row failed by its own fault, even after its mail had.
      mailServerFailure_.clear();
    }
    serverFailures = mailServerFailure_.empty() ? 0 : serverFailures + 1;
    if (serverFailures == kServerFailuresToStop) StopForMailServer(mailServerFailure_);
  }
  Trace("BulkEmail ends");
}

void TDoCoreAction::StopForMailServer(const std::string& failure) {
  int64_t left = 0;
  for (; !cxds->eof(); cxds->next()) ++left;
  throw Exception("The mail server failed twice in a row; the job stopped with " + IntToStr(left) +
                  (left == 1 ? " row" : " rows") + " of zyv_mailjobs left pending: " + failure);
}

void TDoCoreAction::LoadMailTransaction() {
  stype = "tstructs";
  sName = Trim(cxds->fieldbyname("transid")->AsString());
  RecId = Trim(cxds->fieldbyname("recordid")->AsString());
  if (RecId.empty()) throw Exception("The job row has no record id");
  Dbobj = GetDbObj(sName);
  const int64_t id = MailRecordId(cxds->fieldbyname("recordid")->AsString());
  RecId = IntToStr(id);
  TStoreData& sd = *Dbobj->sd;
  Dbobj->parser->RegisterVar("recordid", 'n', RecId);
  // A record that is not there must fail the row: an empty mail must never
  // go out as sent.
  LoadDbObjRecord(zyv, *Dbobj, id);
  // The mail only reads the stored record and never saves it: the check
  // that keeps a save from repeating a unique value has nothing to keep
  // here, and it would read the whole table for each mail.
  Dbobj->val->CheckDuplicatesInTable = false;
  Dbobj->val->FillAndValidate(false);
  CoreParser = Dbobj->val->Parser;
  StoreData = &sd;
}

TDbObj* TDoCoreAction::GetDbObj(const std::string& sname) {
  for (const auto& o : DbObjs)
    if (o->name == sname) return o.get();
  DbObjs.push_back(NewDbObj(zyv, sname, gf_->username));
  return DbObjs.back().get();
}

void TDoCoreAction::FreeDbObjs() {
  Dbobj = nullptr;
  DbObjs.clear();
}

std::string TDoCoreAction::GetUserEmail(const std::string& uname) {
  // Within one job a user's address is read once.
  if (const auto known = mailAddresses_.find(uname); known != mailAddresses_.end()) return known->second;
  std::unique_ptr<TXDS> q = zyv->dbm->GetXDS(nullptr);
  q->Setbuffered(true);
  q->SetStatement("select email from qnusers where username = :u");
  q->AssignParam(0, uname, "c");
  q->open();
  const std::string email = q->eof() ? "" : q->fieldbyname("email")->AsString();
  q->close();
  return mailAddresses_[uname] = Trim(email);
}

void TDoCoreAction::PrepareMailNode() {
  Error_msg.clear();
  xml = LoadXMLData("<root></root>");
  mailnode = xml->DocumentElement();
  mailfrom.clear();
  if (cxds->findfield("mailfrom")) mailfrom = GetUserEmail(Trim(cxds->fieldbyname("mailfrom")->AsString()));
  if (mailfrom.empty()) mailfrom = GetUserEmail(gf_->username);
  auto add = [this](const std::string& name, const std::string& value) {
    mailnode.AddChild(name).SetText(value);
  };
  auto column = [this](const std::string& name) { return cxds->fieldbyname(name)->AsString(); };
  add("mailfrom", mailfrom);
  add("mailto", column("mailto"));
  add("cc", column("mailcc"));
  add("subject", column("subject"));
  add("body", column("body"));
  add("attach", column("attachments"));
  add("msoutlook", "");
  add("edattach", column("attachments"));
  jobid = column("jobid");
  try {
    SendMail(mailnode);
  } catch (const std::exception& e) {
    Error_msg = MessageText(e, "The mail could not be sent");
  }
  if (!Error_msg.empty()) {
    LogError("PrepareMailNode", Error_msg);
    mstatus = 2;
    errmsg = Error_msg;
    Error_msg.clear();
  }
  UpdateMailJobStatus();
  xml = nullptr;
  mailnode = IXMLNode();
  sName.clear();
  stype.clear();
  errmsg.clear();
}

// The row's outcome, with the server's time, as bound values: a message
// holds quotes and anything else a failure may say. Outside a transaction
// the write is committed at once.
void TDoCoreAction::UpdateMailJobStatus() {
  const auto* c = zyv->dbm->Connection;
  const std::string kind = c ? c->DbType : gf_->dbase;
  const char* now = StatementDialectOf(kind).CurrentTime;
  if (!now) throw Exception("The database kind \"" + kind + "\" has no current-time expression");
  std::unique_ptr<TXDS> q = zyv->dbm->GetXDS(nullptr);
  q->SetStatement(std::string("update zyv_mailjobs set status = :st, ERRORMESSAGE = :em, senton = ") + now +
                  " where  jobid = :jid");
  q->AssignParam(0, IntToStr(mstatus), "n");
  q->AssignParam(1, CutToCharacters(errmsg, kErrorMessageWidth), "c");
  q->AssignParam(2, jobid, "c");
  q->execsql();
  q->close();
}

// ---- the images of a record mail ------------------------------------------------------

std::string TDoCoreAction::GetImagesForAttachment(const std::string& AttachedImgs,
                                                  const std::string& RefferedImgs) {
  Trace("GetImagesForAttachment starts");
  std::string result;
  if (AttachedImgs.empty() && RefferedImgs.empty()) return result;
  TStoreData* sd = StoreData;
  if (!sd || !sd->structdef || sd->LastSavedRecordId == 0) {
    Trace("Transaction is not saved to handle image attachment.");
    Trace("GetImagesForAttachment ends");
    return result;
  }
  TGeneralFunctions& g = *gf_;
  if (g.QundorPath.empty()) g.QundorPath = g.StartPath;
  TStructDef& def = *sd->structdef;
  const std::string rid = IntToStr(sd->LastSavedRecordId);
  const std::string sname = sd->TransType();
  auto var = [this](const std::string& n) { return CoreParser ? CoreParser->GetVarValue(n) : std::string(); };

  // 3. the output folder under the program folder's "temp"
  const std::string temp = DataFilePath(g, IncludeTrailingPathDelimiter(Slashed(g.QundorPath)) + "temp");
  std::string folderName = var("Zyv_EmailFiles");
  if (folderName.empty()) folderName = sname + "_" + rid;
  const std::string out = Under(temp, folderName);
  if (!mailImagesStarted_) {
    // Files of an earlier mail must not go out with this one.
    mailImagesStarted_ = true;
    std::error_code ec;
    fs::remove_all(out, ec);
  }
  ForceDirectories(out);
  if (std::find(mailImageFolders_.begin(), mailImageFolders_.end(), out) == mailImageFolders_.end())
    mailImageFolders_.push_back(out);
  File_List = std::make_unique<TStringList>();

  // 4. the store
  std::string server = Trim(var("ZyvImageServer"));
  std::string imgRoot = var("ZyvImagePath");
  const bool serverStore = def.HasImgPath;
  const bool folderStore = !serverStore && !imgRoot.empty();
  // Roots are folders of this machine, in the start folder or "allowedfolders".
  std::string root;
  if (serverStore) root = DataFilePath(g, server.empty() ? "." : Slashed(server));
  if (folderStore) root = DataFilePath(g, Slashed(server) + (server.empty() || EndsStr("\\", server) || EndsStr("/", server) ? "" : "/") + Slashed(imgRoot));

  std::vector<TImageFile> files;
  std::vector<std::string> iNames;  // the folder store's names for "RECID.ext" files
  int extracted = 0;
  bool complete = true;
  const std::string ipat = StartsStr("i__", AttachedImgs) ? LowerCase(AttachedImgs.substr(3)) : "";
  const std::string rpat = StartsStr("r__", RefferedImgs) ? LowerCase(RefferedImgs.substr(3)) : "";

  auto valueNames = [&](const std::string& value, bool kindI) {
    std::string v = value;
    const auto close = v.rfind(')');
    if (close != std::string::npos) v = close + 2 <= v.size() ? v.substr(close + 2) : "";
    std::vector<std::string> names = CommaList(v);
    if ((names.empty() || names[0].empty()) && kindI) names = {rid};
    return names;
  };
  auto dbTable = [&](const std::string& t) {
    RequireIdentifier(t, "table");
    return sd->CompanyName() + t;
  };
  auto extract = [&](const std::string& table, const std::string& where, const std::string& name) {
    std::unique_ptr<TXDS> q = zyv->dbm->GetXDS(nullptr);
    q->SetSqlText("select img from " + table + " where " + where);
    q->open();
    if (!q->eof()) {
      const TSqlField f = q->Fields()->FieldByName("img");
      if (!f.IsNull()) {
        WriteStringToFile(Under(out, name), f.AsBytes());
        ++extracted;
      }
    }
    q->close();
  };
  const std::string& L = g.SQLLower;

  const TStringList& list = *def.ImgFldList;
  for (int e = 0; e < list.Count() && complete; ++e) {
    const std::string entry = list[e];
    const auto eq = entry.find('=');
    const std::string F = entry.substr(0, eq);
    const std::string kind = eq == std::string::npos ? "" : entry.substr(eq + 1);
    const pFld fld = def.GetField(F);
    if (!fld) {
      complete = false;
      break;
    }
    const int rows = sd->GetRowCount(fld->FrameNo);
    for (int r = 1; r <= rows; ++r) {
      const std::string value = sd->GetFieldValue(F, r);
      if (StartsStr("i__", AttachedImgs)) {
        if (serverStore) {
          const std::string folder = Under(root, sd->GetFieldValue(F + "Path", r));
          for (const std::string& n : CommaList(value))
            if (!n.empty() && Accepts(ipat, n)) files.push_back({Under(folder, n), ExtractFileName(Slashed(n))});
        } else if (folderStore) {
          const std::string folder = Under(root, sname + "/" + F);
          for (const std::string& n : valueNames(value, kind == "i")) {
            if (n.empty() || !Accepts(ipat, n)) continue;
            if (kind == "c") {
              files.push_back({Under(folder, rid + "-" + n), rid + "-" + n});
              iNames.push_back(fld->FieldName + ExtractFileExt(n));
            } else {
              std::error_code ec;
              for (const auto& d : fs::directory_iterator(folder, ec)) {
                if (!d.is_regular_file() || d.path().stem().string() != rid) continue;
                files.push_back({d.path().string(), d.path().filename().string()});
                iNames.push_back(fld->FieldName + d.path().extension().string());
                break;
              }
            }
          }
        } else {
          const std::string table = dbTable(sname + F);
          for (const std::string& n : valueNames(value, kind == "i")) {
            if (n.empty() || !Accepts(ipat, n)) continue;
            if (kind == "c") {
              std::unique_ptr<TXDS> probe = zyv->dbm->GetXDS(nullptr);
              extract(table, "RecordId = " + rid + " And " + L + "(FileName) = " + probe->Quote(LowerCase(n)), n);
            } else {
              std::unique_ptr<TXDS> q = zyv->dbm->GetXDS(nullptr);
              q->SetSqlText("Select Ftype from " + table + " Where RecordId = " + rid);
              q->open();
              const std::string ftype = q->eof() ? "" : Trim(q->fieldbyname("Ftype")->AsString());
              q->close();
              if (!ftype.empty()) extract(table, "RecordId = " + rid, fld->FieldName + "." + ftype);
            }
          }
        }
      }
      if (StartsStr("r__", RefferedImgs)) {
        if (serverStore) {
          const std::vector<std::string> parts =
              SplitByChar(sd->GetFieldValue("dc" + IntToStr(fld->FrameNo) + "_referimages", r), '@');
          for (size_t k = 1; k < parts.size(); ++k) {
            const std::string part = Slashed(Trim(parts[k]));
            if (part.empty()) continue;
            const std::string name = LowerCase(ExtractFileName(part));
            if (Accepts(rpat, name)) files.push_back({Under(Under(root, ExtractFilePath(part)), name), name});
          }
        } else if (value.find('@') != std::string::npos) {
          const std::vector<std::string> parts = SplitByChar(value, '@');
          for (size_t k = 1; k < parts.size(); ++k) {
            const std::string part = parts[k];
            const auto comma = part.find(','), open = part.find('('), close = part.rfind(')');
            if (comma == std::string::npos || open == std::string::npos || close == std::string::npos ||
                open < comma || close < open)
              continue;
            const std::string head = Trim(part.substr(0, comma));
            const std::string recid = RequireWholeNumber(Trim(part.substr(comma + 1, open - comma - 1)));
            for (const std::string& n : CommaList(part.substr(open + 1, close - open - 1))) {
              if (n.empty() || !Accepts(rpat, n)) continue;
              if (folderStore) {
                const std::string folder = Under(root, head);
                files.push_back({Under(folder, recid + "-" + n), recid + "-" + n});
              } else {
                std::unique_ptr<TXDS> probe = zyv->dbm->GetXDS(nullptr);
                extract(dbTable(head), "RecordId = " + recid + " And Lower(FileName) = " + probe->Quote(LowerCase(n)),
                        LowerCase(n));
              }
            }
          }
        }
      }
    }
  }

  // 5. deliver
  if (complete) {
    if (serverStore || folderStore) {
      std::vector<std::string> copies;
      size_t k = 0;
      auto copyTo = [&](const TImageFile& f, const std::string& target) {
        std::error_code ec;
        if (!fs::is_regular_file(f.Source, ec)) return false;
        fs::copy_file(f.Source, target, fs::copy_options::overwrite_existing, ec);
        return !ec;
      };
      if (files.size() == 1) {
        const std::string target = Under(temp, files[0].Name);
        if (copyTo(files[0], target)) result = target;
      } else if (!files.empty()) {
        for (const TImageFile& f : files) {
          std::string name = f.Name;
          // A file kept by record id goes out under its field's name.
          if (folderStore && k < iNames.size() && ExtractFileName(f.Source) == rid + ExtractFileExt(f.Source))
            name = iNames[k];
          ++k;
          const std::string target = Under(out, name);
          if (copyTo(f, target)) copies.push_back(target);
        }
        result = out + "/";
      }
    } else {
      std::error_code ec;
      std::vector<std::string> got;
      for (const auto& d : fs::directory_iterator(out, ec))
        if (d.is_regular_file()) got.push_back(d.path().string());
      result = got.size() == 1 && extracted == 1 ? got[0] : out + "/";
    }
  }

  // 6. - 8.
  File_List.reset();
  if (!ExtractFileExt(folderName).empty()) {
    std::error_code ec;
    fs::remove(out, ec);
  }
  if (EndsStr("/", result) || EndsStr("\\", result)) result.pop_back();
  Trace("GetImagesForAttachment ends");
  return result;
}
