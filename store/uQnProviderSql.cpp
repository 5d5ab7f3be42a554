// Ad-hoc SQL answered as XML, and the advisory record locks kept in
// "qntranscontrol".

#include <memory>
#include <string>

#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {


bool WordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the lower-cased text begins, after characters of code 32 or less,
// with the whole word w.
bool BeginsWithWord(const std::string& lower, const std::string& w) {
  size_t i = 0;
  while (i < lower.size() && static_cast<unsigned char>(lower[i]) <= 32) ++i;
  if (lower.compare(i, w.size(), w) != 0) return false;
  return i + w.size() == lower.size() || !WordChar(lower[i + w.size()]);
}

bool HasWord(const std::string& lower, const std::string& w) {
  for (size_t at = lower.find(w); at != std::string::npos; at = lower.find(w, at + 1)) {
    const bool before = at == 0 || !WordChar(lower[at - 1]);
    const bool after = at + w.size() == lower.size() || !WordChar(lower[at + w.size()]);
    if (before && after) return true;
  }
  return false;
}

bool IsQuery(const std::string& sql) {
  const std::string lower = LowerCase(sql);
  return BeginsWithWord(lower, "select") || BeginsWithWord(lower, "with");
}

// The schema letter of a column: numbers "n", dates and times "d", all else
// "c". Readers of the schema take ftFMTBcd (decimal columns) as text.
std::string SchemaLetter(TFieldType t) {
  switch (t) {
    case ftSmallint: case ftInteger: case ftFloat: case ftCurrency: case ftBCD: case ftLargeint:
      return "n";
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
      return "d";
    default:
      return "c";
  }
}

// A record id as it stands in a statement: its digits only.
std::string RecordIdText(const std::string& recid) {
  int64_t id = 0;
  if (!TryStrToInt64(Trim(recid), id))
    throw EConvertError("'" + recid + "' is not a valid record id");
  return IntToStr(id);
}

// Adds one element per column of the current row under parent, the
// column's text form as its value.
void AddRow(const TSqlQuery& rows, IXMLNode parent, std::string& text) {
  for (int c = 0; c < rows.FieldCount(); ++c) {
    rows.FieldTextTo(c, text);
    parent.AddChild(rows.FieldDef(c).Name).SetText(text);
  }
}

}  // namespace

// ---- ad-hoc SQL ---------------------------------------------------------------------

void TQnProvider::BindParams(const std::string& ParamValues, const std::string& ParamTypes) {
  for (int n = 1;; ++n) {
    const std::string value = gf().GetNthString(ParamValues, n);
    if (value.empty()) break;
    if (static_cast<size_t>(n) > ParamTypes.size())
      throw Exception("No type letter for parameter " + IntToStr(n) + " of the statement");
    q->AssignParam(n - 1, value, ParamTypes.substr(static_cast<size_t>(n) - 1, 1));
  }
}

IXMLDocument TQnProvider::ExecSQL(const std::string& SQLText, const std::string& ParamValues,
                                  const std::string& ParamTypes, bool WithData) {
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  q->close();
  q->SetSqlText(SQLText);
  BindParams(ParamValues, ParamTypes);
  // "into" on ms sql makes a select write a table (select ... into), which
  // yields no rows to read.
  if (!IsQuery(SQLText) || (gf().dbase == "ms sql" && HasWord(LowerCase(SQLText), "into"))) {
    q->execsql();
    return doc;
  }
  q->open();
  const TSqlQuery& rows = *q->Fields();
  try {
    xnode = root.AddChild("schema");
    for (int c = 0; c < rows.FieldCount(); ++c)
      xnode.AddChild(rows.FieldDef(c).Name).SetAttribute("type", SchemaLetter(rows.FieldDef(c).DataType));
    if (WithData) {
      IXMLNode data = root.AddChild("data");
      std::string text;
      for (; !q->eof(); q->next()) {
        xnode = data.AddChild("row");
        AddRow(rows, xnode, text);
      }
    }
  } catch (const EXMLDocError& e) {
    // A column the server left unnamed (PostgreSQL's "?column?") cannot be
    // an element: the statement needs an alias.
    gf().LogError("uQnProvider", "ExecSQL", e.Message());
    throw;
  }
  return doc;
}

IXMLDocument TQnProvider::GetOneRecord(const std::string& SQLText, const std::string& ParamValues,
                                       const std::string& ParamTypes) {
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  q->close();
  q->SetSqlText(SQLText);
  BindParams(ParamValues, ParamTypes);
  if (!IsQuery(SQLText)) {
    q->execsql();
    return doc;
  }
  q->open();
  const TSqlQuery& rows = *q->Fields();
  try {
    std::string text;
    for (; !q->eof(); q->next()) {
      xnode = root.AddChild("row");
      AddRow(rows, xnode, text);
    }
  } catch (const EXMLDocError& e) {
    gf().LogError("uQnProvider", "GetOneRecord", e.Message());
    throw;
  }
  return doc;
}

IXMLDocument TQnProvider::GetBOMXML() { return BOMXMLSource ? BOMXMLSource() : nullptr; }

// ---- record locks -------------------------------------------------------------------

bool TQnProvider::LockingActive() const {
  return gf().Zyv_LockOnRead && LowerCase(gf().username).substr(0, 6) != "portal";
}

std::string TQnProvider::LockSession() const {
  if (gf().IsService) return gf().SessionId;
  return IntToStr(dbm->Connection ? dbm->Connection->ConnectNo : -1);
}

namespace {
// A service run without a session id writes its lock rows with an empty
// (stored as null) session, which "sessionid = ''" never finds again.
std::string SessionIs(const std::string& session, const std::string& quoted, bool same) {
  if (!session.empty()) return same ? "sessionid = " + quoted : "(sessionid is null or sessionid <> " + quoted + ")";
  return same ? "(sessionid is null or sessionid = '')" : "(sessionid is not null and sessionid <> '')";
}
}  // namespace

bool TQnProvider::CheckExistanceInTransControl(const std::string& recid, const std::string& transid) {
  if (!LockingActive()) return false;
  gf().Trace(">>CheckExistanceInTransControl starts");
  std::unique_ptr<TXDS> d(dbm->GetXDS(nullptr));
  d->Setbuffered(true);
  d->CDS->CommandText = "select username from qntranscontrol where recordid = " + RecordIdText(recid) +
                        " and transid = " + d->Quote(transid) + " and " +
                        SessionIs(LockSession(), d->Quote(LockSession()), false);
  d->open();
  gf().RecordLockedBy.clear();
  const bool held = !d->eof();
  if (held) gf().RecordLockedBy = d->fieldbyname("username")->AsString();
  d->close();
  d.reset();
  gf().Trace(">>CheckExistanceInTransControl ends");
  return held;
}

void TQnProvider::InsertIntoTransControl(const std::string& transid, int64_t recid) {
  if (!LockingActive()) return;
  gf().Trace(">>InsertIntoTransControl procedure starts");
  // A session holds at most one record at a time.
  DeleteTransControl();
  const TDateTime now = dbm->GetServerDateTime();
  std::unique_ptr<TXDS> d(dbm->GetXDS(nullptr));
  d->Submit("username", gf().username, "c");
  d->Submit("sessionid", LockSession(), "c");
  d->Submit("transid", transid, "c");
  d->Submit("recordid", IntToStr(recid), "n");
  d->Submit("loadedon", DateTimeToStr(now), "d");
  // "1=2" finds no row, so every lock is a new row.
  d->AddOrEdit("qntranscontrol", "1=2");
  d->close();
  d.reset();
  gf().Trace(">>InsertIntoTransControl procedure end.");
}

void TQnProvider::DeleteTransControl() {
  if (!LockingActive()) return;
  gf().Trace(">>DeleteTransControl procedure starts");
  std::string sql = "delete from qntranscontrol where " + SessionIs(LockSession(), q->Quote(LockSession()), true);
  if (!gf().username.empty()) sql += " and username = " + q->Quote(gf().username);
  ExecSQL(sql, "", "", false);
  gf().Trace(">>DeleteTransControl procedure ends");
}

void TQnProvider::DeleteTransControl(const std::string& recid, const std::string& transid) {
  if (!LockingActive()) return;
  gf().Trace(">>DeleteTransControl (Overload) procedure starts");
  ExecSQL("delete from qntranscontrol where " + SessionIs(LockSession(), q->Quote(LockSession()), true) +
              " and recordid = " + RecordIdText(recid) + " and transid = " + q->Quote(transid),
          "", "", false);
  gf().Trace(">>DeleteTransControl (Overload) procedure ends");
}
