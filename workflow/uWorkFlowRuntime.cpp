// Life of the workflow runtime, binding it to a transaction type, the
// levels document of a workflow, and the time texts of history rows.
#include "workflow/uWorkFlowRuntime.h"

#include "core/uDialect.h"
#include "db/uIdentifier.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "transaction/UGelmarEVAL.h"

// Signs, blanks and decimal points are refused, as is an empty id; the length is not limited. The
// result is the argument itself, so it can stand directly inside an expression that builds a
// statement, but must not outlive the string passed in.
const std::string& RequireRecordId(const std::string& recordid) {
  bool digits = !recordid.empty();
  for (char c : recordid) digits = digits && c >= '0' && c <= '9';
  if (!digits) throw EConvertError("'" + recordid + "' is not a valid record id");
  return recordid;
}

// Copies the user and group as they are now. Parser is still null at this point, so anything that
// goes through Eval must wait until the owner has set it.
TWorkflowRuntime::TWorkflowRuntime(TQnProvider* Zyv) : Qnpro(Zyv) {
  WorkQry = Qnpro->dbm->GetXDS(nullptr);
  Work1 = Qnpro->dbm->GetXDS(nullptr);
  Work1->Setbuffered(true);
  Work2 = Qnpro->dbm->GetXDS(nullptr);
  Work2->Setbuffered(true);
  dWork = Qnpro->dbm->GetXDS(nullptr);
  dWork->Setbuffered(true);
  FUsername = gf().username;
  FUsergroup = gf().usergroup;
  workobj = std::make_unique<TWorkflow>(Qnpro);
  slUserId = workobj->GetUserIdentity();
}

TWorkflowRuntime::~TWorkflowRuntime() {
  // An exception leaving a destructor would end the program, so a failing close must stop here.
  try {
    for (TXDS* q : {WorkQry.get(), Work1.get(), Work2.get(), dWork.get()})
      if (q) q->close();
  } catch (...) {
    // Closing only drops results held in memory; nothing is left to undo.
  }
  ClearFldData();
}

std::string TWorkflowRuntime::DbType() const {
  const pConnection c = Qnpro->dbm->Connection;
  return c ? c->DbType : std::string();
}

TGelmarEVAL& TWorkflowRuntime::Eval() const {
  if (!Parser) throw Exception("The workflow runtime has no parser");
  return *Parser;
}

// The statement must already be set on q, since its parameter list is what gets walked.
void TWorkflowRuntime::BindParams(TXDS& q) {
  TSqlParamList& params = q.CDS->Params();
  TDateTime now = 0;
  bool haveNow = false;
  // Reads the clock on first use only, so a statement without date parameters costs no extra
  // query, and ":todate" and ":sdt" in one statement agree even around midnight.
  auto serverNow = [&] {
    if (!haveNow) now = ServerNow();
    haveNow = true;
    return now;
  };
  for (int i = 0; i < params.Count(); ++i) {
    const std::string name = params[i].Name;
    if (SameText(name, "todate")) {
      q.AssignParam(i, DateTimeToStr(serverNow()), "d");
    } else if (SameText(name, "sdt")) {
      q.AssignParam(i, DateToStr(serverNow()), "d");
    } else {
      const std::string value = Eval().GetVarValue(name);
      // LastVarType describes the variable looked up last, so it has to be read after GetVarValue.
      const std::string type = Eval().LastVarType.empty() ? "c" : Eval().LastVarType;
      q.AssignParam(i, value, type);
    }
  }
}

std::vector<std::vector<std::string>> TWorkflowRuntime::Rows(TXDS& q, const std::string& sql,
                                                             std::vector<std::string>* columns) {
  // Closing first also clears a result left open by an earlier run that threw. The statement must
  // come before the binding, and the binding before open.
  q.close();
  q.SetStatement(sql);
  BindParams(q);
  q.open();
  std::vector<std::vector<std::string>> rows;
  const TSqlQuery& fields = *q.Fields();
  // Taken before the row loop, so the caller gets the column names even when no row is found.
  if (columns) {
    columns->clear();
    for (int c = 0; c < fields.FieldCount(); ++c)
      columns->push_back(LowerCase(fields.FieldDef(c).Name));
  }
  for (; !q.eof(); q.next()) {
    std::vector<std::string> row;
    for (int c = 0; c < fields.FieldCount(); ++c) row.push_back(fields.FieldText(c));
    rows.push_back(std::move(row));
  }
  q.close();
  return rows;
}

// Keeps the first field of each row; a row without fields still adds an empty text, so positions
// match the rows.
std::vector<std::string> TWorkflowRuntime::Column(TXDS& q, const std::string& sql) {
  std::vector<std::string> out;
  for (auto& row : Rows(q, sql)) out.push_back(row.empty() ? std::string() : row[0]);
  return out;
}

void TWorkflowRuntime::Exec(const std::string& sql) { Qnpro->ExecSQL(sql, "", "", false); }

// Only neighbours with the same head are merged, which keeps the order: heads A, A, B, A become
// three statements, the first with two rows. Where the kind takes one row at a time, the inner
// loop never runs and each row is its own statement.
void TWorkflowRuntime::InsertRows(const std::vector<std::pair<std::string, std::string>>& rows) {
  const bool together = WorkflowDialectOf(DbType()).MultiRowValues;
  for (size_t i = 0; i < rows.size();) {
    std::string sql = rows[i].first + rows[i].second;
    size_t next = i + 1;
    for (; together && next < rows.size() && rows[next].first == rows[i].first; ++next)
      sql += "," + rows[next].second;
    Exec(sql);
    i = next;
  }
}

TDateTime TWorkflowRuntime::ServerNow() {
  if (!inSaveStep_) return Qnpro->dbm->GetServerDateTime();
  // The flag, not the value, tells whether the step's time has been read, and the read waits until
  // somebody needs it.
  if (!stepNowRead_) {
    stepNow_ = Qnpro->dbm->GetServerDateTime();
    stepNowRead_ = true;
  }
  return stepNow_;
}

// Both must match: a result kept for key "a" at counter 7 is stale once the counter is 8, and is
// no answer for key "b".
bool TWorkflowRuntime::Cached(TRunCache& c, const std::string& key) const {
  return c.readAt == TableChanges() && c.key == key;
}

// Stamps the counter as it is now, so call it right after the read; a change made in between would
// pass as already seen.
void TWorkflowRuntime::Keep(TRunCache& c, const std::string& key) const {
  c.readAt = TableChanges();
  c.key = key;
}

// The parser gets the status in lower case, while AppStatus keeps it as written.
void TWorkflowRuntime::RegisterStatus() {
  Eval().RegisterVar("WF_Applevel", 'n', IntToStr(Wapplevel));
  Eval().RegisterVar("WF_Status", 'c', LowerCase(WAppDesc));
  AppStatus = WAppDesc;
}

std::string TWorkflowRuntime::TimeText(TDateTime t) const {
  // The kind's full form even at midnight: history times are read back with
  // the time of day, and ConvertToDBDateTime leaves it out then on kinds
  // with a date-only form.
  const TDialect* d = DialectOf(DbType());
  return d ? FormatDateTime(d->DbDateValueFormat, t) : gf().ConvertToDBDateTime(DbType(), t);
}

std::vector<std::string> TWorkflowRuntime::Items(const std::string& list) const {
  std::vector<std::string> out;
  const auto parts = gf().SplitString(list, ",");
  for (int i = 0; i < parts->Count(); ++i) out.push_back((*parts)[i]);
  return out;
}

// The added commas make whole items match: "1" is not found in "10,11", because ",1," does not
// occur in ",10,11,". Case and blanks count.
bool TWorkflowRuntime::InList(const std::string& item, const std::string& list) {
  return ("," + list + ",").find("," + item + ",") != std::string::npos;
}

// The name goes into statements unquoted, so it is checked on each call. With Schema "main." and
// Ftransid "ord" it is "main.ordWorkflow".
std::string TWorkflowRuntime::HistoryTable() const {
  const std::string table = Schema + Ftransid + "Workflow";
  RequireIdentifier(table, "table");
  return table;
}

void TWorkflowRuntime::SetTransid(const std::string& transid) {
  // Called only for its check: without a parser this throws before any state has changed.
  Eval();
  WorkQry->close();
  WorkQry->Setbuffered(true);
  WorkQry->SetStatement("select * from QnAttachWorkflow where " + gf().SQLLower +
                        "(transid) = " + Quote(LowerCase(transid)));
  // Left open on the first attachment row when the method returns.
  WorkQry->open();
  if (!WorkQry->eof()) Active = true;
  Ftransid = transid;
  Eval().RegisterVar("WF_Applevel", 'n', "0");
  Eval().RegisterVar("WF_Status", 'c', "");
  AppStatus.clear();
}

// The document comes from Wwkid, which must be set beforehand; transid and recordid are only
// remembered.
IXMLDocument TWorkflowRuntime::GetPropsXML(const std::string& transid, const std::string& recordid,
                                           const std::string& /*ptabname*/) {
  Wtransid = transid;
  Wrecordid = recordid;
  LoadLevelsXML(Wwkid);
  return wfXML;
}

void TWorkflowRuntime::LoadLevelsXML(const std::string& name) {
  wfXML = workobj->GetWorkflowprops(name);
}

// Reads whichever document was loaded last, whatever id is passed, so LoadLevelsXML has to come
// first.
int TWorkflowRuntime::GetWorkMaxLevel(const std::string& /*wkid*/) {
  if (!wfXML) throw Exception("No levels document is loaded");
  return StrToInt(wfXML->DocumentElement().Attribute("maxlevel"));
}

void TWorkflowRuntime::ReadIdentification(IXMLNode level) {
  // Cleared before the node is looked up, so a level without one does not inherit the fields of
  // the level read before.
  identifylist.Clear();
  IXMLNode id = level.ChildNodes().FindNode("identification");
  if (!id) return;
  for (const std::string& item : Items(id.Text())) identifylist.Add(item);
}

std::string TWorkflowRuntime::getdatatime(bool increment) {
  TDateTime t = ServerNow();
  gf().Trace("Entered getdatatime");
  gf().Trace("Lastdatetime : " + DateTimeToStr(LastDateTime));
  gf().Trace("cdt : " + DateTimeToStr(t));
  if (increment) {
    // LastNo 0 marks the first row of a step and fixes its base time. One second is 1/86400 of a
    // day: a base of 10:00:00 gives rows at 10:00:00, 10:00:01 and 10:00:02. Calls without
    // increment use up no number.
    if (LastNo == 0) StepTime = t;
    t = StepTime + LastNo / 86400.0;
    ++LastNo;
  }
  const std::string text = TimeText(t);
  LastDateTime = t;
  gf().Trace("while existing");
  gf().Trace("Lastdatetime : " + DateTimeToStr(LastDateTime));
  gf().Trace("cdt : " + DateTimeToStr(t));
  return text;
}

void TWorkflowRuntime::ClearFldData() { FldData.clear(); }

// The parser variables come first, so a missing parser throws before any field is reset. The three
// Auto lists are emptied together because entry i of each belongs to the same automatic entry.
void TWorkflowRuntime::ResetActionState() {
  Eval().RegisterVar("ToSaveTrans", 'c', "False");
  Eval().RegisterVar("WF_Applevel", 'n', "0");
  Eval().RegisterVar("WF_Status", 'c', "");
  AutoLevel.Clear();
  AutoComments.Clear();
  AutoInt.Clear();
  WRoles.clear();
  AppStatus.clear();
  ToBeSaved = false;
  OrphanEntry = false;
  AutoForwarded = false;
  LevelSkipped = false;
  // Makes the next getdatatime(true) take a new base time; otherwise it would go on counting from
  // the previous step's.
  LastNo = 0;
  AutoforwardedLevel = -1;
}
