// The change history of a transaction: who changed which field from what to
// what, as one memo per record (newest block first) or as one row per
// changed field and save. It is written inside the caller's transaction.

#include <string>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"

namespace {

// Blank or unreadable text counts as 0, so comparing numeric fields never throws, and an empty
// value equals "0".
double NumberOf(const std::string& s) {
  const std::string t = Trim(s);
  if (t.empty()) return 0;
  try {
    return StrToFloat(t);
  } catch (const Exception&) {
    return 0;
  }
}

}  // namespace

// Only a name that passes RequireIdentifier is returned, because callers join it straight into SQL
// text. Type "ord" gives "ordhistory" behind the fCompanyName prefix.
std::string TStoreData::HistoryTable() const {
  const std::string t = fCompanyName + fTransType + "history";
  RequireIdentifier(fTransType + "history", "table");
  return t;
}

// An empty password stays empty, so the history still shows that one was set or removed.
// ValueChanged compares the real values, so a change from one password to another is recorded with
// the mask on both sides.
std::string TStoreData::HistoryValue(const TFieldRec& v, const std::string& value) const {
  // A password never reaches the history in clear.
  if (v.fld && v.fld->pwchar != '\0' && !value.empty()) return "****";
  return value;
}

// A field without a table or a definition is never tracked. The name is lowered before the lookup,
// so TrackFieldsList is expected to hold lower-case names.
bool TStoreData::IsTracked(const TFieldRec& v) const {
  if (v.TableName.empty() || !v.fld) return false;
  return structdef->TrackAllFields || (TrackFieldsList && TrackFieldsList->IndexOf(LowerCase(v.FieldName)) >= 0);
}

// Numeric fields are compared by value, so "1.50" against "1.5" is no change. Other types are
// compared as exact text, where a different letter case or a trailing space does count.
bool TStoreData::ValueChanged(const TFieldRec& v) const {
  if (v.DataType == "n") return NumberOf(v.Value) != NumberOf(v.OldValue);
  return v.Value != v.OldValue;
}

// RowNo -1 marks a deleted row, which is reported under the number it had before. Fields outside a
// grid report row 0.
int TStoreData::HistoryRow(const TFieldRec& v) const {
  if (v.RowNo == -1) return v.OldRow;
  return v.fld && v.fld->AsGrid ? static_cast<int>(v.RowNo) : 0;
}

std::string TStoreData::HistoryHead() {
  return DateTimeToStr(structdef->qnprovider->dbm->GetServerDateTime()) + "," + UserName;
}

// Gives 0 when the record has no numbered history yet. Callers store the result plus one, so the
// first numbered save gets 1 and the one after 4 gets 5.
int TStoreData::LastModNo() {
  TXDS& h = SeqQuery(historytable);
  h.close();
  h.SetSqlText("select max(modno) as cnt from " + HistoryTable() + " where recordid=" + IdToStr(LastSavedRecordId));
  h.open();
  const std::string n = h.eof() ? "" : Trim(h.fieldbyname("cnt")->AsString());
  h.close();
  return n.empty() ? 0 : static_cast<int>(StrToFloat(n));
}

// A structure without a TransAmended field has every amendment recorded. With the field, only "t"
// or "yes", in any letter case, lets the history be written.
bool TStoreData::AmendmentRecorded() {
  gf().Trace(">>Saving to history table.");
  if (!structdef->GetField("TransAmended")) return true;
  const std::string a = LowerCase(GetFieldValue("TransAmended", 1));
  return a == "t" || a == "yes";
}

// A list that tracklist already points to is kept and not owned here; only one created here is
// held by ownTracklist.
void TStoreData::EnsureTrackList() {
  if (!tracklist) {
    ownTracklist = std::make_unique<TStringList>();
    tracklist = ownTracklist.get();
  }
}

// Writes one field as marked lines: "<f>" with its heading, "<o>" with the old value, "<n>" with
// the new one. The caller must have checked v.fld and created tracklist. The row-number field,
// such as "itemrow" of table "item", is left out.
void TStoreData::AddTrackEntry(int Index) {
  const TFieldRec& v = *FieldList[Index];
  if (SameText(v.FieldName, v.TableName + "row")) return;
  tracklist->Add("<f>");
  // Caption, row and deleted flag: a change to "Qty" in grid row 3 reads "Qty,3,f".
  tracklist->Add(v.fld->Caption + "," + IntToStr(HistoryRow(v)) + "," + (v.RowNo == -1 ? "t" : "f") +
                 (DetailStruct ? Parent_Row_Field_Caption : ""));
  auto lines = [&](const std::string& value) {
    if (v.DataType != "t") {
      tracklist->Add(value);
      return;
    }
    TStringList l;
    l.SetText(value);
    for (int i = 0; i < l.Count(); ++i) tracklist->Add(l[i]);
  };
  tracklist->Add("<o>");
  lines(HistoryValue(v, v.OldValue));
  tracklist->Add("<n>");
  lines(HistoryValue(v, v.Value));
}

// A new transaction gets only a heading and the "<nt>" mark. For an amendment the heading waits
// for the first field to record, so a save without changes adds nothing to the list.
void TStoreData::MakeList(bool) {
  if (!fTrackChanges) return;
  EnsureTrackList();
  if (NewTrans) {
    tracklist->Add("<d>");
    tracklist->Add(HistoryHead());
    tracklist->Add("<nt>");
    return;
  }
  if (UndoAmendment || !AmendmentRecorded()) return;
  for (int i = 0; i < FieldList.Count(); ++i) {
    const TFieldRec& v = *FieldList[i];
    if (!v.fld || (!IsTracked(v) && !DetailStruct)) continue;
    // Fields of a deleted row are listed even if their value did not change, since losing the row
    // is itself the change.
    if (v.RowNo != -1 && !ValueChanged(v)) continue;
    if (tracklist->Count() == 0) {
      tracklist->Add("<d>");
      tracklist->Add(HistoryHead());
    }
    AddTrackEntry(i);
  }
}

void TStoreData::SaveHistoryToTable(bool TransDeleted) {
  if (DetailStruct || !fTrackChanges) return;
  EnsureTrackList();
  TDBManager& dbm = *structdef->qnprovider->dbm;
  const int M = LastModNo();
  const std::string H = HistoryTable();
  const std::string W = "recordid=" + IdToStr(LastSavedRecordId);
  TXDS& h = SeqQuery(historytable);
  h.close();
  const bool found = h.FindRecord(H, W);
  // The stored lines are appended behind the new ones and the whole text is written back, which
  // keeps the newest block first.
  if (found) {
    std::string old;
    dbm.ReadMemo("ChangedValue", H, "recordid=:recid", IdToStr(LastSavedRecordId), "n", old);
    TStringList l;
    l.SetText(old);
    for (int i = 0; i < l.Count(); ++i) tracklist->Add(l[i]);
  }
  h.ClearEdit();
  h.Submit("recordid", IdToStr(LastSavedRecordId), "n");
  h.Submit("modno", IntToStr(M + 1), "c");
  h.Submit("transdeleted", TransDeleted ? "t" : "f", "c");
  if (found)
    h.update(H, W);
  else
    h.insert(H);
  h.ClearEdit();
  std::string text;
  for (int i = 0; i < tracklist->Count(); ++i) text += (i ? "\r\n" : "") + (*tracklist)[i];
  // The memo goes in last because W must find the record's row, which on a first save exists only
  // after the insert above.
  if (!text.empty()) dbm.WriteMemo("ChangedValue", H, W, text, 0);
}

// A negative Index writes the single row of a new transaction, with no field data. Otherwise one
// field is written under ModNo + 1, ModNo being the last number already used.
void TStoreData::AddHistoryRow(int Index, int ModNo, bool TransDeleted) {
  TXDS& h = SeqQuery(historytable);
  const std::string when = DateTimeToStr(structdef->qnprovider->dbm->GetServerDateTime());
  h.close();
  // The early return for row-number fields leaves submitted values behind, so each row has to
  // start from a cleared edit.
  h.ClearEdit();
  h.Submit("MODIFIEDDATE", when, "d");
  h.Submit("recordid", IdToStr(LastSavedRecordId), "n");
  h.Submit("USERNAME", UserName, "c");
  if (Index < 0) {
    h.Submit("tablerecid", IdToStr(LastSavedRecordId), "n");
    h.Submit("newtrans", "t", "c");
    h.Submit("canceltrans", "f", "c");
    h.Submit("cancelremarks", "", "c");
  } else {
    const TFieldRec& v = *FieldList[Index];
    if (SameText(v.FieldName, v.TableName + "row")) return;
    const bool deleted = v.RowNo == -1;
    h.Submit("tablerecid", IdToStr(v.RecordId), "n");
    h.Submit("fieldname", v.FieldName, "c");
    h.Submit("modno", IntToStr(ModNo + 1), "c");
    h.Submit("frameno", IntToStr(v.FrameNo), "n");
    h.Submit("parentrow", IntToStr(v.ParentRowNo < 0 ? v.OldParentRow : v.ParentRowNo), "n");
    h.Submit("idvalue", IdToStr(v.IdValue), "n");
    h.Submit("oldidvalue", IdToStr(v.OldIdValue), "n");
    h.Submit("rowno", IntToStr(HistoryRow(v)), "n");
    h.Submit("newvalue", deleted ? "" : HistoryValue(v, v.Value), "c");
    h.Submit("oldvalue", HistoryValue(v, v.OldValue), "c");
    h.Submit("delflag", deleted ? "t" : "f", "c");
    h.Submit("newtrans", "f", "c");
    h.Submit("canceltrans", "f", "c");
    h.Submit("cancelremarks", "", "c");
    h.Submit("transdeleted", TransDeleted ? "t" : "f", "s");
  }
  h.insert(HistoryTable());
  h.ClearEdit();
}

void TStoreData::PrepareHistoryDetails(bool TransDeleted) {
  if (!fTrackChanges) return;
  if (NewTrans) {
    AddHistoryRow(-1, 0, TransDeleted);
    return;
  }
  if (UndoAmendment || !AmendmentRecorded()) return;
  // Read once before the loop so that all rows of one save share a number: with M at 4, three
  // changed fields are all stored under 5. Reading it per field would count up with each insert.
  const int M = LastModNo();
  for (int i = 0; i < FieldList.Count(); ++i) {
    const TFieldRec& v = *FieldList[i];
    if (!IsTracked(v)) continue;
    bool write;
    // A deleted transaction records every tracked field. A deleted row records only fields that
    // held something, so an old numeric "0.00" leaves no entry.
    if (TransDeleted)
      write = true;
    else if (v.RowNo == -1)
      write = !v.OldValue.empty() && (v.DataType != "n" || NumberOf(v.OldValue) != 0);
    else
      write = ValueChanged(v);
    if (write) AddHistoryRow(i, M, TransDeleted);
  }
}

// The presence of a "fieldname" column tells the two history layouts apart. With it, the cancel
// becomes a row of its own without a modno; otherwise it becomes a "<cr>" block in the memo.
void TStoreData::SaveCancelHistory(bool cancelled, const std::string& Rem) {
  if (cancelled && structdef->qnprovider->FieldFound("fieldname", HistoryTable())) {
    TXDS& h = SeqQuery(historytable);
    h.close();
    h.ClearEdit();
    h.Submit("MODIFIEDDATE", DateTimeToStr(structdef->qnprovider->dbm->GetServerDateTime()), "d");
    h.Submit("recordid", IdToStr(LastSavedRecordId), "n");
    h.Submit("USERNAME", UserName, "c");
    h.Submit("newtrans", "f", "c");
    h.Submit("canceltrans", "t", "c");
    h.Submit("cancelremarks", Rem, "c");
    h.insert(HistoryTable());
    h.ClearEdit();
    return;
  }
  EnsureTrackList();
  // Entries gathered earlier are dropped, so the new block holds just the cancel and its remark.
  tracklist->Clear();
  tracklist->Add("<d>");
  tracklist->Add(HistoryHead());
  tracklist->Add("<cr>");
  tracklist->Add(Rem);
  SaveHistoryToTable(true);
}
