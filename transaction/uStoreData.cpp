// Life of the value store, value entry, look-ups, comparison and the value
// hook of the master-detail maps.

#include "transaction/uStoreData.h"

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreDataIndex.h"

// ---- life

TStoreData::TStoreData(TStructDef* Sdef, const std::string& pTransid) {
  SetCompanyName("");
  structdef = Sdef;
  // Each link is tested because a store may be made without a structure, or with one that has no
  // provider or database manager yet.
  if (Sdef && Sdef->qnprovider && Sdef->qnprovider->dbm) connection = Sdef->qnprovider->dbm->Connection;
  if (Sdef) SetCompanyName(Sdef->SchemaName);
  SetTransType(pTransid);
  // The store owns its tracklist until SetChildTrackListToParent replaces it; tracklist is the
  // pointer to use in both cases.
  ownTracklist = std::make_unique<TStringList>();
  tracklist = ownTracklist.get();
}

TStoreData::~TStoreData() {
  FreeQueries();
  // Clearing the values also empties the DataRows lists on the structure's fields, so the
  // structure must still exist when the store is destroyed.
  ClearFieldList();
  ClearRowList();
  // A detail store's tracklist is its parent's; ownTracklist is then null.
}

// Needs the whole chain from structdef to dbm. The constructor accepts a null structure, but
// methods that come through here cannot run on such a store.
TGeneralFunctions& TStoreData::gf() const { return *structdef->qnprovider->dbm->gf; }

std::string TStoreData::IdToStr(int64_t id) { return IntToStr(id); }

// The name is kept with its dot so that it can be put straight before a table name: "acme" is held
// as "acme." and gives "acme.orders". An empty name gives no prefix.
void TStoreData::SetCompanyName(const std::string& Value) { fCompanyName = Value.empty() ? "" : Value + "."; }

void TStoreData::Setsiteno(int32_t Value) {
  // Setting the same site again must leave DataClosed as it is; only a real change clears it.
  if (Value == fsiteno) return;
  fsiteno = Value;
  DataClosed = false;
}

void TStoreData::FreeQueries() {
  for (TXDSPtr* q : {&work, &DQLoad, &DQLoadQualified, &DQTrackFields, &QSeq, &QLockSeq, &Qupdseq, &historytable,
                     &ModTable, &xtemp, &tlink, &tparents, &qpkt}) {
    // A query is closed before its pointer is released. Null ones are passed over, so the method
    // may run more than once.
    if (*q) (*q)->close();
    q->reset();
  }
}

void TStoreData::LoadStructControls() {
  if (!structdef) return;
  NoChange = structdef->NoChange;
  DeleteControl = structdef->delcontrol;
  // The commas at both ends let SubmitValue search for ",name," and match whole names only:
  // "orders,items" becomes ",orders,items,", in which "order" is not found.
  tables = "," + LowerCase(structdef->tables) + ",";
}

void TStoreData::SetChildTrackListToParent(TStringList* cTrackList) {
  // The store's own list is freed, so pointers to it taken earlier are no longer valid. The new
  // list is borrowed and must outlive this store.
  ownTracklist.reset();
  tracklist = cTrackList;
}

// ---- value entry

// Both are asked once per value in the row loops; most structures have no
// sub-form frames.
bool TStoreData::IsSubFrame(int FrameNo) const {
  return SubFrames.Count() > 0 && SubFrames.IndexOf(IntToStr(FrameNo)) >= 0;
}

int TStoreData::SubFrameParent(int FrameNo) const {
  if (SubFrames.Count() == 0) return 0;
  const int i = SubFrames.IndexOf(IntToStr(FrameNo));
  // The two lists run in parallel: the parent of the frame at position 2 stands at position 2 of
  // SubFramesParent. 0 means that the frame has no parent.
  if (i < 0 || i >= SubFramesParent.Count()) return 0;
  return StrToInt(Trim(SubFramesParent[i]));
}

std::string TStoreData::NumberText(const std::string& Value, bool alwaysRemoveSeparators) const {
  // With "." as the currency separator the text is kept as given, unless the caller insists on
  // removal.
  if (!alwaysRemoveSeparators && gf().CurrencySeparator == ".") return Value;
  return gf().RemoveCommas(Value);
}

namespace {

// A date of 1900 or earlier is no date the system keeps; a text that is no
// date raises the conversion error before anything is stored.
std::string CheckedDate(const std::string& Value) {
  if (Value.empty()) return Value;
  int y = 0, m = 0, d = 0;
  DecodeDate(StrToDateTime(Value), y, m, d);
  // The year alone decides: any day in 1900 becomes empty text, while one in 1901 is returned in
  // the caller's own spelling.
  return y <= 1900 ? std::string() : Value;
}

char PrimaryTableLetter(const std::string& table, const std::string& primary, bool subFrame) {
  // The primary table is tested first, so a sub-frame that stores to the primary table still gets
  // 'a'.
  if (SameText(table, primary)) return 'a';
  return subFrame ? 'x' : 'b';
}

}  // namespace

void TStoreData::AddDataRow(pFld f, int Index) {
  // Values of unknown fields, and of fields without a DataRows list, are simply not indexed.
  if (!f || !f->DataRows) return;
  const std::string pos = IntToStr(Index);
  TStringList& rows = *f->DataRows;
  // Both branches add a position only if it is absent. DataRowsCurrent relies on this, as it takes
  // a repeated position for an outdated list.
  if (DataRowsAscending(rows)) {
    if (!HasDataRow(rows, Index)) AddCountedDataRow(f, rows, pos, Index);
    return;
  }
  // New positions are appended in list order, so a present one is most
  // likely near the end.
  for (int i = rows.Count() - 1; i >= 0; --i)
    if (rows[i] == pos) return;
  AddCountedDataRow(f, rows, pos, Index);
}

void TStoreData::SetFieldValue(const std::string& FieldName, const std::string& DataType, const std::string& TableName,
                               const std::string& Value, const std::string& OldValue, int RowNo, int64_t IdValue,
                               int64_t OldIdValue, int FrameNo, int64_t RecordId, bool SourceKey) {
  const std::string dt = LowerCase(DataType);
  const std::string value = dt == "d" ? CheckedDate(Value) : Value;
  // Values of type "i" are not stored at all.
  if (dt == "i") return;

  // Row -1 skips the search, so such a call appends a new record each time. Otherwise field, table
  // and row together name the record to overwrite.
  int index = RowNo == -1 ? -1 : GetTableFieldIndex(FieldName, TableName, RowNo);
  TFieldRec* rec;
  if (index < 0) {
    auto r = std::make_unique<TFieldRec>();
    r->DataType = dt;
    r->FrameNo = FrameNo;
    r->RecordId = RecordId;
    r->FieldName = FieldName;
    r->TableName = UpperCase(TableName);
    r->RowNo.Start(RowNo);
    r->SourceKey = SourceKey;
    r->PrimaryTable = PrimaryTableLetter(TableName, fPrimaryTableName, IsSubFrame(FrameNo));
    r->OldValue = dt == "n" && OldValue.empty() ? "0" : OldValue;
    r->OldIdValue = OldIdValue;
    // An unknown field leaves this null; its value is still stored, but with order 0 and without a
    // DataRows entry.
    r->fld = structdef ? structdef->GetField(FieldName) : nullptr;
    r->Orders = r->fld ? r->fld->orderno : 0;
    rec = FieldList.Add(std::move(r));
    index = FieldList.Count() - 1;
    // Follows the append at once, as in the other entry methods, before anything else uses the new
    // position.
    IndexAppended();
    if (rec->fld && rec->fld->AsGrid) AddInsertedRow(rec->fld->FrameNo, RowNo);
  } else {
    rec = FieldList[index];
  }

  // Kept so that the comparison below sees the stored text, after separators have been removed, on
  // both sides.
  const std::string previous = rec->Value;
  if (dt != "n") {
    rec->Value = value;
  } else if (value.empty()) {
    rec->Value = "0";
    // ZeroValue tells the two zeros apart: false for a "0" that stands for an empty entry, true
    // when a number was really given, even 0.
    rec->ZeroValue = false;
  } else {
    rec->Value = NumberText(value, false);
    rec->ZeroValue = true;
  }
  // A different text ends the automatic state of the value, while submitting the same text again
  // keeps it.
  if (rec->AutoValue && rec->Value != previous) rec->AutoValue = false;
  // webvalue holds the text as it came in, before separators are removed or an empty number
  // becomes "0".
  if (webdata) rec->webvalue = value;
  rec->ClientNotify = ClientNotify;
  rec->IdValue = IdValue;
  rec->OldRow = 0;
  // Runs for overwritten records too; a position that is already listed is not added twice.
  AddDataRow(rec->fld, index);

  if (!Trim(value).empty() && RowNo > 0 && SameText(FieldName, "zyvcurrencydec")) CheckCurrencyDecimals(value);
}

void TStoreData::CheckCurrencyDecimals(const std::string& Value) {
  TGeneralFunctions& g = gf();
  // The closing "~" ends the last group as well. In each group the first item is a number of
  // decimals and the rest are the fields it applies to.
  const std::string all = Value + "~";
  for (int gi = 1;; ++gi) {
    const std::string group = g.GetNthString(all, gi, '~');
    if (group.empty()) break;
    int D = 0;
    if (!TryStrToInt(g.GetNthString(group, 1), D))
      throw Exception("ZyvCurrencyDec field is having invalid decimal value");
    for (int ii = 2;; ++ii) {
      const std::string name = g.GetNthString(group, ii);
      if (name.empty()) break;
      pFld f = structdef->GetField(name);
      // Names that the structure does not know are passed over, so one text can serve several
      // structures.
      if (!f) continue;
      // CurDec is the upper limit and Dec the setting in force. With CurDec 3 and Dec 2, a D of 3
      // raises Dec to 3 and refreshes the field, a D of 2 changes nothing, and a D of 4 raises the
      // error.
      if (D > f->CurDec)
        throw Exception(f->FieldName + " field should not have decimal value " +
                        " greater than defined decimal value(" + IntToStr(f->CurDec) +
                        ") in tstruct field properties.");
      if (D != f->Dec) {
        // This changes the shared field definition, not just the value's record, and the callback
        // runs only on a real change.
        f->Dec = D;
        if (RefreshCurrencyFld) RefreshCurrencyFld(f);
      }
    }
  }
}

void TStoreData::SubmitValue(const std::string& FieldName, int RowNo, const std::string& Value,
                             const std::string& OldValue, int64_t IdValue, int64_t OldIdValue, int64_t Recordid) {
  // The name is resolved once here; a null result is allowed and leads to the key column test in
  // the other overload.
  SubmitValue(structdef->GetField(FieldName), FieldName, RowNo, Value, OldValue, IdValue, OldIdValue, Recordid);
}

void TStoreData::SubmitValue(pFld fp, const std::string& FieldName, int RowNo, const std::string& Value,
                             const std::string& OldValue, int64_t IdValue, int64_t OldIdValue, int64_t Recordid) {
  if (fp) {
    // A field outside a grid has one value per transaction, held in row 1 whatever row was passed.
    // GetFieldData falls back to row 1 for the same reason.
    if (!fp->AsGrid) RowNo = 1;
    SetFieldValue(FieldName, fp->DataType, fp->Tablename, Value, OldValue, RowNo, IdValue, OldIdValue, fp->FrameNo,
                  Recordid, fp->SourceKey);
    return;
  }
  // A table's key column: the table name followed by "id". A name of two
  // characters or fewer names no table; its empty rest would match the empty
  // first entry of the table list.
  if (FieldName.size() <= 2) return;
  // With the prefix "acme.", the name "ordersid" gives "acme.orders", which must be in the
  // structure's table list.
  const std::string table = LowerCase(fCompanyName + FieldName.substr(0, FieldName.size() - 2));
  // A key column is stored with an empty table name, and by that IsTransChanged and GetRowRecordId
  // know to pass it over. Names that match no table are dropped without an error.
  if (Pos("," + table + ",", tables) > 0) SetFieldValue(FieldName, "n", "", Value, "", RowNo, 0, 0, 0, 0, false);
}

void TStoreData::DirectSubmitValue(pFld fld, const std::string& Value, const std::string& OldValue, int RowNo,
                                   int64_t IdValue, int64_t OldIdValue, int64_t RecordId) {
  // Appends without looking for an existing record, which spares the search. The caller must pass
  // a field that is not null and a row that has no value of it yet, or the row ends up with two
  // records.
  const std::string dt = LowerCase(fld->DataType);
  const std::string value = dt == "d" ? CheckedDate(Value) : Value;
  if (dt == "i") return;

  auto r = std::make_unique<TFieldRec>();
  r->DataType = dt;
  r->FrameNo = fld->FrameNo;
  r->RecordId = RecordId;
  r->FieldName = fld->FieldName;
  r->TableName = UpperCase(fld->Tablename);
  r->RowNo.Start(RowNo);
  r->SourceKey = fld->SourceKey;
  r->PrimaryTable = PrimaryTableLetter(fld->Tablename, fPrimaryTableName, IsSubFrame(fld->FrameNo));
  r->OldValue = dt == "n" && OldValue.empty() ? "0" : OldValue;
  r->OldIdValue = OldIdValue;
  r->fld = fld;
  r->Orders = fld->orderno;
  if (dt != "n") {
    r->Value = value;
  } else if (value.empty()) {
    r->Value = "0";
    r->ZeroValue = false;
  } else {
    // Separators are removed here whatever the currency separator is, unlike in SetFieldValue.
    r->Value = NumberText(value, true);
  }
  if (webdata) r->webvalue = value;
  r->ClientNotify = ClientNotify;
  r->IdValue = IdValue;
  FieldList.Add(std::move(r));
  IndexAppended();
  AddDataRow(fld, FieldList.Count() - 1);
}

void TStoreData::SetRecFieldValue(const std::string& FieldName, const std::string& DataType,
                                  const std::string& TableName, const std::string& Value, const std::string& OldValue,
                                  int RowNo, int64_t IdValue, int64_t OldIdValue, int FrameNo, int64_t RecordId,
                                  bool SourceKey) {
  const std::string dt = LowerCase(DataType);
  // The record is found by its stored id instead of its row. An id of 0 never matches, so such a
  // call appends.
  const int index = GetRecIndex(FieldName, TableName, RecordId);
  TFieldRec* rec;
  if (index < 0) {
    auto r = std::make_unique<TFieldRec>();
    r->DataType = dt;
    r->FrameNo = FrameNo;
    // A value made for a miss is a row not stored yet.
    r->RecordId = 0;
    r->FieldName = FieldName;
    r->TableName = UpperCase(TableName);
    r->SourceKey = SourceKey;
    r->PrimaryTable = PrimaryTableLetter(TableName, fPrimaryTableName, IsSubFrame(FrameNo));
    r->OldValue = dt == "n" && OldValue.empty() ? "0" : OldValue;
    r->OldIdValue = OldIdValue;
    r->Orders = FieldOrder;
    r->RowNo.Start(RowNo);
    rec = FieldList.Add(std::move(r));
    IndexAppended();
  } else {
    rec = FieldList[index];
  }
  if (dt == "d") {
    std::string blank = Value;
    // An untouched date mask holds only separators and blanks, such as "  /  /    " with "/" as
    // separator. Once the separators are blanked it trims to nothing and is stored as empty.
    for (char& c : blank)
      if (c == gf().ShortDateFormat.DateSeparator) c = ' ';
    rec->Value = Trim(blank).empty() ? std::string() : Value;
  } else if (dt != "n") {
    rec->Value = Value;
  } else {
    rec->Value = Value.empty() ? "0" : NumberText(Value, true);
  }
  rec->IdValue = IdValue;
  rec->OldRow = 0;
  // The match was made by record id, so a record that was found may have stood in another row; it
  // takes the given one now.
  rec->RowNo = RowNo;
}

// ---- look-ups

std::string TStoreData::GetFieldValue(const std::string& FieldName, int RowNo) {
  const int i = GetFieldIndex(FieldName, RowNo);
  if (i < 0) return "";
  const TFieldRec* r = FieldList[i];
  // LastIdValue is a side result for the caller. A miss leaves the id of the previous hit in
  // place, so check for a hit before relying on it.
  LastIdValue = r->IdValue;
  return r->Value;
}

std::string TStoreData::GetOldValue(const std::string& FieldName, int RowNo) const {
  const int i = GetFieldIndex(FieldName, RowNo);
  return i < 0 ? std::string() : FieldList[i]->OldValue;
}

PFieldRec TStoreData::GetFieldRec(const std::string& FieldName, int RowNo) const {
  const int i = GetFieldIndex(FieldName, RowNo);
  // The record stays owned by FieldList; the pointer must not be deleted or kept beyond a clearing
  // of the list.
  return i < 0 ? nullptr : FieldList[i];
}

// The index holds the plain digits AfterSort and AddDataRow write; any
// other text takes the general conversion and its error.
int TStoreData::DataRowPosition(const std::string& text) {
  // Nine digits are the most that surely fit an int, as 999999999 is below 2147483647; longer text
  // goes to StrToInt, which checks the range.
  if (text.empty() || text.size() > 9) return StrToInt(text);
  int pos = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return StrToInt(text);
    // Builds the number digit by digit: "42" gives 4, then 4 * 10 + 2.
    pos = pos * 10 + (c - '0');
  }
  return pos;
}

// An entry that points past the list or at a value of another field is a
// stale position (another store over the same definition wrote the index);
// it is passed over, never read.
PFieldRec TStoreData::GetFieldRec(pFld fld, int RowNo) const {
  if (!fld || !fld->DataRows) return nullptr;
  const TStringList& rows = *fld->DataRows;
  // In an ascending list the first entry that is the field's value of the
  // row is its value of the lowest position that the list holds.
  if (DataRowsAscending(rows)) {
    // A hit must belong to this very field definition and be listed in its DataRows, so both paths
    // accept the same records.
    const int i = IndexedPosition(fld->FieldName, RowNo,
                                  [&](const TFieldRec& r, int pos) { return r.fld == fld && HasDataRow(rows, pos); });
    return i < 0 ? nullptr : FieldList[i];
  }
  for (int i = 0; i < rows.Count(); ++i) {
    const int pos = DataRowPosition(rows[i]);
    if (pos < 0 || pos >= FieldList.Count()) continue;
    TFieldRec* r = FieldList[pos];
    if (r->fld == fld && r->RowNo == RowNo) return r;
  }
  return nullptr;
}

int TStoreData::GetFieldIndex(const std::string& FieldName, int RowNo) const {
  // Every record passes the extra test, so the table does not matter; use GetTableFieldIndex where
  // a name occurs in several tables.
  return IndexedPosition(FieldName, RowNo, [](const TFieldRec&, int) { return true; });
}

int TStoreData::GetFieldFirstIndex(const std::string& FieldName) const {
  // Takes the first value of the field in list order, whatever its row.
  for (int i = 0; i < FieldList.Count(); ++i)
    if (SameText(FieldList[i]->FieldName, FieldName)) return i;
  return -1;
}

int TStoreData::GetRecIndex(const std::string& FieldName, const std::string& TableName, int64_t RecordId) const {
  // 0 marks a row that is not stored yet. Many records can share it, so it identifies none.
  if (RecordId == 0) return -1;
  for (int i = 0; i < FieldList.Count(); ++i) {
    const TFieldRec* r = FieldList[i];
    if (r->RecordId == RecordId && SameText(r->FieldName, FieldName) && SameText(r->TableName, TableName)) return i;
  }
  return -1;
}

int TStoreData::GetTableFieldIndex(const std::string& FieldName, const std::string& TableName, int RowNo) const {
  return IndexedPosition(FieldName, RowNo,
                         [&](const TFieldRec& r, int) { return SameText(r.TableName, TableName); });
}

int64_t TStoreData::GetRowRecordId(int FrameNo, int RowNo) const {
  // Values without a table name are skipped, because key columns are entered with record id 0 and
  // would hide the row's real id.
  for (const auto& r : FieldList)
    if (r->FrameNo == FrameNo && r->RowNo == RowNo && !r->TableName.empty()) return r->RecordId;
  return 0;
}

// ---- list maintenance and comparison

void TStoreData::ClearDataRows() {
  // The lists belong to the field definitions, so this also empties them for any other store over
  // the same structure.
  if (!structdef) return;
  for (const auto& f : structdef->flds)
    if (f->DataRows) f->DataRows->Clear();
}

// True when every field's DataRows already lists exactly the positions of
// its values, ascending and in the text a rebuild writes: the row loops
// sort and rebuild on every deletion, mostly over an unchanged list.
bool TStoreData::DataRowsCurrent() const {
  if (!structdef) return false;
  int indexed = 0;
  for (const auto& r : FieldList)
    if (r->fld && r->fld->DataRows) ++indexed;
  int listed = 0;
  for (const auto& f : structdef->flds) {
    if (!f->DataRows) continue;
    const TStringList& rows = *f->DataRows;
    int last = -1;
    for (int k = 0; k < rows.Count(); ++k) {
      const std::string& t = rows[k];
      // Only the text that IntToStr would write is accepted: "07" or an empty entry means the list
      // has to be rebuilt.
      if (t.empty() || t.size() > 9 || (t[0] == '0' && t.size() > 1)) return false;
      int pos = 0;
      for (const char c : t) {
        if (c < '0' || c > '9') return false;
        pos = pos * 10 + (c - '0');
      }
      // Strictly rising positions rule out duplicates, and each must point at a value of this very
      // field.
      if (pos <= last || pos >= FieldList.Count() || FieldList[pos]->fld != f.get()) return false;
      last = pos;
      ++listed;
    }
  }
  // The entries are all valid and distinct by now, so equal counts prove that none is missing: 5
  // indexed values and 4 entries mean that one value is not listed.
  return listed == indexed;
}

void TStoreData::AfterSort() {
  // DataRows holds positions in FieldList, so it must be checked after every change of order;
  // otherwise look-ups by field would miss values that have moved.
  if (DataRowsCurrent()) return;
  ClearDataRows();
  for (int i = 0; i < FieldList.Count(); ++i) {
    TFieldRec* r = FieldList[i];
    if (r->fld && r->fld->DataRows) r->fld->DataRows->Add(IntToStr(i));
  }
  // The lists were rewritten directly, not through AddCountedDataRow, so the counts kept about
  // them no longer hold.
  if (lookups) lookups->counts.live.clear();
}

void TStoreData::ClearFieldList() {
  FieldList.Clear();
  Approval = 0;
  MaxApproved = 0;
  ApprovalStatus.clear();
  CancelRemarks.clear();
  PrimaryTableId = 0;
  LastSavedRecordId = 0;
  RecId = 0;
  ChildDoc = "F";
  Cancelled = false;
  Deleted = false;
  RecordIdList.Clear();
  // With the list empty every indexed position is out of date, so the index goes too.
  ClearDataRows();
}

void TStoreData::InitRecordIds() {
  // The values stay and only their link to stored rows is cut: id 0 marks a row that is not stored
  // yet.
  for (const auto& r : FieldList) r->RecordId = 0;
  LastSavedRecordId = 0;
  PrimaryTableId = 0;
  RecId = 0;
}

bool TStoreData::IsTransChanged() {
  for (int i = 0; i < FieldList.Count(); ++i) {
    const TFieldRec* r = FieldList[i];
    if (r->TableName.empty()) continue;
    // Reads through the look-up by name and row, which also moves LastIdValue.
    const std::string current = GetFieldValue(r->FieldName, r->RowNo);
    if (r->DataType == "n") {
      // Numbers are compared as numbers, so "5" against "5.00" is no change, while other types
      // must match character for character.
      if (gf().strtofloatz(current) != gf().strtofloatz(r->OldValue)) return true;
    } else if (current != r->OldValue) {
      return true;
    }
  }
  return false;
}

void TStoreData::GetFieldData(const std::string& FieldName, int RowNo, pFieldData FieldData) {
  if (!FieldData) return;
  TFieldData& d = *FieldData;
  // Reset first, so that a field that is not found leaves a blank result and nothing from an
  // earlier call.
  d = TFieldData();
  if (FieldName == "__autoinc" || FieldName == "__autodec") {
    d.Value = FieldName == "__autoinc" ? "1" : "-1";
    // A new transaction has nothing stored before it, so its old value is "0"; otherwise old and
    // new are the same.
    d.OldValue = NewTrans ? "0" : d.Value;
    d.datatype = "n";
    return;
  }
  // The primary table's key is not looked up in the list but answered from PrimaryTableId.
  if (SameText(FieldName, fPrimaryTableName + "id")) {
    d.Value = IdToStr(PrimaryTableId);
    d.OldValue = NewTrans ? "0" : d.Value;
    d.datatype = "n";
    d.table = fCompanyName + fPrimaryTableName;
    return;
  }
  int i = GetFieldIndex(FieldName, RowNo);
  // A field outside the grid has its value in row 1 only, so asking for it in row 4 finds nothing
  // there and then takes row 1.
  if (i < 0 && RowNo > 1) i = GetFieldIndex(FieldName, 1);
  if (i < 0) return;
  const TFieldRec* r = FieldList[i];
  d.Value = r->Value;
  d.OldValue = r->OldValue;
  d.datatype = r->DataType;
  d.id = r->IdValue;
  d.oldid = r->OldIdValue;
  d.table = fCompanyName + r->TableName;
}
