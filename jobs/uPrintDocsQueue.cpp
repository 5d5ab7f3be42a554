// The print-job queue "QnPrinting": one pass over its queued and in-progress
// rows. A record-print row (the table has transid and recordid) loads its
// record through the structure cache and prints its own print form or
// report pack; a named job runs the report SQL of the iview "qnprintjobs"
// names and prints every row it returns into one Word run per print form
// and job. Each row ends "Completed" or "Error-" with the start of its
// message, and one row's failure never stops the pass.

#include <chrono>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "core/uRecordIds.h"
#include "db/uConnect.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "documents/uMSWord.h"
#include "expr/UParseSql.h"
#include "jobs/uDbObj.h"
#include "jobs/uPrintDocs.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

// Constructor and destructor are defined here because the header only forward-declares TMSWord,
// and a unique_ptr needs the complete type to delete it.
TPJBulkPrint::TPJBulkPrint() = default;
TPJBulkPrint::~TPJBulkPrint() = default;

namespace {

// The status column holds "Error-" and 24 characters; the cut keeps whole
// UTF-8 characters, or the status write itself would fail.
std::string First24(const std::string& s) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. The cut therefore falls
    // on the first byte of the 25th character: 30 ASCII letters are cut after byte 24, while 24
    // two-byte letters keep all 48 bytes.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == 24) return s.substr(0, i);
    ++chars;
  }
  return s;
}

// Accepts an optional sign, digits and one point with at least one digit in all: "-12.5", ".5" and
// "5." pass; "", "+", "1e3" and " 1" do not. Callers trim first. Text that passes is put into SQL
// without quotes, so widening this test widens what can stand there bare.
bool IsSqlNumber(const std::string& s) {
  size_t i = 0, digits = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  }
  return digits > 0 && i == s.size();
}

// A queue value that becomes a file name: no folder, no way up.
const std::string& PlainName(const std::string& name, const char* what) {
  // Only the whole names "." and ".." are refused, so "a..b" passes. A colon is refused too, as it
  // can name a drive on Windows. The result is the argument itself by reference, not a copy.
  if (Trim(name).empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == ".." ||
      name.find(':') != std::string::npos)
    throw Exception(std::string("The ") + what + " \"" + name + "\" is not a plain file name");
  return name;
}

// A missing column reads the same as an empty one. Code that must tell them apart, such as
// OutputFolder, asks findfield itself.
std::string Column(TXDS& ds, const char* name) {
  TXField* f = ds.findfield(name);
  return f ? f->AsString() : "";
}

constexpr const char* kNoRecordId = "The job row has no record id";

// Raises on text that is no record id, so a caller may also use it purely as a check and drop the
// result.
int64_t QueueRecordId(const std::string& text) {
  int64_t id = 0;
  if (!TryStrToRecordId(text, id)) throw EConvertError("'" + text + "' is not a valid record id");
  return id;
}

// Markers that hold a "(:name)" list's place while the brace references are
// replaced; no value may bring one in.
constexpr char kListOpen = '\x01', kListClose = '\x02';

}  // namespace

// ---- the pass -------------------------------------------------------------------------------

bool TPrintDocs::BulkPrint(const std::string& sCond) {
  printstructs = false;
  // LoadJobTransaction points parser and storedata at the objects of a cached record, which die
  // with the pass; the caller's own pointers are kept here to be put back.
  TGelmarEVAL* const ownParser = parser;
  TStoreData* const ownStore = storedata;
  Trace(" ");
  Trace("\\\\UPrintDocs\\BulkPrint procedure starts");
  Trace(" ");
  const std::string jobs = IncludeTrailingPathDelimiter(gf().StartPath) + "PrintJobs";
  if (!DirectoryExists(jobs)) {
    Trace("Creating directory -" + jobs);
    ForceDirectories(jobs);
  }
  // Whatever way the pass ends, no row's record, store or evaluator stays.
  struct TAtEnd {
    TPrintDocs& d;
    TGelmarEVAL* p;
    TStoreData* s;
    ~TAtEnd() {
      d.printstructs = false;
      for (auto& e : d.PJBulkPrintList)
        if (e->MSWord) {
          // The Word runs stay in the list after the pass, but the stores and evaluators they
          // point at may belong to the structure cache. They are detached here, before FreeDbObjs
          // destroys that cache; BulkPrinting attaches them again for each row it prints.
          e->MSWord->SD = nullptr;
          e->MSWord->parser = nullptr;
        }
      d.parser = p;
      d.storedata = s;
      // The next pass reads the print definitions again and writes their templates anew, so a form
      // changed between passes is picked up.
      d.passForms_.clear();
      d.FreeDbObjs();
    }
  } atEnd{*this, ownParser, ownStore};

  // The condition is joined on as SQL text: "jobid = 'J7'" becomes " and jobid = 'J7'". A blank
  // one adds nothing, so the whole queue is worked.
  const std::string cond = Trim(sCond).empty() ? "" : " and " + sCond;
  std::unique_ptr<TXDS> q = Zyv->dbm->GetXDS(nullptr);
  q->Setbuffered(true);
  q->SetStatement(std::string(PrintQueueSql(gf().dbase)) + cond);
  q->open();
  // The table's columns decide the kind of every row.
  const bool named = !(q->findfield("transid") && q->findfield("recordid"));
  for (int rowno = 1; !q->eof(); ++rowno) {
    // A report-pack row can replace storedata through SetStoreData, so each named job starts again
    // from the caller's evaluator and store. Record-print rows get theirs from LoadJobTransaction
    // instead.
    if (named) {
      parser = ownParser;
      storedata = ownStore;
    }
    PrintQueueRow(*q, named, rowno);
    q->next();
  }
  q->close();
  return true;
}

// Both kinds of row share one protocol: an empty PrintJobException means success so far, and
// FinalStatus turns it into the row's last status. The members rid, PrintJobId and printstructs
// must be set before any status is written, because the updates find the row by them.
void TPrintDocs::PrintQueueRow(TXDS& ds, bool named, int rowno) {
  if (!named) {
    // The row's keys first: a record that cannot be loaded still marks
    // its own row.
    const std::string transid = Trim(Column(ds, "transid"));
    rid = Trim(Column(ds, "recordid"));
    // For a record-print row the file name plays the part of the job id: it finds the row again in
    // the updates and names the saved document.
    PrintJobId = Column(ds, "filename");
    PrintJobException.clear();
    printstructs = true;
    try {
      if (rid.empty()) throw Exception(kNoRecordId);
      // The number is not needed here, only the check: rid goes unquoted into the select below, so
      // anything but a record id has to stop first.
      QueueRecordId(rid);
      if (!transid.empty()) LoadJobTransaction(ds);
      savetofile = OutputFolder(ds);
    } catch (const std::exception& e) {
      PrintJobException = e.what();
      // An exception with a blank message would otherwise look like success, since only an empty
      // text means that the row may be printed.
      if (Trim(PrintJobException).empty()) PrintJobException = "The queue row could not be loaded";
      LogLine(gf().Zyv_logstr + "\\uPrintDocs\\BulkPrint - " + PrintJobException);
    }
    if (PrintJobException.empty()) {
      const std::string status = "InProgress";
      // The status is written before the select is run, because that select asks for rows with
      // this very status. The other way round, a row still "InQueue" would not be found.
      SetRowStatus(transid, status);
      const std::string sql = "select * from qnprinting where transid = " + ds.Quote(transid) +
                              " and recordid = " + rid + " and filename = " + ds.Quote(PrintJobId) +
                              " and status = " + ds.Quote(status);
      BulkPrinting(sql, Column(ds, "printfilename"));
    }
    FinalStatus(transid);
    return;
  }

  printstructs = false;
  const std::string jobname = Column(ds, "jobname");
  Trace("");
  Trace("");
  Trace(IntToStr(rowno) + ". Print Job Name :" + jobname + "   " + DateTimeToStr(Now()));
  Trace("");
  Trace("");
  const std::string params = Column(ds, "paramsnamevalue");
  PrintJobId = Column(ds, "jobid");
  PrintJobException.clear();
  std::unique_ptr<TXDS> job = Zyv->dbm->GetXDS(nullptr);
  job->Setbuffered(true);
  job->SetStatement("select * from qnprintjobs where jobname = :jobname");
  job->AssignParam(0, jobname, "c");
  job->open();
  // A job that is not defined waits, unchanged, for its definition.
  if (job->eof()) return;
  const std::string iview = job->fieldbyname("iviewname")->AsString();
  const std::string form = job->fieldbyname("printfilename")->AsString();
  job->close();
  // The job id becomes part of the saved file's name, so it is checked before any parameter is
  // loaded or document started. A bad id still reaches FinalStatus and marks the row.
  try {
    savetofile = OutputFolder(ds);
    PlainName(PrintJobId, "job id");
  } catch (const std::exception& e) {
    PrintJobException = e.what();
  }
  if (PrintJobException.empty()) {
    // The parameters have to be in the evaluator before BulkPrintDoc runs, which fills the
    // placeholders of the report SQL from there.
    if (!Trim(params).empty()) LoadParamsfromNameValue(params);
    UpdateStatusForPrintJob(jobname, "InProgress");
    try {
      BulkPrintDoc(iview, form);
    } catch (const std::exception& e) {
      PrintJobException = e.what();
    }
  }
  FinalStatus(jobname);
}

void TPrintDocs::FinalStatus(const std::string& key) {
  if (!PrintJobException.empty()) {
    // The status text is built before the update call, because that call clears PrintJobException
    // first. "No Records Found" has 16 characters and is kept whole as "Error-No Records Found"; a
    // longer message loses everything after its 24th character.
    const std::string status = "Error-" + First24(PrintJobException);
    UpdateStatusForPrintJob(key, status, Now());
    Trace("   " + status);
  } else {
    UpdateStatusForPrintJob(key, "Completed", Now());
  }
}

// The folder of the row's outputs with a closing "/"; an empty filepath
// keeps the folder of the row before, a table without the column none.
std::string TPrintDocs::OutputFolder(TXDS& ds) const {
  if (!ds.findfield("filepath")) return "";
  const std::string value = Trim(Column(ds, "filepath"));
  if (value.empty()) return savetofile;
  // The folder comes from the queue row and is therefore data, so it goes through DataFilePath
  // before it is created or written to.
  const std::string folder = DataFilePath(gf(), value);
  if (!DirectoryExists(folder)) ForceDirectories(folder);
  return IncludeTrailingPathDelimiter(folder);
}

// ---- the record of a row --------------------------------------------------------------------

void TPrintDocs::LoadJobTransaction(TXDS& ds) {
  const std::string transid = Trim(Column(ds, "transid"));
  const std::string rec = Trim(Column(ds, "recordid"));
  // The id is converted before the cache is asked, so a row with a bad id does not build a
  // structure object.
  const int64_t id = QueueRecordId(rec);
  Dbobj = GetDbObj(transid);
  LoadDbObjRecord(Zyv, *Dbobj, id);
  // The record id is registered before FillAndValidate runs, so it is already in the evaluator
  // during that step.
  Dbobj->val->Parser->RegisterVar("recordid", 'n', rec);
  Dbobj->val->FillAndValidate(false);
  // The two pointers move only after the record has loaded. If a step above raises, they keep
  // their old targets and the row is marked as failed without printing.
  parser = Dbobj->val->Parser;
  storedata = Dbobj->sd.get();
}

// One object per transid serves all rows of the pass, compared with case. The list holds
// unique_ptrs, so a pointer handed out stays valid when the list grows; it ends with FreeDbObjs.
TDbObj* TPrintDocs::GetDbObj(const std::string& transid) {
  for (const auto& o : DbObjs)
    if (o->name == transid) return o.get();
  DbObjs.push_back(NewDbObj(Zyv, transid, gf().username));
  return DbObjs.back().get();
}

// Whoever calls this must first turn parser, storedata and the Word runs away from the cached
// objects, as the end of BulkPrint does.
void TPrintDocs::FreeDbObjs() {
  Dbobj = nullptr;
  DbObjs.clear();
}

// The "::" selects the free function; without it the member would call itself without end.
void TPrintDocs::RegisterStructFields(TStructDef& sdef, TGelmarEVAL& evaluator) {
  ::RegisterStructFields(sdef, evaluator);
}

// ---- parameters and statuses ----------------------------------------------------------------

void TPrintDocs::LoadParamsfromNameValue(std::string params) {
  if (!parser) throw Exception("The print documents have no evaluator");
  // The closing "~" lets the loop treat the last item like the others: "region=north~qty=5"
  // becomes two items, each ended by its own "~". Blank items between separators are skipped
  // below.
  params += "~";
  auto log = [this](const std::exception& e) {
    if (Zyv) LogLine(gf().Zyv_logstr + "\\uPrintDocs\\LoadParamsfromNameValue - " + e.what());
  };
  for (size_t tilde; (tilde = params.find('~')) != std::string::npos; params.erase(0, tilde + 1)) {
    const std::string item = params.substr(0, tilde);
    const size_t eq = item.find('=');
    // An item without "=" or without a name before it is passed over silently. Only the first "="
    // splits, so "cond=a=b" registers cond with the value "a=b".
    if (eq == std::string::npos || eq == 0) continue;
    const std::string name = item.substr(0, eq);
    const std::string value = item.substr(eq + 1);
    // The type is found by trial, and the order decides: date first, then number, then text. Each
    // failed trial goes to the log, so a plain text value such as "north" leaves two log lines and
    // is still registered as 'c'. A raise from RegisterVar also moves on to the next type.
    try {
      StrToDate(value);
      parser->RegisterVar(name, 'd', value);
      continue;
    } catch (const std::exception& e) {
      log(e);
    }
    try {
      StrToFloat(value);
      parser->RegisterVar(name, 'n', value);
      continue;
    } catch (const std::exception& e) {
      log(e);
    }
    parser->RegisterVar(name, 'c', value);
  }
}

// Used for the "InProgress" mark of a named job. A failed write is logged and traced but not
// raised, and PrintJobException stays untouched, so the job is printed all the same.
void TPrintDocs::UpdateStatusForPrintJob(const std::string& jobname, const std::string& status) {
  Trace("Update Qnprinting table");
  try {
    std::unique_ptr<TXDS> x = Zyv->dbm->GetXDS(nullptr);
    x->SetStatement("update QnPrinting set status = :status where jobname = :jobname and jobid = :jobid");
    x->AssignParam(0, status, "c");
    x->AssignParam(1, jobname, "c");
    x->AssignParam(2, PrintJobId, "c");
    if (gf().RemoteLogin)
      x->open();
    else
      x->execsql();
  } catch (const std::exception& e) {
    LogLine(gf().Zyv_logstr + "\\uPrintDocs\\UpdateStatusForPrintJob - " + e.what());
    Trace(std::string("   ") + e.what());
  }
}

// The key is matched with transid for record-print rows and with jobname for named jobs, and
// PrintJobId with filename or jobid in the same way; printstructs chooses. Parameters are assigned
// by position, so their numbers must follow the order of the names in each statement.
void TPrintDocs::UpdateStatusForPrintJob(const std::string& key, const std::string& status, double endtime) {
  // After this call PrintJobException speaks only of the status write itself, no longer of the
  // printing, so callers must take what they need from it beforehand.
  PrintJobException.clear();
  try {
    std::unique_ptr<TXDS> x = Zyv->dbm->GetXDS(nullptr);
    if (printstructs && rid.empty()) {
      // "recordid = :recordid" finds no row whose record id is null: such a
      // row is marked among the rows still queued, or it would be taken
      // again by every pass.
      x->SetStatement(
          "update QnPrinting set status = :status where transid = :transid and recordid is null and "
          "filename = :fname and (status = 'InQueue' or status = 'InProgress')");
      x->AssignParam(0, status, "c");
      x->AssignParam(1, key, "c");
      x->AssignParam(2, PrintJobId, "c");
    } else if (printstructs) {
      x->SetStatement(
          "update QnPrinting set status = :status where transid = :transid and recordid = :recordid and "
          "filename = :fname");
      x->AssignParam(0, status, "c");
      x->AssignParam(1, key, "c");
      x->AssignParam(2, rid, "n");
      x->AssignParam(3, PrintJobId, "c");
    } else {
      x->SetStatement(
          "update QnPrinting set status = :status, enddatetime = :enddatetime where jobname = :jobname and "
          "jobid = :jobid");
      x->AssignParam(0, status, "c");
      // A date parameter takes the system's date-time text and writes it in
      // the kind's own form; the kind's form itself is refused by some kinds.
      x->AssignParam(1, DateTimeToStr(endtime), "d");
      x->AssignParam(2, key, "c");
      x->AssignParam(3, PrintJobId, "c");
    }
    Trace(x->SqlText());
    if (gf().RemoteLogin) {
      x->open();
    } else {
      x->execsql();
      Trace("Status updated as " + status);
    }
  } catch (const std::exception& e) {
    PrintJobException = e.what();
    LogLine(gf().Zyv_logstr + "\\uPrintDocs\\UpdateStatusForPrintJob(overload with 3 params) - " + e.what());
    Trace(std::string("   ") + e.what());
  }
}

// A failure is only traced here, but it shows later: if the row is still "InQueue", the select in
// PrintQueueRow finds nothing and the row ends with "No Records Found".
void TPrintDocs::SetRowStatus(const std::string& transid, const std::string& status) {
  try {
    std::unique_ptr<TXDS> x = Zyv->dbm->GetXDS(nullptr);
    x->SetStatement(
        "update QnPrinting set status = :status where transid = :transid and recordid = :recordid and "
        "filename = :fname");
    x->AssignParam(0, status, "c");
    x->AssignParam(1, transid, "c");
    x->AssignParam(2, rid, "n");
    x->AssignParam(3, PrintJobId, "c");
    if (gf().RemoteLogin)
      x->open();
    else
      x->execsql();
  } catch (const std::exception& e) {
    Trace(std::string("   ") + e.what());
  }
}

// ---- the rows of a job's SQL ---------------------------------------------------------------

void TPrintDocs::BulkPrintDoc(const std::string& iviewname, const std::string& printfilename) {
  // Runs each report SQL of the iview in document order. A failing statement does not hold back
  // the next ones; the first failure becomes the result of the whole job.
  Trace(" ");
  Trace("\\\\uPrintDocs\\BulkPrintDoc procedure starts. Printfilename =" + printfilename);
  IXMLDocument iview = Zyv->GetStructure("iviews", iviewname, "", "");
  IXMLNode root = iview ? iview->DocumentElement() : IXMLNode();
  bool any = false;
  std::string failure;
  if (root) {
    IXMLNodeList kids = root.ChildNodes();
    for (int i = 0; i < kids.Count(); ++i) {
      IXMLNode n = kids[i];
      // A report SQL is a child element with cat "sql" whose "a4" reads "reportsql" in any case;
      // the statement itself is the text of "a2".
      if (n.NodeType() != ntElement || n.Attribute("cat") != "sql") continue;
      IXMLNode a4 = n.ChildNodes().FindNode("a4");
      if (!a4 || LowerCase(a4.Text()) != "reportsql") continue;
      IXMLNode a2 = n.ChildNodes().FindNode("a2");
      any = true;
      // A missing "a2" is passed on as empty text, which BulkPrinting refuses as an invalid
      // select, so the job is marked instead of passing unnoticed.
      BulkPrinting(a2 ? a2.Text() : "", printfilename);
      // BulkPrinting clears PrintJobException at its start, so the first failure has to be kept
      // outside it.
      if (failure.empty()) failure = PrintJobException;
    }
  }
  // A job that printed nothing must not read as done.
  if (!any) failure = "The iview \"" + iviewname + "\" has no report SQL";
  PrintJobException = failure;
  Trace(" ");
  Trace("BulkPrintDoc procedure ends");
}

// Prints the rows of one select and reports through PrintJobException, empty when all went well;
// exceptions derived from std::exception are turned into that text. Both kinds of queue row come
// through here, and printstructs tells them apart.
void TPrintDocs::BulkPrinting(const std::string& sql, const std::string& printfilename) {
  PrintJobException.clear();
  // GetBulkPrint points pjmsword at the run of the current form; the earlier value is put back at
  // the end.
  TMSWord* const ownWord = pjmsword;
  Trace("\\UPrintdocs\\BulkPrinting procedure starts");
  // Only the first six letters are looked at, after trimming and without regard to case: "SELECT a
  // from b" goes on, a statement that opens with "with" is refused.
  const bool select = LowerCase(Trim(sql)).substr(0, 6) == "select";
  if (!select) {
    PrintJobException = "Invalid select statement.";
  } else {
    std::unique_ptr<TXDS> ds;
    try {
      Trace("Executing bulkprinting.");
      const auto started = std::chrono::steady_clock::now();
      // A record-print row's SQL is the pass's own, its values quoted.
      const std::string stmt = printstructs ? sql : ReplaceBraceParams(sql);
      // The placeholder methods report bad SQL through PrintJobException and hand the text back
      // unreplaced, so it must not be run when the message is set.
      if (PrintJobException.empty()) {
        if (!parser) throw Exception("The print documents have no evaluator");
        ds = Zyv->dbm->GetXDS(nullptr);
        ds->Setbuffered(true);
        ds->SetStatement(stmt);
        TStringList& names = ds->GetParamNames();
        // The names are copied first, so the loop does not read the list that the data set keeps
        // while values are being assigned to that data set.
        const TStringList bound = names;
        for (int i = 0; i < bound.Count(); ++i) {
          // LastVarType belongs to the latest GetVarValue, so value and type have to be taken as a
          // pair before the next name is looked up.
          const std::string value = parser->GetVarValue(bound[i]);
          ds->AssignParam(i, value, parser->LastVarType);
        }
        ds->open();
        if (ds->eof()) {
          PrintJobException = "No Records Found";
        } else {
          PJBlkPrinting = true;
          std::string first;  // the first row's failure stays the job's
          for (; !ds->eof(); ds->next()) {
            // The row's "source" column picks the path: "a" goes into the Word run, "f" to the
            // report pack. Rows with another value are passed over without a message.
            const std::string source = LowerCase(Trim(Column(*ds, "source")));
            if (source == "a") {
              const TSqlQuery* f = ds->Fields();
              for (int c = 0; c < f->FieldCount(); ++c) {
                // The first letter of the column's type becomes the variable type. Columns that
                // are not date, number or text are not registered, so a variable of that name
                // keeps what it had before.
                const std::string letter = LowerCase(Copy(gf().GetDataType(f->FieldDef(c).DataType), 1, 1));
                if (letter != "d" && letter != "n" && letter != "c") continue;
                parser->RegisterVar(f->FieldDef(c).Name, letter[0], f->FieldText(c));
              }
              TPJBulkPrint& entry = GetBulkPrint(printfilename);
              // A run that never started takes no row: the row would end
              // "Completed" with nothing printed.
              if (!entry.Started) {
                PrintJobException = entry.Refused;
              } else {
                // The run is shared by all rows of a form and job, while the record behind it may
                // have changed since it was created, so store and evaluator are attached afresh
                // before each print.
                pjmsword->SD = storedata;
                pjmsword->parser = parser;
                const bool done = pjmsword->DoBulkPrint();
                PrintJobException = pjmsword->PrintJobException;
                if (!done && PrintJobException.empty()) PrintJobException = "The document could not be printed";
              }
              if (first.empty()) first = PrintJobException;
              // A record-print select can return several queue rows with the same keys; the record
              // is printed once, from the store already loaded.
              if (printstructs) break;
            } else if (source == "f") {
              // PrintReportRow sets the message only when it fails, so the text of the row before
              // must go first or it would count again.
              PrintJobException.clear();
              PrintReportRow(*ds, printfilename);
              if (first.empty()) first = PrintJobException;
            }
          }
          PrintJobException = first;
        }
        ds.reset();
      }
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
      Trace("Time elapsed = " + IntToStr(static_cast<int64_t>(ms)));
    } catch (const std::exception& e) {
      // A raise ends the remaining rows of this statement, unlike a failed row that only left its
      // message. The blank check keeps such a failure from reading as success.
      PrintJobException = e.what();
      if (Trim(PrintJobException).empty()) PrintJobException = "The job SQL could not be printed";
    }
  }
  // These lines run on the failure path as well, so the next statement starts with the flag down
  // and the earlier Word run in place.
  PJBlkPrinting = false;
  pjmsword = ownWord;
  if (!PrintJobException.empty()) {
    LogLine(gf().Zyv_logstr + "\\uPrintDocs\\BulkPrinting (overload with 2 params) - " + PrintJobException);
    Trace("   " + PrintJobException);
  }
  if (select) Trace("Bulkprinting procedure ends. Printfile Name = " + printfilename);
}

// ---- placeholders ---------------------------------------------------------------------------

namespace {

// The items of a "(:name)" list as SQL: numbers as they stand, the rest as
// literals of the kind, each item's own enclosing quotes taken off first.
std::string ListReplacement(const std::string& value, TSqlConnection* conn, const std::string& kind) {
  // A blank value still gives a list with one entry, because "()" would be a syntax error in SQL.
  if (Trim(value).empty()) return "(' ')";
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    std::string item = Trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    // Quotes the value already carries are removed so that they are not doubled by the quoting
    // below. The value "10,'north',east" gives three entries: 10 as a number, north and east as
    // literals.
    if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'') item = item.substr(1, item.size() - 2);
    if (!out.empty()) out += ",";
    // Quoting is left to the connection when there is one; without it the literal follows the
    // dialect of the database kind.
    if (IsSqlNumber(item))
      out += item;
    else
      out += conn ? conn->QuoteLiteral(item) : QuoteLiteral(StatementDialectOf(kind), item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return "(" + out + ")";
}

}  // namespace

// Scans from left to right and continues behind each closing parenthesis of the source, so
// inserted text is not searched again. The callback gets the bare name and must return its own
// parentheses, since both of the originals are dropped: "x in (:r)" calls it with "r".
bool TPrintDocs::ReplaceListParams(const std::string& sql, std::string& out,
                                   const std::function<std::string(const std::string&)>& replace) {
  out.clear();
  for (size_t i = 0; i < sql.size();) {
    const size_t open = sql.find("(:", i);
    if (open == std::string::npos) {
      out += sql.substr(i);
      break;
    }
    const size_t close = sql.find(')', open + 2);
    // The output is only partly filled at this point, so callers that get false go back to the
    // original text.
    if (close == std::string::npos) return false;
    out += sql.substr(i, open - i) + replace(sql.substr(open + 2, close - open - 2));
    i = close + 1;
  }
  return true;
}

// Without an evaluator the value counts as blank, and the list becomes the one-entry list of
// ListReplacement.
std::string TPrintDocs::ListParamValue(const std::string& name, TSqlConnection* conn) {
  const std::string replacement = ListReplacement(parser ? parser->GetVarValue(name) : "", conn, gf().dbase);
  Trace(name + " = " + replacement);
  return replacement;
}

// Works in three steps: the lists are swapped for numbered markers, the "{name}" references are
// replaced, then the markers are swapped for the finished lists. In "r in (:regs) and n = {no}"
// the list waits as number 0 while {no} is filled in. SQL without a brace needs only the list
// step.
std::string TPrintDocs::ReplaceBraceParams(const std::string& sql) {
  if (sql.find('{') == std::string::npos) return ReplaceColonParams(sql);
  // The "(:name)" lists wait behind markers, so that neither pass reads
  // what the other put in.
  std::vector<std::string> lists;
  std::string text;
  if (!ReplaceListParams(sql, text, [&lists](const std::string& name) {
        // The name's position in the vector is the number written between the markers, which leads
        // back to it in the last step.
        lists.push_back(name);
        return "(" + std::string(1, kListOpen) + IntToStr(static_cast<int64_t>(lists.size() - 1)) + kListClose + ")";
      })) {
    PrintJobException = "Invalid SQL";
    return sql;
  }
  TSqlConnection* conn =
      Zyv->dbm->Connection ? Zyv->dbm->Connection->Driverconnection() : nullptr;
  try {
    text = ReplaceBraceValues(text, gf().dbase, conn, [this](const std::string& inner) -> TBraceValue {
      const std::string name = Trim(inner);
      std::string value = parser ? parser->GetVarValue(name) : "";
      // A numeric variable must really look like a number before it goes in; a blank one counts as
      // 0, so "n = {no}" does not end up without a right side.
      if (parser && parser->LastVarType == "n") {
        if (Trim(value).empty()) value = "0";
        if (!IsSqlNumber(Trim(value))) throw Exception("Invalid SQL");
      }
      // A value with a marker character would be taken for a waiting list in the last step, so the
      // whole statement is refused.
      if (value.find_first_of(std::string{kListOpen, kListClose}) != std::string::npos)
        throw Exception("Invalid SQL");
      Trace(name + " = " + value);
      return TBraceValue{value};
    });
  } catch (const std::exception&) {
    // Whatever went wrong with a brace value, the job only shows "Invalid SQL"; the original
    // message is not kept.
    PrintJobException = "Invalid SQL";
    return sql;
  }
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t open = text.find(std::string("(") + kListOpen, i);
    if (open == std::string::npos) {
      out += text.substr(i);
      break;
    }
    const size_t close = text.find(std::string(1, kListClose) + ")", open);
    // The two characters skipped at the front are the parenthesis and the opening marker, and the
    // two skipped after the number are the closing marker and the parenthesis. The at() call
    // raises on a number with no stored name instead of reading past the vector.
    const size_t k = static_cast<size_t>(StrToInt(text.substr(open + 2, close - open - 2)));
    out += text.substr(i, open - i) + ListParamValue(lists.at(k), conn);
    i = close + 2;
  }
  return out;
}

// Handles only names in the form "(:name)". A ":name" standing without its own parentheses stays
// in the text and is bound as a parameter in BulkPrinting.
std::string TPrintDocs::ReplaceColonParams(const std::string& sql) {
  TSqlConnection* conn =
      Zyv && Zyv->dbm && Zyv->dbm->Connection ? Zyv->dbm->Connection->Driverconnection() : nullptr;
  std::string out;
  if (!ReplaceListParams(sql, out, [&](const std::string& name) { return ListParamValue(name, conn); })) {
    PrintJobException = "Invalid SQL";
    return sql;
  }
  return out;
}

// ---- the Word runs --------------------------------------------------------------------------

TPJBulkPrint& TPrintDocs::GetBulkPrint(const std::string& printfilename) {
  Trace("\\\\UPrintDocs\\GetBulkPrint procedure starts");
  Trace("FormName =" + printfilename);
  const size_t dot = printfilename.find('.');
  // The job id goes in front of the first dot, or in front of the whole name when there is none:
  // form "Bill.docx" of job "J7" gives "billj7.docx", form "Bill" gives "j7bill". Because the id
  // is part of the key, two jobs with the same form do not share a document.
  pjName = LowerCase(dot == std::string::npos
                         ? PrintJobId + printfilename
                         : printfilename.substr(0, dot) + PrintJobId + printfilename.substr(dot));
  TPJBulkPrint* entry = nullptr;
  for (const auto& e : PJBulkPrintList)
    if (e->Name == pjName) {
      entry = e.get();
      break;
    }
  const bool created = entry == nullptr;
  if (created) {
    Trace("Creating MS Word Object");
    auto e = std::make_unique<TPJBulkPrint>();
    e->Name = pjName;
    e->MSWord = std::make_unique<TMSWord>();
    e->MSWord->PrintJobException = PrintJobException;
    e->MSWord->SD = storedata;
    e->MSWord->dbm = Zyv->dbm;
    e->MSWord->parser = parser;
    entry = e.get();
    PJBulkPrintList.push_back(std::move(e));
  }
  // Must be set before PrintDocForm, because PrintDocToMSWord starts the run held in pjmsword and
  // would add a second list entry if it were null.
  pjmsword = entry->MSWord.get();
  if (created) {
    // Only a new entry is started. One that failed stays in the list with its message, so later
    // rows of the same form and job get that message at once instead of a second attempt.
    PrintDocForm(printfilename, "");
    entry->Started = PrintJobException.empty();
    entry->Refused = PrintJobException;
  }
  Trace("\\\\UPrintDocs\\GetBulkPrint procedure ends");
  Trace(" ");
  // The reference stays good while the list grows, because the entries are held by pointer; it
  // ends when the list is emptied.
  return *entry;
}

// Finds the print definition of a job's form and has the Word run started from it. Failures are
// left in PrintJobException for GetBulkPrint to store, not raised.
void TPrintDocs::PrintDocForm(const std::string& FormName, const std::string& FileName) {
  PrintJobException.clear();
  Trace(" ");
  Trace("\\\\UPrintDocs\\PrintDocForm procedure starts");
  Trace("FormName= " + FormName);
  Trace("FileName= " + FileName);
  Trace(" ");
  if (FormName.empty()) return;
  try {
    IXMLDocument definition;
    bool known = false;
    // An entry in this list also means that the form's template has been written during this pass,
    // as PrintDocToMSWord adds it only after the write.
    for (const auto& f : passForms_)
      if (f.first == FormName) {
        definition = f.second;
        known = true;
      }
    if (!known) definition = Zyv->GetStructure("printprops", FormName, "", "");
    IXMLNode root = definition ? definition->DocumentElement() : IXMLNode();
    if (!root || root.Attribute("name").empty()) {
      PrintJobException = "Print Document Not Found.";
      return;
    }
    pjName = root.Attribute("name");
    // Only these keys of the props reach a job's Word run.
    IXMLNode props = root.ChildNodes().FindNode("props");
    // ParseProps writes into all the settings, so the earlier ones are saved, restored after the
    // parse, and then only the five keys below are taken over. The others, such as margins and
    // printer, keep the values of earlier calls.
    const TSettings before = settings_;
    ParseProps(props ? props.Text() : "");
    TSettings parsed = settings_;
    settings_ = before;
    settings_.AutoSize = parsed.AutoSize;
    settings_.AutoGrow = parsed.AutoGrow;
    settings_.ShowPrintDialog = parsed.ShowPrintDialog;
    settings_.GridTables = parsed.GridTables;
    settings_.DefaultDecimals = parsed.DefaultDecimals;
    PrintDocToMSWord(FormName, definition, FileName);
  } catch (const std::exception& e) {
    PrintJobException = e.what();
    if (Trim(PrintJobException).empty()) PrintJobException = "The print form could not be started";
  }
  if (!PrintJobException.empty()) {
    Trace(DateTimeToStr(Now()) + "\\" + gf().AppName + "\\" + gf().username + "\\UPrintDocs\\PrintDocForm " +
          PrintJobException);
    LogLine(gf().Zyv_logstr + "\\uPrintDocs\\PrintDocForm (overload with 2 params) - " + PrintJobException);
  }
  Trace("\\\\UPrintDocs\\PrintDocForm procedure ends");
  Trace(" ");
}

void TPrintDocs::PrintDocToMSWord(const std::string& FormName, IXMLDocument definition,
                                  const std::string& FileName) {
  Trace(DateTimeToStr(Now()) + "\\" + gf().AppName + "\\" + gf().username + "\\UPrintDocs\\PrintDocToMSWord");
  Trace("Form Name=" + FormName);
  Trace("File Name=" + FileName);
  Trace(" ");
  // GetBulkPrint has already set pjmsword; without it the run gets its own list entry here, named
  // after the definition's "name" attribute that PrintDocForm put into pjName.
  if (!pjmsword) {
    Trace("Creating MS Word Object");
    auto e = std::make_unique<TPJBulkPrint>();
    e->Name = pjName;
    e->MSWord = std::make_unique<TMSWord>();
    e->MSWord->PrintJobException = PrintJobException;
    e->MSWord->SD = storedata;
    e->MSWord->dbm = Zyv->dbm;
    e->MSWord->parser = parser;
    pjmsword = e->MSWord.get();
    PJBulkPrintList.push_back(std::move(e));
  }
  TMSWord& word = *pjmsword;
  word.pnlProgress = nullptr;
  word.TransDesc = "PrintJob";
  Trace("Printing document through MS Word - " + FormName);
  // The switch is an evaluator variable: blank or "t" lets the run start. Any other text stops it
  // further down and becomes the failure message, in lower case, so "Not Approved" ends as
  // "Error-not approved".
  const std::string doprint = parser ? LowerCase(parser->GetVarValue("doprint")) : "";
  const std::string path = TemplatePath(definition, true);
  bool written = false;
  for (const auto& f : passForms_) written = written || f.first == FormName;
  if (!written) {
    // The folder has to exist before the template is written, and the form is listed only
    // afterwards; if the write raises, the next run of this form tries it again.
    ForceDirectories(IncludeTrailingPathDelimiter(gf().StartPath) + "Docs");
    WriteTemplate(FormName, path);
    passForms_.emplace_back(FormName, definition);
  }
  // The extension starts at the first dot of the template's name and is joined to the job id:
  // template "bill.docx" and job "J7" are saved as "J7.docx".
  const std::string tmpl = ExtractFileName(definition->DocumentElement().Attribute("filename"));
  const size_t dot = tmpl.find('.');
  const std::string ext = dot == std::string::npos ? "" : tmpl.substr(dot);
  const std::string folder =
      savetofile.empty() ? IncludeTrailingPathDelimiter(gf().StartPath) + "PrintJobs/" : savetofile;
  // A record-print row reaches this point with its file name as the id, which has not been checked
  // before, so the check stands here for both kinds of row.
  const std::string saveFile = folder + PlainName(PrintJobId, "file name") + ext;
  IXMLNode ds = definition->DocumentElement().ChildNodes().FindNode("datasource");
  // A copy goes into the Word run, because the definition is kept in passForms_ and serves further
  // runs of the pass; moving the node itself would change it for them.
  if (ds) word.PrintSQLS->DocumentElement().ChildNodes().Add(ds.CloneNode(true));
  if (!doprint.empty() && doprint != "t") {
    PrintJobException = doprint;
    return;
  }
  const TSettings& s = Settings();
  word.AutoSize = s.AutoSize;
  word.AutoGrow = s.AutoGrow;
  word.DefaultDecimals = s.DefaultDecimals;
  word.ShowPrintDialog = s.ShowPrintDialog;
  word.GridTables = s.GridTables;
  word.SaveFile = saveFile;
  // The documents are collected and saved, never printed.
  const bool started = word.StartBulkPrint(path, false);
  // The run can refuse by its return value, by its message or by both. A refusal without a message
  // gets one here, because GetBulkPrint reads an empty text as started.
  PrintJobException = word.PrintJobException;
  if (!started && PrintJobException.empty()) PrintJobException = "The Word run of " + FormName + " could not be started";
  Trace("PrintDocToMSWord procedure ends. Form Name = " + FormName);
}

// Every open run is ended even when one of them raises. The first message is raised only after the
// list is empty and pjmsword is null, so no pointer to a freed run remains for the caller.
void TPrintDocs::EndJobBulkPrints() {
  std::string failure;
  for (auto& e : PJBulkPrintList) {
    if (e->MSWord) {
      try {
        e->MSWord->EndBulkPrint();
      } catch (const std::exception& ex) {
        if (failure.empty()) failure = ex.what();
      }
    }
    e->MSWord.reset();
  }
  PJBulkPrintList.clear();
  pjmsword = nullptr;
  if (!failure.empty()) throw Exception(failure);
}

// ---- report-pack rows -----------------------------------------------------------------------

void TPrintDocs::PrintReportRow(TXDS& ds, const std::string& printfilename) {
  try {
    Transid = Column(ds, "transid");
    const int64_t id = QueueRecordId(Trim(Column(ds, "recordid")));
    const std::string file = Column(ds, "filename");
    std::string folder = Trim(Column(ds, "filepath"));
    std::string outFolder = folder;
    if (LowerCase(Trim(ExtractFileExt(printfilename))) == ".pdf") {
      // For a PDF form FastReportPrint may add "PDF" to the start folder itself, so a stored path
      // that already ends in it is cut back first, while the recorded folder keeps it.
      // "D:\out\pdf" runs from "D:\out" and is recorded as "D:\out\pdf"; "D:\out" is recorded as
      // "D:\out\PDF".
      const std::string tail = folder.size() >= 4 ? LowerCase(folder.substr(folder.size() - 4)) : "";
      if (tail == "\\pdf" || tail == "/pdf")
        folder = folder.substr(0, folder.size() - 4);
      else
        outFolder = folder + "\\PDF";
    }
    // The folder of a queue row is data: it stands in for the start folder
    // only inside the folders the run may use.
    std::string& start = gf().StartPath;
    const std::string ownStart = start;
    // Worked out while the start folder still has its own value, because DataFilePath is handed
    // the same gf() object. An empty path keeps the own start folder.
    const std::string runStart = folder.empty() ? ownStart : IncludeTrailingPathDelimiter(DataFilePath(gf(), folder));
    std::string result;
    start = runStart;
    try {
      result = FastReportPrint(id, printfilename, file);
    } catch (...) {
      start = ownStart;
      throw;
    }
    start = ownStart;
    const std::string& lower = gf().SQLLower;
    // Column and value are both lowered, so the comparison ignores case; the status "InProgress"
    // written by PrintQueueRow therefore matches 'inprogress'.
    const std::string condition = lower + "(transid) = " + ds.Quote(LowerCase(Transid)) + " and recordid = " +
                                  IntToStr(id) + " and " + lower + "(printfilename) = " +
                                  ds.Quote(LowerCase(printfilename)) + " and " + lower + "(status) = 'inprogress'";
    // The update comes before PrintJobId takes the new name. If it raises, PrintJobId still holds
    // the old file name, which is the one the row has in the table, and FinalStatus can mark it.
    UpdateReportOutput(outFolder, result, condition);
    // The row is known by its new file name from here on.
    PrintJobId = result;
  } catch (const std::exception& e) {
    PrintJobException = e.what();
  }
}

// The condition is inserted as finished SQL, so its values must already be quoted by the caller. A
// failed update raises, and PrintReportRow turns that into the row's message.
void TPrintDocs::UpdateReportOutput(const std::string& folder, const std::string& file,
                                    const std::string& condition) {
  std::unique_ptr<TXDS> x = Zyv->dbm->GetXDS(nullptr);
  x->SetStatement(" Update qnprinting set filepath = " + x->Quote(folder) + ", filename = " + x->Quote(file) +
                  " where " + condition);
  x->execsql();
}
